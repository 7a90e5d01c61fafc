/*
 * Gathers vertex attributes and 16-bit triangle strips for branches or fronds, with one set of
 * strips per level of detail, and bends vertices by the shared wind matrices. Most attributes are
 * appended, so their lists must grow in step, while texture coordinates go to the slot given by
 * the vertex counter, which the caller advances. The wind method has to be set before positions
 * are added, and the level count before strips. Finished strips can be joined into one per level,
 * and positions moved or bent from their rest copies.
 */
#include "tree/IndexedGeometry.h"

#include "tree/TreeKitState.h"
#include "tree/Wind.h"

void CIndexedGeometry::SetWindMethod(int method) {
  m_nWindMethod = method;
  m_bHasWindData = method != WIND_NONE;
}

void CIndexedGeometry::AddPosition(float x, float y, float z) {
  m_vPositions.insert(m_vPositions.end(), {x, y, z});
  // Rest copies are kept only for bending on the processor. Switching to WIND_CPU once vertices
  // exist leaves this list shorter than the positions, and ApplyWind then moves nothing.
  if (m_bHasWindData && m_nWindMethod == WIND_CPU) m_vRestPositions.insert(m_vRestPositions.end(), {x, y, z});
}

void CIndexedGeometry::AddColour(float r, float g, float b) { m_vColours.push_back(PackColour(r, g, b)); }

// Stores how far the vertex follows its matrix: weight 1 becomes 0 and holds it at rest, weight 0
// becomes 1 and gives the full movement.
void CIndexedGeometry::AddWindData(float weight, int matrixIndex) {
  m_vWindWeights.push_back(1.0f - weight);
  const int count = m_pWind && m_pWind->m_nMatrixCount > 0 ? m_pWind->m_nMatrixCount : 1;
  const int first = m_pWind ? m_pWind->m_nFirstMatrix : 0;
  // Folds the index, negative ones too, into the wind's matrix range: with 4 matrices starting at
  // 8, index -1 gives k = 3 and stores 11.
  int k = matrixIndex % count;
  if (k < 0) k += count;
  m_vWindMatrixIndices.push_back(static_cast<uint8_t>(first + k));
}

void CIndexedGeometry::SetTexCoord(float s, float t, uint16_t textureIndex) {
  const size_t at = m_nVertexCounter;
  const float flipped = TreeKit().m_bTextureFlip ? -t : t;
  if (m_vTexCoords.size() < 2 * (at + 1)) m_vTexCoords.resize(2 * (at + 1));
  m_vTexCoords[2 * at] = s;
  m_vTexCoords[2 * at + 1] = flipped;
  // Fronds also keep the unflipped coordinates and texture number, from which SetAtlasTexCoord
  // later works. Setting the kNoAtlasIndex bit leaves the vertex out of this.
  if (m_nKind == FROND && !(textureIndex & kNoAtlasIndex)) {
    if (m_vTextureIndices.size() < at + 1) m_vTextureIndices.resize(at + 1);
    if (m_vRawTexCoords.size() < 2 * (at + 1)) m_vRawTexCoords.resize(2 * (at + 1));
    m_vTextureIndices[at] = static_cast<uint8_t>(textureIndex);
    m_vRawTexCoords[2 * at] = s;
    m_vRawTexCoords[2 * at + 1] = t;
  }
}

void CIndexedGeometry::AddSelfShadowCoord(float s, float t) {
  m_vSelfShadowCoords.push_back(s);
  m_vSelfShadowCoords.push_back(TreeKit().m_bTextureFlip ? -t : t);
}

void CIndexedGeometry::SetAtlasTexCoord(uint8_t textureIndex, const float c[8]) {
  const size_t at = m_nVertexCounter;
  if (at >= m_vTextureIndices.size() || m_vTextureIndices[at] != textureIndex) return;
  if (2 * at + 1 >= m_vTexCoords.size()) return;
  // Maps raw 0..1 coordinates into the atlas rectangle: s = 1 lands on corner 0 and s = 0 on
  // corner 1, so with 0.5 and 0.25 there, s = 0.5 gives 0.375. Reading the raw values lets a new
  // atlas layout be applied without compounding the old one.
  m_vTexCoords[2 * at] = c[2] + m_vRawTexCoords[2 * at] * (c[0] - c[2]);
  m_vTexCoords[2 * at + 1] = c[5] + m_vRawTexCoords[2 * at + 1] * (c[1] - c[5]);
}

// Discards the strips and triangle counts of every level.
void CIndexedGeometry::SetLodCount(int count) {
  m_nLodCount = static_cast<uint16_t>(count);
  m_vStrips.assign(m_nLodCount, {});
  m_vTriangleCounts.assign(m_nLodCount, 0);
}

void CIndexedGeometry::BeginLod(int lod) {
  m_nCurrentLod = static_cast<uint16_t>(lod);
  m_nStripCount = 0;
  if (lod < m_nLodCount) m_vTriangleCounts[lod] = 0;
}

// Fills the current slot without moving on, so AdvanceStripCount must be called before the next
// strip or that strip replaces this one. A strip of 6 indices counts as 4 triangles.
int CIndexedGeometry::AddStrip(int lod, std::vector<uint16_t> indices) {
  if (lod < 0 || lod >= m_nLodCount) return 0;
  auto& strips = m_vStrips[lod];
  if (strips.size() < static_cast<size_t>(m_nStripCount) + 1) strips.resize(m_nStripCount + 1);
  const int triangles = static_cast<int>(indices.size()) - 2;
  strips[m_nStripCount] = std::move(indices);
  m_vTriangleCounts[lod] += triangles;
  return triangles;
}

// Empties the strips but keeps their slots, so GetLodStrips still returns a list here, whereas
// after FreeAllStrips it returns null.
void CIndexedGeometry::FreeLodStrips(int lod) {
  if (lod < 0 || lod >= m_nLodCount) return;
  for (auto& strip : m_vStrips[lod]) {
    strip.clear();
    strip.shrink_to_fit();
  }
}

void CIndexedGeometry::FreeAllStrips() {
  for (auto& level : m_vStrips) level.clear();
}

const std::vector<std::vector<uint16_t>>* CIndexedGeometry::GetLodStrips(int lod) const {
  if (lod < 0 || lod >= m_nLodCount || m_vStrips[lod].empty()) return nullptr;
  return &m_vStrips[lod];
}

void CIndexedGeometry::CombineStrips() {
  for (int i = 0; i < m_nLodCount; ++i) {
    auto& strips = m_vStrips[i];
    const int m = static_cast<int>(strips.size());
    int total = 0;
    for (const auto& s : strips) total += static_cast<int>(s.size());
    if (m > 0) total += 4 * (m - 1);
    if (total <= 0) {
      strips.clear();
      m_vTriangleCounts[i] = 0;
      continue;
    }
    std::vector<uint16_t> joined;
    joined.reserve(total);
    for (int j = 0; j < m; ++j) {
      if (j > 0) {
        const auto& prev = strips[j - 1];
        const auto& next = strips[j];
        // An empty neighbour has no end to join; its four join indices repeat the nearest index instead.
        const uint16_t last = prev.empty() ? (joined.empty() ? 0 : joined.back()) : prev.back();
        const uint16_t first = next.empty() ? last : next[0];
        const uint16_t second = next.size() > 1 ? next[1] : first;
        // Repeating the end of one strip and the start of the next makes only zero-area triangles
        // between them: 0 1 2 3 and 7 8 9 become 0 1 2 3 3 7 7 8 7 8 9.
        joined.insert(joined.end(), {last, first, first, second});
      }
      joined.insert(joined.end(), strips[j].begin(), strips[j].end());
    }
    strips.clear();
    strips.push_back(std::move(joined));
    // Counts the zero-area join triangles too: the 11 indices of that example give 9.
    m_vTriangleCounts[i] = total - 2;
  }
}

void CIndexedGeometry::Transform(const CTransform& m) {
  auto move = [&m](std::vector<float>& list) {
    for (size_t i = 0; i + 2 < list.size(); i += 3) {
      const CVec p = m.Transform(CVec(list[i], list[i + 1], list[i + 2]));
      list[i] = p[0], list[i + 1] = p[1], list[i + 2] = p[2];
    }
  };
  move(m_vPositions);
  // The rest copies must move as well, or the next ApplyWind would put the vertices back at their
  // old place.
  move(m_vRestPositions);
}

void CIndexedGeometry::ExtendBounds(CRegion& region) const {
  for (size_t i = 0; i + 2 < m_vPositions.size(); i += 3)
    region.Extend(m_vPositions[i], m_vPositions[i + 1], m_vPositions[i + 2]);
}

// Does nothing until ClearWindApplied is called, since the flag starts out true. Vertices are
// found through the level's strips, so those must not have been freed yet.
bool CIndexedGeometry::ApplyWind(int lod) {
  if (m_bWindApplied) return false;
  const size_t count = m_vPositions.size() / 3;
  m_vWindDone.assign(count, 0);
  const auto& matrices = TreeKit().m_vWindMatrices;
  if (lod >= 0 && lod < m_nLodCount && m_vRestPositions.size() == m_vPositions.size()) {
    for (const auto& strip : m_vStrips[lod]) {
      for (const uint16_t v : strip) {
        // Strips share vertices, so each is bent once. Weights and matrix indices are appended
        // together, so the weight check covers both lists.
        if (v >= count || m_vWindDone[v] || v >= m_vWindWeights.size()) continue;
        m_vWindDone[v] = 1;
        const size_t mi = m_vWindMatrixIndices[v];
        if (mi >= matrices.size()) continue;
        const CVec r(m_vRestPositions[3 * v], m_vRestPositions[3 * v + 1], m_vRestPositions[3 * v + 2]);
        // Blends from the rest position, so repeated frames do not add up: a stored weight of 0.25
        // moves the vertex a quarter of the way to its transformed place.
        const CVec p = r + (matrices[mi].Transform(r) - r) * m_vWindWeights[v];
        m_vPositions[3 * v] = p[0], m_vPositions[3 * v + 1] = p[1], m_vPositions[3 * v + 2] = p[2];
      }
    }
  }
  m_bWindApplied = true;
  return true;
}
