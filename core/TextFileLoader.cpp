/*
 * Splits text held in memory into lines and lines into tokens, and offers helpers that cut, strip,
 * fold and keep strings. LoadLines copies the bytes and records each line as an offset and a
 * length, which the line methods look up by index. The quoting rules live in one Tokenize
 * template, shared by SplitString and the delimiter-based line methods, which fill either owned
 * strings or views. TokenizeLineByTab and SplitByDelimiter do their own cutting, since they can
 * keep empty pieces.
 */
#include "core/TextFileLoader.h"

#include <cstring>
#include <deque>

namespace {

class DelimiterSet {
 public:
  explicit DelimiterSet(const char* delimiters) {
    // The cast keeps bytes above 127 from becoming negative indexes where char is signed. A null
    // list gives an empty set, so an unquoted token then runs to the end of the text.
    for (const char* p = delimiters ? delimiters : ""; *p; ++p) m_set[static_cast<uint8_t>(*p)] = true;
  }
  bool operator()(char c) const { return m_set[static_cast<uint8_t>(c)]; }

 private:
  bool m_set[256] = {};
};

struct TokenizeResult {
  int status;
  bool reachedEnd;  // the last token ended at the end of the text
};

// Appends to `tokens` without clearing it; the callers clear first. With a blank as delimiter, a
// "b c"d gives the three tokens a, b c and d.
template <typename Token>
TokenizeResult Tokenize(const char* p, const char* end, const char* delimiters, std::vector<Token>& tokens) {
  const DelimiterSet isDelimiter(delimiters);
  // Data files align their columns with runs of blanks: those are stepped over eight at a time.
  const bool blankIsDelimiter = isDelimiter(' ');
  constexpr uint64_t kEightBlanks = 0x2020202020202020ull;
  bool any = false;
  for (;;) {
    // The length test keeps the eight-byte read inside the text, and memcpy allows it at any
    // alignment. Shorter runs and other delimiters are left to the loop below.
    if (blankIsDelimiter) {
      uint64_t eight;
      while (end - p >= 8 && (std::memcpy(&eight, p, 8), eight == kEightBlanks)) p += 8;
    }
    while (p < end && isDelimiter(*p)) ++p;
    if (p == end) return {any ? CMemoryTextFileLoader::kTokensFound : CMemoryTextFileLoader::kNoToken, false};
    // A quote counts only at the start of a token: ab"c stays one token. Delimiters are skipped
    // first, so a quote listed as a delimiter never gets here.
    if (*p == '"') {
      // When the quote is the last character the search length is 0, and the result is
      // kMissingQuote.
      const char* close = static_cast<const char*>(std::memchr(p + 1, '"', static_cast<size_t>(end - p - 1)));
      if (!close) return {CMemoryTextFileLoader::kMissingQuote, false};
      tokens.emplace_back(p + 1, static_cast<size_t>(close - p - 1));
      p = close + 1;
    } else {
      const char* start = p;
      while (p < end && !isDelimiter(*p)) ++p;
      tokens.emplace_back(start, static_cast<size_t>(p - start));
    }
    any = true;
    // Returning here tells a text that ends in a token from one that ends in delimiters, which
    // leaves through the return above with reachedEnd false.
    if (p == end) return {CMemoryTextFileLoader::kTokensFound, true};
  }
}

}  // namespace

void CMemoryTextFileLoader::LoadLines(int32_t length, const char* bytes) {
  m_lines.clear();
  m_lines.reserve(128);
  // A negative length loads an empty text. Lengths stay below 2^31, so the 32-bit offsets can hold
  // every position.
  m_text.assign(bytes, length > 0 ? static_cast<size_t>(length) : 0);
  const char* const base = m_text.data();
  const char* const end = base + m_text.size();
  const char* p = base;
  const char* lineStart = p;
  auto add = [&](const char* lineEnd) {
    m_lines.emplace_back(static_cast<uint32_t>(lineStart - base), static_cast<uint32_t>(lineEnd - lineStart));
  };
  while (p < end) {
    const char c = *p;
    if (c != '\r' && c != '\n') {
      ++p;
      continue;
    }
    add(p);
    ++p;
    // The second break character is taken whatever the pair: "a\r\n\r\nb" gives three lines, the
    // middle one empty, but "a\n\nb" gives two.
    if (p < end && (*p == '\r' || *p == '\n')) ++p;
    lineStart = p;
  }
  // Runs even for an empty text, so at least one line exists after a load.
  add(end);
}

int CMemoryTextFileLoader::TokenizeLineStatus(uint32_t index, std::vector<std::string>& tokens,
                                              const char* delimiters) const {
  tokens.clear();
  tokens.reserve(10);
  const std::string_view line = LineAt(index);
  return Tokenize(line.data(), line.data() + line.size(), delimiters, tokens).status;
}

int CMemoryTextFileLoader::TokenizeLineViews(uint32_t index, std::vector<std::string_view>& tokens,
                                             const char* delimiters) const {
  tokens.clear();
  const std::string_view line = LineAt(index);
  return Tokenize(line.data(), line.data() + line.size(), delimiters, tokens).status;
}

bool CMemoryTextFileLoader::TokenizeLine(uint32_t index, std::vector<std::string>& tokens,
                                         const char* delimiters) const {
  return TokenizeLineStatus(index, tokens, delimiters) == kTokensFound;
}

// "a<tab><tab>b<tab>" gives a, an empty field and b; a lone tab gives one empty field.
bool CMemoryTextFileLoader::TokenizeLineByTab(uint32_t index, std::vector<std::string>& fields) const {
  fields.clear();
  fields.reserve(10);
  const std::string_view line = LineAt(index);
  if (line.empty()) return false;
  size_t start = 0;
  for (;;) {
    const size_t tab = line.find('\t', start);
    if (tab == std::string_view::npos) {
      fields.emplace_back(line.substr(start));
      break;
    }
    fields.emplace_back(line.substr(start, tab - start));
    start = tab + 1;
    if (start == line.size()) break;  // a trailing tab adds no empty field
  }
  return true;
}

bool SplitString(const char* text, const char* delimiters, std::vector<std::string>& tokens) {
  // Clearing comes before `text` is read, so `text` must not point into a string of `tokens`.
  tokens.clear();
  tokens.reserve(10);
  if (!text) return false;
  return Tokenize(text, text + std::strlen(text), delimiters, tokens).reachedEnd;
}

int SplitByDelimiter(const std::string& text, const std::string& delimiter, std::vector<std::string>& chunks,
                     bool keepEmpty) {
  if (text.empty() || delimiter.empty()) return 0;
  std::vector<size_t> hits;
  // The search resumes after the whole delimiter, so matches do not overlap: "aa" occurs twice in
  // "aaaa".
  for (size_t at = text.find(delimiter); at != std::string::npos;
       at = text.find(delimiter, at + delimiter.size()))
    hits.push_back(at);
  if (hits.empty()) return 0;
  size_t start = 0;
  auto add = [&](size_t from, size_t to) {
    if (keepEmpty || to > from) chunks.emplace_back(text, from, to - from);
  };
  for (size_t at : hits) {
    add(start, at);
    start = at + delimiter.size();
  }
  add(start, text.size());
  // Counts delimiters, not chunks: "a,,b" cut at "," returns 2 whether two or three chunks were
  // appended.
  return static_cast<int>(hits.size());
}

void StringRemoveChars(std::string& text, const char* characters) {
  const DelimiterSet remove(characters);
  std::string kept;
  kept.reserve(text.size());
  for (char c : text)
    if (!remove(c)) kept += c;
  text.swap(kept);
}

char FoldLowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

void LowerCaseInPlace(std::string& text) {
  // Without a branch per character, so that the loop vectorises.
  for (char& c : text) {
    const auto byte = static_cast<uint8_t>(c);
    // The unsigned difference folds both range tests into one: 'Z' gives 25, while '@' wraps to
    // 255 and stays unchanged.
    c = static_cast<char>(byte + (static_cast<uint8_t>(byte - 'A') < 26 ? 'a' - 'A' : 0));
  }
}

const char* InternString(const char* text) {
  // A deque never moves its elements, so the strings' buffers stay where they are.
  static std::deque<std::string> strings;
  // Each call stores a new copy, even of a text seen before, so equal texts cannot be recognised
  // by comparing addresses. Null is stored as an empty string.
  strings.emplace_back(text ? text : "");
  return strings.back().c_str();
}
