// The update step's read of the pointer, on a real display. With no button held the frame loop takes the
// pointer from the window's own input events; the reference, in the same run, is the same update step
// with the question to the display that the loop asked on every step before and asks now only while a
// camera drag is held. A second client keeps the display drawing, as the game's own frames keep it: the
// display answers a question only once it has drawn what came before. Both kinds of pass run in turns,
// so both see the same machine and the same display; the ratio of their times is worked out within each
// run, and the requests each kind sent the display are counted. Needs a display (DISPLAY, for example
// under xvfb-run).
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "UserInterface/ShellServices.h"
#include "UserInterface/client/PythonApplication.h"
#include "bench/Repeated.h"
#include "platform/os/Clock.h"

// Last: the display's headers define macros that other headers' names would collide with.
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>

namespace {

namespace fs = std::filesystem;

// Windows that take what the shell hands them and do nothing with it.
class CQuietWindows : public UI::IWindowManagerServices {
 public:
  void DispatchPressEscapeKey() override {}
  void DispatchKeyDown(int32_t) override {}
  void DispatchKeyUp(int32_t) override {}
  void DispatchPressExitKey() override {}
  void DispatchIMEKeyDown(uint32_t) override {}
  void DispatchMouseMove(int32_t x, int32_t y) override { m_x = x, m_y = y; }
  void DispatchMouseLeftButtonDown(int32_t, int32_t) override {}
  void DispatchMouseLeftButtonUp(int32_t, int32_t) override {}
  void DispatchMouseLeftButtonDoubleClick(int32_t, int32_t) override {}
  void DispatchMouseRightButtonDown(int32_t, int32_t) override {}
  void DispatchMouseRightButtonUp(int32_t, int32_t) override {}
  void DispatchMouseMiddleButtonDown(int32_t, int32_t) override {}
  void DispatchMouseMiddleButtonUp(int32_t, int32_t) override {}
  bool DispatchMouseWheel(int32_t, int32_t, int32_t) override { return false; }
  void StoreScreenResolution(int32_t, int32_t) override {}
  void SetScreenSize(int32_t, int32_t) override {}
  void GetScreenSize(int32_t* width, int32_t* height) override { *width = *height = 0; }
  void GetMousePosition(int32_t* x, int32_t* y) override { *x = m_x, *y = m_y; }
  void ProcessFrame() override {}
  void RenderTree() override {}

 private:
  int32_t m_x = 0, m_y = 0;
};

// Another program drawing on the display, in batches that the display works through before it answers
// anyone's question that came after them.
class CDrawingClient {
 public:
  CDrawingClient() {
    m_display = XOpenDisplay(nullptr);
    if (!m_display) return;
    const Window root = DefaultRootWindow(m_display);
    m_pixmap = XCreatePixmap(m_display, root, 1024, 768,
                             unsigned(DefaultDepth(m_display, DefaultScreen(m_display))));
    m_gc = XCreateGC(m_display, m_pixmap, 0, nullptr);
    m_thread = std::thread([this] {
      for (unsigned long colour = 0; !m_stop.load(); ++colour) {
        XSetForeground(m_display, m_gc, colour * 0x010203u);
        for (int i = 0; i < 16; ++i) XFillRectangle(m_display, m_pixmap, m_gc, i, i, 1000, 740);
        XSync(m_display, False);
      }
    });
  }
  ~CDrawingClient() {
    m_stop.store(true);
    if (m_thread.joinable()) m_thread.join();
    if (!m_display) return;
    XFreeGC(m_display, m_gc);
    XFreePixmap(m_display, m_pixmap);
    XCloseDisplay(m_display);
  }
  bool IsOpen() const { return m_display != nullptr; }

 private:
  Display* m_display = nullptr;
  Pixmap m_pixmap = 0;
  GC m_gc = nullptr;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// The program clock, moved by one update step before each pass so that every pass runs one.
int64_t g_clockMs = 1000;

void BM_UpdateStepPointerRead(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("needs a display: run under xvfb-run");
    return;
  }
  setenv("SDL_VIDEODRIVER", "x11", 1);
  const fs::path folder = fs::temp_directory_path() / ("qv-bench-pointer-" + std::to_string(getpid()));
  fs::create_directories(folder);
  const fs::path previous = fs::current_path();
  fs::current_path(folder);
  os::OverrideMonotonicCounter([] { return g_clockMs; }, 1000);
  {
    CQuietWindows windows;
    CPythonApplication app;
    app.SetWindowManager(&windows);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!app.CMSWindow::Create("pointer", 4, 0, false, 0, nullptr, 102) ||
        !SDL_GetWindowWMInfo(app.GetWindowHandle(), &info) || info.subsystem != SDL_SYSWM_X11) {
      state.SkipWithError("no window on an X display");
    } else {
      app.SetSize(640, 480);
      app.Show(true);
      while (app.IsMessage())
        if (!app.MessageProcess()) break;
      Display* display = info.info.x11.display;
      CDrawingClient drawing;
      double tracked = 0, asked = 0;
      uint64_t trackedRequests = 0, askedRequests = 0;
      using Clock = std::chrono::steady_clock;
      // One update pass; `ask` adds the question to the display.
      const auto pass = [&](bool ask, uint64_t* requests) {
        g_clockMs += 17;
        const unsigned long first = XNextRequest(display);
        const auto start = Clock::now();
        app.Process();
        if (ask) {
          int32_t x = 0, y = 0;
          app.CMSWindow::GetMousePosition(&x, &y);
          benchmark::DoNotOptimize(x);
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        *requests += XNextRequest(display) - first;
        return seconds;
      };
      for (auto _ : state) {
        const double seconds = pass(false, &trackedRequests);
        tracked += seconds;
        asked += pass(true, &askedRequests);
        state.SetIterationTime(seconds);
      }
      const double runs = double(state.iterations());
      state.counters["drawing_client"] = drawing.IsOpen() ? 1 : 0;
      state.counters["display_requests_per_step"] = double(trackedRequests) / runs;
      state.counters["asking_display_requests_per_step"] = double(askedRequests) / runs;
      state.counters["asking_step_us"] = asked / runs * 1e6;
      state.counters["ratio_to_asking"] = asked > 0 ? tracked / asked : 0.0;
    }
    app.SetWindowManager(nullptr);
  }
  os::RestoreSystemClocks();
  fs::current_path(previous);
  fs::remove_all(folder);
}
BENCHMARK(BM_UpdateStepPointerRead)
    ->UseManualTime()
    ->Iterations(2000)
    ->Apply(Repeated<5>)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
