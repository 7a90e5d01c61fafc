// What the sample installation carries for the game's world: its effects and trees load from its own
// archives through the game's resource factories, its map stands with its placed objects, and the player
// races take every motion their motion sets name.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <utility>

#include "UserInterface/background/PythonBackground.h"
#include "UserInterface/client/PythonResource.h"
#include "actor/AttributeData.h"
#include "actor/MotionConstants.h"
#include "actor/RaceData.h"
#include "actor/RaceDefinition.h"
#include "actor/RaceManager.h"
#include "actor/RaceMotionData.h"
#include "actor/ThingInstance.h"
#include "actor/tests/fixture/ModelFixture.h"
#include "core/GroupTextParser.h"
#include "core/KeySettings.h"
#include "effect/EffectData.h"
#include "effect/EffectInstance.h"
#include "effect/EffectManager.h"
#include "effect/EffectMesh.h"
#include "effect/ParticleInstance.h"
#include "player/PythonPlayerMotionSets.h"
#include "render/Camera.h"
#include "render/CollisionInstance.h"
#include "render/CullingManager.h"
#include "render/GraphicImage.h"
#include "resource/TivorPackManager.h"
#include "tests/TestPaths.h"
#include "tree/forest/SpeedTreeForest.h"
#include "tree/forest/TreeSceneTarget.h"
#include "world/Area.h"
#include "world/MapManager.h"
#include "world/MapOutdoor.h"

namespace {

namespace fs = std::filesystem;

class SampleContent : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path sample = QV_SAMPLE_INSTALLATION;
    ASSERT_TRUE(fs::exists(sample / "pack" / "effect.qvp")) << "the build makes the sample installation";
    CKeySettings::Instance().Clear();
    ASSERT_TRUE(CKeySettings::Instance().LoadFile((sample / "configs" / "keys").string()));
    packs = std::make_unique<CTivorPackManager>();
    packs->SetSearchMode(1, false);
    ASSERT_TRUE(packs->InitializePackKey());
    for (const char* name : {"effect", "tree", "maps", "property", "npc", "textureset", "terrainmaps"})
      ASSERT_TRUE(packs->RegisterPack((sample / "pack" / (std::string(name) + ".qvp")).c_str())) << name;
  }
  void TearDown() override {
    resources.DestroyAll();
    packs.reset();
    CKeySettings::Instance().Clear();
    // What effects and trees keep in their pools goes with the test, as it goes with the game at its end.
    CEffectData::ClearPool();
    CEffectMesh::ClearMeshDataPool();
    CBaseCollisionInstance::ClearPools();
  }

  // An image of the archives, loaded.
  static bool ImageLoads(const char* path) {
    auto* image = dynamic_cast<CGraphicImage*>(CResourceManager::Instance().GetResourcePointer(path));
    if (!image) return false;
    image->AddReference();
    const bool loaded = image->GetState() == CResource::STATE_EXIST;
    image->Release();
    return loaded;
  }

  // The application empties the area, effect and shape pools when it shuts down; so do the tests that
  // load the map.
  static void ReleaseMapPools() {
    CArea::ReleaseAllInstances();
    CEffectInstance::ClearPool();
    CEffectData::ClearPool();
    CParticleInstance::DestroyPool();
    CBaseCollisionInstance::ClearPools();
    SetModelRenderer(nullptr);
  }

  std::unique_ptr<CTivorPackManager> packs;
  CPythonResource resources;
};

TEST_F(SampleContent, EffectsLoadWithTheirTexturesAndMesh) {
  CEffectData spark, square;
  ASSERT_TRUE(spark.LoadScript("effect/sample/spark.mse"));
  EXPECT_EQ(spark.GetParticleCount(), 1u);
  ASSERT_TRUE(square.LoadScript("effect/sample/square.mse"));
  ASSERT_EQ(square.GetMeshCount(), 1u);
  EXPECT_TRUE(ImageLoads("effect/sample/spark.dds"));

  CEffectMesh* mesh = GetResourceAsEffectMesh("effect/sample/square.mde");
  ASSERT_NE(mesh, nullptr);
  mesh->AddReference();
  ASSERT_EQ(mesh->GetState(), CResource::STATE_EXIST);
  ASSERT_EQ(mesh->GetMeshDataCount(), 1u);
  EXPECT_EQ(mesh->GetMeshDataPointer(0)->frames.at(0).vertices.size(), 6u);
  const std::vector<CGraphicImage*>& textures = *mesh->GetTextureVectorPointer(0);
  ASSERT_EQ(textures.size(), 1u);
  EXPECT_TRUE(ImageLoads("effect/sample/square.dds"));
  mesh->Release();
}

TEST_F(SampleContent, TreesLoadWithTheirBark) {
  CSpeedTreeForest forest;
  for (const char* tree : {"tree/sample/conifer.spt", "tree/sample/palm.spt"})
    EXPECT_NE(forest.AddTreeInstance(0, 0, 0, forest.GetTreeMap().size() + 1, tree), nullptr) << tree;
  EXPECT_TRUE(ImageLoads("tree/sample/pine_bark.dds"));
  EXPECT_TRUE(ImageLoads("tree/sample/palm_bark.dds"));
}

TEST_F(SampleContent, MapCarriesItsPlacedObjects) {
  CEffectManager effects;
  model_fixture::CCpuMeshRenderer renderer;
  SetModelRenderer(&renderer);
  {
    CMapManager world;
    world.GetPropertyManager().RegisterAll(nullptr);
    world.Create();
    // The forest, the crate house, the lamp and the birds stand in cell (1, 1).
    ASSERT_TRUE(world.LoadMap("sample_map", {30000.0f, 31500.0f, 0.0f}));
    CArea* area = nullptr;
    ASSERT_TRUE(world.GetCurrentMap()->GetLoadedArea(4, &area));
    EXPECT_EQ(area->GetObjectDataCount(), 11u);
    EXPECT_EQ(area->GetTreeList().size(), 8u);
    ASSERT_EQ(area->GetBuildingList().size(), 1u);
    EXPECT_EQ(area->GetShadowList().size(), 1u);
    EXPECT_EQ(area->GetEffectCount(), 1u);
    EXPECT_EQ(area->GetLampSet().size(), 1u);
    EXPECT_EQ(area->GetAmbienceList().size(), 1u);
    // The house collides through its own attribute file, and its top is a floor.
    CGraphicThingInstance* house = area->GetBuildingList()[0];
    EXPECT_EQ(house->GetCollisionInstanceCount(), 1u);
    float height = 0.0f;
    const Vector3& at = house->GetPosition();
    EXPECT_TRUE(house->GetObjectHeight(at.x, -at.y, &height));
    EXPECT_NEAR(height, at.z + 400.0f, 0.5f);
  }
  effects.Destroy();
  ReleaseMapPools();
}

// The installation's atlas lists the sample map: a warp to a global position in it loads the map with
// the placed objects of the cell around that position.
TEST_F(SampleContent, AtlasWarpLoadsTheMapWithItsForest) {
  CEffectManager effects;
  model_fixture::CCpuMeshRenderer renderer;
  SetModelRenderer(&renderer);
  {
    CPythonBackground background;
    background.Initialize();
    ASSERT_TRUE(background.WarpToGlobalPosition(30600, 32600));
    EXPECT_EQ(background.GetCurrentMapName(), "sample_map");
    background.Update(30600.0f, 32600.0f, 0.0f);
    CArea* area = nullptr;
    ASSERT_TRUE(background.GetCurrentMap()->GetLoadedArea(4, &area));
    EXPECT_EQ(area->GetTreeList().size(), 8u);
    EXPECT_EQ(area->GetBuildingList().size(), 1u);
  }
  effects.Destroy();
  ReleaseMapPools();
}

// The race manager's services with a count of the motions asked for.
class CCountingMotionSetServices : public CPlayerMotionSetServices {
 public:
  void RegisterMotionData(uint16_t mode, uint16_t motion, const std::string& path,
                          uint8_t percentage) override {
    ++asked;
    CPlayerMotionSetServices::RegisterMotionData(mode, motion, path, percentage);
  }
  size_t asked = 0;
};

size_t CountMotions(const CRaceData& race) {
  size_t count = 0;
  CRaceData::TMotionModeDataIterator it;
  if (!race.CreateMotionModeIterator(it)) return 0;
  do {
    for (const auto& [motion, variants] : it->second->motionVectorMap) count += variants.size();
  } while (race.NextMotionModeIterator(it));
  return count;
}

const CRaceMotionData* Motion(const CRaceData& race, uint16_t mode, uint16_t motion) {
  CRaceMotionData* data = nullptr;
  return race.GetMotionDataPointer(mode, motion, 0, &data) ? data : nullptr;
}

// Every player race's script loads from the installation's archives, as the start script's motion sets read
// it, and each motion its class's motion set names is there: none is left out for a missing file. The
// warrior's one-handed sword, which the sample's main character holds, walks 150 units a second and chains
// its four combo steps, each taking the next key and hitting.
TEST_F(SampleContent, PlayerRacesTakeEveryMotionTheirMotionSetsName) {
  for (const char* name : {"pc_warrior", "pc2_warrior", "pc_assassin", "pc2_assassin", "pc_sura", "pc2_sura",
                           "pc_shaman", "pc2_shaman"})
    ASSERT_TRUE(packs->RegisterPack(
        (QV_SAMPLE_INSTALLATION / fs::path("pack") / (std::string(name) + ".qvp")).c_str()))
        << name;
  struct SRace {
    uint32_t race;
    const char* script;
    const char* folder;
  };
  const SRace races[] = {
      {0, "warrior_m.msm", "d:/drel work/pc/warrior/"},   {4, "warrior_w.msm", "d:/drel work/pc2/warrior/"},
      {1, "assassin_w.msm", "d:/drel work/pc/assassin/"}, {5, "assassin_m.msm", "d:/drel work/pc2/assassin/"},
      {2, "sura_m.msm", "d:/drel work/pc/sura/"},         {6, "sura_w.msm", "d:/drel work/pc2/sura/"},
      {3, "shaman_w.msm", "d:/drel work/pc/shaman/"},     {7, "shaman_m.msm", "d:/drel work/pc2/shaman/"},
  };
  {
    CRaceManager manager;
    for (const SRace& r : races) {
      SCOPED_TRACE(r.script);
      manager.CreateRace(r.race);
      manager.SelectRace(r.race);
      CRaceData* race = manager.GetSelectedRaceData();
      ASSERT_NE(race, nullptr);
      ASSERT_TRUE(race->LoadRaceData(r.script));
      EXPECT_EQ(race->GetBaseModelFileName(), "npc/sample/character.gr2");
      CCountingMotionSetServices services;
      LoadPlayerClassMotionSet(services, EPlayerClass(r.race & 3), r.race, r.folder);
      EXPECT_GT(services.asked, 150u);
      EXPECT_EQ(CountMotions(*race), services.asked);
    }

    CRaceData* warrior = nullptr;
    ASSERT_TRUE(manager.GetRaceDataPointer(0, &warrior));
    const CRaceMotionData* walk = Motion(*warrior, MOTION_MODE_ONEHAND_SWORD, MOTION_WALK);
    ASSERT_NE(walk, nullptr);
    EXPECT_EQ(walk->GetMotionFileName(), "npc/sample/character_walk.gr2");
    EXPECT_FLOAT_EQ(walk->GetAccumulationPosition().y, -150.0f);
    const std::vector<uint32_t>* combo = nullptr;
    ASSERT_TRUE(warrior->GetComboDataPointer(MOTION_MODE_ONEHAND_SWORD, 0, &combo));
    ASSERT_EQ(combo->size(), 4u);
    for (uint32_t step : *combo) {
      SCOPED_TRACE(step);
      const CRaceMotionData* attack = Motion(*warrior, MOTION_MODE_ONEHAND_SWORD, uint16_t(step));
      ASSERT_NE(attack, nullptr);
      EXPECT_TRUE(attack->HasComboInput());
      EXPECT_TRUE(attack->HasAttackingData());
    }
  }
  CRaceData::ClearPools();
  NRaceData::ClearPools();
  CRaceMotionData::ClearPool();
  CTextFileLoader::DestroyCache();
}

// Counts the trees' draws.
class CCountingTreeTarget : public ITreeSceneTarget {
 public:
  CCountingTreeTarget() { SetTreeSceneTarget(this); }
  ~CCountingTreeTarget() override { SetTreeSceneTarget(nullptr); }
  TreeMeshHandle CreateTreeMesh(const TreeSurfaceVertex*, uint32_t, const uint16_t*, uint32_t) override {
    return std::make_shared<int>(0);
  }
  void DrawTreeMesh(const TreeMeshHandle&, const Matrix4& world, uint16_t, uint16_t, float, int) override {
    Count(world);
  }
  void DrawTreeVertices(const TreeSurfaceVertex*, uint32_t, const Matrix4& world, uint16_t, float) override {
    Count(world);
  }
  // The trees drawn, told apart by where they stand.
  std::set<std::pair<int, int>> drawn;

 private:
  void Count(const Matrix4& world) { drawn.insert({int(world.m[3][0]), int(world.m[3][1])}); }
};

// Where the sample server lets the main character in, the start script's camera looks past it: what the
// culling pass keeps of that view is the house, drawn by the opaque pass, and trees taller than the
// character, drawn by the forest pass; the lake lies ahead.
TEST_F(SampleContent, TheViewFromTheEntryHoldsTheHouseTheForestAndTheLake) {
  constexpr float kEntryX = 30600.0f, kEntryY = 32600.0f;
  // The start script's camera: 2400 behind the character, 6 degrees down, turned by 138 degrees, aimed 100
  // above its feet; the game window's field of view and shape.
  constexpr float kDistance = 2400.0f, kPitch = 6.0f, kRotation = 138.0f, kTargetHeight = 100.0f;
  constexpr float kCharacterHeight = 200.0f;
  CEffectManager effects;
  model_fixture::CCpuMeshRenderer renderer;
  SetModelRenderer(&renderer);
  CCountingTreeTarget trees;
  CCullingManager culling;
  CCameraManager cameras;
  cameras.SetCurrentCamera(CCameraManager::DEFAULT_CAMERA);
  {
    CPythonBackground background;
    background.Initialize();
    ASSERT_TRUE(background.WarpToGlobalPosition(uint32_t(kEntryX), uint32_t(kEntryY)));
    const float ground = background.GetHeight(kEntryX, kEntryY);
    CGraphicBase::SetPerspective(30.0f, 1024.0f / 640.0f, 100.0f, background.GetFarClip());
    CGraphicBase::SetPositionCamera(kEntryX, -kEntryY, ground + kTargetHeight, kDistance, kPitch, kRotation);
    background.Update(kEntryX, kEntryY, ground);
    culling.ProcessPending();
    culling.CullVisibleObjects();

    CMapOutdoor& map = *background.GetCurrentMap();
    map.DrawOpaqueObjects();
    uint32_t opaque = 0, blended = 0;
    map.GetRenderedGraphicThingInstanceNum(&opaque, &blended);
    EXPECT_EQ(opaque, 1u) << "the house";

    map.DrawTrees();
    EXPECT_GE(trees.drawn.size(), 3u);
    CArea* area = nullptr;
    ASSERT_TRUE(map.GetLoadedArea(4, &area));
    ASSERT_FALSE(area->GetTreeList().empty());
    float lowest = 1e9f;
    for (CSpeedTreeWrapper* tree : area->GetTreeList())
      lowest = std::min(lowest, tree->GetBox()[5] - tree->GetBox()[2]);
    EXPECT_GT(lowest, 2.0f * kCharacterHeight);

    // 5000 ahead of the character, along the camera's view over the ground, is water.
    const CCamera* camera = cameras.GetCurrentCamera();
    ASSERT_NE(camera, nullptr);
    Vector3 ahead = camera->GetTarget() - camera->GetEye();
    ahead.z = 0.0f;
    ahead = Vector3Normalize(ahead) * 5000.0f;
    int32_t water = 0;
    EXPECT_TRUE(background.GetWaterHeight(int32_t(kEntryX + ahead.x), int32_t(kEntryY - ahead.y), &water));
  }
  effects.Destroy();
  ReleaseMapPools();
}

}  // namespace
