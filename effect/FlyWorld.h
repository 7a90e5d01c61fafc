#pragma once
// What projectiles ask of the world around them: the characters they fly at and hit, and the terrain
// they can fly into. The character actor and the map manager implement these above the effect layer.
#include <cstdint>

#include "core/MathHelpers.h"
#include "effect/FlyTarget.h"

// The placed-object type id of a character actor; the sphere tree hands out actors under it.
constexpr uint32_t kActorInstanceTypeId = 0x29A76C24;

// A character as a projectile sees it. The actor is also a placed object of type kActorInstanceTypeId.
class IFlyingActor : public IFlyTargetableObject {
 public:
  // World position of the actor.
  virtual Vector3 GetPosition() const = 0;
  // Facing in degrees.
  virtual float GetRotation() const = 0;
  // The server's id of the character.
  virtual uint32_t GetVirtualID() const = 0;
  // Whether any body sphere of the actor overlaps the swept sphere.
  virtual bool TestCollisionWithSphere(const SMovingSphere& sphere) const = 0;
};

class IMapTerrain {
 public:
  virtual ~IMapTerrain() = default;
  // Height of the terrain at the world point (x, y); callers pass x and the negated y.
  virtual float GetTerrainHeight(float x, float y) = 0;
};
