// Curves: the stored formats, their decoding and encoding, the curve handle, and B-spline sampling.
#pragma once

#include "animation/Allocators.h"
#include "animation/FileInfo.h"

namespace animation {

// The value is what a record's Format byte holds, and CurveFormatCount gives CurveFormatTable its
// length. Renumbering an entry would change the meaning of stored curves, so a new format goes
// just before CurveFormatCount, together with a table row.
enum curve_format : uint8_t {
  CurveDaKeyframes32f = 0,
  CurveDaK32fC32f = 1,
  CurveDaIdentity = 2,
  CurveDaConstant32f = 3,
  CurveD3Constant32f = 4,
  CurveD4Constant32f = 5,
  CurveDaK16uC16u = 6,
  CurveDaK8uC8u = 7,
  CurveD4nK16uC15u = 8,
  CurveD4nK8uC7u = 9,
  CurveD3K16uC16u = 10,
  CurveD3K8uC8u = 11,
  CurveD9I1K16uC16u = 12,
  CurveD9I3K16uC16u = 13,
  CurveD9I1K8uC8u = 14,
  CurveD9I3K8uC8u = 15,
  CurveD3I1K32fC32f = 16,
  CurveD3I1K16uC16u = 17,
  CurveD3I1K8uC8u = 18,
  CurveFormatCount = 19,
};

#pragma pack(push, 1)
// Each curve record starts with these two bytes, so code holding an untyped record pointer can
// read the format first and then choose the struct to cast to.
struct curve_data_header {
  uint8_t Format;
  uint8_t Degree;
};
// There is no knot array here, so the dimension cannot be worked out by comparing knot and control
// counts and has to be stored.
struct curve_data_DaKeyframes32f {
  curve_data_header Header;
  int16_t Dimension;
  int32_t ControlCount;
  float* Controls;
};
// Packing matters here: Controls starts at byte 20, right after ControlCount, giving 28 bytes.
// With natural 8-byte pointer alignment it would move to byte 24 and the record would grow to 32.
struct curve_data_DaK32fC32f {
  curve_data_header Header;
  int16_t Padding;
  int32_t KnotCount;
  float* Knots;
  int32_t ControlCount;
  float* Controls;
};
// The record owns no arrays and is 4 bytes long; the dimension is the one thing that tells two
// identity curves of the same degree apart.
struct curve_data_DaIdentity {
  curve_data_header Header;
  int16_t Dimension;
};
struct curve_data_DaConstant32f {
  curve_data_header Header;
  int16_t Padding;
  int32_t ControlCount;
  float* Controls;
};
// The three values sit inside the record, so unlike DaConstant32f there is no count to check and
// no pointer to relocate when the record moves.
struct curve_data_D3Constant32f {
  curve_data_header Header;
  int16_t Padding;
  float Controls[3];
};
struct curve_data_D4Constant32f {
  curve_data_header Header;
  int16_t Padding;
  float Controls[4];
};
// T is the integer type shared by knots and controls, which lie together in one array.
// KnotControlCount therefore counts elements of both kinds, not knots, and must not be used as a
// knot count.
template <typename T>
struct curve_data_DaK {
  curve_data_header Header;
  // This factor takes the two bytes that the unquantized records leave as padding, so the field
  // after it still starts at byte 4.
  uint16_t OneOverKnotScaleTrunc;
  int32_t ControlScaleOffsetCount;
  float* ControlScaleOffsets;
  int32_t KnotControlCount;
  T* KnotsControls;
};
// The two bytes after the header hold the scale-offset entries here, so the knot factor gets a
// full float of its own, and there is no pointer to per-curve scales as in curve_data_DaK.
template <typename T>
struct curve_data_D4n {
  curve_data_header Header;
  uint16_t ScaleOffsetTableEntries;
  float OneOverKnotScale;
  int32_t KnotControlCount;
  T* KnotsControls;
};
// Formats 10, 11, 13, 15, 16, 17 and 18 share this layout (16 keeps Padding where the others keep the factor).
template <typename T>
struct curve_data_D3 {
  curve_data_header Header;
  uint16_t OneOverKnotScaleTrunc;
  // One scale and one offset for each of three components, held inline; the six floats fill bytes
  // 4 to 27 and KnotControlCount follows at byte 28.
  float ControlScales[3];
  float ControlOffsets[3];
  int32_t KnotControlCount;
  T* KnotsControls;
};
// Serves formats 12 and 14, the two I1 formats missing from the D3 list. One scale and offset pair
// replaces the three, which makes the record 16 bytes shorter: 24 instead of 40.
template <typename T>
struct curve_data_D9I1 {
  curve_data_header Header;
  uint16_t OneOverKnotScaleTrunc;
  float ControlScale;
  float ControlOffset;
  int32_t KnotControlCount;
  T* KnotsControls;
};
#pragma pack(pop)
// These sizes hold only with 8-byte pointers and the packing above: 2 + 2 + 4 + 8 gives 16 here. T
// appears only behind a pointer, so checking the uint16_t versions covers the uint8_t ones as
// well.
static_assert(sizeof(curve_data_DaKeyframes32f) == 16);
static_assert(sizeof(curve_data_DaK32fC32f) == 28);
static_assert(sizeof(curve_data_DaK<uint16_t>) == 28);
static_assert(sizeof(curve_data_D4n<uint16_t>) == 20);
static_assert(sizeof(curve_data_D3<uint16_t>) == 40);
static_assert(sizeof(curve_data_D9I1<uint16_t>) == 24);

struct curve_format_row {
  const granny_data_type_definition* Type;
  const char* Name;
};
extern const curve_format_row CurveFormatTable[CurveFormatCount];
extern const granny_data_type_definition CurveDataHeaderType[];
extern const float QuaternionScaleOffsetTable[16][2];

// Format operations, dispatched on the record's format byte.
int32_t CurveDimension(const granny_curve2* curve);
int32_t CurveKnotCount(const granny_curve2* curve);
int32_t CurveFindKnot(const granny_curve2* curve, float t);
int32_t CurveFindKnotNear(const granny_curve2* curve, float t, int32_t hint);
void CurveExtractKnots(const granny_curve2* curve, int32_t first, int32_t count, float* knots, float* controls,
                       const float* identity);
void CurveEncodeKnots(granny_curve2* curve, int32_t knotCount, int32_t dimension, const float* knots,
                      const float* controls);

// Describes a record before it exists. CurvePushLayout and CurveInitializeRecord must be given the
// same values, or the counts written into the record would disagree with the arrays reserved for
// it.
struct curve_layout {
  uint8_t Format;
  uint8_t Degree;
  int32_t Dimension;
  int32_t KnotCount;
};
// Pushes the record and its arrays; after placement, CurveInitializeRecord writes the header and sizes.
uint64_t CurvePushLayout(granny_aggr_alloc* aggregate, const curve_layout& layout, void** record);
void CurveInitializeRecord(void* record, const curve_layout& layout);
void CurveCopyData(granny_curve2* destination, const granny_curve2* source);
void CurveTransformControls(granny_curve2* curve, const float* scale, const float* offset, const int32_t* permutation);

// Fits a line through points of three floats (stride in floats) for the single-value formats.
void FitPrincipalAxis(int32_t count, const float* points, int32_t stride, float* scales, float* offsets);

// The curve handle.
int32_t CurveFormatOfType(const granny_data_type_definition* type);
int32_t CurveFormatOfTypePointer(const granny_data_type_definition* const* type);
// Takes the curve as non-const, unlike the queries around it, so it cannot be used on a curve that
// is shared as read-only.
int32_t GrannyCurveSetFormatFromType(granny_curve2* curve);
bool GrannyCurveIsFormatValid(const granny_curve2* curve, bool checkType);
const granny_data_type_definition* GrannyCurveGetDataType(const granny_curve2* curve);
int32_t GrannyCurveGetDegree(const granny_curve2* curve);
int32_t CurveDataDegree(const void* record);
int32_t GrannyCurveGetKnotCount(const granny_curve2* curve);
int32_t GrannyCurveGetDimensionUnchecked(const granny_curve2* curve);
int32_t GrannyCurveGetDimension(const granny_curve2* curve);
curve_data_DaK32fC32f* GrannyCurveGetFloatData(const granny_curve2* curve);
bool GrannyCurveIsFormatDaK32fC32f(const granny_curve2* curve);
bool GrannyCurveIsIdentity(const granny_curve2* curve);
bool GrannyCurveIsKeyframed(const granny_curve2* curve);
bool GrannyCurveIsConstantOrIdentity(const granny_curve2* curve);
bool GrannyCurveIsConstantNotIdentity(const granny_curve2* curve);
int32_t GrannyCurveFindKnot(const granny_curve2* curve, float t);
int32_t GrannyCurveFindKnotNear(const granny_curve2* curve, float t, int32_t hint);
void GrannyCurveExtractKnotValues(const granny_curve2* curve, int32_t first, int32_t count, float* knots,
                                  float* controls, const float* identity);
float GrannyCurveExtractKnotValue(const granny_curve2* curve, int32_t knot, float* controls, const float* identity);
int32_t GrannyCurveGetCopySize(const granny_curve2* curve);
void GrannyCurveMakeStaticDaK32fC32f(granny_curve2* curve, curve_data_DaK32fC32f* record, int32_t knotCount,
                                     int32_t degree, int32_t dimension, const float* knots, const float* controls);

// Checks a curve taken from a file before it is sampled: a known format matching its type, a degree of at
// most 3, a dimension no larger than the track's and arrays whose counts fit the format.
bool CurveIsSafeToSample(const granny_curve2* curve, int32_t maximumDimension);

// B-spline evaluation and sampling windows.
void GrannyEvaluateBSpline(int32_t degree, int32_t dimension, bool normalize, const float* knots, const float* controls,
                           float t, float* result);
void GrannyEvaluateBSplinePlain(int32_t degree, int32_t dimension, const float* knots, const float* controls, float t,
                                float* result);
void GrannyEvaluateBSplineNormalized(int32_t degree, int32_t dimension, const float* knots, const float* controls,
                                     float t, float* result);
bool GrannyBuildBSplineWindow(int32_t dimension, const granny_curve2* before, const granny_curve2* curve,
                              const granny_curve2* after, float stepBefore, float offsetAfter, float stepAfter,
                              int32_t knotIndex, float* knotBuffer, float* controlBuffer, const float** knotsOut,
                              const float** controlsOut, const float* identity);
// A quaternion and its negation describe the same rotation, yet blending the two component by
// component passes through zero. Neighbouring keys therefore need matching signs before a spline
// runs through them.
void GrannyMakeQuaternionsContinuous(int32_t count, float* quaternions);
float VectorSquaredLength(const float* values, int32_t n);
float VectorLength(const float* values, int32_t n);
void ScaleVector(float* values, float factor, int32_t n);

}  // namespace animation
