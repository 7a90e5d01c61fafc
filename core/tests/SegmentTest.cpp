/*
 * Checks point-to-segment distance and the closest points between two segments or lines. One table
 * of segment pairs serves both ClosestPointsOnSegments and ClosestPointsOnLines, which must agree
 * on it when the latter gets matching settings. Further cases cover what only the line version
 * offers: infinite lines, a chosen tolerance, and parallel segments that do not overlap. The
 * extended form adds the distance, midpoint, difference and a touching flag.
 */
#include "core/Segment.h"

#include <gtest/gtest.h>

namespace {

void ExpectVectorNear(const Vector3& a, const Vector3& b) {
  EXPECT_NEAR(a.x, b.x, 1e-6f);
  EXPECT_NEAR(a.y, b.y, 1e-6f);
  EXPECT_NEAR(a.z, b.z, 1e-6f);
}

TEST(PointSegmentDistance, Regions) {
  // Expected values are squared distances. The point (-3, 4, 0) is nearest to the start, giving 9
  // + 16 = 25; without stopping at the end the line would give only 16.
  const struct {
    Vector3 start, end, point;
    float expected;
  } cases[] = {
      {{0, 0, 0}, {10, 0, 0}, {5, 5, 0}, 25.0f},    // beside the middle
      {{0, 0, 0}, {10, 0, 0}, {-3, 4, 0}, 25.0f},   // before the start
      {{0, 0, 0}, {10, 0, 0}, {13, 0, 4}, 25.0f},   // past the end
      {{2, 2, 2}, {2, 2, 2}, {2, 5, 6}, 25.0f},     // ends coincide
      {{0, 0, 0}, {0, 0, 4}, {0, 0, 2}, 0.0f},      // on the segment
  };
  for (const auto& c : cases)
    EXPECT_NEAR(GetPointSegmentDistanceSquared(c.start, c.end, c.point), c.expected, 1e-4f)
        << c.point.x << "," << c.point.y << "," << c.point.z;
}

struct ClosestCase {
  const char* name;
  Vector3 a0, a1, b0, b1;
  Vector3 onA, onB;
};

// Segments of 0.09 or 0.05 count as points at their first end: in "both degenerate" the answer is
// A's start although its other end is nearer. Parallel segments give the middle of their overlap,
// so 0 to 10 against 8 to 14 overlaps from 8 to 10 and yields 9.
const ClosestCase kSegmentCases[] = {
    {"skew", {0, 0, 0}, {1, 0, 0}, {0.5f, -1, 1}, {0.5f, 1, 1}, {0.5f, 0, 0}, {0.5f, 0, 1}},
    {"both degenerate", {0, 0, 0}, {0.09f, 0, 0}, {5, 5, 5}, {5, 5.09f, 5}, {0, 0, 0}, {5, 5, 5}},
    {"first degenerate", {5, 3, 0}, {5, 3.05f, 0}, {0, 0, 0}, {10, 0, 0}, {5, 3, 0}, {5, 0, 0}},
    {"second degenerate", {0, 0, 0}, {10, 0, 0}, {12, 1, 0}, {12, 1.05f, 0}, {10, 0, 0}, {12, 1, 0}},
    {"crossing", {0, 0, 0}, {10, 0, 0}, {5, -5, 0}, {5, 5, 0}, {5, 0, 0}, {5, 0, 0}},
    {"parallel", {0, 0, 0}, {10, 0, 0}, {2, 1, 0}, {6, 1, 0}, {4, 0, 0}, {4, 1, 0}},
    {"parallel overhanging", {0, 0, 0}, {10, 0, 0}, {8, 1, 0}, {14, 1, 0}, {9, 0, 0}, {9, 1, 0}},
    {"s clamped", {0, 0, 0}, {1, 0, 0}, {3, -1, 0}, {3, 1, 0}, {1, 0, 0}, {3, 0, 0}},
    {"t clamped", {3, -1, 0}, {3, 1, 0}, {0, 0, 0}, {1, 0, 0}, {3, 0, 0}, {1, 0, 0}},
    {"both clamped", {0, 0, 0}, {1, 0, 0}, {3, 2, 0}, {3, 4, 0}, {1, 0, 0}, {3, 2, 0}},
};

TEST(ClosestPointsOnSegments, Table) {
  for (const auto& c : kSegmentCases) {
    SCOPED_TRACE(c.name);
    Vector3 onA, onB;
    ClosestPointsOnSegments(c.a0, c.a1, c.b0, c.b1, &onA, &onB);
    ExpectVectorNear(onA, c.onA);
    ExpectVectorNear(onB, c.onB);
  }
}

// Lets the tables use Vector3 with a function that takes twelve floats and fills plain arrays.
void Lines(const Vector3& a0, const Vector3& a1, const Vector3& b0, const Vector3& b1, bool lines, float tolerance,
           Vector3* onA, Vector3* onB) {
  float pa[3], pb[3];
  ClosestPointsOnLines(a0.x, a0.y, a0.z, a1.x, a1.y, a1.z, b0.x, b0.y, b0.z, b1.x, b1.y, b1.z, lines, tolerance, pa,
                       pb);
  *onA = {pa[0], pa[1], pa[2]};
  *onB = {pb[0], pb[1], pb[2]};
}

TEST(ClosestPointsOnLines, WithSegmentThresholdsMatchesSegmentsOutsideTheParallelEnds) {
  for (const auto& c : kSegmentCases) {
    SCOPED_TRACE(c.name);
    Vector3 onA, onB;
    // A tolerance of 0.1 treats the table's short segments as points, just as the segment version
    // does.
    Lines(c.a0, c.a1, c.b0, c.b1, false, 0.1f, &onA, &onB);
    ExpectVectorNear(onA, c.onA);
    ExpectVectorNear(onB, c.onB);
  }
}

TEST(ClosestPointsOnLines, ToleranceLinesFlagAndParallelEnds) {
  const struct {
    const char* name;
    Vector3 a0, a1, b0, b1;
    // True extends both segments without end. In the first two rows the same input gives x = 3 on
    // A as a line, but x = 1, its end, as a segment.
    bool lines;
    float tolerance;
    Vector3 onA, onB;
  } cases[] = {
      // Infinite lines meet beyond both segments' ends.
      {"lines", {0, 0, 0}, {1, 0, 0}, {3, -1, 1}, {3, 1, 1}, true, 0.01f, {3, 0, 0}, {3, 0, 1}},
      {"segments", {0, 0, 0}, {1, 0, 0}, {3, -1, 1}, {3, 1, 1}, false, 0.01f, {1, 0, 0}, {3, 0, 1}},
      // B wholly before A: A0 and the end of B nearer to it.
      {"parallel before", {0, 0, 0}, {10, 0, 0}, {-6, 1, 0}, {-2, 1, 0}, false, 0.01f, {0, 0, 0}, {-2, 1, 0}},
      // B wholly after A: A1 and the end of B nearer to it.
      {"parallel after", {0, 0, 0}, {10, 0, 0}, {16, 1, 0}, {12, 1, 0}, false, 0.01f, {10, 0, 0}, {12, 1, 0}},
      // A large tolerance makes a 0.5-long segment a point.
      {"tolerance degenerate", {5, 3, 0}, {5, 3.5f, 0}, {0, 0, 0}, {10, 0, 0}, false, 1.0f, {5, 3, 0}, {5, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Vector3 onA, onB;
    Lines(c.a0, c.a1, c.b0, c.b1, c.lines, c.tolerance, &onA, &onB);
    ExpectVectorNear(onA, c.onA);
    ExpectVectorNear(onB, c.onB);
  }
}

TEST(ClosestPointsOnLinesEx, MidpointDifferenceAndTouching) {
  float onA[3], onB[3], mid[3], diff[3];
  // Starts as true so that the false below must have been written by the call.
  bool touching = true;
  const float m = ClosestPointsOnLinesEx(0, 0, 0, 10, 0, 0, 5, -5, 2, 5, 5, 2, false, 0.5f, onA, onB, mid, diff,
                                         &touching);
  // The nearest points are (5, 0, 0) and (5, 0, 2). The result is the plain distance, not its
  // square, and the difference points from A to B.
  EXPECT_NEAR(m, 2.0f, 1e-6f);
  EXPECT_FALSE(touching);
  EXPECT_NEAR(mid[0], 5.0f, 1e-6f);
  EXPECT_NEAR(mid[2], 1.0f, 1e-6f);
  EXPECT_NEAR(diff[2], 2.0f, 1e-6f);

  EXPECT_NEAR(ClosestPointsOnLinesEx(0, 0, 0, 10, 0, 0, 5, -5, 0.1f, 5, 5, 0.1f, false, 0.5f, onA, onB, mid, diff,
                                     &touching),
              0.1f, 1e-6f);
  // With the same 0.5 passed in, a distance of 0.1 counts as touching where 2 did not.
  EXPECT_TRUE(touching);
}

}  // namespace
