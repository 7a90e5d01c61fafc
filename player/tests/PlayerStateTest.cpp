#include <gtest/gtest.h>

#include "player/tests/PlayerTestSupport.h"

using playertest::PlayerFixture;

namespace {

using Calls = std::vector<std::string>;

class PlayerState : public PlayerFixture {};

// ---- Status points and battle values ----

TEST_F(PlayerState, BattleValuesFollowTheLocaleRuleRaceAndWeapon) {
  // One set of inputs with the four computed rates. The arithmetic is in whole numbers and
  // truncates at each step, so the expected values are written as the same divisions: in the
  // weapon case 50 * 73 / 100 is 36 and the minimum attack 56, while 70 * 73 / 100 is 51 and the
  // maximum 71.
  struct SCase {
    const char* name;
    bool defaultLocale;
    uint32_t race, level, st, dx, iq;
    // In the order SetWeaponPowerValues takes them. The first two are the minimum and maximum, and
    // the last is added to both.
    int32_t weapon[5];
    uint32_t evade, hit, attMin, attMax;
  };
  const SCase cases[] = {
      // H = 10, point 204 = 22000 / 300 = 73, B = 20, ATT = 20 + 20 * 73 / 100.
      {"worked example", false, 0, 10, 10, 10, 0, {0, 0, 0, 0, 0}, 7, 73, 34, 34},
      // The default locale scales by DX directly: 20 * 220 / 300 = 14.
      {"default locale", true, 0, 10, 10, 10, 0, {0, 0, 0, 0, 0}, 7, 73, 34, 34},
      // Race 1 (mod 4) draws on DX: B = (40 + 60) / 3 = 33; H = (120 + 20) / 6 = 23, 204 = 77.
      {"dexterous race",
       false,
       1,
       10,
       10,
       30,
       0,
       {0, 0, 0, 0, 0},
       15,
       77,
       20 + 33 * 77 / 100,
       20 + 33 * 77 / 100},
      // Race 3 draws on IQ; above race 8 always ST.
      {"intelligent race",
       false,
       3,
       10,
       10,
       10,
       40,
       {0, 0, 0, 0, 0},
       7,
       73,
       20 + 40 * 73 / 100,
       20 + 40 * 73 / 100},
      {"race above 8", false, 9, 10, 10, 10, 40, {0, 0, 0, 0, 0}, 7, 73, 34, 34},
      // Weapon 10-20 plus 5: B1 = 20 + 30, B2 = 20 + 50.
      {"weapon", false, 0, 10, 10, 10, 0, {10, 20, 0, 0, 5}, 7, 73, 20 + 50 * 73 / 100, 20 + 70 * 73 / 100},
      // DX beyond 90 holds the hit rate at (9000 + 21000) / 300.
      {"hit rate cap",
       true,
       0,
       1,
       1,
       200,
       0,
       {0, 0, 0, 0, 0},
       (12000 + 150) / 295,
       100,
       2 + 2 * 410 / 300,
       2 + 2 * 410 / 300},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each case from zeroed points. Locale, race, stats and weapon are then set before the
    // level, so the values checked below have seen all the inputs.
    player->Clear();
    application.defaultLocale = c.defaultLocale;
    player->SetMainRace(c.race);
    player->SetStatus(CPythonPlayer::POINT_ST, c.st);
    player->SetStatus(CPythonPlayer::POINT_DX, c.dx);
    player->SetStatus(CPythonPlayer::POINT_IQ, c.iq);
    player->SetWeaponPowerValues(c.weapon[0], c.weapon[1], c.weapon[2], c.weapon[3], c.weapon[4]);
    player->SetStatus(CPythonPlayer::POINT_LEVEL, c.level);
    EXPECT_EQ(Status(CPythonPlayer::POINT_EVADE_RATE), c.evade);
    EXPECT_EQ(Status(CPythonPlayer::POINT_HIT_RATE), c.hit);
    EXPECT_EQ(Status(CPythonPlayer::POINT_MIN_ATK), c.attMin);
    EXPECT_EQ(Status(CPythonPlayer::POINT_MAX_ATK), c.attMax);
    EXPECT_EQ(Status(CPythonPlayer::POINT_MIN_WEP), uint32_t(c.weapon[4] + c.weapon[0]));
    EXPECT_EQ(Status(CPythonPlayer::POINT_MAX_WEP), uint32_t(c.weapon[4] + c.weapon[1]));
  }
}

TEST_F(PlayerState, ComputedPointsOverrideWritesOthersKeepThem) {
  // These are the inputs of the worked example above, which is where the 34 comes from.
  player->SetStatus(CPythonPlayer::POINT_ST, 10);
  player->SetStatus(CPythonPlayer::POINT_DX, 10);
  player->SetStatus(CPythonPlayer::POINT_LEVEL, 10);
  // The written 999 doesn't survive, because the value is computed again from its sources.
  player->SetStatus(CPythonPlayer::POINT_MIN_ATK, 999);
  EXPECT_EQ(Status(CPythonPlayer::POINT_MIN_ATK), 34u);
  // Point 0 and the magic weapon points keep a written value until the next computation.
  player->SetStatus(0, 5);
  player->SetStatus(CPythonPlayer::POINT_MIN_MAGIC_WEP, 55);
  EXPECT_EQ(Status(0), 5u);
  EXPECT_EQ(Status(CPythonPlayer::POINT_MIN_MAGIC_WEP), 55u);
  // Writing a source point runs the computation, which sets both values back to 0.
  player->SetStatus(CPythonPlayer::POINT_IQ, 1);
  EXPECT_EQ(Status(0), 0u);
  EXPECT_EQ(Status(CPythonPlayer::POINT_MIN_MAGIC_WEP), 0u);

  // Plain points keep all 32 bits, and 254 is the last one that can be written.
  player->SetStatus(CPythonPlayer::POINT_HP, 0xFFFFFFFFu);
  player->SetStatus(254, 12345);
  player->SetMoney(70000);
  EXPECT_EQ(Status(CPythonPlayer::POINT_HP), 0xFFFFFFFFu);
  EXPECT_EQ(Status(254), 12345u);
  EXPECT_EQ(player->GetMoney(), 70000u);

  // Point 255 is no point: refused either way.
  player->SetStatus(255, 9);
  EXPECT_EQ(Status(255), 0u);

  player->Clear();
  for (uint32_t point = 0; point < 255; ++point) ASSERT_EQ(Status(point), 0u) << point;
}

TEST_F(PlayerState, LevelReachesTheMainCharacterAndItsTextTail) {
  // Records AttachLevel only. The other members are empty because the interface requires them.
  struct SLevelTails : ICharacterTextTail {
    void RegisterCharacterTextTail(uint32_t, uint32_t, const Vector4&, float) override {}
    void DeleteCharacterTextTail(uint32_t) override {}
    void SetCharacterTextTailColor(uint32_t, const Vector4&) override {}
    void AttachTitle(uint32_t, const char*, const Vector4&) override {}
    void DetachTitle(uint32_t) override {}
    void AttachLevel(uint32_t vid, const char* level, const Vector4&) override {
      levels.push_back(std::to_string(vid) + " " + level);
    }
    void DetachLevel(uint32_t) override {}
    Calls levels;
  } tails;
  ICharacterTextTail::Set(&tails);
  CInstanceBase* main = AddMain(7);
  player->SetStatus(CPythonPlayer::POINT_LEVEL, 42);
  // tails is a local object, so the global pointer to it is withdrawn before the test ends.
  ICharacterTextTail::Set(nullptr);
  EXPECT_EQ(main->GetLevel(), 42u);
  EXPECT_EQ(tails.levels, (Calls{"7 Lv 42"}));
}

TEST_F(PlayerState, StaminaStartsAndStopsAtTheGivenValue) {
  // Uses 10 a second, starting from 200. Two updates of 0.25 seconds take 2.5 each, which leaves
  // 195.
  player->StartStaminaConsume(10, 200);
  EXPECT_EQ(Status(CPythonPlayer::POINT_STAMINA), 200u);
  clock.deltaSec = 0.25f;
  player->Update();
  player->Update();
  EXPECT_EQ(Status(CPythonPlayer::POINT_STAMINA), 195u);
  EXPECT_EQ(window->calls, (Calls{"RefreshStamina()", "RefreshStamina()"}));

  // Sets the value given and ends the consumption, so the next Update neither lowers it nor calls
  // the window.
  player->StopStaminaConsume(150);
  EXPECT_EQ(Status(CPythonPlayer::POINT_STAMINA), 150u);
  window->calls.clear();
  player->Update();
  EXPECT_EQ(Status(CPythonPlayer::POINT_STAMINA), 150u);
  EXPECT_TRUE(window->calls.empty());
}

// ---- Item cells ----

TEST_F(PlayerState, ItemCellsByWindowAndLimit) {
  // Registers vnum 11 as a known item; a record with an unknown vnum would be refused whatever its
  // cell.
  AddItem(11, 1);
  SInventoryItemRecord sword;
  sword.vnum = 11;
  sword.count = 1;
  struct SCase {
    uint8_t window;
    uint16_t cell;
    bool accepted;
  };
  // Pairs the last accepted cell of each window with the first refused one: 977 for the inventory,
  // 943 for equipment and 959 for the dragon soul window. The safebox and mall windows are refused
  // even at cell 0.
  const SCase cases[] = {
      {INVENTORY, 0, true},
      {INVENTORY, 977, true},
      {INVENTORY, 978, false},
      {EQUIPMENT, 943, true},
      {EQUIPMENT, 944, false},
      {DRAGON_SOUL_INVENTORY, 959, true},
      {DRAGON_SOUL_INVENTORY, 960, false},
      {SAFEBOX, 0, false},
      {MALL, 0, false},
  };
  for (const SCase& c : cases) {
    const SItemSlotPos pos(c.window, c.cell);
    EXPECT_EQ(player->SetItemData(pos, sword), c.accepted) << int(c.window) << " " << c.cell;
    // A refused position reads as item 0, so callers get an empty cell and not a stale one.
    EXPECT_EQ(player->GetItemIndex(pos), c.accepted ? 11u : 0u) << int(c.window) << " " << c.cell;
    EXPECT_EQ(player->IsItem(pos), c.accepted);
  }
  // Inventory and equipment address one record.
  sword.flags = 4;
  ASSERT_TRUE(player->SetItemData(SItemSlotPos(EQUIPMENT, 10), sword));
  EXPECT_EQ(player->GetItemFlags(SItemSlotPos(INVENTORY, 10)), 4u);
  // The count is kept in eight bits: 300 - 256 = 44.
  player->SetItemCount(SItemSlotPos(INVENTORY, 10), 300);
  EXPECT_EQ(player->GetItemCount(SItemSlotPos(EQUIPMENT, 10)), 44u);
  // The single refresh comes from SetItemCount. The many SetItemData calls before it raised none,
  // so whoever fills cells has to ask for the refresh.
  EXPECT_EQ(window->calls, (Calls{"RefreshInventory()"}));
  // An invalid position changes nothing and raises nothing.
  player->SetItemCount(SItemSlotPos(EQUIPMENT, 944), 3);
  EXPECT_EQ(window->calls.size(), 1u);
}

TEST_F(PlayerState, UnknownVnumIsRefusedAndVnumZeroEmptiesTheCell) {
  AddItem(11, 1);
  SInventoryItemRecord record;
  record.vnum = 11;
  record.count = 5;
  ASSERT_TRUE(player->SetItemData(SItemSlotPos(INVENTORY, 3), record));
  record.vnum = 999;
  // 999 isn't registered. The call fails before touching the cell, which keeps vnum 11, and it
  // logs a blank line after the message.
  const Calls log = LogOf([&] { EXPECT_FALSE(player->SetItemData(SItemSlotPos(INVENTORY, 3), record)); });
  EXPECT_EQ(log,
            (Calls{"CPythonPlayer::SetItemData(window_type : 1, dwSlotIndex=3, itemIndex=999) - Failed to "
                   "item data",
                   ""}));
  EXPECT_EQ(player->GetItemIndex(SItemSlotPos(INVENTORY, 3)), 11u);
  // A default record is accepted without being registered, and it leaves the cell with a count of
  // 0.
  ASSERT_TRUE(player->SetItemData(SItemSlotPos(INVENTORY, 3), SInventoryItemRecord{}));
  EXPECT_EQ(player->GetItemCount(SItemSlotPos(INVENTORY, 3)), 0u);
}

TEST_F(PlayerState, SocketsAttributesAndTheirIndexLimits) {
  // No item is placed in this cell: sockets and attributes can be written without one.
  const SItemSlotPos pos(INVENTORY, 4);
  player->SetItemOrlemSocket(pos, 2, -7);
  // Sockets run from 0 to 2, so index 3 is dropped on writing and reads 0.
  player->SetItemOrlemSocket(pos, 3, 9);
  // The type is cut to eight bits and the value to sixteen: 0x1FF becomes 0xFF and 0x12345 becomes
  // 0x2345. Index 6 is the last attribute.
  player->SetItemAttribute(pos, 6, 0x1FF, 0x12345);
  player->SetItemAttribute(pos, 7, 1, 1);
  EXPECT_EQ(player->GetItemOrlemSocket(pos, 2), -7);
  EXPECT_EQ(player->GetItemOrlemSocket(pos, 3), 0);
  uint8_t type = 0;
  int16_t value = 0;
  player->GetItemAttribute(pos, 6, &type, &value);
  EXPECT_EQ(type, 0xFF);
  EXPECT_EQ(value, 0x2345);
  // type still holds 0xFF from the read above, so the 0 shows that a bad index overwrites the
  // output and doesn't leave it alone.
  player->GetItemAttribute(pos, 7, &type, &value);
  EXPECT_EQ(type, 0);
}

TEST_F(PlayerState, EquipmentTestsLookAtWornCellsAndItemType) {
  AddItem(11, ItemDataTypes::ITEM_TYPE_WEAPON);
  // Type 3 is the counterexample: worn in cell 905, it still doesn't count as an equip item.
  AddItem(27001, 3);
  SInventoryItemRecord record;
  record.vnum = 11;
  player->SetItemData(SItemSlotPos(EQUIPMENT, 904), record);
  player->SetItemData(SItemSlotPos(INVENTORY, 5), record);
  record.vnum = 27001;
  player->SetItemData(SItemSlotPos(EQUIPMENT, 905), record);

  EXPECT_TRUE(player->IsEquipItem(SItemSlotPos(EQUIPMENT, 904)));
  // The cell number decides, not the window: 904 is a worn cell under either name, while the same
  // weapon in cell 5 isn't worn.
  EXPECT_TRUE(player->IsEquipItem(SItemSlotPos(INVENTORY, 904)));
  EXPECT_FALSE(player->IsEquipItem(SItemSlotPos(INVENTORY, 5)));
  EXPECT_FALSE(player->IsEquipItem(SItemSlotPos(EQUIPMENT, 905)));
  // An empty worn cell gives false and is logged as well.
  const Calls log = LogOf([&] { EXPECT_FALSE(player->IsEquipItem(SItemSlotPos(EQUIPMENT, 906))); });
  EXPECT_EQ(log, (Calls{"Failed to find ItemData - CPythonPlayer::IsEquipItem(window_type=2, iSlotindex=906)",
                        ""}));

  // 931 is the last equipment slot. Inventory positions aren't one unbroken run: 900 isn't one,
  // but 962, beyond the equipment, is.
  EXPECT_TRUE(CPythonPlayer::IsEquipmentSlot(SItemSlotPos(INVENTORY, 931)));
  EXPECT_FALSE(CPythonPlayer::IsEquipmentSlot(SItemSlotPos(INVENTORY, 932)));
  EXPECT_FALSE(player->IsInventoryItemPosition(SItemSlotPos(INVENTORY, 900)));
  EXPECT_TRUE(player->IsInventoryItemPosition(SItemSlotPos(INVENTORY, 962)));
  // Belt cells sit at the top of the inventory numbers: 977 is one and 961 isn't.
  EXPECT_TRUE(CPythonPlayer::IsBeltInventorySlot(SItemSlotPos(INVENTORY, 977)));
  EXPECT_FALSE(CPythonPlayer::IsBeltInventorySlot(SItemSlotPos(INVENTORY, 961)));

  EXPECT_EQ(player->GetItemTypeBySlot(SItemSlotPos(INVENTORY, 5)), ItemDataTypes::ITEM_TYPE_WEAPON);
  // An empty cell gives type 0 and one log line.
  const Calls typeLog = LogOf([&] { EXPECT_EQ(player->GetItemTypeBySlot(SItemSlotPos(INVENTORY, 6)), 0); });
  EXPECT_EQ(typeLog, (Calls{"FAILED\t\tCPythonPlayer::GetItemTypeBySlot()\t\tCell(1, 6) item is null"}));
}

TEST_F(PlayerState, MoveItemSwapsBothCellsOrNothing) {
  AddItem(11, 1);
  AddItem(12, 1);
  SInventoryItemRecord a, b;
  a.vnum = 11;
  b.vnum = 12;
  player->SetItemData(SItemSlotPos(INVENTORY, 1), a);
  player->SetItemData(SItemSlotPos(INVENTORY, 2), b);
  player->MoveItem(SItemSlotPos(INVENTORY, 1), SItemSlotPos(INVENTORY, 2));
  EXPECT_EQ(player->GetItemIndex(SItemSlotPos(INVENTORY, 1)), 12u);
  EXPECT_EQ(player->GetItemIndex(SItemSlotPos(INVENTORY, 2)), 11u);
  // 978 is one past the last inventory cell. The source must keep its item, or the move would lose
  // it.
  player->MoveItem(SItemSlotPos(INVENTORY, 1), SItemSlotPos(INVENTORY, 978));
  EXPECT_EQ(player->GetItemIndex(SItemSlotPos(INVENTORY, 1)), 12u);
}

// ---- Skill slots ----

TEST_F(PlayerState, SkillLevelsByGradeWithPowersOfTheGivenLevel) {
  // Fills the table for levels 0 to 41 with three times the level. Efficiency is the entry over
  // 100, so level 7 gives 0.21 now and 0.24 next. Level 40 needs the entry for 41 as its next one.
  for (uint32_t level = 0; level <= 41; ++level) application.power.push_back(level * 3);
  player->SetSkill(5, 40);
  struct SCase {
    uint32_t grade, level;
    int32_t storedGrade, storedLevel;
    float current, next;
  };
  // The stored level counts from 1 within its grade: 25 - 19 = 6 in grade 1, 35 - 29 = 6 in grade
  // 2 and 40 - 39 = 1 in grade 3. The efficiencies follow the full level that was passed in.
  const SCase cases[] = {
      {0, 7, 0, 7, 0.21f, 0.24f},
      {1, 25, 1, 6, 0.75f, 0.78f},
      {2, 35, 2, 6, 1.05f, 1.08f},
      {3, 40, 3, 1, 1.20f, 1.23f},
      // A grade above 3 leaves grade and level, but the powers still follow the level.
      {4, 10, 3, 1, 0.30f, 0.33f},
  };
  // The order matters: the row with grade 4 expects the grade 3 and level 1 left by the row before
  // it.
  for (const SCase& c : cases) {
    // The setter takes the skill index 40, the getters take the slot 5.
    player->SetSkillLevel(40, c.grade, c.level);
    EXPECT_EQ(player->GetSkillGrade(5), c.storedGrade) << c.grade << "/" << c.level;
    EXPECT_EQ(player->GetSkillLevel(5), c.storedLevel) << c.grade << "/" << c.level;
    EXPECT_FLOAT_EQ(player->GetSkillCurrentEfficientPercentage(5), c.current);
    EXPECT_FLOAT_EQ(player->GetSkillNextEfficientPercentage(5), c.next);
  }
  // Level 41 would need an entry for 42 as its next one, which the table lacks. The level is
  // stored all the same, the problem is logged and both efficiencies become 0.
  const Calls log = LogOf([&] { player->SetSkillLevel(40, 0, 41); });
  EXPECT_EQ(log, (Calls{"CPythonPlayer::SetSkillLevel(SlotIndex=5, SkillLevel=41)"}));
  EXPECT_EQ(player->GetSkillLevel(5), 41);
  EXPECT_EQ(player->GetSkillCurrentEfficientPercentage(5), 0.0f);
  EXPECT_EQ(player->GetSkillNextEfficientPercentage(5), 0.0f);

  // A skill without a slot changes nothing.
  player->SetSkillLevel(41, 0, 3);
  // Takes the slot, not the skill, and marks the missing grade with -1.
  player->SetSkillLevelUngraded(5, 12);
  EXPECT_EQ(player->GetSkillGrade(5), -1);
  EXPECT_EQ(player->GetSkillLevel(5), 12);
  EXPECT_EQ(player->GetSkillLevel(255), 0);
}

TEST_F(PlayerState, SkillSlotMapAndActiveMarks) {
  player->SetSkill(3, 40);
  player->SetSkill(9, 40);  // the map keeps the newer slot, the scan finds the first
  uint32_t slot = 0;
  ASSERT_TRUE(player->FindSkillSlotIndex(40, &slot));
  EXPECT_EQ(slot, 9u);
  ASSERT_TRUE(player->GetSkillSlotIndexBySkillIndex(40, &slot));
  EXPECT_EQ(slot, 3u);
  // 255 is past the last slot. The call must not leave skill 41 in the map, or the map would name
  // a slot that doesn't exist.
  player->SetSkill(255, 41);
  EXPECT_FALSE(player->FindSkillSlotIndex(41, &slot));

  player->ActivavteSkill(9);
  EXPECT_TRUE(player->IsSkillActive(9));
  player->DeactivavteSkill(9);
  // Out of range, so the window gets no call for it.
  player->ActivavteSkill(255);
  EXPECT_FALSE(player->IsSkillActive(9));
  EXPECT_EQ(window->calls, (Calls{"ActivateSkillSlot(9)", "DeactivateSkillSlot(9)"}));

  // Returns the new setting. Both checks start switched on, so the first toggle gives 0.
  EXPECT_EQ(player->ToggleCoolTime(), 0u);
  EXPECT_EQ(player->ToggleCoolTime(), 1u);
  EXPECT_EQ(player->ToggleLevelLimit(), 0u);
}

TEST_F(PlayerState, ResetSkillSlotsKeepsOnlyWhatIsNotActiveUnlessAll) {
  // One active and one support skill, so the reset has something to drop and something to keep.
  ASSERT_TRUE(LoadDesc(skilltest::Line(skilltest::DescFields("1", "ACTIVE", "Strike")) +
                       skilltest::Line(skilltest::DescFields("121", "SUPPORT", "Lead"))));
  player->SetSkill(0, 1);
  player->SetSkill(1, 121);
  player->SetSkill(2, 500);  // no skill data: kept
  player->SetSkillLevelUngraded(0, 20);
  window->calls.clear();

  // Only the active skill leaves the map from skill to slot. The slots themselves are emptied for
  // every skill, so 121 and 500 are still found although their slots read 0.
  player->ResetSkillSlots(false);
  uint32_t slot = 0;
  EXPECT_FALSE(player->FindSkillSlotIndex(1, &slot));
  EXPECT_TRUE(player->FindSkillSlotIndex(121, &slot));
  EXPECT_TRUE(player->FindSkillSlotIndex(500, &slot));
  for (uint32_t i = 0; i < 255; ++i) {
    ASSERT_EQ(player->GetSkillIndex(i), 0u);
    ASSERT_EQ(player->GetSkillGrade(i), 0);
    ASSERT_EQ(player->GetSkillLevel(i), 0);
    // An emptied slot has a next efficiency of 0.05, not 0.
    ASSERT_FLOAT_EQ(player->GetSkillNextEfficientPercentage(i), 0.05f);
  }
  EXPECT_EQ(window->calls, (Calls{"BINARY_CheckGameButton()"}));

  // With true the map loses the support skill as well.
  player->ResetSkillSlots(true);
  EXPECT_FALSE(player->FindSkillSlotIndex(121, &slot));
}

// ---- Clear ----

TEST_F(PlayerState, ClearKeepsTheSessionSettings) {
  // Gives each kind of state a value other than its cleared one, so the checks below can tell kept
  // from reset.
  AddMain(7);
  player->SetName("hero");
  player->SetPlayTime(99);
  player->ToggleCoolTime();
  player->MarkCantFightInstance(5);
  player->MarkChallengeInstance(6);
  player->MarkRevengeInstance(8);
  player->InsertPartyMember(1, "friend");
  player->PutQuickSlot(3, CPythonPlayer::SLOT_TYPE_SKILL, 4);
  player->SetQuickPage(2);
  player->SetCompassTarget(90000, 0);
  player->MarkPrivateShopOpen();
  player->SetObserverModeFlag(true);
  player->UpdateMobileFlag(1);
  player->BeginEmotion();
  player->AddOrUpdateAffect(CPythonPlayer::SAffectData{1, 2});
  window->calls.clear();

  player->Clear();
  EXPECT_EQ(player->GetName(), "");
  EXPECT_EQ(player->GetMainCharacterIndex(), 0u);
  // The play time, the cool time switch, the can't-fight mark and the compass survive. The
  // challenge and revenge marks do not.
  EXPECT_EQ(player->GetPlayTime(), 99u);
  EXPECT_FALSE(player->IsCoolTimeCheck());
  EXPECT_TRUE(player->IsCantFightInstance(5));
  EXPECT_FALSE(player->IsChallengeInstance(6));
  EXPECT_FALSE(player->IsRevengeInstance(8));
  CPythonPlayer::SPartyMemberRecord member;
  EXPECT_FALSE(player->FindPartyMember(1, &member));
  // Starts at 9 so that the 0 below must have been written by the call.
  uint8_t type = 9;
  uint16_t position = 9;
  player->GetGlobalQuickSlot(3, &type, &position);
  EXPECT_EQ(type, 0);
  EXPECT_EQ(player->GetQuickPage(), 0u);
  EXPECT_TRUE(player->IsCompassActive());
  EXPECT_FALSE(player->IsOpenPrivateShop());
  EXPECT_FALSE(player->IsObserverMode());
  EXPECT_FALSE(player->HasMobilePhoneNumber());
  EXPECT_FALSE(player->IsPlayingEmotion());
  EXPECT_TRUE(player->GetAffectDataVector().empty());
  // The game window stays: Clear's own skill reset reaches it.
  EXPECT_EQ(window->calls, (Calls{"BINARY_CheckGameButton()"}));
}

// ---- Compass and guild area ----

TEST_F(PlayerState, CompassShowsEveryTwentySecondsUntilArrival) {
  CInstanceBase* main = AddMain(7, 1000.0f, 2000.0f);
  // Setting the target shows the compass at once and starts the interval from this time.
  clock.nowMSec = 5000;
  player->SetCompassTarget(1000, 32000);
  ASSERT_EQ(effects.calls.size(), 2u);
  EXPECT_EQ(effects.calls[0], "RegisterEffect(d:/drel work/effect/etc/compass/appear_middle.mse, 0)");
  // The target lies along +y (angle 180 from the main character), so the arrow's turn is 540 - 180 mod 360.
  EXPECT_EQ(effects.calls[1],
            "CreateEffectByName(d:/drel work/effect/etc/compass/appear_middle.mse, (1000 -2000 0), (0 0 0))");

  // The interval must be exceeded, not just reached: 5000 + 20000 = 25000 shows nothing and 25001
  // does. The next count starts there, so 45001 is silent and 45002 shows. Each showing adds two
  // calls, a register and a create.
  const struct {
    uint32_t now;
    size_t effects;
  } steps[] = {{25000, 2}, {25001, 4}, {30000, 4}, {45001, 4}, {45002, 6}};
  for (const auto& step : steps) {
    clock.nowMSec = step.now;
    player->Update();
    EXPECT_EQ(effects.calls.size(), step.effects) << step.now;
  }
  // Within 10000 (Manhattan) of the target the compass goes out and shows no more.
  main->SetPixelPosition(Vector3{1000.0f + 4000.0f, 32000.0f - 5999.0f, 0.0f});
  // Well past the next showing, so the unchanged count is due to the arrival and not to the
  // interval.
  clock.nowMSec = 90000;
  player->Update();
  EXPECT_FALSE(player->IsCompassActive());
  EXPECT_EQ(effects.calls.size(), 6u);
}

TEST_F(PlayerState, CompassWithoutMainCharacterOnlyRemembersTheTime) {
  // There is no character to place the arrow at, so the target becomes active without any effect
  // call.
  player->SetCompassTarget(5, 5);
  EXPECT_TRUE(player->IsCompassActive());
  EXPECT_TRUE(effects.calls.empty());
}

TEST_F(PlayerState, GuildAreaEnterAndExitAreRaisedOnChange) {
  // An area with id 4, spanning 100 to 200 both ways.
  miniMap.areas = {{4, 100, 100, 200, 200}};
  CInstanceBase* main = AddMain(7, 50.0f, 50.0f);
  player->Update();
  EXPECT_TRUE(window->calls.empty());
  // 200 lies on the edge and counts as inside. The second Update finds the same area and raises
  // nothing.
  main->SetPixelPosition(Vector3{150.0f, 200.0f, 0.0f});
  player->Update();
  player->Update();
  // One unit past the edge is outside, and leaving is reported with -1 and not with the id of the
  // area left.
  main->SetPixelPosition(Vector3{201.0f, 200.0f, 0.0f});
  player->Update();
  EXPECT_EQ(window->calls, (Calls{"BINARY_Guild_EnterGuildArea(4)", "BINARY_Guild_ExitGuildArea(-1)"}));
}

// ---- Characters reaching the player ----

TEST_F(PlayerState, MainCharacterGetsTheEventHandlerAndIsForgottenWhenDeleted) {
  CInstanceBase* main = AddMain(7);
  EXPECT_EQ(main->GetActorInstance().GetEventHandler(), &CPythonPlayerEventHandler::GetSingleton());
  EXPECT_EQ(player->GetMainInstance(), main);
  EXPECT_EQ(IAbstractPlayer::Get(), player.get());

  CInstanceBase* other = AddCharacter(8);
  // Deleting another character must not make the player forget its own.
  player->OnInstanceDeleted(*other);
  EXPECT_EQ(player->GetMainCharacterIndex(), 7u);
  player->OnInstanceDeleted(*main);
  EXPECT_EQ(player->GetMainCharacterIndex(), 0u);
  EXPECT_EQ(player->GetMainInstance(), nullptr);

  // With no main character the position falls back to the application's center, and the guild and
  // PK mode below give their defaults.
  application.center = Vector3{3.0f, 4.0f, 5.0f};
  Vector3 p;
  player->GetMainCharacterPosition(&p);
  EXPECT_EQ(p.y, 4.0f);
  EXPECT_EQ(player->GetGuildID(), 0xFFFFFFFFu);
  EXPECT_EQ(player->GetPKMode(), 0u);
}

TEST_F(PlayerState, NotificationsReachTheGameWindowOnlyWhileOneIsSet) {
  player->SignalPKModeChange();
  player->UpdateMobileFlag(3);
  EXPECT_TRUE(player->HasMobilePhoneNumber());
  // Later signals are dropped, while the window object stays alive, so its recorded calls can
  // still be compared.
  player->SetGameWindow(nullptr);
  player->SignalPKModeChange();
  EXPECT_EQ(window->calls, (Calls{"OnChangePKMode()", "RefreshMobile()"}));
}

TEST_F(PlayerState, PlayerEffectIsRegisteredAndShownForIndexZeroOnly) {
  // Index 0 is the only one of the two accepted, so only its registration and its showing reach
  // the effect manager. The y coordinate is negated on the way, as it is for the compass.
  EXPECT_FALSE(player->RegisterEffect(1, "a.mse", false));
  EXPECT_TRUE(player->RegisterEffect(0, "b.mse", true));
  player->ShowPlayerEffect(1, 1, 2, 3);
  player->ShowPlayerEffect(0, 1, 2, 3);
  EXPECT_EQ(effects.calls, (Calls{"RegisterEffectWithCRC(b.mse, 1)", "CreateEffect(77, (1 -2 3), (0 0 1))"}));
}

TEST_F(PlayerState, EmotionFlagAndItsReset) {
  player->BeginEmotion();
  EXPECT_TRUE(player->IsPlayingEmotion());
  player->FinishEmotion();
  EXPECT_FALSE(player->IsPlayingEmotion());
}

}  // namespace
