// The areas of the outdoor map's cells: loaded with their terrain, kept in the window, retired and freed
// with the cells, played for the listener and put in portal mode with the map.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "render/Camera.h"
#include "tree/tests/SampleTrees.h"
#include "world/Area.h"
#include "world/Terrain.h"
#include "world/tests/AreaFixture.h"
#include "world/tests/MapFixture.h"

namespace world_test {
namespace {

constexpr uint32_t kBirds = 42;
constexpr uint32_t kConifer = 43;

class MapOutdoorAreas : public testing::Test {
 protected:
  void SetUp() override {
    fixture.map.sizeX = 5;
    fixture.map.sizeY = 5;
    mapwriter::SPropertyFile birds{"test/birds.pra", kBirds, AmbienceKeys("ONCE", 0.0f, "birds.wav")};
    fixture.map.properties = {birds};
    // One emitter in cell (0, 0), one in cell (1, 1), one in cell (3, 1) beyond the first window; world y
    // is the map's negated.
    fixture.map.ambiences = {{1000, -1000, 0, kBirds, 500, 0},
                             {30000, -30000, 0, kBirds, 500, 0},
                             {3 * 25600 + 1000, -(25600 + 1000), 0, kBirds, 500, 0}};
    if (withTrees) {
      // A tree in cell (1, 1) and one in cell (3, 1), beyond the first window.
      fixture.map.properties.push_back({"test/conifer.prt",
                                        kConifer,
                                        {{"PropertyType", {"Tree"}},
                                         {"PropertyName", {"t"}},
                                         {"TreeFile", {"tree/conifer.spt"}}}});
      fixture.map.objects = {{30000, -30000, 0, kConifer, "", 0.0f, {}},
                             {3 * 25600 + 2000, -(25600 + 2000), 0, kConifer, "", 0.0f, {}}};
    }
    fixture.Write();
    const std::vector<uint8_t> conifer = ConiferTree();
    fixture.files.Add("tree/conifer.spt", std::string(conifer.begin(), conifer.end()));
    CArea::SetSoundPlayer(&sounds);
    fixture.manager = std::make_unique<CMapManager>();
    fixture.manager->Create();
    fixture.manager->GetCurrentMap()->SetClock([this] { return fixture.now; });
    ASSERT_TRUE(fixture.manager->GetPropertyManager().RegisterFile("property/test/birds.pra"));
    if (withTrees) {
      ASSERT_TRUE(fixture.manager->GetPropertyManager().RegisterFile("property/test/conifer.prt"));
    }
    ASSERT_TRUE(fixture.manager->LoadMap(fixture.map.name, {1 * 25600 + 12800, 1 * 25600 + 12800, 0.0f}));
  }
  void TearDown() override {
    fixture.manager.reset();
    EXPECT_EQ(CArea::GetLiveAreaCount(), 0u);  // the map gave every area back
    CArea::SetSoundPlayer(nullptr);
  }
  std::set<std::pair<int, int>> Cells(const std::vector<CArea*>& list) {
    std::set<std::pair<int, int>> cells;
    for (const CArea* area : list) {
      uint16_t x, y;
      area->GetCoordinate(&x, &y);
      cells.insert({x, y});
    }
    return cells;
  }
  static TWorldPosition At(int cx, int cy, int px, int py) {
    return {float(cx * 25600 + px * 3200 + 100), -float(cy * 25600 + py * 3200 + 100), 0.0f};
  }

  // The trees a forest holds, of every type.
  static std::set<const CSpeedTreeWrapper*> TreesOf(const CSpeedTreeForestBgfx& forest) {
    std::set<const CSpeedTreeWrapper*> trees;
    for (const auto& [crc, type] : forest.GetTreeMap()) {
      uint32_t count = 0;
      CSpeedTreeWrapper* const* instances = type->GetInstances(count);
      trees.insert(instances, instances + count);
    }
    return trees;
  }
  // The trees the areas a map holds placed, those waiting to be let go included.
  static std::set<const CSpeedTreeWrapper*> TreesOf(const CMapOutdoor& map) {
    std::set<const CSpeedTreeWrapper*> trees;
    for (const auto* list : {&map.GetAreaList(), &map.GetPendingAreaList()})
      for (const CArea* area : *list) trees.insert(area->GetTreeList().begin(), area->GetTreeList().end());
    return trees;
  }

  bool withTrees = false;
  CMapFixture fixture;
  CRecordingAmbienceSounds sounds;
};

class MapOutdoorAreasWithTrees : public MapOutdoorAreas {
 protected:
  MapOutdoorAreasWithTrees() { withTrees = true; }
};

TEST_F(MapOutdoorAreas, WindowOfAreasWithTheirObjects) {
  CMapOutdoor& map = fixture.Map();
  EXPECT_EQ(map.GetAreaList().size(), 9u);
  for (int slot = 0; slot < 9; ++slot) {
    CArea* area = nullptr;
    ASSERT_TRUE(map.GetLoadedArea(slot, &area));
    uint16_t x, y;
    area->GetCoordinate(&x, &y);
    EXPECT_EQ(x, slot % 3);
    EXPECT_EQ(y, slot / 3);
    EXPECT_EQ(area->GetObjectDataCount(), slot == 0 || slot == 4 ? 1u : 0u) << slot;
  }
  EXPECT_TRUE(map.IsAreaLoaded(0, 0));
  EXPECT_FALSE(map.IsAreaLoaded(3, 1));

  // Emitters stream with the player: the one of cell (0, 0) was too far at the load.
  fixture.manager->UpdateAreas({1200, 1000, 0});
  EXPECT_TRUE(sounds.plays.empty());
  ASSERT_NE(CCameraManager::Instance().GetCurrentCamera(), nullptr);
  map.UpdateLoad(At(1, 0, 0, 0));
  // The listener near the emitter of cell (0, 0) hears it; the one of cell (1, 1) is too far.
  fixture.manager->UpdateAreas({1200, 1000, 0});
  ASSERT_EQ(sounds.plays.size(), 1u);
  EXPECT_EQ(sounds.plays[0].file, "birds.wav");

  map.EnablePortal(true);
  CArea* centre = nullptr;
  ASSERT_TRUE(map.GetLoadedArea(4, &centre));
  EXPECT_TRUE(centre->IsPortalEnabled());
}

TEST_F(MapOutdoorAreas, AreasRetireAndGoWithTheirCells) {
  CMapOutdoor& map = fixture.Map();
  map.UpdateLoad(At(2, 1, 0, 4));
  EXPECT_EQ(map.GetAreaList().size(), 12u);
  map.UpdateLoad(At(2, 1, 5, 4));  // the east half of the cell: column 0 is two steps behind
  EXPECT_EQ(Cells(map.GetPendingAreaList()), (std::set<std::pair<int, int>>{{0, 0}, {0, 1}, {0, 2}}));
  EXPECT_FALSE(map.IsAreaLoaded(0, 0));
  // Terrains go first, one a minute, then the areas.
  const uint32_t start = fixture.now;
  for (int minute = 1; minute <= 5; ++minute) {
    fixture.now = start + uint32_t(minute) * 60001;
    map.UpdateLoad(At(2, 1, 5, 4));
  }
  EXPECT_TRUE(map.GetPendingTerrainList().empty());
  EXPECT_EQ(map.GetPendingAreaList().size(), 1u);
  EXPECT_EQ(CArea::GetLiveAreaCount(), 10u);
  // Coming back loads the cell's area anew.
  map.UpdateLoad(At(1, 1, 0, 4));
  EXPECT_TRUE(map.IsAreaLoaded(0, 0));
  CArea* corner = nullptr;
  ASSERT_TRUE(map.GetLoadedArea(0, &corner));
  EXPECT_EQ(corner->GetObjectDataCount(), 1u);
}

TEST_F(MapOutdoorAreasWithTrees, ASecondMapManagerNeitherFreesNorHidesTheFirstsCellsOrTrees) {
  // A tool builds its own manager beside the game's, loads a map with it and lets it go.
  CMapOutdoor& map = fixture.Map();
  CSpeedTreeForestBgfx& forest = fixture.manager->GetForest();
  const std::vector<CTerrain*> first = map.GetTerrainList();
  ASSERT_EQ(TreesOf(map).size(), 1u);
  EXPECT_EQ(TreesOf(forest), TreesOf(map));
  {
    CMapManager second;
    second.Create();
    second.GetCurrentMap()->SetClock([this] { return fixture.now; });
    ASSERT_TRUE(second.GetPropertyManager().RegisterFile("property/test/conifer.prt"));
    ASSERT_TRUE(second.LoadMap(fixture.map.name, {1 * 25600 + 12800, 1 * 25600 + 12800, 0.0f}));
    for (const CTerrain* terrain : second.GetCurrentMap()->GetTerrainList())
      EXPECT_EQ(std::count(first.begin(), first.end(), terrain), 0) << "a terrain the first map still shows";
    // Each map's trees stand in its own manager's forest.
    ASSERT_EQ(TreesOf(*second.GetCurrentMap()).size(), 1u);
    EXPECT_EQ(TreesOf(second.GetForest()), TreesOf(*second.GetCurrentMap()));
    // The first map's new cells find their objects' properties in the first manager's registry, not in
    // the second's, which lacks them, and put their trees in the first manager's forest.
    map.UpdateLoad(At(2, 1, 0, 4));
    ASSERT_TRUE(map.IsAreaLoaded(3, 1));
    CArea* east = nullptr;
    ASSERT_TRUE(map.GetLoadedArea(5, &east));
    EXPECT_EQ(east->GetObjectDataCount(), 2u);
    EXPECT_EQ(TreesOf(map).size(), 2u);
    EXPECT_EQ(TreesOf(forest), TreesOf(map));
    EXPECT_EQ(TreesOf(second.GetForest()), TreesOf(*second.GetCurrentMap()));
  }
  // The first map keeps its cells, its registry and its trees.
  EXPECT_EQ(CTerrain::GetHeldCount(), map.GetTerrainList().size() + map.GetPendingTerrainList().size());
  for (const CTerrain* terrain : map.GetTerrainList()) EXPECT_TRUE(terrain->IsReady());
  EXPECT_EQ(map.GetPropertyManager(), &fixture.manager->GetPropertyManager());
  EXPECT_EQ(TreesOf(map).size(), 2u);
  EXPECT_EQ(TreesOf(forest), TreesOf(map));
  // Moving on lets the cells of the west column go with their trees, from the first map's own forest.
  map.UpdateLoad(At(3, 1, 5, 4));
  EXPECT_EQ(map.GetTerrainList().size(), 9u);
  const uint32_t start = fixture.now;
  for (int minute = 1; minute <= 13; ++minute) {
    fixture.now = start + uint32_t(minute) * 60001;
    map.UpdateLoad(At(3, 1, 5, 4));
  }
  EXPECT_TRUE(map.GetPendingAreaList().empty());
  EXPECT_EQ(TreesOf(map).size(), 1u);
  EXPECT_EQ(TreesOf(forest), TreesOf(map));
}

}  // namespace
}  // namespace world_test
