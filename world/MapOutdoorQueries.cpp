// What the ground of the loaded cells answers: terrain heights, attributes, water, normals and the baked
// shadow. Positions are map coordinates; y is taken by its absolute value.
#include <algorithm>
#include <cmath>

#include "world/MapOutdoor.h"
#include "world/Terrain.h"

bool CMapOutdoor::GetTerrainNumFromPosition(float x, float y, uint8_t* slot) const {
  const int32_t ix = int32_t(std::floor(x)), iy = int32_t(std::floor(std::fabs(y)));
  return GetTerrainNumFromCoord(int16_t(ix / kCellSize), int16_t(iy / kCellSize), slot);
}

float CMapOutdoor::GetTerrainHeight(float x, float y) {
  const int32_t ix = int32_t(std::floor(x)), iy = int32_t(std::floor(std::fabs(y)));
  uint8_t slot;
  CTerrain* terrain = nullptr;
  if (!GetTerrainNumFromCoord(int16_t(ix / kCellSize), int16_t(iy / kCellSize), &slot) ||
      !GetLoadedTerrain(slot, &terrain))
    return 0.0f;
  return terrain->GetHeight(ix, iy);
}

// Objects do not stand on the ground yet: the height of a point is the terrain's.
float CMapOutdoor::GetHeight(float x, float y) { return GetTerrainHeight(x, y); }

namespace {

// The terrain under an integer map position inside the map, or null.
CTerrain* TerrainAt(const CMapOutdoor& map, int32_t x, int32_t y) {
  if (x < 0 || y < 0 || x > int32_t(map.GetMapSizeX()) * kCellSize ||
      y > int32_t(map.GetMapSizeY()) * kCellSize)
    return nullptr;
  uint8_t slot;
  CTerrain* terrain = nullptr;
  if (!map.GetTerrainNumFromCoord(int16_t(x / kCellSize), int16_t(y / kCellSize), &slot) ||
      !map.GetLoadedTerrain(slot, &terrain))
    return nullptr;
  return terrain;
}

}  // namespace

bool CMapOutdoor::GetTerrainAttr(int32_t x, int32_t y, uint8_t* attr) {
  CTerrain* terrain = TerrainAt(*this, x, y);
  if (!terrain) return false;
  *attr = terrain->GetAttr(uint16_t((x % kCellSize) / 100), uint16_t((y % kCellSize) / 100));
  return true;
}

bool CMapOutdoor::isAttrOn(int32_t x, int32_t y, uint8_t bits) {
  CTerrain* terrain = TerrainAt(*this, x, y);
  if (!terrain) return false;
  return terrain->isAttrOn(uint16_t((x % kCellSize) / 100), uint16_t((y % kCellSize) / 100), bits);
}

bool CMapOutdoor::isAttrOn(float x, float y, uint8_t bits) {
  return isAttrOn(int32_t(std::floor(x)), int32_t(std::floor(y)), bits);
}

bool CMapOutdoor::GetWaterHeight(int32_t x, int32_t y, int32_t* height) {
  CTerrain* terrain = TerrainAt(*this, x, y);
  if (!terrain) return false;
  return terrain->GetWaterHeight(uint16_t((x % kCellSize) / 200), uint16_t((y % kCellSize) / 200), height);
}

bool CMapOutdoor::GetTerrainNormal(int32_t x, int32_t y, Vector3* normal) {
  x = std::clamp(x, 0, int32_t(m_sMapSizeX) * kCellSize);
  y = std::clamp(y, 0, int32_t(m_sMapSizeY) * kCellSize);
  const int16_t cellX = int16_t(std::min(x / kCellSize, m_sMapSizeX - 1));
  const int16_t cellY = int16_t(std::min(y / kCellSize, m_sMapSizeY - 1));
  uint8_t slot;
  CTerrain* terrain = nullptr;
  if (!GetTerrainNumFromCoord(cellX, cellY, &slot) || !GetLoadedTerrain(slot, &terrain)) return false;
  return terrain->GetNormal(x >= kCellSize ? x % kCellSize : x, y >= kCellSize ? y % kCellSize : y, normal);
}

uint32_t CMapOutdoor::GetShadowMapColor(float x, float y) {
  const float a = x - float(m_lCenterOriginX), c = std::fabs(y) - float(m_lCenterOriginY);
  const auto band = [](float v) {
    return v < -kCellSize ? -1 : v < 0 ? 0 : v < kCellSize ? 1 : v < 2 * kCellSize ? 2 : -1;
  };
  const int column = band(a), row = band(c);
  if (column < 0 || row < 0) return 0xFFFFFFFFu;
  CTerrain* terrain = nullptr;
  if (!GetLoadedTerrain(uint32_t(row * 3 + column), &terrain)) return 0xFFFFFFFFu;
  return terrain->GetShadowMapColor(a + float(kCellSize) * float(1 - column),
                                    c + float(kCellSize) * float(1 - row));
}
