#pragma once
// Fronds: textured sheets along a branch path instead of branch tubes. Blade fronds are flat quads turned
// about the path; profile fronds are sheets whose cross-section follows a spline.
#include <cstdint>
#include <string>
#include <vector>

#include "tree/BezierSpline.h"
#include "tree/TreeMath.h"

class CIndexedGeometry;
struct CLightingInfo;

struct SFrondTexture {
  std::string m_strTexture;
  float m_fSizeFactor = 0.5f;
  float m_fAspect = 1.0f;
  float m_fMinAngleOffset = 0.0f;
  float m_fMaxAngleOffset = 0.0f;
};

struct SFrondSpinePoint {
  float m_afPosition[3];
  // Direction, side axis, up axis.
  float m_afFrame[3][3];
  float m_fWindWeight;
  int32_t m_nWindMatrix;
};

struct SFrond {
  std::vector<SFrondSpinePoint> m_vSpine;
  float m_fLength = 0.0f;
  float m_fHalfWidth = 0.0f;
  uint8_t m_uTexture = 0;
  float m_fAngleOffset = 0.0f;
  float m_fSizeWeight = 0.0f;
  float m_fLodKey = 0.0f;
  int32_t m_nFirstVertex = 0;
  int32_t m_nSectionSize = 0;
};

// The frond settings of the tree file, apart from the profile spline.
struct SFrondSettings {
  int32_t m_nType = 1;
  int32_t m_nBlades = 2;
  int32_t m_nProfileSegments = 4;
  int32_t m_nFirstLevel = 1;
  bool m_bEnabled = false;
  std::vector<SFrondTexture> m_vTextures;
  int32_t m_nLodLevels = 4;
  float m_fFirstLodFraction = 1.0f;
  float m_fLastLodFraction = 0.0f;
  float m_fLodRandomness = 0.0f;
  float m_fLargestMargin = 0.05f;
  int32_t m_nMinLengthSegments = 2;
  int32_t m_nMinProfileSegments = 1;
};

class CFrondEngine : public SFrondSettings {
 public:
  static constexpr int kVertexBudget = 65535;
  static const char* const kDefaultProfile;

  CFrondEngine();
  CFrondEngine& operator=(const CFrondEngine&) = delete;
  CFrondEngine(const CFrondEngine&) = delete;

  bool IsEnabled() const { return m_bEnabled; }
  int GetFirstFrondLevel() const { return m_nFirstLevel; }
  void StartFrond();
  void AddSpinePoint(const CVec& position, const CMat3& frame, float windWeight, int windMatrix);
  void FinishFrond(float sizeScale);

  void SortForLod();
  // Throws std::runtime_error past the vertex budget and DizFileError for an unknown frond type.
  void Compute(CIndexedGeometry& geometry, const CLightingInfo& lighting);
  void ApplyTextureCoords(CIndexedGeometry& geometry, int textureIndex, const float corners[8], bool flip) const;

  CIndexedGeometry* m_pGeometry = nullptr;
  const CLightingInfo* m_pLighting = nullptr;
  std::vector<SFrond> m_vFronds;
  std::vector<std::vector<SFrond>> m_vLodLists;
  BezierSpline m_cProfile;

 private:
  void BladeVertices(SFrond& frond);
  void ProfileVertices(SFrond& frond);
  void BuildProfile(const SFrond& frond, std::vector<CVec>& points, std::vector<CVec>& normals) const;
  void BladeStrips(const SFrond& frond, int lod) const;
  void ProfileStrips(const SFrond& frond, int lod) const;
  void AddVertexAttributes(const CVec& position, float s, float t, uint8_t texture, const CVec& normal,
                           const CVec& tangent, const CVec& binormal, const SFrondSpinePoint& spine);
};
