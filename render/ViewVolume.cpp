#include "render/ViewVolume.h"

#include <cmath>
#include <cstring>

namespace {

Vector4 Column(const Matrix4& m, int k) { return {m.m[0][k], m.m[1][k], m.m[2][k], m.m[3][k]}; }

Vector4 Add(const Vector4& a, const Vector4& b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
Vector4 Sub(const Vector4& a, const Vector4& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }

Vector4 NormalizePlane(const Vector4& p) {
  const float length = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
  if (std::isinf(length)) return {};
  return {p.x / length, p.y / length, p.z / length, p.w / length};
}

}  // namespace

void ViewVolume::BuildFromCamera(const Matrix4& viewProjection, float nearZ, float farZ, float fieldOfView,
                                 float aspect, const Vector3& eye, const Vector3& viewDirection) {
  const Vector3 oldCentre = m_centre;
  const float oldRadius = m_radius;
  Vector4 oldPlanes[PLANE_COUNT];
  std::memcpy(oldPlanes, m_planes, sizeof(m_planes));
  // Bounding sphere of the frustum, centred half way between the near and far planes: its radius reaches
  // the corners of the far plane, which lie half the depth away from the centre.
  const float depth = farZ - nearZ;
  const float halfHeight = std::tan(fieldOfView * 0.5f * 0.017453292f) * farZ;
  const float halfWidth = halfHeight * aspect;
  const float halfDepth = depth * 0.5f;
  m_radius = std::sqrt(halfWidth * halfWidth + halfDepth * halfDepth + halfHeight * halfHeight);
  m_centre = eye + viewDirection * (nearZ + halfDepth);
  m_valid = true;

  const Vector4 c0 = Column(viewProjection, 0);
  const Vector4 c1 = Column(viewProjection, 1);
  const Vector4 c2 = Column(viewProjection, 2);
  const Vector4 c3 = Column(viewProjection, 3);
  m_planes[PLANE_NEAR] = NormalizePlane(c2);
  m_planes[PLANE_FAR] = NormalizePlane(Sub(c3, c2));
  m_planes[PLANE_LEFT] = NormalizePlane(Add(c3, c0));
  m_planes[PLANE_RIGHT] = NormalizePlane(Sub(c3, c0));
  m_planes[PLANE_BOTTOM] = NormalizePlane(Add(c3, c1));
  m_planes[PLANE_TOP] = NormalizePlane(Sub(c3, c1));

  for (int plane = 0; plane < 8; ++plane) {
    const Vector4& p = m_planes[plane < PLANE_COUNT ? plane : plane - 2];
    float* lane = &m_lanes[plane / 4][0][plane % 4];
    lane[0] = p.x;
    lane[4] = p.y;
    lane[8] = p.z;
    lane[12] = p.w;
  }

  // Numbered across all volumes, so that no two volumes (nor two shapes of one) share a generation.
  static uint32_t s_lastGeneration = 0;
  const bool same = m_generation != 0 && std::memcmp(oldPlanes, m_planes, sizeof(m_planes)) == 0 &&
                    std::memcmp(&oldCentre, &m_centre, sizeof(m_centre)) == 0 &&
                    std::memcmp(&oldRadius, &m_radius, sizeof(m_radius)) == 0;
  if (!same) {
    if (++s_lastGeneration == 0) ++s_lastGeneration;
    m_generation = s_lastGeneration;
  }
}

int ViewVolume::ClassifySphere(const Vector3& p, float r) const {
  if (m_valid) {
    const float reach = m_radius + r;
    if (Vector3LengthSq(p - m_centre) > reach * reach) return OUTSIDE;
  }
  // Each plane's value at the centre, summed in the same order as one plane at a time would.
  typedef float V4 __attribute__((vector_size(16)));
  typedef int M4 __attribute__((vector_size(16)));
  V4 lanes[2][4];
  std::memcpy(lanes, m_lanes, sizeof(lanes));
  const V4 x = {p.x, p.x, p.x, p.x}, y = {p.y, p.y, p.y, p.y}, z = {p.z, p.z, p.z, p.z};
  const V4 reach = {r, r, r, r};
  const V4 t0 = lanes[0][0] * x + lanes[0][1] * y + lanes[0][2] * z + lanes[0][3];
  const V4 t1 = lanes[1][0] * x + lanes[1][1] * y + lanes[1][2] * z + lanes[1][3];
  const M4 outside = (t0 <= -reach) | (t1 <= -reach);
  if ((outside[0] | outside[1] | outside[2] | outside[3]) != 0) return OUTSIDE;
  const M4 partial = (t0 <= reach) | (t1 <= reach);
  return (partial[0] | partial[1] | partial[2] | partial[3]) != 0 ? PARTIAL : INSIDE;
}
