// The world render modules. The reference scene at 1280 x 720 on the OpenGL back end: CPU time per frame
// split into submission (the modules' draws up to the frame's end) and the back end's execution, against
// the same frame with every module draw replaced by an empty submit. Palette packing and upload: matrices
// per second against a bare memcpy of the same rows.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "platform/bgfx/recording.h"
#include "render/Renderer.h"
#include "render/modules/SkinModule.h"
#include "tools/render_scene/WorldScene.h"

namespace {

namespace ui = quorvan::bgfx_ui;
namespace skin = quorvan::bgfx_skin;
constexpr uint16_t kWidth = 1280, kHeight = 720;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

struct Device {
  explicit Device(bool recording) {
    bgfx::recording::reset();
    bgfx::recording::setEnabled(recording);
    static int headless;
    started = ui::InitializeDevice(&headless, kWidth, kHeight, false, 0);
  }
  ~Device() {
    ui::ShutdownDevice();
    bgfx::recording::reset();
  }
  bool started = false;
};

struct FrameTimes {
  double submit = 0, backend = 0;
};

FrameTimes SceneFrame(CWorldScene& scene, bool bare) {
  const auto t0 = Clock::now();
  ui::BeginFrame(kWidth, kHeight, false, 0);
  ui::BeginSceneRender();
  CWorldScene::SOptions options;
  options.bareSubmits = bare;
  scene.DrawWorld(kWidth, kHeight, options);
  ui::EndSceneRender();
  if (!bare) scene.DrawDebug();
  const auto t1 = Clock::now();
  ui::EndFrame();  // the back end executes the frame here
  const auto t2 = Clock::now();
  return {Seconds(t0, t1), Seconds(t1, t2)};
}

void BM_ReferenceScene1280x720(benchmark::State& state) {
  Device device(false);
  if (!device.started) {
    state.SkipWithError("no OpenGL 4.5 context");
    return;
  }
  CWorldScene scene;
  if (!scene.Create()) {
    state.SkipWithError("scene resources could not be made");
    return;
  }
  SceneFrame(scene, false);  // first-draw uploads out of the measure
  FrameTimes modules, bare;
  int64_t frames = 0;
  for (auto _ : state) {
    const FrameTimes m = SceneFrame(scene, false);
    const FrameTimes b = SceneFrame(scene, true);
    state.SetIterationTime(m.submit + m.backend);
    modules.submit += m.submit;
    modules.backend += m.backend;
    bare.submit += b.submit;
    bare.backend += b.backend;
    ++frames;
  }
  scene.Destroy();
  const double n = double(frames);
  state.counters["submit_ms"] = modules.submit * 1000 / n;
  state.counters["backend_ms"] = modules.backend * 1000 / n;
  state.counters["bare_submit_ms"] = bare.submit * 1000 / n;
  state.counters["bare_backend_ms"] = bare.backend * 1000 / n;
  state.counters["frame_over_bare"] =
      bare.submit + bare.backend > 0 ? (modules.submit + modules.backend) / (bare.submit + bare.backend) : 0.0;
}
BENCHMARK(BM_ReferenceScene1280x720)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// 200 characters of 60 bones a frame, packed into palettes and uploaded.
void BM_PaletteUpload(benchmark::State& state) {
  Device device(true);
  if (!device.started || !skin::IsAvailable()) {
    state.SkipWithError("palettes not available");
    return;
  }
  constexpr uint32_t kCharacters = 200, kBones = 60;
  std::vector<float> matrices(kBones * 16);
  for (size_t i = 0; i < matrices.size(); ++i) matrices[i] = float(i % 17) * 0.25f;
  std::vector<int32_t> bones(kBones);
  for (uint32_t i = 0; i < kBones; ++i) bones[i] = int32_t(i);
  std::vector<skin::BoneRows> packed(size_t(kCharacters) * kBones), copy(packed.size());
  for (uint32_t c = 0; c < kCharacters; ++c)
    skin::WriteBoneRows(matrices.data(), kBones, bones.data(), kBones, &packed[size_t(c) * kBones]);
  double palettes = 0, bare = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    skin::BeginFrame();
    const auto t0 = Clock::now();
    for (uint32_t c = 0; c < kCharacters; ++c)
      benchmark::DoNotOptimize(skin::BindPalette(matrices.data(), kBones, bones.data(), kBones, false));
    skin::UploadPalette();
    const auto t1 = Clock::now();
    std::memcpy(copy.data(), packed.data(), packed.size() * sizeof(skin::BoneRows));
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
    const auto t2 = Clock::now();
    bgfx::frame();
    bgfx::recording::clearFrames();
    state.SetIterationTime(Seconds(t0, t1));
    palettes += Seconds(t0, t1);
    bare += Seconds(t1, t2);
    ++frames;
  }
  const double matricesPerFrame = double(kCharacters) * kBones;
  state.counters["palette_matrices_per_s"] = palettes > 0 ? matricesPerFrame * double(frames) / palettes : 0.0;
  state.counters["memcpy_matrices_per_s"] = bare > 0 ? matricesPerFrame * double(frames) / bare : 0.0;
  // A time ratio: how many times longer packing and uploading the palettes takes than copying them.
  state.counters["palette_time_over_memcpy_time"] = bare > 0 ? palettes / bare : 0.0;
}
BENCHMARK(BM_PaletteUpload)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
