// What the ground of the loaded cells and the objects placed on it answer: heights (terrain, bridges and
// roofs, through a small cache), picking rays, attributes, water, normals and the baked shadow. Positions
// are map coordinates with y taken by its absolute value, except where a world position is said.
#include <algorithm>
#include <cmath>
#include <limits>

#include "actor/ThingInstance.h"
#include "render/Camera.h"
#include "render/CullingManager.h"
#include "render/GraphicObjectInstance.h"
#include "render/Screen.h"
#include "world/MapOutdoor.h"
#include "world/Terrain.h"

namespace {

// Height of the ground where no object answers.
constexpr float kNoObjectHeight = -25000.0f;
// Points whose truncated coordinates lie in 0..kHeightCacheLimit - 1 go through the height cache.
constexpr int32_t kHeightCacheLimit = 480000;
constexpr size_t kHeightCacheBucketCap = 200;

float DistanceSq(const Vector3& a, const Vector3& b) { return Vector3LengthSq(a - b); }

// The floor of a map coordinate; false for one beyond any map or not a number, which has no ground.
bool FloorCoordinate(float v, int32_t* out) {
  constexpr float kBeyondAnyMap = 2.0f * 256.0f * float(kCellSize);
  if (!(std::fabs(v) < kBeyondAnyMap)) return false;
  *out = int32_t(std::floor(v));
  return true;
}

// Visits the objects of the sphere tree that a query reaches and hands each to the functor. Visits of
// spheres found outside the query are dropped; ray visits farther than the maximum distance too, a
// maximum of 0 or less meaning no limit.
template <typename F>
class RangeTester : public SpherePackCallback {
 public:
  explicit RangeTester(F* functor, float maxDistance = -1.0f)
      : m_functor(functor), m_maxDistance(maxDistance) {}

  void VisibilityCallback(const ViewVolume&, SpherePack* node, int state) override {
    if (state != STATE_OUTSIDE) Visit(node);
  }
  void RangeTestCallback(const Vector3&, float, SpherePack* node, int state) override {
    if (state != STATE_OUTSIDE) Visit(node);
  }
  void PointTest2dCallback(const Vector3&, SpherePack* node, int state) override {
    if (state != STATE_OUTSIDE) Visit(node);
  }
  void RayTraceCallback(const Vector3& origin, const Vector3&, float, const Vector3& hit,
                        SpherePack* node) override {
    if (m_maxDistance > 0.0f && DistanceSq(hit, origin) > m_maxDistance * m_maxDistance) return;
    Visit(node);
  }

 private:
  void Visit(SpherePack* node) {
    if (auto* object = static_cast<CGraphicObjectInstance*>(node->GetUserData())) (*m_functor)(*object);
  }

  F* m_functor;
  float m_maxDistance;
};

// The highest surface of the objects over a map point. Every object that answers may raise it, so the
// answer does not depend on the order the tree visits them in.
struct FGetObjectHeight {
  void operator()(CGraphicObjectInstance& object) {
    if (object.GetObjectHeight(x, y, &height)) found = true;
  }
  bool found = false;
  float height = std::numeric_limits<float>::lowest();
  float x = 0.0f, y = 0.0f;
};

// The nearest point where a ray meets the height meshes of the placed things.
struct FGetPickingPoint {
  void operator()(CGraphicObjectInstance& object) {
    if (object.GetType() != CGraphicThingInstance::ID || !object.HasHeightInstance()) return;
    const auto* thing = dynamic_cast<const CGraphicThingInstance*>(&object);
    float hx = 0.0f, hy = 0.0f;
    if (!thing || !thing->IntersectHeightSegment(origin, direction, &hx, &hy)) return;
    float hz = std::numeric_limits<float>::lowest();
    if (!object.GetObjectHeight(hx, -hy, &hz)) return;
    const Vector3 point{hx, hy, hz};
    const float distance = DistanceSq(point, origin);
    if (distance < bestDistance) {
      bestDistance = distance;
      hit = point;
      found = true;
    }
  }
  Vector3 origin;
  Vector3 direction;
  Vector3 hit;
  float bestDistance = std::numeric_limits<float>::max();
  bool found = false;
};

SpherePackFactory* SphereTree() {
  CCullingManager* culling = CCullingManager::InstancePtr();
  return culling ? &culling->GetFactory() : nullptr;
}

// The objects' height over the map point, or the floor when none answers.
float ObjectHeightAt(float x, float y) {
  FGetObjectHeight functor;
  functor.x = x;
  functor.y = y;
  // A point that is no number would pass every sphere's test.
  SpherePackFactory* tree = std::isfinite(x) && std::isfinite(y) ? SphereTree() : nullptr;
  if (tree) {
    RangeTester<FGetObjectHeight> tester(&functor);
    tree->PointTest({x, -y, 0.0f}, &tester, SpherePack::HOLDS_HEIGHT);
  }
  return functor.found ? functor.height : kNoObjectHeight;
}

}  // namespace

bool CMapOutdoor::GetTerrainNumFromPosition(float x, float y, uint8_t* slot) const {
  int32_t ix, iy;
  if (!FloorCoordinate(x, &ix) || !FloorCoordinate(std::fabs(y), &iy)) return false;
  return GetTerrainNumFromCoord(int16_t(ix / kCellSize), int16_t(iy / kCellSize), slot);
}

bool CMapOutdoor::IsInFailedCell(float x, float y) const {
  if (m_FailedTerrainCells.empty()) return false;
  // Map y is the world's negated; north of the map it is negative, and off the map.
  int32_t ix, iy;
  if (!FloorCoordinate(x, &ix) || !FloorCoordinate(-y, &iy) || ix < 0 || iy < 0) return false;
  const int32_t cx = ix / kCellSize, cy = iy / kCellSize;
  return cx < m_sMapSizeX && cy < m_sMapSizeY && IsTerrainFailed(int16_t(cx), int16_t(cy));
}

float CMapOutdoor::GetTerrainHeight(float x, float y) {
  int32_t ix, iy;
  if (!FloorCoordinate(x, &ix) || !FloorCoordinate(std::fabs(y), &iy)) return 0.0f;
  uint8_t slot;
  CTerrain* terrain = nullptr;
  if (!GetTerrainNumFromCoord(int16_t(ix / kCellSize), int16_t(iy / kCellSize), &slot) ||
      !GetLoadedTerrain(slot, &terrain))
    return 0.0f;
  return terrain->GetHeight(ix, iy);
}

float CMapOutdoor::GetHeight(float x, float y) {
  const float terrain = GetTerrainHeight(x, y);
  if (m_bDungeon) return terrain;
  return std::max(ObjectHeightAt(x, y), terrain);
}

float CMapOutdoor::LookupHeightWithCache(float x, float y) {
  std::vector<std::pair<uint32_t, float>>* bucket = nullptr;
  uint32_t key = 0;
  // The comparisons come first: a coordinate too large for an integer never reaches the conversion.
  if (m_bHeightCacheEnabled && x >= 0.0f && y >= 0.0f && x < float(kHeightCacheLimit) &&
      y < float(kHeightCacheLimit)) {
    const int32_t ix = int32_t(x), iy = int32_t(y);
    key = uint32_t(ix / 16) | uint32_t(iy / 16) << 16;
    bucket = &m_HeightCache[key % kHeightCacheBuckets];
    // A hit moves to the front of its bucket: whatever stands there asks again many times a frame.
    for (size_t i = 0; i < bucket->size(); ++i) {
      if ((*bucket)[i].first != key) continue;
      if (i) std::swap((*bucket)[0], (*bucket)[i]);
      return (*bucket)[0].second;
    }
  }
  // Objects count here even in a dungeon.
  const float height = std::max(ObjectHeightAt(x, y), GetTerrainHeight(x, y));
  if (bucket) {
    if (bucket->size() >= kHeightCacheBucketCap) bucket->clear();
    bucket->emplace_back(key, height);
  }
  return height;
}

void CMapOutdoor::ResetHeightCache() {
  m_bHeightCacheEnabled = false;
  for (auto& bucket : m_HeightCache) bucket.clear();
}

namespace {

// The first point of the ray, sampled at growing steps, at or below the terrain of the window.
bool MarchToTerrain(const CMapOutdoor& map, const SRaySegment& ray, Vector3* point) {
  struct SStage {
    float step, limit;
  };
  static constexpr SStage kStages[] = {{5.0f, 5000.0f}, {10.0f, 10000.0f}, {100.0f, 100000.0f}};
  const Vector3 span = ray.end - ray.start;
  const float range = ray.length;
  float t = 0.0f;
  for (const SStage& stage : kStages) {
    while (t < range && t < stage.limit) {
      const float f = t / range;
      const Vector3 sample = ray.start + span * f;
      float multiplier = 1.0f;
      const float fx = std::floor(sample.x), fy = std::floor(std::fabs(sample.y));
      // Samples off the map's first cells in x (or beyond any cell) have no ground.
      if (fx >= 0.0f && fx < float(kCellSize) * 256.0f && fy < float(kCellSize) * 256.0f) {
        const int32_t ix = int32_t(fx), iy = int32_t(fy);
        uint8_t slot;
        CTerrain* terrain = nullptr;
        if (map.GetTerrainNumFromCoord(int16_t(ix / kCellSize), int16_t(iy / kCellSize), &slot) &&
            map.GetLoadedTerrain(slot, &terrain)) {
          const float h = terrain->GetHeight(ix, iy);
          if (h >= sample.z) {
            *point = sample;
            return true;
          }
          multiplier = std::max(1.0f, (sample.z - h) * 0.01f);
        }
      }
      t += stage.step * multiplier;
    }
  }
  return false;
}

}  // namespace

bool CMapOutdoor::GetPickingPoint(Vector3* point) { return GetPickingPoint(CScreen::GetPickRay(), point); }

bool CMapOutdoor::GetPickingPoint(const SRaySegment& ray, Vector3* point) {
  if (!(ray.length > 0.0f)) return false;
  FGetPickingPoint objects;
  const bool finite = std::isfinite(ray.start.x) && std::isfinite(ray.start.y) &&
                      std::isfinite(ray.start.z) && std::isfinite(ray.end.x) && std::isfinite(ray.end.y) &&
                      std::isfinite(ray.end.z);
  if (!m_bDungeon && finite) {
    if (SpherePackFactory* tree = SphereTree()) {
      objects.origin = ray.start;
      objects.direction = ray.direction;
      RangeTester<FGetPickingPoint> tester(&objects);
      tree->RayTrace(ray.start, ray.end - ray.start, &tester);
    }
  }
  Vector3 ground;
  const bool onGround = MarchToTerrain(*this, ray, &ground);
  if (objects.found && (!onGround || objects.bestDistance < DistanceSq(ground, ray.start))) {
    *point = objects.hit;
    return true;
  }
  if (onGround) *point = ground;
  return onGround;
}

bool CMapOutdoor::GetPickingPointOnTerrain(const SRaySegment& ray, Vector3* point) {
  if (!(ray.length > 0.0f)) return false;
  return MarchToTerrain(*this, ray, point);
}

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

bool CMapOutdoor::GetTerrainAttr(float x, float y, uint8_t* attr) {
  int32_t ix, iy;
  return FloorCoordinate(x, &ix) && FloorCoordinate(y, &iy) && GetTerrainAttr(ix, iy, attr);
}

bool CMapOutdoor::isAttrOn(int32_t x, int32_t y, uint8_t bits) {
  CTerrain* terrain = TerrainAt(*this, x, y);
  if (!terrain) return false;
  return terrain->isAttrOn(uint16_t((x % kCellSize) / 100), uint16_t((y % kCellSize) / 100), bits);
}

bool CMapOutdoor::isAttrOn(float x, float y, uint8_t bits) {
  int32_t ix, iy;
  return FloorCoordinate(x, &ix) && FloorCoordinate(y, &iy) && isAttrOn(ix, iy, bits);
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
