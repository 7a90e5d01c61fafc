#pragma once
// Game events that depend on the distance from the main character. Its one event, the screen waving of a
// motion, shakes the camera when the waving actor stands within the event's range of the centre.
#include <cstdint>

#include "core/MathHelpers.h"
#include "core/SafeNumbers.h"
#include "core/Singleton.h"

class CGameEventManager : public CSingleton<CGameEventManager> {
 public:
  CGameEventManager() = default;
  ~CGameEventManager() override = default;

  // Map coordinates: the centre is kept in world coordinates (y negated).
  // The centre stands within the world's bound; a coordinate that is no number keeps the one before.
  void SetCenterPosition(float x, float y, float z) {
    constexpr float kWorld = float(kWorldCoordinateLimit);
    m_center = {HoldInRange(x, -kWorld, kWorld, m_center.x), HoldInRange(-y, -kWorld, kWorld, m_center.y),
                HoldInRange(z, -kWorld, kWorld, m_center.z)};
  }
  const Vector3& GetCenterPosition() const { return m_center; }
  // A screen waving of the actor standing at the world position: shakes the camera for the duration
  // (seconds) with the power when the actor is within the affecting range of the centre.
  void ProcessEventScreenWaving(const Vector3& actorPosition, float duringTime, int32_t power,
                                int32_t affectingRange);
  void Update() {}

 private:
  Vector3 m_center;
};
