/*
 * Keeps the outdoor map in step with the player: it finds and loads the map for a global position,
 * updates loading, snow, portals and target marks every frame, and hands the render passes to the
 * current map. WarpToGlobalPosition sets the base that the coordinate conversions use and drops
 * the portal and target state of the map before. View distance, environment and shadow choices are
 * held here and passed on to m_pkMap, so many methods do nothing until a map object exists.
 * Characters ask their questions about the ground through CBackgroundCharacterMap, which forwards
 * them to the background.
 */
#include "UserInterface/background/PythonBackground.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "character/AbstractCharacterManager.h"
#include "character/InstanceBase.h"
#include "character/PythonCharacterManager.h"
#include "core/ErrorLog.h"
#include "core/SafeNumbers.h"
#include "core/Timer.h"
#include "render/CullingManager.h"
#include "render/GraphicObjectInstance.h"
#include "render/modules/MeshModule.h"
#include "resource/Property.h"
#include "resource/TivorPackManager.h"
#include "world/MapOutdoor.h"
#include "world/MiniMapAtlas.h"

namespace {

// One row per shadow quality: the map's base and largest size and the two factors of the shadow pass.
struct SShadowQualityRow {
  // baseSize serves shadow distances up to 3500; ComputeShadowMapSize doubles it for longer ones,
  // up to maxSize.
  uint32_t baseSize, maxSize;
  float first, second;
};
constexpr SShadowQualityRow kShadowQuality[4] = {{512, 1024, 1.6f, 1.0f},
                                                 {1024, 2048, 1.35f, 0.95f},
                                                 {1536, 3072, 1.15f, 0.88f},
                                                 {2048, 4096, 1.0f, 0.82f}};

// Shadow level -> (who casts, quality row).
constexpr int32_t kShadowLevelOptions[6][2] = {{0, 0}, {2, 0}, {3, 0}, {3, 1}, {3, 2}, {3, 3}};

// The marker tree of the winter map, by level.
constexpr const char* kXMasTreeFiles[3] = {"d:/drel work/tree/christmastree1.spt",
                                           "d:/drel work/tree/christmastree2.spt",
                                           "d:/drel work/tree/christmastree3.spt"};
constexpr const char* kXMasEffectFiles[3] = {"d:/drel work/effect/etc/christmas_tree/tree_1s.mse",
                                             "d:/drel work/effect/etc/christmas_tree/tree_2s.mse",
                                             "d:/drel work/effect/etc/christmas_tree/tree_3s.mse"};
constexpr float kXMasTreePosition[3] = {76500.0f, -60900.0f, 20215.0f};

// Portal ids are looked for straight up from the viewer.
constexpr float kPortalRayLength = 25000.0f;

// Reported by both GetFarClip and GetDistanceSetInfo while there is no map object.
constexpr float kFarClipWithoutMap = 50000.0f;

}  // namespace

CPythonBackground::CPythonBackground() {
  for (int32_t i = 0; i < VIEW_DISTANCE_NUM; ++i) SetViewDistanceSet(i, kDefaultViewDistance);
  SetAtlasInfoFileName("AtlasInfo.txt");
  CMapManager::Initialize();
  // Made known to the characters last, when the view distances and the atlas name are already set.
  ICharacterBackground::Set(this);
}

CPythonBackground::~CPythonBackground() {
  LogLine("CPythonBackground Clear");
  // Withdraws the registration only if it is still this object's, so another background that has
  // registered since is left in place.
  if (ICharacterBackground::Get() == this) ICharacterBackground::Set(nullptr);
  m_SnowEnvironment.Destroy();
}

void CPythonBackground::Initialize() {
  // Destroy does not clear this flag, so the property files are registered once per object,
  // however often Initialize and Destroy take turns.
  if (!m_bPropertiesRegistered) {
    m_bPropertiesRegistered = true;
    RegisterPropertyFiles();
  }
  Create();
  m_SnowEnvironment.Create();
}

void CPythonBackground::Destroy() {
  CMapManager::Destroy();
  m_SnowEnvironment.Destroy();
  // Render would otherwise go on asking for guild marks on the next map, where none have been
  // made.
  m_bVisibleGuildArea = false;
}

void CPythonBackground::RegisterPropertyFiles() {
  const CTivorPackManager* packs = CTivorPackManager::InstancePtr();
  std::error_code error;
  // The packed files alone are used when the pack manager has a non-zero search mode or no
  // "property" folder is found. The error argument turns a failed folder check into "not found"
  // instead of an exception.
  if ((packs && packs->GetSearchMode() != 0) || !std::filesystem::exists("property", error)) {
    m_PropertyManager.RegisterAll("pack/property");
    return;
  }
  // Working from a folder on disk: its property files are registered over the packed ones.
  m_PropertyManager.RegisterAll(nullptr);
  CPropertyLoader loader(m_PropertyManager);
  loader.Walk("*.*", "Property");
}

IBackgroundHost::SShadowSettings CPythonBackground::ShadowSettings() {
  // Without a host the default-made settings apply, so callers need no check of their own.
  return m_pHost ? m_pHost->GetShadowSettings() : IBackgroundHost::SShadowSettings{};
}

// ---------------------------------------------------------------------------------------------------
// Warping

const TMapInfo* CPythonBackground::FindMapInfo(uint32_t x, uint32_t y) const {
  // The upper ends are exclusive: with a base of 1000 and an end of 2000, 1999 belongs to this map
  // and 2000 to a neighbour. Where entries overlap, the first in the list wins.
  for (const TMapInfo& info : m_kVct_kMapInfo)
    if (info.m_dwBaseX <= x && x < info.m_dwEndX && info.m_dwBaseY <= y && y < info.m_dwEndY) return &info;
  return nullptr;
}

bool CPythonBackground::WarpToGlobalPosition(uint32_t x, uint32_t y) {
  const TMapInfo* found = FindMapInfo(x, y);
  if (!found) {
    SysErrFormat("NOT_FOUND_GLOBAL_POSITION(%d, %d)", int32_t(x), int32_t(y));
    return false;
  }
  // A copy, so that the name and base stay valid whatever loading does to the list that
  // FindMapInfo pointed into.
  const TMapInfo info = *found;
  ApplyShadowSettings();
  // FindMapInfo has made sure that x and y are not below the base, so the unsigned differences
  // cannot wrap: x 410000 on a base of 409600 gives 400.
  const TMapPosition local{float(x - info.m_dwBaseX), float(y - info.m_dwBaseY), 0.0f};
  if (!LoadMap(info.m_strName, local)) {
    // No map stands now: the caller decides where the player goes (the network layer takes them back to
    // the character selection). A damaged map is the installation's fault, not a reason to end the game.
    SysErrFormat("CPythonBackground::WarpToGlobalPosition(%u, %u): the map %s did not load", x, y,
                 info.m_strName.c_str());
    // The map before is gone too: no name is left to say that one stands.
    m_strMapName.clear();
    return false;
  }
  if (IMiniMapAtlasLoader* atlas = GetMiniMapAtlasLoader()) atlas->LoadAtlas();
  m_dwBaseX = int32_t(info.m_dwBaseX);
  m_dwBaseY = int32_t(info.m_dwBaseY);
  m_strMapName = info.m_strName;
  // Has to follow the assignment of the name, which SetXMasTree compares. The level remembered
  // from earlier decides whether this map gets the tree.
  SetXMasTree(m_iXMasTreeLevel);
  if (IsDungeonMapName(m_strMapName)) {
    m_pkMap->SetDungeonMode(true);
    m_pkMap->EnablePortal(true);
  }
  // Ids shown or waiting on the map before mean nothing here. With the shown set empty, the first
  // portal ids found count as a change and are passed on.
  m_kSet_iShowingPortalID.clear();
  m_kMap_dwTargetID_dwChrID.clear();
  m_kMap_dwID_kPixelPosition.clear();
  return true;
}

// Server positions may be any 32-bit value: the difference is taken wide and saturates at the ends of
// the range, so a position past them stays past the map's edge instead of wrapping onto it.
void CPythonBackground::GlobalPositionToLocalPosition(int32_t& x, int32_t& y) const {
  // With a base of 409600, x = -2147483648 gives -2147893248, which is held at -2147483648; in 32
  // bits it would wrap to 2147074048.
  x = ClampToInt32(int64_t(x) - m_dwBaseX);
  y = ClampToInt32(int64_t(y) - m_dwBaseY);
}

void CPythonBackground::LocalToGlobalPosition(int32_t& x, int32_t& y) const {
  // Undoes GlobalPositionToLocalPosition exactly, unless one of the two had to saturate.
  x = ClampToInt32(int64_t(x) + m_dwBaseX);
  y = ClampToInt32(int64_t(y) + m_dwBaseY);
}

void CPythonBackground::SetXMasTree(int32_t level) {
  if (!m_pkMap) return;
  // Remembered on other maps too, so that a later warp to the tree's map can still plant it.
  m_iXMasTreeLevel = level;
  if (m_strMapName == kXMasTreeMapName && level != 0) {
    // Levels 1, 2 and 3 give indexes 0, 1 and 2; higher levels use the last tree and negative ones
    // the first.
    const int32_t index = std::min(std::max(level - 1, 0), 2);
    m_pkMap->SetXMasTree(kXMasTreePosition[0], kXMasTreePosition[1], kXMasTreePosition[2],
                         kXMasTreeFiles[index], kXMasEffectFiles[index]);
  } else {
    m_pkMap->ClearXMasTree();
  }
}

// ---------------------------------------------------------------------------------------------------
// Every frame

void CPythonBackground::Update(float x, float y, float z) {
  if (!IsMapLoaded()) return;
  const TMapPosition player{x, y, z};
  UpdateLoad(player);
  UpdateAreas(player);
  // The scene's y axis runs opposite to the player's, so y changes sign for everything placed in
  // the scene.
  const Vector3 viewer{x, -y, z};
  m_SnowEnvironment.SetPosition(viewer.x, viewer.y, viewer.z);
  m_SnowEnvironment.Update();
  if (m_pkMap->IsPortalEnabled()) UpdatePortals(viewer);
  // Comes after UpdateLoad, so that waiting targets are tested against the ground as this frame
  // left it.
  UpdateTargets();
}

void CPythonBackground::UpdatePortals(const Vector3& viewer) {
  CCullingManager* culling = CCullingManager::InstancePtr();
  if (!culling) return;
  culling->CollectOnRay(viewer, {0.0f, 0.0f, kPortalRayLength});
  std::set<uint8_t> seen;
  for (const CGraphicObjectInstance* object : culling->GetResults()) {
    for (int slot = 0; slot < 8; ++slot) {
      const uint8_t id = object->GetPortalID(slot);
      // Ids fill the slots from the front and the first zero ends the list: 3, 7, 0, 9 yields only
      // 3 and 7.
      if (id == 0) break;
      seen.insert(id);
    }
  }
  // Rebuilding the portal view is done only when the set of ids differs from the one shown last.
  if (seen == m_kSet_iShowingPortalID) return;
  ClearShowingPortalID();
  for (uint8_t id : seen) AddShowingPortalID(id);
  RefreshPortal();
  m_kSet_iShowingPortalID = std::move(seen);
}

bool CPythonBackground::IsTerrainLoadedAt(float x, float y) const {
  if (!m_pkMap) return false;
  uint8_t slot = 0;
  CTerrain* terrain = nullptr;
  // The position has to fall on one of the map's terrain slots, and that slot has to hold a loaded
  // terrain; either failing means there is no ground yet.
  return m_pkMap->GetTerrainNumFromPosition(x, y, &slot) && m_pkMap->GetLoadedTerrain(slot, &terrain);
}

void CPythonBackground::UpdateTargets() {
  if (IAbstractCharacterManager* characters = IAbstractCharacterManager::InstancePtr()) {
    for (const auto& [id, vid] : m_kMap_dwTargetID_dwChrID) {
      CInstanceBase* instance = characters->GetInstancePtr(vid);
      // The entry stays while its character is missing, so the mark follows again once an instance
      // with that id is back.
      if (!instance) continue;
      const Vector3 at = instance->GetPixelPosition();
      // Set again every frame because the character moves; y is negated for the scene, as in
      // Update.
      CreateTargetEffect(id, at.x, -at.y, at.z);
    }
  }
  // A target waits until the ground under it is loaded; a height of 0 is ground like any other.
  for (auto it = m_kMap_dwID_kPixelPosition.begin(); it != m_kMap_dwID_kPixelPosition.end();) {
    const float px = float(it->second.first), py = float(it->second.second);
    if (!IsTerrainLoadedAt(px, py)) {
      ++it;
      continue;
    }
    CreateTargetEffect(it->first, px, py, GetHeight(px, py));
    // A fixed position needs its mark placed only once, so the entry goes. erase returns the next
    // entry, which keeps the loop valid.
    it = m_kMap_dwID_kPixelPosition.erase(it);
  }
}

bool CPythonBackground::CheckInstanceCollision(CInstanceBase& instance) {
  // Without a loaded map there is nothing to test against, and the instance is reported as
  // blocked.
  if (!IsMapLoaded()) return true;
  const bool stuck = CollideWithObjects(instance);
  // Runs after the object collisions, since these may change the pending move that is judged here.
  KeepOffFailedCells(instance);
  return stuck;
}

bool CPythonBackground::CollideWithObjects(CInstanceBase& instance) {
  CCullingManager* culling = CCullingManager::InstancePtr();
  if (!culling) return false;
  CActorInstance& actor = instance.GetActorInstance();
  Vector3 centre;
  float radius = 0.0f;
  actor.GetBoundingSphere(centre, radius);
  // The sphere only narrows down the candidates; the instance's own tests decide about real
  // contact.
  culling->CollectInSphere(centre, radius, SpherePack::HOLDS_COLLISION);
  // The tests move the instance; the tree is not asked again while they run.
  std::vector<CGraphicObjectInstance*> objects;
  for (CGraphicObjectInstance* object : culling->GetResults())
    if (object != &actor && object->GetCollisionInstanceCount() != 0) objects.push_back(object);

  bool hit = false;
  // There is no early exit: each object gets its chance to adjust the instance, even after an
  // earlier hit.
  for (CGraphicObjectInstance* object : objects)
    if (instance.TestAndAdjustCollision(*object)) hit = true;
  if (!hit) return false;

  bool still = false;
  // Moving away from one object can push the instance into another, so all are tested again
  // without adjusting; one contact is enough to call it stuck.
  for (CGraphicObjectInstance* object : objects)
    if ((still = instance.TestCollision(*object))) break;
  if (still) {
    instance.ResetBoundingSphere();
    return true;
  }
  // The adjustment freed the instance but took it off its path, so it is sent towards its walk
  // destination again.
  instance.MoveToDestPosition(instance.GetWalkDestination());
  return false;
}

// A cell whose ground did not load has none to stand on: the part of the pending move that would carry
// the instance into such a cell goes, as at a wall. Cells are squares on the axes, so the part along the
// edge stays and the instance slides along it. An instance already in such a cell may walk out of it.
void CPythonBackground::KeepOffFailedCells(CInstanceBase& instance) {
  // Asked for every moving instance each frame: a sound map answers before anything is looked up.
  if (!m_pkMap->HasFailedCells()) return;
  CActorInstance& actor = instance.GetActorInstance();
  Vector3& offset = actor.GetRootOffset();
  if (offset.x == 0.0f && offset.y == 0.0f) return;
  const Vector3 at = actor.GetPosition();
  const auto failedAfter = [&](float dx, float dy) { return m_pkMap->IsInFailedCell(at.x + dx, at.y + dy); };
  // Nothing to do when the instance already stands in a failed cell, or when the whole move ends
  // outside one.
  if (failedAfter(0.0f, 0.0f) || !failedAfter(offset.x, offset.y)) return;
  // Each axis is tried alone, to find which part of the move can be kept.
  const bool xOpen = !failedAfter(offset.x, 0.0f), yOpen = !failedAfter(0.0f, offset.y);
  // Past a corner, where either part alone stays out, the larger part is kept.
  if (xOpen && (!yOpen || std::fabs(offset.x) >= std::fabs(offset.y))) {
    offset.y = 0.0f;
  } else if (yOpen) {
    offset.x = 0.0f;
  } else {
    // Either part alone would already enter a failed cell, so the instance stops.
    offset.x = offset.y = 0.0f;
  }
}

// ---------------------------------------------------------------------------------------------------
// View distance

void CPythonBackground::SetViewDistanceSet(int32_t num, float farClip) {
  if (num < 0 || num >= VIEW_DISTANCE_NUM) return;
  TViewDistanceSet& set = m_ViewDistanceSet[num];
  // Everything scales with the far clip: 50000 gives fog from 25000 to 35000 and a sky box scale
  // of 30000.
  set.m_fFogStart = farClip * 0.5f;
  set.m_fFogEnd = farClip * 0.7f;
  set.m_fFarClip = farClip;
  for (float& scale : set.m_v3SkyBoxScale) scale = farClip * 0.6f;
  // Changing the set in use takes effect at once instead of at the next selection.
  if (num == m_eViewDistanceNum) SelectViewDistanceNum(num);
}

TEnvironmentData* CPythonBackground::CurrentEnvironmentRecord() {
  for (auto& [index, record] : m_EnvironmentDataMap)
    if (record.get() == mc_pcurEnvironmentData) return record.get();
  return nullptr;
}

void CPythonBackground::SelectViewDistanceNum(int32_t num) {
  if (num < 0 || num >= VIEW_DISTANCE_NUM || !m_pkMap) return;
  if (!mc_pcurEnvironmentData) {
    SysErrFormat("CPythonBackground::SelectViewDistanceNum(int eNum=%d) mc_pcurEnvironmentData is NULL", num);
    return;
  }
  // Stored only after the checks, so a refused call leaves the earlier choice in force.
  m_eViewDistanceNum = num;
  const TViewDistanceSet& set = m_ViewDistanceSet[num];
  // A very short far clip still keeps areas updated within 1000 units.
  m_pkMap->SetAreaUpdateRadius(std::max(1000.0f, set.m_fFarClip));
  // Only an environment marked bReserve takes its fog and sky box from the view distance set;
  // others keep the values they came with.
  if (!mc_pcurEnvironmentData->bReserve) return;
  TEnvironmentData* environment = CurrentEnvironmentRecord();
  if (!environment) return;
  environment->fFogNearDistance = set.m_fFogStart;
  environment->fFogFarDistance = set.m_fFogEnd;
  for (int i = 0; i < 3; ++i) environment->v3SkyBoxScale[i] = set.m_v3SkyBoxScale[i];
  m_pkMap->ApplyEnvironmentSky();
}

float CPythonBackground::GetFarClip() {
  if (!m_pkMap) return kFarClipWithoutMap;
  TViewDistanceSet& set = m_ViewDistanceSet[m_eViewDistanceNum];
  // The default is written back into the set, so the error is logged once and not on every call.
  if (set.m_fFarClip == 0.0f) {
    SysErrFormat("CPythonBackground::GetFarClip m_eViewDistanceNum=%d", m_eViewDistanceNum);
    set.m_fFarClip = kDefaultViewDistance;
  }
  return set.m_fFarClip;
}

// All four outputs are written on both paths, so none of the pointers may be null.
void CPythonBackground::GetDistanceSetInfo(int32_t* num, float* fogStart, float* fogEnd,
                                           float* farClip) const {
  if (!m_pkMap) {
    *num = 4;
    *fogStart = 10000.0f;
    *fogEnd = 15000.0f;
    *farClip = kFarClipWithoutMap;
    return;
  }
  const TViewDistanceSet& set = m_ViewDistanceSet[m_eViewDistanceNum];
  *num = m_eViewDistanceNum;
  *fogStart = set.m_fFogStart;
  *fogEnd = set.m_fFogEnd;
  *farClip = set.m_fFarClip;
}

// ---------------------------------------------------------------------------------------------------
// Environment and lights

void CPythonBackground::ApplyEnvironment() {
  if (!m_pkMap) return;
  m_pkMap->ApplyFogAndLight(m_fFogDistanceRatio, m_bFogEnable);
  if (const TEnvironmentData* e = mc_pcurEnvironmentData) {
    quorvan::bgfx_mesh::Material material;
    // The two arrays are walked in parallel, so their order has to stay the same: diffuse,
    // ambient, specular, emissive.
    const SLightColor* colors[4] = {&e->MaterialDiffuse, &e->MaterialAmbient, &e->MaterialSpecular,
                                    &e->MaterialEmissive};
    float* targets[4] = {material.diffuse, material.ambient, material.specular, material.emissive};
    for (int i = 0; i < 4; ++i) {
      targets[i][0] = colors[i]->r;
      targets[i][1] = colors[i]->g;
      targets[i][2] = colors[i]->b;
      targets[i][3] = colors[i]->a;
    }
    material.power = e->fMaterialPower;
    quorvan::bgfx_mesh::SetMaterial(material);
  }
  // Leaves the background light in force; ApplyCharacterDirLight replaces it when characters are
  // to be lit.
  ApplyBackgroundDirLight();
}

void CPythonBackground::ApplyBackgroundDirLight() {
  if (!IsMapLoaded() || !mc_pcurEnvironmentData) return;
  const TEnvironmentData& e = *mc_pcurEnvironmentData;
  // A light that is switched off is sent as a default-made record; skipping the call would leave
  // the earlier light shining.
  quorvan::bgfx_mesh::SetBackgroundLighting(e.bDirLightsEnable[0] ? e.DirLights[0] : SLightRecord{});
}

void CPythonBackground::ApplyCharacterDirLight() {
  if (!IsMapLoaded() || !mc_pcurEnvironmentData) return;
  const TEnvironmentData& e = *mc_pcurEnvironmentData;
  // Uses the same setting as ApplyBackgroundDirLight, with the second light, so whichever of the
  // two was called last holds.
  quorvan::bgfx_mesh::SetBackgroundLighting(e.bDirLightsEnable[1] ? e.DirLights[1] : SLightRecord{});
}

// ---------------------------------------------------------------------------------------------------
// Shadows

uint32_t CPythonBackground::ComputeShadowMapSize(int32_t quality, int32_t distance) {
  const SShadowQualityRow& row = kShadowQuality[std::clamp(quality, 0, 3)];
  // Distances below 3500 count as 3500, so the size never falls under the row's base; 64 bits keep
  // the product below from overflowing.
  const uint64_t d = uint64_t(std::max(distance, 3500));
  const uint64_t wanted = uint64_t(row.baseSize) * d / 3500u;
  uint32_t size = row.baseSize;
  while (size < wanted && size < row.maxSize) size *= 2;
  // Quality 2 at distance 5000 wants 1536 * 5000 / 3500 = 2194, so 1536 doubles once to 3072.
  // Quality 0 at 7000 wants exactly 1024 and gets it.
  return std::min(size, row.maxSize);
}

void CPythonBackground::SetShadowLevel(int32_t level) {
  level = std::clamp(level, 0, int32_t(SHADOW_LEVEL_MAX));
  m_iShadowLevel = level;
  const bool applied = SetShadowOptions(kShadowLevelOptions[level][0], kShadowLevelOptions[level][1]);
  // Has to come after SetShadowOptions, which clears the flag. Level 2 lets characters and
  // background cast, but of the characters only the main one.
  m_bShadowMainOnly = applied && level == 2;
}

bool CPythonBackground::SetShadowOptions(int32_t target, int32_t quality) {
  // Without a map object nothing is stored here, and false tells SetShadowLevel that the options
  // did not take.
  if (!m_pkMap) return false;
  target = std::clamp(target, 0, 3);
  quality = std::clamp(quality, 0, 3);
  const int32_t distance = ShadowSettings().distance;
  m_pkMap->SetShadowDistance(float(distance));
  m_iShadowTargetLevel = target;
  m_iShadowQualityLevel = quality;
  m_bShadowMainOnly = false;
  // Target 1 means characters only, 2 background only, 3 both and 0 neither.
  m_bCharacterShadow = target == 1 || target == 3;
  m_bBackgroundShadow = target == 2 || target == 3;
  m_pkMap->SetTerrainShadowTexture(false);
  const SShadowQualityRow& row = kShadowQuality[quality];
  m_pkMap->SetShadowValues(row.first, row.second);
  m_pkMap->SetShadowMapSize(ComputeShadowMapSize(quality, distance));
  // When nothing casts any more the texture is only wasted memory.
  if (!m_bCharacterShadow && !m_bBackgroundShadow) m_pkMap->ReleaseCharacterShadowTexture();
  return true;
}

bool CPythonBackground::ApplyShadowSettings() {
  const IBackgroundHost::SShadowSettings settings = ShadowSettings();
  // Takes target and quality straight from the host, past the level table, and so also clears the
  // main-only flag.
  return SetShadowOptions(settings.type, settings.quality);
}

void CPythonBackground::RenderCharacterShadowToTexture() {
  // Cleared first, so that a pass that is skipped or cannot begin reports 0 milliseconds instead
  // of the last frame's time.
  m_dwRenderShadowTime = 0;
  if ((!m_bCharacterShadow && !m_bBackgroundShadow) || !IsMapLoaded()) return;
  const uint32_t start = XJTimer_GetMSec();
  // A pass that did not begin must not be ended, so this leaves before EndCharacterShadow.
  if (!m_pkMap->BeginCharacterShadow()) return;
  m_pkMap->RenderTerrainShadowCasters();
  if (m_bCharacterShadow) {
    if (CPythonCharacterManager* characters = CPythonCharacterManager::InstancePtr()) {
      if (m_bShadowMainOnly)
        characters->RenderShadowMainInstance();
      else
        characters->RenderShadowAllInstances();
    }
  }
  if (m_bBackgroundShadow) m_pkMap->RenderObjectShadowCasters();
  m_pkMap->EndCharacterShadow();
  m_dwRenderShadowTime = XJTimer_GetMSec() - start;
}

void CPythonBackground::ReleaseShadowResources() {
  if (m_pkMap) m_pkMap->ReleaseCharacterShadowTexture();
}

void CPythonBackground::GetShadowSunDirection(float* azimuth, float* elevation) const {
  CMapOutdoor::GetShadowSunAngles(azimuth, elevation);
}

bool CPythonBackground::SetShadowSunDirection(float azimuth, float elevation) {
  // False without a map object, when there is nothing to take the direction.
  return m_pkMap && m_pkMap->SetShadowSunDirection(azimuth, elevation);
}

void CPythonBackground::ResetShadowSunDirection() {
  if (m_pkMap) {
    m_pkMap->ResetShadowSunDirection();
    return;
  }
  // The angles belong to the CMapOutdoor class, so they can be reset even while no map object
  // exists.
  CMapOutdoor::ResetShadowSunAngles();
}

// ---------------------------------------------------------------------------------------------------
// Render passes

void CPythonBackground::Render() {
  if (!IsMapLoaded()) return;
  m_pkMap->RenderIfReady();
  // Drawn after the map itself, and only between VisibleGuildArea and DisableGuildArea.
  if (m_bVisibleGuildArea) m_pkMap->DrawMarkedPatches();
}

void CPythonBackground::RenderSky() {
  if (IsMapLoaded()) m_pkMap->RenderSky();
}
void CPythonBackground::RenderCloud() {
  if (IsMapLoaded()) m_pkMap->RenderCloud();
}
void CPythonBackground::RenderWater() {
  if (IsMapLoaded()) m_pkMap->RenderWater();
}
void CPythonBackground::RenderEffect() {
  if (IsMapLoaded()) m_pkMap->RenderEffect();
}
void CPythonBackground::RenderPCBlocker() {
  if (IsMapLoaded()) m_pkMap->RenderPCBlocker();
}
void CPythonBackground::RenderCollision() {
  if (IsMapLoaded()) m_pkMap->RenderCollision();
}
void CPythonBackground::RenderBeforeLensFlare() {
  if (IsMapLoaded()) m_pkMap->RenderBeforeLensFlare();
}
void CPythonBackground::RenderAfterLensFlare() {
  if (IsMapLoaded()) m_pkMap->RenderAfterLensFlare();
}

void CPythonBackground::RenderSnow() {
  if (!IsMapLoaded()) return;
  m_SnowEnvironment.Update();
  m_SnowEnvironment.Render();
}

void CPythonBackground::SetSplatLimit(int32_t limit) {
  if (m_pkMap) m_pkMap->SetSplatLimit(limit);
}

void CPythonBackground::SetVisiblePart(int32_t part, bool visible) {
  if (m_pkMap) m_pkMap->SetVisiblePart(part, visible);
}

// ---------------------------------------------------------------------------------------------------
// Guild land

void CPythonBackground::ResetGuildAreaList() {
  if (IsMapLoaded()) m_pkMap->ResetGuildAreaList();
}

void CPythonBackground::AppendGuildArea(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (IsMapLoaded()) m_pkMap->AppendGuildArea(x1, y1, x2, y2);
}

void CPythonBackground::VisibleGuildArea() {
  if (!IsMapLoaded()) return;
  // The patches are marked from the areas appended so far, so AppendGuildArea calls have to come
  // first.
  m_pkMap->MarkGuildAreas();
  m_bVisibleGuildArea = true;
}

void CPythonBackground::DisableGuildArea() {
  if (!IsMapLoaded()) return;
  // Takes away the marks only; the list of areas stays until ResetGuildAreaList.
  m_pkMap->ClearGuildAreaMarks();
  m_bVisibleGuildArea = false;
}

// ---------------------------------------------------------------------------------------------------
// Targets

void CPythonBackground::SetTargetPositionEffect(uint32_t id, int32_t x, int32_t y) {
  // An id that already follows a character keeps doing so; a fixed position does not replace it.
  if (!m_pkMap || m_kMap_dwTargetID_dwChrID.count(id)) return;
  int32_t baseX = 0, baseY = 0;
  // Below, y is taken as base minus position because the scene's y is negated: a base of 1000 and
  // a y of 1250 give -250.
  m_pkMap->GetBasePosition(&baseX, &baseY);
  // The position comes from the server: the differences are taken wide and kept in range.
  const int32_t px = ClampToInt32(int64_t(x) - baseX), py = ClampToInt32(int64_t(baseY) - y);
  // With the ground loaded its height is known, so the mark is placed now and nothing has to be
  // remembered.
  if (IsTerrainLoadedAt(float(px), float(py))) {
    CreateTargetEffect(id, float(px), float(py), GetHeight(float(px), float(py)));
    return;
  }
  // An id already waiting keeps its first position, and the bound stops the list from growing
  // without end.
  if (m_kMap_dwID_kPixelPosition.count(id) || !m_waitingTargetBound.Admits(m_kMap_dwID_kPixelPosition.size()))
    return;
  m_kMap_dwID_kPixelPosition.emplace(id, std::make_pair(px, py));
}

void CPythonBackground::SetTargetCharacter(uint32_t id, uint32_t vid) {
  // The first character given for an id stays until RemoveTarget. The mark itself appears with the
  // next UpdateTargets.
  if (m_kMap_dwTargetID_dwChrID.count(id) || !m_characterTargetBound.Admits(m_kMap_dwTargetID_dwChrID.size()))
    return;
  m_kMap_dwTargetID_dwChrID.emplace(id, vid);
}

void CPythonBackground::RemoveTarget(uint32_t id) {
  // The id has to leave both lists, or a later Update would create the deleted effect again.
  m_kMap_dwTargetID_dwChrID.erase(id);
  m_kMap_dwID_kPixelPosition.erase(id);
  DeleteTargetEffect(id);
}

void CPythonBackground::CreateTargetEffect(uint32_t id, float x, float y, float z) {
  if (m_pkMap) m_pkMap->SetTargetEffect(id, x, y, z, kTargetEffectFileName);
}

void CPythonBackground::DeleteTargetEffect(uint32_t id) {
  if (m_pkMap) m_pkMap->DeleteTargetEffect(id);
}

// ---------------------------------------------------------------------------------------------------
// Snow and picking

void CPythonBackground::EnableSnow() { m_SnowEnvironment.Enable(); }

void CPythonBackground::DisableSnow() { m_SnowEnvironment.Disable(); }

bool CPythonBackground::GetPickingPoint(Vector3* point) { return m_pkMap && m_pkMap->GetPickingPoint(point); }

// ---------------------------------------------------------------------------------------------------
// The characters' map

float CBackgroundCharacterMap::GetHeight(float x, float y) { return m_background.GetHeight(x, y); }

float CBackgroundCharacterMap::GetTerrainHeight(float x, float y) {
  return m_background.GetTerrainHeight(x, y);
}

uint64_t CBackgroundCharacterMap::GetTerrainGeneration() { return m_background.GetTerrainGeneration(); }

bool CBackgroundCharacterMap::IsAttrOn(float x, float y, uint8_t bits) {
  return m_background.isAttrOn(x, y, bits);
}

uint32_t CBackgroundCharacterMap::GetShadowMapColor(float x, float y) {
  return m_background.GetShadowMapColor(x, y);
}

bool CBackgroundCharacterMap::IsDungeonMap() {
  const CMapOutdoor* map = m_background.GetCurrentMap();
  // With no current map the answer is false, the same as for an open map.
  return map && map->IsDungeon();
}

bool CBackgroundCharacterMap::GetWaterHeight(float x, float y, float* height) {
  int32_t water = 0;
  // The water look-up works in whole units, so 12.9 is asked as 12. On failure height is left
  // untouched.
  if (!m_background.GetWaterHeight(int32_t(x), int32_t(y), &water)) return false;
  *height = float(water);
  return true;
}
