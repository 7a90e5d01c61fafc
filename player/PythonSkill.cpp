/*
 * Holds the fixed word tables for skill data, the per-record weapon, range and motion rules, and
 * the lookups and text search over the skill map. The constructor copies the word tables into
 * string-keyed maps and sets up the formula variables. Lookups hand out pointers into the map, so
 * callers work on the stored records themselves. Searching lower-cases the query once, then tests
 * each record's texts against it through one reused buffer per thread.
 */
#include "player/PythonSkill.h"

#include "actor/ItemManager.h"

int32_t g_bSkillEffectUpgradeEnable = 0;

void InitFormulaVariableTables();  // PythonSkillFormula.cpp

namespace {

struct SKeyword {
  const char* key;
  int32_t value;
};

// Several words share a value: the four class words and "passive" all give the active type. The
// type therefore can't tell a passive skill apart; CanUseSkill tests the PASSIVE attribute bit for
// that.
constexpr SKeyword kTypeWords[] = {
    {"none", SSkillData::SKILL_TYPE_NONE},       {"active", SSkillData::SKILL_TYPE_ACTIVE},
    {"support", SSkillData::SKILL_TYPE_SUPPORT}, {"guild", SSkillData::SKILL_TYPE_GUILD},
    {"horse", SSkillData::SKILL_TYPE_HORSE},     {"warrior", SSkillData::SKILL_TYPE_ACTIVE},
    {"assassin", SSkillData::SKILL_TYPE_ACTIVE}, {"sura", SSkillData::SKILL_TYPE_ACTIVE},
    {"shaman", SSkillData::SKILL_TYPE_ACTIVE},   {"passive", SSkillData::SKILL_TYPE_ACTIVE},
};

constexpr SKeyword kAttributeWords[] = {
    {"NEED_TARGET", SSkillData::SKILL_ATTRIBUTE_NEED_TARGET},
    {"TOGGLE", SSkillData::SKILL_ATTRIBUTE_TOGGLE},
    {"WEAPON_LIMITATION", SSkillData::SKILL_ATTRIBUTE_WEAPON_LIMITATION},
    {"MELEE_ATTACK", SSkillData::SKILL_ATTRIBUTE_MELEE_ATTACK},
    {"USE_HP", SSkillData::SKILL_ATTRIBUTE_USE_HP},
    {"CAN_CHANGE_DIRECTION", SSkillData::SKILL_ATTRIBUTE_CAN_CHANGE_DIRECTION},
    {"STANDING_SKILL", SSkillData::SKILL_ATTRIBUTE_STANDING_SKILL},
    {"ONLY_FOR_ALLIANCE", SSkillData::SKILL_ATTRIBUTE_ONLY_FOR_ALLIANCE},
    {"CAN_USE_FOR_ME", SSkillData::SKILL_ATTRIBUTE_CAN_USE_FOR_ME},
    {"NEED_CORPSE", SSkillData::SKILL_ATTRIBUTE_NEED_CORPSE},
    {"FAN_RANGE", SSkillData::SKILL_ATTRIBUTE_FAN_RANGE},
    {"CAN_USE_IF_NOT_ENOUGH", SSkillData::SKILL_ATTRIBUTE_CAN_USE_IF_NOT_ENOUGH},
    {"NEED_EMPTY_BOTTLE", SSkillData::SKILL_ATTRIBUTE_NEED_EMPTY_BOTTLE},
    {"NEED_POISON_BOTTLE", SSkillData::SKILL_ATTRIBUTE_NEED_POISON_BOTTLE},
    {"ATTACK_SKILL", SSkillData::SKILL_ATTRIBUTE_ATTACK_SKILL},
    {"TIME_INCREASE_SKILL", SSkillData::SKILL_ATTRIBUTE_TIME_INCREASE_SKILL},
    {"CHARGE_ATTACK", SSkillData::SKILL_ATTRIBUTE_CHARGE_ATTACK},
    {"PASSIVE", SSkillData::SKILL_ATTRIBUTE_PASSIVE},
    {"CANNOT_LEVEL_UP", SSkillData::SKILL_ATTRIBUTE_CANNOT_LEVEL_UP},
    {"ONLY_FOR_GUILD_WAR", SSkillData::SKILL_ATTRIBUTE_ONLY_FOR_GUILD_WAR},
    {"MOVING_SKILL", SSkillData::SKILL_ATTRIBUTE_MOVING_SKILL},
    {"HORSE_SKILL", SSkillData::SKILL_ATTRIBUTE_HORSE_SKILL},
    {"CIRCLE_RANGE", SSkillData::SKILL_ATTRIBUTE_CIRCLE_RANGE},
    {"SEARCH_TARGET", SSkillData::SKILL_ATTRIBUTE_SEARCH_TARGET},
};

// DAGGER and DOUBLE_SWORD set the same bit, so a mask can't show which of the two words it came
// from.
constexpr SKeyword kNeedWeaponWords[] = {
    {"SWORD", SSkillData::SKILL_NEED_WEAPON_SWORD},
    {"DAGGER", SSkillData::SKILL_NEED_WEAPON_DAGGER},
    {"BOW", SSkillData::SKILL_NEED_WEAPON_BOW},
    {"TWO_HANDED", SSkillData::SKILL_NEED_WEAPON_TWO_HANDED},
    {"DOUBLE_SWORD", SSkillData::SKILL_NEED_WEAPON_DAGGER},
    {"BELL", SSkillData::SKILL_NEED_WEAPON_BELL},
    {"FAN", SSkillData::SKILL_NEED_WEAPON_FAN},
    {"ARROW", SSkillData::SKILL_NEED_WEAPON_ARROW},
    {"MOUNT_SPEAR", SSkillData::SKILL_NEED_WEAPON_MOUNT_SPEAR},
    {"CLAW", SSkillData::SKILL_NEED_WEAPON_CLAW},
    {"EMPTY_HAND", SSkillData::SKILL_NEED_WEAPON_EMPTY_HAND},
};

// Keys are upper case here, while the type words are lower case, and the maps built from both
// compare case-sensitively.
constexpr const char* kIconFolders[][2] = {
    {"WARRIOR", "warrior"},    {"ASSASSIN", "assassin"},  {"SURA", "sura"},
    {"SHAMAN", "shaman"},      {"PASSIVE", "passive"},    {"SUPPORT", "common/support"},
    {"GUILD", "common/guild"}, {"HORSE", "common/horse"},
};

}  // namespace

// ---- helpers ----

std::string ToLowerUtf8(std::string_view text) {
  std::string out;
  NormalizeSearchTextInto(text, &out);
  return out;
}

// An empty haystack never matches, not even an empty needle, so blank names and descriptions drop
// out early.
bool ContainsNoCase(std::string_view haystack, std::string_view needle) {
  if (haystack.empty()) return false;
  // One buffer for every text a search looks at.
  static thread_local std::string lowered;
  NormalizeSearchTextInto(haystack, &lowered);
  // Sizes are compared after lowering, because case conversion can change the byte length of UTF-8
  // text.
  if (needle.size() > lowered.size()) return false;
  return needle.empty() || lowered.find(needle) != std::string::npos;
}

// ---- SSkillData ----

uint16_t SSkillData::GetMotionIndex(int32_t grade) const {
  // The unsigned cast rejects other negative grades too: -2 becomes 4294967294, fails the <= 3
  // test and gets the base motion instead of indexing outside GradeData.
  if (grade != -1 && g_bSkillEffectUpgradeEnable != 0 && static_cast<uint32_t>(grade) <= 3)
    return GradeData[grade].wMotionIndex;
  return wMotionIndex;
}

uint32_t SSkillData::GetTargetRange() const {
  if (Has(SKILL_ATTRIBUTE_MELEE_ATTACK) || Has(SKILL_ATTRIBUTE_CHARGE_ATTACK)) return MELEE_TARGET_RANGE;
  return dwTargetRange;
}

bool SSkillData::CanUseWeaponType(uint32_t bitPosition) const {
  // Without the limitation flag the weapon mask is ignored, even when it is zero.
  if (!Has(SKILL_ATTRIBUTE_WEAPON_LIMITATION)) return true;
  // The remainder keeps the shift below 32, since a wider one is undefined: position 11 tests the
  // empty-hand bit, and 35 tests bit 3.
  return (dwNeedWeapon & (1u << (bitPosition % 32))) != 0;
}

bool SSkillData::IsNeedBow() const {
  return Has(SKILL_ATTRIBUTE_WEAPON_LIMITATION) && (dwNeedWeapon & SKILL_NEED_WEAPON_BOW) != 0;
}

// ---- CPythonSkill ----

CPythonSkill::CPythonSkill(PlayerStatusFunction status, SkillProgressFunction progress)
    : m_fnGetPlayerStatus(std::move(status)), m_fnGetSkillProgress(std::move(progress)) {
  for (const SKeyword& k : kTypeWords) m_typeTable.emplace(k.key, k.value);
  for (const SKeyword& k : kAttributeWords) m_attributeTable.emplace(k.key, k.value);
  for (const SKeyword& k : kNeedWeaponWords) m_needWeaponTable.emplace(k.key, k.value);
  InitFormulaVariableTables();
  for (const auto& folder : kIconFolders) m_iconFolderTable.emplace(folder[0], folder[1]);
}

CPythonSkill::~CPythonSkill() = default;

// On failure *data is left untouched. On success it points into the map, whose nodes stay put when
// others are added, so it lasts until that record is erased.
bool CPythonSkill::GetSkillData(uint32_t index, SSkillData** data) {
  auto found = m_kMapSkillData.find(index);
  if (found == m_kMapSkillData.end()) return false;
  *data = &found->second;
  return true;
}

bool CPythonSkill::GetSkillDataByName(std::string_view name, SSkillData** data) {
  // The map is keyed by index, not name, so this is a linear scan; its ascending order makes the
  // lowest index win among equal names.
  for (auto& [index, record] : m_kMapSkillData) {
    if (record.strName == name) {
      *data = &record;
      return true;
    }
  }
  return false;
}

void CPythonSkill::SearchSkillsByText(const std::string& text, std::vector<int32_t>* indices,
                                      uint64_t maxCount) const {
  // An empty text has to stop here, as an empty needle would match every record that has a name.
  if (!indices || text.empty() || maxCount == 0) return;
  const std::string needle = ToLowerUtf8(text);
  for (const auto& [index, record] : m_kMapSkillData) {
    bool match = ContainsNoCase(record.strName, needle) || ContainsNoCase(record.strDescription, needle);
    // Grade names are tried only while nothing has matched, which spares further lowering.
    for (int grade = 0; !match && grade < SSkillData::GRADE_COUNT; ++grade)
      match = ContainsNoCase(record.GradeData[grade].strName, needle);
    if (!match) continue;
    const int32_t value = static_cast<int32_t>(record.dwSkillIndex);
    bool listed = false;
    // Entries the caller already had count as duplicates too, so successive searches can share one
    // list.
    for (int32_t existing : *indices) listed = listed || existing == value;
    if (!listed) indices->push_back(value);
    // The limit covers the whole list, not just this search: with 8 entries on arrival and
    // maxCount 10, two more fit.
    if (indices->size() >= maxCount) return;
  }
}

std::optional<quorvan::player::SkillProgress> CPythonSkill::GetSkillProgress(uint32_t skillIndex) const {
  // Calling an empty std::function would throw, so a missing callback is reported as no progress.
  if (!m_fnGetSkillProgress) return std::nullopt;
  return m_fnGetSkillProgress(skillIndex);
}
