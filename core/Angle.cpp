/*
 * Works out directions, differences and turns between angles in degrees, and tests moving spheres
 * for contact. The angle functions compare the direct way with the one across 0/360 and expect
 * inputs in [0, 360). The sphere test rejects by bounding boxes before measuring the distance
 * between paths, and its flat variant reuses it with z cleared.
 */
#include "core/Angle.h"

#include <algorithm>
#include <cmath>

#include "core/Segment.h"

float AngleDifferenceDeg(float a, float b) {
  if (a < 180.0f) {
    // Both angles are below 180 here, so no wrap is possible; the other order can wrap: 10 and 350
    // differ by 340, which becomes 20.
    if (a > b) return a - b;
    const float d = b - a;
    return d > 180.0f ? 360.0f - d : d;
  }
  if (a < b) return b - a;
  const float d = a - b;
  return d > 180.0f ? 360.0f - d : d;
}

float PointsToAngleDeg(float x1, float y1, float x2, float y2) { return VectorToAngleDeg(x2 - x1, y2 - y1); }

float VectorToAngleDeg(float dx, float dy) {
  const Vector3 n = Vector3Normalize({std::floor(dx), std::floor(dy), 0.0f});
  // Rounding can put |n.y| a hair above 1, where acos has no value.
  const float angle = std::acos(std::clamp(-n.y, -1.0f, 1.0f)) * kRadiansToDegrees;
  // acos covers only 0..180, so the sign of x picks the half: (-1, 0) gives 90, turned into 270.
  return n.x < 0.0f ? 360.0f - angle : angle;
}

float LinearInterpolate(float a, float b, float f) { return (b - a) * f + a; }

float InterpolateAngleDeg(float from, float to, float f) {
  if (from < to) {
    const float w = std::trunc(360.0f - to + from);
    if (std::fabs(w) >= to - from) return LinearInterpolate(from, to, f);
    // From 10 to 350 this runs from 10 to -10 and adds 360, so halfway is 360.
    return LinearInterpolate(from, to - 360.0f, f) + 360.0f;
  }
  if (360.0f - from + to > from - to) return LinearInterpolate(from, to, f);
  return LinearInterpolate(from, to + 360.0f, f);
}

int RotationDirection(float a, float b) {
  // Equal angles give 2 below 180 and 1 from 180 up.
  if (a < 180.0f) return (a > b || 360.0f - b + a < 180.0f) ? 1 : 2;
  return (a < b || 360.0f - a + b < 180.0f) ? 2 : 1;
}

bool SweptSpheresCollide(const SMovingSphere& a, const SMovingSphere& b) {
  const float pa[3] = {a.position.x, a.position.y, a.position.z};
  const float la[3] = {a.lastPosition.x, a.lastPosition.y, a.lastPosition.z};
  const float pb[3] = {b.position.x, b.position.y, b.position.z};
  const float lb[3] = {b.lastPosition.x, b.lastPosition.y, b.lastPosition.z};
  for (int i = 0; i < 3; ++i) {
    const float aMin = std::min(pa[i], la[i]), aMax = std::max(pa[i], la[i]);
    const float bMin = std::min(pb[i], lb[i]), bMax = std::max(pb[i], lb[i]);
    // A gap on one axis is enough to rule out contact.
    if (aMin - a.radius > b.radius + bMax || bMin - b.radius > a.radius + aMax) return false;
  }
  Vector3 onA, onB;
  ClosestPointsOnSegments(a.lastPosition, a.position, b.lastPosition, b.position, &onA, &onB);
  const float reach = a.radius + b.radius;
  // Compares paths without regard to time; exact touching counts.
  return reach * reach >= Vector3LengthSq(onB - onA);
}

bool SweptSpheresCollide2D(const SMovingSphere& a, const SMovingSphere& b) {
  SMovingSphere flatA = a, flatB = b;
  flatA.position.z = flatA.lastPosition.z = 0.0f;
  flatB.position.z = flatB.lastPosition.z = 0.0f;
  return SweptSpheresCollide(flatA, flatB);
}

std::string GetFileNameWithoutExtension(const std::string& path) {
  const size_t dot = path.rfind('.');
  return dot == std::string::npos ? path : path.substr(0, dot);
}
