// Keys and mouse buttons held while the game window leaves the foreground, on an X server of the test's
// own: a key pressed through the server's test extension, the window losing the keyboard to nobody (as
// when the player switches to another program) or told by the video layer that it was deactivated or
// minimised, and a window of the scripts that hears every press and release through the real window
// manager.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "UserInterface/client/InterfaceWindowManager.h"
#include "UserInterface/client/PythonApplication.h"
#include "UserInterface/client/tests/ShellTestSupport.h"
#include "tests/WaitUntil.h"
#include "tests/python_harness/PythonHarness.h"
#include "ui/PythonWindowManagerModule.h"

// The display's headers last: their macros would rename what the others declare.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using shelltest::DrivenClock;
using shelltest::ScopedWorkFolder;

// A window of the scripts over the whole game window that takes every key and left button and writes
// down what reached it, in the module "heard".
const char* kListeningWindow = R"PY(
import sys
import types
import wndMgr

heard = types.ModuleType("heard")
heard.events = []
sys.modules["heard"] = heard


class Listener:
    def OnKeyDown(self, key):
        heard.events.append("down %d" % key)
        return 1

    def OnKeyUp(self, key):
        heard.events.append("up %d" % key)
        return 1

    def OnMouseLeftButtonDown(self):
        heard.events.append("left down")
        return 1

    def OnMouseLeftButtonUp(self):
        heard.events.append("left up")
        return 1


heard.listener = Listener()
heard.window = wndMgr.Register(heard.listener, "UI")
wndMgr.SetWindowSize(heard.window, 200, 150)
wndMgr.Show(heard.window)
)PY";

class KeyboardOnADisplay : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { display = xvfb.Start("320x240x24"); }
  static void TearDownTestSuite() { xvfb.Stop(); }
  void SetUp() override {
    if (!xvfb.Running()) GTEST_SKIP() << "no X display could be made (Xvfb is missing or did not start)";
    PythonHarnessInitialize();
    initwndMgr();
    x = XOpenDisplay(display.c_str());
    ASSERT_NE(x, nullptr);
    int event = 0, error = 0, major = 0, minor = 0;
    ASSERT_TRUE(XTestQueryExtension(x, &event, &error, &major, &minor));
    app = std::make_unique<CPythonApplication>();
    app->SetSleepFunction([this](uint32_t ms) { clock.Advance(ms); });
    windows = std::make_unique<CInterfaceWindowManager>();
    app->SetWindowManager(windows.get());
    ASSERT_TRUE(app->CMSWindow::Create("keys", 4, 0, false, 0, nullptr, 102));
    app->SetSize(200, 150);
    app->Show(true);
    // The window's first size message: shown, not minimised.
    app->Dispatch({wm::SIZE, wm::SIZE_RESTORED, MakeLParam(200, 150)});
    windows->BindKeyboard(app->GetWindowHandle());
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(app->GetWindowHandle(), &info));
    ownWindow = info.info.x11.window;
    ASSERT_TRUE(qv_test::WaitUntil([this] {
      XWindowAttributes attributes;
      return XGetWindowAttributes(x, ownWindow, &attributes) && attributes.map_state == IsViewable;
    }));
    ASSERT_TRUE(RunPythonTestText(kListeningWindow, "listener.py"));
  }
  void TearDown() override {
    if (!xvfb.Running()) return;
    if (x) {
      XTestFakeKeyEvent(x, XKeysymToKeycode(x, XK_w), False, CurrentTime);
      XCloseDisplay(x);
    }
    if (app) app->SetWindowManager(nullptr);
    windows.reset();
    if (app) app->CMSWindow::Destroy();
    app.reset();
  }

  // The window's messages taken, as the frame loop takes them between its passes.
  void TakeMessages() {
    while (app->IsMessage()) app->MessageProcess();
  }
  // Takes the messages until the condition holds.
  bool TakeMessagesUntil(const std::function<bool()>& done) {
    return qv_test::WaitUntil([&] {
      TakeMessages();
      return done();
    });
  }
  // Three update steps of the frame loop, each with the messages that came before it.
  void UpdateSteps() {
    for (int step = 0; step < 3; ++step) {
      TakeMessages();
      clock.Advance(17);
      app->Process();
      ASSERT_TRUE(app->IsUpdateRan());
    }
  }
  // The keyboard's focus given to a window (None: to nobody), as a window manager gives it; waits until
  // the video layer has seen whether the game window has it.
  void FocusTo(Window window) {
    XSetInputFocus(x, window == None ? None : window, RevertToNone, CurrentTime);
    XSync(x, False);
    SDL_Window* game = app->GetWindowHandle();
    ASSERT_TRUE(TakeMessagesUntil([&] { return (SDL_GetKeyboardFocus() == game) == (window == ownWindow); }));
  }
  void Key(bool down) {
    XTestFakeKeyEvent(x, XKeysymToKeycode(x, XK_w), down ? True : False, CurrentTime);
    XSync(x, False);
    ASSERT_TRUE(
        TakeMessagesUntil([&] { return SDL_GetKeyboardState(nullptr)[SDL_SCANCODE_W] == (down ? 1 : 0); }));
  }
  void PushWindowEvent(uint8_t what) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = SDL_GetWindowID(app->GetWindowHandle());
    e.window.event = what;
    SDL_PushEvent(&e);
  }
  void PushLeftButton(bool down) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = SDL_GetWindowID(app->GetWindowHandle());
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = 50;
    e.button.y = 40;
    SDL_PushEvent(&e);
  }
  ::testing::AssertionResult Heard(const std::string& expected) {
    return RunPythonTestText("import heard\nassert heard.events == " + expected + ", heard.events\n",
                             "heard.py");
  }

  static inline shelltest::CXvfbVideo xvfb;
  static inline std::string display;
  ScopedWorkFolder folder;
  DrivenClock clock;
  Display* x = nullptr;
  Window ownWindow = 0;
  std::unique_ptr<CPythonApplication> app;
  std::unique_ptr<CInterfaceWindowManager> windows;
};

// A walk key held as the window leaves the foreground is let go then, whichever way the window left, and
// the left button held over a window of the scripts with it; nothing of either comes again while the key
// stays down elsewhere or is let go there, nor when the button's own release comes. A key the keyboard
// still has down when the window is back is pressed again.
TEST_F(KeyboardOnADisplay, HeldKeysAndButtonsAreLetGoWhenTheWindowLeavesTheForeground) {
  const uint8_t kKeyW = 0x11;
  struct SCase {
    const char* how;
    std::function<void()> leave, back;
    bool keyLetGoAway;
  };
  const auto toNobody = [this] { FocusTo(None); };
  const auto toGame = [this] { FocusTo(ownWindow); };
  const auto deactivated = [this] { PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST); };
  const auto activated = [this] { PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED); };
  const auto minimised = [this] { PushWindowEvent(SDL_WINDOWEVENT_MINIMIZED); };
  const auto restored = [this] { PushWindowEvent(SDL_WINDOWEVENT_RESTORED); };
  // A key held across the keyboard's return to the window counts as down again only once it repeats:
  // the video layer takes the other keys' state back from the display, not its letters'.
  const SCase cases[] = {
      {"the keyboard went to another program", toNobody, toGame, true},
      {"deactivated", deactivated, activated, true},
      {"deactivated", deactivated, activated, false},
      {"minimised", minimised, restored, true},
      {"minimised", minimised, restored, false},
  };
  const std::string down = "down " + std::to_string(kKeyW), up = "up " + std::to_string(kKeyW);
  for (const SCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.how
                                    << (c.keyLetGoAway ? ", the key let go there" : ", the key still down"));
    FocusTo(ownWindow);
    ASSERT_TRUE(RunPythonTestText("import heard\nheard.events.clear()\n", "clear.py"));
    Key(true);
    PushLeftButton(true);
    UpdateSteps();
    ASSERT_TRUE(Heard("['left down', '" + down + "']"));

    c.leave();
    UpdateSteps();
    EXPECT_TRUE(Heard("['left down', '" + down + "', '" + up + "', 'left up']"))
        << "let go as the window left";
    EXPECT_FALSE(app->HoldsCapture());
    EXPECT_EQ(app->CaptureCount(), 0);

    // The key stays down a while where the game cannot hear it; the button's own release comes.
    UpdateSteps();
    PushLeftButton(false);
    if (c.keyLetGoAway) Key(false);
    UpdateSteps();
    EXPECT_TRUE(Heard("['left down', '" + down + "', '" + up + "', 'left up']")) << "nothing more while away";

    c.back();
    UpdateSteps();
    EXPECT_TRUE(Heard("['left down', '" + down + "', '" + up + "', 'left up'" +
                      (c.keyLetGoAway ? "" : ", '" + down + "'") + "]"))
        << "back: only a key still down is pressed again";
    if (!c.keyLetGoAway) Key(false);
    UpdateSteps();
  }
}

}  // namespace
