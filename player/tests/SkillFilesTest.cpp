#include <gtest/gtest.h>

#include "player/tests/SkillTestSupport.h"

using skilltest::DescFields;
using skilltest::Line;
using skilltest::TableFields;

namespace {

class SkillDescFile : public skilltest::SkillFixture {};
class SkillTableFile : public skilltest::SkillFixture {};
class SkillFile : public skilltest::SkillFixture {};

const std::string kSupport = "d:/drel work/ui/skill/common/support/";

// A per-skill file with every key the reader takes.
const char* const kFullSkillFile =
    "type ACTIVE\n"
    "attribute NEED_TARGET ATTACK_SKILL BOGUS\n"
    "needweapon SWORD TWO_HANDED CLUB\n"
    "65001name \"Frost Blade\"\n"
    "name \"Plain name\"\n"
    "description \"Cuts with frost\"\n"
    "iconfilename \"skill/warrior/frost.sub\"\n"
    "conditiondata \"Needs a sword\" \"Level 5\"\n"
    "affectdata \"Damage %.0f-%.0f\" \"lv*2\" \"lv*3\" \"Cut\" \"1\"\n"
    "65001gradedata \"Frost M\" \"skill/warrior/frost_02.sub\" \"Frost G\" \"skill/warrior/frost_03.sub\" "
    "\"Frost P\" \"skill/warrior/frost_04.sub\"\n"
    "cooltimeformula \"30-k*10\"\n"
    "targetcountformula \"3\"\n"
    "motionloopcountformula \"2\"\n"
    "needspformula \"40+k*60\"\n"
    "continuationspformula \"5\"\n"
    "range 300\n"
    "maxlevel 40\n"
    "leveluppoint 2\n"
    "motionindex 12\n"
    "motionindexforme 13\n";

}  // namespace

TEST_F(SkillDescFile, ThirteenFieldSupportLine) {
  ASSERT_TRUE(LoadDesc(Line(
      DescFields("35", "SUPPORT", "Heal", 13,
                 {{5, "Mends wounds"}, {6, "c1"}, {8, "c3"}, {10, "NEED_TARGET|TOGGLE"}, {12, "heal"}}))));
  const SSkillData& skill = Skill(35);
  EXPECT_EQ(skill.byType, SSkillData::SKILL_TYPE_SUPPORT);
  EXPECT_EQ(skill.strName, "Heal");
  for (int g = 0; g < 3; ++g) EXPECT_EQ(skill.GradeData[g].strName, "Heal") << g;
  EXPECT_EQ(skill.GradeData[3].strName, "");
  EXPECT_EQ(skill.strDescription, "Mends wounds");
  EXPECT_EQ(skill.ConditionDataVector, (std::vector<std::string>{"c1", "c3"}));
  EXPECT_EQ(skill.dwFlag, 0x3u);
  EXPECT_EQ(skill.strIconImageFileName, kSupport + "heal.sub");
  for (int g = 0; g < 3; ++g) EXPECT_EQ(skill.GradeData[g].strImageFileName, kSupport + "heal.sub") << g;
  EXPECT_EQ(skill.wMotionIndex, 0);
  EXPECT_EQ(skill.dwNoMotion, 0u);
  EXPECT_TRUE(skill.AffectDataVector.empty());
}

TEST_F(SkillDescFile, IconPathsByTypeWordAndIndex) {
  struct SCase {
    const char* index;
    const char* type;
    std::string base;
    std::string grades[3];
  };
  const std::string ui = "d:/drel work/ui/skill/";
  const SCase cases[] = {
      // Active skills get one image per grade.
      {"1", "WARRIOR", "", {ui + "warrior/xyz_01.sub", ui + "warrior/xyz_02.sub", ui + "warrior/xyz_03.sub"}},
      {"2", "PASSIVE", "", {ui + "passive/xyz_01.sub", ui + "passive/xyz_02.sub", ui + "passive/xyz_03.sub"}},
      // The folder table is keyed by the word as written: a lower-case word finds no folder.
      {"3", "warrior", "", {"", "", ""}},
      {"4",
       "GUILD",
       ui + "common/guild/xyz.sub",
       {ui + "common/guild/xyz.sub", ui + "common/guild/xyz.sub", ui + "common/guild/xyz.sub"}},
      {"5",
       "HORSE",
       ui + "common/horse/xyz.sub",
       {ui + "common/horse/xyz.sub", ui + "common/horse/xyz.sub", ui + "common/horse/xyz.sub"}},
      // Words without a folder.
      {"6", "NONE", "", {"", "", ""}},
      // Skill 130 lives in the support folder but has graded images.
      {"130", "GUILD", "", {kSupport + "xyz_01.sub", kSupport + "xyz_02.sub", kSupport + "xyz_03.sub"}},
      {"131", "ACTIVE", "", {"", "", ""}},
  };
  std::string desc;
  for (const SCase& c : cases) desc += Line(DescFields(c.index, c.type, "n", 13, {{12, "xyz"}}));
  ASSERT_TRUE(LoadDesc(desc));
  for (const SCase& c : cases) {
    const SSkillData& skill = Skill(std::stoul(c.index));
    EXPECT_EQ(skill.strIconImageFileName, c.base) << c.index;
    for (int g = 0; g < 3; ++g)
      EXPECT_EQ(skill.GradeData[g].strImageFileName, c.grades[g]) << c.index << " grade " << g;
  }
  EXPECT_EQ(Skill(3).byType, SSkillData::SKILL_TYPE_ACTIVE);
}

TEST_F(SkillDescFile, AttributeWordsAreCutAtBarsAndKeepTheirSpaces) {
  struct SCase {
    const char* field;
    uint32_t flags;
    size_t messages;
  };
  const SCase cases[] = {
      {"NEED_TARGET | TOGGLE", 0, 2},
      {"NEED_TARGET||TOGGLE|", 0x3, 0},
      {"\"NEED_TARGET\"|TOGGLE", 0x3, 0},
      {"TOGGLE|\"NEED_TARGET", 0x2, 0},  // an unclosed quote ends the words
      {"", 0, 0},
  };
  for (const SCase& c : cases) {
    skills->ClearSkillTable();
    std::vector<std::string> log;
    log = LogOf([&] { ASSERT_TRUE(LoadDesc(Line(DescFields("1", "ACTIVE", "n", 13, {{10, c.field}})))); });
    EXPECT_EQ(Skill(1).dwFlag, c.flags) << c.field;
    EXPECT_EQ(log.size(), c.messages) << c.field;
  }
  std::vector<std::string> log = LogOf([&] {
    ASSERT_TRUE(LoadDesc(Line(DescFields("1", "ACTIVE", "n", 13, {{11, "BOW | AXE"}}))));
  });
  EXPECT_EQ(log, (std::vector<std::string>{
                     "CPythonSkill::RegisterSkillDesc(dwSkillIndex=1) - Strange Skill Need Weapon(BOW )",
                     "CPythonSkill::RegisterSkillDesc(dwSkillIndex=1) - Strange Skill Need Weapon( AXE)"}));
}

TEST_F(SkillDescFile, MotionsAndGradedMotions) {
  struct SCase {
    size_t fields;
    std::map<size_t, std::string> set;
    uint16_t motion;
    uint32_t noMotion;
    uint16_t grades[4];
  };
  const SCase cases[] = {
      {13, {}, 0, 0, {0, 0, 0, 0}},
      {14, {}, 0, 1, {0, 0, 0, 0}},
      {14, {{13, "100"}}, 100, 0, {0, 0, 0, 0}},
      {15, {{13, "100"}, {14, "2"}}, 100, 0, {100, 125, 100, 100}},
      {15, {{13, "100"}, {14, "4"}}, 100, 0, {100, 125, 150, 175}},
      {15, {{13, "100"}, {14, "0"}}, 100, 0, {100, 100, 100, 100}},
      {15, {{13, "7"}, {14, ""}}, 7, 0, {7, 7, 7, 7}},
  };
  for (const SCase& c : cases) {
    skills->ClearSkillTable();
    ASSERT_TRUE(LoadDesc(Line(DescFields("3", "ACTIVE", "n", c.fields, c.set))));
    const SSkillData& skill = Skill(3);
    EXPECT_EQ(skill.wMotionIndex, c.motion) << c.fields;
    EXPECT_EQ(skill.dwNoMotion, c.noMotion) << c.fields;
    for (int g = 0; g < 4; ++g)
      EXPECT_EQ(skill.GradeData[g].wMotionIndex, c.grades[g]) << c.fields << " grade " << g;
  }
}

TEST_F(SkillDescFile, TooManyGradedMotionsStopTheFile) {
  for (const char* count : {"5", "-1"}) {
    skills->ClearSkillTable();
    bool ok = true;
    std::vector<std::string> log = LogOf([&] {
      ok = LoadDesc(Line(DescFields("1", "ACTIVE", "First")) +
                    Line(DescFields("2", "ACTIVE", "Second", 15, {{13, "100"}, {14, count}})) +
                    Line(DescFields("3", "ACTIVE", "Third")));
    });
    EXPECT_FALSE(ok) << count;
    EXPECT_EQ(log, (std::vector<std::string>{std::string("Second[") + count +
                                             "] Skill grade motion [4] Out Of Range."}));
    SSkillData* data = nullptr;
    EXPECT_TRUE(skills->GetSkillData(1, &data));
    EXPECT_TRUE(skills->GetSkillData(2, &data));
    EXPECT_FALSE(skills->GetSkillData(3, &data));
  }
}

TEST_F(SkillDescFile, LevelLimitAndMaximumLevel) {
  struct SCase {
    size_t fields;
    std::map<size_t, std::string> set;
    uint8_t limit;
    uint8_t maximum;
  };
  const SCase cases[] = {
      {28, {{26, "30"}}, 30, 30}, {28, {{26, "1"}}, 1, 20}, {28, {{26, "30"}, {27, "50"}}, 30, 50},
      {27, {{26, "30"}}, 30, 20}, {27, {}, 0, 20},          {26, {}, 0, 20},
  };
  for (const SCase& c : cases) {
    skills->ClearSkillTable();
    ASSERT_TRUE(LoadDesc(Line(DescFields("3", "ACTIVE", "n", c.fields, c.set))));
    EXPECT_EQ(Skill(3).byLevelLimit, c.limit) << c.fields;
    EXPECT_EQ(Skill(3).byMaxLevel, c.maximum) << c.fields;
  }
}

TEST_F(SkillDescFile, FormulasAndAffectsAccumulateOverLinesOfOneIndex) {
  const std::map<size_t, std::string> first = {{15, "3"},    {16, "2"}, {17, "Hit %.0f"}, {18, "lv"},
                                               {19, "lv*2"}, {20, ""},  {21, "x"},        {23, "Only text"}};
  const std::map<size_t, std::string> second = {{17, "More"}, {19, "9"}, {15, ""}};
  ASSERT_TRUE(LoadDesc(Line(DescFields("8", "ACTIVE", "n", 26, first)) +
                       Line(DescFields("8", "ACTIVE", "m", 20, second))));
  const SSkillData& skill = Skill(8);
  EXPECT_EQ(skill.strName, "m");
  EXPECT_EQ(skill.strTargetCountFormula.str(), "");  // also set when empty
  EXPECT_EQ(skill.strMotionLoopCountFormula.str(), "");
  ASSERT_EQ(skill.AffectDataVector.size(), 3u);
  const std::tuple<std::string, std::string, std::string> expected[] = {
      {"Hit %.0f", "lv", "lv*2"}, {"Only text", "", ""}, {"More", "", "9"}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(skill.AffectDataVector[i].strAffectDescription, std::get<0>(expected[i])) << i;
    EXPECT_EQ(skill.AffectDataVector[i].strAffectMinFormula.str(), std::get<1>(expected[i])) << i;
    EXPECT_EQ(skill.AffectDataVector[i].strAffectMaxFormula.str(), std::get<2>(expected[i])) << i;
  }
}

TEST_F(SkillDescFile, BadLinesAreSkippedWithTheirLineNumber) {
  bool ok = false;
  std::vector<std::string> log = LogOf([&] {
    std::string first = Line(DescFields("0", "ACTIVE", "n"));
    first.back() = '\r';  // CR LF is one break
    ok = LoadDesc(first + "\n" + Line(DescFields("x", "ACTIVE", "n")) + Line({"4", "ACTIVE", "short"}) +
                  Line(DescFields("5", "ACTIVE", "kept")));
  });
  EXPECT_TRUE(ok);
  // The lines are named, and the file as damaged: the player is told to update.
  EXPECT_EQ(log,
            (std::vector<std::string>{"SkillDesc.line(1).NO_INDEX_ERROR", "SkillDesc.line(2).NO_INDEX_ERROR",
                                      "SkillDesc.line(3).MISSING_COLUMNS",
                                      "The game's file \"locale/test/skilldesc.txt\" is missing or damaged"}));
  EXPECT_EQ(skills->GetSkillDataMap().size(), 1u);
  EXPECT_EQ(Skill(5).strName, "kept");
}

TEST_F(SkillTableFile, FieldsUpdateExistingRecordsOnly) {
  ASSERT_TRUE(LoadDesc(Line(
      DescFields("2", "ACTIVE", "n", 28, {{17, "d"}, {18, "old"}, {19, "old"}, {26, "30"}, {27, "40"}}))));
  Skill(2).strDurationFormula = "old";
  std::vector<std::string> log = LogOf([&] {
    ASSERT_TRUE(LoadTable(
        Line(TableFields(
            "2", {{4, "60"}, {5, "45"}, {7, "5+k"}, {8, "sp"}, {10, "csp"}, {11, "cool"}, {25, "250"}}, 27)) +
        Line(TableFields("77", {{8, "x"}}))));
  });
  EXPECT_TRUE(log.empty());
  const SSkillData& skill = Skill(2);
  EXPECT_EQ(skill.byMaxLevel, 60);
  EXPECT_EQ(skill.byLevelLimit, 45);
  EXPECT_EQ(skill.strNeedSPFormula.str(), "sp");
  EXPECT_EQ(skill.strContinuationSPFormula.str(), "csp");
  EXPECT_EQ(skill.strCoolTimeFormula.str(), "cool");
  EXPECT_EQ(skill.strDurationFormula.str(), "");  // taken even when empty
  EXPECT_EQ(skill.dwTargetRange, 250u);
  EXPECT_EQ(skill.AffectDataVector[0].strAffectMinFormula.str(), "5+k");
  EXPECT_EQ(skill.AffectDataVector[0].strAffectMaxFormula.str(), "");
  SSkillData* none = nullptr;
  EXPECT_FALSE(skills->GetSkillData(77, &none));

  // Empty fields keep what the record has; a maximum level of 1 or less is not taken.
  ASSERT_TRUE(LoadTable(Line(TableFields("2", {{4, "1"}, {9, "dur"}}))));
  EXPECT_EQ(skill.byMaxLevel, 60);
  EXPECT_EQ(skill.strNeedSPFormula.str(), "sp");
  EXPECT_EQ(skill.strDurationFormula.str(), "dur");
  EXPECT_EQ(skill.dwTargetRange, 250u);
}

TEST_F(SkillTableFile, LevelLimitIsTakenOnlyOverALimitAboveOne) {
  struct SCase {
    const char* descLimit;
    uint8_t before;
    uint8_t after;
  };
  const SCase cases[] = {{"", 0, 0}, {"1", 1, 1}, {"2", 2, 40}, {"30", 30, 40}};
  for (const SCase& c : cases) {
    skills->ClearSkillTable();
    ASSERT_TRUE(LoadDesc(Line(DescFields("4", "ACTIVE", "n", 27, {{26, c.descLimit}}))));
    EXPECT_EQ(Skill(4).byLevelLimit, c.before);
    ASSERT_TRUE(LoadTable(Line(TableFields("4", {{5, "40"}}))));
    EXPECT_EQ(Skill(4).byLevelLimit, c.after) << c.descLimit;
  }
}

TEST_F(SkillTableFile, PointFormulaRebuild) {
  struct SCase {
    const char* index;
    const char* points;
    bool rebuild;
    const char* minimum;
    const char* maximum;
  };
  const SCase cases[] = {
      {"3", "number(10, 20)+atk", true, "min(10, 20)+minatk", "max(10, 20)+maxatk"},
      {"1", "number(10, 20)+atk", true, "min(10, 20)+minatk* 3", "max(10, 20)+maxatk* 3"},
      {"3", "mwep*2+k", true, "minmwep*2+k", "maxmwep*2+k"},
      {"3", "atkatk", true, "minatkminatk", "maxatkmaxatk"},
      {"3", "lv*3", true, "lv*3", ""},
      {"1", "lv*3", true, "lv*3* 3", "* 3"},
      {"3", "", true, "", ""},
      {"3", "number(1, 2)", false, "d-min", "d-max"},
      {"34", "number(1, 2)", true, "d-min", "d-max"},
      {"151", "number(1, 2)", true, "d-min", "d-max"},
      {"157", "number(1, 2)", true, "d-min", "d-max"},
      {"158", "number(1, 2)", true, "min(1, 2)", "max(1, 2)"},
  };
  for (const SCase& c : cases) {
    skills->ClearSkillTable();
    ASSERT_TRUE(
        LoadDesc(Line(DescFields(c.index, "ACTIVE", "n", 23,
                                 {{17, "first"}, {18, "d-min"}, {19, "d-max"}, {20, "second"}, {21, "s"}}))));
    ASSERT_TRUE(LoadTable(Line(TableFields(c.index, {{7, c.points}})), c.rebuild));
    const SSkillData& skill = Skill(std::stoul(c.index));
    EXPECT_EQ(skill.AffectDataVector[0].strAffectMinFormula.str(), c.minimum) << c.index << " " << c.points;
    EXPECT_EQ(skill.AffectDataVector[0].strAffectMaxFormula.str(), c.maximum) << c.index << " " << c.points;
    EXPECT_EQ(skill.AffectDataVector[1].strAffectMinFormula.str(), "s");
  }
  // A record without affects has nothing to rebuild.
  skills->ClearSkillTable();
  ASSERT_TRUE(LoadDesc(Line(DescFields("3", "ACTIVE", "n"))));
  ASSERT_TRUE(LoadTable(Line(TableFields("3", {{7, "atk"}}))));
  EXPECT_TRUE(Skill(3).AffectDataVector.empty());
}

TEST_F(SkillTableFile, LinesOfAnotherFieldCountAreReported) {
  ASSERT_TRUE(LoadDesc(Line(DescFields("2", "ACTIVE", "n"))));
  std::vector<std::string> log = LogOf([&] {
    ASSERT_TRUE(LoadTable(Line(TableFields("2", {{8, "ok"}})) + Line(TableFields("2", {{8, "short"}}, 26)) +
                          Line(TableFields("2", {{8, "long"}}, 28))));
  });
  EXPECT_EQ(
      log, (std::vector<std::string>{
               "CPythonSkill::RegisterSkillTable(locale/test/SkillTable.txt) - Strange Token Count [Line:1 / "
               "TokenCount:26]",
               "CPythonSkill::RegisterSkillTable(locale/test/SkillTable.txt) - Strange Token Count [Line:2 / "
               "TokenCount:28]",
               "The game's file \"locale/test/skilltable.txt\" is missing or damaged"}));
  EXPECT_EQ(Skill(2).strNeedSPFormula.str(), "ok");
}

TEST_F(SkillTableFile, LocaleLoadReadsTheTableOnlyAfterTheDescriptions) {
  AddFile("locale/xx/skilltable.txt", Line(TableFields("2", {{8, "sp"}})));
  EXPECT_FALSE(skills->LoadLocaleSkillData("locale/xx", true));
  AddFile("locale/xx/skilldesc.txt", Line(DescFields("2", "ACTIVE", "n")));
  files.erase("locale/xx/skilltable.txt");
  EXPECT_FALSE(skills->LoadLocaleSkillData("locale/xx", true));
  AddFile("locale/xx/skilltable.txt", Line(TableFields("2", {{8, "sp"}})));
  EXPECT_TRUE(skills->LoadLocaleSkillData("locale/xx", true));
  EXPECT_EQ(Skill(2).strNeedSPFormula.str(), "sp");
}

TEST_F(SkillFile, EveryKeyIsRead) {
  AddFile("skill/frost.txt", kFullSkillFile);
  bool added = false;
  std::vector<std::string> log =
      LogOf([&] { ASSERT_TRUE(skills->RegisterSkill(61, "skill/frost.txt", &added)); });
  EXPECT_TRUE(added);
  EXPECT_EQ(log, (std::vector<std::string>{
                     "Strange Skill Attribute - CPythonSkill::RegisterSkill(dwSkillIndex=61, "
                     "c_szFileName=skill/frost.txt)",
                     "Strange Skill Need Weapon - CPythonSkill::RegisterSkill(dwSkillIndex=61, "
                     "c_szFileName=skill/frost.txt)"}));
  const SSkillData& skill = Skill(61);
  EXPECT_EQ(skill.dwSkillIndex, 61u);
  EXPECT_EQ(skill.byType, SSkillData::SKILL_TYPE_ACTIVE);
  EXPECT_EQ(skill.dwFlag, SSkillData::SKILL_ATTRIBUTE_NEED_TARGET | SSkillData::SKILL_ATTRIBUTE_ATTACK_SKILL);
  EXPECT_EQ(skill.dwNeedWeapon,
            SSkillData::SKILL_NEED_WEAPON_SWORD | SSkillData::SKILL_NEED_WEAPON_TWO_HANDED);
  EXPECT_EQ(skill.strName, "Frost Blade");
  EXPECT_EQ(skill.strDescription, "Cuts with frost");
  EXPECT_EQ(skill.strIconFileName, "d:/drel work/ui/skill/warrior/frost.sub");
  EXPECT_EQ(skill.strIconImageFileName, "d:/drel work/ui/skill/warrior/frost.sub");
  EXPECT_EQ(skill.ConditionDataVector, (std::vector<std::string>{"Needs a sword", "Level 5"}));
  ASSERT_EQ(skill.AffectDataVector.size(), 1u);
  EXPECT_EQ(skill.AffectDataVector[0].strAffectDescription, "Damage %.0f-%.0f");
  EXPECT_EQ(skill.AffectDataVector[0].strAffectMinFormula.str(), "lv*2");
  EXPECT_EQ(skill.AffectDataVector[0].strAffectMaxFormula.str(), "lv*3");
  const char* grades[3][2] = {{"Frost M", "frost_02"}, {"Frost G", "frost_03"}, {"Frost P", "frost_04"}};
  for (int g = 0; g < 3; ++g) {
    EXPECT_EQ(skill.GradeData[g].strName, grades[g][0]);
    EXPECT_EQ(skill.GradeData[g].strImageFileName,
              std::string("d:/drel work/ui/skill/warrior/") + grades[g][1] + ".sub");
  }
  EXPECT_EQ(skill.GradeData[3].strName, "");
  EXPECT_EQ(skill.strCoolTimeFormula.str(), "30-k*10");
  EXPECT_EQ(skill.strTargetCountFormula.str(), "3");
  EXPECT_EQ(skill.strMotionLoopCountFormula.str(), "2");
  EXPECT_EQ(skill.strNeedSPFormula.str(), "40+k*60");
  EXPECT_EQ(skill.strContinuationSPFormula.str(), "5");
  EXPECT_EQ(skill.strDurationFormula.str(), "");
  EXPECT_EQ(skill.dwTargetRange, 300u);
  EXPECT_EQ(skill.byMaxLevel, 40);
  EXPECT_EQ(skill.byLevelUpPoint, 2);
  EXPECT_EQ(skill.wMotionIndex, 12);
  EXPECT_EQ(skill.wMotionIndexForMe, 13);
  EXPECT_EQ(skill.byLevelLimit, 0);
  EXPECT_EQ(skill.dwNoMotion, 0u);
}

TEST_F(SkillFile, PlainKeysStandInForCodePageKeysExceptGradeData) {
  AddFile("skill/plain.txt",
          "type support\n"
          "name \"Plain\"\n"
          "description \"Plain text\"\n"
          "iconfilename heal.sub\n"
          "conditiondata a b\n"
          "affectdata d1 min1 max1 d2 min2\n"
          "gradedata \"G1\" g1.sub \"G2\" g2.sub \"G3\" g3.sub\n"
          "949name \"Other page\"\n");
  ASSERT_TRUE(skills->RegisterSkill(62, "skill/plain.txt"));
  const SSkillData& skill = Skill(62);
  EXPECT_EQ(skill.byType, SSkillData::SKILL_TYPE_SUPPORT);
  EXPECT_EQ(skill.strName, "Plain");
  EXPECT_EQ(skill.strDescription, "Plain text");
  EXPECT_EQ(skill.ConditionDataVector, (std::vector<std::string>{"a", "b"}));
  ASSERT_EQ(skill.AffectDataVector.size(), 1u);  // two tokens short of a second entry
  EXPECT_EQ(skill.AffectDataVector[0].strAffectMaxFormula.str(), "max1");
  for (int g = 0; g < 4; ++g) {
    EXPECT_EQ(skill.GradeData[g].strName, "") << g;
    EXPECT_EQ(skill.GradeData[g].strImageFileName, "") << g;
  }
  EXPECT_EQ(skill.byMaxLevel, 20);
  EXPECT_EQ(skill.byLevelUpPoint, 1);
}

TEST_F(SkillFile, ShortGradeDataIsReportedAndUsed) {
  AddFile("skill/grades.txt", "type active\nname n\niconfilename i.sub\n65001gradedata A a.sub B\n");
  std::vector<std::string> log = LogOf([&] { ASSERT_TRUE(skills->RegisterSkill(63, "skill/grades.txt")); });
  EXPECT_EQ(log, (std::vector<std::string>{"CPythonSkill::RegisterSkill(dwSkillIndex=63, "
                                           "c_szFileName=skill/grades.txt) - Strange Grade Data Count"}));
  EXPECT_EQ(Skill(63).GradeData[0].strName, "A");
  EXPECT_EQ(Skill(63).GradeData[0].strImageFileName, "d:/drel work/ui/a.sub");
  EXPECT_EQ(Skill(63).GradeData[1].strName, "");
}

TEST_F(SkillFile, RefusedFilesLeaveTheTableUnchanged) {
  struct SCase {
    const char* text;  // null: no such file
    std::string message;
  };
  const std::string who = "CPythonSkill::RegisterSkill(dwSkillIndex=64, c_szFileName=skill/bad.txt)";
  const SCase cases[] = {
      {nullptr, who + " - Failed to find file"},
      {"name n\niconfilename i\n", who + " - Failed to find key [type]"},
      {"type wizard\nname n\niconfilename i\n",
       "Strange Skill Type - CPythonSkill::RegisterSkill(dwSkillIndex=64, c_szFileName=skill/bad.txt)"},
      {"type ACTIVE\niconfilename i\n949name n\n", who + " - Failed to find [65001name]"},
      {"type ACTIVE\nname n\n", who + " - Failed to find [iconfilename]"},
  };
  for (const SCase& c : cases) {
    files.erase("skill/bad.txt");
    if (c.text) AddFile("skill/bad.txt", c.text);
    bool ok = true;
    std::vector<std::string> log = LogOf([&] { ok = skills->RegisterSkill(64, "skill/bad.txt"); });
    EXPECT_FALSE(ok) << c.message;
    EXPECT_EQ(log, (std::vector<std::string>{c.message}));
    EXPECT_TRUE(skills->GetSkillDataMap().empty());
  }
}

TEST_F(SkillFile, AnIndexTheTableHasStaysAsItWas) {
  ASSERT_TRUE(LoadDesc(Line(DescFields("61", "SUPPORT", "From the locale"))));
  AddFile("skill/frost.txt", kFullSkillFile);
  bool added = true;
  EXPECT_TRUE(skills->RegisterSkill(61, "skill/frost.txt", &added));
  EXPECT_FALSE(added);
  EXPECT_EQ(Skill(61).strName, "From the locale");
  EXPECT_EQ(Skill(61).byType, SSkillData::SKILL_TYPE_SUPPORT);
}

TEST(SkillText, SplitQuoted) {
  struct SCase {
    const char* text;
    const char* separators;
    std::vector<std::string> pieces;
  };
  const SCase cases[] = {
      {"A|B", "|", {"A", "B"}},
      {"|A||B|", "|", {"A", "B"}},
      {"A | B", "|", {"A ", " B"}},
      {"\"A|B\"|C", "|", {"A|B", "C"}},
      {"\"A\"B|C", "|", {"A", "B", "C"}},
      {"A|\"B", "|", {"A"}},
      {"\"\"|A", "|", {"A"}},
      {"", "|", {}},
      {"a b\tc", " \t", {"a", "b", "c"}},
  };
  for (const SCase& c : cases) {
    std::vector<std::string> pieces = {"stale"};
    SplitQuoted(c.text, c.separators, &pieces);
    EXPECT_EQ(pieces, c.pieces) << c.text;
  }
}

TEST(SkillText, ReplaceAll) {
  struct SCase {
    const char* text;
    const char* word;
    const char* replacement;
    const char* result;
  };
  const SCase cases[] = {
      {"atk+atk", "atk", "minatk", "minatk+minatk"},
      {"aaa", "aa", "b", "ba"},
      {"number(1,2)", "number", "min", "min(1,2)"},
      {"", "atk", "x", ""},
      {"abc", "", "x", "abc"},
  };
  for (const SCase& c : cases) EXPECT_EQ(ReplaceAll(c.text, c.word, c.replacement), c.result) << c.text;
}
