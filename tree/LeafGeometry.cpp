/*
 * Turns leaf records into per-level tables and computes the card corners that the leaves share.
 * Every texture has two leaf maps, even and mirrored odd, and each pair of map and rocking group
 * owns one block of four corners, so leaves only point to a block instead of having corners of
 * their own. CLeafInfo::Compute sizes the shared arrays and must run before Build, which stores
 * raw pointers into them. ComputeCards then fills a level's blocks once and reuses them until
 * Invalidate is called.
 */
#include "tree/LeafGeometry.h"

#include <algorithm>
#include <cmath>

#include "tree/TreeKitState.h"
#include "tree/TreeRandom.h"
#include "tree/Wind.h"

// Offsets in degrees that ComputeCards adds to the camera angles, so that cards of different
// blocks do not all face the same way.
const float CLeafGeometry::kAngleTable[30] = {6,  -10, 16, -8,  2,  -18, -14, 0,  -4,  10, -6, 8,  4,  -2, 14,
                                              -12, 14,  -16, 4, -18, 13, 9,   17, -9, 3,  -7, -15, 7, -5, 15};

namespace {

constexpr float kLeafDegreesPerRadian = 57.29578f;

// In all three rotations the signs are laid out for row vectors: a row vector turns by +degrees, a
// column vector by -degrees.
CMat3 RotationX(float degrees) {
  const float r = degrees / kLeafDegreesPerRadian, c = std::cos(r), s = std::sin(r);
  return CMat3{{{1, 0, 0}, {0, c, s}, {0, -s, c}}};
}
CMat3 RotationY(float degrees) {
  const float r = degrees / kLeafDegreesPerRadian, c = std::cos(r), s = std::sin(r);
  return CMat3{{{c, 0, -s}, {0, 1, 0}, {s, 0, c}}};
}
CMat3 RotationZ(float degrees) {
  const float r = degrees / kLeafDegreesPerRadian, c = std::cos(r), s = std::sin(r);
  return CMat3{{{c, s, 0}, {-s, c, 0}, {0, 0, 1}}};
}

// The angle table has 30 entries; larger leaf map and rocking group combinations wrap around it.
float Angle(int k) { return CLeafGeometry::kAngleTable[((k % 30) + 30) % 30]; }

void Push3(std::vector<float>& list, const float* v) { list.insert(list.end(), {v[0], v[1], v[2]}); }

}  // namespace

// Resizing these arrays again after Build would leave the leaf tables with dangling pointers.
void CLeafInfo::Compute(int textureCount) {
  m_nTextureCount = textureCount;
  const int groups = std::max(1, m_nRockingGroups);
  CRandom random;
  m_vPhases.resize(groups);
  for (float& phase : m_vPhases) phase = random.Uniform(0.0f, 10000.0f);
  m_vMapTexCoords.assign(static_cast<size_t>(2 * textureCount) * 8, 0.0f);
  // Until SetMapTexCoords is called, both maps of a texture show the whole image, without
  // mirroring.
  for (int m = 0; m < 2 * textureCount; ++m) {
    const float corners[8] = {0, 1, 1, 1, 1, 0, 0, 0};
    std::copy(corners, corners + 8, m_vMapTexCoords.begin() + m * 8);
  }
  // A block is 16 floats, four corners of four: 3 textures and 3 groups need 6 x 3 x 16 = 288
  // floats per level.
  m_vCornerBlocks.assign(std::max(0, m_nLevelCount), std::vector<float>(static_cast<size_t>(2 * textureCount) * groups * 16, 0.0f));
}

// The wind and static lighting flags must be set beforehand, because they decide which per-leaf
// lists are filled. The info object has to outlive this geometry's use of it.
void CLeafGeometry::Build(int levelCount, const std::vector<LeafList>& lists, CLeafInfo& info) {
  m_pInfo = &info;
  m_nRockingGroups = static_cast<uint16_t>(std::max(1, info.m_nRockingGroups));
  m_nTextureCount = static_cast<uint16_t>(info.m_vTextures.size());
  m_vSizes.clear();
  m_vOrigins.clear();
  // Sizes are copied so that Transform can scale them without touching the leaf info.
  for (const CLeafTexture& t : info.m_vTextures) {
    Push3(m_vSizes, t.m_afSize);
    Push3(m_vOrigins, t.m_afOrigin);
  }
  m_nLevelCount = static_cast<uint16_t>(std::max(0, levelCount));
  m_vTables.assign(m_nLevelCount, CLeafLodTable());
  const int maps = 2 * m_nTextureCount;
  const int first = m_pWind ? m_pWind->m_nFirstMatrix : 0;
  const int count = m_pWind && m_pWind->m_nMatrixCount > 0 ? m_pWind->m_nMatrixCount : 1;
  for (int i = 0; i < m_nLevelCount; ++i) {
    CLeafLodTable& table = m_vTables[i];
    const LeafList empty;
    const LeafList& leaves = i < static_cast<int>(lists.size()) ? lists[i] : empty;
    // The count is held in 16 bits, so leaves beyond 65535 are dropped.
    table.m_nLeafCount = static_cast<uint16_t>(std::min<size_t>(leaves.size(), 65535));
    for (size_t n = 0; n < table.m_nLeafCount; ++n) {
      const CBillboardLeaf& leaf = *leaves[n];
      const int group = ((leaf.m_nRockingGroup % m_nRockingGroups) + m_nRockingGroups) % m_nRockingGroups;
      const bool mapValid = leaf.m_uLeafMap < maps;
      // Blocks are ordered by map, then group: map 3 with group 1 of 3 is block 10, starting at
      // float 160.
      const int block = leaf.m_uLeafMap * m_nRockingGroups + group;
      const bool haveBlocks = i < static_cast<int>(info.m_vCornerBlocks.size()) && mapValid &&
                              static_cast<size_t>(block + 1) * 16 <= info.m_vCornerBlocks[i].size();
      // A leaf whose map or block is out of range stays in the table with a null pointer, so the
      // lists keep one entry per leaf.
      table.m_vCorners.push_back(haveBlocks ? info.m_vCornerBlocks[i].data() + block * 16 : nullptr);
      if (m_bHasWindData) {
        Push3(table.m_vRestPositions, leaf.m_afPosition);
        table.m_vWindWeights.push_back(1.0f - leaf.m_fWindWeight);
        // The matrix index wraps into the wind's range, and the weight above is inverted so that 0
        // means staying at rest.
        table.m_vWindMatrixIndices.push_back(static_cast<uint8_t>(first + ((leaf.m_nWindMatrix % count) + count) % count));
      }
      Push3(table.m_vPositions, leaf.m_afPosition);
      table.m_vLeafMaps.push_back(leaf.m_uLeafMap);
      table.m_vCornerBlockNumbers.push_back(static_cast<uint16_t>(block));
      const bool haveCoords = mapValid && static_cast<size_t>(leaf.m_uLeafMap + 1) * 8 <= info.m_vMapTexCoords.size();
      table.m_vTexCoords.push_back(haveCoords ? info.m_vMapTexCoords.data() + leaf.m_uLeafMap * 8 : nullptr);
      table.m_vColours.push_back(leaf.m_uColour);
      if (!m_bStaticLit) {
        Push3(table.m_vNormals, leaf.m_afNormal);
        Push3(table.m_vTangents, leaf.m_afTangent);
        Push3(table.m_vBinormals, leaf.m_afBinormal);
      }
    }
  }
}

// Overwrites the coordinates in place, so the pointers held by the leaf tables see the new values
// without another Build.
void CLeafGeometry::SetMapTexCoords(int texture, const float c[8]) {
  if (!m_pInfo || texture < 0 || static_cast<size_t>(2 * texture + 2) * 8 > m_pInfo->m_vMapTexCoords.size()) return;
  const float f = TreeKit().m_bTextureFlip ? -1.0f : 1.0f;
  float* even = m_pInfo->m_vMapTexCoords.data() + 2 * texture * 8;
  float* odd = even + 8;
  const float e[8] = {c[0], f * c[1], c[2], f * c[3], c[4], f * c[5], c[6], f * c[7]};
  // The odd map swaps s between corners 0 and 1 and between 2 and 3, which mirrors the image
  // sideways: s values 0.25 and 0.5 become 0.5 and 0.25.
  const float o[8] = {c[2], f * c[1], c[0], f * c[3], c[6], f * c[5], c[4], f * c[7]};
  std::copy(e, e + 8, even);
  std::copy(o, o + 8, odd);
}

// When the level or the shared arrays do not fit, out is left as it was, so callers should pass a
// fresh SLeafCards and test m_bValid. The returned table pointer lasts only until the next Build.
void CLeafGeometry::ComputeCards(SLeafCards& out, int level, float azimuth, float pitch, float sizeStep) {
  if (!m_pInfo || level < 0 || level >= m_nLevelCount || m_vSizes.size() < 3u * m_nTextureCount ||
      static_cast<size_t>(level) >= m_pInfo->m_vCornerBlocks.size() ||
      m_pInfo->m_vPhases.size() < m_nRockingGroups)
    return;
  CLeafLodTable& table = m_vTables[level];
  // A level already computed ignores new angles and new wind until Invalidate is called.
  if (!table.m_bComputed) {
    if (m_pWind && m_pWind->m_nLeafMethod == WIND_CPU && m_bHasWindData) {
      const auto& matrices = TreeKit().m_vWindMatrices;
      for (size_t n = 0; n < table.m_nLeafCount; ++n) {
        const CVec rest(table.m_vRestPositions[3 * n], table.m_vRestPositions[3 * n + 1],
                        table.m_vRestPositions[3 * n + 2]);
        const size_t mi = table.m_vWindMatrixIndices[n];
        if (mi >= matrices.size()) continue;
        // Starts from the rest position each time, so the bending does not build up over frames.
        const CVec p = rest + (matrices[mi].Transform(rest) - rest) * table.m_vWindWeights[n];
        for (int c = 0; c < 3; ++c) table.m_vPositions[3 * n + c] = p[c];
      }
    }
    // Level 0 keeps its true size, and later levels grow linearly: with a step of 0.5, level 2 is
    // drawn at 2.0.
    const float scale = level == 0 ? 1.0f : 1.0f + static_cast<float>(level) * sizeStep;
    std::vector<float>& blocks = m_pInfo->m_vCornerBlocks[level];
    const int groups = m_nRockingGroups;
    for (int m = 0; m < 2 * m_nTextureCount; ++m) {
      const int t = m / 2;
      const float w = m_vSizes[3 * t], h = m_vSizes[3 * t + 1];
      float ox = m_vOrigins[3 * t];
      const float oy = m_vOrigins[3 * t + 1];
      // Mirrors the attachment point for even maps: with width 10 and origin 0.25, an even card
      // spans -7.5 to 2.5 and an odd one -2.5 to 7.5.
      if (m % 2 == 0) ox = 1.0f - ox;
      for (int g = 0; g < groups; ++g) {
        const int k = m * groups + g;
        if (static_cast<size_t>(k + 1) * 16 > blocks.size()) break;
        // Using m + 1 keeps map 0 from multiplying its phase by zero, which would make all its
        // groups rock alike.
        const float rock = m_pWind ? m_pWind->Rock(static_cast<float>(m + 1) * m_pInfo->m_vPhases[g]) : 0.0f;
        // Azimuth reads the angle table from the front and pitch from the back, so block 0 gets +6
        // and +15 degrees. Past block 29 the pitch index turns negative and Angle wraps it.
        const CMat3 r = RotationX(rock) * RotationY(pitch + Angle(29 - k)) * RotationZ(azimuth + Angle(k));
        const float right = (1.0f - ox) * w * scale, left = -ox * w * scale;
        const float top = (1.0f - oy) * h * scale, bottom = -oy * h * scale;
        // The card lies in the y-z plane before turning, with its attachment point at zero.
        // Corners run in the same order as the texture coordinate corners.
        const CVec corners[4] = {r.RowTimes(CVec(0.0f, right, top)), r.RowTimes(CVec(0.0f, left, top)),
                                 r.RowTimes(CVec(0.0f, left, bottom)), r.RowTimes(CVec(0.0f, right, bottom))};
        float* block = blocks.data() + k * 16;
        for (int c = 0; c < 4; ++c) {
          block[4 * c] = corners[c][0];
          block[4 * c + 1] = corners[c][1];
          block[4 * c + 2] = corners[c][2];
          block[4 * c + 3] = 0.0f;
        }
      }
    }
    table.m_bComputed = true;
  }
  out.m_bValid = true;
  out.m_nLevel = level;
  out.m_pTable = &table;
}

void CLeafGeometry::Transform(const CTransform& m) {
  auto move = [&m](std::vector<float>& list) {
    for (size_t i = 0; i + 2 < list.size(); i += 3) {
      const CVec p = m.Transform(CVec(list[i], list[i + 1], list[i + 2]));
      list[i] = p[0], list[i + 1] = p[1], list[i + 2] = p[2];
    }
  };
  for (CLeafLodTable& table : m_vTables) {
    move(table.m_vPositions);
    move(table.m_vRestPositions);
  }
  // Card sizes take their factor from the first matrix element alone, which suits a uniform scale
  // without rotation. Origins are fractions of the size and need no change. Corners already
  // computed stay as they are until Invalidate.
  for (float& s : m_vSizes) s *= m.m_afData[0][0];
}

// Uses the distance from the attachment point to the farthest corner as a radius, since cards turn
// with the camera. A 10 by 10 card with origin (0.5, 1) gets about 11.18. Mirroring the origin
// does not alter this, so one radius serves both maps.
void CLeafGeometry::ExtendBounds(CRegion& region) const {
  std::vector<float> radii(m_nTextureCount, 0.0f);
  for (int t = 0; t < m_nTextureCount; ++t) {
    const float w = m_vSizes[3 * t], h = m_vSizes[3 * t + 1];
    const float ox = m_vOrigins[3 * t] * w, oy = m_vOrigins[3 * t + 1] * h;
    const float corners[4][2] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    for (const auto& c : corners) {
      const float dx = c[0] - ox, dy = c[1] - oy;
      radii[t] = std::max(radii[t], FastSqrt(dx * dx + dy * dy));
    }
  }
  for (const CLeafLodTable& table : m_vTables) {
    for (size_t n = 0; n < table.m_nLeafCount; ++n) {
      const size_t t = table.m_vLeafMaps[n] / 2u;
      // A leaf with an invalid map adds just its own position.
      const float r = t < radii.size() ? radii[t] : 0.0f;
      const float* p = &table.m_vPositions[3 * n];
      for (int axis = 0; axis < 3; ++axis) {
        for (const float sign : {-1.0f, 1.0f}) {
          float q[3] = {p[0], p[1], p[2]};
          q[axis] += sign * r;
          region.Extend(q[0], q[1], q[2]);
        }
      }
    }
  }
}

// Call this after the camera, rocking or wind changes. The old corners remain in place until
// ComputeCards next handles the level.
void CLeafGeometry::Invalidate() {
  for (CLeafLodTable& table : m_vTables) table.m_bComputed = false;
}
