#pragma once
// Owner of every item prototype, keyed by vnum, and the readers of the item files: the item list
// "item_list.txt", the item table "item_proto", the descriptions "itemdesc.txt" and the sash scale file
// "acce/item_scale.txt".
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "actor/ItemData.h"
#include "core/Singleton.h"

// The setting in "configs/keys" that holds the item table's 16-byte XTEA key, as 32 hexadecimal digits.
inline constexpr const char* kItemTableKeySetting = "item_proto_key";

// A read position over a block of memory.
class CMemoryCursor {
 public:
  CMemoryCursor(const void* data, size_t size) : m_data(static_cast<const uint8_t*>(data)), m_left(size) {}
  // Copies n bytes and moves on; false, without moving, when fewer are left.
  bool Read(void* destination, size_t n);
  bool ReadU32(uint32_t& value) { return Read(&value, 4); }
  const uint8_t* Position() const { return m_data; }
  size_t Left() const { return m_left; }
  void Skip(size_t n) { m_data += n, m_left -= n; }

 private:
  const uint8_t* m_data;
  size_t m_left;
};

// The records of an item table file, in file order (both headers, every record size). The key deciphers
// an enciphered block; without one only plain blocks read.
bool ReadItemProtoFile(const void* data, size_t size, const uint8_t* key, std::vector<TItemProtoRecord>& records);
// The decompressed bytes of the compressed block at the cursor.
bool ReadItemProtoBlock(CMemoryCursor& cursor, const uint8_t* key, std::vector<uint8_t>& bytes);
// The item table key of the key settings; empty (with one error-log line) when it is set but is not 16
// bytes of hexadecimal.
std::optional<std::array<uint8_t, 16>> GetItemTableKey();

// The djb2 hash of an item name, its bytes taken as signed.
uint32_t HashItemName(const char* name);
// Lower case for searching: Unicode lower case of valid UTF-8, else a byte-wise fold.
std::string NormalizeSearchText(const std::string& text);
void NormalizeSearchTextInto(std::string_view text, std::string* out);
// Whether the normalised text contains the normalised search text.
bool ContainsSearchText(const char* text, const std::string& normalizedSearch);
// The same for a text already normalised.
bool ContainsNormalizedSearchText(const std::string& normalized, const std::string& normalizedSearch);
// A field written between double quotes loses them.
std::string StripQuotes(const std::string& text);

class CItemManager : public CSingleton<CItemManager> {
 public:
  CItemManager();
  ~CItemManager() override;

  // The item list, the item table and the descriptions of a locale folder; false only when the item
  // table cannot be read.
  bool LoadLocaleItemData(const char* folder);
  bool LoadItemList(const char* fileName);
  bool LoadItemTable(const char* fileName);
  bool LoadItemDesc(const char* fileName);
  bool LoadItemScale(const char* fileName);

  bool FindItemData(uint32_t vnum, CItemData** item) const;
  bool SelectItemData(uint32_t vnum);
  CItemData* GetSelectedItemDataPointer() const { return m_selectedItemData; }
  CItemData* MakeItemData(uint32_t vnum);
  // The vnums, ascending, whose display name or description holds the text; at most maxCount.
  void SearchItemsByText(const std::string& text, std::vector<uint32_t>* vnums, size_t maxCount) const;
  void ReturnAllToPool();

  const std::map<uint32_t, CItemData*>& GetItems() const { return m_itemMap; }

 private:
  CItemData* FindCovering(uint32_t vnum) const;
  // Builds the search texts again when an item came or went or any item's texts changed.
  void RefreshSearchTexts() const;

  std::map<uint32_t, CItemData*> m_itemMap;
  // Every item's lower-cased name and description, each followed by a terminator, in ascending vnum, in one
  // block that a search reads from end to end; the vnums and where each item's texts end, in the same order.
  mutable std::string m_searchTexts;
  mutable std::vector<uint32_t> m_searchVnums;
  mutable std::vector<size_t> m_searchEnds;
  mutable uint64_t m_searchGeneration = 0;
  mutable bool m_searchTextsBuilt = false;
  std::vector<CItemData*> m_rangeItems;
  CItemData* m_selectedItemData = nullptr;
};
