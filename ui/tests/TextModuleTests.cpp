/*
 * Tests the splitting of text into lines, called directly from C++, and then the whole grpText
 * module, driven by a Python script in an embedded interpreter. Splitting follows the active code
 * page, so its test restores the page when done. Script instances are named by integer handles and
 * may outlive the script, so the fixture releases them before the base class tears down.
 */
#include <gtest/gtest.h>

#include "tests/python_harness/PythonHarness.h"
#include "ui/PythonTextModule.h"
#include "ui/tests/TextTestSupport.h"

// The test interpreter is never finalised, and fontconfig keeps its configuration for the process: neither
// is a leak of the text code.
extern "C" const char* __lsan_default_suppressions() {
  // LeakSanitizer finds this function by its exact unmangled name and reads one pattern from each
  // line.
  return "leak:libpython3.11.so\nleak:libfontconfig.so\n";
}

namespace {

using ui_test::TextTest;

TEST(TextSplitting, LinesOfAFixedWidth) {
  // The width counts bytes, and anything below 1 acts as 1, so "abc" at -5 gives three lines. A
  // "|" ends a line, but empty lines are not counted: "ab||cd" gives 2 and "ab|" gives 1.
  struct Case {
    const char* text;
    int32_t width;
    int32_t count;
  } cases[] = {{"", 10, 0},
               {"ab|cd", 10, 2},
               {"abcd", 2, 2},
               {"ab|", 2, 1},
               {"ab||cd", 10, 2},
               {"abc", 0, 3},
               {"abc", -5, 3},
               {"a\xB0\xA1"
                "b",
                2, 2},
               {"\xB0", 10, 1}};
  for (const Case& c : cases) EXPECT_EQ(GetSplitingTextLineCount(c.text, c.width), c.count) << c.text;
  EXPECT_EQ(GetSplitingTextLine("abcd", 3, 1), "d");
  EXPECT_EQ(GetSplitingTextLine("abcd", 3, 2), "");
  EXPECT_EQ(GetSplitingTextLine("a\xB0\xA1"
                                "b",
                                2, 0),
            "a\xB0\xA1");                                  // never cut
  EXPECT_EQ(GetSplitingTextLine("ab\xB0", 2, 1), "\xB0");  // a lead byte at the end stays one character
  SetActiveCodePage(65001);
  EXPECT_EQ(GetSplitingTextLine("\xED\x95\x9C\xEA\xB8\x80", 2, 1), "\xEA\xB8\x80");  // whole UTF-8 sequences
  ResetCodePageForTest();
}

class TextModule : public TextTest {
 protected:
  void SetUp() override {
    TextTest::SetUp();
    // A skip in the base set-up returns only from that function, so it has to be checked here
    // before the interpreter starts.
    if (IsSkipped()) return;
    PythonHarnessInitialize();
    ASSERT_NE(initgrpText(), nullptr);
  }
  void TearDown() override {
    // The script's last Generate is never matched by a Destroy, so that instance is still alive
    // here and must go before the base class cleans up.
    ReleaseScriptTextInstances();
    TextTest::TearDown();
  }
};

TEST_F(TextModule, ScriptsDriveTextInstances) {
  // In the script a dead, made-up or wrongly typed handle gives None and raises nothing, while a
  // font that cannot be loaded raises RuntimeError and leaves the former font in use.
  EXPECT_TRUE(RunPythonTestText(R"py(
import grpText

def test_instance_life():
    h = grpText.Generate(1, 2, 3)
    assert h > 0
    grpText.SetFontName(h, "Arial:14")
    grpText.SetText(h, "ab|cFF00FF00cd|r")
    assert grpText.GetText(h) == "ab|cFF00FF00cd|r"
    grpText.SetFontColor(h, 0xFF00FF00)
    grpText.SetFontColor(h, 1.0, 0.5, 0.0)
    grpText.SetFontColor(h, 1, 2, 3, 4)
    grpText.SetOutLineColor(h, 0.0, 0.0, 0.0, 1.0)
    grpText.SetOutline(h, True)
    grpText.SetPosition(h, 10, 20)
    grpText.SetHorizontalAlign(h, 2)
    grpText.SetVerticalAlign(h, 16)
    grpText.SetMax(h, 30)
    grpText.ShowCursor(h)
    grpText.HideCursor(h)
    grpText.Update(h)
    grpText.Render(h)
    w, hgt = grpText.GetSize(h)
    assert w > 20 and hgt > 10, (w, hgt)
    assert grpText.PixelPositionToCharacterPosition(h, 0) == 0
    assert grpText.PixelPositionToCharacterPosition(h, 10000) == -1
    grpText.Destroy(h)
    # a destroyed or made-up handle names nothing
    assert grpText.GetText(h) is None
    assert grpText.GetSize(h) is None
    assert grpText.Update(123456789) is None
    assert grpText.Destroy(h) is None
    assert grpText.SetText(0, "x") is None
    assert grpText.SetText("x", "y") is None
    assert grpText.Generate() != h

def test_missing_font_keeps_the_old_one():
    h = grpText.Generate()
    grpText.SetFontName(h, "Arial")
    try:
        grpText.SetFontName(h, "Arial:999")
        raise AssertionError("no error")
    except RuntimeError as e:
        assert str(e) == "Cannot load font (filename: Arial:999.fnt)", str(e)
    grpText.SetText(h, "abc")
    grpText.Update(h)
    assert grpText.GetSize(h)[0] > 10
    grpText.Destroy(h)

def test_splitting():
    assert grpText.GetSplitingTextLineCount("ab|cd", 10) == 2
    assert grpText.GetSplitingTextLine("abcd", 3, 1) == "d"
    assert grpText.GetSplitingTextLineCount() is None

)py",
                                "grptext_test.py"));
}

}  // namespace
