#pragma once
// The world's front object: the one map that can exist at a time, the environments registered by index,
// the table of maps read from the atlas file, the property registry and the forest. Everything else in
// the game asks it for heights, attributes and water, and the actors' blocking query and the projectiles'
// terrain query go through it.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "actor/ActorServices.h"
#include "core/MathHelpers.h"
#include "effect/FlyWorld.h"
#include "effect/PhysicsObject.h"
#include "render/Screen.h"
#include "resource/Property.h"
#include "tree/forest/SpeedTreeForest.h"
#include "world/ActorForest.h"
#include "world/EnvironmentData.h"
#include "world/MapCoordinates.h"

class CArea;
class CMapOutdoor;

struct TMapInfo {
  std::string m_strName;
  uint32_t m_dwBaseX = 0;
  uint32_t m_dwBaseY = 0;
  uint32_t m_dwSizeX = 0;
  uint32_t m_dwSizeY = 0;
  uint32_t m_dwEndX = 0;
  uint32_t m_dwEndY = 0;
};

class CMapManager : public CScreen, public IPhysicsWorld, public IMapTerrain, public IBackground {
 public:
  // Attribute bits of the attribute map that callers test.
  enum : uint8_t { ATTRIBUTE_BLOCK = 1, ATTRIBUTE_WATER = 2, ATTRIBUTE_BANPK = 4 };

  CMapManager();
  ~CMapManager() override;

  virtual void Clear();
  virtual CMapOutdoor* AllocMap();
  virtual bool LoadMap(const std::string& name, const TMapPosition& position);

  void Create();
  void Destroy();
  void Initialize();

  bool HasMap() const { return m_pkMap != nullptr; }
  bool IsMapLoaded() const;
  CMapOutdoor* GetCurrentMap() const { return m_pkMap.get(); }

  bool UpdateLoad(const TMapPosition& position);
  void UpdateAreas(const TMapPosition& position);

  // Environments by index; the registry owns them.
  bool RegisterEnvironmentData(uint32_t index, const char* fileName);
  bool GetEnvironmentData(uint32_t index, const TEnvironmentData** data) const;
  void SetEnvironmentData(const TEnvironmentData* data);
  void ResetEnvironmentData(const TEnvironmentData* data);
  void SelectEnvironmentData(uint32_t index);
  const TEnvironmentData* GetCurrentEnvironmentData() const { return mc_pcurEnvironmentData; }

  void SetFogDistanceRatio(float ratio);
  float GetFogDistanceRatio() const { return m_fFogDistanceRatio; }
  void EnableFog(bool enable) { m_bFogEnable = enable; }
  bool IsFogEnabled() const { return m_bFogEnable; }

  // Queries in map coordinates; their answers without a map are part of their contract.
  float GetHeight(float x, float y);
  float GetTerrainHeight(float x, float y) override;
  // The loaded map's terrain generation (see CMapOutdoor); 0 without a map.
  uint64_t GetTerrainGeneration() const;
  bool GetWaterHeight(int32_t x, int32_t y, int32_t* height);
  bool GetTerrainNormal(int32_t x, int32_t y, Vector3* normal);
  uint32_t GetShadowMapColor(float x, float y);
  bool isAttrOnInt(int32_t x, int32_t y, uint8_t bits);
  bool isAttrOn(float x, float y, uint8_t bits);
  // The actors' blocking query, at a world position.
  bool IsBlockedAt(float x, float y, float z) override;
  // The actors' warp test, at an integer map position.
  bool IsBlockedAt(int32_t x, int32_t y) override;

  // Portals of the areas of the loaded window.
  void ClearShowingPortalID();
  void AddShowingPortalID(int32_t portalId);
  void RefreshPortal();

  void GetRenderedSplatNum(int32_t* patches, int32_t* splats, float* average, std::vector<int32_t>* textures);
  void GetRenderedGraphicThingInstanceNum(uint32_t* first, uint32_t* second);
  void GetTerrainRenderStats(uint32_t* passes, uint32_t* layerDraws, uint32_t* textureCount);
  void SetTerrainRenderSort(int32_t mode);
  void SetTransparentTree(bool transparent);

  bool LoadAtlasInfo();
  const std::vector<TMapInfo>& GetAtlasTable() const { return m_kVct_kMapInfo; }
  void SetAtlasInfoFileName(const std::string& fileName) { m_strAtlasInfoFileName = fileName; }

  CPropertyManager& GetPropertyManager() { return m_PropertyManager; }
  CSpeedTreeForestBgfx& GetForest() { return m_Forest; }

 protected:
  CPropertyManager m_PropertyManager;
  std::map<uint32_t, std::unique_ptr<TEnvironmentData>> m_EnvironmentDataMap;
  const TEnvironmentData* mc_pcurEnvironmentData = nullptr;
  float m_fFogDistanceRatio = 1.0f;
  bool m_bFogEnable = true;
  std::unique_ptr<CMapOutdoor> m_pkMap;
  CSpeedTreeForestBgfx m_Forest;
  CActorForest m_ActorForest;
  std::vector<TMapInfo> m_kVct_kMapInfo;
  std::string m_strAtlasInfoFileName;

 private:
  void ForEachWindowArea(const std::function<void(CArea&)>& action);
  // A query without a map runs every frame: its error line is written at most once a second.
  void ReportNoMap(const char* operation, float x, float y);
  uint32_t m_dwLastNoMapReport = 0;
  bool m_bNoMapReported = false;
  // The actors' background that answered before this map manager took over, and answers again after it.
  IBackground* m_pPreviousBackground = nullptr;
};
