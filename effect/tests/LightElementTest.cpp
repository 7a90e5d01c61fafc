/*
 * Reads light elements from script text and plays them, checking both the loaded values and the
 * light that appears in the light manager. Most scripts are edits of one complete text, so a case
 * differs from a valid script only in the keys it names. An instance is given its data and a
 * matrix before its first update, which registers the light. The id it then reports is how the
 * tests find that light in the manager, and it returns to 0 once the element ends.
 */
#include <gtest/gtest.h>

#include <string>

#include "effect/LightElement.h"
#include "effect/tests/ScriptText.h"
#include "render/LightManager.h"

namespace {

// Holds all the required keys. Each line ends with a line break, so that whole lines can be cut
// out by exact match and lists can be appended.
const char* const kFullLight =
    "Duration 1\nLoopFlag 1\nLoopCount 3\nAmbientColor 0.1 0.2 0.3 1\nDiffuseColor 1 0.5 0.25 1\n"
    "MaxRange 200\nAttenuation0 0.5\nAttenuation1 0.25\nAttenuation2 0.125\n";

// The manager is not handed to the instances, yet they register their lights in it, so it has to
// exist before an instance is updated.
struct LightFixture : ::testing::Test {
  CLightManager lights;
  Matrix4 world = Matrix4Identity();

  // Changes only the first match and returns the text as it was if there is none. A search text
  // that no longer matches kFullLight would therefore test the unedited script.
  static std::string Replace(std::string text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
  }

  // A failed ASSERT returns from this helper only, not from the test that called it.
  void Load(CLightData& data, const std::string& text) {
    SScriptText script(text);
    ASSERT_TRUE(data.LoadCommonScript(script.loader));
  }
};

}  // namespace

TEST_F(LightFixture, RequiredKeysRejectTheElement) {
  const char* required[] = {"AmbientColor 0.1 0.2 0.3 1\n", "DiffuseColor 1 0.5 0.25 1\n", "MaxRange 200\n",
                            "Attenuation0 0.5\n", "Attenuation1 0.25\n", "Attenuation2 0.125\n"};
  for (const char* line : required) {
    CLightData data;
    SScriptText script(Replace(kFullLight, line, ""));
    EXPECT_FALSE(data.LoadCommonScript(script.loader)) << line;
  }
  // A colour needs four numbers; three count as a missing key.
  CLightData threeColours;
  SScriptText script(Replace(kFullLight, "AmbientColor 0.1 0.2 0.3 1", "AmbientColor 0.1 0.2 0.3"));
  EXPECT_FALSE(threeColours.LoadCommonScript(script.loader));
}

TEST_F(LightFixture, RecordAndRangeTable) {
  CLightData data;
  Load(data, std::string(kFullLight) + "List TimeEventRange\n{\n0 0\n1 1\n2 -1\n}\n"
                                       "List TimeEventPosition\n{\n0 MOVING_TYPE_DIRECT 1 2 3\n}\n");
  SLightRecord record{};
  data.FillLightRecord(&record);
  EXPECT_EQ(record.type, 1);
  EXPECT_FLOAT_EQ(record.diffuse.g, 0.5f);
  EXPECT_FLOAT_EQ(record.specular.b, 0.3f);  // the ambient colour travels in the specular member
  EXPECT_FLOAT_EQ(record.ambient.r, 0.0f);
  EXPECT_FLOAT_EQ(record.position.z, 3.0f);
  EXPECT_FLOAT_EQ(record.range, 0.0f);
  EXPECT_FLOAT_EQ(record.attenuation2, 0.125f);
  // Table values are fractions of the maximum range of 200. At 0.5 the value is 0.5, giving 100;
  // at 1.5 it is halfway from 1 to -1, giving 0; at 3 the last key, -1, would give -200 and is
  // held at 0.
  struct SCase {
    float t, range;
  } cases[] = {{0.0f, 0.0f}, {0.5f, 100.0f}, {1.0f, 200.0f}, {1.5f, 0.0f}, {3.0f, 0.0f}};
  for (const SCase& c : cases) {
    // Starts at -1 so that a call that stored nothing could not pass the cases expecting 0.
    float range = -1.0f;
    data.GetRange(c.t, &range);
    EXPECT_FLOAT_EQ(range, c.range) << c.t;
  }

  // A key with three numbers is no time and value pair. The load still succeeds, and the light
  // then has its full range at any time asked for here.
  CLightData odd;
  Load(odd, std::string(kFullLight) + "List TimeEventRange\n{\n0 0 1\n}\n");
  float range = 0.0f;
  odd.GetRange(0.7f, &range);
  EXPECT_FLOAT_EQ(range, 200.0f);
}

TEST_F(LightFixture, PeriodsAndLoops) {
  // The update that reaches the end already reports false. Two seconds are eight steps of 0.25 s,
  // so seven are alive; three periods of 1 s are twelve steps, so eleven are.
  struct SCase {
    const char* name;
    std::string text;
    int aliveUpdates;  // updates of 0.25 s that report alive; -1 for endless
  } cases[] = {
      {"one period of 2 s", Replace(Replace(kFullLight, "LoopFlag 1", "LoopFlag 0"), "Duration 1", "Duration 2"), 7},
      {"three periods", kFullLight, 11},
      {"loop count 0 is endless", Replace(kFullLight, "LoopCount 3", "LoopCount 0"), -1},
      {"no duration", Replace(kFullLight, "Duration 1", "Duration 0"), 0},
  };
  for (const SCase& c : cases) {
    CLightData data;
    Load(data, c.text);
    CLightInstance instance;
    instance.SetDataPointer(&data);
    instance.SetLocalMatrixPointer(&world);
    int alive = 0;
    // The cap of 40 updates, ten periods of 1 s, stands in for endless.
    for (int i = 0; i < 40 && instance.Update(0.25f); ++i) {
      ++alive;
      EXPECT_NE(lights.GetLight(instance.GetLightId()), nullptr) << c.name;
    }
    EXPECT_EQ(alive, c.aliveUpdates < 0 ? 40 : c.aliveUpdates) << c.name;
    // An ended element has given up its light and stays ended on further updates.
    if (c.aliveUpdates >= 0) {
      EXPECT_EQ(instance.GetLightId(), 0u) << c.name;
      EXPECT_FALSE(instance.Update(0.25f)) << c.name;
    }
    instance.Destroy();
  }
}

TEST_F(LightFixture, FollowsTheEffectAndEndsWhenDeactivated) {
  CLightData data;
  Load(data, std::string(kFullLight) + "List TimeEventPosition\n{\n0 MOVING_TYPE_DIRECT 1 0 0\n}\n");
  CLightInstance instance;
  instance.SetDataPointer(&data);
  instance.SetLocalMatrixPointer(&world);
  ASSERT_TRUE(instance.Update(0.1f));
  uint32_t id = instance.GetLightId();
  ASSERT_NE(id, 0u);
  EXPECT_FLOAT_EQ(lights.GetLight(id)->position.x, 1.0f);
  // The matrix is changed behind the pointer the instance holds; the next update adds its
  // translation to the element's own position, 100 + 1 = 101.
  world.m[3][0] = 100.0f;
  world.m[3][1] = 50.0f;
  ASSERT_TRUE(instance.Update(0.1f));
  EXPECT_FLOAT_EQ(lights.GetLight(id)->position.x, 101.0f);
  EXPECT_FLOAT_EQ(lights.GetLight(id)->position.y, 50.0f);
  EXPECT_FLOAT_EQ(lights.GetLight(id)->range, 200.0f);

  // A light the manager dropped is not registered again; the element lives on.
  lights.DeleteLight(id);
  EXPECT_TRUE(instance.Update(0.1f));
  EXPECT_EQ(lights.GetLight(id), nullptr);

  // Deactivating takes effect through the next update, which returns false and leaves the id at 0.
  instance.Deactivate();
  EXPECT_FALSE(instance.Update(0.1f));
  EXPECT_EQ(instance.GetLightId(), 0u);
}

TEST_F(LightFixture, PoolRecyclesClearedObjects) {
  CLightData* data = CLightData::New();
  Load(*data, kFullLight);
  EXPECT_TRUE(data->IsLoop());
  CLightData::Delete(data);
  CLightData* again = CLightData::New();
  // The same object has to come back, or the check for a cleared loop flag would prove nothing.
  // The duration cannot show it, since 1 is both the script's value and the cleared one.
  EXPECT_EQ(again, data);
  EXPECT_FALSE(again->IsLoop());
  EXPECT_FLOAT_EQ(again->GetDuration(), 1.0f);
  CLightData::Delete(again);

  CLightInstance* instance = CLightInstance::New();
  Load(*data, kFullLight);
  instance->SetDataPointer(data);
  instance->SetLocalMatrixPointer(&world);
  ASSERT_TRUE(instance->Update(0.1f));
  uint32_t id = instance->GetLightId();
  CLightInstance::Delete(instance);  // the light goes with its element
  EXPECT_EQ(lights.GetLight(id), nullptr);
  CLightData::Delete(data);
}
