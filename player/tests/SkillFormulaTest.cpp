#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "core/ExpressionEvaluator.h"
#include "core/tests/FormulaTable.h"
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

// Formulas with their value for a power in a variable set; status points 204 (attack rating) 250, 200
// and 201 (weapon minimum and maximum) 7 and 9, 1 (level) 30.
struct SValueCase {
  const char* formula;
  float power;
  int32_t set;
  float value;
};
const SValueCase kValueCases[] = {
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

// Formulas with what the queries answer for them.
struct SQueryCase {
  const char* formula;
  float power;
  uint32_t coolTime;
  int32_t targetCount;
  int32_t needSP;
};
const SQueryCase kQueryCases[] = {
    {"SkillPoint*2+k", 0.5f, 1, 1, 1},
    {"-2.7", 0.0f, 0xFFFFFFFEu, -2, -2},
    // Past the 32-bit range the low bits of a 64-bit truncation remain, except for the SP cost.
    {"3000*1000000", 0.0f, 3000000000u, -1294967296, INT32_MIN},
    {"", 1.0f, 0, 0, 0},
};

// Affect entries with the text shown for them at level 30.
struct SAffectCase {
  const char* description;
  const char* minimum;
  const char* maximum;
  const char* text;
};
const SAffectCase kAffectCases[] = {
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
  for (const SValueCase& c : kValueCases)
    EXPECT_FLOAT_EQ(Affect(c.formula, c.power, c.set), c.value) << c.formula << " set " << c.set;
}

TEST_F(SkillFormula, QueriesTruncateTowardZero) {
  for (const SQueryCase& c : kQueryCases) {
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
  for (const SAffectCase& c : kAffectCases) {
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
  skill.AffectDataNewVector = {{"Hits %.0f-%.0f", std::string("number(2, 8)+atk+k")}};
  std::string description;
  float minimum = -1, maximum = -1;
  ASSERT_TRUE(skill.GetNewAffectData(0, 1.0f, &description, &minimum, &maximum));
  EXPECT_EQ(description, "Hits %.0f-%.0f");
  EXPECT_FLOAT_EQ(minimum, 103.0f);
  EXPECT_FLOAT_EQ(maximum, 149.0f);
  EXPECT_FALSE(skill.GetNewAffectData(1, 1.0f, &description, &minimum, &maximum));
}

// Every formula of the tables above and of the evaluator's own table, the shapes the skill tables and
// their rebuilt point formulas take, and hostile or odd texts, through the program a formula field keeps
// and through the text.
TEST_F(SkillFormula, KeptProgramsGiveWhatTheTextGives) {
  for (uint32_t point = 0; point < 256; ++point) status[point] = static_cast<int32_t>(point * 37) - 500;
  status[204] = 12345;
  auto nested = [](int levels, const std::string& inner) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += "k+(";
    return text + inner + std::string(levels, ')');
  };
  std::string manyNames;  // more variables than a formula usually names
  for (const char* name :
       {"chain",   "HR",     "LV",           "Level",     "MaxHP",  "MaxSP",  "MinMWEP",
        "MaxMWEP", "MinWEP", "MaxWEP",       "MinATK",    "MaxATK", "ATKSPD", "AttackPower",
        "AtkMin",  "AtkMax", "DefencePower", "DEF",       "MWEP",   "ar",     "k",
        "lv",      "iq",     "JeungJiA",     "SkillPoint"})
    manyNames += std::string(manyNames.empty() ? "" : "+") + name;
  std::vector<std::string> formulas = {
      // Shapes of the skill tables.
      "(lv*2+str*3+k*80)*0.9", "(lv*2+str*3+k*80)*1.1", "20+k*40", "15-k*5", "min(10, 20)+minatk*(1+k)",
      "max(10, 20)+maxatk*(1+k)", "200+k*500+iq*4", "ar*10+MaxHP*0.05", "floor(30+k*120)", "abs(dex-con)*k+1",
      "number(2, 8)+atk+k", "number(10, 20)+atk", "max(10, 20)+maxatk* 3", "atk*(1.5+k)", "wep+mtk-ar",
      "irandom(lv, ar) + frandom(0, k)", "irand(k*10, 1)", "frand(atk, mtk)", "600-k*300", "10", "0", "3",
      "sp", "5+k", manyNames, manyNames + "+foo",
      // Errors: nothing to compile, a broken text, a NUL inside.
      "2+*3", "(", ")", " ", "\t", "#", "k k", "min(1)", std::string("1\0+2", 4), std::string("\0", 1),
      // Division by zero and arguments out of a function's domain.
      "k/0", "lv/(k-k)", "5%0", "mod(k, 0)", "sqrt(0-lv)", "ln(0)", "log(1, k)", "tan(0)*k", "cot(0)",
      // Results that are not finite or do not fit a float.
      "(0-8)^0.5", "10^400*k", "10^400-10^400", "99999999999999999999*k", "0-10^40", "ar^ar",
      // The evaluator's stack and nesting limits.
      nested(98, "1"), nested(99, "1"), nested(100, "lv"),
      std::string(255, '(') + "k" + std::string(255, ')'),
      std::string(256, '(') + "k" + std::string(256, ')'),
      // Unknown names, names of another case, prefixes of fixed names, built-in constants.
      "foo", "k+foo", "lv+foo+str", "foo+lv", "JeungJiX*2", "JeungJ+k", "Lv", "K", "skillpoint", "PI*k",
      "pi*k+e", "e^k", "wep", "atk+lv",
      // A stray ")" or "," ends the formula; what follows is never read.
      "k)+foo", "lv,foo", "2)+3",
      // Every operator with its second value from the stack, a constant and a variable, zero among them.
      "(k+1)*(lv+1)", "lv*3", "3*lv", "(k+1)+(lv+1)", "lv+0.5", "0.5+lv", "(k+1)-(lv+1)", "lv-0.5", "0.5-lv",
      "(k+1)/(lv+1)", "lv/4", "4/lv", "k/JeungJiA", "lv/0", "min(k+1, lv+1)", "min(lv, 3)", "min(3, lv)",
      "max(k+1, lv+1)", "max(lv, 3)", "max(3, lv)", "(k+1)^(lv+1)", "lv^2", "2^k", "mod(lv+1, k+1)",
      "mod(lv, 0)", "mod(7, JeungJiA)", "log(lv, 2)", "log(2, k)"};
  for (const SValueCase& c : kValueCases) formulas.push_back(c.formula);
  for (const SQueryCase& c : kQueryCases) formulas.push_back(c.formula);
  for (const SAffectCase& c : kAffectCases) {
    formulas.push_back(c.minimum);
    formulas.push_back(c.maximum);
  }
  for (const exprtest::FormulaCase& c : exprtest::kFormulas) formulas.push_back(c.text);
  for (const std::string& text : formulas) {
    ExpectSameAsText(CSkillFormula(text), "Odd");
    // Set as the skill table sets it: assigned, or built from a rebuilt text and an appended factor.
    CSkillFormula assigned;
    assigned = "7";
    assigned = text;
    ExpectSameAsText(assigned, "Odd");
    CSkillFormula appended(text);
    appended += "* 3";
    ExpectSameAsText(appended, "Odd");
  }
}

// The queries, the affect texts and the second-style affects of a record read the programs its formula
// fields keep, with the status of the moment.
TEST_F(SkillFormula, QueriesEvaluateWithTheStatusOfTheMoment) {
  skill.strCoolTimeFormula = "lv*10";
  skill.strNeedSPFormula = "lv+ar";
  skill.AffectDataVector = {{"%.0f-%.0f", std::string("lv"), std::string("lv*2")}};
  skill.AffectDataNewVector = {{"", std::string("number(1, 5)+atk")}};
  for (int32_t level : {3, 40}) {
    status[1] = level;
    status[204] = 250;
    status[29] = level * 100;
    status[30] = level * 200;
    EXPECT_EQ(skill.GetSkillCoolTime(0.0f), uint32_t(level * 10));
    EXPECT_EQ(skill.GetNeedSP(0.0f), level + 2);
    EXPECT_EQ(skill.GetAffectDescription(0, 0.0f), std::to_string(level) + "-" + std::to_string(level * 2));
    std::string description;
    float minimum = 0, maximum = 0;
    ASSERT_TRUE(skill.GetNewAffectData(0, 0.0f, &description, &minimum, &maximum));
    EXPECT_EQ(minimum, level * 100 + 1.0f);
    EXPECT_EQ(maximum, level * 200 + 5.0f);
  }
}

// The variable tables are filled once in a process, by the first skill table. A formula set before that
// reads its names as the text does, before and after: this runs in a process of its own.
int MismatchesAroundTheFirstSkillTable() {
  const char* const texts[] = {"lv+ar*k", "JeungJiA+k", "foo+k", "wep+1", "k*2"};
  const std::vector<CSkillFormula> formulas(std::begin(texts), std::end(texts));
  int mismatches = 0;
  auto compare = [&] {
    SSkillData record;
    for (const CSkillFormula& formula : formulas) {
      for (int32_t set = 0; set < 3; ++set) {
        CPoly evaluator;
        evaluator.SetExpression(formula.str());
        const float fromText = record.skillGetAffect(evaluator, 0.5f, set);
        const float kept = formula.Evaluate(record.strName, 0.5f, set, CPoly::RANDOM_MODE_RANDOM);
        if (std::bit_cast<uint32_t>(kept) != std::bit_cast<uint32_t>(fromText)) ++mismatches;
      }
    }
  };
  compare();
  CPythonSkill skills([](uint32_t point) { return static_cast<int32_t>(point) + 3; });
  compare();
  return mismatches;
}

TEST(SkillFormulaBeforeTheTables, ReadsItsNamesAsTheTextDoes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(MismatchesAroundTheFirstSkillTable()), ::testing::ExitedWithCode(0), "");
}
