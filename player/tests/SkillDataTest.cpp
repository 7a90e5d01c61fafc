#include <gtest/gtest.h>
#include <locale.h>
#include <wctype.h>

#include "player/tests/SkillTestSupport.h"

using skilltest::DescFields;
using skilltest::Line;

namespace {

class SkillData : public skilltest::SkillFixture {};

using Query = bool (SSkillData::*)() const;

}  // namespace

TEST_F(SkillData, AttributeWordsSetTheirBitAndAnswerTheirQuery) {
  struct SCase {
    const char* word;
    uint32_t bit;
    Query query;
  };
  const SCase cases[] = {
      {"NEED_TARGET", 0x1, &SSkillData::IsNeedTarget},
      {"TOGGLE", 0x2, &SSkillData::IsToggleSkill},
      {"WEAPON_LIMITATION", 0x4, nullptr},
      {"MELEE_ATTACK", 0x8, nullptr},
      {"USE_HP", 0x10, &SSkillData::IsUseHPSkill},
      {"CAN_CHANGE_DIRECTION", 0x20, &SSkillData::CanChangeDirection},
      {"STANDING_SKILL", 0x40, &SSkillData::IsStandingSkill},
      {"ONLY_FOR_ALLIANCE", 0x80, &SSkillData::IsOnlyForAlliance},
      {"CAN_USE_FOR_ME", 0x100, &SSkillData::CanUseForMe},
      {"NEED_CORPSE", 0x200, &SSkillData::IsNeedCorpse},
      {"FAN_RANGE", 0x400, &SSkillData::IsFanRange},
      {"CAN_USE_IF_NOT_ENOUGH", 0x800, &SSkillData::CanUseIfNotEnough},
      {"NEED_EMPTY_BOTTLE", 0x1000, &SSkillData::IsNeedEmptyBottle},
      {"NEED_POISON_BOTTLE", 0x2000, &SSkillData::IsNeedPoisonBottle},
      {"ATTACK_SKILL", 0x4000, &SSkillData::IsAttackSkill},
      {"TIME_INCREASE_SKILL", 0x8000, nullptr},
      {"CHARGE_ATTACK", 0x10000, &SSkillData::IsChargeSkill},
      {"PASSIVE", 0x20000, nullptr},
      {"CANNOT_LEVEL_UP", 0x40000, nullptr},
      {"ONLY_FOR_GUILD_WAR", 0x80000, &SSkillData::IsOnlyForGuildWar},
      {"MOVING_SKILL", 0x100000, &SSkillData::IsMovingSkill},
      {"HORSE_SKILL", 0x200000, &SSkillData::IsHorseSkill},
      {"CIRCLE_RANGE", 0x400000, &SSkillData::IsCircleRange},
      {"SEARCH_TARGET", 0x800000, &SSkillData::IsSearchTarget},
  };
  std::string desc;
  uint32_t index = 1;
  for (const SCase& c : cases)
    desc += Line(DescFields(std::to_string(index++), "ACTIVE", c.word, 13, {{10, c.word}}));
  // Words are matched exactly: another case is no word.
  desc += Line(DescFields("100", "ACTIVE", "lower", 13, {{10, "need_target"}}));
  std::vector<std::string> log;
  log = LogOf([&] { ASSERT_TRUE(LoadDesc(desc)); });

  index = 1;
  for (const SCase& c : cases) {
    const SSkillData& skill = Skill(index++);
    EXPECT_EQ(skill.dwFlag, c.bit) << c.word;
    for (const SCase& other : cases) {
      if (other.query) {
        EXPECT_EQ((skill.*other.query)(), other.query == c.query) << c.word << " asked " << other.word;
      }
    }
    EXPECT_EQ(skill.CanUseSkill(), c.bit != 0x20000) << c.word;
  }
  EXPECT_EQ(Skill(100).dwFlag, 0u);
  EXPECT_EQ(log,
            (std::vector<std::string>{
                "CPythonSkill::RegisterSkillDesc(dwSkillIndex=100) - Strange Skill Attribute(need_target)"}));
}

TEST_F(SkillData, WeaponWordsAndTypeWords) {
  struct SWeapon {
    const char* word;
    uint32_t bits;
  };
  const SWeapon weapons[] = {
      {"SWORD", 0x1},        {"DAGGER", 0x2}, {"BOW", 0x4},          {"TWO_HANDED", 0x8},
      {"DOUBLE_SWORD", 0x2}, {"BELL", 0x10},  {"FAN", 0x20},         {"ARROW", 0x40},
      {"MOUNT_SPEAR", 0x80}, {"CLAW", 0x100}, {"EMPTY_HAND", 0x800},
  };
  struct SType {
    const char* word;
    uint8_t type;
  };
  // Type words are lower-cased (as UTF-8) before the look-up.
  const SType types[] = {{"none", 0},    {"Active", 1},   {"SUPPORT", 2}, {"guild", 3},  {"HORSE", 4},
                         {"WARRIOR", 1}, {"assassin", 1}, {"Sura", 1},    {"SHAMAN", 1}, {"passive", 1}};
  std::string desc;
  uint32_t index = 1;
  for (const SWeapon& w : weapons)
    desc += Line(DescFields(std::to_string(index++), "ACTIVE", w.word, 13, {{11, w.word}}));
  index = 50;
  for (const SType& t : types) desc += Line(DescFields(std::to_string(index++), t.word, t.word));
  ASSERT_TRUE(LoadDesc(desc));
  index = 1;
  for (const SWeapon& w : weapons) EXPECT_EQ(Skill(index++).dwNeedWeapon, w.bits) << w.word;
  index = 50;
  for (const SType& t : types) EXPECT_EQ(Skill(index++).GetSkillType(), t.type) << t.word;
}

TEST_F(SkillData, ALineWithAStrangeTypeLeavesAFreshRecord) {
  std::vector<std::string> log = LogOf([&] {
    ASSERT_TRUE(LoadDesc(Line(DescFields("7", "WIZARD", "Spark", 13, {{10, "TOGGLE"}}))));
  });
  EXPECT_EQ(log, (std::vector<std::string>{
                     "CPythonSkill::RegisterSkillDesc(dwSkillIndex=7, strType=wizard).STRANGE_SKILL_TYPE"}));
  const SSkillData& skill = Skill(7);
  EXPECT_EQ(skill.dwSkillIndex, 7u);
  EXPECT_EQ(skill.GetSkillType(), 1);
  EXPECT_EQ(skill.GetMaxLevel(), 20);
  EXPECT_EQ(skill.GetLevelUpPoint(), 1);
  EXPECT_EQ(skill.GetLevelLimit(), 0);
  EXPECT_EQ(skill.GetTargetRange(), 0u);
  EXPECT_EQ(skill.dwFlag, 0u);
  EXPECT_EQ(skill.GetName(), "");
  EXPECT_EQ(skill.strIconImageFileName, "");
  EXPECT_EQ(skill.GradeData[0].strImageFileName, "");
}

TEST_F(SkillData, MotionIndexByGradeFollowsTheUpgradeSwitch) {
  SSkillData skill;
  skill.wMotionIndex = 100;
  for (int g = 0; g < SSkillData::GRADE_COUNT; ++g)
    skill.GradeData[g].wMotionIndex = static_cast<uint16_t>(200 + g);
  struct SCase {
    int32_t switchValue;
    int32_t grade;
    uint16_t motion;
  };
  const SCase cases[] = {
      {0, -1, 100}, {0, 0, 100}, {0, 3, 100},  {1, -1, 100}, {1, 0, 200},
      {1, 3, 203},  {1, 4, 100}, {1, -2, 100}, {7, 2, 202},
  };
  for (const SCase& c : cases) {
    g_bSkillEffectUpgradeEnable = c.switchValue;
    EXPECT_EQ(skill.GetMotionIndex(c.grade), c.motion) << "switch " << c.switchValue << " grade " << c.grade;
  }
}

TEST_F(SkillData, TargetRangeAndWeaponChecks) {
  SSkillData skill;
  skill.dwTargetRange = 500;
  EXPECT_EQ(skill.GetTargetRange(), 500u);
  skill.dwFlag = SSkillData::SKILL_ATTRIBUTE_CHARGE_ATTACK;
  EXPECT_EQ(skill.GetTargetRange(), 170u);
  skill.dwFlag = SSkillData::SKILL_ATTRIBUTE_MELEE_ATTACK;
  EXPECT_EQ(skill.GetTargetRange(), 170u);

  // Without the weapon limitation every weapon goes, whatever the weapon bits say.
  skill.dwFlag = 0;
  skill.dwNeedWeapon = SSkillData::SKILL_NEED_WEAPON_BOW;
  for (uint32_t position = 0; position < 40; ++position)
    EXPECT_TRUE(skill.CanUseWeaponType(position)) << position;
  EXPECT_FALSE(skill.IsNeedBow());

  skill.dwFlag = SSkillData::SKILL_ATTRIBUTE_WEAPON_LIMITATION;
  EXPECT_TRUE(skill.IsNeedBow());
  EXPECT_TRUE(skill.CanUseWeaponType(2));
  EXPECT_TRUE(skill.CanUseWeaponType(34));  // positions wrap at 32
  EXPECT_FALSE(skill.CanUseWeaponType(0));
  EXPECT_FALSE(skill.CanUseWeaponType(11));
}

TEST_F(SkillData, LookupByIndexAndByName) {
  ASSERT_TRUE(LoadDesc(Line(DescFields("9", "ACTIVE", "Twin")) + Line(DescFields("4", "ACTIVE", "Twin")) +
                       Line(DescFields("5", "ACTIVE", "Twins"))));
  SSkillData* data = nullptr;
  ASSERT_TRUE(skills->GetSkillDataByName("Twin", &data));
  EXPECT_EQ(data->dwSkillIndex, 4u);
  EXPECT_FALSE(skills->GetSkillDataByName("twin", &data));
  EXPECT_FALSE(skills->GetSkillDataByName("Twi", &data));
  EXPECT_FALSE(skills->GetSkillData(6, &data));
  ASSERT_TRUE(skills->GetSkillData(5, &data));
  EXPECT_EQ(data->strName, "Twins");
}

TEST_F(SkillData, PlayerCallbacksAndTheirAbsence) {
  status[204] = 250;
  EXPECT_EQ(skills->GetPlayerStatus(204), 250);
  EXPECT_FALSE(skills->GetSkillProgress(3).has_value());

  skills.reset();
  CPythonSkill withProgress({}, [](uint32_t index) -> std::optional<quorvan::player::SkillProgress> {
    if (index != 3) return std::nullopt;
    return quorvan::player::SkillProgress{2, 17};
  });
  EXPECT_EQ(withProgress.GetPlayerStatus(204), 0);
  ASSERT_TRUE(withProgress.GetSkillProgress(3).has_value());
  EXPECT_EQ(withProgress.GetSkillProgress(3)->grade, 2);
  EXPECT_EQ(withProgress.GetSkillProgress(3)->level, 17);
  EXPECT_FALSE(withProgress.GetSkillProgress(4).has_value());
}

TEST(SkillText, ToLowerUtf8) {
  struct SCase {
    std::string text;
    std::string lower;
  };
  const SCase cases[] = {
      {"", ""},
      {"Fire BALL 12", "fire ball 12"},
      {"\xC3\x80"
       "B",
       "\xC3\xA0"
       "b"},                                                     // À B
      {"\xC3\x84TZENDE", "\xC3\xA4tzende"},                      // Ä
      {"\xD0\x9C\xD0\x95\xD0\xA7", "\xD0\xBC\xD0\xB5\xD1\x87"},  // МЕЧ
      {"\xEA\xB2\x80", "\xEA\xB2\x80"},                          // a syllable without case
      {std::string("\xC0\x42", 2), std::string("\xE0\x62", 2)},  // not UTF-8: folded byte by byte
      {"\xD7", "\xD7"},
      {"\x97\x80\x9E\x9F\xDE\xDF", "\x97\xA0\xBE\x9F\xFE\xDF"},
      {"\xED\xA0\x80"
       "A",
       "\xED\xA0\xA0"
       "a"},  // an encoded surrogate is no UTF-8
  };
  for (const SCase& c : cases) EXPECT_EQ(ToLowerUtf8(c.text), c.lower) << c.text;
}

// Every character's lower case is the one the invariant (C.UTF-8) tables give, the scripts answered
// without them included.
TEST(SkillText, ToLowerUtf8AgreesWithTheInvariantTablesForEveryCharacter) {
  const locale_t invariant = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  ASSERT_NE(invariant, static_cast<locale_t>(nullptr));
  auto encode = [](char32_t c, std::string& out) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out += {static_cast<char>(0xC0 | c >> 6), static_cast<char>(0x80 | (c & 0x3F))};
    } else if (c < 0x10000) {
      out += {static_cast<char>(0xE0 | c >> 12), static_cast<char>(0x80 | (c >> 6 & 0x3F)),
              static_cast<char>(0x80 | (c & 0x3F))};
    } else {
      out += {static_cast<char>(0xF0 | c >> 18), static_cast<char>(0x80 | (c >> 12 & 0x3F)),
              static_cast<char>(0x80 | (c >> 6 & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
    }
  };
  std::string text, expected;
  for (char32_t c = 1; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    encode(c, text);
    char32_t lower = static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), invariant));
    if (lower > 0x10FFFF || (lower >= 0xD800 && lower <= 0xDFFF)) lower = c;
    encode(lower, expected);
  }
  freelocale(invariant);
  EXPECT_TRUE(ToLowerUtf8(text) == expected);
}

TEST(SkillText, ContainsNoCase) {
  struct SCase {
    const char* haystack;
    const char* needle;
    bool contained;
  };
  const SCase cases[] = {
      {"", "", false},       {"", "a", false},     {"Abc", "", true},           {"xABCx", "abc", true},
      {"Abc", "ABC", false}, {"ab", "abc", false}, {"Sword Aura", "d a", true},
  };
  for (const SCase& c : cases)
    EXPECT_EQ(ContainsNoCase(c.haystack, c.needle), c.contained) << c.haystack << " / " << c.needle;
}

TEST_F(SkillData, SearchByTextInIndexOrder) {
  ASSERT_TRUE(LoadDesc(Line(DescFields("9", "ACTIVE", "abc")) + Line(DescFields("5", "ACTIVE", "xabcx")) +
                       Line(DescFields("7", "ACTIVE", "Abc")) + Line(DescFields("3", "ACTIVE", "other"))));
  std::vector<int32_t> found;
  skills->SearchSkillsByText("ABC", &found, 2);
  EXPECT_EQ(found, (std::vector<int32_t>{5, 7}));
  skills->SearchSkillsByText("ABC", &found, 3);
  EXPECT_EQ(found, (std::vector<int32_t>{5, 7, 9}));

  // Nothing to do: no list, no text, no room.
  skills->SearchSkillsByText("ABC", nullptr, 3);
  std::vector<int32_t> none;
  skills->SearchSkillsByText("", &none, 3);
  skills->SearchSkillsByText("abc", &none, 0);
  EXPECT_TRUE(none.empty());
  // A full list stops at the first match.
  std::vector<int32_t> full = {1, 2};
  skills->SearchSkillsByText("abc", &full, 2);
  EXPECT_EQ(full, (std::vector<int32_t>{1, 2, 5}));
}

TEST_F(SkillData, SearchLooksAtDescriptionsAndGradeNamesInAnyCase) {
  ASSERT_TRUE(LoadDesc(Line(DescFields("1", "ACTIVE", "\xC3\x84tzende Klinge")) +
                       Line(DescFields("2", "ACTIVE", "Plain", 13, {{5, "Burns \xC3\x96L and ice"}})) +
                       Line(DescFields("3", "ACTIVE", "Plain", 13, {{4, "Grand \xD0\x9C\xD0\x95\xD0\xA7"}})) +
                       Line(DescFields("4", "ACTIVE", "Plain"))));
  struct SCase {
    const char* text;
    std::vector<int32_t> found;
  };
  const SCase cases[] = {
      {"\xC3\xA4TZ", {1}},                // äTZ
      {"\xC3\x84TZENDE KLINGE", {1}},     // ÄTZENDE KLINGE
      {"\xC3\xB6l AND", {2}},             // öl AND
      {"\xD0\xBC\xD0\xB5\xD1\x87", {3}},  // меч
      {"plain", {2, 3, 4}},
      {"nothing", {}},
  };
  for (const SCase& c : cases) {
    std::vector<int32_t> found;
    skills->SearchSkillsByText(c.text, &found, 10);
    EXPECT_EQ(found, c.found) << c.text;
  }
}
