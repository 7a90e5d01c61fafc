// The guild manager: member ordering and summaries, grades, the board, the enemy-guild slots and the
// map of guild names that lower layers read through LookupGuildName.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/GuildNameLookup.h"
#include "features/GuildServices.h"
#include "features/PythonGuild.h"
#include "features/tests/GuildServicesStandIn.h"

namespace {

SGuildMemberRecord Member(uint32_t pid, const char* name, uint8_t grade, uint8_t level, int32_t offer = 0,
                          uint8_t job = 0) {
  SGuildMemberRecord record;
  record.pid = pid;
  record.name = name;
  record.grade = grade;
  record.level = level;
  record.offer = offer;
  record.job = job;
  return record;
}

std::vector<uint32_t> PIDsInOrder(const CPythonGuild& guild) {
  std::vector<uint32_t> pids;
  for (uint32_t i = 0; i < guild.GetMemberCount(); ++i) pids.push_back(guild.GetMemberByIndex(i)->pid);
  return pids;
}

std::vector<uint32_t> EnemySlots(const CPythonGuild& guild) {
  std::vector<uint32_t> slots;
  for (uint32_t i = 0; i < CPythonGuild::ENEMY_GUILD_SLOT_MAX_COUNT; ++i)
    slots.push_back(guild.GetEnemyGuildID(i));
  return slots;
}

TEST(GuildMembers, AddingSortsByGradeAndRecountsOnlyThen) {
  CPythonGuild guild;
  guild.AddOrUpdateMember(Member(1, "master", 1, 50, 100));
  guild.AddOrUpdateMember(Member(2, "low", 200, 10, -30));
  guild.AddOrUpdateMember(Member(3, "mid", 5, 21, 7));
  // Grades compare as unsigned bytes: 200 sorts last.
  EXPECT_EQ(PIDsInOrder(guild), (std::vector<uint32_t>{1, 3, 2}));
  EXPECT_EQ(guild.GetMemberLevelSummary(), 81u);
  EXPECT_EQ(guild.GetMemberLevelAverage(), 27u);
  EXPECT_EQ(guild.GetMemberOfferSummary(), 77);

  // Removing, regrading and flagging leave order and summaries until the next add or update.
  guild.DeleteMemberByPID(3);
  guild.SetMemberGrade(2, 0);
  guild.SetMemberGeneralFlag(1, 1);
  EXPECT_EQ(PIDsInOrder(guild), (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(guild.GetMemberLevelSummary(), 81u);
  EXPECT_EQ(guild.GetMemberLevelAverage(), 27u);
  EXPECT_EQ(guild.GetMemberOfferSummary(), 77);
  EXPECT_EQ(guild.FindMemberByPID(1)->generalFlag, 1);

  guild.AddOrUpdateMember(Member(1, "master", 1, 50, 100));
  EXPECT_EQ(PIDsInOrder(guild), (std::vector<uint32_t>{2, 1}));
  EXPECT_EQ(guild.GetMemberLevelSummary(), 60u);
  EXPECT_EQ(guild.GetMemberLevelAverage(), 30u);
  EXPECT_EQ(guild.GetMemberOfferSummary(), 70);
}

// The list is put in order when it is read, once for all the additions before: a grade changed alone in
// between still sorts by the grade the member had at the last addition, as it would had the list been
// sorted at once.
TEST(GuildMembers, AGradeChangedAloneBeforeTheListIsReadSortsByTheGradeOfTheLastAddition) {
  CPythonGuild guild;
  guild.AddOrUpdateMember(Member(1, "first", 5, 10));
  guild.AddOrUpdateMember(Member(2, "second", 3, 10));
  guild.SetMemberGrade(2, 9);
  guild.SetMemberGrade(2, 8);
  EXPECT_EQ(PIDsInOrder(guild), (std::vector<uint32_t>{2, 1}));
  EXPECT_EQ(guild.FindMemberByPID(2)->grade, 8);
  guild.AddOrUpdateMember(Member(3, "third", 7, 10));
  EXPECT_EQ(PIDsInOrder(guild), (std::vector<uint32_t>{1, 3, 2}));
}

TEST(GuildMembers, AnUpdateKeepsTheListedNameAndJob) {
  CPythonGuild guild;
  guild.AddOrUpdateMember(Member(7, "first", 3, 10, 5, 2));
  guild.AddOrUpdateMember(Member(7, "renamed", 4, 11, 6, 3));
  ASSERT_EQ(guild.GetMemberCount(), 1u);
  const SGuildMemberRecord* member = guild.FindMemberByPID(7);
  EXPECT_EQ(member->name, "first");
  EXPECT_EQ(member->job, 2);
  EXPECT_EQ(member->grade, 4);
  EXPECT_EQ(member->level, 11);
  EXPECT_EQ(member->offer, 6);
  EXPECT_EQ(guild.FindMemberByName("first"), member);
  EXPECT_EQ(guild.FindMemberByName("First"), nullptr);
  EXPECT_EQ(guild.FindMemberByName("renamed"), nullptr);
  EXPECT_EQ(guild.GetMemberByIndex(1), nullptr);
}

TEST(GuildMembers, TheMainPlayerIsFoundByName) {
  CPythonGuild guild;
  CGuildServicesStandIn services;
  SetGuildServices(&services);
  guild.AddOrUpdateMember(Member(1, "me", 1, 10));
  guild.AddOrUpdateMember(Member(2, "other", 1, 10));
  services.SetMainCharacterName("me");
  EXPECT_TRUE(guild.IsMainPlayerPID(1));
  EXPECT_FALSE(guild.IsMainPlayerPID(2));
  EXPECT_FALSE(guild.IsMainPlayerPID(3));
  SetGuildServices(nullptr);
}

TEST(GuildGrades, StoreRenameAndRightsOnlyTouchStoredGrades) {
  CPythonGuild guild;
  guild.StoreGrade(0, CPythonGuild::AUTH_NOTICE, "leader");
  guild.RenameGrade(1, "ghost");
  guild.SetGradeRights(1, CPythonGuild::AUTH_SKILL);
  EXPECT_FALSE(guild.HasGrade(1));
  guild.RenameGrade(0, "chief");
  guild.SetGradeRights(0, CPythonGuild::AUTH_ADD_MEMBER | CPythonGuild::AUTH_SKILL);
  ASSERT_NE(guild.GetGradeRecord(0), nullptr);
  EXPECT_EQ(guild.GetGradeRecord(0)->name, "chief");
  EXPECT_EQ(guild.GetGradeRecord(0)->authorityFlags, 9);
  // The number is not cut to a byte: 256 is no grade even though grade 0 exists.
  EXPECT_EQ(guild.GetGradeRecord(256), nullptr);
  guild.StoreGrade(0, 2, "again");
  EXPECT_EQ(guild.GetGradeRecord(0)->name, "again");
  EXPECT_EQ(guild.GetGradeRecord(0)->authorityFlags, 2);
}

TEST(GuildWar, SixSlotsWithoutDuplicatesFreedInPlace) {
  CPythonGuild guild;
  EXPECT_FALSE(guild.HasWarOpponent());
  for (uint32_t id = 11; id <= 16; ++id) guild.AddWarOpponent(id);
  guild.AddWarOpponent(17);  // all six taken: dropped
  guild.AddWarOpponent(13);  // already there: nothing changes
  EXPECT_EQ(EnemySlots(guild), (std::vector<uint32_t>{11, 12, 13, 14, 15, 16}));
  guild.RemoveWarOpponent(13);
  EXPECT_EQ(EnemySlots(guild), (std::vector<uint32_t>{11, 12, 0, 14, 15, 16}));
  guild.AddWarOpponent(17);
  EXPECT_EQ(EnemySlots(guild), (std::vector<uint32_t>{11, 12, 17, 14, 15, 16}));
  EXPECT_TRUE(guild.HasWarOpponent());
  EXPECT_EQ(guild.GetEnemyGuildID(6), 0u);
  EXPECT_EQ(guild.GetEnemyGuildID(0xFFFFFFFFu), 0u);
}

TEST(GuildNames, FirstNameStaysAndLowerLayersReadIt) {
  std::string name;
  {
    CPythonGuild guild;
    guild.StoreGuildNameForID(42, "Wolves");
    guild.StoreGuildNameForID(42, "Sheep");
    ASSERT_TRUE(LookupGuildName(42, name));
    EXPECT_EQ(name, "Wolves");
    EXPECT_FALSE(LookupGuildName(43, name));
    guild.ClearAll();
    EXPECT_FALSE(guild.LookupGuildName(42, name));
  }
  // Once the manager is gone the look-up answers false instead of reaching freed memory.
  EXPECT_FALSE(LookupGuildName(42, name));
}

TEST(GuildLifecycle, ClearAllKeepsBoardAndOfferSum) {
  CPythonGuild guild;
  guild.MarkGuildPresent();
  guild.GetInfoRecord().guildID = 9;
  guild.GetSkillRecord().skillLevel[3] = 4;
  guild.AddOrUpdateMember(Member(1, "a", 1, 10, 25));
  guild.StoreGrade(1, 1, "g");
  guild.AddWarOpponent(5);
  guild.AddBoardComment(1, "a", "hello");
  guild.AddBoardComment(2, "a", "");  // an empty text is not stored
  guild.ClearAll();
  EXPECT_EQ(guild.IsGuildEnable(), 0u);
  EXPECT_EQ(guild.GetGuildID(), 0u);
  EXPECT_EQ(guild.GetSkillRecord().skillLevel[3], 0);
  EXPECT_EQ(guild.GetMemberCount(), 0u);
  EXPECT_EQ(guild.GetMemberLevelSummary(), 0u);
  EXPECT_FALSE(guild.HasGrade(1));
  EXPECT_FALSE(guild.HasWarOpponent());
  ASSERT_EQ(guild.GetBoardComments().size(), 1u);
  EXPECT_EQ(guild.GetBoardComments()[0].text, "hello");
  EXPECT_EQ(guild.GetMemberOfferSummary(), 25);
}

}  // namespace
