// Quick slots with their four pages, the party members, the PvP marks and the main character's affect
// list with the affects that mirror toggle skills.
#include "character/InstanceBase.h"
#include "character/PythonCharacterManager.h"
#include "core/ErrorLog.h"
#include "player/PythonPlayer.h"
#include "player/PythonSkill.h"

// ---- Quick slots ----

void CPythonPlayer::PutQuickSlot(uint32_t globalIndex, uint8_t type, uint16_t position) {
  // Changes the client's copy and sends nothing. The Request methods below do the reverse: they
  // send a packet and leave this array as it is.
  if (globalIndex >= QUICKSLOT_MAX_NUM) return;
  m_playerData.quickSlots[globalIndex].type = type;
  m_playerData.quickSlots[globalIndex].position = position;
}

void CPythonPlayer::ClearQuickSlot(uint32_t globalIndex) {
  if (globalIndex >= QUICKSLOT_MAX_NUM) return;
  m_playerData.quickSlots[globalIndex] = SQuickSlot{};
}

void CPythonPlayer::SwapQuickSlots(uint32_t globalIndex, uint32_t otherIndex) {
  // Both indices are checked before the swap, so one bad index leaves both slots unchanged.
  if (globalIndex >= QUICKSLOT_MAX_NUM || otherIndex >= QUICKSLOT_MAX_NUM) return;
  std::swap(m_playerData.quickSlots[globalIndex], m_playerData.quickSlots[otherIndex]);
}

// The outputs are zeroed first, so an index out of range reads as type 0 at position 0. Both
// pointers must be valid.
void CPythonPlayer::GetGlobalQuickSlot(uint32_t globalIndex, uint8_t* type, uint16_t* position) const {
  *type = 0;
  *position = 0;
  if (globalIndex >= QUICKSLOT_MAX_NUM) return;
  *type = m_playerData.quickSlots[globalIndex].type;
  *position = m_playerData.quickSlots[globalIndex].position;
}

void CPythonPlayer::GetLocalQuickSlot(uint32_t localIndex, uint8_t* type, uint16_t* position) const {
  *type = 0;
  *position = 0;
  if (localIndex >= QUICKSLOT_MAX_COUNT_PER_LINE) return;
  // The index within the shown page is turned into one over all pages, so the answer changes with
  // quickPage.
  GetGlobalQuickSlot(LocalQuickSlotIndexToGlobalQuickSlotIndex(localIndex), type, position);
}

// Page times slots per line plus the local index: if a line held 8 slots, index 3 on page 2 would
// be 19. A bad local index gives the largest 32-bit value, which fails the range checks of the
// callers.
uint32_t CPythonPlayer::LocalQuickSlotIndexToGlobalQuickSlotIndex(uint32_t localIndex) const {
  if (localIndex >= QUICKSLOT_MAX_COUNT_PER_LINE) return 0xFFFFFFFFu;
  return m_playerData.quickPage * QUICKSLOT_MAX_COUNT_PER_LINE + localIndex;
}

void CPythonPlayer::SetQuickPage(int32_t page) {
  // The line count is made signed, because an unsigned one would turn a negative page into a huge
  // number before the remainder is taken.
  const int32_t lines = static_cast<int32_t>(QUICKSLOT_MAX_LINE);
  // Wraps in both directions. With four lines, page 4 becomes 0, and page -1 gives remainder -1,
  // plus 4 is 3. The second remainder brings results that were not negative back below 4.
  m_playerData.quickPage = static_cast<uint32_t>(((page % lines) + lines) % lines);
  __Call("RefreshInventory");
}

// Asks the server to fill a slot of the shown page; the client's array is not written here.
void CPythonPlayer::RequestAddLocalQuickSlot(uint32_t localIndex, uint8_t type, uint16_t position) {
  if (localIndex >= QUICKSLOT_MAX_COUNT_PER_LINE) return;
  const uint32_t global = LocalQuickSlotIndexToGlobalQuickSlotIndex(localIndex);
  if (global >= QUICKSLOT_MAX_NUM) return;
  if (IPlayerPacketSender* sender = GetPlayerPacketSender())
    sender->SendQuickSlotAssignPacket(static_cast<uint8_t>(global), type, position);
}

// Tries the slots of the shown page in order and stops at the first one without a type, so one
// call sends at most one request. Free slots on other pages are not considered.
void CPythonPlayer::RequestAddToEmptyLocalQuickSlot(uint8_t type, uint16_t position) {
  for (uint32_t local = 0; local < QUICKSLOT_MAX_COUNT_PER_LINE; ++local) {
    const uint32_t global = LocalQuickSlotIndexToGlobalQuickSlotIndex(local);
    if (global >= QUICKSLOT_MAX_NUM || m_playerData.quickSlots[global].type == SLOT_TYPE_NONE) {
      if (IPlayerPacketSender* sender = GetPlayerPacketSender())
        sender->SendQuickSlotAssignPacket(static_cast<uint8_t>(global), type, position);
      return;
    }
  }
}

void CPythonPlayer::RequestDeleteGlobalQuickSlot(uint32_t globalIndex) {
  if (globalIndex >= QUICKSLOT_MAX_COUNT) return;
  if (IPlayerPacketSender* sender = GetPlayerPacketSender())
    sender->SendQuickSlotClearPacket(static_cast<uint8_t>(globalIndex));
}

void CPythonPlayer::RequestMoveGlobalQuickSlotToLocalQuickSlot(uint32_t globalIndex, uint32_t localIndex) {
  if (globalIndex >= QUICKSLOT_MAX_NUM || localIndex >= QUICKSLOT_MAX_COUNT_PER_LINE) return;
  // The target lies on the page shown now, while the source may be on another page.
  const uint32_t target = LocalQuickSlotIndexToGlobalQuickSlotIndex(localIndex);
  if (IPlayerPacketSender* sender = GetPlayerPacketSender())
    sender->SendQuickSlotSwapPacket(static_cast<uint8_t>(globalIndex), static_cast<uint8_t>(target));
}

// Walks all pages, because the same item or skill may sit in several slots; each match sends its
// own clear packet. Type and position must both agree.
void CPythonPlayer::RemoveQuickSlotByValue(uint8_t type, uint16_t position) {
  for (uint32_t global = 0; global < QUICKSLOT_MAX_NUM; ++global) {
    const SQuickSlot& slot = m_playerData.quickSlots[global];
    if (slot.type == type && slot.position == position)
      if (IPlayerPacketSender* sender = GetPlayerPacketSender())
        sender->SendQuickSlotClearPacket(static_cast<uint8_t>(global));
  }
}

void CPythonPlayer::RequestUseLocalQuickSlot(uint32_t localIndex) {
  if (localIndex >= QUICKSLOT_MAX_COUNT_PER_LINE) return;
  uint8_t type = 0;
  uint16_t position = 0;
  // An empty slot ends in the default branch unless its type is one of the cases, so no separate
  // test is needed here.
  GetLocalQuickSlot(localIndex, &type, &position);
  switch (type) {
    case SLOT_TYPE_INVENTORY:
      if (IPlayerPacketSender* sender = GetPlayerPacketSender())
        sender->SendItemUsePacket(SItemSlotPos(INVENTORY, position));
      break;
    case SLOT_TYPE_SKILL:
      // Skill slots are used through the skill-use step of the player's input, which clicks the slot.
      break;
    case SLOT_TYPE_EMOTION:
      __Call("BINARY_ActEmotion", {static_cast<int32_t>(position)});
      break;
    default:
      break;
  }
}

// ---- Party ----

void CPythonPlayer::InsertPartyMember(uint32_t pid, const std::string& name) {
  // A pid already present keeps its record, name included; a second insert does not update it. The
  // bound is asked for new pids alone.
  if (m_partyMemberMap.count(pid) || !m_partyBound.Admits(m_partyMemberMap.size())) return;
  SPartyMemberRecord record;
  record.dwPID = pid;
  record.strName = name;
  m_partyMemberMap.emplace(pid, std::move(record));
}

bool CPythonPlayer::FindPartyMember(uint32_t pid, SPartyMemberRecord* record) const {
  auto it = m_partyMemberMap.find(pid);
  // On failure the caller's record is left as it was, so the return value must be looked at first.
  if (it == m_partyMemberMap.end()) return false;
  *record = it->second;
  return true;
}

// True means the pid belongs to the party, not that the character is linked: an unlinked member
// yields vid 0.
bool CPythonPlayer::LookupPartyMemberVID(uint32_t pid, uint32_t* vid) const {
  auto it = m_partyMemberMap.find(pid);
  if (it == m_partyMemberMap.end()) return false;
  *vid = it->second.dwVID;
  return true;
}

// Compares the whole name, walking the members one after another. SendClickItemPacket uses it to
// tell a party member's item from a stranger's.
bool CPythonPlayer::IsPartyMemberByName(const std::string& name) const {
  for (const auto& [pid, member] : m_partyMemberMap)
    if (member.strName == name) return true;
  return false;
}

bool CPythonPlayer::IsPartyMemberVID(uint32_t vid) {
  uint32_t pid = 0;
  return GetPartyMemberPIDByVID(vid, &pid);
}

// The map is keyed by pid, so finding a vid takes a walk over the members. The pid is written on a
// match alone.
bool CPythonPlayer::GetPartyMemberPIDByVID(uint32_t vid, uint32_t* pid) {
  for (const auto& [memberPid, member] : m_partyMemberMap) {
    if (member.dwVID == vid) {
      *pid = memberPid;
      return true;
    }
  }
  return false;
}

bool CPythonPlayer::AreBothPartyMembers(uint32_t vid, uint32_t otherVid) {
  return IsPartyMemberVID(vid) && IsPartyMemberVID(otherVid);
}

void CPythonPlayer::__RefreshPartyMemberTextTail(uint32_t vid) {
  // A member may have no character in the client at the moment; then there is no text tail to
  // refresh.
  if (CInstanceBase* instance = __GetInstance(vid)) instance->RefreshTextTail();
}

void CPythonPlayer::LinkPartyMember(uint32_t pid, uint32_t vid) {
  auto it = m_partyMemberMap.find(pid);
  // The member must have been inserted before the link arrives; linking does not create a record,
  // it logs and gives up.
  if (it == m_partyMemberMap.end()) {
    SysErrFormat(" CPythonPlayer::LinkPartyMember(dwPID=%d, dwVID=%d) - Failed to find party member",
                 static_cast<int>(pid), static_cast<int>(vid));
    return;
  }
  // The vid is stored before the refresh, so IsPartyMemberVID already answers true while the text
  // tail is rebuilt.
  it->second.dwVID = vid;
  __RefreshPartyMemberTextTail(vid);
}

void CPythonPlayer::UnlinkPartyMember(uint32_t pid) {
  auto it = m_partyMemberMap.find(pid);
  if (it == m_partyMemberMap.end()) {
    SysErrFormat(" CPythonPlayer::UnlinkPartyMember(dwPID=%d) - Failed to find party member",
                 static_cast<int>(pid));
    return;
  }
  // The record stays in the party with its name, state and HP percentage; zero merely says that no
  // character is linked.
  it->second.dwVID = 0;
}

void CPythonPlayer::UpdatePartyMemberInfo(uint32_t pid, uint8_t state, uint8_t hpPercentage) {
  auto it = m_partyMemberMap.find(pid);
  if (it == m_partyMemberMap.end()) {
    SysErrFormat(
        " CPythonPlayer::UpdatePartyMemberInfo(dwPID=%d, byState=%d, byHPPercentage=%d) - Failed to find "
        "character",
        static_cast<int>(pid), state, hpPercentage);
    return;
  }
  it->second.byState = state;
  it->second.byHPPercentage = hpPercentage;
}

void CPythonPlayer::UpdatePartyMemberAffect(uint32_t pid, uint8_t affectSlot, int16_t affect) {
  // The slot is an index into the record's fixed array, so it is checked before anything is
  // written.
  if (affectSlot >= PARTY_AFFECT_SLOT_MAX_NUM) {
    SysErrFormat(
        " CPythonPlayer::UpdatePartyMemberAffect(dwPID=%d, byAffectSlotIndex=%d, sAffectNumber=%d) - "
        "Strange affect slot index",
        static_cast<int>(pid), affectSlot, affect);
    return;
  }
  auto it = m_partyMemberMap.find(pid);
  if (it == m_partyMemberMap.end()) {
    SysErrFormat(
        " CPythonPlayer::UpdatePartyMemberAffect(dwPID=%d, byAffectSlotIndex=%d, sAffectNumber=%d) - "
        "Failed to find character",
        static_cast<int>(pid), affectSlot, affect);
    return;
  }
  it->second.sAffects[affectSlot] = affect;
}

void CPythonPlayer::RemovePartyMember(uint32_t pid) {
  auto it = m_partyMemberMap.find(pid);
  if (it == m_partyMemberMap.end()) return;
  // Copied out first, because erasing the record makes the iterator unusable.
  const uint32_t vid = it->second.dwVID;
  m_partyMemberMap.erase(it);
  // Refreshed after the erase, so the text tail is rebuilt for someone no longer in the party. An
  // unlinked member has nothing to refresh.
  if (vid) __RefreshPartyMemberTextTail(vid);
}

void CPythonPlayer::ExitParty() {
  // The members go before the text tails are refreshed, for the same reason as in
  // RemovePartyMember.
  m_partyMemberMap.clear();
  m_partyBound.Reset();
  if (CPythonCharacterManager* characters = CPythonCharacterManager::InstancePtr())
    characters->RefreshAllPCTextTail();
}

// ---- PvP marks ----

namespace {

void MarkInstance(std::set<uint32_t>& marks, CListBound& bound, uint32_t vid) {
  // The bound is asked only for a vid not yet in the set, so marking the same one again costs
  // nothing.
  if (marks.count(vid) == 0 && bound.Admits(marks.size())) marks.insert(vid);
}

// An affect's place: its type, then its apply point.
uint64_t AffectKey(uint32_t type, uint8_t applyOn) { return uint64_t(type) << 8 | applyOn; }

}  // namespace

void CPythonPlayer::MarkChallengeInstance(uint32_t vid) {
  // Challenge and revenge exclude each other, and the later mark wins. The erase comes first, so
  // when the bound admits no more, the vid ends up in neither set.
  m_revengeInstanceSet.erase(vid);
  MarkInstance(m_challengeInstanceSet, m_challengeBound, vid);
}

void CPythonPlayer::MarkRevengeInstance(uint32_t vid) {
  m_challengeInstanceSet.erase(vid);
  MarkInstance(m_revengeInstanceSet, m_revengeBound, vid);
}

// Independent of the other two marks: a vid can be in this set and in the challenge or revenge set
// at once.
void CPythonPlayer::MarkCantFightInstance(uint32_t vid) {
  MarkInstance(m_cantFightInstanceSet, m_cantFightBound, vid);
}

void CPythonPlayer::ForgetPvpInstance(uint32_t vid) {
  m_challengeInstanceSet.erase(vid);
  m_revengeInstanceSet.erase(vid);
  m_cantFightInstanceSet.erase(vid);
}

// ---- Affects ----

void CPythonPlayer::AddOrUpdateAffect(const SAffectData& affect) {
  // The key keeps the type above the low eight bits: type 5 with apply point 3 is 5 * 256 + 3 =
  // 1283.
  const uint64_t key = AffectKey(affect.dwType, affect.bApplyOn);
  auto it = m_affects.find(key);
  // An affect already held is overwritten whole, without asking the bound, so updates still work
  // when the list is full.
  if (it != m_affects.end())
    it->second = affect;
  else if (m_affectBound.Admits(m_affects.size()))
    m_affects.emplace(key, affect);
}

// An apply point of 0 stands for all apply points of the type, so it removes the whole group.
void CPythonPlayer::RemoveAffectData(uint32_t type, uint8_t applyOn) {
  if (applyOn != 0) {
    m_affects.erase(AffectKey(type, applyOn));
    return;
  }
  // The keys of one type are neighbours in the ordered map. For type 5 the range runs from 1280 to
  // 1535, both included, since upper_bound points just past the last one.
  m_affects.erase(m_affects.lower_bound(AffectKey(type, 0)), m_affects.upper_bound(AffectKey(type, 0xFF)));
}

bool CPythonPlayer::CheckAffect(uint32_t type, uint8_t applyOn) const {
  if (applyOn != 0) return m_affects.count(AffectKey(type, applyOn)) != 0;
  const auto first = m_affects.lower_bound(AffectKey(type, 0));
  // lower_bound may land on a later type when this one has no affect, so the upper end must be
  // tested too: for type 5 a first key of 1536 means none.
  return first != m_affects.end() && first->first <= AffectKey(type, 0xFF);
}

std::vector<CPythonPlayer::SAffectData> CPythonPlayer::GetAffectDataVector() const {
  std::vector<SAffectData> affects;
  // The copies come out in key order, by type and then by apply point.
  for (const auto& [key, affect] : m_affects) affects.push_back(affect);
  return affects;
}

bool CPythonPlayer::AffectIndexToSkillIndex(int32_t affect, uint32_t* skillIndex) const {
  auto it = m_kMap_dwAffectIndexToSkillIndex.find(affect);
  if (it == m_kMap_dwAffectIndexToSkillIndex.end()) return false;
  *skillIndex = it->second;
  return true;
}

bool CPythonPlayer::AffectIndexToSkillSlotIndex(int32_t affect, uint32_t* slot) const {
  uint32_t skillIndex = 0;
  // Two lookups in a row, affect to skill and skill to slot; without a mapped skill the second is
  // not tried and the slot stays untouched.
  return AffectIndexToSkillIndex(affect, &skillIndex) && FindSkillSlotIndex(skillIndex, slot);
}

namespace {

// The slot of the toggle skill an affect mirrors; false when the affect mirrors none, the skill is no
// toggle skill or the player does not have it.
bool FindToggleSkillSlot(const CPythonPlayer& player, uint32_t affect, uint32_t* slot) {
  uint32_t skillIndex = 0;
  if (!player.AffectIndexToSkillIndex(static_cast<int32_t>(affect), &skillIndex)) return false;
  CPythonSkill* skills = CPythonSkill::InstancePtr();
  SSkillData* data = nullptr;
  // Both the skill manager and the skill data must be there before the toggle test, which reads
  // through the data pointer.
  if (!skills || !skills->GetSkillData(skillIndex, &data) || !data->IsToggleSkill()) return false;
  return player.FindSkillSlotIndex(skillIndex, slot);
}

}  // namespace

void CPythonPlayer::SetAffect(uint32_t affect) {
  // The interface hears of the affect in any case; the slot below changes only when the affect
  // mirrors a toggle skill the player has.
  __Call("SetAffect", {static_cast<int32_t>(affect)});
  uint32_t slot = 0;
  if (FindToggleSkillSlot(*this, affect, &slot)) ActivavteSkill(slot);
}

void CPythonPlayer::ResetAffect(uint32_t affect) {
  __Call("ResetAffect", {static_cast<int32_t>(affect)});
  uint32_t slot = 0;
  // The counterpart of SetAffect: the same search finds the same slot, so an affect that lit a
  // skill also puts it out.
  if (FindToggleSkillSlot(*this, affect, &slot)) DeactivavteSkill(slot);
}

// Tells the interface alone; the stored affects and the active marks of the skill slots are not
// changed here.
void CPythonPlayer::ClearAffects() { __Call("ClearAffects"); }
