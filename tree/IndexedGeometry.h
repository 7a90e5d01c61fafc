#pragma once
// Vertices and triangle strips of one kind of tree geometry (branches or fronds), written attribute by
// attribute, with strips per level of detail. 16-bit indices: at most 65536 vertices.
#include <cstdint>
#include <vector>

#include "tree/TreeMath.h"

class CWindSettings;

class CIndexedGeometry {
 public:
  enum EKind : uint8_t { BRANCH = 0, FROND = 1 };
  static constexpr uint16_t kNoAtlasIndex = 0x8000;

  CIndexedGeometry(CWindSettings* wind, EKind kind) : m_nKind(kind), m_pWind(wind) {}

  void SetWindMethod(int method);
  bool HasWindData() const { return m_bHasWindData; }

  void AddPosition(float x, float y, float z);
  void AddNormal(const CVec& n) { Add3(m_vNormals, n); }
  void AddBinormal(const CVec& b) { Add3(m_vBinormals, b); }
  void AddTangent(const CVec& t) { Add3(m_vTangents, t); }
  void AddColour(float r, float g, float b);
  void AddWindData(float weight, int matrixIndex);
  void SetTexCoord(float s, float t, uint16_t textureIndex);
  void AddSelfShadowCoord(float s, float t);
  // corners: c0..c3 as (s, t) pairs.
  void SetAtlasTexCoord(uint8_t textureIndex, const float corners[8]);

  void SetLodCount(int count);
  void BeginLod(int lod);
  // Takes the strip as strip number (strip count) of the level and returns its triangle count.
  int AddStrip(int lod, std::vector<uint16_t> indices);
  void AdvanceStripCount() { ++m_nStripCount; }
  void FreeLodStrips(int lod);
  void FreeAllStrips();
  const std::vector<std::vector<uint16_t>>* GetLodStrips(int lod) const;

  void CombineStrips();
  void Transform(const CTransform& m);
  void ExtendBounds(CRegion& region) const;
  // Bends the level's vertices on the processor; false when the wind was already applied.
  bool ApplyWind(int lod);
  void ClearWindApplied() { m_bWindApplied = false; }

  int VertexCount() const { return static_cast<int>(m_vPositions.size() / 3); }
  CVec GetPosition(int i) const { return CVec(m_vPositions[3 * i], m_vPositions[3 * i + 1], m_vPositions[3 * i + 2]); }
  CVec GetTexCoord(int i) const { return CVec(m_vTexCoords[2 * i], m_vTexCoords[2 * i + 1]); }
  int LodCount() const { return m_nLodCount; }
  int TriangleCount(int lod) const { return m_vTriangleCounts[lod]; }

  uint16_t m_nVertexCounter = 0;
  uint8_t m_nKind;
  CWindSettings* m_pWind;
  bool m_bHasWindData = false;
  std::vector<uint8_t> m_vWindDone;
  bool m_bWindApplied = true;
  int m_nWindMethod = 2;
  uint16_t m_nLodCount = 0;
  uint16_t m_nCurrentLod = 0;
  uint16_t m_nStripCount = 0;
  std::vector<int32_t> m_vTriangleCounts;
  std::vector<std::vector<std::vector<uint16_t>>> m_vStrips;
  std::vector<uint32_t> m_vColours;
  std::vector<float> m_vPositions;
  std::vector<float> m_vRestPositions;
  std::vector<float> m_vNormals;
  std::vector<float> m_vBinormals;
  std::vector<float> m_vTangents;
  std::vector<float> m_vTexCoords;
  std::vector<float> m_vRawTexCoords;
  std::vector<uint8_t> m_vTextureIndices;
  std::vector<float> m_vSelfShadowCoords;
  std::vector<float> m_vWindWeights;
  std::vector<uint8_t> m_vWindMatrixIndices;

 private:
  static void Add3(std::vector<float>& list, const CVec& v) { list.insert(list.end(), {v[0], v[1], v[2]}); }
};
