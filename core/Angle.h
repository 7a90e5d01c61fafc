#pragma once
// Angles in degrees on the horizontal plane, turning towards a target angle, swept-sphere collision and
// the file-name stem of a path. Pure functions; angles are normally in [0, 360).
#include <string>

#include "core/MathHelpers.h"

// The smaller of the two ways between a and b, 0..180.
float AngleDifferenceDeg(float a, float b);
// VectorToAngleDeg(x2 - x1, y2 - y1).
float PointsToAngleDeg(float x1, float y1, float x2, float y2);
// Direction angle of (dx, dy) after both are floored: 0 is -y, 90 is +x, 180 is +y, 270 is -x; a zero
// vector gives 90.
float VectorToAngleDeg(float dx, float dy);
// The angle the fraction f of the way from `from` to `to` along the shorter way round. The result may
// leave [0, 360) by up to one turn; as a rotation it is equivalent.
float InterpolateAngleDeg(float from, float to, float f);
float LinearInterpolate(float a, float b, float f);
// The way to turn from a to b: 1 towards decreasing angles, 2 towards increasing ones.
int RotationDirection(float a, float b);

// Whether two spheres touch at any time while moving from their last positions to their positions.
bool SweptSpheresCollide(const SMovingSphere& a, const SMovingSphere& b);
// The same test in the horizontal plane (z ignored).
bool SweptSpheresCollide2D(const SMovingSphere& a, const SMovingSphere& b);

// The part of the path before its last "."; the whole path when it has none.
std::string GetFileNameWithoutExtension(const std::string& path);
