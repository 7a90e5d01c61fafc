// Every state of the launcher window drawn into a PNG (left in the build folder for a person to look at)
// and probed where the layout is fixed: the bar, the highlight, the texts' places, the buttons.
#include <gtest/gtest.h>

#include <filesystem>

#include "UserInterface/GameStartupWindow.h"
#include "tests/TestPaths.h"

namespace {

using canvas::Argb;
using canvas::PixelBounds;

constexpr Argb kGold = 0xFFDFB566;
constexpr Argb kTrack = 0xFF38423B;

int Channel(Argb c, int shift) { return int((c >> shift) & 0xFF); }

// Colour distance, largest channel difference.
int Distance(Argb a, Argb b) {
  int d = 0;
  for (int s : {0, 8, 16, 24}) d = std::max(d, std::abs(Channel(a, s) - Channel(b, s)));
  return d;
}

bool Inside(const PixelBounds& b, int left, int top, int right, int bottom) {
  return !b.empty() && b.left >= left && b.top >= top && b.right <= right && b.bottom <= bottom;
}

class LauncherPictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(window.LoadResources());
    window.Layout(1.0f);
    window.DrawBackground();
    std::filesystem::create_directories(QV_LAUNCHER_PICTURES);
  }

  CGameStartupWindow::SPaintReport Draw(const char* name, uint64_t tick = 0) {
    const auto report = window.Paint(frame, tick);
    EXPECT_TRUE(frame.WritePng(std::filesystem::path(QV_LAUNCHER_PICTURES) / (std::string(name) + ".png")));
    return report;
  }

  // The bar's colour at x, in its middle row.
  Argb Bar(int x) const { return frame.color(x, 340); }

  CGameStartupWindow window{"/nonexistent/game"};
  canvas::Bitmap frame;
};

TEST_F(LauncherPictureTest, StaticPartsOfEveryFrame) {
  window.SetProgress(1, 3, 10, 0);
  const auto report = Draw("phase1_files");
  EXPECT_EQ(frame.width(), 976);
  EXPECT_EQ(frame.height(), 548);
  // Opaque everywhere: the frame is shown as it is.
  for (int y = 0; y < 548; y += 37)
    for (int x = 0; x < 976; x += 41) ASSERT_EQ(Channel(frame.color(x, y), 24), 255) << x << "," << y;
  // The 1-pixel border is a tint of the picture, distinct from the pixel just inside it.
  EXPECT_GT(Distance(frame.color(300, 0), frame.color(300, 1)), 8);
  EXPECT_GT(Distance(frame.color(975, 300), frame.color(974, 300)), 8);
  // The logo sits at (46, 25, 36, 39): gold-ish in its middle, the background left of it.
  const Argb logo = frame.color(64, 32);
  EXPECT_GT(Channel(logo, 16), Channel(logo, 0) + 60);
  // The title starts at (92, 30).
  EXPECT_TRUE(Inside(report.title, 92, 30, 320, 60));
  // Caption buttons: minimise and close, dark with a light glyph in the middle.
  EXPECT_EQ(frame.color(880, 25), 0xFF171D1Au);
  EXPECT_EQ(frame.color(924, 25), 0xFF171D1Au);
  EXPECT_LT(Distance(frame.color(937, 38), 0xFFF0E4CA), 40);  // the cross of the close button
  EXPECT_LT(Distance(frame.color(893, 40), 0xFFF0E4CA), 60);  // the bar of the minimise button
  // Retry button hidden: nothing of its gold fill.
  EXPECT_GT(Distance(frame.color(60, 410), 0xFFDAB064), 40);
}

TEST_F(LauncherPictureTest, ProgressStates) {
  struct Case {
    const char* name;
    uint32_t phase;
    uint64_t value, total;
    int fillEnd;  // x where the gold fill ends
  } cases[] = {
      {"phase1_verify", 1, 5, 20, 48 + 89},
      {"phase2_download", 2, 1500000, 3000000, 48 + 178},
      {"phase3_install", 3, 3000000, 3000000, 48 + 356},
      {"phase4_wait_download", 4, 750, 1000, 48 + 267},
  };
  for (const auto& c : cases) {
    window.SetProgress(c.phase, c.value, c.total, 0);
    window.OnTimer(1000);  // the tick that shows or hides the retry button
    const auto report = Draw(c.name);
    SCOPED_TRACE(c.name);
    // The retry button at (48, 396, 172, 40) shows only while a broken connection is waited out.
    EXPECT_EQ(frame.color(52, 400) == 0xFFDAB064u, c.phase == 4);
    EXPECT_EQ(Bar(c.fillEnd - 2), kGold);
    if (c.fillEnd < 404) {
      EXPECT_EQ(Bar(c.fillEnd + 2), kTrack);
    }
    EXPECT_EQ(Bar(403), c.fillEnd >= 404 ? kGold : kTrack);
    EXPECT_NE(Bar(405), kTrack);
    // The percentage is right-aligned in (48, 294, 357, 37), the counter starts at (46, 307), the hint
    // at (46, 357), the state line in (43, 171, 370, 106).
    EXPECT_TRUE(Inside(report.percentage, 200, 294, 406, 331));
    EXPECT_GE(report.percentage.right, 398);
    EXPECT_TRUE(Inside(report.counter, 46, 307, 300, 337));
    EXPECT_TRUE(Inside(report.hint, 46, 357, 420, 390));
    EXPECT_TRUE(Inside(report.state, 43, 171, 413, 277));
    EXPECT_GT(report.state.bottom - report.state.top, 50);  // two lines
  }
}

TEST_F(LauncherPictureTest, WaitingHintIsLongerThanTheNormalOne) {
  window.SetProgress(2, 0, 100, 0);
  const auto normal = Draw("phase2_start");
  window.SetProgress(4, 0, 100, 0);
  const auto waiting = Draw("phase4_hint");
  EXPECT_GT(waiting.hint.right - waiting.hint.left, normal.hint.right - normal.hint.left + 50);
}

TEST_F(LauncherPictureTest, EmptyTotalShowsAMovingHighlightExceptWhileWaiting) {
  window.SetProgress(0, 0, 0, 0);
  // Tick 800: the highlight spans x = 188 to 264, fading in from the left.
  const auto report = Draw("phase0_manifest", 800);
  EXPECT_LT(Distance(Bar(262), kGold), 12);
  EXPECT_LT(Distance(Bar(189), kTrack), 12);
  EXPECT_EQ(Bar(100), kTrack);
  EXPECT_EQ(Bar(300), kTrack);
  EXPECT_TRUE(report.percentage.empty());
  EXPECT_TRUE(report.counter.empty());
  // Later ticks move it right: at 1200 it spans 258 to 334.
  Draw("phase0_manifest_later", 1200);
  EXPECT_EQ(Bar(200), kTrack);
  EXPECT_LT(Distance(Bar(332), kGold), 12);
  EXPECT_EQ(Bar(340), kTrack);

  window.SetProgress(4, 0, 0, 0);
  Draw("phase4_wait_manifest", 800);
  for (int x = 50; x < 404; x += 7) EXPECT_EQ(Bar(x), kTrack) << x;
}

TEST_F(LauncherPictureTest, SpeedIsRightAlignedWhileDownloading) {
  window.SetProgress(2, 10, 100, 0);
  window.OnTimer(1000);
  window.SetProgress(2, 10, 100, 1234567);
  window.OnTimer(2000);
  const auto report = Draw("phase2_speed");
  EXPECT_TRUE(Inside(report.speed, 250, 357, 406, 385));
  EXPECT_GE(report.speed.right, 398);
}

TEST_F(LauncherPictureTest, ErrorState) {
  window.SetProgress(2, 50, 100, 0);
  window.SetErrorMode(true);
  window.OnTimer(1000);  // shows the retry button
  const auto report = Draw("error");
  EXPECT_TRUE(Inside(report.errorText, 46, 333, 402, 377));
  EXPECT_TRUE(report.percentage.empty());
  EXPECT_TRUE(report.hint.empty());
  // No bar in the error state.
  EXPECT_NE(Bar(100), kGold);
  EXPECT_NE(Bar(300), kTrack);
  // The state line is drawn in the error colour.
  int reddish = 0;
  for (int y = report.state.top; y < report.state.bottom; ++y)
    for (int x = report.state.left; x < report.state.right; ++x)
      reddish += Distance(frame.color(x, y), 0xFFE79781) < 10;
  EXPECT_GT(reddish, 50);
  // The retry button at (48, 396, 172, 40): gold fill, dark centred label.
  EXPECT_EQ(frame.color(52, 400), 0xFFDAB064u);
  int dark = 0;
  for (int x = 60; x < 210; ++x) dark += Distance(frame.color(x, 416), 0xFF151611) < 60;
  EXPECT_GT(dark, 10);
}

TEST_F(LauncherPictureTest, SmallWorkAreaScalesEverything) {
  window.Layout(800.0f / 1026.0f);
  window.DrawBackground();
  window.SetProgress(2, 1, 2, 0);
  const auto report = Draw("scaled_phase2");
  EXPECT_EQ(frame.width(), 761);
  EXPECT_EQ(frame.height(), 427);
  const float s = 800.0f / 1026.0f;
  EXPECT_EQ(frame.color(int(100 * s), int(340 * s)), kGold);
  EXPECT_EQ(frame.color(int(380 * s), int(340 * s)), kTrack);
  EXPECT_LE(report.percentage.right, int(405 * s) + 1);
}

}  // namespace
