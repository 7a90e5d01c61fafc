// Projectiles in flight with a clock moved by hand: steps, aiming, homing, gravity, range, what they hit,
// the effects they carry, and the flying manager's scripts, indices and launches between actors.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/Random.h"
#include "effect/EffectInstance.h"
#include "effect/EffectManager.h"
#include "effect/FlyTrace.h"
#include "effect/FlyingData.h"
#include "effect/FlyingInstance.h"
#include "effect/FlyingManager.h"
#include "effect/tests/EffectFiles.h"
#include "effect/tests/EffectTestSupport.h"
#include "effect/tests/FlyTestSupport.h"
#include "render/CullingManager.h"

namespace {

// Far enough that nothing reaches it in a test.
const Vector3 kFarAway = {0.0f, -100000.0f, 0.0f};

// Shared setup for the tests below. Building clock installs it as the global effect clock, so
// projectiles and effects run on the time a test sets through Step. A typical test registers a
// script, launches from it, steps the clock and then reads handler.events, the effect count or the
// projectile itself. Members are destroyed in reverse order, so actors go before flying and
// effects do.
struct FlightTest : ::testing::Test {
  SEffectFiles files;
  CTestEffectClock clock;
  CEffectManager effects;
  CCullingManager culling;
  CFlyingManager flying;
  CRecordingFlyHandler handler;
  CFlatTerrain terrain;
  std::vector<std::unique_ptr<CTestActor>> actors;
  int scripts = 0;

  // The scripts sit in fly/ too and name these effects without the folder. The fixed seed makes
  // random launches repeat from run to run.
  FlightTest() {
    files.AddText("fly/arrow.mse", "BoundingSphereRadius 0\n");
    files.AddText("fly/bomb.mse", "BoundingSphereRadius 0\n");
    RandomSeed(7);
  }
  // Projectiles go first: they hold indices into effects and a pointer to handler, and both must
  // still exist while the projectiles are torn down.
  ~FlightTest() override {
    flying.DestroyAll();
    effects.Destroy();
  }

  // Each call uses a fresh file name (fly/s0.msf, fly/s1.msf and so on), because registering a
  // name a second time is refused. A failed registration marks the test as failed but does not
  // stop it, and the crc is returned regardless.
  uint32_t Register(const std::string& text) {
    const std::string name = "fly/s" + std::to_string(scripts++) + ".msf";
    files.AddText(name, text);
    uint32_t crc = 0;
    EXPECT_TRUE(flying.RegisterFlyingData(name.c_str(), &crc));
    return crc;
  }
  // Returns null when no projectile could be made. The handler is set only after creation, so
  // whatever happens during the launch itself is not recorded. A test that wants its own handler
  // replaces this one afterwards.
  CFlyingInstance* Launch(const std::string& text, const Vector3& start, const CFlyTarget& target,
                          bool hitNotify = false) {
    CFlyingInstance* fly = flying.CreateFlyingInstance(Register(text), start, target, hitNotify);
    if (fly) fly->SetEventHandler(&handler);
    return fly;
  }
  // The fixture owns the actor. Each one has its own allocation, so the returned pointer survives
  // growth of the vector and ends only when actors is cleared.
  CTestActor* Place(uint32_t vid, const Vector3& position) {
    actors.push_back(std::make_unique<CTestActor>(vid, position));
    actors.back()->RegisterToCulling();
    culling.ProcessPending();
    culling.ProcessPending();
    return actors.back().get();
  }
  // Moves the clock and updates every projectile; whether the given one still flies.
  bool Step(uint32_t msec, const CFlyingInstance* watched = nullptr) {
    // The clock has to move before the update, because Advance also sets the frame delta that the
    // update reads.
    clock.Advance(msec);
    flying.Update();
    for (const CFlyingInstance* fly : flying.GetInstances()) {
      // Only addresses are compared, so watched may point to a projectile that this very update
      // has deleted. With the default null the result is of no use, and the call serves just to
      // move time on.
      if (fly == watched) return true;
    }
    return false;
  }
};

void ExpectNear(const Vector3& got, const Vector3& want, float tolerance = 0.01f) {
  EXPECT_NEAR(got.x, want.x, tolerance);
  EXPECT_NEAR(got.y, want.y, tolerance);
  EXPECT_NEAR(got.z, want.z, tolerance);
}

}  // namespace

TEST_F(FlightTest, StepsAreClampedToAQuarterSecondAndGravityPullsDown) {
  // The aim is along +x and the gravity along z, so x shows the plain flight and z the fall.
  CFlyingInstance* fly = Launch(FlyScript(100, 100000, "Gravity -100\n"), {0, 0, 0}, CFlyTarget(Vector3{1000, 0, 0}));
  ASSERT_NE(fly, nullptr);
  ExpectNear(fly->GetVelocity(), {100, 0, 0});
  // Velocity changes before position does: z speed becomes -100 * 0.25 = -25, and the height then
  // drops by 25 * 0.25 = 6.25. Moving first would leave the height at 0 after this step.
  ASSERT_TRUE(Step(5000, fly));  // a long stall moves a quarter second's worth
  ExpectNear(fly->GetVelocity(), {100, 0, -25});
  ExpectNear(fly->GetPosition(), {25, 0, -6.25f});
  // A tenth of a second adds -10 to the z speed, giving -35, and so lowers the projectile by
  // another 3.5.
  ASSERT_TRUE(Step(100, fly));
  ExpectNear(fly->GetPosition(), {35, 0, -6.25f - 3.5f});
  // A clock that went backwards gives a step of 0.
  clock.now -= 50;
  // With a delta of 0 the speed of -35 remains but moves nothing, so the last position must come
  // back unchanged.
  ASSERT_TRUE(Step(0, fly));
  ExpectNear(fly->GetPosition(), {35, 0, -9.75f});
}

TEST_F(FlightTest, ConeAndSpreadTiltTheLaunchFromTheAimLine) {
  // The roll turns the tilted direction around the aim line and so leaves the angle to that line
  // at 30, which is why 70 does not appear in the check.
  CFlyingInstance* cone = Launch(FlyScript(100, 1000, "ConeAngle 30\nRollAngle 70\n"), {0, 0, 0},
                                 CFlyTarget(Vector3{0, 500, 0}));
  EXPECT_NEAR(AngleBetweenDegrees(cone->GetVelocity(), {0, 1, 0}), 30.0f, 0.01f);
  float widest = 0.0f;
  for (int i = 0; i < 200; ++i) {
    // The direction is random within a limit, so one launch proves little. Over 200 launches none
    // may pass 60 degrees, and at least one must pass 20 to show that the spread is really
    // applied.
    CFlyingInstance* spread = Launch(FlyScript(100, 1000, "SpreadingFlag 1\n"), {0, 0, 0}, CFlyTarget(Vector3{0, 500, 0}));
    widest = std::max(widest, AngleBetweenDegrees(spread->GetVelocity(), {0, 1, 0}));
  }
  EXPECT_LE(widest, 60.01f);
  EXPECT_GT(widest, 20.0f);
  // Aimed at its own launch point, a projectile keeps its launch frame instead of a broken one.
  CFlyingInstance* still = Launch(FlyScript(100, 1000), {5, 5, 5}, CFlyTarget(Vector3{5, 5, 5}));
  // Start and target coincide, so there is no direction to normalize. The unturned launch frame
  // faces -y, hence a speed of 100 along -y.
  ExpectNear(still->GetVelocity(), {0, -100, 0});
}

TEST_F(FlightTest, HomingTurnsAtMostTwiceTheMaxAnglePerUpdate) {
  // Each case gives the script keys and the turn in degrees expected from one update, with the
  // target standing at a right angle to the flight. The turn is twice the limit but stops at the
  // target: a limit of 5 gives 10, while a limit of 200 would allow 400 and gives the 90 that are
  // needed.
  struct SCase {
    const char* keys;
    float turn;
  } cases[] = {
      {"HomingFlag 1\nHomingMaxAngle 5\n", 10.0f},
      {"HomingFlag 1\n", 0.0f},  // no limit key: a limit of 0 never turns
      {"HomingFlag 1\nHomingMaxAngle 200\n", 90.0f},
      {"HomingFlag 1\nHomingMaxAngle 5\nHomingStartTime 1\n", 0.0f},
      {"HomingMaxAngle 5\n", 0.0f},
      {"HomingFlag 1\nHomingMaxAngle -5\n", 0.0f},  // never away from the target
  };
  for (const SCase& c : cases) {
    CTestActor* target = Place(1, {1000, 0, 0});
    CFlyingInstance* fly = Launch(FlyScript(100, 100000, c.keys), {0, 0, 0}, CFlyTarget(target));
    // The first step flies straight at the target, so there is nothing to turn yet and the
    // velocity read next lies along +x.
    ASSERT_TRUE(Step(10, fly));
    const Vector3 before = fly->GetVelocity();
    // Straight to the side of the present position, 90 degrees off the flight. The wanted angle
    // has to be taken before the step moves the projectile: one unit further along x it would be
    // about 90.06, outside the tolerance of 0.02.
    target->MoveTo(fly->GetPosition() + Vector3{0, 1000, 0});
    // Only 20 ms have passed by now, so the case with a HomingStartTime of 1 still flies straight.
    ASSERT_TRUE(Step(10, fly));
    EXPECT_NEAR(AngleBetweenDegrees(before, fly->GetVelocity()), c.turn, 0.02f) << c.keys;
    // The next case starts with no projectile in flight and can use the actor id 1 again.
    flying.DeleteAllInstances();
    actors.clear();
  }
}

TEST_F(FlightTest, RangeEndsTheFlightWithoutABurst) {
  // Each clamped step covers 25. After two steps the flight has used 50 of 50 and goes on; the
  // third brings it to 75, past the range, and ends it.
  CFlyingInstance* fly = Launch(FlyScript(100, 50, "BombEffect \"bomb.mse\"\n"), {0, 0, 0}, CFlyTarget(kFarAway));
  ASSERT_TRUE(Step(250, fly));
  ASSERT_TRUE(Step(250, fly));
  EXPECT_FALSE(Step(250, fly));
  EXPECT_EQ(handler.events, std::vector<std::string>{"range"});
  // The script names a bomb effect, so a count of 0 shows that running out of range does not set
  // it off.
  EXPECT_EQ(effects.GetInstanceCount(), 0u);
  EXPECT_TRUE(flying.GetInstances().empty());
  // A range that is no finite number refuses its script, which never flies (never to end, or at once).
  for (const char* range : {"nan", "inf", "1e39"}) {
    // The largest float is about 3.4e38, so 1e39 does not fit and is refused like inf. The file is
    // rewritten for each value under the same name.
    files.AddText("fly/broken.msf", std::string("InitialVelocity 100\nRange ") + range + "\n");
    uint32_t crc = 0;
    EXPECT_FALSE(flying.RegisterFlyingData("fly/broken.msf", &crc)) << range;
  }
}

TEST_F(FlightTest, PointTargetBurstsSilentlyWhereItIs) {
  // The range of 5 is small on purpose. The steps end at 25 and 50, which are 15 and 10 away from
  // the point at 40, so a check of end positions alone would miss it.
  CFlyingInstance* fly = Launch(FlyScript(100, 1000, "BombEffect \"bomb.mse\"\nBombRange 5\n"), {0, 0, 0},
                                CFlyTarget(Vector3{0, 40, 0}));
  ASSERT_TRUE(Step(250, fly));
  EXPECT_FALSE(Step(250, fly));  // the segment from 25 to 50 passes the point
  EXPECT_TRUE(handler.events.empty());
  ASSERT_EQ(effects.GetInstanceCount(), 1u);
  const Matrix4& m = effects.GetInstance(effects.GetNextIndex() - 1)->GetWorldMatrix();
  // The burst sits where the step ended, at 50, and not at the target's 40. The newest effect has
  // the index just below the next one to be given out.
  EXPECT_FLOAT_EQ(m.m[3][1], 50.0f);
}

TEST_F(FlightTest, ObjectTargetIsReachedOnceAndNotifiedWhenAsked) {
  // The handler hears of the hit in both passes. The flag decides only whether the target itself
  // is told through OnProjectileHit.
  for (bool notify : {false, true}) {
    CTestActor* target = Place(9, {0, 60, 0});
    CFlyingInstance* fly = Launch(FlyScript(100, 1000, "BombEffect \"bomb.mse\"\n"), {0, 0, 0}, CFlyTarget(target), notify);
    // Set after the launch, yet it is the number that the hit event must carry.
    fly->SetSkillType(4);
    EXPECT_TRUE(Step(250, fly));
    // This step ends at 50, inside the actor's body, which spans 40 to 80. The flight still goes
    // on, because a target counts as reached by its aim point at 60 and not by its body; the third
    // step, from 50 to 75, passes it.
    EXPECT_TRUE(Step(250, fly));
    EXPECT_FALSE(Step(250, fly));
    EXPECT_EQ(handler.events, std::vector<std::string>{"target skill 4"});
    EXPECT_EQ(target->projectileHits, notify ? 1 : 0);
    EXPECT_EQ(effects.GetInstanceCount(), 1u);
    // Events and effects add up across passes, so both are emptied for the exact comparisons to
    // hold the second time.
    handler.events.clear();
    effects.DeleteAllInstances();
    actors.clear();
  }
}

TEST_F(FlightTest, PiercingProjectileBurstsAtEveryActorAndEndsAtTheThird) {
  // A pierce count of 2 lets the projectile go through two actors and stops it at the third.
  const std::string script = FlyScript(100, 10000, "BombEffect \"bomb.mse\"\nHitOnAnotherMonster 1\nPierceCount 2\n");
  CTestActor* owner = Place(1, {0, 0, 0});
  Place(2, {0, 100, 0});
  Place(3, {0, 200, 0});
  Place(4, {0, 300, 0});
  CFlyingInstance* fly = Launch(script, {0, 0, 0}, CFlyTarget(kFarAway * -1.0f));
  // The owner stands on the launch point, so it has to be set before the first step; otherwise the
  // projectile would begin inside a body it may hit.
  fly->SetOwner(owner);
  fly->SetSkillType(7);
  int steps = 0;
  // A step covers 5 units, so the cap of 100 steps allows 500, well past the last actor at 300,
  // and still ends the loop if the projectile never does.
  while (Step(50, fly) && ++steps < 100) {
  }
  // Each actor body is crossed over several steps but counts once; the owner never counts.
  EXPECT_EQ(handler.events,
            (std::vector<std::string>{"actor 2 skill 7", "actor 3 skill 7", "actor 4 skill 7"}));
  // One burst per actor, including the two that were only passed through.
  EXPECT_EQ(effects.GetInstanceCount(), 3u);
}

TEST_F(FlightTest, ReachedTargetCanStillBeHitOnceAsAnotherActor) {
  CTestActor* target = Place(5, {0, 100, 0});
  // The bomb range of 40 reaches the aim point from y = 60, before the projectile meets the body
  // of radius 20. So the target event comes first, and the pierce count of 1 keeps the projectile
  // flying to record the body hit as well.
  CFlyingInstance* fly =
      Launch(FlyScript(100, 10000, "HitOnAnotherMonster 1\nPierceCount 1\nBombRange 40\n"), {0, 0, 0}, CFlyTarget(target));
  int steps = 0;
  while (Step(50, fly) && ++steps < 100) {
  }
  EXPECT_EQ(handler.events, (std::vector<std::string>{"target skill 0", "actor 5 skill 0"}));
}

TEST_F(FlightTest, BackgroundHitUnderTheTerrain) {
  // The terrain is handed over only in this test; the other tests fly without one.
  flying.SetMapManager(&terrain);
  terrain.height = -100.0f;
  // At 100 ms a step, gravity lowers the projectile by 4, 8, 12 and so on. From a height of 0 it
  // stands at -84 after six steps and at -112 after seven, which is the first position below the
  // ground at -100.
  CFlyingInstance* fly = Launch(FlyScript(100, 10000, "HitOnBackground 1\nBombEffect \"bomb.mse\"\nGravity -400\n"),
                                {0, 30, 0}, CFlyTarget(Vector3{1000, 30, 0}));
  int steps = 0;
  while (Step(100, fly) && ++steps < 100) {
  }
  EXPECT_EQ(handler.events, std::vector<std::string>{"background"});
  EXPECT_EQ(effects.GetInstanceCount(), 1u);
  ASSERT_FALSE(terrain.asked.empty());
  // The projectile flies at y = 30 and the terrain is asked at -30: map coordinates turn the sign
  // of y around.
  EXPECT_NEAR(terrain.asked.back().y, -30.0f, 1e-3f);  // asked in map coordinates
  // Without the flag the ground is not consulted.
  terrain.asked.clear();
  CFlyingInstance* through = Launch(FlyScript(100, 10000, "Gravity -400\n"), {0, 30, 0}, CFlyTarget(kFarAway));
  EXPECT_TRUE(Step(250, through));
  EXPECT_TRUE(terrain.asked.empty());
}

TEST_F(FlightTest, DetachedTargetStopsHomingAndBurstsAtItsLastPointSilently) {
  // Held by the test and not by the fixture, so that it can be destroyed in mid-flight.
  auto target = std::make_unique<CTestActor>(3, Vector3{300, 0, 0});
  CFlyingInstance* fly = Launch(FlyScript(100, 10000, "HomingFlag 1\nHomingMaxAngle 90\nBombEffect \"bomb.mse\"\n"),
                                {0, 0, 0}, CFlyTarget(target.get()));
  ASSERT_TRUE(Step(100, fly));
  target->MoveTo({50, 0, 0});
  // The target keeps only the point it read last. Without this step it would remember x = 300, and
  // the burst below would not happen.
  ASSERT_TRUE(Step(100, fly));  // reads the new point
  // The actor's destructor releases its targets, which turns this one into a plain position at x =
  // 50.
  target.reset();
  EXPECT_TRUE(fly->GetTarget().IsPosition());
  // The step goes from x = 20 to 45 and ends 5 short of the remembered point, which is near enough
  // for a script without a BombRange. A position has nobody to be hit, so no event is recorded.
  EXPECT_FALSE(Step(250, fly));
  EXPECT_TRUE(handler.events.empty());
  EXPECT_EQ(effects.GetInstanceCount(), 1u);
}

TEST_F(FlightTest, AttachedEffectsRideAlongWithTailsAndGoWithTheProjectile) {
  // Four attachments: one on the flight path with a tail, one held 10 to the side, one whose
  // effect file does not exist, and one of type 2.
  const std::string script = FlyScript(
      100, 10000,
      "Group AttachData\n{\nType 1\nFlyType 1\nAttachFile \"arrow.mse\"\nTailFlag 1\n}\n"
      "Group AttachData\n{\nType 1\nFlyType 2\nAttachFile \"arrow.mse\"\nDistance 10\n}\n"
      "Group AttachData\n{\nType 1\nAttachFile \"missing.mse\"\n}\n"
      "Group AttachData\n{\nType 2\nAttachFile \"arrow.mse\"\n}\n");
  // The missing effect may write to stderr during the launch. The text is captured and dropped, to
  // keep the test output readable.
  testing::internal::CaptureStderr();
  CFlyingInstance* fly = Launch(script, {0, 0, 0}, CFlyTarget(kFarAway * -1.0f));
  testing::internal::GetCapturedStderr();
  // An effect that does not belong to the projectile, to show later that deleting the projectile
  // removes only its own.
  const uint32_t bystander = effects.CreateEffectByName("fly/arrow.mse", {}, {});
  ASSERT_EQ(fly->GetAttachedEffects().size(), 3u);  // type 2 makes nothing
  EXPECT_EQ(fly->GetAttachedEffects()[2].effectIndex, 0u);  // no data: the record stays, holding no index
  ASSERT_TRUE(Step(250, fly));
  // This reference points into the projectile and must not be used after the projectiles are
  // deleted below.
  const CFlyingInstance::SAttachedEffect& follow = fly->GetAttachedEffects()[0];
  const Matrix4& followMatrix = effects.GetInstance(follow.effectIndex)->GetWorldMatrix();
  EXPECT_FLOAT_EQ(followMatrix.m[3][1], 25.0f);
  ASSERT_NE(follow.tail, nullptr);
  EXPECT_EQ(follow.tail->GetPoints().size(), 2u);
  // The offset keeps its distance beside the flight axis.
  const Matrix4& offsetMatrix = effects.GetInstance(fly->GetAttachedEffects()[1].effectIndex)->GetWorldMatrix();
  // The flight runs along y, so the distance from the axis is measured in x and z alone, whichever
  // side the offset lies on.
  EXPECT_NEAR(std::hypot(offsetMatrix.m[3][0], offsetMatrix.m[3][2]), 10.0f, 0.001f);
  EXPECT_NEAR(offsetMatrix.m[3][1], 25.0f, 0.001f);

  flying.DeleteAllInstances();
  // Only the bystander is left; both effects of the projectile went with it.
  EXPECT_EQ(effects.GetInstanceCount(), 1u);
  EXPECT_NE(effects.GetInstance(bystander), nullptr);
}

TEST_F(FlightTest, SineAndSwellPathsSwingAroundTheAxis) {
  const std::string script = FlyScript(
      100, 10000,
      "Group AttachData\n{\nType 1\nFlyType 3\nAttachFile \"arrow.mse\"\nPeriod 1\nAmplitude 8\n}\n"
      "Group AttachData\n{\nType 1\nFlyType 4\nAttachFile \"arrow.mse\"\nPeriod 0.5\nAmplitude 8\n}\n");
  CFlyingInstance* fly = Launch(script, {0, 0, 0}, CFlyTarget(Vector3{0, 100000, 0}));
  // The sine has a period of 1, so 0.25 s is a quarter of it, where the sine is 1 and the full
  // amplitude of 8 shows. The swell has a period of 0.5, so the same step takes it to half a
  // period.
  ASSERT_TRUE(Step(250, fly));
  // A quarter period: the sine is at its widest.
  const Matrix4& sine = effects.GetInstance(fly->GetAttachedEffects()[0].effectIndex)->GetWorldMatrix();
  EXPECT_NEAR(std::hypot(sine.m[3][0], sine.m[3][2]), 8.0f, 0.001f);
  // u = 0.5: 8 * 0.5 * e^-0.5 off the axis.
  const Matrix4& swell = effects.GetInstance(fly->GetAttachedEffects()[1].effectIndex)->GetWorldMatrix();
  // About 2.43 in numbers. The distance is taken across the flight axis, so the side it swings to
  // does not matter.
  EXPECT_NEAR(std::hypot(swell.m[3][0], swell.m[3][2]), 8.0f * 0.5f * std::exp(-0.5f), 0.001f);
  EXPECT_NEAR(swell.m[3][1], 25.0f, 0.001f);
}

TEST_F(FlightTest, ScriptsRegisterOnceAndFailuresAreLogged) {
  files.AddText("fly/a.msf", FlyScript(100, 100));
  // It lacks InitialVelocity, which a script must have along with its range.
  files.AddText("fly/broken.msf", "Range 100\n");
  uint32_t crc = 0;
  // Names are brought to one form before they are hashed, so case and backslashes make no
  // difference. That is also why fly/a.msf is refused as a duplicate further down.
  EXPECT_TRUE(flying.RegisterFlyingData("FLY\\A.msf", &crc));
  EXPECT_EQ(crc, GetEffectNameCRC("fly/a.msf"));
  // From here to the end of the capture each call is meant to fail, and the log is then searched
  // for what each of them left there.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(flying.RegisterFlyingData("fly/a.msf", &crc));
  EXPECT_FALSE(flying.LoadFlyingData("fly/a.msf"));
  EXPECT_FALSE(flying.RegisterFlyingData("fly/broken.msf", &crc));
  EXPECT_FALSE(flying.LoadFlyingData("fly/missing.msf"));
  EXPECT_EQ(flying.CreateIndexedFlyingInstanceFlyTarget(3, {}, CFlyTarget(kFarAway)), nullptr);
  // The index is looked up first, so the call stops at the unknown index and the null actors do
  // not matter.
  flying.CreateIndexedFly(3, nullptr, nullptr);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("CFlyingManager::RegisterFlyingData - Already exists flying data named [fly/a.msf]"),
            std::string::npos);
  EXPECT_NE(log.find("CEffectManager::RegisterFlyingData fly/broken.msf - Failed to load flying data file"),
            std::string::npos);
  EXPECT_EQ(log.find("fly/missing.msf"), std::string::npos);  // the general log only
  EXPECT_NE(log.find("CFlyingManager::CreateIndexedFlyingInstanceFlyTarget(dwIndex=3) - Not registered index"),
            std::string::npos);
  EXPECT_NE(log.find("CFlyingManager::CreateIndexedFly(dwIndex=3) - Not registered index"), std::string::npos);
  EXPECT_EQ(flying.GetRegisteredCount(), 1u);
  // A crc that no script was registered under gives null and not a projectile.
  EXPECT_EQ(flying.CreateFlyingInstance(12345, {}, CFlyTarget(kFarAway), false), nullptr);
}

TEST_F(FlightTest, IndexTableKeepsFirstMappingsAndOutlivesTheScripts) {
  files.AddText("fly/a.msf", FlyScript(100, 100));
  files.AddText("fly/b.msf", FlyScript(200, 100));
  EXPECT_TRUE(flying.RegisterIndexFlyData(1, CFlyingManager::INDEX_FLY_TYPE_NORMAL, "fly/a.msf"));
  // One script under a second index shares the loaded script.
  EXPECT_TRUE(flying.RegisterIndexFlyData(2, CFlyingManager::INDEX_FLY_TYPE_AUTO_FIRE, "fly/a.msf"));
  // Succeeds without changing index 1, which stays with its first script and type. The file is
  // loaded all the same, which makes the count 2.
  EXPECT_TRUE(flying.RegisterIndexFlyData(1, CFlyingManager::INDEX_FLY_TYPE_FIRE_CRACKER, "fly/b.msf"));
  EXPECT_EQ(flying.GetRegisteredCount(), 2u);
  const uint32_t a = GetEffectNameCRC("fly/a.msf");
  EXPECT_EQ(flying.GetIndexTable().at(1).crc, a);
  EXPECT_EQ(flying.GetIndexTable().at(1).type, CFlyingManager::INDEX_FLY_TYPE_NORMAL);
  EXPECT_EQ(flying.GetIndexTable().at(2).crc, a);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(flying.RegisterIndexFlyData(3, 0, "fly/missing.msf"));
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "CFlyingManager::RegisterIndexFlyData(dwIndex=3, c_szFileName=fly/missing.msf) - Failed to load"),
            std::string::npos);
  // The script is loaded before the index is entered, so a failed load leaves no entry behind.
  EXPECT_EQ(flying.GetIndexTable().count(3), 0u);

  CFlyingInstance* fly = flying.CreateIndexedFlyingInstanceFlyTarget(1, {}, CFlyTarget(kFarAway));
  ASSERT_NE(fly, nullptr);
  // Deletes the projectile that fly points to and drops the scripts, but keeps the index table.
  // Index 1 then leads to a crc with no script behind it, and a launch through it returns null.
  flying.DestroyAll();
  EXPECT_EQ(flying.GetRegisteredCount(), 0u);
  EXPECT_EQ(flying.GetIndexTable().size(), 2u);
  EXPECT_EQ(flying.CreateIndexedFlyingInstanceFlyTarget(1, {}, CFlyTarget(kFarAway)), nullptr);
  // The same rule again: fly/b.msf is loaded and counted, while index 1 still holds the crc of
  // fly/a.msf, which is not loaded.
  EXPECT_TRUE(flying.RegisterIndexFlyData(1, CFlyingManager::INDEX_FLY_TYPE_FIRE_CRACKER, "fly/b.msf"));
  EXPECT_EQ(flying.GetIndexTable().at(1).crc, a);
  EXPECT_EQ(flying.GetRegisteredCount(), 1u);
}

TEST_F(FlightTest, IndexedLaunchesBetweenActors) {
  files.AddText("fly/a.msf", FlyScript(100, 100000));
  ASSERT_TRUE(flying.RegisterIndexFlyData(0, CFlyingManager::INDEX_FLY_TYPE_NORMAL, "fly/a.msf"));
  ASSERT_TRUE(flying.RegisterIndexFlyData(1, CFlyingManager::INDEX_FLY_TYPE_FIRE_CRACKER, "fly/a.msf"));
  ASSERT_TRUE(flying.RegisterIndexFlyData(2, CFlyingManager::INDEX_FLY_TYPE_AUTO_FIRE, "fly/a.msf"));
  // No launch kind has the number 7. Registration takes it as it is, and the launch further down
  // then creates nothing.
  ASSERT_TRUE(flying.RegisterIndexFlyData(3, 7, "fly/a.msf"));
  CTestActor* from = Place(1, {100, 200, 10});
  CTestActor* to = Place(2, {500, 200, 10});
  from->rotation = 90.0f;

  struct SCase {
    uint32_t index;
    float startHeight;
  } cases[] = {{0, 10}, {2, 110}};
  // A normal shot leaves from the actor's own height of 10 and an auto-fire shot from 100 above
  // it. Both aim at the other actor itself and not at a fixed point. New projectiles go to the end
  // of the list, so back() is the one just launched.
  for (const SCase& c : cases) {
    flying.CreateIndexedFly(c.index, from, to);
    CFlyingInstance* fly = flying.GetInstances().back();
    ExpectNear(fly->GetPosition(), {100, 200, c.startHeight});
    EXPECT_EQ(fly->GetTarget().GetFlyTarget(), to);
  }
  const size_t launched = flying.GetInstances().size();
  flying.CreateIndexedFly(3, from, to);
  // A normal launch needs an actor to aim at; with null nothing is added.
  flying.CreateIndexedFly(0, from, nullptr);
  EXPECT_EQ(flying.GetInstances().size(), launched);

  // Facing 90 degrees, fire crackers go out along +x within 30 degrees, far and high.
  for (int seed = 1; seed <= 40; ++seed) {
    // A new seed each time gives 40 different draws that still repeat from run to run.
    RandomSeed(seed);
    flying.CreateIndexedFly(1, from, to);
    CFlyingInstance* fly = flying.GetInstances().back();
    // Fire crackers start 200 above the actor, at 10 + 200 = 210.
    ExpectNear(fly->GetPosition(), {100, 200, 210});
    CFlyTarget target = fly->GetTarget();
    ASSERT_TRUE(target.IsPosition());
    // Measured from the actor's position at height 10, not from the raised launch point. The
    // limits below are 2000 to 5000 along the ground and 1000 to 2500 upward, each with 1 to spare
    // for rounding.
    const Vector3 d = target.GetFlyTargetPosition() - Vector3{100, 200, 10};
    const float distance = std::hypot(d.x, d.y);
    EXPECT_GE(distance, 1999.0f);
    EXPECT_LE(distance, 5001.0f);
    EXPECT_LE(std::fabs(std::atan2(d.y, d.x) * 57.295776f), 30.01f);
    EXPECT_GE(d.z, 999.0f);
    EXPECT_LE(d.z, 2501.0f);
  }
}

TEST_F(FlightTest, ProjectilesLaunchedDuringTheWalkFlyInTheSameUpdate) {
  // Launches a second projectile from inside the update of the first, while the manager is walking
  // its list. The walk must survive the list growing under it.
  struct CRelaunch : IFlyEventHandler {
    FlightTest* test = nullptr;
    uint32_t crc = 0;
    void OnRangeExhausted() override {
      CFlyingInstance* fly = test->flying.CreateFlyingInstance(crc, {}, CFlyTarget(kFarAway), false);
      // The second projectile reports to the fixture's handler, so a range event there can only
      // come from it and shows that it flew.
      if (fly) fly->SetEventHandler(&test->handler);
    }
  } relaunch;
  relaunch.test = this;
  // Its first update, in the same walk, ends it.
  relaunch.crc = Register(FlyScript(100, -1));
  CFlyingInstance* first = Launch(FlyScript(100, 10), {}, CFlyTarget(kFarAway));
  // Replaces the handler that Launch set, so the end of the first projectile triggers the relaunch
  // and is not recorded.
  first->SetEventHandler(&relaunch);
  // One step covers 25 and so passes the first range of 10. Both projectiles have to be gone after
  // this single update.
  EXPECT_FALSE(Step(250, first));
  EXPECT_EQ(handler.events, std::vector<std::string>{"range"});
  EXPECT_TRUE(flying.GetInstances().empty());
}

TEST_F(FlightTest, AngularVelocitySpinsOffsetEffectsAroundTheFlightAxis) {
  const std::string offset = "Group AttachData\n{\nType 1\nFlyType 2\nAttachFile \"arrow.mse\"\nDistance 10\n}\n";
  // The same launch without spin, as the measure for the other one.
  CFlyingInstance* still = Launch(FlyScript(100, 10000, offset), {0, 0, 0}, CFlyTarget(Vector3{0, 100000, 0}));
  // The flight axis is y in the projectile's own frame: a quarter turn in a quarter second.
  CFlyingInstance* spun = Launch(FlyScript(100, 10000, "AngularVelocity 0 360 0\n" + offset), {0, 0, 0},
                                 CFlyTarget(Vector3{0, 100000, 0}));
  // One update moves both projectiles, although only this one is watched.
  ASSERT_TRUE(Step(250, still));
  // The effect's offset from its projectile. Taking the position away leaves just the part that
  // the spin turns.
  auto side = [&](const CFlyingInstance* fly) {
    const Matrix4& m = effects.GetInstance(fly->GetAttachedEffects()[0].effectIndex)->GetWorldMatrix();
    return Vector3{m.m[3][0], m.m[3][1], m.m[3][2]} - fly->GetPosition();
  };
  EXPECT_NEAR(AngleBetweenDegrees(side(still), side(spun)), 90.0f, 0.05f);
  // The spin may change the direction of the offset but not its length.
  EXPECT_NEAR(std::sqrt(Vector3LengthSq(side(spun))), 10.0f, 1e-3f);
}
