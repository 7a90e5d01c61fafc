#pragma once
// Arithmetic formulas of the skill tables: a formula is compiled once into a postfix program over a
// symbol table, its variables are set by name, and it is evaluated to a float. A compiled formula can
// also be taken out as a program of its own, which its owner keeps and evaluates with the values of its
// variables, without the text or the symbol table.
#include <cstdint>
#include <string>
#include <vector>

// One name of a formula: a built-in function or constant, or one of the formula's variables.
class CSymTable {
 public:
  CSymTable(int32_t code, const std::string& name) : m_code(code), m_name(name) {}
  virtual ~CSymTable() = default;

  double m_value = 0.0;
  int32_t m_code;
  std::string m_name;
};

class CPoly;

// The steps of a compiled formula with every literal and built-in constant in the step that loads it and
// every variable read from the values the caller passes, in the order of CPoly::GetUserVariableName.
// Evaluating it does the same operations in the same order as CPoly::Evaluate with those values set,
// so the two give the same bits.
class CPolyProgram {
 public:
  size_t CountVariables() const { return m_variableNames.size(); }
  const std::string& GetVariableName(size_t index) const { return m_variableNames[index]; }
  // `variables` holds CountVariables() values. The formula's value, or 0 on any error.
  float Evaluate(const double* variables, int32_t randomMode) const;

 private:
  friend class CPoly;
  struct SStep {
    // Where an operator's second value comes from: the stack, or the load that came right before it,
    // made part of its step.
    enum EOperandFrom : uint8_t { ON_STACK, CONSTANT, VARIABLE };
    uint8_t handler;  // what the step does (ExpressionEvaluator.cpp)
    EOperandFrom operandFrom;
    int32_t code;     // the formula's code of its operation
    int32_t operand;  // of a variable step, or an operator's variable: its index in the variables
    double value;     // of a constant step, or an operator's constant: the constant
  };
  std::vector<SStep> m_steps;
  std::vector<std::string> m_variableNames;
  bool m_leavesOneValue = false;
};

class CPoly {
 public:
  // Random modes of "irandom": a random value, the low end, the high end.
  enum { RANDOM_MODE_RANDOM = 0, RANDOM_MODE_LOW = 1, RANDOM_MODE_HIGH = 2 };

  CPoly();
  virtual ~CPoly();
  CPoly(const CPoly&) = delete;
  CPoly& operator=(const CPoly&) = delete;

  void SetExpression(const std::string& text);
  // Compiles the stored text (after storing the given one, when non-null). An empty text compiles to
  // nothing and returns true. False when the text does not parse or gives an empty program.
  bool Compile(const char* text = nullptr);
  bool Compile(const std::string& text) { return Compile(text.c_str()); }

  int CountUserVariables() const;
  std::string GetUserVariableName(int index) const;
  // False when the formula did not compile or has no such name.
  bool SetVariable(const std::string& name, double value);
  void SetRandomMode(int32_t mode) { m_randomMode = mode; }
  // The formula's value, or 0 on any error.
  float Evaluate();
  // The compiled formula as a program of its own; the built-in constants keep the values they have now.
  // False, with the program emptied, when the formula did not compile or compiled to nothing.
  bool Prepare(CPolyProgram* program) const;

 private:
  void ReadToken();
  void Match(int32_t token);
  void Fail();
  void Emit(int32_t token);
  void Expression();
  void ExpressionBody();
  void Term();
  void Power();
  void Factor();
  int FindSymbol(const std::string& name) const;
  int AddSymbol(int32_t code, const std::string& name);

  int32_t m_tokenValue = 0;
  double m_numberValue = 0.0;
  int32_t m_lookahead = 0;
  uint32_t m_errorPosition = 0;
  bool m_error = true;
  uint32_t m_position = 0;
  std::vector<int32_t> m_program;
  std::vector<double> m_numbers;
  std::vector<CSymTable*> m_symbols;
  std::vector<int32_t> m_nameIndex;
  int32_t m_symbolCount = 0;
  int32_t m_builtinCount = 0;
  std::string m_text;
  int32_t m_randomMode = RANDOM_MODE_RANDOM;
  int32_t m_nesting = 0;  // expressions being parsed, one inside the other
};
