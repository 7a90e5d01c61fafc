// The sample world end to end: the sample login script logs in to the sample game server, and the
// characters the server announces come into view through the network actor manager into the character
// manager, the wanderer walks, the player carries its items and a potion lies on the ground for it.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "UserInterface/network/PythonNetworkStream.h"
#include "character/tests/CharacterTestSupport.h"
#include "core/AbstractChat.h"
#include "features/PythonShop.h"
#include "player/GroundItemServices.h"
#include "player/PythonPlayer.h"
#include "player/tests/GroundItemServicesStandIn.h"
#include "tests/TestPaths.h"
#include "tests/WaitUntil.h"
#include "tests/fake_peer/NetSession.h"
#include "tests/python_harness/PythonHarness.h"

namespace {

using fake_peer::CGameServer;

// The chat lines the game layer shows, by type and text.
class CRecordingChat : public IAbstractChat {
 public:
  void AppendChat(int32_t type, const char* text) override {
    lines.push_back(std::to_string(type) + " " + text);
  }
  std::vector<std::string> lines;
};

class SampleWorld : public testing::Test, public character_test::CCharacterFixture {
 protected:
  void SetUp() override {
    PythonHarnessInitialize();
    RegisterNetTestModules();
    GetGroundItemServicesStandIn().Reset();
    // The guard's and the wolf's races are the fixture's race; the items are those the server hands out.
    ShareRace(CGameServer::kSampleGuardRace);
    ShareRace(CGameServer::kSampleMonsterRace);
    AddItem(CGameServer::kSamplePotion, CItemData::ITEM_TYPE_USE, 0);
    AddItem(CGameServer::kSampleSword, CItemData::ITEM_TYPE_WEAPON, 0);
    player = std::make_unique<CPythonPlayer>();
    session = std::make_unique<CNetSession>();
  }
  void TearDown() override {
    session.reset();
    player.reset();
    GetGroundItemServicesStandIn().Reset();
  }
  // Steps the client and the servers, a frame of the characters each time, until done (the servers walk
  // and fight on the real clock).
  template <typename Done>
  bool StepUntil(Done done) {
    return qv_test::WaitUntil([&] {
      if (done()) return true;
      session->Step();
      Frame();
      return false;
    });
  }
  const SNetworkActorRecord* Actor(uint32_t vid) { return session->stream->GetActorManager().FindActor(vid); }
  std::string ServerLog() const {
    std::string log;
    for (const std::string& line : session->game->GetGameLog()) log += line + "\n";
    return log;
  }
  // Logs in with the sample login script until the game phase.
  void LogIn() {
    char script[1024];
    std::snprintf(
        script, sizeof(script),
        "import sys\n"
        "sys.path.insert(0, '%s')\n"
        "import net_test, sample_login\n"
        "auth, game, mark = net_test.Ports()\n"
        "login = sample_login.SampleLogin(('127.0.0.1', auth), ('127.0.0.1', game), ('127.0.0.1', mark),\n"
        "                                 report=lambda line: None)\n"
        "login.Start()\n"
        "assert net_test.Pump(10000, login.Done), login.state\n"
        "assert login.state == 'game', (login.state, login.error)\n",
        QV_SAMPLE_LOGIN_DIR);
    ASSERT_TRUE(RunPythonTestText(script, "sample_world_login.py"));
  }

  SGroundItemStandInInstalled groundInstalled;
  std::unique_ptr<CPythonPlayer> player;
  std::unique_ptr<CNetSession> session;
};

TEST_F(SampleWorld, CharactersAppearAndWalkAndAnItemLiesOnTheGround) {
  LogIn();

  const uint32_t mainVID = session->stream->GetMainActorVID();
  const uint32_t vids[] = {mainVID, CGameServer::kSampleGuardVID, CGameServer::kSampleWandererVID};
  ASSERT_TRUE(StepUntil([&] {
    for (uint32_t vid : vids)
      if (!manager->GetInstancePtr(vid)) return false;
    return true;
  })) << "main "
      << (Actor(mainVID) != nullptr) << ", guard " << (Actor(CGameServer::kSampleGuardVID) != nullptr)
      << ", wanderer " << (Actor(CGameServer::kSampleWandererVID) != nullptr);

  // The player's own character, with its name, and the player knows it.
  EXPECT_EQ(manager->GetMainInstancePtr(), manager->GetInstancePtr(mainVID));
  EXPECT_EQ(manager->GetInstancePtr(mainVID)->GetNameString(), "Aldren");
  EXPECT_TRUE(player->IsMainCharacterIndex(mainVID));
  EXPECT_EQ(manager->GetInstancePtr(CGameServer::kSampleGuardVID)->GetNameString(), "Guard");
  EXPECT_EQ(manager->GetInstancePtr(CGameServer::kSampleWandererVID)->GetNameString(), "Wanderer");
  // The guard stands north-east of the player (server y grows southwards).
  const SNetworkActorRecord* guard = Actor(CGameServer::kSampleGuardVID);
  EXPECT_EQ(guard->x, CGameServer::kSampleMapX + 400);
  EXPECT_EQ(guard->y, CGameServer::kSampleMapY - 400);

  // The wanderer walks: its record goes from where it stood towards the next corner of its square. The
  // server walks it on the real clock, so a slow login may have let a leg or two pass already.
  ASSERT_TRUE(StepUntil([&] { return Actor(CGameServer::kSampleWandererVID)->moveDuration != 0; }));
  const SNetworkActorRecord* wanderer = Actor(CGameServer::kSampleWandererVID);
  EXPECT_EQ(wanderer->moveDuration, CGameServer::kSampleWalkLegMSec);
  EXPECT_TRUE(wanderer->dstX != wanderer->srcX || wanderer->dstY != wanderer->srcY)
      << "from (" << wanderer->srcX << ", " << wanderer->srcY << ") to (" << wanderer->dstX << ", "
      << wanderer->dstY << ")";

  // The player's items and quick slot.
  EXPECT_EQ(player->GetItemIndex(SItemSlotPos(INVENTORY, 0)), CGameServer::kSamplePotion);
  EXPECT_EQ(player->GetItemCount(SItemSlotPos(INVENTORY, 0)), 5u);
  EXPECT_EQ(player->GetItemIndex(SItemSlotPos(INVENTORY, 904)), CGameServer::kSampleSword);
  uint8_t type = 0;
  uint16_t position = 99;
  player->GetGlobalQuickSlot(0, &type, &position);
  EXPECT_EQ(type, CPythonPlayer::SLOT_TYPE_INVENTORY);
  EXPECT_EQ(position, 0);

  // Three potions on the ground beside the player, kept for it by name.
  SGroundItemData item;
  ASSERT_TRUE(GetGroundItemServicesStandIn().GetGroundItemData(CGameServer::kSampleGroundItemVID, &item));
  EXPECT_EQ(item.vnum, CGameServer::kSamplePotion);
  EXPECT_EQ(item.count, 3u);
  EXPECT_EQ(GetGroundItemServicesStandIn().GetOwnerName(CGameServer::kSampleGroundItemVID), "Aldren");
}

// The guard's shop, the item on the ground and the player's own items: what the player buys or picks up
// lands in its inventory, a potion used leaves one fewer, and items move between cells.
TEST_F(SampleWorld, AnItemBoughtFromTheGuardAndOnePickedUpLandInTheInventory) {
  CPythonShop shop;
  // The player keeps only items its item table knows.
  AddItem(CGameServer::kSampleShop[1].vnum, CItemData::ITEM_TYPE_WEAPON, 2);
  LogIn();
  ASSERT_TRUE(StepUntil([&] { return manager->GetInstancePtr(CGameServer::kSampleGuardVID) != nullptr; }));
  ASSERT_TRUE(StepUntil([&] {
    SGroundItemData item;
    return GetGroundItemServicesStandIn().GetGroundItemData(CGameServer::kSampleGroundItemVID, &item);
  }));

  // A click on the guard opens its shop.
  ASSERT_TRUE(session->stream->SendOnClickPacket(CGameServer::kSampleGuardVID));
  const TShopSlotData* slot = nullptr;
  ASSERT_TRUE(StepUntil([&] { return shop.GetSlotItemData(1, &slot) && slot->vnum != 0; }));
  EXPECT_EQ(uint32_t{slot->vnum}, CGameServer::kSampleShop[1].vnum);
  EXPECT_EQ(int64_t{slot->price}, CGameServer::kSampleShop[1].price);

  // The bow of the second slot lands in the first free cell (the potions fill the first), and its price is
  // taken.
  const SItemSlotPos freeCell(INVENTORY, 1);
  ASSERT_EQ(player->GetItemIndex(freeCell), 0u);
  ASSERT_TRUE(session->stream->SendShopBuyPacket(1));
  ASSERT_TRUE(StepUntil([&] { return player->GetItemIndex(freeCell) != 0; })) << ServerLog();
  EXPECT_EQ(player->GetItemIndex(freeCell), CGameServer::kSampleShop[1].vnum);
  ASSERT_TRUE(StepUntil([&] {
    return player->GetStatus(CPythonPlayer::POINT_GOLD) ==
           CGameServer::kSampleMoney - CGameServer::kSampleShop[1].price;
  })) << player->GetStatus(CPythonPlayer::POINT_GOLD);

  // The potions on the ground join the five carried, and leave the ground.
  const SItemSlotPos potions(INVENTORY, 0);
  ASSERT_EQ(player->GetItemCount(potions), CGameServer::kSampleCarriedPotions);
  ASSERT_TRUE(session->stream->SendItemPickUpPacket(CGameServer::kSampleGroundItemVID));
  ASSERT_TRUE(StepUntil([&] { return player->GetItemCount(potions) != CGameServer::kSampleCarriedPotions; }));
  EXPECT_EQ(player->GetItemIndex(potions), CGameServer::kSamplePotion);
  EXPECT_EQ(player->GetItemCount(potions),
            CGameServer::kSampleCarriedPotions + CGameServer::kSampleGroundPotions);
  SGroundItemData item;
  ASSERT_TRUE(StepUntil([&] {
    return !GetGroundItemServicesStandIn().GetGroundItemData(CGameServer::kSampleGroundItemVID, &item);
  }));

  // A potion drunk at full health heals nothing, but it is gone.
  const uint8_t stack = CGameServer::kSampleCarriedPotions + CGameServer::kSampleGroundPotions;
  ASSERT_TRUE(session->stream->SendItemUsePacket(potions));
  ASSERT_TRUE(StepUntil([&] { return player->GetItemCount(potions) != stack; })) << ServerLog();
  EXPECT_EQ(player->GetItemCount(potions), stack - 1);
  EXPECT_NE(ServerLog().find("heals 0 to 300 hit points; 7 left"), std::string::npos) << ServerLog();

  // The potions move to an empty cell, and then the bow swaps places with them; the first quick slot,
  // which holds the potions, follows them both times.
  const auto quickSlotCell = [&] {
    uint8_t type = 0;
    uint16_t position = 0;
    player->GetGlobalQuickSlot(0, &type, &position);
    return type == CPythonPlayer::SLOT_TYPE_INVENTORY ? int{position} : -1;
  };
  ASSERT_EQ(quickSlotCell(), 0);
  const SItemSlotPos empty(INVENTORY, 7);
  ASSERT_TRUE(session->stream->SendItemMovePacket(potions, empty, stack - 1));
  ASSERT_TRUE(StepUntil([&] { return player->GetItemIndex(empty) != 0; })) << ServerLog();
  EXPECT_EQ(player->GetItemCount(empty), stack - 1);
  EXPECT_EQ(player->GetItemIndex(potions), 0u);
  ASSERT_TRUE(StepUntil([&] { return quickSlotCell() == 7; })) << ServerLog();
  ASSERT_TRUE(session->stream->SendItemMovePacket(freeCell, empty, 1));
  ASSERT_TRUE(StepUntil([&] { return player->GetItemIndex(empty) == CGameServer::kSampleShop[1].vnum; }))
      << ServerLog();
  EXPECT_EQ(player->GetItemIndex(freeCell), CGameServer::kSamplePotion);
  EXPECT_EQ(player->GetItemCount(freeCell), stack - 1);
  ASSERT_TRUE(StepUntil([&] { return quickSlotCell() == 1; })) << ServerLog();
}

// The armour stands on three cells of the inventory, one under the other, and a sword on two: what is
// bought goes where it has room, and an item moves only where it has room.
TEST_F(SampleWorld, TallItemsTakeTheCellsUnderThemInTheInventory) {
  CPythonShop shop;
  const CGameServer::SShopItem& sword = CGameServer::kSampleShop[0];
  const CGameServer::SShopItem& armour = CGameServer::kSampleShop[2];
  const CGameServer::SShopItem& potions = CGameServer::kSampleShop[3];
  AddItem(sword.vnum, CItemData::ITEM_TYPE_WEAPON, 0);
  AddItem(armour.vnum, CItemData::ITEM_TYPE_ARMOR, 0);
  LogIn();
  ASSERT_TRUE(StepUntil([&] { return manager->GetInstancePtr(CGameServer::kSampleGuardVID) != nullptr; }));
  ASSERT_TRUE(session->stream->SendOnClickPacket(CGameServer::kSampleGuardVID));
  const TShopSlotData* slot = nullptr;
  ASSERT_TRUE(StepUntil([&] { return shop.GetSlotItemData(3, &slot) && slot->vnum != 0; }));

  const auto vnumAt = [&](uint16_t cell) { return player->GetItemIndex(SItemSlotPos(INVENTORY, cell)); };
  const auto countAt = [&](uint16_t cell) { return player->GetItemCount(SItemSlotPos(INVENTORY, cell)); };
  const auto buy = [&](uint8_t shopSlot, uint16_t cell) {
    ASSERT_TRUE(session->stream->SendShopBuyPacket(shopSlot));
    ASSERT_TRUE(StepUntil([&] { return vnumAt(cell) != 0; })) << ServerLog();
  };
  const auto move = [&](uint16_t from, uint16_t to, uint8_t count) {
    return session->stream->SendItemMovePacket(SItemSlotPos(INVENTORY, from), SItemSlotPos(INVENTORY, to),
                                               count);
  };
  // The potions carried fill cell 0, and bought ones join them there; the armour takes cell 1 and moves
  // to cell 6, where it stands on 11 and 16.
  ASSERT_TRUE(session->stream->SendShopBuyPacket(3));
  ASSERT_TRUE(StepUntil([&] { return countAt(0) != CGameServer::kSampleCarriedPotions; })) << ServerLog();
  EXPECT_EQ(countAt(0), CGameServer::kSampleCarriedPotions + potions.count);
  buy(2, 1);
  ASSERT_TRUE(move(1, 6, 1));
  ASSERT_TRUE(StepUntil([&] { return vnumAt(6) == armour.vnum; })) << ServerLog();
  // Cell 1, the first empty one, has the armour under it: the sword goes to cell 2, and stands on 7.
  buy(0, 2);
  EXPECT_EQ(vnumAt(1), 0u);
  EXPECT_EQ(vnumAt(2), sword.vnum);

  // Refused moves: potions onto a cell under the armour, the sword onto the last row (it would run off
  // the page). A move with room then goes through, and the refused ones changed nothing.
  ASSERT_TRUE(move(0, 11, 10));
  ASSERT_TRUE(move(2, 42, 1));
  ASSERT_TRUE(move(2, 37, 1));
  ASSERT_TRUE(StepUntil([&] { return vnumAt(37) == sword.vnum; })) << ServerLog();
  EXPECT_EQ(vnumAt(0), CGameServer::kSamplePotion);
  EXPECT_EQ(vnumAt(11), 0u);
  EXPECT_EQ(vnumAt(42), 0u);
  EXPECT_EQ(vnumAt(2), 0u);
  EXPECT_NE(ServerLog().find("the item of cell 0 has no room at cell 11"), std::string::npos) << ServerLog();
  EXPECT_NE(ServerLog().find("the item of cell 2 has no room at cell 42"), std::string::npos) << ServerLog();
}

// What the guard sells can be worn: a weapon or armour used from the inventory is put on, what was worn
// in its cell going back to the inventory, and the main character shows it, stopping if it walked; a worn
// item used is taken off. While the shop is open nothing is put on or taken off. The server says why it
// turns down a use.
TEST_F(SampleWorld, WeaponsAndArmourArePutOnAndTakenOff) {
  CPythonShop shop;
  CRecordingChat chat;
  AddItem(CGameServer::kSampleSwordPlus, CItemData::ITEM_TYPE_WEAPON, 0);
  AddItem(CGameServer::kSampleArmour, CItemData::ITEM_TYPE_ARMOR, 0);
  // As in the sample, an armour's shape is its number.
  application.armorSpecular = false;
  LogIn();
  const uint32_t mainVID = session->stream->GetMainActorVID();
  ASSERT_TRUE(StepUntil([&] {
    return manager->GetInstancePtr(mainVID) && manager->GetInstancePtr(CGameServer::kSampleGuardVID);
  }));
  CInstanceBase* main = manager->GetInstancePtr(mainVID);
  ASSERT_TRUE(session->stream->SendOnClickPacket(CGameServer::kSampleGuardVID));
  const TShopSlotData* slot = nullptr;
  ASSERT_TRUE(StepUntil([&] { return shop.GetSlotItemData(3, &slot) && slot->vnum != 0; }));
  const auto vnumAt = [&](uint16_t cell) { return player->GetItemIndex(SItemSlotPos(INVENTORY, cell)); };
  const auto use = [&](uint8_t window, uint16_t cell) {
    return session->stream->SendItemUsePacket(SItemSlotPos(window, cell));
  };
  const auto received = [&](const std::string& line) { return ServerLog().find(line) != std::string::npos; };

  // The shop closed and opened again, as the server says.
  const auto times = [&](const std::string& line) {
    const std::string log = ServerLog();
    size_t count = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++count;
    return count;
  };
  const auto closeShop = [&] {
    const size_t closed = times("game: the guard's shop closes");
    ASSERT_TRUE(session->stream->SendShopEndPacket());
    ASSERT_TRUE(StepUntil([&] { return times("game: the guard's shop closes") > closed; })) << ServerLog();
  };
  // The armour, bought into cell 1, stays in the inventory while the shop is open, and the player is told.
  ASSERT_TRUE(session->stream->SendShopBuyPacket(2));
  ASSERT_TRUE(StepUntil([&] { return vnumAt(1) == CGameServer::kSampleArmour; })) << ServerLog();
  ASSERT_TRUE(use(INVENTORY, 1));
  ASSERT_TRUE(StepUntil([&] { return !chat.lines.empty(); })) << ServerLog();
  EXPECT_EQ(chat.lines,
            (std::vector<std::string>{"1 You cannot change what you wear while a shop is open."}));
  EXPECT_EQ(vnumAt(1), CGameServer::kSampleArmour);
  chat.lines.clear();
  closeShop();
  // The shop closed, it is put on while the main character walks: it wears it, its cell is empty, and it
  // stops where it stands.
  ASSERT_TRUE(player->NEW_Move(90.0f));
  ASSERT_TRUE(StepUntil([&] { return main->GetActorInstance().IsMovingMotion(); }));
  ASSERT_TRUE(use(INVENTORY, 1));
  ASSERT_TRUE(StepUntil([&] {
    return main->GetPart(CInstanceBase::PART_MAIN) == CGameServer::kSampleArmour;
  })) << ServerLog();
  EXPECT_EQ(vnumAt(CGameServer::kSampleBodyCell), CGameServer::kSampleArmour);
  EXPECT_EQ(vnumAt(1), 0u);
  EXPECT_TRUE(received("game: puts on item 11200 from cell 1 in cell 900")) << ServerLog();
  const Vector3 stopped = main->GetPixelPosition();
  Frames(0.5f);
  EXPECT_FALSE(main->GetActorInstance().IsMovingMotion());
  EXPECT_EQ(main->GetPixelPosition().x, stopped.x);
  EXPECT_EQ(main->GetPixelPosition().y, stopped.y);

  // The better sword takes the worn sword's place in the hand; the worn one goes to the cell it left.
  ASSERT_TRUE(session->stream->SendOnClickPacket(CGameServer::kSampleGuardVID));
  ASSERT_TRUE(StepUntil([&] { return times("game: the guard opens its shop") == 2; })) << ServerLog();
  ASSERT_TRUE(session->stream->SendShopBuyPacket(0));
  ASSERT_TRUE(StepUntil([&] { return vnumAt(1) == CGameServer::kSampleSwordPlus; })) << ServerLog();
  closeShop();
  ASSERT_TRUE(use(INVENTORY, 1));
  ASSERT_TRUE(StepUntil([&] {
    return main->GetPart(CInstanceBase::PART_WEAPON) == CGameServer::kSampleSwordPlus;
  })) << ServerLog();
  EXPECT_EQ(vnumAt(CGameServer::kSampleWeaponCell), CGameServer::kSampleSwordPlus);
  EXPECT_EQ(vnumAt(1), CGameServer::kSampleSword);

  // Used where it is worn, the armour comes off into the first cells it fits in, and the figure is bare.
  ASSERT_TRUE(use(EQUIPMENT, CGameServer::kSampleBodyCell));
  ASSERT_TRUE(StepUntil([&] { return main->GetPart(CInstanceBase::PART_MAIN) == 0; })) << ServerLog();
  EXPECT_EQ(vnumAt(CGameServer::kSampleBodyCell), 0u);
  EXPECT_EQ(vnumAt(2), CGameServer::kSampleArmour);
  EXPECT_TRUE(received("game: takes off item 11200 from cell 900 into cell 2")) << ServerLog();

  // What the server turns down, it says why in the chat: a use of an empty cell, of a cell where nothing
  // is worn.
  ASSERT_TRUE(use(INVENTORY, 44));
  ASSERT_TRUE(use(EQUIPMENT, CGameServer::kSampleBodyCell));
  ASSERT_TRUE(StepUntil([&] { return chat.lines.size() >= 2; })) << ServerLog();
  EXPECT_EQ(chat.lines,
            (std::vector<std::string>{"1 There is no item there to use.", "1 You wear nothing there."}));
}

// The bow is an assassin's and is shot with arrows worn in their cell: the guard sells both; a warrior is
// told it cannot use the bow, and the arrows go where arrows are worn, whether used or carried there. An
// item carried onto a cell it is not worn in stays where it was, and the player is told.
TEST_F(SampleWorld, TheBowIsAnAssassinsAndArrowsAreWornInTheirCell) {
  CPythonShop shop;
  CRecordingChat chat;
  AddItem(CGameServer::kSampleBow, CItemData::ITEM_TYPE_WEAPON, CItemData::WEAPON_BOW);
  AddItem(CGameServer::kSampleArrows, CItemData::ITEM_TYPE_WEAPON, CItemData::WEAPON_ARROW);
  LogIn();
  ASSERT_TRUE(StepUntil([&] { return manager->GetInstancePtr(CGameServer::kSampleGuardVID) != nullptr; }));
  ASSERT_TRUE(session->stream->SendOnClickPacket(CGameServer::kSampleGuardVID));
  const TShopSlotData* slot = nullptr;
  ASSERT_TRUE(StepUntil([&] { return shop.GetSlotItemData(4, &slot) && slot->vnum != 0; })) << ServerLog();
  const auto vnumAt = [&](uint16_t cell) { return player->GetItemIndex(SItemSlotPos(INVENTORY, cell)); };
  ASSERT_TRUE(session->stream->SendShopBuyPacket(1));
  ASSERT_TRUE(StepUntil([&] { return vnumAt(1) == CGameServer::kSampleBow; })) << ServerLog();
  ASSERT_TRUE(session->stream->SendShopBuyPacket(4));
  ASSERT_TRUE(StepUntil([&] { return vnumAt(2) == CGameServer::kSampleArrows; })) << ServerLog();
  EXPECT_EQ(player->GetItemCount(SItemSlotPos(INVENTORY, 2)), 50u);
  ASSERT_TRUE(session->stream->SendShopEndPacket());
  ASSERT_TRUE(StepUntil([&] {
    return ServerLog().find("game: the guard's shop closes") != std::string::npos;
  })) << ServerLog();

  // Aldren is a warrior.
  ASSERT_TRUE(session->stream->SendItemUsePacket(SItemSlotPos(INVENTORY, 1)));
  // The arrows carried onto the body's cell stay where they are; carried onto their own cell they are worn.
  ASSERT_TRUE(session->stream->SendItemMovePacket(SItemSlotPos(INVENTORY, 2),
                                                  SItemSlotPos(EQUIPMENT, CGameServer::kSampleBodyCell), 50));
  ASSERT_TRUE(StepUntil([&] { return chat.lines.size() >= 2; })) << ServerLog();
  EXPECT_EQ(chat.lines, (std::vector<std::string>{"1 Only an assassin can use the Hunting Bow.",
                                                  "1 Arrows is not worn there."}));
  EXPECT_EQ(vnumAt(1), CGameServer::kSampleBow);
  EXPECT_EQ(vnumAt(2), CGameServer::kSampleArrows);
  ASSERT_TRUE(session->stream->SendItemMovePacket(
      SItemSlotPos(INVENTORY, 2), SItemSlotPos(EQUIPMENT, CGameServer::kSampleArrowCell), 50));
  ASSERT_TRUE(StepUntil([&] { return vnumAt(CGameServer::kSampleArrowCell) == CGameServer::kSampleArrows; }))
      << ServerLog();
  EXPECT_EQ(vnumAt(2), 0u);
  EXPECT_EQ(player->GetItemCount(SItemSlotPos(INVENTORY, CGameServer::kSampleArrowCell)), 50u);
}

}  // namespace
