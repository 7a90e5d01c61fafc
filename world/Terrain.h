#pragma once
// The ground of one cell of an outdoor map: its raw maps (heights, attributes, water, baked shadow), the
// normals computed from the heights, the 8 x 8 render patches built from them and, per texture of the
// map's texture set, the mask of where the texture lies and the patches it touches.
#include <cstdint>
#include <memory>
#include <string>

#include "core/MathHelpers.h"
#include "render/GraphicBase.h"
#include "render/GraphicImageInstance.h"
#include "render/modules/SceneModule.h"
#include "render/modules/TerrainModule.h"

class CMapOutdoor;
class CGraphicImageTexture;

// Grid sizes of one cell.
inline constexpr int kTerrainXSize = 128;                 // quads of 200 units a side
inline constexpr int kHeightMapSize = kTerrainXSize + 3;  // 131 samples: the vertices and a border
inline constexpr int kHeightMapRawSize = kHeightMapSize * kHeightMapSize * 2;  // 34,322 bytes
inline constexpr int kNormalMapSize = kTerrainXSize + 1;                       // 129 vertices
inline constexpr int kAttrMapSize = 256;                                       // 100-unit attribute cells
inline constexpr int kWaterMapSize = 128;                                      // 200-unit water cells
inline constexpr int kTileMapSize = 258;                                       // 256 texels and a border
inline constexpr int kTileMapRawSize = kTileMapSize * kTileMapSize;            // 66,564 bytes
inline constexpr int kShadowMapSize = 256;
inline constexpr int kPatchCountXY = 8;
inline constexpr int kPatchXSize = 16;  // quads of a patch
inline constexpr int kPatchVertexCount = (kPatchXSize + 1) * (kPatchXSize + 1);
inline constexpr int kMaxWaterLayers = 256;

class CTerrainImpl {
 public:
  static constexpr uint16_t kAttrMapMagic = 2634;
  static constexpr uint16_t kWaterMapMagic = 5426;
  static constexpr uint32_t kAttrFileSize = 6 + kAttrMapSize * kAttrMapSize;         // 65,542
  static constexpr uint32_t kWaterFileHeadSize = 7 + kWaterMapSize * kWaterMapSize;  // 16,391
  static constexpr uint32_t kShadowFileSize = kShadowMapSize * kShadowMapSize * 2;   // 131,072

  CTerrainImpl();
  virtual ~CTerrainImpl();
  virtual void Clear();

  bool LoadHeightMap(const char* fileName);
  bool LoadAttrMap(const char* fileName);
  bool LoadWaterMap(const char* fileName);

  // Raw height of vertex (x, y), x and y in -1..129 (the border samples included).
  uint16_t GetRawHeight(int32_t x, int32_t y) const {
    return m_awRawHeightMap[(y + 1) * kHeightMapSize + (x + 1)];
  }
  uint8_t GetWaterLayer(int32_t x, int32_t y) const { return m_abyWaterMap[y * kWaterMapSize + x]; }
  uint8_t GetWaterLayerCount() const { return m_byNumWater; }
  int32_t GetWaterLayerHeight(uint8_t layer) const { return m_lWaterHeight[layer]; }
  const int8_t* GetNormalBytes(int32_t x, int32_t y) const {
    return &m_acNormalMap[(y * kNormalMapSize + x) * 3];
  }
  const uint8_t* GetAttrMap() const { return m_abyAttrMap; }
  uint16_t GetShadowTexel(int32_t x, int32_t y) const { return m_awShadowMap[y * kShadowMapSize + x]; }

  // The baked shadow at a cell-local position; all bits set outside the cell.
  uint32_t GetShadowMapColor(float x, float y) const;
  // Water all dry: every cell 255, no layer.
  void ClearWaterMap();
  // No attribute anywhere: nothing blocks, no water, no safe zone, no region.
  void ClearAttrMap();

 protected:
  uint16_t m_awRawHeightMap[kHeightMapSize * kHeightMapSize];
  uint8_t m_abyAttrMap[kAttrMapSize * kAttrMapSize];
  uint8_t m_abyWaterMap[kWaterMapSize * kWaterMapSize];
  int8_t m_acNormalMap[kNormalMapSize * kNormalMapSize * 3];
  int32_t m_lViewRadius = 0;
  float m_fHeightScale = 0.0f;
  uint8_t m_byNumWater = 0;
  int32_t m_lWaterHeight[kMaxWaterLayers];
  uint16_t m_awShadowMap[kShadowMapSize * kShadowMapSize];
};

struct CTerrainPatch {
  float m_fMinX = 0, m_fMaxX = 0, m_fMinY = 0, m_fMaxY = 0;
  float m_fMinZ = 0, m_fMaxZ = 0;
  uint8_t m_byOutdoorMapByte = 0;
  uint8_t m_bWaterExist = 0;
  int32_t m_lOutdoorMapValue = -1;
  std::shared_ptr<quorvan::bgfx_terrain::Patch> m_pPatch;
  std::shared_ptr<quorvan::bgfx_scene::WaterPatch> m_pWaterPatch;
  uint8_t m_byType = 0;  // 0 mostly flat, 1 mostly moderate slope, 2 mostly steep
  uint8_t m_bNeedUpdate = 1;
  // Water quads emitted (six vertices each), kept for the tests and statistics.
  uint32_t m_dwWaterVertexCount = 0;

  void Clear();
};

class CTerrain : public CTerrainImpl, public CGraphicBase {
 public:
  enum { PATCH_TYPE_FLAT = 0, PATCH_TYPE_MODERATE = 1, PATCH_TYPE_STEEP = 2 };

  CTerrain();
  ~CTerrain() override;

  static CTerrain* New();
  static void Delete(CTerrain* terrain);
  // Deletes every terrain the pool made, once none is held any more: while another map still has its
  // cells, nothing is deleted.
  static void DestroySystem();
  // Terrains taken from the pool and not given back.
  static uint32_t GetHeldCount();

  void Clear() override;
  void Reset();

  void SetMapOutdoor(CMapOutdoor* map) { m_pOwnerOutdoorMap = map; }
  void SetCoordinate(uint16_t x, uint16_t y) {
    m_wX = x;
    m_wY = y;
  }
  void GetCoordinate(uint16_t* x, uint16_t* y) const {
    *x = m_wX;
    *y = m_wY;
  }
  void CopyMapSettings();
  void SetAreaName(const std::string& name) { m_strAreaName = name; }
  const std::string& GetAreaName() const { return m_strAreaName; }
  void SetReady(bool ready) { m_bReady = ready ? 1 : 0; }
  bool IsReady() const { return m_bReady != 0; }

  bool LoadHeightMap(const char* fileName);
  bool LoadTerrainPaint(const char* fileName);
  bool LoadAttrMap(const char* fileName);
  void LoadShadowTexture(const char* fileName);
  bool LoadShadowMap(const char* fileName);
  void LoadMiniMapTexture(const char* fileName);
  void CalculateNormal(int32_t x, int32_t y);
  void BuildTerrainPatches();
  void BuildTerrainPatch(int32_t px, int32_t py);

  float GetHeight(int32_t x, int32_t y) const;
  bool GetNormal(int32_t x, int32_t y, Vector3* normal) const;
  uint8_t GetAttr(uint16_t x, uint16_t y) const;
  bool isAttrOn(uint16_t x, uint16_t y, uint8_t bits) const;
  void GetWaterHeight(uint8_t layer, int32_t* height) const;
  bool GetWaterHeight(uint16_t x, uint16_t y, int32_t* height) const;
  CGraphicImageTexture* GetShadowTexture() const;
  CTerrainPatch* GetTerrainPatchPtr(uint8_t x, uint8_t y);

  const std::shared_ptr<quorvan::bgfx_terrain::Mask>& GetLayerMask(uint32_t index) const {
    return m_apLayerMasks[index & 0xFF];
  }
  uint64_t GetLayerPatchBits(uint32_t index) const { return m_aqwLayerPatchBits[index & 0xFF]; }
  void SetMarkedAreaMask(const uint8_t* pixels);
  void ReleaseMarkedAreaMask() { m_pMarkedAreaMask.reset(); }
  const std::shared_ptr<quorvan::bgfx_terrain::Mask>& GetMarkedAreaMask() const { return m_pMarkedAreaMask; }
  CGraphicImageInstance& GetMiniMapImage() { return m_MiniMapImageInstance; }

 private:
  // The tile map of the cell with two texels of its neighbours around it, and which indices occur in it.
  static constexpr int kAssembledSize = 262;
  static constexpr int kLayerMaskSize = 260;
  void AssembleTileMap(const uint8_t* ownTiles, uint8_t* grid, bool* present);
  void BuildLayerMask(const uint8_t* grid, uint8_t index, uint8_t* mask) const;
  static uint64_t GetLayerPatchBits(const uint8_t* smoothed);

  std::string m_strAreaName;
  uint16_t m_wX = 0xFFFF, m_wY = 0xFFFF;
  uint8_t m_bReady = 0;
  CMapOutdoor* m_pOwnerOutdoorMap = nullptr;
  CGraphicImageInstance m_ShadowImageInstance;
  CGraphicImageInstance m_MiniMapImageInstance;
  CTerrainPatch m_TerrainPatchList[kPatchCountXY * kPatchCountXY];
  std::shared_ptr<quorvan::bgfx_terrain::Mask> m_apLayerMasks[256];
  uint64_t m_aqwLayerPatchBits[256] = {};
  std::shared_ptr<quorvan::bgfx_terrain::Mask> m_pMarkedAreaMask;
};
