#pragma once
// The word filter as a plain walk of its list, for the tests and the fuzz target to hold the filter to.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "features/InsultChecker.h"

// The filter as a plain walk of the list: at a place every word in list order, compared byte by byte
// with A-Z folded until the word ends or a NUL ends both, and taken only when it ends where a character
// of the text ends.
class CInsultListWalk {
 public:
  CInsultListWalk(const CInsultChecker& checker, std::vector<std::string> words)
      : m_checker(checker), m_words(std::move(words)) {
    std::erase(m_words, std::string());
  }

  const std::string* MatchAt(const char* text, size_t length) const {
    for (const std::string& word : m_words)
      if (Compares(text, length, word) && EndsOnCharacter(text, length, std::min(word.size(), length)))
        return &word;
    return nullptr;
  }
  bool Contains(const std::string& text) const {
    for (size_t at = 0; at < text.size(); at += m_checker.CharacterLength(&text[at], text.size() - at))
      if (MatchAt(&text[at], text.size() - at)) return true;
    return false;
  }
  std::string Mask(std::string text) const {
    for (size_t at = 0; at < text.size();) {
      if (const std::string* word = MatchAt(&text[at], text.size() - at)) {
        const size_t n = std::min(word->size(), text.size() - at);
        text.replace(at, n, n, '*');
        at += n;
      } else {
        at += m_checker.CharacterLength(&text[at], text.size() - at);
      }
    }
    return text;
  }

 private:
  static uint8_t Fold(char c) { return c >= 'A' && c <= 'Z' ? uint8_t(c - 'A' + 'a') : uint8_t(c); }
  static bool Compares(const char* text, size_t length, const std::string& word) {
    for (size_t i = 0; i < word.size(); ++i) {
      if (i == length) return false;
      if (Fold(text[i]) != Fold(word[i])) return false;
      if (word[i] == '\0') return true;
    }
    return true;
  }
  bool EndsOnCharacter(const char* text, size_t length, size_t end) const {
    size_t at = 0;
    while (at < end) at += m_checker.CharacterLength(text + at, length - at);
    return at == end;
  }

  const CInsultChecker& m_checker;
  std::vector<std::string> m_words;
};
