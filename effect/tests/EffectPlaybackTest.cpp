// Effect scripts, effect instances and the effect manager, with effect files served from memory, a clock
// moved by hand, a recording renderer and a recording sound player.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "core/Random.h"
#include "effect/EffectData.h"
#include "effect/EffectInstance.h"
#include "effect/EffectManager.h"
#include "effect/LightElement.h"
#include "effect/MeshElement.h"
#include "effect/ParticleSystemData.h"
#include "effect/ParticleSystemInstance.h"
#include "effect/tests/EffectFiles.h"
#include "effect/tests/EffectTestSupport.h"
#include "effect/tests/ParticleFixtures.h"
#include "effect/tests/RecordingEffectRenderer.h"
#include "render/Camera.h"
#include "render/GraphicImage.h"
#include "render/LightManager.h"

namespace {

const char* const kLight =
    "Group Light\n{\nDuration 1.5\nAmbientColor 0 0 0 1\nDiffuseColor 1 1 1 1\nMaxRange 100\n"
    "Attenuation0 0\nAttenuation1 0.1\nAttenuation2 0\n}\n";
// The position entry has two coordinates where a position needs three, which makes the whole group
// unusable. The remaining keys are those of the good light, so nothing else can be the cause.
const char* const kBadLight =
    "Group Light\n{\nList TimeEventPosition\n{\n0 MOVING_TYPE_DIRECT 1 2\n}\nAmbientColor 0 0 0 1\n"
    "DiffuseColor 1 1 1 1\nMaxRange 100\nAttenuation0 0\nAttenuation1 0.1\nAttenuation2 0\n}\n";

// The body has to end with a line break, because the closing brace is added directly behind it.
std::string Group(const char* name, const std::string& body) { return std::string("Group ") + name + "\n{\n" + body + "}\n"; }

// The manager is declared last and so destroyed first, and the destructor empties it even before
// that. Effects therefore end while the renderer, the sound player, the lights and the files they
// may use are still there.
struct PlaybackFixture : ::testing::Test {
  SEffectFiles files;
  CTestEffectClock clock;
  CRecordingSoundPlayer sounds;
  CRecordingEffectRenderer renderer;
  CCameraManager cameras;
  CLightManager lights;
  CEffectManager manager;

  // The image is stored beside both places the scripts are kept in, with and without the leading
  // directory, so that a bare a.tga is found from either. The fixed seed makes each run draw the
  // same random numbers.
  PlaybackFixture() {
    files.AddImage("drel work/effect/a.tga");
    files.AddImage("effect/a.tga");
    files.AddText("effect/light.mse", kLight);
    files.AddText("effect/empty.mse", "BoundingSphereRadius 0\n");
    RandomSeed(99);
  }
  ~PlaybackFixture() override { manager.Destroy(); }

  // The clock has to move before the update, since the update works with the time that has passed
  // since the last one.
  void Step(uint32_t msec) {
    clock.Advance(msec);
    manager.Update();
  }
};

}  // namespace

// The part up to and including "drel work/" gives way to "sound/", in lower case and with forward
// slashes, and the ending becomes .mss. The second case shows that the name is cut at the dot even
// when the dot belongs to a directory. Without the leading directory, or with nothing in front of
// the dot, there is no sound script and the result is empty.
TEST(EffectScriptNames, SoundScriptBesideTheEffect) {
  struct SCase {
    const char* effect;
    const char* sound;
  } cases[] = {
      {"D:\\drel work\\effect\\hit\\hit01.mse", "sound/effect/hit/hit01.mss"},
      {"d:/drel work/effect/a.b/c", "sound/effect/a.mss"},
      {"drel work/effect/x.mse", "sound/effect/x.mss"},
      {"effect/x.mse", ""},
      {"drel work/.mse", ""},
      {"", ""},
  };
  for (const SCase& c : cases) EXPECT_EQ(GetEffectSoundScriptName(c.effect), c.sound) << c.effect;
}

// One script holds three particle groups, two lights and a group of unknown name. The particle
// group without its BillboardType and the light with the short position must drop out alone,
// leaving two particles and one light, and the load as a whole still succeeds.
TEST_F(PlaybackFixture, ScriptWithMixedAndBrokenGroups) {
  std::string text = "BoundingSphereRadius 50\nBoundingSpherePosition 1 2 3\n" + Group("Particle", ParticleGroup()) +
                     kBadLight + Group("Particle", ParticleGroup("MaxEmissionCount 7\n")) +
                     Group("Particle", WithoutKey(ParticleGroup(), "BillboardType")) + kLight +
                     Group("Unknown", "Key 1\n");
  // Replace the first emitter's count so that the file order shows.
  text.replace(text.find("MaxEmissionCount 100"), 20, "MaxEmissionCount 3");
  files.AddText("drel work/effect/mixed.mse", text);  // the packs drop the drive
  files.AddText("sound/effect/mixed.mss",
                "SoundDataCount 2\nSoundData00 0.0 \"sound/a.wav\"\nSoundData01 0.5 \"sound/b.wav\"\n");

  CEffectData data;
  ASSERT_TRUE(data.LoadScript("d:/drel work/effect/mixed.mse"));
  EXPECT_FLOAT_EQ(data.GetBoundingSphereRadius(), 50.0f);
  EXPECT_FLOAT_EQ(data.GetBoundingSpherePosition().z, 3.0f);
  ASSERT_EQ(data.GetParticleCount(), 2u);
  EXPECT_EQ(data.GetParticlePointer(0)->GetEmitterPropertyPointer()->m_maxEmissionCount, 3u);
  // The second emitter shows that file order is kept: it has 100 although its group was built with
  // an extra count of 7, while the edited first one has 3.
  EXPECT_EQ(data.GetParticlePointer(1)->GetEmitterPropertyPointer()->m_maxEmissionCount, 100u);
  EXPECT_EQ(data.GetParticlePointer(2), nullptr);
  EXPECT_EQ(data.GetLightCount(), 1u);
  EXPECT_EQ(data.GetMeshCount(), 0u);
  const std::vector<SEffectSound>& list = *data.GetSoundInstanceVector();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].frame, 29u);  // 0.5 s at 60 frames per second, truncated
  EXPECT_EQ(list[1].fileName, "sound/b.wav");

  // A file that cannot be read is a failure, but a readable one without any group is a valid
  // effect with no elements.
  CEffectData missing;
  EXPECT_FALSE(missing.LoadScript("effect/none.mse"));
  CEffectData empty;
  EXPECT_TRUE(empty.LoadScript("effect/empty.mse"));
  EXPECT_EQ(empty.GetParticleCount() + empty.GetMeshCount() + empty.GetLightCount(), 0u);
}

// An index counts as taken once an instance is created under it. Being handed out does not reserve
// it, which is why the same 7 can come twice further down.
TEST_F(PlaybackFixture, IndicesAreHandedOutInTurn) {
  ASSERT_TRUE(manager.RegisterEffect("effect/light.mse"));
  uint32_t crc = GetEffectNameCRC("effect/light.mse");
  EXPECT_EQ(manager.GetEmptyIndex(), 1u);
  EXPECT_EQ(manager.GetEmptyIndex(), 2u);

  manager.CreateEffectInstance(5, crc);
  manager.CreateEffectInstance(6, crc);
  // The search starts at 5, finds 5 and 6 in use and returns 7, but the start moves on by just
  // one, to 6. The next call begins at 6 and ends at 7 again, because no instance was made there.
  manager.SetNextIndexForTest(5);
  EXPECT_EQ(manager.GetEmptyIndex(), 7u);
  EXPECT_EQ(manager.GetNextIndex(), 6u);
  EXPECT_EQ(manager.GetEmptyIndex(), 7u);

  // After the highest index the count goes back to 1 and not to 0, as 0 is what a failed creation
  // returns.
  manager.SetNextIndexForTest(CEffectManager::kMaxIndex);
  EXPECT_EQ(manager.GetEmptyIndex(), CEffectManager::kMaxIndex);
  EXPECT_EQ(manager.GetEmptyIndex(), 1u);
}

TEST_F(PlaybackFixture, RegistrationByNameAndCreation) {
  std::string stats;
  manager.AppendPoolStats(stats);
  EXPECT_NE(stats.find("Effect: Inst - ED 0, EI 0 Pool - PSI "), std::string::npos);

  // Case and the direction of the slashes do not matter: both spellings lead to the same entry, so
  // the registered count stays at 1.
  ASSERT_TRUE(manager.RegisterEffect("Effect\\Light.MSE"));
  files.files.erase("effect/light.mse");  // a second registration does not read the file
  EXPECT_TRUE(manager.RegisterEffect("effect/light.mse"));
  EXPECT_EQ(manager.GetRegisteredCount(), 1u);
  EXPECT_FALSE(manager.RegisterEffect("effect/missing.mse"));

  uint32_t index = manager.CreateEffectByName("effect/light.mse", {10, 20, 30}, {0, 0, 0});
  ASSERT_NE(index, 0u);
  CEffectInstance* instance = manager.GetInstance(index);
  ASSERT_NE(instance, nullptr);
  EXPECT_FLOAT_EQ(instance->GetWorldMatrix().m[3][1], 20.0f);
  EXPECT_EQ(instance->GetLightInstanceCount(), 1u);

  // A zero checksum and one that was never registered both give index 0 and make no instance.
  EXPECT_EQ(manager.CreateEffect(0, {}, {}), 0u);
  EXPECT_EQ(manager.CreateEffect(12345, {}, {}), 0u);
  manager.CreateEffectInstance(index, GetEffectNameCRC("effect/light.mse"));  // index in use: nothing
  EXPECT_EQ(manager.GetInstanceCount(), 1u);

  // The selection: destroying the selected instance clears it.
  manager.SelectEffectInstance(index);
  manager.SetSelectedInstancePosition(1, 2, 3);
  EXPECT_FLOAT_EQ(instance->GetWorldMatrix().m[3][0], 1.0f);
  // The first call finds the instance and the second does not. The instance pointer taken above
  // must not be used from here on.
  EXPECT_TRUE(manager.DestroyEffectInstance(index));
  EXPECT_FALSE(manager.DestroyEffectInstance(index));
  manager.SetSelectedInstancePosition(9, 9, 9);  // nothing selected, nothing happens
  EXPECT_FALSE(manager.SelectEffectInstance(index));
}

// The rotation is given in degrees as yaw, pitch and roll. In the first case (1, 0, 0) turns to
// (0, 0, -1), and adding the position (1, 2, 3) gives (1, 2, 2).
TEST_F(PlaybackFixture, WorldMatrixRollsPitchesThenYaws) {
  const Matrix4 m = CEffectManager::BuildWorldMatrix({1, 2, 3}, {90, 0, 0});
  // Yaw 90 about y: x goes to -z.
  Vector3 x = Vector3TransformCoord({1, 0, 0}, m);
  EXPECT_NEAR(x.x, 1.0f, 1e-5f);
  EXPECT_NEAR(x.z, 3.0f - 1.0f, 1e-5f);
  const Matrix4 r = CEffectManager::BuildWorldMatrix({}, {0, 0, 90});
  Vector3 y = Vector3TransformCoord({1, 0, 0}, r);  // roll 90 about z: x goes to y
  EXPECT_NEAR(y.y, 1.0f, 1e-5f);
  const Matrix4 both = CEffectManager::BuildWorldMatrix({}, {30, 20, 10});
  // The reference function takes radians with pitch first and yaw second, so 30 and 20 change
  // places against the call above. Three different angles are used because a wrong order of the
  // turns would not show with a single one.
  const Matrix4 reference = MatrixRotationYawPitchRoll({20 * 0.017453292f, 30 * 0.017453292f, 10 * 0.017453292f});
  for (int i = 0; i < 3; ++i) {
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(both.m[i][k], reference.m[i][k], 1e-5f);
  }
}

// An effect without elements has nothing to keep it alive and is gone after the first update. The
// light lives for its 1.5 s, counted in element time: 0.1 s from the first step and 0.25 s from
// the long one make 0.35 s.
TEST_F(PlaybackFixture, InstancesLiveAsLongAsTheirLongestElement) {
  ASSERT_TRUE(manager.RegisterEffect("effect/light.mse"));
  ASSERT_TRUE(manager.RegisterEffect("effect/empty.mse"));
  uint32_t light = manager.CreateEffectByName("effect/light.mse", {}, {});
  uint32_t empty = manager.CreateEffectByName("effect/empty.mse", {}, {});
  Step(100);
  EXPECT_FALSE(manager.IsAliveEffectInstance(empty));
  EXPECT_EQ(manager.GetInstance(empty), nullptr);
  // A frame of 3 s advances elements by 0.25 s only.
  Step(3000);
  ASSERT_TRUE(manager.IsAliveEffectInstance(light));
  EXPECT_NEAR(manager.GetInstance(light)->GetLightInstance(0)->GetLocalTime(), 0.35f, 1e-5f);
  for (int i = 0; i < 4; ++i) Step(250);  // 1.35 s
  EXPECT_TRUE(manager.IsAliveEffectInstance(light));
  Step(250);  // 1.6 s: the light's 1.5 s are over
  EXPECT_FALSE(manager.IsAliveEffectInstance(light));
  EXPECT_EQ(manager.GetInstanceCount(), 0u);
}

// What an effect file asks for is what every instance of it makes, moves and draws each update: the
// counts it gives are bounded where the file is read.
TEST_F(PlaybackFixture, CountsAnEffectFileGivesAreBounded) {
  // Edits the stock particle group by finding exact pieces of its text. If the stock text changes
  // and a piece is no longer found, replace throws, so the test stops instead of running with the
  // old values.
  const auto particles = [](const char* most, const char* perSecond) {
    std::string group = Group("Particle", ParticleGroup("CycleLength 100\n"));
    group.replace(group.find("a.dds"), 5, "a.tga");
    group.replace(group.find("MaxEmissionCount 100"), 20, std::string("MaxEmissionCount ") + most);
    group.replace(group.find("{\n0 10\n}"), 8, std::string("{\n0 ") + perSecond + "\n}");
    return group;
  };
  // Repeats the same light to reach a wanted number of elements; 64 are accepted and 65 are not.
  const auto lights = [](int count) {
    std::string text = "BoundingSphereRadius 0\n";
    for (int i = 0; i < count; ++i) text += kLight;
    return text;
  };
  // The two bounds act differently. A particle count above its limit is cut down to the limit and
  // the effect still registers, while one element too many makes the registration of the whole
  // file fail.
  const struct {
    const char* what;
    std::string text;
    bool registers;
    uint32_t particles;  // the most alive in any element after a second
  } cases[] = {
      {"a billion particles at a trillion a second", particles("1000000000", "1000000000000"), true,
       CEmitterProperty::kMaxEmissionCountLimit},
      {"particles at the most", particles("4096", "1000000000000"), true, 4096},
      {"a few particles", particles("5", "1000"), true, 5},
      {"elements at the most", lights(64), true, 0},
      {"one element more", lights(65), false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // All cases use one file name, and a registered effect is not read again, so the manager has
    // to be emptied before the new text can take effect.
    manager.Destroy();
    files.AddText("effect/counted.mse", c.text);
    EXPECT_EQ(manager.RegisterEffect("effect/counted.mse"), c.registers);
    if (!c.registers) continue;
    const uint32_t index = manager.CreateEffectByName("effect/counted.mse", {}, {});
    ASSERT_NE(index, 0u);
    // The texture loads in the background; running the loads here makes it available before the
    // first step.
    files.FinishBackgroundLoads();
    // The highest count over all ten steps is kept, since the number alive can fall again as
    // particles die. Ten steps of 100 ms make one second, in which the small case asks for 1000
    // particles and may hold 5.
    uint32_t most = 0;
    for (int i = 0; i < 10; ++i) {
      Step(100);
      const CEffectInstance* instance = manager.GetInstance(index);
      ASSERT_NE(instance, nullptr);
      for (size_t e = 0; e < instance->GetParticleSystemCount(); ++e)
        most = std::max(most, instance->GetParticleSystem(e)->GetParticleCount());
    }
    EXPECT_EQ(most, c.particles);
  }
}

// The light loops with a LoopCount of 0, which sets no end: after 40 steps of 250 ms it has run 10
// s, ten times its Duration. Once deactivated it is gone with the next update.
TEST_F(PlaybackFixture, DeactivationLetsElementsEnd) {
  files.AddText("effect/endless.mse",
                "Group Light\n{\nDuration 1\nLoopFlag 1\nLoopCount 0\nAmbientColor 0 0 0 1\nDiffuseColor 1 1 1 1\n"
                "MaxRange 100\nAttenuation0 0\nAttenuation1 0.1\nAttenuation2 0\n}\n");
  ASSERT_TRUE(manager.RegisterEffect("effect/endless.mse"));
  uint32_t index = manager.CreateEffectByName("effect/endless.mse", {}, {});
  for (int i = 0; i < 40; ++i) Step(250);
  ASSERT_TRUE(manager.IsAliveEffectInstance(index));
  manager.DeactivateEffectInstance(index);
  Step(16);
  EXPECT_FALSE(manager.IsAliveEffectInstance(index));
}

TEST_F(PlaybackFixture, StartDelayKeepsAnEffectAlive) {
  files.AddText("effect/late.mse", std::string(kLight).insert(12, "StartTime 2\n"));
  ASSERT_TRUE(manager.RegisterEffect("effect/late.mse"));
  uint32_t index = manager.CreateEffectByName("effect/late.mse", {}, {});
  // Seven steps make 1.75 s, more than the 1.5 s the light lasts, so its own duration cannot be
  // what keeps the effect alive here.
  for (int i = 0; i < 7; ++i) Step(250);
  EXPECT_TRUE(manager.IsAliveEffectInstance(index));
  EXPECT_EQ(manager.GetInstance(index)->GetLightInstance(0)->GetLightId(), 0u);  // waiting: no light yet
  // Two more steps bring the time to 2.25 s, past the start, and the light now has an id other
  // than 0.
  Step(250);
  Step(250);
  EXPECT_NE(manager.GetInstance(index)->GetLightInstance(0)->GetLightId(), 0u);
}

TEST_F(PlaybackFixture, FrameSoundsPlayAtSixtyFramesPerSecond) {
  files.AddText("drel work/effect/noisy.mse", kLight);
  files.AddText("sound/effect/noisy.mss", "SoundDataCount 2\nSoundData00 0 a.wav\nSoundData01 0.5 b.wav\n");
  ASSERT_TRUE(manager.RegisterEffect("d:/drel work/effect/noisy.mse"));
  uint32_t index = manager.CreateEffectByName("d:/drel work/effect/noisy.mse", {5, 6, 7}, {});
  ASSERT_NE(index, 0u);
  // Sounds advance through UpdateSound alone; Update is not called in this test. The first call
  // plays the sound of frame 0 at the place where the effect was created.
  manager.UpdateSound();
  ASSERT_EQ(sounds.played.size(), 1u);
  EXPECT_EQ(sounds.played[0].file, "a.wav");
  EXPECT_FLOAT_EQ(sounds.played[0].position.y, 6.0f);
  // Starts at 1 because the call above counts as the first. The bound of 20 ends the loop if the
  // second sound never comes.
  int call = 1;
  while (sounds.played.size() < 2 && call < 20) {
    clock.Advance(100);
    manager.UpdateSound();
    ++call;
  }
  // Frames 1-6 on the second call, ... frame 30 falls on the sixth call (frames 25-30); b sits on frame 29.
  EXPECT_EQ(call, 6);
  EXPECT_EQ(sounds.played[1].frame, 29u);
}

// An entry is a time and a file name, nothing more or less: a script with any other entry is malformed
// and the effect plays no sound of it.
TEST_F(PlaybackFixture, MalformedSoundScriptGivesNoSounds) {
  // The three faults are a word too many, a missing file name and a count of 2 with one entry. In
  // each script the first entry is well formed and due at time 0, so silence shows that the whole
  // list is thrown away and not just the bad line.
  const char* scripts[] = {
      "SoundDataCount 2\nSoundData00 0 a.wav\nSoundData01 0.5 b.wav extra\n",
      "SoundDataCount 2\nSoundData00 0 a.wav\nSoundData01 0.5\n",
      "SoundDataCount 2\nSoundData00 0 a.wav\n",
  };
  int n = 0;
  for (const char* script : scripts) {
    SCOPED_TRACE(script);
    // Each script gets a new effect name, because registering a known name again would not read
    // the files.
    const std::string name = "quiet" + std::to_string(++n);
    files.AddText("drel work/effect/" + name + ".mse", kLight);
    files.AddText("sound/effect/" + name + ".mss", script);
    ASSERT_TRUE(manager.RegisterEffect(("d:/drel work/effect/" + name + ".mse").c_str()));
    sounds.played.clear();
    ASSERT_NE(manager.CreateEffectByName(("d:/drel work/effect/" + name + ".mse").c_str(), {}, {}), 0u);
    // Ten calls 100 ms apart reach 0.9 s, beyond the later sound at 0.5 s. The effect itself still
    // registers and can be created.
    for (int call = 0; call < 10; ++call) {
      manager.UpdateSound();
      clock.Advance(100);
    }
    EXPECT_TRUE(sounds.played.empty());
  }
}

// The effects are created in the order p1, p2, p1, so the two p1 instances are apart unless the
// manager sorts them. Which effect comes first is left open: among three entries the pair must be
// at the first two or the last two places.
TEST_F(PlaybackFixture, DrawsGroupedByEffectAndHiddenOnesSkipped) {
  std::string particle = "BoundingSphereRadius 0\n" + Group("Particle", ParticleGroup("CycleLength 100\n"));
  particle.replace(particle.find("a.dds"), 5, "a.tga");
  files.AddText("effect/p1.mse", particle);
  files.AddText("effect/p2.mse", particle);
  ASSERT_TRUE(manager.RegisterEffect("effect/p1.mse"));
  ASSERT_TRUE(manager.RegisterEffect("effect/p2.mse"));
  uint32_t a = manager.CreateEffectByName("effect/p1.mse", {}, {});
  uint32_t b = manager.CreateEffectByName("effect/p2.mse", {}, {});
  uint32_t c = manager.CreateEffectByName("effect/p1.mse", {}, {});
  files.FinishBackgroundLoads();
  for (int i = 0; i < 3; ++i) Step(100);
  manager.Render();
  const std::vector<CEffectInstance*>& list = manager.GetRenderList();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]->GetEffectData() == list[1]->GetEffectData() ||
                list[1]->GetEffectData() == list[2]->GetEffectData(),
            true);
  EXPECT_EQ(renderer.draws.size(), 3u);

  renderer.draws.clear();
  // Hiding takes away the one draw of p2 and leaves the two of p1.
  manager.SelectEffectInstance(b);
  manager.HideSelectedInstance();
  manager.Render();
  EXPECT_EQ(renderer.draws.size(), 2u);
  (void)a;
  (void)c;

  // Removes what is playing but keeps the registrations, so new instances could be made without
  // reading a file.
  manager.DeleteAllInstances();
  EXPECT_EQ(manager.GetInstanceCount(), 0u);
  EXPECT_EQ(manager.GetRegisteredCount(), 2u);
}

namespace {

// Records as the plain renderer does, but joins a triangle list to the one before it when all their settings
// agree, as the scene renderer draws them; with joins set it also says so, so particle systems share room.
struct CNeighbourJoiningRecorder : CRecordingEffectRenderer {
  explicit CNeighbourJoiningRecorder(bool joinsNeighbours) : joins(joinsNeighbours) {}
  bool JoinsNeighbours() const override { return joins; }
  // Compares with the last draw only, so the order of draws is kept and lists with something else
  // between them stay apart. Two lists of 6 vertices with equal settings are recorded as one draw
  // of 12. Other kinds of primitive are passed on unchanged.
  void DrawEffect(const SEffectVertex* vertices, uint32_t count, const Matrix4& world, uint16_t texture,
                  uint8_t colorOperation, uint64_t blend, uint64_t primitive) override {
    if (!draws.empty()) {
      SRecordedEffectDraw& last = draws.back();
      if (primitive == EFFECT_PRIMITIVE_TRIANGLE_LIST && last.primitive == primitive &&
          last.texture == texture && last.colorOperation == colorOperation && last.blend == blend &&
          std::memcmp(&last.world, &world, sizeof(Matrix4)) == 0) {
        last.vertices.insert(last.vertices.end(), vertices, vertices + count);
        return;
      }
    }
    CRecordingEffectRenderer::DrawEffect(vertices, count, world, texture, colorOperation, blend, primitive);
  }
  bool joins;
};

}  // namespace

// Where the renderer joins neighbouring lists, the particle systems of one pass write into shared room: the
// renderer must get what separate draws give it, with the texture of each system, nothing of a culled
// particle, and a mesh after the particles of its effect.
TEST_F(PlaybackFixture, SharedParticleRoomGivesWhatSeparateDrawsGive) {
  files.AddImage("effect/m/a.tga");
  files.AddImage("effect/m/b.tga");
  files.Add("effect/m/m.mde", CEffectMeshWriter::Write({MeshOfFrames("effect/m/a.tga", 1)}));
  const auto particles = [](const char* texture) {
    std::string group = Group("Particle", ParticleGroup("CycleLength 100\n"));
    group.replace(group.find("a.dds"), 5, texture);
    return group;
  };
  files.AddText("effect/m/a.mse", "BoundingSphereRadius 0\n" + particles("a.tga"));
  files.AddText("effect/m/b.mse", "BoundingSphereRadius 0\n" + particles("b.tga"));
  files.AddText("effect/m/am.mse",
                "BoundingSphereRadius 0\n" + particles("a.tga") +
                    Group("Mesh", MeshGroup("m.mde", {MeshSettings()},
                                            "MeshAnimationLoopEnable 1\nMeshAnimationFrameDelay 0.1\n")));
  // The order changes textures back and forth and puts meshes in between, and the two effects at
  // 500 lie among visible ones, so that room left by culled particles would show in the draws
  // around them.
  const struct {
    const char* effect;
    float x;
  } placed[] = {{"effect/m/a.mse", 0},  {"effect/m/am.mse", 10},  {"effect/m/b.mse", 20},
                {"effect/m/a.mse", 30}, {"effect/m/am.mse", 500}, {"effect/m/a.mse", 500},
                {"effect/m/b.mse", 40}, {"effect/m/am.mse", 50}};
  for (const auto& p : placed) {
    ASSERT_TRUE(manager.RegisterEffect(p.effect));
    ASSERT_NE(manager.CreateEffectByName(p.effect, {p.x, 0, 0}, {}), 0u);
  }
  files.FinishBackgroundLoads();
  for (int i = 0; i < 5; ++i) Step(100);

  // The manager's pass with shared room, then the same instances in the same order drawn one by one.
  std::vector<SRecordedEffectDraw> draws[2];
  // The shared run has to come first: its Render fills the render list that the second run walks
  // through. No update happens between the two, so both see the same particles.
  for (bool joins : {true, false}) {
    // Both recorders join neighbouring lists; the flag decides only whether the particle systems
    // are told so. That is what makes the two recordings comparable draw by draw.
    CNeighbourJoiningRecorder recorder(joins);
    recorder.cullBeyondX = 100;  // the two effects at 500 draw no particle
    if (joins) {
      manager.Render();
    } else {
      for (CEffectInstance* instance : manager.GetRenderList()) instance->Render();
    }
    // The flag serves as index, false being 0 and true being 1.
    draws[joins] = recorder.draws;
  }
  // The recorders of the loop no longer exist, so the fixture's own renderer is put back.
  SetEffectRenderer(&renderer);
  ASSERT_EQ(draws[true].size(), draws[false].size());
  const Matrix4 identity = Matrix4Identity();
  size_t meshes = 0;
  for (size_t i = 0; i < draws[false].size(); ++i) {
    const SRecordedEffectDraw& separate = draws[false][i];
    const SRecordedEffectDraw& shared = draws[true][i];
    EXPECT_EQ(shared.texture, separate.texture) << i;
    EXPECT_EQ(shared.colorOperation, separate.colorOperation) << i;
    EXPECT_EQ(shared.blend, separate.blend) << i;
    EXPECT_EQ(std::memcmp(&shared.world, &separate.world, sizeof(Matrix4)), 0) << i;
    ASSERT_EQ(shared.vertices.size(), separate.vertices.size()) << i;
    EXPECT_EQ(std::memcmp(shared.vertices.data(), separate.vertices.data(),
                          separate.vertices.size() * sizeof(SEffectVertex)),
              0)
        << i;
    // Draws with a world matrix other than identity are counted as meshes. The three effects with
    // a mesh stand at 10, 500 and 50, and the one at 500 counts too, since the culling concerns
    // particles alone.
    if (std::memcmp(&separate.world, &identity, sizeof(Matrix4)) != 0) ++meshes;
  }
  // Every particle effect drew, and the meshes came between particle draws.
  EXPECT_EQ(meshes, 3u);
  EXPECT_GE(draws[false].size(), 5u);
}

// A cached instance needs its files to be loaded. A first registration makes it at once when they
// are, and otherwise leaves a request that each update looks at again.
TEST_F(PlaybackFixture, CachedEffectsKeepOneInstance) {
  std::string particle = Group("Particle", ParticleGroup());
  particle.replace(particle.find("a.dds"), 5, "a.tga");
  files.AddText("effect/cached.mse", particle);
  files.AddText("effect/later.mse", particle);
  // Not cached: nothing is kept.
  ASSERT_TRUE(manager.RegisterEffect("effect/later.mse"));
  EXPECT_FALSE(manager.IsCached(GetEffectNameCRC("effect/later.mse")));

  // The texture is not loaded yet: the effect waits among the preload requests.
  ASSERT_TRUE(manager.RegisterEffect("effect/cached.mse", true));
  uint32_t crc = GetEffectNameCRC("effect/cached.mse");
  EXPECT_FALSE(manager.IsCached(crc));
  EXPECT_EQ(manager.GetPreloadRequestCount(), 1u);
  manager.Update();
  EXPECT_FALSE(manager.IsCached(crc));

  // Once the background load has run, the next update makes the cached instance.
  files.FinishBackgroundLoads();
  manager.Update();
  EXPECT_TRUE(manager.IsCached(crc));
  EXPECT_EQ(manager.GetPreloadRequestCount(), 0u);
  EXPECT_EQ(manager.GetInstanceCount(), 0u);  // cached instances are not played

  // Registered before: the cached instance follows on the next update.
  ASSERT_TRUE(manager.RegisterEffect("effect/later.mse", true));
  // The texture is already loaded by now, yet caching an effect that was registered before still
  // goes through a request, unlike the new registration at the end of the test.
  EXPECT_EQ(manager.GetPreloadRequestCount(), 1u);
  manager.Update();
  EXPECT_TRUE(manager.IsCached(GetEffectNameCRC("effect/later.mse")));

  // With its files loaded a new cached registration is served at once.
  files.AddText("effect/ready.mse", particle);
  ASSERT_TRUE(manager.RegisterEffect("effect/ready.mse", true));
  EXPECT_TRUE(manager.IsCached(GetEffectNameCRC("effect/ready.mse")));
  EXPECT_EQ(manager.GetPreloadRequestCount(), 0u);
}

TEST_F(PlaybackFixture, PreloadRequestsAreLookedAtEightAtATime) {
  std::string particle = Group("Particle", ParticleGroup());
  // Each effect names a different image that does not exist, so each of the nine requests waits
  // for a load of its own and later sees it fail.
  for (int i = 0; i < 9; ++i) {
    std::string name = "effect/many" + std::to_string(i) + ".mse";
    std::string body = particle;
    body.replace(body.find("a.dds"), 5, "missing" + std::to_string(i) + ".tga");
    files.AddText(name, body);
    ASSERT_TRUE(manager.RegisterEffect(name.c_str(), true));
  }
  EXPECT_EQ(manager.GetPreloadRequestCount(), 9u);
  manager.Update();
  EXPECT_EQ(manager.GetPreloadRequestCount(), 9u);  // still loading
  files.FinishBackgroundLoads();                    // every texture fails to read
  // A request whose files failed is dropped without a cached instance. Eight of the nine are
  // looked at in this update, which leaves one for the next.
  manager.Update();
  EXPECT_EQ(manager.GetPreloadRequestCount(), 1u);
  manager.Update();
  EXPECT_EQ(manager.GetPreloadRequestCount(), 0u);

  // Ready effects: at most one cached instance per update.
  particle.replace(particle.find("a.dds"), 5, "a.tga");
  for (int i = 0; i < 3; ++i) {
    std::string name = "effect/ready" + std::to_string(i) + ".mse";
    files.AddText(name, particle);
    ASSERT_TRUE(manager.RegisterEffect(name.c_str(), true));
  }
  // All three now have their texture, but each update makes one instance, so the requests go from
  // 3 to 2, 1 and 0. This limit is separate from the eight looked at above.
  files.FinishBackgroundLoads();
  manager.Update();
  EXPECT_EQ(manager.GetPreloadRequestCount(), 2u);
  manager.Update();
  manager.Update();
  EXPECT_EQ(manager.GetPreloadRequestCount(), 0u);
}
