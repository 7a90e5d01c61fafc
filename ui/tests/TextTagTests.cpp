/*
 * Checks the text tag functions and the code page marker functions on short literal strings whose
 * results were counted by hand. The parser is driven by a table of parameterized cases, and the
 * other functions by plain tests that walk a string by index. The active code page is process-wide
 * and changes which tags form a span, so the span tests share a fixture that resets it after each
 * one.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "core/CodePage.h"
#include "ui/TextTag.h"

namespace {

struct ParseCase {
  const char* name;
  const char16_t* text;
  int32_t kind;
  int32_t length;
};

// Failures and listings show the case by its name and text, not as raw bytes.
void PrintTo(const ParseCase& c, std::ostream* out) {
  std::string text;
  for (const char16_t* p = c.text; *p; ++p) text += char(*p);
  *out << c.name << " \"" << text << "\"";
}

class TextTagParse : public testing::TestWithParam<ParseCase> {};

TEST_P(TextTagParse, KindAndLength) {
  const ParseCase& c = GetParam();
  const std::u16string text = c.text;
  // No case expects -1, so a parse that leaves the length unset fails the comparison.
  int32_t length = -1;
  std::u16string extra;
  EXPECT_EQ(TextTag_Parse(text.data(), int32_t(text.size()), &length, &extra), c.kind);
  EXPECT_EQ(length, c.length);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TextTagParse,
    testing::Values(ParseCase{"EscapedBar", u"||", TEXT_TAG_TAG, 2}, ParseCase{"LoneBar", u"|", TEXT_TAG_PLAIN, 1},
                    ParseCase{"UnknownTag", u"|x", TEXT_TAG_PLAIN, 1},
                    ParseCase{"Colour", u"|cFF00FF00", TEXT_TAG_COLOR, 10},
                    ParseCase{"ColourShortOfADigit", u"|cFF00FF0", TEXT_TAG_PLAIN, 1},
                    ParseCase{"HyperlinkStart", u"|Hitem", TEXT_TAG_HYPERLINK_START, 2},
                    ParseCase{"HyperlinkEnd", u"|h", TEXT_TAG_HYPERLINK_END, 2},
                    ParseCase{"RestoreColour", u"|r", TEXT_TAG_RESTORE_COLOR, 2},
                    ParseCase{"EmoticonStart", u"|Esmile", TEXT_TAG_EMOTICON_START, 2},
                    ParseCase{"EmoticonEnd", u"|e", TEXT_TAG_EMOTICON_END, 2},
                    ParseCase{"TextBeforeATag", u"a|c", TEXT_TAG_PLAIN, 1}),
    [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

TEST(TextTag, ColourDigitsReadAsLongestHexPrefix) {
  EXPECT_EQ(TextTag_ParseColor(u"FF00FF00"), 0xFF00FF00u);
  // Reading stops at 'z', and the two digits before it count as the value 0xFF; they are not
  // shifted up as if eight digits had been read.
  EXPECT_EQ(TextTag_ParseColor(u"ffz00000"), 0xFFu);
  EXPECT_EQ(TextTag_ParseColor(u"zz"), 0u);
}

class TextTagSpans : public testing::Test {
 protected:
  void TearDown() override { ResetCodePageForTest(); }
};

TEST_F(TextTagSpans, ColourSpanIsOneUnitForwardAndBackward) {
  const std::u16string text = u"ab|cFF00FF00cd|ref";
  // The result is the distance to the span's last unit, not its length: "|c" starts at index 2 and
  // the closing 'r' is at 15, so 13.
  EXPECT_EQ(TextTag_FindColorSpan(text.data() + 2, int32_t(text.size()) - 2), 13);
  EXPECT_EQ(TextTag_IsTagEnd(text.data() + 15, 16), 13);  // caret after 'r' goes back to index 2
  EXPECT_EQ(TextTag_FindColorSpan(text.data(), int32_t(text.size())), 0);
  const std::u16string bars = u"a||";
  EXPECT_EQ(TextTag_FindColorSpan(bars.data() + 1, 2), 1);
  EXPECT_EQ(TextTag_IsTagEnd(bars.data() + 2, 3), 1);
  EXPECT_EQ(TextTag_IsTagEnd(bars.data(), 1), 0);
  // The 4 is the whole count passed in, one more than the index 3 of the 'r'.
  const std::u16string unopened = u"xx|r";  // no "|c" before: back over everything
  EXPECT_EQ(TextTag_IsTagEnd(unopened.data() + 3, 4), 4);
}

TEST_F(TextTagSpans, RightToLeftCodePagePairsHyperlinkSeparators) {
  // The same colour text that forms a span in the other test gives 0 under this code page, while
  // "|h" to "|h" does form one, from 0 to 5.
  SetActiveCodePage(1256);
  const std::u16string text = u"|cFF00FF00cd|r";
  EXPECT_EQ(TextTag_FindColorSpan(text.data(), int32_t(text.size())), 0);
  const std::u16string link = u"|hab|h";
  EXPECT_EQ(TextTag_FindColorSpan(link.data(), int32_t(link.size())), 5);
  EXPECT_EQ(TextTag_IsTagEnd(link.data() + 5, 6), 5);
}

TEST(TextTag, VisibleUnitsSkipHiddenParts) {
  const std::u16string text = u"a|Hdata|hlink|hb";
  // Shown are 'a', the four letters of "link" and 'b'; "data", between "|H" and the first "|h", is
  // hidden.
  EXPECT_EQ(TextTag_CountVisible(text.data(), int32_t(text.size())), 6);
  std::u16string shown;
  TextTag_GetVisibleText(&shown, text.data(), int32_t(text.size()));
  EXPECT_EQ(shown, u"alinkb");
  const std::u16string bars = u"x||y|Esmile|e";
  TextTag_GetVisibleText(&shown, bars.data(), int32_t(bars.size()));
  EXPECT_EQ(shown, u"x|y");
}

TEST(TextTag, TaggedPositionLandsBeforeColourSpans) {
  const std::u16string text = u"ab|cFF112233cd|ref";
  const auto at = [&](int n) { return TextTag_GetTaggedPosition(text.data(), int32_t(text.size()), n); };
  EXPECT_EQ(at(0), 0);
  EXPECT_EQ(at(1), 1);
  EXPECT_EQ(at(3), 2);    // inside the span: before its "|c"
  EXPECT_EQ(at(4), 16);   // 'e'
  EXPECT_EQ(at(99), 17);  // past the end: the last shown unit
}

struct MarkerCase {
  const char* text;
  // Counted in bytes from the start of the text.
  int32_t offset;  // -1: none
  uint32_t codePage;
};

TEST(CodePageMarker, Table) {
  const MarkerCase cases[] = {
      {"ab@0949xy", 2, 949}, {"@9999z", 0, 65001}, {"@12abz", -1, 0},
      {"ab@0949", -1, 0},    {"@", -1, 0},         {"", -1, 0},
  };
  for (const MarkerCase& c : cases) {
    const std::string text = c.text;
    const char* end = text.data() + text.size();
    const char* found = FindCodePageMarker(text.data(), end);
    // A search without a hit returns the end pointer, not null, so the empty text is covered by
    // the same comparison.
    if (c.offset < 0) {
      EXPECT_EQ(found, end) << c.text;
    } else {
      ASSERT_EQ(found - text.data(), c.offset) << c.text;
      EXPECT_EQ(ParseCodePageMarker(found), c.codePage) << c.text;
    }
  }
  const std::string shortMarker = "@12";
  EXPECT_FALSE(IsCodePageMarker(shortMarker.data(), shortMarker.data() + shortMarker.size()));
}

}  // namespace
