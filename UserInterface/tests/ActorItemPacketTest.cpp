// The game phase's item packets read by the stream into the real player and the ground items' stand-in:
// item cells, quick slots, items on the ground, the main character's weapon power and the potion sound,
// and the same packets from a server that names cells, slots and items that do not exist.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "UserInterface/NetworkGameLayer.h"
#include "UserInterface/network/PythonNetworkStream.h"
#include "UserInterface/tests/ScriptRecorder.h"
#include "character/tests/CharacterTestSupport.h"
#include "core/Timer.h"
#include "platform/os/Clock.h"
#include "player/GroundItemServices.h"
#include "player/PythonPlayer.h"
#include "player/tests/GroundItemServicesStandIn.h"
#include "tests/fake_peer/FakePeer.h"
#include "tests/fake_peer/NetworkStreamTestAccess.h"
#include "tests/fake_peer/RecordingGameLayer.h"
#include "tests/python_harness/PythonHarness.h"

using fake_peer::Bytes;
using fake_peer::PacketWriter;

namespace {

using character_test::CCharacterFixture;
using script_recorder::Calls;
using script_recorder::MakeRecorder;

// SetUp gives this VID to both the actor manager and the player, so a character packet that
// carries it is about the player's own character. The tests use other VIDs, such as 7 and 9, for
// characters that must not touch the player.
constexpr uint32_t kItemMainVID = 500;
// SetUp puts both this item and the potion into the item table. The server may only fill a cell
// with an item the table knows, which is why the tests use the unregistered 31337 as the unknown
// one.
constexpr uint32_t kSword = 11;
constexpr uint32_t kPotion = 27001;

struct SAttr {
  uint8_t type;
  int16_t value;
};

// Writes seven attribute entries however many are given, padding with zero type and value, because
// the packets carry a fixed block. A shorter block would shift every byte after it. Entries past
// the seventh are dropped.
PacketWriter& Attributes(PacketWriter& w, const std::vector<SAttr>& attributes) {
  for (size_t i = 0; i < 7; ++i) {
    const SAttr a = i < attributes.size() ? attributes[i] : SAttr{0, 0};
    // The cast keeps the bit pattern of a negative value: -7 goes out as 65529 and is read back as
    // -7 in a signed 16-bit field.
    w.U8(a.type).U16(uint16_t(a.value));
  }
  return w;
}

// Only the first of the three sockets can be chosen; the other two are sent as zero. This packet
// has no flag fields, unlike the one built by ItemSetWithFlags.
Bytes ItemSet(uint8_t window, uint16_t cell, uint32_t vnum, uint8_t count, uint32_t socket0 = 0,
              const std::vector<SAttr>& attributes = {}) {
  PacketWriter w;
  w.U8(20).U8(window).U16(cell).U32(vnum).U8(count).U32(socket0).U32(0).U32(0);
  return Attributes(w, attributes).Get();
}

// Differs from ItemSet in its header, in the flags, anti-flags and highlight byte placed after the
// count, and in a count fixed at 1. Sockets and attributes are all zero.
Bytes ItemSetWithFlags(uint8_t window, uint16_t cell, uint32_t vnum, uint32_t flags, uint32_t antiFlags,
                       uint8_t highlight) {
  PacketWriter w;
  w.U8(21).U8(window).U16(cell).U32(vnum).U8(1).U32(flags).U32(antiFlags).U8(highlight).U32(0).U32(0).U32(0);
  return Attributes(w, {}).Get();
}

// Carries no item number, so the receiver has to keep the item already in the cell. The first two
// sockets are sent as zero, which overwrites whatever the cell held there.
Bytes ItemUpdate(uint8_t window, uint16_t cell, uint8_t count, uint32_t socket2,
                 const std::vector<SAttr>& attributes) {
  PacketWriter w;
  w.U8(25).U8(window).U16(cell).U8(count).U32(0).U32(0).U32(socket2);
  return Attributes(w, attributes).Get();
}

// The position comes before the VID and item number. Coordinates are signed and pass through an
// unsigned cast unchanged in their bits. No count is sent, and the reader is expected to report
// one item.
Bytes GroundAdd(uint32_t vid, uint32_t vnum, int32_t x, int32_t y, int32_t z) {
  return PacketWriter().U8(26).U32(uint32_t(x)).U32(uint32_t(y)).U32(uint32_t(z)).U32(vid).U32(vnum).Get();
}

// The varying values sit in the middle socket and in the seventh, last attribute, so a reader that
// starts at the wrong offset or stops an entry early is noticed.
Bytes GroundAddDetailed(uint32_t vid, uint32_t vnum, uint32_t count, int32_t socket1, SAttr attribute6) {
  PacketWriter w;
  w.U8(212).U32(10).U32(20).U32(30).U32(vid).U32(vnum).U32(count).U32(0).U32(uint32_t(socket1)).U32(0);
  return Attributes(w, {{}, {}, {}, {}, {}, {}, attribute6}).Get();
}

Bytes Owner(uint32_t vid, const std::string& name) {
  // The name field is 129 bytes wide and zero-filled. A short name is therefore terminated, while
  // a name of 129 characters fills the field and leaves no terminator; the copy is capped so that
  // a longer one cannot overrun the buffer.
  Bytes text(129, 0);
  std::memcpy(text.data(), name.data(), std::min(name.size(), text.size()));
  return PacketWriter().U8(31).U32(vid).Raw(text).Get();
}

// Only the VID, type and race vary. For a player character the tests follow this packet with
// CharacterDetails, which brings the weapon; the monster in the potion test is announced by this
// packet alone.
Bytes CharacterAdd(uint32_t vid, uint8_t type, uint32_t race) {
  return PacketWriter()
      .U8(1)
      .U32(vid)
      .U32(0)
      .U32(0)
      .U32(0)
      .U32(0)
      .U8(type)
      .U32(race)
      .U8(100)
      .U8(100)
      .U8(0)
      .U32(0)
      .U32(0)
      .Get();
}

// The weapon is the second of the 32-bit values after the 129-byte block, with another value
// before it and twelve zero bytes behind it. CharacterUpdate repeats that grouping directly after
// the VID.
Bytes CharacterDetails(uint32_t vid, uint32_t weapon) {
  return PacketWriter()
      .U8(136)
      .U32(vid)
      .Zeros(129)
      .U32(0)
      .U32(weapon)
      .Zeros(12)
      .U8(1)
      .U32(0)
      .U32(1)
      .U16(0)
      .U8(0)
      .U32(0)
      .U32(0)
      .U8(0)
      .U32(0)
      .Get();
}

Bytes CharacterUpdate(uint32_t vid, uint32_t weapon) {
  return PacketWriter()
      .U8(117)
      .U32(vid)
      .U32(0)
      .U32(weapon)
      .Zeros(12)
      .U8(100)
      .U8(100)
      .U8(0)
      .Zeros(12)
      .U16(0)
      .U8(0)
      .U32(0)
      .U8(0)
      .Get();
}

class ItemPackets : public testing::Test, public CCharacterFixture {
 protected:
  void SetUp() override {
    PythonHarnessInitialize();
    // The program clock stands still: the game phase's deferred redraws and budgets do not depend on
    // how long a step takes.
    os::OverrideMonotonicCounter([] { return int64_t(500000); }, 1000);
    // Reset after the counter is replaced, so that the timer starts from the standing clock.
    // TearDown does the reverse: it restores the system clocks first and then resets the timer.
    XJTimer_ResetForTest();
    CPythonNetworkStream::ResetRefreshTimeForTest();
    // Installed before the player and stream are made, and removed in TearDown only after both are
    // gone, so neither ever runs without a game layer.
    SetNetworkGameLayer(&layer);
    ground.Reset();
    player = std::make_unique<CPythonPlayer>();
    stream = std::make_unique<CPythonNetworkStream>();
    stream->SetRecvBufferSize(32 * 1024);
    stream->SetSendBufferSize(16 * 1024);
    game = MakeRecorder();
    stream->SetPhaseWindow(CPythonNetworkStream::PHASE_WINDOW_GAME, game);
    stream->EnterGamePhase();
    // Comes after the game phase is entered and names the main character for the actor manager;
    // the player is told the same VID below. If the two differed, weapon, race and potion packets
    // would not reach the player.
    stream->GetActorManager().ResetActors(kItemMainVID);
    stream->GetActorManager().SetLoader(&loader);
    player->SetMainCharacterIndex(kItemMainVID);
    AddItem(kSword, CItemData::ITEM_TYPE_WEAPON, 0);
    AddItem(kPotion, CItemData::ITEM_TYPE_USE, 0);
  }
  void TearDown() override {
    stream.reset();
    player.reset();
    // The fixture holds its own reference to the recorder and gives it up only after the stream
    // that uses it as a window has been destroyed.
    Py_XDECREF(game);
    ground.Reset();
    SetNetworkGameLayer(nullptr);
    os::RestoreSystemClocks();
    XJTimer_ResetForTest();
  }
  // Feeds the packets and runs packet passes until they are used up, then one actor frame; returns the
  // game window's calls of these passes.
  std::vector<std::string> Receive(const std::vector<Bytes>& packets) {
    Calls(game);
    // The recorder keeps calls from the whole test, so the length before feeding marks where this
    // batch begins. With 5 old calls and 2 new ones, the result is the last 2.
    const size_t before = Calls(game).size();
    // The clock does not advance between batches, so the stored redraw time is cleared by hand to
    // let each batch show its own redraw.
    CPythonNetworkStream::ResetRefreshTimeForTest();
    for (const Bytes& p : packets)
      EXPECT_TRUE(CNetworkStreamTestAccess::FeedReceived(*stream, p.data(), int(p.size())));
    // The number of passes is fixed rather than looped until empty, so a packet that is never
    // consumed cannot hang the test. The check for zero remaining bytes below reports it instead.
    for (int i = 0; i < 20; ++i) CNetworkStreamTestAccess::ProcessPackets(*stream);
    // Runs after all packets are read, so characters announced in this batch can get their
    // instances before the caller looks.
    stream->GetActorManager().Update();
    EXPECT_EQ(stream->GetRecvBytes(), 0);
    const std::vector<std::string> calls = Calls(game);
    return std::vector<std::string>(calls.begin() + std::ptrdiff_t(before), calls.end());
  }
  // Compares the whole recorded text, arguments included; a call with the right name but another
  // cell does not match.
  static bool Has(const std::vector<std::string>& calls, const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  }
  // Fills values 1 to 5 with base + 1 to base + 5, so each is distinct and a mix-up between them
  // shows in the sums. Value 0 stays zero. The type is free, and the armour case uses it too.
  CItemData* AddWeapon(uint32_t vnum, uint8_t type, uint8_t subType, int32_t base) {
    CItemData* item = items.MakeItemData(vnum);
    TItemProtoRecord record{};
    record.dwVnum = vnum;
    record.bType = type;
    record.bSubType = subType;
    for (int i = 1; i <= 5; ++i) record.alValues[i] = base + i;
    item->SetItemTableData(record);
    return item;
  }
  // The weapon power as the status points show it: minimum, maximum, magic minimum and maximum, each with
  // the added power.
  std::vector<int32_t> WeaponPower() {
    return {player->GetStatus(CPythonPlayer::POINT_MIN_WEP), player->GetStatus(CPythonPlayer::POINT_MAX_WEP),
            player->GetStatus(CPythonPlayer::POINT_MIN_MAGIC_WEP),
            player->GetStatus(CPythonPlayer::POINT_MAX_MAGIC_WEP)};
  }

  // Reports every race as ready, so no character here waits for loading.
  class CReadyLoader : public INetworkActorLoader {
   public:
    bool PrepareRaceForScene(uint32_t, uint32_t, uint32_t, uint8_t, uint16_t, bool) override { return true; }
    void RequestBackgroundLoad(const std::string&, uint32_t) override {}
    bool IsInLoadPipeline(const std::string&) override { return false; }
  } loader;
  CRecordingGameLayer layer;
  SGroundItemStandInInstalled groundInstalled;
  CGroundItemServicesStandIn& ground = GetGroundItemServicesStandIn();
  std::unique_ptr<CPythonPlayer> player;
  std::unique_ptr<CPythonNetworkStream> stream;
  PyObject* game = nullptr;
};

TEST_F(ItemPackets, ItemCellsFollowTheServer) {
  const SItemSlotPos cell(INVENTORY, 7);
  std::vector<std::string> calls = Receive({ItemSet(INVENTORY, 7, kSword, 3, 99, {{5, -7}, {6, 300}})});
  EXPECT_EQ(player->GetItemIndex(cell), kSword);
  EXPECT_EQ(player->GetItemCount(cell), 3u);
  EXPECT_EQ(player->GetItemOrlemSocket(cell, 0), 99);
  uint8_t type = 0;
  int16_t value = 0;
  player->GetItemAttribute(cell, 0, &type, &value);
  EXPECT_EQ(type, 5);
  EXPECT_EQ(value, -7);
  // The plain set packet sends no flags, so the cell must report none.
  EXPECT_EQ(player->GetItemFlags(cell), 0u);
  EXPECT_TRUE(Has(calls, "RefreshInventory()"));

  // The update changes count, sockets and attributes of the same cell, and keeps its item.
  calls = Receive({ItemUpdate(INVENTORY, 7, 9, 44, {{}, {8, 12}})});
  EXPECT_EQ(player->GetItemIndex(cell), kSword);
  EXPECT_EQ(player->GetItemCount(cell), 9u);
  // Was 99 before: the update replaces all three sockets, not only those with a value.
  EXPECT_EQ(player->GetItemOrlemSocket(cell, 0), 0);
  EXPECT_EQ(player->GetItemOrlemSocket(cell, 2), 44);
  player->GetItemAttribute(cell, 1, &type, &value);
  EXPECT_EQ(type, 8);
  EXPECT_EQ(value, 12);
  EXPECT_TRUE(Has(calls, "RefreshInventory()"));

  // A used item only asks for a redraw.
  calls = Receive({PacketWriter().U8(22).U8(INVENTORY).U16(7).Zeros(12).Get()});
  // Compares the full list, so any further call to the window fails the test too.
  EXPECT_EQ(calls, std::vector<std::string>{"RefreshInventory()"});
  EXPECT_EQ(player->GetItemCount(cell), 9u);
}

TEST_F(ItemPackets, FlaggedItemsAreHighlightedOnlyWhenAsked) {
  struct {
    uint16_t cell;
    uint8_t highlight;
    const char* call;
  } const cases[] = {{7, 1, "BINARY_Highlight_Item(1, 7)"}, {8, 0, nullptr}};
  for (const auto& c : cases) {
    const std::vector<std::string> calls =
        Receive({ItemSetWithFlags(INVENTORY, c.cell, kPotion, 0x11, 0x22, c.highlight)});
    const SItemSlotPos cell(INVENTORY, c.cell);
    EXPECT_EQ(player->GetItemIndex(cell), kPotion);
    EXPECT_EQ(player->GetItemFlags(cell), 0x11u);
    EXPECT_EQ(player->GetItemAntiFlags(cell), 0x22u);
    int highlights = 0;
    // Matches by prefix, so a highlight of the wrong cell is counted as well; the exact arguments
    // are checked separately below.
    for (const std::string& call : calls) highlights += call.rfind("BINARY_Highlight_Item", 0) == 0;
    EXPECT_EQ(highlights, c.call ? 1 : 0) << c.cell;
    if (c.call) {
      EXPECT_TRUE(Has(calls, c.call));
    }
  }
}

TEST_F(ItemPackets, QuickSlotsFollowTheServer) {
  uint8_t type = 0;
  uint16_t position = 0;
  std::vector<std::string> calls = Receive(
      {PacketWriter().U8(28).U8(3).U8(1).U16(12).Get(), PacketWriter().U8(28).U8(4).U8(2).U16(40).Get()});
  player->GetGlobalQuickSlot(3, &type, &position);
  EXPECT_EQ(type, 1);
  EXPECT_EQ(position, 12);
  EXPECT_TRUE(Has(calls, "RefreshInventory()"));

  // Swaps slots 3 and 4: slot 3 goes from type 1, position 12 to type 2, position 40, and slot 4
  // takes the former contents.
  calls = Receive({PacketWriter().U8(30).U8(3).U8(4).Get()});
  player->GetGlobalQuickSlot(3, &type, &position);
  EXPECT_EQ(type, 2);
  EXPECT_EQ(position, 40);
  EXPECT_TRUE(Has(calls, "RefreshInventory()"));

  calls = Receive({PacketWriter().U8(29).U8(3).Get()});
  player->GetGlobalQuickSlot(3, &type, &position);
  EXPECT_EQ(type, 0);
  player->GetGlobalQuickSlot(4, &type, &position);
  // Position 12 here shows two things: the swap moved contents both ways, and clearing slot 3 left
  // slot 4 alone.
  EXPECT_EQ(position, 12);
  EXPECT_TRUE(Has(calls, "RefreshInventory()"));
}

TEST_F(ItemPackets, ItemsLieOnTheGroundWithTheirDetailsAndOwner) {
  Receive({GroundAdd(70, kPotion, 100, 200, 7), GroundAddDetailed(71, kSword, 5, -3, {9, -2})});
  EXPECT_TRUE(Has({ground.GetCalls().begin(), ground.GetCalls().end()},
                  "CreateItem(70, 27001, 100, 200, 7, drop, count 1)"));
  SGroundItemData item;
  ASSERT_TRUE(ground.GetGroundItemData(70, &item));
  EXPECT_EQ(item.count, 1u);
  EXPECT_EQ(item.sockets, (std::array<int32_t, 3>{}));
  ASSERT_TRUE(ground.GetGroundItemData(71, &item));
  EXPECT_EQ(item.vnum, kSword);
  EXPECT_EQ(item.count, 5u);
  // The socket was sent through an unsigned cast and must come back negative.
  EXPECT_EQ(item.sockets[1], -3);
  EXPECT_EQ(item.attributes[6], (std::pair<uint8_t, int16_t>{9, -2}));

  // An owner name that fills its whole field ends at the field's end.
  Receive({Owner(70, "Brisa"), Owner(71, std::string(129, 'n'))});
  EXPECT_EQ(ground.GetOwnerName(70), "Brisa");
  EXPECT_EQ(ground.GetOwnerName(71), std::string(129, 'n'));

  Receive({PacketWriter().U8(27).U32(70).Get()});
  EXPECT_FALSE(ground.GetGroundItemData(70, &item));
  // Removal goes by VID; the neighbour stays.
  EXPECT_TRUE(ground.GetGroundItemData(71, &item));
}

TEST_F(ItemPackets, TheMainCharactersWeaponSetsItsPower) {
  constexpr uint32_t kCostume = 40100, kArmour = 12000, kWornSword = 190;
  AddWeapon(kSword, CItemData::ITEM_TYPE_WEAPON, 0, 10);
  AddWeapon(kWornSword, CItemData::ITEM_TYPE_WEAPON, 0, 50);
  AddWeapon(kCostume, CItemData::ITEM_TYPE_COSTUME, CItemData::COSTUME_TYPE_WEAPON, 90);
  AddWeapon(kArmour, CItemData::ITEM_TYPE_ARMOR, 0, 30);
  // The cell that supplies the power when the character shows a costume weapon. The costume has
  // base 90, so wrongly using its own values would give a minimum of 93 + 95 = 188 instead of the
  // worn sword's 108.
  const SItemSlotPos weaponCell(INVENTORY, 904);
  // Values 1-5 are base + 1 ... base + 5: minimum is value 3, maximum 4, magic 1 and 2, added power 5.
  const std::vector<int32_t> sword = {13 + 15, 14 + 15, 11 + 15, 12 + 15};
  const std::vector<int32_t> worn = {53 + 55, 54 + 55, 51 + 55, 52 + 55};
  const std::vector<int32_t> none = {0, 0, 0, 0};
  struct {
    const char* what;
    uint32_t weapon;
    uint32_t worn;
    std::vector<int32_t> power;
  } const cases[] = {
      {"a weapon", kSword, 0, sword},
      {"a costume weapon over a worn sword", kCostume, kWornSword, worn},
      {"a costume weapon over an empty weapon cell", kCostume, 0, none},
      {"armour", kArmour, kWornSword, none},
      {"an item the table does not know", 31337, kWornSword, none},
  };
  // Each case runs through both the appearance and the update packets, since either may bring a
  // new weapon. Only the costume falls back to the worn item; armour and unknown items give zero
  // even with a sword in the cell.
  for (const auto& c : cases) {
    SInventoryItemRecord record;
    record.vnum = c.worn;
    record.count = 1;
    ASSERT_TRUE(player->SetItemData(weaponCell, record));
    // Starts from ones, so that an expected zero proves the packet cleared the power. It is set
    // again before the update, otherwise the appearance's result could pass for the update's.
    player->SetWeaponPowerValues(1, 1, 1, 1, 1);
    Receive({CharacterAdd(kItemMainVID, CInstanceBase::TYPE_PC, kPlayerRace),
             CharacterDetails(kItemMainVID, c.weapon)});
    EXPECT_EQ(WeaponPower(), c.power) << c.what << " (appearance)";
    player->SetWeaponPowerValues(1, 1, 1, 1, 1);
    Receive({CharacterUpdate(kItemMainVID, c.weapon)});
    EXPECT_EQ(WeaponPower(), c.power) << c.what << " (update)";
  }

  // Another character's weapon is not the player's.
  player->SetWeaponPowerValues(0, 0, 0, 0, 0);
  Receive({CharacterAdd(9, CInstanceBase::TYPE_PC, kPlayerRace), CharacterDetails(9, kSword),
           CharacterUpdate(9, kSword)});
  EXPECT_EQ(WeaponPower(), none);
}

TEST_F(ItemPackets, TheMainCharactersRecordSetsItsRaceAndShowsTheMapNameOnce) {
  // A race different from the one announced, so the check below can only pass if the packet set
  // it.
  player->SetMainRace(99);
  std::vector<std::string> calls = Receive(
      {CharacterAdd(kItemMainVID, CInstanceBase::TYPE_PC, kPlayerRace), CharacterDetails(kItemMainVID, 0)});
  EXPECT_EQ(player->GetRace(), kPlayerRace);
  ASSERT_NE(manager->GetInstancePtr(kItemMainVID), nullptr);
  EXPECT_TRUE(Has(calls, "ShowMapName('', 0, 0)"));
  // The main character is there now and the map is not the one that names itself again.
  calls = Receive(
      {CharacterAdd(kItemMainVID, CInstanceBase::TYPE_PC, kPlayerRace), CharacterDetails(kItemMainVID, 0)});
  EXPECT_FALSE(Has(calls, "ShowMapName('', 0, 0)"));
}

TEST_F(ItemPackets, OnlyTheMainCharactersPotionsAreHeard) {
  Receive({CharacterAdd(kItemMainVID, CInstanceBase::TYPE_PC, kPlayerRace), CharacterDetails(kItemMainVID, 0),
           CharacterAdd(7, CInstanceBase::TYPE_ENEMY, kMonsterRace)});
  struct {
    uint8_t kind;
    uint32_t vid;
    bool heard;
  } const cases[] = {
      {1, kItemMainVID, true}, {2, kItemMainVID, true}, {1, 7, false}, {3, kItemMainVID, false}};
  for (const auto& c : cases) {
    // Drops the calls of the previous case, since the sound is recorded without saying which
    // packet caused it. Two sounds for one packet would also count as not heard.
    ground.Reset();
    Receive({PacketWriter().U8(114).U8(c.kind).U32(c.vid).Get()});
    const bool heard =
        std::count(ground.GetCalls().begin(), ground.GetCalls().end(), "PlayPotionSound()") == 1;
    EXPECT_EQ(heard, c.heard) << int(c.kind) << " on " << c.vid;
  }
}

// A lying server: cells, quick slots and ground items that do not exist change nothing, and the packet
// after each is still read.
TEST_F(ItemPackets, HostileServer) {
  // The known state each bad packet must leave alone: three swords in cell 7 and position 5 in
  // quick slot 0.
  Receive({ItemSet(INVENTORY, 7, kSword, 3), PacketWriter().U8(28).U8(0).U8(1).U16(5).Get()});
  struct {
    const char* what;
    Bytes packet;
  } const cases[] = {
      {"a cell past the inventory", ItemSet(INVENTORY, 978, kSword, 1)},
      {"a cell of a window without cells", ItemSet(9, 7, kSword, 1)},
      {"the largest cell", ItemSetWithFlags(INVENTORY, 0xFFFF, kSword, 1, 1, 1)},
      {"an item the table does not know", ItemSet(INVENTORY, 7, 31337, 1)},
      {"an update of a cell past the inventory", ItemUpdate(EQUIPMENT, 2000, 1, 1, {{1, 1}})},
      {"a quick slot past the last", PacketWriter().U8(28).U8(255).U8(1).U16(1).Get()},
      {"a swap with a quick slot past the last", PacketWriter().U8(30).U8(0).U8(200).Get()},
      {"a clear of a quick slot past the last", PacketWriter().U8(29).U8(200).Get()},
      {"removing an item not on the ground", PacketWriter().U8(27).U32(404).Get()},
      {"the owner of an item not on the ground", Owner(404, "Ghost")},
  };
  for (const auto& c : cases) {
    // A valid packet follows each bad one. It is only understood if the bad packet was consumed to
    // its exact length, so the potion in cell 8 shows the stream is still in step.
    const std::vector<std::string> calls = Receive({c.packet, ItemSet(INVENTORY, 8, kPotion, 2)});
    EXPECT_EQ(player->GetItemIndex(SItemSlotPos(INVENTORY, 8)), kPotion)
        << c.what;  // the next packet was read
    EXPECT_EQ(player->GetItemIndex(SItemSlotPos(INVENTORY, 7)), kSword) << c.what;
    EXPECT_EQ(player->GetItemCount(SItemSlotPos(INVENTORY, 7)), 3u) << c.what;
    uint8_t type = 0;
    uint16_t position = 0;
    player->GetGlobalQuickSlot(0, &type, &position);
    EXPECT_EQ(position, 5) << c.what;
    // The largest-cell case does ask for a highlight, and a refused item must not be announced to
    // the window.
    EXPECT_FALSE(Has(calls, "BINARY_Highlight_Item(1, 65535)")) << c.what;
    EXPECT_EQ(ground.GetOwnerName(404), "") << c.what;
    // Empties cell 8, or the next case would find this case's potion there and pass without its
    // own packet being read.
    Receive({ItemSet(INVENTORY, 8, 0, 0)});
  }
}

}  // namespace
