#pragma once
// The push a hit gives an actor: simulated once with friction to find where the actor ends up, then eased
// there over two seconds while the actor adds each eased step to its movement.
#include <cstdint>

#include "core/MathHelpers.h"
#include "core/Utils.h"

class CActorInstance;

// The map's blocking query; the map manager implements it and installs itself while a map exists.
class IPhysicsWorld {
 public:
  virtual ~IPhysicsWorld() = default;
  // Whether the map blocks the world point.
  virtual bool IsBlockedAt(float x, float y, float z) = 0;

  static IPhysicsWorld* GetPhysicsWorld() { return ms_physicsWorld; }
  static void SetPhysicsWorld(IPhysicsWorld* world) { ms_physicsWorld = world; }

 private:
  static IPhysicsWorld* ms_physicsWorld;
};

// The overlap resolver of the character layer, which may move a pushed actor elsewhere.
class IObjectManager {
 public:
  virtual ~IObjectManager() = default;
  virtual void AdjustCollisionWithObjects(CActorInstance* actor) = 0;

  static IObjectManager* GetObjectManager() { return ms_objectManager; }
  static void SetObjectManager(IObjectManager* manager) { ms_objectManager = manager; }

 private:
  static IObjectManager* ms_objectManager;
};

class CPhysicsObject {
 public:
  // Simulation steps of one push at most.
  static constexpr int kMaxSteps = 100;

  CPhysicsObject() { Reset(); }
  virtual ~CPhysicsObject() = default;

  void Reset();
  void SetOwner(CActorInstance* owner) { m_owner = owner; }
  // A unit vector in the ground plane.
  void SetDirection(float x, float y, float z) { m_direction = {x, y, z}; }
  void ApplyExternalForce(const Vector3& base, float force);
  void SetPushTarget(const Vector3& displacement, float duration);
  void Update(float elapsed);
  float GetXStep() const { return m_xPush.GetStepChange(); }
  float GetYStep() const { return m_yPush.GetStepChange(); }
  const Vector3& GetPushTarget() const { return m_pushTarget; }
  bool IsActive() const;
  // One simulation step, adding this step's movement to the displacement.
  void Integrate(Vector3& displacement);


 private:
  float m_mass = 1.0f;
  float m_friction = 0.3f;
  Vector3 m_direction;
  Vector3 m_acceleration;
  Vector3 m_velocity;
  Vector3 m_pushTarget;
  CEaseOutInterpolation m_xPush;
  CEaseOutInterpolation m_yPush;
  CActorInstance* m_owner = nullptr;
};
