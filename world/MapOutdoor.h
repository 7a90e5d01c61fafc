#pragma once
// The outdoor map: a rectangle of square cells, each stored in a folder of its own, of which the 3 x 3
// cells around the player are held in memory.
#include <cstdint>
#include <string>
#include <vector>

#include "core/MathHelpers.h"
#include "world/MapBase.h"

class CMapOutdoor : public CMapBase {
 public:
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

  const std::string& GetEnvironmentDataName() const { return m_strEnvironmentDataName; }

  // Ground queries in map coordinates.
  float GetTerrainHeight(float x, float y);
  bool GetWaterHeight(int32_t x, int32_t y, int32_t* height);
  bool GetTerrainNormal(int32_t x, int32_t y, Vector3* normal);
  uint32_t GetShadowMapColor(float x, float y);
  bool isAttrOn(int32_t x, int32_t y, uint8_t bits);
  bool isAttrOn(float x, float y, uint8_t bits);

  void SetTerrainRenderSort(int32_t mode) { m_lTerrainRenderSort = mode; }
  void SetTransparentTree(bool transparent) { m_bTransparentTree = transparent; }
  int32_t GetTerrainRenderSort() const { return m_lTerrainRenderSort; }
  bool IsTransparentTree() const { return m_bTransparentTree; }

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

 protected:
  int32_t m_lTerrainRenderSort = 0;
  bool m_bTransparentTree = true;
  std::string m_strEnvironmentDataName;

  uint32_t m_dwRenderedPatchNum = 0;
  uint32_t m_dwRenderedSplatNum = 0;
  uint32_t m_dwRenderedSplatNumSqSum = 0;
  uint32_t m_dwTerrainPassCount = 0;
  uint32_t m_dwLayerDrawCount = 0;
  std::vector<uint32_t> m_DrawnTextureList;
  uint32_t m_dwRenderedGraphicThingInstanceNum[2] = {0, 0};
};
