// Combos driven by attack input, the normal attack, the per-frame hit test of an attacker against one
// victim (weapon sweeps of the playing motion and the attack area a motion event opened) and what a hit
// does to attacker and victim.
#include <cmath>

#include "actor/ActorInstance.h"
#include "actor/MotionEvent.h"
#include "actor/RaceDefinition.h"
#include "actor/RaceMotionData.h"
#include "core/Angle.h"
#include "core/ErrorLog.h"
#include "effect/EffectManager.h"
#include "effect/EffectServices.h"

namespace {

// A race so large that its victims are tested from further away and hit where the weapon met them.
constexpr uint32_t kLargeRace = 2493;
constexpr float kWeaponSweepRadius = 20.0f;
constexpr uint32_t kAttackMotionHitLimit = 16;
constexpr float kOwnerPushSeconds = 3.0f;

Vector3 Midpoint(const Vector3& a, const Vector3& b) { return (a + b) * 0.5f; }

// Seconds of the program clock, the clock unhittable times are kept in. Motions run on the frames' real
// deltas, so a victim's unhittable time must run on the same time: on the fixed-step frame clock it lasted
// several of the attacker's swings on a slow machine, and a held attack key hit once in four steps.
float NowSec() { return GetEffectClock().GetNowSec(); }

}  // namespace

// ---- Combos --------------------------------------------------------------------------------------------

// The combo data decides how long a chain is: an input while its last step plays is not taken (the step
// plays out, and the motion after it ends the chain), so no step the data does not hold is ever asked for.
bool CActorInstance::InputComboAttack(float rotation) {
  m_fAtkDirRot = rotation;
  const bool bowMode = IsBowMode();
  const float elapsed = GetMotionElapsed();
  if (m_isPreInput) return false;
  if (m_dwcurComboIndex == 0) {
    if (!__HasNextComboStep()) return false;
    __RunNextCombo();
    return true;
  }
  if (!m_pkCurRaceMotionData) return false;
  const CRaceMotionData& data = *m_pkCurRaceMotionData;
  if (data.HasComboInput()) {
    if (elapsed > data.GetInputLimitTime()) {
      if (bowMode) m_isNextPreInput = 1;
      return false;
    }
    if (!__HasNextComboStep()) return false;
    if (elapsed > data.GetDirectInputTime()) {
      __RunNextCombo();
      return true;
    }
    if (elapsed > data.GetPreInputTime()) m_isPreInput = 1;
    return false;
  }
  if (!__HasNextComboStep()) return false;
  if (elapsed > data.GetDuration() * 0.9f) {
    __RunNextCombo();
    return true;
  }
  return false;
}

void CActorInstance::UpdateCombo() {
  if (m_dwcurComboIndex != 0 && !m_pkCurRaceMotionData) {
    SysErrFormat("Attacking motion data is NULL! : %u", m_dwcurComboIndex);
    m_dwcurComboIndex = 0;
    m_isPreInput = 0;
    m_pkCurRaceMotionData = nullptr;
    return;
  }
  if (m_dwcurComboIndex == 0) {
    m_isPreInput = 0;
    if (!IsSkillMotion() && m_isNextPreInput) {
      m_isNextPreInput = 0;
      if (__HasNextComboStep()) __RunNextCombo();
    }
    return;
  }
  if (m_isPreInput && m_pkCurRaceMotionData->HasComboInput() &&
      GetMotionElapsed() > m_pkCurRaceMotionData->GetDirectInputTime()) {
    // A long frame can carry the step past its blow and its input time at once: the hit test comes after
    // this in the update, so the step plays on for this frame to strike the blow it reached, and the next
    // one begins on the following frame.
    if (__HasBlowKeysThisFrame()) return;
    m_isPreInput = 0;
    // The mode may have changed since the input was kept.
    if (__HasNextComboStep()) __RunNextCombo();
  }
}

uint16_t CActorInstance::__GetComboType() const {
  return (IsBowMode() || IsHandMode() || m_pkHorse) ? uint16_t(0) : static_cast<uint16_t>(m_dwComboType);
}

// Whether the motion's weapon sweeps have a key that this frame's hit test reaches (the same keys as
// `__TestMotionAttack` tests).
bool CActorInstance::__HasBlowKeysThisFrame() const {
  if (!m_pkCurRaceMotionData->HasAttackingData()) return false;
  const float elapsed = GetMotionElapsed();
  const float dt = GetSecondElapsed();
  for (const NRaceData::SHitData& hit : m_pkCurRaceMotionData->GetMotionAttackData().hitData) {
    const auto key = hit.hitPositions.upper_bound(elapsed - dt);
    if (key != hit.hitPositions.end() && key->first <= elapsed) return true;
  }
  return false;
}

bool CActorInstance::__HasNextComboStep() const {
  const std::vector<uint32_t>* combo = nullptr;
  if (!m_pkCurRaceData || !m_pkCurRaceData->GetComboDataPointer(m_wcurMotionMode, __GetComboType(), &combo))
    return false;
  return m_dwcurComboIndex < combo->size();
}

void CActorInstance::__RunNextCombo() {
  ++m_dwcurComboIndex;
  const uint16_t comboIndex = static_cast<uint16_t>(m_dwcurComboIndex);
  const uint16_t comboType = __GetComboType();
  if (comboIndex == 0) {
    SysErrFormat("CActorInstance::__RunNextCombo(wComboType=%d, wComboIndex=%d)", comboType, comboIndex);
    return;
  }
  const std::vector<uint32_t>* combo = nullptr;
  if (!m_pkCurRaceData || !m_pkCurRaceData->GetComboDataPointer(m_wcurMotionMode, comboType, &combo)) {
    SysErrFormat(
        "CActorInstance::__RunNextCombo(wComboType=%d, wComboIndex=%d) - "
        "m_pkCurRaceData->GetComboDataPointer(m_wcurMotionMode=%d, &pComboData) == NULL",
        comboType, comboIndex, m_wcurMotionMode);
    return;
  }
  const uint32_t arrayIndex = comboIndex - 1u;
  if (arrayIndex >= combo->size()) {
    SysErrFormat(
        "CActorInstance::__RunNextCombo(wComboType=%d, wComboIndex=%d) - "
        "(dwComboArrayIndex=%d) >= (pComboData->ComboIndexVector.size()=%d)",
        comboType, comboIndex, static_cast<int>(arrayIndex), static_cast<int>(combo->size()));
    return;
  }
  RunMotionFacing(static_cast<uint16_t>((*combo)[arrayIndex]), m_fAtkDirRot, 0.1f);
  // A mounted chain keeps cycling through its later steps.
  if (comboIndex == combo->size() && m_pkHorse) m_dwcurComboIndex = 1;
}

bool CActorInstance::RunMotionFacing(uint16_t motion, float rotation, float blendTime) {
  BlendRotation(rotation, blendTime);
  SetAdvancingRotation(rotation);
  InterceptOnceMotion(motion, blendTime, 0, m_fAtkSpd);
  NotifyAttack(motion);
  m_kPPosAtk = GetPixelPosition();
  return true;
}

bool CActorInstance::NormalAttack(float rotation, float blendTime) {
  uint16_t motion = 0;
  if (!m_pkCurRaceData || !m_pkCurRaceData->GetNormalAttackIndex(m_wcurMotionMode, &motion)) return false;
  BlendRotation(rotation, blendTime);
  SetAdvancingRotation(rotation);
  InterceptOnceMotion(motion, 0.1f, 0, m_fAtkSpd);
  NotifyAttack(motion);
  m_kPPosAtk = GetPixelPosition();
  return true;
}

bool CActorInstance::InputNormalAttack(float rotation) {
  if (!m_pkCurRaceMotionData) return false;
  const CRaceMotionData& data = *m_pkCurRaceMotionData;
  const bool waiting = data.GetMotionType() == CRaceMotionData::MOTION_TYPE_WAIT;
  const bool attackEnding = data.HasAttackingData() && data.GetMotionAttackData().motionType == 1 &&
                            GetMotionElapsed() > data.GetDuration() * 0.9f;
  if (!waiting && !attackEnding) return false;
  m_fAtkDirRot = rotation;
  return NormalAttack(rotation, 0.1f);
}

uint32_t CActorInstance::GetNormalAttackMotionKey() const {
  uint16_t motion = 0;
  if (m_pkCurRaceData) m_pkCurRaceData->GetNormalAttackIndex(m_wcurMotionMode, &motion);
  return (uint32_t(m_wcurMotionMode) << 24) + (uint32_t(motion) << 8);
}

void CActorInstance::SetOwnerVID(uint32_t vid) {
  m_dwOwnerVID = vid;
  m_fOwnerTime = GetLocalTime();
}

bool CActorInstance::IsAttacking() const {
  if (!m_pkCurRaceMotionData) return false;
  const CRaceMotionData& data = *m_pkCurRaceMotionData;
  const uint32_t type = data.HasAttackingData() ? data.GetMotionAttackData().motionType : 0;
  return type == 1 || type == 2 || data.HasAttackEvent();
}

bool CActorInstance::IsInAttackMotion() const { return IsAttacking(); }

bool CActorInstance::__CanAttack() const {
  if (!m_pkCurRaceMotionData) {
    SysErrFormat("CActorInstance::__CanAttack() - m_pkCurRaceMotionData==NULL");
    return false;
  }
  return m_pkCurRaceMotionData->HasAttackingData();
}

bool CActorInstance::__CanNextComboAttack() const {
  if (!m_pkCurRaceMotionData) {
    SysErrFormat("CActorInstance::__CanNextComboAttack() - m_pkCurRaceMotionData==NULL");
    return false;
  }
  return m_pkCurRaceMotionData->HasComboInput();
}

// ---- Hit tests ----------------------------------------------------------------------------------------

bool CActorInstance::TestAndProcessHit(CActorInstance& victim) {
  if (victim.IsDead()) return false;
  if (NowSec() < victim.m_fInvisibleTime) return false;
  if (__TestEventAttackArea(victim)) return true;
  return __TestMotionAttack(victim);
}

const SMovingSphere* CActorInstance::__FindDefendingSphereHit(const SMovingSphere& segment) const {
  for (const SSphereSet& set : m_DefendingPointInstanceList)
    for (const SMovingSphere& sphere : set.spheres)
      if (SweptSpheresCollide2D(segment, sphere)) return &sphere;
  return nullptr;
}

bool CActorInstance::__TestMotionAttack(CActorInstance& victim) {
  const bool large = victim.GetRace() == kLargeRace;
  if (GetDistanceSquared(m_x3Position, victim.m_x3Position) >= (large ? 250000.0f : 90000.0f)) return false;
  if (!m_pkCurRaceMotionData || !m_pkCurRaceMotionData->HasAttackingData()) return false;

  const NRaceData::SMotionAttackData& attack = m_pkCurRaceMotionData->GetMotionAttackData();
  const float elapsed = GetMotionElapsed();
  const float dt = GetSecondElapsed();
  const double now = GetLocalTime();
  const float r = m_fcurRotation * kDegreesToRadians;
  const float c = std::cos(r), s = std::sin(r);
  const Vector3& origin = CGraphicObjectInstance::GetPosition();
  // A point of the attacker's frame in the world.
  auto place = [&](float x, float y, float z) {
    return Vector3{x * c - y * s + origin.x, x * s + y * c + origin.y, z + origin.z};
  };

  for (const NRaceData::SHitData& hit : attack.hitData) {
    THitTimes& records = m_HitDataMap[&hit];
    auto recorded = records.find(&victim);
    if (recorded != records.end() && (attack.motionType == 2 || recorded->second > now)) continue;

    const SMovingSphere* sphereHit = nullptr;
    // Keys after the previous update's time up to this one's: a key on the boundary belongs to one update.
    for (auto it = hit.hitPositions.upper_bound(elapsed - dt);
         it != hit.hitPositions.end() && it->first <= elapsed && !sphereHit; ++it) {
      const Vector3& previous = it->second.lastPosition;
      const Vector3& current = it->second.currentPosition;
      SMovingSphere segment;
      segment.lastPosition = place(previous.x, previous.y, previous.z);
      segment.position = place(previous.x + (current.x - previous.x) * m_fReachFactor,
                               previous.y + (current.y - previous.y) * m_fReachFactor, current.z);
      segment.radius = kWeaponSweepRadius;
      sphereHit = victim.__FindDefendingSphereHit(segment);
    }
    if (!sphereHit) continue;

    // A repeated hit starts the victim's re-hit delay over, so that each hit is followed by one.
    const bool hadEntries = !records.empty();
    records[&victim] = now + attack.invisibleTime;
    const uint32_t limit =
        (attack.motionType == 1 || attack.motionType == 2) ? kAttackMotionHitLimit : attack.hitLimitCount;
    if (hadEntries && records.size() > limit) return false;

    const Vector3& attackerAt = CGraphicObjectInstance::GetPosition();
    const Vector3 hitPoint = large ? Midpoint(attackerAt, sphereHit->position)
                                   : Midpoint(attackerAt, victim.CGraphicObjectInstance::GetPosition());
    ProcessSucceedingAttacking(attack, victim, hitPoint, m_kCurMotNode.skill, 1);
    return true;
  }
  return false;
}

bool CActorInstance::__TestEventAttackArea(CActorInstance& victim) {
  SEventAttackArea& area = m_kSplashArea;
  const double now = GetLocalTime();
  if (GetDistanceSquared(m_x3Position, victim.m_x3Position) >= 1000000.0f) return false;
  if (!area.event || !(area.endTime > now)) return false;
  if (area.hitTimes.count(&victim)) return false;

  const SMovingSphere* defendingHit = nullptr;
  const SMovingSphere* areaHit = nullptr;
  for (const SSphereSet& set : victim.m_DefendingPointInstanceList) {
    for (const SMovingSphere& defending : set.spheres) {
      for (const SMovingSphere& sphere : area.spheres) {
        if (SweptSpheresCollide(defending, sphere)) {
          defendingHit = &defending;
          areaHit = &sphere;
          break;
        }
      }
      if (areaHit) break;
    }
    if (areaHit) break;
  }
  if (!areaHit) return false;

  const NRaceData::SAttackData& attack = area.event->AttackData;
  area.hitTimes[&victim] = now + attack.invisibleTime;
  const uint32_t limit = attack.hitLimitCount ? attack.hitLimitCount : kAttackMotionHitLimit;
  if (area.hitTimes.size() > limit) return false;

  m_kPPosAtk = GetPixelPosition();
  ProcessSucceedingAttacking(attack, victim, Midpoint(defendingHit->position, areaHit->position), area.skill,
                             area.send);
  return true;
}

// ---- Hits ----------------------------------------------------------------------------------------------

bool CActorInstance::__CanPushDestActor(const CActorInstance& victim) const {
  if (victim.IsBuilding() || victim.IsActorType4() || victim.IsActorType2() || victim.IsNPC()) return false;
  if (victim.GetRace() == kLargeRace) return false;
  if (victim.IsDeathPending()) return true;
  return m_dwVirtualID == victim.m_dwOwnerVID &&
         victim.GetLocalTime() - victim.m_fOwnerTime <= kOwnerPushSeconds;
}

void CActorInstance::ProcessSucceedingAttacking(const NRaceData::SAttackData& data, CActorInstance& victim,
                                                const Vector3& hitPoint, uint32_t skill, uint32_t send) {
  if (data.iHittingType == 0) return;
  SetMotionDelay(data.stiffenTime);

  if (__CanPushDestActor(victim) && data.externalForce > 0.0f) {
    // The attack origin is kept in map coordinates; the push runs in the world.
    const Vector3& to = victim.m_x3Position;
    const Vector3 away = Vector3Normalize({to.x - m_kPPosAtk.x, to.y + m_kPPosAtk.y, 0.0f});
    victim.m_mayBePushed = 1;
    victim.m_PhysicsObject.SetDirection(away.x, away.y, 0.0f);
    const float force = data.externalForce * (victim.IsKnockbackResist() ? 0.8f : 1.0f);
    victim.m_PhysicsObject.ApplyExternalForce(victim.CGraphicObjectInstance::GetPosition(), force);
  }

  if (skill != 0 || m_isMain) victim.m_fInvisibleTime = NowSec() + data.invisibleTime;
  victim.SetMotionDelay(data.stiffenTime);

  const Vector3 effectPoint = victim.GetRace() == kLargeRace ? hitPoint : victim.m_x3Position;
  const Vector3& attackerAt = CGraphicObjectInstance::GetPosition();
  CEffectManager* effects = CEffectManager::InstancePtr();
  if (victim.IsBuilding() || victim.IsActorType4()) {
    if (effects && m_dwHitEffectID) {
      const Vector3 towards = Vector3Normalize(effectPoint - attackerAt);
      effects->CreateEffect(m_dwHitEffectID, attackerAt + towards * 30.0f, {});
    }
  } else {
    if (effects && m_dwHitEffectID) {
      const float yaw =
          std::atan2(attackerAt.x - effectPoint.x, effectPoint.y - attackerAt.y) * kRadiansToDegrees;
      effects->CreateEffect(m_dwHitEffectID, effectPoint, {0.0f, 0.0f, yaw});
    }
    if (m_dwHitAttachEffectID) victim.AttachEffect(PART_MAIN, nullptr, m_dwHitAttachEffectID);
  }

  if (!victim.IsBuilding()) {
    if (victim.IsActorType2() || victim.IsActorType4()) {
      victim.__ReactFinishOrShake();
    } else if (data.iHittingType == 2 || victim.IsKnockbackResist()) {
      victim.__ReactStanding(*this);
    } else if (data.iHittingType == 1) {
      victim.__ReactFlying(*this);
    } else {
      SysErrFormat("ProcessSucceedingAttacking: Unknown AttackingData.iHittingType %d", data.iHittingType);
    }
  }
  NotifyHit(skill, &victim, send);
}

bool CActorInstance::__IsAttackerInFront(const CActorInstance& attacker) const {
  const float a = attacker.m_fcurRotation * kDegreesToRadians;
  const float v = m_fcurRotation * kDegreesToRadians;
  return std::sin(a) * std::sin(v) + std::cos(a) * std::cos(v) < 0.0f;
}

bool CActorInstance::__IsStandUpMotion() const {
  return m_pkCurRaceMotionData &&
         m_pkCurRaceMotionData->GetMotionType() == CRaceMotionData::MOTION_TYPE_STAND_UP;
}

void CActorInstance::__ReactFinishOrShake() {
  if (IsDeathPending()) {
    Die();
    return;
  }
  SetShake(100);
}

void CActorInstance::__ReactStanding(const CActorInstance& attacker) {
  if (IsKnockDownMotion()) return;
  if (IsDeathPending()) {
    Die();
    return;
  }
  SetShake(100);
  if (IsActionMotion()) return;
  bool started;
  if (__IsAttackerInFront(attacker)) {
    started = InterceptOnceMotion(MOTION_DAMAGE, 0.1f, 0, 1.0f);
  } else {
    started = InterceptOnceMotion(MOTION_DAMAGE_BACK, 0.1f, 0, 1.0f) ||
              InterceptOnceMotion(MOTION_DAMAGE, 0.1f, 0, 1.0f);
  }
  if (started) PushLoopMotion(MOTION_WAIT, 0.1f, 1.0f);
}

void CActorInstance::__ReactFlying(const CActorInstance& attacker) {
  if (IsKnockDownMotion() || __IsStandUpMotion()) return;
  SetShake(100);
  if (IsSkillMotion()) return;
  const bool front = __IsAttackerInFront(attacker);
  if (IsDeathPending()) {
    if (front || !InterceptOnceMotion(MOTION_DAMAGE_FLYING_BACK, 0.1f, 0, 1.0f))
      InterceptOnceMotion(MOTION_DAMAGE_FLYING, 0.1f, 0, 1.0f);
    return;
  }
  uint16_t standUp = MOTION_STAND_UP;
  bool started = false;
  if (!front && InterceptOnceMotion(MOTION_DAMAGE_FLYING_BACK, 0.1f, 0, 1.0f)) {
    started = true;
    standUp = MOTION_STAND_UP_BACK;
  } else {
    started = InterceptOnceMotion(MOTION_DAMAGE_FLYING, 0.1f, 0, 1.0f);
  }
  // Nothing is queued behind a knock-down that could not start (a moving actor other than the main one).
  if (!started) return;
  PushOnceMotion(standUp, 0.1f, 1.0f);
  PushLoopMotion(MOTION_WAIT, 0.1f, 1.0f);
}
