// The world's render passes other than the terrain: fog and light from the environment, sky and clouds,
// the sun's flare, the placed buildings and dungeon blocks, the forest, the see-through drawing of what
// hides the player, the blinking of marked patches, the animated water, the areas' effects and collision
// view, and the application of the environment to the sky and flare.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "actor/ActorInstance.h"
#include "actor/ThingInstance.h"
#include "core/Random.h"
#include "core/Timer.h"
#include "render/Camera.h"
#include "render/CullingManager.h"
#include "render/GraphicImage.h"
#include "render/GraphicObjectInstance.h"
#include "render/modules/MeshModule.h"
#include "render/modules/SceneModule.h"
#include "render/modules/TerrainModule.h"
#include "tree/forest/SpeedTreeForest.h"
#include "world/Area.h"
#include "world/EnvironmentData.h"
#include "world/MapOutdoor.h"
#include "world/Terrain.h"
#include "world/TerrainPatch.h"

namespace {

// Used when there is no environment at all. The bytes run alpha, red, green, blue, the same order
// PackFogColor builds.
constexpr uint32_t kDefaultFogColor = 0xFF626E7Au;

// Rounds to the nearest step and clamps at both ends: 0.25 gives 63.75 + 0.5, cut to 64. A value
// that is not a number fails both comparisons and gives 0, so it never reaches the integer
// conversion.
uint32_t FogChannel(float c) {
  if (c >= 1.0f) return 255;
  if (c > 0.0f) return uint32_t(c * 255.0f + 0.5f);
  return 0;
}

// Null without a camera manager, so each caller needs an answer for that: the drawing passes fall
// back to a default eye, and CollectPCBlockers finds nothing.
const CCamera* CurrentCamera() {
  const CCameraManager* cameras = CCameraManager::InstancePtr();
  return cameras ? cameras->GetCurrentCamera() : nullptr;
}

// An empty image or one without a texture gives the invalid handle instead of failing. RenderWater
// tests for it and draws nothing, while RenderPCBlocker hands it on as it is.
uint16_t HandleOf(const CGraphicImageInstance& image) {
  if (image.IsEmpty()) return bgfx::kInvalidHandle;
  CGraphicImageTexture* texture = image.GetTexturePointer();
  return texture ? quorvan::bgfx_ui::GetTextureHandle(texture->GetUITexture()) : bgfx::kInvalidHandle;
}

// The mesh state of the blended and see-through passes: alpha blending, no alpha test, the world's fixed
// light.
quorvan::bgfx_mesh::MeshState ObjectPassState(bool depthWrite) {
  // The two users differ only in depth writing: DrawBlendedObjects turns it on, RenderPCBlocker
  // turns it off so that a see-through wall does not hide what is drawn behind it later.
  quorvan::bgfx_mesh::MeshState state;
  state.blend = BGFX_STATE_BLEND_ALPHA;
  state.alphaReference = -1.0f;
  state.opacity = -1.0f;
  state.depthWrite = depthWrite;
  state.cullClockwise = true;
  state.cullCounterClockwise = false;
  const float lighting[6][4] = {{-0.45f, 0.55f, 0.7f, 0.0f}, {0.65f, 0.65f, 0.65f, 0.0f},
                                {0.35f, 0.35f, 0.35f, 0.0f}, {1.0f, 1.0f, 1.0f, 0.0f},
                                {0.0f, 0.0f, 1.0f, 0.0f},    {0.0f, 0.0f, 0.0f, 0.0f}};
  // Copies all six rows of four as one run of 24 floats, so the state's lighting array must keep
  // this row layout.
  std::copy(&lighting[0][0], &lighting[0][0] + 24, &state.lighting[0][0]);
  state.specularTextureOverride = BGFX_INVALID_HANDLE;
  state.opacityTextures = true;
  return state;
}

// The water surface rises and falls in legs of 1 to 3 seconds between rest and up to 15 units down.
struct SWaveState {
  // Until the first call sets it, legStart has no relation to the clock, and a large first time
  // would end the opening leg at once.
  bool started = false;
  float current = 0.0f, start = 0.0f, target = 0.0f;
  uint32_t legStart = 0;
  // The opening leg runs from 0 to 0, so the surface lies still for its 300 ms before the first
  // random leg is drawn.
  uint32_t legLength = 300;
};

// One wave for the whole program: it belongs to no map object, so it carries on from its last
// height when the map changes.
SWaveState& Wave() {
  static SWaveState wave;
  return wave;
}

// Asks for the object's real class, not its type number, so classes derived from
// CGraphicThingInstance count too. Null for anything else.
CGraphicThingInstance* AsThing(CGraphicObjectInstance* object) {
  return dynamic_cast<CGraphicThingInstance*>(object);
}

bool IsThingInstance(CGraphicObjectInstance* object) { return AsThing(object) != nullptr; }

bool ThingHasBlendMesh(CGraphicObjectInstance* object) {
  const CGraphicThingInstance* thing = AsThing(object);
  return thing && thing->HasBlendMesh();
}

// At most this many objects are collected by one search; more only count.
constexpr size_t kMaxBlockerCandidates = 512;

}  // namespace

// -------------------------------------------------------------------------------------------------------
// Fog and light

uint32_t CMapOutdoor::PackFogColor(const TEnvironmentData* e) {
  // Packs as alpha, red, green, blue from the top byte down, each channel clamped by FogChannel.
  if (!e) return kDefaultFogColor;
  const SLightColor& c = e->FogColor;
  return FogChannel(c.a) << 24 | FogChannel(c.r) << 16 | FogChannel(c.g) << 8 | FogChannel(c.b);
}

void CMapOutdoor::ApplyFogAndLight(float ratio, bool enabled) {
  const TEnvironmentData* e = GetEnvironmentDataPtr();
  float start = 0.0f, end = 0.0f, density = 0.0f;
  // With fog off, start, end and density all stay 0, but SetFog is still called, so the values of
  // an earlier call do not linger. The colour is taken from the environment either way.
  if (enabled && e && e->bFogEnable) {
    start = ratio * e->fFogNearDistance;
    end = ratio * e->fFogFarDistance;
    // A larger ratio stretches both kinds of fog: at ratio 2 the distances double and the density
    // halves to 0.000075. Ratio 0 is caught here because it would divide by zero.
    density = e->bDensityFog && ratio != 0.0f ? 0.00015f / ratio : 0.0f;
  }
  quorvan::bgfx_terrain::SetFog(GetViewMatrix(), GetProjectionMatrix(), PackFogColor(e), start, end, density);

  Vector3 light{0.5f, 0.5f, 0.7f};
  if (e && e->bDirLightsEnable[0]) {
    const SLightVector& d = e->DirLights[0].direction;
    // The environment stores the way the light travels; the shader gets the opposite, the way
    // towards the light.
    light = {-d.x, -d.y, -d.z};
  }
  // A direction of almost no length cannot be normalized. The test is written negated so that a
  // vector holding a NaN also falls back to the default light.
  if (!(Vector3LengthSq(light) > 0.0001f)) light = {0.5f, 0.5f, 0.7f};
  light = Vector3Normalize(light);
  const CCamera* camera = CurrentCamera();
  const Vector3 eye = camera ? camera->GetEye() : Vector3{};
  const float lightVector[3] = {light.x, light.y, light.z}, eyeVector[3] = {eye.x, eye.y, eye.z};
  quorvan::bgfx_terrain::SetLight(lightVector, eyeVector);
}

// -------------------------------------------------------------------------------------------------------
// The frame's passes

void CMapOutdoor::Render() {
  // Fog and light are set before anything is drawn. Solid things then come before blended ones,
  // which need the finished picture behind them, and the objects hiding the player come last.
  ApplyFogAndLight(1.0f, true);
  DrawTerrainPatches();
  DrawOpaqueObjects();
  DrawTrees();
  DrawBlendedObjects();
  RenderPCBlocker();
}

void CMapOutdoor::RenderSky() {
  if (IsVisiblePart(PART_SKY)) m_SkyBox.Render();
}

void CMapOutdoor::RenderCloud() {
  if (IsVisiblePart(PART_CLOUD)) m_SkyBox.RenderCloud();
}

void CMapOutdoor::RenderBeforeLensFlare() {
  const TEnvironmentData* e = GetEnvironmentDataPtr();
  if (!e) return;
  const SLightVector& d = e->DirLights[0].direction;
  // Compute must come before DrawMainFlare. It takes the light's direction as stored, not negated
  // as in ApplyFogAndLight.
  m_LensFlare.Compute({d.x, d.y, d.z});
  m_LensFlare.DrawMainFlare();
}

// Passes no direction of its own, so it relies on the Compute made in RenderBeforeLensFlare.
void CMapOutdoor::RenderAfterLensFlare() { m_LensFlare.DrawFlares(); }

float CMapOutdoor::GetMarkedPatchAlpha(uint32_t now) {
  // A triangle wave of 3 seconds between 0.35 and 0.1: time 0 gives 0.5 * 0.5 + 0.1 = 0.35, 750 ms
  // gives 0.225, 1500 ms gives 0.1, and then it climbs back.
  return std::fabs(float(now % 3000) / 3000.0f - 0.5f) * 0.5f + 0.1f;
}

void CMapOutdoor::DrawMarkedPatches() {
  if (!m_pPatchProxies || m_bDungeon || !m_bTerrainVisible || !IsVisiblePart(PART_TERRAIN)) return;
  const float alpha = GetMarkedPatchAlpha(Now());
  const float reach = 200.0f * float(m_lViewRadius);
  for (const auto& [distance, index] : m_PatchRenderList) {
    const CTerrainPatchProxy& proxy = m_pPatchProxies[index];
    // The terrain number is used as an index into the window on the next line, so a proxy without
    // a valid slot has to be dropped here.
    if (!proxy.isUsed() || proxy.m_sPatchNum < 0 || proxy.m_byTerrainNum >= kWindowSlots) continue;
    CTerrain* terrain = m_apTerrainWindow[proxy.m_byTerrainNum];
    // Only terrains that MarkGuildAreas gave a mask have anything to blink; the others cost no
    // draw.
    if (!terrain || !terrain->GetMarkedAreaMask() || !proxy.m_pTerrainPatch) continue;
    uint16_t cellX, cellY;
    terrain->GetCoordinate(&cellX, &cellY);
    const float transform[4] = {m_matSplatTexture.m[0][0], m_matSplatTexture.m[1][1], -float(cellX),
                                -float(cellY)};
    // Farther patches use a higher level. With a view radius of 64 the reach is 12800, so level 1
    // starts at distance 6400 and level 2 at 9600.
    const uint8_t level = distance >= 0.75f * reach ? 2 : distance >= 0.5f * reach ? 1 : 0;
    if (quorvan::bgfx_terrain::DrawPatchLayer(proxy.m_pTerrainPatch->m_pPatch, 17, 17,
                                              terrain->GetMarkedAreaMask(), transform, alpha, level))
      ++m_dwLayerDrawCount;
  }
}

// The window's buildings of one kind, without those drawn see-through, nearest the eye first. The list
// is kept from frame to frame, emptied but not freed.
std::vector<CGraphicObjectInstance*>& CMapOutdoor::CollectObjects(bool blended) {
  // Both passes share this one list, so the returned reference holds only until the next call; a
  // caller must finish with it before collecting again.
  static std::vector<CGraphicObjectInstance*> objects;
  objects.clear();
  for (CArea* area : m_apAreaWindow) {
    if (!area) continue;
    blended ? area->CollectBlendedObjects(objects) : area->CollectOpaqueObjects(objects);
  }
  // RenderPCBlocker draws these objects itself. Left in here they would also be drawn solid, and
  // the see-through drawing would show nothing behind them.
  if (!m_PCBlockerList.empty())
    objects.erase(std::remove_if(objects.begin(), objects.end(),
                                 [this](CGraphicObjectInstance* object) {
                                   return std::find(m_PCBlockerList.begin(), m_PCBlockerList.end(), object) !=
                                          m_PCBlockerList.end();
                                 }),
                  objects.end());
  const CCamera* camera = CurrentCamera();
  const Vector3 eye = camera ? camera->GetEye() : Vector3{};
  // Squared distances order the same as real ones and save the roots. Objects equally far away
  // keep the order in which the areas gave them.
  std::stable_sort(objects.begin(), objects.end(),
                   [&eye](CGraphicObjectInstance* a, CGraphicObjectInstance* b) {
                     return Vector3LengthSq(a->GetPosition() - eye) < Vector3LengthSq(b->GetPosition() - eye);
                   });
  return objects;
}

// The counters say how many buildings the opaque and the blended pass drew this frame.
void CMapOutdoor::DrawOpaqueObjects() {
  // Resets the blended counter as well, so this pass must run before DrawBlendedObjects. It stands
  // before the visibility test so that hidden objects report 0 and not an old count.
  m_dwRenderedGraphicThingInstanceNum[0] = m_dwRenderedGraphicThingInstanceNum[1] = 0;
  if (!IsVisiblePart(PART_OBJECT)) return;
  for (CArea* area : m_apAreaWindow)
    if (area) area->RenderDungeonBlock();
  for (CGraphicObjectInstance* object : CollectObjects(false)) {
    object->Render();
    ++m_dwRenderedGraphicThingInstanceNum[0];
  }
}

void CMapOutdoor::DrawBlendedObjects() {
  if (!IsVisiblePart(PART_OBJECT)) return;
  const std::vector<CGraphicObjectInstance*>& objects = CollectObjects(true);
  // Leaves before the push, so every pushed mesh state is matched by the pop at the end.
  if (objects.empty()) return;
  quorvan::bgfx_mesh::MeshState saved;
  quorvan::bgfx_mesh::PushMeshState(&saved, ObjectPassState(true));
  for (CGraphicObjectInstance* object : objects) {
    object->BlendRender();
    ++m_dwRenderedGraphicThingInstanceNum[1];
  }
  quorvan::bgfx_mesh::PopMeshState(saved);
}

void CMapOutdoor::RenderEffect() {
  if (!IsVisiblePart(PART_OBJECT)) return;
  for (CArea* area : m_apAreaWindow)
    if (area) area->RenderEffect();
}

// The collision shapes of the window's objects, for looking at what the player bumps into.
void CMapOutdoor::RenderCollision() {
  // Asks no visibility flag, unlike the other object passes, so the shapes can be seen with the
  // objects themselves switched off.
  for (CArea* area : m_apAreaWindow)
    if (area) area->RenderCollision();
}

void CMapOutdoor::GetRenderedGraphicThingInstanceNum(uint32_t* opaque, uint32_t* blended) const {
  *opaque = m_dwRenderedGraphicThingInstanceNum[0];
  *blended = m_dwRenderedGraphicThingInstanceNum[1];
}

void CMapOutdoor::DrawTrees() {
  if (!IsVisiblePart(PART_TREE)) return;
  CSpeedTreeForestBgfx* forest = GetForest();
  if (!forest) return;
  // The forest draws its trees itself, not through CollectObjects, so the trees among the blockers
  // are handed over for it to leave out.
  std::vector<CSpeedTreeWrapper*> hidden;
  for (CGraphicObjectInstance* object : m_PCBlockerList)
    if (auto* tree = dynamic_cast<CSpeedTreeWrapper*>(object)) hidden.push_back(tree);
  forest->DrawVisibleTrees(CSpeedTreeForest::DRAW_NORMAL, hidden);
}

// The see-through objects write no depth, so they come after the water: water drawn over them would
// cover a house or a trunk wherever the lake lies behind it.
void CMapOutdoor::RenderTranslucentPasses() {
  DrawBlendedObjects();
  RenderWater();
  RenderPCBlocker();
  RenderEffect();
}

void CMapOutdoor::RenderPCBlocker() {
  if (!IsVisiblePart(PART_OBJECT) || m_PCBlockerList.empty()) return;
  const bgfx::TextureHandle handle{HandleOf(m_PCBlockerAlphaImage)};
  int32_t width = 0, height = 0;
  GetScreenSize(&width, &height);
  // The size of one pixel as a fraction of the screen, with v negated: 1000 by 500 gives 0.001 and
  // -0.002. A size of 0 counts as 1 to avoid dividing by zero.
  const float u = 1.0f / float(std::max(1, width)), v = -1.0f / float(std::max(1, height));
  quorvan::bgfx_mesh::MeshState saved;
  quorvan::bgfx_mesh::PushMeshState(&saved, ObjectPassState(false));
  for (CGraphicObjectInstance* object : m_PCBlockerList) {
    if (IsThingInstance(object)) {
      // The blocker setting is global to the mesh module. It is taken back right after Render, so
      // neither the blend meshes below nor the next object inherit it.
      quorvan::bgfx_mesh::SetBlocker(handle, u, v);
      object->Render();
      quorvan::bgfx_mesh::SetBlocker(BGFX_INVALID_HANDLE, 0.0f, 0.0f);
      if (ThingHasBlendMesh(object)) object->BlendRender();
    } else {
      // Objects that are not things, such as trees, take their blocker setting from the scene
      // module, so it is set and taken back there.
      quorvan::bgfx_scene::SetBlocker(handle, u, v);
      object->RenderPCBlocker(u, v);
      quorvan::bgfx_scene::SetBlocker(BGFX_INVALID_HANDLE, 0.0f, 0.0f);
    }
  }
  quorvan::bgfx_mesh::PopMeshState(saved);
}

// -------------------------------------------------------------------------------------------------------
// Water

float CMapOutdoor::GetWaterWaveOffset(uint32_t now) {
  SWaveState& w = Wave();
  if (!w.started) {
    w.started = true;
    w.legStart = now;
  }
  // Unsigned subtraction gives the right elapsed time even when the millisecond clock wraps round
  // to 0.
  if (now - w.legStart > w.legLength) {
    w.legLength = uint32_t(RandomIntRange(1000, 3000));
    // Each leg away from rest is followed by one back to 0. A random 0 makes a still leg, after
    // which a new depth is drawn.
    w.target = w.target == 0.0f ? -float(RandomIntRange(0, 15)) : 0.0f;
    // Starts from the height last returned, not from the old target, which a late frame may not
    // have reached; otherwise the surface would jump.
    w.start = w.current;
    w.legStart = now;
  }
  // Linear within a leg: from 0 to -10 over 2000 ms, 500 ms in gives t = 0.25 and a height of
  // -2.5.
  const float t = std::min(1.0f, float(now - w.legStart) / float(w.legLength));
  w.current = w.start + (w.target - w.start) * t;
  return w.current;
}

void CMapOutdoor::RenderWater() {
  if (!m_pPatchProxies || m_PatchRenderList.empty() || !IsVisiblePart(PART_WATER)) return;
  // The pictures are made on first use; the animation shows a new one every 70 ms, so the first water drawn
  // makes all thirty at once and no later frame reads and decodes a picture in its turn.
  if (!m_waterFramesMade) {
    m_waterFramesMade = true;
    // The handle is thrown away; the call is made for its side effect of having the picture made.
    for (const CGraphicImageInstance& image : m_aWaterImage) HandleOf(image);
  }
  const uint32_t now = Now();
  const uint16_t texture = HandleOf(m_aWaterImage[GetWaterFrame(now)]);
  // Without a picture the wave is not advanced either, since GetWaterWaveOffset moves its state
  // only when called.
  if (texture == bgfx::kInvalidHandle) return;
  const float offset = GetWaterWaveOffset(now);
  for (const auto& entry : m_PatchRenderList) {
    const CTerrainPatchProxy& proxy = m_pPatchProxies[entry.second];
    if (!proxy.isUsed() || !proxy.m_pTerrainPatch || !proxy.m_pTerrainPatch->m_bWaterExist) continue;
    quorvan::bgfx_scene::DrawWater(proxy.m_pTerrainPatch->m_pWaterPatch, bgfx::TextureHandle{texture},
                                   m_fWaterTexCoordBase, offset);
  }
}

// -------------------------------------------------------------------------------------------------------
// The environment's sky and flare

void CMapOutdoor::ApplyEnvironmentSky() {
  const TEnvironmentData* e = GetEnvironmentDataPtr();
  // Without an environment the sky, the night mode and the flare all keep their earlier settings.
  if (!e) return;
  m_SkyBox.SetScale(e->v3SkyBoxScale);
  m_SkyBox.SetGradientLevel(e->bySkyBoxGradientLevelUpper, e->bySkyBoxGradientLevelLower);
  // Only the value 1 selects the textures; any other value means the gradient.
  m_SkyBox.SetRenderMode(e->bSkyBoxTextureRenderMode == 1 ? CSkyObject::RENDER_MODE_TEXTURE
                                                          : CSkyObject::RENDER_MODE_GRADIENT);
  for (uint32_t i = 0; i < CSkyBox::FACE_NUM; ++i)
    m_SkyBox.SetFaceTexture(i, e->strSkyBoxFaceFileName[i].c_str());
  m_SkyBox.SetCloudTexture(e->strCloudTextureFileName.c_str());
  m_SkyBox.SetCloudScale(e->v2CloudScale);
  m_SkyBox.SetCloudHeight(e->fCloudHeight);
  m_SkyBox.SetCloudTextureScale(e->v2CloudTextureScale);
  m_SkyBox.SetCloudScrollSpeed(e->v2CloudSpeed);
  m_SkyBox.Refresh();
  m_SkyBox.SetCloudColor(e->CloudGradientColor[0], e->CloudGradientColor[0], 1);
  // An environment without gradient colours sets none, so the sky box keeps the colours it has.
  if (!e->SkyBoxGradientColorVector.empty()) {
    std::vector<std::pair<SLightColor, SLightColor>> gradient;
    for (const SEnvironmentColorPair& pair : e->SkyBoxGradientColorVector)
      gradient.emplace_back(pair.top, pair.bottom);
    m_SkyBox.SetSkyColor(gradient, gradient, 1);
  }
  m_SkyBox.StartTransition();

  const SLightColor& diffuse = e->DirLights[0].diffuse;
  // Night is judged by the mean of the first light's diffuse colour: 0.6, 0.5 and 0.3 average
  // about 0.47 and count as night, while exactly 0.5 is still day.
  SetAreasNightMode((diffuse.r + diffuse.g + diffuse.b) / 3.0f < 0.5f);

  const float color[4] = {e->LensFlareBrightnessColor.r, e->LensFlareBrightnessColor.g,
                          e->LensFlareBrightnessColor.b, e->LensFlareBrightnessColor.a};
  m_LensFlare.SetFlareSettings(e->bLensFlareEnable == 1, e->bMainFlareEnable == 1, e->fLensFlareMaxBrightness,
                               color);
  m_LensFlare.SetFlareTextures("d:/drel work/environment");
  if (!e->strMainFlareTextureFileName.empty())
    m_LensFlare.SetMainFlare(e->strMainFlareTextureFileName.c_str(), e->fMainFlareSize);
}

void CMapOutdoor::RefreshEnvironmentSky() {
  // Destroying first makes the new sky start from nothing. If there is no environment,
  // ApplyEnvironmentSky returns at once and the sky box stays destroyed.
  m_SkyBox.Destroy();
  ApplyEnvironmentSky();
}

// The areas' lamps follow the night.
void CMapOutdoor::SetAreasNightMode(bool night) { CArea::SetNightMode(night); }

// -------------------------------------------------------------------------------------------------------
// What stands between the camera and the player

void CMapOutdoor::CollectPCBlockers(const TWorldPosition& player) {
  // Emptied before the early return, so without a camera or culling manager no object is treated
  // as a blocker. The list holds borrowed pointers, which must not outlive their objects.
  m_PCBlockerList.clear();
  const CCamera* camera = CurrentCamera();
  CCullingManager* culling = CCullingManager::InstancePtr();
  if (!camera || !culling) return;
  const Vector3 eye = camera->GetEye();
  const Vector3 target = camera->GetTarget();
  const Vector3 view = camera->GetView();
  const Vector3 playerPos{player.x, player.y, player.z};
  const Vector3 middle = (eye + playerPos) * 0.5f;
  // Half the camera's distance makes the swept spheres wide: at distance 1000 the radius is 500.
  // The hit test therefore only preselects, and the tests below narrow the choice.
  const float radius = camera->GetDistance() / 2.0f;
  // Four segments from the eye to the player, each walked from both ends.
  const SMovingSphere tests[4] = {
      {middle, eye, radius}, {playerPos, middle, radius}, {middle, playerPos, radius}, {eye, middle, radius}};

  // Only solid objects can stand in the way: the crowd's branches are not walked.
  culling->CollectInSphere(eye, camera->GetDistance(), SpherePack::HOLDS_COLLISION);
  std::vector<CGraphicObjectInstance*> found;
  size_t overflow = 0;
  for (CGraphicObjectInstance* object : culling->GetResults()) {
    bool hit = false;
    for (const SMovingSphere& test : tests)
      if (object->CollisionInstanceIntersects(test)) {
        hit = true;
        break;
      }
    if (!hit) continue;
    bool collect = false;
    const uint32_t type = object->GetType();
    if (type == CGraphicObjectInstance::TYPE_TREE) {
      // A tree is taken on the sweep alone, without the position test further down; whether it is
      // drawn see-through is decided by m_bTransparentTree in the second loop.
      found.size() < kMaxBlockerCandidates ? found.push_back(object) : void(++overflow);
      continue;
    }
    if (type == CGraphicObjectInstance::TYPE_MODEL) {
      CGraphicThingInstance* thing = AsThing(object);
      float height = 0.0f;
      // Spares a building the player stands on or in: with the player at z 500 and its surface at
      // 450, the difference of 50 lies within -25 to 100 and it stays solid. World y is negated
      // because height queries take map y.
      collect = !thing || !object->HasHeightInstance() ||
                !object->GetObjectHeight(player.x, -player.y, &height) || player.z - height < -25.0f ||
                player.z - height > 100.0f;
    } else if (type == CGraphicObjectInstance::TYPE_ACTOR) {
      const auto* actor = dynamic_cast<const CActorInstance*>(object);
      collect = actor && actor->IsBuilding();
    }
    if (!collect) continue;
    Vector3 centre;
    float sphereRadius = 0.0f;
    object->GetBoundingSphere(centre, sphereRadius);
    // Drops what lies beyond the target, seen along the view and ignoring height. With the target
    // at the origin and a view of (0, 1), a centre at y = 300 is skipped and one at y = -300 is
    // kept.
    if ((centre.x - target.x) * view.x + (centre.y - target.y) * view.y > 0.0f) continue;
    found.size() < kMaxBlockerCandidates ? found.push_back(object) : void(++overflow);
  }
  (void)overflow;

  for (CGraphicObjectInstance* object : found) {
    if (object->GetType() == CGraphicObjectInstance::TYPE_MODEL) {
      const CGraphicThingInstance* thing = AsThing(object);
      // Bridges stay solid even when they passed every test above.
      if (thing && thing->IsBridgeModel()) continue;
    }
    if (object->GetType() == CGraphicObjectInstance::TYPE_TREE && !m_bTransparentTree) continue;
    // Keeps each object once; a second entry would blend it twice and make it look less
    // transparent.
    if (std::find(m_PCBlockerList.begin(), m_PCBlockerList.end(), object) != m_PCBlockerList.end()) continue;
    m_PCBlockerList.push_back(object);
  }
  // Farthest first, the reverse of CollectObjects: these objects blend without writing depth, so
  // only the drawing order puts the nearer one on top.
  std::sort(m_PCBlockerList.begin(), m_PCBlockerList.end(),
            [&](CGraphicObjectInstance* a, CGraphicObjectInstance* b) {
              return Vector3LengthSq(a->GetPosition() - eye) > Vector3LengthSq(b->GetPosition() - eye);
            });
}
