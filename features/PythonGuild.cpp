/*
 * Holds the state of the player's guild as setters fill it in, for scripts and other layers to
 * read back. Member changes adjust running sums at once, but the published summaries move only in
 * AddOrUpdateMember, and sorting waits until a reader needs the order. Because of that delay
 * SetMemberGrade saves the old grade, so that a late sort still gives the order of the last
 * addition. The object also registers itself as the guild name lookup.
 */
#include "features/PythonGuild.h"

#include <algorithm>

#include "features/GuildServices.h"

CPythonGuild::CPythonGuild() {
  ClearAll();
  SetGuildNameLookup(this);
}

CPythonGuild::~CPythonGuild() {
  // Another lookup may have taken the slot since, so it is emptied only while it still points
  // here; otherwise it would be left dangling.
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
  m_members.Clear();
  m_sortPending = false;
  m_levelSum = 0;
  // Only the running sum restarts; m_offerSummary keeps its last figure until AddOrUpdateMember
  // writes it again.
  m_offerSum = 0;
  m_guildNames.clear();
  m_memberBound.Reset();
  m_nameBound.Reset();
}

SGuildMemberRecord* CPythonGuild::FindMember(uint32_t pid) {
  SMember* member = m_members.Find(pid);
  return member ? &member->record : nullptr;
}

void CPythonGuild::AddOrUpdateMember(const SGuildMemberRecord& record) {
  if (SMember* member = m_members.Find(record.pid)) {
    // A known member keeps the name and job it was listed with.
    SGuildMemberRecord& known = member->record;
    // The unsigned difference may wrap and still comes out right: going from level 10 to 7 adds
    // 4294967293, which lowers the sum by 3.
    m_levelSum += uint32_t(record.level) - known.level;
    m_offerSum += uint32_t(record.offer) - uint32_t(known.offer);
    known.grade = record.grade;
    known.level = record.level;
    known.generalFlag = record.generalFlag;
    known.offer = record.offer;
  } else if (m_memberBound.Admits(m_members.Size())) {
    // A regradedAt of 0 never matches m_additions, which starts at 1 and is only incremented, so a
    // new member sorts by its record's grade.
    m_members.Append(record.pid, SMember{record, record.grade, 0});
    m_levelSum += record.level;
    m_offerSum += uint32_t(record.offer);
  }
  // Every member sorts by the grade it has now; the summaries are those of the list as it stands.
  ++m_additions;
  m_sortPending = true;
  const uint32_t count = uint32_t(m_members.Size());
  m_levelSummary = m_levelSum;
  // The division drops the remainder: levels 10 and 15 average 12.
  m_levelAverage = count == 0 ? 0 : m_levelSum / count;
  // Offers wrap like the 32-bit sum they are reported as, never overflowing a signed add.
  m_offerSummary = int32_t(m_offerSum);
}

void CPythonGuild::SortMembers() const {
  if (!m_sortPending) return;
  m_sortPending = false;
  const uint64_t additions = m_additions;
  auto sortGrade = [additions](const SMember& member) {
    // A member of grade 5 at the last addition and set to 3 since sorts as 5; the next addition
    // raises the count, the match fails and it sorts as 3.
    return member.regradedAt == additions ? member.sortGrade : member.record.grade;
  };
  m_members.Sort([&](const SMember& a, const SMember& b) { return sortGrade(a) < sortGrade(b); });
}

void CPythonGuild::DeleteMemberByPID(uint32_t pid) {
  SMember* member = m_members.Find(pid);
  if (!member) return;
  // The sums are lowered before Erase, while the record can still be read. The summaries keep
  // their old figures until the next addition.
  m_levelSum -= member->record.level;
  m_offerSum -= uint32_t(member->record.offer);
  m_members.Erase(pid);
}

void CPythonGuild::SetMemberGrade(uint32_t pid, uint8_t grade) {
  SMember* member = m_members.Find(pid);
  if (!member) return;
  // Only the first change after an addition saves the grade: going from 5 to 3 to 2 must leave
  // sortGrade at 5, not 3.
  if (member->regradedAt != m_additions) {
    member->sortGrade = member->record.grade;
    member->regradedAt = m_additions;
  }
  member->record.grade = grade;
}

void CPythonGuild::SetMemberGeneralFlag(uint32_t pid, uint8_t flag) {
  if (SGuildMemberRecord* member = FindMember(pid)) member->generalFlag = flag;
}

const SGuildMemberRecord* CPythonGuild::FindMemberByPID(uint32_t pid) const {
  return const_cast<CPythonGuild*>(this)->FindMember(pid);
}

const SGuildMemberRecord* CPythonGuild::FindMemberByName(const std::string& name) const {
  // Sorting first means that, if two members share a name, the one standing earlier in the grade
  // order is found.
  SortMembers();
  for (size_t i = 0; i < m_members.Size(); ++i) {
    work_count::Add(1);
    const SGuildMemberRecord& member = m_members.At(i)->record;
    if (member.name == name) return &member;
  }
  return nullptr;
}

const SGuildMemberRecord* CPythonGuild::GetMemberByIndex(uint32_t index) const {
  SortMembers();
  const SMember* member = m_members.At(index);
  return member ? &member->record : nullptr;
}

bool CPythonGuild::IsMainPlayerPID(uint32_t pid) const {
  const SGuildMemberRecord* member = FindMemberByPID(pid);
  IGuildServices* services = GetGuildServices();
  return member && services && member->name == services->GetMainCharacterName();
}

void CPythonGuild::StoreGrade(uint8_t grade, uint8_t authorityFlags, const std::string& name) {
  // Creates the grade or overwrites it, while RenameGrade and SetGradeRights ignore a grade that
  // is not stored.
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
  // Checked before the cast, which would turn 256 into 0 and return the wrong grade.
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
  // A listed id is not added twice. Id 0 marks a free slot, so adding 0 changes nothing, and with
  // all six slots taken a new id is dropped.
  for (uint32_t id : m_enemyGuildIDs)
    if (id == guildID) return;
  for (uint32_t& id : m_enemyGuildIDs) {
    if (id != 0) continue;
    id = guildID;
    return;
  }
}

void CPythonGuild::RemoveWarOpponent(uint32_t guildID) {
  // The others keep their slots: removing 7 from 7, 9 leaves 0, 9, and the next opponent takes
  // slot 0.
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
  if (m_guildNames.count(guildID) || !m_nameBound.Admits(m_guildNames.size())) return;
  m_guildNames.emplace(guildID, name);
}

bool CPythonGuild::LookupGuildName(uint32_t guildID, std::string& name) const {
  auto it = m_guildNames.find(guildID);
  // On a miss the caller's string is left as it was.
  if (it == m_guildNames.end()) return false;
  name = it->second;
  return true;
}
