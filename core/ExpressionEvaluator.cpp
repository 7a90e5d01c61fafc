#include "core/ExpressionEvaluator.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>

namespace {

enum Code : int32_t {
  kInvalid = 0,  // a step of a prepared program that fails as a malformed program does
  kSqrt = 1,
  kMultiply = 2,
  kAdd = 3,
  kPower = 4,
  kSubtract = 5,
  kDivide = 6,
  kNumber = 9,
  kVariable = 10,
  kEnd = 11,
  kCos = 12,
  kSin = 13,
  kTan = 14,
  kCosecant = 15,
  kSecant = 16,
  kCotangent = 17,
  kLogBase = 18,
  kLn = 19,
  kLog10 = 20,
  kAbs = 21,
  kMin = 22,
  kMax = 23,
  kIntRandom = 24,
  kFloatRandom = 25,
  kMod = 26,
  kFloor = 27,
};

constexpr size_t kStackSize = 100;
// Parentheses and function arguments nested deeper than this fail to compile: the parser recurses once
// per level, and a formula of nothing but "(" must not exhaust the thread's stack. No formula that could
// be meant comes near it.
constexpr int32_t kMaxNesting = 256;

bool IsOneArgumentFunction(int32_t code) {
  return code == kSqrt || (code >= kCos && code <= kCotangent) || code == kLn || code == kLog10 || code == kAbs ||
         code == kFloor;
}

bool IsTwoArgumentFunction(int32_t code) { return code == kLogBase || (code >= kMin && code <= kMod); }

// The codes that take the two top values of the stack: the arithmetic operators and the functions of two
// arguments.
bool IsOperator(int32_t code) {
  return (code >= kMultiply && code <= kDivide) || IsTwoArgumentFunction(code);
}

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A uniform value in [0, 1) with the 15-bit resolution the formulas were written for, whatever the
// range of the C library's generator.
double RandomUnit() { return static_cast<double>(std::rand() % 32768) / 32768.0; }

// A function of one argument on the value in place. False when the argument is outside the function's
// domain; the formula's value is then 0.
bool ApplyFunction(int32_t code, double& x) {
  switch (code) {
    case kSqrt:
      if (x < 0) return false;
      x = std::sqrt(x);
      break;
    case kCos:
      x = std::cos(x);
      break;
    case kSin:
      x = std::sin(x);
      break;
    case kTan:
      if (std::cos(x) == 0) return false;
      x = std::tan(x);
      break;
    case kCosecant:
      if (std::sin(x) == 0) return false;
      x = 1.0 / std::sin(x);
      break;
    case kSecant:
      if (std::cos(x) == 0) return false;
      x = 1.0 / std::cos(x);
      break;
    case kCotangent:
      if (std::sin(x) == 0) return false;
      x = std::cos(x) / std::sin(x);
      break;
    case kLn:
      if (!(x > 0)) return false;
      x = std::log(x);
      break;
    case kLog10:
      if (!(x > 0)) return false;
      x = std::log10(x);
      break;
    case kAbs:
      x = std::fabs(x);
      break;
    case kFloor:
      x = std::floor(x);
      break;
  }
  return true;
}

// The operators and functions of two arguments, a the first. False when the code is none of them or the
// arguments are outside its domain; the formula's value is then 0. The few a formula is mostly made of
// come first, and the function is made part of its callers' loops.
[[gnu::always_inline]] inline bool ApplyOperator(int32_t code, double a, double b, int32_t randomMode,
                                                 double* r) {
  switch (code) {
    case kMultiply:
      *r = a * b;
      return true;
    case kAdd:
      *r = a + b;
      return true;
    case kSubtract:
      *r = a - b;
      return true;
    case kDivide:
      if (b == 0) return false;
      *r = a / b;
      return true;
    case kMin:
      *r = std::min(a, b);
      return true;
    case kMax:
      *r = std::max(a, b);
      return true;
    default:
      break;
  }
  switch (code) {
    case kPower:
      *r = std::pow(a, b);
      return true;
    case kMod:
      if (b == 0) return false;
      *r = std::fmod(a, b);
      return true;
    case kLogBase:
      if (!(a > 0 && b > 0 && a != 1)) return false;
      *r = std::log(b) / std::log(a);
      return true;
    case kIntRandom:
      if (randomMode == CPoly::RANDOM_MODE_LOW) {
        *r = std::trunc(a);
      } else if (randomMode == CPoly::RANDOM_MODE_HIGH) {
        *r = std::trunc(b);
      } else {
        *r = std::trunc(RandomUnit() * (std::trunc(b - a + 0.5) + 1) + std::trunc(a + 0.5));
      }
      return true;
    case kFloatRandom:
      *r = RandomUnit() * (b - a) + a;
      return true;
    default:
      return false;
  }
}

}  // namespace

CPoly::CPoly() {
  m_symbols.reserve(50);
  static const struct {
    const char* name;
    int32_t code;
  } kBuiltins[] = {{"min", kMin},        {"max", kMax},        {"number", kIntRandom}, {"irandom", kIntRandom},
                   {"irand", kIntRandom}, {"frandom", kFloatRandom}, {"frand", kFloatRandom}, {"rt", kSqrt},
                   {"sqrt", kSqrt},      {"cos", kCos},        {"sin", kSin},          {"tan", kTan},
                   {"cot", kCotangent},  {"csc", kCosecant},   {"cosec", kCosecant},   {"sec", kSecant},
                   {"pi", kVariable},    {"e", kVariable},     {"log", kLogBase},      {"ln", kLn},
                   {"log10", kLog10},    {"abs", kAbs},        {"mod", kMod},          {"floor", kFloor}};
  for (const auto& builtin : kBuiltins) AddSymbol(builtin.code, builtin.name);
  m_symbols[FindSymbol("pi")]->m_value = 3.141592653589793;
  m_symbols[FindSymbol("e")]->m_value = 2.718281828459045;
  m_builtinCount = m_symbolCount;
}

CPoly::~CPoly() {
  for (CSymTable* symbol : m_symbols) delete symbol;
}

void CPoly::SetExpression(const std::string& text) { m_text = text; }

int CPoly::FindSymbol(const std::string& name) const {
  const auto it = std::lower_bound(m_nameIndex.begin(), m_nameIndex.end(), name,
                                   [this](int32_t index, const std::string& key) { return m_symbols[index]->m_name < key; });
  if (it == m_nameIndex.end() || m_symbols[*it]->m_name != name) return -1;
  return *it;
}

int CPoly::AddSymbol(int32_t code, const std::string& name) {
  const int32_t index = m_symbolCount++;
  m_symbols.push_back(new CSymTable(code, name));
  const auto it = std::lower_bound(m_nameIndex.begin(), m_nameIndex.end(), name,
                                   [this](int32_t i, const std::string& key) { return m_symbols[i]->m_name < key; });
  m_nameIndex.insert(it, index);
  return index;
}

void CPoly::ReadToken() {
  while (m_position < m_text.size() && (m_text[m_position] == ' ' || m_text[m_position] == '\t')) ++m_position;
  if (m_position >= m_text.size()) {
    m_lookahead = kEnd;
    return;
  }
  const char c = m_text[m_position];
  if (c >= '0' && c <= '9') {
    // The integer part is read in the evaluator's own double: a literal past 32 bits keeps its value.
    double integer = 0.0;
    while (m_position < m_text.size() && m_text[m_position] >= '0' && m_text[m_position] <= '9')
      integer = integer * 10.0 + static_cast<double>(m_text[m_position++] - '0');
    double fraction = 0.0;
    if (m_position < m_text.size() && m_text[m_position] == '.') {
      ++m_position;
      double factor = 0.1;
      while (m_position < m_text.size() && m_text[m_position] >= '0' && m_text[m_position] <= '9') {
        fraction += factor * (m_text[m_position++] - '0');
        factor *= 0.1;
      }
    }
    m_tokenValue = 0;
    m_numberValue = integer + fraction;
    m_lookahead = kNumber;
    return;
  }
  if (IsLetter(c)) {
    const uint32_t start = m_position;
    while (m_position < m_text.size() && IsLetter(m_text[m_position])) ++m_position;
    const std::string name = m_text.substr(start, m_position - start);
    int index = FindSymbol(name);
    if (index < 0) index = AddSymbol(kVariable, name);
    m_tokenValue = index;
    m_lookahead = m_symbols[index]->m_code;
    return;
  }
  ++m_position;
  m_lookahead = static_cast<unsigned char>(c);
}

void CPoly::Fail() {
  if (!m_error) m_errorPosition = m_position;
  m_error = true;
}

void CPoly::Match(int32_t token) {
  if (m_error) return;
  if (m_lookahead != token) {
    Fail();
    return;
  }
  ReadToken();
}

void CPoly::Emit(int32_t token) {
  switch (token) {
    case '*': m_program.push_back(kMultiply); break;
    case '+': m_program.push_back(kAdd); break;
    case '^': m_program.push_back(kPower); break;
    case '-': m_program.push_back(kSubtract); break;
    case '/': m_program.push_back(kDivide); break;
    case '%': m_program.push_back(kMod); break;
    default: m_program.push_back(token); break;
  }
}

void CPoly::Expression() {
  if (m_error) return;
  if (m_nesting >= kMaxNesting) {
    Fail();
    return;
  }
  ++m_nesting;
  ExpressionBody();
  --m_nesting;
}

void CPoly::ExpressionBody() {
  if (m_lookahead == '+' || m_lookahead == '-') {
    // A leading sign is an operator after an implied 0: read the sign again after the number 0.
    --m_position;
    m_lookahead = kNumber;
    m_numberValue = 0.0;
    m_tokenValue = 0;
  }
  Term();
  while (!m_error && (m_lookahead == '+' || m_lookahead == '-')) {
    const int32_t op = m_lookahead;
    Match(op);
    Term();
    Emit(op);
  }
  if (!m_error && m_lookahead != kEnd && m_lookahead != ')' && m_lookahead != ',') Fail();
}

void CPoly::Term() {
  Power();
  while (!m_error && (m_lookahead == '*' || m_lookahead == '/' || m_lookahead == '%')) {
    const int32_t op = m_lookahead;
    Match(op);
    Power();
    Emit(op);
  }
}

void CPoly::Power() {
  Factor();
  while (!m_error && m_lookahead == '^') {
    Match('^');
    Factor();
    Emit('^');
  }
}

void CPoly::Factor() {
  if (m_error) return;
  const int32_t token = m_lookahead;
  if (token == kNumber) {
    m_program.push_back(kNumber);
    m_numbers.push_back(m_numberValue);
    Match(kNumber);
  } else if (token == kVariable) {
    m_program.push_back(kVariable);
    m_program.push_back(m_tokenValue);
    Match(kVariable);
  } else if (IsOneArgumentFunction(token)) {
    Match(token);
    Match('(');
    Expression();
    Match(')');
    Emit(token);
  } else if (IsTwoArgumentFunction(token)) {
    Match(token);
    Match('(');
    Expression();
    Match(',');
    Expression();
    Match(')');
    Emit(token);
  } else if (token == '(') {
    Match('(');
    Expression();
    Match(')');
  } else if (token != kEnd) {
    Fail();
  }
}

bool CPoly::Compile(const char* text) {
  if (text) m_text = text;
  if (m_text.empty()) return true;
  m_error = false;
  m_position = 0;
  ReadToken();
  Expression();
  return !m_program.empty() && !m_error;
}

int CPoly::CountUserVariables() const { return m_symbolCount - m_builtinCount; }

std::string CPoly::GetUserVariableName(int index) const {
  if (index < 0 || index >= CountUserVariables()) return std::string();
  return m_symbols[m_builtinCount + index]->m_name;
}

bool CPoly::SetVariable(const std::string& name, double value) {
  if (m_error) return false;
  const int index = FindSymbol(name);
  if (index < 0) return false;
  m_symbols[index]->m_value = value;
  return true;
}

float CPoly::Evaluate() {
  if (m_error) return 0.0f;
  double stack[kStackSize];
  size_t depth = 0;
  size_t nextNumber = 0;
  for (size_t pc = 0; pc < m_program.size(); ++pc) {
    const int32_t code = m_program[pc];
    if (code == kNumber || code == kVariable) {
      if (depth == kStackSize) return 0.0f;
      if (code == kNumber) {
        if (nextNumber >= m_numbers.size()) return 0.0f;
        stack[depth++] = m_numbers[nextNumber++];
      } else {
        if (++pc >= m_program.size()) return 0.0f;
        const int32_t index = m_program[pc];
        if (index < 0 || index >= m_symbolCount) return 0.0f;
        stack[depth++] = m_symbols[index]->m_value;
      }
      continue;
    }
    // A function on the top value or an operator on the two top values. Both the evaluator and a prepared
    // program run every operation through ApplyFunction and ApplyOperator, so they do the same
    // floating-point operations in the same order.
    if (IsOneArgumentFunction(code)) {
      if (depth < 1 || !ApplyFunction(code, stack[depth - 1])) return 0.0f;
      continue;
    }
    double result;
    if (depth < 2 || !ApplyOperator(code, stack[depth - 2], stack[depth - 1], m_randomMode, &result))
      return 0.0f;
    --depth;
    stack[depth - 1] = result;
  }
  return depth == 1 ? static_cast<float>(stack[0]) : 0.0f;
}

namespace {

// What a prepared step does, and where its evaluation jumps to: a load, the first step that fails, the
// end, a function of one argument, an operator or function of two taking its second value from the stack,
// a constant or a variable (the load that came right before it, made part of its step), and each of the
// operators formulas are mostly made of in the same three ways.
enum EHandler : uint8_t {
  H_INVALID,
  H_END,
  H_NUMBER,
  H_VARIABLE,
  H_FUNCTION,
  H_OPERATOR,  // then _CONSTANT, _VARIABLE: in the order of EOperandFrom, as for each below
  H_MULTIPLY = H_OPERATOR + 3,
  H_ADD = H_MULTIPLY + 3,
  H_SUBTRACT = H_ADD + 3,
  H_DIVIDE = H_SUBTRACT + 3,
  H_MIN = H_DIVIDE + 3,
  H_MAX = H_MIN + 3,
  H_COUNT = H_MAX + 3,
};

// The handler of an operator whose second value comes from `from` (an EOperandFrom).
uint8_t OperatorHandler(int32_t code, int from) {
  switch (code) {
    case kMultiply:
      return uint8_t(H_MULTIPLY + from);
    case kAdd:
      return uint8_t(H_ADD + from);
    case kSubtract:
      return uint8_t(H_SUBTRACT + from);
    case kDivide:
      return uint8_t(H_DIVIDE + from);
    case kMin:
      return uint8_t(H_MIN + from);
    case kMax:
      return uint8_t(H_MAX + from);
    default:
      return uint8_t(H_OPERATOR + from);
  }
}

}  // namespace

bool CPoly::Prepare(CPolyProgram* program) const {
  program->m_steps.clear();
  program->m_variableNames.clear();
  program->m_leavesOneValue = false;
  if (m_error || m_program.empty()) return false;
  // Each load and each operation becomes a step, in the order Evaluate would meet them. The steps run
  // straight through, so the depth of the value stack at each is known here: the first step Evaluate
  // would refuse (a load past the stack or the numbers, an operation on too few values, a code of no
  // operation) becomes a step that fails, and is the last. The steps before it need no checks when they
  // run.
  using SStep = CPolyProgram::SStep;
  size_t nextNumber = 0;
  size_t depth = 0;
  bool refused = false;
  auto load = [&](SStep step) {
    refused = depth == kStackSize;
    if (refused) return;
    program->m_steps.push_back(step);
    ++depth;
  };
  for (size_t pc = 0; pc < m_program.size() && !refused; ++pc) {
    const int32_t code = m_program[pc];
    if (code == kNumber) {
      refused = nextNumber >= m_numbers.size();
      if (!refused) load({H_NUMBER, SStep::ON_STACK, kNumber, 0, m_numbers[nextNumber++]});
    } else if (code == kVariable) {
      const int32_t index = ++pc < m_program.size() ? m_program[pc] : -1;
      refused = index < 0 || index >= m_symbolCount;
      if (refused) break;
      if (index < m_builtinCount)
        load({H_NUMBER, SStep::ON_STACK, kNumber, 0, m_symbols[index]->m_value});
      else
        load({H_VARIABLE, SStep::ON_STACK, kVariable, index - m_builtinCount, 0.0});
    } else if (IsOneArgumentFunction(code)) {
      refused = depth < 1;
      if (!refused) program->m_steps.push_back({H_FUNCTION, SStep::ON_STACK, code, 0, 0.0});
    } else if (IsOperator(code)) {
      refused = depth < 2;
      if (refused) break;
      // An operator right after the load of its second value takes that value from the load's step
      // itself, without a stack slot in between: the same operation on the same values.
      SStep& last = program->m_steps.back();
      if (last.handler == H_NUMBER || last.handler == H_VARIABLE) {
        last.operandFrom = last.handler == H_NUMBER ? SStep::CONSTANT : SStep::VARIABLE;
        last.code = code;
        last.handler = OperatorHandler(code, last.operandFrom);
      } else {
        program->m_steps.push_back({OperatorHandler(code, SStep::ON_STACK), SStep::ON_STACK, code, 0, 0.0});
      }
      --depth;
    } else {
      refused = true;
    }
  }
  program->m_steps.push_back({refused ? H_INVALID : H_END, SStep::ON_STACK, 0, 0, 0.0});
  program->m_leavesOneValue = !refused && depth == 1;
  for (int i = 0; i < CountUserVariables(); ++i) program->m_variableNames.push_back(GetUserVariableName(i));
  return true;
}

float CPolyProgram::Evaluate(const double* variables, int32_t randomMode) const {
  if (m_steps.empty()) return 0.0f;
  // Each step's handler goes straight on to the next one's: a jump of its own, which the processor
  // learns as what follows that kind of step, rather than one shared jump for every step of every
  // formula.
  static const void* const kHandlers[] = {
      &&invalid,          &&end,              &&number,           &&variable,       &&function,
      &&operatorStack,    &&operatorConstant, &&operatorVariable, &&multiplyStack,  &&multiplyConstant,
      &&multiplyVariable, &&addStack,         &&addConstant,      &&addVariable,    &&subtractStack,
      &&subtractConstant, &&subtractVariable, &&divideStack,      &&divideConstant, &&divideVariable,
      &&minStack,         &&minConstant,      &&minVariable,      &&maxStack,       &&maxConstant,
      &&maxVariable};
  static_assert(std::size(kHandlers) == H_COUNT, "a handler for each");
  // The value on top of the stack is kept apart, in a register: an operator with a constant or a variable
  // works on it alone, and one step hands it to the next without a store and a load in between.
  double top = 0.0;
  double below[kStackSize];
  size_t under = 0;  // values in `below`: the first a stand-in for the top of the empty stack
  const SStep* step = m_steps.data();
  // An operator on the value under the top and the top (which goes), or on the top and the step's
  // constant or one of the variables. False when the arguments are outside its domain.
  const auto operate = [&](int32_t code, SStep::EOperandFrom from) __attribute__((always_inline)) {
    double first = top, second, result;
    if (from == SStep::CONSTANT) {
      second = step->value;
    } else if (from == SStep::VARIABLE) {
      second = variables[step->operand];
    } else {
      first = below[--under];
      second = top;
    }
    if (!ApplyOperator(code, first, second, randomMode, &result)) return false;
    top = result;
    return true;
  };
#define QV_NEXT_STEP goto* kHandlers[(++step)->handler]
#define QV_OPERATOR_HANDLERS(name, code)            \
  name##Stack:                                      \
  if (!operate(code, SStep::ON_STACK)) return 0.0f; \
  QV_NEXT_STEP;                                     \
  name##Constant:                                   \
  if (!operate(code, SStep::CONSTANT)) return 0.0f; \
  QV_NEXT_STEP;                                     \
  name##Variable:                                   \
  if (!operate(code, SStep::VARIABLE)) return 0.0f; \
  QV_NEXT_STEP;
  goto* kHandlers[step->handler];
number:
  below[under++] = top;
  top = step->value;
  QV_NEXT_STEP;
variable:
  below[under++] = top;
  top = variables[step->operand];
  QV_NEXT_STEP;
function: {
  double value = top;
  if (!ApplyFunction(step->code, value)) return 0.0f;
  top = value;
  QV_NEXT_STEP;
}
  QV_OPERATOR_HANDLERS(operator, step->code)
  QV_OPERATOR_HANDLERS(multiply, kMultiply)
  QV_OPERATOR_HANDLERS(add, kAdd)
  QV_OPERATOR_HANDLERS(subtract, kSubtract)
  QV_OPERATOR_HANDLERS(divide, kDivide)
  QV_OPERATOR_HANDLERS(min, kMin)
  QV_OPERATOR_HANDLERS(max, kMax)
#undef QV_OPERATOR_HANDLERS
#undef QV_NEXT_STEP
invalid:
  return 0.0f;
end:
  // The steps have all been taken, with whatever they drew from the random generator, before a formula
  // that leaves more than its value is refused.
  return m_leavesOneValue ? static_cast<float>(top) : 0.0f;
}
