// The sample map drawn by the world's passes on the OpenGL back end at a small size, from a fixed camera,
// by day and by night: sky above, ground below, and the night darker in both. The sample forest lit by its
// sun. A placed building drawn by the objects' pass in front of the camera, and a house that hides the
// player, seen through, before a lake.
#include <gtest/gtest.h>

#include "actor/AttributeData.h"
#include "actor/ModelThing.h"
#include "actor/ThingInstance.h"
#include "actor/tests/fixture/ModelFixture.h"
#include "render/CullingManager.h"
#include "render/modules/SceneModule.h"
#include "tree/forest/TreeSceneTarget.h"
#include "tree/tests/SampleTrees.h"
#include "render/tests/FrameGrab.h"
#include "world/EnvironmentData.h"
#include "world/tests/AreaFixture.h"
#include "world/tests/RenderFixture.h"

namespace {

constexpr uint16_t kSize = 64;

struct Rgb {
  int r, g, b;
  int Sum() const { return r + g + b; }
};

Rgb PixelAt(const std::vector<uint8_t>& rgba, int x, int y) {
  const uint8_t* p = &rgba[(size_t(y) * kSize + x) * 4];
  return {p[0], p[1], p[2]};
}

// The sample map's environment, and a night one: a dark sky and fog, a dim light.
mapwriter::SEnvironment NightEnvironment() {
  mapwriter::SEnvironment night;
  night.fogNear = 3000.0f;
  night.fogFar = 12000.0f;
  const float fog[4] = {0.05f, 0.06f, 0.12f, 1.0f};
  std::copy(fog, fog + 4, night.fogColor);
  const float diffuse[4] = {0.2f, 0.22f, 0.35f, 1.0f};
  std::copy(diffuse, diffuse + 4, night.lightDiffuse);
  night.gradient = {0.01f, 0.02f, 0.06f, 1.0f, 0.04f, 0.05f, 0.12f, 1.0f,
                    0.04f, 0.05f, 0.12f, 1.0f, 0.03f, 0.03f, 0.05f, 1.0f};
  const float clouds[8] = {0.2f, 0.2f, 0.25f, 1.0f, 0.1f, 0.1f, 0.15f, 1.0f};
  std::copy(clouds, clouds + 8, night.cloudColor);
  return night;
}

class WorldPixels : public testing::Test {
 protected:
  void SetUp() override {
    fixture.map = mapwriter::SampleMapDescription();
    fixture.Write();
    bgfx::recording::reset();
    if (!quorvan::bgfx_ui::InitializeDevice(render_test::kFakeWindow, kSize, kSize, false, 0))
      GTEST_SKIP() << "no OpenGL 4.5 context here";
    started = true;
    CGraphicBase::SetupDeviceState(kSize, kSize);
    ASSERT_TRUE(fixture.Load(30000.0f, 60000.0f));
  }
  void TearDown() override {
    fixture.manager.reset();
    if (started) quorvan::bgfx_ui::ShutdownDevice();
  }

  // Draws the world's passes from the fixed camera and returns the frame as RGBA rows.
  std::vector<uint8_t> Draw(const mapwriter::SEnvironment& look) {
    TEnvironmentData environment;
    const std::string text = mapwriter::EnvironmentText(look);
    EXPECT_TRUE(LoadEnvironmentDataFromText("test.msenv", text.c_str(), int32_t(text.size()), &environment));
    CMapOutdoor& map = fixture.Map();
    map.SetEnvironmentDataPtr(&environment);
    map.RefreshEnvironmentSky();
    quorvan::bgfx_ui::SetRenderModeActive(1);
    quorvan::bgfx_ui::BeginFrame(kSize, kSize, false, 0);
    CGraphicBase::SetPerspective(60.0f, 1.0f, 50.0f, 150000.0f);
    // From the south of the map, 2500 up, looking north-east over the lake.
    CGraphicBase::SetEyeCamera(30000.0f, -60000.0f, 2500.0f, 42000.0f, -46000.0f, 0.0f, 0.0f, 0.0f, 1.0f);
    map.UpdateLoad({30000.0f, -60000.0f, 0.0f});
    map.ApplyFogAndLight(1.0f, true);
    map.RenderSky();
    map.RenderCloud();
    map.DrawTerrainPatches();
    map.RenderWater();
    std::vector<uint8_t> rgba = render_test::EndFrameAsRgba("world-pixels");
    if (rgba.size() != size_t(kSize) * kSize * 4) rgba.assign(size_t(kSize) * kSize * 4, 0);
    map.SetEnvironmentDataPtr(nullptr);
    return rgba;
  }
  static Rgb At(const std::vector<uint8_t>& rgba, int x, int y) { return PixelAt(rgba, x, y); }

  world_test::CRenderedMap fixture;
  bool started = false;
};

TEST_F(WorldPixels, DayAndNightFromAFixedCamera) {
  const std::vector<uint8_t> day = Draw(mapwriter::SEnvironment{});
  const std::vector<uint8_t> night = Draw(NightEnvironment());
  // The sky below the clouds, a little above the horizon, and the grass in front of the camera.
  const Rgb daySky = At(day, 4, 22), dayGround = At(day, kSize / 2, kSize - 3);
  const Rgb nightSky = At(night, 4, 22), nightGround = At(night, kSize / 2, kSize - 3);
  // By day a blue sky over green grass.
  EXPECT_GT(daySky.b, daySky.r) << daySky.r << " " << daySky.g << " " << daySky.b;
  EXPECT_GT(daySky.Sum(), 300);
  EXPECT_GT(dayGround.g, dayGround.r) << dayGround.r << " " << dayGround.g << " " << dayGround.b;
  EXPECT_GT(dayGround.g, dayGround.b);
  // By night both are dark, the sky darkest.
  EXPECT_GT(nightSky.b, nightSky.r);
  EXPECT_LT(nightSky.Sum(), 90) << nightSky.r << " " << nightSky.g << " " << nightSky.b;
  EXPECT_LT(nightGround.Sum(), dayGround.Sum());
  EXPECT_GT(nightGround.Sum(), nightSky.Sum() / 2);
}

// The trees hand their surfaces to the renderer's scene module, as the game's scene targets do.
class CSceneModuleTrees : public ITreeSceneTarget {
 public:
  CSceneModuleTrees() { SetTreeSceneTarget(this); }
  ~CSceneModuleTrees() override { SetTreeSceneTarget(nullptr); }
  TreeMeshHandle CreateTreeMesh(const TreeSurfaceVertex* vertices, uint32_t vertexCount, const uint16_t* indices,
                                uint32_t indexCount) override {
    return quorvan::bgfx_scene::CreateTreeMesh(vertices, vertexCount, indices, indexCount);
  }
  void DrawTreeMesh(const TreeMeshHandle& mesh, const Matrix4& world, uint16_t texture, uint16_t shadow,
                    float alphaReference, int kind) override {
    quorvan::bgfx_scene::DrawTreeMesh(std::static_pointer_cast<quorvan::bgfx_scene::TreeMesh>(mesh), world,
                                      bgfx::TextureHandle{texture}, bgfx::TextureHandle{shadow}, alphaReference,
                                      kind == 1);
  }
  void DrawTreeVertices(const TreeSurfaceVertex* vertices, uint32_t count, const Matrix4& world, uint16_t texture,
                        float alphaReference) override {
    quorvan::bgfx_scene::DrawTreeVertices(vertices, count, world, bgfx::TextureHandle{texture}, alphaReference);
  }
};

// The sample map's forest with white pictures on its bark, needles and fronds, so that what shows is the
// light the trees were given: a conifer seen from the side, 1000 away, against the sky.
class SampleForestPixels : public testing::Test {
 protected:
  void SetUp() override {
    fixture.map = mapwriter::SampleMapDescription();
    fixture.Write();
    const auto bytes = [](const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); };
    fixture.files.Add("tree/sample/conifer.spt", bytes(WriteSptTree(ForestConiferTreeText())));
    fixture.files.Add("tree/sample/palm.spt", bytes(WriteSptTree(ForestPalmTreeText())));
    const std::string white = mapwriter::DdsPicture(4, 4, std::vector<uint8_t>(64, 255));
    for (const char* picture : {"pine_bark", "palm_bark", "conifer_composite", "palm_composite"})
      fixture.files.Add(std::string("tree/sample/") + picture + ".dds", white);
    bgfx::recording::reset();
    if (!quorvan::bgfx_ui::InitializeDevice(render_test::kFakeWindow, kSize, kSize, false, 0))
      GTEST_SKIP() << "no OpenGL 4.5 context here";
    started = true;
    CGraphicBase::SetupDeviceState(kSize, kSize);
    fixture.manager = std::make_unique<CMapManager>();
    fixture.manager->Create();
    fixture.manager->GetCurrentMap()->SetClock([] { return 1000u; });
    for (const mapwriter::SPropertyFile& property : fixture.map.properties)
      ASSERT_TRUE(fixture.manager->GetPropertyManager().RegisterFile(("property/" + property.name).c_str()));
    ASSERT_TRUE(fixture.manager->LoadMap(fixture.map.name, {kTree[0], kTree[1], 0.0f}));
  }
  void TearDown() override {
    fixture.manager.reset();
    if (started) quorvan::bgfx_ui::ShutdownDevice();
  }

  std::vector<uint8_t> Draw(bool trees) {
    CMapOutdoor& map = fixture.Map();
    map.SetVisiblePart(CMapOutdoor::PART_TREE, trees);
    quorvan::bgfx_ui::SetRenderModeActive(1);
    quorvan::bgfx_ui::BeginFrame(kSize, kSize, false, 0);
    CGraphicBase::SetPerspective(60.0f, 1.0f, 50.0f, 150000.0f);
    const float ground = mapwriter::GroundHeight(fixture.map, kTree[0], kTree[1]);
    CGraphicBase::SetEyeCamera(kTree[0], -(kTree[1] - 1000.0f), ground + 400.0f, kTree[0], -kTree[1],
                               ground + 400.0f, 0.0f, 0.0f, 1.0f);
    map.UpdateLoad({kTree[0], -kTree[1], ground});
    map.ApplyFogAndLight(1.0f, true);
    map.RenderSky();
    map.DrawTerrainPatches();
    map.DrawTrees();
    std::vector<uint8_t> rgba = render_test::EndFrameAsRgba("sample-forest-pixels");
    if (rgba.size() != size_t(kSize) * kSize * 4) rgba.assign(size_t(kSize) * kSize * 4, 0);
    return rgba;
  }

  static constexpr float kTree[2] = {33110.0f, 33270.0f};
  CSceneModuleTrees trees;
  world_test::CRenderedMap fixture;
  bool started = false;
};

TEST_F(SampleForestPixels, TheTreesAreLitNotBlack) {
  const std::vector<uint8_t> with = Draw(true), without = Draw(false);
  int tree = 0, dark = 0;
  float brightness = 0.0f;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      const Rgb a = PixelAt(with, x, y), b = PixelAt(without, x, y);
      if (std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) < 12) continue;
      const int value = std::max({a.r, a.g, a.b});
      ++tree;
      brightness += float(value) / 255.0f;
      if (value < 64) ++dark;
    }
  ASSERT_GT(tree, kSize * kSize / 20) << "the conifer fills a good part of the view";
  // White pictures under the sun: the trees show mostly their light, and hardly a pixel of them is black.
  EXPECT_GT(brightness / float(tree), 0.55f);
  EXPECT_LT(dark, tree / 20) << tree << " pixels of trees";
}

// A red wall 800 wide and 100 high placed on the test map, 600 north of the camera.
class PlacedObjectPixels : public testing::Test {
 protected:
  void SetUp() override {
    fixture.map.properties = {{"test/wall.prb", 7, world_test::BuildingKeys("npc/test/wall.gr2")}};
    fixture.map.objects = {{12800.0f, -12200.0f, Ground(12800, 12200), 7, "", 0.0f, {}}};
    fixture.Write();
    const std::vector<uint8_t> wall = world_test::QuadModelsFile({{-400.0f, 400.0f}});
    fixture.files.Add("npc/test/wall.gr2", std::string(wall.begin(), wall.end()));
    const std::vector<uint8_t> red = render_test::EncodeImage("png", 4, 4, {}, 0xFF2020D0u);
    fixture.files.Add("npc/test/block.png", std::string(red.begin(), red.end()));
    CResourceManager::Instance().RegisterFactory("gr2", &CGraphicThing::Create);
    CResourceManager::Instance().RegisterFactory(
        "mdatr", [](const char* path) -> CResource* { return new CAttributeData(path); });
    bgfx::recording::reset();
    if (!quorvan::bgfx_ui::InitializeDevice(render_test::kFakeWindow, kSize, kSize, false, 0))
      GTEST_SKIP() << "no OpenGL 4.5 context here";
    started = true;
    CGraphicBase::SetupDeviceState(kSize, kSize);
    fixture.manager = std::make_unique<CMapManager>();
    fixture.manager->Create();
    ASSERT_TRUE(fixture.manager->GetPropertyManager().RegisterFile("property/test/wall.prb"));
    ASSERT_TRUE(fixture.manager->LoadMap(fixture.map.name, {12800.0f, 12800.0f, 0.0f}));
  }
  void TearDown() override {
    fixture.manager.reset();
    CGraphicThingInstance::ClearPool();
    CGrannyModelInstance::ClearPool();
    if (started) quorvan::bgfx_ui::ShutdownDevice();
  }
  float Ground(float x, float y) const { return mapwriter::GroundHeight(fixture.map, x, y); }

  std::vector<uint8_t> Draw() {
    CMapOutdoor& map = fixture.Map();
    quorvan::bgfx_ui::SetRenderModeActive(1);
    quorvan::bgfx_ui::BeginFrame(kSize, kSize, false, 0);
    CGraphicBase::SetPerspective(60.0f, 1.0f, 50.0f, 150000.0f);
    const float z = Ground(12800, 12800) + 50.0f;
    CGraphicBase::SetEyeCamera(12800.0f, -12800.0f, z, 12800.0f, -12000.0f, z, 0.0f, 0.0f, 1.0f);
    map.ApplyFogAndLight(1.0f, true);
    map.DrawTerrainPatches();
    map.DrawOpaqueObjects();
    map.DrawBlendedObjects();
    std::vector<uint8_t> rgba = render_test::EndFrameAsRgba("placed-object-pixels");
    if (rgba.size() != size_t(kSize) * kSize * 4) rgba.assign(size_t(kSize) * kSize * 4, 0);
    return rgba;
  }

  world_test::CRenderedMap fixture;
  bool started = false;
};

TEST_F(PlacedObjectPixels, TheWallStandsInTheMiddleOfThePictureOnlyWithItsPart) {
  const Rgb shown = PixelAt(Draw(), kSize / 2, kSize / 2);
  EXPECT_GT(shown.r, shown.g + 40) << shown.r << " " << shown.g << " " << shown.b;
  EXPECT_GT(shown.r, shown.b + 40);
  fixture.Map().SetVisiblePart(CMapOutdoor::PART_OBJECT, false);
  const Rgb hidden = PixelAt(Draw(), kSize / 2, kSize / 2);
  EXPECT_LT(hidden.r, hidden.g + 20) << hidden.r << " " << hidden.g << " " << hidden.b;
}

// A red house of two walls, 400 wide and high, between the camera and the player, who stands on the shore
// of a lake that lies behind the house.
class SeeThroughPixels : public testing::Test {
 protected:
  static constexpr float kHouseY = 12400.0f, kPlayerY = 13200.0f;

  void SetUp() override {
    fixture.map.lakes = {{12800.0f, 15500.0f, 2500.0f, 300.0f}};
    fixture.map.properties = {{"test/house.prb", 7, world_test::BuildingKeys("npc/test/house.gr2")}};
    fixture.map.objects = {{12800.0f, -kHouseY, Ground(12800, kHouseY), 7, "0#0#180", 0.0f, {}}};
    fixture.Write();
    const std::vector<uint8_t> house = model_fixture::PropFile(400.0f, "red.png");
    fixture.files.Add("npc/test/house.gr2", std::string(house.begin(), house.end()));
    const std::vector<uint8_t> red = render_test::EncodeImage("png", 4, 4, {}, 0xFF2020D0u);
    fixture.files.Add("npc/test/red.png", std::string(red.begin(), red.end()));
    CResourceManager::Instance().RegisterFactory("gr2", &CGraphicThing::Create);
    CResourceManager::Instance().RegisterFactory(
        "mdatr", [](const char* path) -> CResource* { return new CAttributeData(path); });
    bgfx::recording::reset();
    if (!quorvan::bgfx_ui::InitializeDevice(render_test::kFakeWindow, kSize, kSize, false, 0))
      GTEST_SKIP() << "no OpenGL 4.5 context here";
    started = true;
    CGraphicBase::SetupDeviceState(kSize, kSize);
    fixture.manager = std::make_unique<CMapManager>();
    fixture.manager->Create();
    ASSERT_TRUE(fixture.manager->GetPropertyManager().RegisterFile("property/test/house.prb"));
    ASSERT_TRUE(fixture.manager->LoadMap(fixture.map.name, {12800.0f, 12800.0f, 0.0f}));
    culling.ProcessPending();
  }
  void TearDown() override {
    fixture.manager.reset();
    CGraphicThingInstance::ClearPool();
    CGrannyModelInstance::ClearPool();
    if (started) quorvan::bgfx_ui::ShutdownDevice();
  }
  float Ground(float x, float y) const { return mapwriter::GroundHeight(fixture.map, x, y); }

  // The frame's world passes in the game's order, from behind the house towards the player.
  std::vector<uint8_t> Draw() {
    CMapOutdoor& map = fixture.Map();
    quorvan::bgfx_ui::SetRenderModeActive(1);
    quorvan::bgfx_ui::BeginFrame(kSize, kSize, false, 0);
    CGraphicBase::SetPerspective(60.0f, 1.0f, 50.0f, 150000.0f);
    const float eyeY = kHouseY - 700.0f, player = Ground(12800, kPlayerY);
    CGraphicBase::SetEyeCamera(12800.0f, -eyeY, Ground(12800, eyeY) + 200.0f, 12800.0f, -kPlayerY, player + 100.0f,
                               0.0f, 0.0f, 1.0f);
    map.UpdateLoad({12800.0f, -kPlayerY, player});
    EXPECT_EQ(map.GetPCBlockerList().size(), 1u) << "the house hides the player";
    map.ApplyFogAndLight(1.0f, true);
    map.RenderSky();
    map.DrawTerrainPatches();
    map.DrawOpaqueObjects();
    map.DrawTrees();
    map.RenderTranslucentPasses();
    std::vector<uint8_t> rgba = render_test::EndFrameAsRgba("see-through-pixels");
    if (rgba.size() != size_t(kSize) * kSize * 4) rgba.assign(size_t(kSize) * kSize * 4, 0);
    return rgba;
  }

  CCullingManager culling;
  world_test::CRenderedMap fixture;
  bool started = false;
};

TEST_F(SeeThroughPixels, TheLakeShowsThroughTheMiddleOfTheHouseAndNotThroughItsWalls) {
  const std::vector<uint8_t> frame = Draw();
  // In the middle of the view, where the player is, the house is nearly clear and the lake behind it shows.
  const Rgb middle = PixelAt(frame, kSize / 2, kSize / 2);
  EXPECT_GT(middle.b, middle.r) << middle.r << " " << middle.g << " " << middle.b;
  // Away from the middle the house stands solid before the lake.
  const Rgb wall = PixelAt(frame, kSize / 2 + 12, kSize / 2 - 4);
  EXPECT_GT(wall.r, wall.b + 40) << wall.r << " " << wall.g << " " << wall.b;
}

}  // namespace
