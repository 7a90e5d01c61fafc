// Environment files: which groups and keys fill which fields, what a malformed value leaves alone, and
// the map manager's registry of environments by index.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "world/EnvironmentData.h"
#include "world/MapManager.h"
#include "world/tests/WorldTestSupport.h"

namespace {

using world_test::CWorldFiles;

// Feeds short environment texts to the loader and checks which fields of the record change and
// which keep their defaults. Cases on single groups parse from memory through Parse, which also
// expects the load to succeed; the tests of failures and of the registry put named files into
// CWorldFiles first. The registry tests go through CMapManager: a record is registered under an
// index, fetched by it, and selected once a map exists. Floats flattens a record so that two of
// them can be compared value by value.
TEnvironmentData Parse(const std::string& text) {
  TEnvironmentData data;
  EXPECT_TRUE(LoadEnvironmentDataFromText("test.msenv", text.data(), int32_t(text.size()), &data));
  return data;
}

// Writes count numbers rising by one from first, so each value tells its place in the list:
// Numbers(16, 1.0f) runs from 1 to 16.
std::string Numbers(int count, float first = 0.0f) {
  std::string text;
  for (int i = 0; i < count; ++i) text += std::to_string(first + float(i)) + " ";
  return text;
}

// The comparison allows for rounding in the last places, since values such as 0.1 come from text.
// A failure is reported at these lines, not at the caller's.
void ExpectColor(const SLightColor& c, float r, float g, float b, float a) {
  EXPECT_FLOAT_EQ(c.r, r);
  EXPECT_FLOAT_EQ(c.g, g);
  EXPECT_FLOAT_EQ(c.b, b);
  EXPECT_FLOAT_EQ(c.a, a);
}

// One key in one group must change one field. The values below are the defaults that the later
// cases rely on when they say a field was left alone.
TEST(EnvironmentData, FogAloneLeavesEveryOtherDefault) {
  const TEnvironmentData data = Parse("Group Fog\n{\n\tEnable 1\n}\n");
  EXPECT_EQ(data.bFogEnable, 1);
  EXPECT_EQ(data.bDensityFog, 0);
  EXPECT_FLOAT_EQ(data.fFogNearDistance, 12800.0f);
  EXPECT_FLOAT_EQ(data.fFogFarDistance, 17920.0f);
  ExpectColor(data.FogColor, 0.5f, 0.5f, 0.5f, 1.0f);
  ExpectColor(data.MaterialDiffuse, 0.8f, 0.8f, 0.8f, 1.0f);
  ExpectColor(data.MaterialSpecular, 0.0f, 0.0f, 0.0f, 1.0f);
  for (const SLightRecord& light : data.DirLights) {
    EXPECT_EQ(light.type, 3);
    ExpectColor(light.diffuse, 1, 1, 1, 1);
    ExpectColor(light.ambient, 0.5f, 0.5f, 0.5f, 1);
    EXPECT_FLOAT_EQ(light.direction.z, -0.5f);
    EXPECT_FLOAT_EQ(light.falloff, 1.0f);
    EXPECT_FLOAT_EQ(light.attenuation1, 1.0f);
  }
  EXPECT_FLOAT_EQ(data.v3SkyBoxScale[0], 3500.0f);
  EXPECT_FLOAT_EQ(data.v2CloudScale[1], 200000.0f);
  EXPECT_FLOAT_EQ(data.fCloudHeight, 30000.0f);
  EXPECT_FLOAT_EQ(data.v2CloudSpeed[0], 0.001f);
  EXPECT_TRUE(data.SkyBoxGradientColorVector.empty());
  EXPECT_FLOAT_EQ(data.fLensFlareMaxBrightness, 1.0f);
  EXPECT_FLOAT_EQ(data.fMainFlareSize, 0.2f);
  EXPECT_EQ(data.bReserve, 0);
}

// The name becomes part of the test's name, so it may hold letters, digits and underscores and
// must be unique. The check returns void, as ASSERT macros need; a failing ASSERT leaves just the
// lambda.
struct GroupCase {
  const char* name;
  std::string text;
  std::function<void(const TEnvironmentData&)> check;
};

class EnvironmentGroups : public testing::TestWithParam<GroupCase> {};

TEST_P(EnvironmentGroups, FillTheirFields) { GetParam().check(Parse(GetParam().text)); }

// Upper 2 and lower 1 ask for three bands of eight numbers, 24 in all. Defined above the table,
// because globals of one source file are initialised from top to bottom and the table's texts are
// built from it.
const std::string kSkyLevels = "\tGradientLevelUpper 2\n\tGradientLevelLower 1\n";

// In the two gradient cases that fail, 16 numbers make two bands where three are asked for, and 23
// are one short. Neither keeps the bands that would be whole: the gradient stays empty.
const GroupCase kGroupCases[] = {
    {"gradient_of_three_bands",
     "Group SkyBox\n{\n" + kSkyLevels + "\tList Gradient\n\t{\n\t\t" + Numbers(24) + "\n\t}\n}\n",
     [](const TEnvironmentData& d) {
       ASSERT_EQ(d.SkyBoxGradientColorVector.size(), 3u);
       // Band i starts at number 8 * i, the top colour first and the bottom four later, so the
       // bottom of band 2 starts at 2 * 8 + 4 = 20.
       ExpectColor(d.SkyBoxGradientColorVector[0].top, 0, 1, 2, 3);
       ExpectColor(d.SkyBoxGradientColorVector[0].bottom, 4, 5, 6, 7);
       ExpectColor(d.SkyBoxGradientColorVector[2].bottom, 20, 21, 22, 23);
     }},
    {"gradient_short_of_the_levels",
     "Group SkyBox\n{\n" + kSkyLevels + "\tList Gradient\n\t{\n\t\t" + Numbers(16) + "\n\t}\n}\n",
     [](const TEnvironmentData& d) { EXPECT_TRUE(d.SkyBoxGradientColorVector.empty()); }},
    {"gradient_not_a_multiple_of_eight",
     "Group SkyBox\n{\n" + kSkyLevels + "\tList Gradient\n\t{\n\t\t" + Numbers(23) + "\n\t}\n}\n",
     [](const TEnvironmentData& d) { EXPECT_TRUE(d.SkyBoxGradientColorVector.empty()); }},
    {"cloud_colours_from_the_first_eight",
     "Group SkyBox\n{\n\tList CloudColor\n\t{\n\t\t" + Numbers(16, 1.0f) + "\n\t}\n}\n",
     [](const TEnvironmentData& d) {
       // Sixteen numbers are given; the first eight fill the two colours and the rest is ignored.
       // Twelve, in the next case, fill nothing, although they too would cover both.
       ExpectColor(d.CloudGradientColor[0], 1, 2, 3, 4);
       ExpectColor(d.CloudGradientColor[1], 5, 6, 7, 8);
     }},
    {"cloud_colours_of_twelve_values",
     "Group SkyBox\n{\n\tList CloudColor\n\t{\n\t\t" + Numbers(12, 1.0f) + "\n\t}\n}\n",
     [](const TEnvironmentData& d) { ExpectColor(d.CloudGradientColor[0], 0, 0, 0, 0); }},
    {"direction_with_only_a_character_group",
     "Group DirectionalLight\n{\n\tDirection 0 0 -1\n\tGroup Character\n\t{\n\t\tEnable 1\n"
     "\t\tDiffuse 0.1 0.2 0.3 0.4\n\t}\n}\n",
     [](const TEnvironmentData& d) {
       // Direction stands in the outer group but reaches a light through its own subgroup.
       // Character is light 1 and takes it; light 0 has no Background group here and keeps its
       // default direction.
       EXPECT_FLOAT_EQ(d.DirLights[1].direction.x, 0.0f);
       EXPECT_FLOAT_EQ(d.DirLights[1].direction.z, -1.0f);
       EXPECT_EQ(d.bDirLightsEnable[1], 1);
       ExpectColor(d.DirLights[1].diffuse, 0.1f, 0.2f, 0.3f, 0.4f);
       EXPECT_FLOAT_EQ(d.DirLights[0].direction.x, 0.5f);
       EXPECT_FLOAT_EQ(d.DirLights[0].direction.z, -0.5f);
       EXPECT_EQ(d.bDirLightsEnable[0], 0);
     }},
    {"both_lights_without_a_direction",
     "Group DirectionalLight\n{\n\tGroup Background\n\t{\n\t\tEnable 1\n\t}\n\tGroup "
     "Character\n\t{\n\t}\n}\n",
     [](const TEnvironmentData& d) {
       // Having a subgroup is not enough to change the direction: with no Direction line the
       // default of 0.5 stays.
       EXPECT_FLOAT_EQ(d.DirLights[1].direction.y, 0.5f);
       EXPECT_EQ(d.bDirLightsEnable[0], 1);
     }},
    {"scale_with_two_numbers", "Group SkyBox\n{\n\tScale 1 2\n\tCloudScale 5 6\n\tCloudHeight 99\n}\n",
     [](const TEnvironmentData& d) {
       // Two numbers for a scale of three change none of the three, not even the first two. The
       // lines after the bad one are still read.
       EXPECT_FLOAT_EQ(d.v3SkyBoxScale[0], 3500.0f);
       EXPECT_FLOAT_EQ(d.v3SkyBoxScale[2], 3500.0f);
       EXPECT_FLOAT_EQ(d.v2CloudScale[0], 5.0f);
       EXPECT_FLOAT_EQ(d.fCloudHeight, 99.0f);
     }},
    {"material_fog_flare_and_reserved",
     "Reserved 1\nGroup Material\n{\n\tDiffuse 1 0 0 1\n\tEmissive 0 0 1 1\n\tAmbient 1 2 3\n}\n"
     "Group Fog\n{\n\tIsDensity 1\n\tNearDistance 100\n\tFarDistance 200\n\tColor 0.1 0.2 0.3 1\n}\n"
     "Group LensFlare\n{\n\tEnable 1\n\tMaxBrightness 0.5\n\tMainFlareEnable 1\n"
     "\tMainFlareTextureFileName \"d:/flare main.dds\"\n\tMainFlareSize 0.7\n}\n",
     [](const TEnvironmentData& d) {
       // Reserved stands outside any group, unlike the other keys of this text.
       EXPECT_EQ(d.bReserve, 1);
       ExpectColor(d.MaterialDiffuse, 1, 0, 0, 1);
       ExpectColor(d.MaterialEmissive, 0, 0, 1, 1);
       ExpectColor(d.MaterialAmbient, 0.8f, 0.8f, 0.8f, 1);  // three numbers are no colour
       EXPECT_EQ(d.bDensityFog, 1);
       EXPECT_FLOAT_EQ(d.fFogNearDistance, 100.0f);
       ExpectColor(d.FogColor, 0.1f, 0.2f, 0.3f, 1);
       EXPECT_EQ(d.bLensFlareEnable, 1);
       // The quotes keep the blank inside the name and are not part of the value.
       EXPECT_EQ(d.strMainFlareTextureFileName, "d:/flare main.dds");
       EXPECT_FLOAT_EQ(d.fMainFlareSize, 0.7f);
     }},
    {"sky_faces_levels_and_bytes",
     "Group SkyBox\n{\n\tbTextureRenderMode 2\n\tGradientLevelUpper 257\n\tFrontFaceFileName front.dds\n"
     "\tBottomFaceFileName bottom.dds\n\tCloudTextureFileName cloud.dds\n}\n",
     [](const TEnvironmentData& d) {
       EXPECT_EQ(d.bSkyBoxTextureRenderMode, 2);
       EXPECT_EQ(d.bySkyBoxGradientLevelUpper, 1);  // a byte keeps the low eight bits
       EXPECT_EQ(d.strSkyBoxFaceFileName[TEnvironmentData::SKYBOX_FACE_FRONT], "front.dds");
       EXPECT_EQ(d.strSkyBoxFaceFileName[TEnvironmentData::SKYBOX_FACE_BOTTOM], "bottom.dds");
       EXPECT_EQ(d.strCloudTextureFileName, "cloud.dds");
     }},
};

// The generator puts the case's name in place of its index, so a failing test is found by name, as
// in Files/EnvironmentGroups.FillTheirFields/gradient_of_three_bands.
INSTANTIATE_TEST_SUITE_P(Files, EnvironmentGroups, testing::ValuesIn(kGroupCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A file left with a group open was cut short: what it still holds is not taken for the map's look.
TEST(EnvironmentData, UnreadableOrCutFileFailsAndLeavesTheRecord) {
  CWorldFiles files;
  // The closing brace is missing, though the Enable line itself is whole.
  files.Add("env/open.msenv", "Group Fog\n{\n\tEnable 1\n");
  TEnvironmentData data;
  EXPECT_FALSE(LoadEnvironmentData("env/missing.msenv", &data));
  EXPECT_FALSE(LoadEnvironmentData("env/open.msenv", &data));
  // Enable 1 was readable before the cut, yet it must not reach the caller's record.
  EXPECT_EQ(data.bFogEnable, 0);
}

// Every float of the record, in a fixed order.
std::vector<float> Floats(const TEnvironmentData& d) {
  // Each gradient band adds eight values ahead of the last fourteen, so two results match index by
  // index only if their records have the same number of bands. A new float field of the record has
  // to be added here to be covered.
  std::vector<float> out;
  const auto color = [&](const SLightColor& c) { out.insert(out.end(), {c.r, c.g, c.b, c.a}); };
  for (const SLightRecord& light : d.DirLights) {
    color(light.diffuse);
    color(light.ambient);
    out.insert(out.end(), {light.direction.x, light.direction.y, light.direction.z});
  }
  for (const SLightColor& c : {d.MaterialDiffuse, d.MaterialAmbient, d.MaterialEmissive, d.FogColor,
                               d.CloudGradientColor[0], d.CloudGradientColor[1], d.LensFlareBrightnessColor})
    color(c);
  for (const SEnvironmentColorPair& pair : d.SkyBoxGradientColorVector) {
    color(pair.top);
    color(pair.bottom);
  }
  out.insert(out.end(), {d.fFogNearDistance, d.fFogFarDistance, d.v3SkyBoxScale[0], d.v3SkyBoxScale[1],
                         d.v3SkyBoxScale[2], d.v2CloudScale[0], d.v2CloudScale[1], d.fCloudHeight,
                         d.v2CloudTextureScale[0], d.v2CloudTextureScale[1], d.v2CloudSpeed[0],
                         d.v2CloudSpeed[1], d.fLensFlareMaxBrightness, d.fMainFlareSize});
  return out;
}

// A number no finite float holds, wherever the file gives it, leaves its field as it was: the record the map
// manager registers from the file has every float finite, each where a file of plain numbers would leave it
// but for the keys that hold the bad number.
TEST(EnvironmentRegistry, NumbersNoFiniteFloatHoldsAreNotTaken) {
  // Every float key of the format; "#" stands for the number under test, "1" for a plain one.
  const std::string file =
      "Group DirectionalLight\n{\n\tDirection # # #\n"
      "\tGroup Background\n\t{\n\t\tEnable 1\n\t\tDiffuse # # # #\n\t\tAmbient # # # #\n\t}\n"
      "\tGroup Character\n\t{\n\t\tEnable 1\n\t\tDiffuse # # # #\n\t\tAmbient # # # #\n\t}\n}\n"
      "Group Material\n{\n\tDiffuse # # # #\n\tAmbient # # # #\n\tEmissive # # # #\n}\n"
      "Group Fog\n{\n\tEnable 1\n\tNearDistance #\n\tFarDistance #\n\tColor # # # #\n}\n"
      "Group SkyBox\n{\n\tScale # # #\n\tGradientLevelUpper 1\n\tGradientLevelLower 0\n"
      "\tCloudScale # #\n\tCloudHeight #\n\tCloudTextureScale # #\n\tCloudSpeed # #\n"
      "\tList CloudColor\n\t{\n\t\t# # # # # # # #\n\t}\n\tList Gradient\n\t{\n\t\t# # # # # # # #\n\t}\n}\n"
      "Group LensFlare\n{\n\tEnable 1\n\tBrightnessColor # # # #\n\tMaxBrightness #\n\tMainFlareSize #\n}\n";
  const auto with = [&](const std::string& number) {
    std::string text = file;
    // Works on a copy, so the pattern serves every number. The search goes on behind the number
    // just put in, and so no place is visited twice.
    for (size_t at = text.find('#'); at != std::string::npos; at = text.find('#', at + number.size()))
      text.replace(at, 1, number);
    return text;
  };
  CWorldFiles files;
  // The control: the same text with a harmless number. It goes under index 1 and stays there while
  // index 0 is registered again for each bad number.
  files.Add("env/plain.msenv", with("0.25"));
  CMapManager manager;
  ASSERT_TRUE(manager.RegisterEnvironmentData(1, "env/plain.msenv"));
  const TEnvironmentData* plain = nullptr;
  ASSERT_TRUE(manager.GetEnvironmentData(1, &plain));
  // A record that no file has touched; every float read from a bad file must equal its counterpart
  // here.
  const std::vector<float> defaults = Floats(TEnvironmentData());
  const std::vector<float> read = Floats(*plain);
  // Levels 1 and 0 ask for one band, and the list holds its eight numbers. This proves the pattern
  // well formed, so an empty gradient further down is due to the number alone.
  ASSERT_EQ(plain->SkyBoxGradientColorVector.size(), 1u) << "the file gives every key";

  // 1e39 fits a double but is over the largest float, about 3.4e38; 1e400 is too large even for a
  // double. The words are spellings that the C library's number parsing accepts, so a parse that
  // succeeds is not proof of a usable value.
  for (const char* number : {"nan", "NAN", "inf", "-inf", "infinity", "1e39", "-1e39", "1e400"}) {
    SCOPED_TRACE(number);
    files.Add("env/bad.msenv", with(number));
    ASSERT_TRUE(manager.RegisterEnvironmentData(0, "env/bad.msenv"));
    const TEnvironmentData* data = nullptr;
    ASSERT_TRUE(manager.GetEnvironmentData(0, &data));
    // One bad number costs the whole gradient, as a wrong count does.
    EXPECT_TRUE(data->SkyBoxGradientColorVector.empty());
    const std::vector<float> got = Floats(*data);
    // Both have no bands, so their lengths agree and the index means the same field in each.
    ASSERT_EQ(got.size(), defaults.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_TRUE(std::isfinite(got[i])) << i;
      // Compared exactly, since an untouched field has gone through no conversion. A value clamped
      // to the float range would be finite and pass the check above, but fail here.
      EXPECT_EQ(got[i], defaults[i]) << i << " (read as " << read[i] << " from plain numbers)";
    }
  }
}

TEST(EnvironmentRegistry, RegistersReplacesAndKeepsOnFailure) {
  CWorldFiles files;
  files.Add("env/a.msenv", "Group Fog\n{\n\tNearDistance 1000\n}\n");
  files.Add("env/b.msenv", "Group Fog\n{\n\tNearDistance 2000\n}\n");
  CMapManager manager;
  const TEnvironmentData* data = nullptr;
  // An index with nothing registered is refused, and the caller's pointer stays null.
  EXPECT_FALSE(manager.GetEnvironmentData(0, &data));
  EXPECT_EQ(data, nullptr);

  ASSERT_TRUE(manager.RegisterEnvironmentData(0, "env/a.msenv"));
  ASSERT_TRUE(manager.GetEnvironmentData(0, &data));
  EXPECT_FLOAT_EQ(data->fFogNearDistance, 1000.0f);

  // A file that cannot be read must not cost the index the record it already has.
  EXPECT_FALSE(manager.RegisterEnvironmentData(0, "env/missing.msenv"));
  ASSERT_TRUE(manager.GetEnvironmentData(0, &data));
  EXPECT_FLOAT_EQ(data->fFogNearDistance, 1000.0f);

  // A second registration under the same index replaces the first instead of being refused.
  ASSERT_TRUE(manager.RegisterEnvironmentData(0, "env/b.msenv"));
  ASSERT_TRUE(manager.GetEnvironmentData(0, &data));
  EXPECT_FLOAT_EQ(data->fFogNearDistance, 2000.0f);

  // Selecting needs a map to hand the record to; the registry outlives the map's creation.
  manager.SelectEnvironmentData(0);
  EXPECT_EQ(manager.GetCurrentEnvironmentData(), nullptr);
  manager.Create();
  manager.SelectEnvironmentData(0);
  // The same pointer, not an equal copy: the manager hands out the record it keeps.
  EXPECT_EQ(manager.GetCurrentEnvironmentData(), data);
  ASSERT_TRUE(manager.RegisterEnvironmentData(0, "env/a.msenv"));  // the record in force is replaced
  // The current pointer is cleared when its record is replaced, so it cannot go on pointing at the
  // old one. The new record comes into force with the next SelectEnvironmentData.
  EXPECT_EQ(manager.GetCurrentEnvironmentData(), nullptr);
  manager.Create();
  // Creating the map again leaves the registry filled. The record is fetched anew, because the
  // pointer taken before the replacement may no longer be valid.
  EXPECT_TRUE(manager.GetEnvironmentData(0, &data));
  // Unlike Create, Destroy empties the registry together with the map.
  manager.Destroy();
  EXPECT_FALSE(manager.GetEnvironmentData(0, &data));
  EXPECT_FALSE(manager.HasMap());
}

TEST(EnvironmentRegistry, NullRecordIsReported) {
  CMapManager manager;
  manager.Create();
  // Each of the two calls below must log its own line and return without reading through the null
  // pointer, hence the count of two.
  world_test::CErrorLines log;
  manager.SetEnvironmentData(nullptr);
  manager.ResetEnvironmentData(nullptr);
  EXPECT_EQ(log.Count("null environment data"), 2u);
}

}  // namespace
