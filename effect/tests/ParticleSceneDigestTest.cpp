// Random particle scenes played frame by frame, every particle's state and every vertex drawn folded into
// one digest per scene. The digests were taken from the straightforward forms of the update, the decorator
// chains and the quad building; faster forms of the same steps must give the very same bits.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/Random.h"
#include "effect/ParticleSystemInstance.h"
#include "effect/tests/RecordingEffectRenderer.h"
#include "effect/tests/ScriptText.h"
#include "render/Camera.h"
#include "render/tests/ImageFiles.h"

namespace {

// Numbers from a fixed generator, made without the library's distributions so that every build draws
// the same ones.
class CSceneDice {
 public:
  explicit CSceneDice(uint32_t seed) : m_engine(seed) {}
  // In [low, high).
  float Float(float low, float high) { return low + (high - low) * float(m_engine() >> 8) / 16777216.0f; }
  // In [low, high].
  int Int(int low, int high) { return low + int(m_engine() % uint32_t(high - low + 1)); }
  // Percentages run from 0, which cannot succeed, to 100, which cannot fail, because the draw lies
  // in 0 to 99. Either outcome uses up exactly one number.
  bool Chance(int percent) { return Int(0, 99) < percent; }

 private:
  // The standard fixes this engine's output for a given seed. Each draw advances it, so adding,
  // removing or reordering a single draw changes the later values of a scene and with them its
  // digest.
  std::mt19937 m_engine;
};

std::string Number(float value) {
  char text[32];
  // Six significant digits reach the script, so the loader parses this rounded value and not the
  // float that was drawn. Another format would change the scenes.
  std::snprintf(text, sizeof(text), "%.6g", value);
  return text;
}

// A list of 1 to `most` keys at rising times in [0, 1], values in [low, high).
std::string Table(CSceneDice& dice, const char* name, int most, float low, float high) {
  std::string text = std::string("List ") + name + "\n{\n";
  const int keys = dice.Int(1, most);
  // A lone key may start as late as 0.6, which exercises times before the first key; a longer
  // table starts at 0.
  float time = keys == 1 ? dice.Float(0.0f, 0.6f) : 0.0f;
  for (int k = 0; k < keys; ++k) {
    text += Number(time) + " " + Number(dice.Float(low, high)) + "\n";
    // Steps stay below 1/keys, which keeps the last key under 1: with three keys it lies between
    // 0.1 and 0.67. The step drawn after the last key goes unused but still advances the dice.
    time += dice.Float(0.05f, 1.0f / float(keys));
  }
  return text + "}\n";
}

// Three numbers in [low, high), drawn in order (the operands of one expression have no order).
std::string Triple(CSceneDice& dice, float low, float high) {
  const float x = dice.Float(low, high);
  const float y = dice.Float(low, high);
  const float z = dice.Float(low, high);
  return Number(x) + " " + Number(y) + " " + Number(z);
}

// Builds the emitter group and the particle group as script text. Each statement appends one key,
// so the draws happen in the order written; keep that order when editing, even for keys that look
// independent.
std::string RandomParticleGroup(CSceneDice& dice) {
  std::string e = "Group EmitterProperty\n{\n";
  e += "MaxEmissionCount " + std::to_string(dice.Int(5, 120)) + "\n";
  e += "CycleLength " + Number(dice.Float(0.2f, 2.0f)) + "\n";
  // LoopCount 0 means looping without end, so such a scene can emit through all its frames, while
  // 1 to 3 may run out partway.
  if (dice.Chance(50)) e += "CycleLoopEnable 1\nLoopCount " + std::to_string(dice.Int(0, 3)) + "\n";
  e += "EmitterShape " + std::to_string(dice.Int(0, 4)) + "\n";
  e += "EmitterAdvancedType " + std::to_string(dice.Int(0, 2)) + "\n";
  e += "EmittingSize " + Triple(dice, 0, 20) + "\n";
  e += "EmittingRadius " + Number(dice.Float(0, 10)) + "\n";
  e += "EmitterEmitFromEdgeFlag " + std::to_string(dice.Int(0, 1)) + "\n";
  e += "EmittingDirection " + Triple(dice, -0.05f, 0.1f) + "\n";
  e += Table(dice, "TimeEventEmittingSize", 2, 0, 5);
  if (dice.Chance(50)) e += Table(dice, "TimeEventEmittingAngularVelocity", 3, -2, 2);
  e += Table(dice, "TimeEventEmittingDirectionX", 2, -20, 20);
  e += Table(dice, "TimeEventEmittingDirectionY", 2, -20, 20);
  e += Table(dice, "TimeEventEmittingDirectionZ", 2, -20, 20);
  e += Table(dice, "TimeEventEmittingVelocity", 2, 0.1f, 2);
  e += Table(dice, "TimeEventEmissionCountPerSecond", 3, 20, 400);
  e += Table(dice, "TimeEventLifeTime", 2, 0.1f, 1.5f);
  e += Table(dice, "TimeEventSizeX", 2, 0.5f, 8);
  e += Table(dice, "TimeEventSizeY", 2, 0.5f, 8);
  e += "}\n";

  std::string p = "Group ParticleProperty\n{\n";
  p += "BillboardType " + std::to_string(dice.Int(0, 6)) + "\n";
  p += "RotationType " + std::to_string(dice.Int(0, 4)) + "\n";
  p += "RotationSpeed " + Number(dice.Chance(25) ? 0.0f : dice.Float(-90, 90)) + "\n";
  // The end is either equal to the begin, giving an empty range, or drawn from begin to 360, so it
  // is not below the begin. For example, begin 90 allows an end from 90 to 360.
  const int begin = dice.Chance(30) ? 0 : dice.Int(0, 180);
  p += "RotationRandomStartingBegin " + std::to_string(begin) + "\n";
  p += "RotationRandomStartingEnd " + std::to_string(dice.Chance(30) ? begin : dice.Int(begin, 360)) + "\n";
  p += "AttachEnable " + std::to_string(dice.Chance(30) ? 1 : 0) + "\n";
  p += "StretchEnable " + std::to_string(dice.Chance(25) ? 1 : 0) + "\n";
  p += "TexAniType " + std::to_string(dice.Int(0, 4)) + "\n";
  p += "TexAniDelay " + Number(dice.Chance(10) ? 0.0f : dice.Float(0.01f, 0.2f)) + "\n";
  p += "TexAniRandomStartFrameEnable " + std::to_string(dice.Chance(30) ? 1 : 0) + "\n";
  // One of three cases: a constant, a table over time, or no key at all. Air resistance below is
  // chosen the same way, independently of this choice.
  switch (dice.Int(0, 2)) {
    case 0: p += "Gravity " + Number(dice.Float(-20, 20)) + "\n"; break;
    case 1: p += Table(dice, "TimeEventGravity", 3, -20, 20); break;
    default: break;
  }
  switch (dice.Int(0, 2)) {
    case 0: p += "AirResistance " + Number(dice.Float(0, 0.2f)) + "\n"; break;
    case 1: p += Table(dice, "TimeEventAirResistance", 3, 0, 0.2f); break;
    default: break;
  }
  p += Table(dice, "TimeEventScaleX", 3, 0.2f, 3);
  p += Table(dice, "TimeEventScaleY", 3, 0.2f, 3);
  p += Table(dice, "TimeEventColorRed", 3, 0, 1);
  p += Table(dice, "TimeEventColorGreen", 3, 0, 1);
  p += Table(dice, "TimeEventColorBlue", 3, 0, 1);
  p += Table(dice, "TimeEventAlpha", 3, 0, 1);
  p += Table(dice, "TimeEventRotation", 3, -120, 120);
  p += "List TextureFiles\n{\n";
  const char* const names[] = {"a.tga", "b.tga", "c.tga", "d.tga"};
  // Takes the first one to four names, so a scene with two textures uses a.tga and b.tga. Each
  // name needs an image registered by the fixture's constructor.
  const int textures = dice.Int(1, 4);
  for (int i = 0; i < textures; ++i) p += std::string(names[i]) + "\n";
  p += "}\n}\n";
  return e + p;
}

// FNV-1a over raw bytes.
class CDigest {
 public:
  void Add(const void* bytes, size_t size) {
    const auto* b = static_cast<const uint8_t*>(bytes);
    // The xor comes before the multiplication, as FNV-1a requires, and the product wraps modulo
    // 2^64 by the rules of unsigned arithmetic.
    for (size_t i = 0; i < size; ++i) m_value = (m_value ^ b[i]) * 0x100000001B3ull;
  }
  template <typename T>
  void Add(const T& value) {
    // Hashes the bytes in memory, so 0.0f and -0.0f count as different although they compare
    // equal. Pass only types without padding, whose bytes would be unspecified.
    Add(&value, sizeof(value));
  }
  uint64_t Get() const { return m_value; }

 private:
  uint64_t m_value = 0xCBF29CE484222325ull;
};

// The order of the fields is part of the digest, so moving one changes the stored values even when
// the particles behave the same.
void AddParticle(CDigest& digest, const CParticleInstance& p) {
  for (const Vector3* v : {&p.m_origin, &p.m_position, &p.m_lastPosition, &p.m_velocity}) {
    digest.Add(v->x), digest.Add(v->y), digest.Add(v->z);
  }
  // Gravity, air resistance and turning speed show through the velocity and the rotation: a particle
  // taken from the pool keeps them from its last life when no decorator drives them.
  for (float f : {p.m_sizeX, p.m_sizeY, p.m_scaleX, p.m_scaleY, p.m_rotation, p.m_lifeTime, p.m_lifeLeft})
    digest.Add(f);
  digest.Add(p.m_color);
  digest.Add(p.m_texAniType);
  digest.Add(p.m_frame);
  // The corners show in the vertices drawn; a culled particle keeps those of its last quad.
}

// A turn about a tilted axis and a move: none of the matrix's terms is 0 or 1.
Matrix4 SceneMatrix(CSceneDice& dice) {
  const float a = dice.Float(-3.0f, 3.0f), b = dice.Float(-1.0f, 1.0f);
  const float ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
  Matrix4 m = Matrix4Identity();
  // The first three rows are perpendicular and of unit length, so the matrix turns without
  // scaling; row 3 holds the move.
  m.m[0][0] = ca, m.m[0][1] = sa * cb, m.m[0][2] = sa * sb;
  m.m[1][0] = -sa, m.m[1][1] = ca * cb, m.m[1][2] = ca * sb;
  m.m[2][0] = 0.0f, m.m[2][1] = -sb, m.m[2][2] = cb;
  // The comma operators sequence these draws as x, y, z.
  m.m[3][0] = dice.Float(-50, 50), m.m[3][1] = dice.Float(-50, 50), m.m[3][2] = dice.Float(-10, 10);
  return m;
}

// All scenes run in one test on one fixture, so Play sets the camera and the culling limit anew
// for each scene, while the particle pool carries over from one scene to the next.
struct ParticleSceneDigest : ::testing::Test {
  render_test::CImageFiles files;
  CCameraManager cameras;
  CRecordingEffectRenderer renderer;

  ParticleSceneDigest() {
    for (const char* name : {"effect/a.tga", "effect/b.tga", "effect/c.tga", "effect/d.tga"})
      files.Add(name, render_test::EncodeImage("tga", 4, 4));
  }

  // Plays scene `seed`: a few particle elements, some frames, each frame updated and drawn.
  uint64_t Play(uint32_t seed) {
    CSceneDice dice(seed);
    // The dice describe the scene; this call restarts the generator of core/Random.h, so that
    // random choices taken from there during play repeat as well.
    RandomSeed(int32_t(seed));
    CDigest digest;
    const int elementCount = dice.Int(1, 3);
    // Elements keep raw pointers to their data. Holding each block through a unique_ptr leaves its
    // address unchanged when the vector grows.
    std::vector<std::unique_ptr<CParticleSystemData>> data;
    std::vector<CParticleSystemInstance*> elements;
    // Sized once before the loop because the elements point at its entries; growing it later would
    // leave those pointers dangling.
    std::vector<Matrix4> worlds(static_cast<size_t>(elementCount));
    for (int i = 0; i < elementCount; ++i) {
      SScriptText script(RandomParticleGroup(dice), "effect/scene.mse");
      data.push_back(std::make_unique<CParticleSystemData>());
      // An ASSERT macro cannot be used here, since it returns without a value and Play returns the
      // digest.
      EXPECT_TRUE(data.back()->LoadCommonScript(script.loader)) << "scene " << seed;
      worlds[size_t(i)] = dice.Chance(30) ? Matrix4Identity() : SceneMatrix(dice);
      elements.push_back(CParticleSystemInstance::New());
      elements.back()->SetDataPointer(data.back().get());
      elements.back()->SetLocalMatrixPointer(&worlds[size_t(i)]);
    }
    // Braced initialisers are evaluated from left to right, so the draws keep a fixed order,
    // unlike the arguments of a function call.
    const Vector3 eye{dice.Float(-200, 200), dice.Float(-300, -100), dice.Float(-50, 150)};
    cameras.GetCurrentCamera()->SetViewParams(eye, {dice.Float(-20, 20), 0, dice.Float(-20, 20)}, {0, 0, 1});
    // In half of the scenes the limit is too far away to cull anything; in the others it lies
    // between 0 and 40, so that culling can take part.
    renderer.cullBeyondX = dice.Chance(50) ? 1.0e30f : dice.Float(0, 40);

    const int frames = dice.Int(20, 60);
    for (int frame = 0; frame < frames; ++frame) {
      const float elapsed = dice.Float(0.004f, 0.06f);
      // The element sees the new matrix through its pointer. From C++17 on, the right side of an
      // assignment runs first, so the matrix takes its draws before the index does.
      if (dice.Chance(20)) worlds[size_t(dice.Int(0, elementCount - 1))] = SceneMatrix(dice);
      renderer.draws.clear();
      for (CParticleSystemInstance* element : elements) {
        // The result is hashed and does not stop the loop, so an element that has ended is still
        // updated and drawn in the remaining frames.
        digest.Add(element->Update(elapsed));
        element->Render();
        digest.Add(element->GetParticleCount());
        for (size_t t = 0; t < element->GetTextureCount(); ++t)
          for (const CParticleInstance* p : element->GetParticles(t)) AddParticle(digest, *p);
      }
      for (const SRecordedEffectDraw& draw : renderer.draws) {
        digest.Add(draw.texture);
        // Vertices are hashed as raw memory, so a change to the layout of SEffectVertex alters the
        // digests even if the picture stays the same.
        digest.Add(draw.vertices.data(), draw.vertices.size() * sizeof(SEffectVertex));
      }
    }
    // Must happen while data and worlds are still alive, since the elements point into both.
    for (CParticleSystemInstance* element : elements) CParticleSystemInstance::Delete(element);
    return digest.Get();
  }
};

}  // namespace

TEST_F(ParticleSceneDigest, RandomScenesKeepTheirBits) {
  static const struct {
    uint32_t seed;
    uint64_t digest;
  } kScenes[] = {
      {1, 0xda4765111056c902ull}, {2, 0x857ef576835de4e1ull}, {3, 0xcd593933ecb03592ull},
      {4, 0xe2c1ed4358589ee0ull}, {5, 0xc127bfecf0028ddfull}, {6, 0x4b7ad76843c652a5ull},
      {7, 0x764aff46df877c93ull}, {8, 0x187b3bdc02e4ace3ull}, {9, 0xfe5242a9c88ac937ull},
      {10, 0x4e4ad00f254410daull}, {11, 0xfc0cffd3f1aa63e4ull}, {12, 0xb289bb7e7209e8afull},
      {13, 0x95080c0d774e1640ull}, {14, 0x242a6ad02b8903e6ull}, {15, 0xd8e3cb07641cfcf7ull},
      {16, 0xbfc7e632459f83afull}, {17, 0xf40a6ba5ec097ecfull}, {18, 0x6835e38979a5f3d1ull},
      {19, 0x94c61f42d2d40c27ull}, {20, 0xa001d51f279277f3ull}, {21, 0xd2485276533f9983ull},
      {22, 0xcb49177a5025506ull}, {23, 0x8a46273561ab1f4aull}, {24, 0xe966029045053ae9ull},
  };
  for (const auto& scene : kScenes) {
    const uint64_t digest = Play(scene.seed);
    // EXPECT lets the other scenes run after a mismatch. The scene number is written before
    // std::hex, so it stays decimal while the digest appears as in the table.
    EXPECT_EQ(digest, scene.digest) << "scene " << scene.seed << " now gives 0x" << std::hex << digest;
  }
}
