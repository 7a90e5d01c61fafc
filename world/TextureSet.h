#pragma once
// The ground textures of one outdoor map. Each byte of a cell's tile map is an index into the set; index
// 0 is the base texture under everything. An entry names a diffuse texture with its tiling and, as
// extras, a normal-map texture and an enhanced diffuse texture, both loaded on first use.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/MathHelpers.h"

class CGraphicImageInstance;

struct TTerrainTexture {
  TTerrainTexture();
  ~TTerrainTexture();
  TTerrainTexture(TTerrainTexture&&) noexcept;
  TTerrainTexture& operator=(TTerrainTexture&&) noexcept;

  std::string stFilename;
  std::unique_ptr<CGraphicImageInstance> ImageInstance;
  std::string stNormalFilename;
  std::unique_ptr<CGraphicImageInstance> NormalImageInstance;
  uint8_t bNormalLoadTried = 0;
  float fNormalSign = 1.0f;
  std::string stEnhancedFilename;
  std::unique_ptr<CGraphicImageInstance> EnhancedImageInstance;
  uint8_t bEnhancedLoadTried = 0;
  float fEnhancedScale = 1.0f;
  float fSpecularValue = 0.0f;
  Matrix4 m_matEnhancedTransform;
  float UScale = 4.0f;
  float VScale = 4.0f;
  float UOffset = 0.0f;
  float VOffset = 0.0f;
  uint16_t bSplat = 1;
  uint16_t Begin = 0;
  uint16_t End = 0;
  Matrix4 m_matTransform;
};

class CTextureSet {
 public:
  // Tile maps hold bytes, so no index past this can ever be painted.
  static constexpr uint32_t kMaxTextureCount = 255;

  CTextureSet();
  virtual ~CTextureSet();
  CTextureSet(const CTextureSet&) = delete;
  CTextureSet& operator=(const CTextureSet&) = delete;

  bool Load(const char* fileName, float terrainTexCoordBase);
  void Clear();
  void Reload(float terrainTexCoordBase);

  uint32_t GetTextureCount() const { return static_cast<uint32_t>(m_Textures.size()); }
  // The entry, or the error entry for an index past the end.
  TTerrainTexture& GetTexture(uint32_t index);
  const std::string& GetFileName() const { return m_stFileName; }

  bool SetTexture(uint32_t index, const char* fileName, float uScale, float vScale, float uOffset,
                  float vOffset, bool splat, uint16_t begin, uint16_t end, float terrainTexCoordBase);
  bool SetNormalTexture(uint32_t index, const char* fileName, float sign);
  bool SetEnhancedDiffuseTexture(uint32_t index, const char* fileName, float scale);
  // Loaded on the first call after a reload; true once the image's texture is there.
  bool LoadNormalTexture(uint32_t index);
  bool LoadEnhancedDiffuseTexture(uint32_t index);

 private:
  std::vector<TTerrainTexture> m_Textures;
  TTerrainTexture m_ErrorTexture;
  std::string m_stFileName;
};

// The set terrain painting reads; a default (empty) set when none was selected.
void SetCurrentTextureSet(CTextureSet* textureSet);
CTextureSet* GetCurrentTextureSet();

// World position to texture coordinates for the tiling and the world-to-texture factor.
Matrix4 BuildTerrainTextureMatrix(float factor, float uScale, float vScale, float uOffset, float vOffset);
