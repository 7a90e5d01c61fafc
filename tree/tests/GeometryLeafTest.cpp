// Indexed geometry containers, leaf cards, leaf records and the leaf reduction.
#include <gtest/gtest.h>

#include <cmath>

#include "tree/BranchGrowth.h"
#include "tree/IndexedGeometry.h"
#include "tree/LeafGeometry.h"
#include "tree/TreeKitState.h"
#include "tree/TreeRandom.h"
#include "tree/Wind.h"

namespace {

// Checks small hand-made geometry, leaf cards, leaf records and leaf reductions against values
// worked out by hand. Tests that change wind matrices or the texture flip write to state shared
// through TreeKit(), so they reset it before and after. Random draws come from shared state too,
// so reseeding a local CRandom fixes what later calls draw. The card tests share a fixture that
// computes the leaf records first and then builds the geometry on them.
std::vector<uint16_t> Strip(std::initializer_list<uint16_t> v) { return v; }

// A join repeats the last index, then adds the next strip's first index twice and its second once:
// 3, 4, 4, 5 ahead of 4, 5, 6. The six triangles across the seam each repeat an index and cover no
// area, and the even number of added indices keeps the next strip's winding.
TEST(IndexedGeometry, CombineStripsJoinsWithFourIndices) {
  CWindSettings wind;
  CIndexedGeometry g(&wind, CIndexedGeometry::BRANCH);
  g.SetLodCount(2);
  g.BeginLod(0);
  const std::vector<uint16_t> strips[] = {Strip({0, 1, 2, 3}), Strip({4, 5, 6, 7, 8, 9}), Strip({10, 11, 12, 13})};
  for (const auto& s : strips) {
    g.AddStrip(0, s);
    g.AdvanceStripCount();
  }
  EXPECT_EQ(g.TriangleCount(0), 2 + 4 + 2);
  g.CombineStrips();
  const auto* level = g.GetLodStrips(0);
  ASSERT_NE(level, nullptr);
  ASSERT_EQ(level->size(), 1u);
  const std::vector<uint16_t> joined = {0, 1, 2, 3, 3, 4, 4, 5, 4, 5, 6, 7, 8, 9, 9, 10, 10, 11, 10, 11, 12, 13};
  EXPECT_EQ((*level)[0], joined);
  // 14 original and 8 joining indices make 22, and a strip counts two fewer triangles than
  // indices, empty ones included.
  EXPECT_EQ(g.TriangleCount(0), 20);
  EXPECT_EQ(g.GetLodStrips(1), nullptr);
  EXPECT_EQ(g.TriangleCount(1), 0);
}

TEST(IndexedGeometry, WindIndicesColoursAndTextureCoordinates) {
  ResetTreeKit();
  CWindSettings wind;
  wind.SetLocalMatrices(2, 4);
  CIndexedGeometry g(&wind, CIndexedGeometry::FROND);
  for (int k : {0, 5, 7}) g.AddWindData(0.25f, k);
  // Indices wrap inside the block of 4 matrices that starts at 2: 5 gives 2 + 5 % 4 = 3 and 7
  // gives 5.
  EXPECT_EQ(g.m_vWindMatrixIndices, (std::vector<uint8_t>{2, 3, 5}));
  EXPECT_EQ(g.m_vWindWeights[0], 0.75f);
  g.AddColour(1.0f, 0.5f, 0.25f);
  // Red sits in the low byte and alpha is full; fractions are cut, so 0.5 x 255 = 127.5 becomes
  // 7F.
  EXPECT_EQ(g.m_vColours[0], 0xFF3F7FFFu);

  TreeKit().m_bTextureFlip = true;
  g.m_nVertexCounter = 1;
  g.SetTexCoord(0.25f, 0.5f, 3);
  // The flip negates the stored t, while the raw copy keeps 0.5 and the atlas mapping below starts
  // from it.
  EXPECT_EQ(g.GetTexCoord(1)[1], -0.5f);
  EXPECT_EQ(g.m_vRawTexCoords[3], 0.5f);
  EXPECT_EQ(g.m_vTextureIndices[1], 3);
  g.m_nVertexCounter = 2;
  g.SetTexCoord(0.75f, 0.5f, 0x8000 | 3);
  EXPECT_EQ(g.m_vTextureIndices.size(), 2u);
  g.m_nVertexCounter = 1;
  const float corners[8] = {0.5f, 1.0f, 0.25f, 1.0f, 0.25f, 0.5f, 0.5f, 0.5f};
  g.SetAtlasTexCoord(3, corners);
  EXPECT_FLOAT_EQ(g.GetTexCoord(1)[0], 0.25f + 0.25f * 0.25f);
  EXPECT_FLOAT_EQ(g.GetTexCoord(1)[1], 0.5f + 0.5f * 0.5f);
  ResetTreeKit();
}

// Wind starts from the rest positions, so a second pass after ClearWindApplied gives 1 + 2 = 3
// again, not 5. Until that call ApplyWind returns false.
TEST(IndexedGeometry, ProcessorWindBendsEachVertexOnce) {
  ResetTreeKit();
  TreeKit().m_vWindMatrices[1].SetTranslation(2.0f, 0.0f, 0.0f);
  CWindSettings wind;
  CIndexedGeometry g(&wind, CIndexedGeometry::BRANCH);
  g.SetWindMethod(WIND_CPU);
  for (int i = 0; i < 3; ++i) {
    g.AddPosition(static_cast<float>(i), 0, 0);
    g.AddWindData(0.0f, 1);
  }
  g.SetLodCount(1);
  g.BeginLod(0);
  g.AddStrip(0, Strip({0, 1, 2}));
  g.AdvanceStripCount();
  g.AddStrip(0, Strip({1, 2, 0}));
  g.ClearWindApplied();
  EXPECT_TRUE(g.ApplyWind(0));
  // Weight stored as 1 - 0 = 1: the full translation, once, although every vertex is in two strips.
  EXPECT_EQ(g.GetPosition(1)[0], 3.0f);
  EXPECT_FALSE(g.ApplyWind(0));
  g.ClearWindApplied();
  EXPECT_TRUE(g.ApplyWind(0));
  EXPECT_EQ(g.GetPosition(1)[0], 3.0f);

  CTransform move;
  move.SetTranslation(0, 0, 10);
  // Current and rest positions both move; otherwise the next wind pass would undo the transform.
  g.Transform(move);
  EXPECT_EQ(g.GetPosition(0)[2], 10.0f);
  EXPECT_EQ(g.m_vRestPositions[2], 10.0f);
  CRegion box;
  g.ExtendBounds(box);
  EXPECT_EQ(box.m_cMin[2], 10.0f);
  ResetTreeKit();
}

// One leaf with the odd map of a single 10 by 10 texture is shared by three levels. The lists
// point to a fixture member, so they must not go to DeleteLeaves.
class LeafCards : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetTreeKit();
    CRandom random;
    random.Reseed(1200);
    CLeafTexture texture;
    texture.m_afOrigin[0] = 0.5f, texture.m_afOrigin[1] = 1.0f;
    texture.m_afSize[0] = texture.m_afSize[1] = 10.0f;
    info.m_vTextures = {texture};
    info.m_nRockingGroups = 1;
    info.m_nLevelCount = 3;
    info.Compute(1);
    leaf.m_uLeafMap = 1;
    lists = {{&leaf}, {&leaf}, {&leaf}};
    geometry.m_pWind = &wind;
    geometry.Build(3, lists, info);
  }
  // A block holds 16 floats for each combination, four per corner, with x, y and z in the first
  // three.
  const float* Block(int level, int k) const { return info.m_vCornerBlocks[level].data() + 16 * k; }

  CWindSettings wind;
  CLeafInfo info;
  CBillboardLeaf leaf;
  std::vector<LeafList> lists;
  CLeafGeometry geometry;
};

TEST_F(LeafCards, CornersBeforeRotation) {
  SLeafCards out;
  // Azimuth and pitch that cancel the table angles of combination 0 (6 and 15 degrees).
  geometry.ComputeCards(out, 0, -6.0f, -15.0f, 0.5f);
  ASSERT_TRUE(out.m_bValid);
  // Origin (0.5, 1) puts the sides at 5 either way and the card from z = 0 down to -10.
  const float expected[4][3] = {{0, 5, 0}, {0, -5, 0}, {0, -5, -10}, {0, 5, -10}};
  for (int c = 0; c < 4; ++c)
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(Block(0, 0)[4 * c + i], expected[c][i], 1e-5f) << c << i;
  // The odd map of the same texture uses combination 1 (table entries 1 and 28).
  geometry.Invalidate();
  geometry.ComputeCards(out, 0, 10.0f, 5.0f, 0.5f);
  for (int c = 0; c < 4; ++c)
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(Block(0, 1)[4 * c + i], expected[c][i], 1e-5f);
  EXPECT_EQ(out.m_pTable->m_vCorners[0], Block(0, 1));
}

TEST_F(LeafCards, LevelsScaleCacheAndRange) {
  SLeafCards out;
  geometry.ComputeCards(out, 2, -6.0f, -15.0f, 0.5f);
  EXPECT_NEAR(Block(2, 0)[4 * 2 + 2], -20.0f, 1e-4f);
  EXPECT_EQ(out.m_nLevel, 2);

  // Computed once until invalidated.
  info.m_vCornerBlocks[2][0] = 123.0f;
  geometry.ComputeCards(out, 2, -6.0f, -15.0f, 0.5f);
  EXPECT_EQ(info.m_vCornerBlocks[2][0], 123.0f);
  geometry.Invalidate();
  geometry.ComputeCards(out, 2, -6.0f, -15.0f, 0.5f);
  EXPECT_NE(info.m_vCornerBlocks[2][0], 123.0f);

  SLeafCards untouched;
  // Levels run from 0 to 2; one past the end leaves the output invalid.
  geometry.ComputeCards(untouched, 3, 0, 0, 0.5f);
  EXPECT_FALSE(untouched.m_bValid);
}

TEST_F(LeafCards, MapCoordinatesBoundsAndTransform) {
  const float c[8] = {0.5f, 1.0f, 0.0f, 1.0f, 0.0f, 0.5f, 0.5f, 0.5f};
  geometry.SetMapTexCoords(0, c);
  const float* even = info.m_vMapTexCoords.data();
  const float* odd = even + 8;
  EXPECT_EQ(even[0], 0.5f);
  // The odd map mirrors the even one: s is swapped between corners 0 and 1 and between 2 and 3.
  EXPECT_EQ(odd[0], 0.0f);
  EXPECT_EQ(odd[2], 0.5f);
  EXPECT_EQ(odd[4], 0.5f);
  EXPECT_EQ(odd[6], 0.0f);

  CRegion box;
  geometry.ExtendBounds(box);
  // Card radius from the origin (5, 10) to the far corners: sqrt(25 + 100) by the fast root.
  EXPECT_NEAR(box.m_cMax[0], FastSqrt(125.0f), 1e-5f);
  CTransform scale;
  scale.m_afData[0][0] = 2.0f;
  geometry.Transform(scale);
  EXPECT_EQ(geometry.m_vSizes[0], 20.0f);
}

TEST(LeafRecords, ComputeMakesPhasesCoordinatesAndBlocks) {
  CRandom random;
  random.Reseed(1200);
  CLeafInfo info;
  info.m_nRockingGroups = 3;
  info.Compute(2);
  EXPECT_EQ(info.m_vPhases.size(), 3u);
  for (float p : info.m_vPhases) EXPECT_TRUE(p >= 0.0f && p <= 10000.0f);
  EXPECT_EQ(info.m_vMapTexCoords.size(), 4u * 8u);
  EXPECT_EQ(info.m_vMapTexCoords[1], 1.0f);
  ASSERT_EQ(info.m_vCornerBlocks.size(), 4u);
  EXPECT_EQ(info.m_vCornerBlocks[0].size(), 4u * 3u * 16u);
}

TEST(BillboardLeaves, ColourPackingAndShade) {
  CBillboardLeaf leaf;
  leaf.m_uShade = 128;
  leaf.SetColour(CVec(1.0f, 0.5f, 2.0f), false);
  // 2.0 is clamped to FF and 0.5 is cut to 7F; with the flag false the shade of 128 has no effect.
  EXPECT_EQ(leaf.m_uColour, 0xFFFF7FFFu);
  leaf.SetColour(CVec(1.0f, 1.0f, 1.0f), true);
  const uint32_t red = leaf.m_uColour & 0xFF;
  EXPECT_TRUE(red == 127u || red == 128u) << red;
  const CVec rgb = leaf.GetColour();
  EXPECT_NEAR(rgb[0], static_cast<float>(red) / 255.0f, 1e-6f);
}

TEST(LeafReducer, PairsMergesAndDrops) {
  CRandom random;
  random.Reseed(1200);
  std::vector<CLeafTexture> textures(1);
  textures[0].m_afSize[1] = 4.0f;
  std::vector<CBillboardLeaf> storage(5);
  LeafList leaves;
  for (int i = 0; i < 5; ++i) {
    storage[i].m_afPosition[0] = static_cast<float>(i);
    // Alternating white and black makes each neighbouring pair average to 255 / 2, cut to 127.
    storage[i].m_uColour = i % 2 ? 0xFF000000u : 0xFFFFFFFFu;
    leaves.push_back(&storage[i]);
  }
  // Drop probability 1: every pair is dropped.
  EXPECT_TRUE(CLeafReducer(textures, 100.0f, 1.0f, 1.0f).Reduce(leaves).empty());
  // Drop probability below every draw: each leaf but the last starts a pair, even after being a partner.
  LeafList merged = CLeafReducer(textures, 1.5f, -1.0f, 2.0f).Reduce(leaves);
  ASSERT_EQ(merged.size(), 4u);
  EXPECT_EQ(merged[0]->m_afPosition[0], 0.5f);
  EXPECT_EQ(merged[3]->m_afPosition[0], 3.5f);
  // Origin height 1: raised by 4 x 2 x 0.5 x 0.5.
  EXPECT_EQ(merged[0]->m_afPosition[2], 2.0f);
  EXPECT_EQ(merged[0]->m_uColour & 0xFF, 127u);
  // The merged leaves are new objects the caller must release; the sources belong to storage.
  DeleteLeaves(merged);
}

}  // namespace
