/*
 * Tests how race records for attacks, hits, collision shapes and attachments are read from script
 * text and written back. Text is parsed through SLoaded, a Load function fills a record, and the
 * fields are compared; some failing cases also check what a refused load leaves behind. Output of
 * the Save functions is captured with Printed and is either matched as text or parsed again, so
 * both directions have to agree on keys, layout and order. Loading an effect attachment also
 * registers its script, so the tests that load one in full run on a fixture holding a file source
 * and an effect manager.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "actor/RaceData.h"
#include "actor/tests/RaceFixtures.h"
#include "core/GroupTextParser.h"
#include "effect/EffectManager.h"
#include "render/tests/ImageFiles.h"

using namespace NRaceData;
using actor_test::Printed;

namespace {

// A loader over the text, standing on its root group.
struct SLoaded {
  // The size is passed along, so the parser gets the length of the text explicitly. The body runs
  // after the member initialisers, so the parse result replaces the false default of ok.
  explicit SLoaded(const std::string& text) { ok = loader.LoadFromText("test", text.data(), int32_t(text.size())); }
  CTextFileLoader loader;
  bool ok = false;
};

// The attack keys without AttackType and HitLimitCount, which may be absent. It ends in a newline
// so that a case can append further keys directly.
const char* kAttack = "HittingType 2\nStiffenTime 0.5\nInvisibleTime 0.25\nExternalForce 30\n";

}  // namespace

// One record is loaded several times on purpose: values left from an earlier load show whether a
// later one overwrites them.
TEST(RaceDataAttack, RequiredAndOptionalKeys) {
  // The conversion to std::string is needed because two character pointers cannot be added.
  SLoaded all(std::string(kAttack) + "AttackType 3\nHitLimitCount 4\n");
  SAttackData data;
  ASSERT_TRUE(LoadAttackData(all.loader, data));
  EXPECT_EQ(data.attackType, 3u);
  EXPECT_EQ(data.iHittingType, 2u);
  EXPECT_FLOAT_EQ(data.stiffenTime, 0.5f);
  EXPECT_FLOAT_EQ(data.invisibleTime, 0.25f);
  EXPECT_FLOAT_EQ(data.externalForce, 30.0f);
  EXPECT_EQ(data.hitLimitCount, 4u);

  // Both optional keys fall back to 0 over what the record held.
  SLoaded bare(kAttack);
  ASSERT_TRUE(LoadAttackData(bare.loader, data));
  EXPECT_EQ(data.attackType, 0u);
  EXPECT_EQ(data.hitLimitCount, 0u);

  // Without the stiffen time reading stops: later fields keep their former values.
  SLoaded noStiffen("HittingType 7\nInvisibleTime 9\nExternalForce 9\nHitLimitCount 9\n");
  SAttackData kept;
  // These values differ from the 9s in the text, so a field read after the failure would show.
  // HittingType comes before the missing key and is stored as 7, which means a refused load leaves
  // a partly filled record.
  kept.invisibleTime = 1.0f, kept.externalForce = 2.0f, kept.hitLimitCount = 3;
  EXPECT_FALSE(LoadAttackData(noStiffen.loader, kept));
  EXPECT_EQ(kept.iHittingType, 7u);
  EXPECT_FLOAT_EQ(kept.invisibleTime, 1.0f);
  EXPECT_FLOAT_EQ(kept.externalForce, 2.0f);
  EXPECT_EQ(kept.hitLimitCount, 3u);

  // Integers convert as decimal prefixes; a negative number wraps in the unsigned field.
  SLoaded odd("HittingType 12x\nStiffenTime 0\nInvisibleTime 0\nExternalForce 0\nAttackType -1\n");
  ASSERT_TRUE(LoadAttackData(odd.loader, data));
  EXPECT_EQ(data.iHittingType, 12u);
  // -1 becomes 2^32 - 1 = 4294967295 in 32 unsigned bits.
  EXPECT_EQ(data.attackType, 4294967295u);
}

// Without HitDataCount the hit keys stand in the block itself and give one record. With a count,
// that many child groups are read by position, whatever their names, and a count of 0 gives no
// records.
TEST(RaceDataMotionAttack, MotionTypeAndHitDataLayouts) {
  struct SCase {
    const char* name;
    std::string body;
    bool ok;
    uint32_t motionType;
    // Checked after failures too. A hit record is added before its keys are read, so "no hit keys
    // in the block" fails with 1 record, and "one child of two" fails while keeping the first.
    size_t hitCount;
  };
  // The start and end times alone make a hit record that loads; the "bad child" case fails because
  // it has only the start time.
  const std::string hit = "AttackingStartTime 0.1\nAttackingEndTime 0.4\n";
  const std::vector<SCase> cases = {
      {"older key", "AttackingType 2\n" + hit, true, 2, 1},
      {"newer key wins", "MotionType 5\nAttackingType 2\n" + hit, true, 5, 1},
      {"no motion type", hit, false, 0, 0},
      {"hit keys in the block", "MotionType 1\n" + hit, true, 1, 1},
      {"no hit keys in the block", "MotionType 1\n", false, 1, 1},
      {"count 0", "MotionType 1\nHitDataCount 0\n", true, 1, 0},
      {"two children of any names", "MotionType 1\nHitDataCount 2\nGroup First\n{\n" + hit + "}\nGroup Zed\n{\n" + hit +
                                        "}\n", true, 1, 2},
      {"one child of two", "MotionType 1\nHitDataCount 2\nGroup HitData00\n{\n" + hit + "}\n", false, 1, 1},
      {"bad child", "MotionType 1\nHitDataCount 1\nGroup HitData00\n{\nAttackingStartTime 1\n}\n", false, 1, 1},
  };
  for (const SCase& c : cases) {
    // The attack keys are put in front each time, so the outcome of a case depends on its own
    // body.
    SLoaded text(kAttack + c.body);
    ASSERT_TRUE(text.ok) << c.name;
    // A new record for each case, so the motion type and hit count come from a single load.
    SMotionAttackData data;
    EXPECT_EQ(LoadMotionAttackData(text.loader, data), c.ok) << c.name;
    EXPECT_EQ(data.motionType, c.motionType) << c.name;
    EXPECT_EQ(data.hitData.size(), c.hitCount) << c.name;
  }

  // The attack keys come first: without them the motion keys are not read.
  SLoaded noAttack("MotionType 4\n" + hit);
  SMotionAttackData data;
  EXPECT_FALSE(LoadMotionAttackData(noAttack.loader, data));
  EXPECT_EQ(data.motionType, 0u);
}

// A run is a time, then three numbers for the previous point and three for the current one. "0.2 7
// 8 9 10 11 12" gives time 0.2, last position (7, 8, 9) and current position (10, 11, 12).
TEST(RaceDataHit, HitPositionRunsOfSeven) {
  const std::string head = "AttackingStartTime 0.1\nAttackingEndTime 0.4\n";
  {
    SLoaded text(head + "List HitPosition\n{\n0.3 1 2 3 4 5 6\n0.2 7 8 9 10 11 12\n}\n");
    SHitData data;
    // Old values are planted because neither key is in the text: the load has to reset them to 0
    // and an empty name.
    data.weaponLength = 5.0f;
    data.attackingBone = "old";
    ASSERT_TRUE(LoadHitData(text.loader, data));
    EXPECT_FLOAT_EQ(data.weaponLength, 0.0f);
    EXPECT_EQ(data.attackingBone, "");
    ASSERT_EQ(data.hitPositions.size(), 2u);
    // Positions are ordered by time and not by their place in the text, so the second run, at 0.2,
    // comes first.
    auto first = data.hitPositions.begin();
    EXPECT_FLOAT_EQ(first->first, 0.2f);
    // The text gives the previous point before the current one.
    EXPECT_FLOAT_EQ(first->second.lastPosition.x, 7.0f);
    EXPECT_FLOAT_EQ(first->second.currentPosition.z, 12.0f);
  }
  {
    SLoaded text(head + "List HitPosition\n{\n0.3 1 2 3 4 5 6\n0.3 7 8 9 10 11 12\n}\n");
    SHitData data;
    ASSERT_TRUE(LoadHitData(text.loader, data));
    ASSERT_EQ(data.hitPositions.size(), 1u);
    EXPECT_FLOAT_EQ(data.hitPositions.begin()->second.lastPosition.x, 7.0f);  // the later run wins
  }
  // The first list has 13 numbers, which is one full run and six left over, and the whole load is
  // refused. The second has nan as its time; nan compares false with every number, so it could not
  // take a place in an order of times.
  for (const char* list : {"0.3 1 2 3 4 5 6\n0.2 7 8 9 10 11\n", "nan 1 2 3 4 5 6\n"}) {
    SLoaded text(head + "List HitPosition\n{\n" + list + "}\n");
    SHitData data;
    EXPECT_FALSE(LoadHitData(text.loader, data)) << list;
  }
  // The quotes keep a bone name with spaces together as one value. Leaving out the HitPosition
  // list is allowed and gives no positions.
  SLoaded bone(head + "AttackingBone \"Bip01 R Hand\"\nWeaponLength 80\n");
  SHitData data;
  ASSERT_TRUE(LoadHitData(bone.loader, data));
  EXPECT_EQ(data.attackingBone, "Bip01 R Hand");
  EXPECT_FLOAT_EQ(data.weaponLength, 80.0f);
  EXPECT_TRUE(data.hitPositions.empty());
}

// Spheres are looked up by numbered group name, from SphereData00 up to the count. The type, the
// count and the radius and three-number position of a sphere are all required.
TEST(RaceDataCollision, SpheresByNumberedGroups) {
  const std::string sphere0 = "Group SphereData00\n{\nRadius 10\nPosition 1 2 3\n}\n";
  struct SCase {
    const char* name;
    std::string text;
    bool ok;
  };
  const std::vector<SCase> cases = {
      {"two spheres", "CollisionType 3\nSphereDataCount 2\n" + sphere0 + "Group SphereData01\n{\nRadius 5\nPosition 0 0 0\n}\n", true},
      {"second group missing", "CollisionType 3\nSphereDataCount 2\n" + sphere0, false},
      {"two-token position", "CollisionType 3\nSphereDataCount 1\nGroup SphereData00\n{\nRadius 1\nPosition 1 2\n}\n", false},
      {"no radius", "CollisionType 3\nSphereDataCount 1\nGroup SphereData00\n{\nPosition 1 2 3\n}\n", false},
      {"no type", "SphereDataCount 1\n" + sphere0, false},
      {"no count", "CollisionType 1\n" + sphere0, false},
      // A damaged count sizes nothing beyond the groups present.
      {"huge count", "CollisionType 1\nSphereDataCount 4000000000\n" + sphere0, false},
  };
  for (const SCase& c : cases) {
    SLoaded text(c.text);
    SCollisionData data;
    EXPECT_EQ(LoadCollisionData(text.loader, data), c.ok) << c.name;
    // No text here holds more than two sphere groups, so 2 is the upper limit even for the count
    // of 4000000000. Sizing the vector from the count before finding the groups would break this.
    EXPECT_LE(data.sphereData.size(), 2u) << c.name;
  }
  // The loop checks only success and size, so the first case is loaded again for its values. It
  // has to stay the two-sphere case.
  SLoaded text(cases[0].text);
  SCollisionData data;
  ASSERT_TRUE(LoadCollisionData(text.loader, data));
  EXPECT_EQ(data.collisionType, 3u);
  ASSERT_EQ(data.sphereData.size(), 2u);
  EXPECT_FLOAT_EQ(data.sphereData[0].radius, 10.0f);
  EXPECT_FLOAT_EQ(data.sphereData[0].position.z, 3.0f);
}

// Supplies what an effect attachment needs while it loads. LoadAttachingData takes no manager as
// an argument, yet the script ends up registered in the one held here, so the manager must exist
// before the load.
class RaceDataEffects : public testing::Test {
 protected:
  RaceDataEffects() { files.Add("effect/aura.mse", Bytes("BoundingSphereRadius 0\n")); }
  // Runs while both members are still alive, so the effects are destroyed before the file source.
  ~RaceDataEffects() override { effects.Destroy(); }
  static std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }
  render_test::CImageFiles files;
  // Declared after files, so it is constructed later and destroyed earlier than the source its
  // scripts come from.
  CEffectManager effects;
};

// The data type decides which of the three pointers is set: 1 for collision, 2 for effect, 3 for
// object. Type 4 sets none of them and still loads as a valid record.
TEST_F(RaceDataEffects, AttachingDataByType) {
  const std::string text =
      "AttachingDataCount 4\n"
      "Group AttachingData00\n{\nAttachingDataType 1\nisAttaching 1\nAttachingModelIndex 0\nAttachingBoneName \"Bip01\"\n"
      "CollisionType 1\nSphereDataCount 1\nGroup SphereData00\n{\nRadius 20\nPosition 0 0 50\n}\n}\n"
      "Group AttachingData01\n{\nAttachingDataType 2\nisAttaching 0\nAttachingModelIndex 2\nAttachingBoneName \"\"\n"
      "EffectScriptName \"Effect/Aura.mse\"\nEffectPosition 1 2 3\n}\n"
      "Group AttachingData02\n{\nAttachingDataType 3\nisAttaching 0\nAttachingModelIndex 0\nAttachingBoneName \"b\"\n"
      "ObjectScriptName \"object/torch.msm\"\n}\n"
      "Group AttachingData03\n{\nAttachingDataType 4\nisAttaching 0\nAttachingModelIndex 0\nAttachingBoneName \"b\"\n}\n";
  SLoaded loaded(text);
  std::vector<SAttachingData> records;
  ASSERT_TRUE(LoadAttachingData(loaded.loader, records));
  ASSERT_EQ(records.size(), 4u);
  ASSERT_NE(records[0].collisionData, nullptr);
  EXPECT_EQ(records[0].attachingBoneName, "Bip01");
  EXPECT_FLOAT_EQ(records[0].collisionData->sphereData.at(0).radius, 20.0f);
  ASSERT_NE(records[1].effectData, nullptr);
  EXPECT_EQ(records[1].attachingModelIndex, 2u);
  EXPECT_FLOAT_EQ(records[1].effectData->position.y, 2.0f);
  // The text has a position but no rotation key, so the rotation stays at zero.
  EXPECT_FLOAT_EQ(records[1].effectData->rotation.x + records[1].effectData->rotation.y + records[1].effectData->rotation.z, 0.0f);
  // The effect script is registered under its name's key as the records load.
  CEffectData* effect = nullptr;
  // The text spells the name "Effect/Aura.mse" and the lookup uses lower case, so the key must not
  // depend on case.
  EXPECT_TRUE(effects.GetEffectData(GetEffectNameCRC("effect/aura.mse"), &effect));
  ASSERT_NE(records[2].objectData, nullptr);
  EXPECT_EQ(records[2].objectData->objectScriptName, "object/torch.msm");
  EXPECT_EQ(records[3].dataType, 4u);
  EXPECT_EQ(records[3].collisionData, nullptr);
  EXPECT_EQ(records[3].effectData, nullptr);
  EXPECT_EQ(records[3].objectData, nullptr);
}

// Each text parses, but one record in it is incomplete, and that makes the whole call return
// false. No effect manager is needed, since the only effect record names no script.
TEST(RaceDataAttaching, FailuresEndTheBlock) {
  // The group is left open here; the cases add its keys and the closing brace.
  const std::string head = "AttachingDataCount 1\nGroup AttachingData00\n{\n";
  struct SCase {
    const char* name;
    std::string text;
  };
  // In "group missing", substr(21) cuts off "AttachingDataCount 1" and its newline, 21 characters,
  // so that a count of 2 can stand before a single group.
  const std::vector<SCase> cases = {
      {"collision without its type",
       head + "AttachingDataType 1\nisAttaching 1\nAttachingModelIndex 0\nAttachingBoneName \"b\"\nSphereDataCount 0\n}\n"},
      {"bone name missing", head + "AttachingDataType 4\nisAttaching 1\nAttachingModelIndex 0\n}\n"},
      {"effect without a script", head + "AttachingDataType 2\nisAttaching 1\nAttachingModelIndex 0\nAttachingBoneName \"b\"\n}\n"},
      {"object without a script", head + "AttachingDataType 3\nisAttaching 1\nAttachingModelIndex 0\nAttachingBoneName \"b\"\n}\n"},
      {"group missing", "AttachingDataCount 2\n" + head.substr(21) + "AttachingDataType 4\nisAttaching 1\n"
                        "AttachingModelIndex 0\nAttachingBoneName \"b\"\n}\n"},
      {"no count", "Group AttachingData00\n{\n}\n"},
  };
  for (const SCase& c : cases) {
    SLoaded loaded(c.text);
    // Separates a parse error from a refusal by the reader, which is what the cases are about.
    ASSERT_TRUE(loaded.ok) << c.name;
    std::vector<SAttachingData> records;
    EXPECT_FALSE(LoadAttachingData(loaded.loader, records)) << c.name;
  }
}

// The number passed to a writer is the indent level, at four spaces each. Numbers with a fraction
// are printed with six decimals.
TEST(RaceDataWriters, ExactLayout) {
  SCollisionData collision;
  collision.collisionType = 1;
  collision.sphereData.push_back({{1, 2, 3}, 4});
  // At level 1 the separating line holds the four indent spaces too, while at level 0 it is a bare
  // newline, as the motion attack text below shows.
  EXPECT_EQ(Printed([&](FILE* f) { SaveCollisionData(f, 1, collision); }),
            "    CollisionType        1\n"
            "    \n"
            "    SphereDataCount      1\n"
            "    Group SphereData00\n"
            "    {\n"
            "        Radius           4.000000\n"
            "        Position         1.000000 2.000000 3.000000\n"
            "    }\n");
  SMotionAttackData attack;
  attack.iHittingType = 2;
  attack.motionType = 3;
  attack.hitData.resize(1);
  attack.hitData[0].attackingBone = "Bip01";
  // The initialiser gives the current point (4, 5, 6) first, but the text has the previous point
  // first, so the expected line reads 0.5, then 1 2 3, then 4 5 6.
  attack.hitData[0].hitPositions[0.5f] = {{4, 5, 6}, {1, 2, 3}};
  const std::string text = Printed([&](FILE* f) { SaveMotionAttackData(f, 0, attack); });
  EXPECT_NE(text.find("HitLimitCount        0\n\nMotionType           3\nHitDataCount         1\nGroup HitData00\n{\n"
                      "    AttackingStartTime   0.000000\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("    AttackingBone        \"Bip01\"\n"), std::string::npos);
  EXPECT_NE(text.find("    List HitPosition\n    {\n        0.500000 1.000000 2.000000 3.000000 4.000000 5.000000 "
                      "6.000000\n    }\n}\n"),
            std::string::npos)
      << text;
}

// Saves records, parses the output and compares. It catches a key or an order that the writer and
// reader would each treat differently.
TEST_F(RaceDataEffects, WrittenTextReadsBack) {
  SCollisionData collision;
  collision.collisionType = 3;
  collision.sphereData = {{{1.5f, -2, 3}, 40}, {{0, 0, 90}, 25.25f}};
  SAttachingEffectData effect;
  // Has to name the file added by the fixture, because reading the record back registers the
  // script.
  effect.effectScriptName = "effect/aura.mse";
  effect.position = {1, 2, 3};
  effect.rotation = {0, 90, 0};
  SAttachingObjectData object;
  object.objectScriptName = "object/lamp.msm";
  std::vector<SAttachingData> written(3);
  // The records only point at the local collision, effect and object, which must therefore stay
  // alive until the text is written.
  written[0] = {1, 1, 0, "Bip01 Spine", &collision, nullptr, nullptr};
  written[1] = {2, 0, 1, "Bip01 Head", nullptr, &effect, nullptr};
  // An empty bone name must still be written as a key, since the reader refuses a record without
  // one.
  written[2] = {3, 0, 0, "", nullptr, nullptr, &object};
  SLoaded loaded(Printed([&](FILE* f) { SaveAttachingData(f, 0, written); }));
  ASSERT_TRUE(loaded.ok);
  std::vector<SAttachingData> read;
  ASSERT_TRUE(LoadAttachingData(loaded.loader, read));
  ASSERT_EQ(read.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(read[i].dataType, written[i].dataType);
    EXPECT_EQ(read[i].isAttaching, written[i].isAttaching);
    EXPECT_EQ(read[i].attachingModelIndex, written[i].attachingModelIndex);
    EXPECT_EQ(read[i].attachingBoneName, written[i].attachingBoneName);
  }
  ASSERT_NE(read[0].collisionData, nullptr);
  EXPECT_EQ(read[0].collisionData->collisionType, 3u);
  ASSERT_EQ(read[0].collisionData->sphereData.size(), 2u);
  for (size_t k = 0; k < 2; ++k) {
    const SSphereData& a = collision.sphereData[k];
    const SSphereData& b = read[0].collisionData->sphereData[k];
    EXPECT_FLOAT_EQ(a.radius, b.radius);
    EXPECT_FLOAT_EQ(a.position.x, b.position.x);
    EXPECT_FLOAT_EQ(a.position.y, b.position.y);
    EXPECT_FLOAT_EQ(a.position.z, b.position.z);
  }
  ASSERT_NE(read[1].effectData, nullptr);
  EXPECT_EQ(read[1].effectData->effectScriptName, effect.effectScriptName);
  EXPECT_FLOAT_EQ(read[1].effectData->rotation.y, 90.0f);
  ASSERT_NE(read[2].objectData, nullptr);
  EXPECT_EQ(read[2].objectData->objectScriptName, object.objectScriptName);

  // Motion attack data: the hit data groups are read back by position and the positions by time.
  SMotionAttackData attack;
  attack.attackType = 1, attack.iHittingType = 2, attack.stiffenTime = 0.5f, attack.invisibleTime = 0.1f;
  attack.externalForce = 12, attack.hitLimitCount = 3, attack.motionType = 4;
  attack.hitData.resize(2);
  attack.hitData[0].attackingStartTime = 0.1f;
  attack.hitData[0].attackingEndTime = 0.3f;
  attack.hitData[0].weaponLength = 80;
  attack.hitData[0].attackingBone = "equip_right";
  // Added out of time order, 0.2 before 0.1; the lookups below go by time, so insertion order does
  // not matter.
  attack.hitData[0].hitPositions[0.2f] = {{4, 5, 6}, {1, 2, 3}};
  attack.hitData[0].hitPositions[0.1f] = {{0, 0, 1}, {0, 0, 0}};
  attack.hitData[1].attackingStartTime = 0.5f;
  attack.hitData[1].attackingEndTime = 0.6f;
  // Written at level 1 although it is parsed as a root group: the leading spaces make no
  // difference to the parser.
  SLoaded attackText(Printed([&](FILE* f) { SaveMotionAttackData(f, 1, attack); }));
  ASSERT_TRUE(attackText.ok);
  SMotionAttackData back;
  ASSERT_TRUE(LoadMotionAttackData(attackText.loader, back));
  EXPECT_EQ(back.attackType, 1u);
  EXPECT_EQ(back.hitLimitCount, 3u);
  EXPECT_EQ(back.motionType, 4u);
  ASSERT_EQ(back.hitData.size(), 2u);
  EXPECT_EQ(back.hitData[0].attackingBone, "equip_right");
  EXPECT_FLOAT_EQ(back.hitData[0].weaponLength, 80.0f);
  ASSERT_EQ(back.hitData[0].hitPositions.size(), 2u);
  // The float is looked up by exact value. That works because 0.2 is written as 0.200000 and reads
  // back as the same float; a time such as 0.1234567 would be cut to 0.123457 and give another
  // key.
  EXPECT_FLOAT_EQ(back.hitData[0].hitPositions.at(0.2f).currentPosition.z, 6.0f);
  EXPECT_FLOAT_EQ(back.hitData[0].hitPositions.at(0.2f).lastPosition.x, 1.0f);
  EXPECT_FLOAT_EQ(back.hitData[1].attackingStartTime, 0.5f);
}
