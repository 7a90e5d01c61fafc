// Fronds, branch growth and the tree engine: counts of the documented cases, draw order, budgets, levels of
// detail, determinism and a snapshot of the sample trees.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "tree/BranchGrowth.h"
#include "tree/FrondEngine.h"
#include "tree/IndexedGeometry.h"
#include "tree/Lighting.h"
#include "tree/SptReader.h"
#include "tree/TreeKitState.h"
#include "tree/tests/SampleTrees.h"

namespace {

// Grows fronds, single branches and whole sample trees and compares counts, positions and random
// draws with expected values. A frond goes through StartFrond, its spine points and FinishFrond
// before Compute turns the frond list into vertices and strips. Branch tests fill the shared
// GrowthContext and call GrowBranch directly, while most engine tests load a tree file into
// records and then compute them. Results depend on random generators and kit state that outlive a
// test, so these are reset or seeded first.
void AddFrond(CFrondEngine& fronds, int points, float scale = 1.0f) {
  fronds.StartFrond();
  for (int i = 0; i < points; ++i) fronds.AddSpinePoint(CVec(0, 0, 2.0f * i), CMat3::Identity(), 1.0f, 0);
  fronds.FinishFrond(scale);
}

// The geometry takes the address of the wind settings, so wind is declared ahead of it. A last
// share of 1 keeps level 1 from losing fronds, which is why the blade test expects the same strips
// at both levels.
class Fronds : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetTreeKit();
    CRandom random;
    random.Reseed(1200);
    fronds.m_nLodLevels = 2;
    fronds.m_fLastLodFraction = 1.0f;
  }
  CWindSettings wind;
  CLightingInfo lighting;
  CIndexedGeometry geometry{&wind, CIndexedGeometry::FROND};
  CFrondEngine fronds;
};

TEST_F(Fronds, BladeFrondVerticesAndStrips) {
  fronds.m_nType = 0;
  fronds.m_nBlades = 2;
  AddFrond(fronds, 4);
  fronds.Compute(geometry, lighting);
  // Each of 2 blades has 2 edge vertices at each of 4 spine points, 16 in all, and one strip; the
  // second blade's strip therefore starts at vertex 8.
  EXPECT_EQ(geometry.VertexCount(), 16);
  for (int lod = 0; lod < 2; ++lod) {
    const auto* strips = geometry.GetLodStrips(lod);
    ASSERT_NE(strips, nullptr);
    ASSERT_EQ(strips->size(), 2u);
    EXPECT_EQ((*strips)[1], (std::vector<uint16_t>{8, 9, 10, 11, 12, 13, 14, 15}));
  }
  // Edges at s = 1 and 0; along the blade from 0 to 1 by arc length (equal segments here).
  EXPECT_EQ(geometry.GetTexCoord(0)[0], 1.0f);
  EXPECT_EQ(geometry.GetTexCoord(1)[0], 0.0f);
  EXPECT_EQ(geometry.GetTexCoord(6)[1], 1.0f);
  EXPECT_NEAR(geometry.GetTexCoord(2)[1], 0.999f / 3.0f, 1e-3f);
  // Half width = length / 2 without textures: the edges are 3 apart across the spine.
  EXPECT_NEAR((geometry.GetPosition(0) - geometry.GetPosition(1)).Length(), 6.0f, 1e-4f);
}

TEST_F(Fronds, ProfileFrondVerticesAndStrip) {
  fronds.m_nType = 1;
  fronds.m_nProfileSegments = 4;
  AddFrond(fronds, 4);
  fronds.Compute(geometry, lighting);
  EXPECT_EQ(geometry.VertexCount(), 28);
  const auto* strips = geometry.GetLodStrips(0);
  ASSERT_NE(strips, nullptr);
  ASSERT_EQ(strips->size(), 1u);
  EXPECT_EQ((*strips)[0].size(), 44u);
  for (uint16_t index : (*strips)[0]) EXPECT_LT(index, 28);
  // The last row reaches 0.999 along the frond.
  EXPECT_NEAR(geometry.GetTexCoord(27)[1], 0.999f, 1e-6f);
  EXPECT_EQ(geometry.GetTexCoord(0)[1], 0.0f);
}

// Minimums of 0 let the lower levels shrink as far as they can. A level may then have no strips,
// but an index past the vertex count would read outside the buffers.
TEST_F(Fronds, ReducedProfileLevelsStayInRange) {
  fronds.m_nType = 1;
  fronds.m_nLodLevels = 3;
  fronds.m_nMinLengthSegments = 0;
  fronds.m_nMinProfileSegments = 0;
  AddFrond(fronds, 6);
  fronds.Compute(geometry, lighting);
  for (int lod = 0; lod < 3; ++lod) {
    const auto* strips = geometry.GetLodStrips(lod);
    if (!strips) continue;
    for (const auto& strip : *strips)
      for (uint16_t index : strip) EXPECT_LT(index, geometry.VertexCount());
  }
}

// Levels below 0 draw a prefix of level 0's fronds, whatever shares the file gives: fronds beyond level 0's
// share have no vertices. Weights 18, 12 and 6 (sum 36); each blade frond has two strips.
TEST_F(Fronds, LevelsNeverDrawMoreFrondsThanLevelZero) {
  struct Case {
    float first, last;
    size_t strips0, strips1;
  };
  const Case cases[] = {
      {1.0f, 0.0f, 6, 0},   // all fronds, then none
      {1.0f, 0.3f, 6, 2},   // the largest frond crosses 30 % and is kept
      {0.3f, 1.0f, 2, 2},   // rising shares: level 1 stays at level 0's frond
      {-0.5f, 1.0f, 0, 0},  // no frond at level 0, so none below
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << " -> " << c.last);
    ResetTreeKit();
    CFrondEngine engine;
    engine.m_nType = 0;
    engine.m_nBlades = 2;
    engine.m_nLodLevels = 2;
    engine.m_fFirstLodFraction = c.first;
    engine.m_fLastLodFraction = c.last;
    // Four points span 3 x 2 = 6, so scales 3, 2 and 1 give the weights 18, 12 and 6. The first is
    // 50 % of 36, which is how one frond crosses a 30 % share.
    for (float scale : {3.0f, 2.0f, 1.0f}) AddFrond(engine, 4, scale);
    CIndexedGeometry out{&wind, CIndexedGeometry::FROND};
    engine.Compute(out, lighting);
    const size_t expected[] = {c.strips0, c.strips1};
    for (int lod = 0; lod < 2; ++lod) {
      const auto* strips = out.GetLodStrips(lod);
      EXPECT_EQ(strips ? strips->size() : 0u, expected[lod]) << "level " << lod;
      if (!strips) continue;
      for (const auto& strip : *strips)
        for (uint16_t index : strip) EXPECT_LT(index, out.VertexCount());
    }
  }
}

TEST_F(Fronds, TexturesAngleOffsetsAndDraws) {
  SFrondTexture texture;
  // Equal limits take the chance out of the offset, leaving the alternating sign: minus for the
  // first frond, plus for the second.
  texture.m_fMinAngleOffset = texture.m_fMaxAngleOffset = 10.0f;
  fronds.m_vTextures = {texture};
  AddFrond(fronds, 3);
  AddFrond(fronds, 3);
  EXPECT_EQ(fronds.m_vFronds[0].m_fAngleOffset, -10.0f);
  EXPECT_EQ(fronds.m_vFronds[1].m_fAngleOffset, 10.0f);
  EXPECT_EQ(fronds.m_vFronds[0].m_uTexture, 0);
  // Randomness 0: one draw per frond that is not kept, all the same.
  AddFrond(fronds, 2);
  fronds.m_fLodRandomness = 0.0f;
  CRandom random;
  random.Reseed(5);
  random.Uniform(0, 1);
  // Three fronds with two kept leave one draw, so the state after a single draw from seed 5 is the
  // reference. An extra draw would shift the random values that follow.
  const int32_t expected = Random::StateInteger();
  random.Reseed(5);
  fronds.SortForLod();
  EXPECT_EQ(Random::StateInteger(), expected);
  // The kept (largest) fronds come first.
  EXPECT_GT(fronds.m_vFronds[0].m_fSizeWeight, fronds.m_vFronds[2].m_fSizeWeight);
}

// 20000 blades x 2 points x 2 edges would be 80000 vertices, more than 16-bit indices can address.
// The count is refused before vertices are added, so the geometry stays empty.
TEST_F(Fronds, BudgetAndTypeErrors) {
  fronds.m_nType = 0;
  fronds.m_nBlades = 20000;
  AddFrond(fronds, 2);
  try {
    fronds.Compute(geometry, lighting);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "frond vertices exceed 65535");
  }
  EXPECT_EQ(geometry.VertexCount(), 0);
  CFrondEngine other;
  other.m_nType = 5;
  AddFrond(other, 2);
  EXPECT_THROW(other.Compute(geometry, lighting), DizFileError);
}

TEST_F(Fronds, AtlasCoordinates) {
  fronds.m_nType = 0;
  fronds.m_nBlades = 1;
  AddFrond(fronds, 2);
  fronds.Compute(geometry, lighting);
  const float corners[8] = {0.5f, 1.0f, 0.25f, 1.0f, 0.25f, 0.5f, 0.5f, 0.5f};
  // Compute must come first, because the mapping starts from the raw coordinates it stored.
  fronds.ApplyTextureCoords(geometry, 0, corners, false);
  // Raw (1, 0) maps to (0.5, 0.5); raw (0, 1) to (0.25, 1).
  EXPECT_FLOAT_EQ(geometry.GetTexCoord(0)[0], 0.5f);
  EXPECT_FLOAT_EQ(geometry.GetTexCoord(0)[1], 0.5f);
  EXPECT_FLOAT_EQ(geometry.GetTexCoord(3)[0], 0.25f);
  EXPECT_FLOAT_EQ(geometry.GetTexCoord(3)[1], 1.0f);
}

// One trunk level (and optionally more) grown directly.
class Branches : public ::testing::Test {
 protected:
  // The growth context outlives a test, so it is cleared before it is pointed at this fixture's
  // members. The geometry needs a begun level, since growing a branch adds its strip there.
  void SetUp() override {
    ResetTreeKit();
    CBranchLevel trunk;
    // Grow passes size 10: a flat length of 1 becomes 10 units and a flat radius of 0.1 becomes 1.
    trunk.m_cLength.FromText(FlatCurve(0, 1, 0));
    trunk.m_cRadius.FromText(FlatCurve(0, 0.1f, 0));
    trunk.m_cRadiusProfile.FromText(FlatCurve(0, 1, 0));
    trunk.m_cStartAngle.FromText(FlatCurve(-90, -90, 0));
    levels = {trunk};
    SGrowthContext& c = GrowthContext();
    c = SGrowthContext();
    // The context holds the address of the vector, so levels a test edits or appends before Grow
    // are seen.
    c.m_pLevels = &levels;
    c.m_pLeafInfo = &leafInfo;
    c.m_pLighting = &lighting;
    geometry.SetLodCount(1);
    geometry.BeginLod(0);
    CRandom random;
    random.Reseed(1200);
  }
  void Grow() {
    GrowBranch(node, 1200, 10.0f, 0, CVec(0, 0, 0), 0.0f, CMat3::Identity(), CVec(0, 0, 1), geometry, leaves, 1.0f,
               1200, -1.0f);
  }
  void TearDown() override { DeleteLeaves(leaves); }
  std::vector<CBranchLevel> levels;
  CLeafInfo leafInfo;
  CLightingInfo lighting;
  CWindSettings wind;
  CIndexedGeometry geometry{&wind, CIndexedGeometry::BRANCH};
  CBranchNode node;
  LeafList leaves;
};

TEST_F(Branches, DefaultBranchHasFourRingsOfSeven) {
  // From seed 444 the first TreeRand value is 1488, so reading 1488 after Grow shows that growth
  // drew nothing from this generator.
  TreeSrand(444);
  Grow();
  // A ring has one vertex more than its 6 sides, to close the seam: 4 x 7 = 28.
  EXPECT_EQ(geometry.VertexCount(), 28);
  const auto* strips = geometry.GetLodStrips(0);
  ASSERT_NE(strips, nullptr);
  // Each of 3 bands takes 2 x (6 + 2) = 16 indices: 14 for the seven vertex pairs and two more,
  // which in the first band both repeat vertex 7, the start of the second ring.
  ASSERT_EQ((*strips)[0].size(), 48u);
  EXPECT_EQ((*strips)[0][0], 7);
  EXPECT_EQ((*strips)[0][1], 0);
  EXPECT_EQ((*strips)[0][14], 7);
  EXPECT_EQ((*strips)[0][15], 7);
  // Straight up, 10 long, radius 1.
  EXPECT_NEAR(node.m_vCrossSections[3].m_afPosition[2], 10.0f, 1e-4f);
  EXPECT_NEAR(geometry.GetPosition(0).Length(), 1.0f, 1e-5f);
  EXPECT_GT(node.m_fWeight, 0.0f);
  // No flares: the run-time generator was not touched.
  EXPECT_EQ(TreeRand(), 1488);
}

TEST_F(Branches, FlaresDrawFromTheRuntimeGenerator) {
  levels[0].m_nFlareCount = 3;
  levels[0].m_fFlareInfluence = 0.5f;
  levels[0].m_fFlareInfluenceVariance = 0.0f;
  TreeSrand(444);
  Grow();
  EXPECT_NE(TreeRand(), 1488);
  ASSERT_EQ(node.m_vFlares.size(), 3u);
  // Flares widen the rings near the base.
  float widest = 0.0f;
  // An unflared ring has radius 1, so a wider vertex in the base ring must come from a flare.
  for (int i = 0; i < 7; ++i) widest = std::max(widest, geometry.GetPosition(i).Length());
  EXPECT_GT(widest, 1.0f);
}

TEST_F(Branches, FirstChildLiesNearTheEndOfItsRange) {
  CBranchLevel child = levels[0];
  child.m_cStartAngle.FromText(FlatCurve(45, 45, 0));
  child.m_cLength.FromText(FlatCurve(0, 0.3f, 0));
  levels[0].m_fFrequency = 4.0f;
  levels[0].m_fFirstChild = 0.2f;
  levels[0].m_fLastChild = 0.8f;
  CBranchLevel leafLevel;
  levels.push_back(child);
  levels.push_back(leafLevel);
  Grow();
  ASSERT_EQ(node.m_vChildren.size(), 4u);
  const float first = node.m_vChildren[0].m_pChild->m_fParam;
  EXPECT_GE(first, 0.85f);
  EXPECT_LE(first, 0.95f);
  for (const SChildLink& link : node.m_vChildren) {
    EXPECT_EQ(link.m_pChild->m_pParent, &node);
    // A child may be at most 0.85 times as thick as its parent, whose radius is 1; the small
    // margin absorbs rounding.
    EXPECT_LE(link.m_pChild->m_vCrossSections[0].m_fRadius, 0.85f * 1.0f + 1e-6f);
  }
}

TEST_F(Branches, VertexBudgetIsEnforced) {
  // About 100 rings of 1001 vertices come to some 100000, beyond the 65535 that 16-bit strip
  // indices reach.
  levels[0].m_nSides = 1000;
  levels[0].m_nSegments = 100;
  EXPECT_THROW(Grow(), std::runtime_error);
}

// A positive angle about z turns x towards y, with vectors multiplied as rows. The -90 turns the
// frame's first row up to z, matching the start angle with which the fixture's trunk grows
// straight up.
TEST(BranchRotations, AxisAngleAndTwoAngles) {
  const CMat3 r = MakeAxisAngle(CVec(0, 0, 1), 90.0f);
  const CVec x = r.RowTimes(CVec(1, 0, 0));
  EXPECT_NEAR(x[1], 1.0f, 1e-6f);
  CMat3 frame = CMat3::Identity();
  RotateTwoAngles(frame, -90.0f, 0.0f);
  EXPECT_NEAR(frame.m[0][2], 1.0f, 1e-6f);
}

// Loading must come first, as the computation works on the loaded records. The last argument asks
// for joined branch strips, and the fixed default seed makes two calls comparable.
std::unique_ptr<STreeRecords> Compute(const std::vector<uint8_t>& file, uint32_t seed = 1) {
  auto tree = std::make_unique<STreeRecords>();
  LoadSptRecords(*tree, file.data(), file.size());
  ComputeTreeRecords(*tree, nullptr, seed, true);
  return tree;
}

TEST(TreeEngine, SameFileAndSeedGiveIdenticalTrees) {
  ResetTreeKit();
  for (const auto& file : {BroadleafTree(), PalmTree()}) {
    // The second tree is computed after the first in the same process, so anything the first
    // leaves behind in shared state could show as a difference. The floats are compared exactly.
    auto a = Compute(file), b = Compute(file);
    EXPECT_EQ(a->m_cBranchGeometry.m_vPositions, b->m_cBranchGeometry.m_vPositions);
    EXPECT_EQ(a->m_cBranchGeometry.m_vStrips, b->m_cBranchGeometry.m_vStrips);
    EXPECT_EQ(a->m_cFrondGeometry.m_vPositions, b->m_cFrondGeometry.m_vPositions);
    EXPECT_EQ(a->m_cLeafGeometry.m_vTables.size(), b->m_cLeafGeometry.m_vTables.size());
    for (size_t i = 0; i < a->m_cLeafGeometry.m_vTables.size(); ++i)
      EXPECT_EQ(a->m_cLeafGeometry.m_vTables[i].m_vPositions, b->m_cLeafGeometry.m_vTables[i].m_vPositions);
    auto c = Compute(file, 31337);
    EXPECT_NE(a->m_cBranchGeometry.m_vPositions, c->m_cBranchGeometry.m_vPositions);
  }
}

TEST(TreeEngine, BranchLevelsOfDetail) {
  ResetTreeKit();
  SptTreeText text = BroadleafTreeText();
  text.m_cLod->m_nBranchLods = 1;
  auto one = Compute(WriteSptTree(text));
  const auto* strips = one->m_cBranchGeometry.GetLodStrips(0);
  ASSERT_NE(strips, nullptr);
  // Joined: one strip holding every branch's triangles.
  std::vector<const CBranchNode*> all;
  one->m_cEngine.m_pTrunk->Collect(all);
  int length = 0;
  for (const CBranchNode* n : all) length += 2 * (n->m_nCrossSectionCount - 1) * (n->m_nSides + 2);
  // Each join adds 4 indices and the one strip has two fewer triangles than indices: two branches
  // of 48 indices would give 96 + 4 - 2 = 98.
  EXPECT_EQ(one->m_cBranchGeometry.TriangleCount(0), length + 4 * (static_cast<int>(all.size()) - 1) - 2);

  // Without joining, the heavy trunk leads every level and the levels shrink.
  auto tree = std::make_unique<STreeRecords>();
  const auto file = BroadleafTree();
  LoadSptRecords(*tree, file.data(), file.size());
  ComputeTreeRecords(*tree, nullptr, 1, false);
  const CIndexedGeometry& g = tree->m_cBranchGeometry;
  ASSERT_EQ(g.LodCount(), 3);
  // The second index of a branch's strip is the first vertex of its base ring, which identifies
  // the branch at each level.
  const uint16_t trunkFirst = (*g.GetLodStrips(0))[0][1];
  size_t previous = SIZE_MAX;
  for (int lod = 0; lod < 3; ++lod) {
    const auto* level = g.GetLodStrips(lod);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ((*level)[0][1], trunkFirst);
    EXPECT_LE(level->size(), previous);
    previous = level->size();
  }
}

TEST(TreeEngine, LeafLodBlockReplacesGrownLeaves) {
  ResetTreeKit();
  SptTreeText text = BroadleafTreeText();
  CBillboardLeaf leaf;
  leaf.m_afPosition[2] = 3.0f;
  text.m_vLeafLods = std::vector<std::vector<CBillboardLeaf>>{{leaf}, {}};
  text.m_nLeafLodCount = 2;
  auto tree = Compute(WriteSptTree(text));
  EXPECT_TRUE(tree->m_cEngine.m_vLeaves.empty());
  ASSERT_EQ(tree->m_cEngine.m_vLeafLods.size(), 2u);
  EXPECT_EQ(tree->m_cEngine.m_vLeafLods[0].size(), 1u);
  EXPECT_EQ(tree->m_cLeafGeometry.m_vTables[0].m_nLeafCount, 1);
}

TEST(TreeEngine, LodLevelFromTheCameraDistance) {
  ResetTreeKit();
  CWindSettings wind;
  CIndexedGeometry g(&wind, CIndexedGeometry::BRANCH);
  CTreeEngine engine(&g);
  engine.SetLodLimits(100.0f, 1100.0f);
  const std::pair<float, float> cases[] = {{64.0f, 1.0f}, {100.0f, 1.0f}, {1100.0f, 0.0f}, {4096.0f, 0.0f}};
  for (const auto& [distance, level] : cases) {
    TreeKit().m_afCameraPos[0] = distance;
    EXPECT_NEAR(engine.ComputeLodLevel(), level, 0.02f) << distance;
  }
  TreeKit().m_afCameraPos[0] = 256.0f;
  // Between the limits the level falls linearly: 1 - 156 / 1000 = 0.844.
  EXPECT_NEAR(engine.ComputeLodLevel(), 1.0f - (256.0f - 100.0f) / 1000.0f, 1e-6f);
  // Equal limits leave no range to divide by; the distance of 256 is past both and gives 0.
  engine.SetLodLimits(50.0f, 50.0f);
  EXPECT_EQ(engine.ComputeLodLevel(), 0.0f);
  ResetTreeKit();
}

TEST(TreeEngine, ProcessorWindMovesBranchesOnly) {
  ResetTreeKit();
  const auto file = BroadleafTree();
  STreeRecords tree;
  tree.m_cWind.m_nBranchMethod = WIND_CPU;
  LoadSptRecords(tree, file.data(), file.size());
  ComputeTreeRecords(tree, nullptr, 1, true);
  // The last vertex lies on a branch that the wind moves, so its matrix is the one shifted. The
  // shift is along x, the coordinate compared at the trunk's base.
  TreeKit().m_vWindMatrices[tree.m_cBranchGeometry.m_vWindMatrixIndices.back()].SetTranslation(1, 0, 0);
  const std::vector<float> before = tree.m_cBranchGeometry.m_vPositions;
  tree.m_cBranchGeometry.ClearWindApplied();
  EXPECT_TRUE(tree.m_cBranchGeometry.ApplyWind(0));
  // The trunk's base is below the wind level and stays; some branch vertices move.
  EXPECT_EQ(tree.m_cBranchGeometry.m_vPositions[0], before[0]);
  EXPECT_NE(tree.m_cBranchGeometry.m_vPositions, before);
  ResetTreeKit();
}

// A change to the growth rules or to the order of random draws can move these values even where
// the tests above still pass. Sums do not depend on vertex order or show how many values went in,
// so counts and the box are compared as well.
TEST(TreeEngine, SampleTreeSnapshot) {
  ResetTreeKit();
  struct Snapshot {
    std::vector<uint8_t> file;
    int branchVertices, frondVertices;
    size_t leaves;
    float box[6];
    // Sums of every branch, frond and leaf position value: a cheap fingerprint of the whole shape.
    double sums[3];
  };
  const Snapshot snapshots[] = {
      {BroadleafTree(), 759, 0, 170, {-27.8052f, -25.4978f, -0.0805715f, 31.0429f, 32.8488f, 72.4482f},
       {33960.9, 0, 12632.3}},
      {ConiferTree(), 543, 0, 69, {-18.0467f, -29.9397f, -0.00875979f, 21.359f, 20.0153f, 85.5795f},
       {25470.8, 0, 4708.87}},
      {PalmTree(), 66, 588, 0, {-15.6137f, -16.8246f, -0.0206759f, 17.5523f, 15.7857f, 56.4947f},
       {1666.39, 31075.5, 0}},
  };
  for (const Snapshot& s : snapshots) {
    auto tree = Compute(s.file);
    EXPECT_EQ(tree->m_cBranchGeometry.VertexCount(), s.branchVertices);
    EXPECT_EQ(tree->m_cFrondGeometry.VertexCount(), s.frondVertices);
    // A tree without leaf levels has no level 0 to read and counts as 0.
    EXPECT_EQ(tree->m_cEngine.m_vLeafLods.empty() ? 0 : tree->m_cEngine.m_vLeafLods[0].size(), s.leaves);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(tree->m_cBox.m_cMin[i], s.box[i], 1e-3f);
      EXPECT_NEAR(tree->m_cBox.m_cMax[i], s.box[3 + i], 1e-3f);
    }
    double sums[3] = {0, 0, 0};
    for (float v : tree->m_cBranchGeometry.m_vPositions) sums[0] += v;
    for (float v : tree->m_cFrondGeometry.m_vPositions) sums[1] += v;
    for (const CLeafLodTable& table : tree->m_cLeafGeometry.m_vTables)
      for (float v : table.m_vPositions) sums[2] += v;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(sums[i], s.sums[i], 0.5) << i;
  }
}

}  // namespace
