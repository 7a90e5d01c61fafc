#include "core/MathHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <limits>
#include <random>

namespace {

constexpr float kTolerance = 1e-6f;
constexpr float kPiF = 3.14159265358979f;

void ExpectMatrixNear(const Matrix4& a, const Matrix4& b, float tolerance) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(a.m[r][c], b.m[r][c], tolerance) << "element [" << r << "][" << c << "]";
}

void ExpectVectorNear(const Vector3& a, const Vector3& b, float tolerance) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}

Vector3 Transform(const Vector3& v, const Matrix4& m) {
  const Vector4 r = Vector4Transform({v.x, v.y, v.z, 0.0f}, m);
  return {r.x, r.y, r.z};
}

Matrix4 RotationX(float a) {
  Matrix4 m = Matrix4Identity();
  m.m[1][1] = std::cos(a), m.m[1][2] = std::sin(a);
  m.m[2][1] = -std::sin(a), m.m[2][2] = std::cos(a);
  return m;
}
Matrix4 RotationY(float a) {
  Matrix4 m = Matrix4Identity();
  m.m[0][0] = std::cos(a), m.m[0][2] = -std::sin(a);
  m.m[2][0] = std::sin(a), m.m[2][2] = std::cos(a);
  return m;
}
Matrix4 RotationZ(float a) {
  Matrix4 m = Matrix4Identity();
  m.m[0][0] = std::cos(a), m.m[0][1] = std::sin(a);
  m.m[1][0] = -std::sin(a), m.m[1][1] = std::cos(a);
  return m;
}

// Row vectors: a point goes through the left matrix first. Moving then doubling doubles the move; doubling
// then moving does not, and a full product is exact in whole numbers.
TEST(MatrixProduct, LeftMatrixActsFirst) {
  Matrix4 move = Matrix4Identity(), twice = Matrix4Identity();
  move.m[3][0] = 1.0f, move.m[3][1] = 2.0f, move.m[3][2] = 3.0f;
  twice.m[0][0] = twice.m[1][1] = twice.m[2][2] = 2.0f;
  const Vector3 moved = Vector3TransformCoord({1, 1, 1}, Matrix4Multiply(move, twice));
  EXPECT_EQ(moved.x, 4.0f);
  EXPECT_EQ(moved.y, 6.0f);
  EXPECT_EQ(moved.z, 8.0f);
  const Vector3 doubled = Vector3TransformCoord({1, 1, 1}, Matrix4Multiply(twice, move));
  EXPECT_EQ(doubled.x, 3.0f);
  EXPECT_EQ(doubled.y, 4.0f);
  EXPECT_EQ(doubled.z, 5.0f);
  Matrix4 a, b;
  for (int i = 0; i < 16; ++i) {
    a.m[i / 4][i % 4] = float(i + 1);
    b.m[i / 4][i % 4] = float(16 - i) * (i % 3 == 0 ? -1.0f : 1.0f);
  }
  const Matrix4 p = Matrix4Multiply(a, b);
  // Row 1 of a is 5 6 7 8; column 2 of b is 14 -10 6 2.
  EXPECT_EQ(p.m[1][2], 70.0f - 60.0f + 42.0f + 16.0f);
  // Row 3 of a is 13 14 15 16; column 1 of b is 15 11 -7 3.
  EXPECT_EQ(p.m[3][1], 195.0f + 154.0f - 105.0f + 48.0f);
}

TEST(MatrixInverse, IdentityAndSingular) {
  Vector4 det;
  ExpectMatrixNear(Matrix4Inverse(Matrix4Identity(), &det), Matrix4Identity(), 0.0f);
  EXPECT_EQ(det.x, 1.0f);
  EXPECT_EQ(det.w, 1.0f);

  Matrix4 zeroRow = Matrix4Identity();
  zeroRow.m[2][2] = 0.0f;
  Matrix4Inverse(zeroRow, &det);
  EXPECT_EQ(det.x, 0.0f);
  EXPECT_EQ(det.y, 0.0f);
  EXPECT_EQ(det.z, 0.0f);
  EXPECT_EQ(det.w, 0.0f);
}

TEST(MatrixInverse, ProductWithInverseIsIdentityAndDetIsReported) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> value(-2.0f, 2.0f);
  for (int round = 0; round < 50; ++round) {
    Matrix4 m;
    for (auto& row : m.m)
      for (float& e : row) e = value(rng);
    Vector4 det;
    const Matrix4 inverse = Matrix4Inverse(m, &det);
    if (std::fabs(det.x) < 0.05f) continue;
    ExpectMatrixNear(Matrix4Multiply(m, inverse), Matrix4Identity(), 1e-4f);
    // det of a diagonal scaling by 2 is 16; scaling m scales det by the same factor.
    Matrix4 doubled = m;
    for (auto& row : doubled.m)
      for (float& e : row) e *= 2.0f;
    Vector4 det2;
    Matrix4Inverse(doubled, &det2);
    EXPECT_NEAR(det2.z, det.x * 16.0f, 1e-3f * std::fabs(det2.z) + 1e-5f);
  }
  // A translation's inverse moves back.
  Matrix4 t = Matrix4Identity();
  t.m[3][0] = 3.0f, t.m[3][1] = -4.0f, t.m[3][2] = 5.0f;
  ExpectVectorNear(Vector3TransformCoord({3.0f, -4.0f, 5.0f}, Matrix4Inverse(t)), {0, 0, 0}, kTolerance);
}

TEST(MatrixRotation, YawPitchRollAppliesRollThenPitchThenYaw) {
  const Matrix4 yaw90 = MatrixRotationYawPitchRoll({0.0f, kPiF / 2, 0.0f});
  ExpectVectorNear(Transform({1, 0, 0}, yaw90), {0, 0, -1}, kTolerance);
  ExpectVectorNear(Transform({0, 0, 1}, yaw90), {1, 0, 0}, kTolerance);

  const struct {
    float pitch, yaw, roll;
  } cases[] = {{0.3f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.2f}, {0.4f, -2.1f, 1.3f}, {3.0f, 7.0f, -5.5f}};
  for (const auto& c : cases) {
    const Matrix4 expected = Matrix4Multiply(Matrix4Multiply(RotationZ(c.roll), RotationX(c.pitch)), RotationY(c.yaw));
    ExpectMatrixNear(MatrixRotationYawPitchRoll({c.pitch, c.yaw, c.roll}), expected, 2e-6f);
  }
}

TEST(MatrixRotation, AxisAndQuaternionAgree) {
  const Vector3 axis{1.0f, 2.0f, -2.0f};  // length 3: normalised inside
  const float angle = 0.7f;
  const Matrix4 byAxis = MatrixRotationAxis(axis, angle);
  const float s = std::sin(angle / 2);
  const Matrix4 byQuaternion =
      MatrixRotationQuaternion({s * 1.0f / 3, s * 2.0f / 3, s * -2.0f / 3, std::cos(angle / 2)});
  ExpectMatrixNear(byAxis, byQuaternion, 2e-6f);
  // The axis itself stays put; a quarter turn about z takes x to y.
  ExpectVectorNear(Transform({1.0f / 3, 2.0f / 3, -2.0f / 3}, byAxis), {1.0f / 3, 2.0f / 3, -2.0f / 3}, 2e-6f);
  ExpectVectorNear(Transform({1, 0, 0}, MatrixRotationAxis({0, 0, 5}, kPiF / 2)), {0, 1, 0}, kTolerance);
  ExpectMatrixNear(MatrixRotationAxis({0, 0, 1}, 1.1f), RotationZ(1.1f), 2e-6f);

  // A zero axis leaves only the cosine on the diagonal; an infinite one gives NaN.
  const Matrix4 zero = MatrixRotationAxis({0, 0, 0}, 0.5f);
  EXPECT_NEAR(zero.m[0][1], 0.0f, 0.0f);
  EXPECT_NEAR(zero.m[1][1], std::cos(0.5f), kTolerance);
  EXPECT_TRUE(std::isnan(MatrixRotationAxis({INFINITY, 0, 0}, 0.5f).m[0][0]));
}

TEST(MatrixView, LookToFromEyeTowardsTargetIsRightHanded) {
  const Vector3 eye{0.0f, -10.0f, 5.0f};
  const Vector3 target{0.0f, 0.0f, 5.0f};
  const Matrix4 view = MatrixLookTo(eye, eye - target, {0, 0, 1});
  // The target lies straight ahead on -z; the eye sits at the origin; +x of the world is to the right.
  ExpectVectorNear(Vector3TransformCoord(target, view), {0, 0, -10}, 1e-5f);
  ExpectVectorNear(Vector3TransformCoord(eye, view), {0, 0, 0}, 1e-5f);
  ExpectVectorNear(Vector3TransformCoord({1.0f, 0.0f, 5.0f}, view), {1, 0, -10}, 1e-5f);
  ExpectVectorNear(Vector3TransformCoord({0.0f, 0.0f, 6.0f}, view), {0, 1, -10}, 1e-5f);
}

Matrix4 PerspectiveRH(float fovY, float widthOverHeight, float zn, float zf) {
  const float h = 1.0f / std::tan(fovY / 2);
  Matrix4 m;
  m.m[0][0] = h / widthOverHeight;
  m.m[1][1] = h;
  m.m[2][2] = zf / (zn - zf);
  m.m[2][3] = -1.0f;
  m.m[3][2] = zn * zf / (zn - zf);
  return m;
}

TEST(MatrixView, ProjectAndUnproject) {
  const SViewport viewport{10.0f, 20.0f, 800.0f, 600.0f, 0.0f, 1.0f};
  const Matrix4 projection = PerspectiveRH(1.0f, 800.0f / 600.0f, 1.0f, 100.0f);
  const Matrix4 view = MatrixLookTo({0, -10, 0}, {0, -1, 0}, {0, 0, 1});
  Matrix4 world = Matrix4Identity();
  world.m[3][0] = 1.0f;

  // The point straight ahead lands on the viewport's centre; a point on the near plane has depth 0.
  const Vector3 centre = Vector3Project({-1.0f, 20.0f, 0.0f}, viewport, projection, view, world);
  EXPECT_NEAR(centre.x, 410.0f, 1e-3f);
  EXPECT_NEAR(centre.y, 320.0f, 1e-3f);
  EXPECT_NEAR(Vector3Project({-1.0f, -9.0f, 0.0f}, viewport, projection, view, world).z, 0.0f, 1e-5f);
  // Up on the screen is +z in the world, and y grows downwards on the screen.
  EXPECT_LT(Vector3Project({-1.0f, 20.0f, 3.0f}, viewport, projection, view, world).y, 320.0f);

  const Vector3 points[] = {{2.0f, 5.0f, 1.0f}, {-3.0f, 40.0f, -2.0f}, {0.5f, 0.0f, 0.25f}};
  for (const Vector3& p : points) {
    const Vector3 screen = Vector3Project(p, viewport, projection, view, world);
    ExpectVectorNear(Vector3Unproject(screen, viewport, projection, view, world), p, 1e-3f);
  }
}

TEST(ScalarSinCos, MatchesTheLibraryOverSeveralTurns) {
  EXPECT_NEAR(ScalarSin(kPiF / 2), 1.0f, kTolerance);
  EXPECT_NEAR(ScalarCos(kPiF), -1.0f, kTolerance);
  EXPECT_NEAR(ScalarCos(0.0f), 1.0f, 0.0f);
  for (float a = -20.0f; a <= 20.0f; a += 0.01f) {
    float s, c, vs, vc;
    ScalarSinCos(a, &s, &c);
    VectorSinCos(a, &vs, &vc);
    EXPECT_NEAR(s, std::sin(static_cast<double>(a)), 2e-6) << a;
    EXPECT_NEAR(c, std::cos(static_cast<double>(a)), 2e-6) << a;
    EXPECT_NEAR(vs, s, 2e-6) << a;
    EXPECT_NEAR(vc, c, 2e-6) << a;
  }
}

// An angle a file, a script or a server gives may be any float: far out, where a float's unit is larger
// than a turn, the sine and the cosine still lie within -1..1 and make a unit vector, so no rotation built
// from them runs to infinity.
TEST(ScalarSinCos, EveryFiniteAngleGivesAUnitVector) {
  const float angles[] = {1e7f, -4e8f, 1e10f, 3.3e15f, -1e20f, 1e30f, std::numeric_limits<float>::max(),
                          std::numeric_limits<float>::lowest()};
  for (float a : angles) {
    float s, c, vs, vc;
    ScalarSinCos(a, &s, &c);
    VectorSinCos(a, &vs, &vc);
    for (float v : {s, c, vs, vc}) {
      EXPECT_TRUE(std::isfinite(v)) << a;
      EXPECT_LE(std::fabs(v), 1.0f + 1e-6f) << a;
    }
    EXPECT_NEAR(s * s + c * c, 1.0f, 1e-5f) << a;
    EXPECT_NEAR(vs * vs + vc * vc, 1.0f, 1e-5f) << a;
  }
}

// Near a quarter turn the sine's polynomial would rise an ulp over 1 (and near a half turn the cosine's
// under -1): every float around the peaks of the first turns either way stays within -1..1.
TEST(ScalarSinCos, NoFloatAroundThePeaksLeavesMinusOneToOne) {
  size_t outside = 0;
  float first = 0.0f;
  for (int quarter = -16; quarter <= 16; ++quarter) {
    if (quarter == 0) continue;  // the sine's zero and the cosine's 1 exactly
    // The 32768 floats on either side of the peak.
    float a = float(quarter) * kPiF / 2;
    for (int step = 0; step < 32768; ++step) a = std::nextafter(a, -1e9f);
    for (int step = 0; step < 65536; ++step, a = std::nextafter(a, 1e9f)) {
      float s, c, vs, vc;
      ScalarSinCos(a, &s, &c);
      VectorSinCos(a, &vs, &vc);
      for (float v : {s, c, vs, vc, ScalarSin(a), ScalarCos(a)}) {
        if (std::fabs(v) <= 1.0f) continue;
        if (outside++ == 0) first = a;
      }
    }
  }
  EXPECT_EQ(outside, 0u) << "the first at " << std::setprecision(9) << first;
}

}  // namespace
