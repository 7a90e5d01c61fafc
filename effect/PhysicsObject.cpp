#include "effect/PhysicsObject.h"

#include <cmath>

IPhysicsWorld* IPhysicsWorld::ms_physicsWorld = nullptr;
IObjectManager* IObjectManager::ms_objectManager = nullptr;

namespace {

constexpr float kEpsilon = 0.001f;

bool IsStill(const Vector3& v) {
  return std::fabs(v.x) < kEpsilon && std::fabs(v.y) < kEpsilon && std::fabs(v.z) < kEpsilon;
}

// Stops the motion along one axis once it no longer goes along the push.
void StopAxis(float& velocity, float& direction) {
  if (velocity * direction < kEpsilon) {
    velocity = 0.0f;
    direction = 0.0f;
  }
}

}  // namespace

void CPhysicsObject::Reset() {
  m_mass = 1.0f;
  m_friction = 0.3f;
  m_direction = m_acceleration = m_velocity = m_pushTarget = {};
  m_xPush.Reset();
  m_yPush.Reset();
}

void CPhysicsObject::Integrate(Vector3& displacement) {
  const bool anySlow = std::fabs(m_velocity.x) < kEpsilon || std::fabs(m_velocity.y) < kEpsilon ||
                       std::fabs(m_velocity.z) < kEpsilon;
  const float force = anySlow ? -(m_friction * m_mass) : 0.0f;
  m_acceleration = m_direction * (force / m_mass);
  m_velocity = m_velocity + m_acceleration;
  StopAxis(m_velocity.x, m_direction.x);
  StopAxis(m_velocity.y, m_direction.y);
  StopAxis(m_velocity.z, m_direction.z);
  displacement = displacement + m_velocity;
}

void CPhysicsObject::ApplyExternalForce(const Vector3& base, float force) {
  m_acceleration = m_direction * (force / m_mass);
  m_velocity = m_acceleration;
  Vector3 displacement;
  IPhysicsWorld* world = IPhysicsWorld::GetPhysicsWorld();
  for (int step = 0; step < kMaxSteps; ++step) {
    Integrate(displacement);
    const Vector3 at = base + displacement;
    if (world && world->IsBlockedAt(at.x, at.y, at.z)) {
      Reset();
      return;
    }
    if (IsStill(m_velocity)) break;
  }
  // The simulation is over: what is left of its speed must not keep the actor counted as pushed once the
  // easing has run out.
  m_velocity = {};
  m_acceleration = {};
  SetPushTarget(displacement, 2.0f);
  if (m_owner) {
    if (IObjectManager* objects = IObjectManager::GetObjectManager()) objects->AdjustCollisionWithObjects(m_owner);
  }
}

void CPhysicsObject::SetPushTarget(const Vector3& displacement, float duration) {
  m_pushTarget = displacement;
  m_xPush.Setup(0.0f, displacement.x, duration);
  m_yPush.Setup(0.0f, displacement.y, duration);
}

void CPhysicsObject::Update(float elapsed) {
  if (m_xPush.IsRunning()) m_xPush.Step(elapsed);
  if (m_yPush.IsRunning()) m_yPush.Step(elapsed);
}

bool CPhysicsObject::IsActive() const {
  // A speed is zero exactly when its square is.
  return Vector3LengthSq(m_velocity) != 0.0f || m_xPush.IsRunning() || m_yPush.IsRunning();
}
