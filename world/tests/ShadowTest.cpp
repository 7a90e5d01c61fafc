// The sun's direction and its limits, the shadow options' clamps, and the light's matrices of the
// character shadow on the recording back end.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "render/modules/ShadowModule.h"
#include "world/tests/RenderFixture.h"

namespace {

using world_test::CRenderedMap;

// Covers the shadow settings from the numbers to the pass. The sun's angles, distance and
// strengths are checked on a bare map, the relighting on a loaded one, and the light's matrices
// and casters with the recording device running. The sun's direction is read through static
// functions and so is shared between maps, which is why tests that change it put the default back.
// The pass has a fixed order: begin, draw the casters, end, and then read the frame.
class SunDirection : public testing::Test {
 protected:
  // Without this a changed sun would carry over into later tests.
  void TearDown() override { map.ResetShadowSunDirection(); }
  CMapOutdoor map;
};

TEST_F(SunDirection, DefaultPointsDownFromThirtyDegreesRoundAndSixtyUp) {
  const Vector3 sun = CMapOutdoor::GetShadowSunDirection();
  // At an elevation of 60 degrees the level part is cos 60 = 0.5. The azimuth of 30 splits it into
  // 0.5 * cos 30 = 0.4330 and 0.5 * sin 30 = 0.25, and z is -sin 60.
  EXPECT_NEAR(sun.x, 0.4330f, 1e-4f);
  EXPECT_NEAR(sun.y, 0.25f, 1e-4f);
  EXPECT_NEAR(sun.z, -0.8660f, 1e-4f);
}

struct SunCase {
  float azimuth, elevation;
  bool accepted;
  // Read only for accepted cases; a refused one is compared with the default.
  float storedAzimuth;
};

TEST_F(SunDirection, AnglesAreCheckedAndTheAzimuthWrapped) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // The azimuth wraps into one turn: 400 becomes 40 and -30 becomes 330. The elevation is refused
  // instead of clamped: 5 and 89 pass, 4 and 90 do not, and neither does an angle that is not
  // finite.
  const SunCase cases[] = {
      {400.0f, 45.0f, true, 40.0f}, {-30.0f, 45.0f, true, 330.0f}, {10.0f, 4.0f, false, 0},
      {10.0f, 90.0f, false, 0},     {10.0f, 5.0f, true, 10.0f},    {10.0f, 89.0f, true, 10.0f},
      {nan, 45.0f, false, 0},       {10.0f, inf, false, 0},
  };
  for (const SunCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.azimuth << ", " << c.elevation);
    // Starting from the default shows that a refused call leaves both angles untouched, at 30 and
    // 60.
    map.ResetShadowSunDirection();
    EXPECT_EQ(map.SetShadowSunDirection(c.azimuth, c.elevation), c.accepted);
    float azimuth, elevation;
    CMapOutdoor::GetShadowSunAngles(&azimuth, &elevation);
    EXPECT_FLOAT_EQ(azimuth, c.accepted ? c.storedAzimuth : 30.0f);
    EXPECT_FLOAT_EQ(elevation, c.accepted ? c.elevation : 60.0f);
  }
}

TEST(ShadowOptions, DistanceAndValuesAreClamped) {
  CMapOutdoor map;
  // The distance is kept within 2000 to 15000.
  const std::pair<float, float> distances[] = {{1000.0f, 2000.0f}, {20000.0f, 15000.0f}, {5000.0f, 5000.0f}};
  for (const auto& [given, kept] : distances) {
    map.SetShadowDistance(given);
    EXPECT_FLOAT_EQ(map.GetShadowDistance(), kept) << given;
  }
  // The two values have different ranges, 0.25 to 2 for the first and 0 to 1 for the second.
  map.SetShadowValues(0.1f, 1.5f);
  EXPECT_FLOAT_EQ(map.GetShadowValue1(), 0.25f);
  EXPECT_FLOAT_EQ(map.GetShadowValue2(), 1.0f);
  map.SetShadowValues(3.0f, -1.0f);
  EXPECT_FLOAT_EQ(map.GetShadowValue1(), 2.0f);
  EXPECT_FLOAT_EQ(map.GetShadowValue2(), 0.0f);
}

TEST(SunDirectionLighting, ChangingTheSunRelightsTheLoadedPatches) {
  world_test::CMapFixture fixture;
  fixture.Write();
  ASSERT_TRUE(fixture.Load(12800.0f, 12800.0f));
  CTerrain* terrain = fixture.TerrainOf(0, 0);
  ASSERT_NE(terrain, nullptr);
  const auto before = terrain->GetTerrainPatchPtr(3, 3)->m_pPatch;
  ASSERT_TRUE(fixture.Map().SetShadowSunDirection(200.0f, 20.0f));
  const auto after = terrain->GetTerrainPatchPtr(3, 3)->m_pPatch;
  // Relighting puts a new patch object in place of the old one, so the old weights can still be
  // compared.
  EXPECT_NE(before, after);
  EXPECT_NE(before->vertices[0].shadowWeight, after->vertices[0].shadowWeight);
  fixture.Map().ResetShadowSunDirection();
}

class CharacterShadow : public testing::Test {
 protected:
  void SetUp() override {
    fixture.Write();
    ASSERT_TRUE(fixture.StartDevice());
    ASSERT_TRUE(fixture.Load(12800.0f, 12800.0f));
  }
  CRenderedMap fixture;
};

TEST_F(CharacterShadow, LightMatricesFollowTheDistanceAndSnapToTexels) {
  CMapOutdoor& map = fixture.Map();
  map.SetShadowDistance(3000.0f);
  ASSERT_TRUE(map.BeginCharacterShadow());
  EXPECT_EQ(map.GetShadowMapSize(), 512);
  const Matrix4& p = map.GetShadowLightProj();
  // Depth runs from a near plane at 1 to a far plane at 15000. With this factor a view z of -1
  // maps to 0 and -15000 maps to 1.
  const float q = 1.0f / (1.0f - 15000.0f);
  EXPECT_FLOAT_EQ(p.m[0][0], 1.0f / 3000.0f);
  EXPECT_FLOAT_EQ(p.m[1][1], 1.0f / 3000.0f);
  EXPECT_FLOAT_EQ(p.m[2][2], q);
  EXPECT_FLOAT_EQ(p.m[3][2], q);
  EXPECT_FLOAT_EQ(p.m[3][3], 1.0f);
  // The map spans twice the distance, so one texel covers 6000 / 512, about 11.72 units.
  const float texel = 6000.0f / 512.0f;
  const Matrix4& v = map.GetShadowLightView();
  // A whole number of texels keeps shadow edges from shimmering when the light follows the player.
  for (float t : {v.m[3][0], v.m[3][1]}) EXPECT_NEAR(t / texel, std::round(t / texel), 1e-3f);
  EXPECT_TRUE(quorvan::bgfx_shadow::IsPassActive());

  // The terrain within one and a half distances of the player casts: 4 x 4 patches around him.
  map.RenderTerrainShadowCasters();
  map.EndCharacterShadow();
  EXPECT_FALSE(quorvan::bgfx_shadow::IsPassActive());
  const auto& frame = fixture.EndFrame();
  size_t casters = 0;
  for (const bgfx::recording::Draw* draw : frame.drawsOf(quorvan::bgfx_ui::VIEW_SHADOW))
    casters += draw->touchOnly ? 0 : 1;
  // 1.5 * 3000 is 4500, so casters reach from 8300 to 17300 on each axis. With patches of 3200
  // that is columns 2 to 5, four each way.
  EXPECT_EQ(casters, 16u);
}

TEST_F(CharacterShadow, NoShadowMapNoPass) {
  // With the old map gone the pass depends on making a new one, and the failures queued below
  // prevent that.
  quorvan::bgfx_shadow::ReleaseShadowMap();
  bgfx::recording::failNext(bgfx::recording::Failure::FrameBuffer, 100);
  bgfx::recording::failNext(bgfx::recording::Failure::Texture, 100);
  fixture.Map().SetShadowMapSize(1024);
  EXPECT_FALSE(fixture.Map().BeginCharacterShadow());
  EXPECT_FALSE(quorvan::bgfx_shadow::IsPassActive());
}

}  // namespace
