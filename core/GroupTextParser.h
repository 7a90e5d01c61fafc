#pragma once
// The group/list text format of the game's data files, parsed into a tree of groups that the format's
// reader walks with navigation calls and typed token readers.
//
//   ScriptType      Sample        key line: the key and its values
//   Group Part00                  a child group, its lines between "{" and "}" lines
//   {
//       BoneName    "Bip01 Head"  double quotes keep blanks inside one value
//       List Points               a list: every token up to its "}" line
//       {
//           1.0 2.0 3.0
//       }
//   }
//
// Keywords, keys and group and list names are case-insensitive and are matched by the CRC-32 of their
// lower-cased text; values keep their case. The first definition of a key in a group wins.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/TextFileLoader.h"
#include "core/TextNumbers.h"

// The keys of one group with their values. Clearing keeps the storage (the vectors and the strings in them)
// for the next load of the group's node, so that reading a file rarely allocates.
class CGroupTokens {
 public:
  const std::vector<std::string>* Find(uint32_t key) const;
  // The values to fill for a key the group does not have yet; null when it has it (the first definition
  // wins). The vector may still hold strings of an earlier load: assign to it.
  std::vector<std::string>* Insert(uint32_t key);
  // Forgets every key; storage larger than a typical group's is freed.
  void Clear();

 private:
  struct SEntry {
    uint32_t key = 0;
    std::vector<std::string> values;
  };
  static constexpr uint32_t kLinearLimit = 8;  // above this many keys, lookups go through m_slots

  uint32_t SlotOf(uint32_t key) const;
  void RebuildSlots(size_t slotCount);

  std::vector<SEntry> m_entries;  // the first m_count are the group's keys, in the order they came
  uint32_t m_count = 0;
  std::vector<uint32_t> m_slots;  // open addressing by key: entry index + 1, 0 for a free slot
};

class CTextFileLoader {
 public:
  struct SGroupNode {
    uint32_t nameKey = 0;  // CRC-32 of the lower-cased name; 0 for the root
    std::string name;
    CGroupTokens tokens;
    SGroupNode* parent = nullptr;
    std::vector<SGroupNode*> children;
  };

  // Deeper nesting fails the parse with an error-log line instead of exhausting the stack; the game's
  // formats nest a handful of groups.
  static constexpr uint32_t kMaxGroupNesting = 256;

  CTextFileLoader();
  virtual ~CTextFileLoader();
  CTextFileLoader(const CTextFileLoader&) = delete;
  CTextFileLoader& operator=(const CTextFileLoader&) = delete;

  // Gives every group back to the shared node pool, empties the root and the file name and makes the
  // root current. The line cursor stays where it is.
  void Clear();
  // Parses the rest of the text being loaded, from the line after the cursor, into the group; true when
  // every group read was closed properly. Only meaningful inside LoadFromText, which calls it with the root.
  bool LoadGroup(SGroupNode* group);
  // Clear, then parse the text from its first line into the root; the name is kept for messages. The text
  // is read in place and only the names and values kept in the tree are copied.
  bool LoadFromText(const char* sourceName, const char* text, int32_t length);

  // Reading a file by path through the packs, and the process-wide cache of loaded files, belong to the
  // pack layer (resource library), which defines these four. DestroyCache must end with DestroyNodePool.
  // LoadFile is false for a file that cannot be read, is empty or is larger than a text file may be.
  bool LoadFile(const char* path);
  static CTextFileLoader* OpenCached(const char* path);
  static void EnableCache();
  static void DestroyCache();
  // Deletes every group node the shared pool ever made; only at shutdown, once no loader holds nodes.
  static void DestroyNodePool();

  void GoToRoot() { m_current = &m_root; }
  uint32_t CountChildren() const;
  bool EnterChild(uint32_t index);
  // The name is hashed as given: callers pass lower case.
  bool EnterChildByName(const char* name);
  // The child named name followed by the index in two digits ("attachingdata03").
  bool EnterNumberedChild(const std::string& name, uint32_t index);
  bool LeaveToParent();
  bool GetNodeName(std::string& name) const;
  const std::string& GetSourceName() const { return m_fileName; }
  bool IsUnloaded() const { return m_fileName.empty(); }

  // Looks the key (as given: callers pass lower case) up in the current group only.
  bool FindTokens(const std::string& key, const std::vector<std::string>** tokens) const;
  bool HasKey(const std::string& key) const;

  // Each reader leaves the value unchanged and returns false when the key is missing or has too few
  // values (the vector readers need exactly their count), and the float readers when a value is not a
  // finite float. Integers are decimal, saturated to 64 bits and then cut to the field's width.
  bool ReadTokenInt(const std::string& key, int32_t& value) const;
  bool ReadTokenUInt(const std::string& key, uint32_t& value) const;
  bool ReadTokenShort(const std::string& key, int16_t& value) const;
  bool ReadTokenByte(const std::string& key, uint8_t& value) const;
  bool ReadTokenFloat(const std::string& key, float& value) const;
  bool ReadTokenString(const std::string& key, std::string& value) const;
  bool ReadTokenVec2(const std::string& key, float* xy) const;
  bool ReadTokenVec3(const std::string& key, float* xyz) const;
  // Colours as r g b a, quaternions as x y z w.
  bool ReadTokenVec4(const std::string& key, float* xyzw) const;

 protected:
  std::string m_fileName;
  uint32_t m_currentLine = 0;  // zero-based index of the line being parsed

 private:
  SGroupNode m_root;
  SGroupNode* m_current;
  // Cuts the next line of the text into tokens (blank and tab delimit, double quotes as in the line
  // store) and makes it the current line. Returns the tokenizer's status, or kNoMoreLines at the end.
  static constexpr int kNoMoreLines = 1;
  int NextLineTokens(std::vector<std::string_view>& tokens);

  // The text being parsed: the first byte of the next line, and the end. Null once the last line (the
  // one after the last break, possibly empty) has been read.
  const char* m_next = nullptr;
  const char* m_textEnd = nullptr;
  uint32_t m_nextLine = 0;
  std::vector<SGroupNode*> m_nodesInUse;
  std::vector<std::string_view> m_scratchTokens;
  std::vector<std::string_view> m_scratchList;
  uint32_t m_groupNesting = 0;  // groups being read below the one LoadGroup was called with
};

// The decimal conversion of the token readers: leading white space, an optional sign, digits up to the
// first other character; saturated at the signed 64-bit bounds, 0 without digits.
int64_t ParseDecimalSaturated(const std::string& text);
