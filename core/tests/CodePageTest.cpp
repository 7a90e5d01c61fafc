#include "core/CodePage.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

namespace {

class CodePageTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetCodePageForTest(); }
  void TearDown() override { ResetCodePageForTest(); }

  // Only the listed (face, character set) pairs count as installed, each standing for itself.
  void Install(std::set<std::pair<std::string, uint32_t>> families) {
    SetFontFamilyProbe([families = std::move(families)](const std::string& face, uint32_t charset) {
      return families.count({face, charset}) ? face : std::string();
    });
  }
};

TEST_F(CodePageTest, CharsetTable) {
  const std::pair<uint32_t, uint32_t> cases[] = {{874, 222},  {932, 128},  {936, 134},  {949, 129},  {950, 136},
                                                 {1250, 238}, {1251, 204}, {1252, 1},   {1253, 161}, {1254, 162},
                                                 {1255, 177}, {1256, 178}, {1257, 186}, {1258, 163}, {65001, 1},
                                                 {0, 1}};
  for (const auto& [codePage, charset] : cases) EXPECT_EQ(CodePageToCharset(codePage), charset) << codePage;
}

TEST_F(CodePageTest, FaceChoiceFallsBackToTheSecondCandidate) {
  Install({{"Arial", 1}, {"GulimChe", 129}, {"Tahoma", 222}});
  EXPECT_TRUE(SetActiveCodePage(949));  // Arial has no Hangul set here
  EXPECT_EQ(GetActiveCodePage(), 949u);
  EXPECT_EQ(GetActiveFontFace(), "GulimChe");
  EXPECT_TRUE(SetActiveCodePage(1252));
  EXPECT_EQ(GetActiveFontFace(), "Arial");
  EXPECT_TRUE(SetActiveCodePage(874));
  EXPECT_EQ(GetActiveFontFace(), "Tahoma");
}

TEST_F(CodePageTest, NoCandidateInstalledKeepsThePreviousFace) {
  Install({});
  EXPECT_FALSE(SetActiveCodePage(1252));
  EXPECT_EQ(GetActiveFontFace(), "");
  EXPECT_EQ(GetActiveCodePage(), 1252u);

  Install({{"MS PGothic", 128}});
  EXPECT_TRUE(SetActiveCodePage(932));
  EXPECT_EQ(GetActiveFontFace(), "MS PGothic");
  // Neither candidate of 950 is installed: the selection is the current face, which stays.
  EXPECT_TRUE(SetActiveCodePage(950));
  EXPECT_EQ(GetActiveFontFace(), "MS PGothic");
  EXPECT_EQ(GetActiveCodePage(), 950u);
}

TEST_F(CodePageTest, CandidatesResolveToInstalledFaces) {
  // None of the candidate names is installed here; each stands for an installed family that covers
  // the code page, when there is one.
  ASSERT_FALSE(FontconfigHasFamily("Arial", 1));
  EXPECT_TRUE(SetActiveCodePage(1252));
  const std::string latin = GetActiveFontFace();
  EXPECT_TRUE(FontconfigHasFamily(latin, 1)) << latin;
  EXPECT_EQ(FontconfigResolveFamily("arial", 1), latin);
  EXPECT_TRUE(SetActiveCodePage(1251));
  EXPECT_TRUE(FontconfigHasFamily(GetActiveFontFace(), 204)) << GetActiveFontFace();
  // A family that is installed stands for itself.
  EXPECT_EQ(FontconfigResolveFamily("DejaVu Sans Mono", 1), "DejaVu Sans Mono");
  // No installed face covers Hangul here: the face chosen before stays.
  if (FontconfigResolveFamily("GulimChe", 129).empty()) {
    EXPECT_TRUE(SetActiveCodePage(1252));
    EXPECT_TRUE(SetActiveCodePage(949));
    EXPECT_EQ(GetActiveFontFace(), latin);
  }
}

TEST_F(CodePageTest, FontconfigFindsInstalledFamiliesIgnoringCase) {
  EXPECT_TRUE(FontconfigHasFamily("DejaVu Sans", 1));
  EXPECT_TRUE(FontconfigHasFamily("dejavu sans", 1));
  EXPECT_FALSE(FontconfigHasFamily("No Such Face Anywhere", 1));
  // The shipped face has no Hangul, so it does not count for that character set.
  EXPECT_FALSE(FontconfigHasFamily("DejaVu Sans", 129));
}

TEST_F(CodePageTest, LeadBytesAndStepping) {
  const struct {
    uint32_t codePage;
    uint8_t byte;
    bool lead;
  } cases[] = {{949, 0x80, false}, {949, 0x81, true},  {949, 0xFE, true},  {949, 0xFF, false}, {949, 'A', false},
               {936, 0x81, true},  {950, 0xA4, true},  {932, 0x81, true},  {932, 0x9F, true},  {932, 0xA0, false},
               {932, 0xDF, false}, {932, 0xE0, true},  {932, 0xFC, true},  {932, 0xFD, false}, {1252, 0xC7, false},
               {65001, 0xC7, false}};
  for (const auto& c : cases) EXPECT_EQ(IsCodePageLeadByte(c.codePage, c.byte), c.lead) << c.codePage << " " << int(c.byte);

  const char text[] = "\xC7\xD1" "a" "\xC7";  // a Hangul syllable, an ASCII letter, a lead byte cut by the end
  const char* p = text;
  p = CodePageCharNext(949, p);
  EXPECT_EQ(p, text + 2);
  p = CodePageCharNext(949, p);
  EXPECT_EQ(p, text + 3);
  p = CodePageCharNext(949, p);
  EXPECT_EQ(p, text + 4);  // the cut lead byte steps alone, never past the terminator
  EXPECT_EQ(CodePageCharNext(949, p), p);
  EXPECT_EQ(CodePageCharNext(1252, text), text + 1);
}

TEST_F(CodePageTest, Conversions) {
  std::string out;
  ASSERT_TRUE(Utf8ToCodePage(949, "\xED\x95\x9C\xEA\xB5\xAD", &out));  // two Hangul syllables
  EXPECT_EQ(out, "\xC7\xD1\xB1\xB9");
  ASSERT_TRUE(CodePageToUtf8(949, out, &out));
  EXPECT_EQ(out, "\xED\x95\x9C\xEA\xB5\xAD");
  ASSERT_TRUE(CodePageToUtf8(1252, "\xE9", &out));
  EXPECT_EQ(out, "\xC3\xA9");
  // A long text grows the output buffer.
  const std::string many(5000, '\xE9');
  ASSERT_TRUE(CodePageToUtf8(1252, many, &out));
  EXPECT_EQ(out.size(), 10000u);

  EXPECT_FALSE(Utf8ToCodePage(1252, "\xED\x95\x9C", &out));  // no Hangul in the western code page
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(CodePageToUtf8(949, "\xC7", &out));  // cut double-byte character
  EXPECT_FALSE(CodePageToUtf8(12345, "a", &out));   // unknown code page
}

TEST_F(CodePageTest, CutsFallBetweenCharacters) {
  struct SCase {
    const char* name;
    uint32_t codePage;
    std::string text;
    size_t limit, length;
  };
  const std::string e = "\xc3\xa9";          // two bytes in UTF-8
  const std::string euro = "\xe2\x82\xac";   // three
  const std::string han = "\xb0\xa1";        // one Hangul syllable in code page 949
  const SCase cases[] = {
      {"short enough", 65001, "abc", 5, 3},
      {"single-byte code page", 1252, "ab\xe9\xe9", 3, 3},
      {"utf-8 at a boundary", 65001, "a" + e + "b", 3, 3},
      {"utf-8 inside a two-byte sequence", 65001, "a" + e, 2, 1},
      {"utf-8 inside a three-byte sequence", 65001, "a" + euro, 3, 1},
      {"utf-8 stray continuation bytes are cut where asked", 65001, "a\x80\x80\x80\x80\x80", 4, 4},
      {"utf-8 a continuation after a plain byte", 65001, "ab\x80", 2, 2},
      {"double-byte at a boundary", 949, "a" + han + "b", 3, 3},
      {"double-byte inside a character", 949, "a" + han + han, 4, 3},
      {"double-byte trail byte that looks like a lead", 949, han + han, 3, 2},
      {"double-byte lead byte at the end", 949, "ab\xb0", 2, 2},
  };
  for (const SCase& c : cases) EXPECT_EQ(CodePageCutLength(c.codePage, c.text, c.limit), c.length) << c.name;
}

}  // namespace
