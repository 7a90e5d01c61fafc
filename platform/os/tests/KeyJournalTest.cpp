/*
 * Checks that a key journal keeps one window's key presses and releases in order, apart from SDL's
 * event queue. The fixture opens two hidden windows, Push queues made-up key events for either,
 * and Signed turns what Take gave into a list that compares in one line. The last test does
 * without the fixture, because it needs the video subsystem down.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/os/KeyJournal.h"

namespace {

// Two windows of the dummy video driver, which needs no display.
class KeyJournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    game = SDL_CreateWindow("game", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
    other = SDL_CreateWindow("other", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
    ASSERT_TRUE(game && other) << SDL_GetError();
  }
  void TearDown() override {
    // The journal stops while its window and the video subsystem still exist.
    journal.Stop();
    if (game) SDL_DestroyWindow(game);
    if (other) SDL_DestroyWindow(other);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  static void Push(SDL_Window* window, SDL_Scancode code, bool down, bool repeat = false) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = SDL_GetWindowID(window);
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.scancode = code;
    // SDL returns 1 only for an event that was queued, 0 for one a filter dropped. A failed
    // assertion here leaves Push, not the test that called it.
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
  }

  static std::vector<int32_t> Signed(const std::vector<os::SKeyTransition>& got) {
    std::vector<int32_t> out;
    // The sign carries the direction: scancode 30 pressed gives 30, released gives -30.
    for (const os::SKeyTransition& t : got) out.push_back(t.down ? t.scancode : -t.scancode);
    return out;
  }

  SDL_Window* game = nullptr;
  SDL_Window* other = nullptr;
  os::CKeyJournal journal;
};

TEST_F(KeyJournalTest, KeepsTheWindowsEdgesInOrderWhoeverDrainsTheQueue) {
  Push(game, SDL_SCANCODE_Q, true);  // before the journal started: not kept
  ASSERT_TRUE(journal.Start(game));
  Push(game, SDL_SCANCODE_1, true);
  Push(game, SDL_SCANCODE_1, true, /*repeat=*/true);
  Push(other, SDL_SCANCODE_2, true);
  Push(game, SDL_SCANCODE_1, false);
  // A release with no press before it is still expected in the journal.
  Push(game, SDL_SCANCODE_A, false);
  // Another reader empties the event queue first: the journal has its copy already.
  SDL_Event drained;
  while (SDL_PollEvent(&drained)) {
  }
  std::vector<os::SKeyTransition> got;
  journal.Take(&got);
  EXPECT_EQ(Signed(got), (std::vector<int32_t>{SDL_SCANCODE_1, -SDL_SCANCODE_1, -SDL_SCANCODE_A}));
  // The vector still holds three transitions here, so Take has to replace its contents, not
  // append.
  journal.Take(&got);
  EXPECT_TRUE(got.empty()) << "taken once";

  journal.Stop();
  Push(game, SDL_SCANCODE_3, true);
  journal.Take(&got);
  EXPECT_TRUE(got.empty()) << "stopped";
}

TEST_F(KeyJournalTest, ABacklogNobodyReadsStopsGrowing) {
  ASSERT_TRUE(journal.Start(game));
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  for (size_t i = 0; i < os::CKeyJournal::kCapacity + 40; ++i) {
    // Even steps press and odd ones release, so no event is a repeat.
    Push(game, SDL_SCANCODE_B, i % 2 == 0);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);  // the queue itself holds far fewer
  }
  std::vector<os::SKeyTransition> got;
  journal.Take(&got);
  EXPECT_EQ(got.size(), os::CKeyJournal::kCapacity);
  Push(game, SDL_SCANCODE_C, true);
  journal.Take(&got);
  EXPECT_EQ(Signed(got), (std::vector<int32_t>{SDL_SCANCODE_C})) << "room again once read";
}

TEST(KeyJournal, DoesNotStartWithoutTheVideoLayer) {
  os::CKeyJournal journal;
  if (SDL_WasInit(SDL_INIT_VIDEO)) GTEST_SKIP() << "the video layer runs in this process";
  EXPECT_FALSE(journal.Start(nullptr));
  EXPECT_FALSE(journal.IsStarted());
}

}  // namespace
