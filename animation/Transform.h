// Quaternions, 3x3 matrices and transforms; the matrix routine table.
#pragma once

#include <atomic>

#include "animation/Base.h"

namespace animation {

// Bits are combined with OR, so a composed or blended transform carries a part if either input
// does. The value 7 means that position, orientation and scale-shear are present.
enum granny_transform_flags : uint32_t {
  GrannyHasPosition = 0x1,
  GrannyHasOrientation = 0x2,
  GrannyHasScaleShear = 0x4,
};

// Holds T, R and S of p -> R*S*p + T. A clear bit in Flags marks a part as identity, but some
// functions read the fields without looking at Flags, so keep the two in agreement.
struct granny_transform {
  uint32_t Flags;
  float Position[3];
  float Orientation[4];
  float ScaleShear[3][3];
};
// 4 + 12 + 16 + 36 bytes with no padding; a new or resized field breaks this layout.
static_assert(sizeof(granny_transform) == 68);

// Quaternion and 3x3 helpers (3x3 row-major, acting on column vectors; quaternions x, y, z, w).
void QuaternionToMatrix3x3(float* out, const float* q);
void GrannyMatrixToQuaternion(float* q, const float* m);
void MultiplyMatrix3x3(float* out, const float* a, const float* b);
void MultiplyTransposedMatrix3x3(float* out, const float* a, const float* b);
float Matrix3x3Trace(const float* m);
bool InvertMatrix3x3(float* out, const float* m);
void NormalizeRows3x3(float* out, const float* m);
bool GrannyPolarDecompose(const float* m, float tolerance, float* q, float* s);
void RotateVectorByQuaternion(float* v, const float* q);
void MultiplyQuaternions(float* out, const float* a, const float* b);
void MultiplyConjugateQuaternion(float* out, const float* a, const float* b);
void ConjugateQuaternion(float* q);
void QuaternionLogDifference(float* out, const float* a, const float* b);
void QuaternionSlerpWeighted(float* out, float wa, const float* a, float wb, const float* b);
void PerpendicularBasis(const float* v, float* p, float* q);
void TransposeMatrix3x3(float* out, const float* m);

// Transform algebra.
void ComposeTransforms(granny_transform* out, const granny_transform& a, const granny_transform& b);
bool InvertTransform(granny_transform* out, const granny_transform& t);
void BlendTransforms(granny_transform* out, const granny_transform& a, float t, const granny_transform& b);
void RecomputeTransformFlags(granny_transform* t);
void TransformToMatrix4x4(float* out, const granny_transform& t);
bool InvertMatrix4x4Affine(float* out, const float* m);

// Transform utilities.
void MakeIdentityTransform(granny_transform* t);
void SetTransformAll(granny_transform* t, const float* position, const float* orientation, const float* scaleShear);
void MakeIdentity3x3(float* m);
void MakeZero3x3(float* m);
void PostComposeTransform(granny_transform* a, const granny_transform& b);
void PreComposeTransform(granny_transform* a, const granny_transform& b);
void PreComposeInverseTransform(granny_transform* a, const granny_transform& b);
void BlendTransformsNearReference(granny_transform* out, const granny_transform& a, float t, const granny_transform& b,
                                  const granny_transform& reference);
void TransformToMatrix4x3(const granny_transform& t, float* out);
void TransformLinearRows(const granny_transform& t, int32_t stride, float* out);
float TransformScaleShearDet(const granny_transform& t);
float Det3x3(const float* m);

// An entry of the routine table that replaces itself on first use while other threads may be calling it.
template <typename F>
class routine_slot {
 public:
  // Being implicit and constexpr, it lets a table be initialised directly from function names
  // without run-time construction.
  constexpr routine_slot(F* routine) : routine_(routine) {}
  template <typename... A>
  void operator()(A... args) const {
    // The pointer is loaded afresh on each call, so an installed routine is picked up by later
    // calls. Acquire pairs with the release in Install, making what the installing thread wrote
    // beforehand visible here.
    routine_.load(std::memory_order_acquire)(args...);
  }
  // Threads racing through first use may install more than once and the last store wins, so the
  // candidates must be interchangeable. A caller that loaded the old pointer still runs the old
  // routine, which therefore has to stay callable.
  void Install(F* routine) { routine_.store(routine, std::memory_order_release); }

 private:
  std::atomic<F*> routine_;
};

using matrix_product = void(float* out, const float* a, const float* b);

// The process-wide table of matrix routines; the first three entries pick their implementation on first use.
struct matrix_routine_table {
  // The slots take out as their first argument, and an entry may be replaced while other threads
  // call it.
  routine_slot<matrix_product> Multiply;
  routine_slot<matrix_product> MultiplyTransposed;
  routine_slot<matrix_product> Multiply4x4;
  // From here on the entries are plain pointers with out as the last argument. Changing one while
  // another thread calls through it would be a data race, so they have to be set before the table
  // is shared.
  void (*Copy)(const float* source, float* out);
  void (*PreTranslate)(const float* position, const float* m, float* out);
  void (*PositionOrientationTimes)(const float* position, const float* orientation, const float* m, float* out);
  void (*TransformTimes)(const granny_transform* t, const float* m, float* out);
  void (*MultiplyArgs)(const float* a, const float* b, float* out);
  void (*MultiplyTransposedArgs)(const float* a, const float* b, float* out);
};
extern matrix_routine_table MatrixRoutineTable;
bool MatrixRoutinesInstalled();

}  // namespace animation
