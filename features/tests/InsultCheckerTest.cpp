// The word filter: which word wins where, case folding of A-Z only, character starts in the locale's
// encoding, bounds, and reading the list from a file.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/MappedFileBlock.h"
#include "features/InsultChecker.h"
#include "features/tests/InsultListWalk.h"
#include "resource/TivorPackManager.h"
#include "tests/TestPaths.h"

namespace {

// One list, one text and the text expected after masking. The order of the words matters, since
// the first listed match wins, and a masked text equal to the input means that no word may be
// found.
struct SMaskCase {
  const char* name;
  std::vector<std::string> words;
  uint32_t codePage;
  std::string text;
  std::string masked;
};

TEST(InsultChecker, MasksAsTheWordListSays) {
  // Both share the lead byte b0. Written twice, ga is b0 a1 b0 a1, so the bytes a1 b0 do occur in
  // it, but across two characters, which is what the trail byte case needs.
  const std::string ga = "\xb0\xa1", gak = "\xb0\xa2";  // two double-byte characters of code page 949
  const SMaskCase cases[] = {
      {"the first listed word wins", {"ab", "abc"}, 1252, "xabcx", "x**cx"},
      {"a longer word listed first", {"abc", "ab"}, 1252, "xabcx", "x***x"},
      {"A-Z fold both ways", {"BaD"}, 1252, "bad BAD bAd", "*** *** ***"},
      {"other letters compare as they are", {"\xc9t\xc9"}, 1252, "\xe9t\xe9 \xc9T\xc9", "\xe9t\xe9 ***"},
      {"a word of two blanks", {"  "}, 1252, "a  b    c", "a**b****c"},
      {"the text ends before the word", {"abcd"}, 1252, "abc", "abc"},
      {"a word never starts at a trail byte", {"\xa1\xb0"}, 949, ga + ga, ga + ga},
      {"a double-byte word at a lead byte", {gak}, 949, ga + gak + "x", ga + "**x"},
      {"without a code page a high byte leads two", {"\xa1"}, 0, "\xb0\xa1\xa1", "\xb0\xa1*"},
      {"single-byte code pages try every byte", {"\xa1"}, 1252, "\xb0\xa1", "\xb0*"},
      {"UTF-8 walks whole characters", {"\xa9t"}, 65001, "\xc3\xa9t", "\xc3\xa9t"},
      {"UTF-8 word", {"\xc3\xa9t\xc3\xa9"}, 65001, "\xe2\x82\xac\xc3\xa9t\xc3\xa9!", "\xe2\x82\xac*****!"},
      {"a broken UTF-8 sequence steps one byte", {"a"}, 65001, "\xe2\x61", "\xe2*"},
      // Masking part of a character would leave the rest of it as broken text.
      {"a word ending inside a UTF-8 character", {"caf\xc3"}, 65001, "caf\xc3\xa9!", "caf\xc3\xa9!"},
      {"then a later word that ends on a character wins",
       {"ab\xc3", "ab"},
       65001,
       "ab\xc3\xa9",
       "**\xc3\xa9"},
      {"a word ending inside a double-byte character", {"x\xb0"}, 949, "x" + ga, "x" + ga},
      {"an empty list masks nothing", {}, 1252, "anything", "anything"},
  };
  // A new checker for each row keeps words and code page from leaking into the next. Masking
  // writes one star per byte and goes on after the match: in "a  b    c" the four blanks are two
  // matches of the two-blank word.
  for (const SMaskCase& c : cases) {
    CInsultChecker checker;
    checker.SetCodePage(c.codePage);
    for (const std::string& word : c.words) checker.AddWord(word);
    std::string text = c.text;
    checker.MaskWords(text);
    EXPECT_EQ(text, c.masked) << c.name;
    // Asked of the untouched c.text, as the local copy is masked by now. A changed text stands for
    // a found word, which holds because no row has a match made of stars already.
    EXPECT_EQ(checker.ContainsWord(c.text), c.text != c.masked) << c.name;
  }
}

TEST(InsultChecker, NeverLooksPastTheGivenLength) {
  CInsultChecker checker;
  checker.SetCodePage(949);
  checker.AddWord("abc");
  checker.AddWord("\xb0\xa1");
  // Only "ab" and a lone lead byte are inside the length; the bytes after belong to someone else.
  const char buffer[] =
      "xxab"
      "c\xb0\xa1";
  // The four bytes are "xxab"; the "c" that would complete "abc" is the very next byte, so reading
  // one too far would show up as a match.
  EXPECT_FALSE(checker.ContainsWord(buffer, 4));
  // Here the length covers "c" and the lead byte b0, and the trail byte a1 lies just outside.
  EXPECT_FALSE(checker.ContainsWord(buffer + 4, 2));
  // The size less one drops the closing NUL and leaves seven bytes, of which the next call may
  // touch six: "abc" is masked, and the lead byte in sixth place stays because its trail byte is
  // out of bounds.
  std::string copy(buffer, sizeof buffer - 1);
  checker.MaskWords(copy.data(), 6);
  EXPECT_EQ(copy, std::string("xx***\xb0\xa1"));
  EXPECT_EQ(checker.MatchWordAt(buffer, 0), nullptr);
}

TEST(InsultChecker, MatchReportsTheWinningWord) {
  CInsultChecker checker;
  checker.AddWord("");
  checker.AddWord("ab");
  checker.AddWord("Abc");
  // Three words were added, but the empty one is not kept; it would otherwise match at any place.
  EXPECT_EQ(checker.GetWordCount(), 2u);
  const std::string* word = checker.MatchWordAt("ABCD", 4);
  ASSERT_NE(word, nullptr);
  // Both words match "ABCD" and the earlier one wins although it is shorter. The result is the
  // word as listed, not the upper-case text it matched.
  EXPECT_EQ(*word, "ab");
  checker.ClearWords();
  EXPECT_EQ(checker.MatchWordAt("ABCD", 4), nullptr);
}

// Stands a map of paths to file contents in for the packs, so that a test can load a list without
// a file on disk.
class InsultListFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The callback looks in the map when it is called, so files added after SetUp are found as
    // well.
    packs = std::make_unique<CTivorPackManager>([this](const std::string& path, CMappedFileBlock* block) {
      auto it = files.find(path);
      if (it == files.end()) return false;
      // The block may be null, in which case the answer just tells whether the path exists. The
      // bytes handed over belong to the map.
      if (block) block->AttachMemory(uint32_t(it->second.size()), it->second.data());
      return true;
    });
  }
  // Declared before packs and therefore destroyed after it, so the manager never outlives the
  // contents its callback hands out.
  std::map<std::string, std::string> files;
  std::unique_ptr<CTivorPackManager> packs;
};

TEST_F(InsultListFile, EveryNonEmptyLineIsAWordAndAMissingFileKeepsTheList) {
  // Gives three words: "bad" without its carriage return, a word of two blanks, and "worse word"
  // with its inner blank. The line that holds nothing but a line end adds none.
  files["locale/x/insult.txt"] = "bad\r\n\r\n  \nworse word\n";
  CInsultChecker checker;
  checker.SetCodePage(1252);
  checker.AddWord("old");
  EXPECT_FALSE(LoadInsultList(checker, "locale/x/missing.txt"));
  EXPECT_TRUE(checker.ContainsWord("old"));
  ASSERT_TRUE(LoadInsultList(checker, "locale/x/insult.txt"));
  EXPECT_FALSE(checker.ContainsWord("old"));
  std::string text = "a worse word,  bad";
  checker.MaskWords(text);
  // Ten stars for "worse word", then the comma, then two for the double blank and three for "bad".
  // The single blank after "a" is no match.
  EXPECT_EQ(text, "a **********,*****");
  EXPECT_EQ(checker.GetWordCount(), 3u);
}

}  // namespace

namespace {

TEST(SampleInsultList, MasksItsWordsInUtf8Chat) {
  FILE* file = std::fopen(QV_SAMPLE_INSULT_LIST, "rb");
  ASSERT_NE(file, nullptr);
  std::string text(4096, '\0');
  // Cuts the buffer to the bytes really read, so that no NUL padding reaches the word list. At
  // most 4096 bytes of the file are taken.
  text.resize(std::fread(text.data(), 1, text.size(), file));
  std::fclose(file);
  CInsultChecker checker;
  checker.SetCodePage(65001);
  checker.LoadWordsFromText(text.data(), text.size());
  std::string line = "Quel CR\xc3\x89TIN! a Numbskull, who would BUY GOLD";
  checker.MaskWords(line);
  // Only A-Z fold: the upper-case accented letter is another character than the listed one.
  EXPECT_EQ(line, "Quel CR\xc3\x89TIN! a *********, who would ********");
  std::string accented = "un cr\xc3\xa9tin";
  checker.MaskWords(accented);
  // Seven stars for six letters, because the accented one takes two bytes in UTF-8 and masking
  // keeps the length in bytes.
  EXPECT_EQ(accented, "un *******");
}

}  // namespace

namespace {

// Expects the checker to find, test and mask as the plain walk does, at every byte of the line.
void ExpectSameAsListWalk(const CInsultChecker& checker, const CInsultListWalk& list, const std::string& line,
                          const std::string& what) {
  // The last step has a length of zero and asks about the empty rest. Going byte by byte also
  // starts inside characters, places that a masking run steps over.
  for (size_t at = 0; at <= line.size(); ++at) {
    const std::string* found = checker.MatchWordAt(line.data() + at, line.size() - at);
    const std::string* expected = list.MatchAt(line.data() + at, line.size() - at);
    // Ends this helper alone, not the test that called it, and guards the two pointers read below,
    // which are both set or both null from here on.
    ASSERT_EQ(found != nullptr, expected != nullptr) << what << " at " << at;
    if (found) {
      // The pointers lead into two separate lists, so the contents are compared. This still tells
      // "Bad" from "bAD" and so checks which of two case variants won.
      EXPECT_EQ(*found, *expected) << what << " at " << at;
    }
  }
  EXPECT_EQ(checker.ContainsWord(line), list.Contains(line)) << what;
  std::string masked = line;
  checker.MaskWords(masked);
  EXPECT_EQ(masked, list.Mask(line)) << what;
}

TEST(InsultChecker, FindsAndMasksAsAWalkOfTheListDoes) {
  using namespace std::string_literals;
  struct SListCase {
    const char* name;
    std::vector<std::string> words;
    std::vector<std::string> lines;
  };
  const std::string ga = "\xb0\xa1", e = "\xc3\xa9";
  // The s suffix keeps the bytes after a NUL. In the walk a NUL in both word and text ends the
  // comparison as a match, so "ab\0zz" is found in "ab\0cd" and all five bytes are masked. No
  // results are listed here, as the walk supplies them.
  const SListCase cases[] = {
      {"words that begin one another",
       {"ab", "abc", "abcd", "b", "bcd", "ABC"},
       {"abcd", "xabcdx", "aabbccdd", "ABCD abcd AbCd", "ab", "a", "", "bcdabcabab"}},
      {"a longer word listed first", {"abcd", "abc", "ab"}, {"abcd abc ab a", "abcabcd"}},
      {"case variants and copies", {"Bad", "bAD", "bad", "bad", "BA"}, {"bad BAD Bad ba BA b", "bbaadd"}},
      {"words with a NUL", {"ab\0zz"s, "a\0"s, "\0"s, "x\0y"s}, {"ab\0cd"s, "a\0"s, "\0\0\0"s, "x\0"s, "ab"}},
      {"words of blanks", {"  ", " ", "a a"}, {"a  b    c", "a a a", " "}},
      {"double-byte and high bytes",
       {ga, "\xa1\xb0", "\xb0", "x" + ga, "\xa1"},
       {ga + ga + "x" + ga, "\xb0\xa1\xa1", "\xa1\xb0\xa1"}},
      {"UTF-8 words",
       {"caf" + e, "caf\xc3", e + "t", "\xa9t"},
       {"un caf" + e + " " + e + "t\xc3\xa9t", "caf\xc3", "\xe2\x82\xac" + e + "t"}},
      {"letters beside A-Z", {"\xc9t\xc9", "[]", "@"}, {"\xe9t\xe9 \xc9T\xc9 {} [] `@"}},
  };
  // Each list runs in all four code pages, also in those its bytes were not written for.
  for (uint32_t codePage : {0u, 949u, 1252u, 65001u}) {
    CInsultChecker checker;
    checker.SetCodePage(codePage);
    for (const SListCase& c : cases) {
      // The checker is reused within a code page, so words left over from the case before would
      // show up as extra matches.
      checker.ClearWords();
      for (const std::string& word : c.words) checker.AddWord(word);
      // Keeps a reference to the checker and takes its character steps from there, so the checker
      // must outlive it. Character lengths are thus shared by both sides; the fixed results in
      // MasksAsTheWordListSays are what pins them down.
      const CInsultListWalk list(checker, c.words);
      for (const std::string& line : c.lines)
        ExpectSameAsListWalk(checker, list, line,
                             std::string(c.name) + " in code page " + std::to_string(codePage));
    }
  }
}

// Lists and lines made at random from a few pieces, so that words overlap, repeat in other cases, end
// inside characters and hold NULs far more often than real ones do.
TEST(InsultChecker, RandomListsAndLinesMatchAWalkOfTheList) {
  // Some pieces are whole characters and others single bytes that form one only beside the right
  // neighbour: b0 before a1 in code page 949, c3 before a9 in UTF-8.
  const std::string pieces[] = {"a",
                                "b",
                                "A",
                                "B",
                                "ab",
                                "ba",
                                " ",
                                "\xb0",
                                "\xa1",
                                "\xc3",
                                "\xa9",
                                "\xe2\x82\xac",
                                std::string(1, '\0'),
                                "z",
                                "Z"};
  // The fixed seed makes the same rounds come again with the same standard library, so the round
  // number in a failure message can be traced.
  std::mt19937 random(20240611);
  auto make = [&](size_t most) {
    std::string text;
    // Zero is in range, so empty words and empty lines come up too. The longest piece has three
    // bytes, which limits make(4) to twelve.
    const size_t count = std::uniform_int_distribution<size_t>(0, most)(random);
    for (size_t i = 0; i < count; ++i)
      text += pieces[std::uniform_int_distribution<size_t>(0, std::size(pieces) - 1)(random)];
    return text;
  };
  CInsultChecker checker;
  for (int round = 0; round < 200; ++round) {
    // Takes the code pages in turn, fifty rounds each: round 6 has remainder 2 and runs in 1252.
    const uint32_t codePage = std::array<uint32_t, 4>{0u, 949u, 1252u, 65001u}[round % 4];
    checker.SetCodePage(codePage);
    checker.ClearWords();
    std::vector<std::string> words(std::uniform_int_distribution<size_t>(1, 30)(random));
    for (std::string& word : words) {
      word = make(4);
      // An empty word may be passed here; the walk erases such words from its own copy, so both
      // sides hold the same list.
      checker.AddWord(word);
    }
    const CInsultListWalk list(checker, words);
    for (int i = 0; i < 20; ++i)
      ExpectSameAsListWalk(checker, list, make(24), "round " + std::to_string(round));
    // A failed check in the helper does not stop this loop, so it ends here after the first bad
    // round instead of repeating the failure many times.
    if (HasFailure()) break;
  }
}

}  // namespace
