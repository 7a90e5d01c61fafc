// A skill window's worth of formulas, each asked for through the skill record's query as the interface and
// skill use ask, from records whose formulas were set once, as the skill table sets them when it loads;
// against the floor of the same work: each formula written out in the program, reading the same status
// values through the same status source. The ratio is what evaluating formulas from the data files costs
// over computing them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench/FrameRatio.h"
#include "bench/Repeated.h"
#include "player/PythonSkill.h"

namespace {

// Formulas shaped like the skill tables': status variables, the skill power, ranges and functions.
const char* const kFormulas[] = {
    "(lv*2+str*3+k*80)*0.9",    "(lv*2+str*3+k*80)*1.1",    "20+k*40",        "15-k*5",
    "min(10, 20)+minatk*(1+k)", "max(10, 20)+maxatk*(1+k)", "200+k*500+iq*4", "ar*10+MaxHP*0.05",
    "floor(30+k*120)",          "abs(dex-con)*k+1",         "60+k*120",       "5+k*5",
};
constexpr int kSkills = 40;  // a full skill window, each skill asking for every formula

// The status points the formulas name (level, strength, minimum and maximum attack, intelligence, attack
// rating, maximum HP, dexterity, constitution).
enum EPoint : uint32_t { LV = 1, MAXHP = 6, STR = 12, CON = 13, DEX = 14, IQ = 15, MINATK = 29, MAXATK = 30, AR = 204 };

int32_t Status(uint32_t point) { return static_cast<int32_t>(point * 3 + 7); }

// The same formulas, in the same order, as the program would compute them: the cool time truncated to a
// whole number as the skill table gives it.
uint32_t Written(int formula, const std::function<int32_t(uint32_t)>& status, double k) {
  auto v = [&](uint32_t point) { return double(float(status(point))); };
  double value = 0;
  switch (formula) {
    case 0: value = (v(LV) * 2 + v(STR) * 3 + k * 80) * 0.9; break;
    case 1: value = (v(LV) * 2 + v(STR) * 3 + k * 80) * 1.1; break;
    case 2: value = 20 + k * 40; break;
    case 3: value = 15 - k * 5; break;
    case 4: value = std::min(10.0, 20.0) + v(MINATK) * (1 + k); break;
    case 5: value = std::max(10.0, 20.0) + v(MAXATK) * (1 + k); break;
    case 6: value = 200 + k * 500 + v(IQ) * 4; break;
    case 7: value = double(float(status(AR)) / 100.0f) * 10 + v(MAXHP) * 0.05; break;
    case 8: value = std::floor(30 + k * 120); break;
    case 9: value = std::abs(v(DEX) - v(CON)) * k + 1; break;
    case 10: value = 60 + k * 120; break;
    default: value = 5 + k * 5; break;
  }
  return static_cast<uint32_t>(static_cast<int64_t>(static_cast<float>(value)));
}

void BM_SkillFormulas(benchmark::State& state) {
  CPythonSkill skills(Status);
  std::vector<SSkillData> records(kSkills * std::size(kFormulas));
  for (size_t i = 0; i < records.size(); ++i) {
    records[i].strName = "bench";
    records[i].strCoolTimeFormula = kFormulas[i % std::size(kFormulas)];
  }
  const std::function<int32_t(uint32_t)> status = Status;
  uint64_t fromRecords = 0, written = 0;
  RunFrameRatio(
      state, "formulas_ms",
      [&] {
        for (const SSkillData& record : records) fromRecords += record.GetSkillCoolTime(0.5f);
      },
      "written_ms",
      [&] {
        for (int s = 0; s < kSkills; ++s)
          for (int f = 0; f < int(std::size(kFormulas)); ++f) written += Written(f, status, 0.5);
      });
  if (fromRecords != written) {
    state.SkipWithError("the written formulas give other values");
    return;
  }
  state.counters["formulas_per_frame"] = kSkills * static_cast<double>(std::size(kFormulas));
}

}  // namespace

BENCHMARK(BM_SkillFormulas)->Unit(benchmark::kMillisecond)->Apply(Repeated<7>);
