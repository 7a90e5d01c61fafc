#pragma once
// A figure from one run says as much about what else the machine was doing as about the code. A benchmark
// given Repeated<N> runs N times over and reports, for its time and for every counter, the median of the
// runs with their spread: the smallest and the largest run, the standard deviation and the coefficient of
// variation (standard deviation over mean). Ratios against a reference are worked out within each run, so
// their median compares the two sides as they ran side by side.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

template <int N = 7>
void Repeated(benchmark::internal::Benchmark* benchmark) {
  static_assert(N >= 3, "a median and a spread need at least three runs");
  benchmark->Repetitions(N)
      ->DisplayAggregatesOnly(true)
      ->ComputeStatistics("min", [](const std::vector<double>& runs) {
        return runs.empty() ? 0.0 : *std::min_element(runs.begin(), runs.end());
      })
      ->ComputeStatistics("max", [](const std::vector<double>& runs) {
        return runs.empty() ? 0.0 : *std::max_element(runs.begin(), runs.end());
      });
}
