/*
 * Pins the small numeric helpers and the ease-out interpolation to worked values, with no state
 * shared between the tests. Beside ordinary inputs they cover the edges: inverted bounds, NaN and
 * infinity, token lists of the wrong length and a duration of zero.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/Utils.h"

namespace {

TEST(UtilsTest, Clamps) {
  EXPECT_EQ(IntClamp(10, 5, 3), 10);  // high below low: the low bound wins
  EXPECT_EQ(IntClamp(0, 5, 3), 3);
  EXPECT_EQ(IntClamp(0, -5, 3), 0);
  EXPECT_EQ(IntMax(-1, 2), 2);
  EXPECT_EQ(IntMin(-1, 2), -1);
  EXPECT_FLOAT_EQ(FloatClamp(2.0f, 0.0f, 1.0f), 1.0f);
  EXPECT_FLOAT_EQ(FloatClamp(-2.0f, 0.0f, 1.0f), 0.0f);
  EXPECT_FLOAT_EQ(ClampQuarterSecond(-0.1f), 0.0f);
  EXPECT_FLOAT_EQ(ClampQuarterSecond(0.1f), 0.1f);
  EXPECT_FLOAT_EQ(ClampQuarterSecond(3.0f), 0.25f);
}

// From the top byte down the packed order is alpha, red, green, blue. Channels are held to 0..1,
// scaled by 255 and rounded: 0.5 gives 127.5 and packs as 0x80, 0.002 gives 0.51 and packs as 1,
// 0.001 gives 0.255 and packs as 0. NaN packs as 0.
TEST(UtilsTest, PackFloatColor) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    SFloatColor color;
    uint32_t packed;
  } cases[] = {
      {{1.0f, 0.5f, 0.0f, 1.0f}, 0xFFFF8000u},
      {{2.0f, -1.0f, nan, 0.5f}, 0x80FF0000u},
      {{0.0f, 0.0f, 0.0f, 0.0f}, 0x00000000u},
      {{0.999f, 0.001f, 0.002f, 1.0f}, 0xFFFF0001u},
  };
  for (const auto& c : cases) EXPECT_EQ(PackFloatColor(c.color), c.packed) << std::hex << c.packed;
}

// A list of the wrong length is replaced as a whole, by white or by the origin; a malformed token
// in a list of the right length zeroes just its own component.
TEST(UtilsTest, TokenConversionsNeedTheExactCount) {
  const SFloatColor c = TokensToColor({"0.5", "0.25", "1", "0"});
  EXPECT_FLOAT_EQ(c.r, 0.5f);
  EXPECT_FLOAT_EQ(c.g, 0.25f);
  EXPECT_FLOAT_EQ(c.a, 0.0f);
  const SFloatColor white = TokensToColor({"0", "0", "0"});
  EXPECT_FLOAT_EQ(white.r + white.g + white.b + white.a, 4.0f);
  const SFloatVector3 v = TokensToVector3({"1", "-2.5", "x"});
  EXPECT_FLOAT_EQ(v.y, -2.5f);
  EXPECT_FLOAT_EQ(v.z, 0.0f);
  const SFloatVector3 origin = TokensToVector3({"1", "2", "3", "4"});
  EXPECT_FLOAT_EQ(origin.x, 0.0f);
}

// Cells are 50 units wide and the quotient truncates towards zero: -99 / 50 = -1.98 lands in cell
// -1.
TEST(UtilsTest, GridAndDistance) {
  EXPECT_EQ(GridToWorld({3, -2}), (std::pair<float, float>{150.0f, -100.0f}));
  EXPECT_EQ(WorldToGrid({149.9f, -99.0f}), (std::pair<int32_t, int32_t>{2, -1}));
  // Coordinates from outside (packets, map files) may be anything; the cell stays defined.
  const float kInf = std::numeric_limits<float>::infinity();
  // 107374182400 / 50 is exactly 2^31, one more than int32_t holds, so the cell must saturate.
  const struct {
    float world;
    int32_t cell;
  } extremes[] = {{1e20f, INT32_MAX},       {-1e20f, INT32_MIN}, {kInf, INT32_MAX},
                  {-kInf, INT32_MIN},       {std::nanf(""), 0},  {-49.9f, 0},
                  {107374182400.0f, INT32_MAX}, {-107374182400.0f, INT32_MIN}, {1e9f, 20000000}};
  for (const auto& c : extremes) {
    EXPECT_EQ(WorldToGrid({c.world, c.world}), (std::pair<int32_t, int32_t>{c.cell, c.cell})) << c.world;
  }
  // The offsets are cut to 3 and 4 before the root is taken, hence exactly 5.
  EXPECT_FLOAT_EQ(TruncatedDistance({3.9f, 4.9f}, {0.0f, 0.0f}), 5.0f);
}

TEST(EaseOutInterpolationTest, SpeedFallsToZeroOverTheDuration) {
  CEaseOutInterpolation ease;
  ASSERT_TRUE(ease.Setup(0.0f, 10.0f, 1.0f));
  EXPECT_TRUE(ease.IsRunning());
  ease.Step(0.5f);
  EXPECT_FLOAT_EQ(ease.GetValue(), 5.0f);
  EXPECT_FLOAT_EQ(ease.GetStepChange(), 5.0f);
  ease.Step(0.5f);
  EXPECT_FALSE(ease.IsRunning());
  // A finished run reads 0, not the 10 given to Setup.
  EXPECT_FLOAT_EQ(ease.GetValue(), 0.0f);
  EXPECT_FLOAT_EQ(ease.GetStepChange(), 0.0f);
}

TEST(EaseOutInterpolationTest, ZeroDurationBecomesOneHundredthOfASecond) {
  CEaseOutInterpolation ease;
  ease.Setup(0.0f, 1.0f, 0.0f);
  EXPECT_TRUE(ease.IsRunning());
  ease.Step(0.005f);
  EXPECT_TRUE(ease.IsRunning());
  ease.Step(0.005f);
  EXPECT_FALSE(ease.IsRunning());
  ease.Reset();
  EXPECT_FLOAT_EQ(ease.GetValue(), 0.0f);
}

}  // namespace
