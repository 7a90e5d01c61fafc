// A window tree of 2,000 bars per frame: the update walk, picking under the cursor and render submission,
// against a flat loop over the same rectangles that tests the same point and submits the same vertices.
// The same tree with an "OnUpdate" script handler on every window is reported beside it, giving the
// interpreter's cost per call. The recording back end keeps the GPU out of the measure.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "platform/bgfx/recording.h"
#include "render/Renderer.h"
#include "render/UIRenderer.h"
#include "ui/WindowManager.h"

namespace {

namespace ui = quorvan::bgfx_ui;
using Clock = std::chrono::steady_clock;
constexpr int kGroups = 40, kPerGroup = 49;  // 40 frames of 49 children: 2,000 windows

struct Device {
  Device() {
    if (!Py_IsInitialized()) Py_InitializeEx(0);
    bgfx::recording::reset();
    bgfx::recording::setEnabled(true);
    static int headless;
    started = ui::InitializeDevice(&headless, 1280, 720, false, 0);
  }
  ~Device() {
    ui::ShutdownDevice();
    bgfx::recording::reset();
  }
  bool started = false;
};

struct Tree {
  explicit Tree(PyObject* handler) {
    manager.SetScreenSize(1280, 720);
    for (int g = 0; g < kGroups; ++g) {
      UI::CWindow* frame = manager.CreateAndAttachWindow(handler, UI::WINDOW_TYPE_WINDOW, "UI");
      frame->SetPosition((g % 8) * 160, (g / 8) * 144);
      frame->SetSize(150, 140);
      frame->Show();
      for (int i = 0; i < kPerGroup; ++i) {
        UI::CWindow* bar = manager.CreateAndAttachWindow(handler, UI::WINDOW_TYPE_BAR, "UI");
        manager.SetParent(bar, frame);
        bar->SetPosition((i % 7) * 21, (i / 7) * 20);
        bar->SetSize(18, 16);
        bar->SetColor(0xFF336699);
        bar->Show();
        rects.push_back({bar->GetLeft(), bar->GetTop(), bar->GetRight(), bar->GetBottom()});
      }
    }
  }
  UI::CWindowManager manager;
  std::vector<ui::UIRect> rects;
};

// The reference: every rectangle tested against the point and submitted as the bar submits itself.
double FlatLoop(const std::vector<ui::UIRect>& rects, int32_t x, int32_t y, int* hits) {
  const auto t0 = Clock::now();
  for (const ui::UIRect& r : rects) {
    *hits += r.left <= x && x <= r.right && r.top <= y && y <= r.bottom;
    const float l = float(r.left), t = float(r.top), rr = float(r.right), b = float(r.bottom);
    const ui::UIVertex v[4] = {{l, t, 0, 0xFF336699, 0, 0},
                               {l, b, 0, 0xFF336699, 0, 0},
                               {rr, t, 0, 0xFF336699, 0, 0},
                               {rr, b, 0, 0xFF336699, 0, 0}};
    ui::SubmitVertices(v, 4, ui::UI_PRIMITIVE_STRIP, ui::TextureSlot{}, 0, 0);
  }
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

void RunTree(benchmark::State& state, PyObject* handler) {
  Device device;
  if (!device.started) {
    state.SkipWithError("no recording device");
    return;
  }
  Tree tree(handler);
  double treeTime = 0, flatTime = 0;
  int frame = 0, hits = 0;
  for (auto _ : state) {
    const int32_t x = (frame * 37) % 1280, y = (frame * 23) % 720;
    ui::BeginFrame(1280, 720, false, 0);
    const auto t0 = Clock::now();
    tree.manager.ProcessFrame();
    benchmark::DoNotOptimize(tree.manager.FindWindowAt(x, y));
    tree.manager.RenderTree();
    const double t = std::chrono::duration<double>(Clock::now() - t0).count();
    ui::EndFrame();
    bgfx::recording::clearFrames();  // the recording keeps every frame; only the current one matters here
    ui::BeginFrame(1280, 720, false, 0);
    flatTime += FlatLoop(tree.rects, x, y, &hits);
    ui::EndFrame();
    bgfx::recording::clearFrames();
    treeTime += t;
    ++frame;
    state.SetIterationTime(t);
  }
  benchmark::DoNotOptimize(hits);
  state.counters["tree_ms_per_frame"] = treeTime * 1000.0 / frame;
  state.counters["flat_ms_per_frame"] = flatTime * 1000.0 / frame;
  state.counters["tree_over_flat"] = flatTime > 0 ? treeTime / flatTime : 0.0;
}

void BM_WindowTree2000(benchmark::State& state) { RunTree(state, nullptr); }
BENCHMARK(BM_WindowTree2000)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_WindowTree2000WithOnUpdate(benchmark::State& state) {
  if (!Py_IsInitialized()) Py_InitializeEx(0);
  PyObject* globals = PyDict_New();
  PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
  PyObject* ran = PyRun_String("class H:\n    def OnUpdate(self):\n        pass\nh = H()\n", Py_file_input,
                               globals, globals);
  Py_XDECREF(ran);
  PyObject* handler = PyDict_GetItemString(globals, "h");
  RunTree(state, handler);
  state.counters["script_calls_per_frame"] = kGroups * (kPerGroup + 1);
  Py_DECREF(globals);
}
BENCHMARK(BM_WindowTree2000WithOnUpdate)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
