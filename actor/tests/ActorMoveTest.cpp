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
#include "actor/tests/ActorArena.h"
#include "effect/PhysicsObject.h"
#include "render/tests/TestObject.h"

using actor_test::CActorArena;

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

class ActorMove : public testing::Test, public CActorArena {
 protected:
  void SetUp() override {
    MakeDefaultRace();
    AddRaceSpheres();
  }

  // An actor whose walk and run move its root bone `distance` units along -y (the way an unturned actor
  // faces) over `duration` seconds.
  std::unique_ptr<CActorInstance> MakeWalker(float distance, float duration = 0.8f) {
    model_fixture::CModelFileBuilder b;
    b.AddBone("Bip01", -1, 0, 0, 0);
    b.AddBone("Bip01 Spine", 0, 0, 0, 60);
    b.AddAnimation(model_fixture::kCharacterModel, duration,
                   {{"Bip01", {0.0f, duration}, {0.0f, 0.0f}, {{0, 0, 0}, {0, -distance, 0}}},
                    {"Bip01 Spine", {0.0f, duration}, {0.0f, 0.0f}, {}}},
                   true);
    const std::vector<uint8_t> file = b.Write();
    ReplaceMotionFile(MOTION_WALK, file);
    ReplaceMotionFile(MOTION_RUN, file);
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
  RunFor({actor.get()}, 0.5f);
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
  RunFor({actor.get()}, 0.5f);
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
    RunFor({actor.get()}, 0.35f);
    EXPECT_NEAR(actor->GetRotation(), c.rotation, 1e-3f);
  }
}

TEST_F(ActorMove, MotionMovementGoesTheMovingWayAndNotWhileWaiting) {
  auto actor = MakeWalker(100.0f, 0.8f);
  actor->SetPosition({0.0f, 0.0f, 0.0f});
  ASSERT_TRUE(actor->SetLoopMotion(MOTION_WAIT, 0.0f));
  RunFor({actor.get()}, 0.5f);
  EXPECT_FLOAT_EQ(HorizontalLength(actor->GetPosition()), 0.0f);

  // Facing 90 degrees the actor walks along +x, whatever its drawn rotation says.
  actor->SetAdvancingRotation(90.0f);
  ASSERT_TRUE(actor->SetLoopMotion(MOTION_WALK, 0.0f));
  RunFor({actor.get()}, 0.8f);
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
  RunFor({rider.get()}, 0.8f);        // the rider's frame updates its mount first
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
    RunFor({actor.get()}, 1.1f);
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
  RunFor({actor.get()}, 1.05f);
  EXPECT_FALSE(actor->IsPhysicsActive());
  EXPECT_NEAR(actor->GetPixelPosition().x, 160.0f, 1.5f);
  EXPECT_FLOAT_EQ(actor->GetPositionWithPhysics().x, actor->GetPosition().x);
  // At rest for a while, then pushed again: the push runs as the first did.
  RunFor({actor.get()}, 0.5f);
  const Vector3 rest = actor->GetPosition();
  actor->SetPhysicsPush({rest.x + 100.0f, rest.y, 0.0f}, 1.0f);
  EXPECT_TRUE(actor->IsPhysicsActive());
  EXPECT_TRUE(actor->IsBlockedByState());
  RunFor({actor.get()}, 1.05f);
  EXPECT_FALSE(actor->IsPhysicsActive());
  EXPECT_NEAR(actor->GetPosition().x, rest.x + 100.0f, 100.0f / 60.0f + 0.5f);  // short by its last step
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

TEST_F(ActorMove, BodyCollisionTurnsAMoverAsideFromAnotherBody) {
  auto other = Place({0, -50, 0});
  auto far = Place({0, -5000, 0});
  struct {
    const char* name;
    CActorInstance* against;
    bool skirts;
  } cases[] = {{"near", other.get(), true}, {"far", far.get(), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Coming down past the other's right side, the two bodies (30 across each) meet 20 units apart.
    auto mover = Place({20, 0, 0});
    ASSERT_TRUE(mover->SetLoopMotion(MOTION_WALK, 0.0f));
    mover->GetRootOffset() = {0.0f, -5.0f, 0.0f};
    mover->UpdateAdvancingPointInstance();
    mover->ResolveBodyCollision(*c.against);
    const Vector3 offset = mover->GetRootOffset();
    EXPECT_EQ(offset.x > 0.0f, c.skirts);  // pushed away from the other's centre line
    EXPECT_NEAR(std::sqrt(Vector3LengthSq(offset)), 5.0f, 1e-4f);
  }
}

TEST_F(ActorMove, PlacedObjectsStopTheMoverUnlessItSkipsCollision) {
  CTestObject wall;
  TCollisionDataRecord record;
  record.type = TCollisionDataRecord::TYPE_SPHERE;
  record.position = {20, -50, 60};
  record.dimensions[0] = 30.0f;
  wall.AddCollisionInstance(record, Matrix4Identity());

  auto mover = Place({0, 0, 0});
  auto walkTowards = [&] {
    mover->GetRootOffset() = {0.0f, -12.0f, 0.0f};
    mover->UpdateAdvancingPointInstance();
  };
  walkTowards();
  EXPECT_TRUE(mover->TestActorCollision(wall));
  EXPECT_TRUE(mover->CollideWith(wall));
  const Vector3 offset = mover->GetRootOffset();
  EXPECT_LT(offset.x, 0.0f);  // slid off the wall's left side
  EXPECT_NEAR(std::sqrt(Vector3LengthSq(offset)), 5.0f, 1e-4f);
  EXPECT_FALSE(mover->CollideWith(*mover));

  walkTowards();
  mover->EnableSkipCollision();
  EXPECT_FALSE(mover->CollideWith(wall));
  EXPECT_FLOAT_EQ(mover->GetRootOffset().y, -12.0f);
  mover->Revive();
  EXPECT_FALSE(mover->IsSkipCollision());
  // Standing still touches nothing.
  mover->ResetRootOffset();
  mover->UpdateAdvancingPointInstance();
  EXPECT_FALSE(mover->TestActorCollision(wall));
}

TEST_F(ActorMove, OverlapCountsOnlyForActorsComingCloser) {
  auto other = Place({0, -50, 0});
  auto mover = Place({0, 0, 0});
  ASSERT_TRUE(mover->SetLoopMotion(MOTION_WALK, 0.0f));
  struct {
    float dy;
    bool overlapping;
  } moves[] = {{-5.0f, true}, {5.0f, false}};
  for (const auto& m : moves) {
    mover->GetRootOffset() = {0.0f, m.dy, 0.0f};
    mover->UpdateAdvancingPointInstance();
    EXPECT_EQ(mover->TestBodyOverlap(*other), m.overlapping) << m.dy;
  }

  // Some races never count, nor the dead.
  mover->GetRootOffset() = {0.0f, -5.0f, 0.0f};
  mover->UpdateAdvancingPointInstance();
  struct {
    uint32_t race;
    bool counts;
  } races[] = {{34000, true},  {34001, false}, {34099, false}, {34100, true},  {29999, true},  {30000, false},
               {30001, false}, {30002, true},  {20100, true},  {20101, false}, {20299, false}, {20300, true}};
  for (const auto& r : races) {
    SetRaceIndex(*other, r.race);
    EXPECT_EQ(mover->TestBodyOverlap(*other), r.counts) << r.race;
  }
  SetRaceIndex(*other, kRace);
  other->DieAtOnce();
  EXPECT_FALSE(mover->TestBodyOverlap(*other));
}

TEST_F(ActorMove, OverlapAlongAPushAndTheReachOfDefendingSpheres) {
  auto pushed = Place({0, 0, 0});
  auto inTheWay = Place({0, -150, 0});
  auto aside = Place({300, -150, 0});
  pushed->SetPhysicsPush({0.0f, -100.0f, 0.0f}, 1.0f);
  EXPECT_TRUE(pushed->TestObjectOverlap(*inTheWay));
  EXPECT_FALSE(pushed->TestObjectOverlap(*aside));

  // The defending sphere 40 across stands 60 up: (0, 150, 60) is 161.6 from here.
  EXPECT_TRUE(pushed->IsInCollisionRange(*inTheWay, 122.0f));
  EXPECT_FALSE(pushed->IsInCollisionRange(*inTheWay, 121.0f));
}
