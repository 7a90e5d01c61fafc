#pragma once
// Leaf records of a tree type and its leaf card geometry: per leaf LOD level a table of leaves, and card
// corners per (leaf map, rocking group) computed for the current camera and rocking.
#include <cstdint>
#include <string>
#include <vector>

#include "tree/BillboardLeaf.h"
#include "tree/TreeMath.h"

class CWindSettings;

struct CLeafTexture {
  bool m_bTip = false;
  float m_afColour[3] = {0.8f, 0.8f, 0.8f};
  float m_fColourVariance = 0.2f;
  std::string m_strTexture;
  float m_afOrigin[3] = {0.5f, 1.0f, 0.0f};
  float m_afRelativeSize[3] = {0.12f, 0.12f, 0.0f};
  float m_afSize[3] = {10.0f, 10.0f, 0.0f};
};

class CLeafInfo {
 public:
  // Rocking phases, leaf map texture coordinates and empty corner blocks for T textures.
  void Compute(int textureCount);

  bool m_bDimming = true;
  float m_fDimmingAmount = 1.0f;
  int32_t m_nCollisionMode = 2;
  std::vector<CLeafTexture> m_vTextures;
  float m_fReductionFactor = 0.5f;
  float m_fTipThreshold = 0.75f;
  float m_fTipProbability = 0.8f;
  int32_t m_nParentDepth = 1;
  int32_t m_nRockingGroups = 3;
  int32_t m_nLevelCount = 4;
  int32_t m_nTextureCount = 0;
  std::vector<std::vector<float>> m_vCornerBlocks;
  std::vector<float> m_vMapTexCoords;
  std::vector<float> m_vPhases;
};

struct CLeafLodTable {
  uint16_t m_nLeafCount = 0;
  std::vector<uint8_t> m_vLeafMaps;
  // Leaf map x rocking group count + rocking group; 16 bits so that large combinations stay apart.
  std::vector<uint16_t> m_vCornerBlockNumbers;
  std::vector<float> m_vPositions;
  std::vector<const float*> m_vTexCoords;
  std::vector<float> m_vNormals;
  std::vector<float> m_vTangents;
  std::vector<float> m_vBinormals;
  std::vector<const float*> m_vCorners;
  std::vector<uint32_t> m_vColours;
  std::vector<float> m_vWindWeights;
  std::vector<uint8_t> m_vWindMatrixIndices;
  std::vector<float> m_vRestPositions;
  bool m_bComputed = false;
};

// What a geometry request receives for one leaf level.
struct SLeafCards {
  bool m_bValid = false;
  int m_nLevel = -1;
  const CLeafLodTable* m_pTable = nullptr;
};

class CLeafGeometry {
 public:
  static const float kAngleTable[30];

  void Build(int levelCount, const std::vector<LeafList>& lists, CLeafInfo& info);
  void SetMapTexCoords(int texture, const float corners[8]);
  void ComputeCards(SLeafCards& out, int level, float azimuth, float pitch, float sizeStep);
  void Transform(const CTransform& m);
  void ExtendBounds(CRegion& region) const;
  void Invalidate();

  bool m_bStaticLit = false;
  bool m_bHasWindData = false;
  CWindSettings* m_pWind = nullptr;
  uint16_t m_nRockingGroups = 3;
  CLeafInfo* m_pInfo = nullptr;
  uint16_t m_nTextureCount = 0;
  std::vector<float> m_vSizes;
  std::vector<float> m_vOrigins;
  uint16_t m_nLevelCount = 0;
  std::vector<CLeafLodTable> m_vTables;
};
