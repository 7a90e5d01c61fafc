/*
 * Checks the conversions that keep odd numbers from causing undefined casts or endless loops.
 * Doubles and 64-bit integers are brought into the 32-bit range, and angles into one turn. Tables
 * cover values on both sides of each limit, the infinities and NaN.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "core/SafeNumbers.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(SafeNumbers, SaturateToInt32TruncatesInsideAndClampsOutside) {
  // The fraction is cut towards zero, so -2.9 gives -2. NaN has no nearest end and gives 0.
  const struct {
    double value;
    int32_t expected;
  } cases[] = {
      {0.0, 0},
      {2.9, 2},
      {-2.9, -2},
      {-0.5, 0},
      {2147483646.5, 2147483646},
      {2147483647.0, INT32_MAX},
      {2147483648.0, INT32_MAX},  // float(INT32_MAX) rounds up to this
      {3e9, INT32_MAX},
      {1e30, INT32_MAX},
      {kInf, INT32_MAX},
      {-2147483648.0, INT32_MIN},
      {-2147483648.9, INT32_MIN},
      {-1e30, INT32_MIN},
      {-kInf, INT32_MIN},
      {kNaN, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(SaturateToInt32(c.value), c.expected) << c.value;
}

TEST(SafeNumbers, ClampToInt32) {
  // The difference is taken in 64 bits, where it is 4294967295; in 32 bits the subtraction itself
  // would overflow.
  EXPECT_EQ(ClampToInt32(int64_t(INT32_MAX) - INT32_MIN), INT32_MAX);
  EXPECT_EQ(ClampToInt32(int64_t(INT32_MIN) - INT32_MAX), INT32_MIN);
  EXPECT_EQ(ClampToInt32(-5), -5);
}

TEST(SafeNumbers, NormalizeDegreesNeedsNoLoopForAnySize) {
  const struct {
    float degrees;
    float expected;
  } cases[] = {
      {0.0f, 0.0f},
      {359.5f, 359.5f},
      {360.0f, 0.0f},
      {540.0f, 180.0f},
      {-90.0f, 270.0f},
      {-720.0f, 0.0f},
      {-1e-6f, 0.0f},   // a whole turn added to it rounds to 360, which is 0 again
      {1e10f, 280.0f},  // 1e10 is 27777777 turns and 280 degrees, exactly so as a float
      {3.4e38f, std::fmod(3.4e38f, 360.0f)},
      {std::numeric_limits<float>::infinity(), 0.0f},
      {-std::numeric_limits<float>::infinity(), 0.0f},
      {std::numeric_limits<float>::quiet_NaN(), 0.0f},
  };
  for (const auto& c : cases) {
    const float r = NormalizeDegrees(c.degrees);
    EXPECT_FLOAT_EQ(r, c.expected) << c.degrees;
    // The float comparison allows a small error, so the half-open range is checked separately: 0
    // is allowed, 360 is not.
    EXPECT_GE(r, 0.0f) << c.degrees;
    EXPECT_LT(r, 360.0f) << c.degrees;
  }
}

}  // namespace
