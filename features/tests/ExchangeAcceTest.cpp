// The trade window's two sides and the sash window: slot and index checks, what deleting keeps, the
// name limit, and the sash price rules.
#include <gtest/gtest.h>

#include <string>

#include "features/PythonAcce.h"
#include "features/PythonExchange.h"

namespace {

// Slot, socket and attribute numbers are each tried at the last accepted value and at the first
// one past it: 11 and 12, 2 and 3, 6 and 7. A rejected write must change neither its own slot nor
// the neighbour in memory.
TEST(Exchange, SlotsSocketsAndAttributesOutsideTheArraysAreIgnored) {
  CPythonExchange exchange;
  exchange.SetOwnSideItem(11, 500, 2);
  exchange.SetOwnSideItem(12, 501, 3);
  exchange.SetOwnSideItemSocket(0, 2, 77);
  exchange.SetOwnSideItemSocket(0, 3, 88);
  exchange.SetOwnSideItemSocket(12, 0, 99);
  // The value -300 fits no single byte, so reading it back also shows that the sign and both bytes
  // survive.
  exchange.SetOwnSideItemAttribute(0, 6, 4, -300);
  exchange.SetOwnSideItemAttribute(0, 7, 5, 1);
  // The largest 32-bit index would turn into -1 as a signed number and slip under a plain
  // upper-bound check.
  exchange.SetOwnSideItemAttribute(1, 0xFFFFFFFFu, 5, 1);
  const CPythonExchange::SExchangeSide& self = exchange.GetOwnSide();
  EXPECT_EQ(CPythonExchange::GetItemVnum(self, 11), 500u);
  EXPECT_EQ(CPythonExchange::GetItemCount(self, 11), 2);
  EXPECT_EQ(CPythonExchange::GetItemVnum(self, 12), 0u);
  EXPECT_EQ(CPythonExchange::GetItemSocket(self, 0, 2), 77u);
  EXPECT_EQ(CPythonExchange::GetItemSocket(self, 0, 3), 0u);
  EXPECT_EQ(CPythonExchange::GetItemSocket(self, 1, 0), 0u)
      << "the socket of index 3 did not spill into slot 1";
  EXPECT_EQ(CPythonExchange::GetItemAttribute(self, 0, 6).value, -300);
  EXPECT_EQ(CPythonExchange::GetItemAttribute(self, 0, 7).type, 0);
  EXPECT_EQ(CPythonExchange::GetItemAttribute(self, 1, 0).type, 0) << "index 7 did not spill into slot 1";
  // Nothing reached the other side.
  EXPECT_EQ(CPythonExchange::GetItemVnum(exchange.GetOtherSide(), 0), 0u);
}

TEST(Exchange, DeletingKeepsSocketsAndAttributesUntilRefilled) {
  CPythonExchange exchange;
  exchange.SetOtherSideItem(3, 900, 1);
  exchange.SetOtherSideItemSocket(3, 1, 5);
  exchange.SetOtherSideItemAttribute(3, 0, 9, 12);
  // Only the vnum and the count become 0. Whoever refills the slot has to write the sockets and
  // attributes again, or the new item shows those of the old one.
  exchange.DelOtherSideItem(3);
  const CPythonExchange::SExchangeSide& target = exchange.GetOtherSide();
  EXPECT_EQ(CPythonExchange::GetItemVnum(target, 3), 0u);
  EXPECT_EQ(CPythonExchange::GetItemCount(target, 3), 0);
  EXPECT_EQ(CPythonExchange::GetItemSocket(target, 3, 1), 5u);
  EXPECT_EQ(CPythonExchange::GetItemAttribute(target, 3, 0).value, 12);
}

TEST(Exchange, NamesAreCutAt128AndResetLeavesTheFlags) {
  CPythonExchange exchange;
  // Two characters more than the limit; the comparison below also needs the terminator right
  // behind the 128th.
  const std::string longName(130, 'n');
  exchange.SetOwnSideName(longName.c_str());
  EXPECT_EQ(std::string(exchange.GetOwnSide().name), longName.substr(0, 128));
  exchange.SetOtherSideName("partner");
  // Any nonzero flag is stored as 1.
  exchange.SetOwnSideAccept(7);
  EXPECT_EQ(exchange.GetOwnSide().accepted, 1);
  exchange.StartTrading();
  exchange.SetElkMode(true);
  // Names and acceptance go, while the open trade and the elk mode stay; closing the trade takes
  // ResetTrading.
  exchange.ResetBothSides();
  EXPECT_EQ(std::string(exchange.GetOtherSide().name), "");
  EXPECT_EQ(exchange.GetOwnSide().accepted, 0);
  EXPECT_TRUE(exchange.IsTradeOpen());
  EXPECT_TRUE(exchange.GetElkMode());
  exchange.ResetTrading();
  EXPECT_FALSE(exchange.IsTradeOpen());
}

TEST(Acce, PriceFollowsAddingSlotZeroAndRemovingSlotOne) {
  CPythonAcce acce;
  CPythonAcce::SItemPosition position;
  // Each call brings its own price, so the value read back tells which call set it: 100 from
  // filling slot 0 and 400 from emptying slot 1, while 200 and 300 are passed over.
  acce.AddMaterial(100, 0, CPythonAcce::SItemPosition{5, 12});
  EXPECT_EQ(acce.GetPrice(), 100);
  ASSERT_TRUE(acce.GetMaterial(0, &position));
  EXPECT_EQ(position.windowType, 1) << "any window is stored as in use";
  EXPECT_EQ(position.cell, 12);
  acce.AddMaterial(200, 1, CPythonAcce::SItemPosition{1, 13});
  EXPECT_EQ(acce.GetPrice(), 100);
  acce.RemoveMaterial(300, 0);
  EXPECT_EQ(acce.GetPrice(), 100);
  ASSERT_TRUE(acce.GetMaterial(0, &position));
  EXPECT_EQ(position.windowType, 0);
  acce.RemoveMaterial(400, 1);
  EXPECT_EQ(acce.GetPrice(), 400);
  // Slot 2 does not exist, so neither call may touch the price.
  acce.AddMaterial(500, 2, CPythonAcce::SItemPosition{1, 1});
  acce.RemoveMaterial(600, 2);
  EXPECT_EQ(acce.GetPrice(), 400);
  EXPECT_FALSE(acce.GetMaterial(2, &position));
  acce.SetResultItem(1, 2, 3);
  acce.Clear();
  EXPECT_EQ(acce.GetPrice(), 0);
  EXPECT_EQ(acce.GetResultItem()[2], 0u);
}

}  // namespace
