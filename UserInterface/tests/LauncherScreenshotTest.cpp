// The real window on an X server of its own (Xvfb): while a stand-in core reports a download half done,
// the screen is captured and the window is found centred on it, drawn as the canvas draws it.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>

#include "UserInterface/GameStartupWindow.h"
#include "tests/TestPaths.h"
#include "tests/WaitUntil.h"

// Last: Xlib's macros would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef None
#undef Bool
#undef Status
#undef Success

extern char** environ;

// Under the leak checker: the system's message-bus library, which SDL opens for a real display, keeps
// its connection until the process ends. That is not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace {

using namespace std::chrono_literals;

constexpr int kScreenWidth = 1280, kScreenHeight = 800;

std::string g_display;
std::optional<canvas::Bitmap> g_screenshot;

std::optional<canvas::Bitmap> CaptureScreen() {
  Display* display = XOpenDisplay(g_display.c_str());
  if (!display) return std::nullopt;
  const Window root = DefaultRootWindow(display);
  XImage* image = XGetImage(display, root, 0, 0, kScreenWidth, kScreenHeight, AllPlanes, ZPixmap);
  std::optional<canvas::Bitmap> shot;
  if (image) {
    shot.emplace(kScreenWidth, kScreenHeight);
    for (int y = 0; y < kScreenHeight; ++y)
      for (int x = 0; x < kScreenWidth; ++x)
        shot->data()[y * kScreenWidth + x] = 0xFF000000u | uint32_t(XGetPixel(image, x, y) & 0xFFFFFF);
    XDestroyImage(image);
  }
  XCloseDisplay(display);
  return shot;
}

constexpr int kLeft = (kScreenWidth - 976) / 2, kTop = (kScreenHeight - 548) / 2;

// Reports half of a download until the window shows on the screen (it is mapped and drawn a little
// after it is created) and two captures in a row are the same, so that the last one is a whole frame;
// keeps that capture, then lets the game start.
int32_t CoreForScreenshot(const uint16_t*, size_t, int32_t,
                          int32_t (*callback)(uint32_t, uint64_t, uint64_t, uint64_t, void*), void* user) {
  bool stopped = false;
  std::optional<canvas::Bitmap> previous;
  qv_test::WaitUntil(
      [&] {
        if (callback(2, 1500000, 3000000, 0, user) == 0) return stopped = true;
        previous = std::move(g_screenshot);
        g_screenshot = CaptureScreen();
        return g_screenshot && previous && g_screenshot->color(kLeft + 100, kTop + 340) != 0xFF000000u &&
               std::equal(g_screenshot->data(), g_screenshot->data() + kScreenWidth * kScreenHeight,
                          previous->data());
      },
      qv_test::kHangLimit, 50ms);
  return stopped ? 0 : 1;
}

class LauncherScreenshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::string fd = std::to_string(fds[1]);
    std::string screen = std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24";
    const char* argv[] = {"/usr/bin/Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten",
                          "tcp", "-noreset", nullptr};
    ASSERT_EQ(posix_spawn(&m_xvfb, argv[0], &actions, nullptr, const_cast<char**>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    g_display = ":" + number;
    setenv("DISPLAY", g_display.c_str(), 1);
    unsetenv("SDL_VIDEODRIVER");
  }

  void TearDown() override {
    if (m_xvfb > 0) {
      kill(m_xvfb, SIGTERM);
      waitpid(m_xvfb, nullptr, 0);
    }
  }

  pid_t m_xvfb = 0;
};

TEST_F(LauncherScreenshotTest, WindowOnARealDisplay) {
  CGameStartupWindow window("/nonexistent/game");
  window.SetCoreEntry(&CoreForScreenshot);
  EXPECT_TRUE(window.Run(nullptr));
  ASSERT_TRUE(g_screenshot);
  std::filesystem::create_directories(QV_LAUNCHER_PICTURES);
  EXPECT_TRUE(g_screenshot->WritePng(std::filesystem::path(QV_LAUNCHER_PICTURES) / "screenshot_xvfb.png"));

  // Centred on the screen.
  const int left = kLeft, top = kTop;
  EXPECT_EQ(g_screenshot->color(left - 5, top + 100), 0xFF000000u);  // the empty screen around it
  EXPECT_EQ(g_screenshot->color(left + 100, top + 340), 0xFFDFB566u);  // the bar, filled to half
  EXPECT_EQ(g_screenshot->color(left + 300, top + 340), 0xFF38423Bu);
  EXPECT_EQ(g_screenshot->color(left + 880, top + 25), 0xFF171D1Au);  // the minimise button
}

}  // namespace
