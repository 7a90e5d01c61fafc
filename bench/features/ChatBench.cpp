// A chat flood: 10,000 lines appended to a warm chat that has a chat window and a log window, each line
// followed by the view pass of the chat window, over texts of fixed metrics (no glyph layout). Reported: time
// and heap allocations per line, and the ratio against the same work done the plainest way: a ring of 300
// line records (text, type, time, colours), the two windows' lists of the lines they show, and after each
// line the chat window's lines walked to fade the old ones, drop the faded and place the rest.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "bench/FrameRatio.h"
#include "bench/Repeated.h"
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

// The chat's work without its machinery: lines in a ring, the windows' shown lines as line numbers.
struct SPlainChat {
  static constexpr size_t kLines = 300;
  static constexpr int32_t kStep = 17;
  struct SLine {
    int32_t type = 0;
    int64_t timeStamp = 0;
    SFloatColor colors[3];
    std::string text;
    float x = 0, y = 0;
    uint32_t argb = 0;
  };

  explicit SPlainChat(const CPythonChat& chat) {
    for (int32_t type = 0; type < 11; ++type) {
      const uint32_t argb = chat.GetChatColor(type);
      colors[type] = {float(argb >> 16 & 0xFF) / 255.0f, float(argb >> 8 & 0xFF) / 255.0f,
                      float(argb & 0xFF) / 255.0f, float(argb >> 24) / 255.0f};
    }
    for (SLine& line : ring) line.text.reserve(96);
  }

  void Append(int32_t type, const std::string& text, int64_t now) {
    const uint64_t number = next++;
    if (number >= kLines) {
      // The line this one takes the place of leaves both windows.
      for (std::deque<uint64_t>* shown : {&view, &log})
        if (!shown->empty() && shown->front() == number - kLines) shown->pop_front();
    }
    SLine& line = ring[number % kLines];
    line.type = type;
    line.timeStamp = now;
    line.text.assign(text);
    for (SFloatColor& c : line.colors) c = colors[type];
    view.push_back(number);
    log.push_back(number);
    if (log.size() > kLines) log.pop_front();
  }

  // The chat window's view pass: lines older than five seconds, or more than five from the newest, fade
  // by a tenth and leave below a tenth; the others are placed a step above each other.
  void UpdateView(int64_t now) {
    int32_t n = int32_t(view.size());
    int64_t y = -int64_t(n + 1) * kStep;
    for (size_t i = 0; i < view.size();) {
      SLine& line = ring[view[i] % kLines];
      SFloatColor& color = line.colors[0];
      bool leaves = false;
      if (float(now - line.timeStamp) / 1e9f >= 5.0f || n >= 5) {
        color.a -= color.a / 10.0f;
        leaves = color.a <= 0.1f;
      }
      y += kStep;
      line.x = 0.0f;
      line.y = float(y);
      line.argb = PackFloatColor(color);
      --n;
      if (leaves)
        view.erase(view.begin() + ptrdiff_t(i));
      else
        ++i;
    }
  }

  SFloatColor colors[11];
  SLine ring[kLines];
  std::deque<uint64_t> view, log;
  uint64_t next = 0;
};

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

  SPlainChat plain(chat);
  int64_t plainNow = now;
  for (int i = 0; i < 400; ++i) {
    plain.Append(i % 11, lines[size_t(i)], plainNow);
    plain.UpdateView(plainNow);
  }
  uint64_t allocations = 0, flooded = 0;
  double chatSeconds = 0.0;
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
      "plain_ms",
      [&] {
        for (int i = 0; i < kLines; ++i) {
          plainNow += 1'000'000;
          plain.Append(i % 11, lines[size_t(i)], plainNow);
          plain.UpdateView(plainNow);
        }
        benchmark::DoNotOptimize(plain.ring);
      });
  if (plain.view.size() != chat.GetChatSet(0)->showing.size()) {
    state.SkipWithError("the plain chat window shows other lines");
    return;
  }
  state.counters["us_per_line"] = flooded ? chatSeconds * 1e6 / double(flooded) : 0.0;
  state.counters["allocs_per_line"] = flooded ? double(allocations) / double(flooded) : 0.0;
  chat.ClearAll();
}
BENCHMARK(BM_ChatFlood)->Unit(benchmark::kMillisecond)->Iterations(20)->Apply(Repeated<7>);

}  // namespace
