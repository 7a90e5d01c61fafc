#pragma once
// A formula field of a skill record: the text the data files give, and the program compiled from it when
// the text is set. The skill table sets its formulas once, when it loads, and asks for their values many
// times a frame (tooltips, skill use), so a query evaluates the program instead of reading the text again.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/ExpressionEvaluator.h"

class CSkillFormula {
 public:
  CSkillFormula() = default;
  CSkillFormula(std::string text);
  CSkillFormula& operator=(std::string text);
  CSkillFormula& operator+=(std::string_view more);
  void clear() { *this = std::string(); }

  const std::string& str() const { return m_text; }
  bool empty() const { return m_text.empty(); }

  // The formula's value for a skill power with the variables of a variable set (0 general, 1 minimum,
  // 2 maximum) and a random mode of the evaluator: the same bits, error-log lines, status reads and
  // random draws as SSkillData::skillGetAffect of an evaluator given the text and the mode. `skillName`
  // names the record in the line about a formula that does not compile.
  float Evaluate(const std::string& skillName, float skillPower, int32_t variableSet,
                 int32_t randomMode) const;

 private:
  enum class EState : uint8_t { EMPTY, BROKEN, READY };
  // A variable read from the player's status, or zero, in a variable set.
  struct SRead {
    enum EKind : uint8_t { STATUS, HUNDREDTHS, ZERO };  // HUNDREDTHS: "ar", the status kept in hundredths
    uint32_t variable;  // its index among the formula's variables
    EKind kind;
    int32_t point;
  };
  static constexpr int32_t kVariableSets = 3;

  void Prepare();
  // Each variable's value in order into `values`; false when one is unknown in the set.
  bool ReadVariables(float skillPower, int32_t variableSet, double* values) const;

  std::string m_text;
  EState m_state = EState::EMPTY;
  // Whether the process's variable tables were filled when the variables were looked up in them: they
  // are filled once, by the first skill table, and a formula set before that looks its names up anew.
  bool m_boundToTables = false;
  CPolyProgram m_program;
  // Each name looked up once, when the text is set. The variables that are the skill power ("SkillPoint",
  // "k": the same in every set); of each set in turn, its other variables up to the first it does not
  // know, in their order (the statuses the text evaluation reads before it gives up), and whether it
  // knows them all. A set out of range knows only the skill power.
  std::vector<uint32_t> m_powers;
  std::vector<SRead> m_reads;
  uint32_t m_readsEnd[kVariableSets] = {};
  bool m_knowsAll[kVariableSets + 1] = {};
};
