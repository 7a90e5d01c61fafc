// Group/list parsing of a generated 10 MiB data file, with the line splitting alone as the reference.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "core/GroupTextParser.h"
#include "bench/Repeated.h"

namespace {

// Shaped like the effect and motion scripts: numbered groups of key lines, quoted names and lists.
const std::string& DataFile() {
  static const std::string text = [] {
    std::string out = "ScriptType        EffectData\r\n\r\nBoundingSphereRadius    150.000000\r\n";
    char line[512];
    for (int i = 0; out.size() < (10u << 20); ++i) {
      std::snprintf(
          line, sizeof(line),
          "Group Element%02d\r\n{\r\n    Type                 \"Particle\"\r\n"
          "    BoneName             \"Bip01 Spine%d\"\r\n    StartTime            %d.250000\r\n"
          "    Position             %d.0 -12.5 300.75\r\n    Color                1.0 0.5 0.25 1.0\r\n"
          "    List TimeEventScale\r\n    {\r\n        0.000000 1.000000\r\n        0.500000 1.250000\r\n"
          "        1.000000 0.000000\r\n    }\r\n}\r\n",
          i % 100, i, i, i);
      out += line;
    }
    return out;
  }();
  return text;
}

void BM_GroupTextParse(benchmark::State& state) {
  const std::string& text = DataFile();
  CTextFileLoader loader;
  // One parse before the measure: the first one pays for the loader's buffers and the pages behind them.
  loader.LoadFromText("bench.txt", text.data(), static_cast<int32_t>(text.size()));
  for (auto _ : state) {
    if (!loader.LoadFromText("bench.txt", text.data(), static_cast<int32_t>(text.size())))
      state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(loader.CountChildren());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_LoadLinesOnly(benchmark::State& state) {
  const std::string& text = DataFile();
  CMemoryTextFileLoader lines;
  lines.LoadLines(static_cast<int32_t>(text.size()), text.data());
  for (auto _ : state) {
    lines.LoadLines(static_cast<int32_t>(text.size()), text.data());
    benchmark::DoNotOptimize(lines.CountLines());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

}  // namespace

// A fixed count of parses per repetition: left to itself the framework stops at one slow parse.
BENCHMARK(BM_GroupTextParse)->Unit(benchmark::kMillisecond)->Iterations(20)->Apply(Repeated<7>);
BENCHMARK(BM_LoadLinesOnly)->Unit(benchmark::kMillisecond)->Iterations(20)->Apply(Repeated<7>);
