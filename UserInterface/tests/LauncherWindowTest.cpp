// The launcher window's behaviour without a display: layout scale, counters and speed texts, the retry
// button, the progress callback, the results of the core, and closing while the core runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "Shared/src/lib/Utf8.h"
#include "UserInterface/GameStartupWindow.h"
#include "tests/WaitUntil.h"

namespace {

using namespace std::chrono_literals;

// ComputeScale takes the smallest of 1, width / 1026 and height / 598, that is, the design size
// plus 50 pixels each way. An 800x600 area is limited by its width: 800 / 1026 is about 0.78, and
// 976 x 548 times that gives 761 x 427. A 1920x500 area is limited by its height instead.
TEST(LauncherWindowLayoutTest, ScaleAndWindowSize) {
  struct Case {
    int workWidth, workHeight;
    float scale;
    int width, height;
  } cases[] = {
      {1026, 598, 1.0f, 976, 548},
      {2560, 1400, 1.0f, 976, 548},  // never above the design size
      {800, 600, 800.0f / 1026.0f, 761, 427},
      {1920, 500, 500.0f / 598.0f, 816, 458},
  };
  for (const auto& c : cases) {
    const float scale = CGameStartupWindow::ComputeScale(c.workWidth, c.workHeight);
    EXPECT_FLOAT_EQ(scale, c.scale) << c.workWidth << "x" << c.workHeight;
    CGameStartupWindow window("/nonexistent/game");
    window.Layout(scale);
    EXPECT_EQ(window.width(), c.width);
    EXPECT_EQ(window.height(), c.height);
  }
}

// The caption is 864 x 88 at full scale with its right and bottom edges excluded, so 863,87 is in
// and 864 or 88 is out. At half scale the limits become 432 and 44. One window serves all cases,
// so Layout must replace the earlier geometry completely.
TEST(LauncherWindowLayoutTest, CaptionAreaScalesWithTheWindow) {
  CGameStartupWindow window("/nonexistent/game");
  struct Case {
    float scale;
    int x, y;
    bool caption;
  } cases[] = {
      {1.0f, 0, 0, true},    {1.0f, 863, 87, true}, {1.0f, 864, 10, false}, {1.0f, 10, 88, false},
      {1.0f, 900, 30, false},  // the caption buttons are not part of it
      {0.5f, 431, 43, true}, {0.5f, 432, 10, false}, {0.5f, 10, 44, false},
  };
  for (const auto& c : cases) {
    window.Layout(c.scale);
    EXPECT_EQ(window.IsCaption(c.x, c.y), c.caption) << c.scale << " " << c.x << "," << c.y;
  }
}

// Phase 1 counts files, the others bytes. The total alone picks the unit, in decimal steps of
// 1000, and both numbers are cut down to it: 999 of 1000 reads "0 KB / 1 KB". A value above its
// total is shown as it is, and a total of zero gives no text.
TEST(LauncherWindowTextTest, CounterUnits) {
  struct Case {
    uint32_t phase;
    uint64_t value, total;
    const wchar_t* text;
  } cases[] = {
      {1, 3, 10, L"3 de 10 arquivos"},
      {2, 500, 999, L"500 B / 999 B"},
      {2, 999, 1000, L"0 KB / 1 KB"},
      {3, 123456, 999999, L"123 KB / 999 KB"},
      {2, 2500000, 1000000, L"2 MB / 1 MB"},
      {4, 1999999, 10000000, L"1 MB / 10 MB"},
      {2, 0, 0, L""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CGameStartupWindow::FormatCounter(c.phase, c.value, c.total), c.text) << c.phase << " " << c.total;
}

// The result is rounded down, so 100% appears only when value equals total. The cases 29, 57 and
// 58 catch floating point, where 0.29 * 100 lands just under 29. Those near UINT64_MAX catch a
// 64-bit overflow of value * 100, and a double that cannot tell the last two values apart.
TEST(LauncherWindowTextTest, PercentageIsTheWholePart) {
  struct Case {
    uint64_t value, total;
    const wchar_t* text;
  } cases[] = {
      {0, 7, L"0%"},     {29, 100, L"29%"},  {57, 100, L"57%"},  {58, 100, L"58%"},
      {2, 3, L"66%"},    {99, 100, L"99%"},  {100, 100, L"100%"}, {999999, 1000000, L"99%"},
      {UINT64_MAX - 1, UINT64_MAX, L"99%"},  {UINT64_MAX, UINT64_MAX, L"100%"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CGameStartupWindow::FormatPercentage(c.value, c.total), c.text) << c.value << "/" << c.total;
}

// Below 1000000 the speed is in whole KB; from there it is in MB with one decimal after a comma.
// The decimal is cut, not rounded: 1299999 gives 1,2.
TEST(LauncherWindowTextTest, SpeedTexts) {
  struct Case {
    uint64_t bytesPerSecond;
    const wchar_t* text;
  } cases[] = {
      {0, L"0 KB/s"},           {999, L"0 KB/s"},          {999999, L"999 KB/s"},
      {1000000, L"1,0 MB/s"},   {1234567, L"1,2 MB/s"},    {1299999, L"1,2 MB/s"},
      {98765432, L"98,7 MB/s"},
  };
  for (const auto& c : cases) EXPECT_EQ(CGameStartupWindow::FormatSpeed(c.bytesPerSecond), c.text) << c.bytesPerSecond;
}

TEST(LauncherWindowStateTest, RetryButtonVisibleOnlyWhileWaitingOrFailed) {
  struct Case {
    bool errorMode;
    uint32_t phase;
    bool visible;
  } cases[] = {{false, 0, false}, {false, 1, false}, {false, 2, false}, {false, 3, false},
               {false, 4, true},  {true, 0, true},   {true, 2, true}};
  CGameStartupWindow window("/nonexistent/game");
  for (const auto& c : cases) {
    window.SetErrorMode(c.errorMode);
    window.SetProgress(c.phase, 1, 2, 3);
    // The tick brings the button in line with the mode and phase set just before it.
    window.OnTimer(1000);
    EXPECT_EQ(window.IsRetryVisible(), c.visible) << c.errorMode << " " << c.phase;
  }
}

// The callback's return value steers the core: 0 stops it, 1 lets it go on and 2 ends the current
// wait at once.
TEST(LauncherWindowStateTest, RetryNowOnlyInTheWaitingPhase) {
  CGameStartupWindow window("/nonexistent/game");
  for (uint32_t phase : {0u, 1u, 2u, 3u}) {
    window.SetProgress(phase, 0, 0, 0);
    window.OnCommand(CGameStartupWindow::ID_RETRY);
    // A click outside phase 4 is dropped rather than kept, so the report that follows still
    // answers 1.
    EXPECT_FALSE(window.IsRetryNow()) << phase;
    EXPECT_EQ(CGameStartupWindow::OnUpdateProgress(phase, 0, 0, 0, &window), 1);
  }
  window.SetProgress(4, 0, 0, 0);
  window.OnCommand(CGameStartupWindow::ID_RETRY);
  EXPECT_TRUE(window.IsRetryNow());
  // The next report of a wait ends it; the request is used up.
  EXPECT_EQ(CGameStartupWindow::OnUpdateProgress(4, 0, 0, 0, &window), 2);
  EXPECT_EQ(CGameStartupWindow::OnUpdateProgress(4, 0, 0, 0, &window), 1);
  // A request left over from a wait does not leak into a later phase.
  window.OnCommand(CGameStartupWindow::ID_RETRY);
  EXPECT_EQ(CGameStartupWindow::OnUpdateProgress(2, 0, 0, 0, &window), 1);
  // The phase 2 report discarded the pending click; had it survived, this new wait would be cut
  // short with a 2.
  EXPECT_EQ(CGameStartupWindow::OnUpdateProgress(4, 0, 0, 0, &window), 1);
  // An unknown phase stops the core.
  EXPECT_EQ(CGameStartupWindow::OnUpdateProgress(5, 0, 0, 0, &window), 0);
}

// The fourth argument of SetProgress is the running count of bytes received. Speed is its growth
// since the reference tick times 1000, divided by the milliseconds between them.
TEST(LauncherWindowStateTest, DownloadSpeedIsMeasuredOverAtLeastOneSecond) {
  CGameStartupWindow window("/nonexistent/game");
  window.SetProgress(2, 0, 100, 1000);
  window.OnTimer(5000);  // reference taken
  EXPECT_FALSE(window.Speed());
  window.SetProgress(2, 0, 100, 600000);
  // At 999 ms the reference of 1000 bytes at tick 5000 has to stay; moving it here would spoil the
  // result expected at 6000.
  window.OnTimer(5999);  // not yet a second
  EXPECT_FALSE(window.Speed());
  window.SetProgress(2, 0, 100, 1235567);
  window.OnTimer(6000);
  ASSERT_TRUE(window.Speed());
  EXPECT_EQ(*window.Speed(), (1235567u - 1000u) * 1000u / 1000u);
  // The next measurement starts from there.
  window.SetProgress(2, 0, 100, 1235567 + 500000);
  // 500000 bytes in 2000 ms make 250000 a second, which holds only if the reference moved to tick
  // 6000.
  window.OnTimer(8000);
  EXPECT_EQ(*window.Speed(), 250000u);
  // Leaving the download phase forgets the speed.
  window.SetProgress(3, 0, 100, 0);
  window.OnTimer(8100);
  EXPECT_FALSE(window.Speed());
}

// A core that reports downloading until it is told to stop, as the real one does at its next callback.
// Told nothing, it gives up after a minute and says so.
std::atomic<int> g_coreCalls{0};
// Atomic because the worker thread writes these flags while the test thread reads them.
std::atomic<bool> g_coreRunning{false};
std::atomic<bool> g_coreGaveUp{false};
int32_t CoreUntilCancelled(const uint16_t*, size_t, int32_t mode,
                           int32_t (*callback)(uint32_t, uint64_t, uint64_t, uint64_t, void*), void* user) {
  ++g_coreCalls;
  if (mode != 0) return 0;
  g_coreGaveUp = false;
  g_coreRunning = true;
  uint64_t done = 0;
  g_coreGaveUp = !qv_test::WaitUntil(
      [&] {
        done += 1000;
        return callback(2, done, 1000000, done, user) == 0;
      },
      qv_test::kHangLimit, 5ms);
  // Cleared before returning, so once the worker is joined the flag is certain to be false.
  g_coreRunning = false;
  return 0;
}

TEST(LauncherWindowStateTest, ClosingCancelsTheCoreAndJoinsTheWorker) {
  CGameStartupWindow window("/nonexistent/game");
  window.SetCoreEntry(&CoreUntilCancelled);
  std::atomic<int> posted{-1};
  window.SetResultPoster([&](int32_t result) { posted = result; });
  window.StartWorker();
  EXPECT_TRUE(window.IsTimerRunning());
  // Closing before the core is inside its loop would not show that a running core gets cancelled.
  ASSERT_TRUE(qv_test::WaitUntil([] { return g_coreRunning.load(); }));

  window.OnCommand(CGameStartupWindow::IDCANCEL);
  EXPECT_TRUE(window.IsDestroyed());
  // Shutdown joins the worker, so the checks below see its final state. Without the join, the core
  // might still be running and its result not yet posted.
  window.Shutdown();
  EXPECT_FALSE(g_coreGaveUp) << "the core ended because it was told to stop, not on its own";
  EXPECT_FALSE(window.IsWorkerJoinable());
  EXPECT_FALSE(g_coreRunning);
  EXPECT_EQ(posted, 0);
  EXPECT_FALSE(window.StartGame());
}

// Set by the test before the worker starts; CoreAnswering returns it as the core's result.
std::atomic<int32_t> g_nextResult{0};
int32_t CoreAnswering(const uint16_t* path, size_t length, int32_t mode,
                      int32_t (*callback)(uint32_t, uint64_t, uint64_t, uint64_t, void*), void* user) {
  ++g_coreCalls;
  // A missing or empty path, or a mode other than 0, gives 0, which the tests see as a failed
  // update.
  if (!path || length == 0 || mode != 0) return 0;
  callback(0, 0, 0, 0, user);
  return g_nextResult;
}

TEST(LauncherWindowStateTest, ResultsOfTheCore) {
  struct Case {
    int32_t result;
    bool handOverWorks;
    bool destroyed, startGame, errorMode, handedOver;
  } cases[] = {
      {1, true, true, true, false, false},   // the game may start
      {2, true, true, false, false, true},   // the applier takes over
      {2, false, false, false, true, true},  // a failed hand-over is an error
      {0, true, false, false, true, false},  // the core failed
  };
  for (const auto& c : cases) {
    CGameStartupWindow window("/games/quorvan/game");
    g_nextResult = c.result;
    window.SetCoreEntry(&CoreAnswering);
    // -1 means nothing posted yet, since 0 is itself a valid result.
    std::atomic<int> posted{-1};
    window.SetResultPoster([&](int32_t result) { posted = result; });
    bool handedOver = false;
    window.SetHandOver([&](const std::filesystem::path& path) {
      EXPECT_EQ(path, "/games/quorvan/game");
      handedOver = true;
      return c.handOverWorks;
    });
    window.StartWorker();
    qv_test::WaitUntil([&] { return posted >= 0; });
    ASSERT_EQ(posted, c.result);
    // The test passes the result on itself, as no event loop runs here. This call joins the
    // worker, stops the timer and then acts on the result.
    window.OnUpdateFinished(posted);
    EXPECT_FALSE(window.IsWorkerJoinable());
    EXPECT_FALSE(window.IsTimerRunning());
    EXPECT_EQ(window.IsDestroyed(), c.destroyed) << c.result;
    EXPECT_EQ(window.StartGame(), c.startGame) << c.result;
    EXPECT_EQ(window.IsErrorMode(), c.errorMode) << c.result;
    EXPECT_EQ(handedOver, c.handedOver) << c.result;
    // No OnTimer call comes before this: a failure shows the button at once.
    EXPECT_EQ(window.IsRetryVisible(), c.errorMode);
    if (c.errorMode) {
      EXPECT_EQ(window.FocusedButton(), CGameStartupWindow::ID_RETRY);
    }
  }
}

TEST(LauncherWindowStateTest, RetryAfterAFailureRunsTheCoreAgain) {
  CGameStartupWindow window("/games/quorvan/game");
  g_nextResult = 0;
  // The counter is shared with other tests in this process, so it has to start from zero for the
  // count of 2 below.
  g_coreCalls = 0;
  window.SetCoreEntry(&CoreAnswering);
  std::atomic<int> posted{-1};
  window.SetResultPoster([&](int32_t result) { posted = result; });
  window.StartWorker();
  qv_test::WaitUntil([&] { return posted >= 0; });
  window.OnUpdateFinished(posted);
  ASSERT_TRUE(window.IsErrorMode());

  g_nextResult = 1;
  // Reset before the click, because the new worker may post at once. With the old 0 left in place,
  // the wait below would end immediately on the first run's result.
  posted = -1;
  window.OnCommand(CGameStartupWindow::ID_RETRY);
  EXPECT_FALSE(window.IsErrorMode());
  EXPECT_FALSE(window.IsRetryVisible());
  qv_test::WaitUntil([&] { return posted >= 0; });
  window.OnUpdateFinished(posted);
  EXPECT_EQ(g_coreCalls, 2);
  EXPECT_TRUE(window.StartGame());
}

std::u16string g_corePath;  // written by the worker before it posts its result
int32_t CoreRecordingPath(const uint16_t* path, size_t length, int32_t,
                          int32_t (*)(uint32_t, uint64_t, uint64_t, uint64_t, void*), void*) {
  // Exactly length units are copied, so nothing here relies on a terminating zero.
  g_corePath.assign(reinterpret_cast<const char16_t*>(path), length);
  return 1;
}

// A game folder whose name is not UTF-8 reaches the core, which reads back exactly the same path.
TEST(LauncherWindowStateTest, AnyGamePathReachesTheCore) {
  // The bytes e3 and ff are not valid UTF-8 where they stand, while c3 a9 is. The last path mixes
  // both kinds, so the conversion must keep stray bytes without disturbing proper characters.
  for (const std::string path : {"/games/quorvan/game", "/games/jo\xe3o/game", "/games/\xff/\xc3\xa9/game"}) {
    CGameStartupWindow window(path);
    window.SetCoreEntry(&CoreRecordingPath);
    std::atomic<int> posted{-1};
    window.SetResultPoster([&](int32_t result) { posted = result; });
    g_corePath.clear();
    window.StartWorker();
    qv_test::WaitUntil([&] { return posted >= 0; });
    window.OnUpdateFinished(posted);
    ASSERT_EQ(posted, 1) << path;
    auto back = quorvan::update::utf16_to_path(reinterpret_cast<const uint16_t*>(g_corePath.data()),
                                               g_corePath.size());
    ASSERT_TRUE(back) << path;
    // Compared byte for byte: a replacement character put in for a stray byte would fail here.
    EXPECT_EQ(*back, path);
  }
}

}  // namespace
