// Quaternion, 3x3 and transform algebra, transform utilities and the matrix routine table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "animation/Transform.h"
#include "animation/tests/AnimationTestSupport.h"

namespace animation {

// The plain forms the table's vector forms must agree with.
void MultiplyAffineScalar(float* result, const float* a, const float* b);
void MultiplyAffineTransposedScalar(float* result, const float* a, const float* b);
void MultiplyMatrix4x4Scalar(float* result, const float* a, const float* b);

namespace {

using fixture::ExpectNear;
using fixture::Half;
using fixture::RotateZ90;

constexpr float Tolerance = 1e-5f;

// A null argument leaves that part at its identity value with its flag clear, so a test picks
// which parts exist by the pointers it passes. The byte counts are 3, 4 and 9 floats.
granny_transform Make(const float* position, const float* orientation, const float* scaleShear) {
  granny_transform t;
  MakeIdentityTransform(&t);
  if (position) {
    std::memcpy(t.Position, position, 12);
    t.Flags |= GrannyHasPosition;
  }
  if (orientation) {
    std::memcpy(t.Orientation, orientation, 16);
    t.Flags |= GrannyHasOrientation;
  }
  if (scaleShear) {
    std::memcpy(t.ScaleShear, scaleShear, 36);
    t.Flags |= GrannyHasScaleShear;
  }
  return t;
}

// Takes v as a row vector: v[0] scales row 0, v[1] row 1, v[2] row 2, and the translation in m[12]
// to m[14] is added last. The 3x3 check below multiplies a column vector instead, so the two
// layouts must not be mixed.
void Apply(const granny_transform& t, const float* v, float* out) {
  float m[16];
  TransformToMatrix4x4(m, t);
  for (int c = 0; c < 3; ++c) out[c] = v[0] * m[c] + v[1] * m[4 + c] + v[2] * m[8 + c] + m[12 + c];
}

const float Identity3[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

TEST(Rotation, QuaternionAndMatrix) {
  float m[9];
  const float unit[4] = {0, 0, 0, 1};
  QuaternionToMatrix3x3(m, unit);
  ExpectNear(m, Identity3, 9);
  QuaternionToMatrix3x3(m, RotateZ90);
  float x[3] = {1, 0, 0};
  const float y[3] = {0, 1, 0};
  // Rows are dotted with x, so this matrix acts on column vectors. A quarter turn about Z takes
  // (1, 0, 0) to (0, 1, 0), which needs m[3] to be 1.
  float rotated[3] = {m[0] * x[0] + m[1] * x[1] + m[2] * x[2], m[3] * x[0] + m[4] * x[1] + m[5] * x[2],
                      m[6] * x[0] + m[7] * x[1] + m[8] * x[2]};
  ExpectNear(rotated, y, 3);
  RotateVectorByQuaternion(x, RotateZ90);
  ExpectNear(x, y, 3);

  const float flipX[9] = {1, 0, 0, 0, -1, 0, 0, 0, -1};
  float q[4];
  // A half turn about X, whose quaternion is (1, 0, 0, 0) or its negative. Both stand for the same
  // rotation, so the sign of q[0] is left open.
  GrannyMatrixToQuaternion(q, flipX);
  EXPECT_NEAR(std::fabs(q[0]), 1.0f, Tolerance);
  EXPECT_NEAR(q[1], 0, Tolerance);
  EXPECT_NEAR(q[3], 0, Tolerance);
  // Round trips through the matrix for rotations on every branch.
  const float rotations[][4] = {{0, 0, Half, Half}, {0.5f, 0.5f, 0.5f, 0.5f}, {0, 1, 0, 0}, {0, 0, 1, 0},
                                {0.18257419f, 0.36514837f, 0.5477226f, 0.73029674f}};
  // The trace of the matrix is 4w*w - 1: about 1 for the quarter turn, 0 for the four halves, and
  // -1 for the half turns about Y and Z, where w is 0 and the other components cannot be found by
  // dividing by it.
  for (const auto& r : rotations) {
    QuaternionToMatrix3x3(m, r);
    GrannyMatrixToQuaternion(q, m);
    // q and -q are the same rotation, so q is brought to r's side by the sign of their dot product
    // before the components are compared.
    float sign = (q[0] * r[0] + q[1] * r[1] + q[2] * r[2] + q[3] * r[3]) < 0 ? -1.0f : 1.0f;
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(q[i] * sign, r[i], 1e-5f);
  }
}

TEST(Rotation, HamiltonProductSlerpAndLogDifference) {
  float q[4];
  MultiplyQuaternions(q, RotateZ90, RotateZ90);
  const float z180[4] = {0, 0, 1, 0};
  ExpectNear(q, z180, 4);
  MultiplyConjugateQuaternion(q, RotateZ90, RotateZ90);
  const float unit[4] = {0, 0, 0, 1};
  ExpectNear(q, unit, 4);
  float log[3];
  // The result is a rotation vector of the full angle, not the half angle a quaternion stores: a
  // quarter turn about Z gives pi/2 on Z.
  QuaternionLogDifference(log, unit, RotateZ90);
  const float expected[3] = {0, 0, 1.5707964f};
  ExpectNear(log, expected, 3);
  // The same rotation as RotateZ90 with the opposite sign, so their dot product is -1. Plain
  // weighting at t = 0.3 would leave 0.7 - 0.3 = 0.4 of the quaternion and not a unit one.
  const float negated[4] = {0, 0, -Half, -Half};
  for (float t : {0.0f, 0.3f, 1.0f}) {
    QuaternionSlerpWeighted(q, 1 - t, RotateZ90, t, negated);
    float dot = q[0] * RotateZ90[0] + q[1] * RotateZ90[1] + q[2] * RotateZ90[2] + q[3] * RotateZ90[3];
    EXPECT_NEAR(std::fabs(dot), 1.0f, 1e-4f) << t;
  }
  QuaternionSlerpWeighted(q, 0.5f, unit, 0.5f, z180);
  const float halfway[4] = {0, 0, Half, Half};
  ExpectNear(q, halfway, 4);
}

TEST(Matrix3x3, InversePolarAndBasis) {
  const float singular[9] = {1, 2, 3, 2, 4, 6, 0, 0, 1};
  float out[9] = {7, 7, 7, 7, 7, 7, 7, 7, 7};
  EXPECT_FALSE(InvertMatrix3x3(out, singular));
  EXPECT_EQ(out[4], 7.0f);
  const float m[9] = {2, 1, 0, 0, 3, 1, 1, 0, 4};
  float inverse[9], product[9];
  ASSERT_TRUE(InvertMatrix3x3(inverse, m));
  MultiplyMatrix3x3(product, m, inverse);
  ExpectNear(product, Identity3, 9);

  struct row {
    float M[9];
  };
  // Both inputs are already symmetric, so the rotation factor is the identity and the whole matrix
  // goes to s. For the mirror the -1 must land in s as well, which keeps q a proper rotation.
  for (row r : {row{{2, 0, 0, 0, 3, 0, 0, 0, 4}}, row{{1, 0, 0, 0, 1, 0, 0, 0, -1}}}) {
    float q[9], s[9];
    ASSERT_TRUE(GrannyPolarDecompose(r.M, 1e-5f, q, s));
    ExpectNear(q, Identity3, 9);
    ExpectNear(s, r.M, 9);
  }
  float q[9], s[9];
  const float zero[9] = {};
  EXPECT_FALSE(GrannyPolarDecompose(zero, 1e-5f, q, s));

  const float v[3] = {0, 0, 5};
  float p[3], w[3];
  PerpendicularBasis(v, p, w);
  EXPECT_NEAR(p[0] * v[0] + p[1] * v[1] + p[2] * v[2], 0, Tolerance);
  EXPECT_NEAR(w[0] * p[0] + w[1] * p[1] + w[2] * p[2], 0, Tolerance);
  EXPECT_NEAR(p[0] * p[0] + p[1] * p[1] + p[2] * p[2], 1, Tolerance);
  float rows[9] = {3, 4, 0, 0, 0, 1e-6f, 0, 2, 0};
  // Works in place. Row (3, 4, 0) has length 5 and becomes (0.6, 0.8, 0); the row of length 1e-6
  // must come out as about zero and not be scaled up to a unit vector.
  NormalizeRows3x3(rows, rows);
  const float normalised[9] = {0.6f, 0.8f, 0, 0, 0, 0, 0, 1, 0};
  ExpectNear(rows, normalised, 9);
  // Expanding along the first row: 2 * (3 * 4 - 1 * 0) - 1 * (0 * 4 - 1 * 1) = 24 + 1.
  EXPECT_FLOAT_EQ(Det3x3(m), 25.0f);
}

TEST(Transforms, InverseUndoesTheTransform) {
  const float position[3] = {1, -2, 3};
  const float rotation[4] = {0.18257419f, 0.36514837f, 0.5477226f, 0.73029674f};
  const float scale[9] = {2, 0.5f, 0, 0, 1, 0, 0, 0, 3};
  const granny_transform rows[] = {Make(position, nullptr, nullptr), Make(nullptr, rotation, nullptr),
                                   Make(position, rotation, nullptr), Make(position, rotation, scale)};
  for (const granny_transform& t : rows) {
    granny_transform inverse, both;
    ASSERT_TRUE(InvertTransform(&inverse, t));
    // t acts first and the inverse second, so v has to come back unchanged.
    ComposeTransforms(&both, inverse, t);
    const float v[3] = {0.5f, 4, -1};
    float out[3];
    Apply(both, v, out);
    ExpectNear(out, v, 3, 1e-4f);
    // Composition applies the right-hand transform first.
    granny_transform twice;
    ComposeTransforms(&twice, t, t);
    float once[3], again[3], direct[3];
    Apply(t, v, once);
    Apply(t, once, again);
    Apply(twice, v, direct);
    ExpectNear(direct, again, 3, 1e-4f);
  }
  const float singular[9] = {0, 0, 0, 0, 1, 0, 0, 0, 1};
  granny_transform inverse;
  // The zero first row makes the determinant 0. The output is still written: its flags are
  // cleared, so it acts as the identity in a composition.
  EXPECT_FALSE(InvertTransform(&inverse, Make(nullptr, nullptr, singular)));
  EXPECT_EQ(inverse.Flags, 0u);
}

// A part whose flag is clear is the identity in a composition, whatever values its fields hold.
TEST(Transforms, CompositionReadsOnlyTheFlaggedParts) {
  const float position[3] = {1, -2, 3};
  const float rotation[4] = {0.18257419f, 0.36514837f, 0.5477226f, 0.73029674f};
  const float scale[9] = {2, 0.5f, 0, 0, 1, 0, 0, 0, 3};
  const float junkPosition[3] = {40, 50, 60};
  const float junkRotation[4] = {0.5f, 0.5f, 0.5f, 0.5f};
  const float junkScale[9] = {7, 1, 1, 1, 7, 1, 1, 1, 7};
  for (uint32_t flagsA = 0; flagsA < 8; ++flagsA) {
    for (uint32_t flagsB = 0; flagsB < 8; ++flagsB) {
      SCOPED_TRACE(::testing::Message() << "flags " << flagsA << ", " << flagsB);
      auto clean = [&](uint32_t flags) {
        return Make(flags & 1 ? position : nullptr, flags & 2 ? rotation : nullptr, flags & 4 ? scale : nullptr);
      };
      // Has the same flagged parts as clean, but junk in place of the identity values Make leaves
      // in the rest. Both must compose to the same result, so reading an unflagged field shows as
      // a difference.
      auto dirty = [&](uint32_t flags) {
        granny_transform t = clean(flags);
        if (!(flags & 1)) std::memcpy(t.Position, junkPosition, 12);
        if (!(flags & 2)) std::memcpy(t.Orientation, junkRotation, 16);
        if (!(flags & 4)) std::memcpy(t.ScaleShear, junkScale, 36);
        return t;
      };
      granny_transform expected, actual;
      ComposeTransforms(&expected, clean(flagsA), clean(flagsB));
      ComposeTransforms(&actual, dirty(flagsA), dirty(flagsB));
      // A part is flagged in the result when either operand has it: 1 with 2 gives 3.
      EXPECT_EQ(actual.Flags, flagsA | flagsB);
      ExpectNear(actual.Position, expected.Position, 3);
      ExpectNear(actual.Orientation, expected.Orientation, 4);
      ExpectNear(&actual.ScaleShear[0][0], &expected.ScaleShear[0][0], 9);
    }
  }
}

TEST(Transforms, UtilitiesFollowTheFlags) {
  const float zero[3] = {0, 0, 0};
  const float unit[4] = {0, 0, 0, 1};
  granny_transform t;
  SetTransformAll(&t, zero, unit, Identity3);
  EXPECT_EQ(t.Flags, 7u);

  const float position[3] = {1, 2, 3};
  granny_transform a = Make(position, RotateZ90, nullptr);
  granny_transform same = a;
  PreComposeInverseTransform(&same, a);
  const float v[3] = {3, 1, 2};
  float out[3];
  Apply(same, v, out);
  ExpectNear(out, v, 3, 1e-4f);

  granny_transform b = Make(nullptr, unit, nullptr);
  granny_transform reference = Make(nullptr, unit, nullptr);
  granny_transform flipped = a;
  for (float& c : flipped.Orientation) c = -c;
  granny_transform blended;
  // With a weight of 0 for b, the orientation comes from flipped alone. Its dot product with the
  // reference is -Half, below zero, so it is negated to lie on the reference's side.
  BlendTransformsNearReference(&blended, flipped, 0.0f, b, reference);
  ExpectNear(blended.Orientation, RotateZ90, 4);  // -A.q, normalised
  BlendTransforms(&blended, a, 0.5f, b);
  const float halfway[3] = {0.5f, 1, 1.5f};
  ExpectNear(blended.Position, halfway, 3);

  const float stretch[9] = {2, 0, 0, 0, 1, 0, 0, 0, 1};
  // The stretch is stored with its flag clear to show which helpers look at the flag.
  // TransformLinearRows as called here and TransformScaleShearDet read the field anyway and give
  // 2, while TransformToMatrix4x3 takes the part as identity and gives 1.
  granny_transform noFlag = Make(nullptr, nullptr, nullptr);
  std::memcpy(noFlag.ScaleShear, stretch, 36);
  float rows[9];
  TransformLinearRows(noFlag, 3, rows);
  EXPECT_FLOAT_EQ(rows[0], 2.0f);
  float m43[12];
  TransformToMatrix4x3(noFlag, m43);
  EXPECT_FLOAT_EQ(m43[0], 1.0f);
  EXPECT_FLOAT_EQ(TransformScaleShearDet(noFlag), 2.0f);

  float affine[16], inverse[16], product[16];
  TransformToMatrix4x4(affine, Make(position, RotateZ90, stretch));
  ASSERT_TRUE(InvertMatrix4x4Affine(inverse, affine));
  MultiplyMatrix4x4(product, affine, inverse);
  const float identity4[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  ExpectNear(product, identity4, 16);
}

TEST(MatrixTable, ProductsAndWrappers) {
  const float identity4[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float out[16];
  // This first product also makes sure the table is installed, which the direct calls through
  // MatrixRoutineTable further down rely on.
  MultiplyAffine(out, identity4, identity4);
  EXPECT_TRUE(MatrixRoutinesInstalled());
  ExpectNear(out, identity4, 16);

  // A pure translation t times a pure rotation R puts t*R in row 3.
  float translate[16];
  std::memcpy(translate, identity4, sizeof(translate));
  translate[12] = 1;
  translate[13] = 2;
  translate[14] = 3;
  float rotate[16];
  TransformToMatrix4x4(rotate, Make(nullptr, RotateZ90, nullptr));
  MultiplyAffine(out, translate, rotate);
  // In row-vector form the rotation's rows are (0, 1, 0), (-1, 0, 0) and (0, 0, 1), so (1, 2, 3)
  // becomes 1 * (0, 1, 0) + 2 * (-1, 0, 0) + 3 * (0, 0, 1) = (-2, 1, 3).
  const float row3[3] = {-2, 1, 3};
  ExpectNear(out + 12, row3, 3);
  float transposed[12];
  MultiplyAffineTransposed(transposed, translate, rotate);
  // The transposed form holds 12 floats, three rows of four with the translation in the last
  // column, so its x and y are at 3 and 7.
  EXPECT_NEAR(transposed[3], -2, Tolerance);
  EXPECT_NEAR(transposed[7], 1, Tolerance);

  float m[16];
  std::memcpy(m, rotate, sizeof(m));
  m[14] = 5;
  const float p[3] = {1, 0, 0};
  // p goes through m's rotation before m's own translation is added: (1, 0, 0) turns to (0, 1, 0),
  // plus (0, 0, 5) gives (0, 1, 5).
  MatrixRoutineTable.PreTranslate(p, m, out);
  const float moved[3] = {0, 1, 5};
  ExpectNear(out + 12, moved, 3);
  granny_transform identity;
  MakeIdentityTransform(&identity);
  MatrixRoutineTable.TransformTimes(&identity, m, out);
  ExpectNear(out, m, 16);
  const float origin[3] = {0, 0, 0};
  MatrixRoutineTable.PositionOrientationTimes(origin, RotateZ90, identity4, out);
  ExpectNear(out, rotate, 16);
}

// The table's products against the plain forms on affine matrices with rotation, scale, shear and
// translation, also with the result written over either operand.
TEST(MatrixTable, VectorFormsAgreeWithThePlainForms) {
  const float shear[9] = {1.5f, 0.25f, 0, -0.5f, 0.75f, 0.1f, 0.2f, 0, 2};
  const float position[3] = {3, -4, 7.5f}, other[3] = {-1, 0.5f, 2};
  const float turn[4] = {0.18257419f, 0.36514837f, 0.54772256f, 0.73029674f};  // (1, 2, 3, 4) normalised
  float a[16], b[16];
  TransformToMatrix4x4(a, Make(position, turn, shear));
  TransformToMatrix4x4(b, Make(other, RotateZ90, nullptr));
  struct Case {
    const char* name;
    void (*table)(float*, const float*, const float*);
    void (*plain)(float*, const float*, const float*);
    int floats;
  };
  const Case cases[] = {{"affine", MultiplyAffine, MultiplyAffineScalar, 16},
                        {"affine transposed", MultiplyAffineTransposed, MultiplyAffineTransposedScalar, 12},
                        {"4x4", MultiplyMatrix4x4, MultiplyMatrix4x4Scalar, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The arrays decay to pointers here, so the last pair hands the same memory to both operands.
    for (const auto& [left, right] : {std::pair{a, b}, std::pair{b, a}, std::pair{a, a}}) {
      float expected[16] = {}, got[16] = {};
      c.plain(expected, left, right);
      c.table(got, left, right);
      ExpectNear(got, expected, c.floats);
    }
    if (c.floats == 16) {
      float expected[16], overA[16], overB[16];
      c.plain(expected, a, b);
      std::memcpy(overA, a, sizeof(overA));
      c.table(overA, overA, b);
      ExpectNear(overA, expected, 16);
      std::memcpy(overB, b, sizeof(overB));
      c.table(overB, a, overB);
      ExpectNear(overB, expected, 16);
    }
  }
}

// The first products install the table's routines; threads that make them together must neither race
// (the thread sanitizer build checks that) nor get a wrong product. The test runs in a fresh process, where
// nothing has used the table yet.
TEST(MatrixTableDeathTest, FirstUseFromManyThreadsAtOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Exit codes tell the outcomes apart: 2 if the table was installed before the test began, 1 for
  // a wrong product, 3 if the products left it uninstalled, and 0 for success.
  EXPECT_EXIT(
      {
        if (MatrixRoutinesInstalled()) std::exit(2);
        float rotate[16];
        TransformToMatrix4x4(rotate, Make(nullptr, RotateZ90, nullptr));
        std::vector<std::thread> threads;
        std::vector<int> wrong(8, 0);
        for (int i = 0; i < 8; ++i) {
          // i is captured by value because the loop changes it while threads run. Each thread
          // writes its own int in wrong, which needs no lock; the packed bits of a vector<bool>
          // would share storage and race. rotate is shared but just read.
          threads.emplace_back([&, i] {
            float translate[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
            float out[16], transposed[12], full[16];
            for (int k = 0; k < 200; ++k) {
              MultiplyAffine(out, translate, rotate);
              MultiplyAffineTransposed(transposed, translate, rotate);
              MultiplyMatrix4x4(full, translate, rotate);
              if (std::fabs(out[12] + 2) > 1e-5f || std::fabs(full[13] - 1) > 1e-5f) wrong[i] = 1;
            }
          });
        }
        for (std::thread& t : threads) t.join();
        for (int w : wrong)
          if (w) std::exit(1);
        std::exit(MatrixRoutinesInstalled() ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace animation
