#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/TextFileLoader.h"

namespace {

using Strings = std::vector<std::string>;

Strings Lines(const std::string& text) {
  CMemoryTextFileLoader loader;
  // The length goes in separately, so a zero byte inside the text does not end it.
  loader.LoadLines(static_cast<int32_t>(text.size()), text.data());
  Strings lines;
  for (uint32_t i = 0; i < loader.CountLines(); ++i) lines.emplace_back(loader.LineAt(i));
  return lines;
}

TEST(LoadLinesTest, BreaksAndPairs) {
  // Two break characters in a row make one break, whichever they are. "a\r\n\r\nb" is therefore
  // two breaks around an empty line, and text that ends in a break has an empty last line.
  const struct {
    std::string text;
    Strings lines;
  } cases[] = {
      {"", {""}},
      {"a\r\nb", {"a", "b"}},
      {"a\n", {"a", ""}},
      {"a\n\nb", {"a", "b"}},        // LF LF is one break
      {"a\n\n\nb", {"a", "", "b"}},  // three give one break and an empty line
      {"a\n\rb\r\rc\rd", {"a", "b", "c", "d"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {std::string("x\0y\nz", 5), {std::string("x\0y", 3), "z"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Lines(c.text), c.lines) << c.text;
}

TEST(LoadLinesTest, ReplacesEarlierLines) {
  CMemoryTextFileLoader loader;
  loader.LoadLines(5, "a\nb\nc");
  loader.LoadLines(1, "z");
  EXPECT_EQ(loader.CountLines(), 1u);
  EXPECT_TRUE(loader.IsLineIndexValid(0));
  EXPECT_FALSE(loader.IsLineIndexValid(1));
}

TEST(TokenizeTest, QuotesDelimitersAndStatus) {
  // Status 0 means tokens were read, -1 that the line held none, and -2 that a quote was left
  // open; tokens before the open quote are kept. A closing quote ends its token even without a
  // delimiter after it.
  const struct {
    std::string line;
    int status;
    Strings tokens;
  } cases[] = {
      {"key \"two words\" x", 0, {"key", "two words", "x"}},
      {"\"abc\"def", 0, {"abc", "def"}},
      {"a\"b\"c", 0, {"a\"b\"c"}},  // a quote inside a token is an ordinary character
      {"\"\" x", 0, {"", "x"}},
      {"\t key\t\tvalue  ", 0, {"key", "value"}},
      {"\"abc", -2, {}},
      {"ok \"abc", -2, {"ok"}},
      {" \t \t", -1, {}},
      {"", -1, {}},
      {"\"a\tb\"", 0, {"a\tb"}},
  };
  for (const auto& c : cases) {
    CMemoryTextFileLoader loader;
    loader.LoadLines(static_cast<int32_t>(c.line.size()), c.line.data());
    // The old entry must vanish even when the line fails, so the output is cleared first.
    Strings tokens{"stale"};
    EXPECT_EQ(loader.TokenizeLineStatus(0, tokens, " \t"), c.status) << c.line;
    EXPECT_EQ(tokens, c.tokens) << c.line;
    EXPECT_EQ(loader.TokenizeLine(0, tokens, " \t"), c.status == 0) << c.line;
  }
}

TEST(TokenizeTest, RunsOfBlanks) {
  // Long runs of blanks must act as one separator between tokens, yet survive unchanged inside
  // quotes or when a blank is no delimiter.
  const std::string eight(8, ' '), seventeen(17, ' ');
  const struct {
    std::string line;
    const char* delimiters;
    int status;
    Strings tokens;
  } cases[] = {
      {eight + "key" + seventeen + "\"a" + eight + "b\"" + eight, " \t", 0, {"key", "a" + eight + "b"}},
      {eight + eight, " \t", -1, {}},
      {"k" + eight + "\t" + eight + "v", " \t", 0, {"k", "v"}},
      {eight + "k" + eight + "v", "\t", 0, {eight + "k" + eight + "v"}},  // blanks that are no delimiter
      {eight + "\"open", " ", -2, {}},
  };
  for (const auto& c : cases) {
    CMemoryTextFileLoader loader;
    loader.LoadLines(static_cast<int32_t>(c.line.size()), c.line.data());
    Strings tokens;
    EXPECT_EQ(loader.TokenizeLineStatus(0, tokens, c.delimiters), c.status) << c.line;
    EXPECT_EQ(tokens, c.tokens) << c.line;
  }
}

TEST(TokenizeTest, ByTab) {
  // Each tab ends a field, so two in a row leave an empty one, but a tab at the end adds nothing.
  // Quotes have no meaning here.
  const struct {
    std::string line;
    bool ok;
    Strings fields;
  } cases[] = {
      {"a\t\tb", true, {"a", "", "b"}},       {"a\t", true, {"a"}}, {"\ta", true, {"", "a"}},
      {"a \"b\tc\"", true, {"a \"b", "c\""}}, {"", false, {}},
  };
  for (const auto& c : cases) {
    CMemoryTextFileLoader loader;
    loader.LoadLines(static_cast<int32_t>(c.line.size()), c.line.data());
    Strings fields;
    EXPECT_EQ(loader.TokenizeLineByTab(0, fields), c.ok) << c.line;
    EXPECT_EQ(fields, c.fields) << c.line;
  }
}

TEST(SplitStringTest, ResultSaysWhetherTheLastTokenEndedTheText) {
  // False does not mean there are no tokens: "a b " yields the same two as "a b", and only the
  // delimiter at the end changes the result.
  const struct {
    const char* text;
    bool ok;
    Strings tokens;
  } cases[] = {
      {"a b", true, {"a", "b"}},         {"a b ", false, {"a", "b"}}, {"", false, {}},
      {"a \"b c\"", true, {"a", "b c"}}, {"a \"b", false, {"a"}},
  };
  for (const auto& c : cases) {
    Strings tokens;
    EXPECT_EQ(SplitString(c.text, " ", tokens), c.ok) << c.text;
    EXPECT_EQ(tokens, c.tokens) << c.text;
  }
}

TEST(SplitByDelimiterTest, ChunksAndOccurrences) {
  // The count is of delimiters found, not of chunks: "a::b" gives 2 whether the empty chunk is
  // kept or not. When none is found nothing is added, not even the whole text.
  const struct {
    std::string text, delimiter;
    bool keepEmpty;
    int count;
    Strings chunks;
  } cases[] = {
      {"a::b", ":", true, 2, {"a", "", "b"}},
      {"a::b", ":", false, 2, {"a", "b"}},
      {"a::b", "::", true, 1, {"a", "b"}},
      {"a:", ":", true, 1, {"a", ""}},
      {"aaa", "aa", true, 1, {"", "a"}},  // the search resumes after an occurrence
      {"abc", ":", true, 0, {}},
      {"", ":", true, 0, {}},
      {"abc", "", true, 0, {}},
  };
  for (const auto& c : cases) {
    // The earlier entry must survive, because chunks are appended.
    Strings chunks{"kept"};
    EXPECT_EQ(SplitByDelimiter(c.text, c.delimiter, chunks, c.keepEmpty), c.count) << c.text;
    Strings expected{"kept"};
    expected.insert(expected.end(), c.chunks.begin(), c.chunks.end());
    EXPECT_EQ(chunks, expected) << c.text;
  }
}

TEST(StringHelpersTest, RemoveFoldAndIntern) {
  std::string s = "a-b_c-d";
  StringRemoveChars(s, "-_");
  EXPECT_EQ(s, "abcd");
  // Only ASCII letters are lowered; the byte \xC4 stays as it is.
  std::string mixed = "MiXeD 09 [\xC4]";
  LowerCaseInPlace(mixed);
  EXPECT_EQ(mixed, "mixed 09 [\xC4]");
  EXPECT_EQ(FoldLowerAscii('Z'), 'z');
  // '@' and '[' sit just before 'A' and just after 'Z', so they catch a range that is one too
  // wide.
  EXPECT_EQ(FoldLowerAscii('@'), '@');
  EXPECT_EQ(FoldLowerAscii('['), '[');

  std::string source = "window class";
  const char* first = InternString(source.c_str());
  // The interned text must be a copy: the pointer still reads the old words after the source
  // changes and after many more calls.
  source = "changed";
  for (int i = 0; i < 1000; ++i) InternString("filler");
  EXPECT_STREQ(first, "window class");
}

}  // namespace
