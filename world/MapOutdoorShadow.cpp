// The character shadow: a square shadow map seen from the sun around the player, into which the terrain,
// the characters and, when enabled, the trees and buildings are drawn before the world; and the sun
// direction itself, which also lights the terrain patches.
#include <algorithm>
#include <cmath>

#include "render/modules/ShadowModule.h"
#include "render/modules/TerrainModule.h"
#include "tree/forest/SpeedTreeForest.h"
#include "world/Area.h"
#include "world/MapOutdoor.h"
#include "world/Terrain.h"

namespace {

constexpr float kDefaultSunAzimuth = 30.0f;
constexpr float kDefaultSunElevation = 60.0f;

// Both angles are in degrees. SetShadowSunDirection keeps the elevation within 5 to 89 and wraps
// the azimuth to the positive turn.
struct SSunAngles {
  float azimuth = kDefaultSunAzimuth;
  float elevation = kDefaultSunElevation;
};

// One sun serves the whole program: the static is made on the first call, and every map reads and
// changes the same angles.
SSunAngles& Sun() {
  static SSunAngles sun;
  return sun;
}

float RoundHalfAwayFromZero(float v) { return std::round(v); }

}  // namespace

// The vector points the way the light travels, from the sun down to the ground, so z is negative.
// The defaults of 30 and 60 degrees give about (0.433, 0.25, -0.866).
Vector3 CMapOutdoor::GetShadowSunDirection() {
  const float a = Sun().azimuth * kDegreesToRadians, e = Sun().elevation * kDegreesToRadians;
  return Vector3Normalize({std::cos(e) * std::cos(a), std::cos(e) * std::sin(a), -std::sin(e)});
}

void CMapOutdoor::GetShadowSunAngles(float* azimuth, float* elevation) {
  *azimuth = Sun().azimuth;
  *elevation = Sun().elevation;
}

// Angles that are not finite, or an elevation outside 5 to 89, are refused and the sun stays as it
// was.
bool CMapOutdoor::SetShadowSunDirection(float azimuth, float elevation) {
  if (!std::isfinite(azimuth) || !std::isfinite(elevation) || elevation < 5.0f || elevation > 89.0f)
    return false;
  // fmod keeps the sign of its argument, so -390 becomes -30 here and 330 after the next line.
  float a = std::fmod(azimuth, 360.0f);
  if (a < 0.0f) a += 360.0f;
  // Compared before the angles are stored, so that setting the same sun again does not rebuild
  // every loaded terrain.
  const bool changed = a != Sun().azimuth || elevation != Sun().elevation;
  Sun().azimuth = a;
  Sun().elevation = elevation;
  if (changed) RefreshTerrainLighting();
  return true;
}

void CMapOutdoor::ResetShadowSunDirection() {
  const bool changed = Sun().azimuth != kDefaultSunAzimuth || Sun().elevation != kDefaultSunElevation;
  ResetShadowSunAngles();
  if (changed) RefreshTerrainLighting();
}

// Restores the angles alone. Patches already built keep their lighting until
// RefreshTerrainLighting runs, which ResetShadowSunDirection takes care of.
void CMapOutdoor::ResetShadowSunAngles() { Sun() = SSunAngles{}; }

void CMapOutdoor::RefreshTerrainLighting() {
  for (CTerrain* terrain : m_TerrainList) {
    if (!terrain->IsReady()) continue;
    for (uint8_t y = 0; y < kPatchCountXY; ++y)
      for (uint8_t x = 0; x < kPatchCountXY; ++x) terrain->GetTerrainPatchPtr(x, y)->m_bNeedUpdate = 1;
    terrain->BuildTerrainPatches();
  }
}

// NaN is tested apart because std::clamp would let it through: each comparison with NaN is false.
// Infinities end at the nearer limit.
void CMapOutdoor::SetShadowDistance(float distance) {
  m_fShadowDistance = std::isnan(distance) ? 2000.0f : std::clamp(distance, 2000.0f, 15000.0f);
}

void CMapOutdoor::SetShadowValues(float first, float second) {
  m_fShadowValue1 = std::isnan(first) ? 0.25f : std::clamp(first, 0.25f, 2.0f);
  m_fShadowValue2 = std::isnan(second) ? 0.0f : std::clamp(second, 0.0f, 1.0f);
}

// On false no pass has been opened and the light matrices are unchanged. On true they are set for
// RenderObjectShadowCasters to use.
bool CMapOutdoor::BeginCharacterShadow() {
  m_wShadowMapSize = quorvan::bgfx_shadow::EnsureShadowMap(m_wShadowMapRequestSize);
  if (m_wShadowMapSize == 0) return false;

  const Vector3 sun = GetShadowSunDirection();
  const Vector3 centre{m_v3PlayerPos.x, m_v3PlayerPos.y, m_v3PlayerPos.z};
  const float d2 = 2.0f * m_fShadowDistance;
  const float back = std::max(d2, 5000.0f);
  const Vector3 eye = centre - sun * back;
  // Near the zenith the z axis is almost parallel to the view direction and gives no usable
  // sideways axis, so y takes over. The limit of 0.98 is reached at about 78.5 degrees of
  // elevation.
  const Vector3 up = std::fabs(sun.z) > 0.98f ? Vector3{0.0f, 1.0f, 0.0f} : Vector3{0.0f, 0.0f, 1.0f};
  m_matShadowLightView = MatrixLookTo(eye, eye - centre, up);
  // The light's view moves in whole texels, so that the shadow edges do not crawl as the player walks.
  const float texel = d2 / float(std::max<uint16_t>(1, m_wShadowMapSize));
  // With a distance of 2000 and a map of 1024 a texel is 3.90625 units: an offset of 10 is 2.56
  // texels, rounds to 3 and becomes 11.71875.
  m_matShadowLightView.m[3][0] = RoundHalfAwayFromZero(m_matShadowLightView.m[3][0] / texel) * texel;
  m_matShadowLightView.m[3][1] = RoundHalfAwayFromZero(m_matShadowLightView.m[3][1] / texel) * texel;

  const float D = m_fShadowDistance;
  const float farZ = std::max(4.0f * D, 15000.0f);
  // Points in front of the light have negative view z, and depth is (z + 1) * q: z = -1 gives 0
  // and z = -farZ gives 1.
  const float q = 1.0f / (1.0f - farZ);
  m_matShadowLightProj = Matrix4{};
  m_matShadowLightProj.m[0][0] = 1.0f / D;
  m_matShadowLightProj.m[1][1] = 1.0f / D;
  m_matShadowLightProj.m[2][2] = q;
  m_matShadowLightProj.m[3][2] = q;
  m_matShadowLightProj.m[3][3] = 1.0f;

  quorvan::bgfx_shadow::BeginShadowPass(m_matShadowLightView, m_matShadowLightProj, centre.x, centre.y, D,
                                        farZ, m_fShadowValue1, m_fShadowValue2);
  return true;
}

void CMapOutdoor::RenderTerrainShadowCasters() {
  if (!IsVisiblePart(PART_TERRAIN) || m_bDungeon) return;
  quorvan::bgfx_shadow::SetParameters(0, 0.0f, -1000000.0f);
  const float half = 1.5f * m_fShadowDistance;
  // Patch bounds hold map y, which grows as world y falls, hence the sign change for the player's
  // position.
  const float cx = m_v3PlayerPos.x, cy = -m_v3PlayerPos.y;
  for (CTerrain* terrain : m_TerrainList) {
    if (!terrain->IsReady()) continue;
    for (uint8_t y = 0; y < kPatchCountXY; ++y)
      for (uint8_t x = 0; x < kPatchCountXY; ++x) {
        const CTerrainPatch* patch = terrain->GetTerrainPatchPtr(x, y);
        if (patch->m_fMaxX < cx - half || patch->m_fMinX > cx + half || patch->m_fMaxY < cy - half ||
            patch->m_fMinY > cy + half)
          continue;
        quorvan::bgfx_terrain::DrawPatchShadow(patch->m_pPatch, 17, 17);
      }
  }
}

// The forest casts from the light's point of view, then the buildings of the window's areas that cast.
void CMapOutdoor::RenderObjectShadowCasters() {
  quorvan::bgfx_shadow::SetParameters(0, 0.4f, -1000000.0f);
  if (CSpeedTreeForestBgfx* forest = GetForest()) {
    forest->UseShadowCamera(m_matShadowLightView);
    forest->DrawVisibleTrees(CSpeedTreeForest::DRAW_SHADOW, {});
  }
  // A slot is null where the window passes the map's edge or the cell is not loaded.
  for (CArea* area : m_apAreaWindow)
    if (area)
      area->RenderShadowCasters(m_v3PlayerPos.x, m_v3PlayerPos.y, m_fShadowDistance, m_matShadowLightView,
                                m_matShadowLightProj);
}

void CMapOutdoor::EndCharacterShadow() { quorvan::bgfx_shadow::EnableReceive(); }

void CMapOutdoor::ReleaseCharacterShadowTexture() { quorvan::bgfx_shadow::ReleaseShadowMap(); }
