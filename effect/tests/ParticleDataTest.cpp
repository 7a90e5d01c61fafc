/*
 * Loads particle elements from script text and checks the two halves they fill: the emitter
 * properties, which say how many particles appear and how long they live, and the particle
 * properties, with their tables over time, blending and textures. The helpers build a complete
 * group, and the tests then take away, rename or add keys, so a changed result can be traced to
 * that edit. Property pointers and table references are read only while the data object they came
 * from is in use.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "effect/ParticleSystemData.h"
#include "effect/tests/ParticleFixtures.h"
#include "effect/tests/ScriptText.h"

TEST(ParticleData, CompleteGroupWithDefaults) {
  SScriptText script(ParticleGroup());
  CParticleSystemData data;
  ASSERT_TRUE(data.LoadCommonScript(script.loader));
  const CEmitterProperty& e = *data.GetEmitterPropertyPointer();
  const CParticleProperty& p = *data.GetParticlePropertyPointer();
  EXPECT_EQ(e.m_maxEmissionCount, 100u);
  EXPECT_FLOAT_EQ(e.m_cycleLength, 0.05f);
  ASSERT_EQ(e.m_emittingVelocity.size(), 1u);  // optional tables default to the single key (0, 0)
  EXPECT_FLOAT_EQ(e.m_emittingVelocity[0].value, 0.0f);
  float life = 0.0f;
  // The lifetime is looked up in a table by emitter time, so it is asked for at a moment, here 1
  // s, and not read as a plain field.
  e.GetLifeTime(1.0f, &life);
  EXPECT_FLOAT_EQ(life, 2.0f);
  EXPECT_EQ(p.m_srcBlendType, 5);
  EXPECT_EQ(p.m_destBlendType, 2);
  EXPECT_EQ(p.m_colorOperationType, 4);
  EXPECT_TRUE(p.m_gravity.empty());
  ASSERT_EQ(p.m_color.size(), 1u);
  EXPECT_EQ(p.m_color[0].value, 0xFFFFFFFFu);
  ASSERT_EQ(p.m_textureNames.size(), 1u);
  EXPECT_EQ(p.m_textureNames[0], "d:/drel work/effect/a.dds");
  // The loader is back on the group it was given.
  std::string name;
  EXPECT_FALSE(script.loader.GetNodeName(name) && name == "particleproperty");
  // The child can be entered by name only from the element's own level, so this shows that loading
  // climbed back out of both groups. Names are matched in lower case here.
  EXPECT_TRUE(script.loader.EnterChildByName("emitterproperty"));
}

TEST(ParticleData, MissingRequiredKeysFailTheElement) {
  const char* emitterKeys[] = {"MaxEmissionCount", "EmitterShape", "List TimeEventEmissionCountPerSecond",
                               "List TimeEventLifeTime", "List TimeEventSizeX", "List TimeEventSizeY"};
  // A new data object for each key, so values from an earlier load cannot hide a missing one.
  for (const char* key : emitterKeys) {
    SScriptText script(WithoutKey(ParticleEmitterGroup(), key) + ParticlePropertyGroup());
    CParticleSystemData data;
    EXPECT_FALSE(data.LoadCommonScript(script.loader)) << key;
  }
  const char* particleKeys[] = {"BillboardType", "RotationType", "RotationSpeed", "RotationRandomStartingBegin",
                                "RotationRandomStartingEnd", "StretchEnable", "TexAniType", "TexAniDelay",
                                "TexAniRandomStartFrameEnable", "List TimeEventScaleX", "List TimeEventScaleY",
                                "List TimeEventColorRed", "List TimeEventColorGreen", "List TimeEventColorBlue",
                                "List TimeEventAlpha", "List TimeEventRotation", "List TextureFiles"};
  for (const char* key : particleKeys) {
    SScriptText script(ParticleEmitterGroup() + WithoutKey(ParticlePropertyGroup(), key));
    CParticleSystemData data;
    EXPECT_FALSE(data.LoadCommonScript(script.loader)) << key;
  }
  // The group is renamed, not removed: its keys are all still in the text, but the loader does not
  // find them under another name.
  for (const char* group : {"Group EmitterProperty", "Group ParticleProperty"}) {
    std::string text = ParticleGroup();
    text.replace(text.find(group), std::string(group).size(), "Group Other");
    SScriptText script(text);
    CParticleSystemData data;
    EXPECT_FALSE(data.LoadCommonScript(script.loader)) << group;
  }
  // Adds a second scale list whose key has three numbers and takes out the default one. The search
  // text runs to the line break after 0 1, so it matches the default list and not the added one,
  // which goes on with 2. A malformed key in a required table fails the load.
  SScriptText odd(ParticleEmitterGroup() +
                  WithoutKey(ParticlePropertyGroup("List TimeEventScaleX\n{\n0 1 2\n}\n"), "List TimeEventScaleX\n{\n0 1\n"));
  CParticleSystemData oddData;
  EXPECT_FALSE(oddData.LoadCommonScript(odd.loader));
}

// A single Gravity value becomes a table of one key and the list is ignored. A list with a
// malformed key leaves the table empty without failing the load, since gravity is optional.
TEST(ParticleData, GravityKeyWinsOverItsList) {
  struct SCase {
    const char* extra;
    size_t keys;
    float first;
  } cases[] = {
      {"Gravity 9.8\nList TimeEventGravity\n{\n0 1\n1 2\n}\n", 1, 9.8f},
      {"List TimeEventGravity\n{\n0 1\n1 2\n}\n", 2, 1.0f},
      {"List TimeEventGravity\n{\n0 1 1\n}\n", 0, 0.0f},
  };
  for (const SCase& c : cases) {
    SScriptText script(ParticleGroup("", c.extra));
    CParticleSystemData data;
    ASSERT_TRUE(data.LoadCommonScript(script.loader)) << c.extra;
    const TFloatTimeEventTable& gravity = data.GetParticlePropertyPointer()->m_gravity;
    // The size is asserted first because an empty table has no element 0 to read.
    ASSERT_EQ(gravity.size(), c.keys) << c.extra;
    if (c.keys) {
      EXPECT_FLOAT_EQ(gravity[0].value, c.first);
    }
  }
  SScriptText air(ParticleGroup("", "AirResistance 0.1\n"));
  CParticleSystemData data;
  ASSERT_TRUE(data.LoadCommonScript(air.loader));
  ASSERT_EQ(data.GetParticlePropertyPointer()->m_airResistance.size(), 1u);
}

TEST(ParticleData, ColourKeysMergeFromFourLists) {
  std::string property = ParticlePropertyGroup();
  // The default colour lists are taken out first, so that the ones inserted below are the only
  // ones the loader can find.
  for (const char* key : {"List TimeEventColorRed", "List TimeEventColorGreen", "List TimeEventColorBlue",
                          "List TimeEventAlpha"}) {
    property = WithoutKey(property, key);
  }
  property.insert(property.find("List TimeEventRotation"),
                  "List TimeEventColorRed\n{\n0 1\n1 0\n}\nList TimeEventColorGreen\n{\n0 1\n}\n"
                  "List TimeEventColorBlue\n{\n0 1\n}\nList TimeEventAlpha\n{\n0.5 1\n}\n");
  SScriptText script(ParticleEmitterGroup() + property);
  CParticleSystemData data;
  ASSERT_TRUE(data.LoadCommonScript(script.loader));
  const TColorTimeEventTable& colour = data.GetParticlePropertyPointer()->m_color;
  // The merged table has a key at each time used by one of the four lists: 0 and 1 from red, 0
  // from green and blue, 0.5 from alpha.
  ASSERT_EQ(colour.size(), 3u);
  EXPECT_FLOAT_EQ(colour[1].time, 0.5f);
  EXPECT_EQ(colour[0].value, 0xFFFFFFFFu);
  // Red is halfway from 1 to 0, so 127.5 rounds to 0x80. Green, blue and alpha have one key each
  // and hold its value at all three times, alpha even before its key at 0.5.
  EXPECT_EQ(colour[1].value, 0xFF80FFFFu);
  EXPECT_EQ(colour[2].value, 0xFF00FFFFu);

  struct SCase {
    float value;
    uint8_t expected;
  } cases[] = {{1.2f, 255}, {-0.1f, 0}, {0.5f, 128}, {0.0f, 0}, {1.0f, 255}, {std::nanf(""), 0}};
  // Out of range values are clamped to 0 and 255. The NaN case matters because converting NaN to
  // an integer is undefined in C++, so it has to be caught before the cast.
  for (const SCase& c : cases) EXPECT_EQ(QuantizeColorChannel(c.value), c.expected) << c.value;
}

TEST(ParticleData, TextureNamesAndChanges) {
  // The position is found in a second, identical text, and the five characters of a.dds are
  // replaced by three lines. The folder keeps its backslashes when it is put before a relative
  // name; the name with a drive gets no folder.
  SScriptText script(ParticleGroup("", "").replace(ParticleGroup().find("a.dds"), 5, "a.dds\nc:/abs/b.dds\nc.dds"),
                     "effect\\fire\\test.mse");
  CParticleSystemData data;
  ASSERT_TRUE(data.LoadCommonScript(script.loader));
  const CParticleProperty& p = *data.GetParticlePropertyPointer();
  ASSERT_EQ(p.m_textureNames.size(), 3u);
  EXPECT_EQ(p.m_textureNames[0], "effect\\fire\\a.dds");
  EXPECT_EQ(p.m_textureNames[1], "c:/abs/b.dds");
  EXPECT_EQ(p.m_textures.size(), 3u);
  data.ChangeTexture("other.dds");  // an animation keeps its list
  EXPECT_EQ(p.m_textureNames.size(), 3u);

  // A script path without a folder adds nothing, so the texture name stays bare.
  SScriptText single(ParticleGroup(), "test.mse");
  CParticleSystemData one;
  ASSERT_TRUE(one.LoadCommonScript(single.loader));
  EXPECT_EQ(one.GetParticlePropertyPointer()->m_textureNames[0], "a.dds");
  // With exactly one texture the name is replaced, and the new one is stored as given.
  one.ChangeTexture("other.dds");
  ASSERT_EQ(one.GetParticlePropertyPointer()->m_textureNames.size(), 1u);
  EXPECT_EQ(one.GetParticlePropertyPointer()->m_textureNames[0], "other.dds");
}

TEST(ParticleData, PoolGivesBackClearedData) {
  CParticleSystemData* data = CParticleSystemData::New();
  SScriptText script(ParticleGroup());
  ASSERT_TRUE(data->LoadCommonScript(script.loader));
  CParticleSystemData::Delete(data);
  CParticleSystemData* again = CParticleSystemData::New();
  // The pool hands back the very object just deleted, so the empty fields below show that it was
  // cleared and is not merely a new one.
  EXPECT_EQ(again, data);
  EXPECT_EQ(again->GetEmitterPropertyPointer()->m_maxEmissionCount, 0u);
  EXPECT_TRUE(again->GetParticlePropertyPointer()->m_textures.empty());
  CParticleSystemData::Delete(again);
}
