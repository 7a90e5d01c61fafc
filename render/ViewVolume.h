#pragma once
// The visible space of the current camera: six planes (near, far, left, right, bottom, top) and a
// bounding sphere used as a quick rejection before the planes.
#include "core/MathHelpers.h"

class ViewVolume {
 public:
  enum EState { INSIDE = 0, PARTIAL = 1, OUTSIDE = 2 };
  enum { PLANE_NEAR, PLANE_FAR, PLANE_LEFT, PLANE_RIGHT, PLANE_BOTTOM, PLANE_TOP, PLANE_COUNT };

  // viewProjection = view x projection; fieldOfView in degrees; eye and the unit view direction.
  void BuildFromCamera(const Matrix4& viewProjection, float nearZ, float farZ, float fieldOfView,
                       float aspect, const Vector3& eye, const Vector3& viewDirection);
  int ClassifySphere(const Vector3& centre, float radius) const;
  // Changes whenever a rebuild gives other planes or another bounding sphere, and only then (0 for a volume
  // never built): a sphere classified against one generation keeps its state while both stay the same.
  uint32_t GetGeneration() const { return m_generation; }

  const Vector4& GetPlane(int index) const { return m_planes[index]; }

 private:
  bool m_valid = false;
  Vector3 m_centre;
  float m_radius = 0.0f;
  Vector4 m_planes[PLANE_COUNT];
  // The planes again, a component of four planes at a time (near, far, left, right; bottom, top and those
  // two again), so that a sphere is held against all of them at once.
  alignas(16) float m_lanes[2][4][4] = {};
  uint32_t m_generation = 0;
};
