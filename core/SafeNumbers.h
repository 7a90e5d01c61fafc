#pragma once
// Conversions for numbers that may hold anything their field can: positions and rotations from the
// server, coordinates from the scripts. Each one is defined for every input, NaN and infinities
// included, and saturates at the ends of the range instead of overflowing.
#include <cmath>
#include <cstdint>
#include <limits>

// The bound of a map position in either direction. Every place of a map lies far inside it, and whole
// numbers up to it are exact as floats: the arithmetic of characters, items, projectiles and cameras
// after a position held to it neither overflows nor loses the unit.
constexpr int64_t kWorldCoordinateLimit = int64_t(1) << 24;

// A number a file, a script or a server gives, held to [low, high]; NaN, which lies in no range, gives
// `otherwise` (most often what the thing it sets already holds).
inline float HoldInRange(float value, float low, float high, float otherwise) {
  if (std::isnan(value)) return otherwise;
  return value < low ? low : (value > high ? high : value);
}

// A coordinate held to the world's bound; NaN gives 0.
inline float HoldWorldCoordinate(float value) {
  constexpr float kWorld = float(kWorldCoordinateLimit);
  return HoldInRange(value, -kWorld, kWorld, 0.0f);
}

// A whole-pixel position, offset or size of the interface, held to the same bound: a sum or difference
// of a few of them stays far inside 32 bits, and each one is exact as a float.
inline int32_t HoldScreenCoordinate(int64_t value) {
  if (value < -kWorldCoordinateLimit) return int32_t(-kWorldCoordinateLimit);
  if (value > kWorldCoordinateLimit) return int32_t(kWorldCoordinateLimit);
  return int32_t(value);
}

// Toward zero, as a cast would; NaN gives 0, a value past either end of the range that end.
inline int32_t SaturateToInt32(double value) {
  if (std::isnan(value)) return 0;
  if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(value);
}

// A wide whole number narrowed to 32 bits, saturating.
inline int32_t ClampToInt32(int64_t value) {
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(value);
}

// An angle in degrees brought into [0, 360) without a loop, whatever its size; one that is not finite
// has no direction and gives 0.
inline float NormalizeDegrees(float degrees) {
  if (!std::isfinite(degrees)) return 0.0f;
  float turned = std::fmod(degrees, 360.0f);
  if (turned < 0.0f) turned += 360.0f;
  // A tiny negative remainder plus a whole turn rounds to 360 itself.
  return turned >= 360.0f ? 0.0f : turned;
}
