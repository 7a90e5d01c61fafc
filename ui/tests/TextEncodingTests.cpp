/*
 * Checks the conversions between code-page bytes and UTF-16, the shaping of Arabic letters and the
 * writing of a JPEG file. Conversions are tried in two forms, one that returns a string and one
 * that fills a caller's buffer up to a given capacity. Expected results are either literal text or
 * the input itself after a trip both ways. Every conversion is handed its code page as an argument
 * or has it built in, so these tests set no active page and do not depend on their order.
 */
#include <gtest/gtest.h>

#include "core/CodePage.h"
#include "ui/TextEncoding.h"

namespace {

// Takes ints because a braced list of char would reject constants such as 0xEC as narrowing where
// char is signed.
std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(char(v));
  return out;
}

TEST(TextEncoding, RoundTripEveryCodePageByte) {
  // Every byte of the single-byte pages, and characters of the double-byte pages, survive both ways.
  for (uint32_t cp : {874u, 1250u, 1251u, 1252u, 1253u, 1254u, 1255u, 1256u, 1257u}) {
    for (int b = 0x20; b < 0x100; ++b) {
      const std::string in(1, char(b));
      const std::u16string wide = MultiByteToWide(cp, in);
      // Stops the test on a wrong size, since wide[0] is read next.
      ASSERT_EQ(wide.size(), 1u) << cp << " " << b;
      if (wide[0] == 0xFFFD) continue;  // undefined in this page
      // Starts as true, so the check below also proves that the converter writes the flag.
      bool usedDefault = true;
      EXPECT_EQ(WideToMultiByte(cp, wide, &usedDefault), in) << cp << " " << b;
      EXPECT_FALSE(usedDefault);
    }
  }
  const std::u16string samples[] = {u"안녕하세요",        u"日本語テキスト", u"简体中文",     u"繁體中文",
                                    u"Xin chào thế giới", u"ÀÁÂÃ €",         u"\U0001F600 ok"};
  // The second number is an index into samples. UTF-8 (65001) comes twice: once for two- and
  // three-byte letters, once for a surrogate pair that becomes four bytes.
  const std::pair<uint32_t, int> pages[] = {{949, 0}, {932, 1}, {936, 2}, {950, 3}, {65001, 4}, {65001, 6}};
  for (auto [cp, index] : pages) {
    const std::string narrow = WideToMultiByte(cp, samples[index]);
    EXPECT_EQ(MultiByteToWide(cp, narrow), samples[index]) << cp;
  }
  // Sizes count UTF-16 units: two syllables become four bytes in page 949 and two units again.
  EXPECT_EQ(MultiByteToWide(949, WideToMultiByte(949, u"안녕")).size(), 2u);
}

TEST(TextEncoding, UnknownBytesAndCharactersAreMarked) {
  // 0xC3 opens a two-byte sequence that the text ends too early to finish, so it gives one mark.
  EXPECT_EQ(MultiByteToWide(65001, Bytes({'a', 0xC3})), u"a\uFFFD");
  // Each of the three bytes gets its own mark: 0xA0 may not follow 0xED, and the other two are
  // continuation bytes with nothing to continue.
  EXPECT_EQ(MultiByteToWide(65001, Bytes({0xED, 0xA0, 0x80})), u"\uFFFD\uFFFD\uFFFD");  // encoded surrogate
  bool used = false;
  EXPECT_EQ(WideToMultiByte(1252, u"a한b", &used), "a?b");
  EXPECT_TRUE(used);
  char out[8];
  bool usedDefault = false;
  // The caller's "*" takes the place of the usual "?". The first letter is one byte in page 1251,
  // so the star lands in out[1].
  EXPECT_EQ(WideToMultiByteText(1251, 0, u"Ж한", 2, out, 8, "*", &usedDefault), 2);
  EXPECT_EQ(out[1], '*');
  EXPECT_TRUE(usedDefault);
}

// Conversions through the system's converters against an independent table: every expected text is
// what Python's codecs give for the same input with errors="replace". An unknown byte keeps the
// character before it (some converters hold a letter back in case a mark follows), and a lone surrogate
// takes only itself with it.
TEST(TextEncoding, ConversionsAgreeWithAnIndependentTable) {
  // A \x escape swallows every hex digit after it, so a literal is split where a letter such as
  // "b" follows one.
  struct Decode {
    uint32_t codePage;
    std::string bytes;
    std::u16string wide;
  } decodes[] = {
      {1255, "\xE0\xFF", u"\x05D0\xFFFD"},
      {1255, "\xF9\xFB\xE0", u"\x05E9\xFFFD\x05D0"},
      {1255, "\x61\x62\xE5\xD9\x78", u"ab\x05D5\xFFFDx"},
      {1252, "\x61\x81\x62", u"a\xFFFD" u"b"},
      {1251, "\xCF\xF0\xE8\x98", u"\x041F\x0440\x0438\xFFFD"},
      {1253, "\xC1\xAA\xC2", u"\x0391\xFFFD\x0392"},
      {874, "\xA1\xDB\xA2", u"\x0E01\xFFFD\x0E02"},
      {1257, "\xE0\xA1", u"\x0105\xFFFD"},
      {949, "\xB0\xA1", u"\xAC00"},
      {932, "\x82\xA0", u"\x3042"},
      {936, "\xC4\xE3", u"\x4F60"},
      {950, "\xA4\xA4", u"\x4E2D"},
  };
  for (const Decode& c : decodes) EXPECT_EQ(MultiByteToWide(c.codePage, c.bytes), c.wide) << c.codePage;
  // A lone surrogate and a whole pair that the page lacks both become a single "?" (0x3F): D83D
  // DE00 in page 932 gives one, not two.
  struct Encode {
    uint32_t codePage;
    std::u16string wide;
    std::string bytes;
  } encodes[] = {
      {1252, u"a\xD800" u"b", "\x61\x3F\x62"},
      {1251, u"\x0416\xDC00\x0416", "\xC6\x3F\xC6"},
      {1255, u"\x05D0\xD800\x05D1", "\xE0\x3F\xE1"},
      {949, u"\xAC00\xD83D\xAC00", "\xB0\xA1\x3F\xB0\xA1"},
      {932, u"\x3042\xD83D\xDE00\x3042", "\x82\xA0\x3F\x82\xA0"},
      {1252, u"\x20AC\x00E9", "\x80\xE9"},
      {1250, u"\xD800", "\x3F"},
      {936, u"x\xD800", "\x78\x3F"},
  };
  for (const Encode& c : encodes) {
    bool used = false;
    EXPECT_EQ(WideToMultiByte(c.codePage, c.wide, &used), c.bytes) << c.codePage;
    // Deriving the flag from the expected bytes works only while no input row holds a question
    // mark of its own.
    EXPECT_EQ(used, c.bytes.find('?') != std::string::npos) << c.codePage;
  }
}

TEST(TextEncoding, BufferConversionsCutAtWholeCharacters) {
  char16_t wide[2];
  // The face needs two units and there is room for one, so nothing is written, and the "x" after
  // it does not slip into the gap.
  EXPECT_EQ(MultiByteToWideText(65001, 0, "\xF0\x9F\x98\x80x", 5, wide, 1), 0);  // no half pair
  char narrow[4];
  // The letters take 1, 2 and 3 bytes. The first two fill 3 of the 4 places, and the third would
  // need 6, so it is left out whole.
  EXPECT_EQ(WideToMultiByteText(65001, 0, u"aé한", 3, narrow, 4, nullptr, nullptr), 3);
  EXPECT_EQ(MultiByteToWideText(949, 0, "", 0, wide, 2), 0);
}

TEST(Cp1258, ToneBytesComposeAndSplit) {
  EXPECT_EQ(MultiByteToWide(1258, Bytes({'a', 0xEC})), u"\u00E1");
  // The accented letter is written as base and tone, two bytes, even though it arrived as one
  // character.
  EXPECT_EQ(WideToMultiByte(1258, u"\u00E1"), Bytes({'a', 0xEC}));
  EXPECT_EQ(MultiByteToWide(1258, Bytes({'b', 0xEC})), u"b");        // a tone on a consonant is lost
  EXPECT_EQ(MultiByteToWide(1258, Bytes({0xE2, 0xEC})), u"\u1EA5");  // â + acute
  EXPECT_EQ(WideToMultiByte(1258, u"\u1EAD"), Bytes({0xE2, 0xF2}));  // ậ: â and dot below
  // The curly quote comes out as the plain 0x22, which is why the loop below leaves its byte out.
  EXPECT_EQ(WideToMultiByte(1258, u"\u0111\u201C\u20AB"), Bytes({0xF0, 0x22, 0xFE}));
  EXPECT_EQ(WideToMultiByte(1258, u"\u20AC"), Bytes({0x80}));
  const std::u16string viet = u"Xin chào thế giới, Tiếng Việt có dấu: ỹ Ự ờ";
  EXPECT_EQ(MultiByteToWide(1258, WideToMultiByte(1258, viet)), viet);
  // Every byte's character comes back (precomposed letters as base and tone bytes), except the curly
  // quotes that are written as plain ones.
  for (int b = 0x20; b < 0x100; ++b) {
    if (b == 0x93 || b == 0x94) continue;
    const std::u16string wide = MultiByteToWide(1258, std::string(1, char(b)));
    // Compares characters and not bytes, because one input byte may be written back as two.
    EXPECT_EQ(MultiByteToWide(1258, WideToMultiByte(1258, wide)), wide) << b;
  }
}

TEST(Cp1258, EmptyInputAndCapacity) {
  char16_t out[4] = {};
  // The length decides, not the pointer: with 0 the "x" is not read and the buffer stays
  // untouched.
  EXPECT_EQ(Cp1258ToWide("x", 0, out, 4), 0);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(Cp1258ToWide("abc", 3, out, 0), 0);
  EXPECT_EQ(Cp1258ToWide("abc", 3, out, 2), 2);
  // A length of -1 means up to the terminator, which is converted and counted: a, b and the zero
  // make 3.
  EXPECT_EQ(Cp1258ToWide("ab", -1, out, 4), 3);  // the terminator too
  char bytes[1];
  // Here the cut falls inside a letter: the base byte is written alone and the tone dropped.
  EXPECT_EQ(WideToCp1258(u"\u00E1", 1, bytes, 1), 1);  // no room for the tone byte
}

TEST(Cp1258, ComposeOnlyTheBaseLetters) {
  EXPECT_EQ(ComposeVietnamese(u'a', 0x0301), u'\u00E1');
  EXPECT_EQ(ComposeVietnamese(u'\u01B0', 0x0323), u'\u1EF1');
  EXPECT_EQ(ComposeVietnamese(u'b', 0x0301), u'b');
  // The circumflex is not one of the tones, so the letter comes back unchanged although a
  // precomposed form exists.
  EXPECT_EQ(ComposeVietnamese(u'a', 0x0302), u'a');
}

// Gives the shaper a buffer as long as the input, then trims it to the returned count, which is
// smaller when lam and alef merge.
std::u16string Shape(const std::u16string& in) {
  std::u16string out(in.size(), 0);
  out.resize(size_t(ArabicShape(in.data(), int32_t(in.size()), out.data())));
  return out;
}

TEST(ArabicShaping, ContextualForms) {
  EXPECT_EQ(Shape(u"\u0628"), u"\uFE8F");
  // Three joined letters take the initial, medial and final forms in turn.
  EXPECT_EQ(Shape(u"\u0628\u0628\u0628"), u"\uFE91\uFE92\uFE90");
  EXPECT_EQ(Shape(u"\u0628\u0627"), u"\uFE91\uFE8E");
  EXPECT_EQ(Shape(u"\u0627\u0628"), u"\uFE8D\uFE8F");  // alef does not join forward
  EXPECT_EQ(Shape(u"\u0621\u0628"), u"\uFE80\uFE8F");
  EXPECT_EQ(Shape(u"\u0628\u064E\u0628"), u"\uFE91\u064E\uFE90");  // the mark is transparent
  EXPECT_EQ(Shape(u"\u0628\u0640"), u"\uFE91\u0640");
  EXPECT_EQ(Shape(u"a \u0628 1"), u"a \uFE8F 1");
}

TEST(ArabicShaping, LamAlefLigatures) {
  EXPECT_EQ(Shape(u"\u0644\u0627"), u"\uFEFB");
  // The beh before it joins on, so the ligature takes its final form and not the isolated one.
  EXPECT_EQ(Shape(u"\u0628\u0644\u0623"), u"\uFE91\uFEF8");
  EXPECT_EQ(Shape(u"\u0644\u0622\u0644\u0625"), u"\uFEF5\uFEF9");
  // A mark between lam and alef stays, after the ligature, and the alef is not drawn twice.
  EXPECT_EQ(Shape(u"\u0644\u064E\u0627"), u"\uFEFB\u064E");
  EXPECT_EQ(GetLamAlefLigature(0x0644, 0x0628, ARABIC_ISOLATED), 0);
  // The ligature has no medial form, because alef does not join forward; 0 means there is none.
  EXPECT_EQ(GetLamAlefLigature(0x0644, 0x0627, ARABIC_MEDIAL), 0);
}

TEST(ArabicShaping, ClassesAndMirroring) {
  EXPECT_EQ(GetArabicForm(0x0621, ARABIC_FINAL), 0);
  EXPECT_EQ(GetArabicForm(0x063B, ARABIC_ISOLATED), 0);
  EXPECT_EQ(GetArabicForm(0x0640, ARABIC_ISOLATED), 0x0640);
  EXPECT_EQ(GetArabicForm(0x0648, ARABIC_INITIAL), 0);
  EXPECT_EQ(MirrorCharacter(u'('), u')');
  EXPECT_EQ(MirrorCharacter(u'}'), u'{');
  EXPECT_EQ(MirrorCharacter(u'a'), u'a');
  EXPECT_TRUE(IsNeutralCharacter(u' '));
  EXPECT_FALSE(IsNeutralCharacter(u'5'));
  const std::u16string text = u"\uFE8F  x";
  // Here the letter stands at index 1, just before the blank, and is found. In the next two texts
  // the only Arabic letter is at index 0.
  EXPECT_TRUE(PrecededByArabic(u"x\uFE8F ", 2));
  EXPECT_FALSE(PrecededByArabic(u"\uFE8F ", 1));  // index 0 is never examined
  EXPECT_FALSE(PrecededByArabic(text.data(), 3));
}

}  // namespace

#include <cstdio>
#include <fstream>

#include "ui/JpegFile.h"

namespace {

TEST(JpegFile, WritesOrRefuses) {
  // 8 by 4 pixels of three bytes each, all mid-grey.
  const std::vector<uint8_t> rgb(8 * 4 * 3, 0x80);
  const std::string path = testing::TempDir() + "/shot.jpg";
  ASSERT_TRUE(WriteJpegFile(rgb.data(), 8, 4, 90, path.c_str()));
  std::ifstream in(path, std::ios::binary);
  // Zeroed so that a missing or short file fails the comparison below.
  char magic[3] = {};
  in.read(magic, 3);
  EXPECT_EQ(std::string(magic, 3), "\xFF\xD8\xFF");
  std::remove(path.c_str());
  EXPECT_FALSE(WriteJpegFile(nullptr, 8, 4, 90, path.c_str()));
  EXPECT_FALSE(WriteJpegFile(rgb.data(), 0, 4, 90, path.c_str()));
  EXPECT_FALSE(WriteJpegFile(rgb.data(), 8, 4, 90, ""));
  EXPECT_FALSE(WriteJpegFile(rgb.data(), 8, 4, 90, "/nonexistent-folder/x.jpg"));
}

}  // namespace
