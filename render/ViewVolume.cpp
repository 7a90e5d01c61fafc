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
  bool partial = false;
  for (const Vector4& plane : m_planes) {
    const float t = plane.x * p.x + plane.y * p.y + plane.z * p.z + plane.w;
    if (t <= -r) return OUTSIDE;
    if (t <= r) partial = true;
  }
  return partial ? PARTIAL : INSIDE;
}
