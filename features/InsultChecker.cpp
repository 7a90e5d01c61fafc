#include "features/InsultChecker.h"

#include <algorithm>

#include "core/CodePage.h"
#include "core/MappedFileBlock.h"
#include "core/TextFileLoader.h"
#include "resource/PackFiles.h"

namespace {

constexpr uint32_t kUtf8 = 65001;

inline uint8_t Fold(uint8_t byte) { return byte >= 'A' && byte <= 'Z' ? uint8_t(byte + ('a' - 'A')) : byte; }

// Compares like a case-blind bounded string compare: a NUL in both at the same place ends the match;
// the text running out first is a mismatch.
bool MatchesAt(const char* text, size_t length, const std::string& word) {
  if (word.size() > length) {
    // The text can only still match when a NUL in both ends the comparison before the text runs out.
    for (size_t i = 0; i < length; ++i) {
      const uint8_t a = Fold(uint8_t(text[i])), b = Fold(uint8_t(word[i]));
      if (a != b) return false;
      if (a == 0) return true;
    }
    return false;
  }
  for (size_t i = 0; i < word.size(); ++i) {
    const uint8_t a = Fold(uint8_t(text[i])), b = Fold(uint8_t(word[i]));
    if (a != b) return false;
    if (a == 0) return true;
  }
  return true;
}

size_t Utf8Length(const uint8_t* p, size_t length) {
  size_t n = 1;
  if (p[0] >= 0xC2 && p[0] <= 0xDF)
    n = 2;
  else if (p[0] >= 0xE0 && p[0] <= 0xEF)
    n = 3;
  else if (p[0] >= 0xF0 && p[0] <= 0xF4)
    n = 4;
  if (n > length) return 1;
  for (size_t i = 1; i < n; ++i)
    if ((p[i] & 0xC0) != 0x80) return 1;
  return n;
}

}  // namespace

void CInsultChecker::AddWord(std::string_view word) {
  if (word.empty()) return;
  m_byFirstByte[Fold(uint8_t(word[0]))].push_back(uint32_t(m_words.size()));
  m_words.emplace_back(word);
}

void CInsultChecker::ClearWords() {
  m_words.clear();
  for (std::vector<uint32_t>& bucket : m_byFirstByte) bucket.clear();
}

const std::string* CInsultChecker::MatchWordAt(const char* text, size_t length) const {
  if (length == 0) return nullptr;
  for (uint32_t index : m_byFirstByte[Fold(uint8_t(text[0]))]) {
    const std::string& word = m_words[index];
    if (MatchesAt(text, length, word) && EndsOnCharacter(text, length, std::min(word.size(), length)))
      return &word;
  }
  return nullptr;
}

bool CInsultChecker::EndsOnCharacter(const char* text, size_t length, size_t end) const {
  // A word that ends inside a character of the text matches only part of it: masking that part would
  // leave the rest of the character as broken text.
  size_t position = 0;
  while (position < end) position += CharacterLength(text + position, length - position);
  return position == end;
}

size_t CInsultChecker::CharacterLength(const char* text, size_t length) const {
  if (length < 2) return 1;
  const uint8_t lead = uint8_t(text[0]);
  if (lead < 0x80) return 1;
  const uint32_t codePage = m_codePage == kActiveCodePage ? GetActiveCodePage() : m_codePage;
  if (codePage == 0) return 2;
  if (codePage == kUtf8) return Utf8Length(reinterpret_cast<const uint8_t*>(text), length);
  return IsCodePageLeadByte(codePage, lead) ? 2 : 1;
}

bool CInsultChecker::ContainsWord(const char* text, size_t length) const {
  if (m_words.empty()) return false;
  for (size_t position = 0; position < length;
       position += CharacterLength(text + position, length - position)) {
    if (MatchWordAt(text + position, length - position)) return true;
  }
  return false;
}

void CInsultChecker::MaskWords(char* text, size_t length) const {
  if (m_words.empty()) return;
  size_t position = 0;
  while (position < length) {
    const size_t left = length - position;
    if (const std::string* word = MatchWordAt(text + position, left)) {
      // A match cut short by a NUL masks only the bytes up to the end of the text.
      const size_t n = word->size() < left ? word->size() : left;
      for (size_t i = 0; i < n; ++i) text[position + i] = '*';
      position += n;
    } else {
      position += CharacterLength(text + position, left);
    }
  }
}

void CInsultChecker::LoadWordsFromText(const char* data, size_t size) {
  CMemoryTextFileLoader lines;
  lines.LoadLines(int32_t(size > 0x7FFFFFFF ? 0x7FFFFFFF : size), data);
  ClearWords();
  for (uint32_t i = 0; i < lines.CountLines(); ++i) AddWord(lines.LineAt(i));
}

bool LoadInsultList(CInsultChecker& checker, const char* path) {
  CMappedFileBlock file;
  if (!ReadFileThroughPacks(&file, path)) return false;
  checker.LoadWordsFromText(reinterpret_cast<const char*>(file.GetData()), size_t(file.GetSize()));
  return true;
}
