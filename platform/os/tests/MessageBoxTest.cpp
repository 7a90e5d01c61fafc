#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/os/MessageBox.h"
#include "tests/RecordingMessageBoxes.h"

namespace {

// What reaches standard error when no box is shown, whether the program gave no boxes or its boxes could
// not show this one: one line, whatever the text holds.
TEST(MessageBoxTest, ABoxNotShownIsOneEscapedBoundedLineOnStderr) {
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
  for (const bool refusing : {false, true}) {
    SCOPED_TRACE(refusing ? "boxes that cannot be shown" : "no boxes given");
    std::optional<qv_test::CRecordingMessageBoxes> boxes;
    if (refusing) boxes.emplace(false);
    for (const auto& c : cases) {
      testing::internal::CaptureStderr();
      EXPECT_FALSE(os::ShowMessageBox(c.caption.c_str(), c.text.c_str(), nullptr));
      EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line) << c.what;
    }
    if (boxes) {
      EXPECT_EQ(boxes->Boxes().size(), std::size(cases)) << "each was asked for";
    }
  }
}

// A box the program's boxes show goes nowhere else; the boxes given before come back after a scope's.
TEST(MessageBoxTest, AShownBoxIsTheProgramsBoxesAlone) {
  qv_test::CRecordingMessageBoxes outer;
  int owner = 0;
  {
    qv_test::CRecordingMessageBoxes inner;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(os::ShowMessageBox("LOG", "first\nsecond", &owner));
    EXPECT_TRUE(os::TryShowMessageBox(os::EMessageBoxKind::kError, "Quorvan Games", "no keys", nullptr));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    const auto shown = inner.Boxes();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].kind, os::EMessageBoxKind::kInformation);
    EXPECT_EQ(shown[0].caption, "LOG");
    EXPECT_EQ(shown[0].text, "first\nsecond") << "the box keeps its line breaks";
    EXPECT_EQ(shown[0].owner, &owner);
    EXPECT_EQ(shown[1].kind, os::EMessageBoxKind::kError);
  }
  EXPECT_TRUE(os::ShowMessageBox("LOG", "later", nullptr));
  ASSERT_EQ(outer.Boxes().size(), 1u);
  EXPECT_EQ(outer.Boxes()[0].text, "later");
}

}  // namespace
