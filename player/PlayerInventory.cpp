/*
 * Resolves item positions to cell records and decides which belt cells a worn belt opens. Two
 * windows share the main cell array, so one record can be reached through either of them.
 */
#include "player/PlayerInventory.h"

#include "actor/ItemManager.h"

namespace {

// Indexed by belt cell. A grade 3 belt, for example, opens cells 0, 1, 4 and 5, whose entries are
// 1, 2, 3 and 3.
constexpr uint8_t kBeltCellGrade[BELT_INVENTORY_SLOT_COUNT] = {1, 2, 4, 6, 3, 3, 4, 6,
                                                               5, 5, 5, 6, 7, 7, 7, 7};

}  // namespace

uint8_t GetBeltCellRequiredGrade(uint32_t beltCell) {
  return beltCell < BELT_INVENTORY_SLOT_COUNT ? kBeltCellGrade[beltCell] : 0;
}

bool IsBeltCellAvailable(uint32_t beltCell, int32_t beltGrade) {
  return beltCell < BELT_INVENTORY_SLOT_COUNT && beltGrade >= kBeltCellGrade[beltCell];
}

namespace quorvan::player {

const SInventoryItemRecord* PlayerInventory::GetItem(const SItemSlotPos& pos) const {
  switch (pos.window_type) {
    case INVENTORY:
      return pos.cell < MAIN_CELL_COUNT ? &mainCells[pos.cell] : nullptr;
    case EQUIPMENT:
      // The cell is an index from the start of mainCells, not from EQUIPMENT_SLOT_START, so cell
      // 923 names the belt record in both windows.
      return pos.cell < EQUIPMENT_WINDOW_CELL_COUNT ? &mainCells[pos.cell] : nullptr;
    case DRAGON_SOUL_INVENTORY:
      return pos.cell < DRAGON_SOUL_CELL_COUNT ? &dragonSoulCells[pos.cell] : nullptr;
    default:
      return nullptr;
  }
}

// Casting const away is sound here because this overload runs only on a non-const inventory.
SInventoryItemRecord* PlayerInventory::GetItem(const SItemSlotPos& pos) {
  return const_cast<SInventoryItemRecord*>(static_cast<const PlayerInventory*>(this)->GetItem(pos));
}

bool PlayerInventory::IsBeltInventoryCellUsable(uint32_t beltCell) const {
  const uint32_t beltVnum = mainCells[EQUIPMENT_BELT].vnum;
  CItemManager* items = CItemManager::InstancePtr();
  CItemData* belt = nullptr;
  // The order matters: FindItemData runs only with a worn belt and a manager, and belt is read
  // only after it succeeds.
  if (beltVnum == 0 || !items || !items->FindItemData(beltVnum, &belt)) return false;
  return IsBeltCellAvailable(beltCell, belt->GetValue(0));
}

void PlayerInventory::Clear() { *this = PlayerInventory(); }

}  // namespace quorvan::player
