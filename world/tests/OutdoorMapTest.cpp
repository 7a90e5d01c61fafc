// The outdoor map: its settings file and what each fault in it says, the texture set's path, the choice
// of the environment file, and the streaming of cells as the player walks.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "resource/PackPath.h"
#include "resource/ResourceManager.h"
#include "world/tests/MapFixture.h"

namespace {

using world_test::CErrorLines;
using world_test::CMapFixture;

// A file as the game names it to the player: as the packs name it.
std::string GameFileName(const std::string& file) { return NormalizePackPathCopy(file.c_str()); }

struct SettingCase {
  const char* name;
  std::string text;  // empty: no file
  const char* message;
};

TEST(OutdoorMapSetting, EachFaultSaysWhatIsWrongAndTheMapDoesNotLoad) {
  const std::string file = "MapOutdoor::LoadSetting(c_szFileName=testmap\\Setting.txt) - ";
  const SettingCase cases[] = {
      {"missing", "", "LoadMultipleTextData"},
      {"no_script_type", "ViewRadius 128\nCellScale 1\nHeightScale 1\nMapSize 2 2\nTextureSet testmap.txt\n",
       "FIND 'scripttype' - FAILED"},
      {"wrong_script_type",
       "ScriptType mapsetting\nViewRadius 128\nCellScale 1\nHeightScale 1\nMapSize 2 2\n"
       "TextureSet testmap.txt\n",
       "Resourse Type ERROR"},
      {"no_view_radius",
       "ScriptType MapSetting\nCellScale 1\nHeightScale 1\nMapSize 2 2\nTextureSet testmap.txt\n",
       "FIND 'viewradius' - FAILED"},
      {"zero_view_radius",
       "ScriptType MapSetting\nViewRadius 0\nCellScale 1\nHeightScale 1\nMapSize 2 2\n"
       "TextureSet testmap.txt\n",
       "VIEWRADIUS IS NOT GREATER THAN 0"},
      {"no_cell_scale",
       "ScriptType MapSetting\nViewRadius 128\nHeightScale 1\nMapSize 2 2\nTextureSet testmap.txt\n",
       "FIND 'cellscale' - FAILED"},
      {"no_height_scale",
       "ScriptType MapSetting\nViewRadius 128\nCellScale 1\nMapSize 2 2\nTextureSet testmap.txt\n",
       "FIND 'heightscale' - FAILED"},
      {"no_map_size",
       "ScriptType MapSetting\nViewRadius 128\nCellScale 1\nHeightScale 1\nTextureSet testmap.txt\n",
       "FIND 'mapsize' - FAILED"},
      {"map_size_of_one_value",
       "ScriptType MapSetting\nViewRadius 128\nCellScale 1\nHeightScale 1\nMapSize 2\n"
       "TextureSet testmap.txt\n",
       "FIND 'mapsize' - FAILED"},
      // A map of no cell, or of more than it may have, would stand with nothing loaded.
      {"map_size_of_no_cells",
       "ScriptType MapSetting\nViewRadius 128\nCellScale 1\nHeightScale 1\nMapSize 0 0\n"
       "TextureSet testmap.txt\n",
       "MAPSIZE 0 0 IS OUT OF RANGE"},
      {"map_size_with_a_zero",
       "ScriptType MapSetting\nViewRadius 128\nCellScale 1\nHeightScale 1\nMapSize 0 4\n"
       "TextureSet testmap.txt\n",
       "MAPSIZE 0 4 IS OUT OF RANGE"},
      {"map_size_too_large",
       "ScriptType MapSetting\nViewRadius 128\nCellScale 1\nHeightScale 1\nMapSize 300 300\n"
       "TextureSet testmap.txt\n",
       "MAPSIZE 300 300 IS OUT OF RANGE"},
      {"map_size_of_257",
       "ScriptType MapSetting\nViewRadius 128\nCellScale 1\nHeightScale 1\nMapSize 257 1\n"
       "TextureSet testmap.txt\n",
       "MAPSIZE 257 1 IS OUT OF RANGE"},
      // Sizes that a 16-bit field would take for 1 and 2.
      {"map_size_wrapping_to_a_small_one",
       "ScriptType MapSetting\nViewRadius 128\nCellScale 1\nHeightScale 1\nMapSize 65537 65538\n"
       "TextureSet testmap.txt\n",
       "MAPSIZE 65537 65538 IS OUT OF RANGE"},
      {"no_texture_set", "ScriptType MapSetting\nViewRadius 128\nCellScale 1\nHeightScale 1\nMapSize 2 2\n",
       "FIND 'textureset' - FAILED"},
  };
  for (const SettingCase& c : cases) {
    SCOPED_TRACE(c.name);
    CMapFixture fixture;
    fixture.Write();
    fixture.files.Remove("testmap/setting.txt");
    if (!c.text.empty()) fixture.files.Add("testmap/setting.txt", c.text);
    CErrorLines log;
    EXPECT_FALSE(fixture.Load(100.0f, 100.0f));
    EXPECT_TRUE(log.Has(file + c.message)) << log.Take();
    EXPECT_TRUE(log.Has("CMapOutdoor::Load : LoadSetting(testmap\\Setting.txt) Failed"));
    EXPECT_TRUE(log.Has("CMapManager::LoadMap() Outdoor Map Load Failed"));
    EXPECT_FALSE(fixture.manager->IsMapLoaded());
  }
}

// A texture set that does not load is the one fault after the map's size: the map stands on bare ground,
// with the settings after the set still read, and no other map's textures painted on it.
TEST(OutdoorMapSetting, ATextureSetThatDoesNotLoadLeavesTheGroundBareAndTheMapStanding) {
  CMapFixture fixture;
  fixture.Write();
  fixture.files.Add("testmap/setting.txt",
                    "ScriptType MapSetting\nViewRadius 128\nCellScale 1\nHeightScale 1\nMapSize 2 2\n"
                    "TextureSet none.txt\nEnvironment dusk.msenv\n");
  CErrorLines log;
  ASSERT_TRUE(fixture.Load(100.0f, 100.0f));
  EXPECT_TRUE(
      log.Has("MapOutdoor::LoadSetting(c_szFileName=testmap\\Setting.txt) - LOAD TEXTURE "
              "SET(textureset\\none.txt) ERROR"))
      << log.Take();
  EXPECT_TRUE(log.Has("CMapOutdoor::Load : LoadSetting(testmap\\Setting.txt) Failed"));
  CMapOutdoor& map = fixture.Map();
  EXPECT_TRUE(fixture.manager->IsMapLoaded());
  EXPECT_EQ(map.GetTerrainList().size(), 4u);
  EXPECT_EQ(GetCurrentTextureSet(), &map.GetTextureSet());
  EXPECT_EQ(map.GetTextureSet().GetTextureCount(), 0u);
  EXPECT_EQ(map.GetEnvironmentDataName(), "d:/drel work/environment/dusk.msenv");
}

TEST(OutdoorMapSetting, OptionalKeysAndSizes) {
  struct OptionCase {
    const char* name;
    std::string extra;
    bool terrainVisible;
    int16_t sizeX;
    size_t cells;
  };
  const OptionCase cases[] = {
      {"defaults", "MapSize 2 2\n", true, 2, 4},
      {"hidden_terrain", "MapSize 2 2\nTerrainVisible 0\n", false, 2, 4},
      {"largest_size", "MapSize 256 256\n", true, 256, 4},
  };
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(c.name);
    CMapFixture fixture;
    fixture.Write();
    fixture.files.Add("testmap/setting.txt",
                      "ScriptType MapSetting\nViewRadius 100\nCellScale 200\nHeightScale 0.5\n"
                      "TextureSet testmap.txt\nBasePosition 51200 -25600\n" +
                          c.extra);
    CErrorLines log;
    ASSERT_TRUE(fixture.Load(100.0f, 100.0f));
    CMapOutdoor& map = fixture.Map();
    EXPECT_EQ(map.IsTerrainVisible(), c.terrainVisible);
    EXPECT_EQ(map.GetMapSizeX(), c.sizeX);
    EXPECT_EQ(map.GetTerrainList().size(), c.cells);
    EXPECT_EQ(map.GetViewRadius(), 100);
    EXPECT_EQ(map.GetPatchCount(), 100 * 2 / 16 + 2);
    int32_t bx, by;
    map.GetBasePosition(&bx, &by);
    EXPECT_EQ(bx, 51200);
    EXPECT_EQ(by, -25600);
    EXPECT_FLOAT_EQ(map.GetSplatTextureMatrix().m[0][0], 1.0f / 25600.0f);
    EXPECT_FLOAT_EQ(map.GetSplatTextureMatrix().m[1][1], -1.0f / 25600.0f);
    EXPECT_EQ(GetCurrentTextureSet(), &map.GetTextureSet());
  }
  CMapOutdoor map;
  EXPECT_FALSE(map.SetMapSize(257, 1));
  EXPECT_FALSE(map.SetMapSize(-4, 1));
  EXPECT_TRUE(map.SetMapSize(256, 256));
  EXPECT_EQ(map.GetMapSizeY(), 256);
}

TEST(OutdoorMapSetting, TextureSetPathRule) {
  // A set named under its folder is taken as it stands; any other name is looked for in the folder,
  // whatever letter it begins with.
  const struct {
    const char* token;
    const char* stored;  // where the set file is
  } cases[] = {
      {"snow_set.txt", "textureset/snow_set.txt"},
      {"road.txt", "textureset/road.txt"},
      {"a1.txt", "textureset/a1.txt"},
      {"textureset\\inner.txt", "textureset/inner.txt"},
      {"TextureSet/upper.txt", "textureset/upper.txt"},
      {"textureset\\sub\\deep.txt", "textureset/sub/deep.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    CMapFixture fixture;
    fixture.Write();
    fixture.files.Add(c.stored, mapwriter::TextureSetText(fixture.map));
    fixture.files.Add("testmap/setting.txt",
                      std::string("ScriptType MapSetting\nViewRadius 100\nCellScale 200\n"
                                  "HeightScale 0.5\nMapSize 2 2\nTextureSet ") +
                          c.token + "\n");
    EXPECT_TRUE(fixture.Load(100.0f, 100.0f));
    EXPECT_EQ(fixture.Map().GetTextureSet().GetTextureCount(), 4u);
  }
}

TEST(OutdoorMapEnvironment, FileChoice) {
  struct EnvironmentCase {
    const char* name;
    const char* mapName;
    const char* environment;  // null: no key
    bool local;               // the file lies in the map's folder
    const char* chosen;
  };
  const EnvironmentCase cases[] = {
      {"in_the_map_folder", "testmap", "own.msenv", true, "testmap\\own.msenv"},
      {"shared_folder", "testmap", "shared.msenv", false, "d:/drel work/environment/shared.msenv"},
      {"named_by_the_map", "field_a1", nullptr, false, "d:/drel work/environment/a1.msenv"},
      {"one_letter_map", "x", nullptr, false, ""},
  };
  for (const EnvironmentCase& c : cases) {
    SCOPED_TRACE(c.name);
    CMapFixture fixture;
    fixture.map.name = c.mapName;
    fixture.map.environmentName = c.environment ? c.environment : "";
    fixture.Write();
    if (!c.local && c.environment) fixture.files.Remove(std::string(c.mapName) + "/" + c.environment);
    const std::string fog = "Group Fog\n{\n\tNearDistance 4321\n}\n";
    if (!c.local && *c.chosen) fixture.files.Add(c.chosen, fog);
    if (c.local) fixture.files.Add(std::string(c.mapName) + "/" + c.environment, fog);
    ASSERT_TRUE(fixture.Load(100.0f, 100.0f));
    EXPECT_EQ(fixture.Map().GetEnvironmentDataName(), c.chosen);
    const TEnvironmentData* data = fixture.manager->GetCurrentEnvironmentData();
    if (*c.chosen) {
      ASSERT_NE(data, nullptr);
      EXPECT_FLOAT_EQ(data->fFogNearDistance, 4321.0f);
      EXPECT_EQ(fixture.Map().GetEnvironmentDataPtr(), data);
    } else {
      EXPECT_EQ(data, nullptr);
    }
    EXPECT_TRUE(fixture.manager->IsMapLoaded());
  }
}

// The map's environment file missing, emptied or cut short: the map still loads, under the sky of the
// defaults, and the file is named as damaged so that the player is told to update. A file whose every group
// and line are closed is read.
TEST(OutdoorMapEnvironment, ADamagedEnvironmentFileIsNamedAndTheMapLoads) {
  const std::string whole = "Group Fog\n{\n\tNearDistance 4321\n}\n";
  struct SCase {
    const char* name;
    bool present;
    std::string text;
    bool damaged;
  };
  const SCase cases[] = {
      {"whole", true, whole, false},
      {"missing", false, "", true},
      {"empty", true, "", true},
      {"cut inside its group", true, whole.substr(0, whole.size() / 2), true},
      {"cut inside its last line", true, whole.substr(0, whole.size() - 1), true},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CMapFixture fixture;
    fixture.map.environmentName = "own.msenv";
    fixture.Write();
    if (c.present)
      fixture.files.Add("testmap/own.msenv", c.text);
    else
      fixture.files.Remove("testmap/own.msenv");
    CErrorLines log;
    ASSERT_TRUE(fixture.Load(100.0f, 100.0f));
    EXPECT_TRUE(fixture.manager->IsMapLoaded());
    const TEnvironmentData* data = fixture.manager->GetCurrentEnvironmentData();
    const std::string file = c.present ? "testmap/own.msenv" : "d:/drel work/environment/own.msenv";
    if (c.damaged) {
      EXPECT_TRUE(log.Has("The game's file \"" + GameFileName(file) + "\" is missing or damaged"))
          << log.Take();
      EXPECT_EQ(data, nullptr);
    } else {
      EXPECT_FALSE(log.Has("missing or damaged")) << log.Take();
      ASSERT_NE(data, nullptr);
      EXPECT_FLOAT_EQ(data->fFogNearDistance, 4321.0f);
    }
  }
}

TEST(OutdoorMapEnvironment, AMapWithAParentReadsTheParentsFolder) {
  CMapFixture fixture;
  fixture.map.name = "elder";
  fixture.Write();
  fixture.files.Add("younger/MapProperty.txt",
                    "ScriptType MapProperty\nMapType Outdoor\nParentMapName elder\n");
  CMapManager manager;
  manager.Create();
  ASSERT_TRUE(manager.LoadMap("younger", {100.0f, 100.0f, 0.0f}));
  EXPECT_EQ(manager.GetCurrentMap()->GetDataFolderName(), "elder");
  EXPECT_EQ(manager.GetCurrentMap()->GetTerrainList().size(), 4u);
  EXPECT_EQ(manager.GetCurrentMap()->GetEnvironmentDataName(), "elder\\sample_map.msenv");
}

// -------------------------------------------------------------------------------------------------------
// Streaming over a 5 x 5 map of flat cells.

class CellStreaming : public testing::Test {
 protected:
  void SetUp() override {
    fixture.map.sizeX = 5;
    fixture.map.sizeY = 5;
    fixture.Write();
  }
  std::set<std::pair<int, int>> Loaded() {
    std::set<std::pair<int, int>> cells;
    for (const CTerrain* t : fixture.Map().GetTerrainList()) {
      uint16_t x, y;
      t->GetCoordinate(&x, &y);
      cells.insert({x, y});
    }
    return cells;
  }
  static std::set<std::pair<int, int>> Block(int x0, int y0, int x1, int y1) {
    std::set<std::pair<int, int>> cells;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) cells.insert({x, y});
    return cells;
  }
  // The map position at patch (px, py) of cell (cx, cy); the world position negates y.
  static TWorldPosition At(int cx, int cy, int px, int py) {
    return {float(cx * 25600 + px * 3200 + 100), -float(cy * 25600 + py * 3200 + 100), 0.0f};
  }
  CMapFixture fixture;
};

TEST_F(CellStreaming, LoadsTheWindowAroundThePosition) {
  ASSERT_TRUE(fixture.Load(1 * 25600 + 12800, 1 * 25600 + 12800));
  EXPECT_EQ(Loaded(), Block(0, 0, 2, 2));
  for (int slot = 0; slot < 9; ++slot) {
    CTerrain* terrain = nullptr;
    ASSERT_TRUE(fixture.Map().GetLoadedTerrain(slot, &terrain));
    uint16_t x, y;
    terrain->GetCoordinate(&x, &y);
    EXPECT_EQ(x, slot % 3);
    EXPECT_EQ(y, slot / 3);
    EXPECT_EQ(terrain->GetAreaName(), "testmap_" + mapwriter::CellFolderName(x, y));
  }
  CTerrain* none;
  EXPECT_FALSE(fixture.Map().GetLoadedTerrain(9, &none));
  uint8_t slot;
  // Two columns away is outside the window, whatever slot number the offset would make.
  for (const auto& [x, y] : {std::pair{3, 1}, {3, 2}, {1, 3}, {-1, 0}, {3, 3}})
    EXPECT_FALSE(fixture.Map().GetTerrainNumFromCoord(int16_t(x), int16_t(y), &slot)) << x << "," << y;
  EXPECT_TRUE(fixture.Map().GetTerrainNumFromCoord(2, 2, &slot));
  EXPECT_EQ(slot, 8);
}

TEST_F(CellStreaming, CrossingACellLoadsTheNewRowAndRetiresTheFarOne) {
  ASSERT_TRUE(fixture.Load(1 * 25600 + 12800, 1 * 25600 + 12800));
  CMapOutdoor& map = fixture.Map();
  // Standing still loads nothing.
  map.UpdateLoad(At(1, 1, 4, 4));
  EXPECT_EQ(Loaded().size(), 9u);

  // East into cell (2, 1), at its west patches: column 3 comes in, column 0 stays (the player is in
  // the half of the centre cell nearer to it).
  map.UpdateLoad(At(2, 1, 0, 4));
  int16_t cx, cy;
  map.GetCenterCell(&cx, &cy);
  EXPECT_EQ(cx, 2);
  EXPECT_EQ(cy, 1);
  EXPECT_EQ(Loaded(), Block(0, 0, 3, 2));
  CTerrain* east = nullptr;
  ASSERT_TRUE(map.GetLoadedTerrain(5, &east));
  uint16_t ex, ey;
  east->GetCoordinate(&ex, &ey);
  EXPECT_EQ(ex, 3);
  EXPECT_EQ(ey, 1);
  EXPECT_TRUE(map.GetPendingTerrainList().empty());

  map.UpdateLoad(At(2, 1, 4, 4));  // still the west half of the cell: nothing retires
  EXPECT_EQ(Loaded().size(), 12u);
  map.UpdateLoad(At(2, 1, 5, 4));  // the east half: column 0 is two steps behind
  EXPECT_EQ(Loaded(), Block(1, 0, 3, 2));
  EXPECT_EQ(map.GetPendingTerrainList().size(), 3u);

  // A diagonal step loads five cells at once.
  map.UpdateLoad(At(3, 2, 0, 0));
  EXPECT_EQ(Loaded(), [] {
    auto cells = Block(1, 0, 4, 3);
    cells.erase({4, 0});
    cells.erase({1, 3});
    return cells;
  }());
}

TEST_F(CellStreaming, PendingCellsGoOneAMinute) {
  ASSERT_TRUE(fixture.Load(1 * 25600 + 12800, 1 * 25600 + 12800));
  CMapOutdoor& map = fixture.Map();
  const uint32_t start = fixture.now;
  map.UpdateLoad(At(2, 1, 0, 4));
  map.UpdateLoad(At(2, 1, 5, 4));
  ASSERT_EQ(map.GetPendingTerrainList().size(), 3u);
  const CTerrain* first = map.GetPendingTerrainList().front();
  const struct {
    uint32_t at;
    size_t pending;
  } steps[] = {{start + 60000, 3},  {start + 60001, 2},  {start + 60002, 2}, {start + 120001, 2},
               {start + 120002, 1}, {start + 180003, 0}, {start + 999999, 0}};
  for (const auto& step : steps) {
    fixture.now = step.at;
    map.UpdateLoad(At(2, 1, 5, 4));
    EXPECT_EQ(map.GetPendingTerrainList().size(), step.pending) << step.at - start;
  }
  // The freed terrains went back to the pool, and only those: the window is whole.
  EXPECT_EQ(std::find(map.GetTerrainList().begin(), map.GetTerrainList().end(), first),
            map.GetTerrainList().end());
  for (int slot = 0; slot < 9; ++slot) {
    CTerrain* terrain = nullptr;
    ASSERT_TRUE(map.GetLoadedTerrain(slot, &terrain));
    EXPECT_TRUE(terrain->IsReady());
  }
  // Freed cells that come back are loaded anew; walking back west retires the east column.
  map.UpdateLoad(At(1, 1, 0, 4));
  EXPECT_EQ(Loaded(), Block(0, 0, 2, 2));
  EXPECT_EQ(map.GetPendingTerrainList().size(), 3u);
}

TEST_F(CellStreaming, ACellWithoutItsAttributesKeepsNoneOfTheTerrainItReuses) {
  // Column 0 blocks, is water and is a safe zone everywhere; column 4 has no attribute file.
  std::string blocked;
  for (uint16_t v : {uint16_t(2634), uint16_t(256), uint16_t(256)}) blocked += {char(v & 0xFF), char(v >> 8)};
  blocked += std::string(65536, '\x07');
  for (int y = 0; y < 5; ++y) {
    fixture.files.Add(fixture.CellPath(0, y, "attr.atr"), blocked);
    fixture.files.Remove(fixture.CellPath(4, y, "attr.atr"));
  }
  ASSERT_TRUE(fixture.Load(1 * 25600 + 12800, 1 * 25600 + 12800));
  CMapOutdoor& map = fixture.Map();
  EXPECT_TRUE(fixture.manager->isAttrOn(100.0f, 25600.0f + 100.0f, CMapManager::ATTRIBUTE_BLOCK));
  // Column 0 retires and its terrains go back to the pool, one a minute.
  map.UpdateLoad(At(2, 1, 0, 4));
  map.UpdateLoad(At(2, 1, 5, 4));
  for (int minute = 1; minute <= 3; ++minute) {
    fixture.now += 60001;
    map.UpdateLoad(At(2, 1, 5, 4));
  }
  ASSERT_TRUE(map.GetPendingTerrainList().empty());
  // Column 4 takes them from the pool.
  CErrorLines log;
  map.UpdateLoad(At(3, 1, 0, 4));
  EXPECT_TRUE(log.Has(" CMapOutdoor::LoadTerrain(4, 1) LoadAttrMap ERROR"));
  for (int y = 0; y < 3; ++y) {
    const CTerrain* terrain = fixture.TerrainOf(4, y);
    ASSERT_NE(terrain, nullptr) << y;
    const uint8_t* attributes = terrain->GetAttrMap();
    EXPECT_EQ(std::count(attributes, attributes + 65536, 0), 65536) << y;
    for (uint8_t bits :
         {CMapManager::ATTRIBUTE_BLOCK, CMapManager::ATTRIBUTE_WATER, CMapManager::ATTRIBUTE_BANPK})
      EXPECT_FALSE(fixture.manager->isAttrOn(4 * 25600 + 100.0f, y * 25600 + 100.0f, bits)) << y;
  }
}

TEST_F(CellStreaming, PrefetchesTheRingBeyondTheWindow) {
  ASSERT_TRUE(fixture.Load(2 * 25600 + 12800, 2 * 25600 + 12800));
  CResourceManager& resources = CResourceManager::Instance();
  const auto queued = [&](int x, int y, const char* file) {
    return resources.IsQueuedForLoad(("testmap\\" + mapwriter::CellFolderName(x, y) + "\\" + file).c_str());
  };
  int ring = 0;
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) {
      const bool outer = std::abs(x - 2) == 2 || std::abs(y - 2) == 2;
      EXPECT_EQ(queued(x, y, "height.raw"), outer) << x << "," << y;
      ring += outer;
    }
  EXPECT_EQ(ring, 16);
  for (const char* file : {"AreaProperty.txt", "height.raw", "tile.raw", "attr.atr", "water.wtr",
                           "shadowmap.dds", "shadowmap.raw", "minimap.dds"})
    EXPECT_TRUE(queued(0, 0, file)) << file;
  // Moving on cancels the old ring's requests that have not started.
  fixture.Map().UpdateLoad(At(1, 1, 4, 4));
  EXPECT_FALSE(queued(4, 4, "height.raw"));
  EXPECT_TRUE(queued(3, 3, "height.raw"));
}

TEST(CellStreamingEdges, OneCellMapAndPositionsOutside) {
  CMapFixture fixture;
  fixture.map.sizeX = 1;
  fixture.map.sizeY = 1;
  fixture.Write();
  ASSERT_TRUE(fixture.Load(-5000.0f, 90000.0f));  // clamped to the only cell
  CMapOutdoor& map = fixture.Map();
  for (int slot = 0; slot < 9; ++slot) {
    CTerrain* terrain = nullptr;
    EXPECT_EQ(map.GetLoadedTerrain(slot, &terrain), slot == 4) << slot;
  }
  map.UpdateLoad({1e9f, -1e9f, 0.0f});
  EXPECT_EQ(map.GetTerrainList().size(), 1u);
}

// Cells without ground to stand on: around the entry point they make the map fail to load; further off
// they are left out of the window as the player comes near, told once, and not read again.
TEST(CellStreamingEdges, CellsWithoutGroundFailTheLoadAroundTheEntryAndAreLeftOutFurtherOff) {
  CMapFixture fixture;
  fixture.map.sizeX = 4;
  fixture.Write();
  fixture.files.Remove(fixture.CellPath(3, 0, "height.raw"));
  fixture.files.Add(fixture.CellPath(3, 1, "areaproperty.txt"), "ScriptType Other\nAreaName x\n");
  fixture.files.Remove(fixture.CellPath(2, 1, "areaproperty.txt"));
  fixture.files.Add(fixture.CellPath(0, 0, "water.wtr"), "short");
  const auto at = [](int cx, int cy) {
    return TWorldPosition{cx * 25600.0f + 12800.0f, -(cy * 25600.0f + 12800.0f), 0.0f};
  };
  {
    CErrorLines log;
    ASSERT_TRUE(fixture.Load(100.0f, 100.0f));
    EXPECT_TRUE(log.Has(" CMapOutdoor::LoadTerrain(0, 0) LoadWaterMap ERROR"));
  }
  // A cell whose water file is bad stands dry.
  int32_t height;
  EXPECT_FALSE(fixture.manager->GetWaterHeight(100, 100, &height));
  EXPECT_EQ(fixture.TerrainOf(0, 0)->GetWaterLayerCount(), 0);

  CMapOutdoor& map = fixture.Map();
  {
    CErrorLines log;
    map.UpdateLoad(at(2, 0));
    EXPECT_EQ(log.Count(" CMapOutdoor::LoadTerrain(3, 0) INVALID TERRAIN"), 1u);
    EXPECT_EQ(log.Count("CMapOutdoor::LoadTerrain AreaProperty FileFormat Error 3"), 1u);
    EXPECT_EQ(log.Count("CMapOutdoor::LoadTerrain AreaProperty Read Error"), 1u);
  }
  EXPECT_EQ(map.GetTerrainList().size(), 5u);
  for (const auto& [x, y] : {std::pair{3, 0}, {3, 1}, {2, 1}}) {
    EXPECT_EQ(fixture.TerrainOf(x, y), nullptr) << x << "," << y;
    EXPECT_TRUE(map.IsTerrainFailed(int16_t(x), int16_t(y))) << x << "," << y;
  }
  EXPECT_NE(fixture.TerrainOf(2, 0), nullptr);
  // The places that lie in them, in world coordinates (y negated); north of the map is off it.
  struct SPlace {
    float x, y;
    bool failed;
  };
  const SPlace places[] = {{3 * 25600.0f, -100.0f, true},
                           {3 * 25600.0f - 0.5f, -100.0f, false},
                           {2 * 25600.0f + 10.0f, -25600.0f, true},
                           {3 * 25600.0f + 100.0f, 100.0f, false}};
  for (const SPlace& place : places)
    EXPECT_EQ(map.IsInFailedCell(place.x, place.y), place.failed) << place.x << "," << place.y;
  // Coming back near them reads and tells nothing more.
  {
    CErrorLines log;
    map.UpdateLoad(at(1, 0));
    map.UpdateLoad(at(2, 1));
    EXPECT_EQ(log.Take().find("LoadTerrain"), std::string::npos) << log.Take();
  }
  EXPECT_TRUE(fixture.manager->IsMapLoaded());

  // Entered where they are around the entry point, the map does not load, and keeps no cell.
  for (const auto& [x, y] : {std::pair{2, 0}, {3, 1}}) {
    CErrorLines log;
    EXPECT_FALSE(fixture.Load(x * 25600.0f + 12800.0f, y * 25600.0f + 12800.0f)) << x << "," << y;
    EXPECT_TRUE(log.Has("CMapOutdoor::Load : the ground around cell (" + std::to_string(x) + ", " +
                        std::to_string(y) + ") of testmap did not load"));
    EXPECT_FALSE(fixture.manager->IsMapLoaded());
    EXPECT_TRUE(fixture.Map().GetTerrainList().empty());
  }
}

}  // namespace
