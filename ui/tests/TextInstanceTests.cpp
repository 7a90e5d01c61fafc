#include <gtest/gtest.h>

#include "ui/TextEncoding.h"
#include "ui/tests/TextTestSupport.h"

namespace {

using ui_test::TextTest;

class TextLayout : public TextTest {
 protected:
  void SetUp() override {
    TextTest::SetUp();
    SetActiveCodePage(65001);
  }

  // The glyphs the instance laid out, as the units they stand for in the code page.
  static void ExpectShown(CGraphicTextInstance* instance, const std::u16string& shown,
                          uint32_t codePage = 65001) {
    CGraphicFontTexture* atlas = instance->GetFont()->GetFontTexture();
    ASSERT_EQ(instance->GetGlyphs().size(), shown.size());
    for (size_t i = 0; i < shown.size(); ++i)
      EXPECT_EQ(instance->GetGlyphs()[i], atlas->GetCharacterInfo(codePage, shown[i])) << "glyph " << i;
  }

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
    SCOPED_TRACE(c.text);
    CGraphicTextInstance* instance = Make(c.text);
    ASSERT_TRUE(instance->IsUpdated());
    ExpectShown(instance, c.shown);
    int32_t width = -1, height = -1;
    instance->GetTextSize(&width, &height);
    EXPECT_EQ(width, Advance(instance, c.shown));
    EXPECT_GT(height, 10);
    CGraphicTextInstance::ReturnToPool(instance);
  }
}

TEST_F(TextLayout, CodePageMarkersSwitchTheFollowingBytes) {
  const std::string korean = WideToMultiByte(949, u"\uD55C");
  CGraphicTextInstance* instance = Make(("a@0949" + korean + "@9999b").c_str());
  ASSERT_EQ(instance->GetGlyphs().size(), 3u);
  EXPECT_EQ(instance->GetGlyphs()[1],
            instance->GetFont()->GetFontTexture()->GetCharacterInfo(949, u'\uD55C'));
  CGraphicTextInstance::ReturnToPool(instance);
}

TEST_F(TextLayout, ColourTagsAndTheTextColour) {
  CGraphicTextInstance* instance = Make("X|cFF00FF00green|rwhite");
  const std::vector<uint32_t> expected = {0xFFFFFFFF, 0xFF00FF00, 0xFF00FF00, 0xFF00FF00,
                                          0xFF00FF00, 0xFF00FF00, 0xFFFFFFFF, 0xFFFFFFFF,
                                          0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
  EXPECT_EQ(instance->GetColors(), expected);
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
  EXPECT_EQ(link.start, Advance(instance, u"A"));
  EXPECT_EQ(link.end, Advance(instance, u"A[Sword]"));
  EXPECT_EQ(link.data, u"item:1");

  instance->SetPosition(100, 50);
  char buffer[32];
  CGraphicTextInstance::SetHyperlinkMousePosition(100 + link.start + 1, 55);
  instance->Render();
  ASSERT_EQ(CGraphicTextInstance::GetHyperlinkText(buffer, sizeof(buffer)), 6);
  EXPECT_EQ(std::string(buffer, 6), "item:1");
  CGraphicTextInstance::SetHyperlinkMousePosition(100 + link.start - 1, 55);  // on the "A"
  instance->Render();
  EXPECT_EQ(CGraphicTextInstance::GetHyperlinkText(buffer, sizeof(buffer)), 0);
  CGraphicTextInstance::SetHyperlinkMousePosition(100 + link.start + 1, 50 + 200);  // below the text
  instance->Render();
  EXPECT_EQ(CGraphicTextInstance::GetHyperlinkText(buffer, sizeof(buffer)), 0);
  CGraphicTextInstance::ReturnToPool(instance);
}

TEST_F(TextLayout, SecretShowsOneStarPerUnit) {
  CGraphicTextInstance* instance = CGraphicTextInstance::Generate();
  instance->SetFont(GetResourceAsFont("Arial:12.fnt"));
  instance->SetSecret(true);
  instance->SetText("|cFF0000FFab");
  instance->Update();
  ExpectShown(instance, std::u16string(12, u'*'));
  CGraphicTextInstance::ReturnToPool(instance);
}

TEST_F(TextLayout, InlineImagesReserveSpacesFromTheIconFolders) {
  std::vector<uint8_t> tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 30, 0, 10, 0, 32, 0x28};
  tga.resize(tga.size() + 30 * 10 * 4, 0xFF);
  m_files.files["icon/emoji/smile.tga"] = tga;
  m_files.files["secret/x.tga"] = tga;
  CGraphicTextInstance* instance = Make("a|Esmile|eb|Esecret/x|e");
  const int32_t space =
      int32_t(instance->GetFont()->GetFontTexture()->GetCharacterInfo(65001, u' ')->advance);
  const size_t spaces = size_t((30 + space - 1) / space);
  ASSERT_EQ(instance->GetInlineImages().size(), 1u);
  EXPECT_EQ(instance->GetInlineImages()[0].x, Advance(instance, u"a"));
  ExpectShown(instance, u"a" + std::u16string(spaces, u' ') + u"b");
  CGraphicTextInstance::ReturnToPool(instance);
  EXPECT_TRUE(IsInlineImageName("smile_2-a"));
  EXPECT_FALSE(IsInlineImageName("on->x"));
  EXPECT_FALSE(IsInlineImageName(std::string(65, 'a')));
}

TEST_F(TextLayout, NoFontLogsOnceAndDrawsNothing) {
  CGraphicTextInstance* instance = CGraphicTextInstance::Generate();
  instance->SetText("abc");
  testing::internal::CaptureStderr();
  for (int i = 0; i < 3; ++i) instance->Update();
  const std::string log = testing::internal::GetCapturedStderr();
  const std::string message = "CGraphicTextInstance::Update - Font not set";
  ASSERT_NE(log.find(message), std::string::npos);
  EXPECT_EQ(log.find(message, log.find(message) + 1), std::string::npos);
  EXPECT_FALSE(instance->IsUpdated());
  instance->Render();
  EXPECT_TRUE(instance->GetQuadCache().empty());
  CGraphicTextInstance::ReturnToPool(instance);
}

TEST_F(TextLayout, PoolHandsBackTheLastReturnedInstanceCleared) {
  CGraphicTextInstance* a = Make("abc");
  a->SetOutline(true);
  CGraphicTextInstance::ReturnToPool(a);
  CGraphicTextInstance* b = CGraphicTextInstance::Generate();
  EXPECT_EQ(a, b);
  EXPECT_TRUE(b->GetText().empty());
  EXPECT_EQ(b->GetFont(), nullptr);
  EXPECT_TRUE(b->GetGlyphs().empty());
  CGraphicTextInstance::ReturnToPool(b);
}

class RightToLeftLayout : public TextLayout {
 protected:
  void SetUp() override {
    TextTest::SetUp();
    SetActiveCodePage(1256);
  }
};

TEST_F(RightToLeftLayout, LatinRunsKeepTheirOrderAndBracketsMirror) {
  CGraphicTextInstance* instance = Make(WideToMultiByte(1256, u"\u0628 abc 123 \u0628").c_str());
  ExpectShown(instance, u"\uFE8F  abc 123\uFE8F", 1256);
  CGraphicTextInstance::ReturnToPool(instance);
  instance = Make(WideToMultiByte(1256, u"\u0628(").c_str());
  ExpectShown(instance, u")\uFE8F", 1256);
  CGraphicTextInstance::ReturnToPool(instance);
  instance =
      Make(WideToMultiByte(1256, u"\u0644\u0627\u0628").c_str());  // lam-alef, then beh, read backwards
  ExpectShown(instance, u"\uFE8F\uFEFB", 1256);
  CGraphicTextInstance::ReturnToPool(instance);
}

TEST_F(RightToLeftLayout, HyperlinksCountFromTheRightEnd) {
  const std::string text = WideToMultiByte(1256, u"\u0628 ") + "x|Hdata|hlink|h";
  CGraphicTextInstance* instance = Make(text.c_str());
  ExpectShown(instance, u" xlink\uFE8F", 1256);  // the blank after the Arabic letter joins the Latin run
  ASSERT_EQ(instance->GetHyperlinks().size(), 1u);
  const TTextHyperlink& link = instance->GetHyperlinks()[0];
  EXPECT_EQ(link.start, Advance(instance, u"\uFE8F", 1256));
  EXPECT_EQ(link.end, Advance(instance, u"link\uFE8F", 1256));
  CGraphicTextInstance::ReturnToPool(instance);
}

}  // namespace
