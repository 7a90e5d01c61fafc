/*
 * Pins down angle, sweep and path helpers with tables of inputs and expected results. The loops
 * stream each row's inputs into the expectation, so a failure names its case and the remaining
 * rows still run.
 */
#include "core/Angle.h"

#include <gtest/gtest.h>

namespace {

TEST(AngleDifferenceDeg, Table) {
  const struct {
    float a, b, expected;
  } cases[] = {{10, 350, 20}, {350, 10, 20}, {90, 270, 180}, {0, 0, 0}, {30, 10, 20}, {200, 350, 150}, {300, 100, 160}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(AngleDifferenceDeg(c.a, c.b), c.expected) << c.a << " " << c.b;
}

// 0 points along -y and 90 along +x. Components are floored first: (0.5, 0.5) becomes (0, 0),
// which gives 90, while -0.5 becomes -1 and gives 270.
TEST(VectorToAngleDeg, DirectionsAndFlooring) {
  const struct {
    float dx, dy, expected;
  } cases[] = {{1, 0, 90},     {0, 1, 180},   {-1, 0, 270},  {0, -1, 0},   {0.5f, 0.5f, 90},
               {-0.5f, 0, 270}, {0, 0, 90},   {3, -3, 45},   {-2, 2, 225}};
  for (const auto& c : cases) EXPECT_NEAR(VectorToAngleDeg(c.dx, c.dy), c.expected, 1e-4f) << c.dx << " " << c.dy;
  EXPECT_NEAR(PointsToAngleDeg(10, 10, 10, 20), 180.0f, 1e-4f);
}

// Results are not wrapped: from 10 to 350 the start counts as 370, so halfway is 360.
TEST(InterpolateAngleDeg, TakesTheShorterWay) {
  const struct {
    float from, to, f, expected;
  } cases[] = {{350, 10, 0.5f, 360}, {10, 20, 0.5f, 15}, {10, 350, 1, 350},  {10, 350, 0, 370},
               {10, 350, 0.5f, 360}, {20, 10, 0.5f, 15}, {90, 270, 0.5f, 180}};
  for (const auto& c : cases)
    EXPECT_FLOAT_EQ(InterpolateAngleDeg(c.from, c.to, c.f), c.expected) << c.from << " " << c.to << " " << c.f;
  EXPECT_FLOAT_EQ(LinearInterpolate(2, 6, 0.25f), 3.0f);
}

// 2 means the shorter way increases the angle, 1 that it decreases: 350 to 10 is +20, hence 2.
TEST(RotationDirection, Table) {
  const struct {
    float a, b;
    int expected;
  } cases[] = {{10, 350, 1}, {350, 10, 2}, {90, 100, 2}, {100, 90, 1}, {200, 190, 1}, {190, 200, 2}};
  for (const auto& c : cases) EXPECT_EQ(RotationDirection(c.a, c.b), c.expected) << c.a << " " << c.b;
}

SMovingSphere Sphere(Vector3 last, Vector3 now, float radius) { return {now, last, radius}; }

TEST(SweptSpheresCollide, ParallelPathsAndEarlyOut) {
  // Two radii of 10 reach 20, so a gap of 15 hits and 21 misses.
  const SMovingSphere a = Sphere({0, 0, 0}, {100, 0, 0}, 10);
  EXPECT_TRUE(SweptSpheresCollide(a, Sphere({0, 15, 0}, {100, 15, 0}, 10)));
  EXPECT_FALSE(SweptSpheresCollide(a, Sphere({0, 21, 0}, {100, 21, 0}, 10)));
  // Crossing paths meet in the middle even though neither end is close.
  EXPECT_TRUE(SweptSpheresCollide(a, Sphere({50, -100, 0}, {50, 100, 0}, 1)));
  // Boxes apart on z.
  EXPECT_FALSE(SweptSpheresCollide(a, Sphere({0, 0, 25}, {100, 0, 25}, 10)));
  // The plane test ignores height.
  EXPECT_TRUE(SweptSpheresCollide2D(a, Sphere({0, 0, 25}, {100, 0, 25}, 10)));
  EXPECT_FALSE(SweptSpheresCollide2D(a, Sphere({0, 21, 0}, {100, 21, 0}, 10)));
}

// The cut is at the last dot of the whole path, even one in a folder name.
TEST(GetFileNameWithoutExtension, Table) {
  const struct {
    const char* path;
    const char* expected;
  } cases[] = {{"tree/oak.spt", "tree/oak"}, {"a.b.c", "a.b"}, {".hidden", ""}, {"plain", "plain"},
               {"", ""},                   {"a.b/c", "a"}};
  for (const auto& c : cases) EXPECT_EQ(GetFileNameWithoutExtension(c.path), c.expected) << c.path;
}

}  // namespace
