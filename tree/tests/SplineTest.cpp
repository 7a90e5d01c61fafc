// Spline text, evaluation, tables, sampling and the process-wide cache.
#include <gtest/gtest.h>

#include "tree/BezierSpline.h"
#include "tree/TreeRandom.h"
#include "tree/tests/SampleTrees.h"

namespace {

// The spline cache is shared by the whole process, so a text parsed in one test would still be
// there in the next. Emptying it before each test is what lets the cache test expect exact sizes
// of 1 and 0.
class SplineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearSplineCache();
    CRandom random;
    random.Reseed(1200);
  }
};

TEST_F(SplineTest, DefaultFrondProfileParses) {
  BezierSpline s;
  s.Parse(
      "BezierSpline 0.0 1.0 0.0 { 3 0 0.00138887 0.337009 0.941501 0.132767 0.493215 0.998903 1 0.00102074 0.23702 1 "
      "-6.24607e-008 0.307222 -0.951638 0.126974 }");
  ASSERT_EQ(s.m_vPoints.size(), 3u);
  EXPECT_FLOAT_EQ(s.m_vPoints[1][0], 0.493215f);
  EXPECT_FLOAT_EQ(s.m_vPoints[2][1], -6.24607e-008f);
  // P0, then three handles per segment.
  EXPECT_EQ(s.m_vHandles.size(), 7u);
  // Each point takes five numbers, and the third and fourth form its direction: for the first
  // point 0.337009² + 0.941501² is about 0.1136 + 0.8864 = 1.0, hence a tangent of length one.
  EXPECT_NEAR(s.m_vTangents[0].Length(), 1.0f, 1e-6f);
  EXPECT_FLOAT_EQ(s.Evaluate(1.0f)[1], s.m_vPoints[2][1]);
  EXPECT_FLOAT_EQ(s.Evaluate(0.0f)[0], 0.0f);
}

TEST_F(SplineTest, BadTextLeavesAnEmptySplineThatDrawsNothing) {
  struct Case {
    const char* text;
    size_t points;
  } cases[] = {
      {"Spline 0 1 0 { 2 0 0 1 0 1 1 1 1 0 1 }", 0},
      {"BezierSpline 0 1 0 ( 2 0 0 1 0 1 1 1 1 0 1 }", 0},
      // Counts beyond the numbers that follow stop at the end of the text.
      {"BezierSpline 0 1 0 { 9 0 0 1 0 1 1 1 1 0 1", 2},
      {"", 0},
  };
  for (const Case& c : cases) {
    BezierSpline s;
    s.FromText(c.text);
    EXPECT_EQ(s.m_vPoints.size(), c.points) << c.text;
    if (c.points == 0) {
      // An empty spline must return 0 without touching the random state, or an absent curve would
      // shift the later draws of a tree.
      const int32_t before = Random::StateInteger();
      EXPECT_EQ(s.Sample(0.5f), 0.0f);
      EXPECT_EQ(s.SampleVariation(0.5f), 0.0f);
      EXPECT_EQ(Random::StateInteger(), before);
    }
  }
  BezierSpline longToken;
  longToken.Parse("BezierSpline " + std::string(5000, '1') + " 1 0 { 0 }");
  EXPECT_TRUE(longToken.m_vPoints.empty());
}

TEST_F(SplineTest, IdenticalTextsParseOnceThroughTheCache) {
  const std::string text = CurveText(0, 2, 0.1f, {{0, 0}, {0.5f, 1}, {1, 0.2f}});
  BezierSpline a, b;
  a.FromText(text);
  b.FromText(text);
  EXPECT_EQ(SplineCacheSize(), 1u);
  EXPECT_EQ(a, b);
  // An equal copy from the cache has to bring the sampled table along, not just the points.
  EXPECT_EQ(b.m_vTable.size(), 500u);
  ClearSplineCache();
  EXPECT_EQ(SplineCacheSize(), 0u);
}

TEST_F(SplineTest, SinglePointTableIsZeroBetweenItsEnds) {
  BezierSpline s;
  s.FromText("BezierSpline 0 1 0 { 1 0.3 0.8 1 0 1 }");
  ASSERT_EQ(s.m_vTable.size(), 500u);
  EXPECT_EQ(s.m_vTable[0][1], 0.8f);
  EXPECT_EQ(s.m_vTable[499][1], 0.8f);
  // With one point only entries 0 and 499 get its height; the 498 entries between them stay 0.
  for (int k = 1; k < 499; ++k) ASSERT_EQ(s.m_vTable[k][1], 0.0f) << k;
}

TEST_F(SplineTest, SamplesReadTheTableAndDrawOnce) {
  BezierSpline s;
  s.FromText(CurveText(0, 1, 0, {{0, 0}, {1, 1}}));
  // Position 0.5 falls at 0.5 x 499 = 249.5, so the sample has to lie between entries 249 and 250.
  const float y249 = s.m_vTable[249][1], y250 = s.m_vTable[250][1];
  const int32_t before = Random::StateInteger();
  EXPECT_EQ(s.Sample(1.0f), s.m_vTable[499][1]);
  const float mid = s.Sample(0.5f);
  EXPECT_GE(mid, std::min(y249, y250));
  EXPECT_LE(mid, std::max(y249, y250));
  EXPECT_NE(Random::StateInteger(), before);
  // Outside [0, 1] the ends are used.
  EXPECT_EQ(s.Sample(7.0f), s.m_vTable[499][1]);
  EXPECT_EQ(s.Sample(-3.0f), s.m_vTable[0][1]);
}

TEST_F(SplineTest, VarianceStaysWithinItsHalfWidth) {
  BezierSpline s;
  s.FromText(FlatCurve(0, 1, 0.2f, 0.5f));
  // Dividing by 199 makes the 200 steps cover 0 to 1 with both ends included. The curve is flat at
  // 0.5 with variance 0.2, so samples stay in 0.3 to 0.7.
  for (int i = 0; i < 200; ++i) {
    const float v = s.Sample(static_cast<float>(i) / 199.0f);
    ASSERT_GE(v, 0.3f - 1e-5f);
    ASSERT_LE(v, 0.7f + 1e-5f);
    const float d = s.SampleVariation(0.5f);
    ASSERT_LE(std::abs(d), 0.2f * 0.5f + 1e-6f);
  }
}

}  // namespace
