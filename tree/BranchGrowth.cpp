/*
 * Grows a tree recursively: each branch gets a chain of cross sections, then child branches, or
 * leaves at the last level. GrowBranch samples the level's curves, steps along the path and hands
 * the sections either to the branch mesh or to the frond engine. Normals follow once the rings
 * exist, since they are taken from neighbouring positions. PlaceLeaf and CreateLeaf choose a leaf
 * map, test for space and fill in the leaf. Settings, counters and leaf cells live in one shared
 * context, and curve values draw on a shared random stream, so the order of calls is part of the
 * result.
 */
#include "tree/BranchGrowth.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "tree/FrondEngine.h"
#include "tree/IndexedGeometry.h"
#include "tree/LeafGeometry.h"
#include "tree/Lighting.h"
#include "tree/TreeRandom.h"

namespace {

constexpr float kDegreesPerRadian = 57.29578f;
constexpr float kTwoPi = 6.2831853f;
constexpr float kHalfPi = 1.5707963f;
constexpr float kPi = 3.1415927f;

CVec Lerp(const CVec& a, const CVec& b, float f) { return a + (b - a) * f; }
float FastLength(const CVec& v) { return FastSqrt(v.Dot(v)); }
float RandUnit() { return static_cast<float>(TreeRand()) / 32767.0f; }
float RandRange(float low, float high) { return RandUnit() * (high - low) + low; }

void StoreVec(float out[3], const CVec& v) { out[0] = v[0], out[1] = v[1], out[2] = v[2]; }

// Bends a frame towards the ground by the gravity of the level at this point of the path.
void GravityBend(CMat3& frame, float gravity, float profile) {
  const CVec down(0.0f, 0.0f, -1.0f);
  const CVec direction = frame.Row(0);
  const float theta = std::acos(std::clamp(direction.Dot(down), -1.0f, 1.0f)) * kDegreesPerRadian;
  const CVec axis = direction.Cross(down).Normalized();
  // theta is the angle from straight down. The last factor is 1 for a horizontal direction and
  // falls to 0 for a vertical one, where the axis has no length. Profile 0.5 gives no bend;
  // profile 0, gravity 0.5 and theta 90 give 45 degrees towards the ground, and profile 1 gives
  // the same away from it.
  const float bend =
      (profile - 0.5f) * 2.0f * -1.0f * gravity * theta * (1.0f - std::fabs(90.0f - theta) * 0.011111111f);
  frame = frame * MakeAxisAngle(axis, bend);
}

}  // namespace

SGrowthContext& GrowthContext() {
  static SGrowthContext context;
  return context;
}

// The rows are the images of the unit axes, so vectors are rows multiplied from the left: 90
// degrees about z gives a first row of (0, 1, 0). The axis must have unit length for the result to
// be a rotation.
CMat3 MakeAxisAngle(const CVec& axis, float degrees) {
  const float r = degrees / kDegreesPerRadian;
  const float s = std::sin(r), c = std::cos(r), d = 1.0f - c;
  const float x = axis[0], y = axis[1], z = axis[2];
  return CMat3{{{x * x * d + c, x * y * d + z * s, x * z * d - y * s},
                {x * y * d - z * s, y * y * d + c, y * z * d + x * s},
                {x * z * d + y * s, y * z * d - x * s, z * z * d + c}}};
}

// Multiplying on the left makes the axis relative to the frame's own rows, so a world direction
// has to be converted with TimesColumn first. GravityBend multiplies on the right and takes a
// world axis.
void RotateAxisAngle(CMat3& frame, float degrees, const CVec& axis) { frame = MakeAxisAngle(axis, degrees) * frame; }

// Turns the frame by b about its own third row, then by a about the turned second row. The new
// direction is cb * ca of the old first row plus sb * ca of the second minus sa of the third.
void RotateTwoAngles(CMat3& frame, float a, float b) {
  const float ra = a / kDegreesPerRadian, rb = b / kDegreesPerRadian;
  const float ca = std::cos(ra), sa = std::sin(ra), cb = std::cos(rb), sb = std::sin(rb);
  const CMat3 r{{{cb * ca, sb * ca, -sa}, {-sb, cb, 0.0f}, {cb * sa, sb * sa, ca}}};
  frame = r * frame;
}

void CBranchNode::GenerateFlares(const CBranchLevel& level) {
  const int m = level.m_nFlareCount;
  if (m == 0) return;
  const float base = RandUnit() * kTwoPi;
  if (m < 0) return;
  const float c = kTwoPi / static_cast<float>(m);
  const float spacing = level.m_fFlareSpacingVariance;
  for (int i = 0; i < m; ++i) {
    SFlare flare;
    // c is an equal share of the circle. A spacing of 1 puts the flares exactly c apart; at 0.5
    // with four flares, flare i lies between 45 * i and 90 * i degrees past the base.
    flare.m_fAngle = base + (RandUnit() * (c - c * spacing) + c * spacing) * static_cast<float>(i);
    if (flare.m_fAngle > kTwoPi) flare.m_fAngle -= kTwoPi;
    flare.m_fSpread = RandRange(level.m_fFlareSpread - level.m_fFlareSpreadVariance,
                                level.m_fFlareSpread + level.m_fFlareSpreadVariance) /
                      kDegreesPerRadian;
    flare.m_fAngularExponent = level.m_fFlareAngularExponent;
    flare.m_fLength = RandRange(level.m_fFlareLength - level.m_fFlareLengthVariance,
                                level.m_fFlareLength + level.m_fFlareLengthVariance);
    flare.m_fLengthExponent = level.m_fFlareLengthExponent;
    flare.m_fInfluence = RandRange(level.m_fFlareInfluence - level.m_fFlareInfluenceVariance,
                                   level.m_fFlareInfluence + level.m_fFlareInfluenceVariance);
    m_vFlares.push_back(flare);
  }
}

void CBranchNode::AddRingVertices(const SCrossSection& section, float t, CIndexedGeometry& geometry,
                                  const float scale[3], float windWeight, int windMatrix, float textureOffset) {
  const int n = m_nSides;
  const CVec side = section.m_cFrame.Row(1), up = section.m_cFrame.Row(2);
  const CVec centre = section.Position();
  float s = 0.0f;
  // The ring has n + 1 vertices: the last repeats the position of the first but carries the other
  // end of the texture, so the texture does not run backwards across the seam.
  for (int i = 0; i <= n; ++i) {
    geometry.SetTexCoord(t * scale[2] + s * scale[0], (t + textureOffset) * scale[1], 0xFFFF);
    const float phi = s * kTwoPi;
    const CVec radial = side * std::cos(phi) + up * std::sin(phi);
    const CVec tangent = side * std::cos(phi + kHalfPi) + up * std::sin(phi + kHalfPi);
    geometry.AddTangent(tangent);
    geometry.AddBinormal(tangent.Cross(radial));
    float flare = 1.0f;
    for (const SFlare& f : m_vFlares) {
      float p = phi, a = f.m_fAngle;
      // Takes the short way round the circle: phi 0.1 and a flare at 6.2 differ by 6.1, so phi
      // becomes 6.38 and the distance about 0.18.
      if (std::fabs(p - a) > kPi) {
        if (p < a) p += kTwoPi;
        else a += kTwoPi;
      }
      const float distance = std::fabs(p - a);
      // A flare acts only within its spread and below its length, which keeps the bases of both
      // powers positive. Halfway out and halfway up, with exponents 1 and influence 2, it adds 0.5
      // * 2 * 0.5 = 0.5 to the radius factor.
      if (distance < f.m_fSpread && f.m_fLength - t > 0.0f)
        flare += std::pow(1.0f - distance / f.m_fSpread, f.m_fAngularExponent) * f.m_fInfluence *
                 std::pow((f.m_fLength - t) / f.m_fLength, f.m_fLengthExponent);
    }
    const CVec p = centre + radial * (section.m_fRadius * flare);
    geometry.AddPosition(p[0], p[1], p[2]);
    if (geometry.HasWindData()) geometry.AddWindData(windWeight, windMatrix);
    ++geometry.m_nVertexCounter;
    s += 1.0f / static_cast<float>(n);
  }
}

void CBranchNode::AddRingNormals(CIndexedGeometry& geometry) const {
  const int n = m_nSides;
  const int rings = m_nCrossSectionCount;
  const int d = n + 1;
  const int last = geometry.VertexCount() - 1;
  auto at = [&](int v) { return geometry.GetPosition(std::clamp(v, 0, last)); };
  const CLightingInfo* lighting = GrowthContext().m_pLighting;
  for (int b = 0; b < rings; ++b) {
    const int r = m_nFirstVertex + b * d;
    for (int i = 0; i <= n; ++i) {
      // Vertices 0 and n share a position, so each skips its twin: with six sides both use
      // vertices 5 and 1 and get the same normal, leaving no visible edge at the seam.
      const CVec around = (at(r + (i == n ? 1 : i + 1)) - at(r + (i == 0 ? n - 1 : i - 1))).Normalized();
      // The first and last ring have no neighbour beyond them and use themselves as one end of the
      // difference.
      const int before = m_nFirstVertex + (b == 0 ? 0 : b - 1) * d + i;
      const int after = m_nFirstVertex + (b == rings - 1 ? rings - 1 : b + 1) * d + i;
      const CVec along = (at(after) - at(before)).Normalized();
      const CVec normal = around.Cross(along);
      if (lighting && lighting->m_nBranchMethod == 1) {
        const CVec colour = ComputeVertexColour(*lighting, MATERIAL_BRANCH, at(r), normal);
        geometry.AddColour(colour[0], colour[1], colour[2]);
      } else {
        geometry.AddNormal(normal);
      }
      ++geometry.m_nVertexCounter;
    }
  }
}

// Works from the first vertex number and the ring counts alone, so GrowBranch can call it before
// the vertices exist.
void CBranchNode::AddStrip(int lod, CIndexedGeometry& geometry) const {
  const int n = m_nSides;
  const int c = m_nCrossSectionCount;
  if (n < 2 || c < 2) return;
  const int v = m_nFirstVertex;
  std::vector<uint16_t> strip;
  strip.reserve(static_cast<size_t>(2 * (c - 1) * (n + 2)));
  for (int j = 0; j <= c - 2; ++j) {
    for (int k = 0; k <= n; ++k) {
      strip.push_back(static_cast<uint16_t>(v + (j + 1) * (n + 1) + k));
      strip.push_back(static_cast<uint16_t>(v + j * (n + 1) + k));
    }
    // Repeating the next ring's first vertex gives triangles without area that lead over to the
    // next pair of rings, and the even index count keeps the winding. Three sides and two rings
    // from vertex 0 give 4, 0, 5, 1, 6, 2, 7, 3, 4, 4.
    strip.push_back(static_cast<uint16_t>(v + (j + 1) * (n + 1)));
    strip.push_back(static_cast<uint16_t>(v + (j + 1) * (n + 1)));
  }
  geometry.AddStrip(lod, std::move(strip));
  geometry.AdvanceStripCount();
}

void CBranchNode::Collect(std::vector<const CBranchNode*>& list) const {
  list.push_back(this);
  for (const SChildLink& link : m_vChildren) link.m_pChild->Collect(list);
}

void CBranchNode::ComputeWeight() {
  m_fWeight = 0.0f;
  for (size_t j = 0; j + 1 < m_vCrossSections.size(); ++j) {
    const SCrossSection& a = m_vCrossSections[j];
    const SCrossSection& b = m_vCrossSections[j + 1];
    // Mean width times length is the side-view area of a tapered piece: radii 0.2 and 0.1 over
    // length 2 add 0.6.
    m_fWeight += (a.m_fRadius + b.m_fRadius) * FastLength(b.Position() - a.Position());
  }
}

// Distances must rise along the branch. With sections at 0, 1 and 3, a distance of 2 gives segment
// 1 and fraction 0.5. Fewer than two sections give 0 for both, and a piece of no length gives
// fraction 0.
void CBranchNode::FindCrossSection(float distance, int& segment, float& fraction) const {
  segment = 0;
  fraction = 0.0f;
  const int n = static_cast<int>(m_vCrossSections.size());
  if (n < 2) return;
  for (int h = 1; h < n; ++h) {
    if (m_vCrossSections[h].m_fDistance > distance) {
      segment = h - 1;
      break;
    }
  }
  const float width = m_vCrossSections[segment + 1].m_fDistance - m_vCrossSections[segment].m_fDistance;
  fraction = width != 0.0f ? (distance - m_vCrossSections[segment].m_fDistance) / width : 0.0f;
}

void RebuildLeafMapLists() {
  SGrowthContext& context = GrowthContext();
  context.m_vTipMaps.clear();
  context.m_vOrdinaryMaps.clear();
  if (!context.m_pLeafInfo) return;
  const auto& textures = context.m_pLeafInfo->m_vTextures;
  // Each texture owns two map numbers, 2i and 2i + 1. They are stored in a byte, so texture 127
  // with maps 254 and 255 is the last that fits.
  for (size_t i = 0; i < textures.size() && i < 128; ++i) {
    auto& list = textures[i].m_bTip ? context.m_vTipMaps : context.m_vOrdinaryMaps;
    list.push_back(static_cast<uint8_t>(2 * i));
    list.push_back(static_cast<uint8_t>(2 * i + 1));
  }
}

void GrowBranch(CBranchNode& node, int k, float treeSize, int level, const CVec& base, float param,
                const CMat3& parentFrame, const CVec& parentDirection, CIndexedGeometry& geometry, LeafList& leaves,
                float inherited, int windMatrix, float radiusLimit) {
  SGrowthContext& context = GrowthContext();
  if (!context.m_pLevels || level < 0 || level >= static_cast<int>(context.m_pLevels->size())) return;
  const std::vector<CBranchLevel>& levels = *context.m_pLevels;
  const CBranchLevel& v = levels[level];
  CFrondEngine* fronds = context.m_pFrondEngine;
  CRandom random;

  const bool frond = fronds && fronds->IsEnabled() && level >= fronds->GetFirstFrondLevel();
  // A branch at the wind level takes a new matrix number and passes it to whatever grows on it.
  // The unsigned sum wraps instead of overflowing.
  if (level == context.m_nWindLevel) {
    windMatrix = context.m_nWindMatrixCounter;
    context.m_nWindMatrixCounter = static_cast<int32_t>(static_cast<uint32_t>(windMatrix) + 1u);
  }
  if (level == 0) RebuildLeafMapLists();
  node.m_fParam = param;
  if (!frond) {
    node.m_nFirstVertex = geometry.VertexCount();
    node.GenerateFlares(v);
  }

  // A tabled curve takes a value from the random stream on each Sample call, so moving or removing
  // one of these lines changes what is grown after it.
  const float length = v.m_cLength.Sample(param) * treeSize;
  const float roll = random.Uniform(-180.0f, 180.0f);
  const float startAngle = v.m_cStartAngle.Sample(param);
  const float gravity = v.m_cGravity.Sample(param);
  float radius = v.m_cRadius.Sample(param) * treeSize;
  const float flexibility = v.m_cFlexibility.Sample(param);

  if (v.m_nSides < 0 || v.m_nSides > 65535) throw std::runtime_error("branch sides out of range");
  node.m_nSides = static_cast<uint16_t>(v.m_nSides);
  const float textureOffset = v.m_bRandomTextureOffset ? roll + 0.5f + param : 0.0f;
  float scale[3];
  scale[0] = v.m_bAroundAbsolute ? v.m_fRepeatAround : v.m_fRepeatAround * radius * kTwoPi;
  scale[1] = v.m_bAlongAbsolute ? v.m_fRepeatAlong : v.m_fRepeatAlong * length / treeSize;
  // k rises by 3 from one child to the next, so its parity, and with it the slant of the texture,
  // alternates.
  scale[2] = (k % 2 != 0) ? -v.m_fTextureOffset : v.m_fTextureOffset;

  float startRadius = v.m_cRadiusProfile.Sample(0.0f) * radius;
  // A child starts at no more than 85 percent of the parent's radius at that point: limit 1 turns
  // a start radius of 1.2 into 0.85. A limit of 0 means none.
  if (radiusLimit > 0.0f && radiusLimit * 0.85f < startRadius) startRadius = radius = radiusLimit * 0.85f;

  const int64_t count = static_cast<int64_t>(v.m_nSegments) + 1;
  // Without a segment there is no path: the node stays without sections, and no children or leaves
  // grow on it.
  if (count < 2) return;
  if (!frond) {
    // Checked before a vertex of this branch is added, because the strip stores its indices in 16
    // bits.
    const int64_t vertices = static_cast<int64_t>(geometry.VertexCount()) + count * (v.m_nSides + 1);
    if (vertices > SGrowthContext::kVertexBudget) throw std::runtime_error("branch vertices exceed 65536");
  } else if (count > 65536) {
    throw std::runtime_error("frond spine too long");
  }
  node.m_nCrossSectionCount = static_cast<int32_t>(count);
  node.m_vCrossSections.assign(static_cast<size_t>(count), SCrossSection());
  if (!frond) node.AddStrip(0, geometry);

  const int windLevel = context.m_nWindLevel;
  // Levels nearer the root than the wind level are fixed at 1. The wind level falls along its
  // length, with f = 1 and flexibility 0.5 from 1 at the base to 0.5 at the tip. Deeper levels
  // keep the one value handed down to them.
  auto weightAt = [&](float f, float t) {
    if (level > windLevel) return inherited;
    if (level == windLevel) return 1.0f - f * flexibility * t;
    return 1.0f;
  };

  SCrossSection& c0 = node.m_vCrossSections[0];
  c0.m_cFrame = parentFrame;
  StoreVec(c0.m_afPosition, base);
  {
    const float a = v.m_cAngleVariation.SampleVariation(0.0f);
    const float b = v.m_cAngleVariation.SampleVariation(0.0f);
    // RotateAxisAngle expects frame coordinates, hence the conversion. The roll goes first and
    // picks the side on which the branch leaves; the start angle then tilts it away from the
    // parent on that side.
    const CVec axis = parentFrame.TimesColumn(parentDirection);
    RotateAxisAngle(c0.m_cFrame, roll, axis);
    RotateTwoAngles(c0.m_cFrame, b + startAngle, a);
  }
  c0.m_fRadius = v.m_cRadiusProfile.Sample(0.0f) * radius;
  const float f0 = v.m_cFlexibilityProfile.Sample(0.0f);
  GravityBend(c0.m_cFrame, gravity, v.m_cGravityProfile.Sample(0.0f));
  StoreVec(c0.m_afDirection, c0.m_cFrame.Row(0));
  const float w0 = weightAt(f0, 0.0f);
  if (level <= windLevel) c0.m_fWindWeight = w0;
  if (frond) {
    fronds->StartFrond();
    fronds->AddSpinePoint(c0.Position(), c0.m_cFrame, w0, windMatrix);
  } else {
    node.AddRingVertices(c0, 0.0f, geometry, scale, w0, windMatrix, textureOffset);
  }
  c0.m_fDistance = 0.0f;

  for (int i = 1; i < count; ++i) {
    const SCrossSection& prev = node.m_vCrossSections[i - 1];
    SCrossSection& ci = node.m_vCrossSections[i];
    // An exponent above 1 crowds the sections near the base: with four segments and exponent 2,
    // section 2 lies at 0.25 instead of 0.5.
    const float t = std::pow(static_cast<float>(i) / static_cast<float>(count - 1), v.m_fSegmentExponent);
    const float segment = t * length - prev.m_fDistance;
    ci.m_fRadius = v.m_cRadiusProfile.Sample(t) * radius;
    const float f = v.m_cFlexibilityProfile.Sample(t);
    ci.m_cFrame = prev.m_cFrame;
    GravityBend(ci.m_cFrame, gravity, v.m_cGravityProfile.Sample(t));
    const float a = v.m_cAngleVariation.SampleVariation(t);
    const float b = v.m_cAngleVariation.SampleVariation(t);
    RotateTwoAngles(ci.m_cFrame, b, a);
    StoreVec(ci.m_afDirection, ci.m_cFrame.Row(0));
    // The step runs along the previous section's direction, so this section's own rotation first
    // shows in the position of the next one.
    StoreVec(ci.m_afPosition, prev.Position() + prev.Direction() * segment);
    const float w = weightAt(f, t);
    if (level <= windLevel) ci.m_fWindWeight = w;
    if (frond) fronds->AddSpinePoint(ci.Position(), ci.m_cFrame, w, windMatrix);
    else node.AddRingVertices(ci, t, geometry, scale, w, windMatrix, textureOffset);
    ci.m_fDistance = prev.m_fDistance + segment;
  }

  if (frond) {
    fronds->FinishFrond(startRadius);
  } else {
    // The counter has run to the end of the branch; setting it back to the first vertex lets the
    // normal pass go through the same vertices again.
    geometry.m_nVertexCounter = static_cast<uint16_t>(node.m_nFirstVertex);
    node.AddRingNormals(geometry);
  }

  const int next = level + 1;
  if (next < static_cast<int>(levels.size())) {
    const bool branching = next < static_cast<int>(levels.size()) - 1;
    if (branching || context.m_bDeriveLeaves) {
      // A tree size of 0 or less, or a count past any vertex budget, gives no children.
      const float wanted = treeSize > 0.0f ? v.m_fFrequency / treeSize * length : 0.0f;
      // Frequency 10, tree size 20 and length 8 give 10 / 20 * 8 = 4 children; a fraction is cut
      // off.
      const int children = std::isfinite(wanted) ? static_cast<int>(std::clamp(wanted, 0.0f, 65536.0f)) : 0;
      const float first = v.m_fFirstChild, last = v.m_fLastChild;
      for (int j = 0; j < children; ++j) {
        // The count runs over the whole context, not per branch, so it also stops a tree whose
        // levels are modest singly but multiply to a huge total.
        if (++context.m_nGrowthSteps > SGrowthContext::kGrowthStepBudget)
          throw std::runtime_error("tree grows too many branches and leaves");
        float low = first, high = last;
        if (branching) {
          k = static_cast<int>(static_cast<uint32_t>(k) + 3u);
          random.Reseed(k);
          // The first child goes near the far end of the range: with a range of 0.2 to 1 it lands
          // between 0.88 and 0.96.
          if (j == 0) low = first + 0.85f * (last - first), high = first + 0.95f * (last - first);
        }
        const float u = random.Uniform(low, high);
        int h;
        float f;
        node.FindCrossSection(u * length, h, f);
        const SCrossSection& ch = node.m_vCrossSections[h];
        const SCrossSection& cn = node.m_vCrossSections[h + 1];
        const float childWeight = level == windLevel ? ch.m_fWindWeight + (cn.m_fWindWeight - ch.m_fWindWeight) * f
                                                     : inherited;
        if (branching) {
          // Seeding again with the same k and dropping one value brings the generator to a state
          // that depends on k alone.
          random.Reseed(k);
          random.Uniform(0.0f, 100.0f);
        }
        const CVec position = Lerp(ch.Position(), cn.Position(), f);
        const float childParam = last != first ? (u - first) / (last - first) : 0.0f;
        if (branching) {
          const float limit = ch.m_fRadius + (cn.m_fRadius - ch.m_fRadius) * f;
          auto child = std::make_unique<CBranchNode>();
          // Set before growing, because leaves placed deeper down climb these parent links.
          child->m_pParent = &node;
          GrowBranch(*child, k, treeSize, next, position, childParam, ch.m_cFrame, ch.Direction(), geometry, leaves,
                     childWeight, windMatrix, limit);
          // A child grown as a frond has handed its spine to the engine and is freed at the end of
          // this block; its leaves are already in the list and keep no pointer to it.
          if (!(fronds && fronds->IsEnabled() && next >= fronds->GetFirstFrondLevel()))
            node.m_vChildren.push_back(SChildLink{h, f, std::move(child)});
        } else {
          PlaceLeaf(node, treeSize, levels[next], position, childParam, ch.m_cFrame, ch, leaves, childWeight,
                    windMatrix);
        }
      }
    }
    // Collision mode 1 compares the leaves of one branch only, so the list must be empty for the
    // next branch.
    if (!branching) context.m_vBranchLeaves.clear();
  }
  node.ComputeWeight();
}

void PlaceLeaf(const CBranchNode& node, float treeSize, const CBranchLevel& level, const CVec& attachment,
               float param, const CMat3& sectionFrame, const SCrossSection& section, LeafList& leaves,
               float windWeight, int windMatrix) {
  CRandom random;
  const float sampled = level.m_cLength.Sample(param) * treeSize;
  const float offset = level.m_nSegments != 0 ? sampled / static_cast<float>(level.m_nSegments) : sampled;
  const float roll = random.Uniform(-180.0f, 180.0f);
  CMat3 frame = sectionFrame;
  const CVec axis = frame.TimesColumn(section.Direction());
  RotateAxisAngle(frame, roll, axis);
  const float c60 = std::cos(60.0f / kDegreesPerRadian), s60 = std::sin(60.0f / kDegreesPerRadian);
  const CMat3 q{{{c60, 0.0f, -s60}, {0.0f, 1.0f, 0.0f}, {s60, 0.0f, c60}}};
  frame = q * frame;
  CVec growth = frame.Row(0);
  const CVec position = attachment + growth * offset;
  // With a zero offset this vector has no length, which CreateLeaf checks before it blends growth
  // into the normal.
  growth = (position - attachment).Normalized();
  CVec outward = growth;
  if (!node.m_vCrossSections.empty()) {
    const CBranchNode* ancestor = &node;
    const int depth = GrowthContext().m_pLeafInfo ? GrowthContext().m_pLeafInfo->m_nParentDepth : 0;
    // Climbing m_nParentDepth links picks the branch whose base the leaf points away from; if the
    // chain ends sooner, the leaf's own branch serves.
    for (int i = 0; i < depth && ancestor; ++i) ancestor = ancestor->m_pParent;
    if (!ancestor || ancestor->m_vCrossSections.empty()) ancestor = &node;
    outward = (position - ancestor->m_vCrossSections[0].Position()).Normalized();
  }
  CreateLeaf(&node, position, param, growth, outward, windWeight, windMatrix, leaves);
}

bool UseTipLeaf(const CBranchNode* node, float param) {
  SGrowthContext& context = GrowthContext();
  const CLeafInfo& info = *context.m_pLeafInfo;
  if (context.m_vTipMaps.empty()) return false;
  // At depth 0 the branch's place on its parent decides; otherwise, or without a node, the leaf's
  // own place does.
  const float v = (info.m_nParentDepth != 0 || !node) ? param : node->m_fParam;
  if (!(v > info.m_fTipThreshold)) return false;
  CRandom random;
  return info.m_fTipProbability >= random.Uniform(0.0f, 1.0f);
}

namespace {

float CollisionHalfSize(const CLeafInfo& info, const CLeafTexture& t) {
  return std::max(t.m_afSize[0], t.m_afSize[1]) * info.m_fReductionFactor;
}

// A box test with the candidate's half size alone; the size of the leaf already there does not
// count.
bool Inside(const CBillboardLeaf& leaf, const CVec& p, float h) {
  return std::fabs(leaf.m_afPosition[0] - p[0]) < h && std::fabs(leaf.m_afPosition[1] - p[1]) < h &&
         std::fabs(leaf.m_afPosition[2] - p[2]) < h;
}

int64_t CellIndex(float v, float cell) {
  const float c = std::floor(v / cell);
  // The test is negated so that NaN ends here too, since converting NaN or a float beyond the
  // integer's range is undefined.
  if (!(c > -1e9f)) return -1000000000;
  if (!(c < 1e9f)) return 1000000000;
  return static_cast<int64_t>(c);
}

}  // namespace

uint64_t CellKey(const CVec& p, float cell, int dx, int dy, int dz) {
  // Each axis keeps 21 bits, so cells 2097152 apart share a key. This only adds candidates, as the
  // searches compare the real positions afterwards.
  const uint64_t x = static_cast<uint64_t>(CellIndex(p[0], cell) + dx) & 0x1FFFFF;
  const uint64_t y = static_cast<uint64_t>(CellIndex(p[1], cell) + dy) & 0x1FFFFF;
  const uint64_t z = static_cast<uint64_t>(CellIndex(p[2], cell) + dz) & 0x1FFFFF;
  return x | (y << 21) | (z << 42);
}

void ResetLeafCells() {
  SGrowthContext& context = GrowthContext();
  // The cells borrow their leaf pointers, so they must be emptied before a search once those
  // leaves have been deleted.
  context.m_mLeafCells.clear();
  context.m_fLeafCell = 0.0f;
  if (!context.m_pLeafInfo) return;
  // The edge is the largest half size of the textures, so a blocking leaf lies at most one cell
  // away on each axis. An edge of 0 switches the cells off, and the tree-wide test falls back to
  // the plain list.
  for (const CLeafTexture& t : context.m_pLeafInfo->m_vTextures)
    context.m_fLeafCell = std::max(context.m_fLeafCell, CollisionHalfSize(*context.m_pLeafInfo, t));
  if (!std::isfinite(context.m_fLeafCell)) context.m_fLeafCell = 0.0f;
}

bool IsLeafSpaceFree(const CVec& position, int leafMap, const LeafList& leaves) {
  const CLeafInfo& info = *GrowthContext().m_pLeafInfo;
  const size_t texture = static_cast<size_t>(leafMap) / 2u;
  if (texture >= info.m_vTextures.size()) return false;
  const float h = CollisionHalfSize(info, info.m_vTextures[texture]);
  if (!(h > 0.0f)) return true;
  for (const CBillboardLeaf* leaf : leaves)
    if (Inside(*leaf, position, h)) return false;
  return true;
}

namespace {

// The same test against every leaf of the tree, through the cells.
bool IsTreeSpaceFree(const CVec& position, int leafMap, const LeafList& leaves) {
  SGrowthContext& context = GrowthContext();
  const float cell = context.m_fLeafCell;
  if (!(cell > 0.0f)) return IsLeafSpaceFree(position, leafMap, leaves);
  const CLeafInfo& info = *context.m_pLeafInfo;
  const size_t texture = static_cast<size_t>(leafMap) / 2u;
  if (texture >= info.m_vTextures.size()) return false;
  const float h = CollisionHalfSize(info, info.m_vTextures[texture]);
  if (!(h > 0.0f)) return true;
  for (int dx = -1; dx <= 1; ++dx)
    for (int dy = -1; dy <= 1; ++dy)
      for (int dz = -1; dz <= 1; ++dz) {
        const auto found = context.m_mLeafCells.find(CellKey(position, cell, dx, dy, dz));
        if (found == context.m_mLeafCells.end()) continue;
        for (const CBillboardLeaf* leaf : found->second)
          if (Inside(*leaf, position, h)) return false;
      }
  return true;
}

}  // namespace

bool CreateLeaf(const CBranchNode* node, const CVec& position, float param, const CVec& growth,
                const CVec& outward, float windWeight, int windMatrix, LeafList& leaves) {
  SGrowthContext& context = GrowthContext();
  if (!context.m_pLeafInfo || leaves.size() >= SGrowthContext::kLeafBudget) return false;
  const CLeafInfo& info = *context.m_pLeafInfo;
  CRandom random;
  int map;
  if (UseTipLeaf(node, param)) {
    const auto& tips = context.m_vTipMaps;
    map = tips.size() == 1 ? tips[0] : tips[static_cast<int>(random.Uniform(0.0f, 100000.0f)) % tips.size()];
  } else {
    const auto& maps = context.m_vOrdinaryMaps;
    if (maps.empty()) return false;
    map = maps.size() == 1 ? maps[0] : maps[static_cast<int>(random.Uniform(0.0f, 1000000.0f)) % maps.size()];
  }
  if (info.m_vTextures.empty()) return false;
  // The map is drawn first because its texture sets the size of the box, so a rejected leaf may
  // already have used random values.
  if (info.m_nCollisionMode == 1 && !IsLeafSpaceFree(position, map, context.m_vBranchLeaves)) return false;
  if (info.m_nCollisionMode == 2 && !IsTreeSpaceFree(position, map, leaves)) return false;

  float x = param;
  float shade = 1.0f;
  if (info.m_bDimming) {
    const CBranchNode* n = node;
    // Multiplies the places along the path, so x nears 1 only when each of them does: a leaf at
    // 0.5 on a branch at 0.8 gives 0.4 with depth 1.
    for (int i = 0; i < info.m_nParentDepth && n; ++i, n = n->m_pParent) x *= n->m_fParam;
    // Runs from 1 - m_fDimmingAmount at x = 0 up to 1 at x = 1; amount 0.6 and x = 0.5 give 0.4 *
    // 0.5 + 0.5 = 0.7.
    shade = (1.0f - info.m_fDimmingAmount) * (1.0f - x) + x;
  }
  auto* leaf = new CBillboardLeaf();
  leaf->SetPosition(position);
  leaf->m_uShade = static_cast<uint8_t>((shade > 0.0f ? std::min(shade, 1.0f) : 0.0f) * 255.0f);
  const int groups = std::max(1, info.m_nRockingGroups);
  leaf->m_nRockingGroup = static_cast<int>(random.Uniform(0.0f, 10000.0f)) % groups;
  leaf->m_fWindWeight = windWeight;
  leaf->m_nWindMatrix = windMatrix;
  leaf->m_uLeafMap = static_cast<uint8_t>(map);
  // This list holds the leaf for its owner; the branch list and the cells below only borrow the
  // pointer.
  leaves.push_back(leaf);
  if (info.m_nCollisionMode == 1) context.m_vBranchLeaves.push_back(leaf);
  if (context.m_fLeafCell > 0.0f) context.m_mLeafCells[CellKey(position, context.m_fLeafCell)].push_back(leaf);

  const CLeafTexture& texture = info.m_vTextures[map / 2];
  CVec normal = outward;
  // m_fColourVariance also serves as the blend factor: 0 keeps outward and 1 gives growth.
  if (FastLength(growth) >= 0.0001f) normal = outward + (growth - outward) * texture.m_fColourVariance;
  normal.Normalize();
  float v = -1.0f;
  const bool dynamicLeaves = !context.m_pLighting || context.m_pLighting->m_nLeafMethod == 0;
  if (info.m_bDimming && dynamicLeaves) {
    // Tips the normal downwards, more so the further x is from 1: x = 0.5 and amount 0.6 give
    // -0.6.
    v = -(1.0f - x) * info.m_fDimmingAmount * 2.0f;
    normal[2] += v;
    normal.Normalize();
  }
  // At the very tip of a dimmed branch v is 0; the tangent then stays zero, as does the binormal.
  const CVec tangent = CVec(v * normal[1], -v * normal[0], 0.0f).Normalized();
  const CVec binormal = tangent.Cross(normal).Normalized();
  StoreVec(leaf->m_afNormal, normal);
  StoreVec(leaf->m_afTangent, tangent);
  StoreVec(leaf->m_afBinormal, binormal);
  const float w = random.Uniform(-texture.m_fColourVariance, texture.m_fColourVariance);
  // The same w goes to all three channels. m_uShade must be set by now, since SetColour multiplies
  // by it.
  leaf->SetColour(CVec(texture.m_afColour[0] + w, texture.m_afColour[1] + w, texture.m_afColour[2] + w), true);
  return true;
}
