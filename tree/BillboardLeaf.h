#pragma once
// Billboard leaves: camera-facing cards with a position, a leaf map, a colour, a shade, lighting vectors,
// a rocking group and wind data; and the leaf reduction that builds each coarser leaf level of detail.
#include <cstdint>
#include <vector>

#include "tree/TreeMath.h"

struct CLeafTexture;

// Positioned object of the tree kit.
class CDizCamera {
 public:
  CDizCamera() = default;
  CDizCamera(const CDizCamera&) = default;
  virtual ~CDizCamera() = default;
  virtual CDizCamera& operator=(const CDizCamera& other);
  float m_afPosition[3] = {0.0f, 0.0f, 0.0f};
  CVec Position() const { return CVec(m_afPosition[0], m_afPosition[1], m_afPosition[2]); }
  void SetPosition(const CVec& p) { m_afPosition[0] = p[0], m_afPosition[1] = p[1], m_afPosition[2] = p[2]; }
};

class CBillboardLeaf : public CDizCamera {
 public:
  CBillboardLeaf() = default;
  CBillboardLeaf(const CBillboardLeaf&) = default;
  CBillboardLeaf& operator=(const CBillboardLeaf&) = default;
  CBillboardLeaf* Clone() const { return new CBillboardLeaf(*this); }

  // (r, g, b) in [0, 1] from the packed colour.
  CVec GetColour() const;
  void SetColour(const CVec& rgb, bool applyShade);
  void ShadeByLight(const CVec& centre, const CVec& light, float minimum);

  int32_t m_nRockingGroup = 0;
  uint32_t m_uColour = 0xFFFFFFFFu;
  uint8_t m_uShade = 0;
  float m_afNormal[3] = {0.0f, 0.0f, 0.0f};
  float m_afTangent[3] = {0.0f, 0.0f, 0.0f};
  float m_afBinormal[3] = {0.0f, 0.0f, 0.0f};
  uint8_t m_uLeafMap = 0;
  float m_fWindWeight = 0.0f;
  int32_t m_nWindMatrix = 0;
};

using LeafList = std::vector<CBillboardLeaf*>;

// Builds one coarser leaf level from a finer one: neighbouring leaves are paired, and every pair is either
// merged into one leaf or dropped.
class CLeafReducer {
 public:
  CLeafReducer(const std::vector<CLeafTexture>& textures, float distanceLimit, float dropProbability,
               float sizeScale)
      : m_textures(textures), m_fLimit(distanceLimit), m_fDrop(dropProbability), m_fSizeScale(sizeScale) {}
  // Returns new leaves owned by the caller.
  LeafList Reduce(const LeafList& finer) const;

 private:
  const std::vector<CLeafTexture>& m_textures;
  float m_fLimit;
  float m_fDrop;
  float m_fSizeScale;
};

void DeleteLeaves(LeafList& leaves);
