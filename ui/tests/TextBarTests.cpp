/*
 * Checks the pixel bars that text is drawn into: how a bar is cut into texture blocks, and whether
 * drawn text agrees with its measured size, colour and face. The block test needs no font, while
 * the others share a fixture that selects UTF-8 and skips them on a machine without the system
 * font. Drawing is judged by reading the bar's own pixels back, so nothing has to reach a screen.
 * The active code page is shared state that both font choice and text reading depend on, so the
 * order in which it is switched matters.
 */
#include <gtest/gtest.h>

#include "core/CodePage.h"
#include "render/tests/RecordingDevice.h"
#include "tests/python_harness/PythonHarness.h"
#include "ui/PythonGraphic.h"
#include "ui/TextBar.h"

namespace {

struct BlockCase {
  int32_t width, height;
  std::vector<std::array<int32_t, 6>> blocks;  // left, top, width, height, texture width, texture height
};

// The device is declared first and so outlives each bar created below.
TEST(TextBarBlocks, LayoutTable) {
  render_test::RecordingDevice device;
  // Blocks are at most 256 pixels a side and listed row by row, and each texture side is the next
  // power of two that holds the block. A bar 300 wide gives 256 and a rest of 44, which needs a
  // texture 64 wide; its height of 20 needs 32.
  const BlockCase cases[] = {
      {300, 20, {{0, 0, 256, 20, 256, 32}, {256, 0, 44, 20, 64, 32}}},
      {256, 256, {{0, 0, 256, 256, 256, 256}}},
      {512,
       300,
       {{0, 0, 256, 256, 256, 256},
        {256, 0, 256, 256, 256, 256},
        {0, 256, 256, 44, 256, 64},
        {256, 256, 256, 44, 256, 64}}},
      {100, 3, {{0, 0, 100, 3, 128, 4}}},
  };
  for (const BlockCase& c : cases) {
    CDibBar bar;
    ASSERT_TRUE(bar.Create(nullptr, c.width, c.height));
    // Asserted, because the loop below uses the same index for both lists.
    ASSERT_EQ(bar.GetBlocks().size(), c.blocks.size()) << c.width << "x" << c.height;
    for (size_t i = 0; i < c.blocks.size(); ++i) {
      const CDibBar::SBlock& b = bar.GetBlocks()[i];
      const auto& want = c.blocks[i];
      EXPECT_EQ(b.rect.left, want[0]);
      EXPECT_EQ(b.rect.top, want[1]);
      // The right and bottom edges are exclusive, so the plain difference is the size.
      EXPECT_EQ(b.rect.right - b.rect.left, want[2]);
      EXPECT_EQ(b.rect.bottom - b.rect.top, want[3]);
      EXPECT_EQ(b.textureWidth, uint32_t(want[4]));
      EXPECT_EQ(b.textureHeight, uint32_t(want[5]));
    }
  }
  CDibBar empty;
  // A bar without width is refused instead of ending up with no blocks.
  EXPECT_FALSE(empty.Create(nullptr, 0, 10));
}

class TextBarText : public testing::Test {
 protected:
  void SetUp() override {
    SetActiveCodePage(65001);
    // The code page is set before this check, and TearDown runs after a skip too, so it is put
    // back either way.
    if (FindSystemFontFile("Arial", false).empty()) GTEST_SKIP() << "no system font";
  }
  void TearDown() override { ResetCodePageForTest(); }

  // Columns and rows that hold drawn pixels.
  static void Ink(CTextBar& bar, int32_t* right, int32_t* top, int32_t* bottom) {
    *right = -1, *top = 1 << 30, *bottom = -1;
    // Pixels lie row after row without padding, so the bar's width is also the step from one row
    // to the next. On a bar without ink, right and bottom stay at -1.
    const uint32_t* p = bar.GetDib().GetPointer();
    for (int32_t y = 0; y < bar.GetHeight(); ++y)
      for (int32_t x = 0; x < bar.GetWidth(); ++x)
        if (p[size_t(y) * size_t(bar.GetWidth()) + size_t(x)] != 0)
          *right = std::max(*right, x), *top = std::min(*top, y), *bottom = std::max(*bottom, y);
  }

  // Built before SetUp and destroyed after the test body, so it outlives the bars of each test.
  render_test::RecordingDevice m_device;
};

TEST_F(TextBarText, DrawnTextAndItsMeasureAgree) {
  // The second text has characters of two bytes each, which would show a measure that counts bytes
  // instead of characters.
  for (const char* text : {"Hello", "\xC3\xA9t\xC3\xA9 \xC3\x80"}) {
    CTextBar bar(12, false);
    ASSERT_TRUE(bar.Create(nullptr, 200, 20));
    ASSERT_TRUE(bar.HasFont());
    int32_t width = 0, height = 0;
    bar.GetTextExtent(text, &width, &height);
    EXPECT_NEAR(height, 12, 1) << "a positive height is the cell height";
    bar.TextOut(0, 0, text);
    int32_t right, top, bottom;
    Ink(bar, &right, &top, &bottom);
    // Without ink, right is -1 and the comparison of widths would mean nothing.
    ASSERT_GE(right, 0) << text;
    // The index of the last inked column plus one is a width. The two pixels allow for the space a
    // letter may leave beside its strokes.
    EXPECT_NEAR(right + 1, width, 2) << text;
    EXPECT_GE(top, 0);
    EXPECT_LT(bottom, height + 1);
    bar.ClearBar();
    Ink(bar, &right, &top, &bottom);
    EXPECT_EQ(right, -1);
  }
}

TEST_F(TextBarText, ColourAndBoldFaces) {
  CTextBar bar(16, true);
  ASSERT_TRUE(bar.Create(nullptr, 100, 20));
  bar.SetTextColor(0x1FF, 0, 0x100);  // only the low 8 bits count
  bar.TextOut(2, 2, "I");
  const uint32_t* p = bar.GetDib().GetPointer();
  uint32_t strongest = 0;
  for (int32_t i = 0; i < 100 * 20; ++i) strongest = std::max(strongest, p[i]);
  // Red 0x1FF is cut to 0xFF and blue 0x100 to 0. Edge pixels are weaker, so the largest value is
  // that of a fully covered one.
  EXPECT_EQ(strongest, 0xFF0000u);
  CTextBar regular(16, false);
  ASSERT_TRUE(regular.Create(nullptr, 100, 20));
  // Bold comes from a font file of its own and is not the regular face thickened.
  EXPECT_NE(bar.GetFontFile(), regular.GetFontFile());
}

// Scripts hand their text in the active code page: a bar measures the characters it names.
TEST_F(TextBarText, ScriptTextIsReadInTheActiveCodePage) {
  // Python has to be running and the grp module registered before a script can import it.
  PythonHarnessInitialize();
  ASSERT_NE(initgrp(), nullptr);
  struct Case {
    uint32_t codePage;
    const char* text;  // as the script writes it
    const char* utf8;  // the same characters
  };
  // The doubled backslashes leave the escapes in the script source, where Python reads them.
  const Case cases[] = {{1252, "\\u00e9t\\u00e9 \\u00c0", "\xC3\xA9t\xC3\xA9 \xC3\x80"},
                        {1251, "\\u0416\\u0443\\u043a", "\xD0\x96\xD1\x83\xD0\xBA"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codePage);
    // The face is the code page's; the reference measures the same characters written in UTF-8.
    SetActiveCodePage(c.codePage);
    CTextBar reference(12, false);
    ASSERT_TRUE(reference.Create(nullptr, 200, 20));
    // Only the reading of text changes here; the reference bar keeps the face it was created with.
    SetActiveCodePage(65001);
    int32_t width = 0, height = 0;
    reference.GetTextExtent(c.utf8, &width, &height);
    // Keeps the script's comparison from passing on two empty measures.
    ASSERT_GT(width, 0);
    SetActiveCodePage(c.codePage);
    // Used twice in the script, as the condition and as the message that shows the measured size
    // when it fails.
    const std::string extent = std::string("grp.TextBarGetTextExtent(bar, '") + c.text + "')";
    EXPECT_TRUE(RunPythonTestText("import grp\n"
                                  "bar = grp.CreateTextBar(200, 20)\n"
                                  "assert " + extent + " == (" + std::to_string(width) + ", " +
                                      std::to_string(height) + "), " + extent + "\n"
                                  "grp.DestroyTextBar(bar)\n",
                                  "text_bar.py"));
    SetActiveCodePage(65001);
  }
}

}  // namespace
