// Skill formulas: the variables a formula may name, its evaluation for a skill power (from its text, and
// from the program a formula field keeps), and the affect texts shown with their minimum and maximum.
#include "player/PythonSkillFormula.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <utility>

#include "core/CodePage.h"
#include "core/ErrorLog.h"
#include "core/ExpressionEvaluator.h"
#include "player/PythonSkill.h"

namespace {

using TVariableTable = std::map<std::string, int32_t>;

// Variable name to player status point, one table per variable set.
TVariableTable& VariableTable(int32_t set) {
  // The tables are created on first use, so they can be reached whatever the initialization order
  // of other static objects is. The index is not checked here; callers must pass 0 to 2.
  static TVariableTable tables[3];
  return tables[set];
}

// Whether the tables have been filled (they are never emptied again), asked at every query of a formula:
// a plain flag, where the tables themselves are reached through their first use's guard.
bool g_variableTablesFilled = false;

constexpr size_t kAffectTextLimit = 64;  // the shown text is cut there
constexpr uint32_t kRightToLeftCodePage = 1256;
constexpr const char* kRoundedConversion = "%.0f";

// Float to integer as the processor's truncating conversion gives it: toward zero, and the "integer
// indefinite" value (the lowest one) for NaN and anything out of range, instead of undefined behaviour.
int32_t TruncateToInt32(float value) {
  // Written as a negated range test because NaN fails every comparison and so ends up here too.
  // The upper bound is exclusive: 2147483648 is exact as a float, but it is one more than the
  // largest int32_t.
  if (!(value >= -2147483648.0f && value < 2147483648.0f)) return INT32_MIN;
  return static_cast<int32_t>(value);
}

int64_t TruncateToInt64(float value) {
  if (!(value >= -9223372036854775808.0f && value < 9223372036854775808.0f)) return INT64_MIN;
  return static_cast<int64_t>(value);
}

bool VariableTablesFilled() { return g_variableTablesFilled; }

int32_t ReadPlayerStatus(int32_t point) {
  CPythonSkill* skills = CPythonSkill::InstancePtr();
  // Without a skill instance every status reads as 0, so formulas can still be evaluated.
  return skills ? skills->GetPlayerStatus(static_cast<uint32_t>(point)) : 0;
}

bool IsPowerVariable(const std::string& name) { return name == "SkillPoint" || name == "k"; }

// A variable's value as the formula sees it, looked up by name: the skill power, or the status as a float
// (in hundredths for "ar"). False when the variable set has no such variable.
bool ReadFormulaVariable(const std::string& name, float skillPower, int32_t variableSet, float* value) {
  // The power names are tested before the tables, so they mean the skill power in every set, even
  // an invalid one.
  if (IsPowerVariable(name)) {
    *value = skillPower;
    return true;
  }
  int32_t status = 0;
  if (!GetFormulaVariableValue(name, &status, variableSet)) return false;
  *value = static_cast<float>(status);
  // A status of 150 enters the formula as 1.5. "HR" reads the same status point, but without the
  // division.
  if (name == "ar") *value /= 100.0f;
  return true;
}

std::string PrintRounded(double value) {
  char text[64];
  // The values passed here come from floats, whose largest value has 39 digits, so the buffer is
  // long enough.
  std::snprintf(text, sizeof(text), "%.0f", value);
  return text;
}

}  // namespace

// Fills the three sets that formulas take their names from; upper and lower case are distinct.
// Formulas prepared before this call still work, but they look up their names at each evaluation,
// as ReadVariables shows.
void InitFormulaVariableTables() {
  static const std::pair<const char*, int32_t> kGeneral[] = {
      {"chain", 0},   {"HR", 204},          {"LV", 1},        {"Level", 1},        {"MaxHP", 6},
      {"MaxSP", 8},   {"MinMWEP", 200},     {"MaxMWEP", 201}, {"MinWEP", 200},     {"MaxWEP", 201},
      {"MinATK", 29}, {"MaxATK", 30},       {"ATKSPD", 17},   {"AttackPower", 29}, {"AtkMin", 29},
      {"AtkMax", 30}, {"DefencePower", 20}, {"DEF", 20},      {"MWEP", 22},        {"MagicAttackPower", 22},
      {"INT", 15},    {"STR", 12},          {"DEX", 14},      {"CON", 13},         {"minatk", 29},
      {"maxatk", 30}, {"minmtk", 200},      {"maxmtk", 201},  {"maxhp", 6},        {"maxsp", 8},
      {"odef", 20},   {"minwep", 200},      {"maxwep", 201},  {"minmwep", 202},    {"maxmwep", 203},
      {"lv", 1},      {"ar", 204},          {"iq", 15},       {"str", 12},         {"dex", 14},
      {"con", 13},
  };
  // The minimum and maximum sets give the same short names different points: "atk" reads point 29
  // here and 30 in the maximum set. One formula text can thus yield both ends of a range.
  static const std::pair<const char*, int32_t> kMinimum[] = {
      {"atk", 29}, {"mtk", 200}, {"wep", 200}, {"lv", 1},   {"ar", 204},
      {"iq", 15},  {"str", 12},  {"dex", 14},  {"con", 13},
  };
  static const std::pair<const char*, int32_t> kMaximum[] = {
      {"atk", 30}, {"mtk", 201}, {"wep", 201}, {"lv", 1},   {"ar", 204},
      {"iq", 15},  {"str", 12},  {"dex", 14},  {"con", 13},
  };
  // emplace leaves existing entries alone, so a repeated call changes nothing.
  for (const auto& [name, point] : kGeneral) VariableTable(0).emplace(name, point);
  for (const auto& [name, point] : kMinimum) VariableTable(1).emplace(name, point);
  for (const auto& [name, point] : kMaximum) VariableTable(2).emplace(name, point);
  // Set only after all three tables are complete, since Prepare takes it as a sign that names can
  // be bound for good.
  g_variableTablesFilled = true;
}

// Returns false and leaves *value untouched for an unknown name or a set outside 0 to 2.
bool GetFormulaVariableValue(const std::string& name, int32_t* value, int32_t variableSet) {
  if (variableSet < 0 || variableSet > 2) return false;
  const TVariableTable& table = VariableTable(variableSet);
  auto found = table.find(name);
  if (found != table.end()) {
    *value = ReadPlayerStatus(found->second);
    return true;
  }
  // Any name that starts with this prefix counts as known and reads 0, in every set.
  if (name.compare(0, 7, "JeungJi") == 0) {
    *value = 0;
    return true;
  }
  return false;
}

// Works like printf with two numbers but reads the format itself, so a text from a data file
// cannot ask for arguments that were not passed. Floating conversions take the values in order and
// %% becomes one percent sign: "%.1f-%.0f%%" with 2.5 and 7 gives "2.5-7%".
std::string FormatAffectText(std::string_view text, double first, double second) {
  const double values[2] = {first, second};
  size_t used = 0;
  std::string out;
  out.reserve(text.size() + 16);
  size_t pos = 0;
  while (pos < text.size()) {
    const char c = text[pos];
    if (c != '%') {
      out.push_back(c);
      ++pos;
      continue;
    }
    if (pos + 1 < text.size() && text[pos + 1] == '%') {
      out.push_back('%');
      pos += 2;
      continue;
    }
    // A conversion: flags, width, precision, length, then the conversion letter.
    size_t p = pos + 1;
    std::string flags;
    while (p < text.size() && std::string_view("-+ #0").find(text[p]) != std::string_view::npos)
      flags.push_back(text[p++]);
    int width = 0;
    // Capping at each digit keeps a long run of digits from overflowing the int.
    while (p < text.size() && text[p] >= '0' && text[p] <= '9')
      width = std::min(width * 10 + (text[p++] - '0'), 1000);
    // -1 means that no precision was given; a point without digits means 0, as in printf.
    int precision = -1;
    if (p < text.size() && text[p] == '.') {
      ++p;
      precision = 0;
      while (p < text.size() && text[p] >= '0' && text[p] <= '9')
        precision = std::min(precision * 10 + (text[p++] - '0'), 1000);
    }
    while (p < text.size() && std::string_view("hlLqjzt").find(text[p]) != std::string_view::npos) ++p;
    // The text ends inside a conversion, so that part is copied as it stands.
    if (p >= text.size()) {
      out.append(text.substr(pos));
      break;
    }
    const char conversion = text[p];
    const bool isFloat = std::string_view("fFeEgGaA").find(conversion) != std::string_view::npos;
    // Conversions of other kinds, and floating ones after both values are used up, are shown
    // literally.
    if (!isFloat || used >= 2) {
      out.append(text.substr(pos, p + 1 - pos));
      pos = p + 1;
      continue;
    }
    // The shown text is short: wider fields or longer fractions than it can hold add nothing.
    std::string format = "%" + flags + std::to_string(std::min(width, 80));
    // The width is written even when it is 0. In "%0.1f" that zero reads as a padding flag without
    // a width and has no effect.
    if (precision >= 0) format += "." + std::to_string(std::min(precision, 80));
    // Length letters skipped above are not put back, because the argument is a plain double.
    format.push_back(conversion);
    // With the caps of 80, even the largest double fits: 309 digits, the point, 80 decimals and a
    // sign.
    char number[512];
    std::snprintf(number, sizeof(number), format.c_str(), values[used++]);
    out.append(number);
    pos = p + 1;
  }
  return out;
}

// Evaluates from the text held by the evaluator, looking up each variable by name.
// CSkillFormula::Evaluate gives its results from a stored program instead. A single unknown
// variable makes the whole result 0.
float SSkillData::skillGetAffect(CPoly& evaluator, float skillPower, int32_t variableSet) const {
  if (!evaluator.Compile()) {
    SysErrFormat("skillGetAffect - Strange Formula [%s]", strName.c_str());
    return 0.0f;
  }
  const int count = evaluator.CountUserVariables();
  for (int i = 0; i < count; ++i) {
    const std::string name = evaluator.GetUserVariableName(i);
    float value;
    if (!ReadFormulaVariable(name, skillPower, variableSet, &value)) return 0.0f;
    evaluator.SetVariable(name, value);
  }
  return evaluator.Evaluate();
}

// The constructor and both operators finish with Prepare, so the stored program always belongs to
// the current text.
CSkillFormula::CSkillFormula(std::string text) : m_text(std::move(text)) { Prepare(); }

CSkillFormula& CSkillFormula::operator=(std::string text) {
  m_text = std::move(text);
  Prepare();
  return *this;
}

// Each append compiles the whole text again, so build long texts in a string first.
CSkillFormula& CSkillFormula::operator+=(std::string_view more) {
  m_text.append(more);
  Prepare();
  return *this;
}

// Compiles the text and binds each variable to its source, so that an evaluation needs no name
// lookups. The reads of all sets share one vector, where set s ends at m_readsEnd[s] and starts
// where the previous set ended. With filled tables, "atk * k" has no read in the general set,
// which lacks "atk", and one in each of the other two, so the ends are 0, 1 and 2.
void CSkillFormula::Prepare() {
  // Everything from the previous text must go before the early returns below, or an empty or
  // broken formula would keep old bindings.
  m_program = CPolyProgram();
  m_powers.clear();
  m_reads.clear();
  std::fill(std::begin(m_readsEnd), std::end(m_readsEnd), 0u);
  std::fill(std::begin(m_knowsAll), std::end(m_knowsAll), false);
  if (m_text.empty()) {
    // Empty and broken both evaluate to 0, but only a broken formula is logged.
    m_state = EState::EMPTY;
    return;
  }
  CPoly evaluator;
  evaluator.SetExpression(m_text);
  // A text that is not empty compiles exactly when it gives a program.
  if (!evaluator.Compile() || !evaluator.Prepare(&m_program)) {
    m_state = EState::BROKEN;
    return;
  }
  m_state = EState::READY;
  // Each name looked up once, as GetFormulaVariableValue would for every set.
  m_boundToTables = VariableTablesFilled();
  const uint32_t count = uint32_t(m_program.CountVariables());
  // The extra last entry answers for a set number out of range: such a call succeeds only if the
  // formula uses nothing but the skill power.
  m_knowsAll[kVariableSets] = true;
  for (uint32_t i = 0; i < count; ++i) {
    if (IsPowerVariable(m_program.GetVariableName(i))) {
      m_powers.push_back(i);
    } else {
      m_knowsAll[kVariableSets] = false;
    }
  }
  for (int32_t set = 0; set < kVariableSets; ++set) {
    const TVariableTable& table = VariableTable(set);
    m_knowsAll[set] = true;
    // Stops at the first unknown name. Reads collected up to then stay in the vector, but the set
    // is marked as incomplete, so Evaluate gives 0 for it.
    for (uint32_t i = 0; i < count && m_knowsAll[set]; ++i) {
      const std::string& name = m_program.GetVariableName(i);
      if (IsPowerVariable(name)) continue;
      if (auto found = table.find(name); found != table.end()) {
        m_reads.push_back({i, name == "ar" ? SRead::HUNDREDTHS : SRead::STATUS, found->second});
      } else if (name.compare(0, 7, "JeungJi") == 0) {
        m_reads.push_back({i, SRead::ZERO, 0});
      } else {
        m_knowsAll[set] = false;
      }
    }
    m_readsEnd[set] = uint32_t(m_reads.size());
  }
}

// Fills one value per program variable, at the index the program uses. On false some slots may be
// unset, so the caller must not run the program.
bool CSkillFormula::ReadVariables(float skillPower, int32_t variableSet, double* values) const {
  // The flag only ever changes from false to true, so a difference means that the formula was
  // prepared too early.
  if (m_boundToTables != VariableTablesFilled()) {
    // Bound before the tables were filled: look every name up as the text evaluation does.
    for (size_t i = 0; i < m_program.CountVariables(); ++i) {
      float value;
      if (!ReadFormulaVariable(m_program.GetVariableName(i), skillPower, variableSet, &value)) return false;
      values[i] = value;
    }
    return true;
  }
  for (uint32_t power : m_powers) values[power] = skillPower;
  if (variableSet < 0 || variableSet >= kVariableSets) return m_knowsAll[kVariableSets];
  // The first set starts at 0, every other one at the end of its predecessor.
  for (uint32_t r = variableSet ? m_readsEnd[variableSet - 1] : 0; r < m_readsEnd[variableSet]; ++r) {
    const SRead& read = m_reads[r];
    float value = 0.0f;
    if (read.kind != SRead::ZERO) {
      value = static_cast<float>(ReadPlayerStatus(read.point));
      if (read.kind == SRead::HUNDREDTHS) value /= 100.0f;
    }
    values[read.variable] = value;
  }
  return m_knowsAll[variableSet];
}

float CSkillFormula::Evaluate(const std::string& skillName, float skillPower, int32_t variableSet,
                              int32_t randomMode) const {
  if (m_state == EState::EMPTY) return 0.0f;
  if (m_state == EState::BROKEN) {
    SysErrFormat("skillGetAffect - Strange Formula [%s]", skillName.c_str());
    return 0.0f;
  }
  // Up to 16 variables use the stack, which spares an allocation on the usual evaluation.
  constexpr size_t kUsualVariables = 16;
  double usual[kUsualVariables];
  std::unique_ptr<double[]> many;
  double* values = usual;
  if (m_program.CountVariables() > kUsualVariables) {
    // This memory starts uninitialized, which is fine because ReadVariables has filled every slot
    // whenever it returns true.
    many = std::make_unique_for_overwrite<double[]>(m_program.CountVariables());
    values = many.get();
  }
  if (!ReadVariables(skillPower, variableSet, values)) return 0.0f;
  return m_program.Evaluate(values, randomMode);
}

// Uses the general variables and real random numbers, so a formula with a random range can give a
// different result on each call, also through the getters below.
float SSkillData::EvaluateFormula(const CSkillFormula& formula, float skillPower) const {
  return formula.Evaluate(strName, skillPower, VARIABLE_SET_GENERAL, CPoly::RANDOM_MODE_RANDOM);
}

uint32_t SSkillData::GetSkillCoolTime(float skillPower) const {
  if (strCoolTimeFormula.empty()) return 0;
  // Going through 64 bits defines the result for values that do not fit: -1 wraps to 4294967295
  // and 5000000000 keeps its low 32 bits, 705032704. NaN gives INT64_MIN, whose low 32 bits are 0.
  return static_cast<uint32_t>(TruncateToInt64(EvaluateFormula(strCoolTimeFormula, skillPower)));
}

int32_t SSkillData::GetTargetCount(float skillPower) const {
  if (strTargetCountFormula.empty()) return 0;
  return static_cast<int32_t>(TruncateToInt64(EvaluateFormula(strTargetCountFormula, skillPower)));
}

uint32_t SSkillData::GetMotionLoopCount(float skillPower) const {
  if (strMotionLoopCountFormula.empty()) return 0;
  return static_cast<uint32_t>(TruncateToInt64(EvaluateFormula(strMotionLoopCountFormula, skillPower)));
}

int32_t SSkillData::GetNeedSP(float skillPower) const {
  if (strNeedSPFormula.empty()) return 0;
  // Converts straight to 32 bits: 12.9 gives 12, while NaN or a value out of range gives the
  // lowest int32_t instead of wrapping.
  return TruncateToInt32(EvaluateFormula(strNeedSPFormula, skillPower));
}

uint32_t SSkillData::GetContinuationSP(float skillPower) const {
  if (strContinuationSPFormula.empty()) return 0;
  return static_cast<uint32_t>(TruncateToInt64(EvaluateFormula(strContinuationSPFormula, skillPower)));
}

uint32_t SSkillData::GetDuration(float skillPower) const {
  if (strDurationFormula.empty()) return 0;
  return static_cast<uint32_t>(TruncateToInt64(EvaluateFormula(strDurationFormula, skillPower)));
}

// Puts the results of both formulas into the affect's text, or returns nullopt for an index past
// the end. Signs are dropped, so a formula that yields -15 shows 15.
std::optional<std::string> SSkillData::GetAffectDescription(uint32_t affectIndex, float skillPower) const {
  if (affectIndex >= AffectDataVector.size()) return std::nullopt;
  const SAffectData& affect = AffectDataVector[affectIndex];
  double minimum = std::fabs(EvaluateFormula(affect.strAffectMinFormula, skillPower));
  double maximum = std::fabs(EvaluateFormula(affect.strAffectMaxFormula, skillPower));
  const std::string& description = affect.strAffectDescription;

  if (GetActiveCodePage() != kRightToLeftCodePage) {
    if (description.find(kRoundedConversion) != std::string::npos) {
      // "%.0f" would round 7.6 up to 8, so the values are floored first. One such conversion
      // anywhere floors both numbers: in "%.0f ~ %.1f" a second value of 2.5 shows as 2.0.
      minimum = std::floor(minimum);
      maximum = std::floor(maximum);
    }
    std::string text = FormatAffectText(description, minimum, maximum);
    if (text.size() > kAffectTextLimit) text.resize(kAffectTextLimit);
    return text;
  }

  // Right-to-left texts take the two rounded numbers in place, leaving every other conversion alone.
  std::string text = description;
  size_t at = text.find(kRoundedConversion);
  if (at == std::string::npos) return text;
  // 4 is the length of "%.0f".
  text.replace(at, 4, PrintRounded(std::floor(minimum)));
  // The inserted number contains no percent sign, so searching on from the same position finds the
  // second conversion.
  at = text.find(kRoundedConversion, at);
  if (at != std::string::npos) text.replace(at, 4, PrintRounded(std::floor(maximum)));
  return text;
}

// Evaluates one formula twice, for the two ends of its range. The results are passed on with their
// sign and fraction, unlike in GetAffectDescription. On false the outputs are not written.
bool SSkillData::GetNewAffectData(uint32_t affectIndex, float skillPower, std::string* description,
                                  float* minimum, float* maximum) const {
  if (affectIndex >= AffectDataNewVector.size()) return false;
  const SAffectDataNew& affect = AffectDataNewVector[affectIndex];
  *description = affect.strAffectDescription;
  // The random ranges give their low end with the minimum variables and their high end with the maximum.
  *minimum =
      affect.strAffectFormula.Evaluate(strName, skillPower, VARIABLE_SET_MINIMUM, CPoly::RANDOM_MODE_LOW);
  *maximum =
      affect.strAffectFormula.Evaluate(strName, skillPower, VARIABLE_SET_MAXIMUM, CPoly::RANDOM_MODE_HIGH);
  return true;
}
