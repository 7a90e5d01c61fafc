#pragma once
// Vector and matrix helpers shared by the render state, cameras, picking and placed objects.
// Matrices are stored by rows; points are row vectors multiplied on the left (v' = v x M), so the
// translation lives in row 3 and in A x B the transform A acts first. Angles are radians here; view
// and projection matrices are right-handed with depth 0..1.

struct Vector3 {
  float x = 0.0f, y = 0.0f, z = 0.0f;
};

struct Vector4 {
  float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;
};

struct Matrix4 {
  float m[4][4] = {};
};

// A sphere that moved from its last position to its position during one step; the query of every
// collision test.
struct SMovingSphere {
  Vector3 position;
  Vector3 lastPosition;
  float radius = 0.0f;
};

struct SViewport {
  float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f, minDepth = 0.0f, maxDepth = 1.0f;
};

inline Vector3 operator+(const Vector3& a, const Vector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vector3 operator-(const Vector3& a, const Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vector3 operator*(const Vector3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float Vector3Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vector3 Vector3Cross(const Vector3& a, const Vector3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float Vector3LengthSq(const Vector3& a) { return Vector3Dot(a, a); }
// Unit vector in the direction of v; a zero vector stays zero, one with an infinite part gives NaN (a
// long one of finite parts has its direction).
Vector3 Vector3Normalize(const Vector3& v);

Matrix4 Matrix4Identity();
Matrix4 Matrix4Multiply(const Matrix4& a, const Matrix4& b);
// v x M with all four lanes.
Vector4 Vector4Transform(const Vector4& v, const Matrix4& m);
// (x, y, z, 1) x M divided by the resulting w.
Vector3 Vector3TransformCoord(const Vector3& v, const Matrix4& m);

// Inverse by cofactors. When det is given, all four of its lanes receive det(m). A singular matrix is
// not tested for: the result then holds infinities or NaNs and callers check det against 0 first.
Matrix4 Matrix4Inverse(const Matrix4& m, Vector4* det = nullptr);

// angles.x = pitch about X, angles.y = yaw about Y, angles.z = roll about Z; roll acts first, then
// pitch, then yaw (Rz x Rx x Ry).
Matrix4 MatrixRotationYawPitchRoll(const Vector3& angles);
// Rotation by angle about the axis, which is normalised first.
Matrix4 MatrixRotationAxis(const Vector3& axis, float angle);
// Rotation of a unit quaternion (x, y, z, w).
Matrix4 MatrixRotationQuaternion(const Vector4& q);
// View matrix looking from eye along direction: columns 0-2 are the right, up and forward axes.
// Given the direction eye - target this is the right-handed look-at from eye to target.
Matrix4 MatrixLookTo(const Vector3& eye, const Vector3& direction, const Vector3& up);

// Screen position (x, y) and depth of a point seen through world x view x projection.
Vector3 Vector3Project(const Vector3& point, const SViewport& viewport, const Matrix4& projection,
                       const Matrix4& view, const Matrix4& world);
// The world point that projects to the screen point (x, y, depth).
Vector3 Vector3Unproject(const Vector3& screen, const SViewport& viewport, const Matrix4& projection,
                         const Matrix4& view, const Matrix4& world);

// Polynomial sine and cosine. The angle is reduced to -pi..pi by the nearest multiple of 2 pi, the
// quotient rounded half away from zero.
void ScalarSinCos(float angle, float* sine, float* cosine);
float ScalarSin(float angle);
float ScalarCos(float angle);
// The same polynomials with the quotient rounded half to even, as the per-lane form does.
void VectorSinCos(float angle, float* sine, float* cosine);

constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kRadiansToDegrees = 57.295776f;
