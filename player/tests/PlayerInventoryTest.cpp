/*
 * Checks which item record a window and cell lead to, and which belt cells a worn belt opens. The
 * tests compare the pointers GetItem returns with the addresses of the inventory's own arrays, and
 * write through one view to read through another. Only the belt test needs an item manager,
 * because a cell stores just a vnum while the belt's grade sits in the item's table data.
 */
#include <gtest/gtest.h>

#include "actor/ItemManager.h"
#include "actor/tests/ItemFixtures.h"
#include "player/PlayerInventory.h"

using quorvan::player::PlayerInventory;

TEST(PlayerInventory, LookupByWindowAndCell) {
  PlayerInventory inventory;
  struct SCase {
    uint8_t window;
    uint16_t cell;
    const SInventoryItemRecord* expected;
  };
  // INVENTORY and EQUIPMENT index the same array but end at different cells: the last are 977 and
  // 943, so cell 944 gives a record through the first and null through the second.
  const SCase cases[] = {
      {INVENTORY, 0, &inventory.mainCells[0]},
      {INVENTORY, 923, &inventory.mainCells[923]},
      {EQUIPMENT, 923, &inventory.mainCells[923]},
      {INVENTORY, 944, &inventory.mainCells[944]},
      {EQUIPMENT, 943, &inventory.mainCells[943]},
      {EQUIPMENT, 944, nullptr},
      {INVENTORY, 977, &inventory.mainCells[977]},
      {INVENTORY, 978, nullptr},
      {DRAGON_SOUL_INVENTORY, 7, &inventory.dragonSoulCells[7]},
      {DRAGON_SOUL_INVENTORY, 959, &inventory.dragonSoulCells[959]},
      {DRAGON_SOUL_INVENTORY, 960, nullptr},
      {SAFEBOX, 7, nullptr},
      {MALL, 0, nullptr},
      {GROUND, 0, nullptr},
      {RESERVED_WINDOW, 0, nullptr},
      {6, 0, nullptr},
  };
  for (const SCase& c : cases) {
    EXPECT_EQ(inventory.GetItem(SItemSlotPos(c.window, c.cell)), c.expected)
        << "window " << int(c.window) << " cell " << c.cell;
  }
}

TEST(PlayerInventory, EquipmentAndInventoryShareCellsAndClearEmptiesBoth) {
  PlayerInventory inventory;
  inventory.GetItem(SItemSlotPos(EQUIPMENT, 923))->vnum = 18000;
  inventory.autoPotions[AUTO_POTION_TYPE_SP].bActivated = true;
  EXPECT_EQ(uint32_t{inventory.GetItem(SItemSlotPos(INVENTORY, 923))->vnum}, 18000u);
  // An empty cell is still a record.
  ASSERT_NE(inventory.GetItem(SItemSlotPos(INVENTORY, 5)), nullptr);
  EXPECT_EQ(uint32_t{inventory.GetItem(SItemSlotPos(INVENTORY, 5))->vnum}, 0u);

  inventory.Clear();
  EXPECT_EQ(uint32_t{inventory.mainCells[923].vnum}, 0u);
  EXPECT_FALSE(inventory.autoPotions[AUTO_POTION_TYPE_SP].bActivated);
}

TEST(PlayerInventory, DefaultPositionIsAnInventoryCellNoneHas) {
  const SItemSlotPos pos;
  EXPECT_EQ(pos.window_type, INVENTORY);
  // 65535 is the highest value a uint16_t holds, far above the last inventory cell, 977, so a
  // position nobody filled in finds no record.
  EXPECT_EQ(uint16_t{pos.cell}, 65535);
  PlayerInventory inventory;
  EXPECT_EQ(inventory.GetItem(pos), nullptr);
}

TEST(PlayerInventory, BeltCellsOpenByTheWornBeltsGrade) {
  CItemManager items;
  PlayerInventory inventory;
  for (uint32_t i = 0; i < BELT_INVENTORY_SLOT_COUNT; ++i)
    EXPECT_FALSE(inventory.IsBeltInventoryCellUsable(i)) << "no belt worn, cell " << i;

  struct SCase {
    int32_t grade;
    std::vector<uint32_t> usable;
  };
  // The open cells need not run on from 0: grade 4 opens 0 to 2 and 4 to 6 but leaves 3 closed.
  const SCase cases[] = {
      {0, {}},
      {1, {0}},
      {4, {0, 1, 2, 4, 5, 6}},
      {6, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
      {7, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
  };
  for (const SCase& c : cases) {
    const uint32_t vnum = 18000 + static_cast<uint32_t>(c.grade);
    TItemProtoRecord belt = ItemRecord(vnum, "Belt");
    belt.alValues[0] = c.grade;
    items.MakeItemData(vnum)->SetItemTableData(belt);
    inventory.mainCells[EQUIPMENT_BELT].vnum = vnum;
    std::vector<uint32_t> usable;
    // Going two indices past the slot count makes a cell wrongly opened beyond the belt show up as
    // an extra entry.
    for (uint32_t i = 0; i < BELT_INVENTORY_SLOT_COUNT + 2; ++i) {
      if (inventory.IsBeltInventoryCellUsable(i)) usable.push_back(i);
    }
    EXPECT_EQ(usable, c.usable) << "grade " << c.grade;
  }

  // A worn belt the item table does not know opens nothing.
  inventory.mainCells[EQUIPMENT_BELT].vnum = 18099;
  EXPECT_FALSE(inventory.IsBeltInventoryCellUsable(0));
}
