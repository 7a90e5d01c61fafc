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

  static constexpr uint32_t kNone = 0xFFFFFFFFu;
  // A node of the tree of the words' case-folded bytes: the path from the root spells a prefix. A word
  // is compared up to its end or its first NUL, whichever comes first, so it ends at the node of those
  // bytes (the NUL included).
  struct SNode {
    uint32_t firstWord = kNone;      // the first listed word that ends here; later ones follow m_nextWord
    uint32_t lastWord = kNone;       // the last listed one, where the next is linked
    uint32_t earliestBelow = kNone;  // the first listed word that ends here or deeper
  };
  // The children of the nodes other than the root, in one open-addressed table keyed by node and byte.
  struct SEdge {
    uint64_t key = kNoEdge;
    uint32_t child = 0;
  };
  static constexpr uint64_t kNoEdge = ~uint64_t(0);

  uint32_t Child(uint32_t node, uint8_t byte) const;
  void AddChild(uint32_t node, uint8_t byte, uint32_t child);

  std::vector<std::string> m_words;
  std::vector<uint32_t> m_nextWord;  // by list position: the next listed word ending at the same node
  std::vector<SNode> m_nodes = std::vector<SNode>(1);  // the root first
  std::array<uint32_t, 256> m_rootChildren = FilledWithNone();
  std::vector<SEdge> m_edges;
  size_t m_edgeCount = 0;
  uint32_t m_codePage = kActiveCodePage;

  static std::array<uint32_t, 256> FilledWithNone() {
    std::array<uint32_t, 256> children;
    children.fill(kNone);
    return children;
  }
};

// Reads the word list from a file through the packs: false, with the list left as it was, when the file
// cannot be opened; otherwise the list is replaced by the file's lines.
bool LoadInsultList(CInsultChecker& checker, const char* path);
