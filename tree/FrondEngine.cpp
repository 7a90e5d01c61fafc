/*
 * Collects the spines of fronds while a tree grows, then turns them into vertices and triangle
 * strips for several levels of detail. A frond is opened with StartFrond, filled with
 * AddSpinePoint and closed with FinishFrond, which fixes its length, width, texture and turn.
 * Compute must come after that: it orders the fronds, builds vertices for level 0 alone, and gives
 * each level strips that index into those shared vertices. The geometry's vertex counter is state
 * that the vertex builders move back to rewrite texture coordinates, so they must put it back at
 * the end before more vertices are added.
 */
#include "tree/FrondEngine.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>

#include "tree/IndexedGeometry.h"
#include "tree/Lighting.h"
#include "tree/SptReader.h"
#include "tree/TreeRandom.h"

const char* const CFrondEngine::kDefaultProfile =
    "BezierSpline 0.0 1.0 0.0 { 3 0 0.00138887 0.337009 0.941501 0.132767 0.493215 0.998903 1 0.00102074 0.23702 1 "
    "-6.24607e-008 0.307222 -0.951638 0.126974 }";

namespace {

constexpr float kFrondDegreesPerRadian = 57.29578f;
constexpr float kFrondPi = 3.14159265358979f;

float FrondLength(const CVec& v) { return FastSqrt(v.Dot(v)); }
CVec Row(const float frame[3][3], int i) { return CVec(frame[i][0], frame[i][1], frame[i][2]); }
CVec SpinePosition(const SFrondSpinePoint& p) { return CVec(p.m_afPosition[0], p.m_afPosition[1], p.m_afPosition[2]); }

}  // namespace

// Parses the built-in curve so that BuildProfile has a profile to sample from construction on.
CFrondEngine::CFrondEngine() { m_cProfile.FromText(kDefaultProfile); }

void CFrondEngine::StartFrond() { m_vFronds.emplace_back(); }

// Appends to the most recently started frond, so fronds have to be grown one after another and not
// interleaved. Without a started frond the point is dropped silently.
void CFrondEngine::AddSpinePoint(const CVec& position, const CMat3& frame, float windWeight, int windMatrix) {
  if (m_vFronds.empty()) return;
  SFrondSpinePoint point;
  for (int i = 0; i < 3; ++i) {
    point.m_afPosition[i] = position[i];
    for (int j = 0; j < 3; ++j) point.m_afFrame[i][j] = frame.m[i][j];
  }
  point.m_fWindWeight = windWeight;
  point.m_nWindMatrix = windMatrix;
  m_vFronds.back().m_vSpine.push_back(point);
}

// Must run once per frond, after its last spine point: the length is added onto the stored value,
// so a second call would count the spine twice.
void CFrondEngine::FinishFrond(float sizeScale) {
  if (m_vFronds.empty()) return;
  SFrond& frond = m_vFronds.back();
  // Writing the bound as i + 1 < size keeps an empty spine from wrapping the unsigned size below
  // zero.
  for (size_t i = 0; i + 1 < frond.m_vSpine.size(); ++i)
    frond.m_fLength += FrondLength(SpinePosition(frond.m_vSpine[i + 1]) - SpinePosition(frond.m_vSpine[i]));
  if (m_vTextures.empty()) {
    frond.m_uTexture = 0;
    frond.m_fHalfWidth = frond.m_fLength * 0.5f;
    frond.m_fAngleOffset = 0.0f;
  } else {
    CRandom random;
    const int n = static_cast<int>(m_vTextures.size());
    // The modulo maps the wide draw onto a valid index: with 3 textures a draw of 50000.7 becomes
    // 50000, and 50000 % 3 picks texture 2.
    const int texture = static_cast<int>(random.Uniform(0.0f, 100000.0f)) % n;
    frond.m_uTexture = static_cast<uint8_t>(texture);
    const SFrondTexture& t = m_vTextures[texture];
    frond.m_fHalfWidth = t.m_fSizeFactor * frond.m_fLength * 0.5f * t.m_fAspect;
    frond.m_fAngleOffset = random.Uniform(t.m_fMinAngleOffset, t.m_fMaxAngleOffset);
    // The count already includes this frond, so the first, third and fifth are turned the opposite
    // way to the second and fourth, which alternates the tilt along the growth order.
    if (m_vFronds.size() % 2 == 1) frond.m_fAngleOffset = -frond.m_fAngleOffset;
  }
  // This weight drives both the sort order and the share of fronds each detail level receives.
  frond.m_fSizeWeight = sizeScale * frond.m_fLength;
}

// Reorders the fronds so that every detail level can be a run taken from the front of one list,
// then fills those lists with copies.
void CFrondEngine::SortForLod() {
  float largest = 0.0f, sum = 0.0f;
  for (const SFrond& f : m_vFronds) {
    largest = std::max(largest, f.m_fSizeWeight);
    sum += f.m_fSizeWeight;
  }
  CRandom random;
  std::vector<SFrond> kept, rest;
  for (SFrond& f : m_vFronds) {
    // Fronds close to the largest are set apart so that chance can't push them back. With a margin
    // of 0.2 and a largest weight of 10, those above 8 go to the front group.
    if (f.m_fSizeWeight > (1.0f - m_fLargestMargin) * largest) {
      kept.push_back(std::move(f));
    } else {
      const float d = random.Uniform(0.0f, m_fLodRandomness);
      // Blends the frond's own weight with one value common to all, so a larger draw lifts small
      // fronds up the order. With weight 2, largest 4 and d = 0.25 the key is 1.5 + 4 = 5.5.
      f.m_fLodKey = (1.0f - d) * f.m_fSizeWeight + d * largest * largest;
      rest.push_back(std::move(f));
    }
  }
  auto byKey = [](const SFrond& a, const SFrond& b) { return a.m_fLodKey > b.m_fLodKey; };
  // A stable sort leaves fronds with equal keys in growth order.
  std::stable_sort(rest.begin(), rest.end(), byKey);
  std::stable_sort(kept.begin(), kept.end(), byKey);
  m_vFronds.clear();
  m_vFronds.insert(m_vFronds.end(), kept.rbegin(), kept.rend());
  for (SFrond& f : rest) m_vFronds.push_back(std::move(f));

  const int count = std::max(0, m_nLodLevels);
  m_vLodLists.assign(count, {});
  for (int i = 0; i < count; ++i) {
    // Shares run evenly from the first to the last fraction: 1.0 to 0.25 over four levels gives
    // 1.0, 0.75, 0.5 and 0.25. A single level takes everything, which also avoids dividing by
    // count - 1 = 0.
    const float f = count == 1 ? 1.0f
                               : m_fFirstLodFraction + (m_fLastLodFraction - m_fFirstLodFraction) *
                                                           static_cast<float>(i) / static_cast<float>(count - 1);
    const float limit = f * sum;
    // Written as a negated test so that a NaN limit also leaves the level empty.
    if (!(limit > 0.0f)) continue;
    float total = 0.0f;
    for (const SFrond& frond : m_vFronds) {
      // The test comes before the frond is added, so the one that crosses the limit is still
      // included. Weights 4, 3, 2, 1 with a limit of 5 yield two fronds, since the total is 4
      // before the second and 7 before the third.
      if (total > limit) break;
      m_vLodLists[i].push_back(frond);
      total += frond.m_fSizeWeight;
    }
  }
  // Only level 0's fronds get vertices, and every other level draws a prefix of them: a file whose shares
  // rise after level 0 (or whose first share is not positive) would name fronds that were never built.
  for (int i = 1; i < count; ++i) {
    std::vector<SFrond>& level = m_vLodLists[i];
    if (level.size() > m_vLodLists[0].size())
      level.erase(level.begin() + static_cast<std::ptrdiff_t>(m_vLodLists[0].size()), level.end());
  }
}

// Builds the whole frond geometry. The geometry and lighting are kept by pointer for the helper
// methods, so both must outlive their use there.
void CFrondEngine::Compute(CIndexedGeometry& geometry, const CLightingInfo& lighting) {
  m_pGeometry = &geometry;
  m_pLighting = &lighting;
  SortForLod();
  // Counted in 64 bits and checked before anything is built, because strip indices are cast to 16
  // bits and would wrap on a larger mesh. A blade frond with 5 points and 3 blades adds 5 * 3 * 2
  // = 30.
  int64_t vertices = 0;
  if (!m_vLodLists.empty()) {
    for (const SFrond& f : m_vLodLists[0]) {
      const int64_t points = static_cast<int64_t>(f.m_vSpine.size());
      if (m_nType == 0) {
        vertices += points * m_nBlades * 2;
      } else if (m_nType == 1) {
        vertices += points * (2 * static_cast<int64_t>(m_nProfileSegments) - 1);
      } else {
        throw DizFileError("default reached in CFrondEngine::Compute()");
      }
    }
  }
  if (vertices > kVertexBudget) {
    char text[64];
    std::snprintf(text, sizeof(text), "frond vertices exceed %d", kVertexBudget);
    throw std::runtime_error(text);
  }
  geometry.SetLodCount(static_cast<uint16_t>(m_vLodLists.size()));
  if (m_vLodLists.empty()) return;
  for (SFrond& f : m_vLodLists[0]) {
    // The growth never makes a frond of fewer than two spine points; such a frond is left out.
    if (f.m_vSpine.size() < 2) {
      f.m_nFirstVertex = geometry.VertexCount();
      f.m_nSectionSize = 0;
      continue;
    }
    if (m_nType == 0) BladeVertices(f);
    else ProfileVertices(f);
  }
  for (size_t lod = 0; lod < m_vLodLists.size(); ++lod) {
    geometry.BeginLod(static_cast<int>(lod));
    for (size_t j = 0; j < m_vLodLists[lod].size(); ++j) {
      SFrond& f = m_vLodLists[lod][j];
      // The level lists hold separate copies of the fronds, and only level 0's copies learned
      // where their vertices start. Index j names the same frond in each list because all are
      // prefixes of one order.
      const SFrond& base = m_vLodLists[0][j];
      f.m_nFirstVertex = base.m_nFirstVertex;
      f.m_nSectionSize = base.m_nSectionSize;
      if (f.m_vSpine.size() < 2) continue;
      if (m_nType == 0) BladeStrips(f, static_cast<int>(lod));
      else ProfileStrips(f, static_cast<int>(lod));
    }
  }
}

// Adds one complete vertex. The counter moves on last, after all attributes of the vertex have
// been written.
void CFrondEngine::AddVertexAttributes(const CVec& position, float s, float t, uint8_t texture, const CVec& normal,
                                       const CVec& tangent, const CVec& binormal, const SFrondSpinePoint& spine) {
  CIndexedGeometry& g = *m_pGeometry;
  g.AddPosition(position[0], position[1], position[2]);
  g.SetTexCoord(s, t, texture);
  // With method 1 the lighting is computed here and stored as a colour; otherwise the normal,
  // tangent and binormal are stored instead.
  if (m_pLighting->m_nFrondMethod == 1) {
    const CVec colour = ComputeVertexColour(*m_pLighting, MATERIAL_FROND, position, normal);
    g.AddColour(colour[0], colour[1], colour[2]);
  } else {
    g.AddNormal(normal);
    g.AddTangent(tangent);
    g.AddBinormal(binormal);
  }
  if (g.HasWindData()) g.AddWindData(spine.m_fWindWeight, spine.m_nWindMatrix);
  ++g.m_nVertexCounter;
}

// Builds flat ribbons crossing along the spine, two vertices per spine point and one blade after
// another, the layout BladeStrips relies on. Needs at least two spine points, which Compute
// ensures.
void CFrondEngine::BladeVertices(SFrond& frond) {
  CIndexedGeometry& g = *m_pGeometry;
  const int n = static_cast<int>(frond.m_vSpine.size());
  const int blades = m_nBlades;
  frond.m_nFirstVertex = g.VertexCount();
  frond.m_nSectionSize = 2;
  const float w = frond.m_fHalfWidth;
  const CVec base = SpinePosition(frond.m_vSpine[0]);
  for (int k = 0; k < blades; ++k) {
    const int bladeStart = g.VertexCount();
    std::vector<CVec> sides;
    for (int i = 0; i < n; ++i) {
      const SFrondSpinePoint& point = frond.m_vSpine[i];
      // The last point borrows the frame of the one before it, so the final segment keeps a single
      // side direction.
      const SFrondSpinePoint& source = frond.m_vSpine[i == n - 1 ? n - 2 : i];
      // Blades are spread over half a turn, since each reaches out to both sides of the spine:
      // three blades stand at 0, 60 and 120 degrees plus the frond's offset.
      const float theta =
          (static_cast<float>(k) * 180.0f / static_cast<float>(blades) + frond.m_fAngleOffset) / kFrondDegreesPerRadian;
      const CVec side = Row(source.m_afFrame, 1) * std::cos(theta) + Row(source.m_afFrame, 2) * std::sin(theta);
      sides.push_back(side);
      const CVec p = SpinePosition(point);
      // Normals point from the frond's base to the vertex's spine point. The first point would
      // give a zero vector, so it uses the second point.
      const CVec normal = ((i == 0 ? SpinePosition(frond.m_vSpine[1]) : p) - base).Normalized();
      CVec plus, minus;
      if (i == 0) {
        plus = p + side * w, minus = p - side * w;
      } else if (i == n - 1) {
        plus = p + sides[i - 1] * w, minus = p - sides[i - 1] * w;
      } else {
        // Inner points take the midpoint of the edges of the two adjoining segments, so the ribbon
        // bends without a gap.
        plus = ((p + sides[i - 1] * w) + (p + side * w)) * 0.5f;
        minus = ((p - sides[i - 1] * w) + (p - side * w)) * 0.5f;
      }
      const CVec cross = side.Cross(normal);
      // When side and normal are almost parallel their cross product has no dependable direction,
      // so the normal stands in.
      const CVec binormal = FrondLength(cross) < 0.1f ? normal : cross.Normalized();
      const float t = static_cast<float>(i) / static_cast<float>(n - 1);
      AddVertexAttributes(plus, 1.0f, t, frond.m_uTexture, normal, side, binormal, point);
      AddVertexAttributes(minus, 0.0f, t, frond.m_uTexture, normal, side, binormal, point);
    }
    // Texture coordinates along the blade follow the arc length of the first blade's edges.
    std::vector<float> plusSums(n, 0.0f), minusSums(n, 0.0f);
    for (int i = 1; i < n; ++i) {
      const int v = frond.m_nFirstVertex + 2 * i;
      plusSums[i] = plusSums[i - 1] + FrondLength(g.GetPosition(v) - g.GetPosition(v - 2));
      minusSums[i] = minusSums[i - 1] + FrondLength(g.GetPosition(v + 1) - g.GetPosition(v - 1));
    }
    const float plusTotal = plusSums[n - 1], minusTotal = minusSums[n - 1];
    // The end rows keep their 0 and 1. Inner rows are placed by distance: with edge lengths of 1
    // and 3 the middle row gets 0.25 * 0.999 instead of 0.5, so the texture isn't stretched on
    // uneven segments.
    for (int i = 1; i <= n - 2; ++i) {
      const int first = frond.m_nFirstVertex + 2 * i;
      g.m_nVertexCounter = static_cast<uint16_t>(bladeStart + 2 * i);
      g.SetTexCoord(g.GetTexCoord(first)[0], plusTotal > 0.0f ? plusSums[i] / plusTotal * 0.999f : 0.0f,
                    frond.m_uTexture);
      g.m_nVertexCounter = static_cast<uint16_t>(bladeStart + 2 * i + 1);
      g.SetTexCoord(g.GetTexCoord(first + 1)[0], minusTotal > 0.0f ? minusSums[i] / minusTotal * 0.999f : 0.0f,
                    frond.m_uTexture);
    }
    // Puts the counter back behind this blade's last vertex; otherwise the next blade would write
    // over it.
    g.m_nVertexCounter = static_cast<uint16_t>(bladeStart + 2 * n);
  }
}

// Produces the cross-section of a frond in its own plane, with 2 * m - 1 points running from one
// edge to the other. With m = 3 the sideways positions are -c, -c/2, 0, c/2 and c. Needs m of at
// least 2 because of the division by m - 1.
void CFrondEngine::BuildProfile(const SFrond& frond, std::vector<CVec>& points, std::vector<CVec>& normals) const {
  const float c = frond.m_fHalfWidth;
  const int m = m_nProfileSegments;
  // Subtracting the curve's value at the centre puts the middle point on the spine itself.
  const float b = c * m_cProfile.Sample(0.0f);
  points.clear();
  for (int j = 0; j < m; ++j) {
    const float d = 1.0f - static_cast<float>(j) / static_cast<float>(m - 1);
    points.emplace_back(0.0f, -d * c, c * m_cProfile.Sample(d) - b);
  }
  // Mirrors the first half, starting at m - 2 so that the centre point isn't doubled.
  for (int j = m - 2; j >= 0; --j) points.emplace_back(0.0f, -points[j][1], points[j][2]);
  const int q = static_cast<int>(points.size());
  auto slope = [&points](int from, int to) {
    return std::atan2(points[to][2] - points[from][2], points[to][1] - points[from][1]);
  };
  normals.clear();
  for (int j = 0; j < q; ++j) {
    float a;
    if (j == m - 1) a = kFrondPi / 2.0f;
    else if (j == 0) a = slope(0, 1) + kFrondPi / 2.0f;
    else if (j == q - 1) a = slope(j - 1, j) + kFrondPi / 4.0f;
    else a = (slope(j - 1, j) + slope(j, j + 1)) / 2.0f + kFrondPi / 2.0f;
    normals.emplace_back(0.0f, std::cos(a), std::sin(a));
  }
}

// Sweeps the cross-section along the spine. Vertex j of row i lies at m_nFirstVertex + i * q + j,
// and the second pass and ProfileStrips both depend on that layout.
void CFrondEngine::ProfileVertices(SFrond& frond) {
  CIndexedGeometry& g = *m_pGeometry;
  std::vector<CVec> points, normals;
  BuildProfile(frond, points, normals);
  const int q = static_cast<int>(points.size());
  const int n = static_cast<int>(frond.m_vSpine.size());
  frond.m_nSectionSize = q;
  frond.m_nFirstVertex = g.VertexCount();
  const float alpha = frond.m_fAngleOffset / kFrondDegreesPerRadian;
  const float ca = std::cos(alpha), sa = std::sin(alpha);
  for (int i = 0; i < n; ++i) {
    const SFrondSpinePoint& here = frond.m_vSpine[i];
    // Each row uses the mean of its own frame and the previous one, which softens bends. The first
    // row pairs with itself; the sums are halved later by the 0.5 factors.
    const SFrondSpinePoint& before = frond.m_vSpine[i == 0 ? 0 : i - 1];
    const CVec dir = Row(before.m_afFrame, 0) + Row(here.m_afFrame, 0);
    // Side and up are the second and third frame rows turned by the frond's angle offset.
    const CVec side = (Row(before.m_afFrame, 1) * ca + Row(before.m_afFrame, 2) * sa) +
                      (Row(here.m_afFrame, 1) * ca + Row(here.m_afFrame, 2) * sa);
    const CVec up = (Row(before.m_afFrame, 1) * -sa + Row(before.m_afFrame, 2) * ca) +
                    (Row(here.m_afFrame, 1) * -sa + Row(here.m_afFrame, 2) * ca);
    const CVec p = SpinePosition(here);
    for (int j = 0; j < q; ++j) {
      const CVec offset = (dir * points[j][0] + side * points[j][1] + up * points[j][2]) * 0.5f;
      const CVec tangent = offset.Normalized();
      const CVec normal = ((dir * normals[j][0] + side * normals[j][1] + up * normals[j][2]) * 0.5f).Normalized();
      const CVec binormal = normal.Cross(tangent).Normalized();
      AddVertexAttributes(p + offset, static_cast<float>(j) / static_cast<float>(q - 1),
                          static_cast<float>(i) / static_cast<float>(n - 1), frond.m_uTexture, normal, tangent,
                          binormal, here);
    }
  }
  // Respaces the texture by arc length for each column separately, as the columns differ in length
  // on a curved frond. This can only follow the first pass, since it measures finished positions.
  for (int j = 0; j < q; ++j) {
    std::vector<float> sums(n, 0.0f);
    for (int i = 1; i < n; ++i) {
      const int v = frond.m_nFirstVertex + i * q + j;
      sums[i] = sums[i - 1] + FrondLength(g.GetPosition(v) - g.GetPosition(v - q));
    }
    const float total = sums[n - 1];
    for (int i = 1; i < n; ++i) {
      const int v = frond.m_nFirstVertex + i * q + j;
      g.m_nVertexCounter = static_cast<uint16_t>(v);
      g.SetTexCoord(g.GetTexCoord(v)[0], total > 0.0f ? sums[i] / total * 0.999f : 0.0f, frond.m_uTexture);
    }
  }
  g.m_nVertexCounter = static_cast<uint16_t>(frond.m_nFirstVertex + n * q);
}

// Blades aren't thinned by level; only the number of fronds drops. With 5 spine points, blade 1
// covers the ten vertices from first + 10 to first + 19.
void CFrondEngine::BladeStrips(const SFrond& frond, int lod) const {
  const int n = static_cast<int>(frond.m_vSpine.size());
  for (int k = 0; k < m_nBlades; ++k) {
    std::vector<uint16_t> strip(2 * n);
    for (int t = 0; t < 2 * n; ++t) strip[t] = static_cast<uint16_t>(frond.m_nFirstVertex + 2 * k * n + t);
    m_pGeometry->AddStrip(lod, std::move(strip));
    m_pGeometry->AdvanceStripCount();
  }
}

// Draws one frond as a single strip over a grid that gets coarser with the level, picking from the
// rows and columns built for level 0.
void CFrondEngine::ProfileStrips(const SFrond& frond, int lod) const {
  const int n = static_cast<int>(frond.m_vSpine.size());
  const int q = frond.m_nSectionSize;
  const int levels = static_cast<int>(m_vLodLists.size());
  // Detail falls from 1 at level 0 to 0 at the last level.
  const float c = levels == 1 ? 1.0f : 1.0f - static_cast<float>(lod) / static_cast<float>(levels - 1);
  const int minRows = m_nMinLengthSegments + 1;
  const int h = 2 * m_nMinProfileSegments + 1;
  // Goes from all n rows down to the minimum. With n = 10, a minimum of 3 rows and c = 0.5 this is
  // 3.5 + 3 = 6.5, cut to 6. The cap at n matters when the minimum is greater than the rows that
  // exist.
  const int rows = std::min(n, static_cast<int>(static_cast<float>(n - minRows) * c + static_cast<float>(minRows)));
  const int columns = std::min(q, static_cast<int>(static_cast<float>(q - h) * c + static_cast<float>(h)));
  // Fewer than two rows or columns make no triangle.
  if (rows < 2 || columns < 2) return;
  const float rowStep = static_cast<float>(n) / static_cast<float>(rows - 1);
  const float columnStep = static_cast<float>(q) / static_cast<float>(columns - 1);
  std::vector<uint16_t> strip;
  strip.reserve(static_cast<size_t>(rows - 1) * (2 * columns + 1));
  const int v0 = frond.m_nFirstVertex;
  for (int r = 0; r <= rows - 2; ++r) {
    const int a = std::min(n - 1, static_cast<int>(static_cast<float>(r) * rowStep));
    int b = static_cast<int>(static_cast<float>(r + 1) * rowStep);
    // The last band is forced to end on the tip row, whatever the rounding. With 10 rows reduced
    // to 6 the step is 2, giving bands 0-2, 2-4, 4-6, 6-8 and 8-9.
    if (r == rows - 2 || b > n - 1) b = n - 1;
    for (int i = 0; i < columns; ++i) {
      // Odd bands run backwards, so each band starts at the column where the previous one ended
      // and the strip needs no long jump.
      const int k = (r % 2 == 0) ? i : columns - 1 - i;
      const int column = k == columns - 1 ? q - 1 : std::min(q - 1, static_cast<int>(static_cast<float>(k) * columnStep));
      strip.push_back(static_cast<uint16_t>(v0 + a * q + column));
      strip.push_back(static_cast<uint16_t>(v0 + a * q + column + (b - a) * q));
    }
    // Repeating the last index makes triangles without area between the bands. It also gives each
    // band an odd number of indices, which flips the winding and so cancels the reversed direction
    // of the next band.
    if (r < rows - 2) strip.push_back(strip.back());
  }
  m_pGeometry->AddStrip(lod, std::move(strip));
  m_pGeometry->AdvanceStripCount();
}

// Passes the same corner set to every vertex, using the vertex counter as the cursor; the loop
// leaves it at the vertex count again.
void CFrondEngine::ApplyTextureCoords(CIndexedGeometry& geometry, int textureIndex, const float corners[8],
                                      bool flip) const {
  float c[8];
  std::copy(corners, corners + 8, c);
  // Flipping negates the odd entries, the second value of each corner pair, in a local copy so the
  // caller's array stays as it was.
  if (flip)
    for (int i = 1; i < 8; i += 2) c[i] = -c[i];
  const int count = geometry.VertexCount();
  geometry.m_nVertexCounter = 0;
  for (int v = 0; v < count; ++v) {
    geometry.SetAtlasTexCoord(static_cast<uint8_t>(textureIndex), c);
    ++geometry.m_nVertexCounter;
  }
}
