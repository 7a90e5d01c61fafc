// The random streams, the fast square root and the small value types.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "tree/TreeMath.h"
#include "tree/TreeRandom.h"

namespace {

TEST(TreeRandom, SharedStreamGivesTheKnownValuesForTheDefaultSeed) {
  Random::SetInteger(1200);
  EXPECT_FLOAT_EQ(Random::NextShared(), 0.63147515f);
  EXPECT_FLOAT_EQ(Random::NextShared(), 0.69368678f);
  EXPECT_FLOAT_EQ(Random::NextShared(), 0.27811801f);
}

TEST(TreeRandom, SeedingTakes128RawStepsOfTheMinimalStandardSequence) {
  // The expected state is worked out here with the plain modulo form. The 64-bit type is needed,
  // because a state near 2147483647 times 16807 is about 3.6e13. The first two values, 16807 and
  // its square 282475249, are still below the modulus and so come out unreduced.
  Random::SetInteger(1);
  int64_t s = 1;
  for (int i = 0; i < 128; ++i) {
    s = (s * 16807) % 2147483647;
    if (i == 0) {
      EXPECT_EQ(s, 16807);
    } else if (i == 1) {
      EXPECT_EQ(s, 282475249);
    }
  }
  EXPECT_EQ(Random::StateInteger(), s);
  const float first = Random::NextShared();
  EXPECT_GT(first, 0.0f);
  EXPECT_LE(first, 1.0f);
  Random::SetInteger(1);
  EXPECT_EQ(Random::NextShared(), first);
}

TEST(TreeRandom, EveryNextAdvancesTwoRawSteps) {
  CRandom random;
  Random::SetInteger(1200);
  const int32_t before = Random::StateInteger();
  // An empty range fixes the result at 3, yet the draw must still move the shared state, which is
  // what the check below measures.
  EXPECT_EQ(random.Uniform(3.0f, 3.0f), 3.0f);
  // Two Schrage steps from the state before.
  int64_t s = before;
  for (int i = 0; i < 2; ++i) s = (s * 16807) % 2147483647;
  EXPECT_EQ(Random::StateInteger(), s);
}

TEST(TreeRandom, ReseedBelowTwoIsTheStreamOfOne) {
  CRandom random;
  std::vector<float> reference;
  random.Reseed(1);
  for (int i = 0; i < 5; ++i) reference.push_back(random.Uniform(0, 1));
  for (int seed : {0, -5, -2147483647}) {
    random.Reseed(seed);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(random.Uniform(0, 1), reference[i]) << seed;
  }
}

TEST(TreeRandom, ClockReseedNeverThrowsAndUsesTheClock) {
  // Static storage lets the lambda read the time without a capture.
  static int64_t now = 0;
  CRandom::SetClock([] { return now; });
  CRandom random;
  for (int64_t t : {int64_t{1}, int64_t{12345}, int64_t{1700000000}}) {
    now = t;
    EXPECT_NO_THROW(random.Reseed(-1));
    EXPECT_GT(Random::State(), 0.0);
  }
  // The clock is shared by the class, so it is put back before another test can meet this lambda.
  CRandom::SetClock(nullptr);
}

TEST(TreeRandom, ErrorsOfTheGenerators) {
  Random::ResetState();
  EXPECT_THROW(Random::NextShared(), std::logic_error);
  EXPECT_THROW(Random::Set(0.0), std::logic_error);
  EXPECT_THROW(Random::Set(1.0), std::logic_error);
  Random generator;
  EXPECT_THROW(generator.Combine(generator), std::logic_error);
  // The tests share one stream; seeding it again keeps the reset state from reaching the next
  // test.
  Random::SetInteger(1200);
}

TEST(TreeRandom, NormalDrawsLookNormal) {
  Random::SetInteger(77);
  CRandom random;
  double sum = 0, squares = 0;
  const int n = 4000;
  for (int i = 0; i < n; ++i) {
    const double x = random.Normal();
    sum += x, squares += x * x;
  }
  // With 4000 draws the mean strays by about 1/sqrt(4000) = 0.016 and the mean square by about
  // 0.022, so both margins are more than six times the usual error.
  EXPECT_NEAR(sum / n, 0.0, 0.1);
  EXPECT_NEAR(squares / n, 1.0, 0.15);
  const float t = random.TruncatedNormal(-0.5f, 0.5f);
  EXPECT_LE(std::abs(t), 0.5f);
  Normal normal;
  EXPECT_STREQ(normal.Name(), "Normal");
  EXPECT_FLOAT_EQ(normal.Density(0.0f), 0.3989423f);
  // The true density at 9 is about 1e-18, which a float can hold, so an exact zero shows that the
  // tail is cut off.
  EXPECT_EQ(normal.Density(9.0f), 0.0f);
}

TEST(TreeRandom, LogGammaMatchesFactorials) {
  EXPECT_NEAR(LogGamma(1.0f), 0.0f, 1e-5);
  EXPECT_NEAR(LogGamma(5.0f), std::log(24.0f), 1e-4);
  EXPECT_NEAR(LogGamma(0.5f), std::log(std::sqrt(3.14159265f)), 1e-4);
}

TEST(TreeRandom, FlareStreamFromTheDefaultSeed) {
  TreeSrand(444);
  EXPECT_EQ(TreeRand(), 1488);
  EXPECT_EQ(TreeRand(), 28651);
  EXPECT_EQ(TreeRand(), 23074);
}

TEST(TreeMath, FastSqrtIsTheBitApproximation) {
  EXPECT_EQ(FastSqrt(4.0f), 2.0f);
  // Halving the exponent and mantissa bits together turns 2.0 into 1.5 and 10.0 into 3.25; even
  // powers of two come out exact.
  EXPECT_EQ(FastSqrt(2.0f), 1.5f);
  EXPECT_EQ(FastSqrt(16.0f), 4.0f);
  EXPECT_NEAR(FastSqrt(10.0f), std::sqrt(10.0f), 0.1f);
}

TEST(TreeMath, VectorsTransformsAndRegions) {
  CVec zero(0.0f, 0.0f);
  zero.Normalize();
  EXPECT_EQ(zero[0], 0.0f);
  EXPECT_EQ(zero.Size(), 2);
  // A requested size of 9 is held to five components.
  EXPECT_EQ(CVec(9).Size(), 5);
  EXPECT_FLOAT_EQ(CVec(3.0f, 4.0f).Length(), 5.0f);

  CTransform identity;
  const CVec p = identity.Transform(CVec(1.5f, -2.0f, 7.0f));
  EXPECT_EQ(p[0], 1.5f);
  EXPECT_EQ(p[2], 7.0f);
  CTransform moved;
  moved.SetTranslation(1, 2, 3);
  const CVec q = moved.Transform(CVec(0, 0, 0));
  EXPECT_EQ(q[0], 1.0f);
  EXPECT_EQ(q[1], 2.0f);
  EXPECT_EQ(q[2], 3.0f);

  CRegion region;
  // The first point must replace the empty bounds entirely, leaving minimum and maximum equal.
  region.Extend(CVec(1, 2, 3));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(region.m_cMin[i], region.m_cMax[i]);
  CRegion other;
  other.Extend(CVec(-1, 5, 0));
  region.Union(other);
  EXPECT_EQ(region.m_cMin[0], -1.0f);
  EXPECT_EQ(region.m_cMax[1], 5.0f);

  // Red is in the lowest byte and alpha, full, in the highest. Half green is 127.5, cut to 0x7F.
  EXPECT_EQ(PackColour(1.0f, 0.5f, 0.0f), 0xFF007FFFu);
}

}  // namespace
