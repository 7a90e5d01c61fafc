// The player's own state: construction and Clear, status points and the battle values computed from
// them, item cells, skill slots, the compass, stamina, the guild area and the per-frame update.
#include "player/PythonPlayer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "actor/ItemData.h"
#include "actor/ItemManager.h"
#include "character/AbstractCharacterManager.h"
#include "character/InstanceBase.h"
#include "core/Angle.h"
#include "core/ErrorLog.h"
#include "core/PythonUtils.h"
#include "core/SafeNumbers.h"
#include "player/PythonPlayerEventHandler.h"
#include "player/PythonSkill.h"

namespace {

// Applied to every stored point value; any fixed value does.
constexpr uint64_t kStatusMask = 0x5A3C96E1u;

constexpr const char* kCompassEffect = "d:/drel work/effect/etc/compass/appear_middle.mse";
// Compared with the sum of the distances along x and y, not with the straight line. Offsets of
// 4000 and 5000 add up to 9000 and count as arrived, while 6000 and 6000 do not.
constexpr uint32_t kCompassArrivalDistance = 10000;
// Update shows the compass again once more than 20 seconds have passed since the last time, for as
// long as the destination is not reached.
constexpr uint32_t kCompassRepeatMSec = 20000;

// Affects that mirror a toggle skill: while the affect is on, the skill's slot shows as active.
constexpr std::pair<int32_t, uint32_t> kAffectToSkill[] = {
    {14, 3},  {15, 4},   {16, 19}, {17, 49}, {18, 34}, {19, 63},  {20, 64}, {21, 65}, {22, 94},
    {23, 95}, {24, 110}, {25, 79}, {26, 78}, {29, 96}, {30, 111}, {32, 66}, {33, 19},
};

}  // namespace

CPythonPlayer::CPythonPlayer() {
  // Several affects may lead to one skill, as 16 and 33 both do to skill 19, so the map cannot be
  // turned round to find the affect for a skill.
  for (const auto& [affect, skill] : kAffectToSkill) m_kMap_dwAffectIndexToSkillIndex[affect] = skill;
  IAbstractPlayer::Set(this);
  Clear();
}

CPythonPlayer::~CPythonPlayer() {
  // Unregisters only itself. If another player object has been registered in the meantime, it
  // stays in place.
  if (IAbstractPlayer::Get() == this) IAbstractPlayer::Set(nullptr);
}

void CPythonPlayer::Clear() {
  // Must run before the mask loop and ResetSkillSlots, because both write into this structure.
  // Resetting it later would wipe the masked zeros, and a raw 0 reads back as the mask value.
  m_playerData = SPlayerData{};
  for (uint64_t& value : m_playerData.status.values) value = kStatusMask;  // every point reads 0
  ResetSkillSlots(true);
  m_affects.clear();
  m_affectBound.Reset();
  m_isPlayingEmotion = 0;
  m_stName.clear();
  m_dwMainCharacterIndex = 0;
  m_dwRace = 0;
  m_dwWeaponMinPower = m_dwWeaponMaxPower = m_dwWeaponMinMagicPower = m_dwWeaponMaxMagicPower = 0;
  m_dwWeaponAddPower = 0;
  __ClearReservedAction();
  m_isUp = m_isDown = m_isLeft = m_isRight = 0;
  m_isAtkKey = m_isDirKey = m_isSmtMov = m_isDirMov = 0;
  m_isCmrRot = 1;
  m_fCmrRotSpd = 20.0f;
  m_dwcurAttackingMotionIndex = 0;
  // Stands for "no slot". Zero would not do, since 0 is a valid slot index.
  m_dwcurSkillSlotIndex = 0xFFFFFFFFu;
  m_dwTargetVID = 0;
  m_dwTargetEndTime = 0;
  m_partyMemberMap.clear();
  m_challengeInstanceSet.clear();
  m_revengeInstanceSet.clear();
  m_partyBound.Reset();
  m_challengeBound.Reset();
  m_revengeBound.Reset();
  m_isOpenPrivateShop = 0;
  m_isObserverMode = 0;
  m_isConsumingStamina = 0;
  m_fCurrentStamina = 0.0f;
  m_fConsumeStaminaPerSec = 0.0f;
  // The value for "outside any guild area". Starting from it makes the first Update inside an area
  // report an entry.
  m_inGuildAreaID = -1;
  m_dwMobileFlag = 0;
  __ClearAutoAttackTargetActor();
}

void CPythonPlayer::__ClearReservedAction() {
  m_eReservedMode = RESERVED_ACTION_NONE;
  m_fReservedDelayTime = 0.0f;
  m_dwReservedTargetVID = 0;
  m_dwReservedItemVID = 0;
  m_dwSkillSlotIndexReserved = 0;
  m_dwSkillRangeReserved = 0;
  m_kPPosReserved = Vector3{};
}

// Calls a method of the script's game window. Without a window the call is dropped, and it is
// noted only when scripts are expected to answer, so callers need not check for a window
// themselves.
void CPythonPlayer::__Call(const char* method, const std::vector<PlayerCallbackArg>& args) {
  // The window may unregister itself from inside the call.
  if (PlayerGameWindowPtr window = m_gameWindow)
    window->Call(method, args);
  else if (ScriptsAnswerCallbacks())
    NoteUnansweredCallback(method, kGameWindowHolder);
}

// Characters are kept as ids and looked up when needed, because an instance can disappear between
// two frames. The result can be null and has to be tested.
CInstanceBase* CPythonPlayer::__GetInstance(uint32_t vid) const {
  IAbstractCharacterManager* characters = IAbstractCharacterManager::InstancePtr();
  return characters ? characters->GetInstancePtr(vid) : nullptr;
}

CInstanceBase* CPythonPlayer::GetMainInstance() const { return __GetInstance(m_dwMainCharacterIndex); }

// ---- As characters see the player ----

void CPythonPlayer::SetMainCharacterIndex(uint32_t vid) {
  // The index has to be stored before the lookup, since GetMainInstance reads it. If the instance
  // does not exist yet, the index is kept but no event handler is attached.
  m_dwMainCharacterIndex = vid;
  if (CInstanceBase* instance = GetMainInstance())
    instance->SetEventHandler(&CPythonPlayerEventHandler::GetSingleton());
}

// Stamina is held twice: as a float that Update counts down, and as a whole-number status point
// for display. At 10 per second a frame of 0.02 seconds uses 0.2, which a whole number could not
// record.
void CPythonPlayer::StartStaminaConsume(uint32_t perSecond, uint32_t current) {
  m_isConsumingStamina = 1;
  m_fConsumeStaminaPerSec = static_cast<float>(perSecond);
  m_fCurrentStamina = static_cast<float>(current);
  SetStatus(POINT_STAMINA, current);
}

// The given value replaces the one counted down locally, in both the float and the status point,
// so any drift from local counting ends here.
void CPythonPlayer::StopStaminaConsume(uint32_t current) {
  m_isConsumingStamina = 0;
  m_fConsumeStaminaPerSec = 0.0f;
  m_fCurrentStamina = static_cast<float>(current);
  SetStatus(POINT_STAMINA, current);
}

void CPythonPlayer::SetWeaponPowerValues(int32_t minPower, int32_t maxPower, int32_t minMagicPower,
                                         int32_t maxMagicPower, int32_t addPower) {
  m_dwWeaponMinPower = static_cast<uint32_t>(minPower);
  m_dwWeaponMaxPower = static_cast<uint32_t>(maxPower);
  m_dwWeaponMinMagicPower = static_cast<uint32_t>(minMagicPower);
  m_dwWeaponMaxMagicPower = static_cast<uint32_t>(maxMagicPower);
  m_dwWeaponAddPower = static_cast<uint32_t>(addPower);
  // The weapon points and the attack values are derived from these five fields, so they would stay
  // out of date without this call.
  __UpdateBattleStatus();
}

void CPythonPlayer::OnCharacterUpdated(uint32_t vid) {
  // Only the current target has a board to keep up to date, so changes to other characters are
  // ignored.
  if (vid != m_dwTargetVID) return;
  CInstanceBase* main = GetMainInstance();
  CInstanceBase* instance = __GetInstance(vid);
  if (!main || !instance) return;
  if (instance->CanPickInstance()) {
    __Call("RefreshTargetBoardByVID", {static_cast<int32_t>(vid)});
  } else {
    // A target that can no longer be picked is dropped first and its board closed second, so the
    // window is told to close once SetTarget has run.
    SetTarget(0, true);
    __Call("CloseTargetBoard");
  }
}

void CPythonPlayer::OnCharacterDead(uint32_t vid) {
  if (vid == m_dwTargetVID) SetTarget(0, true);
}

// Forgets the id along with the instance, so that a later character using the same id is not taken
// for the player's own.
void CPythonPlayer::OnInstanceDeleted(CInstanceBase& instance) {
  if (instance.GetVirtualID() == m_dwMainCharacterIndex) m_dwMainCharacterIndex = 0;
}

void CPythonPlayer::SignalPKModeChange() { __Call("OnChangePKMode"); }

void CPythonPlayer::UpdateMobileFlag(uint32_t flag) {
  m_dwMobileFlag = flag;
  __Call("RefreshMobile");
}

// Drops the reserved action and the automatic attack target before the emotion is marked as
// playing. Only the mode is reset here, while __ClearReservedAction also clears the reserved
// target, item, skill and position.
void CPythonPlayer::BeginEmotion() {
  m_eReservedMode = RESERVED_ACTION_NONE;
  __ClearAutoAttackTargetActor();
  m_isPlayingEmotion = 1;
}

// ---- Status points ----

int32_t CPythonPlayer::GetStatus(uint32_t point) {
  // A point out of range is logged and reads as 0, so callers always get a number.
  if (point >= POINT_MAX_NUM) {
    LogFormat("CPythonPlayer::GetStatus - Get Status Type Error\n");
    return 0;
  }
  // Applying the mask a second time gives back the stored value. The result is signed, so a point
  // set to 0xFFFFFFFF reads as -1.
  return static_cast<int32_t>(static_cast<uint32_t>(m_playerData.status.values[point] ^ kStatusMask));
}

void CPythonPlayer::SetStatus(uint32_t point, uint32_t value) {
  if (point >= POINT_MAX_NUM) {
    LogFormat("CPythonPlayer::SetStatus - Set Status Type Error\n");
    return;
  }
  // The level is also shown on the character itself, so the main instance and its text tail are
  // updated along with the stored point.
  if (point == POINT_LEVEL) {
    if (CInstanceBase* main = GetMainInstance()) {
      main->SetLevel(value);
      main->UpdateTextTailLevel(value);
    }
  }
  // Stored before the switch, because __UpdateBattleStatus reads its inputs back through GetStatus
  // and would otherwise work with the old value.
  m_playerData.status.values[point] = uint64_t{value} ^ kStatusMask;
  // The list holds inputs such as level and ST as well as derived points such as POINT_MIN_ATK. A
  // derived point set from outside is replaced at once by the computed value, so the formulas
  // below have the last word.
  switch (point) {
    case POINT_LEVEL:
    case POINT_ST:
    case POINT_DX:
    case POINT_IQ:
    case POINT_EVADE_RATE:
    case POINT_MIN_ATK:
    case POINT_MAX_ATK:
    case POINT_MIN_WEP:
    case POINT_MAX_WEP:
    case POINT_HIT_RATE:
      __UpdateBattleStatus();
      break;
    default:
      break;
  }
}

// Gold is no input to the battle values, so the point is written directly with the mask and
// nothing is recomputed.
void CPythonPlayer::SetMoney(uint32_t value) {
  m_playerData.status.values[POINT_GOLD] = uint64_t{value} ^ kStatusMask;
}

// Derives evade rate, hit rate, weapon power and attack from level, ST, DX, IQ, race and the
// weapon fields. All the arithmetic is on unsigned whole numbers, so each division rounds down.
void CPythonPlayer::__UpdateBattleStatus() {
  // Written directly: going through SetStatus would start the computation again.
  auto store = [this](uint32_t point, uint32_t value) {
    m_playerData.status.values[point] = uint64_t{value} ^ kStatusMask;
  };
  const uint32_t level = static_cast<uint32_t>(GetStatus(POINT_LEVEL));
  const uint32_t st = static_cast<uint32_t>(GetStatus(POINT_ST));
  const uint32_t dx = static_cast<uint32_t>(GetStatus(POINT_DX));
  const uint32_t iq = static_cast<uint32_t>(GetStatus(POINT_IQ));
  // Without the application the locale is the default one.
  const bool defaultLocale = !GetPlayerApplication() || GetPlayerApplication()->IsDefaultLocale();

  // Point 0 is put back to 0 on each computation, whatever was stored there before.
  store(0, 0);
  // The rule's arithmetic wraps as the server's numbers do; the one DX it cannot divide by (-95) evades
  // nothing rather than ending the program.
  const uint32_t evadeDivisor = dx + 95;
  // With DX 105 this is (6300 + 150) / 200, which gives 32.
  store(POINT_EVADE_RATE, evadeDivisor != 0 ? (60 * dx + 150) / evadeDivisor : 0);
  const uint32_t hitBase = (4 * dx + 2 * level) / 6;
  // The default locale uses DX itself, the others a blend of DX and level. With DX 30 and level 10
  // the blend is 140 / 6 = 23. The result is 24000 / 300 = 80 in the default locale and 23300 /
  // 300 = 77 elsewhere. The cap of 90 limits the rate to 100, and an input of 0 gives 70.
  store(POINT_HIT_RATE, (std::min(defaultLocale ? dx : hitBase, 90u) * 100 + 21000) / 300);
  store(POINT_MIN_WEP, m_dwWeaponAddPower + m_dwWeaponMinPower);
  store(POINT_MAX_WEP, m_dwWeaponAddPower + m_dwWeaponMaxPower);
  store(POINT_MIN_MAGIC_WEP, m_dwWeaponAddPower + m_dwWeaponMinMagicPower);
  store(POINT_MAX_MAGIC_WEP, m_dwWeaponAddPower + m_dwWeaponMaxMagicPower);

  uint32_t trait = st;
  // Races 1 and 5 attack with DX and races 3 and 7 with IQ. The remaining ones, including numbers
  // above 8, fall back to ST.
  if (m_dwRace <= 8) {
    switch (m_dwRace % 4) {
      case 1:
        trait = dx;
        break;
      case 3:
        trait = iq;
        break;
      default:
        trait = st;
        break;
    }
  }
  // ST counts for two thirds of this sum's weight and the race's own trait for one third. With ST
  // 60 and a trait of 30 the base is (240 + 60) / 3 = 100. Weapon power 20 plus an added 5 then
  // raises it to 100 + 2 * 25 = 150.
  const uint32_t base = (4 * st + 2 * trait) / 3;
  const uint32_t minBase = base + 2 * (m_dwWeaponMinPower + m_dwWeaponAddPower);
  const uint32_t maxBase = base + 2 * (m_dwWeaponMaxPower + m_dwWeaponAddPower);
  // Scales a base by the chance to hit. With a base of 150 and DX 30 the default locale gives 150
  // * 240 / 300 = 120. The other branch rounds its percentage down first, so at level 10 it is 150
  // * 77 / 100 = 115. DX is capped only in the second branch.
  auto scale = [&](uint32_t value) -> uint32_t {
    if (defaultLocale) return value * (dx + 210) / 300;
    return value * ((std::min(hitBase, 90u) * 100 + 21000) / 300) / 100;
  };
  // Level is added after scaling, so its share does not depend on DX. In the example above, level
  // 10 gives a minimum attack of 20 + 120 = 140 in the default locale.
  store(POINT_MIN_ATK, 2 * level + scale(minBase));
  store(POINT_MAX_ATK, 2 * level + scale(maxBase));
}

// ---- Item cells ----

bool CPythonPlayer::__IsValidItemPosition(const SItemSlotPos& position) const {
  // Tells whether the cell exists, not whether it holds something. An empty cell is valid too, and
  // IsItem answers the other question.
  return __GetItem(position) != nullptr;
}

SInventoryItemRecord* CPythonPlayer::__GetItem(const SItemSlotPos& position) {
  return m_playerData.inventory.GetItem(position);
}

const SInventoryItemRecord* CPythonPlayer::__GetItem(const SItemSlotPos& position) const {
  return m_playerData.inventory.GetItem(position);
}

bool CPythonPlayer::SetItemData(const SItemSlotPos& position, const SInventoryItemRecord& record) {
  SInventoryItemRecord* cell = __GetItem(position);
  if (!cell) return false;
  // A vnum of 0 empties the cell and needs no prototype. Any other vnum must be known to the item
  // manager, and the check comes before the write, so a refused record leaves the old contents in
  // place.
  if (record.vnum != 0) {
    CItemData* data = nullptr;
    CItemManager* items = CItemManager::InstancePtr();
    if (!items || !items->FindItemData(record.vnum, &data)) {
      SysErrFormat(
          "CPythonPlayer::SetItemData(window_type : %d, dwSlotIndex=%d, itemIndex=%d) - Failed to item "
          "data\n",
          position.window_type, int{position.cell}, static_cast<int>(record.vnum));
      return false;
    }
  }
  // The record is copied byte for byte, so its type must stay plain data without members that own
  // memory. No callback follows, so a caller that wants the window refreshed has to see to it.
  std::memcpy(static_cast<void*>(cell), &record, sizeof(SInventoryItemRecord));
  return true;
}

// Changes the count alone and then tells the window. A count of 0 does not empty the cell: the
// vnum stays, and IsItem still answers true.
void CPythonPlayer::SetItemCount(const SItemSlotPos& position, uint32_t count) {
  SInventoryItemRecord* cell = __GetItem(position);
  if (!cell) return;
  cell->count = static_cast<uint8_t>(count);
  __Call("RefreshInventory");
}

void CPythonPlayer::SetItemOrlemSocket(const SItemSlotPos& position, uint32_t socket, int32_t value) {
  SInventoryItemRecord* cell = __GetItem(position);
  // Both the cell and the socket number are checked, and a bad one makes the call do nothing.
  if (!cell || socket >= ITEM_SOCKET_SLOT_MAX_NUM) return;
  cell->alSockets[socket] = value;
}

void CPythonPlayer::SetItemAttribute(const SItemSlotPos& position, uint32_t attribute, uint32_t type,
                                     int32_t value) {
  SInventoryItemRecord* cell = __GetItem(position);
  if (!cell || attribute >= ITEM_ATTRIBUTE_SLOT_MAX_NUM) return;
  cell->aAttr[attribute].bType = static_cast<uint8_t>(type);
  cell->aAttr[attribute].sValue = static_cast<int16_t>(value);
}

uint32_t CPythonPlayer::GetItemIndex(const SItemSlotPos& position) const {
  const SInventoryItemRecord* cell = __GetItem(position);
  return cell ? uint32_t{cell->vnum} : 0;
}

uint32_t CPythonPlayer::GetItemFlags(const SItemSlotPos& position) const {
  const SInventoryItemRecord* cell = __GetItem(position);
  return cell ? uint32_t{cell->flags} : 0;
}

uint32_t CPythonPlayer::GetItemAntiFlags(const SItemSlotPos& position) const {
  const SInventoryItemRecord* cell = __GetItem(position);
  return cell ? uint32_t{cell->anti_flags} : 0;
}

uint32_t CPythonPlayer::GetItemCount(const SItemSlotPos& position) const {
  const SInventoryItemRecord* cell = __GetItem(position);
  return cell ? uint32_t{cell->count} : 0;
}

// Points at the live cell, so its contents change with the next write to that position. Copy the
// record when it has to outlast one, as MoveItem does.
const SInventoryItemRecord* CPythonPlayer::GetItemData(const SItemSlotPos& position) const {
  return __GetItem(position);
}

// A cell counts as filled when its vnum is not 0. A position that does not exist reads as vnum 0
// and so counts as empty.
bool CPythonPlayer::IsItem(const SItemSlotPos& position) const { return GetItemIndex(position) != 0; }

int32_t CPythonPlayer::GetItemOrlemSocket(const SItemSlotPos& position, uint32_t socket) const {
  const SInventoryItemRecord* cell = __GetItem(position);
  if (!cell || socket >= ITEM_SOCKET_SLOT_MAX_NUM) return 0;
  return cell->alSockets[socket];
}

void CPythonPlayer::GetItemAttribute(const SItemSlotPos& position, uint32_t attribute, uint8_t* type,
                                     int16_t* value) const {
  *type = 0;
  *value = 0;
  // Both outputs were set to 0 above, so a missing cell or an attribute number out of range reads
  // as type 0 with value 0 and callers never see leftover data.
  const SInventoryItemRecord* cell = __GetItem(position);
  if (!cell || attribute >= ITEM_ATTRIBUTE_SLOT_MAX_NUM) return;
  *type = cell->aAttr[attribute].bType;
  *value = cell->aAttr[attribute].sValue;
}

uint8_t CPythonPlayer::GetItemTypeBySlot(const SItemSlotPos& position) const {
  CItemData* data = nullptr;
  CItemManager* items = CItemManager::InstancePtr();
  // An empty or missing cell asks for vnum 0. When the manager finds no prototype the failure is
  // logged and 0 returned, so test with IsItem first where an empty cell is normal.
  if (!items || !items->FindItemData(GetItemIndex(position), &data)) {
    SysErrFormat("FAILED\t\tCPythonPlayer::GetItemTypeBySlot()\t\tCell(%d, %d) item is null",
                 position.window_type, int{position.cell});
    return 0;
  }
  return data->GetItemType();
}

uint8_t CPythonPlayer::GetItemSubTypeBySlot(const SItemSlotPos& position) const {
  CItemData* data = nullptr;
  CItemManager* items = CItemManager::InstancePtr();
  if (!items || !items->FindItemData(GetItemIndex(position), &data)) {
    SysErrFormat("FAILED\t\tCPythonPlayer::GetItemSubTypeBySlot()\t\tCell(%d, %d) item is null",
                 position.window_type, int{position.cell});
    return 0;
  }
  return data->GetItemSubType();
}

// Cells 900 to 931 are equipment, both ends included, and the inventory window is accepted as well
// as the equipment window.
bool CPythonPlayer::IsEquipmentSlot(const SItemSlotPos& position) {
  return (position.window_type == INVENTORY || position.window_type == EQUIPMENT) && position.cell >= 900 &&
         position.cell <= 931;
}

// Equipment cells are valid positions too, so they have to be ruled out separately.
bool CPythonPlayer::IsInventoryItemPosition(const SItemSlotPos& position) const {
  return __IsValidItemPosition(position) && !IsEquipmentSlot(position);
}

// The end is exclusive, and only the cell number is looked at, so the window type has no influence
// on the answer.
bool CPythonPlayer::IsBeltInventorySlot(const SItemSlotPos& position) {
  return position.cell >= BELT_INVENTORY_SLOT_START &&
         position.cell < BELT_INVENTORY_SLOT_START + BELT_INVENTORY_SLOT_COUNT;
}

bool CPythonPlayer::IsEquipItem(const SItemSlotPos& position) const {
  if (!IsEquipmentSlot(position)) return false;
  CItemManager* items = CItemManager::InstancePtr();
  // Leaves this prototype selected in the item manager. That is the same selection the script
  // module's item functions read, so a script's earlier choice is replaced.
  if (!items || !items->SelectItemData(GetItemIndex(position)) || !items->GetSelectedItemDataPointer()) {
    SysErrFormat("Failed to find ItemData - CPythonPlayer::IsEquipItem(window_type=%d, iSlotindex=%d)\n",
                 position.window_type, int{position.cell});
    return false;
  }
  return items->GetSelectedItemDataPointer()->IsEquipment();
}

void CPythonPlayer::MoveItem(const SItemSlotPos& from, const SItemSlotPos& to) {
  const SInventoryItemRecord* source = __GetItem(from);
  const SInventoryItemRecord* target = __GetItem(to);
  if (!source || !target) return;
  // Copies are needed because both pointers refer to live cells. The first SetItemData overwrites
  // the target, and without targetCopy the source would get its own record back. The records trade
  // places, so moving onto an empty cell leaves the source empty.
  const SInventoryItemRecord sourceCopy = *source;
  const SInventoryItemRecord targetCopy = *target;
  SetItemData(to, sourceCopy);
  SetItemData(from, targetCopy);
}

// ---- Skill slots ----

const CPythonPlayer::SSkillSlot* CPythonPlayer::__GetSkillSlot(uint32_t slot) const {
  // The one range check for the slot getters below. They turn the null for a bad slot into 0, 0.0
  // or false.
  return slot < SKILL_MAX_NUM ? &m_playerData.skillSlots[slot] : nullptr;
}

// When it returns false, type is left as it was, so the caller has to set a starting value.
bool CPythonPlayer::__GetSkillType(uint32_t skillIndex, uint8_t* type) const {
  CPythonSkill* skills = CPythonSkill::InstancePtr();
  SSkillData* data = nullptr;
  if (!skills || !skills->GetSkillData(skillIndex, &data)) return false;
  *type = data->GetSkillType();
  return true;
}

void CPythonPlayer::SetSkill(uint32_t slot, uint32_t skillIndex) {
  if (slot >= SKILL_MAX_NUM) return;
  m_playerData.skillSlots[slot].dwIndex = skillIndex;
  // The dictionary is the way back from skill to slot, used by the functions that are given a
  // skill index. Slot and dictionary must be written together, or those functions would miss the
  // skill.
  m_skillSlotDict[skillIndex] = slot;
}

// Looks only in the dictionary, so it finds nothing after ClearSkillDict even though the slots
// keep their contents. On failure slot is left unchanged.
bool CPythonPlayer::FindSkillSlotIndex(uint32_t skillIndex, uint32_t* slot) const {
  auto it = m_skillSlotDict.find(skillIndex);
  if (it == m_skillSlotDict.end()) return false;
  *slot = it->second;
  return true;
}

// Searches the slots themselves instead of the dictionary and returns the lowest one that holds
// the skill.
bool CPythonPlayer::GetSkillSlotIndexBySkillIndex(uint32_t skillIndex, uint32_t* slot) const {
  for (uint32_t i = 0; i < SKILL_MAX_NUM; ++i) {
    if (m_playerData.skillSlots[i].dwIndex == skillIndex) {
      *slot = i;
      return true;
    }
  }
  return false;
}

uint32_t CPythonPlayer::GetSkillIndex(uint32_t slot) const {
  const SSkillSlot* s = __GetSkillSlot(slot);
  return s ? s->dwIndex : 0;
}

int32_t CPythonPlayer::GetSkillGrade(uint32_t slot) const {
  const SSkillSlot* s = __GetSkillSlot(slot);
  return s ? s->iGrade : 0;
}

int32_t CPythonPlayer::GetSkillLevel(uint32_t slot) const {
  const SSkillSlot* s = __GetSkillSlot(slot);
  return s ? s->iLevel : 0;
}

float CPythonPlayer::GetSkillCurrentEfficientPercentage(uint32_t slot) const {
  const SSkillSlot* s = __GetSkillSlot(slot);
  return s ? s->fcurEfficientPercentage : 0.0f;
}

float CPythonPlayer::GetSkillNextEfficientPercentage(uint32_t slot) const {
  const SSkillSlot* s = __GetSkillSlot(slot);
  return s ? s->fnextEfficientPercentage : 0.0f;
}

bool CPythonPlayer::IsSkillActive(uint32_t slot) const {
  const SSkillSlot* s = __GetSkillSlot(slot);
  return s && s->bActive != 0;
}

float CPythonPlayer::GetSkillCoolTime(uint32_t slot) const {
  const SSkillSlot* s = __GetSkillSlot(slot);
  return s ? s->fCoolTime : 0.0f;
}

float CPythonPlayer::GetSkillElapsedCoolTime(uint32_t slot) const {
  const SSkillSlot* s = __GetSkillSlot(slot);
  // Counts the seconds since the last use and keeps growing after the cool time is over, so
  // callers compare it with GetSkillCoolTime.
  return s ? GetPlayerClock().GetNowSec() - s->fLastUsedTime : 0.0f;
}

void CPythonPlayer::SetSkillLevel(uint32_t skillIndex, uint32_t grade, uint32_t level) {
  uint32_t slot = 0;
  if (!FindSkillSlotIndex(skillIndex, &slot) || slot >= SKILL_MAX_NUM) return;
  SSkillSlot& s = m_playerData.skillSlots[slot];
  // Turns the running level into a level within its grade. Grade 1 at level 25 becomes 25 - 19 =
  // 6, and grade 2 at level 30 becomes 30 - 29 = 1. A grade above 3 leaves the stored grade and
  // level alone, but the percentages below are still updated.
  if (grade <= 3) {
    static constexpr int32_t kGradeBase[4] = {0, 19, 29, 39};
    s.iGrade = static_cast<int32_t>(grade);
    s.iLevel = static_cast<int32_t>(level) - kGradeBase[grade];
  }
  // The grade and level have already been stored at this point. Only the percentages are cleared
  // for a level above 40.
  if (level > 40) {
    s.fcurEfficientPercentage = 0.0f;
    s.fnextEfficientPercentage = 0.0f;
    SysErrFormat("CPythonPlayer::SetSkillLevel(SlotIndex=%d, SkillLevel=%d)", static_cast<int>(slot),
                 static_cast<int>(level));
    return;
  }
  IPlayerApplication* application = GetPlayerApplication();
  // The application gives the power as a whole percentage, so 45 becomes 0.45. Without an
  // application both values are 0.
  s.fcurEfficientPercentage =
      application ? static_cast<float>(application->GetSkillPower(level)) / 100.0f : 0.0f;
  s.fnextEfficientPercentage =
      application ? static_cast<float>(application->GetSkillPower(level + 1)) / 100.0f : 0.0f;
}

// Takes a slot, unlike SetSkillLevel, which takes a skill index. The grade of -1 marks the level
// as having no grade, and the percentages are not touched.
void CPythonPlayer::SetSkillLevelUngraded(uint32_t slot, uint32_t level) {
  if (slot >= SKILL_MAX_NUM) return;
  m_playerData.skillSlots[slot].iGrade = -1;
  m_playerData.skillSlots[slot].iLevel = static_cast<int32_t>(level);
}

void CPythonPlayer::SetSkillCoolTime(uint32_t skillIndex) {
  uint32_t slot = 0;
  if (!FindSkillSlotIndex(skillIndex, &slot)) {
    LogFormat("CPythonPlayer::SetSkillCoolTime(dwSkillIndex=%d) - FIND SLOT ERROR",
              static_cast<int>(skillIndex));
    return;
  }
  // The slot number comes from the dictionary, and this check keeps a bad entry from writing past
  // the end of the slot array.
  if (slot >= SKILL_MAX_NUM) {
    LogFormat("CPythonPlayer::SetSkillCoolTime(dwSkillIndex=%d) - dwSlotIndex=%d/%d OUT OF RANGE",
              static_cast<int>(skillIndex), static_cast<int>(slot), int{SKILL_MAX_NUM});
    return;
  }
  // Only the flag is raised here. The time of last use, from which GetSkillElapsedCoolTime counts,
  // is not changed.
  m_playerData.skillSlots[slot].isCoolTime = 1;
}

void CPythonPlayer::EndSkillCoolTime(uint32_t skillIndex) {
  uint32_t slot = 0;
  if (!FindSkillSlotIndex(skillIndex, &slot)) {
    LogFormat("CPythonPlayer::EndSkillCoolTime(dwSkillIndex=%d) - FIND SLOT ERROR",
              static_cast<int>(skillIndex));
    return;
  }
  if (slot >= SKILL_MAX_NUM) {
    LogFormat("CPythonPlayer::EndSkillCoolTime(dwSkillIndex=%d) - dwSlotIndex=%d/%d OUT OF RANGE",
              static_cast<int>(skillIndex), static_cast<int>(slot), int{SKILL_MAX_NUM});
    return;
  }
  m_playerData.skillSlots[slot].isCoolTime = 0;
}

void CPythonPlayer::ActivavteSkill(uint32_t slot) {
  if (slot >= SKILL_MAX_NUM) {
    LogFormat("CPythonPlayer::ActivavteSkill(dwSlotIndex=%d/%d) - OUT OF RANGE", static_cast<int>(slot),
              int{SKILL_MAX_NUM});
    return;
  }
  // The flag is set before the window is called, so a script that asks IsSkillActive from inside
  // the callback already sees the new state. DeactivavteSkill keeps the same order.
  m_playerData.skillSlots[slot].bActive = 1;
  __Call("ActivateSkillSlot", {static_cast<int32_t>(slot)});
}

void CPythonPlayer::DeactivavteSkill(uint32_t slot) {
  if (slot >= SKILL_MAX_NUM) {
    LogFormat("CPythonPlayer::DeactivavteSkill(dwSlotIndex=%d/%d) - OUT OF RANGE", static_cast<int>(slot),
              int{SKILL_MAX_NUM});
    return;
  }
  m_playerData.skillSlots[slot].bActive = 0;
  __Call("DeactivateSkillSlot", {static_cast<int32_t>(slot)});
}

// False also when the slot is out of range, the skill table is missing or the slot's skill is
// unknown.
bool CPythonPlayer::IsToggleSkill(uint32_t slot) const {
  CPythonSkill* skills = CPythonSkill::InstancePtr();
  SSkillData* data = nullptr;
  if (slot >= SKILL_MAX_NUM || !skills || !skills->GetSkillData(GetSkillIndex(slot), &data)) return false;
  return data->IsToggleSkill();
}

// Does more than empty the dictionary: it also ends the private shop, observer and stamina states
// and drops the automatic attack target. The skill slots themselves keep their contents, which
// ResetSkillSlots would clear.
void CPythonPlayer::ClearSkillDict() {
  m_skillSlotDict.clear();
  m_isOpenPrivateShop = 0;
  m_isObserverMode = 0;
  m_isConsumingStamina = 0;
  m_fCurrentStamina = 0.0f;
  m_fConsumeStaminaPerSec = 0.0f;
  m_dwMobileFlag = 0;
  __ClearAutoAttackTargetActor();
}

void CPythonPlayer::ResetSkillSlots(bool all) {
  // The loop header has no increment because erase already returns the next entry, and stepping on
  // from an erased one would be invalid.
  for (auto it = m_skillSlotDict.begin(); it != m_skillSlotDict.end();) {
    uint8_t type = 0;
    // A skill without data counts as not active, so its entry survives unless all is set.
    const bool active = __GetSkillType(it->first, &type) && type == SSkillData::SKILL_TYPE_ACTIVE;
    if (all || active)
      it = m_skillSlotDict.erase(it);
    else
      ++it;
  }
  // The all flag affects only the dictionary. The slots are blanked in both cases and start with a
  // next percentage of 0.05, which stays until SetSkillLevel computes a real one.
  for (SSkillSlot& slot : m_playerData.skillSlots) {
    slot = SSkillSlot{};
    slot.fnextEfficientPercentage = 0.05f;
  }
  __Call("BINARY_CheckGameButton");
}

uint32_t CPythonPlayer::ToggleCoolTime() {
  // Flips between 0 and 1 and returns the new state, which works only as long as the field holds
  // one of these two values.
  m_sysIsCoolTime = 1 - m_sysIsCoolTime;
  return m_sysIsCoolTime;
}

uint32_t CPythonPlayer::ToggleLevelLimit() {
  m_sysIsLevelLimit = 1 - m_sysIsLevelLimit;
  return m_sysIsLevelLimit;
}

// ---- Target, compass, effects and flags ----

uint32_t CPythonPlayer::GetPKMode() const {
  CInstanceBase* main = GetMainInstance();
  return main ? main->GetPKMode() : 0;
}

void CPythonPlayer::GetMainCharacterPosition(Vector3* position) const {
  // Before the main character exists, the application's center position stands in for it, and
  // without an application the origin does.
  if (CInstanceBase* main = GetMainInstance())
    main->GetPixelPosition(position);
  else
    *position = GetPlayerApplication() ? GetPlayerApplication()->GetCenterPosition() : Vector3{};
}

uint32_t CPythonPlayer::GetGuildID() const {
  CInstanceBase* main = GetMainInstance();
  // Without a main character the answer is 0xFFFFFFFF, which keeps that case apart from a
  // character whose guild id is 0.
  return main ? main->GetGuildID() : 0xFFFFFFFFu;
}

// Shows the compass at once. From then on Update repeats it and ends the destination when the
// player comes near.
void CPythonPlayer::SetCompassTarget(int32_t x, int32_t y) {
  m_isDestPosition = 1;
  m_ixDestPos = x;
  m_iyDestPos = y;
  __ShowCompass();
}

void CPythonPlayer::__ShowCompass() {
  // The time is noted even when there is no main character to show the compass on, so the next
  // attempt waits for the full interval.
  m_iLastAlarmTime = GetPlayerClock().GetNowMSec();
  CInstanceBase* main = GetMainInstance();
  if (!main) return;
  const Vector3 p = main->GetPixelPosition();
  // Reverses the direction of turning and adds half a circle: 0 degrees becomes 180 and 90 stays
  // 90. Starting from 540 instead of 180 keeps the number positive for angles up to 360, since
  // fmod would return a negative result for a negative one.
  const float angle = std::fmod(
      540.0f - PointsToAngleDeg(p.x, p.y, static_cast<float>(m_ixDestPos), static_cast<float>(m_iyDestPos)),
      360.0f);
  IPlayerEffects& effects = GetPlayerEffects();
  effects.RegisterEffect(kCompassEffect, false);
  // The effect's y axis runs opposite to that of the pixel position, so y changes sign, as it does
  // in ShowPlayerEffect.
  effects.CreateEffectByName(kCompassEffect, Vector3{p.x, -p.y, p.z}, Vector3{0.0f, 0.0f, angle});
}

bool CPythonPlayer::RegisterEffect(uint32_t index, const char* fileName, bool cache) {
  // Index 0 is the only player effect there is. Its id goes to m_dwPlayerEffect, which
  // ShowPlayerEffect uses, so registration has to come first.
  if (index != 0) return false;
  GetPlayerEffects().RegisterEffectWithCRC(fileName, &m_dwPlayerEffect, cache);
  return true;
}

void CPythonPlayer::ShowPlayerEffect(uint32_t index, float x, float y, float z) {
  if (index != 0) return;
  GetPlayerEffects().CreateEffect(m_dwPlayerEffect, Vector3{x, -y, z}, Vector3{0.0f, 0.0f, 1.0f});
}

void CPythonPlayer::ActEmotion(uint32_t emotion) {
  // Only the kiss is a paired emotion with a command of its own on the server; sending the kiss for any
  // other number would make the character do something the player did not choose.
  if (emotion != EMOTION_KISS) {
    LogFormat("CPythonPlayer::ActEmotion(dwEmotion=%u) - no paired command for this emotion\n", emotion);
    return;
  }
  CInstanceBase* target = __GetInstance(m_dwTargetVID);
  // The emotion needs a living target. Otherwise the window gets the player's own id with the
  // reason NEED_TARGET and nothing is sent.
  if (!target || target->IsDead()) {
    __Call("OnCannotShotError", {static_cast<int32_t>(m_dwMainCharacterIndex), std::string("NEED_TARGET")});
    return;
  }
  if (IPlayerPacketSender* sender = GetPlayerPacketSender())
    sender->SendChatPacket("/kiss " + target->GetNameString(), 0);
}

void CPythonPlayer::Update() {
  __UpdateInput();
  CPythonPlayerEventHandler::GetSingleton().FlushVictimList();

  CInstanceBase* main = GetMainInstance();
  if (m_isDestPosition && main) {
    const Vector3 p = main->GetPixelPosition();
    // The difference is taken in 64 bits, because two 32-bit coordinates of opposite sign can lie
    // further apart than 32 bits can hold.
    const int64_t dx = std::llabs(static_cast<int64_t>(SaturateToInt32(p.x)) - m_ixDestPos);
    const int64_t dy = std::llabs(static_cast<int64_t>(SaturateToInt32(p.y)) - m_iyDestPos);
    if (dx + dy < kCompassArrivalDistance)
      m_isDestPosition = 0;
    else if (GetPlayerClock().GetNowMSec() - m_iLastAlarmTime > kCompassRepeatMSec)
      __ShowCompass();
  }

  if (m_isConsumingStamina) {
    // The float carries the fractions from frame to frame, and the status point is set from it.
    // POINT_STAMINA is not among the points that restart the battle computation, so doing this
    // each frame stays cheap.
    m_fCurrentStamina -= GetPlayerClock().GetClampedDeltaSec() * m_fConsumeStaminaPerSec;
    SetStatus(POINT_STAMINA, static_cast<uint32_t>(SaturateToInt32(m_fCurrentStamina)));
    __Call("RefreshStamina");
  }

  __Update_AutoAttack();
  // Looked up again because the callbacks and the automatic attack ran since the first lookup, and
  // the old pointer might no longer be valid.
  main = GetMainInstance();

  if (main) {
    const Vector3 p = main->GetPixelPosition();
    IPlayerMiniMap* miniMap = GetPlayerMiniMap();
    // Without a mini map the area counts as -1, the same as being outside.
    const int32_t area = miniMap ? miniMap->GetGuildAreaID(static_cast<uint32_t>(SaturateToInt32(p.x)),
                                                           static_cast<uint32_t>(SaturateToInt32(p.y)))
                                 : -1;
    // Scripts are told only when the area changes. Going straight from area 3 to area 5 gives a
    // single entry call with 5 and no exit call, and an exit passes -1, not the area that was
    // left.
    if (area != m_inGuildAreaID) {
      if (area == -1)
        __Call("BINARY_Guild_ExitGuildArea", {area});
      else
        __Call("BINARY_Guild_EnterGuildArea", {area});
      m_inGuildAreaID = area;
    }
  }
}
