#pragma once
// What a projectile flies at: a fixed point or an object that can move and vanish. Every target that
// points at an object is listed by that object, so the object can turn all of them into point targets at
// their last known position when it goes away.
#include <cstddef>
#include <cstdint>
#include <set>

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

  size_t GetAimedTargetCount() const { return m_aimedTargets.size(); }

 private:
  friend class CFlyTarget;
  void RegisterTarget(CFlyTarget* target) { m_aimedTargets.insert(target); }
  void UnregisterTarget(CFlyTarget* target) { m_aimedTargets.erase(target); }

  std::set<CFlyTarget*> m_aimedTargets;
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
  Vector3 m_position;
  IFlyTargetableObject* m_object = nullptr;
  int32_t m_type = TYPE_NONE;
};
