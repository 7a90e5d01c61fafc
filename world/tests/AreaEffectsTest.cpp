// Effect objects of an area with the lamps of the night, and ambience emitters with their three play
// types, their volume by distance and their clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "effect/EffectInstance.h"
#include "world/tests/AreaFixture.h"
#include "world/tests/WorldTestSupport.h"

namespace world_test {
namespace {

// A light that shines until stopped, and one that ends after half a second.
const char kLastingLight[] =
    "Group Light\n{\nDuration 1\nLoopFlag 1\nLoopCount 0\nAmbientColor 0 0 0 1\nDiffuseColor 1 1 1 1\n"
    "MaxRange 100\nAttenuation0 0\nAttenuation1 0.1\nAttenuation2 0\n}\n";
using world_test::kShortLight;

using AreaEffectsTest = CAreaFixture;

TEST_F(AreaEffectsTest, LampsShowOnlyAtNightAndEndedEffectsNeverReturn) {
  files.Add("effect/fire_obj-0010.mse", kLastingLight);
  files.Add("effect/torch.mse", kLastingLight);
  files.Add("effect/flash.mse", kShortLight);
  AddProperty(1, EffectKeys("Effect\\Fire_Obj-0010.mse"));  // names are normalised first
  AddProperty(2, EffectKeys("effect/torch.mse"));
  AddProperty(3, EffectKeys("effect/flash.mse"));
  AddProperty(4, EffectKeys("effect/missing.mse"));
  CErrorLines errors;
  CArea* area = LoadArea(
      AreaFile({"Object000 0 0 0 1", "Object001 0 0 0 2", "Object002 0 0 0 3 0#0#0 7", "Object003 0 0 0 4"}));
  EXPECT_EQ(area->GetEffectCount(), 3u);
  EXPECT_EQ(area->GetLampSet().size(), 1u);
  const CArea::SObjectInstance* missing = nullptr;
  ASSERT_TRUE(area->GetObjectInstancePointer(3, &missing));
  EXPECT_EQ(missing->dwType, uint32_t(PROPERTY_TYPE_EFFECT));
  EXPECT_EQ(missing->dwEffectID, -1);
  EXPECT_TRUE(errors.Has("CArea::SetEffect effect register error effect/missing.mse"));

  struct SStep {
    uint32_t advanceMSec;
    bool night;
    size_t drawn;
  };
  const SStep steps[] = {
      {0, false, 2},                    // torch and flash
      {0, true, 3},                     // the lamp too
      {100, false, 2},                  // the lamp goes out with the day
      {300, true, 3},  {300, true, 2},  // the flash has ended: lamp and torch
      {0, false, 1},   {0, true, 2},    // and the flash never comes back
  };
  for (const SStep& step : steps) {
    clock.Advance(step.advanceMSec);
    CArea::SetNightMode(step.night);
    area->RenderEffect();
    EXPECT_EQ(area->GetRenderedEffects().size(), step.drawn) << step.advanceMSec << " " << step.night;
  }
  EXPECT_EQ(area->GetEffectCount(), 2u);
  // The flash's world matrix carried its height bias.
  area->Update(0, 100000, 10);
  EXPECT_EQ(area->GetEffectCount(), 0u);  // effects stream away with distance
}

TEST_F(AreaEffectsTest, AmbiencePlayTypes) {
  AddProperty(1, AmbienceKeys("ONCE", 0.0f, "once.wav"));
  AddProperty(2, AmbienceKeys("STEP", 10.0f, "step.wav"));
  AddProperty(3, AmbienceKeys("LOOP", 0.0f, "loop.wav"));
  AddProperty(4, AmbienceKeys("RANDOM", 0.0f, "never.wav"));
  struct SVisit {
    float time, x;  // seconds; the listener at (x, 0, 0), the emitter at the origin with range 1000
    size_t plays;   // plays so far
  };
  struct SCase {
    uint32_t crc;
    std::vector<SVisit> visits;
    int32_t loopCount;
  };
  const SCase cases[] = {
      {1, {{100, 500, 1}, {101, 600, 1}, {102, 2000, 1}, {103, 999, 2}, {104, 1000, 2}, {105, 10, 3}}, 1},
      {2,
       {{100, 500, 1}, {105, 500, 1}, {110, 500, 1}, {110.5f, 500, 2}, {111, 5000, 2}, {111.5f, 500, 3}},
       1},
      {3, {{100, 500, 1}, {101, 750, 1}, {102, 1000, 1}, {103, 900, 2}}, 0},
      {4, {{100, 0, 0}, {101, 500, 0}}, 0},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.crc);
    sounds = {};
    CArea* area =
        LoadArea(AreaFile({}), AmbienceFile({"Object000 0 0 0 " + std::to_string(c.crc) + " 1000 0.5"}));
    for (const SVisit& visit : c.visits) {
      now = visit.time;
      area->UpdateAmbience(visit.x, 0, 0);
      EXPECT_EQ(sounds.plays.size(), visit.plays) << visit.time;
    }
    for (const auto& play : sounds.plays) EXPECT_EQ(play.loopCount, c.loopCount);
  }
}

TEST_F(AreaEffectsTest, LoopingSoundFadesWithDistanceAndStopsOutside) {
  AddProperty(3, AmbienceKeys("LOOP", 0.0f, "loop.wav"));
  CArea* area = LoadArea(AreaFile({}), AmbienceFile({"Object000 0 0 100 3 1000 0.5"}));
  const std::pair<float, float> visits[] = {{0, 1.0f}, {500, 1.0f}, {750, 0.5f}, {900, 0.2f}};
  for (const auto& [x, volume] : visits) {
    area->UpdateAmbience(x, 0, 100);
    ASSERT_FALSE(sounds.volumes.empty());
    EXPECT_NEAR(sounds.volumes.back().second, volume, 1e-4f) << x;
  }
  ASSERT_EQ(sounds.plays.size(), 1u);
  EXPECT_EQ(sounds.plays[0].file, "loop.wav");
  area->UpdateAmbience(1000, 0, 100);
  EXPECT_EQ(sounds.stops, std::vector<int32_t>{1});
  area->UpdateAmbience(0, 0, 100);
  EXPECT_EQ(sounds.plays.size(), 2u);
}

TEST(AmbienceVolume, FullInsideTheRatioThenLinear) {
  CArea::SAmbienceInstance emitter;
  emitter.dwRange = 1000;
  struct SCase {
    float ratio, distance, volume;
  } cases[] = {{0.5f, 500, 1.0f}, {0.5f, 750, 0.5f}, {0.5f, 1000, 0.0f},
               {0.0f, 900, 1.0f}, {1.0f, 999, 1.0f}, {0.2f, 600, 0.5f}};
  for (const SCase& c : cases) {
    emitter.fMaxVolumeAreaPercentage = c.ratio;
    EXPECT_NEAR(emitter.GetVolume(c.distance), c.volume, 1e-5f) << c.ratio << " " << c.distance;
  }
}

TEST(LampEffectFiles, TheTwoLampNames) {
  EXPECT_TRUE(IsLampEffectFile("d:/drel work/effect/fire_ob-b1-013-lamp02.mse"));
  EXPECT_TRUE(IsLampEffectFile("effect/fire_obj-0010.mse"));
  EXPECT_FALSE(IsLampEffectFile("effect/fire_obj-0011.mse"));
}

}  // namespace
}  // namespace world_test
