// The sky box's bands and colour fades, the cloud scroll, the lens flare's brightness across the screen,
// and the snow's limits.
#include <gtest/gtest.h>

#include <cmath>

#include "core/Random.h"
#include "world/LensFlare.h"
#include "world/SkyBox.h"
#include "world/SnowEnvironment.h"
#include "world/tests/RenderFixture.h"

namespace {

using world_test::CRenderedMap;

// Drives the sky box, the flare and the snow directly, without the map's own passes. The sky and
// the snow read their time from a counter in the test, so time passes only when the test raises
// it, and each step is exact. Sky tests set the levels and refresh before giving colours, then
// start a fade and update. Flare tests compute from a sun direction before they read or draw, and
// snow tests enable, step and then look at the flakes.
SLightColor Grey(float v) { return {v, v, v, 1.0f}; }

// A sky box on a clock the test moves.
class SkyBoxTest : public testing::Test {
 protected:
  void SetUp() override {
    sky.SetClock([this] { return now; });
  }
  // Sets the colours and lets the one-millisecond fade finish.
  void Colour(const std::vector<std::pair<SLightColor, SLightColor>>& gradient) {
    // Start and end colours are the same, so the faces show exactly this gradient once the fade is
    // over.
    sky.SetSkyColor(gradient, gradient, 1);
    sky.StartTransition();
    now += 5;
    sky.Update();
  }

  CSkyBox sky;
  uint32_t now = 1000;
};

TEST_F(SkyBoxTest, BandsRunFromTheTopToTheHorizonAndOnDownwards) {
  // Two levels above the horizon and one below make three bands. The upper half is split at 0.5,
  // and the lower band runs from 0 down to -1.
  sky.SetGradientLevel(2, 1);
  sky.Refresh();
  Colour({{Grey(0.0f), Grey(0.2f)}, {Grey(0.4f), Grey(0.6f)}, {Grey(0.8f), Grey(1.0f)}});
  const float edges[3][2] = {{1.0f, 0.5f}, {0.5f, 0.0f}, {0.0f, -1.0f}};
  for (int side = CSkyBox::FACE_FRONT; side <= CSkyBox::FACE_RIGHT; ++side) {
    const auto& quads = sky.GetFace(side).quads;
    ASSERT_EQ(quads.size(), 3u);
    for (int band = 0; band < 3; ++band) {
      SCOPED_TRACE(testing::Message() << "side " << side << " band " << band);
      const CSkyObjectQuad& q = quads[band];
      // Corners 1 and 3 on the upper edge with the entry's first colour, 0 and 2 below with its second.
      EXPECT_FLOAT_EQ(q.GetCorner(1).z, edges[band][0]);
      EXPECT_FLOAT_EQ(q.GetCorner(0).z, edges[band][1]);
      // The picture coordinate runs downwards: height 1 gives 0, the horizon 0.5 and -1 gives 1.
      EXPECT_FLOAT_EQ(q.GetCorner(1).v, (1.0f - edges[band][0]) / 2.0f);
      EXPECT_FLOAT_EQ(q.GetCorner(2).u, 1.0f);
      // Colours are cut down to whole steps. The upper edges come to 0, 102 and 204, the lower
      // ones to 51, 153 and 255.
      const uint32_t upper = uint32_t(0.4f * float(band) * 255.0f);
      const uint32_t lower = uint32_t((0.4f * float(band) + 0.2f) * 255.0f);
      EXPECT_EQ(q.GetCorner(3).color, 0xFF000000u | upper << 16 | upper << 8 | upper);
      EXPECT_EQ(q.GetCorner(2).color, 0xFF000000u | lower << 16 | lower << 8 | lower);
    }
  }
  // The top takes the first colour of the first entry, the bottom the second of the last.
  EXPECT_EQ(sky.GetFace(CSkyBox::FACE_TOP).quads[0].GetCorner(0).color, 0xFF000000u);
  EXPECT_EQ(sky.GetFace(CSkyBox::FACE_BOTTOM).quads[0].GetCorner(2).color, 0xFFFFFFFFu);
  EXPECT_FALSE(sky.IsTransitionRunning());
}

TEST_F(SkyBoxTest, AShortListLendsItsLastEntryToTheRemainingBands) {
  sky.SetGradientLevel(3, 0);
  sky.Refresh();
  // One entry for three bands, so each band repeats the full run from white to black.
  Colour({{Grey(1.0f), Grey(0.0f)}});
  const auto& quads = sky.GetFace(CSkyBox::FACE_BACK).quads;
  ASSERT_EQ(quads.size(), 3u);
  for (const CSkyObjectQuad& q : quads) {
    EXPECT_EQ(q.GetCorner(1).color, 0xFFFFFFFFu);
    EXPECT_EQ(q.GetCorner(0).color, 0xFF000000u);
  }
}

TEST_F(SkyBoxTest, ColoursFadeOverTheirDurationAndStopAtTheEnd) {
  sky.SetGradientLevel(1, 0);
  sky.Refresh();
  sky.SetSkyColor({{Grey(0.0f), Grey(0.0f)}}, {{Grey(1.0f), Grey(1.0f)}}, 1000);
  sky.StartTransition();
  now += 500;
  sky.Update();
  EXPECT_TRUE(sky.IsTransitionRunning());
  // Halfway through, 0.5 * 255 = 127.5 is cut to 127, which is 0x7F.
  EXPECT_EQ(sky.GetFace(CSkyBox::FACE_LEFT).quads[0].GetCorner(1).color, 0xFF7F7F7Fu);
  // 1100 ms in all, past the duration of 1000: the colour stops at its target and does not
  // overshoot.
  now += 600;
  sky.Update();
  EXPECT_EQ(sky.GetFace(CSkyBox::FACE_LEFT).quads[0].GetCorner(1).color, 0xFFFFFFFFu);
  EXPECT_FALSE(sky.IsTransitionRunning());
}

TEST_F(SkyBoxTest, NoLevelsNoFacesButAlwaysOneCloudQuad) {
  // No level has been set, so the refresh builds the cloud quad alone.
  sky.Refresh();
  for (int face = 0; face < CSkyBox::FACE_NUM; ++face) EXPECT_TRUE(sky.GetFace(face).quads.empty());
  ASSERT_EQ(sky.GetCloudQuads().size(), 1u);
  EXPECT_FLOAT_EQ(sky.GetCloudQuads()[0].GetCorner(0).z, 0.0f);
}

TEST_F(SkyBoxTest, CloudsScrollByTheirSpeedAndWrap) {
  const float speed[2] = {0.5f, 0.25f};
  sky.SetCloudScrollSpeed(speed);
  // The scroll grows by speed times the seconds since the last cloud draw. The first draw adds
  // nothing although the clock already stands at 1000. Then 0.5 is reached, 1.0 wraps to 0, and
  // half a second more gives 0.25.
  const std::pair<uint32_t, float> steps[] = {{0, 0.0f}, {1000, 0.5f}, {1000, 0.0f}, {500, 0.25f}};
  for (const auto& [advance, expected] : steps) {
    now += advance;
    sky.RenderCloud();
    EXPECT_NEAR(sky.GetCloudScroll()[0], expected, 1e-5f) << now;
  }
  // 2.5 seconds at 0.25 make 0.625, which has not wrapped yet.
  EXPECT_NEAR(sky.GetCloudScroll()[1], 0.625f, 1e-5f);
}

// ---------------------------------------------------------------------------------------------------------
// Lens flare: the camera at the origin looks north, with a square field of 90 degrees, so that a sun in
// the direction (1, 1, 1) lands on the upper right corner of the screen.

class LensFlareTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fixture.StartDevice());
    // Replaces the fixture's perspective. At 90 degrees and an aspect of one, a direction's
    // sideways part divided by its forward part is its screen position, with 1 at the edge.
    CGraphicBase::SetPerspective(90.0f, 1.0f, 10.0f, 2000000.0f);
    CGraphicBase::SetEyeCamera(0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f);
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    flare.SetFlareSettings(true, true, 0.8f, white);
  }
  // The direction the light travels for a sun seen along (x, y, z).
  static Vector3 SunAt(float x, float y, float z) { return Vector3Normalize({-x, -y, -z}); }

  CRenderedMap fixture;
  CLensFlare flare;
};

TEST_F(LensFlareTest, BrightnessFallsFromTheCentreToTheCorners) {
  flare.Compute(SunAt(0.0f, 1.0f, 0.0f));
  EXPECT_TRUE(flare.IsVisible());
  EXPECT_NEAR(flare.GetBrightness(), 0.8f, 1e-4f);
  EXPECT_NEAR(flare.GetSunX(), 160.0f, 0.01f);
  EXPECT_NEAR(flare.GetSunY(), 120.0f, 0.01f);
  flare.Compute(SunAt(1.0f, 1.0f, 1.0f));
  // The distance from the centre is measured in screen fractions. The corner is half a screen away
  // on both axes, so about 0.707, which leaves 0.293 of the maximum of 0.8.
  EXPECT_NEAR(flare.GetBrightness(), (1.0f - std::sqrt(2.0f) / 2.0f) * 0.8f, 1e-4f);
  EXPECT_NEAR(flare.GetSunX(), 320.0f, 0.05f);
  EXPECT_NEAR(flare.GetSunY(), 0.0f, 0.05f);
  // Two screen widths out the brightness is gone.
  flare.Compute(SunAt(2.0f, 1.0f, 0.0f));
  EXPECT_FALSE(flare.IsVisible());
}

TEST_F(LensFlareTest, ASunBehindTheCameraDrawsNothing) {
  // Exactly opposite the view: a plain perspective divide would put this sun in the middle of the
  // screen at full brightness, so the side has to be checked first.
  flare.Compute(SunAt(0.0f, -1.0f, 0.0f));
  EXPECT_FALSE(flare.IsVisible());
  flare.DrawMainFlare();
  flare.DrawFlares();
  const auto& frame = fixture.EndFrame();
  EXPECT_TRUE(frame.drawsOf(quorvan::bgfx_ui::VIEW_SCREEN_EFFECTS).empty());
  EXPECT_TRUE(frame.drawsOf(quorvan::bgfx_ui::VIEW_CLOUDS).empty());
}

TEST_F(LensFlareTest, PicturesComeFromTheFolderWhileOnAndMaxBrightnessIsClamped) {
  const std::vector<uint8_t> grey(4 * 4 * 4, 128);
  // These five names, with no flare5 among them, have to be enough to fill the image at each index
  // checked below.
  for (const char* name : {"flare1.dds", "flare2.dds", "flare3.dds", "flare4.dds", "flare6.dds"})
    fixture.files.Add(std::string("d:/drel work/environment/") + name, mapwriter::DdsPicture(4, 4, grey));
  flare.SetFlareTextures("d:/drel work/environment");
  for (int i = 0; i < CLensFlare::kFlareCount; ++i) EXPECT_FALSE(flare.GetFlareImage(i).IsEmpty()) << i;
  // Another folder replaces the pictures, but only while the flare is on.
  const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  flare.SetFlareSettings(false, true, 0.8f, white);
  flare.SetFlareTextures("d:/drel work/elsewhere");
  // While the flare is off the call is ignored as a whole, so the folder and the pictures stay as
  // they were.
  EXPECT_EQ(flare.GetFlareFolder(), "d:/drel work/environment");
  EXPECT_FALSE(flare.GetFlareImage(4).IsEmpty());
  flare.SetFlareSettings(true, true, 0.8f, white);

  // The wash and the eight flares, the wash first, in the after-scene view.
  flare.Compute(SunAt(0.0f, 1.0f, 0.0f));
  flare.DrawFlares();
  const auto& frame = fixture.EndFrame();
  EXPECT_EQ(frame.drawsOf(quorvan::bgfx_ui::VIEW_SCREEN_EFFECTS).size(), 9u);

  flare.SetFlareSettings(true, true, 3.0f, white);
  EXPECT_FLOAT_EQ(flare.GetMaxBrightness(), 1.0f);
  flare.SetFlareSettings(true, true, -1.0f, white);
  EXPECT_FLOAT_EQ(flare.GetMaxBrightness(), 0.0f);
}

// ---------------------------------------------------------------------------------------------------------
// Snow

class SnowTest : public testing::Test {
 protected:
  void SetUp() override {
    // A fixed seed keeps the flakes the same from run to run.
    RandomSeed(11);
    CGraphicBase::SetEyeCamera(0.0f, 0.0f, 500.0f, 0.0f, 1000.0f, 0.0f, 0.0f, 0.0f, 1.0f);
    const std::vector<uint8_t> white(8 * 8 * 4, 255);
    fixture.files.Add("d:/drel work/special/snow.dds", mapwriter::DdsPicture(8, 8, white));
    snow.SetClock([this] { return now; });
  }
  // Runs while the fixture is still alive, since the members are destroyed after TearDown.
  void TearDown() override { snow.Destroy(); }
  void Step(uint32_t milliseconds) {
    // The clock moves first because the update works from the time elapsed.
    now += milliseconds;
    snow.Update();
  }

  CRenderedMap fixture;
  CSnowEnvironment snow;
  uint32_t now = 5000;
};

TEST_F(SnowTest, WithoutItsPictureSnowStaysOff) {
  // The picture has to go before the snow is enabled, which is when it is needed.
  fixture.files.Remove("d:/drel work/special/snow.dds");
  snow.Enable();
  EXPECT_FALSE(snow.IsEnabled());
  Step(16);
  EXPECT_TRUE(snow.GetFlakes().empty());
}

TEST_F(SnowTest, AtMostTenNewFlakesAnUpdateAndThreeThousandInAll) {
  snow.Enable();
  ASSERT_TRUE(snow.IsEnabled());
  snow.SetPosition(0.0f, 0.0f, 0.0f);
  // 300 updates of ten reach the limit of 3000, and the last twenty show that it holds.
  for (int i = 1; i <= 320; ++i) {
    Step(1);
    ASSERT_EQ(snow.GetFlakes().size(), size_t(std::min(10 * i, 3000))) << i;
  }
}

TEST_F(SnowTest, ALongFrameMovesFlakesAQuarterSecondOnly) {
  snow.Enable();
  Step(1);
  ASSERT_FALSE(snow.GetFlakes().empty());
  std::vector<float> heights;
  for (const TSnowFlake* flake : snow.GetFlakes()) heights.push_back(flake->position.z);
  // Disabled snow keeps falling but gains no flakes, so the list can be compared index by index.
  snow.Disable();
  Step(2000);
  ASSERT_EQ(snow.GetFlakes().size(), heights.size());
  for (size_t i = 0; i < heights.size(); ++i) {
    const TSnowFlake* flake = snow.GetFlakes()[i];
    // The step of 2000 ms counts as 250, hence the factor 0.25.
    EXPECT_NEAR(flake->position.z, heights[i] + flake->velocity.z * 0.25f, 1e-2f);
  }
}

TEST_F(SnowTest, FlakesFarFromTheViewerDieAndGoBackToThePool) {
  snow.Enable();
  snow.SetPosition(0.0f, 0.0f, 0.0f);
  Step(1);
  Step(1);
  // Two updates have made twenty flakes.
  const size_t live = snow.GetFlakes().size();
  // The pool is shared by all snow objects and may hold flakes from earlier tests, so the checks
  // compare differences and not absolute counts.
  const size_t pooled = CSnowEnvironment::GetPooledFlakeCount();
  snow.Disable();
  // Still falling while disabled, so the position still follows the viewer.
  snow.SetPosition(200000.0f, 0.0f, 0.0f);
  Step(16);
  EXPECT_TRUE(snow.GetFlakes().empty());
  EXPECT_EQ(CSnowEnvironment::GetPooledFlakeCount(), pooled + live);
  // Reused before any new flake is made.
  snow.Enable();
  Step(16);
  // The ten flakes of this update come out of the pool.
  EXPECT_EQ(CSnowEnvironment::GetPooledFlakeCount(), pooled + live - 10);
}

TEST_F(SnowTest, EachFlakeIsTwoTrianglesFacingTheCamera) {
  ASSERT_TRUE(fixture.StartDevice());
  snow.Enable();
  Step(1);
  snow.Render();
  const auto& frame = fixture.EndFrame();
  const auto draws = frame.drawsOf(quorvan::bgfx_ui::VIEW_WORLD);
  ASSERT_EQ(draws.size(), 1u);
  // One update makes ten flakes, and two triangles of three vertices each give 60 vertices, sent
  // together in a single draw.
  EXPECT_EQ(draws[0]->numVertices, 10u * 6u);
}

}  // namespace
