// Skill formulas from data files: compile, set every variable, evaluate in each random mode.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/ExpressionEvaluator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CPoly poly;
  if (!poly.Compile(std::string(reinterpret_cast<const char*>(data), size))) return 0;
  for (int i = 0; i < poly.CountUserVariables(); ++i) poly.SetVariable(poly.GetUserVariableName(i), 1.5 * i);
  for (int mode = 0; mode < 3; ++mode) {
    poly.SetRandomMode(mode);
    poly.Evaluate();
  }
  return 0;
}
