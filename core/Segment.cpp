/*
 * Finds where two 3D segments or infinite lines come nearest each other, and how far a point lies
 * from a segment. Both pair functions pack their thresholds and flags into a ClosestPointRules and
 * hand it to one shared walk. The walk deals with point-like inputs first, parallel ones next and
 * the general crossing last, because the later steps divide by the quantities the earlier tests
 * found large enough. Results leave through the output pointers, and no state is kept between
 * calls.
 */
#include "core/Segment.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kDegenerateLengthSq = 0.010000001f;
constexpr float kParallelDeterminant = 0.1f;

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// The walk shared by both closest-point families; only the thresholds and the clamping differ.
struct ClosestPointRules {
  float degenerateBelow;  // a squared length below this counts as a point
  float parallelBelow;    // |a.c - b^2| below this counts as parallel
  bool clamp;             // false for infinite lines
  bool parallelEnds;      // parallel pairs wholly before or after A snap to its ends
};

float Fraction(float v, bool clamp) { return clamp ? Clamp01(v) : v; }

void ClosestPoints(const Vector3& a0, const Vector3& a1, const Vector3& b0, const Vector3& b1,
                   const ClosestPointRules& rules, Vector3* onA, Vector3* onB) {
  const Vector3 dA = a1 - a0;
  const Vector3 dB = b1 - b0;
  const float a = Vector3Dot(dA, dA);
  const float c = Vector3Dot(dB, dB);
  const bool aPoint = a < rules.degenerateBelow;
  const bool bPoint = c < rules.degenerateBelow;

  // The point of B nearest to p (B0 when B is a point), and the same on A.
  auto projectOnB = [&](const Vector3& p) {
    // The squared length of B is the divisor below, so a point-like B has to answer before the
    // division.
    if (bPoint) return b0;
    return b0 + dB * Fraction(Vector3Dot(p - b0, dB) / c, rules.clamp);
  };
  auto projectOnA = [&](const Vector3& p) {
    if (aPoint) return a0;
    return a0 + dA * Fraction(Vector3Dot(p - a0, dA) / a, rules.clamp);
  };

  if (aPoint) {
    *onA = a0;
    *onB = projectOnB(a0);
    return;
  }
  if (bPoint) {
    *onB = b0;
    *onA = projectOnA(b0);
    return;
  }

  const float b = Vector3Dot(dA, dB);
  const Vector3 v = b0 - a0;
  const float P = Vector3Dot(dA, v);
  const float Q = Vector3Dot(dB, v);
  // D equals a * c times the squared sine of the angle between the two, so the parallel test
  // depends on the lengths as well as on the angle.
  const float D = a * c - b * b;

  if (std::fabs(D) < rules.parallelBelow) {
    const float s0 = Vector3Dot(b0 - a0, dA) / a;
    const float s1 = Vector3Dot(b1 - a0, dA) / a;
    // Both ends of B project before A's start, so the larger fraction is the nearer end: s0 = -3
    // and s1 = -1 choose b1.
    if (rules.parallelEnds && s0 < 0.0f && s1 < 0.0f) {
      *onA = a0;
      *onB = s0 > s1 ? b0 : b1;
      return;
    }
    if (rules.parallelEnds && s0 > 1.0f && s1 > 1.0f) {
      *onA = a1;
      *onB = s0 < s1 ? b0 : b1;
      return;
    }
    // The middle of the shared stretch stands for the many equally near pairs. With A from x = 0
    // to 4 and B from 2 to 8, s0 = 0.5 and s1 = 2, held to 1, give mid = 0.75, so x = 3.
    const float mid = (Fraction(s0, rules.clamp) + Fraction(s1, rules.clamp)) * 0.5f;
    *onA = a0 + dA * mid;
    *onB = b0 + dB * Fraction(Vector3Dot(*onA - b0, dB) / c, rules.clamp);
    return;
  }

  // At the nearest pair the connecting line is perpendicular to both directions: s * a - t * b = P
  // and s * b - t * c = Q. Eliminating s gives t, and the first equation then gives s.
  float t = (b * P - a * Q) / D;
  float s = (P + b * t) / a;
  *onA = a0 + dA * s;
  *onB = b0 + dB * t;
  if (!rules.clamp) return;

  const bool sOut = s < 0.0f || s > 1.0f;
  const bool tOut = t < 0.0f || t > 1.0f;
  // Moving s to an end makes the t solved with it stale, so B's point is found anew from the moved
  // point.
  if (sOut) {
    s = Clamp01(s);
    *onA = a0 + dA * s;
    *onB = projectOnB(*onA);
  } else if (tOut) {
    t = Clamp01(t);
    *onB = b0 + dB * t;
    *onA = projectOnA(*onB);
  }
}

}  // namespace

float GetPointSegmentDistanceSquared(const Vector3& start, const Vector3& end, const Vector3& x) {
  const Vector3 d = end - start;
  const Vector3 v = x - start;
  const float h = Vector3Dot(v, d);
  // A zero-length segment gives h = 0 and leaves here, which keeps dd from being a zero divisor
  // below.
  if (h <= 0.0f) return Vector3LengthSq(v);
  const float dd = Vector3LengthSq(d);
  if (h >= dd) return Vector3LengthSq(x - end);
  // The cross product's squared length is the squared distance times dd. For (0,0,0) to (4,0,0)
  // and x = (1,3,0) that is 144 / 16 = 9.
  return Vector3LengthSq(Vector3Cross(v, d)) / dd;
}

void ClosestPointsOnSegments(const Vector3& a0, const Vector3& a1, const Vector3& b0, const Vector3& b1,
                             Vector3* onA, Vector3* onB) {
  const ClosestPointRules rules{kDegenerateLengthSq, kParallelDeterminant, true, false};
  ClosestPoints(a0, a1, b0, b1, rules, onA, onB);
}

void ClosestPointsOnLines(float a0x, float a0y, float a0z, float a1x, float a1y, float a1z, float b0x, float b0y,
                          float b0z, float b1x, float b1y, float b1z, bool lines, float tolerance, float onA[3],
                          float onB[3]) {
  // "Degenerate when tolerance^2 > length^2" is "length^2 < tolerance^2", and "parallel when tolerance
  // > |D|" is "|D| < tolerance", the forms the shared walk tests.
  const ClosestPointRules rules{tolerance * tolerance, tolerance, !lines, true};
  Vector3 pa, pb;
  ClosestPoints({a0x, a0y, a0z}, {a1x, a1y, a1z}, {b0x, b0y, b0z}, {b1x, b1y, b1z}, rules, &pa, &pb);
  onA[0] = pa.x, onA[1] = pa.y, onA[2] = pa.z;
  onB[0] = pb.x, onB[1] = pb.y, onB[2] = pb.z;
}

float ClosestPointsOnLinesEx(float a0x, float a0y, float a0z, float a1x, float a1y, float a1z, float b0x,
                             float b0y, float b0z, float b1x, float b1y, float b1z, bool lines, float tolerance,
                             float onA[3], float onB[3], float midpoint[3], float difference[3], bool* touching) {
  ClosestPointsOnLines(a0x, a0y, a0z, a1x, a1y, a1z, b0x, b0y, b0z, b1x, b1y, b1z, lines, tolerance, onA, onB);
  float manhattan = 0.0f;
  for (int i = 0; i < 3; ++i) {
    midpoint[i] = (onA[i] + onB[i]) * 0.5f;
    difference[i] = onB[i] - onA[i];
    manhattan += std::fabs(difference[i]);
  }
  *touching = tolerance > manhattan;
  return manhattan;
}
