// A character built from its creation record: race, name, level, position, equipment, sash, glows,
// mount, speeds, the ground it stands on, its shadow and the order it is drawn in.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "character/tests/CharacterTestSupport.h"
#include "effect/EffectManager.h"
#include "render/GraphicImage.h"
#include "resource/ResourceManager.h"

using character_test::CCharacterFixture;

namespace {

class Instance : public testing::Test, public CCharacterFixture {
 protected:
  // Registers the effect types given with a real effect, so that attaching them yields an effect.
  void RegisterEffects(std::initializer_list<uint32_t> types) {
    // The types passed in all share this one effect file, so a test can tell whether an effect
    // attached, but not which file a type would load.
    const std::string path = "d:/drel work/effect/glow.mse";
    files.Add(path, actor_test::kPlainEffect);
    uint32_t crc = 0;
    // A failed ASSERT leaves this helper only, not the calling test. The types then stay
    // unregistered and the caller's checks on attached effects fail after it.
    ASSERT_TRUE(files.effects.RegisterEffectWithCRC(path.c_str(), &crc));
    for (uint32_t type : types) CInstanceBase::RegisterEffect(type, "", crc);
  }
};

TEST_F(Instance, MissingRaceDataYieldsNoInstance) {
  // Race 54321 has no data here. The null result comes with an instance count of 0 and no entry
  // under id 7, so a failed creation leaves nothing behind to look up or delete.
  EXPECT_EQ(Create(7, CInstanceBase::TYPE_ENEMY, 54321), nullptr);
  EXPECT_EQ(manager->GetInstanceCount(), 0u);
  EXPECT_EQ(manager->GetInstancePtr(7), nullptr);
}

TEST_F(Instance, NamesAndLevelsFromTheRecordAndTheMonsterTable) {
  // The table's level 42 and name differ from the 5 and "given" of the record below, so each
  // result shows which source it came from. The flag set to true makes the monster aggressive,
  // which the starred name depends on.
  monsters.monsters[kMonsterRace] = {0, 42, "Gate Keeper", true, 0};
  struct SCase {
    const char* label;
    uint8_t type;
    bool showAIFlag;
    bool showMobLevel;
    const char* name;
    uint32_t level;
  } cases[] = {
      {"player keeps the given name", CInstanceBase::TYPE_PC, true, true, "given", 5},
      {"warp takes the table's name up to its first blank", CInstanceBase::TYPE_WARP, false, false, "Gate",
       5},
      {"aggressive enemy is starred with the option on", CInstanceBase::TYPE_ENEMY, true, false, "given*", 5},
      {"aggressive enemy without the option", CInstanceBase::TYPE_ENEMY, false, false, "given", 5},
      {"enemy takes the table's level with the option on", CInstanceBase::TYPE_ENEMY, false, true, "given",
       42},
      {"stone takes the table's level too", CInstanceBase::TYPE_STONE, false, true, "given", 42},
      {"NPC keeps the record's level", CInstanceBase::TYPE_NPC, false, true, "given", 5},
      {"shown without a name", CInstanceBase::TYPE_NONAME, true, true, "", 5},
  };
  uint32_t vid = 1;
  for (const SCase& c : cases) {
    // Both switches are written for each case, so none runs with the settings of the one before.
    application.showMobAIFlag = c.showAIFlag;
    application.showMobLevel = c.showMobLevel;
    // Instances are not deleted in this loop, so each case takes a fresh id. Players get a race
    // the monster table does not hold.
    auto data = Record(vid++, c.type, c.type == CInstanceBase::TYPE_PC ? kPlayerRace : kMonsterRace);
    data.name = "given";
    data.level = 5;
    CInstanceBase* instance = manager->CreateInstance(data);
    ASSERT_NE(instance, nullptr) << c.label;
    EXPECT_EQ(instance->GetNameString(), c.name) << c.label;
    EXPECT_EQ(instance->GetLevel(), c.level) << c.label;
    EXPECT_EQ(instance->GetVirtualNumber(), data.race) << c.label;
  }
  // Every creation held the render load for 300 ms.
  EXPECT_EQ(application.holds, std::vector<uint32_t>(std::size(cases), 300u));
}

TEST_F(Instance, TableTypeIsSixForRacesTheTableLacks) {
  // The first field of the entry is what GetTableType returns, here 2. The player's race has no
  // entry and falls back to 6.
  monsters.monsters[kMonsterRace] = {2, 1, "rock", false, 0};
  EXPECT_EQ(Create(1, CInstanceBase::TYPE_STONE)->GetTableType(), 2);
  EXPECT_EQ(Create(2, CInstanceBase::TYPE_PC, kPlayerRace)->GetTableType(), 6);
}

TEST_F(Instance, FixedHeightRacesStandAtTheHeightOfThePointTheirAffectBytesName) {
  ShareRace(14202);
  // The two coordinates are whole numbers that a float holds exactly, so comparing with == works.
  // The character's own point, 300 by 400, would give 10; a height of 250 can only come from the
  // point held in the affect bytes.
  map.shape = [](float x, float y) { return x == 1234.0f && y == 5678.0f ? 250.0f : 10.0f; };
  auto data = Record(1, CInstanceBase::TYPE_NPC, 14202, 300, 400);
  const uint32_t a = 1234, b = 5678;
  // For this race the eight affect bytes are two 32-bit integers in the machine's byte order, x
  // first and then y.
  std::memcpy(data.affectFlags, &a, 4);
  std::memcpy(data.affectFlags + 4, &b, 4);
  CInstanceBase* instance = manager->CreateInstance(data);
  ASSERT_NE(instance, nullptr);
  const Vector3 p = instance->GetPixelPosition();
  EXPECT_FLOAT_EQ(p.x, 300.0f);
  EXPECT_FLOAT_EQ(p.y, 400.0f);
  EXPECT_FLOAT_EQ(p.z, 250.0f);
  // The bytes are no affects.
  EXPECT_EQ(instance->GetAffectFlagContainer().GetBits(), 0u);

  // Any other race applies its bytes as affects and stands at the map height of its own point.
  auto plain = Record(2, CInstanceBase::TYPE_NPC, kMonsterRace, 300, 400);
  // 1234 is 1024 + 128 + 64 + 16 + 2, so read as affect flags it has bit 1 set, which is the
  // affect checked below.
  std::memcpy(plain.affectFlags, &a, 4);
  CInstanceBase* other = manager->CreateInstance(plain);
  EXPECT_TRUE(other->IsAffect(1));
  EXPECT_FLOAT_EQ(other->GetPixelPosition().z, 10.0f);
}

TEST_F(Instance, ServerSpeedsBecomeActorFactors) {
  // The factor is the server's value divided by 100, so 250 gives 2.5. That holds from 1 to 1100;
  // 0 and anything above 1100 give the normal speed of 1.0, not a clamped one.
  struct SCase {
    uint32_t server;
    float factor;
  } cases[] = {{0, 1.0f},    {1, 0.01f},   {100, 1.0f}, {250, 2.5f},
               {1100, 11.0f}, {1101, 1.0f}, {0xFFFFFFFFu, 1.0f}};
  // One instance goes through all the values in order. 1101 comes right after 1100 has set 11.0,
  // so the 1.0 expected there shows that an out-of-range value resets the speed and does not just
  // leave the old one.
  CInstanceBase* instance = Create(1);
  for (const SCase& c : cases) {
    instance->SetMoveSpeed(c.server);
    instance->SetAttackSpeed(c.server);
    EXPECT_FLOAT_EQ(instance->GetActorInstance().GetMovingSpeed(), c.factor) << c.server;
    EXPECT_FLOAT_EQ(instance->GetActorInstance().GetAttackSpeed(), c.factor) << c.server;
  }
}

TEST_F(Instance, ArmourShapesDecideWhichWeaponsStay) {
  // For armour the fourth argument is the shape that GetArmorShape looks up.
  AddItem(11290, CItemData::ITEM_TYPE_ARMOR, 0, 201);  // a dress of shape 201
  AddItem(11390, CItemData::ITEM_TYPE_ARMOR, 0, 101);  // a costume without weapons
  AddItem(11490, CItemData::ITEM_TYPE_ARMOR, 0, 7);
  // Accepted and kept are separate results. Shape 201 accepts weapon 470 but stores 0 in its
  // place, and keeps 50201, 50202 and 50204. Shape 101 refuses the weapon, so SetWeapon returns
  // false and the part stays 0. Shape 7 restricts nothing here.
  struct SCase {
    uint32_t armor;
    uint32_t weapon;
    bool accepted;
    uint32_t kept;
  } cases[] = {
      {11290, 50202, true, 50202}, {11290, 50201, true, 50201}, {11290, 50204, true, 50204},
      {11290, 50205, true, 0},     {11290, 470, true, 0},       {11390, 470, false, 0},
      {11490, 470, true, 470},
  };
  uint32_t vid = 1;
  for (const SCase& c : cases) {
    auto data = Record(vid++, CInstanceBase::TYPE_PC, kPlayerRace);
    // The armour goes in through the record, so its shape is already known when SetWeapon decides
    // about the weapon.
    data.armor = c.armor;
    CInstanceBase* instance = manager->CreateInstance(data);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->SetWeapon(c.weapon), c.accepted) << c.armor << " " << c.weapon;
    EXPECT_EQ(instance->GetPart(CInstanceBase::PART_WEAPON), c.kept) << c.armor << " " << c.weapon;
  }
  // Shape 201 does not fade in; others fade in from 0.
  auto dress = Record(100, CInstanceBase::TYPE_PC, kPlayerRace);
  dress.armor = 11290;
  CInstanceBase* dressed = manager->CreateInstance(dress);
  EXPECT_TRUE(dressed->IsArmorShape201());
  EXPECT_FALSE(dressed->GetActorInstance().IsAlphaFading());
  // No frame runs between creation and the checks, so the fade is still at its starting alpha of
  // 0.
  CInstanceBase* plain = Create(101, CInstanceBase::TYPE_PC, kPlayerRace);
  EXPECT_TRUE(plain->GetActorInstance().IsAlphaFading());
  EXPECT_FLOAT_EQ(plain->GetAlphaValue(), 0.0f);
}

TEST_F(Instance, ArmourShapeIsTheVnumItselfWithoutTheSpecularSwitch) {
  AddItem(11490, CItemData::ITEM_TYPE_ARMOR, 0, 7);
  CInstanceBase* instance = Create(1, CInstanceBase::TYPE_PC, kPlayerRace);
  uint32_t shape = 0;
  // The return value tells where the shape came from: true when it was taken from the item table,
  // false when the vnum itself was used. The shape is written in both cases.
  EXPECT_TRUE(instance->GetArmorShape(11490, &shape));
  EXPECT_EQ(shape, 7u);
  application.armorSpecular = false;
  EXPECT_FALSE(instance->GetArmorShape(11490, &shape));
  EXPECT_EQ(shape, 11490u);
  // A missing item and the vnums 0 and 1 are their own shapes.
  application.armorSpecular = true;
  EXPECT_FALSE(instance->GetArmorShape(99999, &shape));
  EXPECT_EQ(shape, 99999u);
  EXPECT_FALSE(instance->GetArmorShape(1, &shape));
  // Changing to an armour of the shape already worn changes nothing.
  instance->SetArmor(11490);
  // ChangeArmor compares shapes, and its result says whether anything changed. 11490 has shape 7,
  // which is already worn, so it returns false; 99999 is not in the table, counts as shape 99999
  // and is a change.
  EXPECT_FALSE(instance->ChangeArmor(11490));
  EXPECT_TRUE(instance->ChangeArmor(99999));
  EXPECT_EQ(instance->GetArmorShapeValue(), 99999u);
}

TEST_F(Instance, SashAbsorptionScaleAndEffect) {
  CInstanceBase* instance = Create(1, CInstanceBase::TYPE_PC, kPlayerRace);
  // 85504 is stored as part 85004, 500 lower. Since 85004 itself gives the same part, the absorb
  // effect and the scale (1.0 against 0.65) are what tell the two sashes apart afterwards.
  instance->SetAcce(85504);
  EXPECT_EQ(instance->GetPart(CInstanceBase::PART_ACCE), 85004u);
  EXPECT_EQ(instance->GetAcceAbsorbEffect(), uint32_t(CInstanceBase::EFFECT_ACCE_ABSORB));
  EXPECT_EQ(instance->GetRememberedEffects().count(CInstanceBase::EFFECT_ACCE_ABSORB), 1u);
  EXPECT_FLOAT_EQ(instance->GetAcceScale(), 1.0f);

  // The same character changes sash here, so the absorb effect must be taken out of the remembered
  // effects as well as not being set again.
  instance->SetAcce(85004);
  EXPECT_EQ(instance->GetPart(CInstanceBase::PART_ACCE), 85004u);
  EXPECT_EQ(instance->GetAcceAbsorbEffect(), 0u);
  EXPECT_EQ(instance->GetRememberedEffects().count(CInstanceBase::EFFECT_ACCE_ABSORB), 0u);
  EXPECT_FLOAT_EQ(instance->GetAcceScale(), 0.65f);

  // Only players wear sashes.
  CInstanceBase* monster = Create(2);
  monster->SetAcce(85504);
  EXPECT_EQ(monster->GetPart(CInstanceBase::PART_ACCE), 0u);
}

TEST_F(Instance, SashLiftOnMounts) {
  // The lift depends on mount and race together: mount 20250 gives 5 for race 0 but 15 for race 3.
  // Mounts without a lift, such as 20101 and 20252, give 0.
  struct SCase {
    uint32_t mount;
    uint32_t race;
    float offset;
  } cases[] = {{20246, 0, 25}, {20249, 7, 25}, {20248, 1, 35}, {20250, 0, 5}, {20251, 4, 10},
               {20251, 7, 10}, {20250, 3, 15}, {20101, 0, 0},  {20252, 1, 0}};
  for (const SCase& c : cases)
    EXPECT_FLOAT_EQ(CInstanceBase::GetAcceOffsetForMount(c.mount, c.race), c.offset)
        << c.mount << " " << c.race;
}

TEST_F(Instance, RefineGlowsStartAtTheSeventhStep) {
  // vnum's last digit plus the item's extra refine level, less 3, decides the glow step g; g >= 7 glows.
  struct SCase {
    const char* label;
    uint32_t vnum;
    uint8_t type, subType, bonus;
    uint32_t registered;  // the only effect type that can attach
    bool firstGlows;
    uint32_t secondRegistered;
    bool secondGlows;
  } cases[] = {
      {"sword, digit 9, no bonus: g 6", 19, CItemData::ITEM_TYPE_WEAPON, 0, 0, 223 + 6, false, 0, false},
      {"sword, digit 0, bonus 10: g 7", 10, CItemData::ITEM_TYPE_WEAPON, 0, 10, 223 + 7, true, 0, false},
      {"sword beyond the last step stays at 9", 19, CItemData::ITEM_TYPE_WEAPON, 0, 9, 223 + 9, true, 0,
       false},
      {"dagger glows twice", 20, CItemData::ITEM_TYPE_WEAPON, 1, 10, 232 + 7, true, 235 + 7, true},
      {"bow", 30, CItemData::ITEM_TYPE_WEAPON, 2, 10, 226 + 7, true, 0, false},
      {"fan", 40, CItemData::ITEM_TYPE_WEAPON, 5, 10, 229 + 7, true, 0, false},
      {"bell as the dagger's base", 50, CItemData::ITEM_TYPE_WEAPON, 4, 10, 232 + 7, true, 0, false},
      {"two-handed as the sword's base", 60, CItemData::ITEM_TYPE_WEAPON, 3, 10, 223 + 7, true, 0, false},
  };
  for (const SCase& c : cases) {
    // Without this, a type left from an earlier case could attach and hide a wrong base or step.
    CInstanceBase::ClearEffectRegistry();
    RegisterEffects({c.registered});
    // 0 stands for no second glow. In this table the dagger alone has one, with a base of its own:
    // 235 + 7 = 242 beside 232 + 7 = 239.
    if (c.secondRegistered) RegisterEffects({c.secondRegistered});
    AddItem(c.vnum, c.type, c.subType, 0, c.bonus);
    CInstanceBase* instance = Create(1, CInstanceBase::TYPE_PC, kPlayerRace);
    ASSERT_TRUE(instance->SetWeapon(c.vnum));
    // The array holds the handles of the attached effects, with 0 for an empty slot.
    EXPECT_EQ(instance->GetWeaponRefineEffects()[0] != 0, c.firstGlows) << c.label;
    EXPECT_EQ(instance->GetWeaponRefineEffects()[1] != 0, c.secondGlows) << c.label;
    // A weapon missing from the table takes the glow off.
    instance->SetWeapon(99999);
    EXPECT_EQ(instance->GetWeaponRefineEffects()[0], 0u) << c.label;
    // Frees id 1, which the next case creates again.
    manager->DeleteCharacterInstance(1);
  }
}

TEST_F(Instance, ArmourGlowsByStepAndByVnumRange) {
  // The first slot follows the refine step; the other two follow the vnum range. 11290 with bonus
  // 10 reaches 0 + 10 - 3 = 7 and fills the first slot, while 11296 reaches only 6 - 3 = 3. 12010
  // and 20760 are far below step 7 and still glow, by their range. 13090 reaches step 7 but has
  // sub-type 1 and gets nothing.
  struct SCase {
    const char* label;
    uint32_t vnum;
    uint8_t subType, bonus;
    bool glows[3];
  } cases[] = {
      {"body armour at step 7", 11290, 0, 10, {true, false, false}},
      {"body armour below step 7", 11296, 0, 0, {false, false, false}},
      {"the range that shows the third and fourth glows", 12010, 0, 0, {false, true, true}},
      {"the range that shows the fifth glow", 20760, 0, 0, {false, true, false}},
      {"not body armour", 13090, 1, 10, {false, false, false}},
  };
  for (const SCase& c : cases) {
    CInstanceBase::ClearEffectRegistry();
    // The same four types are registered for each case, so the results differ through the item's
    // vnum, sub-type and bonus.
    RegisterEffects({245, 248, 249, 250});
    AddItem(c.vnum, CItemData::ITEM_TYPE_ARMOR, c.subType, 3, c.bonus);
    auto data = Record(1, CInstanceBase::TYPE_PC, kPlayerRace);
    // Unlike the weapon test, which calls a setter, this one has the glows attached by creation
    // itself.
    data.armor = c.vnum;
    CInstanceBase* instance = manager->CreateInstance(data);
    ASSERT_NE(instance, nullptr);
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(instance->GetArmorRefineEffects()[i] != 0, c.glows[i]) << c.label << " " << i;
    manager->DeleteCharacterInstance(1);
  }
}

TEST_F(Instance, MountHeights) {
  ShareRace(20101);
  ShareRace(20030);
  ShareRace(20200);
  // This is the one mount given a height of its own. The other two are given none here and are
  // expected to report 100, and a character on foot 0.
  races->SetRaceHeight(20200, 180.0f);
  struct SCase {
    uint32_t mount;
    float height;
  } cases[] = {{0, 0.0f}, {20101, 100.0f}, {20030, 100.0f}, {20200, 180.0f}};
  uint32_t vid = 1;
  for (const SCase& c : cases) {
    auto data = Record(vid++, CInstanceBase::TYPE_PC, kPlayerRace);
    data.mountRace = c.mount;
    CInstanceBase* instance = manager->CreateInstance(data);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->IsMountingHorse(), c.mount != 0) << c.mount;
    EXPECT_FLOAT_EQ(instance->GetMountHeight(), c.height) << c.mount;
  }
  // A mount race without data leaves the rider on foot.
  auto data = Record(vid++, CInstanceBase::TYPE_PC, kPlayerRace);
  // This race was not shared above. The character is still created; just the mount is dropped,
  // unlike the character's own race, whose missing data prevents creation.
  data.mountRace = 20999;
  EXPECT_FALSE(manager->CreateInstance(data)->IsMountingHorse());
}

// The rider's motions drive its mount's: a mount the rider made attack goes on attacking until the rider's
// attack ends, however long ago its own wait began, and then waits with the rider.
TEST_F(Instance, AMountPlaysTheRidersMotionThroughToItsEnd) {
  ShareRace(20101);
  CRaceData* riding = nullptr;
  ASSERT_TRUE(races->GetRaceDataPointer(kPlayerRace, &riding));
  // The motions are registered in the race data before the rider is created, so the mounted rider
  // has a wait and an attack to play.
  riding->RegisterMotionMode(MOTION_MODE_HORSE);
  for (uint16_t motion : {uint16_t(MOTION_WAIT), uint16_t(MOTION_NORMAL_ATTACK)}) {
    // The horse mode borrows the motion files of the general mode; only the mode they are
    // registered under differs.
    const std::string file = std::string(kFolder) + "m" + std::to_string(MOTION_MODE_GENERAL) + "_" +
                             std::to_string(motion) + "_0.msa";
    ASSERT_NE(riding->RegisterMotionData(MOTION_MODE_HORSE, motion, file.c_str(), 100), nullptr);
  }
  riding->RegisterNormalAttack(MOTION_MODE_HORSE, MOTION_NORMAL_ATTACK);
  files.Settle();

  auto data = Record(1, CInstanceBase::TYPE_PC, kPlayerRace);
  data.mountRace = 20101;
  CInstanceBase* rider = manager->CreateInstance(data);
  ASSERT_NE(rider, nullptr);
  const CActorInstance* mount = rider->GetMountActor();
  ASSERT_NE(mount, nullptr);
  // Lets the mount's own wait run for 1.2 seconds first, so that a mount timing itself by that
  // wait would drop out of the attack too early.
  Frames(1.2f);
  rider->NormalAttack(0.0f);
  ASSERT_EQ(mount->GetCurrentMotionIndex(), MOTION_NORMAL_ATTACK);
  Frames(0.9f);
  EXPECT_EQ(mount->GetCurrentMotionIndex(), MOTION_NORMAL_ATTACK) << "the rider's attack lasts a second";
  // 0.9 + 0.4 = 1.3 seconds after the attack began, so the rider's one-second attack is over and
  // the mount should be waiting again.
  Frames(0.4f);
  EXPECT_EQ(mount->GetCurrentMotionIndex(), MOTION_WAIT);
}

TEST_F(Instance, LyingCharactersRestOnTheSlopeButNeverHigherThan35AboveTheirCentre) {
  // Facing 0 the character looks along map +y: the point 65 ahead is (x, y + 65).
  struct SCase {
    const char* label;
    float ahead;  // ground height 65 units ahead; everywhere else 0
    float expected;
  } cases[] = {
      {"a gentle rise", 20.0f, 20.0f}, {"a steep rise is capped", 100.0f, 35.0f}, {"flat", 0.0f, 0.0f}};
  for (const SCase& c : cases) {
    // The ground steps up at y 1060, between the character's centre at 1000 and the point 65 ahead
    // at 1065. Its centre is therefore on 0 and the point ahead on the case's height, from which
    // at most 35 is taken.
    map.shape = [&](float, float y) { return y > 1060.0f ? c.ahead : 0.0f; };
    auto data = Record(1, CInstanceBase::TYPE_ENEMY, kMonsterRace, 1000, 1000);
    // The character is created already dead, so it lies down without being killed in the test.
    data.stateFlags = CInstanceBase::STATE_DEAD;
    CInstanceBase* instance = manager->CreateInstance(data);
    ASSERT_NE(instance, nullptr);
    ASSERT_TRUE(instance->IsDead());
    Frame();
    EXPECT_FLOAT_EQ(instance->GetPixelPosition().z, c.expected) << c.label;
    manager->DeleteCharacterInstance(1);
  }
}

TEST_F(Instance, HeightsAreReadAgainEvery250MillisecondsOnlyWhenNeeded) {
  Create(1, CInstanceBase::TYPE_PC, kPlayerRace);
  manager->SetMainInstance(1);
  Create(2);  // standing still, not main: never asked again
  // Drops the height queries logged so far, because creating a character reads the ground height
  // too.
  map.heightQueries.clear();
  Frame(0.1f);  // the first refresh of the main instance is due at once
  const size_t first = map.heightQueries.size();
  // Two characters exist but one query was made: the main one asked, the idle one did not.
  EXPECT_EQ(first, 1u);
  Frame(0.1f);
  EXPECT_EQ(map.heightQueries.size(), first);
  // The last refresh was in the first of these frames. After the second, 100 ms had passed, less
  // than the 250 needed; now it is 100 + 200 = 300 ms, which allows exactly one more query.
  Frame(0.2f);  // 300 ms after the last refresh
  EXPECT_EQ(map.heightQueries.size(), first + 1);
}

TEST_F(Instance, ShadowFadesOverTheLastFifteenPercentOfItsReach) {
  // With a reach of 1000 the fade begins at 850. At 925 half of the last 150 units is left, so
  // alpha is 0.5 * 75 / 150 = 0.25. Past the reach it stays at 0 and does not go negative.
  struct SCase {
    float distance;
    float alpha;
  } cases[] = {{0, 0.5f}, {850, 0.5f}, {925, 0.25f}, {1000, 0.0f}, {1200, 0.0f}};
  for (const SCase& c : cases)
    EXPECT_NEAR(CInstanceBase::GetShadowAlpha(c.distance, 1000.0f), c.alpha, 1e-6f) << c.distance;
}

TEST_F(Instance, CountryCodesAreLettersAndDigitsOnly) {
  struct SCase {
    // Four characters fill the array without a terminator, so the length has to be passed along.
    // Reading stops at the first zero byte, which is why the y after "1x" is ignored. A character
    // before that zero that is neither letter nor digit empties the whole code: "a b" gives "",
    // not "a".
    const char bytes[4];
    const char* code;
  } cases[] = {{{'d', 'e', 0, 0}, "de"},   {{'A', 'B', 'C', 'D'}, "ABCD"}, {{'1', 'x', 0, 'y'}, "1x"},
               {{'.', '.', '/', 'x'}, ""}, {{0, 'a', 'b', 0}, ""},         {{'a', ' ', 'b', 0}, ""},
               {{'a', '\\', 0, 0}, ""}};
  CInstanceBase* instance = Create(1, CInstanceBase::TYPE_PC, kPlayerRace);
  for (const SCase& c : cases) {
    // The instance is reused, so a rejected code must also clear the one set before it.
    instance->SetCountryCode(c.bytes, sizeof(c.bytes));
    EXPECT_STREQ(instance->GetCountryCode(), c.code);
  }
  // From the creation record, four bytes and no terminator.
  auto data = Record(2, CInstanceBase::TYPE_PC, kPlayerRace);
  std::memcpy(data.countryCode, "WXYZ", 4);
  EXPECT_STREQ(manager->CreateInstance(data)->GetCountryCode(), "WXYZ");
}

TEST_F(Instance, DirectionsAndRenderOrder) {
  // Directions 0 to 7 turn in steps of 45 degrees down from 180, wrapped into 0 to 360: direction
  // 5 is 180 - 225 = -45, so 315. Values from 8 on are out of range and give 0.
  const float expected[] = {180, 135, 90, 45, 0, 315, 270, 225, 0, 0};
  for (int32_t dir = 0; dir < 10; ++dir)
    EXPECT_FLOAT_EQ(CInstanceBase::GetDirectionRotation(dir), expected[dir]) << dir;

  CInstanceBase* a = Create(1);
  CInstanceBase* b = Create(2, CInstanceBase::TYPE_PC, kPlayerRace);
  // New characters fade in from alpha 0 and would count as translucent, so both are made opaque
  // before the race is compared.
  a->SetAlphaValue(1.0f);
  b->SetAlphaValue(1.0f);
  // Opaque by race, then by armour shape.
  EXPECT_TRUE(CInstanceBase::CompareRenderOrder(b, a));
  EXPECT_FALSE(CInstanceBase::CompareRenderOrder(a, b));
  // Translucent after opaque, whatever the race.
  b->SetAlphaValue(0.5f);
  EXPECT_TRUE(CInstanceBase::CompareRenderOrder(a, b));
}

TEST_F(Instance, RenderOrderGroupsBodyTexturesBeforeWeapons) {
  // Same race and armour shape: the body's texture decides before the weapon does.
  CInstanceBase* a = Create(1, CInstanceBase::TYPE_PC, kPlayerRace);
  CInstanceBase* b = Create(2, CInstanceBase::TYPE_PC, kPlayerRace);
  ASSERT_TRUE(a && b);
  a->SetAlphaValue(1.0f);
  b->SetAlphaValue(1.0f);
  // Images with this extension need a factory before the resource manager can create them.
  CResourceManager::Instance().RegisterFactory(
      "tga", [](const char* path) -> CResource* { return new CGraphicImage(path); });
  CGraphicImage* skinA = GetResourceAsImage("skin_a.tga");
  CGraphicImage* skinB = GetResourceAsImage("skin_b.tga");
  ASSERT_TRUE(skinA && skinB);
  a->GetActorInstance().SetMaterialImagePointer(CInstanceBase::PART_MAIN, "character.png", skinA);
  b->GetActorInstance().SetMaterialImagePointer(CInstanceBase::PART_MAIN, "character.png", skinB);
  // The weapons say the other way round from the textures.
  const bool aFirst = std::less<CGraphicImage*>()(skinA, skinB);
  // The weapons are chosen against the texture order: if a's texture comes first, a gets 200 and b
  // gets 100. An order that looked at the weapon first would give the opposite result.
  a->SetWeapon(aFirst ? 200 : 100);
  b->SetWeapon(aFirst ? 100 : 200);
  EXPECT_EQ(CInstanceBase::CompareRenderOrder(a, b), aFirst);
  EXPECT_EQ(CInstanceBase::CompareRenderOrder(b, a), !aFirst);
  // The same texture: the weapon decides.
  b->GetActorInstance().SetMaterialImagePointer(CInstanceBase::PART_MAIN, "character.png", skinA);
  // With equal textures the lower weapon number comes first, which by the choice above reverses
  // the earlier result.
  EXPECT_EQ(CInstanceBase::CompareRenderOrder(a, b), !aFirst);
  // A sort needs a strict order, so a character must not come before itself.
  EXPECT_FALSE(CInstanceBase::CompareRenderOrder(a, a));
}

TEST_F(Instance, MotionModeFollowsTheWeaponOnFootAndMounted) {
  ShareRace(20101);
  AddItem(100, CItemData::ITEM_TYPE_WEAPON, CItemData::WEAPON_SWORD);
  AddItem(101, CItemData::ITEM_TYPE_WEAPON, CItemData::WEAPON_DAGGER);
  AddItem(102, CItemData::ITEM_TYPE_WEAPON, CItemData::WEAPON_BOW);
  AddItem(103, CItemData::ITEM_TYPE_WEAPON, CItemData::WEAPON_TWO_HANDED);
  AddItem(104, CItemData::ITEM_TYPE_WEAPON, CItemData::WEAPON_BELL);
  AddItem(105, CItemData::ITEM_TYPE_WEAPON, CItemData::WEAPON_FAN);
  AddItem(106, CItemData::ITEM_TYPE_WEAPON, CItemData::WEAPON_ARROW);
  // For this item the sub-type 4 says nothing about the kind of weapon; the bow is found in the
  // fourth argument.
  AddItem(107, CItemData::ITEM_TYPE_COSTUME, 4, CItemData::WEAPON_BOW);  // a weapon costume of a bow
  AddItem(27400, CItemData::ITEM_TYPE_ROD, 0);
  AddItem(11290, CItemData::ITEM_TYPE_ARMOR, 0, 201);  // the wedding dress
  struct SCase {
    const char* label;
    uint8_t type;
    uint32_t armor;
    uint32_t weapon;
    // Weapon kinds have a mounted counterpart, but a rod falls back to the plain horse mode when
    // mounted. The wedding dress overrides both the weapon and the mount, and a transformed
    // character stays in the general mode either way.
    uint16_t onFoot, mounted;
  } cases[] = {
      {"no weapon", CInstanceBase::TYPE_PC, 0, 0, MOTION_MODE_GENERAL, MOTION_MODE_HORSE},
      {"sword", CInstanceBase::TYPE_PC, 0, 100, MOTION_MODE_ONEHAND_SWORD, MOTION_MODE_HORSE_ONEHAND_SWORD},
      {"dagger", CInstanceBase::TYPE_PC, 0, 101, MOTION_MODE_DUALHAND_SWORD,
       MOTION_MODE_HORSE_DUALHAND_SWORD},
      {"bow", CInstanceBase::TYPE_PC, 0, 102, MOTION_MODE_BOW, MOTION_MODE_HORSE_BOW},
      {"two-handed", CInstanceBase::TYPE_PC, 0, 103, MOTION_MODE_TWOHAND_SWORD,
       MOTION_MODE_HORSE_TWOHAND_SWORD},
      {"bell", CInstanceBase::TYPE_PC, 0, 104, MOTION_MODE_BELL, MOTION_MODE_HORSE_BELL},
      {"fan", CInstanceBase::TYPE_PC, 0, 105, MOTION_MODE_FAN, MOTION_MODE_HORSE_FAN},
      {"arrows fight bare-handed", CInstanceBase::TYPE_PC, 0, 106, MOTION_MODE_GENERAL, MOTION_MODE_HORSE},
      {"a costume's value 3 is its sub-type", CInstanceBase::TYPE_PC, 0, 107, MOTION_MODE_BOW,
       MOTION_MODE_HORSE_BOW},
      {"a fishing rod by its number", CInstanceBase::TYPE_PC, 0, 29101, MOTION_MODE_GENERAL,
       MOTION_MODE_HORSE},
      {"a rod by its item type", CInstanceBase::TYPE_PC, 0, 27400, MOTION_MODE_FISHING, MOTION_MODE_HORSE},
      {"a weapon the table lacks", CInstanceBase::TYPE_PC, 0, 99999, MOTION_MODE_GENERAL, MOTION_MODE_HORSE},
      {"the wedding dress", CInstanceBase::TYPE_PC, 11290, 100, MOTION_MODE_WEDDING_DRESS,
       MOTION_MODE_WEDDING_DRESS},
      {"transformed", CInstanceBase::TYPE_POLY, 0, 100, MOTION_MODE_GENERAL, MOTION_MODE_GENERAL},
  };
  // The counter runs on through both rounds, on foot and mounted, since none of these characters
  // is deleted.
  uint32_t vid = 1;
  for (bool mounted : {false, true}) {
    for (const SCase& c : cases) {
      auto data = Record(vid++, c.type, kPlayerRace);
      data.armor = c.armor;
      data.mountRace = mounted ? 20101 : 0;
      CInstanceBase* instance = manager->CreateInstance(data);
      ASSERT_NE(instance, nullptr) << c.label;
      // ChangeWeapon also picks the motion mode for the new weapon, which is what is read next.
      instance->ChangeWeapon(c.weapon);
      EXPECT_EQ(instance->GetActorInstance().GetMotionMode(), mounted ? c.mounted : c.onFoot)
          << c.label << (mounted ? ", mounted" : ", on foot");
    }
  }
}

TEST_F(Instance, WeaponAndHairChangesRestartTheWaitOnlyWhenSomethingChanged) {
  AddItem(100, CItemData::ITEM_TYPE_WEAPON, CItemData::WEAPON_SWORD);
  CInstanceBase* pc = Create(1, CInstanceBase::TYPE_PC, kPlayerRace);
  CInstanceBase* npc = Create(2, CInstanceBase::TYPE_NPC, kMonsterRace);
  ASSERT_TRUE(pc && npc);
  // The cases build on one another and must keep their order: the player goes from empty-handed to
  // weapon 100 and then to hair 5, and each repeat relies on the step before it.
  struct SCase {
    const char* label;
    CInstanceBase* instance;
    bool hairSwitch;
    std::function<void(CInstanceBase&)> change;
    bool restarts;
    uint32_t weapon, hair;  // the parts afterwards
  } cases[] = {
      {"the weapon already held", pc, true, [](CInstanceBase& i) { i.ChangeWeapon(0); }, false, 0, 0},
      {"a new weapon", pc, true, [](CInstanceBase& i) { i.ChangeWeapon(100); }, true, 100, 0},
      {"the same weapon again", pc, true, [](CInstanceBase& i) { i.ChangeWeapon(100); }, false, 100, 0},
      {"a new hair", pc, true, [](CInstanceBase& i) { i.ChangeHair(5); }, true, 100, 5},
      {"the same hair again", pc, true, [](CInstanceBase& i) { i.ChangeHair(5); }, false, 100, 5},
      {"hair with the hair colours off", pc, false, [](CInstanceBase& i) { i.ChangeHair(6); }, false, 100, 5},
      {"hair of a non-player", npc, true, [](CInstanceBase& i) { i.ChangeHair(6); }, false, 0, 0},
  };
  for (const SCase& c : cases) {
    application.hairColor = c.hairSwitch;
    CActorInstance& actor = c.instance->GetActorInstance();
    // Motion 37 serves as a marker. No frame runs before the check, so it cannot end by itself; if
    // the current motion is the wait afterwards, the change restarted it.
    ASSERT_TRUE(actor.InterceptOnceMotion(37, 0.0f)) << c.label;
    c.change(*c.instance);
    EXPECT_EQ(actor.GetCurrentMotionIndex(), c.restarts ? MOTION_WAIT : 37) << c.label;
    EXPECT_EQ(c.instance->GetPart(CInstanceBase::PART_WEAPON), c.weapon) << c.label;
    EXPECT_EQ(c.instance->GetPart(CInstanceBase::PART_HAIR), c.hair) << c.label;
  }
  // The hair changes after the sword restarted the wait but left the motion mode as the sword set
  // it.
  EXPECT_EQ(pc->GetActorInstance().GetMotionMode(), MOTION_MODE_ONEHAND_SWORD);
}

TEST_F(Instance, AGuildChangeRebuildsTheNameTail) {
  CInstanceBase* pc = Create(1, CInstanceBase::TYPE_PC, kPlayerRace);
  ASSERT_NE(pc, nullptr);
  // Leaves just the calls made by the guild change to be compared below.
  textTails.calls.clear();
  pc->ChangeGuild(77, 3);
  EXPECT_EQ(pc->GetGuildID(), 77u);
  EXPECT_EQ(pc->GetGuildMemberGrade(), 3u);
  EXPECT_EQ(pc->GetGuildIconKind(), 0u);
  // The old tail has to go before the new one is registered, since both use the character's id.
  // The new tail already carries guild 77, so the guild must be stored before the tail is rebuilt.
  EXPECT_EQ(textTails.calls, (std::vector<std::string>{"delete 1", "register 1"}));
  EXPECT_EQ(textTails.tails[1].guildId, 77u);
  EXPECT_TRUE(pc->IsTextTailAttached());
}

TEST_F(Instance, PoolReusesInstancesAndReportsThem) {
  CInstanceBase* first = Create(1);
  manager->DeleteCharacterInstance(1);
  // A deleted character's object is handed out again under another id. A pointer kept past the
  // deletion would then refer to a different character, so callers should look it up by id.
  EXPECT_EQ(Create(2), first);  // the same object, reset
  EXPECT_EQ(first->GetVirtualID(), 2u);
  std::string text;
  // Two characters were created in turn, but the pool reports one object, because the second
  // reused the first.
  manager->AppendStatsText(text);
  EXPECT_EQ(text, "Actor: Inst - UC 0, RC 0 Pool - 1 Container - Live 1, Dead 0");
}

}  // namespace
