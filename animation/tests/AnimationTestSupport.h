#pragma once
// Values and checks shared by the transform and pose tests.
#include <gtest/gtest.h>

namespace animation::fixture {

// cos 45°: the w and axis component of a quarter turn.
inline constexpr float Half = 0.70710677f;
// A quarter turn about Z as a quaternion (x, y, z, w).
inline constexpr float RotateZ90[4] = {0, 0, Half, Half};

inline void ExpectNear(const float* a, const float* b, int n, float tolerance = 1e-5f) {
  for (int i = 0; i < n; ++i) EXPECT_NEAR(a[i], b[i], tolerance) << "component " << i;
}

}  // namespace animation::fixture
