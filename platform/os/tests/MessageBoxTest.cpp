#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/os/MessageBox.h"

namespace {

TEST(MessageBoxTest, UnattendedRunWritesToStderrAndDoesNotBlock) {
  const char* old = std::getenv("CI");
  const std::string saved = old ? old : "";
  setenv("CI", "true", 1);
  EXPECT_FALSE(os::CanShowMessageBox());
  testing::internal::CaptureStderr();
  EXPECT_FALSE(os::ShowMessageBox("LOG", "Pack Initialization failed.", nullptr));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "LOG: Pack Initialization failed.\n");
  if (old)
    setenv("CI", saved.c_str(), 1);
  else
    unsetenv("CI");
}

}  // namespace
