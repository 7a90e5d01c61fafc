/*
 * Runs CRaceManager against race folders held in memory and checks how a race number becomes a
 * folder, a script, a motion list and finally loaded motion variants. The tests register a folder
 * name, add files under pack paths, ask for the race, then read back the race data or the captured
 * error log. Folder order, name shortening and list parsing are tested directly, and the scene
 * test drives the staged background loading by hand. CRaceFiles is declared before the manager in
 * each test that uses both, so the resource side is still alive when the manager is destroyed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actor/MotionConstants.h"
#include "actor/RaceDefinition.h"
#include "actor/RaceManager.h"
#include "actor/RaceMotionData.h"
#include "actor/tests/RaceFixtures.h"
#include "tests/TestPaths.h"

using actor_test::CErrorLines;
using actor_test::CRaceFiles;

namespace {

// Prefix of the asset folders as candidate lists and error lines spell them. CRaceFiles::Add
// normalizes it, while the season and direct folders are written without it.
const std::string kRoot = "d:/drel work/";

// The smallest motion script these tests use: a model path and a duration of one second. The model
// always points into monster/wolf, wherever the script itself lies. Most tests never add that
// model, because a variant is registered from its script alone.
std::string WolfMotionScript(const std::string& gr2) {
  return "MotionFileName \"" + kRoot + "monster/wolf/" + gr2 + "\"\nMotionDuration 1\n";
}

// The motion files of a variant, by the motion script each came from.
std::vector<uint8_t> Percentages(CRaceData* race, uint16_t motion) {
  // Percentages come back in the order the variants were registered, so callers can compare whole
  // vectors. Only the general mode is read.
  const std::vector<CRaceData::SMotion>* variants = nullptr;
  std::vector<uint8_t> out;
  // A motion that was never registered gives an empty vector, which is how the tests below prove
  // that a list line was skipped.
  if (!race->GetMotionVectorPointer(MOTION_MODE_GENERAL, motion, &variants)) return out;
  for (const CRaceData::SMotion& variant : *variants) out.push_back(variant.byPercentage);
  return out;
}

}  // namespace

// Covers the manager's own bookkeeping, with no race files involved: creation, selection, heights
// and script paths.
TEST(RaceManager, CreateSelectAndHeights) {
  CRaceFiles files;
  CRaceManager manager;
  manager.CreateRace(1);
  CRaceData* first = nullptr;
  ASSERT_TRUE(manager.GetRaceDataPointer(1, &first));
  EXPECT_EQ(first->GetRace(), 1u);
  {
    // The braces end the capture before the next one starts, since googletest allows one stderr
    // capture at a time.
    CErrorLines lines;
    manager.CreateRace(1);
    EXPECT_TRUE(lines.Has("RaceManager::CreateRace : Race 1 already created"));
  }
  CRaceData* again = nullptr;
  ASSERT_TRUE(manager.GetRaceDataPointer(1, &again));
  // The second CreateRace only logs. It must not replace the object, or pointers handed out
  // earlier would no longer match the manager's.
  EXPECT_EQ(again, first);

  EXPECT_EQ(manager.GetSelectedRaceData(), nullptr);
  manager.SelectRace(1);
  EXPECT_EQ(manager.GetSelectedRaceData(), first);
  // Race 2 was never created, so selecting it fails and the previous selection stays.
  manager.SelectRace(2);
  EXPECT_EQ(manager.GetSelectedRaceData(), first);

  EXPECT_EQ(manager.GetRaceHeight(1), 0.0f);
  manager.SetRaceHeight(1, 180.0f);
  // Zero and negative heights are ignored, so 180 survives both calls. Zero is also what an unset
  // race reads as, and a later positive height does replace the old one.
  manager.SetRaceHeight(1, 0.0f);
  manager.SetRaceHeight(1, -5.0f);
  EXPECT_EQ(manager.GetRaceHeight(1), 180.0f);
  manager.SetRaceHeight(1, 150.0f);
  EXPECT_EQ(manager.GetRaceHeight(1), 150.0f);

  manager.SetPathName("d:/drel work/pc/");
  EXPECT_EQ(manager.MakeScriptPath("warrior.msm"), "d:/drel work/pc/warrior.msm");
  // A name starting with "./" is left as it is instead of being joined to the path name.
  EXPECT_EQ(manager.MakeScriptPath("./local.msm"), "./local.msm");

  manager.Destroy();
  EXPECT_EQ(manager.GetSelectedRaceData(), nullptr);
  EXPECT_EQ(manager.GetRaceHeight(1), 0.0f);
}

// The whole order matters, not just the first folder, because the search takes the first candidate
// that has the race. Guild races get six asset folders, without npc_mount; the others get all
// seven.
TEST(RaceManager, CandidateFoldersByRaceIndex) {
  const std::string G = kRoot + "guild/", P = kRoot + "npc/", P2 = kRoot + "npc2/", PP = kRoot + "npc_pet/",
                    PM = kRoot + "npc_mount/", M = kRoot + "monster/", M2 = kRoot + "monster2/";
  struct SCase {
    uint32_t race;
    std::vector<std::string> assetFolders;
  };
  // The numbers sit on the edges of the ranges: 1399 starts with monster and 1400 with monster2,
  // 1700 and 1701 switch back, and so do 8000 and 8001. 9000 is the last number here to start with
  // monster, and 9001 starts with npc.
  const std::vector<SCase> cases = {
      {101, {M, M2, P, P2, PP, PM, G}},     {1399, {M, M2, P, P2, PP, PM, G}},  {1400, {M2, M, P, P2, PP, PM, G}},
      {1700, {M2, M, P, P2, PP, PM, G}},    {1701, {M, M2, P, P2, PP, PM, G}},  {2001, {M2, M, P, P2, PP, PM, G}},
      {8000, {M2, M, P, P2, PP, PM, G}},    {8001, {M, M2, P, P2, PP, PM, G}},  {8507, {M2, M, P, P2, PP, PM, G}},
      {8510, {M2, M, P, P2, PP, PM, G}},    {9000, {M, M2, P, P2, PP, PM, G}},  {9001, {P, PM, P2, PP, M, M2, G}},
      {14000, {G, P, P2, PP, M, M2}},       {14999, {G, P, P2, PP, M, M2}},     {20043, {G, P, P2, PP, M, M2}},
      {20233, {PM, P, P2, PP, M, M2, G}},   {20250, {PM, P, P2, PP, M, M2, G}}, {20300, {P, PM, P2, PP, M, M2, G}},
      {30000, {P2, PP, P, PM, M, M2, G}},   {34028, {PP, P2, P, PM, M, M2, G}}, {34050, {PP, P2, P, PM, M, M2, G}},
      {34100, {P2, PP, P, PM, M, M2, G}},
  };
  for (const SCase& c : cases) {
    std::vector<std::string> expected = c.assetFolders;
    // Season folders close the list for every race, so an asset folder wins over them. The leading
    // "#" marks a path taken outside the asset root and is dropped when the file is looked up.
    for (const char* season : {"#season1/npc/", "#season2/npc/", "#season1/monster/", "#season2/monster/"})
      expected.emplace_back(season);
    EXPECT_EQ(CRaceManager::GetCandidateFolders(c.race), expected) << c.race;
  }
}

TEST(RaceManager, RaceIsFoundInTheFirstCandidateThatHasIt) {
  struct SCase {
    const char* name;
    uint32_t race;
    std::string folderName;
    std::string sourceName;
    std::string script;  // where the script lies
    std::string motionList;
  };
  // Race 101 tries monster first, finds nothing and moves on to monster2. A source name changes
  // the folder but not the script, so wolf_base still holds wolf.msm. Season folders and direct
  // "#" folders use the fixed name shape.msm instead of the folder's name.
  const std::vector<SCase> cases = {
      {"second asset folder", 101, "wolf", "", kRoot + "monster2/wolf/wolf.msm", kRoot + "monster2/wolf/motlist.txt"},
      {"source folder, own name", 101, "wolf", "wolf_base", kRoot + "monster/wolf_base/wolf.msm",
       kRoot + "monster/wolf_base/motlist.txt"},
      {"season folder", 20100, "guard", "", "season1/monster/guard/shape.msm", "season1/monster/guard/motlist.txt"},
      {"direct folder", 5, "#custom/dragon/", "", "custom/dragon/shape.msm", "custom/dragon/motlist.txt"},
  };
  for (const SCase& c : cases) {
    CRaceFiles files;
    files.Add(c.script, "BaseModelFileName model.gr2\n");
    files.Add(c.motionList, "GENERAL WAIT wait.msa 100\n");
    // Motion names in a list are relative to the list's own folder. Cutting after the last slash
    // turns "custom/dragon/motlist.txt" into "custom/dragon/".
    files.Add(c.motionList.substr(0, c.motionList.rfind('/') + 1) + "wait.msa", WolfMotionScript("wait.gr2"));
    // A decoy further down the list is never reached.
    files.Add("season2/monster/" + c.folderName + "/shape.msm", "BaseModelFileName decoy.gr2\n");
    CRaceManager manager;
    manager.RegisterRaceName(c.race, c.folderName.c_str());
    // The source name is keyed by the folder name, not by the race number.
    if (!c.sourceName.empty()) manager.RegisterRaceSrcName(c.folderName.c_str(), c.sourceName.c_str());

    std::string script, motionList;
    ASSERT_TRUE(manager.FindRaceFiles(c.race, script, motionList)) << c.name;
    EXPECT_EQ(script, c.script) << c.name;
    EXPECT_EQ(motionList, c.motionList) << c.name;

    CRaceData* race = nullptr;
    // Nothing called CreateRace, so this first request loads the race, and it must pick the same
    // files FindRaceFiles reported.
    ASSERT_TRUE(manager.GetRaceDataPointer(c.race, &race)) << c.name;
    EXPECT_EQ(race->GetRace(), c.race);
    EXPECT_EQ(race->GetBaseModelFileName(), "model.gr2") << c.name;
    EXPECT_EQ(Percentages(race, MOTION_WAIT), std::vector<uint8_t>{100}) << c.name;
  }
}

TEST(RaceManager, MissingRacesAreReportedAndTriedAgain) {
  CRaceFiles files;
  CRaceManager manager;
  CRaceData* race = nullptr;
  {
    CErrorLines lines;
    EXPECT_FALSE(manager.GetRaceDataPointer(7, &race));  // no folder name
    EXPECT_TRUE(lines.Has("CRaceManager::GetRaceDataPointer: cannot load data by dwRaceIndex 7"));
    // Without a folder name there is no candidate to try, so no path error may appear. Take keeps
    // its text, which lets it be read again after Has.
    EXPECT_EQ(lines.Take().find("RegisterRacePath"), std::string::npos);
  }
  manager.RegisterRaceName(101, "wolf");
  manager.RegisterRaceName(102, "#custom/none/");
  {
    CErrorLines lines;
    EXPECT_FALSE(manager.GetRaceDataPointer(101, &race));
    EXPECT_FALSE(manager.GetRaceDataPointer(102, &race));
    // The path named is the last candidate of the list, season2/monster. A direct folder has a
    // single candidate and its own message, checked next.
    EXPECT_TRUE(lines.Has("CRaceManager::RegisterRacePath : RACE[101] LOAD MSMFILE[season2/monster/wolf/shape.msm] ERROR"));
    EXPECT_TRUE(lines.Has("CRaceManager::RegisterRacePath(race=102).LoadRaceData(custom/none/shape.msm)"));
  }
  std::string script, motionList;
  EXPECT_FALSE(manager.FindRaceFiles(101, script, motionList));
  // The race appears once its files do.
  files.Add(kRoot + "monster/wolf/wolf.msm", "\n");
  // The earlier failure was not remembered. A script holding one blank line is enough for the race
  // to load, even with no motion list beside it.
  ASSERT_TRUE(manager.GetRaceDataPointer(101, &race));
  CErrorLines lines;
  EXPECT_FALSE(manager.GetRaceDataPointer(102, &race));
  EXPECT_TRUE(lines.Has("cannot load data by dwRaceIndex 102"));
}

// The second candidate's script sets nothing, so anything left over from the half-read first one
// would show up in the race.
TEST(RaceManager, FailedCandidateLeavesNothingForTheNext) {
  CRaceFiles files;
  // Read up to its smoke list, which fails: the base model, motion list name and bone are already set.
  files.Add(kRoot + "monster/wolf/wolf.msm",
            "BaseModelFileName half.gr2\nMotionListFileName half.txt\nSmokeBoneName bone\nSmokeFileName 9 x.mse\n");
  files.Add(kRoot + "monster2/wolf/wolf.msm", "\n");
  files.Add(kRoot + "monster2/wolf/motlist.txt", "GENERAL WAIT wait.msa 100\n");
  files.Add(kRoot + "monster2/wolf/wait.msa", WolfMotionScript("wait.gr2"));
  CRaceManager manager;
  manager.RegisterRaceName(101, "wolf");
  CRaceData* race = nullptr;
  CErrorLines lines;
  ASSERT_TRUE(manager.GetRaceDataPointer(101, &race));
  EXPECT_TRUE(lines.Has("invalid smoke stages in " + kRoot + "monster/wolf/wolf.msm"));
  EXPECT_EQ(race->GetRace(), 101u);
  EXPECT_EQ(race->GetBaseModelFileName(), "");
  // This is the default list name; "half.txt" would mean the first candidate's value survived. The
  // variant below can only come from the monster2 list.
  EXPECT_EQ(race->GetMotionListFileName(), "motlist.txt");
  EXPECT_EQ(Percentages(race, MOTION_WAIT), std::vector<uint8_t>{100});
}

TEST(RaceManager, MotionListLines) {
  CRaceFiles files;
  const std::string folder = kRoot + "monster/wolf/";
  for (const char* name : {"wait.msa", "walk.msa", "damage1.msa", "damage2.msa", "combo.msa", "skill.msa", "run.msa"})
    files.Add(folder + name, WolfMotionScript("x.gr2"));
  // Each line tests one parsing rule, and a bad line must not stop the ones after it. Fields may
  // be separated by tabs or several spaces, and both kinds of line break are accepted.
  files.Add(folder + "motlist.txt",
            "GENERAL WAIT wait.msa 50\r\n"
            "HORSE WALK walk.msa 30\n"
            "GENERAL WAIT3 wait.msa 300\n"          // shortened to WAIT; only the low 8 bits of the number count
            "GENERAL RUN run.msa\n"                 // three fields
            "GENERAL SKILL6 skill.msa 10\n"         // no such name, even shortened
            "GENERAL COMBO_ATTACK3 combo.msa 100\n" // the first combo step
            "GENERAL FRONT_DAMAGE damage1.msa 100\n"
            "\tGENERAL   FRONT_DAMAGE1\tdamage2.msa  100\n"
            "GENERAL SKILL1 missing.msa 100\n"
            "GENERAL WALK walk.msa 7x");  // the last line: no break after it
  CRaceManager manager;
  manager.RegisterRaceName(101, "wolf");
  files.Add(folder + "wolf.msm", "\n");
  CRaceData* race = nullptr;
  CErrorLines lines;
  ASSERT_TRUE(manager.GetRaceDataPointer(101, &race));
  // 300 is stored in eight bits: 300 - 256 = 44.
  EXPECT_EQ(Percentages(race, MOTION_WAIT), (std::vector<uint8_t>{50, 44}));
  // The HORSE line lands in the general mode too, so the first field does not choose the mode
  // here. "7x" is read up to the first character that is not a digit, giving 7.
  EXPECT_EQ(Percentages(race, MOTION_WALK), (std::vector<uint8_t>{30, 7}));
  EXPECT_TRUE(Percentages(race, MOTION_RUN).empty());
  EXPECT_EQ(Percentages(race, MOTION_COMBO_ATTACK_1), std::vector<uint8_t>{100});
  // FRONT_DAMAGE and FRONT_DAMAGE1 share one motion and become two variants of it.
  EXPECT_EQ(Percentages(race, MOTION_DAMAGE).size(), 2u);
  // The SKILL1 line names a script that does not exist: the failure is logged, no variant is
  // registered, and the WALK line after it is still read.
  EXPECT_TRUE(Percentages(race, 171).empty());
  EXPECT_TRUE(lines.Has("LoadMotionData(c_szFileName=" + folder + "missing.msa) ERROR"));
  // No spawn line: the last damage motion plays as the spawn too, with the last line's percentage.
  CRaceMotionData* spawn = nullptr;
  ASSERT_TRUE(race->GetMotionDataPointer(MOTION_MODE_GENERAL, MOTION_SPAWN, 0, &spawn));
  EXPECT_EQ(spawn->GetMotionType(), CRaceMotionData::MOTION_TYPE_SPECIAL);
  // 7 comes from the closing WALK line, although both damage lines say 100.
  EXPECT_EQ(Percentages(race, MOTION_SPAWN), std::vector<uint8_t>{7});
  uint16_t attack = 0;
  // No line of the list names an attack, yet the general mode still answers with the normal
  // attack.
  ASSERT_TRUE(race->GetNormalAttackIndex(MOTION_MODE_GENERAL, &attack));
  EXPECT_EQ(attack, MOTION_NORMAL_ATTACK);
}

TEST(RaceManager, SpawnFallbackNeedsADamageLine) {
  struct SCase {
    const char* list;
    size_t spawns;
    uint8_t percentage;
  };
  // Without a damage line there is no spawn. An explicit SPAWN line keeps its 40 and gets no
  // second variant. In the third case the last line has only three fields, so the percentage
  // carried into the spawn is 0 rather than 100.
  const SCase cases[] = {
      {"GENERAL WAIT a.msa 100\n", 0, 0},
      {"GENERAL SPAWN a.msa 40\nGENERAL FRONT_DAMAGE a.msa 100\n", 1, 40},
      {"GENERAL FRONT_DAMAGE a.msa 100\nGENERAL WAIT a.msa\n", 1, 0},
  };
  for (const SCase& c : cases) {
    CRaceFiles files;
    files.Add("r/a.msa", WolfMotionScript("a.gr2"));
    files.Add("r/motlist.txt", c.list);
    CRaceManager manager;
    CRaceData* race = CRaceData::New();
    // The list is loaded straight into a race the manager does not hold, so no race name is needed
    // and the test deletes the race itself.
    ASSERT_TRUE(manager.LoadMotionList(race, "r/", "r/motlist.txt"));
    const std::vector<uint8_t> spawn = Percentages(race, MOTION_SPAWN);
    EXPECT_EQ(spawn.size(), c.spawns) << c.list;
    if (!spawn.empty()) {
      EXPECT_EQ(spawn[0], c.percentage) << c.list;
    }
    EXPECT_FALSE(manager.LoadMotionList(race, "r/", "r/none.txt"));
    CRaceData::Delete(race);
  }
}

// A full match wins: SPECIAL5 is 38, while SPECIAL6 is unknown and falls back to 33. WAIT12 shows
// that two trailing characters may be dropped, and WAIT1234 that four may not. Case counts, and
// names too short to shorten simply fail.
TEST(RaceManager, MotionNamesWithShortening) {
  struct SCase {
    const char* name;
    bool found;
    uint16_t index;
  };
  const SCase cases[] = {
      {"WAIT", true, 1},           {"WAIT3", true, 1},          {"WAIT12", true, 1},       {"SPECIAL6", true, 33},
      {"SPECIAL5", true, 38},      {"COMBO_ATTACK2", true, 16}, {"COMBO_ATTACK3", true, 14}, {"SKILL6", false, 0},
      {"SKILL5", true, 175},       {"wait", false, 0},          {"FRONT_DEAD2", true, 11}, {"STOP", true, 32},
      {"W", false, 0},             {"", false, 0},              {"WAIT1234", false, 0},
  };
  for (const SCase& c : cases) {
    uint16_t index = 0;
    EXPECT_EQ(CRaceManager::FindMotionIndex(c.name, index), c.found) << c.name;
    if (c.found) {
      EXPECT_EQ(index, c.index) << c.name;
    }
  }
}

TEST(RaceManager, PrepareRaceForSceneStagesTheLoadAndCachesTheAnswer) {
  CRaceFiles files;
  const std::string folder = kRoot + "monster/wolf/";
  files.Add(folder + "wolf.msm", "BaseModelFileName \"" + folder + "wolf.gr2\"\n");
  files.Add(folder + "motlist.txt", "GENERAL WAIT wait.msa 100\nGENERAL SKILL1 skill.msa 100\n");
  files.Add(folder + "wait.msa", WolfMotionScript("wait.gr2"));
  files.Add(folder + "skill.msa", WolfMotionScript("skill.gr2"));
  for (const char* name : {"wolf.gr2", "wait.gr2", "skill.gr2"}) files.Add(folder + name, "bytes");
  CRaceManager manager;
  // With no folder name there is nothing to wait for, so the answer is true and a scene is not
  // held up by such a race.
  EXPECT_TRUE(manager.PrepareRaceForScene(101, 0, 0, 3, MOTION_MODE_GENERAL, false));  // no folder name
  manager.RegisterRaceName(101, "wolf");

  // The script and the motion list first, then the motion scripts, then the race's own files.
  EXPECT_FALSE(manager.PrepareRaceForScene(101, 0, 0, 3, MOTION_MODE_GENERAL, false));
  EXPECT_TRUE(files.manager->IsQueuedForLoad((folder + "wolf.msm").c_str()));
  files.Settle();
  // The second call can read the motion list that has now arrived. It keeps the list as prefetched
  // and queues the motion scripts it names.
  EXPECT_FALSE(manager.PrepareRaceForScene(101, 0, 0, 3, MOTION_MODE_GENERAL, false));
  EXPECT_TRUE(manager.HasPrefetchedMotionList(101));
  EXPECT_TRUE(files.manager->IsQueuedForLoad((folder + "skill.msa").c_str()));
  int calls = 0;
  bool ready = false;
  // Each call may queue the next stage, which Settle then finishes. The limit of six rounds turns
  // a race that never gets ready into a failed assertion instead of an endless loop.
  while (!ready && calls++ < 6) {
    files.Settle();
    ready = manager.PrepareRaceForScene(101, 0, 0, 3, 17, false);  // a mode above 16 counts as the general mode
  }
  ASSERT_TRUE(ready);
  // The prefetched list is only held between the stages and is gone once the race is ready.
  EXPECT_FALSE(manager.HasPrefetchedMotionList(101));
  const CRaceManager::SPreparedState* state = manager.FindPreparedState(101, 0, 0);
  ASSERT_NE(state, nullptr);
  // One bit per mode; the request with mode 17 was recorded under the general mode's bit.
  EXPECT_EQ(state->modeBits, 1u << MOTION_MODE_GENERAL);
  EXPECT_EQ(state->level, 3);

  // Answered from the cache: a file dropped without an unload elsewhere is not even looked at.
  files.Get((folder + "wait.gr2").c_str())->Unload();
  EXPECT_TRUE(manager.PrepareRaceForScene(101, 0, 0, 3, MOTION_MODE_GENERAL, false));
  // A recorded level of 3 also answers for level 2.
  EXPECT_TRUE(manager.PrepareRaceForScene(101, 0, 0, 2, MOTION_MODE_GENERAL, false));
  EXPECT_FALSE(files.manager->IsQueuedForLoad((folder + "wait.gr2").c_str()));
  // A higher level, another mode or every motion asks the race again.
  EXPECT_FALSE(manager.PrepareRaceForScene(101, 0, 0, 3, MOTION_MODE_GENERAL, true));
  // Asking for every motion is not covered by the recorded answer, so the files are checked again
  // and the dropped model is noticed.
  EXPECT_TRUE(files.manager->IsQueuedForLoad((folder + "wait.gr2").c_str()));
  files.Settle();
  EXPECT_TRUE(manager.PrepareRaceForScene(101, 0, 0, 3, MOTION_MODE_GENERAL, true));
  EXPECT_TRUE(manager.PrepareRaceForScene(101, 0, 0, 3, MOTION_MODE_HORSE, false));  // every motion covers it
  EXPECT_TRUE(manager.FindPreparedState(101, 0, 0)->allMotions);

  // An unload anywhere makes the recorded answers stale.
  const uint64_t unloads = files.manager->GetUnloadCount();
  // Moves the clock forward and updates until the manager itself unloads something, giving up
  // after three steps. The unload count must change, because recorded answers are only trusted
  // while it stays the same.
  for (int i = 0; i < 3 && files.manager->GetUnloadCount() == unloads; ++i) {
    files.now += 40000;
    files.manager->Update();
  }
  ASSERT_NE(files.manager->GetUnloadCount(), unloads);
  EXPECT_FALSE(manager.PrepareRaceForScene(101, 0, 0, 3, MOTION_MODE_GENERAL, false));
  files.Settle();
  EXPECT_TRUE(manager.PrepareRaceForScene(101, 0, 0, 3, MOTION_MODE_GENERAL, false));
}

// The race folder the sample installation carries, placed where the installation puts it.
TEST(RaceManager, SampleRaceFolderLoads) {
  CRaceFiles files;
  actor_test::AddSampleRaceFolder(files, "sample_guard");
  // Lies outside the race folder, so AddSampleRaceFolder does not supply it.
  files.Add("effect/sample/spark.mse", actor_test::kPlainEffect);
  CRaceManager manager;
  manager.RegisterRaceName(20100, "sample_guard");
  CRaceData* race = nullptr;
  CErrorLines lines;
  ASSERT_TRUE(manager.GetRaceDataPointer(20100, &race));
  // The log must be completely empty, so a complaint from any of the sample's scripts fails the
  // test.
  EXPECT_EQ(lines.Take(), "");

  ASSERT_NE(race->GetShapeDataPointer(0), nullptr);
  EXPECT_EQ(race->GetShapeDataPointer(0)->m_stModelFileName, "npc/sample/character.gr2");
  EXPECT_EQ(race->GetAttachingDataCount(), 3u);
  // A sphere the mouse picks the character by and blows land on.
  bool defending = false;
  for (uint32_t i = 0; i < race->GetAttachingDataCount(); ++i) {
    const NRaceData::SAttachingData* attaching = nullptr;
    // Not every attachment has collision data, so the pointer is checked before its type is read.
    // One match among the three is enough.
    if (race->GetAttachingDataPointer(i, &attaching) && attaching->collisionData)
      defending = defending || attaching->collisionData->collisionType == 3;
  }
  EXPECT_TRUE(defending);
  EXPECT_EQ(Percentages(race, MOTION_WAIT), (std::vector<uint8_t>{70, 30}));
  EXPECT_EQ(Percentages(race, MOTION_SPAWN).size(), 1u);
  CRaceMotionData* attack = nullptr;
  ASSERT_TRUE(race->GetMotionDataPointer(MOTION_MODE_GENERAL, MOTION_NORMAL_ATTACK, 0, &attack));
  EXPECT_TRUE(attack->HasComboInput());
  EXPECT_TRUE(attack->HasAttackingData());
  EXPECT_EQ(attack->GetMotionAttackData().hitData.at(0).hitPositions.size(), 2u);
  EXPECT_EQ(attack->GetMotionEventDataCount(), 3u);
  // An assertion rather than an expectation, because the next line indexes the first sound.
  ASSERT_EQ(attack->GetSoundInstances().size(), 1u);
  EXPECT_EQ(attack->GetSoundInstances()[0].frame, 18u);
  CRaceMotionData* walk = nullptr;
  // Despite the variable's name, this is the run motion.
  ASSERT_TRUE(race->GetMotionDataPointer(MOTION_MODE_GENERAL, MOTION_RUN, 0, &walk));
  EXPECT_TRUE(walk->IsAccumulationMotion());
}
