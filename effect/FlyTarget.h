#pragma once
// What a projectile flies at: a fixed point or an object that can move and vanish. Every target that
// points at an object is listed by that object, so the object can turn all of them into point targets at
// their last known position when it goes away. The list is threaded through the targets themselves:
// joining and leaving it cost the same however many targets aim at the object, and the object's going
// away costs one step for each target still aiming at it, nothing for those that came and went.
#include <cstddef>
#include <cstdint>

#include "core/MathHelpers.h"

class CFlyTarget;

class IFlyTargetableObject {
 public:
  IFlyTargetableObject() = default;
  // Frees the list only; the implementer calls ReleaseTargets first.
  virtual ~IFlyTargetableObject() = default;
  IFlyTargetableObject(const IFlyTargetableObject&) = delete;
  IFlyTargetableObject& operator=(const IFlyTargetableObject&) = delete;

  // The world point projectiles aim at on this object.
  virtual Vector3 GetAimPosition() const = 0;
  // A projectile that carries the hit-notify flag has reached the object.
  virtual void OnProjectileHit() = 0;

  // Turns every target aimed at this object into a point target and empties the list.
  void ReleaseTargets();

  size_t GetAimedTargetCount() const { return m_aimedCount; }

 private:
  friend class CFlyTarget;
  void RegisterTarget(CFlyTarget* target);
  void UnregisterTarget(CFlyTarget* target);

  CFlyTarget* m_firstAimed = nullptr;
  size_t m_aimedCount = 0;
};

class CFlyTarget {
 public:
  enum EType : int32_t { TYPE_NONE = 0, TYPE_OBJECT = 1, TYPE_POSITION = 2 };

  CFlyTarget() = default;
  explicit CFlyTarget(const Vector3& position);
  explicit CFlyTarget(IFlyTargetableObject* object);
  // A copy registers itself with the object as well; a move is a copy, since the object lists addresses.
  CFlyTarget(const CFlyTarget& other);
  CFlyTarget& operator=(const CFlyTarget& other);
  virtual ~CFlyTarget();

  void Clear();
  // Only for the object being detached, which empties its own list.
  void ClearObject();

  IFlyTargetableObject* GetFlyTarget() const { return m_object; }
  // Refreshes the cached point from the object for an object target; the cached point in every case.
  const Vector3& GetFlyTargetPosition();
  int32_t GetType() const { return m_type; }
  bool IsObject() const { return m_type == TYPE_OBJECT; }
  bool IsPosition() const { return m_type == TYPE_POSITION; }
  bool IsValidTarget() const { return m_type != TYPE_NONE; }

 private:
  friend class IFlyTargetableObject;

  Vector3 m_position;
  IFlyTargetableObject* m_object = nullptr;
  int32_t m_type = TYPE_NONE;
  // Its neighbours in the object's list while it aims at an object.
  CFlyTarget* m_previousAimed = nullptr;
  CFlyTarget* m_nextAimed = nullptr;
};
