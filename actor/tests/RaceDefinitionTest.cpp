/*
 * Tests the race definition: loading its script, registering motions, combos and bones, and
 * getting its files ready for a scene. Scripts and resources are added to a CRaceFiles object,
 * which also gives access to the resource and effect managers, so a test can tell whether a file
 * was only queued or has been loaded. SRace owns the race under test, and CErrorLines captures the
 * error lines that some failures write. Order matters in the motion tests: a mode has to be
 * registered before its motions, and the managers that motion events use must exist before the
 * motion script is read.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actor/MotionConstants.h"
#include "actor/RaceDefinition.h"
#include "actor/RaceMotionData.h"
#include "actor/tests/RaceFixtures.h"
#include "effect/FlyingManager.h"
#include "resource/PackFiles.h"

using actor_test::CErrorLines;
using actor_test::CRaceFiles;
using actor_test::kPlainEffect;

namespace {

// The name under which the tests add their race script; the smoke test also expects it in the
// error line.
const char* kScript = "d:/drel work/monster/wolf/wolf.msm";

// Owns one race taken from CRaceData::New and gives it back when the scope ends, also when a
// failed ASSERT leaves the test early. Declare it after the managers so that it goes before them,
// and do not copy it, since both copies would delete the same race.
struct SRace {
  CRaceData* data = CRaceData::New();
  ~SRace() { CRaceData::Delete(data); }
  CRaceData* operator->() { return data; }
};

// A motion script that loads, with optional text such as event groups appended at root level. It
// names a wait.gr2 that these tests do not add as a file, so they can check only that it is
// requested.
std::string WaitMotionScript(const std::string& extra = "") {
  return "MotionFileName \"d:/drel work/monster/wolf/wait.gr2\"\nMotionDuration 1\n" + extra;
}

}  // namespace

// A script without keys is valid and leaves the defaults in place, while a script that does not
// exist makes the load fail.
TEST(RaceScript, EmptyScriptLeavesTheInitialState) {
  CRaceFiles files;
  files.Add(kScript, "\n");
  SRace race;
  ASSERT_TRUE(race->LoadRaceData(kScript));
  EXPECT_EQ(race->GetMotionListFileName(), "motlist.txt");
  EXPECT_FALSE(race->IsTree());
  EXPECT_EQ(race->GetBaseModelThing(), nullptr);
  EXPECT_EQ(race->GetShapeDataPointer(0), nullptr);
  EXPECT_EQ(race->GetAttachingDataCount(), 0u);
  for (uint32_t stage = 0; stage < 4; ++stage) EXPECT_EQ(race->GetSmokeEffectID(stage), 0u);
  EXPECT_FALSE(race->LoadRaceData("d:/drel work/monster/none/none.msm"));
}

// Loading the script already queues the files it names; nothing has to ask for the model first.
// The tree name is also normalised: "D:\Drel Work\Tree\Pine.SPT" becomes "d:/drel
// work/tree/pine.spt".
TEST(RaceScript, FileNamesAreRequestedAtOnce) {
  CRaceFiles files;
  files.Add(kScript,
            "BaseModelFileName \"d:/drel work/monster/wolf/wolf.gr2\"\nAttributeFileName \"d:/drel work/monster/wolf/wolf.mdatr\"\n"
            "TreeFileName \"D:\\Drel Work\\Tree\\Pine.SPT\"\nMotionListFileName motlist_b.txt\n");
  files.Add("d:/drel work/tree/pine.spt", "tree");
  SRace race;
  ASSERT_TRUE(race->LoadRaceData(kScript));
  EXPECT_EQ(race->GetMotionListFileName(), "motlist_b.txt");
  EXPECT_TRUE(race->IsTree());
  EXPECT_EQ(race->GetTreeFileName(), "d:/drel work/tree/pine.spt");
  // The model and attribute files were never added, so being queued says nothing about whether a
  // file exists.
  EXPECT_TRUE(files.manager->IsQueuedForLoad("d:/drel work/monster/wolf/wolf.gr2"));
  EXPECT_TRUE(files.manager->IsQueuedForLoad("d:/drel work/monster/wolf/wolf.mdatr"));
  EXPECT_TRUE(files.manager->IsQueuedForLoad("d:/drel work/tree/pine.spt"));
  ASSERT_NE(race->GetBaseModelThing(), nullptr);
  // Asking again returns the same object, so callers may call the getter repeatedly.
  EXPECT_EQ(race->GetBaseModelThing(), race->GetBaseModelThing());
}

// SmokeFileName holds pairs of a stage and an effect file. Stages run from 0 to 3, and one bad
// pair refuses the whole load.
TEST(RaceScript, SmokeStages) {
  struct SCase {
    const char* tokens;
    bool ok;
    std::vector<uint32_t> stages;  // stages that get an effect
  };
  // A stage must consist of digits: "03" is 3, but "+1", "-1" and "x" are refused. The twenty
  // nines exceed even 64 bits, so the number must not wrap or be cut to a valid stage. A lone "0"
  // has no file to go with it.
  const SCase cases[] = {
      {"0 a.mse 3 b.mse", true, {0, 3}},
      {"03 b.mse", true, {3}},
      {"1 b.mse 1 a.mse", true, {1}},
      {"0", false, {}},
      {"4 a.mse", false, {}},
      {"-1 a.mse", false, {}},
      {"x a.mse", false, {}},
      {"+1 a.mse", false, {}},
      {"99999999999999999999 a.mse", false, {}},
  };
  for (const SCase& c : cases) {
    CRaceFiles files;
    files.Add("a.mse", kPlainEffect);
    files.Add("b.mse", kPlainEffect);
    files.Add(kScript, std::string("SmokeBoneName \"Bip01 Spine\"\nSmokeFileName ") + c.tokens + "\n");
    SRace race;
    CErrorLines lines;
    EXPECT_EQ(race->LoadRaceData(kScript), c.ok) << c.tokens;
    // Compared with !c.ok, so the line must appear on failure and must be absent on success.
    EXPECT_EQ(lines.Has(std::string("CRaceData::LoadRaceData: invalid smoke stages in ") + kScript), !c.ok) << c.tokens;
    // SmokeBoneName stands before the bad stages in the script, yet after a refusal the bone name
    // reads as empty.
    EXPECT_EQ(race->GetSmokeBoneName(), c.ok ? "Bip01 Spine" : "") << c.tokens;
    // All four stages are checked, so an effect stored under the wrong stage is caught as well as
    // a missing one.
    for (uint32_t stage = 0; stage < 4; ++stage) {
      const bool set = std::find(c.stages.begin(), c.stages.end(), stage) != c.stages.end();
      EXPECT_EQ(race->GetSmokeEffectID(stage) != 0, set) << c.tokens << " stage " << stage;
    }
  }
  // The later pair of one stage wins.
  CRaceFiles files;
  files.Add("a.mse", kPlainEffect);
  files.Add("b.mse", kPlainEffect);
  files.Add(kScript, "SmokeFileName 1 b.mse 1 a.mse\n");
  SRace race;
  ASSERT_TRUE(race->LoadRaceData(kScript));
  // The effect ID of a stage is the key computed from the file name, which tells a.mse from b.mse.
  EXPECT_EQ(race->GetSmokeEffectID(1), GetEffectNameCRC("a.mse"));
}

// Here the pair is well formed but its effect file does not exist. The load stops at that point,
// so the shape group after it, though complete, leaves no shape 0.
TEST(RaceScript, RefusedSmokeEffectStopsTheLoad) {
  CRaceFiles files;
  files.Add(kScript, "SmokeFileName 2 missing.mse\nGroup ShapeData\n{\nPathName p/\nShapeDataCount 1\n"
                     "Group ShapeData00\n{\nShapeIndex 0\nModel body.gr2\n}\n}\n");
  SRace race;
  CErrorLines lines;
  EXPECT_FALSE(race->LoadRaceData(kScript));
  EXPECT_TRUE(lines.Has("CRaceData::RegisterEffect2(missing.mse) ERROR"));
  EXPECT_EQ(race->GetSmokeEffectID(2), 0u);
  EXPECT_EQ(race->GetShapeDataPointer(0), nullptr);
}

TEST(RaceScript, ShapesHairsAndAttachingData) {
  // The count of 5 covers groups 00 to 04, so 07 is not reached. Group 00 has skin pairs 9 and 10
  // and a source without a target. Group 01 has no ShapeIndex and makes no shape, but its
  // SpecialPath still takes effect. Group 02 uses the Local_ keys, whose names are taken without a
  // path, and group 03 has no model. In the hair block, groups 00 and 01 share index 1, and group
  // 02 lacks a target skin.
  const std::string script =
      "Group ShapeData\n{\n"
      "  PathName \"d:/drel work/pc/warrior/\"\n  ShapeDataCount 5\n"
      "  Group ShapeData00\n  {\n    ShapeIndex 0\n    Model body.gr2\n    SourceSkin a/b/c.dds\n    TargetSkin a/b/d.dds\n"
      "    SourceSkin9 s9.dds\n    TargetSkin9 t9.dds\n    SourceSkin10 s10.dds\n    TargetSkin10 t10.dds\n"
      "    SourceSkin2 lonely.dds\n  }\n"
      "  Group ShapeData01\n  {\n    SpecialPath \"d:/drel work/pc/special/\"\n    Model no_index.gr2\n  }\n"
      "  Group ShapeData02\n  {\n    ShapeIndex 2\n    Local_Model \"d:/other/body.gr2\"\n"
      "    Local_SourceSkin x/src.dds\n    Local_TargetSkin x/dst.dds\n  }\n"
      "  Group ShapeData03\n  {\n    ShapeIndex 3\n  }\n"
      "  Group ShapeData04\n  {\n    ShapeIndex 4\n    Model armour.gr2\n  }\n"
      "  Group ShapeData07\n  {\n    ShapeIndex 7\n    Model beyond_count.gr2\n  }\n"
      "}\n"
      "Group HairData\n{\n  PathName h/\n  HairDataCount 3\n"
      "  Group HairData00\n  {\n    HairIndex 1\n    Model hair1.gr2\n    SourceSkin s.dds\n    TargetSkin t.dds\n  }\n"
      "  Group HairData01\n  {\n    HairIndex 1\n    Model hair1b.gr2\n    SourceSkin s2.dds\n    TargetSkin t2.dds\n  }\n"
      "  Group HairData02\n  {\n    HairIndex 2\n    Model hair2.gr2\n    SourceSkin s.dds\n  }\n"
      "}\n"
      "Group AttachingData\n{\n  AttachingDataCount 1\n  Group AttachingData00\n  {\n    AttachingDataType 1\n"
      "    IsAttaching 0\n    AttachingModelIndex 0\n    AttachingBoneName \"\"\n    CollisionType 0\n    SphereDataCount 0\n  }\n}\n";
  CRaceFiles files;
  files.Add(kScript, script);
  SRace race;
  ASSERT_TRUE(race->LoadRaceData(kScript));

  const CRaceData::SShape* body = race->GetShapeDataPointer(0);
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->m_stModelFileName, "d:/drel work/pc/warrior/body.gr2");
  ASSERT_EQ(body->m_kVct_kSkin.size(), 2u);  // the plain pair and pair 9; pair 10 and a lone source add nothing
  // PathName goes in front of both names, but the source name is stored with backslashes and the
  // target name with forward slashes. Code comparing the two must allow for that.
  EXPECT_EQ(body->m_kVct_kSkin[0].m_stSrcFileName, "d:\\drel work\\pc\\warrior\\a\\b\\c.dds");
  EXPECT_EQ(body->m_kVct_kSkin[0].m_stDstFileName, "d:/drel work/pc/warrior/a/b/d.dds");
  EXPECT_EQ(body->m_kVct_kSkin[1].m_stDstFileName, "d:/drel work/pc/warrior/t9.dds");

  const CRaceData::SShape* local = race->GetShapeDataPointer(2);
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(local->m_stModelFileName, "d:/other/body.gr2");
  ASSERT_EQ(local->m_kVct_kSkin.size(), 1u);
  // No path is put in front of a Local_ skin, yet its source still gets backslashes: "x/src.dds"
  // becomes "x\src.dds".
  EXPECT_EQ(local->m_kVct_kSkin[0].m_stSrcFileName, "x\\src.dds");
  EXPECT_EQ(local->m_kVct_kSkin[0].m_stDstFileName, "x/dst.dds");

  EXPECT_EQ(race->GetShapeDataPointer(3), nullptr);  // no model of either kind
  // The special path of group 01 holds for the groups after it.
  ASSERT_NE(race->GetShapeDataPointer(4), nullptr);
  EXPECT_EQ(race->GetShapeDataPointer(4)->m_stModelFileName, "d:/drel work/pc/special/armour.gr2");
  EXPECT_EQ(race->GetShapeDataPointer(7), nullptr);

  // Two groups with the same index merge: the later model replaces the earlier one, while the
  // skins add up, so hair 1 has hair1b.gr2 and two skins.
  const CRaceData::SHair* hair = race->GetHairDataPointer(1);
  ASSERT_NE(hair, nullptr);
  EXPECT_EQ(hair->m_stModelFileName, "h/hair1b.gr2");
  ASSERT_EQ(hair->m_kVct_kSkin.size(), 2u);
  EXPECT_EQ(hair->m_kVct_kSkin[1].m_stDstFileName, "h/t2.dds");
  {
    CErrorLines lines;
    // Group HairData02 names a model but only half of a skin pair, so no hair 2 is made and the
    // lookup writes an error line.
    EXPECT_EQ(race->GetHairDataPointer(2), nullptr);
    EXPECT_TRUE(lines.Has("Hair number 2 is not exist."));
  }
  {
    CErrorLines lines;
    // Index 0 also returns null, but without an error line, so callers may pass it freely.
    EXPECT_EQ(race->GetHairDataPointer(0), nullptr);
    EXPECT_EQ(lines.Take(), "");
  }

  // A type of 0 with no spheres is still a complete collision record. An index past the last
  // record returns false.
  ASSERT_EQ(race->GetAttachingDataCount(), 1u);
  const NRaceData::SAttachingData* attaching = nullptr;
  ASSERT_TRUE(race->GetAttachingDataPointer(0, &attaching));
  EXPECT_EQ(attaching->dataType, NRaceData::ATTACHING_DATA_TYPE_COLLISION_DATA);
  EXPECT_FALSE(race->GetAttachingDataPointer(1, &attaching));
}

// Without PathName the shape group is skipped, but the load as a whole still succeeds.
TEST(RaceScript, ShapeGroupWithoutPathNameLoadsNoShape) {
  CRaceFiles files;
  files.Add(kScript, "Group ShapeData\n{\nShapeDataCount 1\nGroup ShapeData00\n{\nShapeIndex 0\nModel a.gr2\n}\n}\n");
  SRace race;
  ASSERT_TRUE(race->LoadRaceData(kScript));
  EXPECT_EQ(race->GetShapeDataPointer(0), nullptr);
}

// The count is 2^32 - 1, so the groups present have to set the amount of work; trying each number
// up to the count would not end in useful time. ShapeData100 lies below the count and is loaded
// with shape index 9.
TEST(RaceScript, ShapeCountBeyondTheGroupsPresentCostsNothing) {
  CRaceFiles files;
  files.Add(kScript,
            "Group ShapeData\n{\nPathName p/\nShapeDataCount 4294967295\nGroup ShapeData100\n{\nShapeIndex 9\nModel a.gr2\n}\n"
            "Group ShapeData1\n{\nShapeIndex 1\nModel b.gr2\n}\n}\n");
  SRace race;
  ASSERT_TRUE(race->LoadRaceData(kScript));
  ASSERT_NE(race->GetShapeDataPointer(9), nullptr);
  EXPECT_EQ(race->GetShapeDataPointer(1), nullptr);  // numbered groups are two digits at least: "ShapeData01"
}

// Three scripts registered for one motion become variants 0, 1 and 2 in order of registration,
// each with its own weight. The third script also carries events that name two effects and a
// projectile script.
TEST(RaceMotions, VariantsWeightsAndEventFiles) {
  CRaceFiles files;
  files.Add("d:/drel work/effect/hit.mse", kPlainEffect);
  files.Add("d:/drel work/effect/aim.mse", kPlainEffect);
  files.Add("a.msa", WaitMotionScript());
  files.Add("b.msa", WaitMotionScript());
  files.Add(
      "events.msa",
      WaitMotionScript(
          "Group MotionEventData\n{\nMotionEventDataCount 3\n"
          "Group Event00\n{\nMotionEventType 1\nStartingTime 0\nAttachingEnable 0\nAttachingBoneName x\n"
          "EffectFileName \"D:/Drel Work/Effect/Hit.mse\"\nEffectPosition 0 0 0\n}\n"
          "Group Event01\n{\nMotionEventType 10\nStartingTime 0\nEffectFileName \"d:/drel "
          "work/effect/aim.mse\"\n"
          "EffectPosition 0 0 0\n}\n"
          "Group Event02\n{\nMotionEventType 6\nStartingTime 0\nAttachingEnable 0\nAttachingBoneName x\n"
          "FlyFileName \"d:/drel work/effect/arrow.msf\"\nFlyPosition 0 0 0\n}\n}\n"));
  files.Add("d:/drel work/effect/arrow.msf", "InitialVelocity 1000\nRange 2000\n");
  // Must exist before events.msa is registered, because reading that script has this manager load
  // the projectile script.
  CFlyingManager flying;
  SRace race;
  race->RegisterMotionMode(MOTION_MODE_GENERAL);
  EXPECT_NE(race->RegisterMotionData(MOTION_MODE_GENERAL, MOTION_WAIT, "a.msa", 50), nullptr);
  race->RegisterMotionData(MOTION_MODE_GENERAL, MOTION_WAIT, "b.msa", 30);
  race->RegisterMotionData(MOTION_MODE_GENERAL, MOTION_WAIT, "events.msa", 20);

  const std::vector<CRaceData::SMotion>* variants = nullptr;
  ASSERT_TRUE(race->GetMotionVectorPointer(MOTION_MODE_GENERAL, MOTION_WAIT, &variants));
  ASSERT_EQ(variants->size(), 3u);
  EXPECT_EQ((*variants)[0].byPercentage, 50);
  EXPECT_EQ((*variants)[2].byPercentage, 20);
  ASSERT_NE((*variants)[0].pMotion, nullptr);
  // The variant holds the same object that the resource manager gives for the file name in the
  // motion script. Registering the motion has already queued it.
  EXPECT_EQ((*variants)[0].pMotion, files.manager->GetResourcePointer("d:/drel work/monster/wolf/wait.gr2"));
  EXPECT_TRUE(files.manager->IsQueuedForLoad("d:/drel work/monster/wolf/wait.gr2"));

  CRaceMotionData* data = nullptr;
  // Sub-index 2 is the third variant, the one with the three events. Its type follows from the
  // motion it was registered for.
  ASSERT_TRUE(race->GetMotionDataPointer(CRaceData::MakeMotionKey(MOTION_MODE_GENERAL, MOTION_WAIT, 2), &data));
  EXPECT_EQ(data->GetMotionType(), CRaceMotionData::MOTION_TYPE_WAIT);
  EXPECT_EQ(data->GetMotionEventDataCount(), 3u);
  EXPECT_FALSE(race->GetMotionDataPointer(MOTION_MODE_GENERAL, MOTION_WAIT, 3, &data));

  // Both effects are registered under their keys, the projectile script loaded by the projectile manager.
  CEffectData* effect = nullptr;
  // The event spells this path in mixed case and the lookup in lower case; both give the same key.
  EXPECT_TRUE(files.effects.GetEffectData(GetEffectNameCRC("d:/drel work/effect/hit.mse"), &effect));
  EXPECT_TRUE(files.effects.GetEffectData(GetEffectNameCRC("d:/drel work/effect/aim.mse"), &effect));
  EXPECT_NE(flying.GetFlyingData(GetEffectNameCRC("d:/drel work/effect/arrow.msf")), nullptr);
  flying.DestroyAll();

  // The new weight shows through the vector pointer fetched earlier, so the change is made in
  // place.
  EXPECT_TRUE(race->SetMotionRandomWeight(MOTION_MODE_GENERAL, MOTION_WAIT, 1, 70));
  EXPECT_EQ((*variants)[1].byPercentage, 70);
  // Variants are numbered 0 to 2, so 3 is refused, as is a mode that was never registered. A
  // motion missing from a registered mode is refused with an error line, checked below.
  EXPECT_FALSE(race->SetMotionRandomWeight(MOTION_MODE_GENERAL, MOTION_WAIT, 3, 70));
  EXPECT_FALSE(race->SetMotionRandomWeight(MOTION_MODE_HORSE, MOTION_WAIT, 0, 70));
  CErrorLines lines;
  EXPECT_FALSE(race->SetMotionRandomWeight(MOTION_MODE_GENERAL, MOTION_RUN, 0, 70));
  EXPECT_TRUE(
      lines.Has("CRaceData::SetMotionRandomWeight(wMotionModeIndex=1, wMotionIndex=3, wMotionSubIndex=0, "
                "byPercentage=70) - Find Motion(wMotionIndex=3) FAILED"));
}

// Registration can fail because the mode is unknown or because the script cannot be loaded.
// Neither may keep the motion data object it took or leave an empty variant list behind.
TEST(RaceMotions, FailedRegistrationsGiveTheMotionDataBack) {
  CRaceFiles files;
  files.Add("a.msa", WaitMotionScript());
  SRace race;
  // The pool is global and may already hold objects from other tests, so the check works on
  // differences and not on fixed counts.
  const size_t freeBefore = g_raceMotionDataPool.GetFreeCount();
  const uint32_t madeBefore = g_raceMotionDataPool.GetMadeCount();
  {
    CErrorLines lines;
    EXPECT_EQ(race->RegisterMotionData(MOTION_MODE_GENERAL, MOTION_WAIT, "a.msa"), nullptr);
    EXPECT_TRUE(lines.Has("Failed getting motion mode data!"));
  }
  {
    race->RegisterMotionMode(MOTION_MODE_GENERAL);
    CErrorLines lines;
    EXPECT_EQ(race->RegisterMotionData(MOTION_MODE_GENERAL, MOTION_WAIT, "missing.msa"), nullptr);
    EXPECT_TRUE(lines.Has("CRaceData::RegisterMotionData - LoadMotionData(c_szFileName=missing.msa) ERROR"));
  }
  // Every motion data taken went back to the pool.
  EXPECT_EQ(g_raceMotionDataPool.GetFreeCount(), freeBefore + (g_raceMotionDataPool.GetMadeCount() - madeBefore));
  const std::vector<CRaceData::SMotion>* variants = nullptr;
  EXPECT_FALSE(race->GetMotionVectorPointer(MOTION_MODE_GENERAL, MOTION_WAIT, &variants));
}

// When the asked mode lacks a motion, one other mode is tried, and the key returned names the mode
// that actually has it. The general mode has only the wait motion and the riding mode only the
// run, so each result shows which one was used.
TEST(RaceMotions, MotionKeyFallsBackToTheRidingOrGeneralMode) {
  CRaceFiles files;
  files.Add("a.msa", WaitMotionScript());
  SRace race;
  // The casts give the list a single element type, which a braced list in a range for needs.
  for (uint16_t mode : {uint16_t(MOTION_MODE_GENERAL), uint16_t(MOTION_MODE_HORSE)}) race->RegisterMotionMode(mode);
  race->RegisterMotionData(MOTION_MODE_GENERAL, MOTION_WAIT, "a.msa");
  race->RegisterMotionData(MOTION_MODE_HORSE, MOTION_RUN, "a.msa");
  // A mode registered again keeps its motions.
  race->RegisterMotionMode(MOTION_MODE_HORSE);

  struct SCase {
    uint16_t mode, motion;
    bool found;
    uint32_t key;
  };
  // The mode sits from bit 24 up and the motion from bit 8; run in mode 9 gives 9 * 16777216 + 3 *
  // 256 = 150995712. Mode 12 falls back to 9 for the run but goes no further, so it finds no wait.
  // Modes 3, 9 and 16 fall back to 1 for the wait, and mode 1 itself has no fallback.
  const SCase cases[] = {
      {12, MOTION_RUN, true, 9u << 24 | MOTION_RUN << 8},   {12, MOTION_WAIT, false, 0},
      {9, MOTION_WAIT, true, 1u << 24 | MOTION_WAIT << 8},  {16, MOTION_WAIT, true, 1u << 24 | MOTION_WAIT << 8},
      {9, MOTION_RUN, true, 9u << 24 | MOTION_RUN << 8},    {1, MOTION_RUN, false, 0},
      {3, MOTION_WAIT, true, 1u << 24 | MOTION_WAIT << 8},
  };
  for (const SCase& c : cases) {
    uint32_t key = 0;
    EXPECT_EQ(race->GetMotionKey(c.mode, c.motion, &key), c.found) << c.mode << "/" << c.motion;
    // The key is compared only after a successful lookup, so nothing is required of it after a
    // failed one.
    if (c.found) {
      EXPECT_EQ(key, c.key) << c.mode << "/" << c.motion;
    }
  }
}

// None of these tables needs a motion mode registered first, which is why the race is used without
// one.
TEST(RaceMotions, CombosNormalAttacksAndBones) {
  SRace race;
  {
    CErrorLines lines;
    // With no list reserved for this mode and combo, the call does nothing and writes no error,
    // and no list comes into being.
    race->RegisterCombo(MOTION_MODE_GENERAL, 0, 0, 14);
    EXPECT_EQ(lines.Take(), "");
  }
  const std::vector<uint32_t>* combo = nullptr;
  EXPECT_FALSE(race->GetComboDataPointer(MOTION_MODE_GENERAL, 0, &combo));
  race->ReserveComboAttack(MOTION_MODE_GENERAL, 0, 3);
  race->ReserveComboAttack(MOTION_MODE_GENERAL, 0, 5);  // an existing list stays
  race->RegisterCombo(MOTION_MODE_GENERAL, 0, 1, 15);
  {
    CErrorLines lines;
    // The list kept its length of 3, so index 3 is just past the end and is reported. Had the
    // second reservation taken hold, 3 would be a valid index and the list below would have five
    // entries.
    race->RegisterCombo(MOTION_MODE_GENERAL, 0, 3, 16);
    EXPECT_TRUE(lines.Has("CRaceData::RegisterCombo - Strange combo index!"));
  }
  ASSERT_TRUE(race->GetComboDataPointer(MOTION_MODE_GENERAL, 0, &combo));
  // Reserved places that were not filled read as 0.
  EXPECT_EQ(*combo, (std::vector<uint32_t>{0, 15, 0}));
  EXPECT_FALSE(race->GetComboDataPointer(MOTION_MODE_GENERAL, 1, &combo));

  // Two attacks are registered and the lookup returns 13, the first of them.
  race->RegisterNormalAttack(MOTION_MODE_GENERAL, 13);
  race->RegisterNormalAttack(MOTION_MODE_GENERAL, 20);
  uint16_t attack = 0;
  ASSERT_TRUE(race->GetNormalAttackIndex(MOTION_MODE_GENERAL, &attack));
  EXPECT_EQ(attack, 13);

  race->RegisterAttachingBoneName(0, "Bip01 R Hand");
  // The first name for an index stays; registering another for the same index does not replace it.
  race->RegisterAttachingBoneName(0, "Bip01 L Hand");
  const char* bone = nullptr;
  ASSERT_TRUE(race->GetAttachingBoneName(0, &bone));
  EXPECT_STREQ(bone, "Bip01 R Hand");
  EXPECT_FALSE(race->GetAttachingBoneName(1, &bone));

  CErrorLines lines;
  // Stage 4 is one past the last, so the getter returns 0 and reports it.
  EXPECT_EQ(race->GetSmokeEffectID(4), 0u);
  EXPECT_TRUE(lines.Has("CRaceData::GetSmokeEffectID(eSmoke=4)"));
}

// The suffix goes in front of the extension, with the level in two digits. The dot in the folder
// "a.b" must not be taken for an extension, after either kind of slash; a name without one gets
// ".gr2".
TEST(RaceModels, LevelOfDetailNames) {
  EXPECT_EQ(CRaceData::MakeLODFileName("a.b/body.gr2", 1), "a.b/body_lod_01.gr2");
  EXPECT_EQ(CRaceData::MakeLODFileName("a.b/body", 3), "a.b/body_lod_03.gr2");
  EXPECT_EQ(CRaceData::MakeLODFileName("a.b\\body", 2), "a.b\\body_lod_02.gr2");
  CRaceFiles files;
  files.Add(kScript, "BaseModelFileName \"d:/drel work/monster/wolf/wolf.gr2\"\n");
  SRace race;
  ASSERT_TRUE(race->LoadRaceData(kScript));
  // Null as long as the file does not exist. The earlier miss is not remembered, so the same call
  // succeeds once the file has been added.
  EXPECT_EQ(race->GetLODModelThing(), nullptr);
  files.Add("d:/drel work/monster/wolf/wolf_lod_01.gr2", "lod");
  ASSERT_NE(race->GetLODModelThing(), nullptr);
  EXPECT_EQ(race->GetLODModelThing(), files.manager->GetResourcePointer("d:/drel work/monster/wolf/wolf_lod_01.gr2"));
}

// Puts something into the race number, script names, motions and shapes, and expects Destroy to
// clear them all, so that the object can be used again as if new.
TEST(RaceModels, DestroyReturnsToTheInitialState) {
  CRaceFiles files;
  files.Add("a.msa", WaitMotionScript());
  files.Add(kScript, "BaseModelFileName a.gr2\nMotionListFileName other.txt\nSmokeBoneName b\n");
  SRace race;
  race->SetRace(101);
  ASSERT_TRUE(race->LoadRaceData(kScript));
  race->RegisterMotionMode(MOTION_MODE_GENERAL);
  race->RegisterMotionData(MOTION_MODE_GENERAL, MOTION_WAIT, "a.msa");
  race->SetShapeModel(0, "x.gr2");
  race->Destroy();
  EXPECT_EQ(race->GetRace(), 0u);
  EXPECT_EQ(race->GetMotionListFileName(), "motlist.txt");
  EXPECT_EQ(race->GetBaseModelFileName(), "");
  EXPECT_EQ(race->GetSmokeBoneName(), "");
  EXPECT_EQ(race->GetShapeDataPointer(0), nullptr);
  CRaceData::TMotionModeDataIterator it;
  // No iterator is given when no mode is registered, so a false result here means that the motion
  // tables are empty.
  EXPECT_FALSE(race->CreateMotionModeIterator(it));
}

// PrepareForScene both requests files and reports whether the ones it waits for are ready. The
// steps depend on each other: Settle and Unload set the loading state that the next call is judged
// by.
TEST(RaceScene, EssentialMotionsAndEveryFileOfTheAppearance) {
  CRaceFiles files;
  const std::string folder = "d:/drel work/pc/warrior/";
  for (const char* name : {"body.gr2", "body_lod_01.gr2", "skin.dds", "hair.gr2", "wait.gr2", "skill.gr2", "ride.gr2"})
    files.Add(folder + name, "bytes");
  // Gives a motion script for one file in the warrior folder, so that each motion has its own
  // model file to track.
  auto motion = [&](const char* gr2) { return "MotionFileName \"" + folder + gr2 + "\"\nMotionDuration 1\n"; };
  files.Add("wait.msa", motion("wait.gr2"));
  files.Add("skill.msa", motion("skill.gr2"));
  files.Add("ride.msa", motion("ride.gr2"));
  SRace race;
  race->SetShapeModel(0, (folder + "body.gr2").c_str());
  // The source skin has no file, yet the preparation below succeeds, so only the target skin is
  // waited for.
  race->AppendShapeSkin(0, 0, "src.dds", (folder + "skin.dds").c_str());
  race->RegisterHair(1, 0, (folder + "hair.gr2").c_str(), "s.dds", (folder + "skin.dds").c_str());
  race->RegisterMotionMode(MOTION_MODE_GENERAL);
  race->RegisterMotionMode(MOTION_MODE_HORSE);
  race->RegisterMotionData(MOTION_MODE_GENERAL, MOTION_WAIT, "wait.msa");
  race->RegisterMotionData(MOTION_MODE_GENERAL, 171, "skill.msa");
  race->RegisterMotionData(MOTION_MODE_HORSE, MOTION_RUN, "ride.msa");
  // With the motion files done, the first false below can only come from the files of the
  // appearance.
  files.Settle();  // the motion files, requested when they were registered

  // The appearance's files are requested now and waited for.
  EXPECT_FALSE(race->PrepareForScene(0, 1, 2, MOTION_MODE_GENERAL, false));
  for (const char* name : {"body.gr2", "body_lod_01.gr2", "skin.dds", "hair.gr2"})
    EXPECT_TRUE(files.manager->IsInLoadPipeline((folder + name).c_str())) << name;
  files.Settle();
  EXPECT_TRUE(race->PrepareForScene(0, 1, 2, MOTION_MODE_GENERAL, false));

  // Motions outside the essential set are requested but not waited for. Mode 20 counts as the general
  // mode, where the riding run is not essential; a mounted mode waits for it.
  files.Get((folder + "skill.gr2").c_str())->Unload();
  files.Get((folder + "ride.gr2").c_str())->Unload();
  EXPECT_TRUE(race->PrepareForScene(0, 1, 2, 20, false));
  EXPECT_TRUE(files.manager->IsQueuedForLoad((folder + "skill.gr2").c_str()));
  EXPECT_TRUE(files.manager->IsQueuedForLoad((folder + "ride.gr2").c_str()));
  // Has to come before the next Settle: the call above only queued ride.gr2, and the mounted mode
  // needs it loaded.
  EXPECT_FALSE(race->PrepareForScene(0, 1, 2, 12, false));
  // With true as the last argument the other motions are waited for as well, so the same general
  // mode that was ready before now is not.
  EXPECT_FALSE(race->PrepareForScene(0, 1, 2, MOTION_MODE_GENERAL, true));
  files.Settle();
  EXPECT_TRUE(race->PrepareForScene(0, 1, 2, 12, false));
  EXPECT_TRUE(race->PrepareForScene(0, 1, 2, MOTION_MODE_GENERAL, true));
}
