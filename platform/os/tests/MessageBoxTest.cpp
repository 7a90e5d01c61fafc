#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/os/MessageBox.h"

namespace {

// What reaches standard error when no box can be shown: one line, whatever the text holds.
TEST(MessageBoxTest, UnattendedRunWritesOneEscapedBoundedLineToStderrAndDoesNotBlock) {
  const char* old = std::getenv("CI");
  const std::string saved = old ? old : "";
  setenv("CI", "true", 1);
  EXPECT_FALSE(os::CanShowMessageBox());
  const std::string flood(10000, 'f');
  const struct {
    const char* what;
    std::string caption, text;
    std::string line;
  } cases[] = {
      {"plain", "LOG", "Pack Initialization failed.", "LOG: Pack Initialization failed.\n"},
      {"control characters", "er\x1bror", "a\tb\rc\x07\x7f", "er\\x1bror: a\\tb\\rc\\x07\\x7f\n"},
      {"a forged line", "LOG", "x\n0101 00:00:00000 :: forged", "LOG: x\\n0101 00:00:00000 :: forged\n"},
      {"a flood", "LOG", flood, "LOG: " + std::string(4096 - 5, 'f') + "\n"},
      {"letters of a code page", "LOG", "d:\\work\\\xb0\xa1", "LOG: d:\\work\\\xb0\xa1\n"},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(os::ShowMessageBox(c.caption.c_str(), c.text.c_str(), nullptr));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line) << c.what;
  }
  if (old)
    setenv("CI", saved.c_str(), 1);
  else
    unsetenv("CI");
}

}  // namespace
