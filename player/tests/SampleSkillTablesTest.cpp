// The sample installation's skill tables and per-skill file, read as they stand in the repository.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "player/tests/SkillTestSupport.h"
#include "tests/TestPaths.h"

namespace {

class SampleSkillTables : public skilltest::SkillFixture {
 protected:
  void SetUp() override {
    for (const char* name : {"skilldesc.txt", "skilltable.txt", "skill/rallying_cry.txt"}) {
      std::ifstream in(std::string(QV_SAMPLE_LOCALE_DIR) + "/" + name, std::ios::binary);
      ASSERT_TRUE(in) << name;
      std::stringstream text;
      text << in.rdbuf();
      AddFile(std::string("locale/drel/") + name, text.str());
    }
  }
};

}  // namespace

TEST_F(SampleSkillTables, LoadWithoutAMessage) {
  std::vector<std::string> log = LogOf([&] {
    EXPECT_TRUE(skills->LoadLocaleSkillData("locale/drel", false));
    bool added = false;
    EXPECT_TRUE(skills->RegisterSkill(160, "locale/drel/skill/rallying_cry.txt", &added));
    EXPECT_TRUE(added);
  });
  EXPECT_TRUE(log.empty()) << log.front();
  EXPECT_EQ(skills->GetSkillDataMap().size(), 6u);

  const SSkillData& cut = Skill(1);
  EXPECT_EQ(cut.GradeData[2].strName, "Three-Way Cut G");
  EXPECT_EQ(cut.ConditionDataVector.size(), 3u);
  EXPECT_TRUE(cut.IsAttackSkill());
  EXPECT_TRUE(cut.CanUseWeaponType(3));
  EXPECT_FALSE(cut.CanUseWeaponType(2));
  EXPECT_EQ(cut.GradeData[3].wMotionIndex, 76);
  EXPECT_EQ(cut.AffectDataVector.size(), 3u);
  EXPECT_EQ(cut.byLevelLimit, 1);  // a limit of 1 does not take the table's
  EXPECT_EQ(cut.byMaxLevel, 40);
  EXPECT_EQ(cut.GetTargetRange(), 170u);
  status[1] = 10;
  status[12] = 20;
  EXPECT_EQ(cut.GetAffectDescription(0, 0.5f).value_or("none"), "Damage 108 - 132");
  EXPECT_EQ(cut.GetAffectDescription(1, 0.5f).value_or("none"), "Stun chance 10%");
  EXPECT_EQ(cut.GetSkillCoolTime(1.0f), 10u);
  EXPECT_EQ(cut.GetNeedSP(1.0f), 60);

  EXPECT_EQ(Skill(35).strIconImageFileName, "d:/drel work/ui/skill/common/support/healing_light.sub");
  EXPECT_TRUE(Skill(35).IsOnlyForAlliance());
  EXPECT_EQ(Skill(46).GetTargetCount(1.0f), 4);
  EXPECT_EQ(Skill(46).GetDuration(1.0f), 15u);
  EXPECT_EQ(Skill(130).dwNoMotion, 1u);
  EXPECT_EQ(Skill(130).GradeData[0].strImageFileName, "d:/drel work/ui/skill/common/support/riding_01.sub");
  EXPECT_EQ(Skill(152).GetContinuationSP(1.0f), 10u);

  const SSkillData& rally = Skill(160);
  EXPECT_EQ(rally.byType, SSkillData::SKILL_TYPE_GUILD);
  EXPECT_EQ(rally.strName, "Rallying Cry");
  EXPECT_EQ(rally.GradeData[1].strName, "Rallying Cry M");
  EXPECT_EQ(rally.wMotionIndexForMe, 36);
  EXPECT_EQ(rally.GetSkillCoolTime(0.5f), 450u);
}

// Every formula of the sample installation, as the loaders keep it (with and without the point formulas
// rebuilt), gives through its kept program what its text gives.
TEST_F(SampleSkillTables, LoadedFormulasGiveWhatTheirTextGives) {
  for (uint32_t point = 0; point < 256; ++point) status[point] = static_cast<int32_t>(point * 13) - 40;
  for (bool rebuild : {false, true}) {
    skills->ClearSkillTable();
    ASSERT_TRUE(skills->LoadLocaleSkillData("locale/drel", rebuild));
    ASSERT_TRUE(skills->RegisterSkill(160, "locale/drel/skill/rallying_cry.txt"));
    size_t formulas = 0;
    for (const auto& [index, record] : skills->GetSkillDataMap()) {
      std::vector<const CSkillFormula*> fields = {
          &record.strCoolTimeFormula, &record.strTargetCountFormula,    &record.strMotionLoopCountFormula,
          &record.strNeedSPFormula,   &record.strContinuationSPFormula, &record.strDurationFormula};
      for (const SSkillData::SAffectData& affect : record.AffectDataVector) {
        fields.push_back(&affect.strAffectMinFormula);
        fields.push_back(&affect.strAffectMaxFormula);
      }
      for (const SSkillData::SAffectDataNew& affect : record.AffectDataNewVector)
        fields.push_back(&affect.strAffectFormula);
      for (const CSkillFormula* formula : fields) {
        if (formula->empty()) continue;
        ExpectSameAsText(*formula, record.strName);
        ++formulas;
      }
    }
    EXPECT_GE(formulas, 25u);
  }
}
