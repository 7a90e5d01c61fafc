// The kinds of placed objects: names, numbers and extensions, and each kind's record written into a
// property and read back.
#include <gtest/gtest.h>

#include "resource/Property.h"
#include "world/PropertyTypes.h"
#include "world/tests/WorldTestSupport.h"

namespace {

// Each row is checked in both directions, name to number and number to extension. Number 0 is the
// answer both for "None" and for a name that is not known, so a caller cannot tell the two apart
// by the number.
TEST(PropertyTypes, NamesNumbersAndExtensions) {
  const struct {
    const char* name;
    uint32_t type;
    const char* extension;
  } rows[] = {{"None", 0, ".pr"},    {"Tree", 1, ".prt"},     {"Building", 2, ".prb"},
              {"Effect", 3, ".pre"}, {"Ambience", 4, ".pra"}, {"DungeonBlock", 5, ".prd"}};
  for (const auto& row : rows) {
    EXPECT_EQ(GetPropertyType(row.name), row.type) << row.name;
    EXPECT_STREQ(GetPropertyExtension(row.type), row.extension) << row.name;
  }
  // Names match exactly: another letter case, an added letter or an empty name all give 0.
  for (const char* other : {"tree", "TREE", "Trees", "", "dungeonblock"})
    EXPECT_EQ(GetPropertyType(other), 0u) << other;
  // 6 is the first number past the last kind. Numbers out of range fall back to the extension of
  // kind 0, up to the largest 32-bit value.
  EXPECT_STREQ(GetPropertyExtension(6), ".pr");
  EXPECT_STREQ(GetPropertyExtension(0xFFFFFFFF), ".pr");
}

TEST(PropertyTypes, FileNameWithoutExtension) {
  // Only the part after the last dot is cut, so "a.b.gr2" keeps its inner dot. A folder in front
  // stays, and a name without a dot comes back whole.
  EXPECT_EQ(GetFileNameWithoutExtension("a.b.gr2"), "a.b");
  EXPECT_EQ(GetFileNameWithoutExtension("d:/x/house.gr2"), "d:/x/house");
  EXPECT_EQ(GetFileNameWithoutExtension("noextension"), "noextension");
}

// One property object carries each kind in turn, so every write after the first also shows that a
// writer replaces the record left by the one before it.
TEST(PropertyTypes, EveryKindRoundTrips) {
  CProperty property("test.pr");

  TTreeProperty tree{"oak", "d:/drel work/tree/oak.spt", 1.5f, 0.25f};
  WriteTreeProperty(tree, &property);
  std::string text;
  // Numbers are held as text with six decimals, so 1.5 is stored as "1.500000".
  ASSERT_TRUE(property.GetString("TreeSize", text));
  EXPECT_EQ(text, "1.500000");
  TTreeProperty treeBack;
  ASSERT_TRUE(ReadTreeProperty(&property, treeBack));
  EXPECT_EQ(treeBack.strName, "oak");
  EXPECT_EQ(treeBack.strFileName, tree.strFileName);
  EXPECT_FLOAT_EQ(treeBack.fSize, 1.5f);
  EXPECT_FLOAT_EQ(treeBack.fVariance, 0.25f);
  // The property still holds the tree written above, and the reader checks the kind before it
  // accepts a record.
  TBuildingProperty notABuilding;
  EXPECT_FALSE(ReadBuildingProperty(&property, notABuilding));  // a tree is no building

  // The attribute file name is left empty here and comes back derived from the model's: "a.b.gr2"
  // loses its last extension and gains ".mdatr".
  TBuildingProperty building{"house", "d:/drel work/house/a.b.gr2", "", true};
  WriteBuildingProperty(building, &property);
  TBuildingProperty buildingBack;
  ASSERT_TRUE(ReadBuildingProperty(&property, buildingBack));
  EXPECT_EQ(buildingBack.strFileName, building.strFileName);
  EXPECT_EQ(buildingBack.strAttributeDataFileName, "d:/drel work/house/a.b.mdatr");
  EXPECT_TRUE(buildingBack.isShadowFlag);

  TEffectProperty effect{"torch", "d:/drel work/effect/torch.mse"};
  WriteEffectProperty(effect, &property);
  TEffectProperty effectBack;
  ASSERT_TRUE(ReadEffectProperty(&property, effectBack));
  EXPECT_EQ(effectBack.strName, "torch");
  EXPECT_EQ(effectBack.strFileName, effect.strFileName);

  TAmbienceProperty ambience{"birds", "LOOP", 3.0f, 0.5f, 40.0f, {"a.wav", "b.wav"}};
  WriteAmbienceProperty(ambience, &property);
  TAmbienceProperty ambienceBack;
  ASSERT_TRUE(ReadAmbienceProperty(&property, ambienceBack));
  EXPECT_EQ(ambienceBack.strPlayType, "LOOP");
  EXPECT_FLOAT_EQ(ambienceBack.fPlayInterval, 3.0f);
  EXPECT_FLOAT_EQ(ambienceBack.fPlayIntervalVariation, 0.5f);
  EXPECT_FLOAT_EQ(ambienceBack.fMaxVolumeAreaPercentage, 40.0f);
  EXPECT_EQ(ambienceBack.AmbienceSoundVector, (std::vector<std::string>{"a.wav", "b.wav"}));
  // A second read into the same record appends the sounds again.
  ASSERT_TRUE(ReadAmbienceProperty(&property, ambienceBack));
  // Two sounds from each read make four. A caller that reuses a record has to empty the list
  // itself.
  EXPECT_EQ(ambienceBack.AmbienceSoundVector.size(), 4u);

  TDungeonBlockProperty block{"hall", "d:/drel work/dungeon/hall.gr2", ""};
  WriteDungeonBlockProperty(block, &property);
  TDungeonBlockProperty blockBack;
  ASSERT_TRUE(ReadDungeonBlockProperty(&property, blockBack));
  EXPECT_EQ(blockBack.strAttributeDataFileName, "d:/drel work/dungeon/hall.mdatr");
  // The ambience record written just before has more than three entries, so leftovers would raise
  // this count.
  EXPECT_EQ(property.GetEntryCount(), 3u);  // the writer empties the property first
}

// Properties as area files hold them: keys in any case, values as text.
CProperty PropertyOf(const std::vector<std::pair<const char*, std::vector<std::string>>>& entries) {
  // Entries are put in directly, not through a writer, so that a test can leave out a key or
  // change its case.
  CProperty property("test.pr");
  for (const auto& [key, values] : entries) property.PutVector(key, values);
  return property;
}

TEST(PropertyTypes, ReadersRefuseWhatIsMissing) {
  TTreeProperty tree;
  EXPECT_FALSE(ReadTreeProperty(nullptr, tree));
  // Every entry is present, but the kind's value is "tree" and not "Tree", which is enough to
  // refuse it.
  const CProperty lowerType = PropertyOf({{"propertytype", {"tree"}},
                                          {"propertyname", {"t"}},
                                          {"treefile", {"t.spt"}},
                                          {"treesize", {"1"}},
                                          {"treevariance", {"0"}}});
  EXPECT_FALSE(ReadTreeProperty(&lowerType, tree));
  // Only the variance is missing. The readers do not fill in a default for it.
  const CProperty noVariance = PropertyOf(
      {{"PropertyType", {"Tree"}}, {"PropertyName", {"t"}}, {"TreeFile", {"t.spt"}}, {"TreeSize", {"1"}}});
  EXPECT_FALSE(ReadTreeProperty(&noVariance, tree));
  // A failed read can therefore leave the record partly changed, and its contents should not be
  // used after false.
  EXPECT_EQ(tree.strName, "t");  // the name is taken as soon as the kind matches
  const CProperty noName = PropertyOf({{"PropertyType", {"Effect"}}, {"EffectFile", {"e.mse"}}});
  TEffectProperty effect;
  EXPECT_FALSE(ReadEffectProperty(&noName, effect));

  struct ShadowCase {
    std::vector<std::string> flag;  // empty: no key
    bool shadow;
  };
  // The flag is optional: without it the read succeeds and the shadow is off. A value other than
  // zero, such as "2", turns it on.
  for (const ShadowCase& c :
       {ShadowCase{{}, false}, ShadowCase{{"2"}, true}, ShadowCase{{"0"}, false}, ShadowCase{{"1"}, true}}) {
    CProperty building =
        PropertyOf({{"PropertyType", {"Building"}}, {"PropertyName", {"b"}}, {"BuildingFile", {"b.gr2"}}});
    if (!c.flag.empty()) building.PutVector("ShadowFlag", c.flag);
    TBuildingProperty out;
    ASSERT_TRUE(ReadBuildingProperty(&building, out));
    EXPECT_EQ(out.isShadowFlag, c.shadow) << (c.flag.empty() ? "absent" : c.flag[0]);
  }

  const CProperty noPercentage = PropertyOf({{"PropertyType", {"Ambience"}},
                                             {"PropertyName", {"a"}},
                                             {"PlayType", {"ONCE"}},
                                             {"PlayInterval", {"1"}},
                                             {"PlayIntervalVariation", {"0"}},
                                             {"AmbienceSoundVector", {"x.wav"}}});
  TAmbienceProperty ambience;
  // Set beforehand to show that a missing percentage is written as 0, not left at its old value.
  ambience.fMaxVolumeAreaPercentage = 9.0f;
  ASSERT_TRUE(ReadAmbienceProperty(&noPercentage, ambience));
  EXPECT_EQ(ambience.fMaxVolumeAreaPercentage, 0.0f);
  // The percentage is missing here too, but the read above succeeded without it, so the refusal
  // comes from the missing sound list.
  const CProperty noSounds = PropertyOf({{"PropertyType", {"Ambience"}},
                                         {"PropertyName", {"a"}},
                                         {"PlayType", {"ONCE"}},
                                         {"PlayInterval", {"1"}},
                                         {"PlayIntervalVariation", {"0"}}});
  EXPECT_FALSE(ReadAmbienceProperty(&noSounds, ambience));
}

}  // namespace
