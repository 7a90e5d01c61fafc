#include <gtest/gtest.h>

#include "core/ExpressionEvaluator.h"
#include "player/tests/SkillTestSupport.h"

namespace {

class SkillFormula : public skilltest::SkillFixture {
 protected:
  float Affect(const std::string& formula, float power, int32_t set) {
    CPoly evaluator;
    evaluator.SetExpression(formula);
    return skill.skillGetAffect(evaluator, power, set);
  }
  // A skill with one affect entry.
  const SSkillData& WithAffect(const std::string& description, const std::string& minimum,
                               const std::string& maximum) {
    skill.AffectDataVector = {{description, minimum, maximum}};
    return skill;
  }

  SSkillData skill;
};

}  // namespace

TEST_F(SkillFormula, EveryNamedVariableReadsItsStatusPoint) {
  struct SCase {
    int32_t set;
    std::vector<std::pair<const char*, uint32_t>> names;
  };
  const SCase cases[] = {
      {0,
       {{"chain", 0},   {"HR", 204},          {"LV", 1},        {"Level", 1},        {"MaxHP", 6},
        {"MaxSP", 8},   {"MinMWEP", 200},     {"MaxMWEP", 201}, {"MinWEP", 200},     {"MaxWEP", 201},
        {"MinATK", 29}, {"MaxATK", 30},       {"ATKSPD", 17},   {"AttackPower", 29}, {"AtkMin", 29},
        {"AtkMax", 30}, {"DefencePower", 20}, {"DEF", 20},      {"MWEP", 22},        {"MagicAttackPower", 22},
        {"INT", 15},    {"STR", 12},          {"DEX", 14},      {"CON", 13},         {"minatk", 29},
        {"maxatk", 30}, {"minmtk", 200},      {"maxmtk", 201},  {"maxhp", 6},        {"maxsp", 8},
        {"odef", 20},   {"minwep", 200},      {"maxwep", 201},  {"minmwep", 202},    {"maxmwep", 203},
        {"lv", 1},      {"iq", 15},           {"str", 12},      {"dex", 14},         {"con", 13}}},
      {1,
       {{"atk", 29},
        {"mtk", 200},
        {"wep", 200},
        {"lv", 1},
        {"iq", 15},
        {"str", 12},
        {"dex", 14},
        {"con", 13}}},
      {2,
       {{"atk", 30},
        {"mtk", 201},
        {"wep", 201},
        {"lv", 1},
        {"iq", 15},
        {"str", 12},
        {"dex", 14},
        {"con", 13}}},
  };
  for (uint32_t point = 0; point < 255; ++point) status[point] = 1000 + static_cast<int32_t>(point);
  for (const SCase& c : cases) {
    for (const auto& [name, point] : c.names) {
      int32_t value = -1;
      EXPECT_TRUE(GetFormulaVariableValue(name, &value, c.set)) << name;
      EXPECT_EQ(value, 1000 + static_cast<int32_t>(point)) << name << " in set " << c.set;
      EXPECT_FLOAT_EQ(Affect(name, 0.0f, c.set), 1000.0f + point) << name << " in set " << c.set;
    }
  }
  // "ar" is kept in hundredths in every set.
  for (int32_t set = 0; set < 3; ++set) EXPECT_FLOAT_EQ(Affect("ar", 0.0f, set), 12.04f) << set;
}

TEST_F(SkillFormula, Values) {
  status[204] = 250;
  status[200] = 7;
  status[201] = 9;
  status[1] = 30;
  struct SCase {
    const char* formula;
    float power;
    int32_t set;
    float value;
  };
  const SCase cases[] = {
      {"SkillPoint*2+k", 0.5f, 0, 1.5f},
      {"ar*10", 0.0f, 0, 25.0f},
      {"HR*10", 0.0f, 0, 2500.0f},
      {"JeungJiBonus+5", 0.0f, 0, 5.0f},
      {"JeungJiBonus+5", 0.0f, 1, 5.0f},
      {"JeungJiBonus+5", 0.0f, 2, 5.0f},
      {"JeungJ+5", 0.0f, 0, 0.0f},
      {"foo+5", 0.0f, 0, 0.0f},
      {"wep", 0.0f, 1, 7.0f},
      {"wep", 0.0f, 2, 9.0f},
      {"wep", 0.0f, 0, 0.0f},
      {"Lv+1", 0.0f, 0, 0.0f},  // names keep their case
      {"lv+1", 0.0f, 3, 0.0f},  // no such variable set
      {"7", 0.0f, 5, 7.0f},     // a formula without variables needs no set
      {"", 1.0f, 0, 0.0f},
      {"min(10, 20)+lv", 0.0f, 0, 40.0f},
      {"max(10, 20)+k", 2.0f, 0, 22.0f},
  };
  for (const SCase& c : cases)
    EXPECT_FLOAT_EQ(Affect(c.formula, c.power, c.set), c.value) << c.formula << " set " << c.set;
}

TEST_F(SkillFormula, QueriesTruncateTowardZero) {
  struct SCase {
    const char* formula;
    float power;
    uint32_t coolTime;
    int32_t targetCount;
    int32_t needSP;
  };
  const SCase cases[] = {
      {"SkillPoint*2+k", 0.5f, 1, 1, 1},
      {"-2.7", 0.0f, 0xFFFFFFFEu, -2, -2},
      // Past the 32-bit range the low bits of a 64-bit truncation remain, except for the SP cost.
      {"3000*1000000", 0.0f, 3000000000u, -1294967296, INT32_MIN},
      {"", 1.0f, 0, 0, 0},
  };
  for (const SCase& c : cases) {
    skill.strCoolTimeFormula = skill.strTargetCountFormula = skill.strNeedSPFormula = c.formula;
    skill.strMotionLoopCountFormula = skill.strContinuationSPFormula = skill.strDurationFormula = c.formula;
    EXPECT_EQ(skill.GetSkillCoolTime(c.power), c.coolTime) << c.formula;
    EXPECT_EQ(skill.GetMotionLoopCount(c.power), c.coolTime) << c.formula;
    EXPECT_EQ(skill.GetContinuationSP(c.power), c.coolTime) << c.formula;
    EXPECT_EQ(skill.GetDuration(c.power), c.coolTime) << c.formula;
    EXPECT_EQ(skill.GetTargetCount(c.power), c.targetCount) << c.formula;
    EXPECT_EQ(skill.GetNeedSP(c.power), c.needSP) << c.formula;
  }
}

TEST_F(SkillFormula, ASyntaxErrorIsLoggedOnEveryEvaluation) {
  skill.strName = "Broken";
  skill.strCoolTimeFormula = "2+*3";
  skill.strDurationFormula = "";
  uint32_t coolTime = 1;
  std::vector<std::string> log = LogOf([&] {
    coolTime = skill.GetSkillCoolTime(1.0f) + skill.GetSkillCoolTime(1.0f);
    EXPECT_EQ(skill.GetDuration(1.0f), 0u);  // empty: nothing compiled, nothing logged
  });
  EXPECT_EQ(coolTime, 0u);
  EXPECT_EQ(log, (std::vector<std::string>{"skillGetAffect - Strange Formula [Broken]",
                                           "skillGetAffect - Strange Formula [Broken]"}));
}

TEST_F(SkillFormula, AffectDescriptions) {
  status[1] = 30;
  struct SCase {
    const char* description;
    const char* minimum;
    const char* maximum;
    const char* text;
  };
  const SCase cases[] = {
      // Absolute values, rounded down when the text shows whole numbers.
      {"Damage %.0f - %.0f", "-12.7", "30.2", "Damage 12 - 30"},
      {"Lasts %.0f s", "lv+0.9", "", "Lasts 30 s"},
      // No rounding without a whole-number conversion; the second value may go unused.
      {"Heals %.1f", "1.5", "2.5", "Heals 1.5"},
      {"%f|%e|%g|%5.2f|%-6.1f|", "1.5", "2.5", "1.500000|2.500000e+00|%g|%5.2f|%-6.1f|"},
      {"%+.0f/%08.3f", "1.5", "-2.25", "+2/0002.250"},
      // An empty maximum formula is 0.
      {"%.0f-%.0f", "5", "", "5-0"},
      // Conversions of other kinds stay as written, and so do floating ones past the second.
      {"%s %d %n %x %.0f %p %.0f %.0f %*d %", "1.9", "2.9", "%s %d %n %x 1 %p 2 %.0f %*d %"},
      {"100%% of %.0f%%", "7", "", "100% of 7%"},
      {"%ld %lf %Lf", "1", "2", "%ld 1.000000 2.000000"},
      // The shown text ends at 64 characters.
      {"0123456789012345678901234567890123456789012345678901234567890123456789 %.0f", "1", "2",
       "0123456789012345678901234567890123456789012345678901234567890123"},
      {"", "1", "2", ""},
  };
  for (const SCase& c : cases) {
    std::optional<std::string> text =
        WithAffect(c.description, c.minimum, c.maximum).GetAffectDescription(0, 0.0f);
    ASSERT_TRUE(text.has_value()) << c.description;
    EXPECT_EQ(*text, c.text) << c.description;
  }
  EXPECT_FALSE(skill.GetAffectDescription(1, 0.0f).has_value());
  EXPECT_FALSE(SSkillData().GetAffectDescription(0, 0.0f).has_value());
}

TEST_F(SkillFormula, RightToLeftDescriptionsTakeTheRoundedNumbersInPlace) {
  SetActiveCodePage(1256);
  struct SCase {
    const char* description;
    const char* minimum;
    const char* maximum;
    const char* text;
  };
  const SCase cases[] = {
      {"%.0f to %.0f %d %s", "-12.7", "30.2", "12 to 30 %d %s"},
      {"%.0f only", "4.5", "8", "4 only"},
      {"%.1f none", "4.5", "8", "%.1f none"},
      {"%.0f %.0f %.0f 0123456789012345678901234567890123456789012345678901234567890123456789", "1", "2",
       "1 2 %.0f 0123456789012345678901234567890123456789012345678901234567890123456789"},
  };
  for (const SCase& c : cases) {
    std::optional<std::string> text =
        WithAffect(c.description, c.minimum, c.maximum).GetAffectDescription(0, 0.0f);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, c.text) << c.description;
  }
}

TEST_F(SkillFormula, SecondStyleAffectsUseTheEndsOfTheirRanges) {
  status[29] = 100;
  status[30] = 140;
  skill.AffectDataNewVector = {{"Hits %.0f-%.0f", "number(2, 8)+atk+k"}};
  std::string description;
  float minimum = -1, maximum = -1;
  ASSERT_TRUE(skill.GetNewAffectData(0, 1.0f, &description, &minimum, &maximum));
  EXPECT_EQ(description, "Hits %.0f-%.0f");
  EXPECT_FLOAT_EQ(minimum, 103.0f);
  EXPECT_FLOAT_EQ(maximum, 149.0f);
  EXPECT_FALSE(skill.GetNewAffectData(1, 1.0f, &description, &minimum, &maximum));
}
