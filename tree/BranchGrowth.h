#pragma once
// Growth of a tree's skeleton from its branch level records: branch nodes with rings of cross-sections,
// the branch vertices and strips, fronds handed to the frond engine, and leaves at the last level.
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "tree/BezierSpline.h"
#include "tree/BillboardLeaf.h"
#include "tree/TreeMath.h"

class CIndexedGeometry;
class CFrondEngine;
class CLeafInfo;
struct CLightingInfo;

// The plain values of one branch level of the tree file.
struct SBranchLevelValues {
  int32_t m_nSides = 6;
  int32_t m_nSegments = 3;
  float m_fFirstChild = 0.3f;
  float m_fLastChild = 1.0f;
  float m_fFrequency = 0.3f;
  float m_fRepeatAround = 1.0f;
  float m_fRepeatAlong = 1.0f;
  bool m_bAroundAbsolute = true;
  bool m_bAlongAbsolute = false;
  // Texture controls.
  bool m_bRandomTextureOffset = false;
  float m_fTextureOffset = 0.0f;
  // Flare values in file order; the first is the exponent with which cross-sections spread along the path.
  float m_fSegmentExponent = 1.0f;
  int32_t m_nFlareCount = 0;
  float m_fFlareSpacingVariance = 1.0f;
  float m_fFlareSpread = 30.0f;
  float m_fFlareSpreadVariance = 10.0f;
  float m_fFlareAngularExponent = 1.0f;
  float m_fFlareLength = 0.5f;
  float m_fFlareLengthVariance = 0.25f;
  float m_fFlareLengthExponent = 0.3f;
  float m_fFlareInfluence = 0.1f;
  float m_fFlareInfluenceVariance = 1.0f;
  // The nine float flare values after the count, in file order.
  float* FlareValues(int i) { return &m_fFlareSpacingVariance + i; }
  const float* FlareValues(int i) const { return &m_fFlareSpacingVariance + i; }
  bool operator==(const SBranchLevelValues&) const = default;
};

// One branch level of the tree file; the last level of the list describes the leaf placement.
struct CBranchLevel : SBranchLevelValues {
  // Absent splines (no token in the file) are empty: they sample to 0 without a draw.
  BezierSpline m_cAngleVariation;
  BezierSpline m_cGravity;
  BezierSpline m_cFlexibility;
  BezierSpline m_cFlexibilityProfile;
  BezierSpline m_cLength;
  BezierSpline m_cRadius;
  BezierSpline m_cRadiusProfile;
  BezierSpline m_cStartAngle;
  BezierSpline m_cGravityProfile;
};

struct SCrossSection {
  float m_afDirection[3] = {0, 0, 0};
  float m_afPosition[3] = {0, 0, 0};
  float m_fRadius = 0.0f;
  CMat3 m_cFrame = CMat3::Identity();
  float m_fDistance = 0.0f;
  float m_fWindWeight = 0.0f;
  CVec Position() const { return CVec(m_afPosition[0], m_afPosition[1], m_afPosition[2]); }
  CVec Direction() const { return CVec(m_afDirection[0], m_afDirection[1], m_afDirection[2]); }
};

struct SFlare {
  float m_fAngle;
  float m_fSpread;
  float m_fAngularExponent;
  float m_fLength;
  float m_fLengthExponent;
  float m_fInfluence;
};

class CBranchNode;

struct SChildLink {
  int32_t m_nCrossSection;
  float m_fFraction;
  std::unique_ptr<CBranchNode> m_pChild;
};

class CBranchNode {
 public:
  void AddRingVertices(const SCrossSection& section, float t, CIndexedGeometry& geometry, const float textureScale[3],
                       float windWeight, int windMatrix, float textureOffset);
  void AddRingNormals(CIndexedGeometry& geometry) const;
  void AddStrip(int lod, CIndexedGeometry& geometry) const;
  void GenerateFlares(const CBranchLevel& level);
  void Collect(std::vector<const CBranchNode*>& list) const;
  void ComputeWeight();
  // Segment and fraction for a distance along the branch.
  void FindCrossSection(float distance, int& segment, float& fraction) const;

  CBranchNode* m_pParent = nullptr;
  float m_fParam = 0.0f;
  std::vector<SChildLink> m_vChildren;
  std::vector<SCrossSection> m_vCrossSections;
  int32_t m_nCrossSectionCount = -1;
  uint16_t m_nSides = 0;
  int32_t m_nFirstVertex = -1;
  float m_fWeight = 0.0f;
  float m_fLodKey = 0.0f;
  std::vector<SFlare> m_vFlares;
};

// What every growth call reads, set up by the tree engine before the trunk grows.
struct SGrowthContext {
  const std::vector<CBranchLevel>* m_pLevels = nullptr;
  CLeafInfo* m_pLeafInfo = nullptr;
  const CLightingInfo* m_pLighting = nullptr;
  CFrondEngine* m_pFrondEngine = nullptr;
  int32_t m_nWindLevel = 1;
  int32_t m_nWindMatrixCounter = 0;
  bool m_bDeriveLeaves = true;
  std::vector<uint8_t> m_vTipMaps;
  std::vector<uint8_t> m_vOrdinaryMaps;
  LeafList m_vBranchLeaves;
  // Branch vertices must stay within 16-bit indices.
  static constexpr int kVertexBudget = 65536;
  // Children and leaves tried over one growth, and leaves kept: a file asking for more is refused (or, for
  // leaves, placement stops) instead of growing without end.
  static constexpr int64_t kGrowthStepBudget = 1000000;
  static constexpr size_t kLeafBudget = 65535;
  int64_t m_nGrowthSteps = 0;
  // Leaves placed so far, by cube of the largest collision half-size, so that the test against every leaf
  // of the tree looks only at the neighbouring cubes. Inactive (cell 0) when no leaf can collide.
  float m_fLeafCell = 0.0f;
  std::unordered_map<uint64_t, LeafList> m_mLeafCells;
};

SGrowthContext& GrowthContext();

CMat3 MakeAxisAngle(const CVec& axis, float degrees);
void RotateAxisAngle(CMat3& frame, float degrees, const CVec& axis);
void RotateTwoAngles(CMat3& frame, float a, float b);

// Throws std::runtime_error when the branch vertices would pass 65536.
void GrowBranch(CBranchNode& node, int reseed, float treeSize, int level, const CVec& base, float param,
                const CMat3& parentFrame, const CVec& parentDirection, CIndexedGeometry& geometry, LeafList& leaves,
                float windWeight, int windMatrix, float radiusLimit);

// Leaf placement on a last-level branch.
void PlaceLeaf(const CBranchNode& node, float treeSize, const CBranchLevel& level, const CVec& attachment,
               float param, const CMat3& frame, const SCrossSection& section, LeafList& leaves, float windWeight,
               int windMatrix);
bool CreateLeaf(const CBranchNode* node, const CVec& position, float param, const CVec& growth,
                const CVec& outward, float windWeight, int windMatrix, LeafList& leaves);
bool IsLeafSpaceFree(const CVec& position, int leafMap, const LeafList& leaves);
bool UseTipLeaf(const CBranchNode* node, float param);
void RebuildLeafMapLists();
// Starts the leaf cells for a new growth from the leaf textures' collision sizes.
void ResetLeafCells();
// Cube key of a point for a cell size (shared with the leaf reduction).
uint64_t CellKey(const CVec& p, float cell, int dx = 0, int dy = 0, int dz = 0);
