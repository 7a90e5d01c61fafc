// What an actor does with the events of its playing motion when their frame comes: effects on a bone, in
// place or at the target, the attack area, sounds, projectile launches, hiding and showing, warps, and
// the motion's frame sounds.
#include <cmath>

#include "actor/ActorInstance.h"
#include "actor/MotionEvent.h"
#include "actor/RaceMotionData.h"
#include "core/ErrorLog.h"
#include "effect/EffectManager.h"
#include "effect/FlyingInstance.h"
#include "effect/FlyingManager.h"
#include "effect/GameEventManager.h"

namespace {

// Held without ownership: whoever registers a player keeps it alive and passes null before
// destroying it. Until a player is set, sounds are skipped, because both users in this file test
// the pointer first.
IActorSoundPlayer* g_soundPlayer = nullptr;

// The distance a warp stops short of its target.
constexpr float kWarpDistance = 270.0f;

}  // namespace

void IActorSoundPlayer::Set(IActorSoundPlayer* player) { g_soundPlayer = player; }
IActorSoundPlayer* IActorSoundPlayer::Get() { return g_soundPlayer; }

// Runs before the frame step that follows it in __UpdateMotionEventFrames, so frame 0 is handled
// before the counter moves to 1. The motion data pointer is tested again on each pass because an
// event may clear or replace it.
void CActorInstance::ProcessMotionEvents() {
  // The count is read again on every step: an event may end the motion (a warp's notification can start
  // another one).
  for (uint32_t i = 0; m_pkCurRaceMotionData && i < m_pkCurRaceMotionData->GetMotionEventDataCount(); ++i) {
    const NMotionEvent::SMotionEventData* event = nullptr;
    if (m_pkCurRaceMotionData->GetMotionEventDataPointer(i, &event) && event)
      ProcessMotionEvent(m_kCurMotNode.currentFrame, i, *event);
  }
}

void CActorInstance::ProcessMotionEvent(uint32_t frame, uint32_t /*index*/,
                                        const NMotionEvent::SMotionEventData& event) {
  // Frames are matched by equality, so an event of frame 12 fires in the step where the current
  // frame is 12 and is lost if that frame is skipped. This is why the callers advance one frame at
  // a time. A looping motion fires it again on the next round.
  if (event.dwFrame != frame) return;
  switch (event.iType) {
    case NMotionEvent::MOTION_EVENT_TYPE_EFFECT:
      MotionEventEffect(event);
      break;
    case NMotionEvent::MOTION_EVENT_TYPE_SCREEN_WAVING:
      if (CGameEventManager* events = CGameEventManager::InstancePtr()) {
        const auto& waving = static_cast<const NMotionEvent::SMotionEventDataScreenWaving&>(event);
        events->ProcessEventScreenWaving(m_x3Position, waving.fDurationTime, waving.iPower,
                                         waving.iAffectingRange);
      }
      break;
    case NMotionEvent::MOTION_EVENT_TYPE_ATTACK:
      MotionEventAttack(event);
      break;
    case NMotionEvent::MOTION_EVENT_TYPE_SOUND:
      MotionEventSound(event);
      break;
    case NMotionEvent::MOTION_EVENT_TYPE_FLY:
      MotionEventFly(event);
      break;
    case NMotionEvent::MOTION_EVENT_TYPE_CHARACTER_SHOW:
      MotionEventCharacterShow(event);
      break;
    case NMotionEvent::MOTION_EVENT_TYPE_CHARACTER_HIDE:
      MotionEventCharacterHide(event);
      break;
    case NMotionEvent::MOTION_EVENT_TYPE_WARP:
      MotionEventWarp(event);
      break;
    case NMotionEvent::MOTION_EVENT_TYPE_EFFECT_TO_TARGET:
      MotionEventEffectToTarget(event);
      break;
    default:
      break;
  }
}

void CActorInstance::MotionEventEffect(const NMotionEvent::SMotionEventData& base) {
  // The static_cast below is valid only for this event type, so the type is checked here as well
  // as in the switch.
  if (base.iType != NMotionEvent::MOTION_EVENT_TYPE_EFFECT) return;
  const auto& event = static_cast<const NMotionEvent::SMotionEventDataEffect&>(base);
  CEffectManager* effects = CEffectManager::InstancePtr();
  if (!effects) return;

  // The flags are tested in order of precedence: an independent effect ignores both attachment
  // flags, and following matters only together with attaching.
  if (event.isIndependent) {
    const uint32_t index = effects->CreateEffect(event.dwEffectIndex, {}, {});
    if (!effects->SelectEffectInstance(index)) return;
    // The actor's transform supplies the rotation, and its translation is replaced by the event
    // offset carried through that same transform. The offset therefore turns with the actor, while
    // the effect stays where it was placed when the actor moves on.
    Matrix4 placed = GetTransform();
    const Vector3 at = Vector3TransformCoord(event.v3EffectPosition, placed);
    placed.m[3][0] = at.x;
    placed.m[3][1] = at.y;
    placed.m[3][2] = at.z;
    effects->SetSelectedInstanceMatrix(placed);
    return;
  }
  if (event.isAttaching && event.isFollowing) {
    AttachEffect(PART_MAIN, event.strAttachingBoneName.c_str(), event.dwEffectIndex, &event.v3EffectPosition);
    return;
  }
  if (event.isAttaching) {
    int32_t bone = 0;
    Matrix4 placed;
    // Without the bone there is no place for the effect, so none is created.
    if (!GetBoneIndexByName(PART_MAIN, event.strAttachingBoneName.c_str(), &bone) ||
        !GetBoneMatrix(PART_MAIN, bone, &placed))
      return;
    // The offset goes into the bone matrix before the multiplication by the actor's transform, so
    // it is measured along the actor's axes and not the bone's. The result is computed once, so
    // the effect does not follow the bone afterwards.
    placed.m[3][0] += event.v3EffectPosition.x;
    placed.m[3][1] += event.v3EffectPosition.y;
    placed.m[3][2] += event.v3EffectPosition.z;
    placed = Matrix4Multiply(placed, GetTransform());
    const uint32_t index = effects->CreateEffect(event.dwEffectIndex, event.v3EffectPosition, {});
    if (effects->SelectEffectInstance(index)) effects->SetSelectedInstanceMatrix(placed);
    return;
  }
  // With neither flag set, the effect is still attached to the actor, but with no bone name.
  AttachEffect(PART_MAIN, nullptr, event.dwEffectIndex, &event.v3EffectPosition);
}

void CActorInstance::MotionEventAttack(const NMotionEvent::SMotionEventData& base) {
  if (base.iType != NMotionEvent::MOTION_EVENT_TYPE_ATTACK) return;
  const auto& event = static_cast<const NMotionEvent::SMotionEventDataAttack&>(base);
  // Opening a new area overwrites the previous one, so an actor has one splash area at a time.
  // Skill and motion key are copied from the playing node because that node may change before the
  // area expires.
  m_kSplashArea.send = static_cast<uint32_t>(event.isEnableHitProcess);
  m_kSplashArea.skill = m_kCurMotNode.skill;
  m_kSplashArea.motionKey = m_kCurMotNode.key;
  m_kSplashArea.endTime = GetLocalTime() + event.fDurationTime;
  // A pointer into the motion data is kept, not a copy, so that data must outlive the area.
  m_kSplashArea.event = &event;
  // Hit times recorded for the previous area must not carry over to this one.
  m_kSplashArea.hitTimes.clear();

  const std::vector<NRaceData::SSphereData>& spheres = event.CollisionData.sphereData;
  m_kSplashArea.spheres.resize(spheres.size());
  // Turns the sphere offsets by the actor's rotation. At rotation 0 the angle is 630 degrees,
  // giving s = -1 and c = 0, so a local offset of (10, 200) lands 10 lower in x and 200 higher in
  // y than the actor.
  const float theta = (630.0f - m_fcurRotation) * 0.017453292f;
  const float s = std::sin(theta);
  const float c = std::cos(theta);
  for (size_t i = 0; i < spheres.size(); ++i) {
    const Vector3& local = spheres[i].position;
    SMovingSphere& sphere = m_kSplashArea.spheres[i];
    sphere.position = {m_x3Position.x + s * local.x + c * local.y, m_x3Position.y + c * local.x - s * local.y,
                       m_x3Position.z + local.z};
    // Resizing keeps old elements, so the last position is reset too; otherwise the first movement
    // would reach back to where the previous area was.
    sphere.lastPosition = sphere.position;
    sphere.radius = spheres[i].radius;
  }
}

void CActorInstance::MotionEventSound(const NMotionEvent::SMotionEventData& base) {
  if (base.iType != NMotionEvent::MOTION_EVENT_TYPE_SOUND) return;
  const auto& event = static_cast<const NMotionEvent::SMotionEventDataSound&>(base);
  LogFormatLine("PLAY SOUND: %s", event.strSoundFileName.c_str());
  if (IActorSoundPlayer* player = IActorSoundPlayer::Get())
    player->PlaySound3D(m_x3Position.x, m_x3Position.y, m_x3Position.z, event.strSoundFileName.c_str(), 1);
}

void CActorInstance::MotionEventFly(const NMotionEvent::SMotionEventData& base) {
  if (base.iType != NMotionEvent::MOTION_EVENT_TYPE_FLY) return;
  const auto& event = static_cast<const NMotionEvent::SMotionEventDataFly&>(base);
  // Without a valid target nothing is launched and the handler is not told of a launch.
  if (!m_kFlyTarget.IsValidTarget()) return;

  Vector3 start = event.v3FlyPosition + CGraphicObjectInstance::GetPosition();
  if (event.isAttaching) {
    int32_t bone = 0;
    Matrix4 matrix;
    // If the bone cannot be found, the launch starts from the actor's position plus the event
    // offset.
    if (GetBoneIndexByName(PART_MAIN, event.strAttachingBoneName.c_str(), &bone) &&
        GetBoneMatrix(PART_MAIN, bone, &matrix))
      start = start + Vector3{matrix.m[3][0], matrix.m[3][1], matrix.m[3][2]};
  }

  if (CFlyingManager* flying = CFlyingManager::InstancePtr()) {
    if (CFlyingInstance* instance =
            flying->CreateFlyingInstance(event.dwFlyIndex, start, m_kFlyTarget, true)) {
      instance->SetEventHandler(m_pFlyEventHandler);
      instance->SetOwner(this);
      instance->SetSkillType(m_kCurMotNode.skill);
    }
  }
  // Stands outside the creation block, so the handler is told even when no flying instance was
  // made.
  if (m_pFlyEventHandler) m_pFlyEventHandler->OnLaunched(m_kCurMotNode.skill);
}

void CActorInstance::MotionEventCharacterShow(const NMotionEvent::SMotionEventData& base) {
  if (base.iType != NMotionEvent::MOTION_EVENT_TYPE_CHARACTER_SHOW) return;
  // Clearing the flag leaves __ShowAfterMotionEventHide nothing to undo at the next motion start.
  m_isHiddenByMotionEvent = 0;
  ClearEventHidden();
  SetAlphaValue(1.0f);
}

void CActorInstance::MotionEventCharacterHide(const NMotionEvent::SMotionEventData& base) {
  if (base.iType != NMotionEvent::MOTION_EVENT_TYPE_CHARACTER_HIDE) return;
  // The flag records that a motion event did the hiding. If the motion is replaced before its show
  // event comes, __StartMotion uses the flag to make the actor visible again.
  m_isHiddenByMotionEvent = 1;
  SetEventHidden();
  SetAlphaValue(0.0f);
}

void CActorInstance::MotionEventWarp(const NMotionEvent::SMotionEventData& base) {
  if (base.iType != NMotionEvent::MOTION_EVENT_TYPE_WARP) return;
  if (!m_kFlyTarget.IsValidTarget()) return;
  const Vector3 target = m_kFlyTarget.GetFlyTargetPosition();
  const Vector3 towards = Vector3Normalize(target - m_x3Position);
  // With the actor at x = 0 and the target at x = 1000, the stop is at x = 730. An actor already
  // nearer than the warp distance is moved back to it along the same line.
  const Vector3 stop = target - towards * kWarpDistance;
  IBackground* background = GetBackground();
  // The block test takes y with its sign reversed. Without a background the place counts as free;
  // a blocked place leaves the actor where it is, though it still turns to the target and the warp
  // is notified.
  const bool blocked =
      background && background->IsBlockedAt(static_cast<int32_t>(stop.x), static_cast<int32_t>(-stop.y));
  if (!blocked) SetPosition(stop);
  LookAt(target.x, target.y);
  NotifyWarp();
}

void CActorInstance::MotionEventEffectToTarget(const NMotionEvent::SMotionEventData& base) {
  if (base.iType != NMotionEvent::MOTION_EVENT_TYPE_EFFECT_TO_TARGET) return;
  const auto& event = static_cast<const NMotionEvent::SMotionEventDataEffectToTarget&>(base);
  CEffectManager* effects = CEffectManager::InstancePtr();
  if (!effects) return;

  // Handled before the target check because it uses the fishing position and needs no fly target.
  // An id of -1 means no effect; an earlier one is deactivated first, since its id is about to be
  // overwritten. __StartMotion removes the effect when the next motion starts.
  if (event.isFishingEffect) {
    if (m_iFishingEffectID != -1)
      effects->DeactivateEffectInstance(static_cast<uint32_t>(m_iFishingEffectID));
    m_iFishingEffectID =
        static_cast<int32_t>(effects->CreateEffect(event.dwEffectIndex, m_v3FishingPosition, {}));
    return;
  }
  if (!m_kFlyTarget.IsValidTarget()) return;
  if (event.isFollowing && m_kFlyTarget.IsObject()) {
    // A target object that is not an actor gives null here and falls through to the effect placed
    // at the target's position.
    if (auto* actor = dynamic_cast<CActorInstance*>(m_kFlyTarget.GetFlyTarget())) {
      actor->AttachEffect(PART_MAIN, nullptr, event.dwEffectIndex, &event.v3EffectPosition);
      return;
    }
  }
  effects->CreateEffect(event.dwEffectIndex, m_kFlyTarget.GetFlyTargetPosition() + event.v3EffectPosition,
                        {});
}

void CActorInstance::PlayMotionSounds(bool throttle) {
  // Tested again because the events of the same frame run just before this and may have left the
  // actor without motion data.
  if (!m_pkCurRaceMotionData) return;
  if (IActorSoundPlayer* player = IActorSoundPlayer::Get())
    player->PlayFrameSounds(m_x3Position, m_kCurMotNode.currentFrame,
                            m_pkCurRaceMotionData->GetSoundInstances(), throttle);
}
