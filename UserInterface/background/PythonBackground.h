#pragma once
// The game's one map manager: it turns a global position into a map load through the atlas, keeps the
// view-distance sets, the shadow options, the Christmas-tree switch, the dungeon names and portals, the
// target markers the server sends and the snow, runs the world's step of every frame around the player,
// applies the environment's lights and fog, draws the world passes the frame asks for and tests
// characters against the placed objects.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "character/CharacterServices.h"
#include "core/ListBound.h"
#include "core/Singleton.h"
#include "world/MapManager.h"
#include "world/SnowEnvironment.h"

class CInstanceBase;

// What the background reads of the game's settings.
class IBackgroundHost {
 public:
  struct SShadowSettings {
    int32_t type = 0;         // who casts shadows: 0 nobody, 1 characters, 2 the background, 3 both
    int32_t quality = 0;      // row of the shadow-quality table
    int32_t distance = 3500;  // how far the shadow map reaches
  };
  virtual ~IBackgroundHost() = default;
  virtual SShadowSettings GetShadowSettings() = 0;
};

class CPythonBackground : public CMapManager,
                          public CSingleton<CPythonBackground>,
                          public ICharacterBackground {
 public:
  enum { VIEW_DISTANCE_NUM = 5, SHADOW_LEVEL_MAX = 5, PART_NUM = 6 };
  static constexpr float kDefaultViewDistance = 25600.0f;
  // Targets kept, of each kind (following a character, waiting for their ground): far more than a
  // server points out at once.
  static constexpr size_t kMaxTargets = 256;
  static constexpr const char* kTargetEffectFileName = "d:/drel work/effect/etc/direction/direction_land.mse";
  static constexpr const char* kXMasTreeMapName = "map_n_snowm_01";

  struct TViewDistanceSet {
    float m_fFogStart = 0, m_fFogEnd = 0, m_fFarClip = 0;
    float m_v3SkyBoxScale[3] = {};
  };

  CPythonBackground();
  ~CPythonBackground() override;

  // The settings; null goes back to settings that cast no shadow.
  void SetHost(IBackgroundHost* host) { m_pHost = host; }

  void Initialize();
  void Destroy();
  void RegisterPropertyFiles();

  // ---- warping and map position ----
  // False when the position is in no map of the atlas or the map does not load (the old map is gone
  // then, with a line in the error log): the caller must not go on as if a map were there.
  bool WarpToGlobalPosition(uint32_t x, uint32_t y);
  const TMapInfo* FindMapInfo(uint32_t x, uint32_t y) const;
  void GlobalPositionToLocalPosition(int32_t& x, int32_t& y) const;
  void LocalToGlobalPosition(int32_t& x, int32_t& y) const;
  void LocalToGlobalPosition(int32_t* x, int32_t* y) override { LocalToGlobalPosition(*x, *y); }
  const std::string& GetCurrentMapName() const { return m_strMapName; }
  void RegisterDungeonMapName(const char* name) { m_kSet_strDungeonMapName.insert(name); }
  bool IsDungeonMapName(const std::string& name) const { return m_kSet_strDungeonMapName.count(name) != 0; }
  void SetXMasTree(int32_t level);
  int32_t GetXMasTreeLevel() const { return m_iXMasTreeLevel; }

  // ---- every frame ----
  // The player's position in map coordinates.
  void Update(float x, float y, float z);
  bool CheckInstanceCollision(CInstanceBase& instance) override;

  // ---- view distance ----
  void SetViewDistanceSet(int32_t num, float farClip);
  void SelectViewDistanceNum(int32_t num);
  float GetFarClip();
  void GetDistanceSetInfo(int32_t* num, float* fogStart, float* fogEnd, float* farClip) const;
  const TViewDistanceSet& GetViewDistanceSet(int32_t num) const { return m_ViewDistanceSet[num]; }

  // ---- environment and lights ----
  void ApplyEnvironment();
  void ApplyBackgroundDirLight();
  void ApplyCharacterDirLight();

  // ---- shadows ----
  void SetShadowLevel(int32_t level);
  bool SetShadowOptions(int32_t target, int32_t quality);
  bool ApplyShadowSettings();
  void RenderCharacterShadowToTexture();
  uint32_t GetRenderShadowTime() const { return m_dwRenderShadowTime; }
  void ReleaseShadowResources();
  void GetShadowSunDirection(float* azimuth, float* elevation) const;
  bool SetShadowSunDirection(float azimuth, float elevation);
  void ResetShadowSunDirection();
  int32_t GetShadowLevel() const { return m_iShadowLevel; }
  int32_t GetShadowTarget() const { return m_iShadowTargetLevel; }
  int32_t GetShadowQuality() const { return m_iShadowQualityLevel; }
  bool IsCharacterShadowOn() const { return m_bCharacterShadow; }
  bool IsBackgroundShadowOn() const { return m_bBackgroundShadow; }
  bool IsShadowMainCharacterOnly() const { return m_bShadowMainOnly; }
  // The shadow map's size for a quality row and the settings' shadow distance.
  static uint32_t ComputeShadowMapSize(int32_t quality, int32_t distance);

  // ---- render passes; each draws only while the map is loaded ----
  void Render();
  void RenderSky();
  void RenderCloud();
  void RenderWater();
  void RenderEffect();
  void RenderPCBlocker();
  void RenderCollision();
  void RenderBeforeLensFlare();
  void RenderAfterLensFlare();
  void RenderSnow();
  void SetSplatLimit(int32_t limit);
  void SetVisiblePart(int32_t part, bool visible);

  // ---- guild land ----
  void ResetGuildAreaList();
  void AppendGuildArea(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  void VisibleGuildArea();
  void DisableGuildArea();
  bool IsGuildAreaVisible() const { return m_bVisibleGuildArea; }

  // ---- targets the server sends ----
  void SetTargetPositionEffect(uint32_t id, int32_t x, int32_t y);
  void SetTargetCharacter(uint32_t id, uint32_t vid);
  void RemoveTarget(uint32_t id);
  void CreateTargetEffect(uint32_t id, float x, float y, float z);
  void DeleteTargetEffect(uint32_t id);
  const std::map<uint32_t, uint32_t>& GetTargetCharacters() const { return m_kMap_dwTargetID_dwChrID; }
  const std::map<uint32_t, std::pair<int32_t, int32_t>>& GetPendingTargets() const {
    return m_kMap_dwID_kPixelPosition;
  }

  // ---- snow ----
  void EnableSnow();
  void DisableSnow();

  bool GetPickingPoint(Vector3* point);
  const std::set<uint8_t>& GetShowingPortals() const { return m_kSet_iShowingPortalID; }

 private:
  IBackgroundHost::SShadowSettings ShadowSettings();
  void UpdatePortals(const Vector3& viewer);
  void UpdateTargets();
  bool IsTerrainLoadedAt(float x, float y) const;
  // Object collision of the instance's pending move; whether it still collides.
  bool CollideWithObjects(CInstanceBase& instance);
  void KeepOffFailedCells(CInstanceBase& instance);
  TEnvironmentData* CurrentEnvironmentRecord();

  IBackgroundHost* m_pHost = nullptr;
  bool m_bPropertiesRegistered = false;

  std::string m_strMapName;
  CSnowEnvironment m_SnowEnvironment;
  int32_t m_iXMasTreeLevel = 0;
  int32_t m_iShadowLevel = 0;
  int32_t m_iShadowTargetLevel = 0;
  int32_t m_iShadowQualityLevel = 0;
  bool m_bCharacterShadow = false;
  bool m_bBackgroundShadow = false;
  bool m_bShadowMainOnly = false;
  int32_t m_eViewDistanceNum = 0;
  bool m_bVisibleGuildArea = false;
  uint32_t m_dwRenderShadowTime = 0;
  int32_t m_dwBaseX = 0, m_dwBaseY = 0;
  TViewDistanceSet m_ViewDistanceSet[VIEW_DISTANCE_NUM];
  std::set<uint8_t> m_kSet_iShowingPortalID;
  std::set<std::string> m_kSet_strDungeonMapName;
  std::map<uint32_t, uint32_t> m_kMap_dwTargetID_dwChrID;
  std::map<uint32_t, std::pair<int32_t, int32_t>> m_kMap_dwID_kPixelPosition;
  CListBound m_characterTargetBound{"Targets following a character", kMaxTargets};
  CListBound m_waitingTargetBound{"Targets waiting for their ground", kMaxTargets};
};

// The loaded map as characters ask it: heights, attributes, shadow colours and water through the game
// background, which the application installs as the characters' map.
class CBackgroundCharacterMap : public ICharacterMap {
 public:
  explicit CBackgroundCharacterMap(CPythonBackground& background) : m_background(background) {}
  float GetHeight(float x, float y) override;
  float GetTerrainHeight(float x, float y) override;
  uint64_t GetTerrainGeneration() override;
  bool IsAttrOn(float x, float y, uint8_t bits) override;
  uint32_t GetShadowMapColor(float x, float y) override;
  bool IsDungeonMap() override;
  bool GetWaterHeight(float x, float y, float* height) override;

 private:
  CPythonBackground& m_background;
};
