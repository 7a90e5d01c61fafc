// Motion events of playing actors under a test clock: which frames fire and how an update catches up,
// effects on bones, in place and at the target, the attack area in front of the actor, sounds and frame
// sounds, projectile launches, hiding and showing, warps, fishing effects, and the sample guard's skill.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "actor/ActorInstance.h"
#include "actor/RaceDefinition.h"
#include "actor/RaceManager.h"
#include "actor/tests/ActorFixture.h"
#include "actor/tests/VectorChecks.h"
#include "effect/EffectInstance.h"
#include "effect/EffectManager.h"
#include "effect/FlyingInstance.h"
#include "effect/FlyingManager.h"
#include "render/LightManager.h"
#include "tests/TestPaths.h"

using actor_test::CActorFixture;
using actor_test::CErrorLines;
using actor_test::CRecordingHandler;
using actor_test::ExpectNear;
using actor_test::kDir;
using actor_test::kStep;

namespace {

// One "eventNN" group of a motion script.
std::string Event(int slot, int type, float time, const std::string& body = "") {
  // Two digits are a minimum, so slot 3 gives "Event03" and slot 256 gives "Event256". Both fit
  // the 16 characters with their terminator.
  char name[16];
  std::snprintf(name, sizeof(name), "Event%02d", slot);
  return std::string("Group ") + name + "\n{\nMotionEventType " + std::to_string(type) + "\nStartingTime " +
         std::to_string(time) + "\n" + body + "}\n";
}

// The count comes from the number of blocks, while each block already carries the slot its caller
// gave it. The tests number their slots from 0 without gaps, so that count and names agree.
std::string Events(const std::vector<std::string>& events) {
  std::string text = "Group MotionEventData\n{\nMotionEventDataCount " + std::to_string(events.size()) + "\n";
  for (const std::string& event : events) text += event;
  return text + "}\n";
}

// Type 5 plays one sound file. The tests tell the events apart by file name, so each sound in a
// script gets its own.
std::string Sound(int slot, float time, const std::string& file) {
  return Event(slot, 5, time, "SoundFileName \"" + file + "\"\n");
}

// Type 1 makes an effect. The body decides whether it hangs on a bone, follows the actor or stays
// where it was made.
std::string Effect(int slot, float time, const std::string& body) { return Event(slot, 1, time, body); }

// Stands in for the sound player and keeps what the actor asks to hear. It installs itself on
// construction and takes itself out on destruction, so two of them must not overlap: the end of
// either would leave no player set.
class CRecordingSounds : public IActorSoundPlayer {
 public:
  struct SPlayed {
    std::string file;
    Vector3 position;
    int32_t count = 0;
    uint32_t frame = 0;
    bool throttle = false;
  };
  CRecordingSounds() { IActorSoundPlayer::Set(this); }
  ~CRecordingSounds() override { IActorSoundPlayer::Set(nullptr); }
  void PlaySound3D(float x, float y, float z, const char* file, int32_t count) override {
    played.push_back({file, {x, y, z}, count});
  }
  // Receives the whole sound list of a motion with the frame being played, and keeps just the
  // sounds that lie on that frame. The count is stored as 0 because this call has none.
  void PlayFrameSounds(const Vector3& position, uint32_t frame, const std::vector<SEffectSound>& sounds,
                       bool throttle) override {
    for (const SEffectSound& sound : sounds)
      if (sound.frame == frame) frameSounds.push_back({sound.fileName, position, 0, frame, throttle});
  }
  std::vector<std::string> Files() const {
    std::vector<std::string> files;
    for (const SPlayed& p : played) files.push_back(p.file);
    return files;
  }
  long Count(const std::string& file) const {
    return std::count_if(played.begin(), played.end(), [&](const SPlayed& p) { return p.file == file; });
  }
  std::vector<SPlayed> played;
  std::vector<SPlayed> frameSounds;
};

// A map that gives one answer for any point and notes which points it was asked about, so a test
// can check the coordinates as well as the effect of the answer.
class CTestBackground : public IBackground {
 public:
  CTestBackground() { IBackground::Set(this); }
  ~CTestBackground() override { IBackground::Set(nullptr); }
  bool IsBlockedAt(int32_t x, int32_t y) override {
    asked.push_back({x, y});
    return blocked;
  }
  bool blocked = false;
  std::vector<std::pair<int32_t, int32_t>> asked;
};

// Notes the skill number of each launch it is told about, in order. It hears of launches whether
// or not a projectile came of them.
class CLaunchedSkillRecorder : public IFlyEventHandler {
 public:
  void OnLaunched(uint32_t skill) override { launched.push_back(skill); }
  std::vector<uint32_t> launched;
};

// Joins the shared actor fixture with a sound recorder and the effect files the scripts name. A
// test builds its race first, then takes an actor that is already waiting, starts the motion with
// the events and steps it with Frame or Advance.
class ActorEvents : public testing::Test, public CActorFixture {
 protected:
  void SetUp() override {
    files.Add("effect/e.mse", actor_test::kPlainEffect);
    files.Add("effect/bolt.msf", "InitialVelocity 100\nRange 1000\n");
  }

  // A race of a wait and one more motion carrying the events, and an actor of it playing the wait.
  std::unique_ptr<CActorInstance> ActorWith(uint16_t motion, float duration, const std::string& events) {
    // The wait carries no events, so whatever is recorded comes from the motion under test.
    MakeRace({{MOTION_WAIT, 1.0f, ""}, {motion, duration, events}});
    return WaitingActor();
  }
  std::unique_ptr<CActorInstance> WaitingActor() {
    auto actor = MakeActor();
    EXPECT_TRUE(actor->SetLoopMotion(MOTION_WAIT));
    // One frame puts the wait in play before the test starts its own motion. The clock has moved
    // on by one step when the actor is handed over.
    Frame(*actor, kStep);
    return actor;
  }

  // The world position of an effect instance.
  Vector3 EffectAt(uint32_t index) const {
    const CEffectInstance* instance = files.effects.GetInstance(index);
    // A missing instance gives a point far from any expected one, so the position check fails
    // instead of the test reading through a null pointer.
    if (!instance) return {-1e9f, -1e9f, -1e9f};
    // Row 3 of the matrix holds the translation, as vectors are multiplied from the left.
    const Matrix4& m = instance->GetWorldMatrix();
    return {m.m[3][0], m.m[3][1], m.m[3][2]};
  }

  // Effect instance indices that no actor carries.
  std::vector<uint32_t> FreeEffects(const CActorInstance& actor) const {
    std::vector<uint32_t> free;
    // Looks at indices 1 to 63 and returns them in rising order, which lets a test take placed[0]
    // for the effect made first. Effects carried by some other actor also count as free, since
    // just the given actor's records are compared.
    for (uint32_t index = 1; index < 64; ++index) {
      if (!files.effects.GetInstance(index)) continue;
      bool carried = false;
      for (const auto& record : actor.GetAttachedEffects()) carried |= record.effectInstance == index;
      if (!carried) free.push_back(index);
    }
    return free;
  }

  // Built after the fixture base and destroyed before it, so the recorder is in place for the
  // whole test body and gone before the races are released.
  CRecordingSounds sounds;
};

}  // namespace

// The slots are out of time order on purpose. At 60 frames a second the times 0.2, 0.0, 0.1 and
// 0.1 fall on frames 12, 0, 6 and 6, so a, b1, b2, c can come out just by sorting on the frame and
// then on the slot. The event at 1.5 falls on frame 90 of a motion with 60.
TEST_F(ActorEvents, AnUpdateFiresTheEventsOfEveryFrameItCoversInFrameAndSlotOrderOnce) {
  auto actor = ActorWith(MOTION_DAMAGE, 1.0f,
                         Events({Sound(0, 0.2f, "c"), Sound(1, 0.0f, "a"), Sound(2, 0.1f, "b1"),
                                 Sound(3, 0.1f, "b2"), Sound(4, 1.5f, "beyond the end")}));
  ASSERT_TRUE(actor->InterceptOnceMotion(MOTION_DAMAGE));
  Frame(*actor, 0.25f);  // the clock step this frame is played by the next one
  EXPECT_TRUE(sounds.played.empty());
  Frame(*actor, 0.25f);  // 15 frames at once
  EXPECT_EQ(sounds.Files(), (std::vector<std::string>{"a", "b1", "b2", "c"}));
  ExpectNear(sounds.played[0].position, actor->GetPosition(), "sound at the actor");
  EXPECT_EQ(sounds.played[0].count, 1);
  // Runs well past the end of the one-second motion, so a second firing or a late one at 1.5
  // seconds would raise the count above 4.
  Advance(*actor, 1.5f, kStep);
  EXPECT_EQ(sounds.played.size(), 4u) << "once per pass; a frame past the end never comes";
}

// A pass lasts 0.05 seconds, three frames at 60 a second, and 0.034 seconds falls on frame 2, the
// last of the pass. Small steps must fire each pass, while one large step that spans several
// passes fires each event once.
TEST_F(ActorEvents, LoopingMotionFiresEveryPassButOneUpdateCatchesUpOnePassAtMost) {
  // Three frames a pass: frames 0 and 2 carry events.
  auto actor = ActorWith(MOTION_RUN, 0.05f, Events({Sound(0, 0.0f, "start"), Sound(1, 0.034f, "end")}));
  ASSERT_TRUE(actor->SetLoopMotion(MOTION_RUN));
  // A clock step is played by the frame after it, so one frame goes ahead of the 30 that are
  // counted.
  Frame(*actor, 1.0f / 60.0f);
  for (int i = 0; i < 30; ++i) Frame(*actor, 1.0f / 60.0f);  // 30 frames: ten passes
  EXPECT_EQ(sounds.Count("start"), 10);

  // This frame plays the small step left from the loop and leaves 15 frames for the next one.
  // Clearing after it keeps those earlier sounds out of the count.
  Frame(*actor, 0.25f);
  sounds.played.clear();
  Frame(*actor, 0.25f);  // 15 frames, five passes, in one update
  EXPECT_EQ(sounds.Count("start"), 1);
  EXPECT_EQ(sounds.Count("end"), 1);
}

// Five effects start on the same frame and differ in how they are tied: placed freely, following a
// bone, placed at a bone, following the actor, and naming a bone the model lacks. The test first
// checks where each was made and then moves the actor to see which come along.
TEST_F(ActorEvents, EffectEventsFollowABoneOrStayWhereTheyWereMade) {
  auto actor =
      ActorWith(MOTION_DAMAGE, 1.0f,
                Events({Effect(0, 0.0f,
                               "IndependentFlag 1\nAttachingEnable 0\nAttachingBoneName \"\"\n"
                               "EffectFileName \"effect/e.mse\"\nEffectPosition 0 -50 0\n"),
                        Effect(1, 0.0f,
                               "AttachingEnable 1\nAttachingBoneName \"Bip01 R Hand\"\nFollowingEnable 1\n"
                               "EffectFileName \"effect/e.mse\"\nEffectPosition 0 0 10\n"),
                        Effect(2, 0.0f,
                               "AttachingEnable 1\nAttachingBoneName \"Bip01 Spine2\"\nFollowingEnable 0\n"
                               "EffectFileName \"effect/e.mse\"\nEffectPosition 0 0 5\n"),
                        Effect(3, 0.0f,
                               "AttachingEnable 0\nAttachingBoneName \"\"\n"
                               "EffectFileName \"effect/e.mse\"\nEffectPosition 0 0 100\n"),
                        Effect(4, 0.0f,
                               "AttachingEnable 1\nAttachingBoneName \"Bip01 Tail\"\nFollowingEnable 0\n"
                               "EffectFileName \"effect/e.mse\"\nEffectPosition 0 0 5\n")}));
  // A position and a turn away from the origin make a mix-up of local and world space show in the
  // numbers.
  actor->SetPosition({100.0f, 50.0f, 0.0f});
  actor->SetRotation(90.0f);
  Frame(*actor, kStep);
  // Frame makes no call to UpdatePose, so the test poses the bones itself before the events need
  // them. The expected spine position below is read from the same bones.
  actor->UpdatePose();
  ASSERT_TRUE(actor->InterceptOnceMotion(MOTION_DAMAGE));
  Frame(*actor, kStep);
  Frame(*actor, kStep);
  // A copy, because the actor moves later while the placed effects are still compared with where
  // it stood now.
  const Matrix4 world = actor->GetTransform();

  // Two effects carried (on the hand, on the actor), two made in place; the unknown bone made nothing.
  ASSERT_EQ(actor->GetAttachedEffects().size(), 2u);
  int32_t hand = -1, spine = -1;
  ASSERT_TRUE(actor->GetBoneIndexByName(0, "Bip01 R Hand", &hand));
  ASSERT_TRUE(actor->GetBoneIndexByName(0, "Bip01 Spine2", &spine));
  EXPECT_EQ(actor->GetAttachedEffects().front().boneIndex, hand);
  // Bone index -1 marks an effect tied to the actor itself rather than to one of its bones.
  EXPECT_EQ(actor->GetAttachedEffects().back().boneIndex, -1);
  const std::vector<uint32_t> placed = FreeEffects(*actor);
  ASSERT_EQ(placed.size(), 2u);
  const Vector3 independent = Vector3TransformCoord({0.0f, -50.0f, 0.0f}, world);
  ExpectNear(EffectAt(placed[0]), independent, "independent effect");
  const Matrix4& independentMatrix = files.effects.GetInstance(placed[0])->GetWorldMatrix();
  EXPECT_NEAR(independentMatrix.m[0][0], world.m[0][0], 1e-5f) << "turned as the actor";
  EXPECT_NEAR(independentMatrix.m[0][1], world.m[0][1], 1e-5f);
  Matrix4 bone;
  ASSERT_TRUE(actor->GetBoneMatrix(0, spine, &bone));
  // The offset is added to the translation row, so it raises the effect by 5 along the actor's z
  // axis whichever way the bone is turned. The bone matrix is local to the actor, hence the
  // multiplication by the world matrix after it.
  bone.m[3][2] += 5.0f;
  ExpectNear(EffectAt(placed[1]), Vector3TransformCoord({}, Matrix4Multiply(bone, world)),
             "effect where the bone was");

  // The actor moves on: what was carried comes along, the rest stays.
  actor->SetPosition({400.0f, 50.0f, 0.0f});
  Frame(*actor, kStep);
  Frame(*actor, kStep);  // carried effects are placed before the frame moves the actor's matrix
  ExpectNear(EffectAt(placed[0]), independent, "independent effect after the move");
  const uint32_t onActor = actor->GetAttachedEffects().back().effectInstance;
  ExpectNear(EffectAt(onActor), Vector3TransformCoord({0.0f, 0.0f, 100.0f}, actor->GetTransform()),
             "carried effect after the move");
  // The effect's offset has no x part, so its x must equal the actor's new one. This holds the
  // check above to a real move, as both of its sides could otherwise be stale together.
  EXPECT_NEAR(EffectAt(onActor).x, 400.0f, 1e-3f);
}

// The area is read after the event fired on frame 0. It must hold the script's spheres in world
// space, the skill and motion that opened it, and the time it closes.
TEST_F(ActorEvents, AttackEventOpensItsAreaInFrontOfTheActor) {
  const std::string attack =
      "DuringTime 0.3\nEnableHitProcess 0\nHittingType 2\nStiffenTime 0\nInvisibleTime 0\nExternalForce 0\n"
      "CollisionType 0\nSphereDataCount 2\n"
      "Group SphereData00\n{\nRadius 40\nPosition 100 0 50\n}\nGroup SphereData01\n{\nRadius 30\nPosition 0 "
      "100 50\n}\n";
  // The script's x is mirrored, then the point is turned and moved. For the second case (100, 0,
  // 50) becomes (-100, 0, 50), turning by 90 degrees gives (0, -100, 50), and adding (10, 20, 30)
  // gives (10, -80, 80).
  const struct {
    Vector3 position;
    float rotation;
    Vector3 first, second;
  } cases[] = {
      {{0.0f, 0.0f, 0.0f}, 0.0f, {-100.0f, 0.0f, 50.0f}, {0.0f, 100.0f, 50.0f}},
      {{10.0f, 20.0f, 30.0f}, 90.0f, {10.0f, -80.0f, 80.0f}, {-90.0f, 20.0f, 80.0f}},
  };
  MakeRace({{MOTION_WAIT, 1.0f, ""}, {MOTION_SKILL + 5, 1.0f, Events({Event(0, 4, 0.0f, attack)})}});
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "rotation " << c.rotation);
    auto actor = WaitingActor();
    actor->SetPosition(c.position);
    actor->SetRotation(c.rotation);
    // The last argument is the skill number, which must come back in area.skill.
    ASSERT_TRUE(actor->InterceptOnceMotion(MOTION_SKILL + 5, 0.1f, 42));
    const float start = actor->GetLocalTime();
    Advance(*actor, 0.1f, kStep);
    const CActorInstance::SEventAttackArea& area = actor->GetEventAttackArea();
    ASSERT_EQ(area.spheres.size(), 2u);
    ExpectNear(area.spheres[0].position, c.first, "first sphere");
    // A newly opened sphere has not moved yet, so its last position equals its position and no
    // path is swept from elsewhere.
    ExpectNear(area.spheres[0].lastPosition, c.first, "first sphere, last position");
    ExpectNear(area.spheres[1].position, c.second, "second sphere");
    EXPECT_FLOAT_EQ(area.spheres[0].radius, 40.0f);
    EXPECT_FLOAT_EQ(area.spheres[1].radius, 30.0f);
    EXPECT_EQ(area.send, 0u);
    EXPECT_EQ(area.skill, 42u);
    EXPECT_EQ(area.motionKey, Key(MOTION_SKILL + 5));
    // The end is the time of firing plus DuringTime. The event fires slightly after start was
    // read, and the tolerance of 0.05 covers those few steps.
    EXPECT_NEAR(area.endTime, start + 0.3f, 0.05f);
    ASSERT_NE(area.event, nullptr);
    EXPECT_EQ(area.event->CollisionData.sphereData.size(), 2u);
  }
}

// The actor starts at the origin and the target lies 1000 away, so stopping 270 short leaves 730 /
// 1000 of the way: (438, 584). A blocked end point keeps the actor where it was, yet it still
// turns to the target and halts.
TEST_F(ActorEvents, WarpStopsShortOfTheTargetFacingItUnlessTheMapBlocksThere) {
  CTestBackground background;
  MakeRace({{MOTION_WAIT, 1.0f, ""}, {MOTION_SKILL + 1, 0.5f, Events({Event(0, 9, 0.0f)})}});
  for (const bool blocked : {false, true}) {
    SCOPED_TRACE(blocked ? "blocked" : "free");
    background.blocked = blocked;
    // Cleared for each pass, so that the single question counted below belongs to this warp.
    background.asked.clear();
    auto actor = WaitingActor();
    CRecordingHandler handler;
    actor->SetEventHandler(&handler);
    actor->SetFlyTarget(CFlyTarget(Vector3{600.0f, 800.0f, 0.0f}));
    ASSERT_TRUE(actor->InterceptOnceMotion(MOTION_SKILL + 1));
    Advance(*actor, 0.1f, kStep);
    const Vector3 expected = blocked ? Vector3{} : Vector3{438.0f, 584.0f, 0.0f};  // 270 short on the line
    ExpectNear(actor->GetPosition(), expected, "where the warp ends", 1e-2f);
    ASSERT_EQ(background.asked.size(), 1u);
    // The map is asked with y negated, so world y 584 becomes -584.
    EXPECT_EQ(background.asked[0], (std::pair<int32_t, int32_t>{438, -584})) << "map coordinates";
    // A fresh actor at the origin supplies the expected angle. It serves both passes, because the
    // end of the warp lies on the line from the origin to the target and the direction from there
    // is the same.
    CActorInstance reference;
    reference.LookAt(600.0f, 800.0f);
    EXPECT_NEAR(actor->GetTargetRotation(), reference.GetTargetRotation(), 1e-3f) << "facing the target";
    EXPECT_EQ(handler.Count("Halt"), 1u);
  }

  // Without a target nothing happens.
  auto actor = WaitingActor();
  CRecordingHandler handler;
  actor->SetEventHandler(&handler);
  ASSERT_TRUE(actor->InterceptOnceMotion(MOTION_SKILL + 1));
  Advance(*actor, 0.1f, kStep);
  ExpectNear(actor->GetPosition(), {}, "no target, no warp");
  EXPECT_EQ(handler.Count("Halt"), 0u);
}

// Type 8 hides and type 7 shows. The first skill motion has both, the second has just the hiding,
// so there a change of motion is what has to bring the actor back.
TEST_F(ActorEvents, HideLastsUntilTheShowEventOrTheNextMotion) {
  MakeRace({{MOTION_WAIT, 1.0f, ""},
            {MOTION_SKILL + 2, 1.0f, Events({Event(0, 8, 0.0f), Event(1, 7, 0.5f)})},
            {MOTION_SKILL + 3, 1.0f, Events({Event(0, 8, 0.0f)})}});
  auto actor = WaitingActor();
  // A known alpha to start from, since showing the actor must restore this value.
  actor->SetAlphaValue(1.0f);
  ASSERT_TRUE(actor->InterceptOnceMotion(MOTION_SKILL + 2));
  Advance(*actor, 0.1f, kStep);
  EXPECT_TRUE(actor->IsMotionEventHidden());
  EXPECT_EQ(actor->GetRenderMode(), CActorInstance::RENDER_MODE_BLEND);
  EXPECT_FLOAT_EQ(actor->GetAlphaValue(), 0.0f);
  // Brings the motion to about 0.6 seconds, past the show event at 0.5.
  Advance(*actor, 0.5f, kStep);
  EXPECT_FALSE(actor->IsMotionEventHidden());
  EXPECT_EQ(actor->GetRenderMode(), CActorInstance::RENDER_MODE_NORMAL);
  EXPECT_FLOAT_EQ(actor->GetAlphaValue(), 1.0f);

  ASSERT_TRUE(actor->InterceptOnceMotion(MOTION_SKILL + 3));
  Advance(*actor, 0.1f, kStep);
  ASSERT_TRUE(actor->IsMotionEventHidden());
  // No frame runs between this call and the checks, so starting the motion must itself end the
  // hiding.
  ASSERT_TRUE(actor->InterceptLoopMotion(MOTION_WAIT));
  EXPECT_FALSE(actor->IsMotionEventHidden());
  EXPECT_EQ(actor->GetRenderMode(), CActorInstance::RENDER_MODE_NORMAL);
  EXPECT_FLOAT_EQ(actor->GetAlphaValue(), 1.0f);
}

// The same motion makes a fishing effect twice, at 0 and 0.5 seconds. The actor keeps one such
// instance, so the second must stop the first, and leaving the motion must stop the second.
TEST_F(ActorEvents, FishingEffectReplacesTheLastOneAndEndsWithTheMotion) {
  // Declared before the actor and so destroyed after it, because the effect below carries a light.
  CLightManager lights;
  // The light loops, so the effect does not run out while the test waits. When an instance is
  // found dead below, it was stopped.
  files.Add(
      "effect/line.mse",
      "Group Light\n{\nDuration 1\nLoopFlag 1\nLoopCount 0\nAmbientColor 0 0 0 1\nDiffuseColor 1 1 1 1\n"
      "MaxRange 100\nAttenuation0 0\nAttenuation1 0.1\nAttenuation2 0\n}\n");
  const std::string fishing =
      "EffectFileName \"effect/line.mse\"\nEffectPosition 0 0 0\nFishingEffectFlag 1\n";
  MakeRace(
      {{MOTION_WAIT, 1.0f, ""},
       {MOTION_FISHING_THROW, 1.0f, Events({Event(0, 10, 0.0f, fishing), Event(1, 10, 0.5f, fishing)})}});
  auto actor = WaitingActor();
  actor->SetFishingPosition({50.0f, 60.0f, 70.0f});
  ASSERT_TRUE(actor->InterceptOnceMotion(MOTION_FISHING_THROW));
  Advance(*actor, 0.1f, kStep);
  const int32_t first = actor->GetMotionEffectInstance();
  ASSERT_GT(first, 0);
  ExpectNear(EffectAt(static_cast<uint32_t>(first)), {50.0f, 60.0f, 70.0f}, "at the fishing point");
  Advance(*actor, 0.5f, kStep);
  const int32_t second = actor->GetMotionEffectInstance();
  ASSERT_GT(second, 0);
  // The second instance gets an index of its own, so the alive checks on both indices do not speak
  // of the same effect.
  ASSERT_NE(second, first);
  // Stopped effects go when the effect manager updates, which Frame does not do. The test steps
  // the clock and updates the manager itself.
  clock.Step(0.05f);
  files.effects.Update();
  EXPECT_FALSE(files.effects.IsAliveEffectInstance(static_cast<uint32_t>(first))) << "the first was stopped";
  EXPECT_TRUE(files.effects.IsAliveEffectInstance(static_cast<uint32_t>(second)));

  ASSERT_TRUE(actor->InterceptLoopMotion(MOTION_WAIT));
  EXPECT_EQ(actor->GetMotionEffectInstance(), -1);
  clock.Step(0.05f);
  files.effects.Update();
  EXPECT_FALSE(files.effects.IsAliveEffectInstance(static_cast<uint32_t>(second)));
}

// One event is run against three kinds of target. A target actor carries the effect itself, a bare
// point gets an effect placed there, and an empty target gets none.
TEST_F(ActorEvents, EffectToTargetFollowsATargetActorOrStandsAtTheTargetPoint) {
  MakeRace(
      {{MOTION_WAIT, 1.0f, ""},
       {MOTION_SKILL + 4, 1.0f,
        Events({Event(0, 10, 0.0f,
                      "EffectFileName \"effect/e.mse\"\nEffectPosition 0 0 20\nFollowingEnable 1\n")})}});
  auto target = WaitingActor();
  target->SetPosition({300.0f, 0.0f, 0.0f});
  const struct {
    const char* name;
    CFlyTarget flyTarget;
    size_t carriedByTarget;
    size_t placed;
  } cases[] = {
      {"actor", CFlyTarget(target.get()), 1, 0},
      {"point", CFlyTarget(Vector3{10.0f, 20.0f, 30.0f}), 0, 1},
      {"none", CFlyTarget(), 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The target is shared by the cases, so both the instances and its records of them are
    // dropped, and each case counts from zero.
    files.effects.DeleteAllInstances();
    target->ClearAttachedEffects();
    auto actor = WaitingActor();
    actor->SetFlyTarget(c.flyTarget);
    ASSERT_TRUE(actor->InterceptOnceMotion(MOTION_SKILL + 4));
    Advance(*actor, 0.1f, kStep);
    ASSERT_EQ(target->GetAttachedEffects().size(), c.carriedByTarget);
    if (c.carriedByTarget) {
      EXPECT_EQ(target->GetAttachedEffects().front().boneIndex, -1);
      EXPECT_FLOAT_EQ(target->GetAttachedEffects().front().localMatrix.m[3][2], 20.0f);
    }
    // Just what the target carries is left out here, so an effect wrongly tied to the attacker
    // would be counted as placed and fail the check.
    const std::vector<uint32_t> placed = FreeEffects(*target);
    ASSERT_EQ(placed.size(), c.placed);
    // The point's z of 30 and the offset of 20 give 50.
    if (c.placed)
      ExpectNear(EffectAt(placed[0]), {10.0f, 20.0f, 50.0f}, "at the point, raised by the offset");
  }
}

// Three launches are tried: without a target, at an actor, and with a fly file that was not added.
// The target decides whether the handler is told, and the file decides whether a projectile
// appears.
TEST_F(ActorEvents, FlyEventLaunchesFromTheBoneAtTheTargetAndAlwaysTellsTheHandler) {
  CFlyingManager flying;
  MakeRace({{MOTION_WAIT, 1.0f, ""},
            {MOTION_SKILL + 6, 1.0f,
             Events({Event(
                 0, 6, 0.0f,
                 "AttachingEnable 1\nAttachingBoneName \"Bip01 R Hand\"\nFlyFileName \"effect/bolt.msf\"\n"
                 "FlyPosition 0 0 15\n")})},
            {MOTION_SKILL + 7, 1.0f,
             Events({Event(0, 6, 0.0f,
                           "AttachingEnable 0\nAttachingBoneName \"\"\nFlyFileName \"effect/none.msf\"\n"
                           "FlyPosition 0 0 0\n")})}});
  auto target = WaitingActor();
  target->SetPosition({500.0f, 0.0f, 0.0f});
  auto actor = WaitingActor();
  actor->SetPosition({0.0f, 100.0f, 0.0f});
  CLaunchedSkillRecorder handler;
  actor->SetFlyEventHandler(&handler);

  // No target: no projectile and no word to the handler.
  ASSERT_TRUE(actor->InterceptOnceMotion(MOTION_SKILL + 6, 0.1f, 31));
  Advance(*actor, 0.1f, kStep);
  EXPECT_TRUE(flying.GetInstances().empty());
  EXPECT_TRUE(handler.launched.empty());

  // Poses the hand before the launch that is measured against it.
  actor->UpdatePose();
  actor->SetFlyTarget(CFlyTarget(target.get()));
  ASSERT_TRUE(actor->InterceptOnceMotion(MOTION_SKILL + 6, 0.1f, 31));
  Advance(*actor, 0.05f, kStep);
  ASSERT_EQ(flying.GetInstances().size(), 1u);
  const CFlyingInstance& bolt = *flying.GetInstances().front();
  int32_t hand = -1;
  ASSERT_TRUE(actor->GetBoneIndexByName(0, "Bip01 R Hand", &hand));
  Matrix4 bone;
  ASSERT_TRUE(actor->GetBoneMatrix(0, hand, &bone));
  // The actor is not turned and stands at y 100, so the launch point is the bone's own position
  // plus 100 in y and the event's 15 in z. The test does not update the flying manager, so the
  // bolt is still there.
  ExpectNear(bolt.GetPosition(), Vector3{bone.m[3][0], 100.0f + bone.m[3][1], 15.0f + bone.m[3][2]},
             "launched from the hand, unrotated");
  EXPECT_EQ(bolt.GetTarget().GetFlyTarget(), target.get());
  EXPECT_EQ(handler.launched, (std::vector<uint32_t>{31}));

  // A fly script nobody registered launches nothing, but the handler still hears of the launch.
  ASSERT_TRUE(actor->InterceptOnceMotion(MOTION_SKILL + 7, 0.1f, 32));
  Advance(*actor, 0.05f, kStep);
  EXPECT_EQ(flying.GetInstances().size(), 1u);
  EXPECT_EQ(handler.launched, (std::vector<uint32_t>{31, 32}));
  // The bolt points at the target, so it is destroyed while both actors still exist.
  flying.DestroyAll();
}

TEST_F(ActorEvents, FrameSoundsPlayAtTheirFramesThrottledForAllButThePlayer) {
  // The motion's sound script lies under "sound/" beside where its motion script lies under the asset root.
  files.Add("sound/npc/test_actor/m1_5_0.mss",
            "SoundDataCount 2\nSoundData00 0.0 \"hit.wav\"\nSoundData01 0.5 \"fall.wav\"\n");
  MakeRace({{MOTION_WAIT, 1.0f, ""}, {MOTION_DAMAGE, 1.0f, ""}});
  for (const bool player : {true, false}) {
    sounds.frameSounds.clear();
    auto actor = WaitingActor();
    actor->SetPosition({1.0f, 2.0f, 3.0f});
    ASSERT_TRUE(actor->InterceptOnceMotion(MOTION_DAMAGE));
    // The flag passes through Frame to UpdateMotion and comes back inverted as the throttle.
    Advance(*actor, 1.0f, kStep, player);
    ASSERT_EQ(sounds.frameSounds.size(), 2u);
    EXPECT_EQ(sounds.frameSounds[0].file, "hit.wav");
    EXPECT_EQ(sounds.frameSounds[0].frame, 0u);
    EXPECT_EQ(sounds.frameSounds[1].file, "fall.wav");
    // The sound at 0.5 seconds is expected on frame 29, one below 0.5 * 60.
    EXPECT_EQ(sounds.frameSounds[1].frame, 29u);
    EXPECT_EQ(sounds.frameSounds[1].throttle, !player);
    ExpectNear(sounds.frameSounds[1].position, {1.0f, 2.0f, 3.0f}, "at the actor");
  }
}

// Slot 256 has a low byte of 0. If slots were held in a byte it would fire slot 0's sound, so slot
// 256 alone gets time 0 and the 256 before it wait until 0.5 seconds.
TEST_F(ActorEvents, EventsPastTheTwoHundredFiftySixthSlotFireThemselves) {
  std::vector<std::string> events;
  for (int i = 0; i < 256; ++i) events.push_back(Sound(i, 0.5f, "slot " + std::to_string(i)));
  events.push_back(Sound(256, 0.0f, "slot 256"));
  auto actor = ActorWith(MOTION_DAMAGE, 1.0f, Events(events));
  ASSERT_TRUE(actor->InterceptOnceMotion(MOTION_DAMAGE));
  Advance(*actor, 0.1f, kStep);
  EXPECT_EQ(sounds.Files(), (std::vector<std::string>{"slot 256"}));
  Advance(*actor, 0.5f, kStep);
  EXPECT_EQ(sounds.played.size(), 257u);
  EXPECT_EQ(sounds.Count("slot 0"), 1);
}

// The sample installation's guard, as its race folder stands in the repository: its skill fires an event of
// every kind at its frames, and its special motion warps it to its target.
TEST_F(ActorEvents, SampleGuardSkillAndWarpPlayTheirEvents) {
  actor_test::AddSampleRaceFolder(files, "sample_guard");
  const std::vector<uint8_t> character = model_fixture::CharacterFile();
  files.Add("npc/sample/character.gr2", std::string(character.begin(), character.end()));
  const std::vector<uint8_t> turn = model_fixture::CharacterMotionFile();
  files.Add("npc/sample/character_turn.gr2", std::string(turn.begin(), turn.end()));
  files.Add("effect/sample/spark.mse", actor_test::kPlainEffect);
  files.Add("effect/sample/bolt.msf", "InitialVelocity 80\nRange 150\n");
  CFlyingManager flying;
  races->RegisterRaceName(20100, "sample_guard");

  auto target = std::make_unique<CActorInstance>();
  auto guard = std::make_unique<CActorInstance>();
  // Both actors are of the same race, so each starts with the race's own spark, and the effect
  // counts below include it.
  for (CActorInstance* actor : {target.get(), guard.get()}) {
    ASSERT_TRUE(actor->SetRace(20100));
    actor->SetShape(0);
    actor->RefreshActorInstance();
    ASSERT_TRUE(actor->SetLoopMotion(MOTION_WAIT));
  }
  files.Settle();
  target->SetPosition({600.0f, 800.0f, 0.0f});
  // The target is not stepped with Frame, so this call brings its matrix to the new position
  // before anything is aimed at it.
  target->UpdateFrame();
  EXPECT_EQ(guard->GetAttachedEffects().size(), 1u) << "the race's spark on the spine";
  CLaunchedSkillRecorder handler;
  guard->SetFlyEventHandler(&handler);
  guard->SetFlyTarget(CFlyTarget(target.get()));
  Frame(*guard, kStep);
  guard->UpdatePose();

  constexpr uint16_t kSkill1 = 171;
  ASSERT_TRUE(guard->InterceptOnceMotion(kSkill1, 0.1f, 9));
  Advance(*guard, 0.4f, kStep);
  EXPECT_EQ(guard->GetAttachedEffects().size(), 2u) << "and the spark on the hand";
  EXPECT_EQ(target->GetAttachedEffects().size(), 2u) << "its own spark and the one the guard put on it";
  // Two on the guard, two on the target and one in place make five.
  EXPECT_EQ(files.effects.GetInstanceCount(), 5u) << "and one left in place";
  EXPECT_EQ(guard->GetEventAttackArea().spheres.size(), 2u);
  EXPECT_EQ(guard->GetEventAttackArea().skill, 9u);
  EXPECT_EQ(flying.GetInstances().size(), 1u);
  EXPECT_EQ(handler.launched, (std::vector<uint32_t>{9}));
  ASSERT_EQ(sounds.frameSounds.size(), 1u);
  EXPECT_EQ(sounds.frameSounds[0].file, "sound/ui/sample_chime.wav");

  // Brings the skill to about 0.6 seconds, where the sound event has fired and the guard is
  // hidden. The next step to about 0.9 must show it again with its alpha restored.
  Advance(*guard, 0.2f, kStep);
  EXPECT_EQ(sounds.Files(), (std::vector<std::string>{"sound/ui/sample_chime.wav"}));
  EXPECT_TRUE(guard->IsMotionEventHidden());
  Advance(*guard, 0.3f, kStep);
  EXPECT_FALSE(guard->IsMotionEventHidden());
  EXPECT_FLOAT_EQ(guard->GetAlphaValue(), 1.0f);

  constexpr uint16_t kSpecial = 33;
  ASSERT_TRUE(guard->InterceptOnceMotion(kSpecial));
  Advance(*guard, 0.2f, kStep);
  const Vector3 aim = target->GetAimPosition();
  // The guard is still at the origin, so the aim point is also the vector from guard to target.
  // Taking 270 along its direction off it gives the expected end of the warp.
  ExpectNear(guard->GetPosition(), aim - Vector3Normalize(aim) * 270.0f, "warped 270 short of the target",
             1e-2f);
  flying.DestroyAll();
}
