/*
 * Plays small particle scripts and checks how many particles are emitted, where they start, when
 * an element ends and what it draws. A test edits the fixture text, Play loads it and binds a
 * fresh instance to the shared world matrix, and the test then calls Update with chosen time
 * steps. Results are read from the particle lists or, after Render, from the draws the renderer
 * recorded. Those recordings pile up, so they are cleared before a Render whose draws are checked.
 * Expected counts follow from rate times elapsed time, which makes the step lengths part of each
 * expectation.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "core/Random.h"
#include "effect/ParticleSystemInstance.h"
#include "effect/tests/ParticleFixtures.h"
#include "effect/tests/RecordingEffectRenderer.h"
#include "effect/tests/ScriptText.h"
#include "render/Camera.h"
#include "render/tests/ImageFiles.h"

namespace {

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  // Only the first match is replaced, and a missing one leaves the text unchanged without any
  // error. The patterns must therefore match the wording and line breaks of the fixture text
  // exactly.
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The instance holds raw pointers to data and world. The destructor's body runs before the members
// are destroyed, so the instance is returned while both still exist.
struct ParticleSystemFixture : ::testing::Test {
  render_test::CImageFiles files;
  CCameraManager cameras;
  CRecordingEffectRenderer renderer;
  Matrix4 world = Matrix4Identity();
  std::unique_ptr<CParticleSystemData> data;
  CParticleSystemInstance* instance = nullptr;

  ParticleSystemFixture() {
    for (const char* name : {"effect/a.tga", "effect/b.tga", "effect/c.tga", "effect/d.tga"}) {
      files.Add(name, render_test::EncodeImage("tga", 4, 4));
    }
    cameras.GetCurrentCamera()->SetViewParams({0, -100, 0}, {0, 0, 0}, {0, 0, 1});
    // A fixed seed makes the random starting places and directions repeat from run to run.
    RandomSeed(20261214);
  }
  ~ParticleSystemFixture() override {
    if (instance) CParticleSystemInstance::Delete(instance);
  }

  // Loads the group (with the texture list replaced when given) and binds a fresh instance to it.
  void Play(const std::string& group, const char* textures = nullptr) {
    // The fixture names a.dds, but only .tga images are registered above, so the name is replaced
    // in either case.
    std::string text = textures ? Replace(group, "a.dds", textures) : Replace(group, "a.dds", "a.tga");
    SScriptText script(text, "effect/test.mse");
    data = std::make_unique<CParticleSystemData>();
    ASSERT_TRUE(data->LoadCommonScript(script.loader));
    if (instance) CParticleSystemInstance::Delete(instance);
    instance = CParticleSystemInstance::New();
    instance->SetDataPointer(data.get());
    // The matrix is passed by pointer, so a test can move the effect after Play by writing to
    // world.
    instance->SetLocalMatrixPointer(&world);
  }

  // Gathers the particles of all texture lists, list by list. The result is a snapshot of pointers
  // the instance still manages, so take a new one after each Update, which may retire particles.
  std::vector<CParticleInstance*> All() const {
    std::vector<CParticleInstance*> all;
    for (size_t i = 0; i < instance->GetTextureCount(); ++i) {
      all.insert(all.end(), instance->GetParticles(i).begin(), instance->GetParticles(i).end());
    }
    return all;
  }
};

// A life of 100 s outlasts these tests, so no particle dies and the counts show emission alone.
const char* const kLongLife = "List TimeEventLifeTime\n{\n0 100\n}\n";

// Returns the emitter group with a constant rate in particles per second and the long life. The
// extra keys land after the EmitterShape line and before the lists.
std::string Emitter(const std::string& extra, const char* rate = "10") {
  std::string e = ParticleEmitterGroup(extra);
  e = Replace(e, "List TimeEventEmissionCountPerSecond\n{\n0 10\n}\n",
              std::string("List TimeEventEmissionCountPerSecond\n{\n0 ") + rate + "\n}\n");
  return Replace(e, "List TimeEventLifeTime\n{\n0 2\n}\n", kLongLife);
}

}  // namespace

TEST_F(ParticleSystemFixture, EmissionCarriesTheFraction) {
  Play(Emitter("CycleLength 100\n") + ParticlePropertyGroup());
  // At 10 particles a second, 0.05 s yields 0.5: nothing is born and the half is kept. The second
  // step brings the sum to 1, which gives one particle and leaves about 0.
  ASSERT_TRUE(instance->Update(0.05f));
  EXPECT_EQ(instance->GetParticleCount(), 0u);
  EXPECT_FLOAT_EQ(instance->GetEmissionRemainder(), 0.5f);
  ASSERT_TRUE(instance->Update(0.05f));
  EXPECT_EQ(instance->GetParticleCount(), 1u);
  EXPECT_NEAR(instance->GetEmissionRemainder(), 0.0f, 1e-6f);
}

TEST_F(ParticleSystemFixture, MaximumCountLimitsEmission) {
  Play(Replace(Emitter("CycleLength 100\n"), "MaxEmissionCount 100", "MaxEmissionCount 5") + ParticlePropertyGroup());
  ASSERT_TRUE(instance->Update(0.4f));
  EXPECT_EQ(instance->GetParticleCount(), 4u);
  ASSERT_TRUE(instance->Update(0.3f));  // three due, one place left
  EXPECT_EQ(instance->GetParticleCount(), 5u);
  ASSERT_TRUE(instance->Update(0.25f));  // at the limit: two and a half due, only the half is carried
  EXPECT_EQ(instance->GetParticleCount(), 5u);
  // The two whole particles that found no place are dropped and not saved up; otherwise a burst
  // would follow as soon as places came free.
  EXPECT_NEAR(instance->GetEmissionRemainder(), 0.5f, 1e-5f);
}

TEST_F(ParticleSystemFixture, CyclesAndLoops) {
  struct SCase {
    const char* name;
    const char* keys;
    float emittingSeconds;  // -1: never stops
  } cases[] = {
      {"one cycle", "CycleLength 1\n", 1.0f},
      {"three loops", "CycleLength 1\nCycleLoopEnable 1\nLoopCount 3\n", 3.0f},
      {"endless", "CycleLength 1\nCycleLoopEnable 1\nLoopCount 0\n", -1.0f},
  };
  for (const SCase& c : cases) {
    // The rate of 100 gives births in each 0.1 s step while emission lasts, and the life of 0.5 s
    // lets the element end soon afterwards.
    Play(Replace(Emitter(c.keys, "100"), kLongLife, "List TimeEventLifeTime\n{\n0 0.5\n}\n") +
         ParticlePropertyGroup());
    float lastEmission = 0.0f;
    float ended = -1.0f;
    // Eighty steps cover 8 s, well past the latest end expected of the three loops, 3.8 s. An
    // endless emitter is still emitting at the last step, hence the 8.0 below.
    for (int step = 1; step <= 80; ++step) {
      bool alive = instance->Update(0.1f);
      if (!alive) {
        ended = step * 0.1f;
        break;
      }
      for (CParticleInstance* p : All()) {
        // A particle does not age in the update that creates it, so its remaining life still
        // equals its whole life; one update later it is smaller.
        if (p->m_lifeLeft == p->m_lifeTime) lastEmission = step * 0.1f;  // born in this update
      }
    }
    if (c.emittingSeconds < 0) {
      EXPECT_LT(ended, 0.0f) << c.name;
      EXPECT_NEAR(lastEmission, 8.0f, 1e-3f) << c.name;
    } else {
      // The tolerance allows one step of 0.1 s either way for rounding at the cycle's end.
      EXPECT_NEAR(lastEmission, c.emittingSeconds, 0.15f) << c.name;
      // The element ends at the first update that finds no particle left.
      EXPECT_GT(ended, c.emittingSeconds) << c.name;
      // The 0.8 s consist of the last particle's life of 0.5 s plus three steps of slack.
      EXPECT_LT(ended, c.emittingSeconds + 0.8f) << c.name;
    }
  }
}

TEST_F(ParticleSystemFixture, EmitterShapes) {
  // Circle from the edge: every particle 15 units from the centre in the XY plane.
  Play(Emitter("CycleLength 100\nEmittingRadius 5\nEmitterEmitFromEdgeFlag 1\nList TimeEventEmittingSize\n{\n0 10\n}\n",
               "1000")
           .replace(Emitter("").find("EmitterShape 0"), 14, "EmitterShape 1") +
       ParticlePropertyGroup());
  // A rate of 1000 for 0.05 s makes about 50 particles, below the maximum of 100. The shape was
  // patched at an offset found in Emitter(""), which stays valid because extra keys come after
  // that line.
  ASSERT_TRUE(instance->Update(0.05f));
  ASSERT_GT(instance->GetParticleCount(), 10u);
  for (CParticleInstance* p : All()) {
    // The distance is the radius 5 plus the emitting size 10. Without the edge flag, the next case
    // treats these as the outer limit 15 and the inner limit 10.
    EXPECT_NEAR(std::hypot(p->m_position.x, p->m_position.y), 15.0f, 1e-3f);
    EXPECT_EQ(p->m_position.z, 0.0f);
  }

  // Circle inside: between 10 and 15.
  Play(Emitter("CycleLength 100\nEmittingRadius 5\nList TimeEventEmittingSize\n{\n0 10\n}\n", "1000")
           .replace(Emitter("").find("EmitterShape 0"), 14, "EmitterShape 1") +
       ParticlePropertyGroup());
  ASSERT_TRUE(instance->Update(0.05f));
  for (CParticleInstance* p : All()) {
    float r = std::hypot(p->m_position.x, p->m_position.y);
    EXPECT_GE(r, 10.0f - 1e-3f);
    EXPECT_LE(r, 15.0f + 1e-3f);
  }

  // Box (4, 4, 0) around the emitter position.
  Play(Emitter("CycleLength 100\nEmittingSize 4 4 0\n", "1000").replace(Emitter("").find("EmitterShape 0"), 14,
                                                                         "EmitterShape 2") +
       ParticlePropertyGroup());
  // Written after Play and before Update, so the particles are born around x = 100. An edge of 4
  // reaches 2 to each side, giving 98 to 102.
  world.m[3][0] = 100.0f;
  ASSERT_TRUE(instance->Update(0.05f));
  for (CParticleInstance* p : All()) {
    EXPECT_GE(p->m_position.x, 98.0f);
    EXPECT_LE(p->m_position.x, 102.0f);
    EXPECT_GE(p->m_position.y, -2.0f);
    EXPECT_LE(p->m_position.y, 2.0f);
    EXPECT_EQ(p->m_position.z, 0.0f);
    EXPECT_FLOAT_EQ(p->m_origin.x, 100.0f);
  }
  // The following case shares this matrix, so the move must be undone.
  world = Matrix4Identity();

  // Sphere, inward: velocity towards the centre at 100 times the velocity value.
  Play(Emitter("CycleLength 100\nEmittingRadius 5\nEmitterAdvancedType 2\nList TimeEventEmittingVelocity\n{\n0 2\n}\n",
               "1000")
           .replace(Emitter("").find("EmitterShape 0"), 14, "EmitterShape 3") +
       ParticlePropertyGroup());
  ASSERT_TRUE(instance->Update(0.05f));
  ASSERT_FALSE(All().empty());
  for (CParticleInstance* p : All()) {
    Vector3 out = Vector3Normalize(p->m_position - p->m_origin);
    EXPECT_NEAR(std::sqrt(Vector3LengthSq(p->m_velocity)), 200.0f, 1e-2f);
    // The dot product with the unit outward vector equals minus the full speed, so the velocity
    // points straight at the centre with no sideways part.
    EXPECT_NEAR(Vector3Dot(out, p->m_velocity), -200.0f, 1e-2f);
  }
}

TEST_F(ParticleSystemFixture, VerticesPerBillboardTypeAndBlend) {
  struct SCase {
    int billboard;
    size_t verticesPerParticle;
  } cases[] = {{0, 6}, {1, 6}, {2, 6}, {3, 6}, {4, 12}, {5, 18}, {9, 6}};
  for (const SCase& c : cases) {
    Play(Emitter("CycleLength 100\n") +
         Replace(ParticlePropertyGroup("SrcBlendType 12\nDestBlendType 13\nColorOperationType 3\n"),
                 "BillboardType 0", "BillboardType " + std::to_string(c.billboard)));
    instance->Update(0.3f);
    // Three particles follow from 0.3 s at 10 a second, so type 5, for example, must record 3 * 18
    // = 54 vertices.
    ASSERT_EQ(instance->GetParticleCount(), 3u);
    renderer.draws.clear();
    instance->Render();
    ASSERT_EQ(renderer.draws.size(), 1u) << c.billboard;
    const SRecordedEffectDraw& draw = renderer.draws[0];
    EXPECT_EQ(draw.vertices.size(), 3 * c.verticesPerParticle) << c.billboard;
    EXPECT_EQ(draw.texture, 'a');
    EXPECT_EQ(draw.colorOperation, 3);
    // The shift binds tighter than the or: the source blend sits in the upper 32 bits and the
    // destination blend in the lower.
    EXPECT_EQ(draw.blend, uint64_t{12} << 32 | 13);
    EXPECT_EQ(draw.primitive, EFFECT_PRIMITIVE_TRIANGLE_LIST);
    EXPECT_EQ(draw.vertices[0].color, 0xFFFFFFFFu);
  }

  // Culled particles and textures not on the renderer yet draw nothing.
  renderer.draws.clear();
  renderer.cullBeyondX = -1.0e30f;
  instance->Render();
  EXPECT_TRUE(renderer.draws.empty());
  // Culling is lifted again so that the missing textures alone explain the empty result below.
  renderer.cullBeyondX = 1.0e30f;
  renderer.texturesMissing = true;
  instance->Render();
  EXPECT_TRUE(renderer.draws.empty());
}

TEST_F(ParticleSystemFixture, TextureAnimationSplitsAndMovesBetweenLists) {
  Play(Emitter("CycleLength 100\n", "1000") +
           Replace(ParticlePropertyGroup(), "TexAniType 0", "TexAniType 4"),
       "a.tga\nb.tga\nc.tga\nd.tga");
  ASSERT_TRUE(instance->Update(0.05f));
  // Type 4 starts some particles at the first frame and the others at the last, so only lists 0
  // and 3 are filled at this point.
  size_t first = instance->GetParticles(0).size();
  size_t last = instance->GetParticles(3).size();
  EXPECT_EQ(first + last, instance->GetParticleCount());
  EXPECT_GT(first, 10u);
  EXPECT_GT(last, 10u);

  // Past one delay of 0.1 s the forward ones show frame 1 and the backward ones frame 2.
  CRecordingEffectRenderer& r = renderer;
  // The first particles reach age 0.15 s, past one delay but short of two. This update also fills
  // the 50 free places with newborns, which is why lists 0 and 3 are not empty and four draws
  // follow.
  ASSERT_TRUE(instance->Update(0.15f));
  EXPECT_GE(instance->GetParticles(1).size(), first);
  EXPECT_GE(instance->GetParticles(2).size(), last);
  for (size_t i = 0; i < 4; ++i) {
    for (CParticleInstance* p : instance->GetParticles(i)) EXPECT_EQ(p->m_frame, i);
  }
  r.draws.clear();
  instance->Render();
  ASSERT_EQ(r.draws.size(), 4u);
  EXPECT_EQ(r.draws[1].texture, 'b');
}

TEST_F(ParticleSystemFixture, AttachedParticlesMoveWithTheEffect) {
  for (int attach : {0, 1}) {
    Play(Emitter("CycleLength 100\n") +
         ParticlePropertyGroup(attach ? "AttachEnable 1\n" : ""));
    ASSERT_TRUE(instance->Update(0.1f));
    ASSERT_EQ(instance->GetParticleCount(), 1u);
    // Moved between Update and Render: a free particle keeps the place it was born at, while an
    // attached one goes through the current matrix when it is drawn.
    world.m[3][0] = 50.0f;
    renderer.draws.clear();
    instance->Render();
    world = Matrix4Identity();
    ASSERT_EQ(renderer.draws.size(), 1u);
    float centreX = 0.0f;
    // The two triangles of the quad repeat two opposite corners, whose midpoint is the centre, so
    // the mean of all 6 vertices is the centre too.
    for (const SEffectVertex& v : renderer.draws[0].vertices) centreX += v.x / 6.0f;
    EXPECT_NEAR(centreX, attach ? 50.0f : 0.0f, 1e-3f) << attach;
  }
}

TEST_F(ParticleSystemFixture, WithoutTexturesTheElementEnds) {
  // Built without Play, which would stop the test with a failure if the loader refused the empty
  // list; here that case is skipped.
  SScriptText script(Emitter("") + Replace(ParticlePropertyGroup(), "List TextureFiles\n{\na.dds\n}\n",
                                           "List TextureFiles\n{\n}\n"),
                     "effect/test.mse");
  data = std::make_unique<CParticleSystemData>();
  if (!data->LoadCommonScript(script.loader)) GTEST_SKIP() << "an empty list is no key to this loader";
  instance = CParticleSystemInstance::New();
  instance->SetDataPointer(data.get());
  EXPECT_FALSE(instance->Update(0.1f));
}
