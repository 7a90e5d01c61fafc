#pragma once
// The word filter: the forbidden words of the locale's "insult.txt", a test whether a text holds any of
// them and a mask that overwrites each occurrence with asterisks. Words are compared byte for byte
// ignoring the case of A-Z only, and match only whole characters of the locale's encoding: they are
// tried where a character starts and must end where one ends.
// The first listed word that matches at a place wins, even when a later one is longer.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CInsultChecker {
 public:
  // Follows the process's active code page.
  static constexpr uint32_t kActiveCodePage = 0xFFFFFFFFu;

  CInsultChecker() = default;
  virtual ~CInsultChecker() = default;

  // Appends a word; an empty one is ignored.
  void AddWord(std::string_view word);
  void ClearWords();
  size_t GetWordCount() const { return m_words.size(); }

  // The first word that matches the text at its start, within length bytes, and ends where a character
  // of the text ends; null when none.
  const std::string* MatchWordAt(const char* text, size_t length) const;
  bool ContainsWord(const char* text, size_t length) const;
  bool ContainsWord(std::string_view text) const { return ContainsWord(text.data(), text.size()); }
  // Overwrites every match with one '*' per byte.
  void MaskWords(char* text, size_t length) const;
  void MaskWords(std::string& text) const { MaskWords(text.data(), text.size()); }

  // Replaces the words with the non-empty lines of a file's text (every line whole, blanks included).
  void LoadWordsFromText(const char* data, size_t size);

  // The encoding characters are walked by: a code page number, 0 for "every byte with its top bit set
  // leads a two-byte character", or kActiveCodePage.
  void SetCodePage(uint32_t codePage) { m_codePage = codePage; }
  // Bytes of the character at the start of the text, at least 1 and at most length.
  size_t CharacterLength(const char* text, size_t length) const;

 private:
  // Whether the first `end` bytes of the text are whole characters.
  bool EndsOnCharacter(const char* text, size_t length, size_t end) const;

  std::vector<std::string> m_words;
  // The list positions of the words by the case-folded first byte, in list order.
  std::array<std::vector<uint32_t>, 256> m_byFirstByte;
  uint32_t m_codePage = kActiveCodePage;
};

// Reads the word list from a file through the packs: false, with the list left as it was, when the file
// cannot be opened; otherwise the list is replaced by the file's lines.
bool LoadInsultList(CInsultChecker& checker, const char* path);
