// The queue of commands the server sends for a character, played back with a delay that follows the
// network lag; walking to where a command happened and performing it on arrival; turning towards the
// moving direction; and the movement operations the player layer drives the main character with.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "character/CharacterServices.h"
#include "character/InstanceBase.h"
#include "character/PythonCharacterManager.h"
#include "core/Angle.h"
#include "core/ErrorLog.h"
#include "core/SafeNumbers.h"

namespace {

float PlanarDistance(const Vector3& a, const Vector3& b) {
  const float dx = a.x - b.x, dy = a.y - b.y;
  return std::sqrt(dx * dx + dy * dy);
}

// Whether the server time `due` is still ahead of `now`, across the 32-bit wrap.
bool IsLater(uint32_t due, uint32_t now) { return static_cast<int32_t>(due - now) > 0; }

}  // namespace

// ---- Queue ----

void CInstanceBase::__AppendCommand(const SCommand& command) {
  // A peer that floods the queue must not grow it without bound: the oldest command goes. A paired
  // emotion pushed out that way will never run, so it ends on both sides.
  while (m_kQue_kCmdNew.size() >= kMaxCommands) {
    const SCommand dropped = m_kQue_kCmdNew.front();
    m_kQue_kCmdNew.pop_front();
    if (dropped.function == FUNC_EMOTION) __EndDualEmotion(dropped.targetVID);
  }
  m_kQue_kCmdNew.push_back(command);
}

void CInstanceBase::PushTCPState(uint32_t commandTime, const Vector3& position, float rotation,
                                 uint32_t function, uint32_t argument) {
  if (IsMainInstance()) {
    SysErrFormat("CInstanceBase::PushTCPState You can't send move packets to yourself!");
    return;
  }
  const uint32_t now = ICharacterClock::Get().GetServerFrameMark();
  // The lag as a signed difference across the wrap, held to a sane range so one odd stamp cannot throw
  // the smoothed delay far off; 64-bit arithmetic keeps the weighting exact. A command cannot have
  // happened much later than the server's now: a stamp further ahead counts as that far ahead, for the
  // delay as for when it falls due, so that one bad stamp cannot hold every command behind it.
  const int64_t lag = std::clamp<int64_t>(static_cast<int32_t>(now - commandTime), -kMaxStampAhead, kMaxLag);
  const int64_t delay = (int64_t(m_nAverageNetworkGap) * 70 + lag * 30) / 100;
  m_nAverageNetworkGap = static_cast<int32_t>(delay);

  SCommand command;
  command.commandTime = commandTime;
  // The stamp plus the delay, or for a stamp held to the range, where the range holds it.
  command.dueTime = now + static_cast<uint32_t>(delay - lag);
  command.position = position;
  command.rotation = rotation;
  command.function = function;
  command.argument = argument;
  __AppendCommand(command);
}

void CInstanceBase::PushLocalCommand(uint32_t time, const Vector3& position, float rotation,
                                     uint32_t function, uint32_t argument, uint32_t targetVID) {
  SCommand command;
  command.commandTime = time;
  command.dueTime = time + 100;
  command.position = position;
  // A server's facing in one turn: the commands set it on the actor as it comes.
  command.rotation = NormalizeDegrees(rotation);
  command.function = function;
  command.argument = argument;
  command.targetVID = targetVID;
  __AppendCommand(command);
}

bool CInstanceBase::CanProcessNetworkState() const {
  if (IsDead() || IsKnockDown()) return false;
  if (m_GraphicThingInstance.IsSkillMotion() && !m_GraphicThingInstance.IsLoopCancelEnabled()) return false;
  return true;
}

bool CInstanceBase::IsCommandAllowed(uint32_t function) const {
  const uint16_t motion = m_GraphicThingInstance.GetCurrentMotionIndex();
  if (motion >= 309 && motion <= 316) return false;
  if (m_dwCmdGate == 0 && function != FUNC_EMOTION) return false;
  return true;
}

void CInstanceBase::ProcessNetworkStates() {
  // A walk toward a paired emotion that was cut short (stopped, hit, stunned or killed on the way) never
  // arrives: the emotion ends here rather than keep both characters' gates closed.
  if (m_kMovAfterFunc.function == FUNC_EMOTION && !(m_isWalking && m_GraphicThingInstance.IsMovingMotion())) {
    const uint32_t partner = m_kMovAfterFunc.targetVID;
    m_kMovAfterFunc.function = FUNC_WAIT;
    __EndDualEmotion(partner);
  }

  while (!m_kQue_kCmdNew.empty()) {
    if (IsLater(m_kQue_kCmdNew.front().dueTime, ICharacterClock::Get().GetServerFrameMark())) return;
    const SCommand command = m_kQue_kCmdNew.front();
    m_kQue_kCmdNew.pop_front();

    const bool canProcess = CanProcessNetworkState();
    if (!canProcess)
      LogFormatAtLevel(0, "vid=%u Skip State as unable to process IsDead=%d, IsKnockDown=%d\n", m_dwVirtualID,
                       IsDead() ? 1 : 0, IsKnockDown() ? 1 : 0);
    if (!canProcess || !IsCommandAllowed(command.function)) {
      // A dropped paired emotion will not come again: it ends on both sides.
      if (command.function == FUNC_EMOTION) __EndDualEmotion(command.targetVID);
      return;
    }
    __RunCommand(command);
  }
}

void CInstanceBase::__SetWalk(const Vector3& source, const Vector3& destination) {
  m_GraphicThingInstance.SetMoveStart(source);
  m_GraphicThingInstance.SetDestination(destination);
}

void CInstanceBase::__WalkTo(const SCommand& command) {
  const Vector3 c = GetPixelPosition();
  __SetWalk(c, {command.position.x, command.position.y, c.z});
  m_kMovAfterFunc.rotation = command.rotation;
  m_isWalking = true;
  if (!IsMainInstance()) __EnableSkipCollision();
  m_kMovAfterFunc.function = command.function;
  if (!m_GraphicThingInstance.IsMovingMotion()) StartMoving();
}

void CInstanceBase::__StopHere(const SCommand& command) {
  m_isWalking = false;
  if (m_GraphicThingInstance.IsMovingMotion()) EndWalking(0.15f);
  __SetPositionAtTerrain(command.position);
}

void CInstanceBase::__SetPositionAtTerrain(const Vector3& point) { SetPixelPosition(point.x, point.y); }

void CInstanceBase::__RunCommand(const SCommand& command) {
  const float d = PlanarDistance(command.position, GetPixelPosition());
  const uint32_t function = command.function;
  switch (function) {
    case FUNC_WAIT:
      if (d > 1.0f) {
        // The argument of the previous pending command stays.
        __WalkTo(command);
        return;
      }
      m_isWalking = false;
      if (m_GraphicThingInstance.GetCurrentMotionIndex() != MOTION_WAIT) EndWalking(0.15f);
      __SetPositionAtTerrain(command.position);
      m_GraphicThingInstance.SetRotation(command.rotation);
      SetAdvancingRotation(command.rotation);
      return;
    case FUNC_MOVE:
      __WalkTo(command);
      m_kMovAfterFunc.argument = command.argument;
      return;
    case FUNC_ATTACK:
      if (d >= 50.0f) {
        __WalkTo(command);
        m_kMovAfterFunc.argument = command.argument;
        return;
      }
      __StopHere(command);
      BlendRotation(command.rotation, 0.1f);
      NormalAttack(command.rotation);
      return;
    case FUNC_COMBO:
      if (d >= 50.0f) {
        __WalkTo(command);
        m_kMovAfterFunc.argument = command.argument;
        return;
      }
      __StopHere(command);
      ComboAttack(command.rotation, command.argument);
      return;
    case FUNC_MOB_SKILL:
      if (d >= 50.0f) {
        __WalkTo(command);
        m_kMovAfterFunc.argument = command.argument;
        return;
      }
      __StopHere(command);
      BlendRotation(command.rotation, 0.1f);
      m_GraphicThingInstance.InterceptOnceMotion(static_cast<uint16_t>(command.argument + 33), 0.1f, 0, 1.0f);
      return;
    case FUNC_EMOTION:
      if (d > 100.0f) {
        __WalkTo(command);
        m_kMovAfterFunc.argument = command.argument;
        m_kMovAfterFunc.targetVID = command.targetVID;
        m_kMovAfterFunc.position = command.position;
        return;
      }
      ProcessDualEmotion(command.argument, command.targetVID, command.position);
      return;
    default:
      break;
  }
  if (function < 0x100 && (function & FUNC_SKILL)) {
    if (d < 50.0f) {
      __StopHere(command);
      m_GraphicThingInstance.SetRotation(command.rotation);
      SetAdvancingRotation(command.rotation);
      UseSkill(0, function & 0x7F, command.argument & 15, command.argument > 15);
      return;
    }
    __WalkTo(command);
    m_kMovAfterFunc.argument = command.argument;
  }
  // Any other code is dropped.
}

// ---- Walking ----

void CInstanceBase::__ArrivalStop() {
  if (m_GraphicThingInstance.IsMovingMotion()) EndWalking(0.15f);
  __DisableSkipCollision();
  m_isWalking = false;
  m_GraphicThingInstance.ResetRootOffset();
  __SetPositionAtTerrain(GetWalkDestination());
}

void CInstanceBase::UpdateMoving() {
  // Only a walk on its way measures where it is: a crowd mostly stands.
  if (m_isWalking && m_GraphicThingInstance.IsMovingMotion()) {
    const Vector3 c = GetPixelPosition();
    const Vector3& worldOffset = m_GraphicThingInstance.GetRootOffset();
    const Vector3 o{worldOffset.x, -worldOffset.y, 0.0f};
    const Vector3 s = GetWalkSource(), t = GetWalkDestination();
    const float dc = PlanarDistance(c, s);
    const float dt = PlanarDistance(t, s);
    const float dn = PlanarDistance(c + o, s);
    // The heading from the source to the destination stays the whole walk: it is worked out once.
    const float headingDx = t.x - s.x, headingDy = t.y - s.y;
    if (!m_walkHeadingKept || headingDx != m_walkHeadingDx || headingDy != m_walkHeadingDy) {
      m_walkHeading = GetDegreeFromDirection(headingDx, headingDy);
      m_walkHeadingDx = headingDx;
      m_walkHeadingDy = headingDy;
      m_walkHeadingKept = true;
    }
    if (IsMainInstance()) {
      SetAdvancingRotation(m_walkHeading);
      if (dt - dc <= 0.0f) {
        EndWalking(0.15f);
        m_isWalking = false;
        m_GraphicThingInstance.ResetRootOffset();
        if (m_kMovAfterFunc.function == FUNC_EMOTION) {
          ProcessDualEmotion(m_kMovAfterFunc.argument, m_kMovAfterFunc.targetVID, m_kMovAfterFunc.position);
          m_kMovAfterFunc.function = FUNC_WAIT;
          return;
        }
      }
    } else {
      SetAdvancingRotation(m_walkHeading);
      if (dt - dc < -100.0f) {
        // Far past the destination: aim again from here, and forget a pending move.
        m_GraphicThingInstance.SetMoveStart(c);
        SetAdvancingRotation(GetDegreeFromDirection(t.x - c.x, t.y - c.y));
        if (m_kMovAfterFunc.function == FUNC_MOVE) m_kMovAfterFunc.function = FUNC_WAIT;
      } else if (dc <= dt && dt <= dn) {
        const SCommand pending = m_kMovAfterFunc;
        if (IsDead() || IsKnockDown()) {
          __DisableSkipCollision();
          m_isWalking = false;
        } else if (pending.function == FUNC_MOVE) {
          // Keeps walking: the next move command takes over.
        } else if (pending.function == FUNC_ATTACK) {
          __ArrivalStop();
          m_GraphicThingInstance.SetRotation(pending.rotation);
          SetAdvancingRotation(pending.rotation);
          NormalAttack(pending.rotation);
        } else if (pending.function == FUNC_COMBO) {
          __ArrivalStop();
          ComboAttack(pending.rotation, pending.argument);
        } else if (pending.function == FUNC_MOB_SKILL) {
          __ArrivalStop();
          m_GraphicThingInstance.SetRotation(pending.rotation);
          SetAdvancingRotation(pending.rotation);
          m_GraphicThingInstance.InterceptOnceMotion(static_cast<uint16_t>(pending.argument + 33), 0.1f, 0,
                                                     1.0f);
        } else if (pending.function == FUNC_EMOTION) {
          m_isWalking = false;
          m_kMovAfterFunc.function = FUNC_WAIT;
          __DisableSkipCollision();
          m_GraphicThingInstance.ResetRootOffset();
          ProcessDualEmotion(pending.argument, pending.targetVID, pending.position);
        } else if (pending.function < 0x100 && (pending.function & FUNC_SKILL)) {
          SetAdvancingRotation(pending.rotation);
          BlendRotation(pending.rotation, 0.1f);
          UseSkill(0, pending.function & 0x7F, pending.argument & 15, pending.argument > 15);
        } else {
          __DisableSkipCollision();
          m_isWalking = false;
          m_GraphicThingInstance.ResetRootOffset();
          SetPixelPosition(Vector3{t.x, t.y, c.z});
          SetAdvancingRotation(pending.rotation);
          BlendRotation(pending.rotation, 0.1f);
          if (m_GraphicThingInstance.GetCurrentMotionIndex() != MOTION_WAIT) EndWalking(0.15f);
        }
      }
    }
  }

  if (!m_GraphicThingInstance.IsMovingMotion() && !m_GraphicThingInstance.IsInMotion137()) return;

  // Turning towards the moving direction at the current rotation speed, stopping on it.
  if (m_iRotatingDirection != 0) {
    const float r = m_GraphicThingInstance.GetRotation();
    const float a = m_GraphicThingInstance.GetAdvancingRotation();
    const int k = RotationDirection(r, a);
    const float step = m_fRotSpd * m_GraphicThingInstance.GetSecondElapsed();
    float turned = r;
    if (k == 2)
      turned = std::fmod(r + step, 360.0f);
    else if (k == 1)
      turned = std::fmod(r - step + 360.0f, 360.0f);
    if (RotationDirection(turned, a) != m_iRotatingDirection) {
      m_iRotatingDirection = 0;
      m_GraphicThingInstance.SetRotation(a);
    } else {
      m_GraphicThingInstance.SetRotation(turned);
    }
  }

  __DropDust();
}

void CInstanceBase::SetAdvancingRotation(float degrees) {
  const float current = m_GraphicThingInstance.GetRotation();
  // Within one turn, as the turning below compares it with the current facing; one that is no number
  // faces the way the character already does.
  degrees = std::isfinite(degrees) ? NormalizeDegrees(degrees) : NormalizeDegrees(current);
  m_fRotSpd = AngleDifferenceDeg(current, degrees) > 45.0f ? m_fBaseRotSpd : m_fBaseRotSpd * 5.0f / 12.0f;
  m_GraphicThingInstance.SetAdvancingRotation(degrees);
  m_iRotatingDirection = RotationDirection(current, degrees);
}

void CInstanceBase::BlendRotation(float degrees, float seconds) {
  // As a set facing: one that is no number is refused, any other brought into one turn.
  if (!std::isfinite(degrees)) return;
  m_GraphicThingInstance.BlendRotation(NormalizeDegrees(degrees), seconds);
}

float CInstanceBase::GetDegreeFromDirection(float dx, float dy) {
  const float x = std::ceil(dx), y = std::floor(dy);
  if (x == 0.0f && y == 0.0f) return 90.0f;
  float degrees = std::atan2(x, y) * kRadiansToDegrees;
  if (degrees < 0.0f) degrees += 360.0f;
  if (degrees >= 360.0f) degrees -= 360.0f;
  return degrees;
}

float CInstanceBase::GetRotationToPosition(const Vector3& mapPoint) {
  const Vector3 c = GetPixelPosition();
  return GetDegreeFromDirection(mapPoint.x - c.x, mapPoint.y - c.y);
}

void CInstanceBase::EndWalking(float blend) {
  m_isWalking = false;
  if (!m_GraphicThingInstance.IsMovingMotion() && m_GraphicThingInstance.IsInHitReaction()) return;
  m_GraphicThingInstance.ResetToWaitMotion(blend);
  __EndMovingAffectEffects();
}

void CInstanceBase::EnsureStopped() {
  // Only a walk is ended: an attack already playing goes on, so that the next attack input (a held
  // attack key asks every frame) can chain to it instead of cutting it short before it hits.
  if (m_GraphicThingInstance.IsMovingMotion()) EndWalking(0.15f);
  m_isWalking = false;
}

void CInstanceBase::StartMoving() {
  m_GraphicThingInstance.LoopMovingMotion();
  __StartMovingAffectEffects();
}

bool CInstanceBase::__IsActionMotionPlaying() const {
  const CActorInstance& actor = m_GraphicThingInstance;
  return actor.IsActionMotion() || actor.IsFishingMotion() || actor.IsActingEmotion();
}

void CInstanceBase::StopWalking() {
  const CActorInstance& actor = m_GraphicThingInstance;
  if (actor.IsDead() || actor.IsDeathPending() || actor.IsPhysicsActive()) return;
  if (__IsActionMotionPlaying() || actor.IsSkillMotion()) return;
  if (actor.GetCurrentMotionIndex() != MOTION_WAIT) EndWalking(0.15f);
  m_GraphicThingInstance.NotifyStop();
}

bool CInstanceBase::WalkToPosition(const Vector3& point, float rotation) {
  if (m_GraphicThingInstance.IsBlockedByState()) return false;
  if (m_GraphicThingInstance.IsInMotion137()) {
    SetAdvancingRotation(GetRotationToPosition(point));
    return true;
  }
  if (__IsActionMotionPlaying()) return false;
  const Vector3 c = GetPixelPosition();
  if (point.x == c.x && point.y == c.y) {
    if (m_GraphicThingInstance.GetCurrentMotionIndex() != MOTION_WAIT) EndWalking(0.15f);
    return true;
  }
  __SetWalk(c, {point.x, point.y, c.z});
  m_kMovAfterFunc.rotation = rotation;
  m_isWalking = true;
  if (!m_GraphicThingInstance.IsMovingMotion()) StartMoving();
  SetAdvancingRotation(GetDegreeFromDirection(point.x - c.x, point.y - c.y));
  return true;
}

bool CInstanceBase::MoveToDestPosition(const Vector3& point) {
  return WalkToPosition(point, GetRotationToPosition(point));
}

bool CInstanceBase::MoveToInstance(CInstanceBase& other) {
  return MoveToDestPosition(other.GetPixelPosition());
}

void CInstanceBase::MoveToDirection(float rotation) {
  if (m_GraphicThingInstance.IsBlockedByState()) return;
  if (m_GraphicThingInstance.IsInMotion137()) {
    SetAdvancingRotation(rotation);
    return;
  }
  if (__IsActionMotionPlaying()) return;
  m_isWalking = false;
  SetAdvancingRotation(rotation);
  if (!m_GraphicThingInstance.IsMovingMotion()) StartMoving();
  const Vector3 c = GetPixelPosition();
  const float r = rotation * kDegreesToRadians;
  __SetWalk(c, {c.x + 300.0f * std::sin(r), c.y + 300.0f * std::cos(r), c.z});
}

void CInstanceBase::TurnToRotation(float degrees) {
  CActorInstance& actor = m_GraphicThingInstance;
  if (actor.IsDead() || actor.IsDeathPending() || IsKnockDown() || actor.IsSkillMotion()) return;
  if (actor.IsMovingMotion()) EndWalking(0.15f);
  m_isWalking = false;
  if (IsPoly())
    actor.InputNormalAttack(degrees);
  else
    actor.InputComboAttack(degrees);
}

void CInstanceBase::LookAtInstance(CInstanceBase& other) {
  m_GraphicThingInstance.LookAtActor(other.m_GraphicThingInstance);
}

void CInstanceBase::LookAtPoint(const Vector3& mapPoint) {
  m_GraphicThingInstance.LookAt(mapPoint.x, -mapPoint.y);
}

void CInstanceBase::LookAtTargetInstance(CInstanceBase& other) {
  TurnToRotation(GetRotationToPosition(other.GetPixelPosition()));
}

// ---- Attacks ----

void CInstanceBase::NormalAttack(float rotation) {
  EnsureStopped();
  m_GraphicThingInstance.NormalAttack(rotation, 0.1f);
}

void CInstanceBase::ComboAttack(float rotation, uint32_t step) {
  EnsureStopped();
  m_GraphicThingInstance.RunMotionFacing(static_cast<uint16_t>(MOTION_COMBO_ATTACK_1 + step - 1), rotation,
                                         0.1f);
}

// ---- Speeds ----

// Hundredths of the normal speed, up to eleven times it. A motion lasts its length divided by the factor,
// so a factor of 0 would never end (nor would a walk arrive): a speed outside what the client plays, 0 or
// above 1100, plays at the normal speed.
float CInstanceBase::ServerSpeedToFactor(uint32_t value) {
  return value >= 1 && value <= 1100 ? float(value) / 100.0f : 1.0f;
}

void CInstanceBase::SetMoveSpeed(uint32_t value) {
  const float speed = ServerSpeedToFactor(value);
  m_GraphicThingInstance.SetMovingSpeed(speed);
  if (m_kHorse.actor) m_kHorse.actor->SetMovingSpeed(speed);
}

void CInstanceBase::SetAttackSpeed(uint32_t value) {
  const float speed = ServerSpeedToFactor(value);
  m_GraphicThingInstance.SetAttackSpeed(speed);
  if (m_kHorse.actor) m_kHorse.actor->SetAttackSpeed(speed);
}

void CInstanceBase::SetRunMode() { m_GraphicThingInstance.SetRunMode(); }

void CInstanceBase::SetWalkMode() { m_GraphicThingInstance.SetWalkMode(); }

// ---- Collision skipping ----

void CInstanceBase::__EnableSkipCollision() {
  if (IsMainInstance()) {
    SysErrFormat("CInstanceBase::__EnableSkipCollision - You should not skip your own collisions!!");
    return;
  }
  m_GraphicThingInstance.EnableSkipCollision();
}

void CInstanceBase::__DisableSkipCollision() { m_GraphicThingInstance.DisableSkipCollision(); }

// ---- Paired emotion ----

void CInstanceBase::ActDualEmotion(CInstanceBase& partner, uint16_t partnerBase, uint16_t ownBase) {
  if (&partner == this) return;
  // Either of the two still set up for another paired emotion leaves it for this one.
  __EndDualEmotion(m_dwDualEmotionPartnerVID);
  partner.__EndDualEmotion(partner.m_dwDualEmotionPartnerVID);

  if (m_GraphicThingInstance.GetCurrentMotionIndex() != MOTION_WAIT)
    m_GraphicThingInstance.InterceptLoopMotion(MOTION_WAIT, 0.05f);
  if (partner.m_GraphicThingInstance.GetCurrentMotionIndex() != MOTION_WAIT)
    partner.m_GraphicThingInstance.InterceptLoopMotion(MOTION_WAIT, 0.05f);

  const Vector3 own = GetPixelPosition();
  const Vector3 other = partner.GetPixelPosition();
  const float dx = own.x - other.x, dy = own.y - other.y;
  const float length = std::sqrt(dx * dx + dy * dy);
  Vector3 point = other;
  if (length > 0.0f) point = {other.x + dx / length * 100.0f, other.y + dy / length * 100.0f, other.z};

  PushLocalCommand(ICharacterClock::Get().GetServerNow() + 500, point, 0.0f, FUNC_EMOTION,
                   (uint32_t(ownBase) << 16) | partnerBase, partner.GetVirtualID());
  m_dwCmdGate = 0;
  partner.m_dwCmdGate = 0;
  m_dwDualEmotionPartnerVID = partner.GetVirtualID();
  partner.m_dwDualEmotionPartnerVID = GetVirtualID();
  const bool withPlayer = IsMainInstance() || partner.IsMainInstance();
  m_isPlayerDualEmotion = partner.m_isPlayerDualEmotion = withPlayer;
  if (withPlayer)
    if (IAbstractPlayer* player = IAbstractPlayer::Get()) player->BeginEmotion();
}

void CInstanceBase::ProcessDualEmotion(uint32_t argument, uint32_t partnerVID, const Vector3& point) {
  if (m_GraphicThingInstance.IsMovingMotion()) EndWalking(0.0f);
  __SetPositionAtTerrain(point);

  // Neither a fallen nor a stunned character plays its side: the emotion then only ends.
  CInstanceBase* partner = __FindDualEmotionPartner(partnerVID);
  if (partner && __CanPlayDualEmotion() && partner->__CanPlayDualEmotion()) {
    if (partner->m_GraphicThingInstance.IsMovingMotion()) partner->EndWalking(0.0f);
    LookAtInstance(*partner);
    partner->LookAtInstance(*this);
    m_GraphicThingInstance.InterceptOnceMotion(
        static_cast<uint16_t>((argument >> 16) + partner->GetRace() % 4), 0.1f);
    partner->m_GraphicThingInstance.InterceptOnceMotion(
        static_cast<uint16_t>((argument & 0xFFFF) + GetRace() % 4), 0.1f);
    const float own = m_GraphicThingInstance.GetTargetRotation();
    const float other = partner->m_GraphicThingInstance.GetTargetRotation();
    m_GraphicThingInstance.SetRotation(own);
    m_GraphicThingInstance.SetAdvancingRotation(own);
    partner->m_GraphicThingInstance.SetRotation(other);
    partner->m_GraphicThingInstance.SetAdvancingRotation(other);
  }
  __EndDualEmotion(partnerVID);
}

CInstanceBase* CInstanceBase::__FindDualEmotionPartner(uint32_t partnerVID) const {
  if (partnerVID == 0) return nullptr;
  CPythonCharacterManager* manager = CPythonCharacterManager::InstancePtr();
  CInstanceBase* partner = manager ? manager->GetInstancePtr(partnerVID) : nullptr;
  // A character that came under the same id later, or one set up with another since, is no partner.
  if (!partner || partner == this || partner->m_dwDualEmotionPartnerVID != m_dwVirtualID) return nullptr;
  return partner;
}

bool CInstanceBase::__CanPlayDualEmotion() const {
  const CActorInstance& actor = m_GraphicThingInstance;
  return !actor.IsDead() && !actor.IsDeathPending() && !actor.IsStun() && !IsKnockDown();
}

bool CInstanceBase::__LeaveDualEmotion(uint32_t partnerVID) {
  m_kQue_kCmdNew.remove_if([partnerVID](const SCommand& command) {
    return command.function == FUNC_EMOTION && command.targetVID == partnerVID;
  });
  if (m_kMovAfterFunc.function == FUNC_EMOTION && m_kMovAfterFunc.targetVID == partnerVID)
    m_kMovAfterFunc.function = FUNC_WAIT;
  if (m_dwDualEmotionPartnerVID != partnerVID) return false;
  m_dwCmdGate = 1;
  m_dwDualEmotionPartnerVID = 0;
  const bool told = m_isPlayerDualEmotion;
  m_isPlayerDualEmotion = false;
  return told;
}

void CInstanceBase::__EndDualEmotion(uint32_t partnerVID) {
  if (partnerVID == 0) return;
  CInstanceBase* partner = __FindDualEmotionPartner(partnerVID);
  bool told = __LeaveDualEmotion(partnerVID);
  if (partner && partner->__LeaveDualEmotion(m_dwVirtualID)) told = true;
  if (told)
    if (IAbstractPlayer* player = IAbstractPlayer::Get()) player->FinishEmotion();
}
