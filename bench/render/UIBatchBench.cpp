// The interface batcher at 50,000 vertices of quads a frame: the caller's vertices built, batched and
// submitted up to the renderer's upload (the frame's execution excluded), against a bare loop that writes
// the same vertices to memory. The recording back end keeps the measure free of any rasteriser.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "bench/Repeated.h"
#include "platform/bgfx/recording.h"
#include "render/Renderer.h"
#include "render/UIRenderer.h"

namespace {

namespace ui = quorvan::bgfx_ui;
constexpr uint32_t kVertices = 50000;
constexpr uint32_t kPerDraw = 768;  // the most one draw takes
constexpr uint16_t kWidth = 1280, kHeight = 720;

// The quads a window tree would emit: position, colour and texture coordinates of every corner.
inline void BuildQuads(ui::UIVertex* out, uint32_t first, uint32_t count) {
  for (uint32_t i = 0; i < count; i += 4) {
    const float x = float((first + i) % 1200), y = float((first + i) / 1200 % 700);
    const uint32_t colour = 0xFF000000u | (first + i);
    out[i + 0] = {x, y, 0, colour, 0, 0};
    out[i + 1] = {x + 8, y, 0, colour, 1, 0};
    out[i + 2] = {x, y + 8, 0, colour, 0, 1};
    out[i + 3] = {x + 8, y + 8, 0, colour, 1, 1};
  }
}

struct Device {
  Device() {
    bgfx::recording::reset();
    bgfx::recording::setEnabled(true);
    static int headless;
    started = ui::InitializeDevice(&headless, kWidth, kHeight, false, 0);
  }
  ~Device() {
    ui::ShutdownDevice();
    bgfx::recording::reset();
  }
  bool started = false;
};

// One frame's interface work: build 768-vertex draws, submit each, upload the batches.
double BatchedFrame() {
  static ui::TextureSlot none;
  ui::UIVertex draw[kPerDraw];
  ui::BeginFrame(kWidth, kHeight, false, 0);
  const auto t0 = std::chrono::steady_clock::now();
  for (uint32_t first = 0; first < kVertices; first += kPerDraw) {
    const uint32_t count = std::min(kPerDraw, kVertices - first) / 4 * 4;
    BuildQuads(draw, first, count);
    ui::SubmitVertices(draw, count, ui::UI_PRIMITIVE_QUADS, none, 0, 0);
  }
  ui::EndUIFrame();
  const auto t1 = std::chrono::steady_clock::now();
  ui::EndFrame();  // executes the frame: not part of the measure
  bgfx::recording::clearFrames();
  return std::chrono::duration<double>(t1 - t0).count();
}

double BareFrame(std::vector<ui::UIVertex>& memory) {
  const auto t0 = std::chrono::steady_clock::now();
  for (uint32_t first = 0; first < kVertices; first += kPerDraw) {
    const uint32_t count = std::min(kPerDraw, kVertices - first) / 4 * 4;
    BuildQuads(memory.data() + first, first, count);
  }
  benchmark::DoNotOptimize(memory.data());
  benchmark::ClobberMemory();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_InterfaceBatcher50kVertices(benchmark::State& state) {
  Device device;
  if (!device.started) {
    state.SkipWithError("renderer did not start");
    return;
  }
  std::vector<ui::UIVertex> memory(kVertices);
  double batched = 0, bare = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    const double b = BatchedFrame();
    const double r = BareFrame(memory);
    state.SetIterationTime(b);
    batched += b;
    bare += r;
    ++frames;
  }
  state.counters["batcher_ms_per_frame"] = batched * 1000.0 / double(frames);
  state.counters["bare_ms_per_frame"] = bare * 1000.0 / double(frames);
  state.counters["batcher_over_bare"] = bare > 0 ? batched / bare : 0.0;
}
BENCHMARK(BM_InterfaceBatcher50kVertices)->UseManualTime()->Unit(benchmark::kMillisecond)->Apply(Repeated<7>);

}  // namespace
