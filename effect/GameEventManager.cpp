#include "effect/GameEventManager.h"

#include "render/GraphicBase.h"

void CGameEventManager::ProcessEventScreenWaving(const Vector3& actorPosition, float duringTime, int32_t power,
                                                 int32_t affectingRange) {
  const float distanceSq = Vector3LengthSq(actorPosition - m_center);
  // Squared in 64 bits: a range past 46340 would overflow a 32-bit square.
  const int64_t range = affectingRange;
  const float rangeSq = static_cast<float>(range * range);
  if (distanceSq > rangeSq) return;
  CGraphicBase::SetCameraShake(duringTime, power);
}
