/*
 * Draws into small in-memory bitmaps and checks the result, mostly by reading single pixels back
 * as straight colours through color(), or as premultiplied words through pixel() where every bit
 * must match. The text tests check the ink bounds returned by DrawString instead. Exact
 * comparisons stand where the arithmetic has one right answer, tolerances where rounding,
 * filtering or glyph shapes decide. Tests that never call Clear rely on a new bitmap being fully
 * transparent. Only the text tests share a fixture, which loads one font and registers it as
 * "Face".
 */
#include "platform/canvas/Canvas.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace canvas {
namespace {

uint8_t Alpha(Argb c) { return uint8_t(c >> 24); }
uint8_t Red(Argb c) { return uint8_t(c >> 16); }
uint8_t Blue(Argb c) { return uint8_t(c); }

TEST(CanvasColorTest, PremultiplyRoundTripsAndBlendsOver) {
  // Each colour channel is scaled by alpha / 255, so red 0xFF at alpha 0x80 is stored as 0x80.
  EXPECT_EQ(Premultiply(0x80FF0000), 0x80800000u);
  EXPECT_EQ(Unpremultiply(0x80800000), 0x80FF0000u);
  // At alpha 0 the colour is lost: the stored word is 0, whatever the channels were.
  EXPECT_EQ(Premultiply(0x00FFFFFF), 0u);

  Bitmap bitmap(1, 1);
  Canvas g(bitmap);
  g.Clear(0xFF0000FF);
  // Half-transparent red over opaque blue gives red 255 * 128 / 255 = 128 and blue 255 * 127 / 255
  // = 127, while alpha stays full.
  g.FillRect({0, 0, 1, 1}, Brush::Solid(0x80FF0000));
  const Argb c = bitmap.color(0, 0);
  EXPECT_EQ(Alpha(c), 255);
  EXPECT_NEAR(Red(c), 128, 1);
  EXPECT_NEAR(Blue(c), 127, 1);
}

TEST(CanvasColorTest, CopyReplacesPixelsAndClipsAtEveryEdge) {
  Bitmap source(2, 2);
  // Four different pixel values, so a shifted copy or swapped rows cannot go unnoticed.
  for (int i = 0; i < 4; ++i) source.data()[i] = 0xFF000001u + uint32_t(i);
  // The target is 4 x 3 and the source 2 x 2: the first two positions fit, the next four each hang
  // over a different corner, and the last two miss the target entirely.
  struct Case {
    int x, y;
  } cases[] = {{0, 0}, {1, 1}, {-1, -1}, {3, 2}, {-1, 2}, {3, -1}, {5, 0}, {0, -2}};
  for (const auto& c : cases) {
    Bitmap target(4, 3);
    Canvas g(target);
    g.Clear(0x40FFFFFF);
    g.CopyBitmap(source, c.x, c.y);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) {
        // Maps the target pixel back into the source. At offset (-1, -1), target (0, 0) shows
        // source (1, 1), the one source pixel still visible.
        const int sx = x - c.x, sy = y - c.y;
        const bool inside = sx >= 0 && sx < 2 && sy >= 0 && sy < 2;
        EXPECT_EQ(target.pixel(x, y), inside ? source.pixel(sx, sy) : Premultiply(0x40FFFFFF))
            << c.x << "," << c.y << " at " << x << "," << y;
      }
  }
}

TEST(CanvasBrushTest, GradientStopsAndClamping) {
  // The axis runs from x = 0 to 100, so the position is x / 100. At x = 62.5 the position is
  // 0.625, midway between the stops at 0.5 and 0.75: alpha falls to 0x80 while red stays 0xFF,
  // because the stops are mixed as straight colours.
  const Brush h = Brush::Linear(0, 0, 100, 0,
                                {{0.0f, 0xFF000000}, {0.5f, 0xFFFF0000}, {0.75f, 0x00FF0000}, {1.0f, 0x00FF0000}});
  struct Case {
    float x, y;
    Argb expected;
  } cases[] = {
      {-10, 0, 0xFF000000},  // before the first stop
      {0, 50, 0xFF000000},   // across the direction the colour stays
      {25, 0, 0xFF800000},   // halfway between the first two stops
      {50, 0, 0xFFFF0000},   // on a stop
      {62.5f, 0, 0x80FF0000},
      {100, 0, 0x00FF0000},
      {500, 0, 0x00FF0000},  // beyond the last stop
  };
  for (const auto& c : cases) EXPECT_EQ(h.At(c.x, c.y), c.expected) << c.x << "," << c.y;

  // With a vertical axis x has no influence, so x = 999 still gives the first stop.
  const Brush v = Brush::Linear(0, 0, 0, 10, {{0.0f, 0x20000000}, {1.0f, 0x00000000}});
  EXPECT_EQ(v.At(999, 0), 0x20000000u);
  EXPECT_EQ(v.At(0, 10), 0u);
}

TEST(CanvasShapeTest, RectangleCoverageWithAndWithoutAntiAliasing) {
  Bitmap bitmap(4, 1);
  Canvas g(bitmap);
  // Spans x = 0.5 to 2.5: half of pixel 0, all of pixel 1 and half of pixel 2. Half coverage of
  // opaque white leaves alpha near 128.
  g.FillRect({0.5f, 0, 2, 1}, Brush::Solid(0xFFFFFFFF));
  EXPECT_NEAR(Alpha(bitmap.color(0, 0)), 128, 1);
  EXPECT_EQ(Alpha(bitmap.color(1, 0)), 255);
  EXPECT_NEAR(Alpha(bitmap.color(2, 0)), 128, 1);
  EXPECT_EQ(Alpha(bitmap.color(3, 0)), 0);

  Bitmap hard(4, 1);
  Canvas h(hard);
  h.SetAntiAlias(false);
  h.FillRect({0.4f, 0, 2, 1}, Brush::Solid(0xFFFFFFFF));  // covers the centres 0.5, 1.5 and not 2.5
  EXPECT_EQ(Alpha(hard.color(0, 0)), 255);
  EXPECT_EQ(Alpha(hard.color(1, 0)), 255);
  EXPECT_EQ(Alpha(hard.color(2, 0)), 0);
}

TEST(CanvasShapeTest, ScaleAppliesToShapes) {
  Bitmap bitmap(10, 10);
  Canvas g(bitmap);
  g.SetScale(2.0f);
  // The span 1 to 3 becomes 2 to 6 in device pixels, so pixels 2 to 5 are filled and 1 and 6 stay
  // untouched.
  g.FillRect({1, 1, 2, 2}, Brush::Solid(0xFF00FF00));
  EXPECT_EQ(bitmap.color(1, 1), 0u);
  EXPECT_EQ(bitmap.color(2, 2), 0xFF00FF00u);
  EXPECT_EQ(bitmap.color(5, 5), 0xFF00FF00u);
  EXPECT_EQ(bitmap.color(6, 6), 0u);
}

TEST(CanvasShapeTest, OnePixelBorderWithoutAntiAliasingIsExactlyTheEdge) {
  Bitmap bitmap(6, 5);
  Canvas g(bitmap);
  g.SetAntiAlias(false);
  // The pen reaches half a pixel to each side of the edges at x = 0.5 and 5.5, which covers
  // exactly columns 0 and 5; the edges at y = 0.5 and 4.5 cover rows 0 and 4 in the same way.
  g.DrawRect({0.5f, 0.5f, 5, 4}, 0xFFFFFFFF, 1.0f);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) {
      const bool edge = x == 0 || y == 0 || x == 5 || y == 4;
      EXPECT_EQ(Alpha(bitmap.color(x, y)), edge ? 255 : 0) << x << "," << y;
    }
}

TEST(CanvasShapeTest, AntiAliasedLines) {
  Bitmap bitmap(12, 12);
  Canvas g(bitmap);
  g.DrawLine(2, 6, 10, 6, 0xFFFFFFFF, 2.0f);  // rows 5 and 6 fully, nothing above or below
  EXPECT_EQ(Alpha(bitmap.color(5, 5)), 255);
  EXPECT_EQ(Alpha(bitmap.color(5, 6)), 255);
  EXPECT_EQ(Alpha(bitmap.color(5, 4)), 0);
  EXPECT_EQ(Alpha(bitmap.color(5, 7)), 0);
  EXPECT_EQ(Alpha(bitmap.color(1, 5)), 0);  // flat ends

  Bitmap diagonal(12, 12);
  Canvas d(diagonal);
  d.DrawLine(1, 1, 11, 11, 0xFFFFFFFF, 1.5f);
  // The line passes through this pixel's centre. Its corners lie at most 0.707 away, inside the
  // half width of 0.75, so the pixel is fully covered.
  EXPECT_EQ(Alpha(diagonal.color(5, 5)), 255);
  // This pixel's centre is 0.707 from the line but its far corner 1.414, so the pen's edge at 0.75
  // cuts through it.
  const int side = Alpha(diagonal.color(6, 5));
  EXPECT_GT(side, 0);  // partly covered: the edge is smoothed
  EXPECT_LT(side, 255);
  EXPECT_EQ(side, Alpha(diagonal.color(5, 6)));  // symmetric about the diagonal
  EXPECT_EQ(Alpha(diagonal.color(9, 2)), 0);
}

TEST(CanvasImageTest, CoverFitCentresAndClips) {
  Bitmap image(2, 1);
  Canvas(image).FillRect({0, 0, 1, 1}, Brush::Solid(0xFFFF0000));
  Canvas(image).FillRect({1, 0, 1, 1}, Brush::Solid(0xFF0000FF));

  Bitmap target(8, 8);
  Canvas g(target);
  // The factor is the larger of 4 / 2 and 4 / 1. The enlarged image spans x = 0 to 8, is clipped
  // to 2 to 6, and has its red-blue seam at x = 4.
  g.DrawImageCover(image, {2, 2, 4, 4});  // enlarged 4 times to 8 x 4, centred: only the middle 4 shown
  EXPECT_EQ(target.color(1, 3), 0u);      // nothing outside the rectangle
  EXPECT_EQ(target.color(6, 3), 0u);
  EXPECT_EQ(target.color(3, 1), 0u);
  // The centre x = 2.5 maps to 2.5 / 4 = 0.625 in the source, close to the red pixel's centre at
  // 0.5.
  EXPECT_GT(Red(target.color(2, 3)), 200);  // mostly the left source pixel, filtered towards its neighbour
  EXPECT_LT(Blue(target.color(2, 3)), 40);
  EXPECT_GT(Blue(target.color(5, 3)), 200);
  EXPECT_LT(Red(target.color(5, 3)), 40);
  // The seam lies at the rectangle's centre.
  EXPECT_GT(Red(target.color(3, 4)), Blue(target.color(3, 4)));
  EXPECT_GT(Blue(target.color(4, 4)), Red(target.color(4, 4)));
}

TEST(CanvasImageTest, FilteringKeepsFlatAreasAndAveragesWhenShrinking) {
  Bitmap flat(3, 3);
  Canvas(flat).Clear(0xFF336699);
  Bitmap big(20, 20);
  Canvas(big).DrawImage(flat, {0, 0, 20, 20}, {0, 0, 20, 20});
  // Holds only if the filter weights add up to one at the borders (0 and 19) as well as inside
  // (7).
  for (int p : {0, 7, 19}) EXPECT_EQ(big.color(p, p), 0xFF336699u);

  Bitmap checker(32, 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x)
      checker.data()[y * 32 + x] = ((x + y) % 2) ? 0xFFFFFFFF : 0xFF000000;
  // Each target pixel stands for 8 x 8 source pixels, half black and half white, so the mean is
  // 127.5; picking a single one would give 0 or 255.
  Bitmap small(4, 4);
  Canvas(small).DrawImage(checker, {0, 0, 4, 4}, {0, 0, 4, 4});
  EXPECT_NEAR(Red(small.color(1, 2)), 128, 12);  // a high-quality shrink averages, it does not pick
}

TEST(CanvasImageTest, PngRoundTripKeepsStraightColours) {
  Bitmap bitmap(3, 2);
  Canvas g(bitmap);
  g.Clear(0xFF102030);
  g.FillRect({1, 0, 1, 1}, Brush::Solid(0x00000000));
  // Index 2 is pixel (2, 0). It is written directly because a fill would blend with the opaque
  // background and leave no partial alpha to convert on the way to the PNG and back.
  bitmap.data()[2] = Premultiply(0x80FF8000);
  const auto path = std::filesystem::temp_directory_path() / "canvas_roundtrip.png";
  ASSERT_TRUE(bitmap.WritePng(path));
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Removed before the assertions below, so a failed decode leaves no file behind.
  std::filesystem::remove(path);
  const auto decoded = Bitmap::DecodePng(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  ASSERT_TRUE(decoded);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(decoded->pixel(x, y), bitmap.pixel(x, y)) << x << "," << y;

  const uint8_t junk[] = {1, 2, 3, 4};
  EXPECT_FALSE(Bitmap::DecodePng(junk, sizeof junk));
}

class CanvasTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A file that cannot be opened yields an empty string, and the fatal assertion below then
    // keeps the test body from running.
    std::ifstream in(QV_TEST_FONT, std::ios::binary);
    font.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(font.empty());
    ASSERT_TRUE(fonts.AddMemoryFont("Face", reinterpret_cast<const uint8_t*>(font.data()), font.size()));
  }
  // The collection keeps using these bytes, so they must not change after SetUp. Declared before
  // the collection, they are destroyed after it.
  std::string font;
  FontCollection fonts;
};

TEST_F(CanvasTextTest, AlignmentInTheLayoutRectangle) {
  // Spans x = 20 to 220 and y = 10 to 50, so its centre is (120, 30). The slack in the checks
  // allows for the blank space around the glyphs.
  const RectF box{20, 10, 200, 40};
  struct Case {
    Align h, v;
  } cases[] = {{Align::Near, Align::Near}, {Align::Center, Align::Center}, {Align::Far, Align::Near}};
  for (const auto& c : cases) {
    Bitmap bitmap(240, 60);
    const PixelBounds ink = Canvas(bitmap).DrawString(L"Abc 123", fonts, "Face", 16, box, {c.h, c.v}, 0xFFFFFFFF);
    ASSERT_FALSE(ink.empty());
    EXPECT_GE(ink.left, 20);
    EXPECT_LE(ink.right, 220);
    if (c.h == Align::Near) {
      EXPECT_LE(ink.left, 23);
    }
    if (c.h == Align::Far) {
      EXPECT_GE(ink.right, 216);
    }
    if (c.h == Align::Center) {
      EXPECT_NEAR((ink.left + ink.right) / 2.0, 120.0, 3.0);
    }
    if (c.v == Align::Center) {
      EXPECT_NEAR((ink.top + ink.bottom) / 2.0, 30.0, 4.0);
    }
    if (c.v == Align::Near) {
      EXPECT_LE(ink.top, 16);
    }
  }
}

TEST_F(CanvasTextTest, LineBreaksWrappingAndClipping) {
  Bitmap one(300, 100), two(300, 100), wrapped(300, 100), clipped(300, 100);
  const PixelBounds a = Canvas(one).DrawString(L"Line", fonts, "Face", 16, 10, 10, 0xFFFFFFFF);
  const PixelBounds b = Canvas(two).DrawString(L"Line\nLine", fonts, "Face", 16, 10, 10, 0xFFFFFFFF);
  EXPECT_EQ(a.left, b.left);
  EXPECT_GT(b.bottom - a.bottom, 14);  // a second line one line height lower

  const PixelBounds w =
      Canvas(wrapped).DrawString(L"word word word word word", fonts, "Face", 16, {10, 10, 90, 80}, {}, 0xFFFFFFFF);
  EXPECT_LE(w.right, 100);
  EXPECT_GT(w.bottom - w.top, 30);  // wrapped onto several lines

  // The em size of 32 is far larger than the box, so the ink must be cut at y = 10 and 22 and at x
  // = 50.
  const PixelBounds c = Canvas(clipped).DrawString(L"Clipped text", fonts, "Face", 32, {10, 10, 40, 12}, {}, 0xFFFFFFFF);
  EXPECT_GE(c.top, 10);
  EXPECT_LE(c.bottom, 22);
  EXPECT_LE(c.right, 50);

  // An unknown family draws nothing and returns empty bounds.
  Bitmap none(50, 50);
  EXPECT_TRUE(Canvas(none).DrawString(L"x", fonts, "Missing", 16, 0, 0, 0xFFFFFFFF).empty());
}

TEST_F(CanvasTextTest, TextScalesWithTheCanvas) {
  Bitmap small(400, 100), large(400, 100);
  const PixelBounds a = Canvas(small).DrawString(L"Scale", fonts, "Face", 14, 10, 10, 0xFFFFFFFF);
  Canvas g(large);
  g.SetScale(2.0f);
  // Position and em size both double, to size 28 at (20, 20). The bounds are whole device pixels
  // of newly rasterised glyphs, so they double only approximately.
  const PixelBounds b = g.DrawString(L"Scale", fonts, "Face", 14, 10, 10, 0xFFFFFFFF);
  EXPECT_NEAR(double(b.right - b.left), 2.0 * (a.right - a.left), 3.0);
  EXPECT_NEAR(b.left, 2 * a.left, 2);
}

}  // namespace
}  // namespace canvas
