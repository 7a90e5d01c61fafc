/*
 * Colours billboard leaves and thins a leaf list into a coarser one. Colours are unpacked to
 * floats, changed, clamped and packed again, with m_uShade as an extra brightness factor. Reduce
 * first settles the pairs by distance, then makes one random draw per pair and either clones the
 * first leaf into a merged one or leaves the pair out; the finer list is not changed. The lists
 * hold raw pointers, which DeleteLeaves frees.
 */
#include "tree/BillboardLeaf.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_map>

#include "tree/BranchGrowth.h"
#include "tree/LeafGeometry.h"
#include "tree/TreeRandom.h"

CDizCamera& CDizCamera::operator=(const CDizCamera& other) {
  std::copy(other.m_afPosition, other.m_afPosition + 3, m_afPosition);
  return *this;
}

CVec CBillboardLeaf::GetColour() const {
  return CVec(static_cast<float>(m_uColour & 0xFF) / 255.0f, static_cast<float>((m_uColour >> 8) & 0xFF) / 255.0f,
              static_cast<float>((m_uColour >> 16) & 0xFF) / 255.0f);
}

void CBillboardLeaf::SetColour(const CVec& rgb, bool applyShade) {
  float c[3] = {rgb[0], rgb[1], rgb[2]};
  for (float& v : c) {
    if (applyShade) v *= static_cast<float>(m_uShade) / 255.0f;
    v = std::clamp(v, 0.0f, 1.0f);
  }
  m_uColour = PackColour(c[0], c[1], c[2]);
}

void CBillboardLeaf::ShadeByLight(const CVec& centre, const CVec& light, float minimum) {
  const float d = std::clamp((light - centre).Normalized().Dot((Position() - centre).Normalized()), -1.0f, 1.0f);
  // Maps the cosine from [-1, 1] to [minimum, 1]: with minimum 0.4, a leaf at right angles to the
  // light gets 0.5 * 0.6 + 0.4 = 0.7.
  const float f = (d + 1.0f) * 0.5f * (1.0f - minimum) + minimum;
  const CVec colour = GetColour();
  float c[3];
  for (int i = 0; i < 3; ++i) c[i] = std::clamp(colour[i] * f * static_cast<float>(m_uShade) / 255.0f, 0.0f, 1.0f);
  m_uColour = PackColour(c[0], c[1], c[2]);
}

LeafList CLeafReducer::Reduce(const LeafList& finer) const {
  const size_t n = finer.size();
  std::vector<std::pair<size_t, size_t>> pairs;
  // Each leaf scans the leaves after it up to the first one already taken as a partner, for the nearest one
  // below the distance limit (the first of equal ones). The fast root never reads less than the true
  // distance, so every candidate lies in the neighbouring cubes of the limit's size.
  if (m_fLimit > 0.0f && std::isfinite(m_fLimit)) {
    std::unordered_map<uint64_t, std::vector<size_t>> cells;
    for (size_t j = 0; j < n; ++j) cells[CellKey(finer[j]->Position(), m_fLimit)].push_back(j);
    std::set<size_t> taken;
    for (size_t i = 0; i < n; ++i) {
      const CVec p = finer[i]->Position();
      const auto next = taken.upper_bound(i);
      const size_t stop = next == taken.end() ? n : *next;
      size_t partner = n;
      float best = 0.0f;
      for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
          for (int dz = -1; dz <= 1; ++dz) {
            const auto found = cells.find(CellKey(p, m_fLimit, dx, dy, dz));
            if (found == cells.end()) continue;
            for (const size_t j : found->second) {
              if (j <= i || j >= stop) continue;
              const CVec d = finer[j]->Position() - p;
              const float distance = FastSqrt(d.Dot(d));
              // Equal distances go to the lower index, so the order in which the cells are visited
              // does not affect the result.
              if (distance < m_fLimit && (partner == n || distance < best || (distance == best && j < partner))) {
                partner = j;
                best = distance;
              }
            }
          }
      // A leaf that finds no partner starts no pair and is not copied to the coarser list by
      // itself.
      if (partner == n) continue;
      taken.insert(partner);
      pairs.emplace_back(i, partner);
    }
  }
  LeafList coarser;
  CRandom random;
  for (const auto& [a, b] : pairs) {
    const float u = random.Uniform(0.0f, 1.0f);
    if (!(m_fDrop < u)) continue;
    const CBillboardLeaf& first = *finer[a];
    const CBillboardLeaf& second = *finer[b];
    // The clone carries over the first leaf's shade, leaf map, lighting vectors and wind data;
    // only position and colour are replaced below.
    CBillboardLeaf* merged = first.Clone();
    const size_t texture = first.m_uLeafMap / 2u;
    float lift = 0.0f;
    if (texture < m_textures.size()) {
      const CLeafTexture& t = m_textures[texture];
      // The shift is half the scaled height times the origin's distance from the middle: height 2,
      // scale 1 and origin 1 give 0.5, and origin 0.5 gives none.
      lift = t.m_afSize[1] * m_fSizeScale * 0.5f * (t.m_afOrigin[1] - 0.5f);
    }
    merged->m_afPosition[0] = (first.m_afPosition[0] + second.m_afPosition[0]) * 0.5f;
    merged->m_afPosition[1] = (first.m_afPosition[1] + second.m_afPosition[1]) * 0.5f;
    merged->m_afPosition[2] = (first.m_afPosition[2] + second.m_afPosition[2]) * 0.5f + lift;
    // CreateLeaf has already worked the shade into its leaves' colours, so applying it here would
    // darken them twice.
    merged->SetColour((first.GetColour() + second.GetColour()) * 0.5f, false);
    coarser.push_back(merged);
  }
  return coarser;
}

void DeleteLeaves(LeafList& leaves) {
  for (CBillboardLeaf* leaf : leaves) delete leaf;
  leaves.clear();
}
