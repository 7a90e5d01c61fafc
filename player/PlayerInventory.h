#pragma once
// The main character's item cells: carried inventory, worn equipment, belt inventory, dragon-soul
// equipment and dragon-soul inventory, and the two automatic-potion settings. The packets, the shops and
// the safebox use the same position and cell records.
#include <array>
#include <cstdint>

// Window types of an item position.
enum EWindowType : uint8_t {
  RESERVED_WINDOW = 0,
  INVENTORY = 1,
  EQUIPMENT = 2,
  SAFEBOX = 3,
  MALL = 4,
  DRAGON_SOUL_INVENTORY = 5,
  GROUND = 7,
};

// Layout of the main cells.
enum : uint32_t {
  INVENTORY_PAGE_COLUMN = 5,
  INVENTORY_PAGE_ROW = 9,
  INVENTORY_PAGE_SIZE = INVENTORY_PAGE_COLUMN * INVENTORY_PAGE_ROW,
  INVENTORY_MAX_NUM = 900,
  EQUIPMENT_SLOT_START = 900,
  EQUIPMENT_PAGE_COUNT = 12,
  COSTUME_SLOT_START = 919,
  COSTUME_SLOT_END = 923,
  NEW_EQUIPMENT_SLOT_START = 921,
  NEW_EQUIPMENT_SLOT_COUNT = 3,
  EQUIPMENT_BELT = 923,
  DRAGON_SOUL_EQUIPMENT_SLOT_START = 932,
  BELT_INVENTORY_SLOT_START = 962,
  BELT_INVENTORY_SLOT_COUNT = 16,
  MAIN_CELL_COUNT = 978,
  EQUIPMENT_WINDOW_CELL_COUNT = 944,
  DRAGON_SOUL_CELL_COUNT = 960,
};

enum : uint32_t { ITEM_SOCKET_SLOT_MAX_NUM = 3, ITEM_ATTRIBUTE_SLOT_MAX_NUM = 7 };
enum EAutoPotionType : uint32_t {
  AUTO_POTION_TYPE_HP = 0,
  AUTO_POTION_TYPE_SP = 1,
  AUTO_POTION_TYPE_NUM = 2
};

#pragma pack(push, 1)
// An item position: a window and a cell in it.
struct SItemSlotPos {
  uint8_t window_type = INVENTORY;
  uint16_t cell = 65535;

  SItemSlotPos() = default;
  SItemSlotPos(uint8_t window, uint16_t slot) : window_type(window), cell(slot) {}
  bool operator==(const SItemSlotPos&) const = default;
};

struct SItemAttribute {
  uint8_t bType = 0;
  int16_t sValue = 0;
};

// One item cell as the server sends it; vnum 0 is an empty cell.
struct SInventoryItemRecord {
  uint32_t vnum = 0;
  uint8_t count = 0;
  uint32_t flags = 0;
  uint32_t anti_flags = 0;
  int32_t alSockets[ITEM_SOCKET_SLOT_MAX_NUM] = {};
  SItemAttribute aAttr[ITEM_ATTRIBUTE_SLOT_MAX_NUM] = {};
};
#pragma pack(pop)
static_assert(sizeof(SItemSlotPos) == 3);
static_assert(sizeof(SInventoryItemRecord) == 46);

struct SAutoPotionInfo {
  bool bActivated = false;
  int32_t currentAmount = 0;
  int32_t totalAmount = 0;
  int32_t inventorySlotIndex = 0;
};

// The grade a worn belt needs for belt cell i (0-15) to be usable.
uint8_t GetBeltCellRequiredGrade(uint32_t beltCell);
// Whether belt cell i is usable with a belt of that grade worn; false for a cell outside 0-15.
bool IsBeltCellAvailable(uint32_t beltCell, int32_t beltGrade);

namespace quorvan::player {

struct PlayerInventory {
  // Windows INVENTORY (cells 0-977) and EQUIPMENT (cells 0-943) both address these.
  std::array<SInventoryItemRecord, MAIN_CELL_COUNT> mainCells{};
  std::array<SInventoryItemRecord, DRAGON_SOUL_CELL_COUNT> dragonSoulCells{};
  std::array<SAutoPotionInfo, AUTO_POTION_TYPE_NUM> autoPotions{};

  // The cell at the position, empty or not; null for a window or cell that has none.
  SInventoryItemRecord* GetItem(const SItemSlotPos& pos);
  const SInventoryItemRecord* GetItem(const SItemSlotPos& pos) const;
  // Whether belt cell i (cell 962 + i) is usable: the belt worn in cell 923 has, as its prototype's
  // value 0, at least the grade the cell needs. False with no belt or an unknown prototype.
  bool IsBeltInventoryCellUsable(uint32_t beltCell) const;
  // Every cell emptied and both potion settings reset.
  void Clear();
};

}  // namespace quorvan::player
