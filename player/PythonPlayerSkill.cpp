// Skill use: whether the main character may use a skill now, its target and direction, walking into range
// first, the skill motion, the packets that tell the server, and the cool time. Every refusal reaches the
// interface as "OnCannotUseSkill" with its reason.
#include <algorithm>

#include "actor/ItemData.h"
#include "actor/ItemManager.h"
#include "character/InstanceBase.h"
#include "core/AbstractChat.h"
#include "core/ErrorLog.h"
#include "core/SafeNumbers.h"
#include "player/PlayerInputServices.h"
#include "player/PythonPlayer.h"
#include "player/PythonSkill.h"

namespace {

constexpr float kSearchTargetRange = 2000.0f;
// The arrow check reads this single cell, while __HasItem walks the whole range 0 to 977, which
// includes it.
constexpr uint32_t kArrowCell = 909;
constexpr uint32_t kInventoryCells = 978;
constexpr uint32_t kDragonSoulCells = 960;

// Null stands for both a missing skill manager and an unknown skill, so callers need one test. The
// data is not the caller's to delete.
SSkillData* FindSkill(uint32_t skillIndex) {
  CPythonSkill* skills = CPythonSkill::InstancePtr();
  SSkillData* data = nullptr;
  if (!skills || !skills->GetSkillData(skillIndex, &data)) return nullptr;
  return data;
}

}  // namespace

void CPythonPlayer::__RefuseSkill(const char* reason) {
  __Call("OnCannotUseSkill", {static_cast<int32_t>(m_dwMainCharacterIndex), std::string(reason)});
}

// ---- Entry points ----

void CPythonPlayer::ClickSkillSlot(uint32_t slot) {
  if (slot >= SKILL_MAX_NUM) return;
  SSkillData* skill = FindSkill(GetSkillIndex(slot));
  if (!skill) return;
  // Guild skills leave before the CanUseSkill test and have their own checks in UseGuildSkill.
  if (skill->GetSkillType() == SSkillData::SKILL_TYPE_GUILD) {
    UseGuildSkill(slot);
    return;
  }
  if (!skill->CanUseSkill()) return;
  if (skill->IsStandingSkill()) {
    // Clicking an active toggle skill switches it off by sending the use packet again. This does
    // not pass through __UseSkill, so neither cool time nor cost can keep the skill on.
    if (skill->IsToggleSkill() && IsSkillActive(slot)) {
      CInstanceBase* main = GetMainInstance();
      if (!main || main->IsUsingSkill()) return;
      if (IPlayerPacketSender* sender = GetPlayerPacketSender())
        sender->SendUseSkillPacket(skill->dwSkillIndex, 0);
      return;
    }
  } else if (slot != m_dwcurSkillSlotIndex && m_adwMouseFunction[MBT_RIGHT] == MBF_SKILL) {
    // While the right button is set to skills, the first click on a skill that is not a standing
    // one selects it. A second click on the same slot fails the comparison and goes on to use it.
    m_dwcurSkillSlotIndex = slot;
    __Call("ChangeCurrentSkill", {static_cast<int32_t>(slot)});
    return;
  }
  __UseSkill(slot);
}

void CPythonPlayer::ChangeCurrentSkillNumberOnly(uint32_t slot) {
  if (slot >= SKILL_MAX_NUM) return;
  SSkillData* skill = FindSkill(GetSkillIndex(slot));
  if (!skill || !skill->CanUseSkill()) return;
  // With the right button set to skills the slot is merely selected, standing skills included.
  // Otherwise the skill is used, but a target must be chosen already.
  if (m_adwMouseFunction[MBT_RIGHT] == MBF_SKILL) {
    m_dwcurSkillSlotIndex = slot;
    __Call("ChangeCurrentSkill", {static_cast<int32_t>(slot)});
    return;
  }
  if (m_dwTargetVID)
    ClickSkillSlot(slot);
  else
    __RefuseSkill("NEED_TARGET");
}

// ---- The whole use ----

bool CPythonPlayer::__CanUseSkill() {
  CInstanceBase* main = GetMainInstance();
  if (!main || m_isObserverMode) return false;
  if (main->IsMountingHorse()) {
    const SSkillSlot* riding = __GetSkillSlot(SKILL_SLOT_RIDING);
    // Either a grade of 1 or a level of 20 in riding is enough to use skills on horseback: grade 0
    // at level 19 is turned down, grade 0 at level 20 is not.
    if (riding->iGrade < 1 && riding->iLevel < 20) return false;
  }
  return main->CanUseSkill();
}

// Handles the skills that bypass the normal path. True means the slot has been dealt with, even by
// a refusal, and __UseSkill must not go on.
bool CPythonPlayer::__CheckSpecialSkill(uint32_t slot) {
  const uint32_t skillIndex = GetSkillIndex(slot);
  if (skillIndex == SKILL_INDEX_FISHING) {
    CInstanceBase* main = GetMainInstance();
    if (main && main->IsFishingMode())
      NEW_Fishing();
    else
      __RefuseSkill("EQUIP_FISHING_ROD");
    return true;
  }
  if (skillIndex == SKILL_INDEX_COMBO) {
    uint32_t comboSlot = 0;
    if (!FindSkillSlotIndex(SKILL_INDEX_COMBO, &comboSlot)) return false;
    if (GetSkillLevel(comboSlot) > 0) {
      if (IPlayerPacketSender* sender = GetPlayerPacketSender())
        sender->SendUseSkillPacket(SKILL_INDEX_COMBO, 0);
    } else {
      __RefuseSkill("NOT_YET_LEARN");
    }
    return true;
  }
  return false;
}

bool CPythonPlayer::__UseSkill(uint32_t slot) {
  // With the private shop open the use counts as handled: nothing is sent, and no refusal is
  // shown.
  if (m_isOpenPrivateShop) return true;
  if (!__CanUseSkill()) return false;
  if (slot >= SKILL_MAX_NUM) {
    LogFormat("CPythonPlayer::__UseSkill(dwSlotIndex=%d) It's not available skill slot number", slot);
    return false;
  }
  // Must come before __CheckSkillUsable, which refuses whenever the character is in fishing mode
  // and would block the fishing skill itself.
  if (__CheckSpecialSkill(slot)) return true;

  const SSkillSlot& skillSlot = m_playerData.skillSlots[slot];
  SSkillData* skill = FindSkill(skillSlot.dwIndex);
  if (!skill) {
    LogFormat("CPythonPlayer::__UseSkill(dwSlotIndex=%d) There is no skill data", slot);
    return false;
  }
  // An active toggle skill is switched off here, ahead of the usability checks, so cool time and
  // cost do not stand in the way. The result is false although a packet went out.
  if (skill->IsToggleSkill() && skillSlot.bActive) {
    if (IPlayerPacketSender* sender = GetPlayerPacketSender())
      sender->SendUseSkillPacket(skill->dwSkillIndex, 0);
    return false;
  }
  if (!__CheckSkillUsable(slot)) return false;

  CInstanceBase* main = GetMainInstance();
  if (!main) {
    LogFormat("CPythonPlayer::__UseSkill(dwSlotIndex=%d) There is no main player", slot);
    return false;
  }
  if (main->IsUsingSkill()) return false;

  CInstanceBase* target = nullptr;
  if (skill->IsNeedTarget() || skill->CanChangeDirection() || skill->IsSearchTarget()) {
    // The lookup is needed twice, before and after the target change, and must use the same rule
    // for dead or living targets both times.
    auto lookUp = [&]() {
      return skill->IsNeedCorpse() ? __GetDeadTargetInstancePtr() : __GetAliveTargetInstancePtr();
    };
    target = lookUp();
    if (!target) {
      // Without a fitting target, the character under the cursor gets a chance to become one.
      __ChangeTargetToPickedInstance();
      target = lookUp();
    }
    if (!target) {
      if (skill->IsSearchTarget()) {
        CInstanceBase* found = nullptr;
        if (!main->GetTargetsInFrontArc(&found, kSearchTargetRange) || !found) {
          __RefuseSkill("NEED_TARGET");
          return false;
        }
        SetTarget(found->GetVirtualID(), true);
        if (!__ProcessEnemySkillTargetRange(*main, *found, *skill, slot)) return false;
      }
      if (skill->CanUseForMe()) {
        target = main;
        main->AddFlyTargetInstance(*main);
        LogFormat(" [ALERT] The target is set to yourself\n");
      } else {
        __RefuseSkill(skill->IsNeedCorpse() ? "ONLY_FOR_CORPSE" : "NEED_TARGET");
        return false;
      }
    } else {
      if (skill->IsOnlyForAlliance()) {
        if (target == main) {
          if (!skill->CanUseForMe()) {
            __RefuseSkill("CANNOT_USE_SELF");
            return false;
          }
        } else if (main->IsAttackableInstance(*target) || !target->IsPC()) {
          // An alliance skill aimed at an enemy or at something that is no player turns back on
          // the user if it may, otherwise it is refused.
          if (!skill->CanUseForMe()) {
            __RefuseSkill("ONLY_FOR_ALLIANCE");
            return false;
          }
          LogFormat(" [ALERT] Used on you, and the enemy target is changed to yourself\n");
          target = main;
        } else {
          const uint32_t range = __GetSkillTargetRange(*skill);
          // A range of 0 means no limit. Too far from an ally, the use is reserved and ends here
          // without a refusal: at range 500 a distance of 500 still has to walk.
          if (range != 0 && main->GetDistanceToInstance(*target) >= static_cast<float>(range)) {
            __ReserveUseSkill(target->GetVirtualID(), slot, range);
            return false;
          }
        }
      } else {
        // Tested before the general attack check, so the player gets the more precise reason.
        if (target->IsInSafeArea()) {
          __RefuseSkill("CANNOT_ATTACK_ENEMY_IN_SAFE_AREA");
          return false;
        }
        if (!main->IsAttackableInstance(*target)) {
          __RefuseSkill("CANNOT_ATTACK");
          return false;
        }
        // False covers two cases: a refusal already reported, or a walk into range that has been
        // reserved.
        if (!__ProcessEnemySkillTargetRange(*main, *target, *skill, slot)) return false;
      }
      main->AddFlyTargetInstance(*target);
      if (target != main) {
        // The fly target was added just above, so this normally turns towards it; the plain look
        // at the target is the fallback.
        if (main->HasFlyTarget())
          main->LookAtFlyTarget();
        else
          main->LookAtInstance(*target);
      }
    }
  }

  // The direction comes from the first source available: a target other than the user, then the
  // character under the cursor, then the picked ground point. With none of them the character
  // keeps its direction.
  if (skill->CanChangeDirection()) {
    uint32_t pickedVid = 0;
    Vector3 point;
    CInstanceBase* picked = nullptr;
    if (target && target != main) {
      main->LookAtInstance(*target);
    } else if (__GetPickedActorID(&pickedVid) && (picked = __GetInstance(pickedVid)) != nullptr) {
      main->LookAtInstance(*picked);
    } else if (__GetPickingPosition(&point)) {
      main->LookAtPoint(point);
    } else {
      LogFormat("CPythonPlayer::__UseSkill(%d) - The screen direction settings should be as standard", slot);
    }
  }

  const float power = skillSlot.fcurEfficientPercentage;
  const int32_t targetCount = skill->GetTargetCount(power);
  const uint32_t range = __GetSkillTargetRange(*skill);
  if (targetCount > 0 && target) {
    // Counting starts at 1 because the main target takes the first place. With targetCount 3 and
    // one other character found, the count reaches 2 and the loop further down adds one point on
    // the ground.
    int32_t counted = 1;
    std::vector<CInstanceBase*> around;
    // Fan skills look around the target, circle skills around the user. With neither kind the list
    // stays empty and the remaining places are filled with positions.
    if (skill->IsFanRange())
      main->GetTargetsAroundInstance(static_cast<float>(range), *target, around);
    else if (skill->IsCircleRange())
      main->GetTargetsInRange(static_cast<float>(range), around);
    for (CInstanceBase* other : around) {
      if (counted >= targetCount) break;
      // The main target is already counted and must not be hit twice; the dead take no place.
      if (other == target || other->IsDead()) continue;
      main->SetFlyTargetInstance(*other);
      const Vector3 p = other->GetActorInstance().GetFlyTargetPosition();
      if (IPlayerPacketSender* sender = GetPlayerPacketSender())
        sender->SendFlyTargetAddPacket(other->GetVirtualID(), p.x, p.y);
      ++counted;
    }
    // Fills the places left over with positions, sent with vid 0 because no character belongs to
    // them.
    while (counted < targetCount) {
      Vector3 p;
      main->GetSkillDestPosition(*target, &p);
      // The sign of y is turned before both uses, so the local fly target and the packet carry the
      // same point.
      p.y = -p.y;
      main->SetFlyTargetPosition(p);
      if (IPlayerPacketSender* sender = GetPlayerPacketSender()) sender->SendFlyTargetAddPacket(0, p.x, p.y);
      ++counted;
    }
  }

  // Cleared only now, since the range check above still asks whether this slot is the reserved
  // one. Without the clearing, the reservation could start the skill again.
  __ClearReservedAction();

  if (!skill->IsNoMotion()) {
    // The motion has to start before the use is announced: when it fails, no use packet is sent
    // and the cool time does not begin.
    if (!main->UseSkill(0.0f, skill->GetMotionIndex(skillSlot.iGrade), skill->GetMotionLoopCount(power),
                        skill->IsMovingSkill())) {
      LogFormat("CPythonPlayer::__UseSkill(%d) - pkInstMain->NEW_UseSkill - ERROR", slot);
      return false;
    }
  }
  // Sends the use with the target's vid, or 0 without a target, and starts the cool time.
  __SendUseSkillPacket(slot, target ? target->GetVirtualID() : 0);
  return true;
}

// ---- Checks ----

bool CPythonPlayer::__CheckSkillUsable(uint32_t slot) {
  CInstanceBase* main = GetMainInstance();
  if (!main || slot >= SKILL_MAX_NUM) return false;
  const SSkillSlot& skillSlot = m_playerData.skillSlots[slot];
  SSkillData* skill = FindSkill(skillSlot.dwIndex);
  if (!skill) return false;

  // This test and the next form a pair: on horseback only horse skills pass, and horse skills pass
  // only on horseback. The order of all these tests decides which single reason the player sees.
  if (main->IsMountingHorse() && !skill->IsHorseSkill()) {
    __RefuseSkill("NOT_HORSE_SKILL");
    return false;
  }
  if (skill->IsHorseSkill() && !main->IsMountingHorse()) {
    __RefuseSkill("HAVE_TO_RIDE");
    return false;
  }
  if (skill->IsAttackSkill() && main->IsInSafeArea()) {
    __RefuseSkill("IN_SAFE");
    return false;
  }
  if (!skill->CanUseSkill()) return false;
  if (skill->IsNeedEmptyBottle() && !__HasItem(ITEM_VNUM_EMPTY_BOTTLE)) {
    __RefuseSkill("NEED_EMPTY_BOTTLE");
    return false;
  }
  if (skill->IsNeedPoisonBottle() && !__HasItem(ITEM_VNUM_POISON_BOTTLE)) {
    __RefuseSkill("NEED_POISON_BOTTLE");
    return false;
  }
  if (main->IsFishingMode()) {
    __RefuseSkill("REMOVE_FISHING_ROD");
    return false;
  }
  // With the level limit switched off, skills not yet learned get past this point.
  if (m_sysIsLevelLimit && skillSlot.iLevel < 1) {
    __RefuseSkill("NOT_YET_LEARN");
    return false;
  }
  if (!skill->CanUseWeaponType(main->GetWeaponType())) {
    __RefuseSkill("NOT_MATCHABLE_WEAPON");
    return false;
  }
  // No refusal is added here because __HasEnoughArrow reports the missing arrows itself, through a
  // different event.
  if (!skill->IsHorseSkill() && skill->IsNeedBow() && !__HasEnoughArrow()) return false;

  const float power = skillSlot.fcurEfficientPercentage;
  // During a charge the HP and SP tests are skipped. A charge skill passes outright, which lets it
  // finish although its cool time began when the charge was announced; other skills still have to
  // wait for theirs.
  if (__IsChargeAffect()) {
    if (skill->IsChargeSkill()) return true;
    if (__CheckSkillCoolTime(slot)) {
      __RefuseSkill("WAIT_COOLTIME");
      return false;
    }
    return true;
  }
  if (__CheckSkillCoolTime(slot)) {
    __RefuseSkill("WAIT_COOLTIME");
    return false;
  }
  if (__IsNotEnoughHP(*skill, power)) {
    __RefuseSkill("NOT_ENOUGH_HP");
    return false;
  }
  if (__IsNotEnoughSP(skillSlot.dwIndex, *skill, power)) {
    __RefuseSkill("NOT_ENOUGH_SP");
    return false;
  }
  return true;
}

bool CPythonPlayer::__IsChargeAffect() {
  CInstanceBase* main = GetMainInstance();
  return main && main->IsAffect(AFFECT_CHARGE);
}

// True from the moment a charge skill is reserved, before the affect itself has appeared on the
// character.
bool CPythonPlayer::__IsChargePending() {
  if (__IsChargeAffect()) return true;
  if (m_eReservedMode != RESERVED_ACTION_USE_SKILL) return false;
  SSkillData* skill = FindSkill(GetSkillIndex(m_dwSkillSlotIndexReserved));
  return skill && skill->IsChargeSkill();
}

bool CPythonPlayer::__IsReservedUseSkill(uint32_t slot) const {
  return m_eReservedMode == RESERVED_ACTION_USE_SKILL && m_dwSkillSlotIndexReserved == slot;
}

bool CPythonPlayer::__IsNotEnoughHP(const SSkillData& skill, float power) {
  if (!skill.IsUseHPSkill()) return false;
  // Skills paid with HP take their price from the same GetNeedSP value. Having exactly the price
  // is enough for this check.
  return GetStatus(POINT_HP) < skill.GetNeedSP(power);
}

// Four rules in order: the summon skill is never short, a price of 0 on a skill that is no toggle
// counts as broken data and blocks, some skills need just 1 SP, and the rest need the full price.
// A price of -1 does not block.
bool CPythonPlayer::__IsNotEnoughSP(uint32_t skillIndex, const SSkillData& skill, float power) {
  if (skillIndex == SKILL_INDEX_SUMMON) return false;
  const int32_t need = skill.GetNeedSP(power);
  const int32_t sp = GetStatus(POINT_SP);
  if (need == 0 && !skill.IsToggleSkill()) {
    if (IAbstractChat* chat = IAbstractChat::InstancePtr())
      chat->AppendChat(1, "!!! Find strange game data. Please reinstall orlem2.");
    return true;
  }
  if (skill.CanUseIfNotEnough()) return sp < 1;
  return need != -1 && sp < need;
}

// Looks through both inventories cell by cell, at worst 978 + 960 = 1938 lookups; it stops at the
// first match.
bool CPythonPlayer::__HasItem(uint32_t vnum) const {
  for (uint32_t cell = 0; cell < kInventoryCells; ++cell)
    if (GetItemIndex(SItemSlotPos{INVENTORY, static_cast<uint16_t>(cell)}) == vnum) return true;
  for (uint32_t cell = 0; cell < kDragonSoulCells; ++cell)
    if (GetItemIndex(SItemSlotPos{DRAGON_SOUL_INVENTORY, static_cast<uint16_t>(cell)}) == vnum) return true;
  return false;
}

bool CPythonPlayer::__HasEnoughArrow() {
  // Only this cell counts, so arrows lying elsewhere in the inventory do not help. Arrow and
  // quiver are both accepted.
  const uint32_t vnum = GetItemIndex(SItemSlotPos{INVENTORY, static_cast<uint16_t>(kArrowCell)});
  CItemManager* items = CItemManager::InstancePtr();
  CItemData* item = nullptr;
  if (vnum && items && items->FindItemData(vnum, &item) &&
      item->GetItemType() == CItemData::ITEM_TYPE_WEAPON &&
      (item->GetItemSubType() == CItemData::WEAPON_ARROW ||
       item->GetItemSubType() == CItemData::WEAPON_QUIVER))
    return true;
  __Call("OnCannotShotError", {static_cast<int32_t>(m_dwMainCharacterIndex), std::string("EMPTY_ARROW")});
  return false;
}

// ---- Cool time ----

bool CPythonPlayer::__CheckSkillCoolTime(uint32_t slot) {
  // True means still cooling down. With cool times switched off, or for a slot out of range,
  // nothing has to wait.
  if (!m_sysIsCoolTime || slot >= SKILL_MAX_NUM) return false;
  const SSkillSlot& skillSlot = m_playerData.skillSlots[slot];
  // A skill used at second 100 with a cool time of 10 is held at 109 and ready at exactly 110.
  return GetPlayerClock().GetNowSec() - skillSlot.fLastUsedTime < skillSlot.fCoolTime;
}

void CPythonPlayer::__SendUseSkillPacket(uint32_t slot, uint32_t targetVid) {
  if (IPlayerPacketSender* sender = GetPlayerPacketSender())
    sender->SendUseSkillPacket(GetSkillIndex(slot), targetVid);
  // The cool time starts on the client at once, without waiting for an answer from the server.
  __SendUseSkill(slot);
}

// Starts the cool time and tells the interface, but sends nothing. UseGuildSkill calls it directly
// because it sends a packet of its own.
void CPythonPlayer::__SendUseSkill(uint32_t slot) {
  SSkillData* skill = slot < SKILL_MAX_NUM ? FindSkill(GetSkillIndex(slot)) : nullptr;
  if (!skill) {
    SysErrFormat("CPythonPlayer::__SendUseSkill(dwSkillSlotIndex=%d) - NOT CHECK", slot);
    return;
  }
  SSkillSlot& skillSlot = m_playerData.skillSlots[slot];
  const uint32_t seconds = skill->GetSkillCoolTime(skillSlot.fcurEfficientPercentage);
  // The start time and the length set below belong together: __CheckSkillCoolTime compares one
  // against the other.
  skillSlot.fLastUsedTime = GetPlayerClock().GetNowSec();
  // The casting speed is a status point the server sets to anything 32 bits hold: the slowing factor is
  // taken in 64 bits, where 200 minus the smallest of them still fits.
  const int64_t castingSpeed = GetStatus(POINT_CASTING_SPEED);
  // A percentage of the normal cool time. For a skill of 30 seconds, casting speed 50 gives 200 -
  // 50 = 150, so 45 seconds; speed 150 gives 10000 / 150 = 66 in whole numbers, so 19.8 seconds.
  // Above 10000 the factor becomes 0.
  int64_t factor = 100;
  if (castingSpeed < 100)
    factor = 200 - castingSpeed;
  else if (castingSpeed > 100)
    factor = 10000 / castingSpeed;
  skillSlot.fCoolTime = static_cast<float>(factor) * static_cast<float>(seconds) / 100.0f;
  skillSlot.isCoolTime = 1;
  __Call("RunUseSkillEvent", {static_cast<int32_t>(slot), skillSlot.fCoolTime});
}

// ---- Range ----

uint32_t CPythonPlayer::__GetSkillTargetRange(const SSkillData& skill) {
  // A point of bow distance adds 100 to the range: with 5 points, a skill of range 800 reaches
  // 1300. The bonus is added whatever the skill.
  return static_cast<uint32_t>(GetStatus(POINT_BOW_DISTANCE)) * 100 + skill.GetTargetRange();
}

bool CPythonPlayer::__ProcessEnemySkillTargetRange(CInstanceBase& main, CInstanceBase& target,
                                                   const SSkillData& skill, uint32_t slot) {
  const int32_t range = static_cast<int32_t>(__GetSkillTargetRange(skill));
  // Without a range the target is accepted at any distance, and the blocked-ground test is skipped
  // as well.
  if (range <= 0) return true;
  float distance = main.GetDistanceToInstance(target);
  // Large races are measured as 200 nearer: at 650 away the distance becomes 450, which is inside
  // a range of 500.
  if (IsSpecialLargeRace(target.GetRace())) distance -= 200.0f;
  if (static_cast<float>(range) <= distance) {
    // A charge skill is announced when the walk begins, with no target vid. The reservation made
    // on the next line prevents a second announcement when the range is tested again, so these two
    // lines must keep their order.
    if (skill.IsChargeSkill() && !__IsReservedUseSkill(slot)) __SendUseSkillPacket(slot, 0);
    __ReserveUseSkill(target.GetVirtualID(), slot, static_cast<uint32_t>(range));
    return false;
  }
  const Vector3 p = target.GetPixelPosition();
  // The position is saturated because converting a float outside the 32-bit range to an integer is
  // undefined in C++.
  if (IPlayerInput* input = GetPlayerInput();
      input && input->IsBlockedAt(SaturateToInt32(p.x), SaturateToInt32(p.y))) {
    __RefuseSkill("CANNOT_APPROACH");
    return false;
  }
  return true;
}

void CPythonPlayer::__ReserveUseSkill(uint32_t vid, uint32_t slot, uint32_t range) {
  m_eReservedMode = RESERVED_ACTION_USE_SKILL;
  m_dwReservedTargetVID = vid;
  m_dwSkillSlotIndexReserved = slot;
  // The walk aims slightly inside the range, because a distance equal to the range still counts as
  // too far. A range of 500 is reserved as 490; up to 100 it is kept as it is.
  m_dwSkillRangeReserved = range > 100 ? range - 10 : range;
}

// ---- Guild skills and the combo ----

void CPythonPlayer::UseGuildSkill(uint32_t slot) {
  CInstanceBase* main = GetMainInstance();
  if (!main || !main->CanUseSkill()) return;
  if (slot >= SKILL_MAX_NUM) {
    LogFormat("CPythonPlayer::UseGuildSkill(dwSkillSlotIndex=%d) It's not available skill slot number", slot);
    return;
  }
  SSkillData* skill = FindSkill(GetSkillIndex(slot));
  if (!skill) return;
  if (__CheckSkillCoolTime(slot)) {
    __RefuseSkill("WAIT_COOLTIME");
    return;
  }
  // Having no guild object at all is treated like having no opponent in a war.
  if (skill->IsOnlyForGuildWar() && !(GetPlayerGuild() && GetPlayerGuild()->HasWarOpponent())) {
    __RefuseSkill("ONLY_FOR_GUILD_WAR");
    return;
  }
  // A motion that fails is logged and does not stop the use: the packet and the cool time follow
  // either way, unlike in __UseSkill.
  if (!main->UseSkill(0.0f, skill->GetMotionIndex(-1), 1, false))
    LogFormat("CPythonPlayer::UseGuildSkill(%d) - pkInstMain->NEW_UseSkill - ERROR", slot);
  if (IPlayerPacketSender* sender = GetPlayerPacketSender())
    sender->SendGuildUseSkillPacket(skill->dwSkillIndex, 0);
  __SendUseSkill(slot);
}

void CPythonPlayer::SetComboSkillFlag(bool on) {
  uint32_t slot = 0;
  // The combo skill must be in one of the player's slots and learned; otherwise neither the combo
  // type nor the active mark changes, even when switching off.
  if (!FindSkillSlotIndex(SKILL_INDEX_COMBO, &slot)) {
    LogFormat("CPythonPlayer::SetComboSkillFlag(killIndex=%d) - Can't Find Slot Index\n", SKILL_INDEX_COMBO);
    return;
  }
  const int32_t level = GetSkillLevel(slot);
  if (level <= 0) {
    LogFormat("CPythonPlayer::SetComboSkillFlag(skillIndex=%d, skillLevel=%d) - Invalid Combo Skill Level\n",
              slot, level);
    return;
  }
  CInstanceBase* main = GetMainInstance();
  if (!main) return;
  if (on) {
    // Level 1 gives combo type 1, and level 2 and above give type 2. Type 0 is kept for the combo
    // switched off.
    main->SetComboType(static_cast<uint32_t>(std::min(level, 2)));
    ActivavteSkill(slot);
  } else {
    main->SetComboType(0);
    DeactivavteSkill(slot);
  }
}
