// Where actors stand and face, with the clock moved by the test: rotation blending, the motion's own root
// movement, the mount, body collision against other actors and placed objects, the overlap tests, the push
// towards a point and the projectile targets an actor keeps.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "actor/ActorInstance.h"
#include "actor/ModelThing.h"
#include "actor/tests/ActorFixture.h"
#include "effect/PhysicsObject.h"

using actor_test::CActorFixture;

namespace {

// A map that blocks what the test says, asked in world coordinates.
class CTestPhysicsWorld : public IPhysicsWorld {
 public:
  CTestPhysicsWorld() { SetPhysicsWorld(this); }
  ~CTestPhysicsWorld() override { SetPhysicsWorld(nullptr); }
  bool IsBlockedAt(float x, float y, float z) override {
    asked.push_back({x, y, z});
    return blocked && blocked(Vector3{x, y, z});
  }
  std::function<bool(const Vector3&)> blocked;
  std::vector<Vector3> asked;
};

float HorizontalLength(const Vector3& v) { return std::sqrt(v.x * v.x + v.y * v.y); }

class ActorMove : public testing::Test, public CActorFixture {
 protected:
  void SetUp() override { MakeDefaultRace(); }

  // One frame of the character layer for every actor given: the clock steps once, then each actor runs
  // its per-frame order and its frame update.
  void Tick(const std::vector<CActorInstance*>& actors, float seconds = 1.0f / 60.0f) {
    clock.Step(seconds);
    for (CActorInstance* actor : actors) {
      actor->UpdatePhysics();
      actor->UpdateRotation();
      actor->UpdateCombo();
      actor->AccumulateMotionMovement();
      actor->UpdateMotion(true);
    }
    for (CActorInstance* actor : actors) actor->UpdateFrame();
  }
  void Run(const std::vector<CActorInstance*>& actors, float seconds, float step = 1.0f / 60.0f) {
    const int frames = static_cast<int>(seconds / step + 0.5f);
    for (int i = 0; i < frames; ++i) Tick(actors, step);
  }

  // A walk whose root bone moves `distance` units along -y (the way an unturned actor faces) over
  // `duration` seconds, played by the race's walk and run.
  std::unique_ptr<CActorInstance> MakeWalker(float distance, float duration = 0.8f) {
    model_fixture::CModelFileBuilder b;
    b.AddBone("Bip01", -1, 0, 0, 0);
    b.AddBone("Bip01 Spine", 0, 0, 0, 60);
    b.AddAnimation(model_fixture::kCharacterModel, duration,
                   {{"Bip01", {0.0f, duration}, {0.0f, 0.0f}, {{0, 0, 0}, {0, -distance, 0}}},
                    {"Bip01 Spine", {0.0f, duration}, {0.0f, 0.0f}, {}}},
                   true);
    const std::vector<uint8_t> walk = b.Write();
    ReplaceMotionFile(MOTION_WALK, walk);
    ReplaceMotionFile(MOTION_RUN, walk);
    return MakeActor();
  }
};

}  // namespace

TEST_F(ActorMove, RotationBlendsAlongTheShorterArcAndTheMovingDirectionFollows) {
  auto actor = MakeActor();
  actor->SetRotation(350.0f);
  actor->SetAdvancingRotation(123.0f);

  // To the rotation it already has: no blend, the moving direction stays.
  actor->BlendRotation(350.0f, 1.0f);
  Run({actor.get()}, 0.5f);
  EXPECT_FLOAT_EQ(actor->GetRotation(), 350.0f);
  EXPECT_FLOAT_EQ(actor->GetAdvancingRotation(), 123.0f);

  actor->BlendRotation(10.0f, 1.0f);
  EXPECT_FLOAT_EQ(actor->GetTargetRotation(), 10.0f);
  struct {
    float at;
    float rotation;
  } samples[] = {{0.25f, 355.0f}, {0.5f, 0.0f}, {0.75f, 5.0f}};
  const float start = actor->GetLocalTime();
  for (const auto& sample : samples) {
    while (actor->GetLocalTime() < start + sample.at - 1e-4f) Tick({actor.get()}, 0.05f);
    actor->UpdateRotation();
    // Through 0, not back across 180: an angle is equal to itself a turn on.
    const float turned = std::fmod(actor->GetRotation() + 720.0f, 360.0f);
    EXPECT_NEAR(std::fmod(turned - sample.rotation + 540.0f, 360.0f) - 180.0f, 0.0f, 0.05f) << sample.at;
    EXPECT_FLOAT_EQ(actor->GetAdvancingRotation(), actor->GetRotation());
    EXPECT_FLOAT_EQ(actor->GetRotationZ(), actor->GetRotation());  // the placed object turns with it
  }
  Run({actor.get()}, 0.5f);
  EXPECT_FLOAT_EQ(actor->GetRotation(), 10.0f);

  // A new rotation ends a running blend at once; pitch and roll tilt the placed object as well.
  actor->BlendRotation(200.0f, 1.0f);
  Tick({actor.get()}, 0.1f);
  actor->SetRotation(90.0f);
  actor->SetPitchRoll(15.0f, 0.0f);
  Tick({actor.get()}, 0.1f);
  EXPECT_FLOAT_EQ(actor->GetRotation(), 90.0f);
  EXPECT_FLOAT_EQ(actor->GetRotationX(), 15.0f);
  EXPECT_FLOAT_EQ(actor->GetRotationZ(), 90.0f);
}

TEST_F(ActorMove, LookAtTurnsTowardsThePointInAThirdOfASecond) {
  auto actor = MakeActor();
  auto other = MakeActor();
  actor->SetPosition({100.0f, 100.0f, 0.0f});
  struct {
    Vector3 at;
    float rotation;
  } cases[] = {{{100, 0, 0}, 0.0f}, {{200, 100, 0}, 90.0f}, {{100, 300, 0}, 180.0f}, {{0, 100, 0}, 270.0f}};
  for (const auto& c : cases) {
    other->SetPosition(c.at);
    actor->LookAtActor(*other);
    EXPECT_FLOAT_EQ(actor->GetTargetRotation(), c.rotation);
    Run({actor.get()}, 0.35f);
    EXPECT_NEAR(actor->GetRotation(), c.rotation, 1e-3f);
  }
}

TEST_F(ActorMove, MotionMovementGoesTheMovingWayAndNotWhileWaiting) {
  auto actor = MakeWalker(100.0f, 0.8f);
  actor->SetPosition({0.0f, 0.0f, 0.0f});
  ASSERT_TRUE(actor->SetLoopMotion(MOTION_WAIT, 0.0f));
  Run({actor.get()}, 0.5f);
  EXPECT_FLOAT_EQ(HorizontalLength(actor->GetPosition()), 0.0f);

  // Facing 90 degrees the actor walks along +x, whatever its drawn rotation says.
  actor->SetAdvancingRotation(90.0f);
  ASSERT_TRUE(actor->SetLoopMotion(MOTION_WALK, 0.0f));
  Run({actor.get()}, 0.8f);
  const Vector3 walked = actor->GetPosition();
  EXPECT_NEAR(walked.x, 100.0f, 5.0f);
  EXPECT_NEAR(walked.y, 0.0f, 1.0f);
  EXPECT_FLOAT_EQ(actor->GetRotation(), 0.0f);
  EXPECT_FALSE(actor->IsOffsetActive());  // the frame update took the offset into the position
}

TEST_F(ActorMove, RiderFollowsItsMountWhichCarriesTheMovement) {
  auto mount = MakeWalker(100.0f, 0.8f);
  auto rider = MakeActor();
  rider->SetPixelPosition({300.0f, 400.0f, 5.0f});
  rider->SetRotation(90.0f);
  rider->SetRider(mount.get());
  EXPECT_FLOAT_EQ(mount->GetPosition().x, 300.0f);
  EXPECT_FLOAT_EQ(mount->GetPosition().y, -400.0f);
  EXPECT_FLOAT_EQ(mount->GetRotation(), 90.0f);
  EXPECT_FLOAT_EQ(mount->GetAdvancingRotation(), 90.0f);

  // Rotations and positions set on the rider reach the mount.
  rider->SetRotation(180.0f);
  EXPECT_FLOAT_EQ(mount->GetRotation(), 180.0f);
  rider->SetRotation(90.0f);
  rider->SetPosition({300.0f, -400.0f, 5.0f});

  // The rider's root offset is the mount's; the mount walks the rider's current rotation.
  rider->GetRootOffset() = {1.0f, 0.0f, 0.0f};
  EXPECT_FLOAT_EQ(mount->GetRootOffset().x, 1.0f);
  rider->ResetRootOffset();
  EXPECT_FALSE(mount->IsOffsetActive());
  ASSERT_TRUE(mount->SetLoopMotion(MOTION_WALK, 0.0f));
  rider->SetAdvancingRotation(0.0f);  // the mount's too; the rider's current rotation still rules
  Run({rider.get()}, 0.8f);           // the rider's frame updates its mount first
  EXPECT_NEAR(mount->GetPosition().x, 400.0f, 5.0f);
  EXPECT_FLOAT_EQ(rider->GetPosition().x, mount->GetPosition().x);
  EXPECT_FLOAT_EQ(rider->GetPosition().y, mount->GetPosition().y);
}

TEST_F(ActorMove, RootOffsetIsCutToFiveAndClearedByBuildings) {
  auto mover = MakeActor();
  auto other = MakeActor();
  mover->SetPosition({0, 0, 0});
  other->SetPosition({1000, 0, 0});
  mover->GetRootOffset() = {12.0f, 0.0f, 0.0f};
  mover->ResolveBodyCollision(*other);
  EXPECT_FLOAT_EQ(mover->GetRootOffset().x, 5.0f);

  struct {
    uint32_t type;
    bool clears;
  } cases[] = {{CActorInstance::INSTANCE_TYPE_STONE, true},    {CActorInstance::INSTANCE_TYPE_DOOR, true},
               {CActorInstance::INSTANCE_TYPE_BUILDING, true}, {CActorInstance::INSTANCE_TYPE_OBJECT, true},
               {CActorInstance::INSTANCE_TYPE_ENEMY, false},   {CActorInstance::INSTANCE_TYPE_NPC, false}};
  for (const auto& c : cases) {
    other->SetActorType(c.type);
    mover->GetRootOffset() = {3.0f, 4.0f, 0.0f};
    mover->ResolveBodyCollision(*other);
    EXPECT_EQ(mover->IsOffsetActive(), !c.clears) << c.type;
  }
}

TEST_F(ActorMove, PushToPositionEasesThereUnlessTheWayIsBlocked) {
  CTestPhysicsWorld world;
  struct {
    const char* name;
    float distance;  // along +x; a wall stands 70 units on when walled
    bool walled;
    bool resistant;
    bool pushed;
    uint16_t motion;
  } cases[] = {
      {"short", 140.0f, false, false, true, MOTION_WAIT},
      {"long", 151.0f, false, false, true, MOTION_DAMAGE_FLYING},
      {"walled", 140.0f, true, false, false, MOTION_WAIT},
      {"resistant", 151.0f, false, true, false, MOTION_WAIT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto actor = MakeActor();
    actor->SetPixelPosition({1000.0f, 2000.0f, 30.0f});
    ASSERT_TRUE(actor->SetLoopMotion(MOTION_WAIT, 0.0f));
    actor->SetKnockbackResist(c.resistant);
    world.asked.clear();
    world.blocked = [&](const Vector3& p) { return c.walled && p.x >= 1069.5f; };
    actor->PushToPosition(int32_t(1000 + c.distance), 2000);
    EXPECT_EQ(actor->IsPhysicsActive(), c.pushed);
    EXPECT_EQ(actor->GetCurrentMotionIndex(), c.motion);
    if (c.motion == MOTION_DAMAGE_FLYING) {
      ASSERT_EQ(actor->GetMotionQueue().size(), 1u);
      EXPECT_EQ(actor->GetMotionQueue().front().key, Key(MOTION_STAND_UP));
    }
    if (c.resistant) {
      EXPECT_TRUE(world.asked.empty());
      continue;
    }
    // The whole path is asked, in world coordinates, up to where it is blocked.
    ASSERT_FALSE(world.asked.empty());
    EXPECT_FLOAT_EQ(world.asked.front().y, -2000.0f);
    EXPECT_EQ(world.asked.size(), c.walled ? 51u : 100u);
    // The eased push falls short by its last frame's step.
    Run({actor.get()}, 1.1f);
    EXPECT_NEAR(actor->GetPixelPosition().x, c.pushed ? 1000.0f + c.distance : 1000.0f,
                c.distance / 60.0f + 0.5f);
    EXPECT_NEAR(actor->GetPixelPosition().y, 2000.0f, 0.01f);
  }

  // Without a map nothing is pushed.
  IPhysicsWorld::SetPhysicsWorld(nullptr);
  auto actor = MakeActor();
  actor->PushToPosition(500, 0);
  EXPECT_FALSE(actor->IsPhysicsActive());
}

TEST_F(ActorMove, PositionWithPhysicsAddsWhereTheRunningPushEnds) {
  auto actor = MakeActor();
  actor->SetPixelPosition({100.0f, 200.0f, 0.0f});
  EXPECT_FLOAT_EQ(actor->GetGraphicPixelPosition().y, 200.0f);
  actor->SetPhysicsPush({160.0f, -280.0f, 0.0f}, 1.0f);
  EXPECT_FLOAT_EQ(actor->GetPositionWithPhysics().x, 160.0f);
  EXPECT_FLOAT_EQ(actor->GetGraphicPixelPosition().y, 280.0f);
  Run({actor.get()}, 1.05f);
  EXPECT_FALSE(actor->IsPhysicsActive());
  EXPECT_NEAR(actor->GetPixelPosition().x, 160.0f, 1.5f);
  EXPECT_FLOAT_EQ(actor->GetPositionWithPhysics().x, actor->GetPosition().x);
}

TEST_F(ActorMove, FlyTargetsQueueBehindTheCurrentOne) {
  auto actor = MakeActor();
  auto first = MakeActor();
  first->SetPosition({30.0f, 40.0f, 500.0f});
  actor->SetPosition({0.0f, 0.0f, 0.0f});

  EXPECT_FALSE(actor->HasFlyTarget());
  EXPECT_FLOAT_EQ(actor->GetFlyTargetPosition().x, 0.0f);
  actor->AddFlyTarget(CFlyTarget(first.get()));
  actor->AddFlyTarget(CFlyTarget(Vector3{7.0f, 8.0f, 9.0f}));
  EXPECT_TRUE(actor->HasFlyTarget());
  EXPECT_EQ(actor->GetFlyTarget().GetFlyTarget(), first.get());
  ASSERT_EQ(actor->GetFlyTargetQueue().size(), 1u);
  EXPECT_TRUE(actor->GetFlyTargetQueue().front().IsPosition());

  // Distances are horizontal, from the placed position.
  Tick({actor.get(), first.get()});
  EXPECT_NEAR(actor->GetFlyTargetDistance(), 50.0f, 0.5f);
  actor->LookAtFlyTarget();
  EXPECT_NEAR(actor->GetTargetRotation(), 143.13f, 1.0f);

  // Queued targets hold on to the actor they aim at until it goes.
  EXPECT_EQ(first->GetAimedTargetCount(), 1u);
  first->Clear();
  EXPECT_TRUE(actor->GetFlyTarget().IsPosition());
  EXPECT_FALSE(actor->HasFlyTarget());
  actor->ClearFlyTargets();
  EXPECT_FALSE(actor->GetFlyTarget().IsValidTarget());
  EXPECT_TRUE(actor->GetFlyTargetQueue().empty());
}
