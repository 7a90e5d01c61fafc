// The window's three buttons driven by synthetic pointer and keyboard events, without a display: focus
// moves with Tab over the visible buttons, Escape cancels, a click counts only when released over the
// button it started on, and hover and press show in the drawing.
#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "UserInterface/GameStartupWindow.h"
#include "tests/WaitUntil.h"

namespace {

using namespace std::chrono_literals;

SDL_Event Key(SDL_Keycode key, Uint16 mod = KMOD_NONE) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = key;
  e.key.keysym.mod = mod;
  return e;
}

SDL_Event Mouse(Uint32 type, int x, int y) {
  SDL_Event e{};
  e.type = type;
  if (type == SDL_MOUSEMOTION) {
    e.motion.x = x;
    e.motion.y = y;
  } else {
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = x;
    e.button.y = y;
  }
  return e;
}

class LauncherButtonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(window.LoadResources());
    window.Layout(1.0f);
    window.DrawBackground();
  }
  void Send(const SDL_Event& e) { window.HandleEvent(&e, nullptr); }
  canvas::Argb PixelAt(int x, int y) {
    canvas::Bitmap frame;
    window.Paint(frame, 0);
    return frame.color(x, y);
  }

  CGameStartupWindow window{"/nonexistent/game"};
};

TEST_F(LauncherButtonTest, TabMovesFocusOverTheVisibleButtons) {
  EXPECT_EQ(window.FocusedButton(), 0);
  struct Step {
    Uint16 mod;
    int focused;
  } hidden[] = {{KMOD_NONE, CGameStartupWindow::ID_MINIMIZE},
                {KMOD_NONE, CGameStartupWindow::ID_CLOSE},
                {KMOD_NONE, CGameStartupWindow::ID_MINIMIZE},  // the hidden retry button is skipped
                {KMOD_LSHIFT, CGameStartupWindow::ID_CLOSE}};
  for (const auto& s : hidden) {
    Send(Key(SDLK_TAB, s.mod));
    EXPECT_EQ(window.FocusedButton(), s.focused);
  }
  // The focused button carries the light focus border.
  EXPECT_EQ(PixelAt(920, 40), 0xFFF3D18Du);
  EXPECT_NE(PixelAt(876, 40), 0xFFF3D18Du);

  window.SetErrorMode(true);
  window.OnTimer(1000);  // the retry button appears
  ASSERT_TRUE(window.IsRetryVisible());
  Send(Key(SDLK_TAB));
  EXPECT_EQ(window.FocusedButton(), CGameStartupWindow::ID_RETRY);
  Send(Key(SDLK_TAB));
  EXPECT_EQ(window.FocusedButton(), CGameStartupWindow::ID_MINIMIZE);
}

TEST_F(LauncherButtonTest, EscapeCancels) {
  EXPECT_FALSE(window.IsDestroyed());
  Send(Key(SDLK_ESCAPE));
  EXPECT_TRUE(window.IsDestroyed());
  EXPECT_EQ(CGameStartupWindow::OnUpdateProgress(2, 0, 0, 0, &window), 0);  // the core is told to stop
}

TEST_F(LauncherButtonTest, HoverAndPressShowInTheDrawing) {
  const canvas::Argb idle = PixelAt(924, 25);
  EXPECT_EQ(idle, 0xFF171D1Au);
  Send(Mouse(SDL_MOUSEMOTION, 930, 30));
  EXPECT_EQ(PixelAt(924, 25), 0xFF3D392Du);
  Send(Mouse(SDL_MOUSEMOTION, 500, 300));
  EXPECT_EQ(PixelAt(924, 25), idle);

  window.SetErrorMode(true);
  window.OnTimer(1000);
  EXPECT_EQ(PixelAt(52, 400), 0xFFDAB064u);
  Send(Mouse(SDL_MOUSEBUTTONDOWN, 100, 410));
  EXPECT_EQ(PixelAt(52, 400), 0xFF9C793Fu);
  EXPECT_EQ(window.FocusedButton(), CGameStartupWindow::ID_RETRY);
  Send(Mouse(SDL_MOUSEBUTTONUP, 600, 410));  // released elsewhere: no click
  EXPECT_EQ(PixelAt(52, 400), 0xFFDAB064u);
  EXPECT_TRUE(window.IsErrorMode());
}

TEST_F(LauncherButtonTest, ClickCountsOnlyWhenReleasedOverTheSameButton) {
  Send(Mouse(SDL_MOUSEBUTTONDOWN, 930, 30));
  Send(Mouse(SDL_MOUSEBUTTONUP, 890, 30));  // over minimise, not close
  EXPECT_FALSE(window.IsDestroyed());
  Send(Mouse(SDL_MOUSEBUTTONDOWN, 890, 30));
  Send(Mouse(SDL_MOUSEBUTTONUP, 890, 30));  // minimise: the window stays
  EXPECT_FALSE(window.IsDestroyed());
  Send(Mouse(SDL_MOUSEBUTTONDOWN, 930, 30));
  Send(Mouse(SDL_MOUSEBUTTONUP, 935, 40));
  EXPECT_TRUE(window.IsDestroyed());
}

std::atomic<int> g_runs{0};
int32_t CountingCore(const uint16_t*, size_t, int32_t, int32_t (*)(uint32_t, uint64_t, uint64_t, uint64_t, void*),
                     void*) {
  ++g_runs;
  return 0;
}

TEST_F(LauncherButtonTest, KeyboardRetryAfterAFailure) {
  window.SetCoreEntry(&CountingCore);
  std::atomic<int> posted{-1};
  window.SetResultPoster([&](int32_t result) { posted = result; });
  window.OnUpdateFinished(0);  // the error state focuses the retry button
  ASSERT_EQ(window.FocusedButton(), CGameStartupWindow::ID_RETRY);
  Send(Key(SDLK_RETURN));
  EXPECT_FALSE(window.IsErrorMode());
  qv_test::WaitUntil([&] { return posted >= 0; });
  EXPECT_EQ(posted, 0);
  EXPECT_EQ(g_runs, 1);
  window.OnUpdateFinished(posted);
  EXPECT_TRUE(window.IsErrorMode());
}

}  // namespace
