#pragma once
// Distances and closest points of 3D segments, used by the collision code. Pure functions.
#include "core/MathHelpers.h"

// Squared distance from the point x to the segment start -> end.
float GetPointSegmentDistanceSquared(const Vector3& start, const Vector3& end, const Vector3& x);

// The nearest pair of points, one on the segment a0 -> a1 and one on b0 -> b1. Segments whose squared
// length is below 0.010000001 count as their start point.
void ClosestPointsOnSegments(const Vector3& a0, const Vector3& a1, const Vector3& b0, const Vector3& b1,
                             Vector3* onA, Vector3* onB);

// The same with a caller-given tolerance: a segment is degenerate when tolerance^2 exceeds its squared
// length, the pair is parallel when tolerance exceeds |a.c - b^2|. With lines set, the fractions are not
// clamped and the result is the closest points of the two infinite lines.
void ClosestPointsOnLines(float a0x, float a0y, float a0z, float a1x, float a1y, float a1z, float b0x, float b0y,
                          float b0z, float b1x, float b1y, float b1z, bool lines, float tolerance, float onA[3],
                          float onB[3]);

// ClosestPointsOnLines, then the midpoint of the two points, their difference (onB - onA) and whether
// they touch (tolerance greater than the difference's Manhattan length). Returns the Manhattan length.
float ClosestPointsOnLinesEx(float a0x, float a0y, float a0z, float a1x, float a1y, float a1z, float b0x,
                             float b0y, float b0z, float b1x, float b1y, float b1z, bool lines, float tolerance,
                             float onA[3], float onB[3], float midpoint[3], float difference[3], bool* touching);
