#pragma once
// General values of one tree type and the computation of its skeleton: seeding, size draw, growth from the
// trunk, branch levels of detail and leaf levels of detail; and the level of detail from the camera.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tree/BillboardLeaf.h"
#include "tree/BranchGrowth.h"
#include "tree/LeafGeometry.h"
#include "tree/TreeRandom.h"
#include "tree/Wind.h"

class CIndexedGeometry;
class CFrondEngine;
struct CLightingInfo;

class CTreeEngine : public CDizCamera {
 public:
  explicit CTreeEngine(CIndexedGeometry* branchGeometry);
  ~CTreeEngine() override;
  CTreeEngine(const CTreeEngine&) = delete;
  CTreeEngine& operator=(const CTreeEngine&) = delete;

  void SetSeed(uint32_t seed);
  void SetLodLimits(float nearDistance, float farDistance) { m_fNear = nearDistance, m_fFar = farDistance; }
  void SetTreeSize(float size, float variance) { m_fSize = size, m_fSizeVariance = variance; }
  void GetTreeSize(float& size, float& variance) const { size = m_fSize, variance = m_fSizeVariance; }
  float ComputeLodLevel();
  // frondEngine and lighting are the tree's; growth reads them.
  void Compute(float leafSizeStep, CFrondEngine* frondEngine, const CLightingInfo* lighting);
  void SelectLodBranches();
  void ComputeLeafLods(float leafSizeStep);
  // False when the load-time data was already released.
  bool DeleteTransientData();

  float m_fLodLevel = 1.0f;
  CRandom m_cRandom;
  bool m_bTransientData = true;
  std::string m_strBranchTexture;
  float m_fFar = 1100.0f;
  float m_fNear = 100.0f;
  int32_t m_nSeed = 1200;
  float m_fSize = 50.0f;
  float m_fSizeVariance = 0.0f;
  int32_t m_nFlareSeed = 444;
  std::unique_ptr<CBranchNode> m_pTrunk;
  CIndexedGeometry* m_pBranchGeometry;
  std::vector<CBranchLevel> m_vLevels;
  uint16_t m_nBranchLodLevels = 6;
  LeafList m_vLeaves;
  CLeafInfo m_cLeafInfo;
  std::vector<LeafList> m_vLeafLods;
  bool m_bLeafLodLoaded = false;
  float m_fLastLevelShare = 0.5f;
  float m_fFirstLevelShare = 1.0f;
  float m_fLeafDropProbability = 0.3f;
  float m_fBranchWeightRandom = 0.0f;
  float m_fBranchKeepThreshold = 0.05f;
  int32_t m_nWindLevel = 1;
  CWindInfo m_cWindInfo;
  float m_fDrawnSize = 0.0f;
};
