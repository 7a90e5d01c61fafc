#pragma once
// Comparison of positions and directions to a thousandth of a unit, naming what is compared.
#include <gtest/gtest.h>

#include "core/MathHelpers.h"

namespace actor_test {

inline void ExpectNear(const Vector3& got, const Vector3& want, const char* what, float tolerance = 1e-3f) {
  EXPECT_NEAR(got.x, want.x, tolerance) << what;
  EXPECT_NEAR(got.y, want.y, tolerance) << what;
  EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

}  // namespace actor_test
