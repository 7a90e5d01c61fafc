// A skill window's worth of formulas: every query compiles its formula afresh and evaluates it, against
// the same formulas compiled once and only evaluated; the ratio is what keeping compiled formulas saves.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/FrameRatio.h"
#include "core/ExpressionEvaluator.h"
#include "player/PythonSkill.h"

namespace {

// Formulas shaped like the skill tables': status variables, the skill power, ranges and functions.
const char* const kFormulas[] = {
    "(lv*2+str*3+k*80)*0.9",    "(lv*2+str*3+k*80)*1.1",    "20+k*40",        "15-k*5",
    "min(10, 20)+minatk*(1+k)", "max(10, 20)+maxatk*(1+k)", "200+k*500+iq*4", "ar*10+MaxHP*0.05",
    "floor(30+k*120)",          "abs(dex-con)*k+1",         "60+k*120",       "5+k*5",
};
constexpr int kSkills = 40;  // a full skill window, each skill asking for every formula

struct SCompiled {
  std::unique_ptr<CPoly> poly;
  std::vector<std::string> names;
};

void BM_SkillFormulas(benchmark::State& state) {
  CPythonSkill skills([](uint32_t point) { return static_cast<int32_t>(point * 3 + 7); });
  SSkillData skill;
  skill.strName = "bench";
  std::vector<SCompiled> compiled;
  for (const char* formula : kFormulas) {
    SCompiled c{std::make_unique<CPoly>(), {}};
    c.poly->SetExpression(formula);
    c.poly->Compile();
    for (int i = 0; i < c.poly->CountUserVariables(); ++i) c.names.push_back(c.poly->GetUserVariableName(i));
    compiled.push_back(std::move(c));
  }
  float sink = 0;
  RunFrameRatio(
      state, "compile_each_ms",
      [&] {
        for (int s = 0; s < kSkills; ++s) {
          for (const char* formula : kFormulas) {
            skill.strCoolTimeFormula = formula;
            sink += static_cast<float>(skill.GetSkillCoolTime(0.5f));
          }
        }
      },
      "compiled_once_ms",
      [&] {
        for (int s = 0; s < kSkills; ++s) {
          for (SCompiled& c : compiled) {
            for (const std::string& name : c.names) {
              int32_t value = 0;
              if (name == "k") {
                c.poly->SetVariable(name, 0.5);
              } else if (GetFormulaVariableValue(name, &value, 0)) {
                c.poly->SetVariable(name, name == "ar" ? value / 100.0f : static_cast<float>(value));
              }
            }
            sink += static_cast<float>(static_cast<uint32_t>(c.poly->Evaluate()));
          }
        }
      });
  benchmark::DoNotOptimize(sink);
  state.counters["formulas_per_frame"] = kSkills * static_cast<double>(std::size(kFormulas));
}

}  // namespace

BENCHMARK(BM_SkillFormulas)->Unit(benchmark::kMillisecond);
