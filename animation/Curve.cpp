/*
 * Reads, builds, copies and transforms animation curves held as byte-packed records, where the
 * first byte of a record selects its format and so the offset of every other field. Building runs
 * in a fixed order: CurvePushLayout describes the memory, CurveInitializeRecord writes the header
 * once the record exists, and CurveEncodeKnots then fills arrays that must already be attached.
 * Reading goes through CurveFindKnot and CurveExtractKnots, which share packed_view for the
 * formats that keep knots and controls in one array. Transforming edits scales and offsets where
 * values are quantised. The byte offsets in the type tables, PackedView, ShapeOf and the
 * individual switches describe the same layouts and must change together.
 */
#include "animation/Curve.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace animation {

// The kind is pasted onto the Granny prefix. A width of 0 marks a single value, while 3 or 4 makes
// an inline array of that many.
#define MEMBER(kind, name, sub, width) {Granny##kind, name, sub, width, {0, 0, 0}, 0}
#define END_MEMBER {GrannyEndMember, nullptr, nullptr, 0, {0, 0, 0}, 0}

// These two bytes open every curve record, which is why the code reads the format as r[0] and the
// degree as r[1].
const granny_data_type_definition CurveDataHeaderType[] = {
    MEMBER(UInt8Member, "Format", nullptr, 0), MEMBER(UInt8Member, "Degree", nullptr, 0), END_MEMBER};

namespace {

const granny_data_type_definition UInt16ElementType[] = {MEMBER(UInt16Member, "UInt16", nullptr, 0), END_MEMBER};

// The literal is joined to the format name, giving each format its own first member. D3K16uC16u
// and D9I3K16uC16u have the same members otherwise, so in these tables only this name tells them
// apart.
#define HEADER(name) MEMBER(InlineMember, "CurveDataHeader_" name, CurveDataHeaderType, 0)
#define FLOATS(name) MEMBER(ReferenceToArrayMember, name, GrannyReal32Type, 0)
#define WORDS(name) MEMBER(ReferenceToArrayMember, name, UInt16ElementType, 0)
#define BYTES(name) MEMBER(ReferenceToArrayMember, name, GrannyUInt8Type, 0)

// Records have no alignment padding. The header takes bytes 0-1, Dimension 2-3, and an array
// reference is a 4-byte count followed by an 8-byte pointer, here at 4 and 8, for 16 bytes in all.
const granny_data_type_definition TypeDaKeyframes32f[] = {
    HEADER("DaKeyframes32f"), MEMBER(Int16Member, "Dimension", nullptr, 0), FLOATS("Controls"), END_MEMBER};
// The second array's pointer lands at byte 20, which is not a multiple of 8. That is why fields
// are read and written with LoadAt and StoreAt instead of through ordinary struct members.
const granny_data_type_definition TypeDaK32fC32f[] = {HEADER("DaK32fC32f"), MEMBER(Int16Member, "Padding", nullptr, 0),
                                                      FLOATS("Knots"), FLOATS("Controls"), END_MEMBER};
const granny_data_type_definition TypeDaIdentity[] = {HEADER("DaIdentity"), MEMBER(Int16Member, "Dimension", nullptr, 0),
                                                      END_MEMBER};
const granny_data_type_definition TypeDaConstant32f[] = {
    HEADER("DaConstant32f"), MEMBER(Int16Member, "Padding", nullptr, 0), FLOATS("Controls"), END_MEMBER};
// The three values sit inside the record at bytes 4-15, so this format needs no separate array.
const granny_data_type_definition TypeD3Constant32f[] = {HEADER("D3Constant32f"),
                                                         MEMBER(Int16Member, "Padding", nullptr, 0),
                                                         MEMBER(Real32Member, "Controls", nullptr, 3), END_MEMBER};
const granny_data_type_definition TypeD4Constant32f[] = {HEADER("D4Constant32f"),
                                                         MEMBER(Int16Member, "Padding", nullptr, 0),
                                                         MEMBER(Real32Member, "Controls", nullptr, 4), END_MEMBER};
const granny_data_type_definition TypeDaK16uC16u[] = {HEADER("DaK16uC16u"),
                                                      MEMBER(UInt16Member, "OneOverKnotScaleTrunc", nullptr, 0),
                                                      FLOATS("ControlScaleOffsets"), WORDS("KnotsControls"), END_MEMBER};
const granny_data_type_definition TypeDaK8uC8u[] = {HEADER("DaK8uC8u"),
                                                    MEMBER(UInt16Member, "OneOverKnotScaleTrunc", nullptr, 0),
                                                    FLOATS("ControlScaleOffsets"), BYTES("KnotsControls"), END_MEMBER};
const granny_data_type_definition TypeD4nK16uC15u[] = {
    HEADER("D4nK16uC15u"), MEMBER(UInt16Member, "ScaleOffsetTableEntries", nullptr, 0),
    MEMBER(Real32Member, "OneOverKnotScale", nullptr, 0), WORDS("KnotsControls"), END_MEMBER};
const granny_data_type_definition TypeD4nK8uC7u[] = {
    HEADER("D4nK8uC7u"), MEMBER(UInt16Member, "ScaleOffsetTableEntries", nullptr, 0),
    MEMBER(Real32Member, "OneOverKnotScale", nullptr, 0), BYTES("KnotsControls"), END_MEMBER};
// Shared layout of the three-component and diagonal formats: scales at byte 4, offsets at 16,
// array count at 28 and pointer at 32, 40 bytes in all. The 16-bit member at byte 2 is either a
// knot factor or padding.
#define D3_TYPE(symbol, name, first, array)                                                                    \
  const granny_data_type_definition symbol[] = {HEADER(name), MEMBER(UInt16Member, first, nullptr, 0),         \
                                                MEMBER(Real32Member, "ControlScales", nullptr, 3),             \
                                                MEMBER(Real32Member, "ControlOffsets", nullptr, 3), array("KnotsControls"), \
                                                END_MEMBER};
D3_TYPE(TypeD3K16uC16u, "D3K16uC16u", "OneOverKnotScaleTrunc", WORDS)
D3_TYPE(TypeD3K8uC8u, "D3K8uC8u", "OneOverKnotScaleTrunc", BYTES)
D3_TYPE(TypeD9I3K16uC16u, "D9I3K16uC16u", "OneOverKnotScaleTrunc", WORDS)
D3_TYPE(TypeD9I3K8uC8u, "D9I3K8uC8u", "OneOverKnotScaleTrunc", BYTES)
D3_TYPE(TypeD3I1K32fC32f, "D3I1K32fC32f", "Padding", FLOATS)
D3_TYPE(TypeD3I1K16uC16u, "D3I1K16uC16u", "OneOverKnotScaleTrunc", WORDS)
D3_TYPE(TypeD3I1K8uC8u, "D3I1K8uC8u", "OneOverKnotScaleTrunc", BYTES)
const granny_data_type_definition TypeD9I1K16uC16u[] = {
    HEADER("D9I1K16uC16u"), MEMBER(UInt16Member, "OneOverKnotScaleTrunc", nullptr, 0),
    MEMBER(Real32Member, "ControlScale", nullptr, 0), MEMBER(Real32Member, "ControlOffset", nullptr, 0),
    WORDS("KnotsControls"), END_MEMBER};
// A single scale and offset shrink the record to 24 bytes, with the array count at 12 and the
// pointer at 16.
const granny_data_type_definition TypeD9I1K8uC8u[] = {
    HEADER("D9I1K8uC8u"), MEMBER(UInt16Member, "OneOverKnotScaleTrunc", nullptr, 0),
    MEMBER(Real32Member, "ControlScale", nullptr, 0), MEMBER(Real32Member, "ControlOffset", nullptr, 0),
    BYTES("KnotsControls"), END_MEMBER};

const float Root2 = 1.4142135f;

}  // namespace

// The row index is the format number: CurveFormatOfType returns it and GrannyCurveIsFormatValid
// indexes by it. Rows must follow the order of the format constants, including the D9I1 and D9I3
// rows, which alternate between 16-bit and 8-bit.
const curve_format_row CurveFormatTable[CurveFormatCount] = {
    {TypeDaKeyframes32f, "DaKeyframes32f"}, {TypeDaK32fC32f, "DaK32fC32f"},   {TypeDaIdentity, "DaIdentity"},
    {TypeDaConstant32f, "DaConstant32f"},   {TypeD3Constant32f, "D3Constant32f"}, {TypeD4Constant32f, "D4Constant32f"},
    {TypeDaK16uC16u, "DaK16uC16u"},         {TypeDaK8uC8u, "DaK8uC8u"},       {TypeD4nK16uC15u, "D4nK16uC15u"},
    {TypeD4nK8uC7u, "D4nK8uC7u"},           {TypeD3K16uC16u, "D3K16uC16u"},   {TypeD3K8uC8u, "D3K8uC8u"},
    {TypeD9I1K16uC16u, "D9I1K16uC16u"},     {TypeD9I3K16uC16u, "D9I3K16uC16u"}, {TypeD9I1K8uC8u, "D9I1K8uC8u"},
    {TypeD9I3K8uC8u, "D9I3K8uC8u"},         {TypeD3I1K32fC32f, "D3I1K32fC32f"}, {TypeD3I1K16uC16u, "D3I1K16uC16u"},
    {TypeD3I1K8uC8u, "D3I1K8uC8u"},
};

// Each row is a scale and an offset, covering the values from offset to offset + scale. Row 0
// spans about -0.707 to 0.707, the widest a component other than the largest of a unit quaternion
// can reach. Row r + 8 is row r with both signs flipped, and TransformD4n relies on this when it
// negates a component by toggling bit 3.
const float QuaternionScaleOffsetTable[16][2] = {
    {Root2, -Root2 * 0.5f},         {Root2 * 0.5f, -Root2 * 0.25f},  {Root2 * 0.25f, -Root2 * 0.375f},
    {Root2 * 0.25f, -Root2 * 0.125f}, {Root2 * 0.25f, Root2 * 0.125f}, {Root2 * 0.125f, -Root2 * 0.125f},
    {Root2 * 0.125f, -Root2 * 0.0625f}, {Root2 * 0.125f, 0.0f},        {-Root2, Root2 * 0.5f},
    {-Root2 * 0.5f, Root2 * 0.25f},  {-Root2 * 0.25f, Root2 * 0.375f}, {-Root2 * 0.25f, Root2 * 0.125f},
    {-Root2 * 0.25f, -Root2 * 0.125f}, {-Root2 * 0.125f, Root2 * 0.125f}, {-Root2 * 0.125f, Root2 * 0.0625f},
    {-Root2 * 0.125f, -0.0f}};

namespace {

// Returns a writable pointer even from a const handle, since only the handle is const and not the
// record. A null record comes back as null, and the callers that index it straight away need a
// non-null one.
uint8_t* Record(const granny_curve2* c) { return static_cast<uint8_t*>(LoadAt<void*>(&c->CurveData.Object)); }
int FormatOf(const granny_curve2* c) { return Record(c)[0]; }

template <typename T>
T Field(const uint8_t* r, size_t offset) {
  return LoadAt<T>(r + offset);
}

// Rebuilds a float from its upper 16 bits, with the lower mantissa bits zero. For example 0x42C8
// becomes 0x42C80000, which is 100.0.
float TruncatedFactor(uint16_t upper) {
  uint32_t bits = static_cast<uint32_t>(upper) << 16;
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// The knots-and-controls array of the packed formats: where it lives and how to read it.
struct packed_view {
  // The array holds all knots first and then the values of knot 0, knot 1 and so on, so its length
  // is knots * (Stored + 1).
  int Kind;  // 0 float, 1 uint16, 2 uint8
  const uint8_t* Data;
  int32_t Count;
  int32_t Stored;  // values stored after the knots, per knot
  float Factor;
  // With 40 elements and 3 stored values per knot this gives 10 knots, and the values start at
  // index 10. The test keeps a Stored of -1 from dividing by zero.
  int32_t Knots() const { return Stored + 1 > 0 ? Count / (Stored + 1) : 0; }
  float Value(int64_t i) const {
    if (Kind == 0) return LoadAt<float>(Data + 4 * i);
    if (Kind == 1) return static_cast<float>(LoadAt<uint16_t>(Data + 2 * i));
    return static_cast<float>(Data[i]);
  }
  // For float data this returns the bit pattern and not a converted number. CurveFindKnot compares
  // those patterns as unsigned integers.
  uint32_t Raw(int64_t i) const {
    if (Kind == 0) return LoadAt<uint32_t>(Data + 4 * i);
    if (Kind == 1) return LoadAt<uint16_t>(Data + 2 * i);
    return Data[i];
  }
};

// Returns false and leaves v untouched for the formats that have no combined array. The view
// borrows the record's pointer, so it is valid only while the record and its array stay in place.
bool PackedView(const uint8_t* r, packed_view& v) {
  int format = r[0];
  switch (format) {
    case CurveDaK16uC16u:
    // The count at byte 4 covers one scale and one offset per component, so half of it is the
    // dimension: a count of 8 means 4 stored values per knot.
    case CurveDaK8uC8u:
      v = {format == CurveDaK16uC16u ? 1 : 2, Field<const uint8_t*>(r, 20), Field<int32_t>(r, 16),
           Field<int32_t>(r, 4) / 2, TruncatedFactor(Field<uint16_t>(r, 2))};
      return true;
    case CurveD4nK16uC15u:
    // Three values are stored for a four-component quaternion because the largest one is left out.
    // The knot factor is a full float here, as byte 2 is taken by the table selectors.
    case CurveD4nK8uC7u:
      v = {format == CurveD4nK16uC15u ? 1 : 2, Field<const uint8_t*>(r, 12), Field<int32_t>(r, 8), 3,
           Field<float>(r, 4)};
      return true;
    case CurveD3K16uC16u:
    case CurveD3K8uC8u:
    case CurveD9I3K16uC16u:
    case CurveD9I3K8uC8u:
      v = {(format == CurveD3K16uC16u || format == CurveD9I3K16uC16u) ? 1 : 2, Field<const uint8_t*>(r, 32),
           Field<int32_t>(r, 28), 3, TruncatedFactor(Field<uint16_t>(r, 2))};
      return true;
    case CurveD9I1K16uC16u:
    case CurveD9I1K8uC8u:
      v = {format == CurveD9I1K16uC16u ? 1 : 2, Field<const uint8_t*>(r, 16), Field<int32_t>(r, 12), 1,
           TruncatedFactor(Field<uint16_t>(r, 2))};
      return true;
    case CurveD3I1K32fC32f:
    case CurveD3I1K16uC16u:
    // In the float variant the 16 bits read as Factor are padding. Code that uses Factor checks
    // Kind first, so the value has no effect there.
    case CurveD3I1K8uC8u:
      v = {format == CurveD3I1K32fC32f ? 0 : format == CurveD3I1K16uC16u ? 1 : 2, Field<const uint8_t*>(r, 32),
           Field<int32_t>(r, 28), 1, TruncatedFactor(Field<uint16_t>(r, 2))};
      return true;
    default:
      return false;
  }
}

// Upper-bound bisection: the first knot greater than the key, N - 1 when none is, -1 when there are none.
template <typename Get>
int32_t UpperBound(int32_t n, uint32_t key, Get get) {
  if (n <= 0) return -1;
  // With knots 0, 10, 20 and key 10, the first probe finds 10 <= 10 and moves low to 2, the second
  // finds 20 > 10, and the result is 2. With key 20, low runs to 3 and is pulled back to 2, so the
  // index stays usable.
  int32_t low = 0, count = n;
  while (count > 0) {
    int32_t half = count / 2;
    if (get(low + half) <= key) {
      low += half + 1;
      count -= half + 1;
    } else {
      count = half;
    }
  }
  return low < n ? low : n - 1;
}

// Rebuilds a unit quaternion from three words. The top bits of words 1 and 2 give the index m of
// the missing component, the top bit of word 0 gives its sign, and the low bits hold the other
// three values. The selectors carry one 4-bit table row per component.
void DecodeD4n(const packed_view& v, uint16_t selectors, int64_t knot, float* q) {
  const int32_t n = v.Knots();
  uint32_t top = v.Kind == 1 ? 0x8000u : 0x80u;
  uint32_t mask = top - 1;
  float divisor = v.Kind == 1 ? 32767.0f : 127.0f;
  uint32_t w[3];
  for (int i = 0; i < 3; ++i) w[i] = v.Raw(n + knot * 3 + i);
  int m = ((w[1] & top) ? 2 : 0) | ((w[2] & top) ? 1 : 0);
  float sum = 0;
  for (int i = 0; i < 3; ++i) {
    // Stored components follow the missing one cyclically: with m = 2 the words hold components 3,
    // 0 and 1. EncodeD4n and TransformD4n use the same order.
    int c = (m + 1 + i) & 3;
    int row = (selectors >> (4 * c)) & 15;
    float value = static_cast<float>(w[i] & mask) * (QuaternionScaleOffsetTable[row][0] / divisor) +
                  QuaternionScaleOffsetTable[row][1];
    q[c] = value;
    sum += value * value;
  }
  // The missing component follows from unit length. Rounding in the stored values can push their
  // sum of squares slightly over 1, and without the clamp the square root would give NaN.
  float rest = 1.0f - sum;
  q[m] = std::sqrt(rest > 0 ? rest : 0.0f);
  if (w[0] & top) q[m] = -q[m];
}

}  // namespace

// Where the record does not hold the dimension directly it is derived from array counts or fixed
// by the format. The final default covers the D3K and D3I1 formats, which have three components.
int32_t CurveDimension(const granny_curve2* curve) {
  const uint8_t* r = Record(curve);
  switch (r[0]) {
    case CurveDaKeyframes32f:
    case CurveDaIdentity:
      return Field<int16_t>(r, 2);
    case CurveDaK32fC32f: {
      int32_t knots = Field<int32_t>(r, 4);
      // The dimension is implied: 12 controls over 4 knots gives 3. With no knots it cannot be
      // derived and is reported as 0.
      return knots > 0 ? Field<int32_t>(r, 16) / knots : 0;
    }
    case CurveDaConstant32f:
      return Field<int32_t>(r, 4);
    case CurveD3Constant32f:
      return 3;
    case CurveD4Constant32f:
    case CurveD4nK16uC15u:
    case CurveD4nK8uC7u:
      return 4;
    case CurveDaK16uC16u:
    case CurveDaK8uC8u:
      return Field<int32_t>(r, 4) / 2;
    case CurveD9I1K16uC16u:
    case CurveD9I3K16uC16u:
    case CurveD9I1K8uC8u:
    case CurveD9I3K8uC8u:
      return 9;
    default:
      return 3;
  }
}

// A constant counts as one knot and the identity as none. GrannyCurveGetDimension relies on the
// zero to tell curves without knots from the rest.
int32_t CurveKnotCount(const granny_curve2* curve) {
  const uint8_t* r = Record(curve);
  switch (r[0]) {
    case CurveDaKeyframes32f: {
      int16_t dimension = Field<int16_t>(r, 2);
      return dimension > 0 ? Field<int32_t>(r, 4) / dimension : 0;
    }
    case CurveDaK32fC32f:
      return Field<int32_t>(r, 4);
    case CurveDaIdentity:
      return 0;
    case CurveDaConstant32f:
    case CurveD3Constant32f:
    case CurveD4Constant32f:
      return 1;
    default: {
      packed_view v;
      return PackedView(r, v) ? v.Knots() : 0;
    }
  }
}

// Returns the index of the first knot later than t, the upper end of the interval around t. Knots
// must be in ascending order for the bisection to work. Keyframes, constants and the identity have
// no knot times to search and give 0.
int32_t CurveFindKnot(const granny_curve2* curve, float t) {
  const uint8_t* r = Record(curve);
  int format = r[0];
  // Non-negative IEEE floats sort in the same order as their bit patterns, so float knots can be
  // compared as integers. Dropping the sign makes -2 search like 2, and a NaN sorts above all
  // ordinary numbers and ends at the last knot.
  float magnitude = std::fabs(t);
  uint32_t bits;
  std::memcpy(&bits, &magnitude, 4);
  if (format == CurveDaK32fC32f) {
    const uint8_t* knots = Field<const uint8_t*>(r, 8);
    return UpperBound(Field<int32_t>(r, 4), bits, [&](int32_t i) { return LoadAt<uint32_t>(knots + 4 * i); });
  }
  packed_view v;
  if (!PackedView(r, v)) return 0;
  int32_t n = v.Knots();
  if (v.Kind == 0) return UpperBound(n, bits, [&](int32_t i) { return v.Raw(i); });
  // Single precision, like the knot times themselves: a time decoded from knot k scales back to k.
  float scaled = t * v.Factor;
  int64_t key;
  // A NaN cannot be converted to an integer, so it is given -1, whose low bits are all ones. No
  // stored knot exceeds that key, so the search ends at the last knot.
  if (std::isnan(scaled)) {
    key = -1;
  } else {
    // Converting a float outside the int64_t range is undefined in C++, so the value is held just
    // inside it first.
    float clamped = scaled < -9.0e18f ? -9.0e18f : scaled > 9.0e18f ? 9.0e18f : scaled;
    key = static_cast<int64_t>(clamped);
    // The cast truncates toward zero, which would turn -0.5 into 0 and make it match a real knot.
    // Subtracting one gives -1, which becomes 0xFFFF or 0xFF below.
    if (scaled < 0) key -= 1;
  }
  // The key is cut to the width of the stored knots, so it wraps: with byte knots 300 turns into
  // 44. Callers need to keep t within the curve's own time range for the interval to mean
  // anything.
  uint32_t reduced = static_cast<uint32_t>(static_cast<uint64_t>(key) & (v.Kind == 1 ? 0xFFFFu : 0xFFu));
  return UpperBound(n, reduced, [&](int32_t i) { return v.Raw(i); });
}

// The hint is ignored, and each call runs the full bisection.
int32_t CurveFindKnotNear(const granny_curve2* curve, float t, int32_t) { return CurveFindKnot(curve, t); }

// Fills count knot times and count rows of dimension floats, starting at knot first. Either output
// may be null when it is not wanted. The identity row supplies values for identity curves and for
// requests out of range.
void CurveExtractKnots(const granny_curve2* curve, int32_t first, int32_t count, float* knots, float* controls,
                       const float* identity) {
  const uint8_t* r = Record(curve);
  int format = r[0];
  int32_t dimension = CurveDimension(curve);
  // Formats that index arrays must be asked only for knots they hold; constants and the identity have
  // one value for every knot.
  bool indexed = format != CurveDaIdentity && format != CurveDaConstant32f && format != CurveD3Constant32f &&
                 format != CurveD4Constant32f;
  // Comparing count with the knots left after first avoids adding first and count, which could
  // overflow. A refused request still fills its outputs, with time 0 and either the identity row
  // or zeros, so the caller does not read uninitialised values.
  if (indexed && (first < 0 || count < 0 || count > CurveKnotCount(curve) - first)) {
    ANIM_PARAMETER_CHECK(CurveLogMessage);
    for (int32_t k = 0; k < count; ++k) {
      if (knots) knots[k] = 0.0f;
      float* out = controls ? controls + static_cast<int64_t>(k) * dimension : nullptr;
      if (!out) continue;
      if (identity)
        std::memcpy(out, identity, 4 * static_cast<size_t>(dimension));
      else
        std::memset(out, 0, 4 * static_cast<size_t>(dimension));
    }
    return;
  }
  for (int32_t k = 0; k < count; ++k) {
    int64_t knot = static_cast<int64_t>(first) + k;
    float* out = controls ? controls + static_cast<int64_t>(k) * dimension : nullptr;
    float time = 0.0f;
    switch (format) {
      case CurveDaKeyframes32f: {
        const uint8_t* values = Field<const uint8_t*>(r, 8);
        if (out) std::memcpy(out, values + 4 * knot * dimension, 4 * static_cast<size_t>(dimension));
        // This moves to the next row without reaching the store at the loop's end, so the caller's
        // knots array keeps its old contents for keyframed curves.
        continue;  // no knot times
      }
      case CurveDaK32fC32f:
        time = LoadAt<float>(Field<const uint8_t*>(r, 8) + 4 * knot);
        if (out) std::memcpy(out, Field<const uint8_t*>(r, 20) + 4 * knot * dimension, 4 * static_cast<size_t>(dimension));
        break;
      case CurveDaIdentity:
        if (out && identity) std::memcpy(out, identity, 4 * static_cast<size_t>(dimension));
        // For several rows the knot times are left unwritten, while a request for a single row
        // stores time 0.
        if (count != 1) continue;
        break;
      case CurveDaConstant32f:
        // The same values are copied for every row, whatever first is, and the time stays 0.
        if (out) std::memcpy(out, Field<const uint8_t*>(r, 8), 4 * static_cast<size_t>(dimension));
        break;
      case CurveD3Constant32f:
      case CurveD4Constant32f:
        if (out) std::memcpy(out, r + 4, 4 * static_cast<size_t>(dimension));
        break;
      default: {
        packed_view v;
        if (!PackedView(r, v)) continue;
        int32_t n = v.Knots();
        // Reverses the scaling done on encoding: with a factor of 100, a stored 250 is time 2.5.
        // Float knots are stored as they are.
        time = v.Kind == 0 ? v.Value(knot) : v.Value(knot) / v.Factor;
        // Leaves the outer switch and not the loop, so the time is still stored when no controls
        // are wanted.
        if (!out) break;
        // Skips all the knots, then the values of earlier knots: with 10 knots and 3 values each,
        // knot 2 starts at index 16.
        int64_t base = n + knot * v.Stored;
        switch (format) {
          case CurveDaK16uC16u:
          case CurveDaK8uC8u: {
            // All the scales come first and then all the offsets, so component j's offset is at
            // index dimension + j.
            const uint8_t* so = Field<const uint8_t*>(r, 8);
            for (int32_t j = 0; j < dimension; ++j)
              out[j] = v.Value(base + j) * LoadAt<float>(so + 4 * j) + LoadAt<float>(so + 4 * (dimension + j));
            break;
          }
          case CurveD4nK16uC15u:
          case CurveD4nK8uC7u:
            DecodeD4n(v, Field<uint16_t>(r, 2), knot, out);
            break;
          case CurveD3K16uC16u:
          case CurveD3K8uC8u:
            for (int j = 0; j < 3; ++j)
              out[j] = v.Value(base + j) * Field<float>(r, 4 + 4 * j) + Field<float>(r, 16 + 4 * j);
            break;
          case CurveD9I1K16uC16u:
          case CurveD9I1K8uC8u: {
            float s = v.Value(base) * Field<float>(r, 4) + Field<float>(r, 8);
            // The nine outputs form a 3x3 matrix. Indices 0, 4 and 8 are its diagonal, which
            // receives the one stored value, and the others are zero.
            for (int j = 0; j < 9; ++j) out[j] = (j % 4 == 0) ? s : 0.0f;
            break;
          }
          case CurveD9I3K16uC16u:
          case CurveD9I3K8uC8u:
            // The off-diagonal elements are not stored, so all nine are cleared before the three
            // diagonal ones are filled in.
            for (int j = 0; j < 9; ++j) out[j] = 0.0f;
            for (int i = 0; i < 3; ++i)
              out[4 * i] = v.Value(base + i) * Field<float>(r, 4 + 4 * i) + Field<float>(r, 16 + 4 * i);
            break;
          default:  // a point on a line
            for (int j = 0; j < 3; ++j)
              out[j] = v.Value(base) * Field<float>(r, 4 + 4 * j) + Field<float>(r, 16 + 4 * j);
            break;
        }
      }
    }
    if (knots) knots[k] = time;
  }
}

// ---- Encoding ----

namespace {

// The element type sets both the width and the stride. Converting a float to an integer type that
// cannot hold it is undefined, so callers round and clamp before passing it on.
template <typename T>
void PutValue(uint8_t* data, int64_t i, float v) {
  if constexpr (sizeof(T) == 4) {
    StoreAt(data + 4 * i, v);
  } else {
    StoreAt(data + sizeof(T) * i, static_cast<T>(v));
  }
}

// Maps a value to the nearest step from 0 to top. With offset 1 and scale 0.5, the value 2.3 gives
// 2.6 and is stored as 3. The test is written as a negation so that a NaN also becomes 0.
float Quantise(float value, float offset, float scale, float top) {
  float q = (value - offset) / scale;
  if (!(q > 0)) q = 0;
  if (q > top) q = top;
  return std::trunc(q + 0.5f);
}

// Cutting off the low bits rounds the factor down, so the last knot cannot scale past top. With
// top 255 and a last knot of 7, 36.43 becomes 36.25, and 7 is stored as 254. A last knot of zero
// or less uses a factor of 1.
uint16_t FactorUpper(float last, float top) {
  float f = last > 0 ? top / last : 1.0f;
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return static_cast<uint16_t>(bits >> 16);
}

// Steps through one component of row-ordered controls. With no knots both results are 0.
void MinMax(int32_t n, int32_t dimension, const float* controls, int32_t j, float& low, float& high) {
  low = high = n > 0 ? controls[j] : 0.0f;
  for (int32_t k = 1; k < n; ++k) {
    float v = controls[static_cast<int64_t>(k) * dimension + j];
    if (v < low) low = v;
    if (v > high) high = v;
  }
}

// A component that does not vary would give a scale of 0, and Quantise divides by it. With 1
// instead, every stored value is 0 and decoding returns the offset, which is the exact constant.
float ScaleFor(float low, float high, float top) {
  float scale = (high - low) / top;
  return scale == 0.0f ? 1.0f : scale;
}

// Writes knots, scales, offsets and values into a record whose format byte, array pointers and
// counts are already set. Controls come in rows of dimension floats. The D4n formats go through
// EncodeD4n and not through here.
template <typename T>
void EncodePacked(uint8_t* r, int format, int32_t n, int32_t dimension, const float* knots, const float* controls) {
  const float top = sizeof(T) == 2 ? 65535.0f : 255.0f;
  packed_view v;
  PackedView(r, v);
  uint8_t* data = const_cast<uint8_t*>(v.Data);
  float last = n > 0 ? knots[n - 1] : 0.0f;
  uint16_t upper = FactorUpper(last, top);
  // Knots are scaled with the truncated factor and not the exact one, because the truncated one is
  // all the record keeps and all that CurveExtractKnots can divide by.
  float factor = TruncatedFactor(upper);
  // In the excluded formats these bytes hold padding or the table selectors and no factor.
  if (format != CurveD3I1K32fC32f && format != CurveD4nK16uC15u && format != CurveD4nK8uC7u) StoreAt(r + 2, upper);
  for (int32_t k = 0; k < n; ++k) {
    if (sizeof(T) == 4)
      PutValue<T>(data, k, knots[k]);
    else
      PutValue<T>(data, k, std::trunc(factor * knots[k] + 0.5f));
  }
  int64_t base = n;
  switch (format) {
    case CurveDaK16uC16u:
    case CurveDaK8uC8u: {
      uint8_t* so = Field<uint8_t*>(r, 8);
      for (int32_t j = 0; j < dimension; ++j) {
        float low, high;
        MinMax(n, dimension, controls, j, low, high);
        float scale = ScaleFor(low, high, top);
        StoreAt(so + 4 * j, scale);
        StoreAt(so + 4 * (dimension + j), low);
        // The outer loop goes by component, since each has its own range, but values are placed in
        // knot order: component j of knot k goes to n + k * dimension + j.
        for (int32_t k = 0; k < n; ++k)
          PutValue<T>(data, base + static_cast<int64_t>(k) * dimension + j,
                      Quantise(controls[static_cast<int64_t>(k) * dimension + j], low, scale, top));
      }
      break;
    }
    case CurveD3K16uC16u:
    case CurveD3K8uC8u:
    case CurveD9I3K16uC16u:
    case CurveD9I3K8uC8u: {
      bool diagonal = format == CurveD9I3K16uC16u || format == CurveD9I3K8uC8u;
      for (int j = 0; j < 3; ++j) {
        // A diagonal curve comes in as nine values per knot, and 4 * j picks elements 0, 4 and 8.
        // The other six are not stored.
        int32_t component = diagonal ? 4 * j : j;
        float low, high;
        MinMax(n, dimension, controls, component, low, high);
        float scale = ScaleFor(low, high, top);
        StoreAt(r + 4 + 4 * j, scale);
        StoreAt(r + 16 + 4 * j, low);
        for (int32_t k = 0; k < n; ++k)
          PutValue<T>(data, base + 3ll * k + j, Quantise(controls[static_cast<int64_t>(k) * dimension + component], low, scale, top));
      }
      break;
    }
    case CurveD9I1K16uC16u:
    case CurveD9I1K8uC8u: {
      float low, high;
      // Only element 0 is read. The format fits a matrix whose diagonal elements are equal, as
      // decoding repeats this one value in all three.
      MinMax(n, dimension, controls, 0, low, high);
      float scale = ScaleFor(low, high, top);
      StoreAt(r + 4, scale);
      StoreAt(r + 8, low);
      for (int32_t k = 0; k < n; ++k)
        PutValue<T>(data, base + k, Quantise(controls[static_cast<int64_t>(k) * dimension], low, scale, top));
      break;
    }
    default: {  // points on a line
      float scales[3], offsets[3];
      FitPrincipalAxis(n, controls, dimension, scales, offsets);
      // The fitted scales span the whole line in one unit. Dividing by top makes one integer step
      // the unit instead, so stored positions run from 0 to top.
      if (sizeof(T) != 4)
        for (float& s : scales) s /= top;
      float length2 = scales[0] * scales[0] + scales[1] * scales[1] + scales[2] * scales[2];
      for (int j = 0; j < 3; ++j) {
        StoreAt(r + 4 + 4 * j, scales[j]);
        StoreAt(r + 16 + 4 * j, offsets[j]);
      }
      for (int32_t k = 0; k < n; ++k) {
        const float* p = controls + static_cast<int64_t>(k) * dimension;
        float projection = 0;
        for (int j = 0; j < 3; ++j) projection += (p[j] - offsets[j]) * scales[j];
        // Finds how many scale vectors lie between the offset and the point. With scale (2, 0, 0)
        // and offset (1, 0, 0), a point at x = 2 gives 2 / 4 = 0.5. The division by the squared
        // length makes decoding a plain multiply and add.
        projection = length2 > 0 ? projection / length2 : 0.0f;
        if (sizeof(T) == 4)
          PutValue<T>(data, base + k, projection);
        else
          PutValue<T>(data, base + k, Quantise(projection, 0.0f, 1.0f, top));
      }
      break;
    }
  }
}

// Normalises each quaternion, drops its largest component and stores the other three with as fine
// a table row as their range over the whole curve allows. It needs the arrays attached and four
// controls per knot. All knots are examined before any value is written, because the rows are
// shared by the whole curve.
template <typename T>
void EncodeD4n(uint8_t* r, int32_t n, const float* knots, const float* controls) {
  const bool wide = sizeof(T) == 2;
  const float top = wide ? 32767.0f : 127.0f;
  const uint32_t topBit = wide ? 0x8000u : 0x80u;
  packed_view v;
  PackedView(r, v);
  uint8_t* data = const_cast<uint8_t*>(v.Data);
  float last = n > 0 ? knots[n - 1] : 0.0f;
  // Knots use the full width of the element, while values get one bit less because their top bit
  // carries a flag. The factor is kept as a full float, without truncation.
  float factor = last > 0 ? (wide ? 65535.0f : 255.0f) / last : 1.0f;
  StoreAt(r + 4, factor);
  for (int32_t k = 0; k < n; ++k) PutValue<T>(data, k, std::trunc(factor * knots[k] + 0.5f));
  std::vector<float> q(4 * static_cast<size_t>(n));
  std::vector<int> dropped(static_cast<size_t>(n));
  float low[4] = {0, 0, 0, 0}, high[4] = {0, 0, 0, 0};
  bool seen[4] = {false, false, false, false};
  for (int32_t k = 0; k < n; ++k) {
    float* x = &q[4 * k];
    std::memcpy(x, controls + 4 * k, 16);
    float length = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3]);
    // A quaternion too short to normalise is replaced by (0, 0, 0, 1), which avoids dividing by a
    // length near zero.
    if (length <= 1e-5f) {
      x[0] = x[1] = x[2] = 0;
      x[3] = 1;
    } else {
      for (int c = 0; c < 4; ++c) x[c] /= length;
    }
    // Dropping the largest component keeps the others within about 0.707 in magnitude, the range
    // of row 0. On a tie the lower index is dropped.
    int m = 0;
    for (int c = 1; c < 4; ++c)
      if (std::fabs(x[c]) > std::fabs(x[m])) m = c;
    dropped[k] = m;
    for (int c = 0; c < 4; ++c) {
      if (c == m) continue;
      // Ranges start from the first kept value and not from 0, so a component that stays between
      // 0.2 and 0.5 can still fit row 4. Knots where the component was dropped do not count.
      if (!seen[c]) {
        low[c] = high[c] = x[c];
        seen[c] = true;
      }
      if (x[c] < low[c]) low[c] = x[c];
      if (x[c] > high[c]) high[c] = x[c];
    }
  }
  uint16_t selectors = 0;
  int rows[4] = {0, 0, 0, 0};
  for (int c = 0; c < 4; ++c) {
    if (!seen[c]) continue;
    // Rows 7 to 5 are the narrowest, 4 to 2 are twice as wide and 1 twice again, so the first fit
    // gives the finest steps. A range of -0.1 to 0.1 fails rows 7 to 4 and fits row 3, which spans
    // about -0.177 to 0.177. If none fits, row 0 stays.
    for (int row = 7; row >= 1; --row) {
      float offset = QuaternionScaleOffsetTable[row][1], scale = QuaternionScaleOffsetTable[row][0];
      if (low[c] >= offset && high[c] <= offset + scale) {
        rows[c] = row;
        break;
      }
    }
    selectors = static_cast<uint16_t>(selectors | (rows[c] << (4 * c)));
  }
  StoreAt(r + 2, selectors);
  for (int32_t k = 0; k < n; ++k) {
    const float* x = &q[4 * k];
    int m = dropped[k];
    uint32_t w[3];
    for (int i = 0; i < 3; ++i) {
      int c = (m + 1 + i) & 3;
      w[i] = static_cast<uint32_t>(Quantise(x[c], QuaternionScaleOffsetTable[rows[c]][1],
                                            QuaternionScaleOffsetTable[rows[c]][0] / top, top));
    }
    // The flags go in after quantising, whose results stay below the top bit. They hold the sign
    // and the two bits of the dropped index: for m = 1 only word 2 is marked, for m = 3 both words
    // 1 and 2.
    if (x[m] < 0) w[0] |= topBit;
    if (m & 2) w[1] |= topBit;
    if (m & 1) w[2] |= topBit;
    // PutValue takes a float, and a float holds every 16-bit integer exactly, flag bit included.
    for (int i = 0; i < 3; ++i) PutValue<T>(data, n + 3ll * k + i, static_cast<float>(w[i]));
  }
}

}  // namespace

// Fits a line through the points by power iteration on their covariance matrix. The result is an
// offset at the low end of the line and a scale vector reaching to its high end, so offset + t *
// scale covers the points' projections for t from 0 to 1. Only the first three floats of each
// stride are used.
void FitPrincipalAxis(int32_t count, const float* points, int32_t stride, float* scales, float* offsets) {
  if (count <= 0) {
    scales[0] = scales[1] = scales[2] = 1.0f;
    offsets[0] = offsets[1] = offsets[2] = 0.0f;
    return;
  }
  float mean[3] = {0, 0, 0};
  for (int32_t k = 0; k < count; ++k)
    for (int j = 0; j < 3; ++j) mean[j] += points[static_cast<int64_t>(k) * stride + j];
  for (float& m : mean) m /= static_cast<float>(count);
  float covariance[9] = {};
  for (int32_t k = 0; k < count; ++k) {
    const float* p = points + static_cast<int64_t>(k) * stride;
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b) covariance[a * 3 + b] += (p[a] - mean[a]) * (p[b] - mean[b]);
  }
  for (float& c : covariance) c /= static_cast<float>(count);
  float axis[3] = {1, 2, 3};
  for (int iteration = 0; iteration < 25; ++iteration) {
    float next[3];
    for (int a = 0; a < 3; ++a) next[a] = covariance[a * 3] * axis[0] + covariance[a * 3 + 1] * axis[1] + covariance[a * 3 + 2] * axis[2];
    float length = std::sqrt(next[0] * next[0] + next[1] * next[1] + next[2] * next[2]);
    // Repeated multiplication and normalising turns the axis toward the direction of greatest
    // spread. When the product is too short the axis becomes zero and stays so, which leads to the
    // coincident-point case below.
    for (int a = 0; a < 3; ++a) axis[a] = length <= 1e-5f ? 0.0f : next[a] / length;
  }
  float low = 0, high = 0;
  for (int32_t k = 0; k < count; ++k) {
    const float* p = points + static_cast<int64_t>(k) * stride;
    float d = p[0] * axis[0] + p[1] * axis[1] + p[2] * axis[2];
    if (k == 0 || d < low) low = d;
    if (k == 0 || d > high) high = d;
  }
  if (high != low) {
    float meanProjection = mean[0] * axis[0] + mean[1] * axis[1] + mean[2] * axis[2];
    for (int j = 0; j < 3; ++j) {
      // For the points (0, 0, 0) and (2, 0, 0) the axis is (1, 0, 0), low is 0 and high is 2. That
      // gives scale (2, 0, 0) and, from the mean at x = 1, offset (0, 0, 0).
      scales[j] = (high - low) * axis[j];
      offsets[j] = mean[j] - (meanProjection - low) * axis[j];
    }
  } else {
    for (int j = 0; j < 3; ++j) {
      // With no spread along the axis the first point stands for all. The scale of 1 keeps its
      // squared length non-zero for callers that divide by it.
      offsets[j] = points[j];
      scales[j] = 1.0f;
    }
  }
}

// Chooses the encoder from the format byte, so CurveInitializeRecord must have run, and the arrays
// must be attached and sized for the same n and dimension. A mismatch would write past them, as no
// count is compared here.
void CurveEncodeKnots(granny_curve2* curve, int32_t n, int32_t dimension, const float* knots, const float* controls) {
  uint8_t* r = Record(curve);
  switch (r[0]) {
    case CurveDaKeyframes32f:
      StoreAt(r + 2, static_cast<int16_t>(dimension));
      // An empty curve's arrays are null.
      if (n > 0) std::memcpy(Field<uint8_t*>(r, 8), controls, 4 * static_cast<size_t>(n) * dimension);
      break;
    case CurveDaK32fC32f:
      if (n > 0) {
        std::memcpy(Field<uint8_t*>(r, 8), knots, 4 * static_cast<size_t>(n));
        std::memcpy(Field<uint8_t*>(r, 20), controls, 4 * static_cast<size_t>(n) * dimension);
      }
      break;
    case CurveDaIdentity:
      StoreAt(r + 2, static_cast<int16_t>(dimension));
      break;
    case CurveDaConstant32f:
      if (n > 0) std::memcpy(Field<uint8_t*>(r, 8), controls, 4 * static_cast<size_t>(dimension));
      // A constant keeps only the first knot's values, and the rest of controls is ignored.
      break;
    case CurveD3Constant32f:
    case CurveD4Constant32f:
      if (n > 0) std::memcpy(r + 4, controls, r[0] == CurveD3Constant32f ? 12 : 16);
      break;
    case CurveD4nK16uC15u:
      EncodeD4n<uint16_t>(r, n, knots, controls);
      break;
    case CurveD4nK8uC7u:
      EncodeD4n<uint8_t>(r, n, knots, controls);
      break;
    case CurveDaK16uC16u:
    case CurveD3K16uC16u:
    case CurveD9I1K16uC16u:
    case CurveD9I3K16uC16u:
    case CurveD3I1K16uC16u:
      EncodePacked<uint16_t>(r, r[0], n, dimension, knots, controls);
      break;
    case CurveD3I1K32fC32f:
      EncodePacked<float>(r, r[0], n, dimension, knots, controls);
      break;
    // What remains are the 8-bit packed formats, so a new format needs its own case above unless
    // it stores bytes.
    default:
      EncodePacked<uint8_t>(r, r[0], n, dimension, knots, controls);
      break;
  }
}

// ---- Layout and copies ----

namespace {

// Describes where a record's arrays hang, so that allocation and copying can work without knowing
// the format.
struct record_shape {
  uint64_t Size;
  // Up to two arrays: pointer field offset, count field offset, element count and size.
  struct array {
    uint64_t PointerField, CountField;
    int32_t Count;
    uint64_t ElementSize;
  } Arrays[2];
  int ArrayCount;
};

// Record size, field offsets and element sizes depend on the format alone, while element counts
// also need the dimension and knot count. The counts are computed in int32_t, so products such as
// n * dimension must fit in it.
record_shape ShapeOf(int format, int32_t dimension, int32_t n) {
  int32_t packed = 0;
  uint64_t element = 2;
  switch (format) {
    case CurveDaKeyframes32f:
      return {16, {{8, 4, n * dimension, 4}}, 1};
    case CurveDaK32fC32f:
      return {28, {{8, 4, n, 4}, {20, 16, n * dimension, 4}}, 2};
    case CurveDaIdentity:
      return {4, {}, 0};
    case CurveDaConstant32f:
      return {16, {{8, 4, dimension, 4}}, 1};
    case CurveD3Constant32f:
      return {16, {}, 0};
    case CurveD4Constant32f:
      return {20, {}, 0};
    case CurveDaK16uC16u:
    case CurveDaK8uC8u:
      // Ten knots of dimension 4 need 8 scales and offsets, and 10 * (4 + 1) = 50 elements in the
      // combined array.
      return {28, {{8, 4, 2 * dimension, 4}, {20, 16, n * (dimension + 1), format == CurveDaK16uC16u ? 2u : 1u}}, 2};
    case CurveD4nK16uC15u:
    case CurveD4nK8uC7u:
      return {20, {{12, 8, n * 4, format == CurveD4nK16uC15u ? 2u : 1u}}, 1};
    case CurveD9I1K16uC16u:
    case CurveD9I1K8uC8u:
      return {24, {{16, 12, n * 2, format == CurveD9I1K16uC16u ? 2u : 1u}}, 1};
    case CurveD3I1K32fC32f:
    case CurveD3I1K16uC16u:
    case CurveD3I1K8uC8u:
      packed = n * 2;
      element = format == CurveD3I1K32fC32f ? 4 : format == CurveD3I1K16uC16u ? 2 : 1;
      return {40, {{32, 28, packed, element}}, 1};
    default:
      element = (format == CurveD3K16uC16u || format == CurveD9I3K16uC16u) ? 2 : 1;
      return {40, {{32, 28, n * 4, element}}, 1};
  }
}

}  // namespace

// The record is pushed first because its arrays are registered against it as owner, by the offsets
// of their pointer and count fields. The owner's number is returned to the caller.
uint64_t CurvePushLayout(granny_aggr_alloc* aggregate, const curve_layout& layout, void** record) {
  record_shape shape = ShapeOf(layout.Format, layout.Dimension, layout.KnotCount);
  uint64_t owner = AggregatePushPiece(aggregate, record, shape.Size);
  for (int i = 0; i < shape.ArrayCount; ++i) {
    const auto& a = shape.Arrays[i];
    AggregatePushArray(aggregate, owner, a.PointerField, a.CountField, a.Count, a.ElementSize);
  }
  return owner;
}

void CurveInitializeRecord(void* record, const curve_layout& layout) {
  uint8_t* r = static_cast<uint8_t*>(record);
  r[0] = layout.Format;
  r[1] = layout.Degree;
  // Only these two formats have a dimension field at byte 2. In others the same bytes hold
  // padding, a factor or selectors.
  if (layout.Format == CurveDaKeyframes32f || layout.Format == CurveDaIdentity)
    StoreAt(r + 2, static_cast<int16_t>(layout.Dimension));
}

// Copies contents into a destination that already has a record of the same format with its own
// arrays. The destination keeps its header bytes, pointers and counts. Nothing is allocated, and
// the two formats are not compared.
void CurveCopyData(granny_curve2* destination, const granny_curve2* source) {
  uint8_t* d = Record(destination);
  const uint8_t* s = Record(source);
  int format = s[0];
  record_shape shape = ShapeOf(format, 0, 0);
  // Scalar members, then each array up to the destination's count.
  uint8_t header[2] = {d[0], d[1]};
  std::vector<uint8_t> pointers(shape.Size);
  // The old record is saved because the block copy overwrites its pointers. Without putting them
  // back, the destination would share the source's arrays and lose its own.
  std::memcpy(pointers.data(), d, shape.Size);
  std::memcpy(d, s, shape.Size);
  d[0] = header[0];
  d[1] = header[1];
  for (int i = 0; i < shape.ArrayCount; ++i) {
    const auto& a = shape.Arrays[i];
    std::memcpy(d + a.PointerField, pointers.data() + a.PointerField, 8);
    std::memcpy(d + a.CountField, pointers.data() + a.CountField, 4);
    int32_t count = LoadAt<int32_t>(d + a.CountField);
    int32_t sourceCount = LoadAt<int32_t>(s + a.CountField);
    // With room for 12 elements and a source of 8, eight are copied and the last four keep their
    // contents.
    int32_t n = count < sourceCount ? count : sourceCount;
    uint64_t element = ShapeOf(format, 1, 1).Arrays[i].ElementSize;
    if (n > 0) std::memcpy(LoadAt<uint8_t*>(d + a.PointerField), LoadAt<uint8_t*>(s + a.PointerField), n * element);
  }
}

namespace {

// Anything but Kind 1 is written as a single byte, so this must not be used on a float view. Its
// callers work on 16-bit and 8-bit formats.
void PutRaw(const packed_view& v, int64_t i, uint32_t value) {
  uint8_t* data = const_cast<uint8_t*>(v.Data);
  if (v.Kind == 1)
    StoreAt(data + 2 * i, static_cast<uint16_t>(value));
  else
    data[i] = static_cast<uint8_t>(value);
}

// Float values of `knots` knots, `dimension` each, rewritten in place.
void TransformFloats(uint8_t* values, int32_t knots, int32_t dimension, const float* scale, const float* offset,
                     const int32_t* permutation) {
  // The row is saved first because the permutation may read a slot that was already rewritten.
  // With permutation {1, 0, 2}, scale {2, 1, 1} and offset {0, 5, 0}, the row (3, 4, 7) becomes
  // (8, 8, 7).
  std::vector<float> old(static_cast<size_t>(dimension));
  for (int32_t k = 0; k < knots; ++k) {
    uint8_t* row = values + 4 * static_cast<int64_t>(k) * dimension;
    for (int32_t j = 0; j < dimension; ++j) old[j] = LoadAt<float>(row + 4 * j);
    for (int32_t j = 0; j < dimension; ++j) StoreAt(row + 4 * j, old[permutation[j]] * scale[j] + offset[j]);
  }
}

// Scales and offsets of `count` components: component j takes source[j]'s pair, scaled and offset.
void TransformScaleOffsets(uint8_t* scales, uint8_t* offsets, int32_t count, const int32_t* source,
                           const float* scale, const float* offset) {
  std::vector<float> oldScales(static_cast<size_t>(count)), oldOffsets(static_cast<size_t>(count));
  for (int32_t j = 0; j < count; ++j) {
    oldScales[j] = LoadAt<float>(scales + 4 * j);
    oldOffsets[j] = LoadAt<float>(offsets + 4 * j);
  }
  for (int32_t j = 0; j < count; ++j) {
    StoreAt(scales + 4 * j, oldScales[source[j]] * scale[j]);
    // A decoded value q * s + o, once transformed, is q * (s * scale) + (o * scale + offset), so
    // the stored q can stay as it is.
    StoreAt(offsets + 4 * j, oldOffsets[source[j]] * scale[j] + offset[j]);
  }
}

// Reorders the `stored` values after each knot: value j takes the old value source[j].
void PermuteStored(const packed_view& v, const int32_t* source) {
  // Must use the same source order as TransformScaleOffsets, or values would be decoded with
  // another component's scale and offset.
  const int32_t n = v.Knots();
  std::vector<uint32_t> old(static_cast<size_t>(v.Stored));
  for (int32_t k = 0; k < n; ++k) {
    int64_t base = n + static_cast<int64_t>(k) * v.Stored;
    for (int32_t j = 0; j < v.Stored; ++j) old[j] = v.Raw(base + j);
    for (int32_t j = 0; j < v.Stored; ++j) PutRaw(v, base + j, old[source[j]]);
  }
}

// Unit quaternions: components move between slots and a negative scale negates its slot's table row, so the
// stored words are only rearranged; offsets do not apply.
void TransformD4n(uint8_t* r, const packed_view& v, const float* scale, const int32_t* permutation) {
  // Component j takes over the table row of the component it comes from. Toggling bit 3 selects
  // the row with both signs flipped and so negates the decoded value. Only the sign of scale is
  // used here, since a unit quaternion cannot be stretched.
  uint16_t selectors = Field<uint16_t>(r, 2);
  uint16_t rewritten = 0;
  int inverse[4] = {0, 0, 0, 0};
  for (int j = 0; j < 4; ++j) {
    int row = (selectors >> (4 * (permutation[j] & 3))) & 15;
    if (scale[j] < 0) row ^= 8;
    rewritten = static_cast<uint16_t>(rewritten | (row << (4 * j)));
    // Records where each old component ends up, which is needed to follow the dropped one. It is
    // complete only if permutation names each of the four components once.
    inverse[permutation[j] & 3] = j;
  }
  StoreAt(r + 2, rewritten);
  const uint32_t top = v.Kind == 1 ? 0x8000u : 0x80u;
  const uint32_t mask = top - 1;
  const int32_t n = v.Knots();
  for (int32_t k = 0; k < n; ++k) {
    int64_t base = n + 3ll * k;
    uint32_t w[3];
    for (int i = 0; i < 3; ++i) w[i] = v.Raw(base + i);
    int m = ((w[1] & top) ? 2 : 0) | ((w[2] & top) ? 1 : 0);
    bool negative = (w[0] & top) != 0;
    int dropped = inverse[m];
    // The dropped component has no table row in use for this knot, so a negative scale has to flip
    // its sign flag.
    if (scale[dropped] < 0) negative = !negative;
    uint32_t out[3];
    for (int i = 0; i < 3; ++i) {
      int component = (dropped + 1 + i) & 3;
      // Take permutation {3, 1, 2, 0} with old m = 3, whose words hold components 0, 1, 2. The
      // dropped slot becomes 0, and slot 3 needs old component 0: (0 - 3 - 1) & 3 = 0, the first
      // word.
      int from = (permutation[component] - m - 1) & 3;  // position of the old component among the stored words
      out[i] = w[from] & mask;
    }
    // The old flags were masked off above, since the dropped index may have changed, and are set
    // again for the new one.
    if (negative) out[0] |= top;
    if (dropped & 2) out[1] |= top;
    if (dropped & 1) out[2] |= top;
    for (int i = 0; i < 3; ++i) PutRaw(v, base + i, out[i]);
  }
}

}  // namespace

void CurveTransformControls(granny_curve2* curve, const float* scale, const float* offset, const int32_t* permutation) {
  // The values are rewritten where they are floats; quantised formats keep their stored values (only reordered)
  // and take the transformation into their scales and offsets, so nothing is lost to quantising again.
  uint8_t* r = Record(curve);
  const int format = r[0];
  switch (format) {
    case CurveDaIdentity:
      // An identity record has no values to rewrite, so it stays the identity whatever the scale
      // and offset.
      return;
    case CurveDaKeyframes32f:
      TransformFloats(Field<uint8_t*>(r, 8), CurveKnotCount(curve), CurveDimension(curve), scale, offset, permutation);
      return;
    case CurveDaK32fC32f:
      // With no knots the dimension comes out as 0, so there are no rows to work on.
      if (Field<int32_t>(r, 4) > 0)
        TransformFloats(Field<uint8_t*>(r, 20), Field<int32_t>(r, 4), CurveDimension(curve), scale, offset,
                        permutation);
      return;
    case CurveDaConstant32f:
      TransformFloats(Field<uint8_t*>(r, 8), 1, Field<int32_t>(r, 4), scale, offset, permutation);
      return;
    case CurveD3Constant32f:
    case CurveD4Constant32f:
      TransformFloats(r + 4, 1, CurveDimension(curve), scale, offset, permutation);
      return;
    default:
      break;
  }
  packed_view v;
  if (!PackedView(r, v)) return;
  switch (format) {
    case CurveDaK16uC16u:
    case CurveDaK8uC8u: {
      int32_t dimension = CurveDimension(curve);
      uint8_t* so = Field<uint8_t*>(r, 8);
      // Both calls receive the same permutation, so each component's values move together with its
      // scale and offset.
      TransformScaleOffsets(so, so + 4 * dimension, dimension, permutation, scale, offset);
      PermuteStored(v, permutation);
      break;
    }
    case CurveD4nK16uC15u:
    case CurveD4nK8uC7u:
      TransformD4n(r, v, scale, permutation);
      break;
    case CurveD3K16uC16u:
    case CurveD3K8uC8u:
      TransformScaleOffsets(r + 4, r + 16, 3, permutation, scale, offset);
      PermuteStored(v, permutation);
      break;
    case CurveD9I1K16uC16u:
    case CurveD9I1K8uC8u: {
      // One value for the whole diagonal: element 0 carries it.
      const int32_t source[1] = {0};
      // Only the first elements of scale and offset are used. The permutation has no effect, as
      // the diagonal elements are equal.
      TransformScaleOffsets(r + 4, r + 8, 1, source, scale, offset);
      break;
    }
    case CurveD9I3K16uC16u:
    case CurveD9I3K8uC8u: {
      // Diagonal elements 0, 4 and 8 of the nine components; the permutation names diagonal elements.
      int32_t source[3];
      float diagonalScale[3], diagonalOffset[3];
      for (int i = 0; i < 3; ++i) {
        // Turns an index among nine elements into one among three: a permutation[0] of 4 gives 1,
        // so the first diagonal value comes from the second. The permutation must map diagonal
        // elements to diagonal elements.
        source[i] = permutation[4 * i] / 4;
        diagonalScale[i] = scale[4 * i];
        diagonalOffset[i] = offset[4 * i];
      }
      TransformScaleOffsets(r + 4, r + 16, 3, source, diagonalScale, diagonalOffset);
      PermuteStored(v, source);
      break;
    }
    default: {
      // A point on a line: the line's direction and origin carry the transformation, the stored positions stay.
      TransformScaleOffsets(r + 4, r + 16, 3, permutation, scale, offset);
      break;
    }
  }
}

// ---- The curve handle ----

int32_t CurveFormatOfType(const granny_data_type_definition* type) {
  // The table index is the format number, and -1 means that no row matches.
  for (int32_t f = 0; f < CurveFormatCount; ++f)
    if (GrannyDataTypesMatch(CurveFormatTable[f].Type, type)) return f;
  return -1;
}

int32_t CurveFormatOfTypePointer(const granny_data_type_definition* const* type) {
  return type ? CurveFormatOfType(*type) : -1;
}

// An unknown type gives -1, which is stored in the record as 255, a value that
// GrannyCurveIsFormatValid then rejects. A null record is skipped and the format is still
// returned.
int32_t GrannyCurveSetFormatFromType(granny_curve2* curve) {
  int32_t format = CurveFormatOfType(GrannyCurveGetDataType(curve));
  if (Record(curve)) Record(curve)[0] = static_cast<uint8_t>(format);
  return format;
}

// The range test comes before the table is indexed. With checkType, the handle's type must also
// match the row for the format byte, so that a record is not read with another format's offsets.
bool GrannyCurveIsFormatValid(const granny_curve2* curve, bool checkType) {
  const uint8_t* r = Record(curve);
  if (!r || r[0] >= CurveFormatCount) return false;
  return !checkType || GrannyDataTypesMatch(GrannyCurveGetDataType(curve), CurveFormatTable[r[0]].Type);
}

const granny_data_type_definition* GrannyCurveGetDataType(const granny_curve2* curve) {
  return LoadAt<const granny_data_type_definition*>(&curve->CurveData.Type);
}
int32_t GrannyCurveGetDegree(const granny_curve2* curve) { return Record(curve)[1]; }
int32_t CurveDataDegree(const void* record) { return static_cast<const uint8_t*>(record)[1]; }
int32_t GrannyCurveGetKnotCount(const granny_curve2* curve) { return CurveKnotCount(curve); }
int32_t GrannyCurveGetDimensionUnchecked(const granny_curve2* curve) { return CurveDimension(curve); }
// Gives 0 for curves without knots, identities included, while the unchecked variant reports the
// dimension as CurveDimension finds it.
int32_t GrannyCurveGetDimension(const granny_curve2* curve) {
  return CurveKnotCount(curve) == 0 ? 0 : CurveDimension(curve);
}
// The result points into the curve's own record, so changes through it alter the curve.
curve_data_DaK32fC32f* GrannyCurveGetFloatData(const granny_curve2* curve) {
  return FormatOf(curve) == CurveDaK32fC32f ? reinterpret_cast<curve_data_DaK32fC32f*>(Record(curve)) : nullptr;
}
bool GrannyCurveIsFormatDaK32fC32f(const granny_curve2* curve) { return FormatOf(curve) == CurveDaK32fC32f; }

// These offsets hold only for DaK32fC32f records, so callers test the format first.
static void FloatCounts(const granny_curve2* curve, int32_t& knots, int32_t& controls) {
  knots = Field<int32_t>(Record(curve), 4);
  controls = Field<int32_t>(Record(curve), 16);
}

bool GrannyCurveIsIdentity(const granny_curve2* curve) {
  int f = FormatOf(curve);
  if (f == CurveDaIdentity) return true;
  if (f != CurveDaK32fC32f) return false;
  int32_t k, c;
  FloatCounts(curve, k, c);
  // A float curve with neither knots nor controls is treated as the identity, the same as the
  // dedicated format.
  return k == 0 && c == 0;
}

bool GrannyCurveIsKeyframed(const granny_curve2* curve) {
  int f = FormatOf(curve);
  if (f == CurveDaKeyframes32f) return true;
  if (f != CurveDaK32fC32f) return false;
  int32_t k, c;
  FloatCounts(curve, k, c);
  // Controls without knots mean one row per frame, so the float format can also hold a keyframed
  // curve.
  return k == 0 && c > 0;
}

bool GrannyCurveIsConstantOrIdentity(const granny_curve2* curve) {
  int f = FormatOf(curve);
  // The range test relies on the identity and the three constant formats having consecutive
  // numbers.
  if (f >= CurveDaIdentity && f <= CurveD4Constant32f) return true;
  if (f != CurveDaK32fC32f) return false;
  int32_t k, c;
  FloatCounts(curve, k, c);
  return k == 1 || (k == 0 && c == 0);
}

bool GrannyCurveIsConstantNotIdentity(const granny_curve2* curve) {
  int f = FormatOf(curve);
  if (f >= CurveDaConstant32f && f <= CurveD4Constant32f) return true;
  if (f != CurveDaK32fC32f) return false;
  int32_t k, c;
  FloatCounts(curve, k, c);
  return k == 1;
}

int32_t GrannyCurveFindKnot(const granny_curve2* curve, float t) { return CurveFindKnot(curve, t); }
int32_t GrannyCurveFindKnotNear(const granny_curve2* curve, float t, int32_t hint) {
  return CurveFindKnotNear(curve, t, hint);
}
void GrannyCurveExtractKnotValues(const granny_curve2* curve, int32_t first, int32_t count, float* knots,
                                  float* controls, const float* identity) {
  CurveExtractKnots(curve, first, count, knots, controls, identity);
}

float GrannyCurveExtractKnotValue(const granny_curve2* curve, int32_t knot, float* controls, const float* identity) {
  float time = 0.0f;
  CurveExtractKnots(curve, knot, 1, &time, controls, identity);
  return time;
}

// Lays out a handle and its record with arrays just as an allocation would, but only measures the
// result. The pieces must stay the same as those pushed when a copy is really made, or the size
// will not fit it.
int32_t GrannyCurveGetCopySize(const granny_curve2* curve) {
  if (!GrannyCurveIsFormatValid(curve, false)) {
    ANIM_ERROR(CurveLogMessage, "Invalid format specified for a granny_curve2 - returning size of 0");
    return 0;
  }
  curve_layout layout{static_cast<uint8_t>(FormatOf(curve)), static_cast<uint8_t>(GrannyCurveGetDegree(curve)),
                      CurveDimension(curve), CurveKnotCount(curve)};
  granny_aggr_alloc aggregate;
  AggregateInit(&aggregate, __FILE__, __LINE__);
  void* handle = nullptr;
  void* record = nullptr;
  AggregatePushPiece(&aggregate, &handle, sizeof(granny_curve2));
  CurvePushLayout(&aggregate, layout, &record);
  uint64_t size = AggregateMeasure(&aggregate, __FILE__, __LINE__);
  if (size > 0x7FFFFFFF) {
    ANIM_PARAMETER_CHECK(CurveLogMessage);
    return 0;
  }
  return static_cast<int32_t>(size);
}

// Builds a curve without allocating: the handle points at the caller's record, which points at the
// caller's arrays. All of them must outlive the curve. The const is cast away only to fit the
// fields, so an in-place edit such as CurveTransformControls would write to those arrays.
void GrannyCurveMakeStaticDaK32fC32f(granny_curve2* curve, curve_data_DaK32fC32f* record, int32_t knotCount,
                                     int32_t degree, int32_t dimension, const float* knots, const float* controls) {
  record->Header.Format = CurveDaK32fC32f;
  record->Header.Degree = static_cast<uint8_t>(degree);
  record->Padding = 0;
  record->KnotCount = knotCount;
  record->Knots = const_cast<float*>(knots);
  record->ControlCount = knotCount * dimension;
  record->Controls = const_cast<float*>(controls);
  curve->CurveData.Type = TypeDaK32fC32f;
  curve->CurveData.Object = record;
}

// Checks that a curve's format, type, degree and counts agree before anything samples it, and that
// its dimension fits maximumDimension, the room the caller has for one row of controls.
bool CurveIsSafeToSample(const granny_curve2* curve, int32_t maximumDimension) {
  // The type comes first: only a curve whose type is known was checked against the file's memory.
  if (!curve || !Record(curve) || CurveFormatOfType(GrannyCurveGetDataType(curve)) < 0) return false;
  if (!GrannyCurveIsFormatValid(curve, true)) return false;
  const uint8_t* r = Record(curve);
  if (r[1] > 3) return false;
  switch (r[0]) {
    case CurveDaKeyframes32f: {
      int16_t dimension = Field<int16_t>(r, 2);
      int32_t count = Field<int32_t>(r, 4);
      // Testing for a positive dimension first keeps the remainder from dividing by zero. A count
      // of 10 with dimension 3 is refused, because the last row would be incomplete.
      if (dimension <= 0 || count < 0 || count % dimension != 0) return false;
      break;
    }
    case CurveDaK32fC32f: {
      int32_t knots = Field<int32_t>(r, 4), controls = Field<int32_t>(r, 16);
      if (knots < 0 || controls < 0) return false;
      // The controls must form whole rows of at least one value: 4 knots with 12 controls pass,
      // while 4 with 10 or with none are refused.
      if (knots > 0 && (controls % knots != 0 || controls / knots == 0)) return false;
      if (knots == 0 && controls > 0) return false;  // keyframed curves use the keyframe format
      break;
    }
    case CurveDaIdentity:
      break;
    case CurveDaConstant32f:
      if (Field<int32_t>(r, 4) <= 0) return false;
      break;
    case CurveD3Constant32f:
    case CurveD4Constant32f:
      break;
    default: {
      packed_view v;
      // The formats without a packed array were handled above and the format byte is known to be
      // in range, so the view is filled in here.
      PackedView(r, v);
      // A Stored of -1 would make the divisor zero, so it is ruled out before the remainder is
      // taken.
      if (v.Count < 0 || v.Stored <= 0 || v.Count % (v.Stored + 1) != 0) return false;
      // This array holds a scale and an offset per component, so its count must be even and at
      // least 2. Stored is half of it rounded down, which would hide an odd count.
      if ((r[0] == CurveDaK16uC16u || r[0] == CurveDaK8uC8u) &&
          (Field<int32_t>(r, 4) < 2 || Field<int32_t>(r, 4) % 2 != 0))
        return false;
      // Knot times are divided by the factor, so zero, negative and NaN factors are refused once
      // there are two or more knots.
      if (v.Kind != 0 && !(v.Factor > 0) && v.Knots() > 1) return false;
      break;
    }
  }
  return GrannyCurveGetDimensionUnchecked(curve) <= maximumDimension;
}

}  // namespace animation
