// The game phase's trade, shop, private-shop sign, sash window and fishing packets read by the stream
// into the real trade, shop and sash managers, the player and real characters, and the same packets
// from a server that names slots that do not exist or sizes its shop packets wrongly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "UserInterface/NetworkGameLayer.h"
#include "UserInterface/network/PythonNetworkStream.h"
#include "UserInterface/tests/ScriptRecorder.h"
#include "actor/RaceData.h"
#include "character/tests/CharacterTestSupport.h"
#include "core/Timer.h"
#include "features/PythonAcce.h"
#include "features/PythonExchange.h"
#include "features/PythonShop.h"
#include "platform/os/Clock.h"
#include "player/PythonPlayer.h"
#include "tests/fake_peer/FakePeer.h"
#include "tests/fake_peer/NetworkStreamTestAccess.h"
#include "tests/fake_peer/RecordingGameLayer.h"
#include "tests/python_harness/PythonHarness.h"

using fake_peer::Bytes;
using fake_peer::PacketWriter;

namespace commerce_packet_test {

using character_test::CCharacterFixture;
using script_recorder::Calls;
using script_recorder::MakeRecorder;

constexpr uint32_t kMainVID = 500, kPartnerVID = 600;
constexpr uint32_t kFish = 27803, kRod = 27400;

PacketWriter& U64(PacketWriter& w, uint64_t v) { return w.U32(uint32_t(v)).U32(uint32_t(v >> 32)); }

// The trade packet: sub-header, side, argument, trade position, count, inventory cell, sockets,
// attributes (each a type and a value).
Bytes Exchange(uint8_t sub, bool own, uint64_t argument, uint16_t tradePosition = 0, uint32_t count = 0,
               uint16_t inventoryCell = 0, uint32_t socket1 = 0, uint8_t attributeType = 0,
               int16_t attributeValue = 0) {
  PacketWriter w;
  w.U8(42).U8(sub).U8(own ? 1 : 0);
  U64(w, argument).U8(1).U16(tradePosition).U32(count).U8(1).U16(inventoryCell);
  w.U32(0).U32(socket1).U32(0);
  for (int i = 0; i < 7; ++i) w.U8(i == 2 ? attributeType : 0).U16(i == 2 ? uint16_t(attributeValue) : 0);
  return w.Get();
}

// One shop slot of 47 bytes.
Bytes Slot(uint32_t vnum, int64_t price = 0, uint8_t count = 1, uint32_t socket2 = 0) {
  PacketWriter w;
  w.U32(vnum);
  U64(w, uint64_t(price)).U8(count).U8(0).U32(0).U32(0).U32(socket2).Zeros(21);
  return w.Get();
}

// A shop packet of the sub-header with the payload, its size field counting both.
Bytes Shop(uint8_t sub, const Bytes& payload = {}) {
  PacketWriter w;
  w.U8(38).U16(0).U8(sub).Raw(payload).PatchSize16(1);
  return w.Get();
}

Bytes ShopStart(uint32_t owner, uint32_t firstVnum) {
  PacketWriter w;
  w.U32(owner);
  for (int i = 0; i < 40; ++i) w.Raw(Slot(i == 0 ? firstVnum : i == 39 ? 39 : 0, 100 + i));
  return Shop(0, w.Get());
}

// A shop with tabs: the count byte, then per tab its name, coin and 40 slots.
Bytes ShopWithTabs(uint32_t owner, uint8_t countByte, const std::vector<std::string>& names) {
  PacketWriter w;
  w.U32(owner).U8(countByte);
  for (size_t t = 0; t < names.size(); ++t) {
    w.Raw(fake_peer::TextField(names[t], 32)).U8(uint8_t(t));
    for (int i = 0; i < 40; ++i) w.Raw(Slot(i == 1 ? uint32_t(1000 + t) : 0, 7));
  }
  return Shop(10, w.Get());
}

Bytes Sign(uint32_t vid, const std::string& text) {
  return PacketWriter().U8(39).U32(vid).Raw(fake_peer::TextField(text, 33)).Get();
}

Bytes Acce(uint8_t sub, uint8_t flag, uint32_t price, uint8_t slot, uint8_t window = 0, uint16_t cell = 0,
           uint32_t value3 = 0) {
  return PacketWriter()
      .U8(215)
      .U8(sub)
      .U8(flag)
      .U32(price)
      .U8(slot)
      .U8(window)
      .U16(cell)
      .U32(11)
      .U32(22)
      .U32(value3)
      .Get();
}

Bytes Fishing(uint8_t sub, uint32_t vid, uint8_t direction = 0) {
  return PacketWriter().U8(89).U8(sub).U32(vid).U8(direction).Get();
}

class CommercePackets : public testing::Test, public CCharacterFixture {
 protected:
  void SetUp() override {
    PythonHarnessInitialize();
    // The program clock stands still: the game phase's deferred redraws and budgets do not depend on
    // how long a step takes.
    os::OverrideMonotonicCounter([] { return int64_t(500000); }, 1000);
    XJTimer_ResetForTest();
    CPythonNetworkStream::ResetRefreshTimeForTest();
    SetNetworkGameLayer(&layer);
    player = std::make_unique<CPythonPlayer>();
    exchange = std::make_unique<CPythonExchange>();
    shop = std::make_unique<CPythonShop>();
    acce = std::make_unique<CPythonAcce>();
    stream = std::make_unique<CPythonNetworkStream>();
    stream->SetRecvBufferSize(32 * 1024);
    game = MakeRecorder();
    stream->SetPhaseWindow(CPythonNetworkStream::PHASE_WINDOW_GAME, game);
    stream->EnterGamePhase();
    player->SetMainCharacterIndex(kMainVID);
    player->SetName("Aldren");
    player->SetStatus(CPythonPlayer::POINT_LEVEL, 42);
    Receive({});  // the redraw the game phase asks for as it begins
  }
  void TearDown() override {
    stream.reset();
    acce.reset();
    shop.reset();
    exchange.reset();
    player.reset();
    Py_XDECREF(game);
    SetNetworkGameLayer(nullptr);
    os::RestoreSystemClocks();
    XJTimer_ResetForTest();
  }
  // Feeds the packets and runs packet passes until they are used up; returns the game window's calls of
  // these passes.
  std::vector<std::string> Receive(const std::vector<Bytes>& packets) {
    const size_t before = Calls(game).size();
    CPythonNetworkStream::ResetRefreshTimeForTest();
    for (const Bytes& p : packets)
      EXPECT_TRUE(CNetworkStreamTestAccess::FeedReceived(*stream, p.data(), int(p.size())));
    for (int i = 0; i < 20; ++i) CNetworkStreamTestAccess::ProcessPackets(*stream);
    EXPECT_EQ(stream->GetRecvBytes(), 0);
    const std::vector<std::string> calls = Calls(game);
    return std::vector<std::string>(calls.begin() + std::ptrdiff_t(before), calls.end());
  }
  // Receive with the error log read back.
  std::vector<std::string> ReceiveLogged(const std::vector<Bytes>& packets, std::string* log) {
    ::testing::internal::CaptureStderr();
    std::vector<std::string> calls = Receive(packets);
    *log = ::testing::internal::GetCapturedStderr();
    return calls;
  }
  static bool Has(const std::vector<std::string>& calls, const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  }
  CInstanceBase* CreateNamed(uint32_t vid, const std::string& name, uint32_t level) {
    CInstanceBase::SCreateData data = Record(vid, CInstanceBase::TYPE_PC, kPlayerRace);
    data.name = name;
    data.level = level;
    return manager->CreateInstance(data);
  }
  // An item of the table with the name the player sees: one that fills its whole field has no end mark.
  void AddNamedItem(uint32_t vnum, uint8_t type, const std::string& name) {
    TItemProtoRecord record{};
    record.dwVnum = vnum;
    record.bType = type;
    std::memcpy(record.szLocaleName, name.data(), std::min(name.size(), sizeof(record.szLocaleName)));
    items.MakeItemData(vnum)->SetItemTableData(record);
  }
  // The fishing motions, made from one motion file the fixture's race has.
  void AddFishingMotions() {
    CRaceData* data = nullptr;
    ASSERT_TRUE(races->GetRaceDataPointer(kPlayerRace, &data));
    const std::string file = std::string(kFolder) + "m" + std::to_string(MOTION_MODE_GENERAL) + "_37_0.msa";
    for (uint16_t motion : {uint16_t(MOTION_FISHING_THROW), uint16_t(27), uint16_t(28), uint16_t(29),
                            uint16_t(30), uint16_t(MOTION_FISHING_FAIL)})
      ASSERT_NE(data->RegisterMotionData(MOTION_MODE_GENERAL, motion, file.c_str(), 100), nullptr);
    files.Settle();
  }

  CRecordingGameLayer layer;
  std::unique_ptr<CPythonPlayer> player;
  std::unique_ptr<CPythonExchange> exchange;
  std::unique_ptr<CPythonShop> shop;
  std::unique_ptr<CPythonAcce> acce;
  std::unique_ptr<CPythonNetworkStream> stream;
  PyObject* game = nullptr;
};

TEST_F(CommercePackets, ATradeOpensWithBothSides) {
  ASSERT_NE(CreateNamed(kPartnerVID, "Tamsin", 17), nullptr);
  std::vector<std::string> calls = Receive({Exchange(0, true, kPartnerVID)});
  EXPECT_TRUE(exchange->IsTradeOpen());
  EXPECT_STREQ(exchange->GetOwnSide().name, "Aldren");
  EXPECT_EQ(exchange->GetOwnSide().level, 42u);
  EXPECT_STREQ(exchange->GetOtherSide().name, "Tamsin");
  EXPECT_EQ(exchange->GetOtherSide().level, 17u);
  EXPECT_EQ(calls, std::vector<std::string>{"StartExchange()"});

  // A partner out of view: the other side's name and level stay as they were, the rest starts anew.
  exchange->SetOtherSideElk(50);
  exchange->ResetTrading();
  calls = Receive({Exchange(0, false, 999)});
  EXPECT_TRUE(exchange->IsTradeOpen());
  EXPECT_STREQ(exchange->GetOtherSide().name, "");
  EXPECT_EQ(exchange->GetOtherSide().money, 0u);
  EXPECT_EQ(calls, std::vector<std::string>{"StartExchange()"});
}

TEST_F(CommercePackets, TheTradeFollowsTheServer) {
  Receive({Exchange(0, true, kPartnerVID)});
  const CPythonExchange::SExchangeSide& own = exchange->GetOwnSide();
  const CPythonExchange::SExchangeSide& other = exchange->GetOtherSide();

  // Only the player's own item names the inventory cell it came from; the count is the low byte.
  std::vector<std::string> calls = Receive({Exchange(1, true, 27001, 3, 0x105, 44, 77, 5, -9)});
  EXPECT_EQ(own.itemVnum[3], 27001u);
  EXPECT_EQ(own.itemCount[3], 5);
  EXPECT_EQ(own.itemSockets[3][1], 77u);
  EXPECT_EQ(own.itemAttributes[3][2].type, 5);
  EXPECT_EQ(own.itemAttributes[3][2].value, -9);
  EXPECT_EQ(calls, (std::vector<std::string>{"AddExchangeItemSlotIndex(44,)", "RefreshInventory()",
                                             "RefreshExchange()"}));
  calls = Receive({Exchange(1, false, 10, 11, 1, 44, 8)});
  EXPECT_EQ(other.itemVnum[11], 10u);
  EXPECT_EQ(other.itemSockets[11][1], 8u);
  EXPECT_FALSE(Has(calls, "AddExchangeItemSlotIndex(44,)"));
  EXPECT_TRUE(Has(calls, "RefreshExchange()"));

  // Removing takes the low byte of the argument and keeps the sockets.
  calls = Receive({Exchange(2, true, 0x103)});
  EXPECT_EQ(own.itemVnum[3], 0u);
  EXPECT_EQ(own.itemSockets[3][1], 77u);
  EXPECT_TRUE(Has(calls, "RefreshInventory()"));

  Receive({Exchange(3, false, 0x123456789ull), Exchange(4, true, 0x100), Exchange(4, false, 1)});
  EXPECT_EQ(other.money, 0x123456789ull);
  EXPECT_EQ(own.accepted, 0);
  EXPECT_EQ(other.accepted, 1);

  // Notices of refusals and sub-headers past the last change nothing.
  calls =
      Receive({Exchange(6, true, 0), Exchange(7, true, 0), Exchange(8, true, 0), Exchange(255, false, 0)});
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(exchange->IsTradeOpen());

  // Trade positions past the twelve slots change nothing.
  const CPythonExchange::SExchangeSide ownBefore = own, otherBefore = other;
  Receive(
      {Exchange(1, true, 11, 12, 1, 5, 9), Exchange(1, false, 11, 0xFFFF, 1, 5, 9), Exchange(2, false, 200)});
  for (const auto& [after, before] : {std::pair(&own, &ownBefore), std::pair(&other, &otherBefore)}) {
    EXPECT_TRUE(std::equal(std::begin(after->itemVnum), std::end(after->itemVnum), before->itemVnum));
    EXPECT_TRUE(std::equal(std::begin(after->itemCount), std::end(after->itemCount), before->itemCount));
    EXPECT_EQ(std::memcmp(after->itemSockets, before->itemSockets, sizeof(before->itemSockets)), 0);
  }

  calls = Receive({Exchange(5, true, 0)});
  EXPECT_FALSE(exchange->IsTradeOpen());
  EXPECT_EQ(calls, (std::vector<std::string>{"EndExchange()", "RefreshInventory()"}));
}

TEST_F(CommercePackets, TheShopWindowIsFilledFromTheServer) {
  std::vector<std::string> calls = Receive({ShopStart(0x7001, 27001)});
  const TShopSlotData* slot = nullptr;
  ASSERT_TRUE(shop->GetSlotItemData(0, &slot));
  EXPECT_EQ(uint32_t{slot->vnum}, 27001u);
  EXPECT_EQ(int64_t{slot->price}, 100);
  ASSERT_TRUE(shop->GetSlotItemData(39, &slot));
  EXPECT_EQ(uint32_t{slot->vnum}, 39u);
  EXPECT_EQ(int64_t{slot->price}, 139);
  EXPECT_EQ(shop->GetTabCount(), 1);
  EXPECT_EQ(calls, std::vector<std::string>{"StartShop(28673,)"});

  // Two tabs carry 5 + 2 x 1913 payload bytes.
  const Bytes tabs = ShopWithTabs(0x7001, 2, {"Arms", "Potions"});
  ASSERT_EQ(tabs.size(), 4u + 5u + 2u * 1913u);
  calls = Receive({tabs});
  EXPECT_EQ(shop->GetTabCount(), 2);
  EXPECT_STREQ(shop->GetTabName(0), "Arms");
  EXPECT_STREQ(shop->GetTabName(1), "Potions");
  EXPECT_EQ(shop->GetTabCoinType(1), 1);
  ASSERT_TRUE(shop->GetTabSlotItemData(1, 1, &slot));
  EXPECT_EQ(uint32_t{slot->vnum}, 1001u);
  ASSERT_TRUE(shop->GetSlotItemData(0, &slot));
  EXPECT_EQ(uint32_t{slot->vnum}, 0u);  // the earlier shop is gone
  EXPECT_EQ(calls, std::vector<std::string>{"StartShop(28673,)"});

  PacketWriter update;
  update.U8(41).Raw(Slot(11200, 900, 2, 5));
  calls = Receive({Shop(2, update.Get())});
  ASSERT_TRUE(shop->GetTabSlotItemData(1, 1, &slot));
  EXPECT_EQ(uint32_t{slot->vnum}, 11200u);
  EXPECT_EQ(int{slot->count}, 2);
  EXPECT_EQ(uint32_t{slot->alSockets[2]}, 5u);
  EXPECT_EQ(calls, std::vector<std::string>{"RefreshShop()"});

  calls = Receive({Shop(3, PacketWriter().U32(1234).Get()), Shop(1)});
  EXPECT_EQ(calls, (std::vector<std::string>{"SetShopSellingPrice(1234,)", "EndShop()"}));

  const struct {
    uint8_t sub;
    const char* word;
  } errors[] = {{5, "NOT_ENOUGH_MONEY"},
                {6, "SOLDOUT"},
                {7, "INVENTORY_FULL"},
                {8, "INVALID_POS"},
                {11, "NOT_ENOUGH_MONEY_EX"}};
  for (const auto& e : errors)
    EXPECT_EQ(Receive({Shop(e.sub)}),
              std::vector<std::string>{"OnShopError('" + std::string(e.word) + "',)"});

  // Sub-headers that name nothing are logged and passed over.
  for (uint8_t sub : {4, 9, 12, 255}) {
    std::string log;
    EXPECT_TRUE(ReceiveLogged({Shop(sub, Bytes(3, 1))}, &log).empty()) << int(sub);
    EXPECT_NE(log.find("CPythonNetworkStream::RecvShopPacket: Unknown subheader"), std::string::npos) << log;
  }
}

// A lying server: shop packets whose length disagrees with what they carry are refused whole (the shop
// keeps what it had), slots past the shop change nothing, and the packet after each is still read.
TEST_F(CommercePackets, HostileShopPackets) {
  Receive({ShopStart(0x7001, 27001)});
  Bytes start = ShopStart(0x7001, 11);
  Bytes shortStart(start.begin(), start.end() - 1), longStart = start;
  shortStart[1] = uint8_t(shortStart.size()), shortStart[2] = uint8_t(shortStart.size() >> 8);
  longStart.push_back(0);
  longStart[1] = uint8_t(longStart.size()), longStart[2] = uint8_t(longStart.size() >> 8);
  Bytes fourTabs = ShopWithTabs(0x7001, 4, {"a", "b", "c"});
  Bytes claimsTwoCarriesOne = ShopWithTabs(0x7001, 2, {"a"});
  Bytes tabsWithoutCount = Shop(10, PacketWriter().U32(1).Get());
  PacketWriter farSlot;
  farSlot.U8(200).Raw(Slot(11));
  const struct {
    const char* what;
    Bytes packet;
    bool refreshes = false;
  } cases[] = {
      {"a shop one byte short", shortStart},
      {"a shop one byte long", longStart},
      {"four tabs announced, three sent", fourTabs},
      {"two tabs announced, one sent", claimsTwoCarriesOne},
      {"tabs without their count", tabsWithoutCount},
      {"an update without its slot", Shop(2, PacketWriter().U8(3).Get())},
      {"a price of two bytes", Shop(3, PacketWriter().U16(5).Get())},
      {"an end with a payload", Shop(1, Bytes(1, 0))},
      {"an error with a payload", Shop(6, Bytes(2, 0))},
      {"an update of a slot past the shop", Shop(2, farSlot.Get()), true},
  };
  for (const auto& c : cases) {
    const std::vector<std::string> calls = Receive({c.packet, Shop(3, PacketWriter().U32(9).Get())});
    std::vector<std::string> expected = {"SetShopSellingPrice(9,)"};  // the next packet was read
    if (c.refreshes) expected.insert(expected.begin(), "RefreshShop()");
    EXPECT_EQ(calls, expected) << c.what;
    const TShopSlotData* slot = nullptr;
    ASSERT_TRUE(shop->GetSlotItemData(0, &slot)) << c.what;
    EXPECT_EQ(uint32_t{slot->vnum}, 27001u) << c.what;
    EXPECT_EQ(shop->GetTabCount(), 1) << c.what;
  }
}

TEST_F(CommercePackets, PrivateShopSignsComeAndGo) {
  const struct {
    const char* what;
    uint32_t vid;
    std::string text;
    const char* call;
    bool markBefore, markAfter;
  } cases[] = {
      {"another's shop opens", 7, "Cheap", "BINARY_PrivateShop_Appear(7, 'Cheap')", false, false},
      {"another's shop closes", 7, "", "BINARY_PrivateShop_Disappear(7,)", true, true},
      {"the player's shop opens", kMainVID, "Mine", "BINARY_PrivateShop_Appear(500, 'Mine')", false, true},
      {"the player's shop closes", kMainVID, "", "BINARY_PrivateShop_Disappear(500,)", true, false},
  };
  for (const auto& c : cases) {
    if (c.markBefore)
      player->MarkPrivateShopOpen();
    else
      player->MarkPrivateShopClosed();
    EXPECT_EQ(Receive({Sign(c.vid, c.text)}), std::vector<std::string>{c.call}) << c.what;
    EXPECT_EQ(player->IsOpenPrivateShop(), c.markAfter) << c.what;
  }
  // A sign that fills its whole field ends there.
  const std::vector<std::string> calls = Receive({Sign(8, std::string(40, 's'))});
  EXPECT_EQ(calls, std::vector<std::string>{"BINARY_PrivateShop_Appear(8, '" + std::string(33, 's') + "')"});
}

TEST_F(CommercePackets, TheSashWindowFollowsTheServer) {
  using P = CPythonAcce::SItemPosition;
  auto material = [&](uint8_t slot) {
    P p;
    acce->GetMaterial(slot, &p);
    return std::pair<int, int>(p.windowType, p.cell);
  };
  const struct {
    const char* what;
    Bytes packet;
    std::vector<std::string> calls;
    std::pair<int, int> slot0, slot1;
    int32_t price;
  } steps[] = {
      {"open", Acce(0, 1, 0, 0), {"ActAcce(1, 1)"}, {0, 0}, {0, 0}, 0},
      {"first material, from any window", Acce(2, 1, 500, 0, 2, 7), {"ActAcce(3, 1)"}, {1, 7}, {0, 0}, 500},
      {"second material shows the result",
       Acce(2, 0, 800, 1, 1, 9),
       {"AlertAcce(0,)", "ActAcce(3, 0)"},
       {1, 7},
       {1, 9},
       500},
      {"removing the second", Acce(3, 1, 600, 1), {"ActAcce(4, 1)"}, {1, 7}, {0, 0}, 600},
      {"second again", Acce(2, 1, 700, 1, 1, 9), {"AlertAcce(1,)", "ActAcce(3, 1)"}, {1, 7}, {1, 9}, 600},
      {"removing the first empties both", Acce(3, 1, 650, 0), {"ActAcce(4, 1)"}, {0, 0}, {0, 0}, 650},
      {"second alone", Acce(2, 1, 0, 1, 1, 9), {"AlertAcce(1,)", "ActAcce(3, 1)"}, {0, 0}, {1, 9}, 650},
      {"first again", Acce(2, 1, 300, 0, 1, 4), {"ActAcce(3, 1)"}, {1, 4}, {1, 9}, 300},
      {"combined, the first kept", Acce(4, 1, 100, 0, 0, 0, 0), {"ActAcce(4, 1)"}, {1, 4}, {0, 0}, 100},
      {"second once more", Acce(2, 1, 0, 1, 1, 9), {"AlertAcce(1,)", "ActAcce(3, 1)"}, {1, 4}, {1, 9}, 100},
      {"combined, both used", Acce(4, 1, 90, 0, 0, 0, 1), {"ActAcce(4, 1)"}, {0, 0}, {0, 0}, 90},
      {"a slot past the two", Acce(2, 1, 5, 7, 1, 3), {"ActAcce(3, 1)"}, {0, 0}, {0, 0}, 90},
      {"close", Acce(1, 0, 0, 0), {"ActAcce(2, 0)"}, {0, 0}, {0, 0}, 0},
  };
  for (const auto& s : steps) {
    EXPECT_EQ(Receive({s.packet}), s.calls) << s.what;
    EXPECT_EQ(material(0), s.slot0) << s.what;
    EXPECT_EQ(material(1), s.slot1) << s.what;
    EXPECT_EQ(acce->GetPrice(), s.price) << s.what;
  }
  Receive({Acce(2, 1, 0, 1, 1, 9, 33)});
  EXPECT_EQ(std::vector<uint32_t>(acce->GetResultItem(), acce->GetResultItem() + 3),
            (std::vector<uint32_t>{11, 22, 33}));

  std::string log;
  EXPECT_TRUE(ReceiveLogged({Acce(5, 1, 0, 0)}, &log).empty());
  EXPECT_NE(log.find("CPythonNetworkStream::RecvAccePacket: unknown subheader 5"), std::string::npos) << log;
}

TEST_F(CommercePackets, FishingPlaysOutOnTheCharacters) {
  AddFishingMotions();
  CInstanceBase* self = CreateNamed(kMainVID, "Aldren", 42);
  CInstanceBase* other = CreateNamed(kPartnerVID, "Tamsin", 17);
  ASSERT_TRUE(self && other);
  ASSERT_TRUE(manager->SetMainInstance(kMainVID));
  AddNamedItem(kFish, CItemData::ITEM_TYPE_FISH, "Carp");
  AddNamedItem(kRod, CItemData::ITEM_TYPE_ROD, "Old Boot Rod");
  auto queued = [](CInstanceBase* instance) {
    std::vector<uint32_t> out;
    for (const auto& node : instance->GetActorInstance().GetMotionQueue())
      out.push_back((node.key >> 8) & 0xFFFF);
    return out;
  };

  // The throw, then the waiting loop, facing the direction in steps of 5 degrees.
  EXPECT_TRUE(Receive({Fishing(0, kMainVID, 18)}).empty());
  EXPECT_EQ(queued(self), (std::vector<uint32_t>{MOTION_FISHING_THROW, 27}));
  Frames(1.0f);
  ASSERT_TRUE(self->IsFishing());
  EXPECT_NEAR(self->GetActorInstance().GetTargetRotation(), 90.0f, 0.01f);

  // A catch notice while the line is out, and a bite.
  EXPECT_EQ(Receive({Fishing(5, kFish)}), std::vector<std::string>{"OnFishingNotify(1, 'Carp')"});
  self->GetActorInstance().ClearMotionQueue();
  Receive({Fishing(2, kMainVID)});
  EXPECT_EQ(queued(self), (std::vector<uint32_t>{29, 27}));

  // A bite or a stop for a character that is not fishing does nothing.
  other->GetActorInstance().ClearMotionQueue();
  Receive({Fishing(2, kPartnerVID), Fishing(1, kPartnerVID)});
  EXPECT_TRUE(queued(other).empty());

  // A failure is told only for the player's own character.
  EXPECT_TRUE(Receive({Fishing(4, kPartnerVID)}).empty());
  EXPECT_EQ(Receive({Fishing(4, kMainVID)}), std::vector<std::string>{"OnFishingFailure()"});

  // After the line is in, a catch notice says the catch was made; an item that is no fish says so.
  Frames(1.0f);
  ASSERT_FALSE(self->IsFishing());
  EXPECT_EQ(Receive({Fishing(5, kRod)}), std::vector<std::string>{"OnFishingSuccess(0, 'Old Boot Rod')"});
  EXPECT_EQ(Receive({Fishing(5, 0)}), std::vector<std::string>{"OnFishingNotifyUnknown()"});

  // Items the table does not know, characters out of view and sub-headers past the last: nothing.
  for (const Bytes& packet : {Fishing(5, 31337), Fishing(0, 404), Fishing(3, 404), Fishing(4, 404),
                              Fishing(6, kMainVID), Fishing(255, kMainVID)})
    EXPECT_TRUE(Receive({packet}).empty()) << int(packet[1]);
}

}  // namespace commerce_packet_test
