#pragma once
// Two per-frame workloads timed in turn, frame by frame, so both see the same machine: reports each one's
// milliseconds per frame under the given counter names and "ratio", the first's time over the second's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

// `prepare` runs before each frame, outside both timings: what moves both workloads on to their next frame
// (clocks, for example) so that neither measures a frame it has already done.
template <typename TPrepare, typename TFirst, typename TSecond>
void RunPreparedFrameRatio(benchmark::State& state, TPrepare&& prepare, const std::string& firstName, TFirst&& first,
                           const std::string& secondName, TSecond&& second) {
  double firstSeconds = 0.0, secondSeconds = 0.0;
  for (auto _ : state) {
    prepare();
    const auto t0 = std::chrono::steady_clock::now();
    first();
    const auto t1 = std::chrono::steady_clock::now();
    second();
    const auto t2 = std::chrono::steady_clock::now();
    firstSeconds += std::chrono::duration<double>(t1 - t0).count();
    secondSeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  const double frames = static_cast<double>(state.iterations());
  state.counters[firstName] = firstSeconds * 1000.0 / frames;
  state.counters[secondName] = secondSeconds * 1000.0 / frames;
  state.counters["ratio"] = secondSeconds > 0.0 ? firstSeconds / secondSeconds : 0.0;
}

template <typename TFirst, typename TSecond>
void RunFrameRatio(benchmark::State& state, const std::string& firstName, TFirst&& first,
                   const std::string& secondName, TSecond&& second) {
  RunPreparedFrameRatio(
      state, [] {}, firstName, first, secondName, second);
}
