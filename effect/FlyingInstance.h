#pragma once
// One projectile in flight: launched from a fly script towards a target, it flies by explicit
// integration once per update, can home in on a moving target, tests what it hits, bursts into the
// script's bomb effect and carries effect instances (each optionally with a tail) along its path.
#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "core/MathHelpers.h"
#include "core/Pool.h"
#include "effect/FlyTarget.h"

class CFlyingData;
class CFlyTrace;
class IFlyingActor;

// What the launching code hears about its projectile; every notification does nothing by default.
class IFlyEventHandler {
 public:
  virtual ~IFlyEventHandler() = default;
  // An actor's intercepted motion will launch a projectile.
  virtual void OnFlyTargetChosen() {}
  // A motion event launched the projectile.
  virtual void OnLaunched(uint32_t /*skillType*/) {}
  virtual void OnRangeExhausted() {}
  virtual void OnBackgroundHit() {}
  virtual void OnOtherActorHit(uint32_t /*skillType*/, uint32_t /*virtualId*/) {}
  virtual void OnTargetHit(uint32_t /*skillType*/) {}
};

// Quaternions are (x, y, z, w); "a then b" is the rotation a followed by b.
Vector4 QuaternionThen(const Vector4& a, const Vector4& b);
Vector3 QuaternionRotate(const Vector3& v, const Vector4& q);
// Roll about z, then pitch about x, then yaw about y; radians.
Vector4 QuaternionYawPitchRoll(float yaw, float pitch, float roll);
Vector4 QuaternionAxisAngle(const Vector3& unitAxis, float angle);

class CFlyingInstance {
 public:
  struct SAttachedEffect {
    uint32_t attachIndex;
    uint32_t effectIndex;  // 0 when the effect could not be made
    CFlyTrace* tail;
  };

  CFlyingInstance();
  virtual ~CFlyingInstance();
  CFlyingInstance(const CFlyingInstance&) = delete;
  CFlyingInstance& operator=(const CFlyingInstance&) = delete;

  void Start(const CFlyingData* data, const Vector3& start, const CFlyTarget& target, bool hitNotify);
  void Launch(const CFlyingData* data, const Vector3& start);
  void SetTarget(const CFlyTarget& target);
  void AimAt(CFlyTarget& target);
  // One step; false once the projectile is finished.
  bool Update();
  void Render();
  void Release();

  void SetEventHandler(IFlyEventHandler* handler) { m_handler = handler; }
  void SetOwner(const IFlyingActor* owner) { m_owner = owner; }
  void SetSkillType(uint32_t skillType) { m_skillType = skillType; }
  void SetID(uint32_t id) { m_id = id; }

  const Vector3& GetPosition() const { return m_position; }
  const Vector3& GetVelocity() const { return m_velocity; }
  const CFlyTarget& GetTarget() const { return m_target; }
  const std::vector<SAttachedEffect>& GetAttachedEffects() const { return m_attached; }

  static CFlyingInstance* New();
  static void Delete(CFlyingInstance* instance);
  static void ClearPool();

 private:
  void Reset();
  void TurnTo(const Vector3& direction);
  void SteerTowards(const Vector3& point);
  void SpawnAttachments();
  void DropAttachments();
  void PlaceAttachments(float dt);
  void SpawnBombEffect();
  void Finish(bool withBomb);
  // After a hit: with a pierce left the projectile bursts and flies on (true), else it ends in its burst.
  bool PierceOrFinish();
  SMovingSphere SweptFrom(const Vector3& old, float radius) const;
  const IFlyingActor* FindActorHit(const Vector3& old, float radius) const;
  bool HitsBackground(const Vector3& old, float radius) const;

  uint32_t m_id = 0;
  const CFlyingData* m_data = nullptr;
  Vector4 m_orientation;
  // Effect-clock milliseconds; differences are taken before turning them into seconds.
  uint32_t m_startMSec = 0;
  uint32_t m_lastUpdateMSec = 0;
  bool m_alive = false;
  bool m_hitNotify = false;
  int32_t m_piercesLeft = 0;
  uint32_t m_skillType = 0;
  Vector3 m_position;
  Vector3 m_velocity;
  Vector3 m_launchVelocity;
  Vector3 m_acceleration;
  float m_remainingRange = 0.0f;
  CFlyTarget m_target;
  Vector4 m_spin;
  std::vector<SAttachedEffect> m_attached;
  IFlyEventHandler* m_handler = nullptr;
  const IFlyingActor* m_owner = nullptr;
  uint32_t m_targetReached = 0;
  std::set<const IFlyingActor*> m_actorsHit;

  static CDynamicPool<CFlyingInstance> ms_pool;
};
