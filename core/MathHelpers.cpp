#include "core/MathHelpers.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPi = 3.141592654f;
constexpr float kTwoPi = 6.283185307f;
constexpr float kOneDivTwoPi = 0.159154943f;
constexpr float kPiDiv2 = 1.570796327f;

// Folds a reduced angle in -pi..pi into -pi/2..pi/2 and evaluates both polynomials there.
void SinCosReduced(float y, float* sine, float* cosine) {
  float sign = 1.0f;
  if (y > kPiDiv2) {
    y = kPi - y;
    sign = -1.0f;
  } else if (y < -kPiDiv2) {
    y = -kPi - y;
    sign = -1.0f;
  }
  const float y2 = y * y;
  // The polynomials overshoot by an ulp near their peaks (a sine of 1.00000012 by a quarter turn): kept
  // within -1..1, so that an arc cosine or a square root of one minus the square taken of them stays defined.
  if (sine) {
    const float s =
        (((((-2.3889859e-08f * y2 + 2.7525562e-06f) * y2 - 0.00019840874f) * y2 + 0.0083333310f) * y2 -
          0.16666667f) *
             y2 +
         1.0f) *
        y;
    *sine = std::clamp(s, -1.0f, 1.0f);
  }
  if (cosine) {
    const float p =
        ((((-2.6051615e-07f * y2 + 2.4760495e-05f) * y2 - 0.0013888378f) * y2 + 0.041666638f) * y2 - 0.5f) *
            y2 +
        1.0f;
    *cosine = sign * std::clamp(p, -1.0f, 1.0f);
  }
}

}  // namespace

Vector3 Vector3Normalize(const Vector3& v) {
  const float length = std::sqrt(Vector3LengthSq(v));
  if (length == 0.0f) return {0.0f, 0.0f, 0.0f};
  if (std::isinf(length)) {
    // A vector of finite parts whose squared length overflows has a direction all the same: it is taken
    // at a scale where its length is a number. One with an infinite part has none.
    const float largest = std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)});
    if (!std::isfinite(largest)) return {NAN, NAN, NAN};
    return Vector3Normalize({v.x / largest, v.y / largest, v.z / largest});
  }
  return v * (1.0f / length);
}

Matrix4 Matrix4Identity() {
  Matrix4 r;
  for (int i = 0; i < 4; ++i) r.m[i][i] = 1.0f;
  return r;
}

Matrix4 Matrix4Multiply(const Matrix4& a, const Matrix4& b) {
  Matrix4 r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
  return r;
}

Vector4 Vector4Transform(const Vector4& v, const Matrix4& m) {
  const float in[4] = {v.x, v.y, v.z, v.w};
  float out[4];
  for (int j = 0; j < 4; ++j)
    out[j] = in[0] * m.m[0][j] + in[1] * m.m[1][j] + in[2] * m.m[2][j] + in[3] * m.m[3][j];
  return {out[0], out[1], out[2], out[3]};
}

Vector3 Vector3TransformCoord(const Vector3& v, const Matrix4& m) {
  const Vector4 r = Vector4Transform({v.x, v.y, v.z, 1.0f}, m);
  const float inv = 1.0f / r.w;
  return {r.x * inv, r.y * inv, r.z * inv};
}

Matrix4 Matrix4Inverse(const Matrix4& src, Vector4* det) {
  const float(*m)[4] = src.m;
  // 2x2 minors of the lower two rows and of the upper two rows.
  const float s0 = m[0][0] * m[1][1] - m[1][0] * m[0][1];
  const float s1 = m[0][0] * m[1][2] - m[1][0] * m[0][2];
  const float s2 = m[0][0] * m[1][3] - m[1][0] * m[0][3];
  const float s3 = m[0][1] * m[1][2] - m[1][1] * m[0][2];
  const float s4 = m[0][1] * m[1][3] - m[1][1] * m[0][3];
  const float s5 = m[0][2] * m[1][3] - m[1][2] * m[0][3];
  const float c5 = m[2][2] * m[3][3] - m[3][2] * m[2][3];
  const float c4 = m[2][1] * m[3][3] - m[3][1] * m[2][3];
  const float c3 = m[2][1] * m[3][2] - m[3][1] * m[2][2];
  const float c2 = m[2][0] * m[3][3] - m[3][0] * m[2][3];
  const float c1 = m[2][0] * m[3][2] - m[3][0] * m[2][2];
  const float c0 = m[2][0] * m[3][1] - m[3][0] * m[2][1];

  const float d = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
  if (det) *det = {d, d, d, d};
  const float inv = 1.0f / d;

  Matrix4 r;
  r.m[0][0] = (m[1][1] * c5 - m[1][2] * c4 + m[1][3] * c3) * inv;
  r.m[0][1] = (-m[0][1] * c5 + m[0][2] * c4 - m[0][3] * c3) * inv;
  r.m[0][2] = (m[3][1] * s5 - m[3][2] * s4 + m[3][3] * s3) * inv;
  r.m[0][3] = (-m[2][1] * s5 + m[2][2] * s4 - m[2][3] * s3) * inv;
  r.m[1][0] = (-m[1][0] * c5 + m[1][2] * c2 - m[1][3] * c1) * inv;
  r.m[1][1] = (m[0][0] * c5 - m[0][2] * c2 + m[0][3] * c1) * inv;
  r.m[1][2] = (-m[3][0] * s5 + m[3][2] * s2 - m[3][3] * s1) * inv;
  r.m[1][3] = (m[2][0] * s5 - m[2][2] * s2 + m[2][3] * s1) * inv;
  r.m[2][0] = (m[1][0] * c4 - m[1][1] * c2 + m[1][3] * c0) * inv;
  r.m[2][1] = (-m[0][0] * c4 + m[0][1] * c2 - m[0][3] * c0) * inv;
  r.m[2][2] = (m[3][0] * s4 - m[3][1] * s2 + m[3][3] * s0) * inv;
  r.m[2][3] = (-m[2][0] * s4 + m[2][1] * s2 - m[2][3] * s0) * inv;
  r.m[3][0] = (-m[1][0] * c3 + m[1][1] * c1 - m[1][2] * c0) * inv;
  r.m[3][1] = (m[0][0] * c3 - m[0][1] * c1 + m[0][2] * c0) * inv;
  r.m[3][2] = (-m[3][0] * s3 + m[3][1] * s1 - m[3][2] * s0) * inv;
  r.m[3][3] = (m[2][0] * s3 - m[2][1] * s1 + m[2][2] * s0) * inv;
  return r;
}

Matrix4 MatrixRotationYawPitchRoll(const Vector3& angles) {
  float sp, cp, sy, cy, sr, cr;
  VectorSinCos(angles.x, &sp, &cp);
  VectorSinCos(angles.y, &sy, &cy);
  VectorSinCos(angles.z, &sr, &cr);
  Matrix4 r;
  r.m[0][0] = cr * cy + sr * sp * sy;
  r.m[0][1] = sr * cp;
  r.m[0][2] = sr * sp * cy - cr * sy;
  r.m[1][0] = cr * sp * sy - sr * cy;
  r.m[1][1] = cr * cp;
  r.m[1][2] = sr * sy + cr * sp * cy;
  r.m[2][0] = cp * sy;
  r.m[2][1] = -sp;
  r.m[2][2] = cp * cy;
  r.m[3][3] = 1.0f;
  return r;
}

Matrix4 MatrixRotationAxis(const Vector3& axis, float angle) {
  const Vector3 n = Vector3Normalize(axis);
  float s, c;
  ScalarSinCos(angle, &s, &c);
  const float t = 1.0f - c;
  const float x = n.x, y = n.y, z = n.z;
  Matrix4 r;
  r.m[0][0] = t * x * x + c;
  r.m[0][1] = t * x * y + s * z;
  r.m[0][2] = t * x * z - s * y;
  r.m[1][0] = t * x * y - s * z;
  r.m[1][1] = t * y * y + c;
  r.m[1][2] = t * y * z + s * x;
  r.m[2][0] = t * x * z + s * y;
  r.m[2][1] = t * y * z - s * x;
  r.m[2][2] = t * z * z + c;
  r.m[3][3] = 1.0f;
  return r;
}

Matrix4 MatrixRotationQuaternion(const Vector4& q) {
  const float x = q.x, y = q.y, z = q.z, w = q.w;
  Matrix4 r;
  r.m[0][0] = 1.0f - 2.0f * (y * y + z * z);
  r.m[0][1] = 2.0f * (x * y + z * w);
  r.m[0][2] = 2.0f * (x * z - y * w);
  r.m[1][0] = 2.0f * (x * y - z * w);
  r.m[1][1] = 1.0f - 2.0f * (x * x + z * z);
  r.m[1][2] = 2.0f * (y * z + x * w);
  r.m[2][0] = 2.0f * (x * z + y * w);
  r.m[2][1] = 2.0f * (y * z - x * w);
  r.m[2][2] = 1.0f - 2.0f * (x * x + y * y);
  r.m[3][3] = 1.0f;
  return r;
}

Matrix4 MatrixLookTo(const Vector3& eye, const Vector3& direction, const Vector3& up) {
  const Vector3 f = Vector3Normalize(direction);
  const Vector3 r = Vector3Normalize(Vector3Cross(up, f));
  const Vector3 u = Vector3Cross(f, r);
  Matrix4 m;
  m.m[0][0] = r.x, m.m[0][1] = u.x, m.m[0][2] = f.x;
  m.m[1][0] = r.y, m.m[1][1] = u.y, m.m[1][2] = f.y;
  m.m[2][0] = r.z, m.m[2][1] = u.z, m.m[2][2] = f.z;
  m.m[3][0] = -Vector3Dot(r, eye);
  m.m[3][1] = -Vector3Dot(u, eye);
  m.m[3][2] = -Vector3Dot(f, eye);
  m.m[3][3] = 1.0f;
  return m;
}

Vector3 Vector3Project(const Vector3& point, const SViewport& vp, const Matrix4& projection, const Matrix4& view,
                       const Matrix4& world) {
  const Matrix4 all = Matrix4Multiply(Matrix4Multiply(world, view), projection);
  const Vector3 p = Vector3TransformCoord(point, all);
  return {(p.x + 1.0f) * vp.width * 0.5f + vp.x, (1.0f - p.y) * vp.height * 0.5f + vp.y,
          p.z * (vp.maxDepth - vp.minDepth) + vp.minDepth};
}

Vector3 Vector3Unproject(const Vector3& screen, const SViewport& vp, const Matrix4& projection,
                         const Matrix4& view, const Matrix4& world) {
  const Matrix4 inverse = Matrix4Inverse(Matrix4Multiply(Matrix4Multiply(world, view), projection));
  const Vector3 ndc = {(screen.x - vp.x) / (vp.width * 0.5f) - 1.0f, 1.0f - (screen.y - vp.y) / (vp.height * 0.5f),
                       (screen.z - vp.minDepth) / (vp.maxDepth - vp.minDepth)};
  return Vector3TransformCoord(ndc, inverse);
}

// Far out, a float's unit is larger than a turn and the reduction in floats leaves a remainder of any
// size, which the polynomials would run to infinity: there the remainder is taken in double, so every
// finite angle gives a sine and a cosine within -1..1.
float ReducedFarOut(float angle, float reduced) {
  return std::fabs(reduced) <= 4.0f ? reduced : float(std::remainder(double(angle), 2.0 * double(kPi)));
}

void ScalarSinCos(float angle, float* sine, float* cosine) {
  // std::round rounds halves away from zero; it also stays defined for angles far outside int range.
  const float quotient = std::round(angle * kOneDivTwoPi);
  SinCosReduced(ReducedFarOut(angle, angle - kTwoPi * quotient), sine, cosine);
}

float ScalarSin(float angle) {
  float s;
  ScalarSinCos(angle, &s, nullptr);
  return s;
}

float ScalarCos(float angle) {
  float c;
  ScalarSinCos(angle, nullptr, &c);
  return c;
}

void VectorSinCos(float angle, float* sine, float* cosine) {
  // nearbyint follows the default rounding mode: halves go to the even neighbour.
  const float quotient = std::nearbyint(angle * kOneDivTwoPi);
  SinCosReduced(ReducedFarOut(angle, angle - kTwoPi * quotient), sine, cosine);
}
