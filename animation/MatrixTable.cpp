// The matrix routine table: three basic products chosen on first use and six fixed wrappers.
#include <atomic>
#include <cstring>
#include <mutex>

#include "animation/Transform.h"

namespace animation {

void MultiplyAffineScalar(float* result, const float* a, const float* b);
void MultiplyAffineTransposedScalar(float* result, const float* a, const float* b);
void MultiplyMatrix4x4Scalar(float* result, const float* a, const float* b);

namespace {

// The vector forms: a row of the product is the sum of B's rows, each scaled by one element of A's row, four
// columns at a time. Both matrices are read whole before anything is written, so the result may be either
// of them; rows are loaded and stored unaligned.
using Row = float __attribute__((vector_size(16)));

Row LoadRow(const float* p) {
  Row r;
  std::memcpy(&r, p, sizeof(r));
  return r;
}

void StoreRow(float* p, Row r) { std::memcpy(p, &r, sizeof(r)); }

struct Rows {
  Row r[4];
  explicit Rows(const float* m) {
    for (int i = 0; i < 4; ++i) r[i] = LoadRow(m + 4 * i);
  }
};

// Row i of A times the first three rows of B.
Row Combine3(const Rows& a, int i, const Rows& b) {
  return a.r[i][0] * b.r[0] + a.r[i][1] * b.r[1] + a.r[i][2] * b.r[2];
}

// Treats A's fourth column as 0, 0, 0, 1 without reading it, so B's last row is added to row 3
// alone.
void AffineRows(const float* a, const float* b, Row out[4]) {
  const Rows ra(a), rb(b);
  for (int i = 0; i < 3; ++i) out[i] = Combine3(ra, i, rb);
  out[3] = Combine3(ra, 3, rb) + rb.r[3];
}

void MultiplyAffineVector(float* result, const float* a, const float* b) {
  Row out[4];
  AffineRows(a, b, out);
  for (int i = 0; i < 4; ++i) StoreRow(result + 4 * i, out[i]);
}

// Writes 12 floats, not 16: each stored row is one of the first three columns of the product, so
// result[3], result[7] and result[11] hold the translation.
void MultiplyAffineTransposedVector(float* result, const float* a, const float* b) {
  Row out[4];
  AffineRows(a, b, out);
  for (int j = 0; j < 3; ++j) StoreRow(result + 4 * j, Row{out[0][j], out[1][j], out[2][j], out[3][j]});
}

void MultiplyMatrix4x4Vector(float* result, const float* a, const float* b) {
  const Rows ra(a), rb(b);
  Row out[4];
  // Unlike the affine forms, this uses A's fourth column as well, so projections multiply
  // correctly.
  for (int i = 0; i < 4; ++i) out[i] = Combine3(ra, i, rb) + ra.r[i][3] * rb.r[3];
  for (int i = 0; i < 4; ++i) StoreRow(result + 4 * i, out[i]);
}

std::once_flag g_installOnce;
std::atomic<bool> g_installed{false};

void InstallVectorMatrixRoutines() {
  // Threads that arrive together wait here until one of them has installed all three routines.
  std::call_once(g_installOnce, [] {
    MatrixRoutineTable.Multiply.Install(MultiplyAffineVector);
    MatrixRoutineTable.MultiplyTransposed.Install(MultiplyAffineTransposedVector);
    MatrixRoutineTable.Multiply4x4.Install(MultiplyMatrix4x4Vector);
    // Stored last, with release order: a thread that sees true through the acquire load also sees
    // the installs.
    g_installed.store(true, std::memory_order_release);
  });
}

// The table starts with these First functions. They call the vector routine directly, so the
// result does not depend on the table, and a late call through an old pointer still works.
void FirstMultiply(float* out, const float* a, const float* b) {
  InstallVectorMatrixRoutines();
  MultiplyAffineVector(out, a, b);
}
void FirstMultiplyTransposed(float* out, const float* a, const float* b) {
  InstallVectorMatrixRoutines();
  MultiplyAffineTransposedVector(out, a, b);
}
void FirstMultiply4x4(float* out, const float* a, const float* b) {
  InstallVectorMatrixRoutines();
  MultiplyMatrix4x4Vector(out, a, b);
}

// The source comes first here, while the products take their result first.
void CopyMatrix(const float* source, float* out) { std::memmove(out, source, 16 * sizeof(float)); }

// Gives the same as a translation matrix times m, but just the last row changes: with p = (1, 0,
// 0), out[12] is m[0] + m[12]. The new row is worked out before any write, so out may be m.
void PreTranslate(const float* p, const float* m, float* out) {
  float row[3];
  for (int c = 0; c < 3; ++c) row[c] = p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + m[12 + c];
  if (out != m) std::memcpy(out, m, 12 * sizeof(float));
  out[12] = row[0];
  out[13] = row[1];
  out[14] = row[2];
  out[15] = m[15];
}

void PositionOrientationTimes(const float* position, const float* orientation, const float* m, float* out) {
  granny_transform t;
  MakeIdentityTransform(&t);
  std::memcpy(t.Position, position, 12);
  std::memcpy(t.Orientation, orientation, 16);
  // The flags name position and orientation alone; the rest of t stays as MakeIdentityTransform
  // left it.
  t.Flags = GrannyHasPosition | GrannyHasOrientation;
  float c[16];
  TransformToMatrix4x4(c, t);
  // c is local, so writing out cannot disturb the left factor.
  MatrixRoutineTable.Multiply(out, c, m);
}

void TransformTimes(const granny_transform* t, const float* m, float* out) {
  float c[16];
  TransformToMatrix4x4(c, *t);
  MatrixRoutineTable.Multiply(out, c, m);
}

// Changes the argument order to (a, b, out). It goes through the table, so a first call here
// installs the vector routines too.
void MultiplyArgs(const float* a, const float* b, float* out) { MatrixRoutineTable.Multiply(out, a, b); }
void MultiplyTransposedArgs(const float* a, const float* b, float* out) {
  MatrixRoutineTable.MultiplyTransposed(out, a, b);
}

}  // namespace

// The entries are matched to the members by position, so their order must follow the struct.
matrix_routine_table MatrixRoutineTable = {FirstMultiply,    FirstMultiplyTransposed,  FirstMultiply4x4,
                                           CopyMatrix,       PreTranslate,             PositionOrientationTimes,
                                           TransformTimes,   MultiplyArgs,             MultiplyTransposedArgs};

bool MatrixRoutinesInstalled() { return g_installed.load(std::memory_order_acquire); }

void MultiplyAffine(float* result, const float* a, const float* b) { MatrixRoutineTable.Multiply(result, a, b); }
void MultiplyAffineTransposed(float* result, const float* a, const float* b) {
  MatrixRoutineTable.MultiplyTransposed(result, a, b);
}
void MultiplyMatrix4x4(float* result, const float* a, const float* b) { MatrixRoutineTable.Multiply4x4(result, a, b); }

}  // namespace animation
