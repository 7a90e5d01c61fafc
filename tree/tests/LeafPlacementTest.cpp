// Leaf placement on branches: leaf map choice and its draws, collision modes, dimming.
#include <gtest/gtest.h>

#include "tree/BranchGrowth.h"
#include "tree/LeafGeometry.h"
#include "tree/Lighting.h"
#include "tree/TreeRandom.h"

namespace {

class LeafPlacement : public ::testing::Test {
 protected:
  void SetUp() override {
    CLeafTexture texture;
    texture.m_afSize[0] = texture.m_afSize[1] = 4.0f;
    info.m_vTextures = {texture};
    info.m_fReductionFactor = 0.5f;  // half-size 2
    SGrowthContext& c = GrowthContext();
    c = SGrowthContext();
    c.m_pLeafInfo = &info;
    c.m_pLighting = &lighting;
    RebuildLeafMapLists();
    CRandom random;
    random.Reseed(1200);
  }
  void TearDown() override {
    DeleteLeaves(leaves);
    GrowthContext() = SGrowthContext();
  }
  bool Place(float x, float param = 0.5f) {
    return CreateLeaf(&node, CVec(x, 0, 0), param, CVec(0, 0, 1), CVec(1, 0, 0), 1.0f, 0, leaves);
  }
  CLeafInfo info;
  CLightingInfo lighting;
  CBranchNode node;
  LeafList leaves;
};

TEST_F(LeafPlacement, CollisionModes) {
  struct Case {
    int mode;
    bool newBranch;
    bool cells;
    size_t expected;
  } cases[] = {{0, false, false, 3}, {2, false, false, 1}, {2, true, false, 1}, {2, false, true, 1},
               {1, false, false, 1}, {1, true, false, 3}};
  for (const Case& c : cases) {
    DeleteLeaves(leaves);
    GrowthContext().m_vBranchLeaves.clear();
    GrowthContext().m_mLeafCells.clear();
    GrowthContext().m_fLeafCell = 0.0f;
    if (c.cells) ResetLeafCells();
    info.m_nCollisionMode = c.mode;
    Place(0.0f);
    if (c.newBranch) GrowthContext().m_vBranchLeaves.clear();
    Place(1.0f);
    if (c.newBranch) GrowthContext().m_vBranchLeaves.clear();
    Place(-1.5f);
    EXPECT_EQ(leaves.size(), c.expected) << c.mode << c.newBranch;
  }
  // Strictly inside: a leaf exactly at the half-size is free.
  DeleteLeaves(leaves);
  info.m_nCollisionMode = 2;
  EXPECT_TRUE(Place(0.0f));
  EXPECT_TRUE(Place(2.0f));
}

TEST_F(LeafPlacement, MapChoiceDraws) {
  info.m_nCollisionMode = 0;
  info.m_nRockingGroups = 1;
  info.m_bDimming = false;
  info.m_vTextures[0].m_fColourVariance = 0.0f;
  // Two ordinary maps: one draw for the map, one for the rocking group, one for the colour.
  CRandom random;
  auto countDraws = [&](float param) {
    random.Reseed(9);
    Place(0.0f, param);
    const int32_t after = Random::StateInteger();
    random.Reseed(9);
    int draws = 0;
    while (Random::StateInteger() != after && draws < 100) {
      random.Uniform(0, 1);
      ++draws;
    }
    return draws;
  };
  EXPECT_EQ(countDraws(0.9f), 3);
  // A tip texture: a position past the threshold draws once for the tip test, once for the tip map.
  CLeafTexture tip = info.m_vTextures[0];
  tip.m_bTip = true;
  info.m_vTextures.push_back(tip);
  info.m_fTipProbability = 1.0f;
  RebuildLeafMapLists();
  EXPECT_EQ(countDraws(0.9f), 4);
  EXPECT_GE(leaves.back()->m_uLeafMap, 2);
  // Below the threshold no tip draw is made.
  EXPECT_EQ(countDraws(0.5f), 3);
  EXPECT_LT(leaves.back()->m_uLeafMap, 2);
  // A single ordinary entry is used without a draw.
  info.m_vTextures.resize(1);
  RebuildLeafMapLists();
  GrowthContext().m_vOrdinaryMaps.resize(1);
  EXPECT_EQ(countDraws(0.5f), 2);
}

TEST_F(LeafPlacement, DimmingShadesAndTiltsTheNormal) {
  info.m_nCollisionMode = 0;
  info.m_bDimming = false;
  Place(0.0f, 0.3f);
  EXPECT_EQ(leaves.back()->m_uShade, 255);
  // Outward (1, 0, 0) turned towards growth (0, 0, 1) by the colour variance 0.2, not tilted further.
  const CVec expected = CVec(0.8f, 0.0f, 0.2f).Normalized();
  EXPECT_NEAR(leaves.back()->m_afNormal[0], expected[0], 1e-6f);
  EXPECT_NEAR(leaves.back()->m_afNormal[2], expected[2], 1e-6f);

  info.m_bDimming = true;
  info.m_fDimmingAmount = 1.0f;
  node.m_fParam = 0.5f;
  Place(0.0f, 0.5f);
  // x = 0.5 x 0.5 (parent depth 1): shade = x = 0.25; the normal is pulled down.
  EXPECT_EQ(leaves.back()->m_uShade, static_cast<uint8_t>(0.25f * 255.0f));
  EXPECT_LT(leaves.back()->m_afNormal[2], 0.0f);
}

}  // namespace
