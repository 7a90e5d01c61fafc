// The model objects of an area: trees, buildings with their levels of detail and collision, dungeon
// blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "actor/tests/AttributeFiles.h"
#include "tree/tests/SampleTrees.h"
#include "world/DungeonBlock.h"
#include "world/tests/AreaFixture.h"

namespace world_test {
namespace {

using AreaPlacedModelsTest = CAreaFixture;

TEST_F(AreaPlacedModelsTest, TreesGoToTheForest) {
  AddFile("tree/conifer.spt", ConiferTree());
  AddProperty(1, {{"PropertyType", {"Tree"}},
                  {"PropertyName", {"t"}},
                  {"TreeFile", {"tree/conifer.spt"}},
                  {"TreeSize", {"1"}},
                  {"TreeVariance", {"0"}}});
  // Without its tree file the property places nothing.
  AddProperty(
      2, {{"PropertyType", {"Tree"}}, {"PropertyName", {"t"}}, {"TreeSize", {"1"}}, {"TreeVariance", {"0"}}});
  // The file is all a placed tree takes: a property without size and variance places it too.
  AddProperty(3, {{"PropertyType", {"Tree"}}, {"PropertyName", {"t"}}, {"TreeFile", {"tree/conifer.spt"}}});
  CArea* area =
      LoadArea(AreaFile({"Object000 100 -200 30 1 0#0#45 5", "Object001 0 0 0 2", "Object002 500 500 0 3"}));
  ASSERT_EQ(area->GetTreeList().size(), 2u);
  EXPECT_EQ(KindOf(*area, 0), int(PROPERTY_TYPE_TREE));
  EXPECT_EQ(KindOf(*area, 1), int(PROPERTY_TYPE_NONE));
  EXPECT_EQ(KindOf(*area, 2), int(PROPERTY_TYPE_TREE));
  const CSpeedTreeWrapper* tree = area->GetTreeList()[0];
  const float* position = tree->GetMemberAddress();
  EXPECT_EQ(position[0], 100.0f);
  EXPECT_EQ(position[1], -200.0f);
  EXPECT_EQ(position[2], 35.0f);  // with the height bias
  // One tree of each property.
  const auto instances = [&] {
    uint32_t total = 0;
    for (const auto& [crc, kind] : forest.GetTreeMap()) {
      uint32_t count = 0;
      kind->GetInstances(count);
      total += count;
    }
    return total;
  };
  EXPECT_EQ(forest.GetTreeMap().size(), 2u);
  EXPECT_EQ(instances(), 2u);
  areas.clear();
  CArea::Delete(area);
  EXPECT_EQ(instances(), 0u);  // the trees go back with their area
}

TEST_F(AreaPlacedModelsTest, LevelsOfDetailStopAtTheFirstMissingFile) {
  struct SCase {
    const char* name;
    std::vector<const char*> lodFiles;
    size_t levels;
  };
  const SCase cases[] = {
      {"none", {}, 1},
      {"all three", {"_lod_01", "_lod_02", "_lod_03"}, 4},
      {"the second missing", {"_lod_01", "_lod_03"}, 2},
      {"the first missing", {"_lod_02", "_lod_03"}, 1},
  };
  uint32_t crc = 1;
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string base = "models/house" + std::to_string(crc);
    AddFile(base + ".gr2", model_fixture::PropFile(100.0f));
    for (const char* suffix : c.lodFiles) AddFile(base + suffix + ".gr2", model_fixture::PropFile(50.0f));
    AddProperty(crc, BuildingKeys(base + ".gr2"));
    CArea* area = LoadArea(AreaFile({"Object000 0 0 0 " + std::to_string(crc)}));
    ASSERT_EQ(area->GetBuildingList().size(), 1u);
    const CGrannyLODController* controller = area->GetBuildingList()[0]->GetLODController(0);
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->GetLevelCount(), c.levels);
    ++crc;
  }
}

TEST_F(AreaPlacedModelsTest, BuildingsPlacedWithRotationShadowAndMissingModels) {
  AddFile("models/house.gr2", model_fixture::PropFile(100.0f));
  AddFile("models/stone_bridge.gr2", model_fixture::PropFile(100.0f));
  AddProperty(1, BuildingKeys("models/house.gr2", true));
  AddProperty(2, BuildingKeys("models/house.gr2", false));
  AddProperty(3, BuildingKeys("models/stone_bridge.gr2", false));
  AddProperty(4, BuildingKeys("models/missing.gr2"));
  CArea* area = LoadArea(AreaFile(
      {"Object000 10 20 30 1 0#0#90 5", "Object001 0 0 0 2", "Object002 0 0 0 3", "Object003 0 0 0 4"}));
  ASSERT_EQ(area->GetBuildingList().size(), 3u);
  const CGraphicThingInstance* house = area->GetBuildingList()[0];
  EXPECT_EQ(house->GetPosition().z, 35.0f);
  EXPECT_EQ(house->GetRotationZ(), 90.0f);
  // The shadow flag and bridges cast shadows; the plain house does not.
  ASSERT_EQ(area->GetShadowList().size(), 2u);
  EXPECT_EQ(area->GetShadowList()[0], house);
  EXPECT_TRUE(IsBridgeModel(area->GetShadowList()[1]));
  // A model that does not load leaves its object without a building.
  EXPECT_EQ(KindOf(*area, 3), int(PROPERTY_TYPE_NONE));
}

TEST_F(AreaPlacedModelsTest, ModelsWithoutCollisionDataShareOneBoxInModelSpace) {
  // A wall 400 long in x, 100 high, flat in y.
  AddFile("models/wall.gr2", QuadModelsFile({{-200, 200}}));
  AddFile("models/dungeon/hall.gr2", QuadModelsFile({{-200, 200}}));
  AddProperty(1, BuildingKeys("models/wall.gr2"));
  AddProperty(2, BuildingKeys("models/dungeon/hall.gr2"));
  // The first wall is turned a quarter about z and makes the box; the second stands as modelled.
  CArea* area =
      LoadArea(AreaFile({"Object000 0 0 0 1 0#0#90", "Object001 1000 0 0 1", "Object002 0 5000 0 2"}));
  ASSERT_EQ(area->GetBuildingList().size(), 3u);

  CAttributeData* data =
      dynamic_cast<CAttributeData*>(CResourceManager::Instance().GetResourcePointer("models/wall.mdatr"));
  ASSERT_NE(data, nullptr);
  // One box for both walls, made from the model's own box, with no turn of its own.
  ASSERT_EQ(data->GetCollisionDataVector().size(), 1u);
  const TCollisionDataRecord& box = data->GetCollisionDataVector()[0];
  EXPECT_EQ(box.type, uint32_t(TCollisionDataRecord::TYPE_OBB));
  EXPECT_STREQ(box.name, "DummyCollisionOBB");
  EXPECT_NEAR(box.position.z, 50.0f, 0.01f);
  EXPECT_NEAR(box.dimensions[0], 200.0f, 0.01f);
  EXPECT_NEAR(box.dimensions[2], 50.0f, 0.01f);
  EXPECT_EQ(box.rotation.w, 1.0f);
  EXPECT_EQ(box.rotation.z, 0.0f);

  const CArea::SObjectInstance* turned = nullptr;
  const CArea::SObjectInstance* straight = nullptr;
  const CArea::SObjectInstance* hall = nullptr;
  ASSERT_TRUE(area->GetObjectInstancePointer(0, &turned));
  ASSERT_TRUE(area->GetObjectInstancePointer(1, &straight));
  ASSERT_TRUE(area->GetObjectInstancePointer(2, &hall));
  ASSERT_NE(turned->pAttributeInstance, nullptr);
  ASSERT_NE(straight->pAttributeInstance, nullptr);
  // Each wall collides along its own length: the turned one along y, the other along x.
  const auto hits = [](const CArea::SObjectInstance* wall, float x, float y) {
    SMovingSphere probe;
    probe.position = probe.lastPosition = {x, y, 50.0f};
    probe.radius = 5.0f;
    return wall->pThingInstance->CollisionInstanceIntersects(probe);
  };
  EXPECT_TRUE(hits(turned, 0, 150));
  EXPECT_FALSE(hits(turned, 150, 0));
  EXPECT_TRUE(hits(straight, 1150, 0));
  EXPECT_FALSE(hits(straight, 1000, 150));
  // Dungeon models get no box.
  EXPECT_EQ(hall->pAttributeInstance, nullptr);
  EXPECT_EQ(hall->pThingInstance->GetCollisionInstanceCount(), 0u);
}

TEST_F(AreaPlacedModelsTest, CollisionDataFromTheAttributeFile) {
  AddFile("models/house.gr2", model_fixture::PropFile(100.0f));
  CAttributeFileBuilder attributes;
  attributes.records.push_back({});  // a sphere
  attributes.meshes.push_back({"roof", {{-100, -100, 80}, {100, -100, 80}, {0, 100, 80}}});
  AddFile("models/house.mdatr", attributes.Build());
  AddProperty(1, BuildingKeys("models/house.gr2"));
  CArea* area = LoadArea(AreaFile({"Object000 1000 2000 0 1"}));
  const CArea::SObjectInstance* house = nullptr;
  ASSERT_TRUE(area->GetObjectInstancePointer(0, &house));
  ASSERT_NE(house->pAttributeInstance, nullptr);
  EXPECT_EQ(house->pThingInstance->GetCollisionInstanceCount(), 1u);
  float height = 0.0f;
  // Heights are asked for at map points: y turned south.
  EXPECT_TRUE(house->pThingInstance->GetObjectHeight(1000.0f, -2000.0f, &height));
  EXPECT_NEAR(height, 80.0f, 0.01f);
}

TEST_F(AreaPlacedModelsTest, DungeonBlocks) {
  AddFile("dungeon/three.gr2", QuadModelsFile({{-50, 50}, {-50, 50}, {-50, 50}}));
  AddFile("dungeon/two.gr2", QuadModelsFile({{-300, -200}, {200, 300}}));
  const auto blockKeys = [](const std::string& file) -> PropertyKeys {
    return {{"PropertyType", {"DungeonBlock"}}, {"PropertyName", {"d"}}, {"DungeonBlockFile", {file}}};
  };
  AddProperty(1, blockKeys("dungeon/three.gr2"));
  AddProperty(2, blockKeys("dungeon/two.gr2"));
  AddProperty(3, blockKeys("dungeon/missing.gr2"));
  CErrorLines errors;
  CArea* area = LoadArea(AreaFile({"Object000 0 0 0 1", "Object001 5000 0 0 2", "Object002 0 0 0 3"}));
  ASSERT_EQ(area->GetDungeonBlockList().size(), 2u);
  const CDungeonBlock* three = area->GetDungeonBlockList()[0];
  CDungeonBlock* two = area->GetDungeonBlockList()[1];
  EXPECT_EQ(three->GetModelInstanceCount(), 3u);
  EXPECT_EQ(two->GetModelInstanceCount(), 2u);
  // The sphere holds both far apart models: half the box's diagonal and 150 more.
  Vector3 centre;
  float radius = 0.0f;
  two->GetBoundingSphere(centre, radius);
  EXPECT_NEAR(centre.x, 5000.0f, 0.5f);
  EXPECT_NEAR(radius, std::sqrt(600.0f * 600.0f + 100.0f * 100.0f) / 2.0f + 150.0f, 0.5f);
  EXPECT_EQ(KindOf(*area, 2), int(PROPERTY_TYPE_NONE));
  EXPECT_TRUE(errors.Has("CDungeonBlock::Load(filename=dungeon/missing.gr2) - model count is 0"));
  EXPECT_TRUE(errors.Has("CArea::SetDungeonBlock: load failed: dungeon/missing.gr2"));
}

// Buildings and dungeon blocks go back to their pools with their area; one taken again for the next area
// starts as a new one, not hidden with the part of the world its last area was.
TEST_F(AreaPlacedModelsTest, ModelsTakenAgainFromTheirPoolsStartAsNew) {
  AddFile("models/house.gr2", model_fixture::PropFile(100.0f));
  AddFile("dungeon/two.gr2", QuadModelsFile({{-300, -200}, {200, 300}}));
  AddProperty(1, BuildingKeys("models/house.gr2"));
  AddProperty(2, {{"PropertyType", {"DungeonBlock"}},
                  {"PropertyName", {"d"}},
                  {"DungeonBlockFile", {"dungeon/two.gr2"}}});
  const std::string cell = AreaFile({"Object000 0 0 0 1", "Object001 0 0 0 2"});
  CArea* first = LoadArea(cell);
  ASSERT_EQ(first->GetBuildingList().size(), 1u);
  ASSERT_EQ(first->GetDungeonBlockList().size(), 1u);
  CGraphicThingInstance* house = first->GetBuildingList()[0];
  CDungeonBlock* block = first->GetDungeonBlockList()[0];
  house->SetParentHidden();
  block->SetParentHidden();
  areas.pop_back();
  CArea::Delete(first);

  CArea* second = LoadArea(cell);
  ASSERT_EQ(second->GetBuildingList().size(), 1u);
  ASSERT_EQ(second->GetDungeonBlockList().size(), 1u);
  ASSERT_EQ(second->GetBuildingList()[0], house);
  ASSERT_EQ(second->GetDungeonBlockList()[0], block);
  EXPECT_TRUE(house->IsShowing());
  EXPECT_TRUE(block->IsShowing());
}

}  // namespace
}  // namespace world_test
