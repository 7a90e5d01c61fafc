#pragma once
// Positions in the two frames of the world. World coordinates (actors, rendering): x east, y north, z up.
// Map coordinates (cells, characters, scripts): the same x and z, y negated, so that map y grows south and
// is not negative inside a map. The two are distinct types so that a position cannot cross from one frame
// to the other without its y being turned.

struct TWorldPosition {
  float x = 0.0f, y = 0.0f, z = 0.0f;
};

struct TMapPosition {
  float x = 0.0f, y = 0.0f, z = 0.0f;
};

inline TWorldPosition ToWorldPosition(const TMapPosition& p) { return {p.x, -p.y, p.z}; }

// Size of one terrain cell along either axis, in world units.
inline constexpr int kCellSize = 25600;
