#include "core/GroupTextParser.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <string_view>
#include <type_traits>

#include "core/Crc32.h"
#include "core/ErrorLog.h"
#include "core/Pool.h"

namespace {

// Never destroyed: loaders held by other statics (the file cache) give their nodes back while the
// process exits, possibly after this function's own statics are gone.
CDynamicPool<CTextFileLoader::SGroupNode>& NodePool() {
  static auto* pool = new CDynamicPool<CTextFileLoader::SGroupNode>;
  return *pool;
}

uint32_t KeyOf(const std::string& text) { return CRC32Compute(text.data(), text.size()); }

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Byte classes of the parser's tokenizer: blank and tab delimit tokens, CR and LF end lines, and a double
// quote opens a quoted token only at a token's start.
enum : uint8_t { kOrdinary = 0, kBlank = 1, kBreak = 2, kQuote = 4 };

constexpr std::array<uint8_t, 256> MakeByteClasses() {
  std::array<uint8_t, 256> classes{};
  classes[' '] = classes['\t'] = kBlank;
  classes['\r'] = classes['\n'] = kBreak;
  classes['"'] = kQuote;
  return classes;
}
constexpr std::array<uint8_t, 256> kByteClass = MakeByteClasses();

inline uint8_t ClassOf(char c) { return kByteClass[static_cast<uint8_t>(c)]; }
inline bool IsLineBreak(char c) { return ClassOf(c) == kBreak; }
inline bool EndsPlainToken(char c) { return (ClassOf(c) & (kBlank | kBreak)) != 0; }
inline bool EndsQuotedToken(char c) { return (ClassOf(c) & (kBreak | kQuote)) != 0; }

inline const char* SkipBlanks(const char* p, const char* end) {
  // Data files align their columns with runs of blanks: those are stepped over eight at a time.
  constexpr uint64_t kEightBlanks = 0x2020202020202020ull;
  uint64_t eight;
  while (end - p >= 8 && (std::memcpy(&eight, p, 8), eight == kEightBlanks)) p += 8;
  while (p < end && ClassOf(*p) == kBlank) ++p;
  return p;
}

inline char FoldLower(char c) {
  const auto byte = static_cast<uint8_t>(c);
  return static_cast<char>(byte + (static_cast<uint8_t>(byte - 'A') < 26 ? 'a' - 'A' : 0));
}

// Whether the token, lower-cased ('A'-'Z' only), is the keyword (given in lower case).
bool EqualsLowerCased(std::string_view token, std::string_view keyword) {
  if (token.size() != keyword.size()) return false;
  for (size_t i = 0; i < token.size(); ++i)
    if (FoldLower(token[i]) != keyword[i]) return false;
  return true;
}

// The CRC-32 of the token lower-cased, without a string for the usual short key.
uint32_t LowerCasedKeyOf(std::string_view token) {
  char folded[64];
  if (token.size() > sizeof(folded)) {
    std::string key(token);
    LowerCaseInPlace(key);
    return KeyOf(key);
  }
  for (size_t i = 0; i < token.size(); ++i) folded[i] = FoldLower(token[i]);
  return CRC32Compute(folded, token.size());
}

// The tokens as the values of a key, reusing the strings an earlier load of the group left there.
void AssignValues(std::vector<std::string>& values, const std::string_view* first,
                  const std::string_view* last) {
  const size_t count = static_cast<size_t>(last - first);
  if (values.size() > count) values.resize(count);
  size_t i = 0;
  // Appending to an emptied string copies straight into the room it already has.
  for (; i < values.size(); ++i) {
    values[i].clear();
    values[i].append(first[i].data(), first[i].size());
  }
  for (; i < count; ++i) values.emplace_back(first[i]);
}

}  // namespace

uint32_t CGroupTokens::SlotOf(uint32_t key) const {
  // Keys are CRC-32 values: their low bits are spread well enough to index with.
  const uint32_t mask = static_cast<uint32_t>(m_slots.size()) - 1;
  uint32_t slot = key & mask;
  while (m_slots[slot] != 0 && m_entries[m_slots[slot] - 1].key != key) slot = (slot + 1) & mask;
  return slot;
}

void CGroupTokens::RebuildSlots(size_t slotCount) {
  m_slots.assign(slotCount, 0);
  for (uint32_t i = 0; i < m_count; ++i) m_slots[SlotOf(m_entries[i].key)] = i + 1;
}

const std::vector<std::string>* CGroupTokens::Find(uint32_t key) const {
  if (m_slots.empty()) {
    for (uint32_t i = 0; i < m_count; ++i)
      if (m_entries[i].key == key) return &m_entries[i].values;
    return nullptr;
  }
  const uint32_t slot = m_slots[SlotOf(key)];
  return slot ? &m_entries[slot - 1].values : nullptr;
}

std::vector<std::string>* CGroupTokens::Insert(uint32_t key) {
  if (Find(key)) return nullptr;
  if (m_count == m_entries.size()) m_entries.emplace_back();
  SEntry& entry = m_entries[m_count++];
  entry.key = key;
  if (!m_slots.empty() && m_count * 2 <= m_slots.size()) {
    m_slots[SlotOf(key)] = m_count;
  } else if (m_count > kLinearLimit) {
    size_t slotCount = 4 * kLinearLimit;
    while (slotCount < 2 * static_cast<size_t>(m_count)) slotCount *= 2;
    RebuildSlots(slotCount);
  }
  return &entry.values;
}

void CGroupTokens::Clear() {
  // Enough for the groups of the game's data files; a huge group or list gives its memory back.
  constexpr size_t kKeptEntries = 256, kKeptValues = 1024;
  m_count = 0;
  m_slots.clear();
  if (m_entries.size() > kKeptEntries) {
    std::vector<SEntry>().swap(m_entries);
    std::vector<uint32_t>().swap(m_slots);
    return;
  }
  for (SEntry& entry : m_entries)
    if (entry.values.capacity() > kKeptValues) std::vector<std::string>().swap(entry.values);
}

int64_t ParseDecimalSaturated(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Accumulate the magnitude as unsigned; the negative bound is one larger than the positive one.
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  uint64_t magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
    magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
  }
  if (!negative) return static_cast<int64_t>(magnitude);
  return magnitude == (uint64_t{1} << 63) ? std::numeric_limits<int64_t>::min()
                                          : -static_cast<int64_t>(magnitude);
}

CTextFileLoader::CTextFileLoader() : m_current(&m_root) {
  m_root.name = "global";
  m_nodesInUse.reserve(128);
}

CTextFileLoader::~CTextFileLoader() { Clear(); }

void CTextFileLoader::Clear() {
  CDynamicPool<SGroupNode>& pool = NodePool();
  for (SGroupNode* node : m_nodesInUse) {
    node->tokens.Clear();
    node->children.clear();
    node->name.clear();
    node->nameKey = 0;
    node->parent = nullptr;
    pool.Release(node);
  }
  m_nodesInUse.clear();
  m_root.tokens.Clear();
  m_root.children.clear();
  m_fileName.clear();
  m_current = &m_root;
}

void CTextFileLoader::DestroyNodePool() { NodePool().DestroyAll(); }

bool CTextFileLoader::LoadFromText(const char* sourceName, const char* text, int32_t length) {
  Clear();
  m_fileName = sourceName ? sourceName : "";
  m_currentLine = 0;
  m_nextLine = 0;
  // An empty text still has one (empty) line.
  static constexpr char kEmptyText[1] = {};
  const bool hasText = text && length > 0;
  m_next = hasText ? text : kEmptyText;
  m_textEnd = m_next + (hasText ? length : 0);
  const bool loaded = LoadGroup(&m_root);
  // The text is the caller's: nothing may read it once this call returns.
  m_next = m_textEnd = nullptr;
  return loaded;
}

int CTextFileLoader::NextLineTokens(std::vector<std::string_view>& tokens) {
  tokens.clear();
  if (!m_next) return kNoMoreLines;
  m_currentLine = m_nextLine++;
  const char* p = m_next;
  const char* const end = m_textEnd;
  int status = CMemoryTextFileLoader::kNoToken;
  for (;;) {
    p = SkipBlanks(p, end);
    if (p == end || IsLineBreak(*p)) break;
    if (*p == '"') {
      const char* close = p + 1;
      while (close < end && !EndsQuotedToken(*close)) ++close;
      if (close == end || *close != '"') {
        // The rest of the line is dropped with it; close is on the line's break or at the end.
        status = CMemoryTextFileLoader::kMissingQuote;
        p = close;
        break;
      }
      tokens.emplace_back(p + 1, static_cast<size_t>(close - p - 1));
      p = close + 1;
    } else {
      const char* start = p;
      while (p < end && !EndsPlainToken(*p)) ++p;
      tokens.emplace_back(start, static_cast<size_t>(p - start));
    }
    status = CMemoryTextFileLoader::kTokensFound;
  }
  // CR, LF and any pair of them make one break; text after the last break is one more line.
  if (p == end) {
    m_next = nullptr;
  } else {
    ++p;
    if (p < end && IsLineBreak(*p)) ++p;
    m_next = p;
  }
  return status;
}

bool CTextFileLoader::LoadGroup(SGroupNode* group) {
  int32_t depth = 0;
  // Tokens point into the caller's text; only names and values that are kept become strings. One
  // scratch vector serves every level: a group's tokens are no longer needed once its child is entered.
  std::vector<std::string_view>& tokens = m_scratchTokens;
  for (;;) {
    const int status = NextLineTokens(tokens);
    if (status == kNoMoreLines) break;
    if (status == CMemoryTextFileLoader::kNoToken) continue;
    if (status == CMemoryTextFileLoader::kMissingQuote) {
      SysErrFormatChecked("cannot find \" in %s:%u", m_fileName.c_str(), m_currentLine);
      continue;
    }
    const std::string_view first = tokens[0];
    const char lead = first.empty() ? '\0' : first[0];

    if (lead == '{') {
      ++depth;
      continue;
    }
    if (lead == '}') {
      // This line is consumed; the enclosing reading goes on after it.
      --depth;
      return depth == 0;
    }

    if (EqualsLowerCased(first, "group")) {
      if (tokens.size() != 2) continue;
      if (m_groupNesting >= kMaxGroupNesting) {
        SysErrFormat("CTextFileLoader::LoadGroup : groups nested deeper than %u (filename: %s line: %u)",
                     kMaxGroupNesting, m_fileName.c_str(), m_currentLine);
        return false;
      }
      SGroupNode* node = NodePool().Acquire();
      m_nodesInUse.push_back(node);
      node->parent = group;
      node->name.assign(tokens[1]);
      LowerCaseInPlace(node->name);
      node->nameKey = KeyOf(node->name);
      group->children.push_back(node);
      ++m_groupNesting;
      const bool loaded = LoadGroup(node);
      --m_groupNesting;
      if (!loaded) return false;
      continue;
    }

    if (EqualsLowerCased(first, "list")) {
      if (tokens.size() != 2) continue;
      const uint32_t listKey = LowerCasedKeyOf(tokens[1]);
      std::vector<std::string_view>& values = m_scratchList;
      values.clear();
      for (;;) {
        const int listStatus = NextLineTokens(tokens);
        if (listStatus == kNoMoreLines) break;
        if (listStatus != CMemoryTextFileLoader::kTokensFound) continue;
        const char listLead = tokens[0].empty() ? '\0' : tokens[0][0];
        if (listLead == '}') break;
        if (listLead == '{') continue;
        values.insert(values.end(), tokens.begin(), tokens.end());
      }
      if (std::vector<std::string>* kept = group->tokens.Insert(listKey))
        AssignValues(*kept, values.data(), values.data() + values.size());
      continue;
    }

    if (tokens.size() < 2) {
      std::string key(first);
      LowerCaseInPlace(key);
      SysErrFormat("CTextFileLoader::LoadGroup : must have a value (filename: %s line: %d key: %s)",
                   m_fileName.c_str(), static_cast<int>(m_currentLine), key.c_str());
      // At the top level the line alone is dropped: ending there would lose the rest of the file
      // while reporting success. Inside a group it still fails the parse.
      if (group == &m_root && depth == 0) continue;
      return depth == 0;
    }
    if (std::vector<std::string>* values = group->tokens.Insert(LowerCasedKeyOf(first)))
      AssignValues(*values, tokens.data() + 1, tokens.data() + tokens.size());
  }
  // A group ends at its "}": one the text ends in, opened or not, was cut short.
  return depth == 0 && group == &m_root;
}

uint32_t CTextFileLoader::CountChildren() const {
  return m_current ? static_cast<uint32_t>(m_current->children.size()) : 0;
}

bool CTextFileLoader::EnterChild(uint32_t index) {
  if (!m_current || index >= m_current->children.size()) return false;
  m_current = m_current->children[index];
  return true;
}

bool CTextFileLoader::EnterChildByName(const char* name) {
  if (!m_current || !name) return false;
  const uint32_t key = CRC32Compute(name, std::char_traits<char>::length(name));
  for (SGroupNode* child : m_current->children) {
    if (child->nameKey == key) {
      m_current = child;
      return true;
    }
  }
  return false;
}

bool CTextFileLoader::EnterNumberedChild(const std::string& name, uint32_t index) {
  char numbered[32];
  std::snprintf(numbered, sizeof(numbered), "%s%02u", name.c_str(), index);
  return EnterChildByName(numbered);
}

bool CTextFileLoader::LeaveToParent() {
  if (!m_current || !m_current->parent) return false;
  m_current = m_current->parent;
  return true;
}

bool CTextFileLoader::GetNodeName(std::string& name) const {
  if (!m_current || m_current == &m_root) return false;
  name = m_current->name;
  return true;
}

bool CTextFileLoader::FindTokens(const std::string& key, const std::vector<std::string>** tokens) const {
  if (!m_current) return false;
  const std::vector<std::string>* found = m_current->tokens.Find(KeyOf(key));
  if (!found) return false;
  *tokens = found;
  return true;
}

bool CTextFileLoader::HasKey(const std::string& key) const {
  const std::vector<std::string>* tokens = nullptr;
  return FindTokens(key, &tokens);
}

namespace {

const std::vector<std::string>* Values(const CTextFileLoader& loader, const std::string& key, size_t minimum,
                                       bool exact) {
  const std::vector<std::string>* tokens = nullptr;
  if (!loader.FindTokens(key, &tokens)) return nullptr;
  if (exact ? tokens->size() != minimum : tokens->size() < minimum) return nullptr;
  return tokens;
}

// All or nothing: a key with one value no finite float holds leaves every one as it was.
bool ReadFloats(const CTextFileLoader& loader, const std::string& key, float* out, size_t count) {
  const std::vector<std::string>* tokens = Values(loader, key, count, true);
  if (!tokens) return false;
  float read[4];
  for (size_t i = 0; i < count; ++i)
    if (!ParseFiniteFloat((*tokens)[i], read[i])) return false;
  std::copy(read, read + count, out);
  return true;
}

// The first value in decimal, keeping the low bits of the field's width.
template <typename T>
bool ReadInteger(const CTextFileLoader& loader, const std::string& key, T& value) {
  const std::vector<std::string>* tokens = Values(loader, key, 1, false);
  if (!tokens) return false;
  value = static_cast<T>(static_cast<std::make_unsigned_t<T>>(ParseDecimalSaturated((*tokens)[0])));
  return true;
}

}  // namespace

bool CTextFileLoader::ReadTokenInt(const std::string& key, int32_t& value) const {
  return ReadInteger(*this, key, value);
}

bool CTextFileLoader::ReadTokenUInt(const std::string& key, uint32_t& value) const {
  return ReadInteger(*this, key, value);
}

bool CTextFileLoader::ReadTokenShort(const std::string& key, int16_t& value) const {
  return ReadInteger(*this, key, value);
}

bool CTextFileLoader::ReadTokenByte(const std::string& key, uint8_t& value) const {
  return ReadInteger(*this, key, value);
}

bool CTextFileLoader::ReadTokenFloat(const std::string& key, float& value) const {
  const auto* tokens = Values(*this, key, 1, false);
  if (!tokens) return false;
  return ParseFiniteFloat((*tokens)[0], value);
}

bool CTextFileLoader::ReadTokenString(const std::string& key, std::string& value) const {
  const auto* tokens = Values(*this, key, 1, false);
  if (!tokens) return false;
  value = (*tokens)[0];
  return true;
}

bool CTextFileLoader::ReadTokenVec2(const std::string& key, float* xy) const {
  return ReadFloats(*this, key, xy, 2);
}

bool CTextFileLoader::ReadTokenVec3(const std::string& key, float* xyz) const {
  return ReadFloats(*this, key, xyz, 3);
}

bool CTextFileLoader::ReadTokenVec4(const std::string& key, float* xyzw) const {
  return ReadFloats(*this, key, xyzw, 4);
}
