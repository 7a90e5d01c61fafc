/*
 * Checks how the light manager hands out ids, reuses records and chooses the lights it passes on.
 * Tests register lights through the fixture, flush them as seen from the origin and read the
 * result from the fake modules' shared record, which is reset before each test. That record holds
 * two vectors for each of three slots: position with range, then colour.
 */
#include <gtest/gtest.h>

#include <vector>

#include "render/LightManager.h"
#include "render/tests/FakeModules.h"

namespace {

// Lights lie on the x axis, so x is also the distance from the origin. Diffuse plus specular adds
// up to 0.75, 0.5, 0.5 with the default red.
SLightRecord PointLight(float x, float range, float red = 0.5f) {
  SLightRecord l{};
  l.type = 1;
  l.position = {x, 0.0f, 0.0f};
  l.range = range;
  l.diffuse = {red, 0.25f, 0.0f, 1.0f};
  l.specular = {0.25f, 0.25f, 0.5f, 1.0f};
  return l;
}

class LightManagerTest : public testing::Test {
 protected:
  void SetUp() override { fake_modules::Record().Reset(); }

  uint32_t Register(const SLightRecord& l) {
    uint32_t id = 0;
    lights.RegisterLight(&id, l);
    return id;
  }

  void Flush() {
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    lights.FlushLights(origin);
  }

  CLightManager lights;
};

TEST_F(LightManagerTest, FreedIdsAreReusedLastFreedFirst) {
  EXPECT_EQ(Register(PointLight(1, 10)), 1u);
  EXPECT_EQ(Register(PointLight(2, 10)), 2u);
  EXPECT_EQ(Register(PointLight(3, 10)), 3u);
  SLightRecord* third = lights.GetLight(3);
  lights.DeleteLight(1);
  lights.DeleteLight(3);
  lights.DeleteLight(42);  // unknown: ignored
  EXPECT_EQ(lights.GetLight(1), nullptr);
  // Ids 1 and 3 were freed in that order, so 3 comes back first, then 1, and only then the new id
  // 4.
  EXPECT_EQ(Register(PointLight(4, 10)), 3u);
  EXPECT_EQ(lights.GetLight(3), third) << "the freed record is reused first";
  EXPECT_EQ(lights.GetLight(3)->position.x, 4.0f);
  EXPECT_EQ(Register(PointLight(5, 10)), 1u);
  EXPECT_EQ(Register(PointLight(6, 10)), 4u);
}

TEST_F(LightManagerTest, ResetRestartsIdsAndReusesRecords) {
  Register(PointLight(1, 10));
  Register(PointLight(2, 10));
  SLightRecord* first = lights.GetLight(1);
  SLightRecord* second = lights.GetLight(2);
  lights.Reset();
  EXPECT_EQ(lights.GetLight(1), nullptr);
  EXPECT_EQ(Register(PointLight(3, 10)), 1u);
  SLightRecord* reused = lights.GetLight(1);
  // Either old record will do; only the ids have a fixed order after a reset.
  EXPECT_TRUE(reused == first || reused == second);
}

TEST_F(LightManagerTest, FlushHandsTheThreeNearestLitLightsInOrder) {
  // Registered out of order on purpose. Each range is 100 plus x, which ties a flushed range to
  // its own light.
  for (float x : {10.0f, 3.0f, 7.0f, 1.0f, 20.0f}) Register(PointLight(x, 100.0f + x));
  Register(PointLight(0.5f, 0.0f));   // no range: never flushed
  Register(PointLight(0.2f, -5.0f));  // negative range likewise
  Flush();

  const auto& r = fake_modules::Record();
  ASSERT_EQ(r.pointLightCalls, 1);
  const float expectedX[3] = {1.0f, 3.0f, 7.0f};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(r.pointLights[2 * i][0], expectedX[i]);
    EXPECT_EQ(r.pointLights[2 * i][1], 0.0f);
    EXPECT_EQ(r.pointLights[2 * i][3], 100.0f + expectedX[i]);
    // Diffuse plus specular, alpha left 0.
    EXPECT_EQ(r.pointLights[2 * i + 1][0], 0.75f);
    EXPECT_EQ(r.pointLights[2 * i + 1][1], 0.5f);
    EXPECT_EQ(r.pointLights[2 * i + 1][2], 0.5f);
    EXPECT_EQ(r.pointLights[2 * i + 1][3], 0.0f);
  }
}

TEST_F(LightManagerTest, FlushFillsUnusedSlotsWithZero) {
  Flush();
  // Held by reference, so the values read through it below are those of the latest flush.
  auto& r = fake_modules::Record();
  ASSERT_EQ(r.pointLightCalls, 1);
  for (const auto& v : r.pointLights)
    for (float f : v) EXPECT_EQ(f, 0.0f);

  // A full flush first, so that slots left over from it would show in the next one.
  Register(PointLight(5, 50));
  uint32_t id = Register(PointLight(9, 50));
  const uint32_t gone = Register(PointLight(12, 50));
  Flush();
  // The third slot starts at vector 4, so the light at 12 filled it.
  ASSERT_EQ(r.pointLights[4][0], 12.0f);
  lights.SetLightRange(lights.GetLight(id), 0.0f);  // switched off by its effect
  lights.DeleteLight(gone);
  // One light has lost its range and another is deleted, which leaves only the light at 5. Vectors
  // 2 to 5 must be cleared and not keep the previous flush's values.
  Flush();
  EXPECT_EQ(r.pointLights[0][0], 5.0f);
  for (int i = 2; i < 6; ++i)
    for (float f : r.pointLights[i]) EXPECT_EQ(f, 0.0f);
}

}  // namespace
