// Guild land marked on the terrains of the window, effects on targets and the marker tree.
#include <gtest/gtest.h>

#include <climits>
#include <set>

#include "core/Crc32.h"
#include "effect/EffectInstance.h"
#include "effect/EffectManager.h"
#include "render/modules/TerrainModule.h"
#include "tree/tests/SampleTrees.h"
#include "world/tests/MapFixture.h"

namespace {

using world_test::CMapFixture;

// The squares (column + row * 256) marked on the terrain of a cell; empty without a mask.
std::set<int> MarkedSquares(CTerrain* terrain) {
  std::set<int> out;
  if (!terrain || !terrain->GetMarkedAreaMask()) return out;
  const std::vector<uint8_t>& pixels = terrain->GetMarkedAreaMask()->pixels;
  for (size_t i = 0; i < pixels.size(); ++i) {
    EXPECT_TRUE(pixels[i] == 0 || pixels[i] == 255) << i;
    if (pixels[i]) out.insert(int(i));
  }
  return out;
}

std::set<int> Range(int first, int last) {
  std::set<int> out;
  for (int i = first; i <= last; ++i) out.insert(i);
  return out;
}

TEST(GuildAreas, SquaresOfTheRectangle) {
  CMapFixture fixture;
  fixture.Write();
  ASSERT_TRUE(fixture.Load(30000.0f, 30000.0f));  // all four cells are in the window
  CMapOutdoor& map = fixture.Map();
  struct Case {
    const char* what;
    CMapOutdoor::SGuildArea area;
    std::set<int> cell00, cell10, cell11;
  };
  const Case cases[] = {
      {"three squares of one row", {100, 100, 350, 150}, {257, 258, 259}, {}, {}},
      {"map y taken by its absolute value", {100, -100, 350, -150}, {257, 258, 259}, {}, {}},
      {"a corner square", {0, 0, 99, 99}, {0}, {}, {}},
      {"corners the wrong way round mark nothing", {350, 150, 100, 100}, {}, {}, {}},
      {"across the border of cells (0, 0) and (1, 0)", {25500, 0, 25700, 0}, {255}, {0, 1}, {}},
      {"left of the map", {-500, 0, 50, 0}, {0}, {}, {}},
      {"a square on the far corner", {51199, 51199, 51199, 51199}, {}, {}, {255 * 256 + 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    map.ClearGuildAreaMarks();
    map.ResetGuildAreaList();
    map.AppendGuildArea(c.area.x1, c.area.y1, c.area.x2, c.area.y2);
    map.MarkGuildAreas();
    EXPECT_EQ(MarkedSquares(fixture.TerrainOf(0, 0)), c.cell00);
    EXPECT_EQ(MarkedSquares(fixture.TerrainOf(1, 0)), c.cell10);
    EXPECT_EQ(MarkedSquares(fixture.TerrainOf(1, 1)), c.cell11);
    EXPECT_TRUE(MarkedSquares(fixture.TerrainOf(0, 1)).empty());
  }
  // The list keeps every rectangle in order until reset; clearing the marks leaves it alone.
  map.AppendGuildArea(0, 0, 99, 99);
  ASSERT_EQ(map.GetGuildAreaList().size(), 2u);
  map.MarkGuildAreas();
  EXPECT_EQ(MarkedSquares(fixture.TerrainOf(1, 1)), std::set<int>{255 * 256 + 255});
  EXPECT_EQ(MarkedSquares(fixture.TerrainOf(0, 0)), std::set<int>{0});
  map.ClearGuildAreaMarks();
  EXPECT_EQ(fixture.TerrainOf(0, 0)->GetMarkedAreaMask(), nullptr);
  EXPECT_EQ(map.GetGuildAreaList().size(), 2u);
}

// A map 102 cells wide and one high, of which only cells 99 to 101 have files.
class WideMap : public testing::Test {
 protected:
  void SetUp() override {
    fixture.map.sizeX = 102;
    fixture.map.sizeY = 1;
    fixture.map.writeCells = false;
    fixture.Write();
    for (int cx = 99; cx <= 101; ++cx) {
      const mapwriter::SMapDescription& m = fixture.map;
      fixture.files.Add(fixture.CellPath(cx, 0, "AreaProperty.txt"), mapwriter::AreaPropertyText("test"));
      fixture.files.Add(fixture.CellPath(cx, 0, "height.raw"), mapwriter::HeightFile(m, cx, 0));
      fixture.files.Add(fixture.CellPath(cx, 0, "tile.raw"), mapwriter::TileFile(m, cx, 0));
      fixture.files.Add(fixture.CellPath(cx, 0, "attr.atr"), mapwriter::AttrFile(m, cx, 0));
      fixture.files.Add(fixture.CellPath(cx, 0, "water.wtr"), mapwriter::WaterFile(m, cx, 0));
      fixture.files.Add(fixture.CellPath(cx, 0, "shadowmap.raw"), mapwriter::ShadowMapFile(m, cx, 0));
    }
    ASSERT_TRUE(fixture.Load(100 * 25600.0f + 12800.0f, 12800.0f));
    for (int cx = 99; cx <= 101; ++cx) ASSERT_NE(fixture.TerrainOf(cx, 0), nullptr) << cx;
  }
  CMapFixture fixture;
};

TEST_F(WideMap, CellsPastTheHundredthKeepTheirMarks) {
  CMapOutdoor& map = fixture.Map();
  const int32_t x = 100 * 25600;
  map.AppendGuildArea(x + 100, 100, x + 350, 150);
  map.MarkGuildAreas();
  EXPECT_EQ(MarkedSquares(fixture.TerrainOf(100, 0)), (std::set<int>{257, 258, 259}));
  EXPECT_TRUE(MarkedSquares(fixture.TerrainOf(99, 0)).empty());
  EXPECT_TRUE(MarkedSquares(fixture.TerrainOf(101, 0)).empty());
}

TEST_F(WideMap, RectanglesAreCutToTheWindow) {
  CMapOutdoor& map = fixture.Map();
  // From cell 97 into the middle of cell 99: only the part in cell 99 is marked.
  map.AppendGuildArea(97 * 25600 + 5000, 0, 99 * 25600 + 150, 50);
  map.MarkGuildAreas();
  EXPECT_EQ(MarkedSquares(fixture.TerrainOf(99, 0)), Range(0, 1));
  EXPECT_TRUE(MarkedSquares(fixture.TerrainOf(100, 0)).empty());

  // Rectangles as large as the numbers go end at once, marking the whole window and nothing else.
  map.ClearGuildAreaMarks();
  map.ResetGuildAreaList();
  map.AppendGuildArea(INT32_MIN, 0, INT32_MAX, INT32_MAX);
  map.AppendGuildArea(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MIN);
  map.AppendGuildArea(0, INT32_MIN, INT32_MAX, -1);
  map.MarkGuildAreas();
  for (int cx = 99; cx <= 101; ++cx) EXPECT_EQ(MarkedSquares(fixture.TerrainOf(cx, 0)).size(), 65536u) << cx;
}

// Effects from one small effect file, placed by an effect manager of the test's own.
class TargetEffects : public testing::Test {
 protected:
  void SetUp() override {
    fixture.files.Add("effect/target.mse", "BoundingSphereRadius 0\n");
    fixture.files.Add("effect/tree.mse", "BoundingSphereRadius 0\n");
    fixture.Write();
    ASSERT_TRUE(fixture.Load(30000.0f, 30000.0f));
  }
  void TearDown() override { effects.Destroy(); }
  static Vector3 PlaceOf(const CEffectInstance* instance) {
    const Matrix4& m = instance->GetWorldMatrix();
    return {m.m[3][0], m.m[3][1], m.m[3][2]};
  }

  CEffectManager effects;
  CMapFixture fixture;
};

TEST_F(TargetEffects, MovedWhileAliveMadeAgainWhenGone) {
  CMapOutdoor& map = fixture.Map();
  const uint32_t first = map.SetTargetEffect(7, 100, 200, 300, "effect/target.mse");
  ASSERT_NE(effects.GetInstance(first), nullptr);
  EXPECT_EQ(PlaceOf(effects.GetInstance(first)).y, 200.0f);

  // Alive: the same effect moves.
  EXPECT_EQ(map.SetTargetEffect(7, 400, 500, 600, "effect/target.mse"), first);
  EXPECT_EQ(effects.GetInstanceCount(), 1u);
  EXPECT_EQ(PlaceOf(effects.GetInstance(first)).x, 400.0f);

  // Gone: a new one is made and the id names it from then on.
  effects.DestroyEffectInstance(first);
  const uint32_t second = map.SetTargetEffect(7, 1, 2, 3, "effect/target.mse");
  EXPECT_NE(second, first);
  ASSERT_NE(effects.GetInstance(second), nullptr);
  const uint32_t other = map.SetTargetEffect(8, 1, 2, 3, "effect/target.mse");
  map.DeleteTargetEffect(7);
  EXPECT_EQ(effects.GetInstance(second), nullptr);
  EXPECT_NE(effects.GetInstance(other), nullptr);
  map.DeleteTargetEffect(99);  // unknown: nothing
  // A deleted target's entry goes with its effect.
  EXPECT_EQ(map.GetTargetEffectMap().size(), 1u);

  // All go with the map's reset, entries and effects.
  map.DeleteAllTargetEffects();
  EXPECT_EQ(effects.GetInstanceCount(), 0u);
  EXPECT_TRUE(map.GetTargetEffectMap().empty());
}

TEST_F(TargetEffects, MarkerTree) {
  const std::vector<uint8_t> palm = PalmTree();
  fixture.files.Add("trees/palm.spt", std::string(palm.begin(), palm.end()));
  CMapOutdoor& map = fixture.Map();
  CSpeedTreeForestBgfx& forest = fixture.manager->GetForest();

  map.SetXMasTree(76500, -60900, 20215, "Trees\\Palm.SPT", "effect/tree.mse");
  ASSERT_NE(map.GetXMasTreeInstance(), nullptr);
  EXPECT_EQ(map.GetXMasTreeInstance()->GetPosition().x, 76500.0f);
  ASSERT_EQ(forest.GetTreeMap().size(), 1u);
  EXPECT_EQ(forest.GetTreeMap().begin()->first, CRC32ComputeNoCase("trees/palm.spt", 14));
  const uint32_t effect = map.GetXMasEffectIndex();
  ASSERT_NE(effects.GetInstance(effect), nullptr);

  // A second tree replaces the first.
  map.SetXMasTree(0, 0, 0, "trees/palm.spt", "effect/tree.mse");
  EXPECT_EQ(effects.GetInstance(effect), nullptr);
  EXPECT_EQ(effects.GetInstanceCount(), 1u);
  uint32_t count = 0;
  forest.GetTreeMap().begin()->second->GetInstances(count);
  EXPECT_EQ(count, 1u);

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    map.ClearXMasTree();
    EXPECT_EQ(map.GetXMasTreeInstance(), nullptr);
    EXPECT_EQ(map.GetXMasEffectIndex(), 0xFFFFFFFFu);
    EXPECT_EQ(effects.GetInstanceCount(), 0u);
    forest.GetTreeMap().begin()->second->GetInstances(count);
    EXPECT_EQ(count, 0u);
  }

  // The map's end takes the tree with it before the forest's trees go.
  map.SetXMasTree(0, 0, 0, "trees/palm.spt", "effect/tree.mse");
  map.Destroy();
  EXPECT_EQ(map.GetXMasTreeInstance(), nullptr);
  EXPECT_EQ(effects.GetInstanceCount(), 0u);
}

}  // namespace
