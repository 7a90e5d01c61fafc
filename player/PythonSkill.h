#pragma once
// The skill table: one record per skill index with its type, names, descriptions, flags, weapon
// restrictions, motions, level limits, icons and the formulas of its numbers. Filled from the locale's
// "SkillDesc.txt" and "SkillTable.txt" and from per-skill description files the scripts register;
// formulas are evaluated against the main character's status through two callbacks into the player.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Singleton.h"
#include "player/PythonSkillFormula.h"

class CPoly;

namespace quorvan::player {

// The main character's standing in one skill: its slot's grade (0 normal, 1 master, 2 grand master,
// 3 perfect master) and level within that grade.
struct SkillProgress {
  int32_t grade = 0;
  int32_t level = 0;
};

}  // namespace quorvan::player

// Set by the application module's "SetSkillEffectUpgradeEnable": graded motions are played only when
// non-zero.
extern int32_t g_bSkillEffectUpgradeEnable;

struct SSkillData {
  enum ESkillType : uint8_t {
    SKILL_TYPE_NONE = 0,
    SKILL_TYPE_ACTIVE = 1,
    SKILL_TYPE_SUPPORT = 2,
    SKILL_TYPE_GUILD = 3,
    SKILL_TYPE_HORSE = 4,
  };

  // Attribute bits of dwFlag.
  enum ESkillAttribute : uint32_t {
    SKILL_ATTRIBUTE_NEED_TARGET = 1u << 0,
    SKILL_ATTRIBUTE_TOGGLE = 1u << 1,
    SKILL_ATTRIBUTE_WEAPON_LIMITATION = 1u << 2,
    SKILL_ATTRIBUTE_MELEE_ATTACK = 1u << 3,
    SKILL_ATTRIBUTE_USE_HP = 1u << 4,
    SKILL_ATTRIBUTE_CAN_CHANGE_DIRECTION = 1u << 5,
    SKILL_ATTRIBUTE_STANDING_SKILL = 1u << 6,
    SKILL_ATTRIBUTE_ONLY_FOR_ALLIANCE = 1u << 7,
    SKILL_ATTRIBUTE_CAN_USE_FOR_ME = 1u << 8,
    SKILL_ATTRIBUTE_NEED_CORPSE = 1u << 9,
    SKILL_ATTRIBUTE_FAN_RANGE = 1u << 10,
    SKILL_ATTRIBUTE_CAN_USE_IF_NOT_ENOUGH = 1u << 11,
    SKILL_ATTRIBUTE_NEED_EMPTY_BOTTLE = 1u << 12,
    SKILL_ATTRIBUTE_NEED_POISON_BOTTLE = 1u << 13,
    SKILL_ATTRIBUTE_ATTACK_SKILL = 1u << 14,
    SKILL_ATTRIBUTE_TIME_INCREASE_SKILL = 1u << 15,
    SKILL_ATTRIBUTE_CHARGE_ATTACK = 1u << 16,
    SKILL_ATTRIBUTE_PASSIVE = 1u << 17,
    SKILL_ATTRIBUTE_CANNOT_LEVEL_UP = 1u << 18,
    SKILL_ATTRIBUTE_ONLY_FOR_GUILD_WAR = 1u << 19,
    SKILL_ATTRIBUTE_MOVING_SKILL = 1u << 20,
    SKILL_ATTRIBUTE_HORSE_SKILL = 1u << 21,
    SKILL_ATTRIBUTE_CIRCLE_RANGE = 1u << 22,
    SKILL_ATTRIBUTE_SEARCH_TARGET = 1u << 23,
  };

  // Weapon bits of dwNeedWeapon: bit n is weapon sub-type n, bit 11 no weapon at all.
  enum ESkillNeedWeapon : uint32_t {
    SKILL_NEED_WEAPON_SWORD = 1u << 0,
    SKILL_NEED_WEAPON_DAGGER = 1u << 1,
    SKILL_NEED_WEAPON_BOW = 1u << 2,
    SKILL_NEED_WEAPON_TWO_HANDED = 1u << 3,
    SKILL_NEED_WEAPON_BELL = 1u << 4,
    SKILL_NEED_WEAPON_FAN = 1u << 5,
    SKILL_NEED_WEAPON_ARROW = 1u << 6,
    SKILL_NEED_WEAPON_MOUNT_SPEAR = 1u << 7,
    SKILL_NEED_WEAPON_CLAW = 1u << 8,
    SKILL_NEED_WEAPON_EMPTY_HAND = 1u << 11,
  };

  enum { GRADE_COUNT = 4, MELEE_TARGET_RANGE = 170 };

  // Formula variable sets of skillGetAffect.
  enum EVariableSet : int32_t {
    VARIABLE_SET_GENERAL = 0,
    VARIABLE_SET_MINIMUM = 1,
    VARIABLE_SET_MAXIMUM = 2
  };

  struct SAffectData {
    std::string strAffectDescription;  // a text with up to two floating-point conversions
    CSkillFormula strAffectMinFormula;
    CSkillFormula strAffectMaxFormula;
  };
  struct SAffectDataNew {
    std::string strAffectDescription;
    CSkillFormula strAffectFormula;
  };
  struct SRequireStat {
    uint8_t byPoint = 0;
    uint8_t byLevel = 0;
  };
  struct SGradeData {
    std::string strName;
    std::string strImageFileName;
    uint16_t wMotionIndex = 0;
  };

  uint8_t byType = SKILL_TYPE_ACTIVE;
  uint32_t dwSkillIndex = 0;
  uint8_t byMaxLevel = 20;
  uint8_t byLevelUpPoint = 1;
  uint8_t byLevelLimit = 0;
  uint32_t dwNoMotion = 0;
  std::string strName;
  std::string strIconFileName;
  std::string strDescription;
  std::vector<std::string> ConditionDataVector;
  std::vector<SAffectData> AffectDataVector;
  std::vector<SAffectDataNew> AffectDataNewVector;
  std::vector<SRequireStat> RequireStatDataVector;
  CSkillFormula strCoolTimeFormula;
  CSkillFormula strTargetCountFormula;
  CSkillFormula strMotionLoopCountFormula;
  CSkillFormula strNeedSPFormula;
  CSkillFormula strContinuationSPFormula;
  CSkillFormula strDurationFormula;
  uint32_t dwFlag = 0;
  uint32_t dwNeedWeapon = 0;
  uint32_t dwTargetRange = 0;
  uint16_t wMotionIndex = 0;
  uint16_t wMotionIndexForMe = 0;
  uint32_t dwRequirement = 0;
  std::string strRequireSkillName;
  uint8_t byRequireSkillLevel = 0;
  SGradeData GradeData[GRADE_COUNT];
  std::string strIconImageFileName;

  uint8_t GetSkillType() const { return byType; }
  uint8_t GetMaxLevel() const { return byMaxLevel; }
  uint8_t GetLevelUpPoint() const { return byLevelUpPoint; }
  uint8_t GetLevelLimit() const { return byLevelLimit; }
  uint32_t IsNoMotion() const { return dwNoMotion; }
  std::string GetName() const { return strName; }
  // The grade's own motion when graded motions are switched on and the grade is 0-3, else the base one.
  uint16_t GetMotionIndex(int32_t grade) const;
  // Melee and charge skills reach 170 whatever their range says.
  uint32_t GetTargetRange() const;

  bool CanUseWeaponType(uint32_t bitPosition) const;
  bool IsNeedBow() const;
  bool CanUseSkill() const { return !Has(SKILL_ATTRIBUTE_PASSIVE); }
  bool IsNeedTarget() const { return Has(SKILL_ATTRIBUTE_NEED_TARGET); }
  bool IsToggleSkill() const { return Has(SKILL_ATTRIBUTE_TOGGLE); }
  bool IsUseHPSkill() const { return Has(SKILL_ATTRIBUTE_USE_HP); }
  bool CanChangeDirection() const { return Has(SKILL_ATTRIBUTE_CAN_CHANGE_DIRECTION); }
  bool IsStandingSkill() const { return Has(SKILL_ATTRIBUTE_STANDING_SKILL); }
  bool IsOnlyForAlliance() const { return Has(SKILL_ATTRIBUTE_ONLY_FOR_ALLIANCE); }
  bool CanUseForMe() const { return Has(SKILL_ATTRIBUTE_CAN_USE_FOR_ME); }
  bool IsNeedCorpse() const { return Has(SKILL_ATTRIBUTE_NEED_CORPSE); }
  bool IsFanRange() const { return Has(SKILL_ATTRIBUTE_FAN_RANGE); }
  bool CanUseIfNotEnough() const { return Has(SKILL_ATTRIBUTE_CAN_USE_IF_NOT_ENOUGH); }
  bool IsNeedEmptyBottle() const { return Has(SKILL_ATTRIBUTE_NEED_EMPTY_BOTTLE); }
  bool IsNeedPoisonBottle() const { return Has(SKILL_ATTRIBUTE_NEED_POISON_BOTTLE); }
  bool IsAttackSkill() const { return Has(SKILL_ATTRIBUTE_ATTACK_SKILL); }
  bool IsChargeSkill() const { return Has(SKILL_ATTRIBUTE_CHARGE_ATTACK); }
  bool IsOnlyForGuildWar() const { return Has(SKILL_ATTRIBUTE_ONLY_FOR_GUILD_WAR); }
  bool IsMovingSkill() const { return Has(SKILL_ATTRIBUTE_MOVING_SKILL); }
  bool IsHorseSkill() const { return Has(SKILL_ATTRIBUTE_HORSE_SKILL); }
  bool IsCircleRange() const { return Has(SKILL_ATTRIBUTE_CIRCLE_RANGE); }
  bool IsSearchTarget() const { return Has(SKILL_ATTRIBUTE_SEARCH_TARGET); }

  // ---- formulas, for a skill power ----
  // Compiles the evaluator's text, gives every variable it names its value and evaluates it; 0 for a
  // formula that does not compile (one error-log line) or names an unknown variable.
  float skillGetAffect(CPoly& evaluator, float skillPower, int32_t variableSet) const;
  uint32_t GetSkillCoolTime(float skillPower) const;
  int32_t GetTargetCount(float skillPower) const;
  uint32_t GetMotionLoopCount(float skillPower) const;
  int32_t GetNeedSP(float skillPower) const;
  uint32_t GetContinuationSP(float skillPower) const;
  uint32_t GetDuration(float skillPower) const;
  // The affect entry's text with its minimum and maximum filled in; nothing for an index past the list.
  std::optional<std::string> GetAffectDescription(uint32_t affectIndex, float skillPower) const;
  // A second-style entry: its text and its formula at the low and at the high end of its random ranges.
  // False for an index past the list.
  bool GetNewAffectData(uint32_t affectIndex, float skillPower, std::string* description, float* minimum,
                        float* maximum) const;

 private:
  bool Has(uint32_t bit) const { return (dwFlag & bit) != 0; }
  float EvaluateFormula(const CSkillFormula& formula, float skillPower) const;
};

// Looks a formula variable up in the variable set's table (0 general, 1 minimum, 2 maximum) and reads
// the player status it stands for; names beginning "JeungJi" read 0. False for any other name or set.
bool GetFormulaVariableValue(const std::string& name, int32_t* value, int32_t variableSet);

// Fills in up to two floating-point conversions of a data-file text with the two values, in order.
// Other conversions, and float conversions beyond the second, are copied as written; "%%" becomes "%".
// The text is never used as a format of the C library.
std::string FormatAffectText(std::string_view text, double first, double second);

// Lower case of UTF-8 text by Unicode, independent of the user's locale; text that is not valid UTF-8
// is folded byte by byte (A-Z, 0x80-0x9E but 0x97, 0xC0-0xDE but 0xD7).
std::string ToLowerUtf8(std::string_view text);
// Whether the lower-cased haystack contains the needle (which the caller has lower-cased).
bool ContainsNoCase(std::string_view haystack, std::string_view needle);
// Cuts the text into pieces at any of the separators; a piece that begins with a double quote runs to
// the next one (quotes dropped). An unclosed quote ends the split and drops that piece.
void SplitQuoted(std::string_view text, std::string_view separators, std::vector<std::string>* pieces);
// Every occurrence of the word replaced, scanning left to right; replacements are not scanned again.
std::string ReplaceAll(std::string_view text, std::string_view word, std::string_view replacement);

class CPythonSkill : public CSingleton<CPythonSkill> {
 public:
  using TSkillDataMap = std::map<uint32_t, SSkillData>;
  using PlayerStatusFunction = std::function<int32_t(uint32_t pointType)>;
  using SkillProgressFunction =
      std::function<std::optional<quorvan::player::SkillProgress>(uint32_t skillIndex)>;

  // The two callbacks reach the main character; either may be empty (status 0, no progress).
  explicit CPythonSkill(PlayerStatusFunction status = {}, SkillProgressFunction progress = {});
  ~CPythonSkill() override;
  CPythonSkill(const CPythonSkill&) = delete;
  CPythonSkill& operator=(const CPythonSkill&) = delete;

  bool GetSkillData(uint32_t index, SSkillData** data);
  // The lowest index whose name is exactly the text.
  bool GetSkillDataByName(std::string_view name, SSkillData** data);
  // Appends, in index order, the records whose name, description or a grade name holds the text (any
  // case), skipping indices the list already has, until the list holds maxCount indices.
  void SearchSkillsByText(const std::string& text, std::vector<int32_t>* indices, uint64_t maxCount) const;
  void SetPathName(const std::string& path) { m_strPathName = path; }
  const std::string& GetPathName() const { return m_strPathName; }
  // Asked for every status a skill formula names, at every query: in line.
  int32_t GetPlayerStatus(uint32_t pointType) const {
    return m_fnGetPlayerStatus ? m_fnGetPlayerStatus(pointType) : 0;
  }
  std::optional<quorvan::player::SkillProgress> GetSkillProgress(uint32_t skillIndex) const;
  const TSkillDataMap& GetSkillDataMap() const { return m_kMapSkillData; }

  // ---- files ----
  void ClearSkillTable();
  // "SkillDesc.txt", then (when that succeeded) "SkillTable.txt" of the locale folder.
  bool LoadLocaleSkillData(const std::string& localePath, bool rebuildFormulas);
  bool RegisterSkillDesc(const char* fileName);
  bool RegisterSkillTable(const char* fileName, bool rebuildFormulas);
  // Reads a per-skill description file into a new record. True also when the index already had a record
  // (which stays as it was); `added` tells the two apart.
  bool RegisterSkill(uint32_t skillIndex, const char* fileName, bool* added = nullptr);
  // Writes one tab-separated line per record, in index order, to the file (replacing it): names,
  // description, conditions, attribute and weapon words, icon, motions and affect formulas. False when
  // the file cannot be written.
  bool DumpSkillTable(const std::string& path) const;

 private:
  void SetIconPaths(SSkillData& data, const std::string& typeWord, const std::string& iconBase) const;

  TSkillDataMap m_kMapSkillData;
  PlayerStatusFunction m_fnGetPlayerStatus;
  SkillProgressFunction m_fnGetSkillProgress;
  std::string m_strPathName;
  std::map<std::string, int32_t> m_typeTable;
  std::map<std::string, int32_t> m_attributeTable;
  std::map<std::string, int32_t> m_needWeaponTable;
  std::map<std::string, std::string> m_iconFolderTable;
};
