// Emotions, emoticons and fishing: icons above the head, single motions played after the current one,
// and the fishing sequence from the cast to the catch.
#include <cmath>

#include "character/CharacterServices.h"
#include "character/InstanceBase.h"
#include "core/ErrorLog.h"

namespace {

// Plays emoticons and motions on the actor, and finds the water a character can fish in. The
// fishing calls build on each other: FindFishingRotation yields a direction with water in reach,
// StartFishing turns that way, fixes the float's point and leaves a waiting loop running, and the
// remaining calls play a reaction or an ending. A reaction returns to the fishing loop, an ending
// to the normal wait motion.
constexpr float kFishingDistance = 600.0f;
constexpr float kEmotionDegreesToRadians = 3.141592f / 180.0f;
constexpr uint8_t kWaterAttribute = 2;

// Zero degrees points along +y and 90 along +x, so 600 units at 90 degrees add 600 to x. The
// height is kept.
Vector3 PointAlong(const Vector3& from, float degrees, float distance) {
  const float radians = degrees * kEmotionDegreesToRadians;
  return {from.x + distance * std::sin(radians), from.y + distance * std::cos(radians), from.z};
}

}  // namespace

// ---- Emoticons ----

void CInstanceBase::SetEmoticon(uint32_t emoticon) {
  if (emoticon >= kEmoticonCount) {
    SysErrFormat("CInstanceBase[VID:%d]::SetEmoticon(eEmoticon:%d<EMOTICON_NUM:%d, isVisible=%d)",
                 int(GetVirtualID()), int(emoticon), int(kEmoticonCount), int(IsPossibleEmoticon()));
    return;
  }
  // Too soon after the last emoticon nothing is shown, and the time is not renewed, so repeated
  // tries do not lengthen the wait.
  if (!IsPossibleEmoticon()) return;
  if (const SEffectEntry* entry = GetRegisteredEffect(EFFECT_EMOTICON + emoticon); entry && entry->effectId) {
    // Lifts the icon by the height of the race, so it appears above the head and not at the feet.
    const Vector3 raise{0.0f, 0.0f, m_GraphicThingInstance.GetRaceHeight()};
    m_GraphicThingInstance.AttachEffect(PART_MAIN, nullptr, entry->effectId, &raise);
  }
  m_dwEmoticonTime = ICharacterClock::Get().GetMSec();
}

bool CInstanceBase::IsPossibleEmoticon() const {
  // At least 1000 ms must have passed: after an emoticon at 5000, 5999 is refused and 6000 is
  // accepted. A refusal is also written to the error log.
  if (ICharacterClock::Get().GetMSec() - m_dwEmoticonTime > 999) return true;
  SysErrFormat("XJTimer_GetMSec() - m_dwEmoticonTime");
  return false;
}

// ---- Motions ----

void CInstanceBase::ActEmotion(uint32_t motion) { PushOnceMotion(motion, 0.1f, 1.0f); }

void CInstanceBase::PushOnceMotion(uint32_t motion, float blend, float speed) {
  // The cast keeps only the low 16 bits, so the motion index must fit in them.
  m_GraphicThingInstance.PushOnceMotion(static_cast<uint16_t>(motion), blend, speed);
}

void CInstanceBase::PushLoopMotion(uint32_t motion, float blend, float speed) {
  m_GraphicThingInstance.PushLoopMotion(static_cast<uint16_t>(motion), blend, speed);
}

void CInstanceBase::SetLoopMotion(uint32_t motion, float blend, float speed) {
  m_GraphicThingInstance.SetLoopMotion(static_cast<uint16_t>(motion), blend, speed);
}

// ---- Fishing ----

bool CInstanceBase::FindFishingRotation(float* rotation) {
  const Vector3 own = GetPixelPosition();
  const float facing = GetRotation();
  ICharacterMap& map = ICharacterMap::Get();
  for (float offset = 0.0f; offset <= 180.0f; offset += 10.0f) {
    for (float candidate : {facing + offset, facing - offset}) {
      const Vector3 p = PointAlong(own, candidate, kFishingDistance);
      if (map.IsAttrOn(p.x, p.y, kWaterAttribute)) {
        // A null pointer is allowed for callers that only ask whether there is water. The angle is
        // not wrapped, so it can be negative or above 360.
        if (rotation) *rotation = std::trunc(candidate);
        return true;
      }
    }
  }
  return false;
}

void CInstanceBase::StartFishing(float rotation) {
  m_GraphicThingInstance.BlendRotation(rotation, 0.1f);
  Vector3 point =
      PointAlong(GetPixelPosition(), m_GraphicThingInstance.GetTargetRotation(), kFishingDistance);
  float water = 0.0f;
  // Where the map reports no water height, the point stays at the character's own height.
  point.z = ICharacterMap::Get().GetWaterHeight(point.x, point.y, &water) ? water : GetPixelPosition().z;
  // The actor keeps the point where its effects are drawn: world coordinates.
  m_GraphicThingInstance.SetFishingPosition(Vector3{point.x, -point.y, point.z});
  m_GraphicThingInstance.PushOnceMotion(MOTION_FISHING_THROW, 0.1f, 1.0f);
  // Queued behind the throw, so the loop takes over when the throw ends.
  m_GraphicThingInstance.PushLoopMotion(27, 0.1f, 1.0f);
}

void CInstanceBase::StopFishing() {
  // Intercepts instead of queueing, because the fishing loop would otherwise have to give way
  // first.
  m_GraphicThingInstance.InterceptOnceMotion(28, 0.1f);
  m_GraphicThingInstance.PushLoopMotion(MOTION_WAIT, 0.1f, 1.0f);
}

// Queues the reaction and then the fishing loop again, so fishing goes on until one of the ending
// calls.
void CInstanceBase::FishingReact() {
  m_GraphicThingInstance.PushOnceMotion(29, 0.1f, 1.0f);
  m_GraphicThingInstance.PushLoopMotion(27, 0.1f, 1.0f);
}

void CInstanceBase::FishingSuccess() {
  m_GraphicThingInstance.InterceptOnceMotion(30, 0.1f);
  m_GraphicThingInstance.PushLoopMotion(MOTION_WAIT, 0.1f, 1.0f);
}

void CInstanceBase::FishingFail() {
  // Same sequence as the other two endings; only the motion played before the return to waiting
  // differs.
  m_GraphicThingInstance.InterceptOnceMotion(MOTION_FISHING_FAIL, 0.1f);
  m_GraphicThingInstance.PushLoopMotion(MOTION_WAIT, 0.1f, 1.0f);
}
