/*
 * Builds complete tree descriptions in memory, which the header's inline helpers turn into tree
 * file bytes for the tests. Each description starts from default records, fills one level record
 * after another from the trunk outwards, and writes its curves as spline text. Deeper levels often
 * begin as a copy of the level before, so a value set on the trunk reaches the branches unless it
 * is replaced there. The two forest trees take a finished sample and change its size, lighting and
 * texture coordinates. The engine tests check many of these numbers directly, so a change here can
 * break them.
 */
#include "tree/tests/SampleTrees.h"

#include <cmath>
#include <cstdio>

// The last point has no successor, so it looks back and flips the sign, which keeps its tangent
// pointing forwards. For {0, 1}, {1, 0.4} the first tangent is (1, -0.6); the last starts as (-1,
// 0.6) and is turned into (1, -0.6) too. An empty list gives a count of 0 and no points.
std::string CurveText(float minimum, float maximum, float variance, const std::vector<std::pair<float, float>>& points) {
  // The buffer holds the header or one point at a time, so the number of points is not bound by
  // its size.
  char buffer[128];
  std::snprintf(buffer, sizeof(buffer), "BezierSpline %g %g %g { %zu", minimum, maximum, variance, points.size());
  std::string text = buffer;
  for (size_t i = 0; i < points.size(); ++i) {
    const auto& p = points[i];
    // A single point is paired with itself: the index steps back by 0 instead of 1, which keeps it
    // from going below zero.
    const auto& q = i + 1 < points.size() ? points[i + 1] : points[i - (points.size() > 1 ? 1 : 0)];
    float tx = q.first - p.first, ty = q.second - p.second;
    if (i + 1 == points.size()) tx = -tx, ty = -ty;
    // A lone point, or two equal neighbours, would give a tangent without direction; it becomes
    // (1, 0).
    if (tx == 0.0f && ty == 0.0f) tx = 1.0f;
    std::snprintf(buffer, sizeof(buffer), " %g %g %g %g %g", p.first, p.second, tx, ty, 0.25f);
    text += buffer;
  }
  return text + " }";
}

std::string FlatCurve(float minimum, float maximum, float variance, float height) {
  // Two points at one height give the tangent (1, 0) at both ends.
  return CurveText(minimum, maximum, variance, {{0.0f, height}, {1.0f, height}});
}

namespace {

using S = SptBranchLevelText;

CLeafTexture Leaf(const char* name, float r, float g, float b, float relative, bool tip = false) {
  CLeafTexture t;
  t.m_strTexture = name;
  t.m_afColour[0] = r, t.m_afColour[1] = g, t.m_afColour[2] = b;
  t.m_afRelativeSize[0] = t.m_afRelativeSize[1] = relative;
  t.m_bTip = tip;
  return t;
}

// Cuts the unit square into equal upright strips, one per image, with eight floats for the four
// corners of each. For a count of 3 the second image runs from u = 1/3 to 2/3, and the whole list
// has 24 floats. A count of 0 gives an empty list without dividing.
std::vector<float> UnitCorners(int count) {
  std::vector<float> coords;
  for (int i = 0; i < count; ++i) {
    const float u0 = static_cast<float>(i) / static_cast<float>(count), u1 = static_cast<float>(i + 1) / count;
    coords.insert(coords.end(), {u1, 1.0f, u0, 1.0f, u0, 0.0f, u1, 0.0f});
  }
  return coords;
}

}  // namespace

SptTreeText BroadleafTreeText() {
  SptTreeText t;
  // The path mixes both slashes and holds a space, so loading this tree also exercises the
  // handling of such names.
  t.m_strBranchTexture = "d:/drel work/tree/bark\\oak_bark.dds";
  t.m_fSize = 60.0f;
  t.m_fSizeVariance = 4.0f;
  t.m_nSeedRule = 4711;

  S trunk;
  trunk.m_astrSplines[S::ANGLE_VARIATION] = FlatCurve(0, 1, 4);
  trunk.m_astrSplines[S::GRAVITY] = FlatCurve(0, 0.1f, 0);
  trunk.m_astrSplines[S::FLEXIBILITY] = FlatCurve(0, 0.3f, 0);
  trunk.m_astrSplines[S::FLEXIBILITY_PROFILE] = CurveText(0, 1, 0, {{0, 0}, {1, 1}});
  trunk.m_astrSplines[S::LENGTH] = FlatCurve(0, 1, 0);
  trunk.m_astrSplines[S::RADIUS] = FlatCurve(0, 0.05f, 0);
  trunk.m_astrSplines[S::RADIUS_PROFILE] = CurveText(0, 1, 0, {{0, 1}, {0.5f, 0.7f}, {1, 0.3f}});
  trunk.m_astrSplines[S::START_ANGLE] = FlatCurve(-90, -90, 0);
  trunk.m_astrSplines[S::GRAVITY_PROFILE] = FlatCurve(0, 1, 0, 0.5f);
  trunk.m_nSides = 8;
  trunk.m_nSegments = 6;
  trunk.m_fFirstChild = 0.4f;
  trunk.m_fFrequency = 8.0f;
  trunk.m_nFlareCount = 3;
  trunk.m_fFlareInfluence = 0.4f;
  trunk.m_fFlareInfluenceVariance = 0.1f;

  // The copy must come after the trunk is filled. Angle variation, both flexibility curves and the
  // radius profile are carried over unchanged; the curves below replace the rest.
  S branch = trunk;
  branch.m_astrSplines[S::LENGTH] = CurveText(0, 0.5f, 0.05f, {{0, 1}, {1, 0.4f}});
  branch.m_astrSplines[S::RADIUS] = FlatCurve(0, 0.02f, 0);
  branch.m_astrSplines[S::START_ANGLE] = FlatCurve(40, 70, 5);
  branch.m_astrSplines[S::GRAVITY] = FlatCurve(0, 0.2f, 0);
  branch.m_astrSplines[S::GRAVITY_PROFILE] = CurveText(0, 1, 0, {{0, 0.5f}, {1, 1}});
  branch.m_nSides = 5;
  branch.m_nSegments = 4;
  branch.m_fFirstChild = 0.2f;
  branch.m_fFrequency = 15.0f;
  // The copied flare count of 3 has to be cleared, or the branches would ask for flares as the
  // trunk does.
  branch.m_nFlareCount = 0;
  branch.m_bRandomTextureOffset = true;
  branch.m_fTextureOffset = 0.25f;

  // Starts from the branch, so its gravity curves, texture offset settings and zero flare count
  // hold for the twigs too.
  S twig = branch;
  twig.m_astrSplines[S::LENGTH] = FlatCurve(0, 0.15f, 0.02f);
  twig.m_astrSplines[S::RADIUS] = FlatCurve(0, 0.006f, 0);
  twig.m_astrSplines[S::START_ANGLE] = FlatCurve(30, 60, 10);
  twig.m_nSides = 3;
  twig.m_nSegments = 2;
  twig.m_fFirstChild = 0.1f;
  twig.m_fFrequency = 40.0f;

  // A fresh record rather than a copy, so no trunk or branch curve reaches the leaf level, which
  // comes last in the list.
  S leaves;
  leaves.m_astrSplines[S::LENGTH] = FlatCurve(0, 0.02f, 0);
  leaves.m_nSegments = 1;
  t.m_vLevels = {trunk, branch, twig, leaves};

  // The three names use a forward slash, a backslash and no directory. The engine test expects the
  // second to come back as plain oak_leaf_b.dds.
  t.m_vLeafTextures = {Leaf("leaves/oak_leaf_a.dds", 0.35f, 0.55f, 0.2f, 0.08f),
                       Leaf("leaves\\oak_leaf_b.dds", 0.4f, 0.6f, 0.25f, 0.07f),
                       Leaf("oak_blossom.dds", 0.9f, 0.85f, 0.7f, 0.05f, true)};
  t.m_fTipProbability = 0.3f;
  t.m_fReductionFactor = 0.2f;

  CLightingInfo lighting;
  lighting.m_nBranchMethod = 1;
  lighting.m_nLeafMethod = 1;
  lighting.m_nStaticStyle = 3;
  lighting.m_nFrondMethod = 1;
  t.m_cLighting = lighting;
  // The record has to be present before its members can be set through the arrow.
  t.m_cLod = SptLodText();
  t.m_cLod->m_nBranchLods = 3;
  t.m_cLod->m_nLeafLods = 3;
  t.m_cLod->m_fBranchRandom = 0.2f;

  CTextureCoordTable coords;
  // One strip for each of the three leaf textures; the four billboard images let the test turn the
  // camera around the tree.
  coords.m_vLeafCoords = UnitCorners(3);
  coords.m_vBillboardCoords = UnitCorners(4);
  coords.m_strComposite = "composite/oak_composite.dds";
  coords.m_bHorizontalBillboard = true;
  coords.m_b360Billboards = true;
  t.m_cTexCoords = coords;
  t.m_bSecondTexCoordForm = true;
  t.m_nWindLevel = 1;
  CCollisionObject sphere, cylinder, box;
  // The sphere keeps the default type. The order of the three objects matters: the engine test
  // reads index 1 and expects the cylinder with 30 as its second dimension.
  sphere.m_afPosition[2] = 40.0f, sphere.m_afDimensions[0] = 15.0f;
  cylinder.m_nType = 1, cylinder.m_afDimensions[0] = 3.0f, cylinder.m_afDimensions[1] = 30.0f;
  box.m_nType = 2, box.m_afPosition[0] = 1.0f, box.m_afDimensions[0] = box.m_afDimensions[1] = box.m_afDimensions[2] = 2.0f;
  t.m_vCollision = std::vector<CCollisionObject>{sphere, cylinder, box};
  t.m_bTextureControls = true;
  t.m_bFlares = true;
  t.m_nFlareSeed = 444;
  CSelfShadowProjection shadow;
  shadow.m_afAxis1[0] = 1.0f;
  shadow.m_afAxis2[1] = 1.0f;
  shadow.m_afThird[2] = 1.0f;
  shadow.m_strTexture = "shadows/oak_shadow.dds";
  t.m_cSelfShadow = shadow;
  t.m_strUserText = "broadleaf sample";
  return t;
}

// Has no twig level and sets no texture coordinates. The engine test relies on the latter: without
// billboard images this tree's branches stay at the base alpha however far away it is.
SptTreeText ConiferTreeText() {
  SptTreeText t;
  t.m_strBranchTexture = "pine_bark.dds";
  t.m_fSize = 80.0f;
  t.m_nSeedRule = 1200;

  S trunk;
  trunk.m_astrSplines[S::LENGTH] = FlatCurve(0, 1, 0);
  trunk.m_astrSplines[S::RADIUS] = FlatCurve(0, 0.03f, 0);
  trunk.m_astrSplines[S::START_ANGLE] = FlatCurve(-90, -90, 0);
  trunk.m_astrSplines[S::RADIUS_PROFILE] = CurveText(0, 1, 0, {{0, 1}, {1, 0.05f}});
  trunk.m_astrSplines[S::ANGLE_VARIATION] = FlatCurve(0, 1, 1);
  trunk.m_astrSplines[S::FLEXIBILITY_PROFILE] = FlatCurve(0, 1, 0, 0);
  trunk.m_astrSplines[S::GRAVITY_PROFILE] = FlatCurve(0, 1, 0, 0.5f);
  trunk.m_nSides = 6;
  trunk.m_nSegments = 8;
  trunk.m_fFirstChild = 0.15f;
  trunk.m_fFrequency = 24.0f;

  // Keeps the trunk's angle variation, radius profile and flat zero flexibility profile. Gravity
  // is added here, as the trunk sets no such curve itself.
  S branch = trunk;
  branch.m_astrSplines[S::LENGTH] = CurveText(0, 0.35f, 0.02f, {{0, 1}, {1, 0.15f}});
  branch.m_astrSplines[S::RADIUS] = FlatCurve(0, 0.008f, 0);
  branch.m_astrSplines[S::START_ANGLE] = FlatCurve(80, 100, 4);
  branch.m_astrSplines[S::GRAVITY] = FlatCurve(0, 0.4f, 0);
  branch.m_astrSplines[S::GRAVITY_PROFILE] = CurveText(0, 1, 0, {{0, 0.5f}, {1, 0.9f}});
  branch.m_nSides = 4;
  branch.m_nSegments = 3;
  branch.m_fFirstChild = 0.2f;
  branch.m_fFrequency = 50.0f;

  S needles;
  needles.m_astrSplines[S::LENGTH] = FlatCurve(0, 0.01f, 0);
  needles.m_nSegments = 1;
  t.m_vLevels = {trunk, branch, needles};
  t.m_vLeafTextures = {Leaf("needles.dds", 0.15f, 0.35f, 0.15f, 0.06f)};
  t.m_nCollisionMode = 1;
  t.m_cLod = SptLodText();
  t.m_cLod->m_nMode = 2;
  t.m_cWind.m_fStrength = 0.4f;
  return t;
}

SptTreeText PalmTreeText() {
  SptTreeText t;
  t.m_strBranchTexture = "palm_bark.dds";
  t.m_fSize = 50.0f;
  t.m_nSeedRule = 99;

  S trunk;
  trunk.m_astrSplines[S::LENGTH] = FlatCurve(0, 1, 0);
  trunk.m_astrSplines[S::RADIUS] = FlatCurve(0, 0.03f, 0);
  trunk.m_astrSplines[S::RADIUS_PROFILE] = CurveText(0, 1, 0, {{0, 1}, {1, 0.7f}});
  trunk.m_astrSplines[S::START_ANGLE] = FlatCurve(-88, -88, 0);
  trunk.m_astrSplines[S::GRAVITY] = FlatCurve(0, 0.05f, 0);
  trunk.m_astrSplines[S::GRAVITY_PROFILE] = CurveText(0, 1, 0, {{0, 0.5f}, {1, 1}});
  trunk.m_astrSplines[S::ANGLE_VARIATION] = FlatCurve(0, 1, 2);
  trunk.m_astrSplines[S::FLEXIBILITY_PROFILE] = FlatCurve(0, 1, 0, 0);
  trunk.m_nSides = 10;
  trunk.m_nSegments = 5;
  // Children start at 0.92 of the trunk and end at its tip, which gathers the fronds into a crown.
  trunk.m_fFirstChild = 0.92f;
  trunk.m_fLastChild = 1.0f;
  trunk.m_fFrequency = 12.0f;

  S frond = trunk;
  frond.m_astrSplines[S::LENGTH] = FlatCurve(0, 0.4f, 0.03f);
  frond.m_astrSplines[S::START_ANGLE] = FlatCurve(60, 110, 10);
  frond.m_astrSplines[S::GRAVITY] = FlatCurve(0, 0.6f, 0);
  frond.m_astrSplines[S::RADIUS] = FlatCurve(0, 0.01f, 0);
  frond.m_nSides = 2;
  frond.m_nSegments = 6;
  // The copy brought the trunk's frequency of 12 along; zero replaces it, so the fronds do not ask
  // for children of their own.
  frond.m_fFrequency = 0.0f;

  S leaves;
  leaves.m_nSegments = 1;
  t.m_vLevels = {trunk, frond, leaves};

  SptFrondText fronds;
  fronds.m_bEnabled = true;
  // Counted from zero, index 1 in the level list is the frond level.
  fronds.m_nFirstLevel = 1;
  fronds.m_nType = 1;
  fronds.m_nProfileSegments = 4;
  // The engine test asks for frond level 1 by number, so there must be at least two levels.
  fronds.m_nLodLevels = 3;
  fronds.m_fLastLodFraction = 0.3f;
  SFrondTexture texture;
  texture.m_strTexture = "fronds/palm_frond.dds";
  texture.m_fSizeFactor = 0.4f;
  texture.m_fMinAngleOffset = -10.0f;
  texture.m_fMaxAngleOffset = 10.0f;
  fronds.m_vTextures = {texture};
  t.m_cFronds = fronds;
  CTextureCoordTable coords;
  // The same corner order as UnitCorners, but covering just the left half of the picture, from u =
  // 0 to 0.5.
  coords.m_vFrondCoords = {0.5f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.5f, 0.0f};
  coords.m_vBillboardCoords = UnitCorners(1);
  t.m_cTexCoords = coords;
  CSelfShadowProjection shadow;
  shadow.m_afAxis1[0] = 1.0f;
  shadow.m_afAxis2[1] = 1.0f;
  t.m_cSelfShadow = shadow;
  return t;
}

namespace {

// The sample forest is lit once, when the trees are computed, by the sun the forest sets: the bark and the
// fronds keep most of their picture's colour on the shaded side, the leaves are lit by the sun as well as
// by the sky, and the leaves deep inside a crown are dimmed only a little.
void LightLikeTheSampleForest(SptTreeText& t) {
  // Starts from defaults and replaces the tree's whole lighting record, so nothing the sample set
  // there earlier survives.
  CLightingInfo lighting;
  lighting.m_nBranchMethod = lighting.m_nLeafMethod = lighting.m_nFrondMethod = 1;
  lighting.m_nStaticStyle = 1;
  // The branch material gets 0.7 in its first three values and 0.9 in the next three. The frond
  // material changes in the second three alone, and the leaf material keeps its defaults.
  for (int c = 0; c < 3; ++c) {
    lighting.m_sBranchMaterial.m_afValues[c] = 0.7f;
    lighting.m_sBranchMaterial.m_afValues[3 + c] = 0.9f;
    lighting.m_sFrondMaterial.m_afValues[3 + c] = 0.9f;
  }
  t.m_cLighting = lighting;
  t.m_fDimmingAmount = 0.4f;
}

}  // namespace

SptTreeText ForestConiferTreeText() {
  SptTreeText t = ConiferTreeText();
  t.m_fSize = 800.0f;
  LightLikeTheSampleForest(t);
  // The needles take their colour from the picture: the leaf colour only shades it.
  CLeafTexture& needles = t.m_vLeafTextures.front();
  needles.m_afColour[0] = needles.m_afColour[1] = needles.m_afColour[2] = 0.9f;
  // The plain conifer has no coordinate table, so a new one is made here, with one image for the
  // needles and one for the billboard.
  CTextureCoordTable coords;
  coords.m_vLeafCoords = UnitCorners(1);
  coords.m_vBillboardCoords = UnitCorners(1);
  coords.m_strComposite = "conifer_composite.dds";
  t.m_cTexCoords = coords;
  return t;
}

SptTreeText ForestPalmTreeText() {
  SptTreeText t = PalmTreeText();
  t.m_fSize = 550.0f;
  LightLikeTheSampleForest(t);
  // Writes into the table that the palm sample has already set, so its frond and billboard corners
  // stay. It would fail if that sample stopped providing a table.
  t.m_cTexCoords->m_strComposite = "palm_composite.dds";
  return t;
}
