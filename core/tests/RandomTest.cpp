/*
 * Pins the random generator to exact values, so a change in its arithmetic shows at once. The
 * functions share one hidden state, which RandomSeed sets and each draw advances, so every test
 * seeds before it draws. The raw sequence is checked first, then the integer and float ranges
 * built on it.
 */
#include <gtest/gtest.h>

#include <climits>

#include "core/Random.h"

namespace {

// Each state is the one before times 16807, modulo 2147483647: 1, 16807, then 16807 * 16807 =
// 282475249.
TEST(RandomTest, MinimalStandardSequenceFromSeedOne) {
  RandomSeed(1);
  EXPECT_EQ(RandomNext(), 16807);
  EXPECT_EQ(RandomNext(), 282475249);
  EXPECT_EQ(RandomNext(), 1622650073);
  // The 10000th value of the minimal standard generator from seed 1.
  RandomSeed(1);
  int32_t v = 0;
  for (int i = 0; i < 10000; ++i) v = RandomNumber();
  EXPECT_EQ(v, 1043618065);
}

TEST(RandomTest, DegenerateSeedsStickAtTheModulus) {
  // These seeds are all multiples of the modulus, so multiplying can never leave them.
  for (int32_t seed : {0, 2147483647, -2147483647}) {
    RandomSeed(seed);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(RandomNext(), 2147483647) << seed;
  }
}

TEST(RandomTest, OtherSeedsStayInsideTheRange) {
  for (int32_t seed : {-1, -5, INT_MIN, 2, 127773, 2147483646}) {
    RandomSeed(seed);
    for (int i = 0; i < 1000; ++i) {
      const int32_t v = RandomNext();
      ASSERT_GE(v, 1) << seed;
      ASSERT_LE(v, 2147483646) << seed;
    }
  }
}

TEST(RandomTest, IntRangeIncludesBothEnds) {
  RandomSeed(12345);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(RandomIntRange(-7, -7), -7);
  bool sawLow = false, sawHigh = false;
  for (int i = 0; i < 2000; ++i) {
    const int32_t v = RandomIntRange(-2, 2);
    ASSERT_GE(v, -2);
    ASSERT_LE(v, 2);
    sawLow |= v == -2;
    sawHigh |= v == 2;
  }
  EXPECT_TRUE(sawLow && sawHigh);
  // The whole 32-bit range has no modulus to take.
  RandomSeed(1);
  // The range holds 2^32 values, a count that wraps to 0 in 32 bits. The first state, 16807, is
  // added to the low end instead.
  EXPECT_EQ(RandomIntRange(INT_MIN, INT_MAX), static_cast<int32_t>(0x80000000u + 16807u));
}

TEST(RandomTest, FloatRangeReachesItsEnds) {
  RandomSeed(739806647);  // the next state is 2147483646, which becomes 2^31 as a float
  EXPECT_FLOAT_EQ(RandomFloatRange(2.0f, 4.0f), 4.0f);
  RandomSeed(1);
  EXPECT_NEAR(RandomFloatRange(0.0f, 1.0f), 16807.0 / 2147483648.0, 1e-9);
}

}  // namespace
