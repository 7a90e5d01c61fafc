// Particles: 10,000 live particles across 100 particle elements, updated through their decorator chains
// and turned into quads each frame, against a plain loop that moves the same number of particles and
// writes the same vertices. The "ratio" counter of the last benchmark is the chain's cost over the loop;
// its argument is the number of elements: at 10 (1,000 particles) every particle stays in the caches, at
// 100 the particles of a frame (a few cache lines each, read by the update and again by the draw) no
// longer fit in the nearer ones.
#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/GroupTextParser.h"
#include "core/Random.h"
#include "effect/EffectRenderer.h"
#include "effect/ParticleSystemData.h"
#include "effect/ParticleSystemInstance.h"
#include "render/Camera.h"
#include "render/GraphicImageInstance.h"

namespace {

constexpr int kElements = 100;
constexpr int kParticlesPerElement = 100;
constexpr float kFrame = 1.0f / 60.0f;

const char kGroup[] =
    "Group EmitterProperty\n{\nMaxEmissionCount 100\nCycleLength 1000\nEmitterShape 3\nEmittingRadius 5\n"
    "EmitterAdvancedType 1\nList TimeEventEmittingVelocity\n{\n0 1\n}\n"
    "List TimeEventEmissionCountPerSecond\n{\n0 100000\n}\nList TimeEventLifeTime\n{\n0 1000\n}\n"
    "List TimeEventSizeX\n{\n0 1\n}\nList TimeEventSizeY\n{\n0 1\n}\n}\n"
    "Group ParticleProperty\n{\nBillboardType 0\nRotationType 2\nRotationSpeed 30\nRotationRandomStartingBegin 0\n"
    "RotationRandomStartingEnd 360\nStretchEnable 0\nTexAniType 1\nTexAniDelay 0.1\n"
    "TexAniRandomStartFrameEnable 0\nGravity 9.8\nAirResistance 0.01\n"
    "List TimeEventScaleX\n{\n0 1\n1 2\n}\nList TimeEventScaleY\n{\n0 1\n1 2\n}\n"
    "List TimeEventColorRed\n{\n0 1\n1 0\n}\nList TimeEventColorGreen\n{\n0 1\n}\nList TimeEventColorBlue\n{\n0 1\n}\n"
    "List TimeEventAlpha\n{\n0 1\n1 0\n}\nList TimeEventRotation\n{\n0 0\n}\nList TextureFiles\n{\na.dds\nb.dds\n}\n}\n";

// Takes the vertices and throws them away; every texture counts as ready.
class CCountingRenderer : public IEffectRenderer {
 public:
  uint64_t ConvertBlendState(uint32_t source, uint32_t destination) override { return source << 8 | destination; }
  void DrawEffect(const SEffectVertex* vertices, uint32_t count, const Matrix4&, uint16_t, uint8_t, uint64_t,
                  uint64_t) override {
    benchmark::DoNotOptimize(vertices);
    this->vertices += count;
  }
  bool GetTextureHandle(const CGraphicImageInstance*, uint16_t* handle) override {
    *handle = 1;
    return true;
  }
  int ClassifySphere(const Vector3&, float) override { return 0; }
  uint64_t vertices = 0;
};

struct SEffectScene {
  CCameraManager cameras;
  CCountingRenderer renderer;
  CParticleSystemData data;
  Matrix4 world = Matrix4Identity();
  std::vector<CParticleSystemInstance*> elements;

  explicit SEffectScene(int elementCount = kElements) {
    RandomSeed(7);
    cameras.GetCurrentCamera()->SetViewParams({0, -100, 0}, {0, 0, 0}, {0, 0, 1});
    SetEffectRenderer(&renderer);
    CTextFileLoader loader;
    loader.LoadFromText("effect/bench.mse", kGroup, sizeof(kGroup) - 1);
    data.LoadCommonScript(loader);
    for (int i = 0; i < elementCount; ++i) {
      CParticleSystemInstance* element = CParticleSystemInstance::New();
      element->SetDataPointer(&data);
      element->SetLocalMatrixPointer(&world);
      element->Update(kFrame);  // fills up to the emitter's 100
      elements.push_back(element);
    }
  }
  ~SEffectScene() {
    for (CParticleSystemInstance* element : elements) CParticleSystemInstance::Delete(element);
    SetEffectRenderer(nullptr);
  }
  // Out of line, so that a profiler can tell the two frames apart.
  [[gnu::noinline]] void Frame() {
    for (CParticleSystemInstance* element : elements) element->Update(kFrame);
    for (CParticleSystemInstance* element : elements) element->Render();
  }
  uint32_t Live() const {
    uint32_t live = 0;
    for (const CParticleSystemInstance* element : elements) live += element->GetParticleCount();
    return live;
  }
};

// The same work written as one loop over plain records.
struct SPlainParticle {
  Vector3 position, velocity;
  float rotation, age, life, scale;
  uint32_t color;
};

struct SPlainScene {
  std::vector<SPlainParticle> particles;
  std::vector<SEffectVertex> vertices;
  Vector3 up{0, 0, 1}, cross{1, 0, 0};

  explicit SPlainScene(int elementCount = kElements) {
    RandomSeed(7);
    particles.resize(static_cast<size_t>(elementCount) * kParticlesPerElement);
    for (SPlainParticle& p : particles) {
      p.velocity = {RandomFloatRange(-100, 100), RandomFloatRange(-100, 100), RandomFloatRange(-100, 100)};
      p.life = 1000.0f;
    }
  }
  [[gnu::noinline]] void Frame() {
    for (size_t start = 0; start < particles.size(); start += kParticlesPerElement) {
      vertices.clear();
      for (size_t i = start; i < start + kParticlesPerElement; ++i) {
        SPlainParticle& p = particles[i];
        p.age += kFrame;
        const float t = p.age / p.life;
        p.scale = 1.0f + t;
        const uint32_t fade = static_cast<uint32_t>((1.0f - t) * 255.0f);
        p.color = fade << 24 | fade << 16 | 0xFFFFu;
        p.velocity.z -= 9.8f * kFrame;
        p.velocity = p.velocity * 0.99f;
        p.rotation += 30.0f * kFrame;
        p.position = p.position + p.velocity * kFrame;
        const float c = std::cos(p.rotation * 0.017453292f), s = std::sin(p.rotation * 0.017453292f);
        const Vector3 u = (cross * -c + up * s) * p.scale, r = (up * c + cross * s) * p.scale;
        const Vector3 corners[4] = {p.position - u - r, p.position - u + r, p.position + u - r, p.position + u + r};
        static const float uv[4][2] = {{0, 1}, {0, 0}, {1, 1}, {1, 0}};
        for (int k : {0, 1, 2, 2, 1, 3}) {
          vertices.push_back({corners[k].x, corners[k].y, corners[k].z, p.color, uv[k][0], uv[k][1], 0, 0});
        }
      }
      benchmark::DoNotOptimize(vertices.data());
    }
  }
};

void BM_EffectParticlesFrame(benchmark::State& state) {
  SEffectScene scene;
  for (auto _ : state) scene.Frame();
  state.counters["live"] = scene.Live();
  state.SetItemsProcessed(state.iterations() * scene.Live());
}

void BM_PlainParticlesFrame(benchmark::State& state) {
  SPlainScene scene;
  for (auto _ : state) scene.Frame();
  state.SetItemsProcessed(state.iterations() * kElements * kParticlesPerElement);
}

// The processor time of this thread: on a shared machine the wall clock also counts the time the thread
// waited for a core.
double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Both in turn; reports milliseconds of this thread's processor time per frame of each and their ratio.
void BM_EffectAgainstPlain(benchmark::State& state) {
  SEffectScene effect(static_cast<int>(state.range(0)));
  SPlainScene plain(static_cast<int>(state.range(0)));
  double effectSeconds = 0.0;
  double plainSeconds = 0.0;
  for (auto _ : state) {
    const double t0 = ThreadSeconds();
    effect.Frame();
    const double t1 = ThreadSeconds();
    plain.Frame();
    const double t2 = ThreadSeconds();
    effectSeconds += t1 - t0;
    plainSeconds += t2 - t1;
  }
  const double frames = static_cast<double>(state.iterations());
  state.counters["effect_ms"] = effectSeconds / frames * 1000.0;
  state.counters["plain_ms"] = plainSeconds / frames * 1000.0;
  state.counters["ratio"] = plainSeconds > 0.0 ? effectSeconds / plainSeconds : 0.0;
  state.counters["live"] = effect.Live();
}

}  // namespace

BENCHMARK(BM_EffectParticlesFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainParticlesFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EffectAgainstPlain)->Arg(kElements)->Arg(10)->Unit(benchmark::kMillisecond);
