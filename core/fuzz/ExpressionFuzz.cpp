// Skill formulas from data files: compile, set every variable, evaluate in each random mode, and evaluate
// the program prepared from the compiled formula with the same values and the same random draws: the two
// must give the same bits.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/ExpressionEvaluator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CPoly poly;
  if (!poly.Compile(std::string(reinterpret_cast<const char*>(data), size))) return 0;
  std::vector<double> values;
  for (int i = 0; i < poly.CountUserVariables(); ++i) {
    values.push_back(1.5 * i);
    poly.SetVariable(poly.GetUserVariableName(i), values.back());
  }
  CPolyProgram program;
  const bool prepared = poly.Prepare(&program);
  for (int mode = 0; mode < 3; ++mode) {
    poly.SetRandomMode(mode);
    std::srand(11);
    const float fromEvaluator = poly.Evaluate();
    const int evaluatorDraw = std::rand();
    if (!prepared) continue;
    std::srand(11);
    const float fromProgram = program.Evaluate(values.data(), mode);
    if (std::bit_cast<uint32_t>(fromProgram) != std::bit_cast<uint32_t>(fromEvaluator) ||
        std::rand() != evaluatorDraw)
      std::abort();
  }
  return 0;
}
