// Projectiles between real actors: aimed at an actor's body, homing on it as it moves, hitting it and
// making it react, piercing through a row of actors by their body spheres, falling back to a point when
// their actor goes, launched between actors by index, and launched by an actor's own motion at its target.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "actor/ActorInstance.h"
#include "actor/tests/ActorArena.h"
#include "core/Random.h"
#include "effect/FlyingInstance.h"
#include "effect/FlyingManager.h"
#include "effect/tests/FlyTestSupport.h"
#include "render/CullingManager.h"

using actor_test::CActorArena;

namespace {

// Also hears what an actor's motion does with projectiles.
class CLaunchRecorder : public CRecordingFlyHandler {
 public:
  void OnFlyTargetChosen() override { events.push_back("chosen"); }
  void OnLaunched(uint32_t skill) override { events.push_back("launched " + std::to_string(skill)); }
};

// A motion whose event launches "fly/arrow.msf" from 60 units up when 0.1 s have run.
constexpr uint16_t kLaunchMotion = MOTION_SKILL + 2;
const char* kLaunchEvent =
    "Group MotionEventData\n{\n    MotionEventDataCount 1\n    Group Event00\n    {\n"
    "        MotionEventType 6\n        StartingTime 0.1\n        AttachingEnable 0\n"
    "        AttachingBoneName \"\"\n        FlyFileName \"fly/arrow.msf\"\n"
    "        FlyPosition 0.0 0.0 60.0\n    }\n}\n";

// The same launch inside a section from 0 to 0.5 s that plays once more for each queued target.
constexpr uint16_t kVolleyMotion = MOTION_SKILL + 3;
const std::string kVolley = std::string(kLaunchEvent) +
                            "Group LoopData\n{\n    MotionLoopCount 1\n    LoopStartTime 0.0\n"
                            "    LoopEndTime 0.5\n}\n";

class ActorProjectile : public testing::Test, public CActorArena {
 protected:
  void SetUp() override {
    files.Add("fly/bomb.mse", actor_test::kPlainEffect);
    files.Add("fly/arrow.msf", FlyScript(600, 10000));
    MakeRace({{MOTION_WAIT, 1.0f, ""},
              {MOTION_DAMAGE, 0.5f, ""},
              {kLaunchMotion, 1.0f, kLaunchEvent},
              {kVolleyMotion, 1.0f, kVolley}});
    AddRaceSpheres();
  }
  ~ActorProjectile() override { flying.DestroyAll(); }

  uint32_t Register(const std::string& text) {
    const std::string name = "fly/s" + std::to_string(scripts++) + ".msf";
    files.Add(name, text);
    uint32_t crc = 0;
    EXPECT_TRUE(flying.RegisterFlyingData(name.c_str(), &crc));
    return crc;
  }
  // An actor placed in the culling tree, where projectiles look for actors.
  CActorInstance* Stand(uint32_t vid, const Vector3& position, float rotation = 0.0f) {
    actors.push_back(Place(position, rotation));
    CActorInstance* actor = actors.back().get();
    actor->SetVirtualID(vid);
    actor->RegisterToCulling();
    culling.ProcessPending();
    culling.ProcessPending();
    return actor;
  }
  std::vector<CActorInstance*> All() {
    std::vector<CActorInstance*> all;
    for (auto& actor : actors) all.push_back(actor.get());
    return all;
  }
  // One frame: the actors, then the projectiles, as the game update runs them.
  bool Step(float seconds, const CFlyingInstance* watched) {
    Tick(All(), seconds);
    culling.ProcessPending();
    flying.Update();
    for (const CFlyingInstance* fly : flying.GetInstances())
      if (fly == watched) return true;
    return false;
  }
  void StepUntilGone(const CFlyingInstance* fly, float seconds = 0.05f) {
    for (int i = 0; i < 400 && Step(seconds, fly); ++i) {
    }
  }

  CCullingManager culling;
  CFlyingManager flying;
  CRecordingFlyHandler handler;
  std::vector<std::unique_ptr<CActorInstance>> actors;
  int scripts = 0;
};

}  // namespace

TEST_F(ActorProjectile, ProjectileHomesOnAMovingActorAndMakesItReactWhenAsked) {
  for (bool notify : {false, true}) {
    SCOPED_TRACE(notify);
    actors.clear();
    handler.events.clear();
    CActorInstance* target = Stand(9, {400, 0, 0}, 270.0f);
    CFlyingInstance* fly =
        flying.CreateFlyingInstance(Register(FlyScript(400, 5000, "HomingFlag 1\nHomingMaxAngle 90\n")),
                                    {0, 0, 60}, CFlyTarget(target), notify);
    ASSERT_NE(fly, nullptr);
    fly->SetEventHandler(&handler);
    fly->SetSkillType(4);
    // Aimed at the middle of the actor's body.
    const Vector3 aim = target->GetAimPosition();
    EXPECT_NEAR(aim.x, 400.0f, 1.0f);
    EXPECT_GT(aim.z, 0.0f);
    ASSERT_TRUE(Step(0.1f, fly));
    target->SetPosition({400, 300, 0});  // it steps aside; the projectile turns after it
    StepUntilGone(fly);
    EXPECT_EQ(handler.events, std::vector<std::string>{"target skill 4"});
    // A projectile that asks for it makes the actor flinch.
    EXPECT_EQ(target->IsDamageMotion(), notify);
    EXPECT_EQ(target->GetShakeEndTime() != 0, notify);
  }
}

TEST_F(ActorProjectile, PiercingProjectileHitsEveryActorItCrossesButItsOwner) {
  CActorInstance* owner = Stand(1, {0, 0, 0});
  Stand(2, {0, 200, 0});
  Stand(3, {0, 400, 0});
  Stand(4, {0, 600, 0});
  // Beside the line, further than its body reaches.
  Stand(5, {100, 500, 0});
  const uint32_t crc =
      Register(FlyScript(400, 10000, "BombEffect \"bomb.mse\"\nHitOnAnotherMonster 1\nPierceCount 2\n"));
  CFlyingInstance* fly =
      flying.CreateFlyingInstance(crc, {0, 0, 60}, CFlyTarget(Vector3{0, 100000, 60}), false);
  ASSERT_NE(fly, nullptr);
  fly->SetEventHandler(&handler);
  fly->SetOwner(owner);
  fly->SetSkillType(7);
  StepUntilGone(fly);
  EXPECT_EQ(handler.events,
            (std::vector<std::string>{"actor 2 skill 7", "actor 3 skill 7", "actor 4 skill 7"}));
}

TEST_F(ActorProjectile, ActorThatGoesLeavesItsProjectilesAPoint) {
  CActorInstance* target = Stand(3, {600, 0, 0});
  CFlyingInstance* fly = flying.CreateFlyingInstance(
      Register(FlyScript(100, 10000, "HomingFlag 1\nHomingMaxAngle 90\nBombEffect \"bomb.mse\"\n")),
      {0, 0, 60}, CFlyTarget(target), false);
  fly->SetEventHandler(&handler);
  ASSERT_TRUE(Step(0.1f, fly));
  EXPECT_EQ(target->GetAimedTargetCount(), 1u);
  const Vector3 last = target->GetAimPosition();
  target->Clear();
  EXPECT_EQ(target->GetAimedTargetCount(), 0u);
  ASSERT_TRUE(fly->GetTarget().IsPosition());
  CFlyTarget point = fly->GetTarget();
  EXPECT_FLOAT_EQ(point.GetFlyTargetPosition().x, last.x);
  StepUntilGone(fly, 0.25f);
  EXPECT_TRUE(handler.events.empty());  // a point is reached silently
}

TEST_F(ActorProjectile, IndexedLaunchesStartAtTheActorAndFollowItsFacing) {
  files.Add("fly/a.msf", FlyScript(100, 100000));
  ASSERT_TRUE(flying.RegisterIndexFlyData(0, CFlyingManager::INDEX_FLY_TYPE_NORMAL, "fly/a.msf"));
  ASSERT_TRUE(flying.RegisterIndexFlyData(1, CFlyingManager::INDEX_FLY_TYPE_FIRE_CRACKER, "fly/a.msf"));
  CActorInstance* from = Stand(1, {100, 200, 10}, 90.0f);
  CActorInstance* to = Stand(2, {500, 200, 10});
  flying.CreateIndexedFly(0, from, to);
  ASSERT_EQ(flying.GetInstances().size(), 1u);
  const CFlyingInstance* normal = flying.GetInstances().back();
  EXPECT_FLOAT_EQ(normal->GetPosition().x, 100.0f);
  EXPECT_FLOAT_EQ(normal->GetPosition().z, 10.0f);
  EXPECT_EQ(normal->GetTarget().GetFlyTarget(), to);
  // Facing 90 degrees, fire crackers go out along +x.
  for (int seed = 1; seed <= 10; ++seed) {
    RandomSeed(seed);
    flying.CreateIndexedFly(1, from, to);
    CFlyTarget target = flying.GetInstances().back()->GetTarget();
    const Vector3 d = target.GetFlyTargetPosition() - Vector3{100, 200, 10};
    EXPECT_LE(std::fabs(std::atan2(d.y, d.x) * 57.295776f), 30.01f);
  }
}

TEST_F(ActorProjectile, ActorsMotionLaunchesAtItsTargetWhichIsHit) {
  CLaunchRecorder launches;
  CActorInstance* archer = Stand(1, {0, 0, 0});
  CActorInstance* target = Stand(2, {0, -500, 0}, 180.0f);
  archer->SetFlyEventHandler(&launches);
  archer->AddFlyTarget(CFlyTarget(target));
  ASSERT_TRUE(archer->InterceptOnceMotion(kLaunchMotion, 0.0f, 12));
  for (int i = 0; i < 60 && flying.GetInstances().empty(); ++i) Step(1.0f / 60.0f, nullptr);
  ASSERT_EQ(flying.GetInstances().size(), 1u);
  const CFlyingInstance* fly = flying.GetInstances().front();
  EXPECT_EQ(fly->GetTarget().GetFlyTarget(), target);
  EXPECT_NEAR(fly->GetPosition().z, 60.0f, 1.0f);
  StepUntilGone(fly, 1.0f / 60.0f);
  EXPECT_EQ(launches.events, (std::vector<std::string>{"chosen", "launched 12", "target skill 12"}));
  EXPECT_TRUE(target->IsDamageMotion());
}

TEST_F(ActorProjectile, QueuedTargetsEachGetTheirOwnPassOfTheLaunchSection) {
  CLaunchRecorder launches;
  CActorInstance* archer = Stand(1, {0, 0, 0});
  std::vector<CActorInstance*> targets = {Stand(2, {0, -2000, 0}), Stand(3, {2000, 0, 0}),
                                          Stand(4, {0, 2000, 0})};
  archer->SetFlyEventHandler(&launches);
  for (CActorInstance* target : targets) archer->AddFlyTarget(CFlyTarget(target));
  ASSERT_EQ(archer->GetFlyTargetQueue().size(), 2u);
  ASSERT_TRUE(archer->InterceptOnceMotion(kVolleyMotion, 0.0f, 5));
  for (int i = 0; i < 150; ++i) Step(1.0f / 60.0f, nullptr);

  std::vector<const IFlyTargetableObject*> aimedAt;
  for (const CFlyingInstance* fly : flying.GetInstances()) aimedAt.push_back(fly->GetTarget().GetFlyTarget());
  EXPECT_EQ(aimedAt, (std::vector<const IFlyTargetableObject*>{targets[0], targets[1], targets[2]}));
  EXPECT_EQ(std::count(launches.events.begin(), launches.events.end(), "launched 5"), 3);
  // Once the motion is over the first target is the current one again, and the queue is spent.
  EXPECT_NE(archer->GetCurrentMotionIndex(), kVolleyMotion);
  EXPECT_EQ(archer->GetFlyTarget().GetFlyTarget(), targets[0]);
  EXPECT_TRUE(archer->GetFlyTargetQueue().empty());
}
