/*
 * Lets a test play the world around a projectile and read back what the projectile did in it. A
 * test places an actor, launches from a script built as text and steps the clock; the actor then
 * answers for its aim point and its body, the terrain answers for the ground, and the handler is
 * told how the flight went. Results gather in public fields that nothing here resets, so a test
 * that runs several cases clears them itself.
 */
#pragma once
// A character that projectiles can aim at and hit, a handler that records what a projectile reports, a
// terrain of one height and fly script text.
#include <cmath>
#include <string>
#include <vector>

#include "core/Segment.h"
#include "effect/FlyWorld.h"
#include "effect/FlyingInstance.h"
#include "render/tests/TestObject.h"

// A placed actor with one body sphere at its position.
class CTestActor : public CTestObject, public IFlyingActor {
 public:
  CTestActor(uint32_t vid, const Vector3& position, float bodyRadius = 20.0f) : m_vid(vid), m_bodyRadius(bodyRadius) {
    MoveTo(position);
  }
  // Targets still aimed here keep their last point instead of a pointer to a dead actor.
  ~CTestActor() override { ReleaseTargets(); }

  // Position and sphere must change together, or the actor would be found in one place and hit in
  // another.
  void MoveTo(const Vector3& position) {
    SetPositionVector(position);
    SetSphere(position, m_bodyRadius);
  }

  uint32_t GetType() const override { return kActorInstanceTypeId; }
  Vector3 GetAimPosition() const override { return CGraphicObjectInstance::GetPosition(); }
  void OnProjectileHit() override { ++projectileHits; }
  // The qualified name matters: a plain GetPosition() would call this override again without end.
  Vector3 GetPosition() const override { return CGraphicObjectInstance::GetPosition(); }
  float GetRotation() const override { return rotation; }
  uint32_t GetVirtualID() const override { return m_vid; }
  // Tests the whole path of the step, so a fast projectile cannot jump over the body between two
  // updates. Squares are compared to save a root: a body of 20 and a sphere of 5 reach 25, so the
  // squared distance must be below 625. Just touching is not a hit.
  bool TestCollisionWithSphere(const SMovingSphere& sphere) const override {
    const float reach = m_bodyRadius + sphere.radius;
    return GetPointSegmentDistanceSquared(sphere.lastPosition, sphere.position, GetPosition()) < reach * reach;
  }

  int projectileHits = 0;
  float rotation = 0.0f;

 private:
  uint32_t m_vid;
  float m_bodyRadius;
};

class CRecordingFlyHandler : public IFlyEventHandler {
 public:
  void OnRangeExhausted() override { events.push_back("range"); }
  void OnBackgroundHit() override { events.push_back("background"); }
  void OnOtherActorHit(uint32_t skill, uint32_t vid) override {
    events.push_back("actor " + std::to_string(vid) + " skill " + std::to_string(skill));
  }
  void OnTargetHit(uint32_t skill) override { events.push_back("target skill " + std::to_string(skill)); }
  std::vector<std::string> events;
};

class CFlatTerrain : public IMapTerrain {
 public:
  // The answer is the same everywhere; the point is recorded so that a test can check whether and
  // where it was asked.
  float GetTerrainHeight(float x, float y) override {
    asked.push_back({x, y, 0.0f});
    return height;
  }
  float height = 0.0f;
  std::vector<Vector3> asked;
};

// A fly script: the given keys after the required velocity and range.
inline std::string FlyScript(float velocity, float range, const std::string& extra = "") {
  return "InitialVelocity " + std::to_string(velocity) + "\nRange " + std::to_string(range) + "\n" + extra;
}

inline float AngleBetweenDegrees(const Vector3& a, const Vector3& b) {
  // Rounding can push the dot product of two unit vectors slightly past 1, where acos gives NaN,
  // so it is clamped first.
  const float c = Vector3Dot(Vector3Normalize(a), Vector3Normalize(b));
  return std::acos(c > 1.0f ? 1.0f : (c < -1.0f ? -1.0f : c)) * 57.295776f;
}
