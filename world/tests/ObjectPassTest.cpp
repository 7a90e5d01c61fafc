// The placed objects of the window's areas in the world's passes: buildings drawn nearest first, glass
// ones in the blended pass, dungeon blocks before them, the objects that hide the player drawn only
// see-through, the standing and bridge rules of that search, and the buildings' shadows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "actor/AttributeData.h"
#include "actor/ModelInstance.h"
#include "actor/ModelThing.h"
#include "actor/ThingInstance.h"
#include "actor/tests/AttributeFiles.h"
#include "actor/tests/ModelTestSupport.h"
#include "actor/tests/fixture/ModelFixture.h"
#include "effect/EffectManager.h"
#include "effect/tests/EffectTestSupport.h"
#include "render/CullingManager.h"
#include "render/modules/MeshModule.h"
#include "render/tests/ImageFiles.h"
#include "tree/forest/TreeSceneTarget.h"
#include "tree/tests/SampleTrees.h"
#include "world/Area.h"
#include "world/tests/RenderFixture.h"
#include "world/tests/WorldTestSupport.h"

namespace world_test {
namespace {

enum : uint32_t {
  kHouse = 10,
  kOtherHouse = 11,
  kGlass = 20,
  kBlock = 30,
  kLitBlock = 31,
  kPlatform = 40,
  kBridge = 50,
  kTree = 60,
  kFlash = 70
};

using world_test::kShortLight;

// A flat upright plate from -half to half in x, 0 to 100 high, with the given material.
std::vector<uint8_t> PlateFile(float half, const model_fixture::SMaterial& material) {
  using namespace model_fixture;
  CModelFileBuilder builder;
  builder.AddBone("Bip01", -1, 0, 0, 0);
  const int32_t m = builder.AddMaterial(material);
  SMesh plate;
  plate.name = "plate";
  plate.kind = EVertexKind::Plain;
  plate.boneNames = {"Bip01"};
  plate.materials = {m};
  for (int k = 0; k < 4; ++k) {
    SVertex v;
    v.position[0] = (k & 1) ? half : -half;
    v.position[2] = (k >> 1) ? 100.0f : 0.0f;
    plate.vertices.push_back(v);
  }
  plate.indices = {0, 1, 2, 2, 1, 3};
  builder.AddModel("plate", {builder.AddMesh(plate)});
  return builder.Write();
}

// A box of half-size `half` from the ground to 100 up, whose top is a floor.
std::vector<uint8_t> BoxAttributeFile(float half) {
  CAttributeFileBuilder file;
  CAttributeFileBuilder::SRecord box;
  box.type = TCollisionDataRecord::TYPE_OBB;
  box.name = "box";
  box.position = {0.0f, 0.0f, 50.0f};
  box.values = {half, half, 50.0f};
  file.records.push_back(box);
  file.meshes.push_back({"top",
                         {{-half, -half, 100},
                          {half, -half, 100},
                          {half, half, 100},
                          {-half, -half, 100},
                          {half, half, 100},
                          {-half, half, 100}}});
  return file.Build();
}

// Records each model draw with the mesh state the world's passes pushed.
class CStateRecordingRenderer : public CRecordingModelRenderer {
 public:
  struct SStateDraw {
    float x, y;
    uint16_t view;
    bool depthWrite;
    uint64_t blend;
  };
  // The lit state comes from the mesh module, where the passes push theirs.
  quorvan::bgfx_mesh::MeshState GetMeshState() override { return IModelRenderer::GetMeshState(); }
  quorvan::bgfx_mesh::MeshState BuildLightingUniforms(bool capture) override {
    return IModelRenderer::BuildLightingUniforms(capture);
  }
  void PushMeshState(quorvan::bgfx_mesh::MeshState* saved,
                     const quorvan::bgfx_mesh::MeshState& next) override {
    IModelRenderer::PushMeshState(saved, next);
  }
  void PopMeshState(const quorvan::bgfx_mesh::MeshState& saved) override {
    IModelRenderer::PopMeshState(saved);
  }
  uint32_t DrawMesh(const std::shared_ptr<quorvan::bgfx_mesh::Mesh>& mesh, const void* cpuVertices,
                    const Matrix4& world, const quorvan::bgfx_mesh::MeshPart* parts, uint32_t partCount,
                    const quorvan::bgfx_mesh::MeshState& state, uint16_t view, uint64_t palette) override {
    stateDraws.push_back({world.m[3][0], world.m[3][1], view, state.depthWrite, state.blend});
    return CRecordingModelRenderer::DrawMesh(mesh, cpuVertices, world, parts, partCount, state, view,
                                             palette);
  }
  // The world x of each draw since the last call, in order.
  std::vector<float> TakeXs() {
    std::vector<float> xs;
    for (const SStateDraw& d : stateDraws) xs.push_back(std::round(d.x));
    stateDraws.clear();
    return xs;
  }

  std::vector<SStateDraw> stateDraws;
};

// Counts what the trees hand over for drawing.
class CCountingTreeTarget : public ITreeSceneTarget {
 public:
  CCountingTreeTarget() { SetTreeSceneTarget(this); }
  ~CCountingTreeTarget() override { SetTreeSceneTarget(nullptr); }
  TreeMeshHandle CreateTreeMesh(const TreeSurfaceVertex*, uint32_t, const uint16_t*, uint32_t) override {
    return std::make_shared<int>(0);
  }
  void DrawTreeMesh(const TreeMeshHandle&, const Matrix4&, uint16_t, uint16_t, float, int) override {
    ++draws;
  }
  void DrawTreeVertices(const TreeSurfaceVertex*, uint32_t, const Matrix4&, uint16_t, float) override {
    ++draws;
  }
  // The draws since the last call.
  uint32_t Take() { return std::exchange(draws, 0u); }

  uint32_t draws = 0;
};

class ObjectPasses : public testing::Test {
 protected:
  ObjectPasses() {
    CResourceManager::Instance().RegisterFactory("gr2", &CGraphicThing::Create);
    CResourceManager::Instance().RegisterFactory(
        "mdatr", [](const char* path) -> CResource* { return new CAttributeData(path); });
    const auto building = [](const std::string& file,
                             bool shadow) -> std::vector<std::pair<std::string, std::vector<std::string>>> {
      return {{"PropertyType", {"Building"}},
              {"PropertyName", {"b"}},
              {"BuildingFile", {file}},
              {"ShadowFlag", {shadow ? "1" : "0"}}};
    };
    map().properties = {
        {"test/house.prb", kHouse, building("npc/test/house.gr2", true)},
        {"test/other.prb", kOtherHouse, building("npc/test/house.gr2", false)},
        {"test/glass.prb", kGlass, building("npc/test/glass.gr2", false)},
        {"test/block.prd",
         kBlock,
         {{"PropertyType", {"DungeonBlock"}},
          {"PropertyName", {"d"}},
          {"DungeonBlockFile", {"npc/test/block.gr2"}}}},
        {"test/litblock.prd",
         kLitBlock,
         {{"PropertyType", {"DungeonBlock"}},
          {"PropertyName", {"l"}},
          {"DungeonBlockFile", {"npc/test/litblock.gr2"}}}},
        {"test/platform.prb", kPlatform, building("npc/test/platform.gr2", false)},
        {"test/bridge.prb", kBridge, building("npc/test/Stone_Bridge.gr2", false)},
        {"test/broadleaf.prt",
         kTree,
         {{"PropertyType", {"Tree"}},
          {"PropertyName", {"t"}},
          {"TreeFile", {"tree/broadleaf.spt"}},
          {"TreeSize", {"1"}},
          {"TreeVariance", {"0"}}}},
        {"test/flash.pre",
         kFlash,
         {{"PropertyType", {"Effect"}}, {"PropertyName", {"e"}}, {"EffectFile", {"effect/flash.mse"}}}},
    };
  }
  ~ObjectPasses() override {
    fixture.manager.reset();
    effects.Destroy();
    CGraphicThingInstance::ClearPool();
    CGrannyModelInstance::ClearPool();
  }
  mapwriter::SMapDescription& map() { return fixture.map; }
  // An object of the property at a map position, standing on the ground.
  void Place(uint32_t crc, float x, float y) {
    map().objects.push_back({x, -y, mapwriter::GroundHeight(map(), x, y), crc, "", 0.0f, {}});
  }
  float Ground(float x, float y) { return mapwriter::GroundHeight(map(), x, y); }

  void Load() {
    fixture.Write();
    const model_fixture::SMaterial plain{"plain", "plain.png", "", -1, {}};
    const model_fixture::SMaterial glass{"glass", "plain.png", "mask.png", -1, {}};
    fixture.files.Add("npc/test/house.gr2", Bytes(PlateFile(50.0f, plain)));
    fixture.files.Add("npc/test/glass.gr2", Bytes(PlateFile(50.0f, glass)));
    fixture.files.Add("npc/test/block.gr2", Bytes(PlateFile(50.0f, plain)));
    fixture.files.Add("npc/test/litblock.gr2", Bytes(PlateFile(50.0f, glass)));
    fixture.files.Add("npc/test/platform.gr2", Bytes(PlateFile(400.0f, plain)));
    fixture.files.Add("npc/test/platform.mdatr", Bytes(BoxAttributeFile(400.0f)));
    fixture.files.Add("npc/test/stone_bridge.gr2", Bytes(PlateFile(50.0f, plain)));
    fixture.files.Add("tree/broadleaf.spt", Bytes(BroadleafTree()));
    fixture.files.Add("effect/flash.mse", kShortLight);
    for (const char* picture : {"npc/test/plain.png", "npc/test/mask.png"})
      fixture.files.Add(picture, Bytes(render_test::EncodeImage("png", 4, 4)));
    ASSERT_TRUE(fixture.StartDevice());
    fixture.manager = std::make_unique<CMapManager>();
    fixture.manager->Create();
    fixture.manager->GetCurrentMap()->SetClock([this] { return fixture.now; });
    for (const mapwriter::SPropertyFile& property : map().properties)
      ASSERT_TRUE(fixture.manager->GetPropertyManager().RegisterFile(("property/" + property.name).c_str()));
    ASSERT_TRUE(fixture.manager->LoadMap(map().name, {12800.0f, 12800.0f, 0.0f}));
    culling.ProcessPending();
  }
  // The draws the pass submits, in every view.
  template <typename Pass>
  size_t DrawsOf(Pass pass) {
    fixture.EndFrame();
    fixture.BeginFrame();
    pass();
    const bgfx::recording::Frame& frame = fixture.EndFrame();
    fixture.BeginFrame();
    return size_t(std::count_if(frame.draws.begin(), frame.draws.end(),
                                [](const bgfx::recording::Draw& d) { return !d.touchOnly; }));
  }
  static std::string Bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }
  CMapOutdoor& Map() { return fixture.Map(); }

  CCullingManager culling;
  CTestEffectClock clock;
  CEffectManager effects;
  CCountingTreeTarget trees;
  CRenderedMap fixture;
  CStateRecordingRenderer models;
};

TEST_F(ObjectPasses, BuildingsNearestFirstAfterTheDungeonBlocksAndGlassInTheBlendedPass) {
  // Two kinds of house so that the area's order (by property) is not the order of distance.
  Place(kHouse, 9000, 9000);
  Place(kHouse, 6000, 6000);
  Place(kOtherHouse, 3000, 3000);
  Place(kGlass, 5000, 5000);
  Place(kBlock, 7000, 7000);
  Load();
  CGraphicBase::SetEyeCamera(2000.0f, -2000.0f, 3000.0f, 12800.0f, -12800.0f, 400.0f, 0.0f, 0.0f, 1.0f);
  CMapOutdoor& map = Map();
  models.TakeXs();

  map.DrawOpaqueObjects();
  EXPECT_EQ(models.TakeXs(), (std::vector<float>{7000, 3000, 6000, 9000}));
  map.DrawBlendedObjects();
  const std::vector<CStateRecordingRenderer::SStateDraw> blended = models.stateDraws;
  EXPECT_EQ(models.TakeXs(), (std::vector<float>{5000}));
  ASSERT_EQ(blended.size(), 1u);
  // Blended with the depth written.
  EXPECT_NE(blended[0].blend, 0u);
  EXPECT_TRUE(blended[0].depthWrite);
  uint32_t opaque = 0, glass = 0;
  map.GetRenderedGraphicThingInstanceNum(&opaque, &glass);
  EXPECT_EQ(opaque, 3u);
  EXPECT_EQ(glass, 1u);
  EXPECT_EQ(quorvan::bgfx_mesh::GetMeshState()->blend, 0u);  // the pass's state is gone again

  // From the far corner the order turns round.
  CGraphicBase::SetEyeCamera(12000.0f, -12000.0f, 3000.0f, 0.0f, 0.0f, 400.0f, 0.0f, 0.0f, 1.0f);
  map.DrawOpaqueObjects();
  EXPECT_EQ(models.TakeXs(), (std::vector<float>{7000, 9000, 6000, 3000}));

  // Without the objects' part nothing of them is drawn and the counters start again.
  map.SetVisiblePart(CMapOutdoor::PART_OBJECT, false);
  map.DrawOpaqueObjects();
  map.DrawBlendedObjects();
  EXPECT_TRUE(models.TakeXs().empty());
  map.GetRenderedGraphicThingInstanceNum(&opaque, &glass);
  EXPECT_EQ(opaque + glass, 0u);
}

// A dungeon block's meshes draw with their material's second texture blended over the first; a
// building's with the first alone.
TEST_F(ObjectPasses, DungeonBlocksBlendTheirSecondTexture) {
  Place(kLitBlock, 7000, 7000);
  Place(kHouse, 3000, 3000);
  Load();
  CGraphicBase::SetEyeCamera(2000.0f, -2000.0f, 3000.0f, 12800.0f, -12800.0f, 400.0f, 0.0f, 0.0f, 1.0f);
  models.draws.clear();
  Map().DrawOpaqueObjects();
  ASSERT_EQ(models.draws.size(), 2u);
  const auto& block = models.draws[0];
  const auto& house = models.draws[1];
  EXPECT_EQ(std::round(block.world.m[3][0]), 7000.0f);
  ASSERT_EQ(block.parts.size(), 1u);
  EXPECT_NE(block.parts[0].opacity.idx, IModelRenderer::kNoTexture);
  EXPECT_EQ(block.parts[0].materialFlag, 1);
  ASSERT_EQ(house.parts.size(), 1u);
  EXPECT_EQ(house.parts[0].opacity.idx, IModelRenderer::kNoTexture);
  EXPECT_EQ(house.parts[0].materialFlag, 0);
}

// The player in the middle of cell (0, 0), the camera 1000 south of him and 1000 above.
void LookAtPlayer(const TWorldPosition& player) {
  CGraphicBase::SetEyeCamera(player.x, player.y - 1000.0f, player.z + 1000.0f, player.x, player.y, player.z,
                             0.0f, 0.0f, 1.0f);
}

TEST_F(ObjectPasses, AHouseBetweenCameraAndPlayerIsDrawnOnlySeeThroughAndABridgeNever) {
  Place(kHouse, 12800, 13300);
  Place(kBridge, 12900, 13500);
  Load();
  const TWorldPosition player{12800.0f, -12800.0f, Ground(12800, 12800)};
  LookAtPlayer(player);
  CMapOutdoor& map = Map();
  map.CollectPCBlockers(player);
  ASSERT_EQ(map.GetPCBlockerList().size(), 1u);
  models.TakeXs();

  map.DrawOpaqueObjects();
  EXPECT_EQ(models.TakeXs(), (std::vector<float>{12900}));  // the bridge only
  map.RenderPCBlocker();
  const std::vector<CStateRecordingRenderer::SStateDraw> seeThrough = models.stateDraws;
  EXPECT_EQ(models.TakeXs(), (std::vector<float>{12800}));
  ASSERT_EQ(seeThrough.size(), 1u);
  EXPECT_NE(seeThrough[0].blend, 0u);
  EXPECT_FALSE(seeThrough[0].depthWrite);
  uint32_t opaque = 0, blended = 0;
  map.GetRenderedGraphicThingInstanceNum(&opaque, &blended);
  EXPECT_EQ(opaque, 1u);
}

TEST_F(ObjectPasses, ATreeHidingThePlayerLeavesTheForestPassWhileTreesMayBeSeeThrough) {
  Place(kTree, 12800, 13300);
  Load();
  const TWorldPosition player{12800.0f, -12800.0f, Ground(12800, 12800)};
  LookAtPlayer(player);
  CMapOutdoor& map = Map();
  map.CollectPCBlockers(player);
  ASSERT_EQ(map.GetPCBlockerList().size(), 1u);
  trees.Take();
  map.DrawTrees();
  EXPECT_EQ(trees.Take(), 0u);
  map.RenderPCBlocker();
  EXPECT_GT(trees.Take(), 0u);
  // Trees kept solid: the forest draws it.
  map.SetTransparentTree(false);
  map.CollectPCBlockers(player);
  EXPECT_TRUE(map.GetPCBlockerList().empty());
  map.DrawTrees();
  EXPECT_GT(trees.Take(), 0u);
}

TEST_F(ObjectPasses, ThePlatformThePlayerStandsOnDoesNotHideHim) {
  // A platform of 800 x 800 whose floor is 100 up; the player on it 100 north of its middle, so that
  // its middle lies on the camera's side.
  Place(kPlatform, 12800, 12900);
  Load();
  const float top = Ground(12800, 12900) + 100.0f;
  const struct {
    float above;  // the player's height over the floor
    bool hides;
  } cases[] = {{0.0f, false}, {90.0f, false}, {-20.0f, false}, {120.0f, true}, {-40.0f, true}};
  for (const auto& c : cases) {
    const TWorldPosition player{12800.0f, -12800.0f, top + c.above};
    LookAtPlayer(player);
    Map().CollectPCBlockers(player);
    EXPECT_EQ(Map().GetPCBlockerList().size(), c.hides ? 1u : 0u) << c.above;
  }
}

TEST_F(ObjectPasses, AreaEffectsPlayWithTheObjectsPartAndTheCollisionViewWithout) {
  Place(kHouse, 12000, 12000);
  Place(kFlash, 26000, 26000);  // in cell (1, 1), the window's last area
  Load();
  CMapOutdoor& map = Map();
  CArea* area = nullptr;
  ASSERT_TRUE(map.GetLoadedArea(8, &area));
  ASSERT_EQ(area->GetEffectCount(), 1u);
  // The half-second flash ends only while a pass plays it.
  const auto playFor = [&](int frames) {
    for (int i = 0; i < frames; ++i) {
      clock.Advance(100);
      map.RenderEffect();
    }
  };
  map.SetVisiblePart(CMapOutdoor::PART_OBJECT, false);
  playFor(10);
  EXPECT_EQ(area->GetEffectCount(), 1u);
  map.SetVisiblePart(CMapOutdoor::PART_OBJECT, true);
  playFor(10);
  EXPECT_EQ(area->GetEffectCount(), 0u);

  // The house's collision box is drawn whatever the parts.
  map.SetVisiblePart(CMapOutdoor::PART_OBJECT, false);
  EXPECT_GT(DrawsOf([&] { map.RenderCollision(); }), 0u);
}

TEST_F(ObjectPasses, BuildingsThatCastAShadowNearThePlayerDrawIntoTheShadowMap) {
  Place(kHouse, 12000, 12000);       // casts, near
  Place(kOtherHouse, 13000, 13000);  // no shadow flag
  Place(kHouse, 40000, 40000);       // casts, but far beyond the shadow distance
  Load();
  CMapOutdoor& map = Map();
  ASSERT_TRUE(map.BeginCharacterShadow());
  models.shadowPass = true;
  models.TakeXs();
  map.RenderObjectShadowCasters();
  EXPECT_EQ(models.TakeXs(), (std::vector<float>{12000}));
  models.shadowPass = false;
  map.EndCharacterShadow();
}

}  // namespace
}  // namespace world_test
