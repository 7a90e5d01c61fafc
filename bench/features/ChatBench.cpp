// A chat flood: 10,000 lines appended to a warm chat that has a chat window and a log window, each line
// followed by the view pass of the chat window, over texts of fixed metrics (no glyph layout). Reported: time
// and heap allocations per line, and the ratio against the bare store of the same lines (each text copied
// into a ring of 300 strings).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "bench/FrameRatio.h"
#include "features/PythonChat.h"
#include "features/tests/FeatureTestSupport.h"

namespace {
std::atomic<uint64_t> g_allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr int kLines = 10000;

std::vector<std::string> MakeLines() {
  std::vector<std::string> lines;
  for (int i = 0; i < kLines; ++i) {
    char text[96];
    std::snprintf(text, sizeof text, "Player%03d: a line of chat about the market, number %05d", i % 1000, i);
    lines.emplace_back(text);
  }
  return lines;
}

void BM_ChatFlood(benchmark::State& state) {
  const std::vector<std::string> lines = MakeLines();
  CFixedTextSource texts;
  int64_t now = 1000'000'000'000;
  CPythonChat chat(texts);
  chat.SetSteadyClock([&now] { return now; });
  chat.CreateChatSet(0);
  chat.SetHeight(0, 120);
  chat.CreateChatSet(1);
  chat.SetBoardState(1, CPythonChat::BOARD_STATE_LOG);
  chat.SetHeight(1, 400);
  // Warm: the pools, the store and both showing lists are full.
  for (int i = 0; i < 400; ++i) {
    chat.AppendChat(i % 11, lines[size_t(i)].c_str());
    chat.Update(0);
    chat.Update(1);
  }

  std::vector<std::string> ring(300);
  for (std::string& slot : ring) slot.reserve(96);
  uint64_t allocations = 0, flooded = 0;
  double chatSeconds = 0.0;
  uint32_t colors = 0;
  RunFrameRatio(
      state, "chat_ms",
      [&] {
        const uint64_t before = g_allocations.load();
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kLines; ++i) {
          now += 1'000'000;
          chat.AppendChat(i % 11, lines[size_t(i)].c_str());
          chat.Update(0);
        }
        chatSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        allocations += g_allocations.load() - before;
        flooded += kLines;
      },
      "bare_store_ms",
      [&] {
        for (int i = 0; i < kLines; ++i) {
          ring[size_t(i) % ring.size()].assign(lines[size_t(i)]);
          colors += PackFloatColor({1.0f, 0.9f, 0.8f, float(i % 10) / 10.0f});
        }
        benchmark::DoNotOptimize(colors);
        benchmark::DoNotOptimize(ring.data());
      });
  state.counters["us_per_line"] = flooded ? chatSeconds * 1e6 / double(flooded) : 0.0;
  state.counters["allocs_per_line"] = flooded ? double(allocations) / double(flooded) : 0.0;
  chat.ClearAll();
}
BENCHMARK(BM_ChatFlood)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
