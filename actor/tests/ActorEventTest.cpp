// Motion events of playing actors under a test clock: which frames fire and how an update catches up,
// effects on bones, in place and at the target, the attack area in front of the actor, sounds and frame
// sounds, projectile launches, hiding and showing, warps, fishing effects, and the sample guard's skill.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "actor/ActorInstance.h"
#include "actor/RaceDefinition.h"
#include "actor/RaceManager.h"
#include "actor/tests/ActorFixture.h"
#include "effect/EffectInstance.h"
#include "effect/EffectManager.h"
#include "effect/FlyingInstance.h"
#include "effect/FlyingManager.h"
#include "render/LightManager.h"

using actor_test::CActorFixture;
using actor_test::CErrorLines;
using actor_test::CRecordingHandler;

namespace {

constexpr float kStep = 1.0f / 64.0f;
const std::string kDir = CActorFixture::kFolder;


// One "eventNN" group of a motion script.
std::string Event(int slot, int type, float time, const std::string& body = "") {
  char name[16];
  std::snprintf(name, sizeof(name), "Event%02d", slot);
  return std::string("Group ") + name + "\n{\nMotionEventType " + std::to_string(type) + "\nStartingTime " +
         std::to_string(time) + "\n" + body + "}\n";
}

std::string Events(const std::vector<std::string>& events) {
  std::string text = "Group MotionEventData\n{\nMotionEventDataCount " + std::to_string(events.size()) + "\n";
  for (const std::string& event : events) text += event;
  return text + "}\n";
}

std::string Sound(int slot, float time, const std::string& file) {
  return Event(slot, 5, time, "SoundFileName \"" + file + "\"\n");
}

std::string Effect(int slot, float time, const std::string& body) { return Event(slot, 1, time, body); }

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

class CRecordingFlyHandler : public IFlyEventHandler {
 public:
  void OnLaunched(uint32_t skill) override { launched.push_back(skill); }
  std::vector<uint32_t> launched;
};

class ActorEvents : public testing::Test, public CActorFixture {
 protected:
  void SetUp() override {
    files.Add("effect/e.mse", actor_test::kPlainEffect);
    files.Add("effect/bolt.msf", "InitialVelocity 100\nRange 1000\n");
  }

  // A race of a wait and one more motion carrying the events, and an actor of it playing the wait.
  std::unique_ptr<CActorInstance> ActorWith(uint16_t motion, float duration, const std::string& events) {
    MakeRace({{MOTION_WAIT, 1.0f, ""}, {motion, duration, events}});
    return WaitingActor();
  }
  std::unique_ptr<CActorInstance> WaitingActor() {
    auto actor = MakeActor();
    EXPECT_TRUE(actor->SetLoopMotion(MOTION_WAIT));
    Frame(*actor, kStep);
    return actor;
  }

  // The world position of an effect instance.
  Vector3 EffectAt(uint32_t index) const {
    const CEffectInstance* instance = files.effects.GetInstance(index);
    if (!instance) return {-1e9f, -1e9f, -1e9f};
    const Matrix4& m = instance->GetWorldMatrix();
    return {m.m[3][0], m.m[3][1], m.m[3][2]};
  }

  // Effect instance indices that no actor carries.
  std::vector<uint32_t> FreeEffects(const CActorInstance& actor) const {
    std::vector<uint32_t> free;
    for (uint32_t index = 1; index < 64; ++index) {
      if (!files.effects.GetInstance(index)) continue;
      bool carried = false;
      for (const auto& record : actor.GetAttachedEffects()) carried |= record.effectInstance == index;
      if (!carried) free.push_back(index);
    }
    return free;
  }

  CRecordingSounds sounds;
};

void ExpectNear(const Vector3& a, const Vector3& b, const char* what, float tolerance = 1e-3f) {
  EXPECT_NEAR(a.x, b.x, tolerance) << what;
  EXPECT_NEAR(a.y, b.y, tolerance) << what;
  EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

}  // namespace

TEST_F(ActorEvents, AnUpdateFiresTheEventsOfEveryFrameItCoversInFrameAndSlotOrderOnce) {
  auto actor = ActorWith(MOTION_DAMAGE, 1.0f,
                         Events({Sound(0, 0.2f, "c"), Sound(1, 0.0f, "a"), Sound(2, 0.1f, "b1"), Sound(3, 0.1f, "b2"),
                                 Sound(4, 1.5f, "beyond the end")}));
  ASSERT_TRUE(actor->InterceptOnceMotion(MOTION_DAMAGE));
  Frame(*actor, 0.25f);  // the clock step this frame is played by the next one
  EXPECT_TRUE(sounds.played.empty());
  Frame(*actor, 0.25f);  // 15 frames at once
  EXPECT_EQ(sounds.Files(), (std::vector<std::string>{"a", "b1", "b2", "c"}));
  ExpectNear(sounds.played[0].position, actor->GetPosition(), "sound at the actor");
  EXPECT_EQ(sounds.played[0].count, 1);
  Advance(*actor, 1.5f, kStep);
  EXPECT_EQ(sounds.played.size(), 4u) << "once per pass; a frame past the end never comes";
}

TEST_F(ActorEvents, LoopingMotionFiresEveryPassButOneUpdateCatchesUpOnePassAtMost) {
  // Three frames a pass: frames 0 and 2 carry events.
  auto actor = ActorWith(MOTION_RUN, 0.05f, Events({Sound(0, 0.0f, "start"), Sound(1, 0.034f, "end")}));
  ASSERT_TRUE(actor->SetLoopMotion(MOTION_RUN));
  Frame(*actor, 1.0f / 60.0f);
  for (int i = 0; i < 30; ++i) Frame(*actor, 1.0f / 60.0f);  // 30 frames: ten passes
  EXPECT_EQ(sounds.Count("start"), 10);

  Frame(*actor, 0.25f);
  sounds.played.clear();
  Frame(*actor, 0.25f);  // 15 frames, five passes, in one update
  EXPECT_EQ(sounds.Count("start"), 1);
  EXPECT_EQ(sounds.Count("end"), 1);
}

TEST_F(ActorEvents, EffectEventsFollowABoneOrStayWhereTheyWereMade) {
  auto actor = ActorWith(
      MOTION_DAMAGE, 1.0f,
      Events({Effect(0, 0.0f, "IndependentFlag 1\nAttachingEnable 0\nAttachingBoneName \"\"\n"
                              "EffectFileName \"effect/e.mse\"\nEffectPosition 0 -50 0\n"),
              Effect(1, 0.0f, "AttachingEnable 1\nAttachingBoneName \"Bip01 R Hand\"\nFollowingEnable 1\n"
                              "EffectFileName \"effect/e.mse\"\nEffectPosition 0 0 10\n"),
              Effect(2, 0.0f, "AttachingEnable 1\nAttachingBoneName \"Bip01 Spine2\"\nFollowingEnable 0\n"
                              "EffectFileName \"effect/e.mse\"\nEffectPosition 0 0 5\n"),
              Effect(3, 0.0f, "AttachingEnable 0\nAttachingBoneName \"\"\n"
                              "EffectFileName \"effect/e.mse\"\nEffectPosition 0 0 100\n"),
              Effect(4, 0.0f, "AttachingEnable 1\nAttachingBoneName \"Bip01 Tail\"\nFollowingEnable 0\n"
                              "EffectFileName \"effect/e.mse\"\nEffectPosition 0 0 5\n")}));
  actor->SetPosition({100.0f, 50.0f, 0.0f});
  actor->SetRotation(90.0f);
  Frame(*actor, kStep);
  actor->UpdatePose();
  ASSERT_TRUE(actor->InterceptOnceMotion(MOTION_DAMAGE));
  Frame(*actor, kStep);
  Frame(*actor, kStep);
  const Matrix4 world = actor->GetTransform();

  // Two effects carried (on the hand, on the actor), two made in place; the unknown bone made nothing.
  ASSERT_EQ(actor->GetAttachedEffects().size(), 2u);
  int32_t hand = -1, spine = -1;
  ASSERT_TRUE(actor->GetBoneIndexByName(0, "Bip01 R Hand", &hand));
  ASSERT_TRUE(actor->GetBoneIndexByName(0, "Bip01 Spine2", &spine));
  EXPECT_EQ(actor->GetAttachedEffects().front().boneIndex, hand);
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
  bone.m[3][2] += 5.0f;
  ExpectNear(EffectAt(placed[1]), Vector3TransformCoord({}, Matrix4Multiply(bone, world)), "effect where the bone was");

  // The actor moves on: what was carried comes along, the rest stays.
  actor->SetPosition({400.0f, 50.0f, 0.0f});
  Frame(*actor, kStep);
  Frame(*actor, kStep);  // carried effects are placed before the frame moves the actor's matrix
  ExpectNear(EffectAt(placed[0]), independent, "independent effect after the move");
  const uint32_t onActor = actor->GetAttachedEffects().back().effectInstance;
  ExpectNear(EffectAt(onActor), Vector3TransformCoord({0.0f, 0.0f, 100.0f}, actor->GetTransform()),
             "carried effect after the move");
  EXPECT_NEAR(EffectAt(onActor).x, 400.0f, 1e-3f);
}

TEST_F(ActorEvents, AttackEventOpensItsAreaInFrontOfTheActor) {
  const std::string attack =
      "DuringTime 0.3\nEnableHitProcess 0\nHittingType 2\nStiffenTime 0\nInvisibleTime 0\nExternalForce 0\n"
      "CollisionType 0\nSphereDataCount 2\n"
      "Group SphereData00\n{\nRadius 40\nPosition 100 0 50\n}\nGroup SphereData01\n{\nRadius 30\nPosition 0 100 50\n}\n";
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
    ASSERT_TRUE(actor->InterceptOnceMotion(MOTION_SKILL + 5, 0.1f, 42));
    const float start = actor->GetLocalTime();
    Advance(*actor, 0.1f, kStep);
    const CActorInstance::SEventAttackArea& area = actor->GetEventAttackArea();
    ASSERT_EQ(area.spheres.size(), 2u);
    ExpectNear(area.spheres[0].position, c.first, "first sphere");
    ExpectNear(area.spheres[0].lastPosition, c.first, "first sphere, last position");
    ExpectNear(area.spheres[1].position, c.second, "second sphere");
    EXPECT_FLOAT_EQ(area.spheres[0].radius, 40.0f);
    EXPECT_FLOAT_EQ(area.spheres[1].radius, 30.0f);
    EXPECT_EQ(area.send, 0u);
    EXPECT_EQ(area.skill, 42u);
    EXPECT_EQ(area.motionKey, Key(MOTION_SKILL + 5));
    EXPECT_NEAR(area.endTime, start + 0.3f, 0.05f);
    ASSERT_NE(area.event, nullptr);
    EXPECT_EQ(area.event->CollisionData.sphereData.size(), 2u);
  }
}
