#pragma once
// Item table records and files served from memory for the item tests.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "actor/ItemData.h"

inline TItemProtoRecord ItemRecord(uint32_t vnum, const char* name, uint32_t range = 0, uint8_t type = 0,
                                   uint8_t subType = 0) {
  TItemProtoRecord record{};
  record.dwVnum = vnum;
  record.dwVnumRange = range;
  // Fixed-width fields: a name as long as the field fills it with no terminator, as in a table file.
  std::memcpy(record.szName, name, std::min(std::strlen(name), sizeof(record.szName)));
  std::memcpy(record.szLocaleName, name, std::min(std::strlen(name), sizeof(record.szLocaleName)));
  record.bType = type;
  record.bSubType = subType;
  return record;
}

// The record is packed: its fields are compared as copies, never through references to them.
template <typename T>
T Field(T value) {
  return value;
}

inline std::vector<uint8_t> TextBytes(const std::string& text) { return {text.begin(), text.end()}; }

// A key of the tests' own.
inline constexpr uint8_t kTestItemKey[16] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE,
                                             0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
inline constexpr const char* kTestItemKeyHex = "1032547698badcfe0123456789abcdef";
