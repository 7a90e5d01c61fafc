#include "features/PythonGuild.h"

#include <algorithm>

#include "features/GuildServices.h"

CPythonGuild::CPythonGuild() {
  ClearAll();
  SetGuildNameLookup(this);
}

CPythonGuild::~CPythonGuild() {
  if (GuildNameLookupSlot() == this) SetGuildNameLookup(nullptr);
}

void CPythonGuild::ClearAll() {
  // The board and the offer sum stay: the next board packet and member update replace them.
  m_info = SGuildInfo();
  m_skill = SGuildSkill();
  std::fill(std::begin(m_enemyGuildIDs), std::end(m_enemyGuildIDs), 0u);
  m_levelSummary = 0;
  m_levelAverage = 0;
  m_guildPresent = 0;
  m_grades.clear();
  m_members.clear();
  m_guildNames.clear();
}

SGuildMemberRecord* CPythonGuild::FindMember(uint32_t pid) {
  for (SGuildMemberRecord& member : m_members)
    if (member.pid == pid) return &member;
  return nullptr;
}

void CPythonGuild::AddOrUpdateMember(const SGuildMemberRecord& record) {
  if (SGuildMemberRecord* member = FindMember(record.pid)) {
    // A known member keeps the name and job it was listed with.
    member->grade = record.grade;
    member->level = record.level;
    member->generalFlag = record.generalFlag;
    member->offer = record.offer;
  } else {
    m_members.push_back(record);
  }
  RecountAndSort();
}

void CPythonGuild::RecountAndSort() {
  uint32_t levels = 0;
  int32_t offers = 0;
  for (const SGuildMemberRecord& member : m_members) {
    levels += member.level;
    // Offers wrap like the 32-bit sum they are reported as, never overflowing a signed add.
    offers = int32_t(uint32_t(offers) + uint32_t(member.offer));
  }
  m_levelSummary = levels;
  m_levelAverage = m_members.empty() ? 0 : levels / uint32_t(m_members.size());
  m_offerSummary = offers;
  std::stable_sort(
      m_members.begin(), m_members.end(),
      [](const SGuildMemberRecord& a, const SGuildMemberRecord& b) { return a.grade < b.grade; });
}

void CPythonGuild::DeleteMemberByPID(uint32_t pid) {
  auto it = std::find_if(m_members.begin(), m_members.end(),
                         [pid](const SGuildMemberRecord& member) { return member.pid == pid; });
  if (it != m_members.end()) m_members.erase(it);
}

void CPythonGuild::SetMemberGrade(uint32_t pid, uint8_t grade) {
  if (SGuildMemberRecord* member = FindMember(pid)) member->grade = grade;
}

void CPythonGuild::SetMemberGeneralFlag(uint32_t pid, uint8_t flag) {
  if (SGuildMemberRecord* member = FindMember(pid)) member->generalFlag = flag;
}

const SGuildMemberRecord* CPythonGuild::FindMemberByPID(uint32_t pid) const {
  return const_cast<CPythonGuild*>(this)->FindMember(pid);
}

const SGuildMemberRecord* CPythonGuild::FindMemberByName(const std::string& name) const {
  for (const SGuildMemberRecord& member : m_members)
    if (member.name == name) return &member;
  return nullptr;
}

const SGuildMemberRecord* CPythonGuild::GetMemberByIndex(uint32_t index) const {
  return index < m_members.size() ? &m_members[index] : nullptr;
}

bool CPythonGuild::IsMainPlayerPID(uint32_t pid) const {
  const SGuildMemberRecord* member = FindMemberByPID(pid);
  IGuildServices* services = GetGuildServices();
  return member && services && member->name == services->GetMainCharacterName();
}

void CPythonGuild::StoreGrade(uint8_t grade, uint8_t authorityFlags, const std::string& name) {
  SGuildGrade& record = m_grades[grade];
  record.authorityFlags = authorityFlags;
  record.name = name;
}

void CPythonGuild::RenameGrade(uint8_t grade, const std::string& name) {
  auto it = m_grades.find(grade);
  if (it != m_grades.end()) it->second.name = name;
}

void CPythonGuild::SetGradeRights(uint8_t grade, uint8_t authorityFlags) {
  auto it = m_grades.find(grade);
  if (it != m_grades.end()) it->second.authorityFlags = authorityFlags;
}

const CPythonGuild::SGuildGrade* CPythonGuild::GetGradeRecord(uint32_t grade) const {
  if (grade > 255) return nullptr;
  auto it = m_grades.find(uint8_t(grade));
  return it == m_grades.end() ? nullptr : &it->second;
}

void CPythonGuild::AddBoardComment(uint32_t commentID, const std::string& writer, const std::string& text) {
  if (text.empty()) return;
  m_board.push_back(SGuildBoardComment{commentID, writer, text});
}

void CPythonGuild::SetLevelAndExperience(uint8_t level, uint32_t experience) {
  m_info.level = level;
  m_info.experience = experience;
}

void CPythonGuild::AddWarOpponent(uint32_t guildID) {
  for (uint32_t id : m_enemyGuildIDs)
    if (id == guildID) return;
  for (uint32_t& id : m_enemyGuildIDs) {
    if (id != 0) continue;
    id = guildID;
    return;
  }
}

void CPythonGuild::RemoveWarOpponent(uint32_t guildID) {
  for (uint32_t& id : m_enemyGuildIDs)
    if (id == guildID) id = 0;
}

bool CPythonGuild::HasWarOpponent() const {
  for (uint32_t id : m_enemyGuildIDs)
    if (id != 0) return true;
  return false;
}

uint32_t CPythonGuild::GetEnemyGuildID(uint32_t slot) const {
  return slot < ENEMY_GUILD_SLOT_MAX_COUNT ? m_enemyGuildIDs[slot] : 0;
}

void CPythonGuild::StoreGuildNameForID(uint32_t guildID, const std::string& name) {
  m_guildNames.emplace(guildID, name);
}

bool CPythonGuild::LookupGuildName(uint32_t guildID, std::string& name) const {
  auto it = m_guildNames.find(guildID);
  if (it == m_guildNames.end()) return false;
  name = it->second;
  return true;
}
