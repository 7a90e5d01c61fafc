// The world's passes other than the terrain: fog and light from the environment, the water animation,
// the marked-patch blink, the parts that switch passes off, the environment applied to the sky and
// flare, and the objects that hide the player.
#include <gtest/gtest.h>

#include <set>

#include "core/Random.h"
#include "render/CullingManager.h"
#include "render/modules/TerrainModule.h"
#include "render/tests/TestObject.h"
#include "world/EnvironmentData.h"
#include "world/tests/RenderFixture.h"

namespace {

using world_test::CRenderedMap;

// Checks the passes in two ways. CMapOutdoor functions that depend only on their argument or the
// time are run over tables of inputs, while the WorldPasses tests load a small map and count or
// inspect the draws that a pass leaves in the recorded frame. A frame is open while a pass runs.
// Ending it makes the recording readable, and a new one has to begin before the next pass. The
// water and blink tests first draw the terrain and close that frame, because those passes share
// its view and its draws would be counted with theirs.
struct FogCase {
  const char* name;
  SLightColor color;
  // Laid out as alpha, red, green, blue from the top byte down.
  uint32_t packed;
};

TEST(FogColour, PacksEachChannelRoundedAndClamped) {
  // Without an environment the result is a fixed opaque colour.
  EXPECT_EQ(CMapOutdoor::PackFogColor(nullptr), 0xFF626E7Au);
  // Each channel is clamped to 0..1, multiplied by 255 and rounded. In the third case 0.5 gives
  // 127.5, so 0x80, 0.25 gives 63.75, so 0x40, and 0.75 gives 191.25, so 0xBF. A trace of 0.001
  // gives 0.255 and rounds down to nothing.
  const FogCase cases[] = {
      {"white", {1.0f, 1.0f, 1.0f, 1.0f}, 0xFFFFFFFFu},
      {"over one and below zero", {1.5f, -0.2f, 0.0f, 2.0f}, 0xFFFF0000u},
      {"rounded to the nearest step", {0.5f, 0.25f, 0.75f, 0.5f}, 0x808040BFu},
      {"a trace", {0.001f, 0.0f, 0.0f, 1.0f}, 0xFF000000u},
  };
  for (const FogCase& c : cases) {
    SCOPED_TRACE(c.name);
    TEnvironmentData e;
    e.FogColor = c.color;
    EXPECT_EQ(CMapOutdoor::PackFogColor(&e), c.packed);
  }
}

TEST(WaterAnimation, FramesAdvanceEverySeventyMillisecondsAndWrapAfterThirty) {
  // One round lasts 30 * 70 = 2100 ms. The last case starts the third round: 4340 / 70 is 62, and
  // 62 mod 30 is 2.
  const std::pair<uint32_t, uint32_t> cases[] = {{0, 0},     {69, 0},    {70, 1},   {2029, 28},
                                                 {2030, 29}, {2099, 29}, {2100, 0}, {4200 + 140, 2}};
  for (const auto& [time, frame] : cases) EXPECT_EQ(CMapOutdoor::GetWaterFrame(time), frame) << time;
}

TEST(WaterAnimation, TheSurfaceSinksAtMostFifteenUnitsAndComesBack) {
  // A fixed seed keeps the run repeatable.
  RandomSeed(7);
  // Highest starts far below the allowed range so that the first sample replaces it. Starting at
  // zero, it would hide a surface that never rises that far.
  float lowest = 0.0f, highest = -100.0f;
  bool wentDown = false, cameBack = false;
  for (uint32_t t = 100000; t < 160000; t += 50) {
    const float h = CMapOutdoor::GetWaterWaveOffset(t);
    lowest = std::min(lowest, h);
    highest = std::max(highest, h);
    wentDown = wentDown || h < -1.0f;
    // Coming back counts only after a dip below -1, since the surface may start near zero without
    // having moved.
    cameBack = cameBack || (wentDown && h > -0.5f);
  }
  EXPECT_GE(lowest, -15.0f);
  EXPECT_LE(highest, 0.0f);
  EXPECT_TRUE(wentDown);
  EXPECT_TRUE(cameBack);
}

TEST(MarkedPatches, AlphaSwingsBetweenATenthAndThirtyFiveHundredthsEveryThreeSeconds) {
  // The swing peaks at 0 and 3000 ms and is lowest halfway, at 1500. A quarter of the way in, at
  // 750, it passes the midpoint (0.35 + 0.1) / 2 = 0.225.
  const std::pair<uint32_t, float> cases[] = {
      {0, 0.35f}, {1500, 0.1f}, {750, 0.225f}, {3000, 0.35f}, {4500, 0.1f}};
  for (const auto& [time, alpha] : cases)
    EXPECT_NEAR(CMapOutdoor::GetMarkedPatchAlpha(time), alpha, 1e-5f) << time;
}

// A map with a lake in the middle of cell (0, 0), its water pictures and an environment the test edits.
class WorldPasses : public testing::Test {
 protected:
  void SetUp() override {
    // 12800 is the middle of a cell 25600 wide and also the corner where four patches of 3200
    // meet, so the lake touches all four.
    fixture.map.lakes.push_back({12800.0f, 12800.0f, 3000.0f, 200.0f});
    fixture.Write();
    const std::vector<uint8_t> blue(4 * 4 * 4, 200);
    for (int i = 1; i <= 30; ++i) {
      char path[64];
      std::snprintf(path, sizeof(path), "d:/drel work/special/water/%02d.dds", i);
      fixture.files.Add(path, mapwriter::DdsPicture(4, 4, blue));
    }
    for (const char* face : {"sky/front.dds", "sky/back.dds", "sky/left.dds", "sky/right.dds", "sky/top.dds"})
      fixture.files.Add(std::string("d:/drel work/") + face, mapwriter::DdsPicture(4, 4, blue));
    fixture.files.Add("d:/drel work/sky/cloud.dds", mapwriter::DdsPicture(4, 4, blue));
    ASSERT_TRUE(fixture.StartDevice());
    ASSERT_TRUE(fixture.Load(12800.0f, 12800.0f));
    // Set again after the device start and the load, so that the passes use this perspective
    // whatever those two steps left behind.
    CGraphicBase::SetPerspective(60.0f, 4.0f / 3.0f, 100.0f, 200000.0f);
    CRenderedMap::LookDown(12800.0f, 12800.0f, 20000.0f);
    // The map holds a pointer to the test's own environment, so a test can edit the fields
    // afterwards without handing it over again.
    fixture.Map().SetEnvironmentDataPtr(&environment);
  }
  // Runs one pass, closes the frame and counts what the pass drew on the view. The pass is a plain
  // function pointer, so the lambdas given here cannot capture anything.
  size_t DrawsOn(bgfx::ViewId view, void (*pass)(CMapOutdoor&)) {
    pass(fixture.Map());
    const auto& frame = fixture.EndFrame();
    fixture.BeginFrame();
    size_t count = 0;
    // A touch-only draw carries no geometry and would inflate the count.
    for (const bgfx::recording::Draw* draw : frame.drawsOf(view)) count += draw->touchOnly ? 0 : 1;
    return count;
  }

  CRenderedMap fixture;
  TEnvironmentData environment;
};

TEST_F(WorldPasses, FogAndLightComeFromTheEnvironment) {
  environment.bFogEnable = 1;
  environment.fFogNearDistance = 1000.0f;
  environment.fFogFarDistance = 3000.0f;
  environment.bDirLightsEnable[0] = 1;
  environment.DirLights[0].direction = {0.0f, 0.0f, -2.0f};
  fixture.Map().ApplyFogAndLight(0.5f, true);
  // Fetched once and read again after each later call, so the parameters have to be updated in
  // place.
  const float* fog = quorvan::bgfx_terrain::GetFogParameters();
  // The ratio scales both distances: 1000 and 3000 become 500 and 1500. The first value is the
  // start, the second one over the range, 1 / (1500 - 500).
  EXPECT_FLOAT_EQ(fog[0], 500.0f);
  EXPECT_FLOAT_EQ(fog[1], 1.0f / 1000.0f);
  // Density fog: the range gives way to the density, which grows as the ratio shrinks.
  environment.bDensityFog = 1;
  fixture.Map().ApplyFogAndLight(0.5f, true);
  // The negative sign tells a density apart from the reciprocal of a range.
  EXPECT_FLOAT_EQ(fog[1], -0.0003f);
  // The caller's switch or the environment's turn the range off.
  fixture.Map().ApplyFogAndLight(1.0f, false);
  EXPECT_FLOAT_EQ(fog[0], 0.0f);
  // Density is cleared as well, so that the environment's fog switch alone decides the next
  // result.
  environment.bDensityFog = 0;
  environment.bFogEnable = 0;
  fixture.Map().ApplyFogAndLight(1.0f, true);
  EXPECT_FLOAT_EQ(fog[1], 0.0f);
}

TEST_F(WorldPasses, TheMapsOwnRenderSetsFogAndLightBeforeItsTerrain) {
  // Red and green differ, so a grey or white default could not pass for this colour.
  environment.FogColor = {1.0f, 0.0f, 0.0f, 1.0f};
  fixture.Map().Render();
  const auto& frame = fixture.EndFrame();
  fixture.BeginFrame();
  const auto draws = frame.drawsOf(quorvan::bgfx_ui::VIEW_WORLD);
  ASSERT_FALSE(draws.empty());
  const bgfx::recording::UniformValue* fog = nullptr;
  // Looking at the first draw proves the order: fog set after the terrain had started would be
  // missing or stale here.
  for (const auto& u : draws.front()->uniforms)
    if (u.name == "u_terrainFog") fog = &u;
  ASSERT_NE(fog, nullptr);
  EXPECT_FLOAT_EQ(fog->values[0], 1.0f);
  EXPECT_FLOAT_EQ(fog->values[1], 0.0f);
}

TEST_F(WorldPasses, WaterIsDrawnForVisiblePatchesWithWaterWhileItsPartIsOn) {
  fixture.Map().DrawTerrainPatches();
  fixture.EndFrame();
  fixture.BeginFrame();
  const size_t water = DrawsOn(quorvan::bgfx_ui::VIEW_WORLD, [](CMapOutdoor& m) { m.RenderWater(); });
  // The lake covers the four patches around the middle of the cell.
  EXPECT_EQ(water, 4u);
  fixture.Map().SetVisiblePart(CMapOutdoor::PART_WATER, false);
  EXPECT_EQ(DrawsOn(quorvan::bgfx_ui::VIEW_WORLD, [](CMapOutdoor& m) { m.RenderWater(); }), 0u);
}

TEST_F(WorldPasses, TheFirstWaterDrawnMakesEveryPictureOfTheAnimation) {
  fixture.Map().DrawTerrainPatches();
  fixture.EndFrame();
  fixture.BeginFrame();
  ASSERT_EQ(DrawsOn(quorvan::bgfx_ui::VIEW_WORLD, [](CMapOutdoor& m) { m.RenderWater(); }), 4u);
  // Gone from the packs: a picture made later than the first water draw could no longer be read.
  for (int i = 1; i <= 30; ++i) {
    char path[64];
    std::snprintf(path, sizeof(path), "d:/drel work/special/water/%02d.dds", i);
    fixture.files.Remove(path);
  }
  std::set<uint16_t> textures;
  for (uint32_t frame = 0; frame < 30; ++frame) {
    // 5000 / 70 is 71, which is picture 11 of the round. Each step of 70 ms moves one picture on,
    // so thirty steps show each picture once, passing the wrap on the way.
    fixture.now = 5000 + frame * 70;
    fixture.Map().RenderWater();
    const auto& drawn = fixture.EndFrame();
    fixture.BeginFrame();
    size_t draws = 0;
    for (const bgfx::recording::Draw* draw : drawn.drawsOf(quorvan::bgfx_ui::VIEW_WORLD)) {
      if (draw->touchOnly) continue;
      ++draws;
      for (const bgfx::recording::Binding& binding : draw->bindings)
        if (binding.stage == 0) textures.insert(binding.texture.idx);
    }
    EXPECT_EQ(draws, 4u) << "frame " << frame;
  }
  // Thirty different handles mean that no picture fell back to a shared or missing texture.
  EXPECT_EQ(textures.size(), 30u);
}

TEST_F(WorldPasses, SkyAndCloudFollowTheEnvironmentAndTheirParts) {
  // One draws the faces from the named pictures, zero from the colour gradient used further down.
  environment.bSkyBoxTextureRenderMode = 1;
  environment.strSkyBoxFaceFileName[0] = "d:/drel work/sky/front.dds";
  environment.strSkyBoxFaceFileName[1] = "d:/drel work/sky/back.dds";
  environment.strSkyBoxFaceFileName[2] = "d:/drel work/sky/left.dds";
  environment.strSkyBoxFaceFileName[3] = "d:/drel work/sky/right.dds";
  environment.strSkyBoxFaceFileName[4] = "d:/drel work/sky/top.dds";
  environment.strSkyBoxFaceFileName[5] = "d:/drel work/sky/missing.dds";
  environment.strCloudTextureFileName = "d:/drel work/sky/cloud.dds";
  fixture.Map().ApplyEnvironmentSky();
  // The bottom face has no picture and is left out.
  EXPECT_EQ(DrawsOn(quorvan::bgfx_ui::VIEW_SKY, [](CMapOutdoor& m) { m.RenderSky(); }), 5u);
  EXPECT_EQ(DrawsOn(quorvan::bgfx_ui::VIEW_CLOUDS, [](CMapOutdoor& m) { m.RenderCloud(); }), 1u);
  fixture.Map().SetVisiblePart(CMapOutdoor::PART_SKY, false);
  fixture.Map().SetVisiblePart(CMapOutdoor::PART_CLOUD, false);
  EXPECT_EQ(DrawsOn(quorvan::bgfx_ui::VIEW_SKY, [](CMapOutdoor& m) { m.RenderSky(); }), 0u);
  EXPECT_EQ(DrawsOn(quorvan::bgfx_ui::VIEW_CLOUDS, [](CMapOutdoor& m) { m.RenderCloud(); }), 0u);

  // A gradient sky of one level above and one below: two bands on each side, a top and a bottom.
  environment.bSkyBoxTextureRenderMode = 0;
  environment.bySkyBoxGradientLevelUpper = environment.bySkyBoxGradientLevelLower = 1;
  fixture.Map().SetVisiblePart(CMapOutdoor::PART_SKY, true);
  // Carries the changed mode and levels over to the sky before it is drawn again.
  fixture.Map().RefreshEnvironmentSky();
  EXPECT_EQ(DrawsOn(quorvan::bgfx_ui::VIEW_SKY, [](CMapOutdoor& m) { m.RenderSky(); }), 4u * 2u + 2u);
}

TEST_F(WorldPasses, MarkedPatchesBlinkOverTheVisiblePatchesOfMarkedCells) {
  // At 1500 ms the blink is at its faintest, an alpha of 0.1, and the patches still have to be
  // drawn.
  fixture.now = 1500;
  fixture.Map().DrawTerrainPatches();
  fixture.EndFrame();
  fixture.BeginFrame();
  const size_t listed = fixture.Map().GetPatchRenderList().size();
  // With an empty list the later comparison would hold without drawing anything.
  ASSERT_GT(listed, 0u);
  // No cell is marked yet: nothing.
  EXPECT_EQ(DrawsOn(quorvan::bgfx_ui::VIEW_WORLD, [](CMapOutdoor& m) { m.DrawMarkedPatches(); }), 0u);
  const std::vector<uint8_t> mask(256 * 256, 255);
  // All four cells of the map are marked, so the count must equal the whole visible list.
  for (int cy = 0; cy < 2; ++cy)
    for (int cx = 0; cx < 2; ++cx) fixture.TerrainOf(cx, cy)->SetMarkedAreaMask(mask.data());
  EXPECT_EQ(DrawsOn(quorvan::bgfx_ui::VIEW_WORLD, [](CMapOutdoor& m) { m.DrawMarkedPatches(); }), listed);
  fixture.Map().SetDungeonMode(true);
  EXPECT_EQ(DrawsOn(quorvan::bgfx_ui::VIEW_WORLD, [](CMapOutdoor& m) { m.DrawMarkedPatches(); }), 0u);
}

TEST_F(WorldPasses, FlareSwitchesOnOnlyForTheValueOne) {
  // Two follows one, so a value that is not zero must also switch a running flare off.
  for (const int32_t value : {1, 2, 0}) {
    environment.bLensFlareEnable = value;
    fixture.Map().ApplyEnvironmentSky();
    EXPECT_EQ(fixture.Map().GetLensFlare().IsEnabled(), value == 1) << value;
  }
}

// Placed objects near the line from the camera to the player.
class BlockerObject : public CTestObject {
 public:
  BlockerObject(uint32_t type, const Vector3& at) : m_type(type) {
    SetPosition(at.x, at.y, at.z);
    Transform();
    // The culling sphere and the collision sphere share a radius of 150, so both tests see the
    // same extent.
    SetSphere(at, 150.0f);
    std::vector<TCollisionDataRecord> records(1);
    records[0].type = TCollisionDataRecord::TYPE_SPHERE;
    records[0].dimensions[0] = 150.0f;
    UpdateCollisionData(&records);
    RegisterToCulling();
  }
  uint32_t GetType() const override { return m_type; }

 private:
  uint32_t m_type;
};

TEST_F(WorldPasses, ObjectsBetweenCameraAndPlayerBecomeSeeThroughFarthestFirst) {
  // Declared before the objects so that it is destroyed after them.
  CCullingManager culling;
  // The player at the middle of the cell, the camera 1000 units south of it and 1000 up.
  const TWorldPosition player{12800.0f, -12800.0f, 0.0f};
  CGraphicBase::SetEyeCamera(12800.0f, -13800.0f, 1000.0f, 12800.0f, -12800.0f, 0.0f, 0.0f, 0.0f, 1.0f);
  // The first three objects stand on the line of sight. Measured from the eye, this one is about
  // 283 units away, the tree 566 and nearPlayer 990, which gives the expected order from the
  // farthest to the nearest.
  BlockerObject nearEye(CGraphicObjectInstance::TYPE_MODEL, {12800.0f, -13600.0f, 800.0f});
  BlockerObject nearPlayer(CGraphicObjectInstance::TYPE_MODEL, {12800.0f, -13100.0f, 300.0f});
  BlockerObject tree(CGraphicObjectInstance::TYPE_TREE, {12800.0f, -13400.0f, 600.0f});
  BlockerObject beyond(CGraphicObjectInstance::TYPE_MODEL, {12800.0f, -12300.0f, 0.0f});
  // 2200 units to the side, far more than its radius of 150.
  BlockerObject aside(CGraphicObjectInstance::TYPE_MODEL, {15000.0f, -13400.0f, 600.0f});
  // Touches the line at the player but stands past him, on the far side of the camera target.
  BlockerObject pastTarget(CGraphicObjectInstance::TYPE_MODEL, {12800.0f, -12700.0f, 0.0f});
  // The objects registered in their constructors are taken in here, so this has to come before the
  // collecting.
  culling.ProcessPending();

  fixture.Map().CollectPCBlockers(player);
  EXPECT_EQ(fixture.Map().GetPCBlockerList(),
            (std::vector<CGraphicObjectInstance*>{&nearPlayer, &tree, &nearEye}));

  // Drawn see-through only: each once through its blocker draw.
  fixture.Map().RenderPCBlocker();
  for (BlockerObject* o : {&nearEye, &nearPlayer, &tree}) EXPECT_EQ(o->blockerCalls, 1);
  for (BlockerObject* o : {&beyond, &aside, &pastTarget}) EXPECT_EQ(o->blockerCalls, 0);
  fixture.Map().SetVisiblePart(CMapOutdoor::PART_OBJECT, false);
  fixture.Map().RenderPCBlocker();
  // Still one: with the object part off, the second call draws nothing.
  EXPECT_EQ(nearEye.blockerCalls, 1);

  // Trees stay solid while the transparent-tree switch is off.
  fixture.Map().SetTransparentTree(false);
  // The switch shows in the list once the blockers are collected again.
  fixture.Map().CollectPCBlockers(player);
  EXPECT_EQ(fixture.Map().GetPCBlockerList(), (std::vector<CGraphicObjectInstance*>{&nearPlayer, &nearEye}));
}

}  // namespace
