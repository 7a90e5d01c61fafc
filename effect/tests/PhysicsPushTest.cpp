// Pushes simulated with friction and eased over two seconds, blocked pushes, and screen waving near the
// main character.
#include <gtest/gtest.h>

#include <vector>

#include "core/Timer.h"
#include "effect/GameEventManager.h"
#include "effect/PhysicsObject.h"
#include "render/GraphicBase.h"

namespace {

class CBlockedBeyond : public IPhysicsWorld {
 public:
  CBlockedBeyond() { SetPhysicsWorld(this); }
  ~CBlockedBeyond() override { SetPhysicsWorld(nullptr); }
  bool IsBlockedAt(float x, float, float) override {
    ++asked;
    return x >= limit;
  }
  float limit = 1.0e30f;
  int asked = 0;
};

class CRecordingObjectManager : public IObjectManager {
 public:
  CRecordingObjectManager() { SetObjectManager(this); }
  ~CRecordingObjectManager() override { SetObjectManager(nullptr); }
  void AdjustCollisionWithObjects(CActorInstance* actor) override { adjusted.push_back(actor); }
  std::vector<CActorInstance*> adjusted;
};

// Reads the camera shake the render state keeps.
struct SShake : CGraphicBase {
  static int32_t Amplitude() { return ms_cameraShakeAmplitude; }
};

struct PushTest : ::testing::Test {
  CBlockedBeyond world;
  CRecordingObjectManager objects;
  CPhysicsObject physics;
  int owner = 0;

  PushTest() { physics.SetOwner(reinterpret_cast<CActorInstance*>(&owner)); }

  // Eases for the seconds in 1/64 s frames, which add up exactly; the distance travelled.
  Vector3 Ease(float seconds) {
    Vector3 moved;
    for (int frame = 0; frame < static_cast<int>(seconds * 64.0f); ++frame) {
      physics.Update(1.0f / 64.0f);
      moved.x += physics.GetXStep();
      moved.y += physics.GetYStep();
    }
    return moved;
  }
};

}  // namespace

TEST_F(PushTest, FrictionStopsThePushWhereTheTableSays) {
  struct SCase {
    Vector3 direction;
    float force;
    Vector3 target;
  } cases[] = {
      {{1, 0, 0}, 10.0f, {161.69992f, 0, 0}},
      {{0.6f, 0.8f, 0}, 10.0f, {97.02f, 129.36f, 0}},
      {{1, 0, 0}, 50.0f, {3485.0f, 0, 0}},  // ends at the step limit
      {{1, 0, 0}, 0.2f, {0, 0, 0}},         // stopped by the first step
  };
  for (const SCase& c : cases) {
    physics.Reset();
    physics.SetDirection(c.direction.x, c.direction.y, c.direction.z);
    physics.ApplyExternalForce({0, 0, 0}, c.force);
    const Vector3& target = physics.GetPushTarget();
    EXPECT_NEAR(target.x, c.target.x, 0.02f) << c.force;
    EXPECT_NEAR(target.y, c.target.y, 0.02f) << c.force;
    EXPECT_TRUE(physics.IsActive());
    const Vector3 moved = Ease(2.0f);
    // The last easing step counts for nothing, so the actor falls a little short.
    EXPECT_LE(moved.x, c.target.x + 1e-3f);
    EXPECT_GE(moved.x, c.target.x * 0.99f - 1e-3f);
    // Once the easing has run out the actor is no longer pushed, however strong the push was.
    EXPECT_FALSE(physics.IsActive()) << c.force;
  }
  EXPECT_EQ(objects.adjusted.size(), 4u);
  EXPECT_EQ(objects.adjusted[0], reinterpret_cast<CActorInstance*>(&owner));
}

TEST_F(PushTest, BlockedPathDropsThePushAndAsksNobody) {
  world.limit = 100.0f;
  physics.SetDirection(1, 0, 0);
  physics.ApplyExternalForce({0, 0, 0}, 10.0f);
  EXPECT_FLOAT_EQ(physics.GetPushTarget().x, 0.0f);
  EXPECT_FALSE(physics.IsActive());
  EXPECT_TRUE(objects.adjusted.empty());
  // The same push from further back stays clear of the wall.
  world.limit = 1000.0f;
  physics.SetDirection(1, 0, 0);
  physics.ApplyExternalForce({0, 0, 0}, 10.0f);
  EXPECT_EQ(world.asked, 13 + 34);
  EXPECT_EQ(objects.adjusted.size(), 1u);
}

TEST_F(PushTest, WithoutAMapOrOwnerThePushStillRuns) {
  world.SetPhysicsWorld(nullptr);
  CPhysicsObject lone;
  lone.SetDirection(1, 0, 0);
  lone.ApplyExternalForce({0, 0, 0}, 10.0f);
  EXPECT_NEAR(lone.GetPushTarget().x, 161.7f, 0.01f);
  EXPECT_TRUE(objects.adjusted.empty());
}

TEST_F(PushTest, PushTargetWithoutDurationEasesInOneHundredthOfASecond) {
  physics.SetPushTarget({10, -4, 3}, 0.0f);
  EXPECT_TRUE(physics.IsActive());
  physics.Update(0.005f);
  EXPECT_TRUE(physics.IsActive());
  physics.Update(0.005f);
  EXPECT_FALSE(physics.IsActive());
  EXPECT_FLOAT_EQ(physics.GetPushTarget().z, 3.0f);
}

TEST(GameEvents, ScreenWavingShakesWithinTheRangeOfTheCentre) {
  XJTimer_StartClock();
  CGameEventManager events;
  events.SetCenterPosition(10, 20, 30);
  EXPECT_FLOAT_EQ(events.GetCenterPosition().y, -20.0f);
  events.SetCenterPosition(0, 0, 0);
  struct SCase {
    Vector3 actor;
    int32_t range;
    bool shakes;
  } cases[] = {
      {{400, 0, 0}, 500, true},  {{600, 0, 0}, 500, false}, {{0, 0, 0}, 0, true},
      {{1, 0, 0}, 0, false},     {{60000, 0, 0}, 70000, true},  // a range whose square passes 32 bits
  };
  for (const SCase& c : cases) {
    CGraphicBase::ClearCameraShake();
    events.ProcessEventScreenWaving(c.actor, 0.5f, 30, c.range);
    EXPECT_EQ(SShake::Amplitude(), c.shakes ? 30 : 0) << c.actor.x << " " << c.range;
  }
  CGraphicBase::ClearCameraShake();
}
