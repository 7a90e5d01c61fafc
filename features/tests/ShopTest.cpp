/*
 * Checks the shop's tab and slot bounds, its open and reset state, and the private-shop stock up
 * to the packet it sends. Rejected calls are judged by the log lines LogOf collects, compared
 * whole and in order, so a changed wording or an extra line fails too. Packets end in a recording
 * sender that is set before the shop is built. The last test drives the module from a Python
 * script and then reads what reached that sender.
 */
#include <gtest/gtest.h>

#include "core/PythonUtils.h"
#include "features/PythonShopModule.h"
#include "features/tests/CommerceTestSupport.h"
#include "tests/TestPaths.h"
#include "tests/python_harness/PythonHarness.h"

using commercetest::LogOf;

namespace {

TShopSlotData Slot(uint32_t vnum, int64_t price, uint8_t count) {
  TShopSlotData slot;
  slot.vnum = vnum;
  slot.price = price;
  slot.count = count;
  return slot;
}

const char* const kTabLine = "Out of Index. tabIdx(%d) must be less than 3.";

std::string TabLine(int tab) {
  char text[128];
  std::snprintf(text, sizeof(text), kTabLine, tab);
  return text;
}

}  // namespace

TEST(Shop, TabCountFromTheServerIsHeldToTheThreeTabs) {
  CPythonShop shop;
  struct SCase {
    uint8_t count;
    uint8_t held;
  };
  // Counts outside the range are clamped, not refused: 0 becomes 1, while 4 and 255 become 3.
  for (const SCase& c : {SCase{0, 1}, SCase{1, 1}, SCase{2, 2}, SCase{3, 3}, SCase{4, 3}, SCase{255, 3}}) {
    shop.SetTabCount(c.count);
    EXPECT_EQ(shop.GetTabCount(), c.held) << int(c.count);
  }
  // With the count held at 3, no tab-level call reaches past the three tabs.
  std::vector<std::string> log = LogOf([&] {
    // Four rejected calls give four lines in call order, setters and getters alike. The getters
    // also return a value that means no tab: null for the name, 255 for the coin type.
    shop.SetTabTitle(3, "fourth");
    shop.SetTabCurrency(200, 1);
    EXPECT_EQ(shop.GetTabName(3), nullptr);
    EXPECT_EQ(shop.GetTabCoinType(254), 255);
  });
  EXPECT_EQ(log, (std::vector<std::string>{TabLine(3), TabLine(200), TabLine(3), TabLine(254)}));
  shop.SetTabTitle(2, "third");
  shop.SetTabCurrency(2, CPythonShop::SHOP_COIN_TYPE_SECONDARY_COIN);
  EXPECT_STREQ(shop.GetTabName(2), "third");
  EXPECT_EQ(shop.GetTabCoinType(2), CPythonShop::SHOP_COIN_TYPE_SECONDARY_COIN);
}

TEST(Shop, TabChecksFollowTheTabCountSlotChecksTheThreeTabs) {
  CPythonShop shop;
  shop.SetTabCount(2);
  // With a count of 2 the valid indices for tab-level calls are 0 and 1.
  std::vector<std::string> log = LogOf([&] { EXPECT_EQ(shop.GetTabName(2), nullptr); });
  EXPECT_EQ(log, (std::vector<std::string>{TabLine(2)}));

  log = LogOf([&] {
    // A flat position is tab × 40 + cell: 41 lands in tab 1, cell 1, and 120 would be tab 3, which
    // is reported as a tab error. Cell 40 of tab 0 is refused rather than carried over into tab 1.
    // The write to tab 2 passes without a line although the tab count is 2.
    shop.SetTabSlotItem(2, 0, Slot(10, 5, 1));
    shop.SetSlotItem(41, Slot(11, 6, 2));
    shop.SetSlotItem(120, Slot(12, 7, 3));
    shop.SetTabSlotItem(0, 40, Slot(13, 8, 4));
    shop.SetTabSlotItem(3, 0, Slot(14, 9, 5));
  });
  EXPECT_EQ(log,
            (std::vector<std::string>{
                TabLine(3), "Out of Index. tabIdx(0) must be less than 3. dwSlotPos(40) must be less than 40",
                "Out of Index. tabIdx(3) must be less than 3. dwSlotPos(0) must be less than 40"}));
  const TShopSlotData* slot = nullptr;
  ASSERT_TRUE(shop.GetSlotItemData(80, &slot));
  EXPECT_EQ(uint32_t{slot->vnum}, 10u);
  ASSERT_TRUE(shop.GetTabSlotItemData(1, 1, &slot));
  EXPECT_EQ(uint32_t{slot->vnum}, 11u);
  log = LogOf([&] { EXPECT_FALSE(shop.GetSlotItemData(120, &slot)); });
  EXPECT_EQ(log, (std::vector<std::string>{TabLine(3)}));
}

TEST(Shop, FlagsAndReset) {
  CPythonShop shop;
  shop.Open(1, 1);
  EXPECT_EQ(shop.IsShopOpen() + shop.IsPrivateShop() + shop.IsMainPlayerPrivateShop(), 3);
  shop.SetTabCount(3);
  shop.SetSlotItem(0, Slot(10, 5, 1));
  shop.AddPrivateShopItemStock(SItemSlotPos(INVENTORY, 4), 0, 100);
  shop.Close();
  EXPECT_EQ(shop.IsShopOpen() + shop.IsPrivateShop() + shop.IsMainPlayerPrivateShop(), 0);
  // Closing keeps the tabs and the stock; a reset drops both.
  const TShopSlotData* slot = nullptr;
  ASSERT_TRUE(shop.GetSlotItemData(0, &slot));
  EXPECT_EQ(uint32_t{slot->vnum}, 10u);
  EXPECT_EQ(shop.GetPrivateShopItemPrice(SItemSlotPos(INVENTORY, 4)), 100u);
  // Opened again so that the reset is seen to close the shop as well.
  shop.Open(1, 0);
  shop.ResetTabs();
  EXPECT_EQ(shop.IsShopOpen(), 0);
  EXPECT_EQ(shop.GetTabCount(), 1);
  ASSERT_TRUE(shop.GetSlotItemData(0, &slot));
  EXPECT_EQ(uint32_t{slot->vnum}, 0u);
  EXPECT_EQ(shop.GetPrivateShopItemPrice(SItemSlotPos(INVENTORY, 4)), 0u);
}

TEST(Shop, PrivateShopStockIsSentByDisplayPosition) {
  CPythonShop shop;
  commercetest::CRecordingShopSender sender;
  shop.SetPacketSender(&sender);
  // The stock goes in at display positions 5, 1, 3, 1, 3 and 8, so the ascending order expected
  // below must come from the shop.
  shop.AddPrivateShopItemStock(SItemSlotPos(INVENTORY, 7), 5, 500);
  shop.AddPrivateShopItemStock(SItemSlotPos(INVENTORY, 2), 1, 100);
  shop.AddPrivateShopItemStock(SItemSlotPos(DRAGON_SOUL_INVENTORY, 0), 3, 300);
  shop.AddPrivateShopItemStock(SItemSlotPos(INVENTORY, 2), 1, 150);  // the same cell again: one entry
  shop.AddPrivateShopItemStock(SItemSlotPos(INVENTORY, 9), 3, 350);
  shop.AddPrivateShopItemStock(SItemSlotPos(INVENTORY, 11), 8, 800);
  shop.DelPrivateShopItemStock(SItemSlotPos(INVENTORY, 11));
  shop.DelPrivateShopItemStock(SItemSlotPos(INVENTORY, 12));
  EXPECT_EQ(shop.GetPrivateShopItemPrice(SItemSlotPos(INVENTORY, 2)), 150u);

  shop.BuildPrivateShop("My stall");
  ASSERT_EQ(sender.shops.size(), 1u);
  EXPECT_EQ(sender.names[0], "My stall");
  // Position 3 is held by two entries; INVENTORY cell 9 comes out before DRAGON_SOUL_INVENTORY
  // cell 0 although it was added later.
  std::vector<std::pair<int, uint64_t>> sent;
  for (const SPrivateShopStockItem& item : sender.shops[0])
    sent.emplace_back(item.display_pos, uint64_t{item.price});
  // Equal display positions keep the stock's order: window, then cell.
  EXPECT_EQ(sent, (std::vector<std::pair<int, uint64_t>>{{1, 150}, {3, 350}, {3, 300}, {5, 500}}));
  EXPECT_EQ(uint32_t{sender.shops[0][0].vnum}, 0u);
  EXPECT_EQ(sender.shops[0][0].pos, SItemSlotPos(INVENTORY, 2));
  // Building leaves the stock as it was.
  EXPECT_EQ(shop.GetPrivateShopItemPrice(SItemSlotPos(INVENTORY, 7)), 500u);
  // An empty stock still sends a shop, only with no items in it.
  shop.ClearPrivateShopStock();
  shop.BuildPrivateShop("empty");
  EXPECT_TRUE(sender.shops[1].empty());
}

TEST(Shop, ModuleFromScripts) {
  PythonHarnessInitialize();
  ASSERT_NE(initshop(), nullptr);
  CPythonShop shop;
  commercetest::CRecordingShopSender sender;
  shop.SetPacketSender(&sender);
  shop.SetTabCount(2);
  shop.SetTabTitle(0, "Weapons");
  shop.SetTabTitle(1, "Armour");
  shop.SetTabCurrency(1, CPythonShop::SHOP_COIN_TYPE_SECONDARY_COIN);
  // The price is above 4,294,967,295, so it would lose its upper bits in any 32-bit step on the
  // way to the script.
  TShopSlotData sword = Slot(10, 5000000000LL, 3);
  sword.alSockets[2] = 28030;
  sword.aAttr[6] = {71, -12};
  shop.SetSlotItem(41, sword);
  const ::testing::AssertionResult result =
      RunPythonTestScript(std::string(QV_FEATURES_TEST_SCRIPTS) + "/shop_module_test.py");
  EXPECT_TRUE(result) << result.message();
  ASSERT_EQ(sender.shops.size(), 1u);
  EXPECT_EQ(sender.names[0], "Stall");
  ASSERT_EQ(sender.shops[0].size(), 2u);
  EXPECT_EQ(sender.shops[0][0].pos, SItemSlotPos(INVENTORY, 3));
  // Past the signed 64-bit maximum of about 9.22 × 10^18 but below the unsigned one of about 18.45
  // × 10^18, so the price must stay unsigned the whole way.
  EXPECT_EQ(uint64_t{sender.shops[0][0].price}, 18000000000000000000ull);
  EXPECT_EQ(sender.shops[0][1].pos, SItemSlotPos(DRAGON_SOUL_INVENTORY, 1));
}
