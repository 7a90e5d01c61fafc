#pragma once
// The outdoor map: a rectangle of up to 256 x 256 square cells of 25,600 units, each stored in a folder
// of its own, of which the terrain and placed objects of the 3 x 3 cells around the player are held in
// memory and streamed as the player walks. The implementation is split by concern: loading and settings
// (MapOutdoor.cpp), cell streaming (MapOutdoorStreaming.cpp), the ground queries (MapOutdoorQueries.cpp),
// the cells' placed objects (MapOutdoorAreas.cpp), the patch window and terrain draw
// (MapOutdoorTerrain.cpp), the other render passes (MapOutdoorRender.cpp) and the character shadow
// (MapOutdoorShadow.cpp).
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/ListBound.h"
#include "core/MathHelpers.h"
#include "render/GraphicImageInstance.h"
#include "world/LensFlare.h"
#include "world/MapBase.h"
#include "world/SkyBox.h"
#include "world/TextureSet.h"

struct SRaySegment;
class CArea;
class CGraphicObjectInstance;
class CPropertyManager;
class CSpeedTreeForestBgfx;
class CSpeedTreeWrapper;
class CTerrain;
class CTerrainPatchProxy;
class CTerrainQuadtreeNode;

class CMapOutdoor : public CMapBase {
 public:
  // Visible parts: bit n of the visible-part mask.
  enum EPart { PART_TERRAIN, PART_OBJECT, PART_CLOUD, PART_WATER, PART_TREE, PART_SKY, PART_NUM };
  // Cells of the 3 x 3 window; slot 4 is the centre.
  static constexpr int kWindowSlots = 9;
  static constexpr uint32_t kReleaseIntervalMSec = 60001;

  CMapOutdoor();
  ~CMapOutdoor() override;

  void Clear() override;
  bool Initialize() override;
  bool Destroy() override;
  bool Load(const TWorldPosition& position) override;
  bool UpdateLoad(const TWorldPosition& position) override;
  void UpdateAreas(const TWorldPosition& position) override;
  float GetHeight(float x, float y) override;
  void Render() override;
  void ApplyEnvironmentSky() override;
  void RefreshEnvironmentSky() override;

  virtual void OnPreAssignWindows() {}
  virtual void ReleaseAllPendingCells();
  virtual void ReleasePendingCells();
  virtual bool LoadTerrain(int16_t x, int16_t y);
  virtual bool LoadArea(int16_t x, int16_t y);
  virtual void ScheduleCellStreaming(int32_t gx, int32_t gy);
  virtual void ClearTerrainLists();
  virtual void ClearAreaLists();

  bool LoadSetting(const char* fileName);
  bool LoadWaterMap(CTerrain* terrain, const char* fileName);
  void AssignWindows();
  void PrefetchOuterCells(int16_t cx, int16_t cy);

  // The folder the map's files are read from: the parent map's when it has one.
  const std::string& GetDataFolderName() const {
    return m_strParentMapName.empty() ? m_strName : m_strParentMapName;
  }
  const std::string& GetEnvironmentDataName() const { return m_strEnvironmentDataName; }

  bool GetLoadedTerrain(uint32_t slot, CTerrain** terrain) const;
  bool GetLoadedArea(uint32_t slot, CArea** area) const;
  bool GetTerrainNumFromCoord(int16_t cellX, int16_t cellY, uint8_t* slot) const;
  bool GetTerrainNumFromPosition(float x, float y, uint8_t* slot) const;
  bool IsTerrainLoaded(int16_t x, int16_t y) const;
  bool IsAreaLoaded(int16_t x, int16_t y) const;
  // Whether every cell of the window that lies on the map has its ground.
  bool IsWindowGroundLoaded() const;
  // Whether the ground of the cell could not be read while this map stands.
  bool IsTerrainFailed(int16_t x, int16_t y) const;
  // Whether a world position lies in a cell of this map whose ground could not be read. A position off
  // the map lies in none.
  bool IsInFailedCell(float x, float y) const;
  // Whether any cell's ground could not be read while this map stands: none on a sound map.
  bool HasFailedCells() const { return !m_FailedTerrainCells.empty(); }
  const std::vector<CArea*>& GetAreaList() const { return m_AreaList; }
  const std::vector<CArea*>& GetPendingAreaList() const { return m_PendingAreaList; }
  // The streaming centre and radius the areas create their near objects with.
  const TWorldPosition& GetPlayerPosition() const { return m_v3PlayerPos; }
  float GetAreaUpdateRadius() const { return m_fAreaUpdateRadius; }
  void SetAreaUpdateRadius(float radius) { m_fAreaUpdateRadius = radius; }
  const std::vector<CTerrain*>& GetTerrainList() const { return m_TerrainList; }
  const std::vector<CTerrain*>& GetPendingTerrainList() const { return m_PendingTerrainList; }
  void GetCenterCell(int16_t* x, int16_t* y) const {
    *x = m_sCenterCellX;
    *y = m_sCenterCellY;
  }

  void GetBasePosition(int32_t* x, int32_t* y) const {
    *x = m_lBaseX;
    *y = m_lBaseY;
  }
  void SetBasePosition(int32_t x, int32_t y) {
    m_lBaseX = x;
    m_lBaseY = y;
  }
  bool SetMapSize(int32_t x, int32_t y);
  int16_t GetMapSizeX() const { return m_sMapSizeX; }
  int16_t GetMapSizeY() const { return m_sMapSizeY; }
  int32_t GetViewRadius() const { return m_lViewRadius; }
  float GetHeightScale() const { return m_fHeightScale; }
  float GetPatchBuildParam() const { return m_fPatchBuildParam; }
  uint16_t GetPatchCount() const { return m_wPatchCount; }
  bool IsTerrainVisible() const { return m_bTerrainVisible; }
  CTextureSet& GetTextureSet() { return m_TextureSet; }
  const Matrix4& GetSplatTextureMatrix() const { return m_matSplatTexture; }

  void SetVisiblePart(int part, bool on);
  bool IsVisiblePart(int part) const;
  void ShowAllParts() { m_dwVisiblePartMask = 0xFFFFFFFFu; }
  void SetSplatLimit(int32_t limit) { m_lSplatLimit = limit; }
  void SetTerrainRenderSort(int32_t mode) { m_lTerrainRenderSort = mode; }
  void SetTransparentTree(bool transparent) { m_bTransparentTree = transparent; }
  int32_t GetTerrainRenderSort() const { return m_lTerrainRenderSort; }
  bool IsTransparentTree() const { return m_bTransparentTree; }
  void EnablePortal(bool on);
  bool IsPortalEnabled() const { return m_bPortal; }
  void SetDungeonMode(bool on) { m_bDungeon = on; }
  bool IsDungeon() const { return m_bDungeon; }

  // Ground queries in map coordinates. Heights and attributes take y by its absolute value; the object
  // queries look at the world point (x, -y). Picking rays and their hits are world positions.
  float GetTerrainHeight(float x, float y);
  // Changes whenever GetTerrainHeight may answer otherwise for some point (the window of terrains was
  // filled anew or emptied); never 0, and never the same for two maps.
  uint64_t GetTerrainGeneration() const { return m_terrainGeneration; }
  virtual float LookupHeightWithCache(float x, float y);
  void EnableHeightCache() { m_bHeightCacheEnabled = true; }
  void ResetHeightCache();
  bool IsHeightCacheEnabled() const { return m_bHeightCacheEnabled; }
  bool GetPickingPoint(Vector3* point);
  bool GetPickingPoint(const SRaySegment& ray, Vector3* point);
  bool GetPickingPointOnTerrain(const SRaySegment& ray, Vector3* point);
  bool GetTerrainAttr(float x, float y, uint8_t* attr);
  bool GetWaterHeight(int32_t x, int32_t y, int32_t* height);
  bool GetTerrainNormal(int32_t x, int32_t y, Vector3* normal);
  uint32_t GetShadowMapColor(float x, float y);
  bool GetTerrainAttr(int32_t x, int32_t y, uint8_t* attr);
  bool isAttrOn(int32_t x, int32_t y, uint8_t bits);
  bool isAttrOn(float x, float y, uint8_t bits);

  // The player's guild land, marked on the terrains of the window.
  void AppendGuildArea(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  void ResetGuildAreaList() { m_GuildAreaList.clear(); }
  void MarkGuildAreas();
  void ClearGuildAreaMarks();
  // Effects on the targets the server points out, kept by target id; the indices are the effect manager's.
  // At most kMaxTargetEffects, far more than a server points out at once; 0 for a target past them.
  static constexpr size_t kMaxTargetEffects = 256;
  uint32_t SetTargetEffect(uint32_t id, float x, float y, float z, const char* effectFileName);
  void DeleteTargetEffect(uint32_t id);
  void DeleteAllTargetEffects();
  // One marker tree with an effect of its own.
  void SetXMasTree(float x, float y, float z, const char* treeFileName, const char* effectFileName);
  void ClearXMasTree();
  struct SGuildArea {
    int32_t x1, y1, x2, y2;
  };
  const std::vector<SGuildArea>& GetGuildAreaList() const { return m_GuildAreaList; }
  const std::map<uint32_t, uint32_t>& GetTargetEffectMap() const { return m_TargetEffectMap; }
  CSpeedTreeWrapper* GetXMasTreeInstance() const { return m_pXMasTreeInstance; }
  uint32_t GetXMasEffectIndex() const { return m_dwXMasEffectIndex; }

  // Counters of the last rendered frame.
  uint32_t GetRenderedPatchNum() const { return m_dwRenderedPatchNum; }
  uint32_t GetRenderedSplatNum() const { return m_dwRenderedSplatNum; }
  uint32_t GetRenderedSplatNumSqSum() const { return m_dwRenderedSplatNumSqSum; }
  uint32_t GetTerrainPassCount() const { return m_dwTerrainPassCount; }
  uint32_t GetLayerDrawCount() const { return m_dwLayerDrawCount; }
  const std::vector<uint32_t>& GetDrawnTextureList() const { return m_DrawnTextureList; }
  uint32_t GetRenderedGraphicThingInstanceNum(int which) const {
    return m_dwRenderedGraphicThingInstanceNum[which & 1];
  }

  // The clock of cell streaming and load timing; the program clock unless replaced.
  void SetClock(std::function<uint32_t()> clock) { m_clock = std::move(clock); }
  // The property registry the areas build their objects from: the one of the map manager that made the
  // map, else the process's.
  void SetPropertyManager(CPropertyManager* properties) { m_pPropertyManager = properties; }
  CPropertyManager* GetPropertyManager() const;
  // The forest the areas place their trees in and the map draws and empties: the one of the map manager
  // that made the map, else the process's.
  void SetForest(CSpeedTreeForestBgfx* forest) { m_pForest = forest; }
  CSpeedTreeForestBgfx* GetForest() const;

  // ---- Patch window and terrain draw
  void BuildQuadTree();
  void DrawTerrainPatches();
  void GetRenderedSplatNum(int32_t* patches, int32_t* splats, float* average,
                           std::vector<uint32_t>* textures) const;
  void GetTerrainRenderStats(uint32_t* passes, uint32_t* layerDraws, uint32_t* textureCount) const;
  const CTerrainPatchProxy* GetPatchProxies() const { return m_pPatchProxies; }
  const CTerrainQuadtreeNode* GetRootNode() const { return m_pRootNode; }
  const std::vector<std::pair<float, int32_t>>& GetPatchRenderList() const { return m_PatchRenderList; }

  // ---- Render passes, in the order the frame calls them
  void ApplyFogAndLight(float fogDistanceRatio, bool fogEnabled);
  void RenderSky();
  void RenderCloud();
  void RenderBeforeLensFlare();
  void DrawMarkedPatches();
  void DrawOpaqueObjects();
  void DrawTrees();
  void DrawBlendedObjects();
  void RenderWater();
  void RenderPCBlocker();
  void RenderEffect();
  // What the frame draws after the characters: the blended buildings, the water, what hides the player
  // seen through, the areas' effects.
  void RenderTranslucentPasses();
  void RenderCollision();
  void RenderAfterLensFlare();
  void GetRenderedGraphicThingInstanceNum(uint32_t* opaque, uint32_t* blended) const;
  // The objects found between the camera and the player by the last update.
  const std::vector<CGraphicObjectInstance*>& GetPCBlockerList() const { return m_PCBlockerList; }
  void CollectPCBlockers(const TWorldPosition& player);
  CLensFlare& GetLensFlare() { return m_LensFlare; }
  // The packed fog colour of an environment, 0xFF626E7A without one.
  static uint32_t PackFogColor(const TEnvironmentData* environment);
  // The offset the water surface is drawn at, and the water frame for a time.
  static float GetWaterWaveOffset(uint32_t now);
  static uint32_t GetWaterFrame(uint32_t now) { return (now / 70) % 30; }
  static float GetMarkedPatchAlpha(uint32_t now);

  // ---- Character shadow and the sun
  // Unit vector from the sun towards the ground.
  static Vector3 GetShadowSunDirection();
  bool SetShadowSunDirection(float azimuth, float elevation);
  void ResetShadowSunDirection();
  static void GetShadowSunAngles(float* azimuth, float* elevation);
  // Back to the default angles without relighting any map.
  static void ResetShadowSunAngles();
  void RefreshTerrainLighting();
  void SetShadowDistance(float distance);
  void SetShadowValues(float first, float second);
  void SetShadowMapSize(uint32_t size) { m_wShadowMapRequestSize = uint16_t(size); }
  void SetTerrainShadowTexture(bool on) { m_bTerrainShadowTexture = on; }
  float GetShadowDistance() const { return m_fShadowDistance; }
  float GetShadowValue1() const { return m_fShadowValue1; }
  float GetShadowValue2() const { return m_fShadowValue2; }
  uint16_t GetShadowMapSize() const { return m_wShadowMapSize; }
  uint16_t GetShadowMapRequestSize() const { return m_wShadowMapRequestSize; }
  const Matrix4& GetShadowLightView() const { return m_matShadowLightView; }
  const Matrix4& GetShadowLightProj() const { return m_matShadowLightProj; }
  bool BeginCharacterShadow();
  void RenderTerrainShadowCasters();
  void RenderObjectShadowCasters();
  void EndCharacterShadow();
  void ReleaseCharacterShadowTexture();

 protected:
  uint32_t Now() const { return m_clock ? m_clock() : 0; }
  void CreatePatchWindow();
  void UpdatePatchWindow(float x, float y);
  void AssignPatchProxies(int32_t gx, int32_t gy);
  void UpdateQuadTreeBounds(CTerrainQuadtreeNode* node);
  void DestroyPatchWindow();
  void DrawPatchList();
  // Reads the cell's ground from its folder; false when it has none to stand on.
  bool ReadTerrain(int16_t x, int16_t y);
  void SetAreasNightMode(bool night);
  std::vector<CGraphicObjectInstance*>& CollectObjects(bool blended);
  void LoadWaterTextures();
  void ReleaseWaterTextures();
  // Streams and updates the objects of the window's areas around the player.
  void UpdateWindowAreas();

  CTerrain* m_apTerrainWindow[kWindowSlots] = {};
  CArea* m_apAreaWindow[kWindowSlots] = {};
  CTerrainPatchProxy* m_pPatchProxies = nullptr;
  int32_t m_lViewRadius = 0;
  float m_fHeightScale = 0.0f;
  int16_t m_sMapSizeX = 0, m_sMapSizeY = 0;
  int16_t m_sCenterCellX = -1, m_sCenterCellY = -1;
  int32_t m_lCenterOriginX = 0, m_lCenterOriginY = 0;
  int16_t m_sPrevCenterCellX = -1, m_sPrevCenterCellY = -1;
  uint16_t m_wPatchCount = 0;
  int32_t m_lCurPatchX = 0, m_lCurPatchY = 0;
  int32_t m_lPrevPatchX = -1, m_lPrevPatchY = -1;
  CTerrainQuadtreeNode* m_pRootNode = nullptr;
  std::vector<std::pair<float, int32_t>> m_PatchRenderList;
  bool m_bTerrainShadowTexture = false;
  uint16_t m_wShadowMapSize = 512;
  uint16_t m_wShadowMapRequestSize = 512;
  float m_fShadowDistance = 3500.0f;
  float m_fShadowValue1 = 1.0f, m_fShadowValue2 = 0.8f;
  CTextureSet m_TextureSet;
  Matrix4 m_matSplatTexture;
  float m_fTerrainTexCoordBase = 0.0f;
  float m_fWaterTexCoordBase = 0.0f;
  float m_fPatchBuildParam = 400.0f;
  std::vector<CTerrain*> m_TerrainList;
  std::vector<CTerrain*> m_PendingTerrainList;
  std::vector<CArea*> m_AreaList;
  std::vector<CArea*> m_PendingAreaList;
  // Cells (x * 1000 + y) whose ground could not be read: not read, nor reported, again while the map
  // stands, however often the player comes near them.
  std::set<uint32_t> m_FailedTerrainCells;
  uint32_t m_dwVisiblePartMask = 0xFFFFFFFFu;
  uint32_t m_dwRenderedPatchNum = 0;
  uint32_t m_dwRenderedSplatNum = 0;
  uint32_t m_dwRenderedSplatNumSqSum = 0;
  uint32_t m_dwTerrainPassCount = 0;
  uint32_t m_dwLayerDrawCount = 0;
  std::vector<uint32_t> m_DrawnTextureList;
  int32_t m_lSplatLimit = 50000;
  uint32_t m_dwRenderedGraphicThingInstanceNum[2] = {0, 0};
  int32_t m_lTerrainRenderSort = 0;
  int32_t m_lBaseX = 0, m_lBaseY = 0;
  TWorldPosition m_v3PlayerPos;
  float m_fAreaUpdateRadius = 25600.0f;
  bool m_bTransparentTree = true;
  bool m_bDungeon = false;
  bool m_bPortal = false;
  bool m_bHeightCacheEnabled = false;
  static constexpr int kHeightCacheBuckets = 100;
  std::vector<std::pair<uint32_t, float>> m_HeightCache[kHeightCacheBuckets];
  std::vector<SGuildArea> m_GuildAreaList;
  std::map<uint32_t, uint32_t> m_TargetEffectMap;
  CListBound m_targetEffectBound{"Target effects", kMaxTargetEffects};
  CSpeedTreeWrapper* m_pXMasTreeInstance = nullptr;
  uint32_t m_dwXMasEffectIndex = 0xFFFFFFFFu;
  std::string m_strEnvironmentName;
  std::string m_strEnvironmentDataName;
  bool m_bTerrainVisible = false;
  // The time of the last release of a pending cell; set by the first call.
  uint32_t m_dwLastReleaseTime = 0;
  bool m_bReleaseTimeSet = false;
  std::function<uint32_t()> m_clock;
  CPropertyManager* m_pPropertyManager = nullptr;
  CSpeedTreeForestBgfx* m_pForest = nullptr;
  CGraphicImageInstance m_aWaterImage[30];
  // Whether the animation's pictures have all been made (at the first water drawn since they were loaded).
  bool m_waterFramesMade = false;
  CGraphicImageInstance m_PCBlockerAlphaImage;

  // Render passes, sky and shadow
  float m_aFrustumPlane[6][4] = {};
  CSkyBox m_SkyBox;
  CLensFlare m_LensFlare;
  std::vector<CGraphicObjectInstance*> m_PCBlockerList;
  Matrix4 m_matShadowLightView;
  Matrix4 m_matShadowLightProj;

  // What GetTerrainGeneration answers: drawn from one count for every map.
  uint64_t m_terrainGeneration = 0;
  void NewTerrainGeneration();
};
