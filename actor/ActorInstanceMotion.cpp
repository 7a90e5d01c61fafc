// Motion playback of the actor: which motion plays, its variants, the queue that chains motions with
// blending, loop sections, held final poses, death, and the questions the game asks about the playing
// motion. The thing instance blends the animations; the actor decides what plays and for how long.
#include <cmath>

#include "actor/ActorInstance.h"
#include "actor/ModelThing.h"
#include "actor/RaceDefinition.h"
#include "actor/RaceMotionData.h"
#include "core/ErrorLog.h"
#include "core/Random.h"
#include "effect/EffectManager.h"
#include "effect/FlyingInstance.h"

namespace {

// A key holds the mode in its top 8 bits, the motion in the next 16 and the variant in the lowest
// 8. For example, 0x02000105 is mode 2, motion 1, variant 5.
uint16_t MotionOfKey(uint32_t key) { return static_cast<uint16_t>((key >> 8) & 0xFFFF); }
uint16_t ModeOfKey(uint32_t key) { return static_cast<uint16_t>(key >> 24); }

bool InRange(uint32_t value, uint32_t low, uint32_t high) { return value >= low && value <= high; }

// The motions that __StartMotion refuses to a moving actor other than the main one.
bool IsDamageOrKnockDownIndex(uint16_t motion) {
  return motion == MOTION_DAMAGE || motion == MOTION_DAMAGE_FLYING || motion == MOTION_DAMAGE_BACK ||
         motion == MOTION_DAMAGE_FLYING_BACK;
}

bool IsStandUpIndex(uint16_t motion) { return motion == MOTION_STAND_UP || motion == MOTION_STAND_UP_BACK; }

// Frames of a motion at 60 per second, truncated; a duration that gives no frame count gives 0.
uint32_t FrameCountOf(float duration) {
  const float frames = duration * 60.0f;
  // The negated comparison also catches NaN. The upper bound is the largest float below 2^32,
  // which keeps the conversion within the range of uint32_t. A duration of 0.99 gives 59.4 and so
  // 59 frames.
  if (!(frames >= 0.0f) || frames >= 4294967040.0f) return 0;
  return static_cast<uint32_t>(frames);
}

}  // namespace

// ---- Starting motions ----

uint32_t CActorInstance::__StartMotion(const SMotionStart& node) {
  // Returns the key really started, with its variant filled in, or 0 if the motion is refused.
  // Callers must pass the returned key on to __BeginMotionNode, since variants may differ in
  // length. Until the new data is bound further down, the questions about the motion data still
  // describe the old motion, and the notifications depend on that.
  uint32_t key = node.key;
  const uint16_t motion = MotionOfKey(key);

  const std::vector<CRaceData::SMotion>* variants = nullptr;
  if (m_pkCurRaceData && m_pkCurRaceData->GetMotionVectorPointer(ModeOfKey(key), motion, &variants) &&
      variants->size() > 1) {
    // Percentages are subtracted until the roll falls below 0. With variants of 60 and 40, a roll
    // of 75 goes to 15 and then to -25, which picks variant 1. If the percentages add up to less
    // than the roll needs, the key keeps the variant it came with.
    int32_t roll = RandomNumber() % 100;
    for (size_t i = 0; i < variants->size(); ++i) {
      roll -= (*variants)[i].byPercentage;
      if (roll < 0) {
        key = (key & 0xFFFFFF00u) | static_cast<uint8_t>(i);
        break;
      }
    }
  }

  // A dead actor may still be thrown about or play its death, but nothing else. Returning here
  // leaves the playing motion's data and the notifications untouched.
  if (m_isDead && motion != MOTION_DAMAGE_FLYING && motion != MOTION_DAMAGE_FLYING_BACK && motion != MOTION_DEAD &&
      motion != MOTION_DEAD_BACK)
    return 0;

  // Asks about the motion being replaced, so it has to run before the new data is bound.
  if (IsSkillMotion() ||
      (m_pkCurRaceMotionData && m_pkCurRaceMotionData->GetMotionType() == CRaceMotionData::MOTION_TYPE_STAND_UP))
    NotifyStop();

  if (IsMovingMotion()) {
    if (IsDamageOrKnockDownIndex(motion) && !m_isMain) {
      LogLineAtLevel(0, "Only MainActor can receive damage when moving");
      return 0;
    }
    // Going on to walk, run or skill 137 continues the movement; any other motion ends it.
    if (motion != MOTION_WALK && motion != MOTION_RUN && node.skill != 137) NotifyStop();
  } else if (motion == MOTION_RUN || node.skill == 137) {
    NotifyStartMove();
  }

  // The replaced motion may have hidden the actor and been cut off before its show event.
  __ShowAfterMotionEventHide();

  if (m_iFishingEffectID != -1) {
    if (CEffectManager* effects = CEffectManager::InstancePtr())
      effects->DeactivateEffectInstance(static_cast<uint32_t>(m_iFishingEffectID));
    // The id is reset even without an effect manager, so a stale id is not deactivated later.
    m_iFishingEffectID = -1;
  }

  if (m_pkHorse) {
    // Death is switched to without a blend time; other motions blend in.
    if (motion == MOTION_DEAD)
      ChangeMotion(key, node.once, node.speed);
    else
      SetMotion(key, node.blendTime, node.once, node.speed);
    CActorInstance& horse = *m_pkHorse;
    // The horse plays the same motion and variant in its own mode: key 0x0B000301 with horse mode
    // 2 becomes 0x02000301.
    const uint32_t horseKey = (key & 0x00FFFFFFu) | (uint32_t(uint8_t(horse.m_wcurMotionMode)) << 24);
    horse.SetMotion(horseKey, node.blendTime, node.once, node.speed);
    // The horse does not pass through __StartMotion, so its data pointer and frame counters are
    // set here by hand. Without them its frame events would run on the old motion's counts.
    if (horse.m_pkCurRaceData && horse.m_pkCurRaceData->GetMotionDataPointer(horseKey, &horse.m_pkCurRaceMotionData)) {
      horse.m_kCurMotNode.loopType = node.once ? MOTION_LOOP_ONCE : MOTION_LOOP_LOOP;
      horse.m_kCurMotNode.frameCount = FrameCountOf(horse.GetMotionDuration(horseKey));
      horse.m_kCurMotNode.currentFrame = 0;
      horse.m_kCurMotNode.frameFraction = 0.0f;
      horse.m_kCurMotNode.key = horseKey;
    } else {
      horse.m_pkCurRaceMotionData = nullptr;
    }
  } else {
    SetMotion(key, node.blendTime, node.once, node.speed);
  }

  // Traces of the old motion end here, and come back below only if the new motion has attacking
  // data.
  __TurnOffWeaponTraces();

  if (!m_pkCurRaceData || !m_pkCurRaceData->GetMotionDataPointer(key, &m_pkCurRaceMotionData)) {
    SysErrFormat("Failed to bind motion.");
    // The animation is already playing at this point, so the key is still returned and callers
    // carry on. With null data there are no events or frame sounds, and the type questions answer
    // false.
    m_pkCurRaceMotionData = nullptr;
    m_dwcurComboIndex = 0;
    return key;
  }

  // Needs the newly bound data. __BeginMotionNode leaves this count alone, so ClearMotionQueue,
  // which zeroes it, has to run before __StartMotion and not after.
  m_kCurMotNode.loopCount = __GetLoopCount();
  if (m_pkCurRaceMotionData->HasAttackingData()) {
    __TurnOnWeaponTraces();
    // Hits recorded by the previous attack must not count for this one.
    m_HitDataMap.clear();
  }
  // A combo survives only into a motion that itself takes combo input.
  if (m_dwcurComboIndex != 0 && !m_pkCurRaceMotionData->HasComboInput()) m_dwcurComboIndex = 0;
  return key;
}

// Fills the node once __StartMotion has accepted the motion. Speed shortens the end time but not
// the frame count: a duration of 2 at speed 2 ends 1 second after the start and still has 120
// frames, which are passed twice as fast. An endless motion gets end time 0, which
// ProcessMotionQueue sees as already past.
void CActorInstance::__BeginMotionNode(int32_t loopType, uint32_t key, double start, float speed, uint32_t skill,
                                       bool endless) {
  const float duration = GetMotionDuration(key);
  m_kCurMotNode.loopType = loopType;
  m_kCurMotNode.key = key;
  m_kCurMotNode.currentFrame = 0;
  m_kCurMotNode.frameFraction = 0.0f;
  m_kCurMotNode.startTime = start;
  m_kCurMotNode.endTime = endless ? 0.0 : start + duration / speed;
  m_kCurMotNode.skill = skill;
  m_kCurMotNode.speed = speed;
  m_kCurMotNode.frameCount = FrameCountOf(duration);
}

// A count of -1 repeats the loop section without end; ProcessMotionQueue does the counting.
int32_t CActorInstance::__GetLoopCount() const {
  return m_pkCurRaceMotionData ? m_pkCurRaceMotionData->GetLoopCount() : 0;
}

void CActorInstance::__ShowAfterMotionEventHide() {
  // Hiding that did not come from a motion event is left alone.
  if (!m_isHiddenByMotionEvent) return;
  m_isHiddenByMotionEvent = 0;
  ClearEventHidden();
  SetAlphaValue(1.0f);
}

// Replaces whatever plays and whatever is queued. Missing race data or an unknown motion returns
// before anything is changed, but a refusal by __StartMotion comes after the queue has been
// cleared.
bool CActorInstance::InterceptMotion(int32_t loopType, uint16_t motion, float blendTime, uint32_t skill, float speed) {
  if (!m_pkCurRaceData) {
    SysErrFormat("CActorInstance::InterceptMotion(iMotionType=%d, wMotion=%d, fBlendTime=%f) - m_pkCurRaceData=NULL",
                 loopType, motion, blendTime);
    return false;
  }
  uint32_t key = 0;
  if (!m_pkCurRaceData->GetMotionKey(m_wcurMotionMode, motion, &key)) {
    SysErrFormat("CActorInstance::InterceptMotion(iLoopType=%d, wMotionMode=%d, wMotion=%d, fBlendTime=%f) - "
                 "GetMotionKey(m_wcurMotionMode=%d, wMotion=%d, &MotionKey) ERROR",
                 loopType, m_wcurMotionMode, motion, blendTime, m_wcurMotionMode, motion);
    return false;
  }

  // Must come before __StartMotion, because it turns off the weapon traces and zeroes the loop
  // count that the start sets up.
  ClearMotionQueue();
  const int32_t once = loopType == static_cast<int32_t>(MOTION_LOOP_ONCE) ? 1 : 0;
  const uint32_t started = __StartMotion({key, speed, blendTime, once, skill});
  if (!started) return false;

  // Asked after the start, so it concerns the events of the new motion: a projectile, a warp or an
  // effect at the target needs the chosen target.
  if (m_pFlyEventHandler && !HasNoSpecialMotionEvent()) m_pFlyEventHandler->OnFlyTargetChosen();
  __BeginMotionNode(loopType, started, GetLocalTime(), speed, skill, false);
  return true;
}

bool CActorInstance::InterceptOnceMotion(uint16_t motion, float blendTime, uint32_t skill, float speed) {
  return InterceptMotion(MOTION_LOOP_ONCE, motion, blendTime, skill, speed);
}

bool CActorInstance::InterceptLoopMotion(uint16_t motion, float blendTime) {
  return InterceptMotion(MOTION_LOOP_LOOP, motion, blendTime, 0, 1.0f);
}

bool CActorInstance::SetLoopMotion(uint16_t motion, float blendTime, float speed) {
  if (!m_pkCurRaceData) {
    SysErrFormat("CActorInstance::SetLoopMotion(dwMotion=%d, fBlendTime=%f, fSpeedRatio=%f)", motion, blendTime, speed);
    return false;
  }
  uint32_t key = 0;
  if (!m_pkCurRaceData->GetMotionKey(m_wcurMotionMode, motion, &key)) {
    // A mode without a walk motion uses its run instead.
    if (motion == MOTION_WALK && m_pkCurRaceData->GetMotionKey(m_wcurMotionMode, MOTION_RUN, &key)) {
      motion = MOTION_RUN;
    } else {
      SysErrFormat("CActorInstance::SetLoopMotion(dwMotion=%d, fBlendTime=%f, fSpeedRatio=%f) - "
                   "GetMotionKey(m_wcurMotionMode=%d, dwMotion=%d, &MotionKey) ERROR",
                   motion, blendTime, speed, m_wcurMotionMode, motion);
      return false;
    }
  }

  ClearMotionQueue();
  const uint32_t started = __StartMotion({key, speed, blendTime, 0, 0});
  if (!started) return false;
  // A loop started here has no end time: a wait is rolled again in its first update.
  __BeginMotionNode(MOTION_LOOP_LOOP, started, GetLocalTime(), speed, 0, true);
  return true;
}

// True means that the current mode has the motion. AddMotionToQueue may still drop it, when the
// animation is missing or the queue is full.
bool CActorInstance::PushOnceMotion(uint16_t motion, float blendTime, float speed) {
  uint32_t key = 0;
  if (!m_pkCurRaceData || !m_pkCurRaceData->GetMotionKey(m_wcurMotionMode, motion, &key)) return false;
  AddMotionToQueue(MOTION_LOOP_ONCE, key, blendTime, speed);
  return true;
}

bool CActorInstance::PushLoopMotion(uint16_t motion, float blendTime, float speed) {
  uint32_t key = 0;
  if (!m_pkCurRaceData || !m_pkCurRaceData->GetMotionKey(m_wcurMotionMode, motion, &key)) return false;
  AddMotionToQueue(MOTION_LOOP_LOOP, key, blendTime, speed);
  return true;
}

void CActorInstance::AddMotionToQueue(int32_t loopType, uint32_t key, float blendTime, float speed) {
  if (!CheckMotionThingKey(key)) {
    SysErrFormat(" Error - Not found want to using motion : %d", MotionOfKey(key));
    return;
  }
  // A full queue drops the new entry without a message, and the entries already waiting keep their
  // times.
  if (!m_queuedMotionBound.Admits(m_MotionDeque.size())) return;
  SReservingMotionNode entry;
  if (!m_MotionDeque.empty()) {
    const SReservingMotionNode& last = m_MotionDeque.back();
    // Each entry overlaps the one before it by its blend time: if the last starts at 10 and lasts
    // 2, a blend of 0.5 starts this one at 11.5.
    entry.startTime = last.startTime + last.duration - blendTime;
  } else if (m_kCurMotNode.loopType == MOTION_LOOP_ONCE) {
    // A motion played once has a known end to blend into. Any other motion gives way at once, in
    // the branch below.
    entry.startTime = m_kCurMotNode.endTime - blendTime;
  } else {
    entry.startTime = GetLocalTime();
  }
  entry.loopType = loopType;
  entry.blendTime = blendTime;
  entry.duration = GetMotionDuration(key);
  entry.speed = speed;
  entry.key = key;
  m_MotionDeque.push_back(entry);
}

// Resets the counters but keeps the key, the start and end times and the bound motion data, so
// __StartMotion can still ask what was playing. Swapping with an empty deque also releases its
// storage, which clear() need not do.
void CActorInstance::ClearMotionQueue() {
  __TurnOffWeaponTraces();
  std::deque<SReservingMotionNode>().swap(m_MotionDeque);
  m_kCurMotNode.currentFrame = 0;
  m_kCurMotNode.frameCount = 0;
  m_kCurMotNode.skill = 0;
  m_kCurMotNode.frameFraction = 0.0f;
  m_kCurMotNode.loopCount = 0;
  m_kCurMotNode.loopType = MOTION_LOOP_NONE;
}

void CActorInstance::ResetToWaitMotion(float blendTime) {
  // SetLoopMotion clears the queue as well, but not when it fails early; clearing here drops the
  // queue in that case too.
  ClearMotionQueue();
  SetLoopMotion(MOTION_WAIT, blendTime, 1.0f);
}

void CActorInstance::LoopMovingMotion() { SetLoopMotion(m_isWalking ? MOTION_WALK : MOTION_RUN, 0.15f, m_fMovSpd); }

void CActorInstance::SetWalkMode() {
  m_isWalking = 1;
  // Changes the playing motion only if the actor is running; otherwise the mode applies from the
  // next LoopMovingMotion.
  if (GetCurrentMotionIndex() == MOTION_RUN) SetLoopMotion(MOTION_WALK, 0.15f, m_fMovSpd);
}

void CActorInstance::SetRunMode() {
  m_isWalking = 0;
  if (GetCurrentMotionIndex() == MOTION_WALK) SetLoopMotion(MOTION_RUN, 0.15f, m_fMovSpd);
}

void CActorInstance::SetMovingSpeed(float speed) {
  // An unchanged speed returns early so that the moving motion is not restarted for nothing.
  if (speed == m_fMovSpd) return;
  m_fMovSpd = speed;
  if (IsMovingMotion()) {
    // Going through the wait motion lets __StartMotion see the old movement end before the motion
    // starts again at the new speed.
    ResetToWaitMotion(0.15f);
    LoopMovingMotion();
  }
}

// A polymorphed actor stays in the general mode whatever is asked for.
void CActorInstance::SetMotionMode(uint16_t mode) { m_wcurMotionMode = IsPoly() ? static_cast<uint16_t>(MOTION_MODE_GENERAL) : mode; }

bool CActorInstance::IsBowMode() const {
  return m_wcurMotionMode == MOTION_MODE_BOW || m_wcurMotionMode == MOTION_MODE_HORSE_BOW;
}

bool CActorInstance::IsHandMode() const {
  return m_wcurMotionMode == MOTION_MODE_GENERAL || m_wcurMotionMode == MOTION_MODE_HORSE;
}

bool CActorInstance::IsTwoHandMode() const { return m_wcurMotionMode == MOTION_MODE_TWOHAND_SWORD; }

// Gives the length at normal speed. Failure gives 0, which makes the frame count 0, and
// __UpdateMotionEventFrames then runs no frames outside attack motions.
float CActorInstance::GetMotionDuration(uint32_t key) const {
  CGraphicThing* thing = nullptr;
  if (!GetMotionThingPointer(key, &thing)) {
    SysErrFormat("CActorInstance::GetMotionDuration - Cannot get motion: %d / %d", ModeOfKey(key), MotionOfKey(key));
    return 0.0f;
  }
  if (thing->GetMotionCount() == 0) return 0.0f;
  CGrannyMotion* motion = thing->GetMotionPointer(0);
  return motion ? motion->GetDuration() : 0.0f;
}

// Time within the motion itself, comparable with its unscaled duration: 2 seconds after the start
// at speed 1.5 this gives 3.
float CActorInstance::GetMotionElapsed() const {
  return static_cast<float>((GetLocalTime() - m_kCurMotNode.startTime) * m_kCurMotNode.speed);
}

// ---- Per frame ----

void CActorInstance::UpdateMotion(bool playerCharacter) {
  // The order matters: due frame events run first, then the end of the motion is judged, and last
  // the queue is started. A wait motion pushed by the second step can thus begin in the same
  // update.
  __UpdateMotionEventFrames(playerCharacter);
  ProcessMotionQueue();
  __ProcessQueuedMotion();
}

void CActorInstance::UpdateMotionEventsOnly() {
  __UpdateMotionEventFrames(false);
  // The queue is not processed on this path, so the wrap that ProcessMotionQueue would do is done
  // here.
  if (m_kCurMotNode.loopType == MOTION_LOOP_LOOP && m_kCurMotNode.currentFrame >= m_kCurMotNode.frameCount)
    m_kCurMotNode.currentFrame = 0;
}

void CActorInstance::__UpdateMotionEventFrames(bool playerCharacter) {
  // A reference to the member, so when an event starts another motion, the loops below see its new
  // counters at once.
  SCurrentMotionNode& node = m_kCurMotNode;
  const bool throttle = !playerCharacter;

  if (IsInAttackMotion()) {
    // Frames come from the elapsed motion time: 0.5 gives a target of 30, and frames 0 to 29 are
    // run if none has been yet.
    const float target = GetMotionElapsed() * 60.0f;
    // Frames follow the clock exactly so that no hit frame is skipped.
    while (target > 0.0f && static_cast<float>(node.currentFrame) < std::floor(target)) {
      ProcessMotionEvents();
      PlayMotionSounds(throttle);
      ++node.currentFrame;
    }
    return;
  }

  // The frame count is a divisor below, so 0 must not get past this point.
  if (!m_pkCurRaceMotionData || node.frameCount == 0) return;
  const float elapsed = GetSecondElapsed();
  if (!(elapsed > 0.0f)) return;

  // The unused part of a frame is carried over. At speed 1, an update of 0.025 gives 1.5 frames:
  // one step, with 0.5 kept, so the next such update makes two.
  const float frames = elapsed * 60.0f * node.speed + node.frameFraction;
  uint32_t steps = frames >= 0.0f ? static_cast<uint32_t>(frames) : 0;
  node.frameFraction = frames - static_cast<float>(steps);
  if (node.loopType == MOTION_LOOP_LOOP && steps > node.frameCount) {
    // After a long pause, whole rounds are skipped so that no frame runs more than once. With 30
    // frames, current frame 10 and 100 steps, it starts at (10 + 100 - 30) % 30 = 20 and runs 30
    // steps, ending where 100 single steps would have ended.
    node.currentFrame = (node.currentFrame + steps - node.frameCount) % node.frameCount;
    steps = node.frameCount;
  }
  for (uint32_t i = 0; i < steps; ++i) {
    if (node.currentFrame >= node.frameCount) {
      // A motion that does not loop stops at its frame count and its events do not repeat.
      if (node.loopType != MOTION_LOOP_LOOP) break;
      node.currentFrame = 0;
    }
    ProcessMotionEvents();
    PlayMotionSounds(throttle);
    ++node.currentFrame;
  }
}

void CActorInstance::ProcessMotionQueue() {
  SCurrentMotionNode& node = m_kCurMotNode;
  if (node.loopType == MOTION_LOOP_LOOP && node.currentFrame >= node.frameCount) node.currentFrame = 0;

  // A queued motion decides by its own start time when this one ends, and a dead actor keeps its
  // pose.
  if (m_isDead || !m_MotionDeque.empty()) return;

  const double now = GetLocalTime();
  if (m_pkCurRaceMotionData && m_pkCurRaceMotionData->HasLoop()) {
    const float loopStart = m_pkCurRaceMotionData->GetLoopStartTime();
    const float loopEnd = m_pkCurRaceMotionData->GetLoopEndTime();
    auto jumpBack = [&] {
      node.currentFrame = FrameCountOf(loopStart);
      // Moves the actor's own clock back, not just the frame. With a start at 100 and a section
      // from 0.5 to 1.5, passing 101.5 sets the clock to 100.5 and the frame to 30.
      SetLocalTime(node.startTime + loopStart);
    };
    // The count includes the pass already playing: 3 jumps back twice, going to 2 and then 1, and
    // then the motion runs on to its end.
    if (node.loopCount > 1 || node.loopCount == -1) {
      if (now - node.startTime > loopEnd) {
        jumpBack();
        if (node.loopCount != -1) --node.loopCount;
      }
      return;
    }
    // Every waiting target gets a pass of the loop section. The original target is kept aside and
    // restored when the motion ends; returning here keeps the motion from ending while targets
    // still wait.
    if (!m_kQue_kFlyTarget.empty()) {
      if (!m_kBackupFlyTarget.IsObject()) m_kBackupFlyTarget = m_kFlyTarget;
      if (now - node.startTime > loopEnd) {
        jumpBack();
        m_kFlyTarget = m_kQue_kFlyTarget.front();
        m_kQue_kFlyTarget.pop_front();
      }
      return;
    }
  }

  // Endless loops have end time 0, so they get past this check as soon as the local time is above
  // 0.
  if (!(now > node.endTime)) return;
  if (m_kBackupFlyTarget.IsValidTarget()) {
    m_kFlyTarget = m_kBackupFlyTarget;
    m_kBackupFlyTarget.Clear();
  }
  const uint16_t motion = GetCurrentMotionIndex();
  if (node.loopType == MOTION_LOOP_ONCE) {
    if (motion == MOTION_DAMAGE_FLYING || motion == MOTION_DAMAGE_FLYING_BACK || motion == MOTION_DEAD ||
        motion == MOTION_INTRO_SELECTED || motion == MOTION_INTRO_NOT_SELECTED) {
      // These motions hold their last pose. Moving the end time on by 3 means the pose is set
      // again only after that interval and not in every update.
      node.endTime += 3.0f;
      SetMotionAtEnd();
    } else {
      InterceptLoopMotion(MOTION_WAIT, 0.1f);
    }
  } else if (node.loopType == MOTION_LOOP_LOOP && motion == MOTION_WAIT) {
    // Pushing the wait motion again lets __StartMotion roll a new variant. Started from the queue
    // it gets a real end time, so the next roll comes after one full play.
    PushLoopMotion(MOTION_WAIT, 0.5f, 1.0f);
  }
}

void CActorInstance::__ProcessQueuedMotion() {
  if (m_MotionDeque.empty()) return;
  const double now = GetLocalTime();
  SReservingMotionNode& front = m_MotionDeque.front();
  if (now < front.startTime) return;

  const uint16_t motion = MotionOfKey(front.key);
  if (IsStandUpIndex(motion) && m_isFaint) {
    SetMotionAtEnd();
    // A fainted actor stays down. The whole queue is shifted by the same second, so the spacing
    // and overlaps between its entries are kept.
    for (SReservingMotionNode& entry : m_MotionDeque) entry.startTime += 1.0f;
    return;
  }

  // Copied because pop_front invalidates the reference to the front entry.
  const SReservingMotionNode entry = front;
  m_MotionDeque.pop_front();
  // The dead do not stand up, so whatever was to follow is dropped too and the pose is held.
  if (IsStandUpIndex(motion) && m_isDead) {
    ClearMotionQueue();
    SetMotionAtEnd();
    return;
  }

  const int32_t once = entry.loopType == static_cast<int32_t>(MOTION_LOOP_ONCE) ? 1 : 0;
  const uint32_t started = __StartMotion({entry.key, entry.speed, entry.blendTime, once, 0});
  // The entry is already off the queue, so a refused motion is dropped and not tried again.
  if (!started) return;
  // Counts from the planned start and not from now, so a late update does not push back the end of
  // the motion.
  __BeginMotionNode(entry.loopType, started, entry.startTime, entry.speed, 0, false);
}

// ---- Death ----

void CActorInstance::Die() {
  // A repeated call does nothing unless the actor is in a knock-down motion, which can still go
  // over into the death motion.
  if (m_isDead && !IsKnockDownMotion()) return;
  // Ends the movement while the actor still counts as alive: once m_isDead is set, __StartMotion
  // refuses the wait motion.
  if (IsMovingMotion()) ResetToWaitMotion(0.15f);
  m_fAdvancingRotation = m_fcurRotation;
  // With knock-down excluded, this leaves the case where a death motion already plays; setting the
  // flag is then enough and the motion is not restarted.
  if (!IsActorType2() && !IsKnockDownMotion() && IsDownOrDeadMotion()) {
    m_isDead = 1;
    return;
  }
  InterceptOnceMotion(MOTION_DEAD, 0.1f, 0, 1.0f);
  m_isDead = 1;
}

void CActorInstance::DieAtOnce() {
  Die();
  // Goes straight to the final pose, also when Die returned early.
  SetMotionAtEnd();
}

// ---- Questions about the playing motion ----

bool CActorInstance::IsSkillMotion() const {
  const uint16_t motion = GetCurrentMotionIndex();
  return InRange(motion, 33, 38) || InRange(motion, MOTION_SKILL, 304);
}

// Motions 33 to 38 count as action whether or not their loop can be cancelled. The other skill
// motions count only while it cannot.
bool CActorInstance::IsActionMotion() const {
  const uint16_t motion = GetCurrentMotionIndex();
  if (InRange(motion, 13, 21) || InRange(motion, 26, 31) || InRange(motion, 33, 38) || InRange(motion, 306, 324) ||
      InRange(motion, 326, 331) || InRange(motion, 343, 351))
    return true;
  return IsSkillMotion() && !IsLoopCancelEnabled();
}

bool CActorInstance::IsActingEmotion() const { return InRange(GetCurrentMotionIndex(), 309, 316); }

bool CActorInstance::IsFishingMotion() const {
  const uint16_t motion = GetCurrentMotionIndex();
  return m_pkCurRaceMotionData && (motion == 27 || motion == 29);
}

bool CActorInstance::IsMiningMotion() const {
  if (GetCurrentMotionIndex() == MOTION_DIG) return true;
  // A dig still waiting in the queue counts as mining too, so the answer does not drop out between
  // two strokes.
  for (const SReservingMotionNode& entry : m_MotionDeque)
    if (MotionOfKey(entry.key) == MOTION_DIG) return true;
  return false;
}

bool CActorInstance::IsLoopCancelEnabled() const {
  return m_pkCurRaceMotionData && m_pkCurRaceMotionData->IsLoopCancelEnabled();
}

bool CActorInstance::IsMovingMotion() const {
  return m_pkCurRaceMotionData && m_pkCurRaceMotionData->GetMotionType() == CRaceMotionData::MOTION_TYPE_MOVE;
}

bool CActorInstance::IsDamageMotion() const {
  return m_pkCurRaceMotionData && m_pkCurRaceMotionData->GetMotionType() == CRaceMotionData::MOTION_TYPE_DAMAGE;
}

bool CActorInstance::IsKnockDownMotion() const {
  return m_pkCurRaceMotionData && m_pkCurRaceMotionData->GetMotionType() == CRaceMotionData::MOTION_TYPE_KNOCKDOWN;
}

bool CActorInstance::IsDownOrDeadMotion() const {
  if (!m_pkCurRaceMotionData) return false;
  const uint32_t type = m_pkCurRaceMotionData->GetMotionType();
  return type == CRaceMotionData::MOTION_TYPE_KNOCKDOWN || type == CRaceMotionData::MOTION_TYPE_DEAD;
}

// Used by InterceptMotion to decide whether a chosen target is reported. One projectile, warp or
// target effect event anywhere in the motion is enough to make it false.
bool CActorInstance::HasNoSpecialMotionEvent() const {
  if (!m_pkCurRaceMotionData) return false;
  for (uint32_t i = 0; i < m_pkCurRaceMotionData->GetMotionEventDataCount(); ++i) {
    const NMotionEvent::SMotionEventData* event = nullptr;
    if (!m_pkCurRaceMotionData->GetMotionEventDataPointer(i, &event) || !event) continue;
    if (event->iType == NMotionEvent::MOTION_EVENT_TYPE_FLY || event->iType == NMotionEvent::MOTION_EVENT_TYPE_WARP ||
        event->iType == NMotionEvent::MOTION_EVENT_TYPE_EFFECT_TO_TARGET)
      return false;
  }
  return true;
}

// A skill motion blocks moving unless its data allows the loop to be cancelled.
bool CActorInstance::CanMove() const { return CanAct() && (!IsSkillMotion() || IsLoopCancelEnabled()); }

// Stricter than CanMove: the motion index must lie between wait and run, so a cancellable skill
// loop does not qualify.
bool CActorInstance::CanUseSkill() const {
  return CanAct() && !IsSkillMotion() && InRange(GetCurrentMotionIndex(), MOTION_WAIT, MOTION_RUN);
}

bool CActorInstance::CanStartAttack() const { return CanAct() && !IsActionMotion(); }

// Unlike CanStartAttack, this accepts motions 26 to 31, although IsActionMotion counts them as
// action.
bool CActorInstance::IsSkillUsableNow() const {
  return CanAct() && (InRange(GetCurrentMotionIndex(), 26, 31) || !IsSkillMotion() || IsLoopCancelEnabled());
}
