// The patch window over the loaded cells, its quadtree, the culled and sorted render list and the terrain
// draw, layer by layer, on the recording back end.
#include <gtest/gtest.h>

#include <set>

#include "render/modules/TerrainModule.h"
#include "world/TerrainPatch.h"
#include "world/tests/RenderFixture.h"

namespace {

using world_test::CErrorLines;
using world_test::CRenderedMap;

constexpr bgfx::ViewId kWorldView = quorvan::bgfx_ui::VIEW_WORLD;

// Every leaf of the tree, in visiting order.
void CollectLeaves(const CTerrainQuadtreeNode* node, std::vector<const CTerrainQuadtreeNode*>& out) {
  if (!node) return;
  if (node->Size == 1) out.push_back(node);
  for (const CTerrainQuadtreeNode* child : node->children) CollectLeaves(child, out);
}

TEST(PatchWindow, WithoutPatchesTheTreeIsNotBuiltAndNothingIsDrawn) {
  CMapOutdoor map;
  CErrorLines log;
  map.BuildQuadTree();
  map.DrawTerrainPatches();
  EXPECT_TRUE(
      log.Has("MapOutdoor::BuildQuadTree : m_wPatchCount is zero, you must call ConvertPatchSplat before "
              "call this method."));
  EXPECT_EQ(map.GetRootNode(), nullptr);
  EXPECT_TRUE(map.GetPatchRenderList().empty());
}

TEST(PatchWindow, RadiusOf128MakesEighteenSquaredProxiesEachALeafOnce) {
  world_test::CMapFixture fixture;
  fixture.Write();
  ASSERT_TRUE(fixture.Load(12800.0f, 12800.0f));
  CMapOutdoor& map = fixture.Map();
  ASSERT_EQ(map.GetPatchCount(), 18);
  const CTerrainQuadtreeNode* root = map.GetRootNode();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->x0, 0);
  EXPECT_EQ(root->y1, 17);
  std::vector<const CTerrainQuadtreeNode*> leaves;
  CollectLeaves(root, leaves);
  std::set<int32_t> seen;
  for (const CTerrainQuadtreeNode* leaf : leaves) {
    EXPECT_EQ(leaf->x0, leaf->x1);
    EXPECT_EQ(leaf->y0, leaf->y1);
    EXPECT_TRUE(seen.insert(leaf->PatchNum).second) << leaf->PatchNum;
  }
  EXPECT_EQ(seen.size(), 18u * 18u);
  EXPECT_EQ(root->children[CTerrainQuadtreeNode::NW]->x1, 8);
  EXPECT_EQ(root->children[CTerrainQuadtreeNode::SE]->x0, 9);
}

struct ProxyCase {
  int column, row;
  bool used;
  int slot, patch;
};

TEST(PatchWindow, ProxiesSpanTheCellsAroundThePlayer) {
  // A 2 x 2 map with the player in the middle of cell (0, 0): the window reaches 64 steps west and north
  // (no cells there) and 128 east and south.
  world_test::CMapFixture fixture;
  fixture.Write();
  ASSERT_TRUE(fixture.Load(12800.0f, 12800.0f));
  const CTerrainPatchProxy* proxies = fixture.Map().GetPatchProxies();
  const ProxyCase cases[] = {
      {0, 0, false, 0, 0},    {3, 7, false, 3, 0},    {4, 4, true, 4, 0},   {11, 11, true, 4, 63},
      {11, 4, true, 4, 7},    {12, 4, true, 5, 0},    {12, 12, true, 8, 0}, {15, 15, true, 8, 27},
      {16, 4, false, 255, 0}, {4, 16, false, 255, 0},
  };
  int used = 0;
  for (int i = 0; i < 18 * 18; ++i) used += proxies[i].isUsed();
  EXPECT_EQ(used, 12 * 12);
  for (const ProxyCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "column " << c.column << " row " << c.row);
    const CTerrainPatchProxy& proxy = proxies[c.column + c.row * 18];
    EXPECT_EQ(proxy.isUsed(), c.used);
    if (c.used || c.slot == 255) {
      EXPECT_EQ(proxy.m_byTerrainNum, c.slot);
    }
    if (c.used) {
      EXPECT_EQ(proxy.m_sPatchNum, c.patch);
    }
  }
  // The spans are whole patches of their cells: the same patch never stands twice.
  std::set<const CTerrainPatch*> patches;
  for (int i = 0; i < 18 * 18; ++i)
    if (proxies[i].isUsed()) {
      EXPECT_TRUE(patches.insert(proxies[i].m_pTerrainPatch).second);
    }
}

TEST(PatchWindow, ARadiusOffThePatchGridStillCoversEveryPatchOfTheWesternCell) {
  world_test::CMapFixture fixture;
  fixture.map.viewRadius = 120;
  fixture.Write();
  // Cell (1, 1), patch (0, 0): the window starts 120 steps west, inside patch 0 of cell (0, 1).
  ASSERT_TRUE(fixture.Load(25700.0f, 25700.0f));
  ASSERT_EQ(fixture.Map().GetPatchCount(), 17);
  const CTerrainPatchProxy* proxies = fixture.Map().GetPatchProxies();
  std::set<int> westColumns;
  for (int i = 0; i < 17 * 17; ++i)
    if (proxies[i].isUsed() && proxies[i].m_byTerrainNum == 3) westColumns.insert(proxies[i].m_sPatchNum % 8);
  EXPECT_EQ(westColumns, (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(PatchWindow, AHugeViewRadiusIsHeldToTheNeighbouringCells) {
  world_test::CMapFixture fixture;
  fixture.map.viewRadius = 2000000000;
  fixture.Write();
  CErrorLines log;
  ASSERT_TRUE(fixture.Load(12800.0f, 12800.0f));
  EXPECT_TRUE(log.Has("CMapOutdoor::Load : view radius 2000000000 is larger than 256; 256 is used"));
  EXPECT_EQ(fixture.Map().GetPatchCount(), 34);
  int used = 0;
  for (int i = 0; i < 34 * 34; ++i) used += fixture.Map().GetPatchProxies()[i].isUsed();
  // The whole 2 x 2 map is in the window.
  EXPECT_EQ(used, 4 * 64);
}

// The terrain pass on the recording back end, the camera straight above the middle of cell (0, 0), close
// enough that only the four patches meeting there are in view.
class TerrainPass : public testing::Test {
 protected:
  void SetUp() override { fixture.map.paths.push_back({0.0f, 12800.0f, 25600.0f, 12800.0f, 800.0f, 2}); }
  bool Start(float x = 12800.0f, float y = 12800.0f) {
    fixture.Write();
    if (!fixture.StartDevice()) return false;
    if (!fixture.Load(x, y)) return false;
    CGraphicBase::SetPerspective(10.0f, 4.0f / 3.0f, 100.0f, 200000.0f);
    CRenderedMap::LookDown(x, y, 20000.0f);
    return true;
  }
  std::vector<const bgfx::recording::Draw*> Draw() {
    fixture.Map().DrawTerrainPatches();
    const auto& frame = fixture.EndFrame();
    fixture.BeginFrame();
    return frame.drawsOf(kWorldView);
  }

  CRenderedMap fixture;
};

TEST_F(TerrainPass, KnownCameraGivesTheFourCentrePatchesNearestFirstTiesByIndex) {
  ASSERT_TRUE(Start());
  const auto draws = Draw();
  const auto& list = fixture.Map().GetPatchRenderList();
  ASSERT_EQ(list.size(), 4u);
  const int32_t expected[4] = {7 + 7 * 18, 8 + 7 * 18, 7 + 8 * 18, 8 + 8 * 18};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(list[i].first, 1600.0f);
    EXPECT_EQ(list[i].second, expected[i]);
  }
  // Grass and the road: two layers a patch, the second blended over the first.
  ASSERT_EQ(draws.size(), 8u);
  EXPECT_NE(draws[0]->state, draws[1]->state);
  EXPECT_EQ(draws[0]->state, draws[2]->state);
  int32_t patches, splats;
  float average;
  std::vector<uint32_t> textures;
  fixture.Map().GetRenderedSplatNum(&patches, &splats, &average, &textures);
  EXPECT_EQ(patches, 4);
  EXPECT_EQ(splats, 8);
  EXPECT_FLOAT_EQ(average, 4.0f);
  EXPECT_EQ(textures, (std::vector<uint32_t>{1, 2}));
  uint32_t passes, layerDraws, textureCount;
  fixture.Map().GetTerrainRenderStats(&passes, &layerDraws, &textureCount);
  EXPECT_EQ(passes, 1u);
  EXPECT_EQ(layerDraws, 8u);
  EXPECT_EQ(textureCount, 2u);
}

TEST_F(TerrainPass, SplatLimitStopsFurtherLayersButEveryPatchGetsOne) {
  ASSERT_TRUE(Start());
  fixture.Map().SetSplatLimit(5);
  EXPECT_EQ(Draw().size(), 6u);
  int32_t patches, splats;
  float average;
  fixture.Map().GetRenderedSplatNum(&patches, &splats, &average, nullptr);
  EXPECT_EQ(patches, 4);
  EXPECT_EQ(splats, 6);
  EXPECT_FLOAT_EQ(average, (4.0f + 4.0f + 1.0f + 1.0f) / 4.0f);
}

TEST_F(TerrainPass, SortByCellKeepsTheOrderInsideOneCell) {
  ASSERT_TRUE(Start());
  const size_t byDistance = Draw().size();
  const auto list = fixture.Map().GetPatchRenderList();
  fixture.Map().SetTerrainRenderSort(1);
  EXPECT_EQ(Draw().size(), byDistance);
  EXPECT_EQ(fixture.Map().GetPatchRenderList(), list);
}

TEST_F(TerrainPass, FarPatchesDrawAtCoarserDetail) {
  // From high above, the whole window is in view: patches half the view radius away and farther use
  // fewer triangles.
  ASSERT_TRUE(Start());
  CGraphicBase::SetPerspective(60.0f, 4.0f / 3.0f, 100.0f, 200000.0f);
  CRenderedMap::LookDown(12800.0f, 12800.0f, 60000.0f);
  std::set<uint32_t> indexCounts;
  for (const bgfx::recording::Draw* draw : Draw()) indexCounts.insert(draw->numIndices);
  EXPECT_EQ(indexCounts.size(), 3u);
  EXPECT_EQ(*indexCounts.rbegin(), 16u * 16u * 6u);
}

struct SwitchCase {
  const char* name;
  void (*apply)(CMapOutdoor&);
  bool listed;
};

TEST_F(TerrainPass, SwitchesThatHideTheTerrain) {
  ASSERT_TRUE(Start());
  const SwitchCase cases[] = {
      {"terrain part off", [](CMapOutdoor& m) { m.SetVisiblePart(CMapOutdoor::PART_TERRAIN, false); }, true},
      {"dungeon", [](CMapOutdoor& m) { m.SetDungeonMode(true); }, false},
  };
  for (const SwitchCase& c : cases) {
    SCOPED_TRACE(c.name);
    c.apply(fixture.Map());
    EXPECT_TRUE(Draw().empty());
    EXPECT_EQ(fixture.Map().GetPatchRenderList().empty(), !c.listed);
    uint32_t passes, layerDraws, textureCount;
    fixture.Map().GetTerrainRenderStats(&passes, &layerDraws, &textureCount);
    EXPECT_EQ(passes, 0u);
    fixture.Map().SetVisiblePart(CMapOutdoor::PART_TERRAIN, true);
    fixture.Map().SetDungeonMode(false);
  }
}

// Ground on which no texture of the set can show is drawn bare, one plain draw a patch, rather than left
// out: every tile painted with the base index 0, a set that did not load, a set whose pictures (and the
// error picture shown in their place) are missing.
TEST(TerrainPassWithoutTextures, GroundWithNoTextureToShowIsDrawnBare) {
  struct SCase {
    const char* name;
    void (*damage)(CRenderedMap&);
  };
  const SCase cases[] = {
      {"only the base index painted",
       [](CRenderedMap& f) {
         for (int cy = 0; cy < 2; ++cy)
           for (int cx = 0; cx < 2; ++cx)
             f.files.Add(f.CellPath(cx, cy, "tile.raw"), std::string(258 * 258, '\0'));
       }},
      {"no texture set", [](CRenderedMap& f) { f.files.Remove("textureset/testmap.txt"); }},
      {"no pictures",
       [](CRenderedMap& f) {
         for (const auto& texture : f.map.textures) f.files.Remove(texture.file);
         f.files.Remove("d:/drel work/special/error.tga");
       }},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CRenderedMap rendered;
    rendered.map.paths.clear();
    rendered.Write();
    c.damage(rendered);
    ASSERT_TRUE(rendered.StartDevice());
    rendered.Load(12800.0f, 12800.0f);
    ASSERT_TRUE(rendered.manager->IsMapLoaded());
    CGraphicBase::SetPerspective(10.0f, 4.0f / 3.0f, 100.0f, 200000.0f);
    CRenderedMap::LookDown(12800.0f, 12800.0f, 20000.0f);
    CErrorLines log;
    rendered.Map().DrawTerrainPatches();
    const auto& frame = rendered.EndFrame();
    rendered.BeginFrame();
    const auto draws = frame.drawsOf(kWorldView);
    EXPECT_EQ(rendered.Map().GetPatchRenderList().size(), 4u);
    ASSERT_EQ(draws.size(), 4u);
    for (const bgfx::recording::Draw* draw : draws) {
      ASSERT_FALSE(draw->bindings.empty());
      EXPECT_EQ(draw->bindings[0].texture.idx, quorvan::bgfx_terrain::GetBareGroundTexture().idx);
      EXPECT_EQ(draw->state & BGFX_STATE_BLEND_MASK, 0u);
    }
    EXPECT_EQ(rendered.Map().GetRenderedPatchNum(), 4u);
    EXPECT_FALSE(log.Has("no patch drawn"));
  }
}

}  // namespace
