// The first web page of a process is made while the game goes on, on an X server of its own (Xvfb): while
// the page's engine is still loading, the frame loop runs and keys typed on the game window reach the
// text field that has the keyboard; once the engine is in, the page shows where it was last moved to and
// starts with the last load asked for while it was being made. The engine's loading is held by the test
// until the keys have arrived, so a frame loop that waited for it would never see them.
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
#include <dlfcn.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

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

// Holds the engine's loading thread until released (or until the hang limit, so that nothing hangs).
struct SEngineGate {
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

bool IsEngineLoaded() {
  void* engine = dlopen("libwebkit2gtk-4.1.so.0", RTLD_NOW | RTLD_NOLOAD);
  if (engine) dlclose(engine);
  return engine != nullptr;
}

class WebPageLoadingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (void* engine = dlopen("libwebkit2gtk-4.1.so.0", RTLD_LAZY | RTLD_NOLOAD)) {
      dlclose(engine);
      GTEST_SKIP() << "the engine is already in this process";
    }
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
    window = SDL_CreateWindow("game", 0, 0, 480, 360, SDL_WINDOW_SHOWN);
    display = XOpenDisplay(nullptr);
    ASSERT_TRUE(window && display);
  }

  void TearDown() override {
    web::SetHostStartHook(nullptr);
    UnregisterWebBrowserClass();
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

TEST_F(WebPageLoadingTest, TheGameTakesKeysWhileTheFirstPageLoadsAndThePageShowsAsLastAsked) {
  SEngineGate gate;
  web::SetHostStartHook([&gate] { gate.Hold(); });
  shelltest::ScopedWorkFolder folder;
  CFrameWatcher ui;
  CPythonApplication app;
  app.SetWindowManager(&ui);
  SetActiveCodePage(65001);
  // The login window's field has the keyboard.
  CIME& field = app.PythonIME().IME();
  field.EnableCaptureInput();
  field.SetMax(16);
  field.SetText("", 0);
  XSetInputFocus(display, GameXWindow(), RevertToParent, CurrentTime);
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

  Type("login");
  bool looked = false, typedWhileLoading = false, timedOut = false;
  const auto deadline = std::chrono::steady_clock::now() + qv_test::kHangLimit;
  ui.onFrame = [&] {
    if (std::chrono::steady_clock::now() > deadline) {
      timedOut = true;
      PostQuitMessage(1);
      return;
    }
    // The keys may arrive before the loading thread has reached the gate: the engine is held only from
    // then on, so the test looks once both have happened, however the two were ordered.
    if (!looked && gate.Entered() && field.GetText(false) == "login") {
      looked = true;
      typedWhileLoading = !IsEngineLoaded() && page->IsPending();
      gate.Release();
    }
    if (looked && page->IsCreated() && page->GetTitle() == "written") PostQuitMessage(0);
  };
  app.Loop();
  gate.Release();
  ASSERT_FALSE(timedOut) << "typed: '" << field.GetText(false) << "', page made: " << page->IsCreated() << " "
                         << GetWebBrowserError();
  EXPECT_TRUE(typedWhileLoading) << "the keys reached the field while the page's engine was loading";
  EXPECT_TRUE(page->IsEmbedded());
  const web::SRect rect = page->GetHostRect();
  EXPECT_EQ(rect.x * 1000000 + rect.y * 1000 + rect.width, 60040200) << "where it was last moved to";
  int32_t width = 0, height = 0;
  page->GetViewSize(&width, &height);
  EXPECT_EQ(width * 1000 + height, 200160) << "the view keeps the size the page was made with";
  field.DisableCaptureInput();
}

}  // namespace
