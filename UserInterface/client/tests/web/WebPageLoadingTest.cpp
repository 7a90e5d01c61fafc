// The first web page of a process is made while the game goes on, on an X server of its own (Xvfb). The
// page's process is started, starts its toolkit and engine, makes the page's window inside the game's
// and brings the page into view; at each of these steps the test holds it (its start, then the process
// itself, stopped), types on the game window, and sees the keys reach the login field that has the
// keyboard: the frame loop waits for none of them. The page's toolkit and engine never come into the
// game's process. Once let go, the page shows where it was last moved to and with the last load asked for
// while it was being made.
#include <gtest/gtest.h>

#include "UserInterface/client/PythonApplication.h"
#include "UserInterface/client/WebBrowser.h"
#include "UserInterface/client/tests/ShellTestSupport.h"
#include "core/CodePage.h"
#include "platform/web/WebView.h"
#include "tests/TestPaths.h"
#include "tests/WaitUntil.h"
// After the test framework and our headers, whose names the X headers' macros would change.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <dirent.h>
#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The window manager's part of each update step: what the test looks at once a frame.
class CFrameWatcher : public shelltest::RecordingWindowManager {
 public:
  std::function<void()> onFrame;
  void ProcessFrame() override {
    shelltest::RecordingWindowManager::ProcessFrame();
    if (onFrame) onFrame();
  }
};

// Holds the thread that starts the page's process until released (or until the hang limit, so that nothing hangs).
struct SStartGate {
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false, released = false;

  void Hold() {
    std::unique_lock<std::mutex> lock(mutex);
    entered = true;
    changed.wait_for(lock, qv_test::kHangLimit, [this] { return released; });
  }
  void Release() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      released = true;
    }
    changed.notify_all();
  }
  bool Entered() {
    std::lock_guard<std::mutex> lock(mutex);
    return entered;
  }

};

bool IsLoaded(const char* library) {
  void* loaded = dlopen(library, RTLD_NOW | RTLD_NOLOAD);
  if (loaded) dlclose(loaded);
  return loaded != nullptr;
}

// A field of /proc/PID/stat after the command's name: 0 the state, 1 the parent.
std::string StatField(pid_t pid, int field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream rest(line.substr(close + 1));
  std::string value;
  for (int i = 0; i <= field && (rest >> value); ++i) {
  }
  return value;
}

// The page's process: this process's child started with the page's switch (0 while there is none).
pid_t PageProcess() {
  pid_t found = 0;
  if (DIR* proc = opendir("/proc")) {
    while (dirent* entry = readdir(proc)) {
      const pid_t pid = pid_t(std::atoi(entry->d_name));
      if (pid <= 0 || StatField(pid, 1) != std::to_string(getpid())) continue;
      std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
      const std::string command((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (command.find("--web-page-host") != std::string::npos) found = pid;
    }
    closedir(proc);
  }
  return found;
}

class WebPageLoadingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string name = shelltest::StartXvfb("640x480x24", &xvfb);
    if (name.empty()) GTEST_SKIP() << "no X display could be made (Xvfb is missing or did not start)";
    setenv("DISPLAY", name.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);
    setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
    // The window's own text input, not a desktop input-method daemon, types the keys.
    setenv("IBUS_ADDRESS", "unix:path=/nonexistent/qv-no-daemon", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    web::SetHostProgram(QV_CLIENT_EXECUTABLE);
    // However long a step is held, the page is not given up on meanwhile: its waits are measured on a
    // clock that stands still.
    web::SetClock([] { return uint64_t(0); });
    window = SDL_CreateWindow("game", 0, 0, 480, 360, SDL_WINDOW_SHOWN);
    display = XOpenDisplay(nullptr);
    ASSERT_TRUE(window && display);
  }

  void TearDown() override {
    web::SetHostStartHook(nullptr);
    UnregisterWebBrowserClass();
    web::SetClock(nullptr);
    if (display) XCloseDisplay(display);
    if (window) SDL_DestroyWindow(window);
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_Quit();
    shelltest::StopXvfb(xvfb);
  }

  Window GameXWindow() const {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    return SDL_GetWindowWMInfo(window, &info) ? info.info.x11.window : 0;
  }

  // The page's window once it is mapped inside the game's (0 until then).
  Window MappedChildOfGame() const {
    Window root = 0, parent = 0, *children = nullptr, found = 0;
    unsigned count = 0;
    XQueryTree(display, GameXWindow(), &root, &parent, &children, &count);
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes attributes;
      if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable)
        found = children[i];
    }
    if (children) XFree(children);
    return found;
  }

  void Type(const std::string& letters) {
    for (char c : letters) {
      const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(std::string(1, c).c_str()));
      XTestFakeKeyEvent(display, code, True, 0);
      XTestFakeKeyEvent(display, code, False, 0);
    }
    XFlush(display);
  }

  pid_t xvfb = 0;
  SDL_Window* window = nullptr;
  Display* display = nullptr;
};

TEST_F(WebPageLoadingTest, TheGameTakesKeysAtEveryStepOfMakingTheFirstPage) {
  SStartGate gate;
  web::SetHostStartHook([&gate] { gate.Hold(); });
  shelltest::ScopedWorkFolder folder;
  CFrameWatcher ui;
  CPythonApplication app;
  app.SetWindowManager(&ui);
  SetActiveCodePage(65001);
  // The login window's field has the keyboard; the pointer rests on the game, away from the page.
  CIME& field = app.PythonIME().IME();
  field.EnableCaptureInput();
  field.SetMax(16);
  field.SetText("", 0);
  XSetInputFocus(display, GameXWindow(), RevertToParent, CurrentTime);
  int wx = 0, wy = 0;
  SDL_GetWindowPosition(window, &wx, &wy);
  XTestFakeMotionEvent(display, -1, wx + 5, wy + 5, 0);
  ASSERT_TRUE(qv_test::WaitUntil([&] {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    SDL_PumpEvents();
    return focus == GameXWindow();
  }));

  ASSERT_TRUE(RegisterWebBrowserClass());
  ASSERT_TRUE(CreateWebBrowserWindow(window, "about:blank", 40, 30, 240, 190)) << GetWebBrowserError();
  web::CWebView* page = GetWebBrowserWindow();
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(IsWebBrowserWindowOpen()) << "a page being made is open to the scripts";
  EXPECT_FALSE(page->IsCreated());
  MoveWebBrowserWindow(60, 40, 260, 200);
  EXPECT_EQ(WriteBrowserHtml(page, "<title>written</title>"), 0) << "kept for when the page shows";
  EXPECT_FALSE(CreateWebBrowserWindow(window, "about:blank", 0, 0, 10, 10)) << "a second page while one is made";

  // Each step is held once reached (the first by its start hook, the others by stopping the page's
  // process), a key is typed, and the step is let go only once the key has reached the field: a frame
  // loop that waited for the page's process at that step would never see the key.
  struct SStep {
    const char* name;
    std::function<bool()> reached;
    bool stopsProcess;
  };
  std::vector<SStep> steps = {
      {"the page's process about to start", [&] { return gate.Entered(); }, false},
      {"the page's process starting its toolkit", [] { return PageProcess() != 0; }, true},
      {"the toolkit started, the page being made", [] { return web::IsToolkitReady(); }, true},
      {"the page's window inside the game's", [&] { return MappedChildOfGame() != 0; }, true},
      {"the page in view", [&] { return page->IsCreated(); }, true},
  };
  size_t step = 0;
  bool typed = false, timedOut = false;
  pid_t held = 0;
  std::string expected;
  // Each wait, for a step or for its key, ends a hang on its own.
  auto deadline = std::chrono::steady_clock::now() + qv_test::kHangLimit;
  ui.onFrame = [&] {
    if (std::chrono::steady_clock::now() > deadline) {
      timedOut = true;
      PostQuitMessage(1);
      return;
    }
    if (step == steps.size()) {
      if (page->GetTitle() == "written") PostQuitMessage(0);
      return;
    }
    SStep& current = steps[step];
    // A stop that something else ended (a stalled machine's scheduler resuming the whole process group)
    // is made again.
    if (typed && current.stopsProcess) ::kill(held, SIGSTOP);
    if (!typed) {
      if (!current.reached()) return;
      if (current.stopsProcess) {
        held = PageProcess();
        // Stopped once the kernel says so (stopped again meanwhile, should something resume it).
        if (!qv_test::WaitUntil([&] { return ::kill(held, SIGSTOP) == 0 && StatField(held, 0) == "T"; })) return;
      }
      expected += char('a' + step);
      Type(std::string(1, expected.back()));
      typed = true;
      deadline = std::chrono::steady_clock::now() + qv_test::kHangLimit;
      return;
    }
    if (field.GetText(false) != expected) return;
    if (current.stopsProcess)
      ::kill(held, SIGCONT);
    else
      gate.Release();
    typed = false;
    ++step;
    deadline = std::chrono::steady_clock::now() + qv_test::kHangLimit;
  };
  app.Loop();
  gate.Release();
  if (held) ::kill(held, SIGCONT);
  ASSERT_FALSE(timedOut) << "at: " << (step < steps.size() ? steps[step].name : "the end") << ", typed: '"
                         << field.GetText(false) << "', page in view: " << page->IsCreated() << " "
                         << GetWebBrowserError();
  EXPECT_FALSE(IsLoaded("libwebkit2gtk-4.1.so.0")) << "the engine is in the game's process";
  EXPECT_FALSE(IsLoaded("libgtk-3.so.0")) << "the toolkit is in the game's process";
  // Inside the game's window, where it was last moved to.
  EXPECT_TRUE(qv_test::WaitUntil([&] {
    Window root = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    const Window inside = MappedChildOfGame();
    return inside && XGetGeometry(display, inside, &root, &x, &y, &width, &height, &border, &depth) &&
           std::vector<int>{x, y, int(width), int(height)} == std::vector<int>{60, 40, 200, 160};
  }));
  int32_t width = 0, height = 0;
  page->GetViewSize(&width, &height);
  EXPECT_EQ(width * 1000 + height, 200160) << "the view keeps the size the page was made with";
  field.DisableCaptureInput();
}

}  // namespace
