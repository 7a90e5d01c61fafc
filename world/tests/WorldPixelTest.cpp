// The sample map drawn by the world's passes on the OpenGL back end at a small size, from a fixed camera,
// by day and by night: sky above, ground below, and the night darker in both.
#include <gtest/gtest.h>

#include "render/tests/FrameGrab.h"
#include "world/EnvironmentData.h"
#include "world/tests/RenderFixture.h"

namespace {

constexpr uint16_t kSize = 64;

struct Rgb {
  int r, g, b;
  int Sum() const { return r + g + b; }
};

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
    // From the south-west of the lake, 2500 up, looking north-east at its shore.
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
  static Rgb At(const std::vector<uint8_t>& rgba, int x, int y) {
    const uint8_t* p = &rgba[(size_t(y) * kSize + x) * 4];
    return {p[0], p[1], p[2]};
  }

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

}  // namespace
