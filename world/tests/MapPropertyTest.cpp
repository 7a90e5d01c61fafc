// The map property file: which kind of map a folder holds, and what the map manager makes of each kind.
#include <gtest/gtest.h>

#include "world/MapManager.h"
#include "world/MapOutdoor.h"
#include "world/tests/WorldTestSupport.h"

namespace {

using world_test::CErrorLines;
using world_test::CWorldFiles;

// Two tests feed small property files through the test file system. The first runs one
// parameterised test per table row, calling LoadProperty on a bare CMapOutdoor and comparing
// result, kind, parent and log. The second goes through CMapManager::LoadMap and checks which
// error the kind leads to and what state the manager is left in.
struct PropertyCase {
  const char* name;
  const char* text;  // null: no file
  bool result;
  int type;
  const char* parent;
  const char* message;  // expected in the error log, or null
};

// Keys match in any case but values must match exactly: "maptype Outdoor" gives type 2, while
// "MapType outdoor" still loads with true but leaves type 0. So result and type are separate
// expectations.
const PropertyCase kPropertyCases[] = {
    {"outdoor", "ScriptType MapProperty\nMapType Outdoor\n", true, 2, "", nullptr},
    {"indoor", "ScriptType MapProperty\nMapType Indoor\n", true, 1, "", nullptr},
    {"invalid_loads_as_outdoor", "ScriptType MapProperty\nMapType Invalid\n", true, 2, "", nullptr},
    {"lower_case_type_is_no_type", "ScriptType MapProperty\nMapType outdoor\n", true, 0, "", nullptr},
    {"keys_in_any_case", "SCRIPTTYPE MapProperty\nmaptype Outdoor\nParentMapName elder\n", true, 2, "elder",
     nullptr},
    {"parent_without_value", "ScriptType MapProperty\nMapType Outdoor\nParentMapName\n", true, 2, "",
     nullptr},
    {"lower_case_script_type", "scripttype mapproperty\nmaptype Outdoor\n", false, 0, "",
     "CMapBase::LoadProperty(FileName=m1\\MapProperty.txt) - Resourse Type ERROR"},
    {"no_script_type", "MapType Outdoor\n", false, 0, "", "FIND 'scripttype' - FAILED"},
    {"no_map_type", "ScriptType MapProperty\n", false, 0, "", "FIND 'maptype' - FAILED"},
    {"no_file", nullptr, false, 0, "", "LoadMultipleTextData ERROR File not found."},
};

class MapPropertyTest : public testing::TestWithParam<PropertyCase> {};

TEST_P(MapPropertyTest, ReadsKindAndParent) {
  const PropertyCase& c = GetParam();
  CWorldFiles files;
  // A null text leaves the folder without its property file, which is the no_file row.
  if (c.text) files.Add("m1/MapProperty.txt", c.text);
  CMapOutdoor map;
  map.SetName("m1");
  CErrorLines log;
  EXPECT_EQ(map.LoadProperty(), c.result);
  // Type and parent are compared after a failed load too, where the rows expect 0 and an empty
  // name.
  EXPECT_EQ(map.GetType(), c.type);
  EXPECT_EQ(map.GetParentMapName(), c.parent);
  // A row without a message demands a silent load, not merely a successful one.
  if (c.message)
    EXPECT_TRUE(log.Has(c.message)) << log.Take();
  else
    EXPECT_EQ(log.Take(), "");
}

// The row's name becomes the test's suffix, so it must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Files, MapPropertyTest, testing::ValuesIn(kPropertyCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct LoadMapCase {
  // Serves as folder, map name and trace label.
  const char* name;
  const char* text;
  const char* message;
};

// Whatever the property file says, a map that is not outdoor never loads, and an outdoor map stops at
// the outdoor map's own load.
TEST(MapManagerLoadMap, KindDecidesTheFailure) {
  // An unrecognised type and an absent file end in the same message.
  const LoadMapCase cases[] = {
      {"indoor", "ScriptType MapProperty\nMapType Indoor\n", "CMapManager::LoadMap() Indoor Map Load Failed"},
      {"lower_case", "ScriptType MapProperty\nMapType outdoor\n", "CMapManager::LoadMap() Invalid Map Type"},
      {"missing", nullptr, "CMapManager::LoadMap() Invalid Map Type"},
      {"no_settings", "ScriptType MapProperty\nMapType Outdoor\n",
       "CMapManager::LoadMap() Outdoor Map Load Failed"},
  };
  for (const LoadMapCase& c : cases) {
    SCOPED_TRACE(c.name);
    CWorldFiles files;
    if (c.text) files.Add(std::string(c.name) + "/MapProperty.txt", c.text);
    CMapManager manager;
    // Fails for every case, since Create has not run.
    EXPECT_FALSE(manager.LoadMap(c.name, {}));  // no map object yet
    manager.Create();
    CErrorLines log;
    EXPECT_FALSE(manager.LoadMap(c.name, {}));
    EXPECT_TRUE(log.Has(c.message)) << log.Take();
    // A failed load keeps the map object and the requested name, yet does not count as loaded.
    EXPECT_TRUE(manager.HasMap());
    EXPECT_FALSE(manager.IsMapLoaded());
    EXPECT_EQ(manager.GetCurrentMap()->GetName(), c.name);
  }
}

}  // namespace
