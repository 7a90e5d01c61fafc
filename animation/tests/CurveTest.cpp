// Curve formats, the curve handle and B-spline sampling.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "animation/Curve.h"
#include "animation/tests/BuiltCurve.h"
#include "animation/tests/LogCapture.h"

namespace animation {
namespace {

// One format with the number of values per knot and the largest error allowed per decoded value.
// Plain float formats use 0, narrower storage a larger figure.
struct format_case {
  uint8_t Format;
  int32_t Dimension;
  float Tolerance;
};

// Controls for a format: unit quaternions, points on a line, diagonal or isotropic matrices, or free values.
std::vector<float> ControlsFor(uint8_t format, int32_t dimension, int32_t n) {
  // Values lie knot after knot, so component j of knot k is at k * dimension + j.
  std::vector<float> c(static_cast<size_t>(n) * dimension);
  for (int32_t k = 0; k < n; ++k) {
    float* x = &c[static_cast<size_t>(k) * dimension];
    float a = 0.3f * k;
    switch (format) {
      case CurveD4nK16uC15u:
      case CurveD4nK8uC7u: {
        // The length leaves room for a fourth component: the squares of the first three add up to
        // less than 1. From the third knot on, the second component is larger in size than the
        // fourth, so the largest one changes place along the curve.
        float l = std::sqrt(1 + 4 * a * a + 0.09f);
        x[0] = 0.3f / l;
        x[1] = -2 * a / l;
        x[2] = (k % 2 ? -0.2f : 0.1f) / l;
        float rest = 1 - x[0] * x[0] - x[1] * x[1] - x[2] * x[2];
        // Fills the quaternion up to unit length, and the test for a positive rest keeps rounding
        // from producing the root of a negative number.
        x[3] = std::sqrt(rest > 0 ? rest : 0);
        break;
      }
      case CurveD9I1K16uC16u:
      case CurveD9I1K8uC8u:
        // Indices 0, 4 and 8 are the diagonal of a 3 by 3 matrix. They share one value here, as a
        // format with a single scale needs.
        for (int j = 0; j < 9; ++j) x[j] = j % 4 == 0 ? 1 + a : 0;
        break;
      case CurveD9I3K16uC16u:
      case CurveD9I3K8uC8u:
        // The factor depends on j, so the three diagonal elements grow at different rates: 0.1,
        // 0.5 and 0.9 times a.
        for (int j = 0; j < 9; ++j) x[j] = j % 4 == 0 ? 1 + a * (j + 1) * 0.1f : 0;
        break;
      case CurveD3I1K32fC32f:
      case CurveD3I1K16uC16u:
      case CurveD3I1K8uC8u:
        // All points lie on the line through (1, -3, 0.5) with direction (2, 1, -1), so one number
        // per knot is enough to place them.
        x[0] = 1 + 2 * a;
        x[1] = -3 + a;
        x[2] = 0.5f - a;
        break;
      default:
        for (int32_t j = 0; j < dimension; ++j) x[j] = std::sin(a + j) * (j + 1);
    }
  }
  return c;
}

TEST(CurveFormats, EncodedCurvesDecodeWithinTheQuantisation) {
  const format_case cases[] = {
      {CurveDaK32fC32f, 3, 0},       {CurveDaConstant32f, 2, 0},     {CurveD3Constant32f, 3, 0},
      {CurveD4Constant32f, 4, 0},    {CurveDaK16uC16u, 3, 1e-4f},    {CurveDaK8uC8u, 3, 0.02f},
      {CurveD4nK16uC15u, 4, 2e-4f},  {CurveD4nK8uC7u, 4, 0.03f},     {CurveD3K16uC16u, 3, 1e-4f},
      {CurveD3K8uC8u, 3, 0.02f},     {CurveD9I1K16uC16u, 9, 1e-4f},  {CurveD9I3K16uC16u, 9, 1e-4f},
      {CurveD9I1K8uC8u, 9, 0.01f},   {CurveD9I3K8uC8u, 9, 0.01f},    {CurveD3I1K32fC32f, 3, 1e-4f},
      {CurveD3I1K16uC16u, 3, 2e-4f}, {CurveD3I1K8uC8u, 3, 0.05f},
  };
  const std::vector<float> knots = {0.0f, 0.25f, 0.5f, 1.0f, 1.5f};
  for (const format_case& c : cases) {
    SCOPED_TRACE(CurveFormatTable[c.Format].Name);
    // Relies on the constant formats being neighbours in the enumeration. Adding an unrelated
    // format between them would give it a single knot here.
    bool constant = c.Format >= CurveDaConstant32f && c.Format <= CurveD4Constant32f;
    std::vector<float> k = constant ? std::vector<float>{0.0f} : knots;
    int32_t n = static_cast<int32_t>(k.size());
    std::vector<float> controls = ControlsFor(c.Format, c.Dimension, n);
    built_curve curve(c.Format, 2, c.Dimension, k, controls);
    ASSERT_TRUE(GrannyCurveIsFormatValid(&curve.Handle, true));
    // Looks the format up from the data type alone, so the table and the built data have to agree.
    EXPECT_EQ(CurveFormatOfType(GrannyCurveGetDataType(&curve.Handle)), c.Format);
    EXPECT_EQ(GrannyCurveGetKnotCount(&curve.Handle), n);
    EXPECT_EQ(GrannyCurveGetDimension(&curve.Handle), c.Dimension);
    EXPECT_EQ(GrannyCurveGetDegree(&curve.Handle), 2);
    std::vector<float> times(n), values(controls.size());
    GrannyCurveExtractKnotValues(&curve.Handle, 0, n, times.data(), values.data(), nullptr);
    for (int32_t i = 0; i < n; ++i) {
      // Allows one and a half steps of 8-bit knot storage, about 0.009 for a last knot of 1.5. For
      // constant curves the last knot is 0, so the allowance vanishes and the time has to be
      // exactly 0.
      EXPECT_NEAR(times[i], k[i], 1.5f / 255.0f * k.back()) << "knot " << i;
      for (int32_t j = 0; j < c.Dimension; ++j)
        EXPECT_NEAR(values[i * c.Dimension + j], controls[i * c.Dimension + j], c.Tolerance + 1e-6f)
            << "knot " << i << " component " << j;
    }
    EXPECT_TRUE(CurveIsSafeToSample(&curve.Handle, c.Dimension));
    // A caller expecting fewer values per knot than the curve delivers is turned away.
    EXPECT_FALSE(CurveIsSafeToSample(&curve.Handle, c.Dimension - 1));
    EXPECT_GT(GrannyCurveGetCopySize(&curve.Handle), 0);
  }
}

TEST(CurveFormats, QuaternionWordsPlaceTheRebuiltComponent) {
  // The high bits of the control words carry the position: only the second one is set here, which
  // selects index 2. The low 15 bits of each word hold a component, all zero.
  uint16_t words[4] = {0, 0x0000, 0x8000, 0x0000};  // one knot, then its three words
  curve_data_D4n<uint16_t> record{};
  record.Header = {CurveD4nK16uC15u, 0};
  // Zero picks table row 0 for each stored component, so they all decode with the same scale and
  // offset.
  record.ScaleOffsetTableEntries = 0x0000;
  record.OneOverKnotScale = 1.0f;
  // Knots and controls share one array, so the count covers the knot word and its three control
  // words.
  record.KnotControlCount = 4;
  record.KnotsControls = words;
  granny_curve2 curve{};
  curve.CurveData = {CurveFormatTable[CurveD4nK16uC15u].Type, &record};
  float q[4];
  GrannyCurveExtractKnotValue(&curve, 0, q, nullptr);
  // Each stored zero decodes to row 0's offset; the rebuilt component is index 2, positive.
  EXPECT_FLOAT_EQ(q[0], -0.70710677f);
  EXPECT_FLOAT_EQ(q[1], -0.70710677f);
  EXPECT_FLOAT_EQ(q[3], -0.70710677f);
  // The three stored values have squares of 0.5 each, so 1 - 1.5 is negative and has no real root.
  // The comparison also fails for NaN, which means the decoder has to guard that case.
  EXPECT_GE(q[2], 0.0f);
  // The record points at this array and holds no copy, so changing the word changes the curve.
  words[1] = 0x8000;  // the sign bit negates it
  float negative[4];
  GrannyCurveExtractKnotValue(&curve, 0, negative, nullptr);
  EXPECT_LE(negative[2], 0.0f);
}

TEST(CurveFormats, KnotSearch) {
  built_curve floats(CurveDaK32fC32f, 1, 1, {0.0f, 1.0f, 2.0f}, {0, 1, 2});
  struct row {
    float T;
    int32_t Knot;
  };
  // The result is the first knot later than the time, kept between 1 and the last index: 1.0 lies
  // on knot 1 and finds 2, -0.5 is raised to 1, and 5.0 stays at 2. The knot before the result
  // therefore exists for the interpolation.
  for (row r : {row{0.5f, 1}, row{1.0f, 2}, row{-0.5f, 1}, row{5.0f, 2}, row{0.0f, 1}})
    EXPECT_EQ(GrannyCurveFindKnot(&floats.Handle, r.T), r.Knot) << r.T;
  built_curve empty(CurveDaK32fC32f, 1, 1, {}, {});
  // An empty curve has no index to return, so callers must be ready for -1.
  EXPECT_EQ(GrannyCurveFindKnot(&empty.Handle, 0.5f), -1);

  // Quantised knots: the key wraps modulo the storage range, so times past the curve find early knots.
  built_curve words(CurveDaK16uC16u, 1, 1, {0.0f, 0.5f, 1.0f}, {0, 1, 2});
  EXPECT_EQ(GrannyCurveFindKnot(&words.Handle, 0.75f), 2);
  // The storage range is about as long as this curve, so 1.75 is searched much like 0.75 and 1.25
  // like 0.25. Times have to be brought into the curve before the search.
  EXPECT_EQ(GrannyCurveFindKnot(&words.Handle, 1.75f), 2);
  EXPECT_EQ(GrannyCurveFindKnot(&words.Handle, 1.25f), 1);
  // The key is t × F in single precision: a time sampled at a knot's own decoded time finds the next
  // knot (here F = 21760 and the middle knot is stored as 87; in double precision the key would be 86).
  built_curve step(CurveDaK16uC16u, 0, 1, {0.0f, 87.0f / 21760.0f, 3.0f}, {0, 1, 2});
  float middle = 0;
  // The value output may be null when only the knot times are wanted.
  GrannyCurveExtractKnotValues(&step.Handle, 1, 1, &middle, nullptr, nullptr);
  EXPECT_EQ(GrannyCurveFindKnot(&step.Handle, middle), 2);
  built_curve one(CurveDaK16uC16u, 0, 2, {0.0f}, {3, 4});
  // A curve with one knot has no interval to search, so index 0 is the answer before, at and after
  // it.
  for (float t : {0.0f, 2.0f, -1.0f}) EXPECT_EQ(GrannyCurveFindKnot(&one.Handle, t), 0);
  float value[2];
  GrannyCurveExtractKnotValue(&one.Handle, 0, value, nullptr);
  EXPECT_FLOAT_EQ(value[0], 3.0f);
  EXPECT_FLOAT_EQ(value[1], 4.0f);
}

TEST(CurveHandle, Classification) {
  struct row {
    std::vector<float> Knots;
    std::vector<float> Controls;
    bool Identity, Keyframed, ConstantOrIdentity, ConstantNotIdentity;
  };
  // Classification rests on the counts: nothing at all is the identity, controls without knots are
  // keyframes, one knot is a constant, and more knots are an ordinary curve. The identity and the
  // constant both count as "constant or identity".
  const row rows[] = {{{}, {}, true, false, true, false},
                      {{}, std::vector<float>(12, 1.0f), false, true, false, false},
                      {{0}, {1, 2, 3}, false, false, true, true},
                      {{0, 1}, {1, 2}, false, false, false, false}};
  for (const row& r : rows) {
    curve_data_DaK32fC32f record{};
    granny_curve2 curve{};
    GrannyCurveMakeStaticDaK32fC32f(&curve, &record, static_cast<int32_t>(r.Knots.size()), 1, 1, r.Knots.data(),
                                    r.Controls.data());
    // Set by hand so that the control count is independent of the knot count and the dimension of
    // 1 passed above. Without it the keyframed row, which has no knots, could not be told apart
    // from the identity.
    record.ControlCount = static_cast<int32_t>(r.Controls.size());
    EXPECT_EQ(GrannyCurveIsIdentity(&curve), r.Identity);
    EXPECT_EQ(GrannyCurveIsKeyframed(&curve), r.Keyframed);
    EXPECT_EQ(GrannyCurveIsConstantOrIdentity(&curve), r.ConstantOrIdentity);
    EXPECT_EQ(GrannyCurveIsConstantNotIdentity(&curve), r.ConstantNotIdentity);
    // Float data is handed out as the record itself and not as a copy, so writes through it reach
    // the curve.
    EXPECT_EQ(GrannyCurveGetFloatData(&curve), &record);
  }
  curve_data_DaK32fC32f wide{};
  granny_curve2 curve{};
  std::vector<float> knots(10), controls(40);
  GrannyCurveMakeStaticDaK32fC32f(&curve, &wide, 10, 3, 4, knots.data(), controls.data());
  // The dimension is derived from the counts: 40 controls over 10 knots.
  EXPECT_EQ(GrannyCurveGetDimension(&curve), 4);

  curve_data_DaIdentity identity{{CurveDaIdentity, 0}, 4};
  granny_curve2 identityCurve{};
  identityCurve.CurveData = {CurveFormatTable[CurveDaIdentity].Type, &identity};
  // The checked query reports 0 for an identity curve, and only the unchecked one returns the
  // dimension kept in its record. Code that sizes a buffer has to choose between the two.
  EXPECT_EQ(GrannyCurveGetDimension(&identityCurve), 0);
  EXPECT_EQ(GrannyCurveGetDimensionUnchecked(&identityCurve), 4);
  EXPECT_TRUE(GrannyCurveIsIdentity(&identityCurve));
  const float unit[4] = {0, 0, 0, 1};
  // The nines would show up if the extraction left the output alone.
  float out[4] = {9, 9, 9, 9};
  GrannyCurveExtractKnotValue(&identityCurve, 0, out, unit);
  EXPECT_EQ(std::memcmp(out, unit, sizeof(unit)), 0);

  float keys[6] = {1, 2, 3, 4, 5, 6};
  curve_data_DaKeyframes32f keyframes{{CurveDaKeyframes32f, 0}, 3, 6, keys};
  granny_curve2 keyframed{};
  keyframed.CurveData = {CurveFormatTable[CurveDaKeyframes32f].Type, &keyframes};
  // Keyframes store no knots, so the count comes from the controls: 6 values at 3 per frame make
  // 2.
  EXPECT_EQ(GrannyCurveGetKnotCount(&keyframed), 2);
  // With no stored times, the time returned for a frame is 0. The values are those of the second
  // frame, starting at 4.
  EXPECT_EQ(GrannyCurveExtractKnotValue(&keyframed, 1, out, nullptr), 0.0f);
  EXPECT_EQ(out[0], 4.0f);
  EXPECT_TRUE(GrannyCurveIsKeyframed(&keyframed));
}

// Knots outside a curve's arrays are refused with the identity as their value, whatever the format.
TEST(CurveHandle, KnotsOutsideTheCurveAreRefused) {
  float keys[6] = {1, 2, 3, 4, 5, 6};
  curve_data_DaKeyframes32f keyframes{{CurveDaKeyframes32f, 0}, 3, 6, keys};
  granny_curve2 keyframed{};
  keyframed.CurveData = {CurveFormatTable[CurveDaKeyframes32f].Type, &keyframes};
  float knots[2] = {0, 1}, controls[6] = {1, 2, 3, 4, 5, 6};
  curve_data_DaK32fC32f record{};
  granny_curve2 spline{};
  GrannyCurveMakeStaticDaK32fC32f(&spline, &record, 2, 1, 3, knots, controls);
  built_curve packed(CurveD3K16uC16u, 1, 3, {0, 1}, {1, 2, 3, 4, 5, 6});

  const float identity[3] = {7, 8, 9};
  // Three kinds of storage run through the same checks: controls without knots, separate float
  // arrays, and packed words.
  for (granny_curve2* curve : {&keyframed, &spline, &packed.Handle}) {
    ASSERT_EQ(GrannyCurveGetKnotCount(curve), 2);
    // Just before the first knot, just past the last one, and far outside.
    for (int32_t knot : {-1, 2, 1000000}) {
      SCOPED_TRACE(knot);
      testing::log_capture log;
      // Starts different from the identity, so the comparison proves that a refused call still
      // writes its output.
      float out[3] = {0, 0, 0};
      EXPECT_EQ(GrannyCurveExtractKnotValue(curve, knot, out, identity), 0.0f);
      EXPECT_EQ(std::memcmp(out, identity, sizeof(out)), 0);
      EXPECT_TRUE(log.Contains("Parameter check failed")) << log.All();
    }
    // A fresh capture, so the messages of the refused calls above cannot satisfy the check below.
    testing::log_capture log;
    float times[2], values[6];
    // The whole range must fit: starting at 1 with a count of 2 asks for knots 1 and 2, and the
    // curve ends at 1.
    GrannyCurveExtractKnotValues(curve, 1, 2, times, values, identity);  // one knot past the end
    EXPECT_TRUE(log.Contains("Parameter check failed"));
    float out[3];
    GrannyCurveExtractKnotValue(curve, 1, out, identity);  // the last knot is still read
    EXPECT_NEAR(out[0], 4.0f, 0.01f);
  }
}

TEST(CurveHandle, FormatChecks) {
  // A type that describes no curve data yields -1, which callers must not use as a table index.
  EXPECT_EQ(CurveFormatOfType(GrannyBoneType), -1);
  float knots[2] = {0, 1}, controls[2] = {0, 1};
  curve_data_DaK32fC32f record{};
  granny_curve2 curve{};
  GrannyCurveMakeStaticDaK32fC32f(&curve, &record, 2, 1, 1, knots, controls);
  // Shows that the record starts out acceptable. Each change below breaks one property, and the
  // earlier one is put back first so that the causes stay apart.
  EXPECT_TRUE(CurveIsSafeToSample(&curve, 1));
  // Degrees end at 3, the highest the spline evaluation accepts.
  record.Header.Degree = 4;
  EXPECT_FALSE(CurveIsSafeToSample(&curve, 1));
  record.Header.Degree = 1;
  // Three controls cannot be split evenly over two knots. The call passes 3 so that the allowed
  // dimension is not what causes the refusal.
  record.ControlCount = 3;
  EXPECT_FALSE(CurveIsSafeToSample(&curve, 3));
  record.ControlCount = 2;
  // The count is one past the last format, the first value that must not be used to index the
  // table.
  record.Header.Format = CurveFormatCount;
  EXPECT_FALSE(GrannyCurveIsFormatValid(&curve, false));
  EXPECT_FALSE(CurveIsSafeToSample(&curve, 4));
  testing::log_capture log;
  EXPECT_EQ(GrannyCurveGetCopySize(&curve), 0);
  EXPECT_TRUE(log.Contains("Invalid format specified for a granny_curve2"));
  // A record whose format byte disagrees with its type is refused until the byte is restored.
  record.Header.Format = CurveDaK16uC16u;
  // With false only the range of the format byte is checked; with true it is compared with the
  // data type as well.
  EXPECT_TRUE(GrannyCurveIsFormatValid(&curve, false));
  EXPECT_FALSE(GrannyCurveIsFormatValid(&curve, true));
  EXPECT_EQ(GrannyCurveSetFormatFromType(&curve), CurveDaK32fC32f);
  EXPECT_TRUE(CurveIsSafeToSample(&curve, 1));
}

TEST(CurveFormats, CopyAndTransform) {
  const std::vector<float> knots = {0.0f, 0.5f, 1.0f};
  std::vector<float> controls = ControlsFor(CurveD3K16uC16u, 3, 3);
  built_curve source(CurveD3K16uC16u, 1, 3, knots, controls);
  // The copy has the same format, knot count and dimension but holds only zeros, so equal values
  // afterwards must come from the copied data.
  built_curve copy(CurveD3K16uC16u, 1, 3, {0, 0, 0}, std::vector<float>(9, 0.0f));
  CurveCopyData(&copy.Handle, &source.Handle);
  float a[9], b[9];
  GrannyCurveExtractKnotValues(&source.Handle, 0, 3, nullptr, a, nullptr);
  GrannyCurveExtractKnotValues(&copy.Handle, 0, 3, nullptr, b, nullptr);
  EXPECT_EQ(std::memcmp(a, b, sizeof(a)), 0);
  const float scale[3] = {2, 1, -1};
  const float offset[3] = {0, 10, 0};
  const int32_t permutation[3] = {1, 0, 2};
  // Result component j is the old component permutation[j], times scale[j], plus offset[j].
  // Component 1 therefore becomes old component 0 plus 10. The curve is changed in place, which is
  // why the values in a come from the source.
  CurveTransformControls(&copy.Handle, scale, offset, permutation);
  GrannyCurveExtractKnotValues(&copy.Handle, 0, 3, nullptr, b, nullptr);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(b[k * 3 + 0], a[k * 3 + 1] * 2, 1e-3f);
    EXPECT_NEAR(b[k * 3 + 1], a[k * 3 + 0] + 10, 1e-3f);
    EXPECT_NEAR(b[k * 3 + 2], -a[k * 3 + 2], 1e-3f);
  }
}

// A transformation keeps every quantised value where it is: the result decodes to the transformed decoded
// controls up to float rounding, however often it is applied.
TEST(CurveFormats, TransformKeepsTheStoredPrecision) {
  // The arrays have nine places for the matrix formats. Smaller dimensions use the front and leave
  // the rest at zero.
  struct transform_case {
    uint8_t Format;
    int32_t Dimension;
    float Scale[9];
    float Offset[9];
    int32_t Permutation[9];
  };
  // Scales and offsets picked from for the diagonal matrix cases, where only elements 0, 4 and 8
  // carry them.
  const float f[9] = {2, -0.5f, 1.5f, -1, 3, 0.25f, -2, 1, 0.5f};
  const float o[9] = {1, 0, -3, 0.5f, 2, -1, 0.75f, 0, 4};
  // Free components: any permutation, scale and offset.
#define FREE(format, dimension, ...) {format, dimension, {2, -0.5f, 1.5f, -1}, {1, 0, -3, 0.5f}, {__VA_ARGS__}}
  const transform_case cases[] = {
      FREE(CurveDaKeyframes32f, 3, 2, 0, 1),
      FREE(CurveDaK32fC32f, 3, 2, 0, 1),
      FREE(CurveDaConstant32f, 2, 1, 0),
      FREE(CurveD3Constant32f, 3, 1, 2, 0),
      FREE(CurveD4Constant32f, 4, 3, 0, 2, 1),
      FREE(CurveDaK16uC16u, 3, 2, 0, 1),
      FREE(CurveDaK8uC8u, 3, 2, 0, 1),
      FREE(CurveD3K16uC16u, 3, 1, 2, 0),
      FREE(CurveD3K8uC8u, 3, 1, 2, 0),
      // Points on a line: the first pass turns the line's direction (2, 1, -1) into (-1, 2, -1), perpendicular
      // to (1, 2, 3), where a fresh line fit would start its search.
      {CurveD3I1K32fC32f, 3, {-1, 1, 1}, {1, 0, -3}, {1, 0, 2}},
      {CurveD3I1K16uC16u, 3, {-1, 1, 1}, {0.5f, 2, 0}, {1, 0, 2}},
      {CurveD3I1K8uC8u, 3, {-1, 1, 1}, {0, 0, 4}, {1, 0, 2}},
      // Unit quaternions: signs and slots only. x stays within [0, 0.088] and is negated, so a fresh encoding would
      // choose a table row whose steps fall between the old ones; the rebuilt component moves from w to y on the
      // last knot, and the negative scale on y flips its sign there.
      {CurveD4nK16uC15u, 4, {1, -1, 1, -1}, {}, {2, 0, 3, 1}},
      {CurveD4nK8uC7u, 4, {-1, 1, -1, 1}, {}, {1, 3, 0, 2}},
      // Isotropic matrices: one scale and offset along the diagonal.
      {CurveD9I1K16uC16u, 9, {-1.5f, 1, 1, 1, -1.5f, 1, 1, 1, -1.5f}, {0.25f, 0, 0, 0, 0.25f, 0, 0, 0, 0.25f},
       {8, 1, 2, 3, 4, 5, 6, 7, 0}},
      {CurveD9I1K8uC8u, 9, {2, 1, 1, 1, 2, 1, 1, 1, 2}, {-1, 0, 0, 0, -1, 0, 0, 0, -1}, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
      // Diagonal matrices: the permutation exchanges diagonal elements.
      {CurveD9I3K16uC16u, 9, {f[0], 1, 1, 1, f[1], 1, 1, 1, f[2]}, {o[0], 0, 0, 0, o[1], 0, 0, 0, o[2]},
       {8, 1, 2, 3, 0, 5, 6, 7, 4}},
      {CurveD9I3K8uC8u, 9, {f[3], 1, 1, 1, f[4], 1, 1, 1, f[6]}, {o[3], 0, 0, 0, o[4], 0, 0, 0, o[6]},
       {4, 1, 2, 3, 8, 5, 6, 7, 0}},
  };
#undef FREE
  const std::vector<float> knots = {0.0f, 0.25f, 0.5f, 1.0f, 1.5f};
  for (const transform_case& c : cases) {
    SCOPED_TRACE(CurveFormatTable[c.Format].Name);
    bool constant = c.Format >= CurveDaConstant32f && c.Format <= CurveD4Constant32f;
    std::vector<float> k = constant ? std::vector<float>{0.0f} : knots;
    int32_t n = static_cast<int32_t>(k.size());
    std::vector<float> controls = ControlsFor(c.Format, c.Dimension, n);
    if (c.Format == CurveD4nK16uC15u || c.Format == CurveD4nK8uC7u) {
      // Replaces the general controls with quaternions whose first component stays small. On the
      // last knot the raw second component is 0.3 - 1.4 = -1.1, larger in size than 0.9, so the
      // largest component changes place only there.
      for (int32_t i = 0; i < n; ++i) {
        float* q = &controls[4 * static_cast<size_t>(i)];
        const float raw[4] = {0.02f + 0.015f * i, 0.3f - 0.35f * i, -0.2f, 0.9f};
        float length = std::sqrt(raw[0] * raw[0] + raw[1] * raw[1] + raw[2] * raw[2] + raw[3] * raw[3]);
        for (int j = 0; j < 4; ++j) q[j] = raw[j] / length;
      }
    }
    built_curve curve(c.Format, 2, c.Dimension, k, controls);
    std::vector<float> times(n), expected(static_cast<size_t>(n) * c.Dimension);
    // The expected values start from the decoded controls and not from the originals, so the error
    // of the first encoding does not count against the transformation.
    GrannyCurveExtractKnotValues(&curve.Handle, 0, n, times.data(), expected.data(), nullptr);
    // The second pass works on data that has already been transformed, so an error that builds up
    // by re-encoding would show.
    for (int pass = 1; pass <= 2; ++pass) {
      CurveTransformControls(&curve.Handle, c.Scale, c.Offset, c.Permutation);
      // A copy is needed because the permutation reads components that the loop may already have
      // overwritten.
      std::vector<float> before = expected;
      for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < c.Dimension; ++j)
          expected[i * c.Dimension + j] =
              before[i * c.Dimension + c.Permutation[j]] * c.Scale[j] + c.Offset[j];
      std::vector<float> t(n), values(expected.size());
      GrannyCurveExtractKnotValues(&curve.Handle, 0, n, t.data(), values.data(), nullptr);
      // Compared exactly: transforming controls must leave the knots untouched.
      EXPECT_EQ(t, times) << "pass " << pass;
      for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < c.Dimension; ++j) {
          float e = expected[i * c.Dimension + j];
          // The allowance grows with the value, for example 8e-6 at 3. That is far below a step of
          // 8-bit storage, so a re-quantised curve would fail.
          EXPECT_NEAR(values[i * c.Dimension + j], e, 2e-6f * (1 + std::fabs(e)))
              << "pass " << pass << " knot " << i << " component " << j;
        }
    }
    EXPECT_TRUE(CurveIsSafeToSample(&curve.Handle, c.Dimension));
  }

  built_curve identity(CurveDaIdentity, 0, 3, {}, {});
  uint8_t stored[4];
  std::memcpy(stored, identity.Record(), 4);
  const float scale[3] = {2, 2, 2}, offset[3] = {1, 1, 1};
  const int32_t permutation[3] = {2, 1, 0};
  CurveTransformControls(&identity.Handle, scale, offset, permutation);
  // An identity curve has no controls to transform, so even a scale of 2 and an offset of 1 must
  // leave its record as it was.
  EXPECT_EQ(std::memcmp(stored, identity.Record(), 4), 0);
}

TEST(BSpline, WeightsOfEachDegree) {
  const float K[] = {-3, -2, -1, 0, 1, 2, 3};
  // The evaluator takes a pointer to the knot that ends the interval and reads on both sides of
  // it, so the array must reach far enough before and after. The times below lie between k[-1] =
  // -1 and k[0] = 0.
  const float* k = K + 3;  // K[0] = 0
  // Degree 1 reproduces its end controls.
  const float P1[] = {10, 20};
  float r;
  // The control pointer also refers to the last control in use, and earlier ones are reached with
  // negative offsets. At the ending knot the result is that last control, 20.
  GrannyEvaluateBSpline(1, 1, false, k, P1 + 1, 0.0f, &r);
  EXPECT_FLOAT_EQ(r, 20);
  GrannyEvaluateBSpline(1, 1, false, k, P1 + 1, -1.0f, &r);
  EXPECT_FLOAT_EQ(r, 10);
  // Degree 2 on uniform knots at the middle of an interval: 1/8, 3/4, 1/8.
  const float P2[] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  float w[3];
  GrannyEvaluateBSpline(2, 3, false, k, P2 + 6, -0.5f, w);
  EXPECT_NEAR(w[0], 0.125f, 1e-6f);
  EXPECT_NEAR(w[1], 0.75f, 1e-6f);
  EXPECT_NEAR(w[2], 0.125f, 1e-6f);
  // Degree 3 weights sum to one and match the uniform cubic at an interval end: 1/6, 2/3, 1/6, 0.
  const float P3[] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float c[4];
  GrannyEvaluateBSpline(3, 4, false, k, P3 + 12, -1.0f, c);
  EXPECT_NEAR(c[0], 1.0f / 6, 1e-6f);
  EXPECT_NEAR(c[1], 2.0f / 3, 1e-6f);
  EXPECT_NEAR(c[2], 1.0f / 6, 1e-6f);
  EXPECT_NEAR(c[3], 0.0f, 1e-6f);
  for (float t : {-0.9f, -0.5f, -0.1f}) {
    GrannyEvaluateBSpline(3, 4, false, k, P3 + 12, t, c);
    EXPECT_NEAR(c[0] + c[1] + c[2] + c[3], 1.0f, 1e-5f);
  }
  testing::log_capture log;
  // A refused degree must leave the output unwritten, which the 7 makes visible.
  float untouched = 7;
  GrannyEvaluateBSpline(4, 1, false, k, P1, 0, &untouched);
  EXPECT_EQ(untouched, 7);
  EXPECT_TRUE(log.Contains("Parameter check failed"));
}

TEST(BSpline, Normalisation) {
  const float K[] = {0, 1};
  // Halfway between the ones and the threes all five values are 2, so reaching length 1 takes a
  // full normalisation.
  const float P5[] = {1, 1, 1, 1, 1, 3, 3, 3, 3, 3};
  float r5[5];
  GrannyEvaluateBSpline(1, 5, true, K + 1, P5 + 5, 0.5f, r5);
  EXPECT_NEAR(VectorLength(r5, 5), 1.0f, 1e-6f);
  const float P3[] = {0.6f, 0, 0, 0.6f, 0, 0};
  float r3[3];
  GrannyEvaluateBSpline(1, 3, true, K + 1, P3 + 3, 0.5f, r3);
  EXPECT_NEAR(r3[0], 0.6f * (3 - 0.36f) * 0.5f, 1e-6f);  // one step toward unit length
  const float P4[] = {0, 0, 0, 2, 0, 0, 0, 2};
  float r4[4];
  GrannyEvaluateBSpline(1, 4, true, K + 1, P4 + 4, 0.5f, r4);
  // Four components are fully normalised. The single step used for three would turn 2 into 2 * (3
  // - 4) * 0.5 = -1.
  EXPECT_FLOAT_EQ(r4[3], 1.0f);
  GrannyEvaluateBSpline(0, 4, true, K + 1, P4 + 4, 0.5f, r4);
  EXPECT_FLOAT_EQ(r4[3], 2.0f);  // degree 0 copies
  // A quaternion and its negative are the same rotation, but blending between them would pass
  // through zero. The second is negated because its dot product with the first is negative.
  float q[8] = {0, 0, 0, 1, 0, 0, 0, -1};
  GrannyMakeQuaternionsContinuous(2, q);
  EXPECT_EQ(q[7], 1.0f);
  float values[13];
  // Thirteen leaves a remainder for groups of two, four or eight, so the tail counts too: the
  // squares of 0 to 12 add up to 650.
  for (int i = 0; i < 13; ++i) values[i] = static_cast<float>(i);
  EXPECT_FLOAT_EQ(VectorSquaredLength(values, 13), 650.0f);
}

TEST(BSpline, WindowsInsideAndPastTheEnds) {
  const float knots[] = {0, 1, 2, 3, 4, 5};
  const float controls[] = {10, 11, 12, 13, 14, 15};
  curve_data_DaK32fC32f record{};
  granny_curve2 curve{};
  GrannyCurveMakeStaticDaK32fC32f(&curve, &record, 6, 3, 1, knots, controls);
  // A window holds twice the degree in entries, so a cubic needs six knots and six controls.
  float kb[6], cb[6];
  const float* K = nullptr;
  const float* P = nullptr;
  // Inside: pointers into the curve itself.
  EXPECT_FALSE(GrannyBuildBSplineWindow(1, nullptr, &curve, nullptr, 0, 0, 0, 3, kb, cb, &K, &P, nullptr));
  // Knot 3 needs knots 0 to 5, which is exactly the whole curve, so nothing has to be copied. The
  // result points at the found knot.
  EXPECT_EQ(K, knots + 3);
  EXPECT_EQ(P, controls + 3);
  // At the start of a non-looping cubic curve the first knot and control repeat.
  EXPECT_TRUE(GrannyBuildBSplineWindow(1, nullptr, &curve, nullptr, 0, 0, 0, 1, kb, cb, &K, &P, nullptr));
  // The found knot sits at index 3, the degree. Knot 1 would need knots -2 to 3, so the first two
  // places have no knot of their own.
  EXPECT_EQ(K, kb + 3);
  EXPECT_EQ(kb[0], 0.0f);
  EXPECT_EQ(kb[1], 0.0f);
  EXPECT_EQ(cb[0], 10.0f);
  EXPECT_EQ(cb[1], 10.0f);
  EXPECT_EQ(kb[2], 0.0f);
  EXPECT_EQ(kb[3], 1.0f);
  // Sampling a quantised curve fills the buffers.
  built_curve quantised(CurveDaK16uC16u, 1, 1, {0, 1, 2, 3}, {0, 1, 2, 3});
  // The return value tells whether the window ran past an end, not whether the buffers were used:
  // here it is false although K points into kb. Callers must use K and P and not assume either
  // source.
  EXPECT_FALSE(GrannyBuildBSplineWindow(1, nullptr, &quantised.Handle, nullptr, 0, 0, 0, 2, kb, cb, &K, &P, nullptr));
  EXPECT_EQ(K, kb + 1);
  float r;
  GrannyEvaluateBSpline(1, 1, false, K, P, 1.5f, &r);
  EXPECT_NEAR(r, 1.5f, 1e-3f);
}

// File data may place float arrays at any byte: such a curve samples through copies, to the same values.
TEST(BSpline, MisalignedFloatArraysAreCopiedIntoTheWindow) {
  const float knots[] = {0, 1, 2, 3, 4, 5};
  const float controls[] = {10, 11, 13, 16, 20, 25};
  // The alignment of the array together with the offset of one byte guarantees that neither float
  // array starts at a multiple of 4.
  alignas(4) uint8_t bytes[1 + sizeof(knots) + sizeof(controls)];
  std::memcpy(bytes + 1, knots, sizeof(knots));
  std::memcpy(bytes + 1 + sizeof(knots), controls, sizeof(controls));
  curve_data_DaK32fC32f aligned{}, misaligned{};
  granny_curve2 alignedCurve{}, misalignedCurve{};
  GrannyCurveMakeStaticDaK32fC32f(&alignedCurve, &aligned, 6, 3, 1, knots, controls);
  GrannyCurveMakeStaticDaK32fC32f(&misalignedCurve, &misaligned, 6, 3, 1, reinterpret_cast<float*>(bytes + 1),
                                  reinterpret_cast<float*>(bytes + 1 + sizeof(knots)));
  // At 2.5 the window lies inside the curve. At 3.25 the found knot is 4 and the window would need
  // knot 6, so it also runs past the end.
  for (float t : {2.5f, 3.25f}) {
    int32_t knot = GrannyCurveFindKnot(&alignedCurve, t);
    float kb[6], cb[6], expected, actual;
    const float* K = nullptr;
    const float* P = nullptr;
    GrannyBuildBSplineWindow(1, nullptr, &alignedCurve, nullptr, 0, 0, 0, knot, kb, cb, &K, &P, nullptr);
    // Evaluated before the next window is built, because K and P may point into the buffers that
    // the second call overwrites.
    GrannyEvaluateBSpline(3, 1, false, K, P, t, &expected);
    GrannyBuildBSplineWindow(1, nullptr, &misalignedCurve, nullptr, 0, 0, 0, knot, kb, cb, &K, &P, nullptr);
    EXPECT_EQ(K, kb + 3);
    EXPECT_EQ(P, cb + 3);
    GrannyEvaluateBSpline(3, 1, false, K, P, t, &actual);
    // Exact equality is fair here, since both evaluations do the same arithmetic on the same
    // floats.
    EXPECT_EQ(actual, expected);
  }
}

TEST(BSpline, LoopingWindowTakesTheNeighbourKnots) {
  const float knots[] = {0, 1, 2};
  const float controls[] = {100, 101, 102};
  curve_data_DaK32fC32f record{};
  granny_curve2 curve{};
  GrannyCurveMakeStaticDaK32fC32f(&curve, &record, 3, 2, 1, knots, controls);
  float kb[4], cb[4];
  const float* K = nullptr;
  const float* P = nullptr;
  int32_t i = GrannyCurveFindKnot(&curve, 0.5f);
  EXPECT_TRUE(GrannyBuildBSplineWindow(1, &curve, &curve, &curve, 2, 2, 2, i, kb, cb, &K, &P, nullptr));
  // The previous curve is the curve itself, moved back by its length of 2. Its last knot coincides
  // with time 0 and is skipped, so knot 1 comes in at 1 - 2 = -1 with control 101.
  EXPECT_EQ(kb[0], -1.0f);
  EXPECT_EQ(cb[0], 101.0f);
  EXPECT_EQ(kb[3], 2.0f);
  // At time 2 the next curve begins, so its first control, 100, takes the place of 102 and the
  // loop closes without a jump.
  EXPECT_EQ(cb[3], 100.0f);
  // Identity neighbours extend by the time steps with the identity value.
  curve_data_DaIdentity identity{{CurveDaIdentity, 0}, 1};
  granny_curve2 identityCurve{};
  identityCurve.CurveData = {CurveFormatTable[CurveDaIdentity].Type, &identity};
  // An identity neighbour stores no values, so the caller has to supply one for the window.
  const float one = 1.0f;
  EXPECT_TRUE(GrannyBuildBSplineWindow(1, &identityCurve, &curve, nullptr, 0.5f, 0, 0, i, kb, cb, &K, &P, &one));
  // One step of 0.5 before the first knot at 0.
  EXPECT_EQ(kb[0], -0.5f);
  EXPECT_EQ(cb[0], 1.0f);
}

}  // namespace
}  // namespace animation
