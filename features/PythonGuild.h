#pragma once
// The player's own guild as the server reports it: the info record, the grade table, the member list
// (kept sorted by grade when members are added or updated), the board, the guild skills and the six
// enemy-guild slots of a running war; beside it the name of every guild the server has named, which the
// text tails over characters and other layers read through LookupGuildName.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/GuildNameLookup.h"
#include "core/KeyedList.h"
#include "core/ListBound.h"
#include "core/Singleton.h"
#include "player/PlayerServices.h"

struct SGuildMemberRecord {
  uint32_t pid = 0;
  std::string name;
  uint8_t grade = 0;
  uint8_t job = 0;  // kept for the scripts only
  uint8_t level = 0;
  uint8_t generalFlag = 0;
  int32_t offer = 0;  // experience the member has offered to the guild
};

class CPythonGuild : public CSingleton<CPythonGuild>, public IGuildNameLookup, public IPlayerGuild {
 public:
  static constexpr uint32_t ENEMY_GUILD_SLOT_MAX_COUNT = 6;
  static constexpr uint32_t GUILD_SKILL_MAX_NUM = 12;
  static constexpr uint32_t GUILD_NAME_MAX_LEN = 12;
  // Members and guild names kept: far more than any guild holds or any server names in a session.
  static constexpr size_t kMaxMembers = 1000;
  static constexpr size_t kMaxGuildNames = 10000;

  enum : uint8_t {
    AUTH_ADD_MEMBER = 1,
    AUTH_REMOVE_MEMBER = 2,
    AUTH_NOTICE = 4,
    AUTH_SKILL = 8,
  };

  struct SGuildInfo {
    uint32_t guildID = 0;
    char name[GUILD_NAME_MAX_LEN + 1] = {};
    uint32_t masterPID = 0;
    uint32_t level = 0;
    uint32_t experience = 0;
    uint32_t memberCount = 0;
    uint32_t memberLimit = 0;
    int64_t money = 0;
    uint32_t landFlag = 0;
  };
  struct SGuildGrade {
    uint8_t authorityFlags = 0;
    std::string name;
  };
  struct SGuildBoardComment {
    uint32_t commentID = 0;
    std::string writer;
    std::string text;
  };
  struct SGuildSkill {
    uint8_t skillPoint = 0;
    uint8_t skillLevel[GUILD_SKILL_MAX_NUM] = {};
    uint16_t dragonPower[2] = {};
  };

  CPythonGuild();
  ~CPythonGuild() override;

  void ClearAll();
  void MarkGuildPresent() { m_guildPresent = 1; }
  SGuildInfo& GetInfoRecord() { return m_info; }
  SGuildSkill& GetSkillRecord() { return m_skill; }

  // Members.
  void AddOrUpdateMember(const SGuildMemberRecord& record);
  void DeleteMemberByPID(uint32_t pid);
  void SetMemberGrade(uint32_t pid, uint8_t grade);
  void SetMemberGeneralFlag(uint32_t pid, uint8_t flag);
  const SGuildMemberRecord* FindMemberByPID(uint32_t pid) const;
  const SGuildMemberRecord* FindMemberByName(const std::string& name) const;
  const SGuildMemberRecord* GetMemberByIndex(uint32_t index) const;
  uint32_t GetMemberCount() const { return uint32_t(m_members.Size()); }
  // Whether the member of the id is the main character (by name).
  bool IsMainPlayerPID(uint32_t pid) const;

  // Grades.
  void StoreGrade(uint8_t grade, uint8_t authorityFlags, const std::string& name);
  void RenameGrade(uint8_t grade, const std::string& name);
  void SetGradeRights(uint8_t grade, uint8_t authorityFlags);
  bool HasGrade(uint8_t grade) const { return m_grades.count(grade) != 0; }
  // Null for a number above 255 or a grade not stored.
  const SGuildGrade* GetGradeRecord(uint32_t grade) const;

  // Board.
  void ClearBoard() { m_board.clear(); }
  void AddBoardComment(uint32_t commentID, const std::string& writer, const std::string& text);
  const std::vector<SGuildBoardComment>& GetBoardComments() const { return m_board; }

  void SetLevelAndExperience(uint8_t level, uint32_t experience);
  void StoreGuildMoney(int64_t money) { m_info.money = money; }

  // War opponents.
  void AddWarOpponent(uint32_t guildID);
  void RemoveWarOpponent(uint32_t guildID);
  bool HasWarOpponent() const override;
  // 0 for a slot outside 0-5.
  uint32_t GetEnemyGuildID(uint32_t slot) const;

  // Names of guilds by id; the first name stored for an id stays.
  void StoreGuildNameForID(uint32_t guildID, const std::string& name);
  bool LookupGuildName(uint32_t guildID, std::string& name) const override;

  uint32_t GetGuildID() const { return m_info.guildID; }
  uint32_t HasGuildLand() const { return m_info.landFlag; }
  uint32_t IsGuildEnable() const { return m_guildPresent; }
  uint32_t GetMemberLevelSummary() const { return m_levelSummary; }
  uint32_t GetMemberLevelAverage() const { return m_levelAverage; }
  int32_t GetMemberOfferSummary() const { return m_offerSummary; }

 private:
  // A member and the grade it is sorted by: its grade when a member was last added or updated. A grade
  // changed alone after that leaves the member where it stands until the next addition sorts the list.
  struct SMember {
    SGuildMemberRecord record;
    uint8_t sortGrade = 0;
    // The addition count when the grade was last changed alone; sortGrade holds only while it is current.
    uint64_t regradedAt = 0;
  };

  SGuildMemberRecord* FindMember(uint32_t pid);
  // The order the additions asked for, made when the order is looked at: a server's member list costs
  // one sort however many records it holds.
  void SortMembers() const;

  SGuildInfo m_info;
  std::map<uint8_t, SGuildGrade> m_grades;
  // Sorted when the order is looked at, a reading of the list.
  mutable TKeyedList<uint32_t, SMember> m_members;
  mutable bool m_sortPending = false;
  uint64_t m_additions = 1;
  // The members' level and offer sums as they stand; the summaries take them at each addition.
  uint32_t m_levelSum = 0;
  uint32_t m_offerSum = 0;
  CListBound m_memberBound{"Guild members", kMaxMembers};
  CListBound m_nameBound{"Guild names", kMaxGuildNames};
  std::vector<SGuildBoardComment> m_board;
  SGuildSkill m_skill;
  std::map<uint32_t, std::string> m_guildNames;
  uint32_t m_enemyGuildIDs[ENEMY_GUILD_SLOT_MAX_COUNT] = {};
  uint32_t m_levelSummary = 0;
  uint32_t m_levelAverage = 0;
  int32_t m_offerSummary = 0;
  uint32_t m_guildPresent = 0;
};
