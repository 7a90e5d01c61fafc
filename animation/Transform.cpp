/*
 * Does quaternion, 3x3 matrix and transform arithmetic on plain float arrays. A transform maps a
 * point p to R*S*p + T: scale-shear first, then rotation, then translation, and composing,
 * inverting and matrix output keep that order. The transform functions are built from the matrix
 * and quaternion helpers, many of which compute into a local array so that an output may be one of
 * the inputs. ComposeTransforms replaces parts whose flag is clear with the identity, while
 * InvertTransform reads the fields as they stand, so an absent part must still hold identity
 * values there.
 */
#include "animation/Transform.h"

#include <cmath>
#include <cstring>

namespace animation {

// Expects a unit quaternion, since nothing is normalised here. A quarter turn about z, q = (0, 0,
// 0.7071, 0.7071), gives m[1] = -1 and m[3] = 1, which takes the x axis to the y axis.
void QuaternionToMatrix3x3(float* m, const float* q) {
  float x = q[0], y = q[1], z = q[2], w = q[3];
  m[0] = 1 - 2 * (y * y + z * z);
  m[1] = 2 * (x * y - w * z);
  m[2] = 2 * (x * z + w * y);
  m[3] = 2 * (x * y + w * z);
  m[4] = 1 - 2 * (x * x + z * z);
  m[5] = 2 * (y * z - w * x);
  m[6] = 2 * (x * z - w * y);
  m[7] = 2 * (y * z + w * x);
  m[8] = 1 - 2 * (x * x + y * y);
}

// Expects a pure rotation in m. q is written while m is still being read, so the two must not
// overlap.
void GrannyMatrixToQuaternion(float* q, const float* m) {
  auto at = [m](int r, int c) { return m[r * 3 + c]; };
  float s = at(0, 0) + at(1, 1) + at(2, 2);
  if (s > 0) {
    // For a rotation the trace is 4w*w - 1, so r is 2w and k is 1/(4w). A positive trace keeps r
    // above 1 and the division well conditioned.
    float r = std::sqrt(s + 1.0f);
    q[3] = r * 0.5f;
    float k = 0.5f / r;
    q[0] = (at(2, 1) - at(1, 2)) * k;
    q[1] = (at(0, 2) - at(2, 0)) * k;
    q[2] = (at(1, 0) - at(0, 1)) * k;
    return;
  }
  float larger = at(0, 0) < at(1, 1) ? at(1, 1) : at(0, 0);
  // With a small w, the largest diagonal entry picks the component to solve first, which keeps r
  // away from zero. A half turn about z has the diagonal (-1, -1, 1): a = 2, r = sqrt(4) = 2 and
  // q[2] = 1.
  int a = at(2, 2) > larger ? 2 : (at(0, 0) < at(1, 1) ? 1 : 0);
  int b = (a + 1) % 3, c = (a + 2) % 3;
  float r = std::sqrt(at(a, a) - (at(b, b) + at(c, c)) + 1.0f);
  q[a] = r * 0.5f;
  float k = 0.5f / r;
  q[b] = (at(a, b) + at(b, a)) * k;
  q[c] = (at(c, a) + at(a, c)) * k;
  q[3] = (at(c, b) - at(b, c)) * k;
}

void MultiplyMatrix3x3(float* out, const float* a, const float* b) {
  // The product is gathered here first because callers pass out as one of the factors, as
  // ComposeTransforms does with tmp.
  float r[9];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i * 3 + j] = a[i * 3] * b[j] + a[i * 3 + 1] * b[3 + j] + a[i * 3 + 2] * b[6 + j];
  std::memcpy(out, r, sizeof(r));
}

// Computes transpose(a) * b by pairing columns of a with columns of b, which saves a separate
// transpose. For a rotation a this is inverse(a) * b.
void MultiplyTransposedMatrix3x3(float* out, const float* a, const float* b) {
  float r[9];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i * 3 + j] = a[i] * b[j] + a[3 + i] * b[3 + j] + a[6 + i] * b[6 + j];
  std::memcpy(out, r, sizeof(r));
}

void TransposeMatrix3x3(float* out, const float* m) {
  float r[9];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i * 3 + j] = m[j * 3 + i];
  std::memcpy(out, r, sizeof(r));
}

float Matrix3x3Trace(const float* m) { return m[0] + m[4] + m[8]; }

float Det3x3(const float* m) {
  return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) + m[2] * (m[3] * m[7] - m[4] * m[6]);
}

bool InvertMatrix3x3(float* out, const float* m) {
  float det = Det3x3(m);
  // Only an exactly zero or NaN determinant is refused; a nearly singular matrix passes and yields
  // very large entries. On failure out is left untouched.
  if (det == 0.0f || std::isnan(det)) return false;
  float inv = 1.0f / det;
  float r[9] = {(m[4] * m[8] - m[5] * m[7]) * inv, (m[2] * m[7] - m[1] * m[8]) * inv, (m[1] * m[5] - m[2] * m[4]) * inv,
                (m[5] * m[6] - m[3] * m[8]) * inv, (m[0] * m[8] - m[2] * m[6]) * inv, (m[2] * m[3] - m[0] * m[5]) * inv,
                (m[3] * m[7] - m[4] * m[6]) * inv, (m[1] * m[6] - m[0] * m[7]) * inv, (m[0] * m[4] - m[1] * m[3]) * inv};
  std::memcpy(out, r, sizeof(r));
  return true;
}

void NormalizeRows3x3(float* out, const float* m) {
  if (out != m) std::memcpy(out, m, 9 * sizeof(float));
  for (int r = 0; r < 3; ++r) {
    float* row = out + r * 3;
    float length = std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2]);
    // A row no longer than 1e-5 becomes zero instead of being blown up by the division. The row
    // (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8).
    float scale = length <= 1e-5f ? 0.0f : 1.0f / length;
    for (int c = 0; c < 3; ++c) row[c] *= scale;
  }
}

// A singular step ends the decomposition with failure instead of using a stale inverse.
bool GrannyPolarDecompose(const float* m, float tolerance, float* qOut, float* sOut) {
  float q[9];
  std::memcpy(q, m, sizeof(q));
  // A mirroring matrix has no rotation to converge to, so the third column is negated first. The
  // reflection then ends up in sOut: diag(1, 1, -1) gives the identity as rotation and diag(1, 1,
  // -1) as sOut.
  if (Det3x3(m) < 0) {
    q[2] = -q[2];
    q[5] = -q[5];
    q[8] = -q[8];
  }
  bool converged = false;
  // Each round averages q with its inverse transpose, which drives the stretch towards 1 and
  // leaves the rotation. A stretch of 2 becomes (2 + 0.5) / 2 = 1.25, then (1.25 + 0.8) / 2 =
  // 1.025.
  for (int iteration = 0; iteration < 1000; ++iteration) {
    float x[9];
    if (!InvertMatrix3x3(x, q)) break;
    TransposeMatrix3x3(x, x);
    float next[9];
    float difference = 0;
    for (int i = 0; i < 9; ++i) {
      next[i] = (q[i] + x[i]) * 0.5f;
      difference += std::fabs(next[i] - q[i]);
    }
    std::memcpy(q, next, sizeof(q));
    // The summed change of the nine entries must be strictly below tolerance, so a tolerance of 0
    // runs out the rounds and reports failure.
    if (difference < tolerance) {
      converged = true;
      break;
    }
  }
  // Both outputs are written on failure too, so the return value decides whether they mean
  // anything. m is read again after this copy, hence qOut must not be m; sOut may be.
  std::memcpy(qOut, q, sizeof(q));
  MultiplyTransposedMatrix3x3(sOut, q, m);
  return converged;
}

void RotateVectorByQuaternion(float* v, const float* q) {
  float m[9];
  QuaternionToMatrix3x3(m, q);
  float r[3] = {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
                m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
  std::memcpy(v, r, sizeof(r));
}

// Applied to a vector, the product rotates by b first and then by a, matching the order of
// MultiplyMatrix3x3.
void MultiplyQuaternions(float* out, const float* a, const float* b) {
  float r[4] = {a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1],
                a[3] * b[1] + a[1] * b[3] + a[2] * b[0] - a[0] * b[2],
                a[3] * b[2] + a[2] * b[3] + a[0] * b[1] - a[1] * b[0],
                a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]};
  std::memcpy(out, r, sizeof(r));
}

void ConjugateQuaternion(float* q) {
  q[0] = -q[0];
  q[1] = -q[1];
  q[2] = -q[2];
}

// For unit quaternions this is the rotation that leads from a to b, in the frame of a; equal
// inputs give (0, 0, 0, 1).
void MultiplyConjugateQuaternion(float* out, const float* a, const float* b) {
  float c[4] = {-a[0], -a[1], -a[2], a[3]};
  MultiplyQuaternions(out, c, b);
}

// Returns axis times angle of the rotation from a to b. If the difference is a quarter turn about
// z, s and d[3] are 0.7071, theta is 1.5708 and out is (0, 0, 1.5708). Signs are not aligned, so a
// negative d[3] gives an angle above pi.
void QuaternionLogDifference(float* out, const float* a, const float* b) {
  float d[4];
  MultiplyConjugateQuaternion(d, a, b);
  float s = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  float theta = 2.0f * std::atan2(s, d[3]);
  // With s at zero the vector part is zero as well, so this scale merely avoids 0/0 and out
  // becomes zero.
  float scale = s != 0.0f ? theta / s : theta;
  for (int i = 0; i < 3; ++i) out[i] = d[i] * scale;
}

void QuaternionSlerpWeighted(float* out, float wa, const float* a, float wb, const float* b) {
  float c = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
  float sign = 1.0f;
  // q and -q are the same rotation. Negating the share of a takes the shorter arc and leaves the
  // result on the side of b.
  if (c < 0) {
    c = -c;
    sign = -1.0f;
  }
  float ka, kb;
  // Nearly parallel inputs make sin(theta) too small to divide by, so the weights are used
  // directly. The result is not renormalised in either branch.
  if (1.0f - c > 1e-4f) {
    // (1 + c) * (1 - c) loses less precision than 1 - c * c when c is near 1. With c = 0 and both
    // weights 0.5, each factor is sin(0.7854) = 0.7071.
    float theta = c == 0.0f ? 1.5707964f : std::atan2(std::sqrt((1 + c) * (1 - c)), c);
    float s = std::sin(theta);
    ka = sign * std::sin(theta * wa) / s;
    kb = std::sin(theta * wb) / s;
  } else {
    ka = sign * wa;
    kb = wb;
  }
  float r[4];
  for (int i = 0; i < 4; ++i) r[i] = ka * a[i] + kb * b[i];
  std::memcpy(out, r, sizeof(r));
}

static void Normalize3(float* v) {
  float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  // A zero vector stays zero instead of turning into NaN.
  if (l > 0)
    for (int i = 0; i < 3; ++i) v[i] /= l;
}

static void Cross(float* out, const float* a, const float* b) {
  float r[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  std::memcpy(out, r, sizeof(r));
}

void PerpendicularBasis(const float* v, float* p, float* q) {
  float h[3] = {1, 1, 1};
  float ax = std::fabs(v[0]), ay = std::fabs(v[1]), az = std::fabs(v[2]);
  int largest = ax >= ay ? 0 : 1;
  if (az > (largest == 0 ? ax : ay)) largest = 2;
  // Zeroing h where v is largest keeps h from being parallel to a nonzero v. For v = (0, 0, 2), h
  // is (1, 1, 0), p becomes (-0.7071, 0.7071, 0) and q becomes (0.7071, 0.7071, 0). A zero v gives
  // zero p and q.
  h[largest] = 0;
  Cross(p, v, h);
  Normalize3(p);
  Cross(q, p, v);
  Normalize3(q);
}

// ---- Transforms ----

void MakeIdentity3x3(float* m) {
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  std::memcpy(m, identity, sizeof(identity));
}

void MakeZero3x3(float* m) { std::memset(m, 0, 9 * sizeof(float)); }

void MakeIdentityTransform(granny_transform* t) {
  t->Flags = 0;
  t->Position[0] = t->Position[1] = t->Position[2] = 0;
  t->Orientation[0] = t->Orientation[1] = t->Orientation[2] = 0;
  t->Orientation[3] = 1;
  MakeIdentity3x3(&t->ScaleShear[0][0]);
}

void SetTransformAll(granny_transform* t, const float* position, const float* orientation, const float* scaleShear) {
  std::memcpy(t->Position, position, 12);
  std::memcpy(t->Orientation, orientation, 16);
  std::memcpy(t->ScaleShear, scaleShear, 36);
  // 7 sets the three part bits even when the values given are identities; RecomputeTransformFlags
  // can clear them afterwards.
  t->Flags = 7;
}

static void RotationOf(const granny_transform& t, float* r) { QuaternionToMatrix3x3(r, t.Orientation); }

static void MultiplyVector(float* out, const float* m, const float* v) {
  float r[3] = {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
                m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
  std::memcpy(out, r, sizeof(r));
}

// The transform as its flags say it is: a part whose bit is clear is the identity, whatever its fields hold.
static granny_transform Effective(const granny_transform& t) {
  granny_transform e = t;
  if (!(t.Flags & GrannyHasPosition)) e.Position[0] = e.Position[1] = e.Position[2] = 0;
  if (!(t.Flags & GrannyHasOrientation)) {
    e.Orientation[0] = e.Orientation[1] = e.Orientation[2] = 0;
    e.Orientation[3] = 1;
  }
  if (!(t.Flags & GrannyHasScaleShear)) MakeIdentity3x3(&e.ScaleShear[0][0]);
  return e;
}

// Yields the transform that applies b first and then a. With a as a quarter turn about z plus
// position (1, 0, 0), and b as position (2, 0, 0), the result sits at (0, 2, 0) + (1, 0, 0) = (1,
// 2, 0).
void ComposeTransforms(granny_transform* out, const granny_transform& givenA, const granny_transform& givenB) {
  const granny_transform a = Effective(givenA);
  const granny_transform b = Effective(givenB);
  granny_transform r;
  r.Flags = a.Flags | b.Flags;
  float ra[9];
  RotationOf(a, ra);
  if (!((a.Flags | b.Flags) & GrannyHasScaleShear)) {
    MultiplyVector(r.Position, ra, b.Position);
    MakeIdentity3x3(&r.ScaleShear[0][0]);
  } else {
    float rb[9], tmp[9];
    RotationOf(b, rb);
    // Ra*Sa*Rb*Sb has to be regrouped as one rotation times one scale-shear. Writing it as (Ra*Rb)
    // * (transpose(Rb)*Sa*Rb*Sb) gives the scale-shear built in these three steps, whose order
    // matters.
    MultiplyMatrix3x3(tmp, &a.ScaleShear[0][0], rb);
    MultiplyTransposedMatrix3x3(tmp, rb, tmp);
    MultiplyMatrix3x3(&r.ScaleShear[0][0], tmp, &b.ScaleShear[0][0]);
    float scaled[3];
    MultiplyVector(scaled, &a.ScaleShear[0][0], b.Position);
    MultiplyVector(r.Position, ra, scaled);
  }
  for (int i = 0; i < 3; ++i) r.Position[i] += a.Position[i];
  MultiplyQuaternions(r.Orientation, a.Orientation, b.Orientation);
  *out = r;
}

// Derives Flags from the values with small tolerances and leaves the fields alone. A position of
// (0.0005, 0, 0) loses its bit, and ComposeTransforms then treats it as zero. The orientation (0,
// 0, 0, -1) keeps its bit although it rotates nothing.
void RecomputeTransformFlags(granny_transform* t) {
  uint32_t flags = 0;
  float d = std::fabs(t->Position[0]) + std::fabs(t->Position[1]) + std::fabs(t->Position[2]);
  if (d >= 0.001f) flags |= GrannyHasPosition;
  d = std::fabs(t->Orientation[0]) + std::fabs(t->Orientation[1]) + std::fabs(t->Orientation[2]) +
      std::fabs(t->Orientation[3] - 1.0f);
  if (d >= 1e-4f) flags |= GrannyHasOrientation;
  d = 0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) d += std::fabs(t->ScaleShear[i][j] - (i == j ? 1.0f : 0.0f));
  if (d >= 0.001f) flags |= GrannyHasScaleShear;
  t->Flags = flags;
}

// A singular scale-shear cannot be inverted: the result is the identity and the call reports failure.
bool InvertTransform(granny_transform* out, const granny_transform& t) {
  float sInverse[9];
  if (!InvertMatrix3x3(sInverse, &t.ScaleShear[0][0])) {
    MakeIdentityTransform(out);
    return false;
  }
  granny_transform r;
  std::memcpy(r.Orientation, t.Orientation, 16);
  ConjugateQuaternion(r.Orientation);
  float rot[9], tmp[9];
  RotationOf(t, rot);
  // The inverse linear part is inverse(S) * transpose(R), with the scale on the wrong side.
  // Rewritten as transpose(R) * (R * inverse(S) * transpose(R)), it fits the rotation-after-scale
  // form, and the bracket is the new scale-shear.
  MultiplyMatrix3x3(tmp, rot, sInverse);
  float rotT[9];
  TransposeMatrix3x3(rotT, rot);
  MultiplyMatrix3x3(&r.ScaleShear[0][0], tmp, rotT);
  // Position p' with R'(S'(p)) + p' = 0 for p = t.Position: p' = -(R' S' p).
  float rInverse[9];
  RotationOf(r, rInverse);
  float sp[3], rp[3];
  MultiplyVector(sp, &r.ScaleShear[0][0], t.Position);
  MultiplyVector(rp, rInverse, sp);
  // With no rotation, a scale of 2 and position (4, 0, 0), S' is 0.5 and the inverse position is
  // (-2, 0, 0).
  for (int i = 0; i < 3; ++i) r.Position[i] = -rp[i];
  RecomputeTransformFlags(&r);
  *out = r;
  return true;
}

static void NormalizeQuaternion4(float* q) {
  float l = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  if (l > 0)
    for (int i = 0; i < 4; ++i) q[i] /= l;
}

static void BlendParts(granny_transform* out, const granny_transform& a, float t, const granny_transform& b, float wa,
                       float wb) {
  granny_transform r;
  // A part present on either side is blended, and the other side's fields are then read even if
  // its bit is clear, so they must hold identity values.
  r.Flags = a.Flags | b.Flags;
  for (int i = 0; i < 3; ++i)
    r.Position[i] = (r.Flags & GrannyHasPosition) ? (1 - t) * a.Position[i] + t * b.Position[i] : 0.0f;
  if (r.Flags & GrannyHasOrientation) {
    // A weighted sum followed by normalising stands in for a true slerp. The weights arrive
    // separately from t so that callers can flip signs.
    for (int i = 0; i < 4; ++i) r.Orientation[i] = wa * a.Orientation[i] + wb * b.Orientation[i];
    NormalizeQuaternion4(r.Orientation);
  } else {
    r.Orientation[0] = r.Orientation[1] = r.Orientation[2] = 0;
    r.Orientation[3] = 1;
  }
  if (r.Flags & GrannyHasScaleShear) {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) r.ScaleShear[i][j] = (1 - t) * a.ScaleShear[i][j] + t * b.ScaleShear[i][j];
  } else {
    MakeIdentity3x3(&r.ScaleShear[0][0]);
  }
  *out = r;
}

static float Dot4(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]; }

void BlendTransforms(granny_transform* out, const granny_transform& a, float t, const granny_transform& b) {
  // A negative dot product means the two quaternions lie on opposite sides, so b is negated to
  // blend along the shorter arc.
  float wb = Dot4(a.Orientation, b.Orientation) < 0 ? -t : t;
  BlendParts(out, a, t, b, 1 - t, wb);
}

void BlendTransformsNearReference(granny_transform* out, const granny_transform& a, float t, const granny_transform& b,
                                  const granny_transform& reference) {
  // Both orientations are brought to the side of the reference, whatever their signs relative to
  // each other. With t = 0.25 and a on the far side, wa is -0.75.
  float wa = Dot4(a.Orientation, reference.Orientation) >= 0 ? 1 - t : -(1 - t);
  float wb = Dot4(b.Orientation, reference.Orientation) >= 0 ? t : -t;
  BlendParts(out, a, t, b, wa, wb);
}

// Writes the columns of the linear part L = R(q), times the scale-shear when asked, as three rows of three
// floats, stride floats apart.
static void WriteLinearRows(const granny_transform& t, bool withScaleShear, int32_t stride, float* out) {
  float l[9];
  RotationOf(t, l);
  if (withScaleShear) MultiplyMatrix3x3(l, l, &t.ScaleShear[0][0]);
  // Reading l by columns transposes it, so the output suits row vectors multiplied from the left,
  // with the translation in the last row.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out[r * stride + c] = l[c * 3 + r];
}

void TransformToMatrix4x4(float* out, const granny_transform& t) {
  WriteLinearRows(t, (t.Flags & GrannyHasScaleShear) != 0, 4, out);
  // Stride 4 leaves the fourth column unwritten, and it is completed here.
  out[3] = out[7] = out[11] = 0;
  out[12] = t.Position[0];
  out[13] = t.Position[1];
  out[14] = t.Position[2];
  out[15] = 1;
}

bool InvertMatrix4x4Affine(float* out, const float* m) {
  float upper[9] = {m[0], m[1], m[2], m[4], m[5], m[6], m[8], m[9], m[10]};
  float inv[9];
  if (!InvertMatrix3x3(inv, upper)) return false;
  float r[16];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) r[i * 4 + j] = inv[i * 3 + j];
    r[i * 4 + 3] = 0;
  }
  // The inverse translation is the negated old one multiplied by the inverted upper block. The
  // last column of m is taken to be (0, 0, 0, 1) without a check.
  for (int j = 0; j < 3; ++j) r[12 + j] = -(m[12] * inv[j] + m[13] * inv[3 + j] + m[14] * inv[6 + j]);
  r[15] = 1;
  std::memcpy(out, r, sizeof(r));
  return true;
}

// Replaces a with a*b, so b acts before the old a; PreComposeTransform puts b after it.
void PostComposeTransform(granny_transform* a, const granny_transform& b) {
  granny_transform r;
  ComposeTransforms(&r, *a, b);
  *a = r;
}

void PreComposeTransform(granny_transform* a, const granny_transform& b) {
  granny_transform r;
  ComposeTransforms(&r, b, *a);
  *a = r;
}

void PreComposeInverseTransform(granny_transform* a, const granny_transform& b) {
  granny_transform inverse;
  // If b cannot be inverted, inverse is the identity and the composition keeps a's effect.
  InvertTransform(&inverse, b);
  granny_transform r;
  ComposeTransforms(&r, inverse, *a);
  *a = r;
}

void TransformToMatrix4x3(const granny_transform& t, float* out) {
  WriteLinearRows(t, (t.Flags & GrannyHasScaleShear) != 0, 3, out);
  out[9] = t.Position[0];
  out[10] = t.Position[1];
  out[11] = t.Position[2];
}

// Multiplies the scale-shear in whatever Flags says, unlike the two matrix writers, and leaves the
// position out.
void TransformLinearRows(const granny_transform& t, int32_t stride, float* out) {
  WriteLinearRows(t, true, stride, out);
}

float TransformScaleShearDet(const granny_transform& t) { return Det3x3(&t.ScaleShear[0][0]); }

}  // namespace animation
