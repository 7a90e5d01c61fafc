// Names above characters: the colour a name takes for this player, the colour and title tables the
// scripts fill, alignment grades and titles, the text tail a character keeps, monster names and levels,
// and the pairs of characters and guilds that are at PVP, at war or in a duel.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "character/tests/CharacterTestSupport.h"

using character_test::CCharacterFixture;

namespace {

// Answers party questions from a set the test fills, so a case can make a VID a party member
// without any party traffic.
class CPartyPlayer : public character_test::CRecordingPlayer {
 public:
  bool IsPartyMemberVID(uint32_t vid) override { return party.count(vid) != 0; }
  std::set<uint32_t> party;
};

// The tables are registered in bytes but read back as channels from 0 to 1, so 51 is expected as
// 0.2. Alpha must be 1 for every colour checked here. Pass a label when calling it from a table of
// cases, or a failure won't say which row broke.
void ExpectColor(const Vector4& color, float r, float g, float b, const std::string& label = {}) {
  EXPECT_FLOAT_EQ(color.x, r) << label;
  EXPECT_FLOAT_EQ(color.y, g) << label;
  EXPECT_FLOAT_EQ(color.z, b) << label;
  EXPECT_FLOAT_EQ(color.w, 1.0f) << label;
}

class Names : public testing::Test, public CCharacterFixture {
 protected:
  // SetUp runs after the base constructors, so this replaces any player they registered with the
  // one whose party the tests control.
  void SetUp() override { IAbstractPlayer::Set(&partyPlayer); }

  // Only TYPE_PC gets the player race; every other kind is built on the monster race. The null
  // check is an EXPECT because gtest's ASSERT macros can't be used in a function that returns a
  // value. The helper therefore still returns null after a failure, and a caller that dereferences
  // the result should assert on it first.
  CInstanceBase* Make(uint32_t vid, uint8_t type, uint32_t empire = 1, uint32_t guild = 0, bool main = false,
                      bool pk = false, int16_t alignment = 0) {
    auto data = Record(vid, type, type == CInstanceBase::TYPE_PC ? kPlayerRace : kMonsterRace);
    data.empire = empire;
    data.guildId = guild;
    data.isMain = main;
    data.alignment = alignment;
    // Or-ed in, so flags that Record already set are kept.
    if (pk) data.stateFlags |= CInstanceBase::STATE_PK;
    CInstanceBase* instance = manager->CreateInstance(data);
    EXPECT_NE(instance, nullptr);
    return instance;
  }

  CPartyPlayer partyPlayer;
};

// Pairs have no order: (1, 2) and (2, 1) give one key. PVP, guild war and duel pairs are looked up
// separately, so ids 10 and 20 at PVP are neither guilds at war nor duel partners.
TEST_F(Names, PairsAreSymmetricKeptApartBySetAndNeverConfused) {
  EXPECT_EQ(CInstanceBase::MakePairKey(1, 2), CInstanceBase::MakePairKey(2, 1));
  EXPECT_NE(CInstanceBase::MakePairKey(1, 2), CInstanceBase::MakePairKey(1, 3));

  CInstanceBase::InsertPVPKey(10, 20);
  CInstanceBase::InsertGuildWarKey(5, 6);
  CInstanceBase::InsertDuelKey(30, 40);
  EXPECT_TRUE(CInstanceBase::FindPVPKey(20, 10));
  EXPECT_FALSE(CInstanceBase::FindGuildWarKey(10, 20));
  EXPECT_FALSE(CInstanceBase::FindDuelKey(10, 20));
  EXPECT_TRUE(CInstanceBase::FindGuildWarKey(6, 5));
  EXPECT_TRUE(CInstanceBase::FindDuelKey(40, 30));

  // Inserted as (10, 20) and removed as (20, 10): removal must order the ids the same way
  // insertion does, or the pair would stay at PVP.
  CInstanceBase::RemovePVPKey(20, 10);
  EXPECT_FALSE(CInstanceBase::FindPVPKey(10, 20));
  CInstanceBase::RemoveGuildWarKey(5, 6);
  EXPECT_FALSE(CInstanceBase::FindGuildWarKey(5, 6));

  // These two pairs share one 32-bit FNV-1 hash (from basis 0 over the ordered ids); a PVP between the
  // first must not make the second opponents.
  CInstanceBase::InsertPVPKey(4547965, 14602637);
  EXPECT_TRUE(CInstanceBase::FindPVPKey(14602637, 4547965));
  // This fails if the key is ever shortened to that hash; it has to keep both ids whole.
  EXPECT_FALSE(CInstanceBase::FindPVPKey(5913142, 7999703));
  // Ids above 2^31 order as unsigned values.
  CInstanceBase::InsertDuelKey(0x80000000u, 1);
  EXPECT_TRUE(CInstanceBase::FindDuelKey(1, 0x80000000u));

  // Clearing the PVP pairs empties the duel pairs too, which the check on (30, 40) relies on.
  CInstanceBase::ClearPVPKeys();
  EXPECT_FALSE(CInstanceBase::FindPVPKey(4547965, 14602637));
  EXPECT_FALSE(CInstanceBase::FindDuelKey(30, 40));
}

// Each bound is probed on both sides. Bounds belong to the outer grade: 4000 is grade 2 while 3999
// is grade 3, and -4000 is grade 6 while -3999 is grade 5. The scale is not symmetric: 1000 starts
// a grade of its own, but -1 to -3999 is a single grade, and 0 counts with the small positive
// values.
TEST_F(Names, AlignmentGrades) {
  const struct {
    int16_t alignment;
    uint32_t grade;
  } cases[] = {{32767, 0}, {12000, 0}, {11999, 1}, {8000, 1},   {7999, 2},   {4000, 2},
               {3999, 3},  {1000, 3},  {999, 4},   {0, 4},      {-1, 5},     {-3999, 5},
               {-4000, 6}, {-7999, 6}, {-8000, 7}, {-11999, 7}, {-12000, 8}, {-32768, 8}};
  for (const auto& c : cases)
    EXPECT_EQ(CInstanceBase::GetAlignmentGrade(c.alignment), c.grade) << c.alignment;
}

TEST_F(Names, ColourIndexByKindEmpirePairsAndParty) {
  // The rows fill these fields by position, and 0 and false convert into each other, so a field
  // added in the middle can shift every row after it and still compile. Add new ones with care for
  // the order.
  struct SCase {
    const char* label;
    uint8_t type = CInstanceBase::TYPE_PC;
    uint32_t empire = 1;
    bool pk = false;
    bool party = false;
    bool hasMain = true;
    uint32_t duelMode = 0;
    bool duelPartner = false;
    bool pvp = false;
    bool guildWar = false;
    // Signed, because a kind without a name colour gives -1.
    int32_t expected = 0;
  };
  // The empire colours sit at 2 plus the empire id: 3 for empire 1, 4 for empire 2, and 2 for an
  // id that is not known. With a main character present, a foreign empire gives 23 even for a
  // party member; without one, party membership decides and gives 24. In duel mode 2 only the
  // partner turns 23, and a party member falls back to the empire colour.
  const SCase cases[] = {
      {"npc", CInstanceBase::TYPE_NPC, 1, false, false, true, 0, false, false, false, 1},
      {"enemy", CInstanceBase::TYPE_ENEMY, 1, false, false, true, 0, false, false, false, 0},
      {"transformed", CInstanceBase::TYPE_POLY, 1, false, false, true, 0, false, false, false, 0},
      {"stone", CInstanceBase::TYPE_STONE, 1, false, false, true, 0, false, false, false, -1},
      {"own empire", CInstanceBase::TYPE_PC, 1, false, false, true, 0, false, false, false, 3},
      {"foreign empire", CInstanceBase::TYPE_PC, 2, false, false, true, 0, false, false, false, 23},
      {"pk flag beats party", CInstanceBase::TYPE_PC, 1, true, true, true, 0, false, false, false, 22},
      {"at pvp", CInstanceBase::TYPE_PC, 1, false, false, true, 0, false, true, false, 23},
      {"guild at war", CInstanceBase::TYPE_PC, 1, false, false, true, 0, false, false, true, 23},
      {"party member", CInstanceBase::TYPE_PC, 1, false, true, true, 0, false, false, false, 24},
      {"foreign party member", CInstanceBase::TYPE_PC, 3, false, true, true, 0, false, false, false, 23},
      {"duel mode 1, foreign", CInstanceBase::TYPE_PC, 2, false, false, true, 1, false, false, false, 4},
      {"duel mode 2, foreign stranger", CInstanceBase::TYPE_PC, 2, false, false, true, 2, false, false, false,
       4},
      {"duel mode 2, partner", CInstanceBase::TYPE_PC, 1, false, false, true, 2, true, false, false, 23},
      {"duel mode 2, party member", CInstanceBase::TYPE_PC, 1, false, true, true, 2, false, false, false, 3},
      {"no main, foreign", CInstanceBase::TYPE_PC, 2, false, false, false, 0, false, false, false, 4},
      {"no main, party member", CInstanceBase::TYPE_PC, 2, false, true, false, 0, false, false, false, 24},
      // Empire ids the client does not know show as no empire, never as another colour of the table.
      {"duel mode 1, empire 4", CInstanceBase::TYPE_PC, 4, false, false, true, 1, false, false, false, 2},
      {"no main, empire 0xFFFFFFFF", CInstanceBase::TYPE_PC, 0xFFFFFFFFu, false, false, false, 0, false,
       false, false, 2},
  };
  for (const SCase& c : cases) {
    // VIDs 1 and 2 are reused by every row, and pairs are kept outside the instances, so both have
    // to go. A war left over from the "guild at war" row would make the "party member" row give 23
    // instead of 24.
    manager->DeleteAllInstances();
    CInstanceBase::ClearPVPKeys();
    partyPlayer.party.clear();
    CInstanceBase* main = nullptr;
    if (c.hasMain) {
      // Guild 7 here and guild 8 for the other character are the two sides of the war pair
      // inserted below.
      main = Make(1, CInstanceBase::TYPE_PC, 1, 7, true);
      ASSERT_NE(main, nullptr);
      main->SetDuelMode(c.duelMode);
    }
    CInstanceBase* other = Make(2, c.type, c.empire, 8, false, c.pk);
    ASSERT_NE(other, nullptr);
    // Party and pairs are set after the character exists, so the index has to be worked out when
    // asked for, not fixed at creation.
    if (c.party) partyPlayer.party.insert(2);
    if (c.duelPartner) CInstanceBase::InsertDuelKey(2, 1);
    if (c.pvp) CInstanceBase::InsertPVPKey(2, 1);
    if (c.guildWar) CInstanceBase::InsertGuildWarKey(8, 7);
    EXPECT_EQ(other->GetNameColorIndex(), c.expected) << c.label;
  }
}

TEST_F(Names, ColourTablesAndEmpireMode) {
  // The last name colour slot is 40. Registering 41 is refused, and reading it gives white rather
  // than memory past the table. Title colours stop at 8, the last alignment grade.
  EXPECT_FALSE(CInstanceBase::RegisterNameColor(41, 1, 2, 3));
  ExpectColor(CInstanceBase::GetIndexedNameColor(41), 1.0f, 1.0f, 1.0f);
  EXPECT_TRUE(CInstanceBase::RegisterNameColor(40, 255, 0, 51));
  ExpectColor(CInstanceBase::GetIndexedNameColor(40), 1.0f, 0.0f, 0.2f);
  EXPECT_FALSE(CInstanceBase::RegisterTitleColor(9, 1, 2, 3));

  const uint32_t registered[] = {7, 8, 9, 14, 15, 17, 18, 19};
  // Each slot gets its own index as its red value, so reading red back tells which registered slot
  // a colour came from.
  for (uint32_t index : registered) CInstanceBase::RegisterNameColor(index, uint8_t(index), 0, 0);
  const auto red = [](uint32_t index) { return CInstanceBase::GetIndexedNameColor(index).x * 255.0f; };

  CInstanceBase::SetEmpireNameMode(true);
  // Slots 0 to 5 change with the mode: slot 0 shows colour 14 in empire mode and 7 in plain mode,
  // while slot 2 shows 9 in both.
  const float empireMode[] = {14, 15, 9, 17, 18, 19};
  for (uint32_t i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(red(i), empireMode[i]) << i;
  CInstanceBase::SetEmpireNameMode(false);
  const float plainMode[] = {7, 8, 9, 9, 9, 9};
  for (uint32_t i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(red(i), plainMode[i]) << i;

  // A name takes the colour in use; a kind without one is white.
  CInstanceBase* npc = Make(5, CInstanceBase::TYPE_NPC);
  // An NPC has index 1, which plain mode fills from colour 8; a stone has index -1 and so falls
  // back to white.
  ExpectColor(npc->GetNameColor(), 8.0f / 255.0f, 0.0f, 0.0f);
  CInstanceBase* stone = Make(6, CInstanceBase::TYPE_STONE);
  ExpectColor(stone->GetNameColor(), 1.0f, 1.0f, 1.0f);
}

// Colours and titles are registered first because creating the character attaches and fills its
// tail. With no main character, empire 1 uses name colour 3, and alignment 12000 is grade 0.
TEST_F(Names, TextTailShowsColourTitleAndLevel) {
  CInstanceBase::RegisterNameColor(3, 0, 255, 0);
  CInstanceBase::RegisterTitleColor(0, 0, 0, 255);
  CInstanceBase::RegisterTitleName(0, "Chivalric");
  CInstanceBase::RegisterTitleName(0, "Second");
  CInstanceBase::RegisterTitleName(4, "Neutral");

  auto data = Record(3, CInstanceBase::TYPE_PC, kPlayerRace);
  data.empire = 1;
  data.guildId = 12;
  data.level = 42;
  data.alignment = 12000;
  CInstanceBase* hero = manager->CreateInstance(data);
  ASSERT_NE(hero, nullptr);
  ASSERT_EQ(textTails.tails.count(3), 1u);
  const auto& tail = textTails.tails[3];
  EXPECT_EQ(tail.guildId, 12u);
  EXPECT_FLOAT_EQ(tail.height, 10.0f);
  ExpectColor(tail.color, 0.0f, 1.0f, 0.0f, "name");
  EXPECT_TRUE(tail.hasTitle);
  // The first name registered for a grade stays; "Second" did not replace it.
  EXPECT_EQ(tail.title, "Chivalric");
  ExpectColor(tail.titleColor, 0.0f, 0.0f, 1.0f, "title");
  EXPECT_TRUE(tail.hasLevel);
  EXPECT_EQ(tail.level, "Lv 42");
  ExpectColor(tail.levelColor, 152.0f / 255.0f, 1.0f, 51.0f / 255.0f, "level");

  // Neutral shows no title even with one registered; a grade without a title leaves the tail as it is.
  hero->SetAlignment(500);
  // 500 is grade 4, which has "Neutral" registered, yet the title goes away.
  EXPECT_FALSE(textTails.tails[3].hasTitle);
  hero->SetAlignment(-5000);
  // -5000 is grade 6, which has no title name, so the tail keeps the untitled state from the step
  // before.
  EXPECT_FALSE(textTails.tails[3].hasTitle);

  // A second tail is refused; detaching twice deletes once.
  testing::internal::CaptureStderr();
  hero->AttachTextTail();
  EXPECT_NE(
      testing::internal::GetCapturedStderr().find("CInstanceBase::AttachTextTail - VID [3] ALREADY EXIST"),
      std::string::npos);
  hero->DetachTextTail();
  hero->DetachTextTail();
  // Counted over the whole test: the one registration is the one made at creation, so the refused
  // attach never reached the text tail.
  EXPECT_EQ(std::count(textTails.calls.begin(), textTails.calls.end(), "register 3"), 1);
  EXPECT_EQ(std::count(textTails.calls.begin(), textTails.calls.end(), "delete 3"), 1);
  EXPECT_FALSE(hero->IsTextTailAttached());
}

// The manager recolours the tail as part of changing the pair, with no refresh call from the test.
// The index goes from 3 to 23 and back, and the pair also decides whether the main character may
// attack.
TEST_F(Names, AnOpponentsNameTurnsWhenThePairIsMadeThroughTheManager) {
  CInstanceBase::RegisterNameColor(3, 0, 0, 255);
  CInstanceBase::RegisterNameColor(23, 255, 0, 0);
  Make(1, CInstanceBase::TYPE_PC, 1, 0, true);
  CInstanceBase* other = Make(2, CInstanceBase::TYPE_PC, 1);
  ASSERT_NE(other, nullptr);
  ExpectColor(textTails.tails[2].color, 0.0f, 0.0f, 1.0f);
  EXPECT_FALSE(manager->GetMainInstancePtr()->IsAttackableInstance(*other));

  manager->InsertPVPKey(1, 2);
  ExpectColor(textTails.tails[2].color, 1.0f, 0.0f, 0.0f);
  EXPECT_TRUE(manager->GetMainInstancePtr()->IsPVPInstance(*other));
  EXPECT_TRUE(manager->GetMainInstancePtr()->IsAttackableInstance(*other));

  manager->RemovePVPKey(2, 1);
  ExpectColor(textTails.tails[2].color, 0.0f, 0.0f, 1.0f);
  EXPECT_FALSE(manager->GetMainInstancePtr()->IsPVPInstance(*other));
}

TEST_F(Names, PVPInstanceByDuelModePairOrGuildWar) {
  CInstanceBase* a = Make(1, CInstanceBase::TYPE_PC, 1, 100);
  CInstanceBase* b = Make(2, CInstanceBase::TYPE_PC, 1, 200);
  ASSERT_TRUE(a && b);
  EXPECT_FALSE(a->IsPVPInstance(*b));
  a->SetDuelMode(3);
  EXPECT_TRUE(a->IsPVPInstance(*b));
  // Duel mode 3 makes everyone an opponent in the eyes of its holder only; b is still in mode 0.
  // Pairs, below, work both ways.
  EXPECT_FALSE(b->IsPVPInstance(*a));
  // Back to 0 so that the guild war alone accounts for the next result.
  a->SetDuelMode(0);
  CInstanceBase::InsertGuildWarKey(200, 100);
  EXPECT_TRUE(a->IsPVPInstance(*b));
  EXPECT_TRUE(b->IsPVPInstance(*a));
}

TEST_F(Names, MonsterNameAndLevelFromTheTable) {
  monsters.monsters[kMonsterRace] = {0, 17, "Grey Wolf", true, 0};
  CInstanceBase* wolf = Make(9, CInstanceBase::TYPE_ENEMY);
  ASSERT_NE(wolf, nullptr);
  // Creation keeps the name from the record even though the table has one for this race.
  EXPECT_EQ(wolf->GetNameString(), "name9");

  application.showMobAIFlag = true;
  wolf->RefreshMobName();
  // The star is added while showMobAIFlag is on.
  EXPECT_EQ(wolf->GetNameString(), "Grey Wolf*");
  // A new name means registering the tail again, so a registration must be the last call and the
  // tail must end up attached.
  EXPECT_EQ(textTails.calls.back(), "register 9");
  EXPECT_TRUE(wolf->IsTextTailAttached());

  application.showMobLevel = true;
  wolf->RefreshMobLevel();
  EXPECT_EQ(wolf->GetLevel(), 17u);
  EXPECT_EQ(textTails.tails[9].level, "Lv 17");
  EXPECT_TRUE(textTails.tails[9].hasLevel);
  application.showMobLevel = false;
  wolf->RefreshMobLevel();
  // Switching the display off resets the level itself to 0, not just the text in the tail.
  EXPECT_EQ(wolf->GetLevel(), 0u);
  EXPECT_FALSE(textTails.tails[9].hasLevel);

  // A race the table lacks has no name.
  monsters.monsters.erase(kMonsterRace);
  // The table is looked up at every refresh, so erasing the race takes effect on a character that
  // already had its name.
  wolf->RefreshMobName();
  EXPECT_EQ(wolf->GetNameString(), "");
}

}  // namespace
