/*
 * Checks the safebox and the mall, two separate item storages held by one object, first directly
 * and then through the Python module. Sizes are given in steps of five slots, so a size of 2 means
 * slots 0 to 9. Resizing has to come first, because a slot past the current size is refused and
 * logged. The log is captured around such calls and compared line by line, so both the wording and
 * the order of the messages matter.
 */
#include <gtest/gtest.h>

#include "features/PythonSafeBox.h"
#include "features/PythonSafeBoxModule.h"
#include "features/tests/CommerceTestSupport.h"
#include "tests/TestPaths.h"
#include "tests/python_harness/PythonHarness.h"

using commercetest::LogOf;

namespace {

// Sockets, attributes and flags keep the record's defaults; tests that need them set them
// afterwards.
SInventoryItemRecord Item(uint32_t vnum, uint8_t count) {
  SInventoryItemRecord item;
  item.vnum = vnum;
  item.count = count;
  return item;
}

}  // namespace

TEST(SafeBox, ResizingEmptiesTheStorageAndOnlyTheSafeboxMoney) {
  CPythonSafeBox box;
  EXPECT_EQ(box.GetCurrentSafeboxSize(), 0u);
  EXPECT_EQ(box.GetMallSize(), 0u);
  box.ResizeSafeBox(3);
  // Three steps give 15 slots, so 14 is the last one; likewise 4 is the last slot of the one-step
  // mall.
  box.SetItemData(14, Item(27001, 5));
  box.SetSafeBoxMoney(500);
  box.ResizeMall(1);
  box.SetMallItemData(4, Item(10, 1));
  EXPECT_EQ(box.GetMoney(), 500u);  // the mall keeps the money

  // Resizing starts over instead of keeping what still fits: the ten slots come back empty and the
  // money is 0, while the mall item stays.
  box.ResizeSafeBox(2);
  EXPECT_EQ(box.GetCurrentSafeboxSize(), 10u);
  EXPECT_EQ(box.GetMoney(), 0u);
  for (uint32_t slot = 0; slot < 10; ++slot) {
    // Starts at 99 so that a lookup which succeeds without writing its result is caught; an empty
    // slot must really report 0.
    uint32_t vnum = 99;
    ASSERT_TRUE(box.GetSlotItemID(slot, &vnum));
    EXPECT_EQ(vnum, 0u);
  }
  uint32_t vnum = 0;
  ASSERT_TRUE(box.GetMallSlotItemID(4, &vnum));
  EXPECT_EQ(vnum, 10u);
  box.DelMallItemData(4);
  ASSERT_TRUE(box.GetMallSlotItemID(4, &vnum));
  EXPECT_EQ(vnum, 0u);
}

TEST(SafeBox, SlotsPastTheStorageAreReportedAndIgnored) {
  CPythonSafeBox box;
  box.ResizeSafeBox(1);
  box.ResizeMall(1);
  const SInventoryItemRecord* item = nullptr;
  // A value no item here uses. It must still be 7 at the end, which proves that failed lookups
  // leave the caller's variable alone.
  uint32_t vnum = 7;
  std::vector<std::string> log = LogOf([&] {
    box.SetItemData(5, Item(1, 1));
    box.SetMallItemData(5, Item(1, 1));
    box.DelItemData(5);
    // The largest index appears as -1 in the expected log, because the message prints the index as
    // a signed number.
    box.DelMallItemData(4294967295u);
    EXPECT_FALSE(box.GetItemData(5, &item));
    EXPECT_FALSE(box.GetMallItemData(6, &item));
    EXPECT_FALSE(box.GetSlotItemID(5, &vnum));
    EXPECT_FALSE(box.GetMallSlotItemID(5, &vnum));
  });
  EXPECT_EQ(vnum, 7u);
  EXPECT_EQ(log, (std::vector<std::string>{
                     "CPythonSafeBox::SetItemData(dwSlotIndex=5) - Strange slot index",
                     "CPythonSafeBox::SetMallItemData(dwSlotIndex=5) - Strange slot index",
                     "CPythonSafeBox::DelItemData(dwSlotIndex=5) - Strange slot index",
                     "CPythonSafeBox::DelMallItemData(dwSlotIndex=-1) - Strange slot index",
                     "CPythonSafeBox::GetItemData(dwSlotIndex=5) - Strange slot index",
                     "CPythonSafeBox::GetMallItemData(dwSlotIndex=6) - Strange slot index",
                     "CPythonSafeBox::GetSlotItemID(dwSlotIndex=5) - Strange slot index",
                     "CPythonSafeBox::GetMallSlotItemID(dwSlotIndex=5) - Strange slot index"}));
  // Writing past the end must not make the storage grow: it still has its five slots.
  EXPECT_EQ(box.GetCurrentSafeboxSize(), 5u);
}

TEST(SafeBox, ModuleFromScripts) {
  PythonHarnessInitialize();
  ASSERT_NE(initsafebox(), nullptr);
  // Has to exist before the script runs, because the module's functions work on this box and its
  // contents.
  CPythonSafeBox box;
  box.ResizeSafeBox(2);
  SInventoryItemRecord potion = Item(27001, 200);
  potion.flags = 0x44;
  potion.alSockets[1] = -3;
  potion.aAttr[0] = {5, 300};
  potion.aAttr[6] = {9, -1};
  box.SetItemData(9, potion);
  // Fits an unsigned 32-bit number but not a signed one, so a module returning it as signed would
  // give a negative amount.
  box.SetSafeBoxMoney(4000000000ull);
  box.ResizeMall(1);
  SInventoryItemRecord sword = Item(10, 1);
  sword.alSockets[2] = 28030;
  sword.aAttr[3] = {71, 15};
  box.SetMallItemData(4, sword);

  // The script runs inside the capture so that its refused lookups can be compared below. The
  // safebox ends at slot 9 and the mall at slot 4, which makes 10 and 5 the first slots out of
  // range.
  std::vector<std::string> log = LogOf([&] {
    const ::testing::AssertionResult result =
        RunPythonTestScript(std::string(QV_FEATURES_TEST_SCRIPTS) + "/safebox_module_test.py");
    EXPECT_TRUE(result) << result.message();
  });
  // The script's out-of-range slots, each reported once.
  EXPECT_EQ(
      log, (std::vector<std::string>{"CPythonSafeBox::GetItemData(dwSlotIndex=10) - Strange slot index",
                                     "CPythonSafeBox::GetItemData(dwSlotIndex=-1) - Strange slot index",
                                     "CPythonSafeBox::GetItemData(dwSlotIndex=10) - Strange slot index",
                                     "CPythonSafeBox::GetMallItemData(dwSlotIndex=5) - Strange slot index",
                                     "CPythonSafeBox::GetMallItemData(dwSlotIndex=5) - Strange slot index"}));
}
