/*
 * Lays out tagged texts and compares the glyphs, colours, widths, links and images that result
 * with what the font atlas gives for the expected characters. Most tests take the same path: Make
 * returns an instance already laid out, the checks read it, and ReturnToPool hands it back. The
 * active code page is shared state that each fixture sets before a text is made, UTF-8 for the
 * first group and 1256 for the right-to-left one. The pointer position for links is shared by all
 * instances too, and takes effect at the next Render.
 */
#include <gtest/gtest.h>

#include "ui/TextEncoding.h"
#include "ui/tests/TextTestSupport.h"

namespace {

using ui_test::TextTest;

class TextLayout : public TextTest {
 protected:
  void SetUp() override {
    TextTest::SetUp();
    // Bytes before any "@" marker are read in this page, so it must be set before a test makes a
    // text.
    SetActiveCodePage(65001);
  }

  // The glyphs the instance laid out, as the units they stand for in the code page.
  static void ExpectShown(CGraphicTextInstance* instance, const std::u16string& shown,
                          uint32_t codePage = 65001) {
    // The comparison below is by address: it relies on the atlas handing out the same glyph object
    // for the same page and character.
    CGraphicFontTexture* atlas = instance->GetFont()->GetFontTexture();
    // Keeps the loop within the glyphs, but it leaves only this helper; the calling test goes on.
    ASSERT_EQ(instance->GetGlyphs().size(), shown.size());
    for (size_t i = 0; i < shown.size(); ++i)
      EXPECT_EQ(instance->GetGlyphs()[i], atlas->GetCharacterInfo(codePage, shown[i])) << "glyph " << i;
  }

  // Cuts each advance to whole pixels before adding, as the expected widths need: two advances of
  // 7.6 give 14, while cutting the sum would give 15.
  static int32_t Advance(CGraphicTextInstance* instance, const std::u16string& text,
                         uint32_t codePage = 65001) {
    int32_t sum = 0;
    for (char16_t c : text)
      sum += int32_t(instance->GetFont()->GetFontTexture()->GetCharacterInfo(codePage, c)->advance);
    return sum;
  }
};

struct LayoutCase {
  const char* text;
  const char16_t* shown;
};

TEST_F(TextLayout, TaggedTextsShowTheirVisibleUnits) {
  // "||" stands for one bar, while an unknown tag or a colour with too few digits stays visible as
  // typed. A link that is never closed hides the rest of the text, and an image that cannot be
  // shown leaves nothing behind. A page marker vanishes when text follows it, but stays as text at
  // the very end.
  const LayoutCase cases[] = {
      {"", u""},
      {"a||b", u"a|b"},
      {"a|xb", u"a|xb"},
      {"x|c1234", u"x|c1234"},
      {"|", u"|"},
      {"X|cFF00FF00green|rwhite", u"Xgreenwhite"},
      {"A|Hitem:1|h[Sword]|h", u"A[Sword]"},
      {"a|Hdata", u"a"},
      {"a|Esmile|eb", u"ab"},
      {"a|E../../etc/passwd|eb", u"ab"},
      {"ab@9999\xC3\xA9!", u"ab\u00E9!"},
      {"ab@0949", u"ab@0949"},
      {"\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
  };
  for (const LayoutCase& c : cases) {
    // Names the text in any failure, including those reported from inside ExpectShown.
    SCOPED_TRACE(c.text);
    CGraphicTextInstance* instance = Make(c.text);
    ASSERT_TRUE(instance->IsUpdated());
    ExpectShown(instance, c.shown);
    // Starts at -1 because the empty text has a true width of 0, which an unwritten result must
    // not match.
    int32_t width = -1, height = -1;
    instance->GetTextSize(&width, &height);
    EXPECT_EQ(width, Advance(instance, c.shown));
    // Holds for the empty text as well, which still has the height of a line.
    EXPECT_GT(height, 10);
    CGraphicTextInstance::ReturnToPool(instance);
  }
}

TEST_F(TextLayout, CodePageMarkersSwitchTheFollowingBytes) {
  const std::string korean = WideToMultiByte(949, u"\uD55C");
  CGraphicTextInstance* instance = Make(("a@0949" + korean + "@9999b").c_str());
  // Only "a", the syllable and "b" are left; neither marker takes a glyph.
  ASSERT_EQ(instance->GetGlyphs().size(), 3u);
  // The glyph is looked up under page 949, the page of its segment, and not under the active one.
  EXPECT_EQ(instance->GetGlyphs()[1],
            instance->GetFont()->GetFontTexture()->GetCharacterInfo(949, u'\uD55C'));
  CGraphicTextInstance::ReturnToPool(instance);
}

TEST_F(TextLayout, ColourTagsAndTheTextColour) {
  CGraphicTextInstance* instance = Make("X|cFF00FF00green|rwhite");
  // One unit before the tag, five in green and five after "|r" make eleven colours, one for each
  // visible unit.
  const std::vector<uint32_t> expected = {0xFFFFFFFF, 0xFF00FF00, 0xFF00FF00, 0xFF00FF00,
                                          0xFF00FF00, 0xFF00FF00, 0xFFFFFFFF, 0xFFFFFFFF,
                                          0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
  EXPECT_EQ(instance->GetColors(), expected);
  // No Update follows: the new colour must reach the untagged units at once, while those under a
  // colour tag keep theirs.
  instance->SetFontColor(0xFF112233);
  EXPECT_EQ(instance->GetColors()[0], 0xFF112233u);
  EXPECT_EQ(instance->GetColors()[1], 0xFF00FF00u);
  EXPECT_EQ(instance->GetColors()[10], 0xFF112233u);
  EXPECT_TRUE(instance->IsDirty());
  CGraphicTextInstance::ReturnToPool(instance);
}

TEST_F(TextLayout, HyperlinkRangesAndHover) {
  CGraphicTextInstance* instance = Make("A|Hitem:1|h[Sword]|h tail|h");
  ASSERT_EQ(instance->GetHyperlinks().size(), 1u);  // the stray last "|h" adds nothing
  const TTextHyperlink& link = instance->GetHyperlinks()[0];
  // The range is in pixels from the left edge of the text and covers only the visible part; the
  // data after "|H" takes no width.
  EXPECT_EQ(link.start, Advance(instance, u"A"));
  EXPECT_EQ(link.end, Advance(instance, u"A[Sword]"));
  EXPECT_EQ(link.data, u"item:1");

  instance->SetPosition(100, 50);
  char buffer[32];
  // One pixel inside the link and five below the top of the text, which was placed at 100, 50.
  CGraphicTextInstance::SetHyperlinkMousePosition(100 + link.start + 1, 55);
  instance->Render();
  // The return value is the number of characters, so the string below is built from that length
  // and needs no terminator.
  ASSERT_EQ(CGraphicTextInstance::GetHyperlinkText(buffer, sizeof(buffer)), 6);
  EXPECT_EQ(std::string(buffer, 6), "item:1");
  // One pixel left of the link: the next Render must forget the link found before.
  CGraphicTextInstance::SetHyperlinkMousePosition(100 + link.start - 1, 55);  // on the "A"
  instance->Render();
  EXPECT_EQ(CGraphicTextInstance::GetHyperlinkText(buffer, sizeof(buffer)), 0);
  CGraphicTextInstance::SetHyperlinkMousePosition(100 + link.start + 1, 50 + 200);  // below the text
  instance->Render();
  EXPECT_EQ(CGraphicTextInstance::GetHyperlinkText(buffer, sizeof(buffer)), 0);
  CGraphicTextInstance::ReturnToPool(instance);
}

// A secret text is not parsed for tags: "|cFF0000FF" counts as ten units, and with "ab" that makes
// twelve stars.
TEST_F(TextLayout, SecretShowsOneStarPerUnit) {
  CGraphicTextInstance* instance = CGraphicTextInstance::Generate();
  instance->SetFont(GetResourceAsFont("Arial:12.fnt"));
  // Built by hand instead of with Make, so that the secret flag is set before the first layout.
  instance->SetSecret(true);
  instance->SetText("|cFF0000FFab");
  instance->Update();
  ExpectShown(instance, std::u16string(12, u'*'));
  CGraphicTextInstance::ReturnToPool(instance);
}

TEST_F(TextLayout, InlineImagesReserveSpacesFromTheIconFolders) {
  // An 18-byte TGA header for a 30 by 10 image with four bytes a pixel; the resize adds the 1200
  // bytes of pixels.
  std::vector<uint8_t> tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 30, 0, 10, 0, 32, 0x28};
  tga.resize(tga.size() + 30 * 10 * 4, 0xFF);
  m_files.files["icon/emoji/smile.tga"] = tga;
  // This file does exist, so the second tag fails because of its name and not for want of a file.
  m_files.files["secret/x.tga"] = tga;
  CGraphicTextInstance* instance = Make("a|Esmile|eb|Esecret/x|e");
  const int32_t space =
      int32_t(instance->GetFont()->GetFontTexture()->GetCharacterInfo(65001, u' ')->advance);
  // Rounds up so that the blanks cover the image: with a blank of 4 pixels, (30 + 3) / 4 gives 8
  // blanks, 32 pixels wide.
  const size_t spaces = size_t((30 + space - 1) / space);
  ASSERT_EQ(instance->GetInlineImages().size(), 1u);
  EXPECT_EQ(instance->GetInlineImages()[0].x, Advance(instance, u"a"));
  // The refused image leaves neither a picture nor blanks behind the "b".
  ExpectShown(instance, u"a" + std::u16string(spaces, u' ') + u"b");
  CGraphicTextInstance::ReturnToPool(instance);
  EXPECT_TRUE(IsInlineImageName("smile_2-a"));
  EXPECT_FALSE(IsInlineImageName("on->x"));
  // Each letter would be allowed, so it is the length of 65 that is refused.
  EXPECT_FALSE(IsInlineImageName(std::string(65, 'a')));
}

// A character beyond the first plane comes as two UTF-16 units: it is one glyph, followed by an empty one
// of no width for its second unit, so that glyph indices stay unit indices. 0 below stands for that empty
// glyph. DejaVu Sans has the grinning face (U+1F600) but not the rocket (U+1F680), which takes one "?".
TEST_F(TextLayout, ACharacterBeyondTheFirstPlaneIsOneGlyph) {
  // The expected text is held in whole characters, so a zero entry has to mark the place of each
  // second unit.
  struct Case {
    const char* text;
    std::vector<char32_t> shown;
  };
  const Case cases[] = {
      {"a\xF0\x9F\x98\x80"
       "b",
       {U'a', U'\U0001F600', 0, U'b'}},
      {"\xF0\x9F\x9A\x80", {U'\U0001F680', 0}},
      {"|cFF00FF00\xF0\x9F\x98\x80|r!", {U'\U0001F600', 0, U'!'}},
      {"\xF0\x9F\x98\x80\xF0\x9F\x98\x81", {U'\U0001F600', 0, U'\U0001F601', 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CGraphicTextInstance* instance = Make(c.text);
    CGraphicFontTexture* atlas = instance->GetFont()->GetFontTexture();
    ASSERT_EQ(instance->GetGlyphs().size(), c.shown.size());
    int32_t width = 0;
    for (size_t i = 0; i < c.shown.size(); ++i) {
      const TFontGlyph* glyph = instance->GetGlyphs()[i];
      if (c.shown[i] == 0) {
        EXPECT_EQ(glyph->cellWidth, 0) << "glyph " << i;
        EXPECT_EQ(glyph->advance, 0.0f) << "glyph " << i;
        continue;
      }
      EXPECT_EQ(glyph, atlas->GetCharacterInfo(65001, c.shown[i])) << "glyph " << i;
      width += int32_t(glyph->advance);
      // The faces are wider than the "?" that stands in for the rocket.
      if (c.shown[i] > 0xFFFF) {
        const TFontGlyph* question = atlas->GetCharacterInfo(65001, U'?');
        const bool standIn = glyph->cellWidth == question->cellWidth && glyph->advance == question->advance;
        EXPECT_EQ(standIn, c.shown[i] == U'\U0001F680') << "glyph " << i;
      }
    }
    int32_t shownWidth = 0;
    instance->GetTextSize(&shownWidth, nullptr);
    EXPECT_EQ(shownWidth, width);
    CGraphicTextInstance::ReturnToPool(instance);
  }
}

// The caret, the pointer and the drawing go by units over such a character: the caret after its second
// unit stands after its glyph, and it draws one quad.
TEST_F(TextLayout, CaretsAndQuadsOverACharacterOfTwoUnits) {
  CGraphicTextInstance* instance = Make(
      "a\xF0\x9F\x98\x80"
      "b");
  CGraphicFontTexture* atlas = instance->GetFont()->GetFontTexture();
  const float a = atlas->GetCharacterInfo(65001, U'a')->advance;
  const float face = atlas->GetCharacterInfo(65001, U'\U0001F600')->advance;
  const float b = atlas->GetCharacterInfo(65001, U'b')->advance;
  // Four units have five caret places. The first unit of the face carries its whole width and the
  // second none, so carets 2 and 3 share one position.
  const float expected[] = {0, a, a + face, a + face, a + face + b};
  for (int32_t index = 0; index < 5; ++index) {
    float x = -1, line = -1;
    instance->GetCharacterOffset(index, &x, &line);
    EXPECT_EQ(x, expected[index]) << "caret " << index;
    EXPECT_EQ(line, 0.0f) << "caret " << index;
  }
  // One pixel into the face gives unit 1, its first unit.
  EXPECT_EQ(instance->PixelPositionToCharacterPosition(int32_t(a) + 1), 1);
  EXPECT_EQ(instance->CountWrappedLines(), 1);
  instance->Render();
  size_t vertices = 0;
  for (const auto& page : instance->GetQuadCache()) vertices += page.second.size();
  // Four vertices a quad for "a", the face and "b"; the empty glyph adds none. Quads are cached by
  // atlas page, hence the sum over all pages.
  EXPECT_EQ(vertices, 3u * 4u);
  // A hidden text shows one star for the character.
  instance->SetSecret(true);
  instance->Update();
  ASSERT_EQ(instance->GetGlyphs().size(), 4u);
  EXPECT_EQ(instance->GetGlyphs()[1], atlas->GetCharacterInfo(65001, U'*'));
  // The second unit stays an empty glyph even when hidden, so unit indices do not shift.
  EXPECT_EQ(instance->GetGlyphs()[2]->cellWidth, 0);
  CGraphicTextInstance::ReturnToPool(instance);
}

TEST_F(TextLayout, NoFontLogsOnceAndDrawsNothing) {
  CGraphicTextInstance* instance = CGraphicTextInstance::Generate();
  instance->SetText("abc");
  testing::internal::CaptureStderr();
  for (int i = 0; i < 3; ++i) instance->Update();
  const std::string log = testing::internal::GetCapturedStderr();
  const std::string message = "CGraphicTextInstance::Update - Font not set";
  ASSERT_NE(log.find(message), std::string::npos);
  // Searches from one place after the first match, so a second message from the later two updates
  // would be found.
  EXPECT_EQ(log.find(message, log.find(message) + 1), std::string::npos);
  EXPECT_FALSE(instance->IsUpdated());
  // Rendering without a font must be harmless and leave no quads.
  instance->Render();
  EXPECT_TRUE(instance->GetQuadCache().empty());
  CGraphicTextInstance::ReturnToPool(instance);
}

TEST_F(TextLayout, PoolHandsBackTheLastReturnedInstanceCleared) {
  CGraphicTextInstance* a = Make("abc");
  a->SetOutline(true);
  CGraphicTextInstance::ReturnToPool(a);
  CGraphicTextInstance* b = CGraphicTextInstance::Generate();
  // Only the addresses are compared: after its return, the old pointer must not be used as an
  // instance of its own.
  EXPECT_EQ(a, b);
  EXPECT_TRUE(b->GetText().empty());
  EXPECT_EQ(b->GetFont(), nullptr);
  EXPECT_TRUE(b->GetGlyphs().empty());
  CGraphicTextInstance::ReturnToPool(b);
}

class RightToLeftLayout : public TextLayout {
 protected:
  void SetUp() override {
    // Calls the base set-up directly, passing over the one in TextLayout that would make UTF-8 the
    // active page.
    TextTest::SetUp();
    SetActiveCodePage(1256);
  }
};

TEST_F(RightToLeftLayout, LatinRunsKeepTheirOrderAndBracketsMirror) {
  CGraphicTextInstance* instance = Make(WideToMultiByte(1256, u"\u0628 abc 123 \u0628").c_str());
  // Glyphs are listed from left to right, so the first letter read is the last one here. The blank
  // after it joins the Latin run and keeps its place at the front; the blank after "123" lands to
  // the left of that run, which makes two.
  ExpectShown(instance, u"\uFE8F  abc 123\uFE8F", 1256);
  CGraphicTextInstance::ReturnToPool(instance);
  instance = Make(WideToMultiByte(1256, u"\u0628(").c_str());
  // The bracket follows the letter, so it lands on its left, and it is mirrored to keep facing the
  // right way.
  ExpectShown(instance, u")\uFE8F", 1256);
  CGraphicTextInstance::ReturnToPool(instance);
  instance =
      Make(WideToMultiByte(1256, u"\u0644\u0627\u0628").c_str());  // lam-alef, then beh, read backwards
  ExpectShown(instance, u"\uFE8F\uFEFB", 1256);
  CGraphicTextInstance::ReturnToPool(instance);
}

TEST_F(RightToLeftLayout, ACharacterBeyondTheFirstPlaneStaysWholeInALatinRun) {
  // A UTF-8 segment: beh, the face and two letters. The face and the letters make one run kept in its
  // order, left of the beh.
  CGraphicTextInstance* instance = Make("@9999\xD8\xA8\xF0\x9F\x98\x80"
                                        "ab");
  CGraphicFontTexture* atlas = instance->GetFont()->GetFontTexture();
  ASSERT_EQ(instance->GetGlyphs().size(), 5u);
  // The pair must move as one: turning the units round singly would put the empty second unit
  // before its face.
  EXPECT_EQ(instance->GetGlyphs()[0], atlas->GetCharacterInfo(65001, U'\U0001F600'));
  EXPECT_EQ(instance->GetGlyphs()[1]->cellWidth, 0);
  EXPECT_EQ(instance->GetGlyphs()[2], atlas->GetCharacterInfo(65001, U'a'));
  EXPECT_EQ(instance->GetGlyphs()[4], atlas->GetCharacterInfo(65001, U'\uFE8F'));
  CGraphicTextInstance::ReturnToPool(instance);
}

TEST_F(RightToLeftLayout, HyperlinksCountFromTheRightEnd) {
  const std::string text = WideToMultiByte(1256, u"\u0628 ") + "x|Hdata|hlink|h";
  CGraphicTextInstance* instance = Make(text.c_str());
  ExpectShown(instance, u" xlink\uFE8F", 1256);  // the blank after the Arabic letter joins the Latin run
  ASSERT_EQ(instance->GetHyperlinks().size(), 1u);
  const TTextHyperlink& link = instance->GetHyperlinks()[0];
  // Measured from the right edge, where reading starts: the link begins after the Arabic letter
  // and ends one "link" further left, with the "x" outside it.
  EXPECT_EQ(link.start, Advance(instance, u"\uFE8F", 1256));
  EXPECT_EQ(link.end, Advance(instance, u"link\uFE8F", 1256));
  CGraphicTextInstance::ReturnToPool(instance);
}

}  // namespace
