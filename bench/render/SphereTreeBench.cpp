// Culling of 10,000 placed objects with a camera flying over them: the sphere tree's per-frame rebalancing
// plus its visibility pass, against testing every object's sphere against the view volume one by one.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "render/CullingManager.h"
#include "render/GraphicObjectInstance.h"

namespace {

// Times two ways of deciding which spheres are in view. Scene scatters the objects, registers them
// with a culling manager and owns both; Advance then moves the camera and some objects, and must
// run before the pass that is to see that frame. TreeFrame leaves the decision to the manager,
// while BruteForceFrame tests the spheres itself and calls Show or Hide. The camera is set through
// CGraphicBase's static functions, so the passes take no camera argument.
class CBenchObject : public CGraphicObjectInstance {
 public:
  uint32_t GetType() const override { return TYPE_MODEL; }
  void GetBoundingSphere(Vector3& centre, float& radius) override {
    centre = m_centre;
    radius = m_radius;
  }
  void OnRender() override {}
  void OnBlendRender(int) override {}
  void OnRenderShadow(int) override {}
  void OnRenderToShadowMap(int, int, int) override {}
  void OnRenderPCBlocker(float, float) override {}
  void OnUpdateCollisionData(const std::vector<TCollisionDataRecord>*) override {}
  void OnUpdateHeightData(CAttributeInstance*) override {}
  bool OnGetObjectHeight(float, float, float*) override { return false; }

  Vector3 m_centre;
  float m_radius = 0.0f;
};

constexpr int kObjects = 10000;

struct Scene {
  explicit Scene(int movingPerFrame) : moving(movingPerFrame) {
    CGraphicBase::SetupDeviceState(1280, 720);
    CGraphicBase::SetPerspective(40.0f, 1280.0f / 720.0f, 100.0f, 8000.0f);
    culling = std::make_unique<CCullingManager>();
    // The fixed seed gives every Scene the same layout, so runs with different arguments are
    // comparable.
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> pos(-20000.0f, 20000.0f);
    std::uniform_real_distribution<float> size(20.0f, 300.0f);
    objects.reserve(kObjects);
    for (int i = 0; i < kObjects; ++i) {
      auto o = std::make_unique<CBenchObject>();
      o->m_centre = {pos(rng), pos(rng), 0.0f};
      o->m_radius = size(rng);
      // Centre and radius are set first, because GetBoundingSphere hands out these fields.
      o->RegisterToCulling();
      objects.push_back(std::move(o));
    }
    culling->ProcessPending();
    culling->ProcessPending();
  }

  ~Scene() {
    // The objects go while the manager they registered with still exists.
    objects.clear();
    culling.reset();
  }

  // A camera circling over the field; a few objects (characters, effects) walk about.
  void Advance() {
    ++frame;
    // 0.01 radians a frame makes a full circle in about 628 frames; the look-at point runs 0.8
    // radians ahead on a smaller circle.
    const float a = static_cast<float>(frame) * 0.01f;
    CGraphicBase::SetEyeCamera(std::cos(a) * 9000.0f, std::sin(a) * 9000.0f, 1500.0f,
                               std::cos(a + 0.8f) * 4000.0f, std::sin(a + 0.8f) * 4000.0f, 0.0f, 0.0f, 0.0f,
                               1.0f);
    for (int i = 0; i < moving; ++i) {
      // 7919 shares no factor with 10,000, so up to 10,000 movers are all different objects within
      // a frame. In frame 1 the first two are 131 and 8050.
      CBenchObject& o = *objects[static_cast<size_t>((frame * 131 + i * 7919) % kObjects)];
      o.m_centre.x += std::sin(static_cast<float>(frame + i)) * 40.0f;
      o.m_centre.y += std::cos(static_cast<float>(frame + i)) * 40.0f;
      o.Update();
    }
  }

  void TreeFrame() {
    // Rebalancing is timed together with the cull, as part of what the tree costs per frame.
    culling->ProcessPending();
    culling->CullVisibleObjects();
  }

  void BruteForceFrame() {
    // Advance has changed the camera, so the view matrix and then the frustum are rebuilt before
    // the volume is read.
    CGraphicBase::UpdateViewMatrix();
    CScreen::BuildViewFrustum();
    const ViewVolume& volume = CGraphicBase::GetViewVolume();
    for (auto& o : objects) {
      // Spheres that straddle the boundary are shown too: only OUTSIDE hides.
      if (volume.ClassifySphere(o->m_centre, o->m_radius) == ViewVolume::OUTSIDE)
        o->Hide();
      else
        o->Show();
    }
  }

  int moving;
  int frame = 0;
  std::unique_ptr<CCullingManager> culling;
  std::vector<std::unique_ptr<CBenchObject>> objects;
};

void BM_SphereTreeFrame(benchmark::State& state) {
  Scene scene(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    scene.Advance();
    state.ResumeTiming();
    scene.TreeFrame();
  }
}
BENCHMARK(BM_SphereTreeFrame)->Arg(100)->Arg(kObjects)->Unit(benchmark::kMicrosecond);

void BM_BruteForceFrame(benchmark::State& state) {
  Scene scene(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    scene.Advance();
    state.ResumeTiming();
    scene.BruteForceFrame();
  }
}
BENCHMARK(BM_BruteForceFrame)->Arg(100)->Unit(benchmark::kMicrosecond);

// Both ways over the same frames in one run; reports the tree's time per frame and its share of the
// brute-force time (below 1 means the tree is faster).
void BM_TreeAgainstBruteForce(benchmark::State& state) {
  Scene scene(100);
  using Clock = std::chrono::steady_clock;
  double treeSeconds = 0.0, bruteSeconds = 0.0;
  int64_t frames = 0;
  for (auto _ : state) {
    // Advance falls before t0, so neither counter includes it, though the benchmark's own reported
    // time does.
    scene.Advance();
    const auto t0 = Clock::now();
    scene.TreeFrame();
    const auto t1 = Clock::now();
    scene.BruteForceFrame();
    const auto t2 = Clock::now();
    treeSeconds += std::chrono::duration<double>(t1 - t0).count();
    bruteSeconds += std::chrono::duration<double>(t2 - t1).count();
    ++frames;
  }
  if (frames > 0) {
    state.counters["tree_ms_per_frame"] = treeSeconds * 1000.0 / static_cast<double>(frames);
    state.counters["brute_ms_per_frame"] = bruteSeconds * 1000.0 / static_cast<double>(frames);
    state.counters["tree_over_brute"] = bruteSeconds > 0.0 ? treeSeconds / bruteSeconds : 0.0;
  }
}
BENCHMARK(BM_TreeAgainstBruteForce)->Unit(benchmark::kMicrosecond);

}  // namespace
