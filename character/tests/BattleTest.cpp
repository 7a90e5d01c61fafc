// Who may attack whom, the target searches and click ranges of the player, keeping bodies out of blocked
// cells, and death, stun, revival and the select and target marks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>

#include "character/tests/CharacterTestSupport.h"

using character_test::CCharacterFixture;

namespace {

// A player with a party, an observer switch and status points.
class CBattlePlayer : public character_test::CRecordingPlayer {
 public:
  bool IsObserverMode() override { return observer; }
  bool IsPartyMemberVID(uint32_t vid) override { return party.count(vid) != 0; }
  // Only status type 34 carries the test's value and any other type reads 0, so a bow bonus
  // reaches the code under test through that one query.
  int32_t GetStatus(uint32_t type) override { return type == 34 ? bowBonus : 0; }
  // Counts the calls, so a test can tell one signal from a repeated one.
  void SignalPKModeChange() override { ++pkModeSignals; }
  bool observer = false;
  std::set<uint32_t> party;
  int32_t bowBonus = 0;
  int pkModeSignals = 0;
};

// A map whose blocked cells a test draws.
class CBlockMap : public character_test::CFlatMap {
 public:
  // Adds the test's drawing to the flat map's own answer. Only queries that include bit 1 consult
  // it; other bits, and points the drawing leaves free, fall through to CFlatMap.
  bool IsAttrOn(float x, float y, uint8_t bits) override {
    // An empty std::function throws when called, so it is tested first; a test that sets no
    // drawing gets the plain flat map.
    if ((bits & 1) && blocked && blocked(x, y)) return true;
    return CFlatMap::IsAttrOn(x, y, bits);
  }
  std::function<bool(float, float)> blocked;
};

// Multiplying turns degrees into radians, and dividing by it turns the result of atan2 back into
// degrees. Pi is cut to six decimals, so angle checks need a little slack.
constexpr float kRadians = 3.141592f / 180.0f;

class Battle : public testing::Test, public CCharacterFixture {
 protected:
  // SetUp runs after both base classes are constructed, so the player and map of this fixture
  // replace whatever was installed by then. Both are members and live as long as the test.
  void SetUp() override {
    IAbstractPlayer::Set(&battlePlayer);
    ICharacterMap::Set(&blockMap);
  }

  // A character of the kind with the given game traits, at the map point.
  struct STraits {
    uint8_t type = CInstanceBase::TYPE_PC;
    uint32_t empire = 1;
    uint32_t guild = 0;
    uint8_t pkMode = 0;
    int16_t alignment = 0;
    bool pkFlag = false;
    bool gameMaster = false;
    uint32_t duelMode = 0;
    uint32_t vnum = 0;
  };
  // Creates the character from a filled record and returns null after a non-fatal failure, since
  // gtest's ASSERT macros cannot be used in a function that returns a value. Callers that use the
  // pointer assert on it themselves. The race follows the type: PCs get the player race, and
  // enemies, NPCs, doors and the rest share the monster race. Positions are rounded to whole
  // units, so 45 degrees at distance 100 becomes (71, 71), about 100.4 away.
  CInstanceBase* Make(uint32_t vid, const STraits& t, float x = 0.0f, float y = 0.0f) {
    auto data = Record(vid, t.type, t.type == CInstanceBase::TYPE_PC ? kPlayerRace : kMonsterRace,
                       int32_t(std::lround(x)), int32_t(std::lround(y)));
    data.empire = t.empire;
    data.guildId = t.guild;
    data.pkMode = t.pkMode;
    data.alignment = t.alignment;
    if (t.pkFlag) data.stateFlags |= CInstanceBase::STATE_PK;
    // Bit 0 of the first affect word is what marks a game master in these records.
    if (t.gameMaster) data.affectFlags[0] |= 1;
    CInstanceBase* instance = manager->CreateInstance(data);
    EXPECT_NE(instance, nullptr);
    if (!instance) return nullptr;
    // Duel mode and virtual number are set on the finished instance, while the other traits travel
    // in the record. A vnum of 0 means the number is left as creation made it.
    instance->SetDuelMode(t.duelMode);
    if (t.vnum) instance->SetVirtualNumber(t.vnum);
    return instance;
  }

  // An enemy at the map angle (degrees, 0 along +y) and distance from the origin.
  CInstanceBase* EnemyAt(uint32_t vid, float degrees, float distance) {
    // Sine gives x and cosine gives y because angle 0 points along +y: 90 degrees at 200 is (200,
    // 0), and 180 degrees at 250 is (0, -250).
    STraits enemy;
    enemy.type = CInstanceBase::TYPE_ENEMY;
    return Make(vid, enemy, distance * std::sin(degrees * kRadians), distance * std::cos(degrees * kRadians));
  }

  CBattlePlayer battlePlayer;
  CBlockMap blockMap;
};

// Each row pits one attacker against one target, and only the stated direction is checked; the
// reverse needs a row of its own, as with a PC and a stone. No main character is set, so the rows
// hold between ordinary characters.
TEST_F(Battle, AttackRules) {
  using T = CInstanceBase;
  const STraits pc;
  // Takes the traits by value and returns the changed copy, so the shared base rows stay as they
  // are and changes can be stacked, such as PK mode 1 on top of an evil alignment.
  auto with = [](STraits t, std::function<void(STraits&)> change) {
    change(t);
    return t;
  };
  const STraits otherEmpire = with(pc, [](STraits& t) { t.empire = 2; });
  const STraits good = with(pc, [](STraits& t) { t.alignment = 1000; });
  // One below the 1000 of the good row. The rows expect both to attack an evil target in PK mode
  // 1, so what counts against evil is the sign and not the size of the alignment.
  const STraits neutral = with(pc, [](STraits& t) { t.alignment = 999; });
  // The smallest negative value, which places the edge of evil directly below zero.
  const STraits evil = with(pc, [](STraits& t) { t.alignment = -1; });
  auto kind = [](uint8_t type, uint32_t vnum = 0) {
    STraits t;
    t.type = type;
    t.vnum = vnum;
    return t;
  };
  struct SCase {
    const char* label;
    STraits attacker;
    STraits target;
    bool party;  // both in the player's party
    bool expected;
  } cases[] = {
      {"PCs of two empires, PK mode 0", pc, otherEmpire, false, true},
      {"PCs of one empire, PK mode 0", pc, pc, false, false},
      {"an empireless target counts as the same empire", pc, with(pc, [](STraits& t) { t.empire = 0; }),
       false, false},
      {"a game master is of every empire", with(pc, [](STraits& t) { t.gameMaster = true; }), otherEmpire,
       false, false},
      {"PK mode 4 spares its guild across empires", with(pc, [](STraits& t) { t.pkMode = 4, t.guild = 7; }),
       with(otherEmpire, [](STraits& t) { t.guild = 7; }), false, false},
      {"PK mode 4 attacks another guild of its empire",
       with(pc, [](STraits& t) { t.pkMode = 4, t.guild = 7; }), with(pc, [](STraits& t) { t.guild = 8; }),
       false, true},
      {"PK mode 4 spares a target in mode 3", with(pc, [](STraits& t) { t.pkMode = 4, t.guild = 7; }),
       with(pc, [](STraits& t) { t.guild = 8, t.pkMode = 3; }), false, false},
      {"PK mode 2 attacks its own empire", with(pc, [](STraits& t) { t.pkMode = 2; }), pc, false, true},
      {"PK mode 2 spares its party", with(pc, [](STraits& t) { t.pkMode = 2; }), pc, true, false},
      {"PK mode 3 attacks no one of its empire", with(pc, [](STraits& t) { t.pkMode = 3; }), pc, false,
       false},
      {"a PK-flagged target of the same empire", pc, with(pc, [](STraits& t) { t.pkFlag = true; }), false,
       true},
      {"a PK-flagged party member", pc, with(pc, [](STraits& t) { t.pkFlag = true; }), true, false},
      {"duel mode 1 attacks no PC", with(pc, [](STraits& t) { t.duelMode = 1; }), otherEmpire, false, false},
      {"duel mode 2 outside the duel pair", with(pc, [](STraits& t) { t.duelMode = 2; }), otherEmpire, false,
       false},
      {"another duel mode attacks its own empire", with(pc, [](STraits& t) { t.duelMode = 3; }), pc, false,
       true},
      {"duel mode 1 still attacks enemies", with(pc, [](STraits& t) { t.duelMode = 1; }), kind(T::TYPE_ENEMY),
       false, true},
      {"PK mode 1, good against evil", with(good, [](STraits& t) { t.pkMode = 1; }), evil, false, true},
      {"PK mode 1, neutral against evil", with(neutral, [](STraits& t) { t.pkMode = 1; }), evil, false, true},
      {"PK mode 1, good against good", with(good, [](STraits& t) { t.pkMode = 1; }), good, false, false},
      {"PK mode 1, evil against neutral", with(evil, [](STraits& t) { t.pkMode = 1; }), neutral, false, true},
      {"PK mode 1, evil against evil", with(evil, [](STraits& t) { t.pkMode = 1; }), evil, false, false},
      {"PK mode 1 spares an evil target in mode 3", with(good, [](STraits& t) { t.pkMode = 1; }),
       with(evil, [](STraits& t) { t.pkMode = 3; }), false, false},
      {"PK mode 1 spares its party", with(good, [](STraits& t) { t.pkMode = 1; }), evil, true, false},
      {"a PC attacks a stone", pc, kind(T::TYPE_STONE), false, true},
      {"a PC attacks an enemy", pc, kind(T::TYPE_ENEMY), false, true},
      {"a PC spares an NPC", pc, kind(T::TYPE_NPC), false, false},
      {"a PC spares a building", pc, kind(T::TYPE_BUILDING), false, false},
      {"a PC breaks door 13000", pc, kind(T::TYPE_DOOR, 13000), false, true},
      {"a PC breaks door 30115", pc, kind(T::TYPE_DOOR, 30115), false, true},
      {"a PC cannot break door 13001", pc, kind(T::TYPE_DOOR, 13001), false, false},
      {"a stone attacks a PC", kind(T::TYPE_STONE), pc, false, true},
      {"a stone spares an enemy", kind(T::TYPE_STONE), kind(T::TYPE_ENEMY), false, false},
      {"an enemy attacks a PC", kind(T::TYPE_ENEMY), pc, false, true},
      {"an enemy attacks a building", kind(T::TYPE_ENEMY), kind(T::TYPE_BUILDING), false, true},
      {"an enemy spares an enemy", kind(T::TYPE_ENEMY), kind(T::TYPE_ENEMY), false, false},
      {"an enemy spares a door", kind(T::TYPE_ENEMY), kind(T::TYPE_DOOR, 13000), false, false},
      {"a transformed character attacks a PC", kind(T::TYPE_POLY), pc, false, true},
      {"a transformed character attacks an enemy", kind(T::TYPE_POLY), kind(T::TYPE_ENEMY), false, true},
      {"a transformed character spares a stone", kind(T::TYPE_POLY), kind(T::TYPE_STONE), false, false},
      {"an NPC attacks no one", kind(T::TYPE_NPC), pc, false, false},
  };
  // Attacker and target use ids 1 and 2 in each row, so both are deleted at the end to free the
  // ids. A failed ASSERT leaves the whole test, not just the row.
  for (const SCase& c : cases) {
    CInstanceBase* a = Make(1, c.attacker);
    CInstanceBase* b = Make(2, c.target, 100.0f, 0.0f);
    ASSERT_TRUE(a && b) << c.label;
    battlePlayer.party.clear();
    // Both ids go in, so the answer is the same whichever of the two the attack rule asks about.
    if (c.party) battlePlayer.party = {1, 2};
    EXPECT_EQ(a->IsAttackableInstance(*b), c.expected) << c.label;
    // The attacker is also tried on itself in each row, so no mix of PK mode, duel mode or type
    // may make a character its own target.
    EXPECT_FALSE(a->IsAttackableInstance(*a)) << c.label;
    manager->DeleteCharacterInstance(1);
    manager->DeleteCharacterInstance(2);
  }
}

// Observer mode is a property of the player, so character 1 is made the main one first. The enemy
// is shown to be attackable before the switch is thrown, which leaves the switch as the sole
// reason for the refusal.
TEST_F(Battle, AnObservingPlayerAttacksNothing) {
  CInstanceBase* main = Make(1, STraits{});
  CInstanceBase* enemy = EnemyAt(2, 0.0f, 100.0f);
  ASSERT_TRUE(main && enemy);
  manager->SetMainInstance(1);
  EXPECT_TRUE(main->IsAttackableInstance(*enemy));
  battlePlayer.observer = true;
  EXPECT_FALSE(main->IsAttackableInstance(*enemy));
}

TEST_F(Battle, PKModeChangesOfTheMainCharacterReachThePlayer) {
  CInstanceBase* main = Make(1, STraits{});
  CInstanceBase* other = Make(2, STraits{}, 100.0f, 0.0f);
  ASSERT_TRUE(main && other);
  manager->SetMainInstance(1);
  main->SetPKMode(2);
  // Setting the same mode again must not signal a second time.
  main->SetPKMode(2);
  // A change on a character that is not the main one is stored but not signalled, so the count
  // below stays at 1.
  other->SetPKMode(4);
  EXPECT_EQ(main->GetPKMode(), 2);
  EXPECT_EQ(other->GetPKMode(), 4);
  EXPECT_EQ(battlePlayer.pkModeSignals, 1);
}

// The arc narrows with distance: the half-width is 38 degrees at 300 and 30 at 500, and it reaches
// 10 at 1000, where it stays. Without that floor the formula would give -10 at 1500 and nothing
// far away could be found.
TEST_F(Battle, FrontArc) {
  struct STarget {
    uint32_t vid;
    float degrees;
    float distance;
    // Rows that name three values get an enemy; the NPC row overrides this.
    uint8_t type = CInstanceBase::TYPE_ENEMY;
  };
  struct SCase {
    const char* label;
    float facing;
    float range;
    std::vector<STarget> targets;
    uint32_t expected;  // 0: none
  } cases[] = {
      // Half-width 50 - 0.04 d degrees: 46 at 100.
      {"inside the arc", 0.0f, 2000.0f, {{2, 45.0f, 100.0f}}, 2},
      {"outside the arc", 0.0f, 2000.0f, {{2, 47.0f, 100.0f}}, 0},
      {"10 degrees at 1500 as at 1000", 0.0f, 2000.0f, {{2, 9.0f, 1500.0f}}, 2},
      {"beyond 10 degrees at 1500", 0.0f, 2000.0f, {{2, 11.0f, 1500.0f}}, 0},
      {"beyond the range", 0.0f, 400.0f, {{2, 0.0f, 500.0f}}, 0},
      {"the nearest wins", 0.0f, 2000.0f, {{2, 0.0f, 600.0f}, {3, 10.0f, 300.0f}}, 3},
      {"equal distances go to the lower id", 0.0f, 2000.0f, {{4, 5.0f, 300.0f}, {3, -5.0f, 300.0f}}, 3},
      {"an NPC is no target", 0.0f, 2000.0f, {{2, 0.0f, 100.0f, CInstanceBase::TYPE_NPC}}, 0},
      {"facing above 180 is brought below", 350.0f, 2000.0f, {{2, -5.0f, 500.0f}}, 2},
      // Straight ahead across the seam at +-180: 8 degrees away, so in front.
      {"across the seam", 170.0f, 2000.0f, {{2, -178.0f, 500.0f}}, 2},
      {"across the seam from the other side", -175.0f, 2000.0f, {{2, 178.0f, 500.0f}}, 2},
  };
  for (const SCase& c : cases) {
    CInstanceBase* self = Make(1, STraits{});
    ASSERT_NE(self, nullptr);
    // The search follows directly, with no frame run in between, so a new rotation and new
    // positions must count at once.
    self->SetRotation(c.facing);
    for (const STarget& t : c.targets) {
      STraits traits;
      traits.type = t.type;
      ASSERT_NE(Make(t.vid, traits, t.distance * std::sin(t.degrees * kRadians),
                     t.distance * std::cos(t.degrees * kRadians)),
                nullptr);
    }
    // Starts as null so that a search without a hit reads as id 0 below. This also requires a
    // failed search to leave no stray pointer behind.
    CInstanceBase* found = nullptr;
    const bool any = self->GetTargetsInFrontArc(&found, c.range);
    EXPECT_EQ(any, c.expected != 0) << c.label;
    EXPECT_EQ(found ? found->GetVirtualID() : 0u, c.expected) << c.label;
    // Rows reuse the same ids, and a leftover enemy would be a target for the next row.
    manager->DeleteAllInstances();
  }
}

// The range search covers the full circle and returns the nearest first: 200, 250 and 300 give ids
// 6, 7 and 5. Id 8 at 3000 is too far, and the NPC, though nearest at 100, is no target.
TEST_F(Battle, TargetsInRangeAndAroundAnInstance) {
  CInstanceBase* self = Make(1, STraits{});
  ASSERT_NE(self, nullptr);
  EnemyAt(5, 0.0f, 300.0f);
  EnemyAt(6, 90.0f, 200.0f);
  EnemyAt(7, 180.0f, 250.0f);
  EnemyAt(8, 5.0f, 3000.0f);
  STraits npc;
  npc.type = CInstanceBase::TYPE_NPC;
  Make(9, npc, 0.0f, 100.0f);
  Frame();

  std::vector<CInstanceBase*> out;
  ASSERT_TRUE(self->GetTargetsInRange(500.0f, out));
  std::vector<uint32_t> vids;
  for (CInstanceBase* t : out) vids.push_back(t->GetVirtualID());
  EXPECT_EQ(vids, (std::vector<uint32_t>{6, 7, 5}));

  // Around the one straight ahead: within 40 - 0.02 d degrees of its direction.
  out.clear();
  // At distance 300 the half-width is 40 - 6 = 34 degrees, so ids 6 and 7 at 90 and 180 degrees
  // fall outside. Id 8 is only 5 degrees off, but the range of 500 excludes it.
  ASSERT_TRUE(self->GetTargetsAroundInstance(500.0f, *manager->GetInstancePtr(5), out));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]->GetVirtualID(), 5u);

  out.clear();
  // The range is shorter than the distance to any of them; the search must then return false and
  // add nothing.
  EXPECT_FALSE(self->GetTargetsInRange(10.0f, out));
  EXPECT_TRUE(out.empty());
}

TEST_F(Battle, TargetsAroundAnInstanceAcrossTheSeam) {
  // The centre and two enemies 10 degrees either side of it, all 300 away (half-width 34 degrees there):
  // behind the character the arc spans the seam at +-180 and must find all three, as it does in front.
  struct SCase {
    const char* label;
    float centre;
  } cases[] = {
      {"in front", 0.0f}, {"to the side", 90.0f}, {"behind", 180.0f}, {"behind, just past", -175.0f}};
  for (const SCase& c : cases) {
    CInstanceBase* self = Make(1, STraits{});
    ASSERT_NE(self, nullptr);
    CInstanceBase* centre = EnemyAt(2, c.centre, 300.0f);
    // With the centre at 180 the neighbours stand at 170 and 190, and the latter measures as -170.
    // Subtracting raw angles would put them 340 degrees apart instead of 20.
    EnemyAt(3, c.centre - 10.0f, 300.0f);
    EnemyAt(4, c.centre + 10.0f, 300.0f);
    // 40 degrees off against a half-width of 34, so a search that simply took everyone in range
    // would fail here.
    EnemyAt(5, c.centre + 40.0f, 300.0f);  // outside the arc
    ASSERT_NE(centre, nullptr);
    Frame();
    std::vector<CInstanceBase*> out;
    ASSERT_TRUE(self->GetTargetsAroundInstance(500.0f, *centre, out)) << c.label;
    // The three stand at practically the same distance, so their order carries no meaning and only
    // membership is compared.
    std::set<uint32_t> vids;
    for (CInstanceBase* t : out) vids.insert(t->GetVirtualID());
    EXPECT_EQ(vids, (std::set<uint32_t>{2, 3, 4})) << c.label;
    manager->DeleteAllInstances();
  }
}

// The result is in map coordinates: its angle is compared with the map angle used to place the
// other, so a y of the wrong sign would fail at 0 and 180 degrees.
TEST_F(Battle, SkillDestinationLiesFarTowardTheOtherWithinTenDegrees) {
  // From the origin toward the other, varied by less than 10 degrees either way; 8000 units out, at the
  // map's height where the character stands.
  blockMap.height = 37.0f;
  CInstanceBase* self = Make(1, STraits{});
  ASSERT_NE(self, nullptr);
  for (float toward : {0.0f, 90.0f, -90.0f, 180.0f}) {
    CInstanceBase* other = EnemyAt(2, toward, 500.0f);
    ASSERT_NE(other, nullptr);
    // Both start beyond any possible deviation, so the first draw replaces them.
    float lowest = 360.0f, highest = -360.0f;
    // The direction varies from call to call, so a single draw proves little. Over 200 draws the
    // bounds must hold each time, and the spread must exceed half of the possible 20 degrees.
    for (int draw = 0; draw < 200; ++draw) {
      Vector3 out;
      self->GetSkillDestPosition(*other, &out);
      EXPECT_NEAR(std::hypot(out.x, out.y), 8000.0f, 0.5f) << toward;
      EXPECT_FLOAT_EQ(out.z, 37.0f) << toward;
      // atan2 takes x first here because angle 0 lies along +y.
      float away = std::atan2(out.x, out.y) / kRadians - toward;
      // Folds the difference into -180 to 180. Toward 180, a direction measured as -175 differs by
      // -355, which becomes 5.
      away = std::remainder(away, 360.0f);
      lowest = std::min(lowest, away);
      highest = std::max(highest, away);
    }
    // The extra 0.01 absorbs float rounding and the shortened pi.
    EXPECT_GE(lowest, -10.01f) << toward;
    EXPECT_LT(highest, 10.01f) << toward;
    EXPECT_GT(highest - lowest, 10.0f) << toward << ": the direction is varied";
    manager->DeleteCharacterInstance(2);
  }
}

// For an NPC the range is 500: at 500 away, 250000 + 3600 = 253600 is below 540 * 540 = 291600, so
// it is in reach; at 560 away, 317200 is above it. For the enemy range of 150 the limit is 190 *
// 190 = 36100, which 170 meets with 32500 and 210 misses with 47700.
TEST_F(Battle, ClickRanges) {
  // The other's defending sphere (radius 40) stands 60 up, so at planar distance d it is within range r
  // when d*d + 60*60 < (r + 40)^2.
  struct SCase {
    const char* label;
    uint8_t type;
    uint32_t vnum;
    bool bow;
    bool main;
    // The bonus counts for the main character alone. With 500 set, another archer still fails at
    // 2500, while the main one reaches 2900 and fails at 3000, which fits a range of 2400 + 500.
    int32_t bowBonus;
    float distance;
    bool expected;
  } cases[] = {
      {"near-interaction NPC within 100", CInstanceBase::TYPE_NPC, 20050, false, false, 0, 120.0f, true},
      {"near-interaction NPC beyond 100", CInstanceBase::TYPE_NPC, 30301, false, false, 0, 160.0f, false},
      {"NPC within 500", CInstanceBase::TYPE_NPC, 0, false, false, 0, 500.0f, true},
      {"NPC beyond 500", CInstanceBase::TYPE_NPC, 0, false, false, 0, 560.0f, false},
      {"NPC beyond 500 in bow mode", CInstanceBase::TYPE_NPC, 0, true, false, 0, 560.0f, false},
      {"enemy within 150", CInstanceBase::TYPE_ENEMY, 0, false, false, 0, 170.0f, true},
      {"enemy beyond 150", CInstanceBase::TYPE_ENEMY, 0, false, false, 0, 210.0f, false},
      {"enemy within the bow's 2400", CInstanceBase::TYPE_ENEMY, 0, true, false, 500, 2400.0f, true},
      {"enemy beyond the bow's 2400", CInstanceBase::TYPE_ENEMY, 0, true, false, 500, 2500.0f, false},
      {"the player's bow reaches further", CInstanceBase::TYPE_ENEMY, 0, true, true, 500, 2900.0f, true},
      {"the player's bow has its limit", CInstanceBase::TYPE_ENEMY, 0, true, true, 500, 3000.0f, false},
  };
  for (const SCase& c : cases) {
    CInstanceBase* self = Make(1, STraits{});
    STraits traits;
    traits.type = c.type;
    traits.vnum = c.vnum;
    CInstanceBase* other = Make(2, traits, 0.0f, c.distance);
    ASSERT_TRUE(self && other) << c.label;
    if (c.main) manager->SetMainInstance(1);
    battlePlayer.bowBonus = c.bowBonus;
    if (c.bow) self->GetActorInstance().SetMotionMode(MOTION_MODE_BOW);
    // Confirms the mode before the range is judged, so a bow row cannot pass or fail with the
    // short range by accident.
    ASSERT_EQ(self->IsBowMode(), c.bow) << c.label;
    Frame();
    EXPECT_EQ(self->IsWithinClickRange(*other), c.expected) << c.label;
    manager->DeleteAllInstances();
  }
}

// Nearness is planar and includes its limit of 150. The offset (90, 120) is exactly 150 long and
// passes although z is 500; (91, 121) is about 151.4 long and fails.
TEST_F(Battle, NearPosition) {
  CInstanceBase* self = Make(1, STraits{}, 1000.0f, 1000.0f);
  ASSERT_NE(self, nullptr);
  EXPECT_TRUE(self->IsNearPosition(Vector3{1090.0f, 1120.0f, 500.0f}));
  EXPECT_FALSE(self->IsNearPosition(Vector3{1091.0f, 1121.0f, 0.0f}));
}

// The push would end at y 1100. Held means the end itself is blocked. A wall between 1040 and 1060
// leaves the end free, so the call returns false, yet the offset must still change; checking only
// the end point would let the character pass through thin walls.
TEST_F(Battle, TheMainCharacterIsKeptOutOfBlockedCells) {
  // The main character at map (0, 1000) is pushed 100 units toward map +y (world -y).
  struct SCase {
    const char* label;
    std::function<bool(float, float)> blocked;
    bool held;
    bool offsetKept;
  } cases[] = {
      {"nothing blocked", nullptr, false, true},
      {"blocked beyond the end", [](float, float y) { return y > 1110.0f; }, false, true},
      {"blocked at the end", [](float, float y) { return y > 1095.0f; }, true, false},
      {"a wall on the way", [](float, float y) { return y > 1040.0f && y < 1060.0f; }, false, false},
      {"blocked behind, not ahead", [](float, float y) { return y < 990.0f; }, false, true},
  };
  for (const SCase& c : cases) {
    CInstanceBase* main = Make(1, STraits{}, 0.0f, 1000.0f);
    ASSERT_NE(main, nullptr);
    manager->SetMainInstance(1);
    blockMap.blocked = c.blocked;
    // GetRootOffset returns a reference, so the pending push is written straight into the actor.
    main->GetActorInstance().GetRootOffset() = Vector3{0.0f, -100.0f, 0.0f};
    // The list holds only the character itself, so no other body can add a push and any change of
    // the offset comes from the map.
    EXPECT_EQ(main->PushOutOverlapping({main}), c.held) << c.label;
    const Vector3 offset = main->GetActorInstance().GetRootOffset();
    // Exact comparison is intended: an accepted push must be left untouched, not recomputed to
    // nearly the same value.
    EXPECT_EQ(offset.y == -100.0f, c.offsetKept) << c.label;
    // Cleared before the next row creates its character, so that creation never meets the previous
    // row's walls.
    blockMap.blocked = nullptr;
    manager->DeleteAllInstances();
  }
}

// The whole map is blocked and a push is pending, which would hold the main character. For another
// character that stands still, the call must return false and leave the offset alone.
TEST_F(Battle, OthersStandingStillPushNothing) {
  CInstanceBase* enemy = EnemyAt(2, 0.0f, 0.0f);
  ASSERT_NE(enemy, nullptr);
  blockMap.blocked = [](float, float) { return true; };
  enemy->GetActorInstance().GetRootOffset() = Vector3{0.0f, -100.0f, 0.0f};
  EXPECT_FALSE(enemy->PushOutOverlapping({enemy}));
  EXPECT_EQ(enemy->GetActorInstance().GetRootOffset().y, -100.0f);
}

// Backs four effect types with one and the same effect file, so marks can be attached here and are
// told apart by counting, not by their content.
class BattleMarks : public Battle {
 protected:
  void SetUp() override {
    // This override hides the base version, so it must be called explicitly; without it the test
    // player and map would not be installed.
    Battle::SetUp();
    const std::string path = "d:/drel work/effect/mark.mse";
    files.Add(path, actor_test::kPlainEffect);
    uint32_t crc = 0;
    ASSERT_TRUE(files.effects.RegisterEffectWithCRC(path.c_str(), &crc));
    for (uint32_t type : {CInstanceBase::EFFECT_STUN, CInstanceBase::EFFECT_SPAWN_DISAPPEAR,
                          CInstanceBase::EFFECT_SELECT, CInstanceBase::EFFECT_TARGET})
      CInstanceBase::RegisterEffect(type, "", crc);
  }
  // Counts whatever is attached, including anything creation added, so tests compare it with a
  // count taken beforehand and not with fixed numbers.
  static size_t Attached(CInstanceBase& instance) {
    return instance.GetActorInstance().GetAttachedEffects().size();
  }
};

TEST_F(BattleMarks, MarksAreShownOnceAndNeverOnTheUntargetableDoorOrTheDead) {
  CInstanceBase* enemy = EnemyAt(2, 0.0f, 100.0f);
  ASSERT_NE(enemy, nullptr);
  const size_t before = Attached(*enemy);
  enemy->AttachSelectEffect();
  enemy->AttachSelectEffect();
  enemy->OnTargeted();
  // Three calls, two effects: the second select call adds nothing, and the target mark counts
  // separately.
  EXPECT_EQ(Attached(*enemy), before + 2);
  enemy->DetachSelectEffect();
  enemy->DetachTargetEffect();
  EXPECT_EQ(Attached(*enemy), before);

  STraits door;
  door.type = CInstanceBase::TYPE_DOOR;
  // The door number that AttackRules expects a PC to be unable to break; here it must refuse both
  // marks.
  door.vnum = 13001;
  CInstanceBase* gate = Make(3, door, 300.0f, 0.0f);
  ASSERT_NE(gate, nullptr);
  const size_t gateBefore = Attached(*gate);
  gate->AttachSelectEffect();
  gate->OnTargeted();
  EXPECT_EQ(Attached(*gate), gateBefore);

  enemy->Die();
  // Right after Die the character may still be playing its death motion, so either state is
  // accepted. Only after a second of frames must IsDead hold.
  ASSERT_TRUE(enemy->IsDead() || enemy->GetActorInstance().GetCurrentMotionIndex() == MOTION_DEAD);
  Frames(1.0f);
  ASSERT_TRUE(enemy->IsDead());
  // Counted afresh, because death itself may change what is attached.
  const size_t deadBefore = Attached(*enemy);
  enemy->AttachSelectEffect();
  enemy->OnTargeted();
  EXPECT_EQ(Attached(*enemy), deadBefore);
}

TEST_F(BattleMarks, DeathClearsAffectsAndMarksAndRevivalUndoesIt) {
  // Built from a record directly, because STraits has no field for this affect.
  auto data = Record(2, CInstanceBase::TYPE_ENEMY, kMonsterRace, 0, 100);
  data.affectFlags[0] = 1u << 2;  // the spawn affect: a disappearing effect at death
  CInstanceBase* enemy = manager->CreateInstance(data);
  ASSERT_NE(enemy, nullptr);
  enemy->AttachSelectEffect();
  enemy->OnTargeted();
  // Includes the select and target marks. Death removes those two and adds one, hence marked - 1
  // below.
  const size_t marked = Attached(*enemy);

  enemy->Die();
  EXPECT_FALSE(enemy->IsAffect(2));
  EXPECT_EQ(enemy->GetRememberedEffects().count(CInstanceBase::EFFECT_SELECT), 0u);
  EXPECT_EQ(enemy->GetRememberedEffects().count(CInstanceBase::EFFECT_TARGET), 0u);
  // The two marks went, the disappearing effect came.
  EXPECT_EQ(Attached(*enemy), marked - 1);
  EXPECT_EQ(enemy->GetActorInstance().GetCurrentMotionIndex(), MOTION_DEAD);
  Frames(1.0f);
  EXPECT_TRUE(enemy->IsDead());
  // A dead character must refuse skills; after Revive, CanAct has to hold again.
  EXPECT_FALSE(enemy->UseSkill(0.0f, 1, 0, false));

  enemy->Revive();
  EXPECT_FALSE(enemy->IsDead());
  EXPECT_FALSE(enemy->IsWalking());
  EXPECT_TRUE(enemy->CanAct());
}

// No hit is dealt here: the test checks that the stun leaves death pending. Until then the
// character stands still, cannot act and refuses skills.
TEST_F(BattleMarks, StunStopsTheWalkAndDiesAtTheNextHit) {
  MakeWalkingMotions(160.0f);
  CInstanceBase* enemy = EnemyAt(2, 0.0f, 100.0f);
  ASSERT_NE(enemy, nullptr);
  ASSERT_TRUE(enemy->MoveToDestPosition(Vector3{0.0f, 1000.0f, 0.0f}));
  ASSERT_TRUE(enemy->IsWalking());
  const size_t before = Attached(*enemy);
  enemy->Stun();
  EXPECT_FALSE(enemy->IsWalking());
  EXPECT_TRUE(enemy->GetActorInstance().IsDeathPending());
  EXPECT_FALSE(enemy->CanAct());
  EXPECT_EQ(Attached(*enemy), before + 1);
  // The stun effect is not remembered: nothing takes it off by type.
  EXPECT_EQ(enemy->GetRememberedEffects().count(CInstanceBase::EFFECT_STUN), 0u);
  EXPECT_FALSE(enemy->UseSkill(0.0f, 1, 0, false));
}

TEST_F(Battle, SkillsPlayTheirMotion) {
  MakeWalkingMotions(160.0f);
  CRaceData* data = nullptr;
  // The motions are registered on the player race, which is the race Make gives character 1
  // further down.
  ASSERT_TRUE(races->GetRaceDataPointer(kPlayerRace, &data));
  const std::string file = std::string(kFolder) + "m" + std::to_string(MOTION_MODE_GENERAL) + "_37_0.msa";
  // Skill number n plays motion MOTION_SKILL + n, so these two entries serve the calls with skills
  // 1 and 2. Both point to the same file, since only the motion index matters.
  for (uint16_t motion : {MOTION_SKILL + 1, MOTION_SKILL + 2})
    ASSERT_NE(data->RegisterMotionData(MOTION_MODE_GENERAL, motion, file.c_str(), 100), nullptr);
  files.Settle();
  CInstanceBase* self = Make(1, STraits{});
  ASSERT_NE(self, nullptr);

  // Standing, a movable skill starts the moving loop first and walks on.
  ASSERT_TRUE(self->UseSkill(0.0f, 1, 0, true));
  EXPECT_TRUE(self->IsWalking());
  EXPECT_EQ(self->GetActorInstance().GetCurrentMotionIndex(), MOTION_SKILL + 1);
  EXPECT_TRUE(self->IsUsingSkill());

  // A skill that does not move stops the walk.
  ASSERT_TRUE(self->UseSkill(0.0f, 2, 3, false));
  EXPECT_FALSE(self->IsWalking());
  EXPECT_EQ(self->GetActorInstance().GetCurrentMotionIndex(), MOTION_SKILL + 2);
  EXPECT_EQ(self->GetActorInstance().GetCurrentMotionNode().loopCount, 3);
}

// The background is not handed the map; it must find the one installed in SetUp, which the drawing
// on blockMap proves.
TEST_F(Battle, TheActorsAskTheInstalledMapWhatIsBlocked) {
  IBackground* background = IBackground::Get();
  ASSERT_NE(background, nullptr);
  blockMap.blocked = [](float x, float y) { return x == 300.0f && y == 400.0f; };
  EXPECT_TRUE(background->IsBlockedAt(300, 400));
  // The same point with y negated is free, so the coordinates must reach the map without a change
  // of sign.
  EXPECT_FALSE(background->IsBlockedAt(300, -400));
  blockMap.attributes = 2;  // water alone does not block
  EXPECT_FALSE(background->IsBlockedAt(0, 0));
}

}  // namespace
