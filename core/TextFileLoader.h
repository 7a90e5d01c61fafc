#pragma once
// The lines of a text held in memory, the tokenizers every text data file goes through, and a few string
// helpers that split and fold the same way.
//
// Token rules: a token starts at the first character that is not a delimiter. A token that starts with a
// double quote runs to the next double quote (the quotes are dropped, delimiters inside belong to it, and
// scanning resumes right after the closing quote even when no delimiter follows). Any other token runs to
// the next delimiter. Only a quoted token can be empty.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class CMemoryTextFileLoader {
 public:
  // Results of TokenizeLineStatus.
  static constexpr int kTokensFound = 0;
  static constexpr int kNoToken = -1;
  static constexpr int kMissingQuote = -2;

  CMemoryTextFileLoader() = default;
  virtual ~CMemoryTextFileLoader() = default;

  // Replaces the lines with those of a copy of the bytes. CR, LF and any pair of them (CR LF, LF CR,
  // CR CR, LF LF) count as one break; the text after the last break is a line even when empty.
  void LoadLines(int32_t length, const char* bytes);
  uint32_t CountLines() const { return static_cast<uint32_t>(m_lines.size()); }
  // The line without its break; valid until the next LoadLines. The index must be below CountLines().
  std::string_view LineAt(uint32_t index) const {
    return std::string_view(m_text.data() + m_lines[index].first, m_lines[index].second);
  }
  bool IsLineIndexValid(uint32_t index) const { return index < m_lines.size(); }

  // False when the line has no token or a quote is not closed (the tokens before it stay).
  bool TokenizeLine(uint32_t index, std::vector<std::string>& tokens, const char* delimiters) const;
  // kTokensFound, kNoToken or kMissingQuote.
  int TokenizeLineStatus(uint32_t index, std::vector<std::string>& tokens, const char* delimiters) const;
  // Fields between tabs, empty ones included, except after a tab that ends the line; no quoting. False
  // for an empty line.
  bool TokenizeLineByTab(uint32_t index, std::vector<std::string>& fields) const;
  // As TokenizeLineStatus, with tokens that point into the line (valid until the next LoadLines).
  int TokenizeLineViews(uint32_t index, std::vector<std::string_view>& tokens, const char* delimiters) const;

 private:
  std::string m_text;
  std::vector<std::pair<uint32_t, uint32_t>> m_lines;  // offset and length of each line in m_text
};

// The token rules over a C string. True when the last token reached the end of the text; false for an
// empty text, one ending in delimiters or a missing closing quote (the tokens found stay).
bool SplitString(const char* text, const char* delimiters, std::vector<std::string>& tokens);
// Cuts the text at every occurrence of the whole delimiter and appends the chunks (only the non-empty
// ones when keepEmpty is false). Returns the number of occurrences; 0, with nothing appended, when the
// delimiter does not occur or either string is empty.
int SplitByDelimiter(const std::string& text, const std::string& delimiter, std::vector<std::string>& chunks,
                     bool keepEmpty);
// Removes every occurrence of any of the characters.
void StringRemoveChars(std::string& text, const char* characters);
// 'A'-'Z' to 'a'-'z'; other bytes unchanged.
void LowerCaseInPlace(std::string& text);
char FoldLowerAscii(char c);
// A copy that lives until the process ends; its address stays valid.
const char* InternString(const char* text);
