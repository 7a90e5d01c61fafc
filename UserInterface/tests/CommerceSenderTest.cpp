// The item and commerce senders: the bytes each puts on the wire (also sized by the servers' decoder),
// which of them wait for a ready main character, their local refusals, the worn-equipment rules while a
// trade or a shop is open, the sounds they play, a full send buffer, and the shop's, global shop's and
// sash window's requests reaching the wire through the application's senders.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "UserInterface/NetworkGameLayer.h"
#include "UserInterface/network/CommercePacketSenders.h"
#include "UserInterface/network/PythonNetworkStream.h"
#include "UserInterface/tests/ScriptRecorder.h"
#include "actor/ItemManager.h"
#include "features/PythonExchange.h"
#include "features/PythonGlobalShop.h"
#include "features/PythonSafeBox.h"
#include "features/PythonShop.h"
#include "player/GroundItemServices.h"
#include "player/PythonPlayer.h"
#include "player/tests/GroundItemServicesStandIn.h"
#include "tests/fake_peer/FakePeer.h"
#include "tests/fake_peer/GamePackets.h"
#include "tests/fake_peer/NetworkStreamTestAccess.h"
#include "tests/fake_peer/RecordingGameLayer.h"
#include "tests/python_harness/PythonHarness.h"

using fake_peer::Bytes;
using fake_peer::PacketWriter;

namespace commerce_sender_test {

using script_recorder::Calls;
using script_recorder::MakeRecorder;
using S = CPythonNetworkStream;

// The numbers differ in byte length and value, so a truncated or swapped vnum shows on the wire:
// 27001 is 0x6979 and must appear as 79 69 00 00.
constexpr uint32_t kSword = 10, kPotion = 27001, kArmour = 11200;

// The stand-in layer with a main character that can be made to swing.
class CSwingingLayer : public CRecordingGameLayer {
 public:
  // The refusals for a swinging character hang on this answer, so a test flips the flag instead of
  // driving a real animation. It starts false, and a test that leaves it alone sees a character at
  // rest.
  bool IsMainActorAttacking() override { return attacking; }
  bool attacking = false;
};

// Ground-item services that also hear the item sounds.
class CSoundServices : public CGroundItemServicesStandIn {
 public:
  void PlayItemUseSound(uint32_t vnum) override { sounds.push_back("use " + std::to_string(vnum)); }
  void PlayItemDropSound(uint32_t vnum) override { sounds.push_back("drop " + std::to_string(vnum)); }
  // Both hooks append here in call order and nothing empties the list by itself, so a test that
  // checks several requests must clear it between them.
  std::vector<std::string> sounds;
};

// Turns text such as "0b 01 0000" into the bytes 0b 01 00 00. Spaces may stand only between pairs,
// where they group the fields for the reader; a digit left without a partner at the end is
// dropped, and a pair that does not start with a hex digit makes std::stoi throw.
Bytes Hex(const std::string& text) {
  Bytes out;
  // Comparing i + 1 with the size, rather than i with size - 1, keeps empty text from wrapping the
  // unsigned subtraction.
  for (size_t i = 0; i + 1 < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return out;
}

Bytes Zeros(size_t n) { return Bytes(n, 0); }

// Glues fields together in the order given, so an expected packet can mix hex text, padding and
// fixed-width text fields.
Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// The window is the inventory even for worn items: cell 904 below is treated as worn although its
// window is INVENTORY, so the window alone does not tell carried from worn.
SItemSlotPos Inv(uint16_t cell) { return SItemSlotPos(INVENTORY, cell); }

// Builds the game objects the senders consult (player, trade, shop, safebox) around one stream
// whose queued bytes the tests read back. The layer and the sound services are plain members that
// outlive those objects, and SetUp registers them before any of the objects is built. googletest
// makes a new fixture for each test, so bags, windows and buffers start afresh.
class CommerceSenders : public ::testing::Test {
 protected:
  void SetUp() override {
    PythonHarnessInitialize();
    SetNetworkGameLayer(&layer);
    SetGroundItemServices(&sounds);
    player = std::make_unique<CPythonPlayer>();
    exchange = std::make_unique<CPythonExchange>();
    shop = std::make_unique<CPythonShop>();
    safeBox = std::make_unique<CPythonSafeBox>();
    stream = std::make_unique<CPythonNetworkStream>();
    // Room for the largest packet sent through this stream, a private shop of 255 items: 35 + 255
    // * 17 = 4370 bytes. The full-buffer test builds its own, much smaller stream.
    stream->SetSendBufferSize(16 * 1024);
    // The fixture owns this reference and gives it up in TearDown. The recorder stands as the game
    // phase window, so a notice raised by a sender ends up in GameCalls().
    game = MakeRecorder();
    stream->SetPhaseWindow(S::PHASE_WINDOW_GAME, game);
    AddItem(kSword, CItemData::ITEM_TYPE_WEAPON);
    AddItem(kArmour, CItemData::ITEM_TYPE_ARMOR);
    AddItem(kPotion, CItemData::ITEM_TYPE_USE);
    Put(Inv(904), kSword);  // the worn weapon
    Put(Inv(3), kArmour);   // armour carried, not worn
    Put(Inv(0), kPotion);
  }
  // Takes things down in reverse: the stream goes before the objects its senders consult, and the
  // global services are unset only after the last object that could call them is gone.
  void TearDown() override {
    stream.reset();
    safeBox.reset();
    shop.reset();
    exchange.reset();
    player.reset();
    // The null-tolerant form copes with a SetUp that stopped before the recorder was made.
    Py_XDECREF(game);
    SetGroundItemServices(nullptr);
    SetNetworkGameLayer(nullptr);
    // The item table's records go back to their pool, which the application empties at its end.
    items.reset();
    CItemData::DestroyPool();
  }
  // The record is zeroed first, so vnum and type are the only properties an item has here; a rule
  // that reads another field sees 0.
  void AddItem(uint32_t vnum, uint8_t type) {
    TItemProtoRecord record{};
    record.dwVnum = vnum;
    record.bType = type;
    items->MakeItemData(vnum)->SetItemTableData(record);
  }
  // The ASSERT ends only this helper, not the SetUp that called it. A failed placement is still
  // reported as a failure, but the lines after the call run on.
  void Put(const SItemSlotPos& position, uint32_t vnum) {
    SInventoryItemRecord record;
    record.vnum = vnum;
    record.count = 1;
    ASSERT_TRUE(player->SetItemData(position, record));
  }
  // Takes the bytes out of the stream, so each call returns what was queued since the last one.
  // Skipping a call after a send would mix that packet into the next comparison.
  Bytes Queued() { return CNetworkStreamTestAccess::TakeQueued(*stream); }
  std::vector<std::string> GameCalls() { return Calls(game); }

  CSwingingLayer layer;
  CSoundServices sounds;
  // Initialised with the member, so the table is there when SetUp calls AddItem. TearDown must
  // empty it by hand, because members are destroyed only after TearDown has run.
  std::unique_ptr<CItemManager> items = std::make_unique<CItemManager>();
  std::unique_ptr<CPythonPlayer> player;
  std::unique_ptr<CPythonExchange> exchange;
  std::unique_ptr<CPythonShop> shop;
  std::unique_ptr<CPythonSafeBox> safeBox;
  std::unique_ptr<CPythonNetworkStream> stream;
  PyObject* game = nullptr;
};

// One row: a request, the exact bytes it must queue, and whether it is held back until the main
// character is ready. Three tests run the same rows under different conditions, so a new sender
// needs just one entry.
struct SSenderCase {
  const char* what;
  std::function<bool(S&)> send;
  Bytes bytes;
  bool waitsForMainActor;
};

// The rows are built anew at each call and outlive this function's locals, so lambdas that need
// those locals capture them by value; a reference would dangle once the vector is returned.
std::vector<SSenderCase> SenderCases() {
  std::array<SItemSlotPos, 15> dragonSouls;
  // Cells 100 to 114 are all different, so a position that is skipped, repeated or out of order
  // changes the bytes.
  for (uint16_t i = 0; i < 15; ++i) dragonSouls[i] = SItemSlotPos(5, uint16_t(100 + i));
  Bytes dragonSoulBytes = Hex("cd 02");
  for (uint16_t i = 0; i < 15; ++i) {
    // A position is three bytes, the window and then the cell with its low byte first. These cells
    // stay below 256, so the high byte is 0, and the whole packet is 2 + 15 * 3 = 47 bytes.
    const Bytes pos = {5, uint8_t(100 + i), 0};
    dragonSoulBytes.insert(dragonSoulBytes.end(), pos.begin(), pos.end());
  }
  std::array<uint8_t, S::kLootFilterSettingsSize> filter{};
  // Counting up from 1 makes a shifted or reordered setting visible, which equal bytes would hide.
  for (size_t i = 0; i < filter.size(); ++i) filter[i] = uint8_t(i + 1);
  Bytes filterBytes = Hex("d1 01");
  filterBytes.insert(filterBytes.end(), filter.begin(), filter.end());
  SPrivateShopStockItem stock;
  stock.vnum = kPotion;
  stock.count = 4;
  // The cell has two different bytes so that their order is tested: 0x0102 must come out as 02 01.
  // The price does the same for all eight of its bytes.
  stock.pos = Inv(0x0102);
  stock.price = 0x0102030405060708ull;
  stock.display_pos = 9;
  // Numbers wider than a byte go out low byte first, and negative ones in two's complement: page
  // -2 in the global shop list becomes fe ff ff ff. Text fields have a fixed width and are padded,
  // so those packets keep their size whatever the text.
  return {
      {"use", [](S& s) { return s.SendItemUsePacket(Inv(0)); }, Hex("0b 01 0000"), true},
      {"use on item", [](S& s) { return s.SendItemUseToItemPacket(Inv(0), SItemSlotPos(2, 0x0203)); },
       Hex("3c 01 0000 02 0302"), true},
      {"move", [](S& s) { return s.SendItemMovePacket(Inv(0), Inv(7), 3); }, Hex("0d 01 0000 01 0700 03"),
       true},
      {"drop", [](S& s) { return s.SendItemDropPacket(Inv(0), 0x1122334455ull); },
       Hex("0c 01 0000 5544332211000000"), true},
      {"drop with count", [](S& s) { return s.SendItemDropPacketNew(Inv(0), 0x80000001u, 255); },
       Hex("14 01 0000 0100008000000000 ff"), true},
      {"pick up", [](S& s) { return s.SendItemPickUpPacket(0x9001); }, Hex("0f 01900000"), true},
      {"pick up several",
       [](S& s) {
         // The packet has a fixed array of 100 ids behind its count: two are filled, the other 98
         // stay zero, and the size is 2 + 100 * 4 = 402 bytes however many are picked up.
         return s.SendItemPickUpMultiplePacket({7, 0x01020304});
       },
       Join({Hex("d0 02 07000000 04030201"), Zeros(4 * 98)}), true},
      {"give", [](S& s) { return s.SendGiveItemPacket(0x7001, Inv(5), 2); }, Hex("53 01700000 01 0500 02"),
       false},
      {"refine", [](S& s) { return s.SendRefinePacket(0x0105, 2); }, Hex("60 0501 02"), false},
      {"select item", [](S& s) { return s.SendSelectItemPacket(0xA0B0C0D0); }, Hex("72 d0c0b0a0"), false},
      {"quick slot assign", [](S& s) { return s.SendQuickSlotAssignPacket(4, 1, 0x0203); },
       Hex("10 04 01 0302"), true},
      {"quick slot clear", [](S& s) { return s.SendQuickSlotClearPacket(4); }, Hex("11 04"), true},
      {"quick slot swap", [](S& s) { return s.SendQuickSlotSwapPacket(4, 9); }, Hex("12 04 09"), true},
      {"dragon-soul refine", [=](S& s) { return s.SendDragonSoulRefinePacket(2, dragonSouls); },
       dragonSoulBytes, false},
      {"loot-filter request", [](S& s) { return s.SendLootFilterSettingsRequestPacket(); },
       Join({Hex("d1 00"), Zeros(36)}), true},
      {"loot-filter settings", [=](S& s) { return s.SendLootFilterSettingsPacket(filter); }, filterBytes,
       true},
      {"sash close", [](S& s) { return s.SendAcceClosePacket(); },
       Join({Hex("d3 00 00 00000000 00 01 0000"), Zeros(12)}), true},
      {"sash add", [](S& s) { return s.SendAcceAddPacket(SItemSlotPos(2, 0x0310), 1); },
       Join({Hex("d3 01 00 00000000 01 02 1003"), Zeros(12)}), true},
      {"sash remove", [](S& s) { return s.SendAcceRemovePacket(1); },
       Join({Hex("d3 02 00 00000000 01 01 0000"), Zeros(12)}), true},
      {"sash refine", [](S& s) { return s.SendAcceRefinePacket(); },
       Join({Hex("d3 03 00 00000000 00 01 0000"), Zeros(12)}), true},
      {"shop end", [](S& s) { return s.SendShopEndPacket(); }, Hex("32 00"), true},
      {"shop buy", [](S& s) { return s.SendShopBuyPacket(7); }, Hex("32 01 01 07"), true},
      {"shop sell", [](S& s) { return s.SendShopSellPacket(9); }, Hex("32 02 09"), true},
      {"shop sell with count", [](S& s) { return s.SendShopSellPacketNew(0x0102, 3, 1); },
       Hex("32 03 0201 03 01"), true},
      {"private shop", [=](S& s) { return s.SendOpenPrivateShopPacket("Bargains", {stock}); },
       Join({Hex("37"), fake_peer::TextField("Bargains", 33),
             Hex("01 79690000 04 01 0201 0807060504030201 09")}),
       false},
      {"safebox check-in", [](S& s) { return s.SendSafeboxCheckinPacket(Inv(0x0203), 6); },
       Hex("46 06 01 0302"), false},
      {"safebox check-out", [](S& s) { return s.SendSafeboxCheckoutPacket(6, Inv(8)); }, Hex("47 06 01 0800"),
       false},
      {"safebox move", [](S& s) { return s.SendSafeboxItemMovePacket(2, 9, 4); },
       Hex("4d 01 0200 01 0900 04"), false},
      {"mall check-out", [](S& s) { return s.SendMallCheckoutPacket(3, SItemSlotPos(2, 1)); },
       Hex("45 03 02 0100"), false},
      {"global shop open", [](S& s) { return s.SendGlobalShopOpenPacket(); }, Hex("aa"), false},
      {"global shop close", [](S& s) { return s.SendGlobalShopClosePacket(); }, Hex("ab"), false},
      {"global shop sell",
       [](S& s) { return s.SendGlobalShopSellItemPacket(1, 0x0203, 5, 100, 0x0100000000ull, "Sharp", 1); },
       Join({Hex("ac 01 0302 0500 6400000000000000 0000000001000000"), fake_peer::TextField("Sharp", 256),
             Hex("01")}),
       false},
      {"global shop list", [](S& s) { return s.SendGlobalShopRefreshItemsPacket(-2, 1, "bow"); },
       Join({Hex("ad feffffff 01"), fake_peer::TextField("bow", 1024)}), false},
      {"global shop buy", [](S& s) { return s.SendGlobalShopBuyItemPacket(0x01020304, 2); },
       Hex("ae 04030201 02"), false},
      {"global shop remove", [](S& s) { return s.SendGlobalShopRemoveItemPacket(5); }, Hex("af 05000000"),
       false},
      {"global shop retire", [](S& s) { return s.SendGlobalShopRetireItemPacket(5); }, Hex("b0 05000000"),
       false},
      {"global shop gold retire", [](S& s) { return s.SendGlobalShopGoldRetirePacket(0x0102030405ull); },
       Hex("b1 0504030201000000"), false},
      {"global shop gold deposit", [](S& s) { return s.SendGlobalShopGoldDepositPacket(7); },
       Hex("b2 0700000000000000"), false},
  };
}

// Runs with the layer's main character ready, so the waiting senders send as well. The exact bytes
// catch a wrong field, and the decoder's size catches a packet whose length the servers would read
// differently.
TEST_F(CommerceSenders, EachPutsItsPacketOnTheWire) {
  for (const SSenderCase& c : SenderCases()) {
    EXPECT_TRUE(c.send(*stream)) << c.what;
    const Bytes queued = Queued();
    EXPECT_EQ(queued, c.bytes) << c.what;
    // The servers read it as one whole packet of its kind.
    EXPECT_EQ(fake_peer::ClientPacketSize(queued.data(), queued.size()), int(queued.size())) << c.what;
  }
}

// A sender that is held back still returns true, so its result does not say that bytes were
// queued. Callers can rely on false only as a sign of refusal or failure.
TEST_F(CommerceSenders, OnlySomeWaitForAReadyMainCharacter) {
  layer.SetMainActorReady(false);
  for (const SSenderCase& c : SenderCases()) {
    EXPECT_TRUE(c.send(*stream)) << c.what;
    EXPECT_EQ(Queued(), c.waitsForMainActor ? Bytes{} : c.bytes) << c.what;
  }
}

TEST_F(CommerceSenders, AFullSendBufferLeavesNoPartOfAPacket) {
  // A send buffer only grows: a small one needs a stream of its own.
  stream.reset();
  // The old stream is released first because a plain assignment would build the new one while the
  // old one was still alive.
  stream = std::make_unique<CPythonNetworkStream>();
  stream->SetSendBufferSize(64);
  for (const SSenderCase& c : SenderCases()) {
    // The private shop's 52 bytes (35 of head and 17 for one item) go through, while the global
    // shop sale's 279 do not. Since the loop carries on after a refusal, it also shows that a
    // rejected packet leaves nothing in front of the next one.
    const bool fits = c.bytes.size() < 64;
    EXPECT_EQ(c.send(*stream), fits) << c.what;
    EXPECT_EQ(Queued(), fits ? c.bytes : Bytes{}) << c.what;
  }
}

TEST_F(CommerceSenders, LocalLimitsRefuseWithoutSending) {
  // Exactly the size of the array, so the last id ends at the packet's last byte: offset 401 holds
  // the high byte of 0x00000055, which is 0.
  const std::vector<uint32_t> hundred(100, 0x55);
  ASSERT_TRUE(stream->SendItemPickUpMultiplePacket(hundred));
  const Bytes queued = Queued();
  ASSERT_EQ(queued.size(), 402u);
  EXPECT_EQ(queued[1], 100);
  EXPECT_EQ(queued[401], 0);

  ::testing::internal::CaptureStderr();
  // The count travels in one byte. 255 is accepted in the table above as ff; 256 would wrap to 0,
  // so it is refused and logged instead of sent.
  const bool dropped = stream->SendItemDropPacketNew(Inv(0), 0, 256);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(dropped);
  EXPECT_NE(log.find("SendItemDropPacketNew: count(256) exceeds packet limit."), std::string::npos) << log;

  // Each row lies just outside a limit or is refused outright: no ids at all, one id more than the
  // array holds, one item more than a one-byte count can state. The lambdas may capture by
  // reference because they run within this test.
  const struct {
    const char* what;
    std::function<bool()> send;
  } refusals[] = {
      {"no ground item", [&] { return stream->SendItemPickUpMultiplePacket({}); }},
      {"101 ground items",
       [&] { return stream->SendItemPickUpMultiplePacket(std::vector<uint32_t>(101, 1)); }},
      {"a private shop of 256 items",
       [&] { return stream->SendOpenPrivateShopPacket("x", std::vector<SPrivateShopStockItem>(256)); }},
      {"safebox money", [&] { return stream->SendSafeboxMoneyPacket(500); }},
  };
  for (const auto& r : refusals) {
    EXPECT_FALSE(r.send()) << r.what;
    // The queue was not read after the refused drop, so the first pass here also proves that the
    // drop left no bytes.
    EXPECT_EQ(Queued(), Bytes{}) << r.what;
  }

  // An empty private shop is its head alone; 255 items still fit.
  ASSERT_TRUE(stream->SendOpenPrivateShopPacket("Empty", {}));
  // The head is 1 byte of header, 33 of name and 1 of item count.
  EXPECT_EQ(Queued().size(), 35u);
  ASSERT_TRUE(stream->SendOpenPrivateShopPacket("Full", std::vector<SPrivateShopStockItem>(255)));
  const Bytes full = Queued();
  EXPECT_EQ(full.size(), 35u + 17u * 255u);
  // Offset 34 is the item count, right after the header and the name, here at the largest value
  // its byte can hold.
  EXPECT_EQ(full[34], 255);
}

TEST_F(CommerceSenders, LongTextsAreCutToTheirFields) {
  ASSERT_TRUE(stream->SendGlobalShopSellItemPacket(1, 2, 1, 1, 1, std::string(300, 'd'), 0));
  const Bytes sell = Queued();
  ASSERT_EQ(sell.size(), 279u);
  // The description starts after 1 + 1 + 2 + 2 + 8 + 8 = 22 bytes and is 256 wide. Of the 300
  // letters 255 are kept, and offset 277 stays zero so that the receiver finds an end to the text.
  EXPECT_EQ(std::string(sell.begin() + 22, sell.begin() + 277), std::string(255, 'd'));
  EXPECT_EQ(sell[277], 0);

  ASSERT_TRUE(stream->SendGlobalShopRefreshItemsPacket(0, 1, std::string(2000, 'f')));
  const Bytes list = Queued();
  ASSERT_EQ(list.size(), 1030u);
  // The search text fills offsets 6 to 1029, so 1028 is the last letter kept and 1029 the closing
  // zero.
  EXPECT_EQ(list[1028], 'f');
  EXPECT_EQ(list[1029], 0);

  ASSERT_TRUE(stream->SendOpenPrivateShopPacket(std::string(40, 'n'), {}));
  const Bytes shopHead = Queued();
  // The name fills offsets 1 to 33: 32 letters and a closing zero.
  EXPECT_EQ(shopHead[32], 'n');
  EXPECT_EQ(shopHead[33], 0);
}

// Worn equipment is not touched while a trade or a shop window is open, or while the character swings.
TEST_F(CommerceSenders, WornEquipmentWaitsForTradeAndShopToClose) {
  // Cell 904 is 0x0388, hence 88 03 on the wire.
  const Bytes useWeapon = Hex("0b 01 8803");
  const struct {
    const char* what;
    // The three conditions are independent, so a row can set several at once to show which notice
    // wins.
    bool trade, shop, swinging;
    std::function<bool(S&)> send;
    Bytes sent;          // empty: nothing sent
    const char* notice;  // null: none
  } cases[] = {
      {"using the worn weapon while trading",
       true,
       false,
       false,
       [](S& s) { return s.SendItemUsePacket(Inv(904)); },
       {},
       "BINARY_AppendNotifyMessage('CANNOT_EQUIP_EXCHANGE',)"},
      {"trading and shopping at once: the trade is named",
       true,
       true,
       false,
       [](S& s) { return s.SendItemUsePacket(Inv(904)); },
       {},
       "BINARY_AppendNotifyMessage('CANNOT_EQUIP_EXCHANGE',)"},
      {"using the worn weapon in a shop",
       false,
       true,
       false,
       [](S& s) { return s.SendItemUsePacket(Inv(904)); },
       {},
       "BINARY_AppendNotifyMessage('CANNOT_EQUIP_SHOP',)"},
      {"using the worn weapon while swinging",
       false,
       false,
       true,
       [](S& s) { return s.SendItemUsePacket(Inv(904)); },
       {},
       "BINARY_AppendNotifyMessage('CANNOT_EQUIP_ATTACK',)"},
      {"using the worn weapon otherwise", false, false, false,
       [](S& s) { return s.SendItemUsePacket(Inv(904)); }, useWeapon, nullptr},
      {"using a potion while trading", true, true, false, [](S& s) { return s.SendItemUsePacket(Inv(0)); },
       Hex("0b 01 0000"), nullptr},
      {"moving carried armour in a shop", false, true, false,
       [](S& s) { return s.SendItemMovePacket(Inv(3), Inv(4), 1); }, Hex("0d 01 0300 01 0400 01"), nullptr},
      // Only what is worn is held back: putting armour on is the server's to judge.
      {"wearing carried armour in a shop", false, true, false,
       [](S& s) { return s.SendItemMovePacket(Inv(3), SItemSlotPos(EQUIPMENT, 900), 1); },
       Hex("0d 01 0300 02 8403 01"), nullptr},
      {"taking off the worn weapon while trading",
       true,
       false,
       false,
       [](S& s) { return s.SendItemMovePacket(Inv(904), Inv(5), 1); },
       {},
       "BINARY_AppendNotifyMessage('CANNOT_EQUIP_EXCHANGE',)"},
      {"taking off the worn weapon while swinging",
       false,
       false,
       true,
       [](S& s) { return s.SendItemMovePacket(Inv(904), Inv(5), 1); },
       {},
       "BINARY_AppendNotifyMessage('CANNOT_EQUIP_ATTACK',)"},
      {"taking off the worn weapon otherwise", false, false, false,
       [](S& s) { return s.SendItemMovePacket(Inv(904), Inv(5), 1); }, Hex("0d 01 8803 01 0500 01"), nullptr},
      {"moving a potion onto a worn cell while trading", true, false, false,
       [](S& s) { return s.SendItemMovePacket(Inv(0), Inv(904), 1); }, Hex("0d 01 0000 01 8803 01"), nullptr},
  };
  // The trade, the shop and the swing outlive a row, so each pass sets all three both ways;
  // otherwise an open trade would leak into a row that expects none.
  for (const auto& c : cases) {
    if (c.trade)
      exchange->StartTrading();
    else
      exchange->ResetTrading();
    if (c.shop)
      shop->Open(0, 0);
    else
      shop->Close();
    layer.attacking = c.swinging;
    // The recorder keeps its calls for the whole test. Remembering the count before the send lets
    // the row compare only the notices it raised itself.
    const size_t before = GameCalls().size();
    // A refusal over worn equipment also returns true; what tells it apart is the empty queue
    // together with the notice.
    EXPECT_TRUE(c.send(*stream)) << c.what;
    EXPECT_EQ(Queued(), c.sent) << c.what;
    const std::vector<std::string> calls = GameCalls();
    const std::vector<std::string> raised(calls.begin() + std::ptrdiff_t(before), calls.end());
    EXPECT_EQ(raised, c.notice ? std::vector<std::string>{c.notice} : std::vector<std::string>{}) << c.what;
  }
}

// A refusal raised where no script answers it is recorded, once, naming the window it was raised on: on a
// game window that lacks the callback and where none is registered; a window that answers it leaves no
// record.
TEST_F(CommerceSenders, ARefusalNoScriptAnswersIsRecorded) {
  PyObject* globals = PyDict_New();
  // Code run in a bare dictionary needs the builtins put in by hand, since a class statement looks
  // up its builder there.
  PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
  Py_XDECREF(PyRun_String("class Deaf:\n    pass\n", Py_file_input, globals, globals));
  // The lookup lends its reference but the call returns a new one, which the test must release at
  // its end. The instance keeps its class alive after the globals are dropped.
  PyObject* deaf = PyObject_CallNoArgs(PyDict_GetItemString(globals, "Deaf"));
  Py_DECREF(globals);
  ASSERT_NE(deaf, nullptr);
  // The record names the callback and the window role, not the object, so a deaf window and a
  // missing one give the same text.
  const std::set<std::string> unanswered = {"BINARY_AppendNotifyMessage on the game phase window"};
  const struct {
    const char* what;
    PyObject* window;
    std::set<std::string> recorded;
  } cases[] = {
      {"a game window without the callback", deaf, unanswered},
      {"no game window", nullptr, unanswered},
      {"a game window that answers it", game, {}},
  };
  // Using the worn weapon is now refused on every pass, which is what raises the notice under
  // test.
  layer.attacking = true;
  SetScriptsAnswerCallbacks(true);
  for (const auto& c : cases) {
    // The records are shared by the whole process, so they are emptied before each row and again
    // at the end, where the switch is also turned off for the tests that follow.
    UnansweredCallbacks().clear();
    stream->SetPhaseWindow(S::PHASE_WINDOW_GAME, c.window);
    // Twice: one record.
    EXPECT_TRUE(stream->SendItemUsePacket(Inv(904))) << c.what;
    EXPECT_TRUE(stream->SendItemUsePacket(Inv(904))) << c.what;
    EXPECT_EQ(Queued(), Bytes{}) << c.what;
    EXPECT_EQ(UnansweredCallbacks(), c.recorded) << c.what;
  }
  SetScriptsAnswerCallbacks(false);
  UnansweredCallbacks().clear();
  // The last row has registered the recorder again, so this object is no longer the stream's game
  // window when its reference goes.
  Py_DECREF(deaf);
}

TEST_F(CommerceSenders, RequestsPlayTheSoundOfTheirItem) {
  SInventoryItemRecord record;
  record.vnum = kArmour;
  record.count = 1;
  // The size given must cover slot 5, which the rows use as an empty slot, and end no later than
  // slot 10, which they use as one past the end.
  safeBox->ResizeSafeBox(2);
  safeBox->SetItemData(4, record);
  safeBox->ResizeMall(1);
  record.vnum = kSword;
  safeBox->SetMallItemData(1, record);
  // Using an item plays its use sound, while moving it or passing it through the safebox or the
  // mall plays its drop sound. An empty slot inside the safebox still plays, with vnum 0; a slot
  // past the end plays nothing. Dropping on the ground makes no sound from the sender.
  const struct {
    const char* what;
    std::function<bool(S&)> send;
    std::vector<std::string> sounds;
  } cases[] = {
      {"using a potion", [](S& s) { return s.SendItemUsePacket(Inv(0)); }, {"use 27001"}},
      {"moving armour", [](S& s) { return s.SendItemMovePacket(Inv(3), Inv(9), 1); }, {"drop 11200"}},
      {"checking armour in", [](S& s) { return s.SendSafeboxCheckinPacket(Inv(3), 0); }, {"drop 11200"}},
      {"checking armour out", [](S& s) { return s.SendSafeboxCheckoutPacket(4, Inv(9)); }, {"drop 11200"}},
      {"moving armour in the safebox",
       [](S& s) { return s.SendSafeboxItemMovePacket(4, 5, 1); },
       {"drop 11200"}},
      {"taking the sword from the mall",
       [](S& s) { return s.SendMallCheckoutPacket(1, Inv(9)); },
       {"drop 10"}},
      {"an empty safebox slot", [](S& s) { return s.SendSafeboxCheckoutPacket(5, Inv(9)); }, {"drop 0"}},
      {"a safebox slot past its end", [](S& s) { return s.SendSafeboxItemMovePacket(10, 1, 1); }, {}},
      {"a mall slot past its end", [](S& s) { return s.SendMallCheckoutPacket(200, Inv(9)); }, {}},
      {"dropping", [](S& s) { return s.SendItemDropPacket(Inv(0), 0); }, {}},
  };
  for (const auto& c : cases) {
    sounds.sounds.clear();
    EXPECT_TRUE(c.send(*stream)) << c.what;
    // Something must be queued even for slots past the end: the range check guards only the sound
    // lookup and leaves the request to the server.
    EXPECT_FALSE(Queued().empty()) << c.what;
    EXPECT_EQ(sounds.sounds, c.sounds) << c.what;
  }
}

// The shop's, the global shop's and the sash window's requests leave through the stream.
TEST_F(CommerceSenders, FeatureRequestsReachTheWire) {
  CNetworkCommerceSenders senders;
  shop->SetPacketSender(&senders);
  // The potion is added first but given display position 1, and the armour 0, so the order of
  // adding and the order on the wire differ.
  shop->AddPrivateShopItemStock(Inv(0), 1, 500);
  shop->AddPrivateShopItemStock(Inv(3), 0, 900);
  shop->BuildPrivateShop("Stall");
  const Bytes stall = Queued();
  ASSERT_EQ(stall.size(), 35u + 2 * 17u);
  EXPECT_EQ(stall[0], 55);
  EXPECT_EQ(stall[34], 2);
  // By display position: the armour's cell first.
  EXPECT_EQ(stall[35 + 5], INVENTORY);
  EXPECT_EQ(stall[35 + 6], 3);
  EXPECT_EQ(stall[35 + 16], 0);
  EXPECT_EQ(stall[52 + 6], 0);
  EXPECT_EQ(stall[52 + 16], 1);

  IGlobalShopPacketSender& global = senders;
  EXPECT_TRUE(global.SendGlobalShopSellItemPacket(Inv(3), 2, 10, 20, "Armour", true));
  const Bytes sell = Queued();
  ASSERT_EQ(sell.size(), 279u);
  EXPECT_EQ(sell[1], INVENTORY);
  // The last byte is the flag, which this interface takes as a bool: true goes out as 1.
  EXPECT_EQ(sell[278], 1);
  EXPECT_TRUE(global.SendGlobalShopRefreshItemsPacket(3, 2, "bow"));
  EXPECT_EQ(Queued(), Join({Hex("ad 03000000 02"), fake_peer::TextField("bow", 1024)}));

  IAccePacketSender& acce = senders;
  // The interface takes the slot last, but the packet has it ahead of the position: slot 0, window
  // 1, cell 3 becomes 00 01 0300.
  EXPECT_TRUE(acce.SendAcceAddPacket(INVENTORY, 3, 0));
  EXPECT_EQ(Queued(), Join({Hex("d3 01 00 00000000 00 01 0300"), Zeros(12)}));

  // Without a game stream nothing is sent.
  stream.reset();
  // The senders object outlives the stream, so it must notice that the stream is gone. It reports
  // false here, unlike a live stream that merely waits for the main character.
  EXPECT_FALSE(global.SendGlobalShopOpenPacket());
  EXPECT_FALSE(acce.SendAcceRefinePacket());
}

}  // namespace commerce_sender_test
