#include "features/InsultChecker.h"

#include <algorithm>
#include <utility>

#include "core/CodePage.h"
#include "core/TextFileLoader.h"
#include "resource/GameFileDamage.h"

namespace {

constexpr uint32_t kUtf8 = 65001;

inline uint8_t Fold(uint8_t byte) { return byte >= 'A' && byte <= 'Z' ? uint8_t(byte + ('a' - 'A')) : byte; }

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
  const uint32_t index = uint32_t(m_words.size());
  m_words.emplace_back(word);
  m_nextWord.push_back(kNone);
  // A NUL ends the comparison, so the bytes after the first one are never compared.
  const size_t nul = word.find('\0');
  const size_t compared = nul == std::string_view::npos ? word.size() : nul + 1;
  uint32_t node = 0;
  for (size_t i = 0; i < compared; ++i) {
    const uint8_t byte = Fold(uint8_t(word[i]));
    uint32_t child = node == 0 ? m_rootChildren[byte] : Child(node, byte);
    if (child == kNone) {
      child = uint32_t(m_nodes.size());
      m_nodes.emplace_back();
      if (node == 0)
        m_rootChildren[byte] = child;
      else
        AddChild(node, byte, child);
    }
    node = child;
    // Words are added in list order: the first one to pass a node stays the earliest below it.
    if (m_nodes[node].earliestBelow == kNone) m_nodes[node].earliestBelow = index;
  }
  SNode& end = m_nodes[node];
  if (end.firstWord == kNone)
    end.firstWord = index;
  else
    m_nextWord[end.lastWord] = index;
  end.lastWord = index;
}

void CInsultChecker::ClearWords() {
  m_words.clear();
  m_nextWord.clear();
  m_nodes.assign(1, SNode());
  m_rootChildren.fill(kNone);
  m_edges.clear();
  m_edgeCount = 0;
}

namespace {

size_t EdgeSlot(uint64_t key, size_t capacity) {
  return size_t((key * 0x9E3779B97F4A7C15ull) >> 32) & (capacity - 1);
}

uint64_t EdgeKey(uint32_t node, uint8_t byte) { return (uint64_t(node) << 8) | byte; }

}  // namespace

uint32_t CInsultChecker::Child(uint32_t node, uint8_t byte) const {
  if (m_edges.empty()) return kNone;
  const uint64_t key = EdgeKey(node, byte);
  for (size_t slot = EdgeSlot(key, m_edges.size());; slot = (slot + 1) & (m_edges.size() - 1)) {
    const SEdge& edge = m_edges[slot];
    if (edge.key == key) return edge.child;
    if (edge.key == kNoEdge) return kNone;
  }
}

void CInsultChecker::AddChild(uint32_t node, uint8_t byte, uint32_t child) {
  // At most half full, so that a search for a missing child ends soon.
  if ((m_edgeCount + 1) * 2 > m_edges.size()) {
    std::vector<SEdge> old = std::move(m_edges);
    m_edges.assign(std::max<size_t>(64, old.size() * 2), SEdge());
    for (const SEdge& edge : old) {
      if (edge.key == kNoEdge) continue;
      size_t slot = EdgeSlot(edge.key, m_edges.size());
      while (m_edges[slot].key != kNoEdge) slot = (slot + 1) & (m_edges.size() - 1);
      m_edges[slot] = edge;
    }
  }
  const uint64_t key = EdgeKey(node, byte);
  size_t slot = EdgeSlot(key, m_edges.size());
  while (m_edges[slot].key != kNoEdge) slot = (slot + 1) & (m_edges.size() - 1);
  m_edges[slot] = {key, child};
  ++m_edgeCount;
}

const std::string* CInsultChecker::MatchWordAt(const char* text, size_t length) const {
  if (length == 0) return nullptr;
  // Follow the text's folded bytes down the tree; every node passed holds the words whose compared
  // bytes are exactly the text's so far. The first listed of them that also ends on a character of the
  // text wins; below a node whose earliest word is not earlier than the best so far nothing can win.
  uint32_t best = kNone;
  uint32_t node = m_rootChildren[Fold(uint8_t(text[0]))];
  for (size_t depth = 1; node != kNone; ++depth) {
    const SNode& here = m_nodes[node];
    if (here.earliestBelow >= best) break;
    for (uint32_t index = here.firstWord; index != kNone && index < best; index = m_nextWord[index]) {
      if (EndsOnCharacter(text, length, std::min(m_words[index].size(), length))) {
        best = index;
        break;
      }
    }
    if (depth >= length) break;
    node = Child(node, Fold(uint8_t(text[depth])));
  }
  return best == kNone ? nullptr : &m_words[best];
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
  std::string text;
  if (!ReadGameTextTable(path, text)) return false;
  checker.LoadWordsFromText(text.data(), text.size());
  return true;
}
