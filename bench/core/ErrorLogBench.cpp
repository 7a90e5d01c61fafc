// The error log's writer against a plain stamped write of the same lines in the same run: each frame, 64
// places write 16 lines each that the log has not seen (a file's name and numbers that change), as the
// client does when a damaged installation or a busy server keeps it writing. The plain side stamps, formats
// and writes each line to its file and flushes, as the writer does, with nothing folded, counted or
// escaped. "ratio" is the writer's time over the plain write's.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <utility>

#include "bench/FrameRatio.h"
#include "bench/Repeated.h"
#include "core/ErrorLog.h"
#include "core/Timer.h"
#include "platform/os/Clock.h"

namespace {

constexpr int kLinesPerPlace = 16;

// The folder of both files, in memory where there is such a folder: the disk's pace is no part of either.
std::string Folder() {
  const std::filesystem::path base = std::filesystem::is_directory("/dev/shm")
                                         ? std::filesystem::path("/dev/shm")
                                         : std::filesystem::temp_directory_path();
  return (base / ("qv-error-log-bench-" + std::to_string(::getpid()))).string();
}

// The plain write: the stamp, the formatted text and a newline, written and flushed.
FILE* g_plain = nullptr;

__attribute__((format(printf, 1, 2))) void PlainStampedWrite(const char* format, ...) {
  std::tm local{};
  if (!os::LocalCalendarTime(local)) return;
  char line[1100];
  int n = std::snprintf(line, sizeof line, "%02d%02d %02d:%02d:%05d :: ", local.tm_mon + 1, local.tm_mday,
                        local.tm_hour, local.tm_min, static_cast<int>(XJTimer_GetMSec() % 60000u));
  va_list args;
  va_start(args, format);
  const int text = std::vsnprintf(line + n, 1018, format, args);
  va_end(args);
  if (text > 0) n += text < 1017 ? text : 1017;
  line[n++] = '\n';
  std::fwrite(line, 1, size_t(n), g_plain);
  std::fflush(g_plain);
}

// Places of their own, each writing through both writers from a place of its own.
template <int N>
__attribute__((noinline)) void LogFromPlace(int frame, int i) {
  SysErrFormat("CArea::Load: cannot read %s (zone %d, cell %06d, frame %d, line %d)", "map/cell.attr", N,
               frame * 31 + i, frame, i);
  // A call, not a jump: the writer's caller is this place.
  asm volatile("" ::: "memory");
}
template <int N>
__attribute__((noinline)) void PlainFromPlace(int frame, int i) {
  PlainStampedWrite("CArea::Load: cannot read %s (zone %d, cell %06d, frame %d, line %d)", "map/cell.attr", N,
                    frame * 31 + i, frame, i);
  asm volatile("" ::: "memory");
}
template <size_t... I>
constexpr auto LogPlaces(std::index_sequence<I...>) {
  return std::array<void (*)(int, int), sizeof...(I)>{&LogFromPlace<int(I)>...};
}
template <size_t... I>
constexpr auto PlainPlaces(std::index_sequence<I...>) {
  return std::array<void (*)(int, int), sizeof...(I)>{&PlainFromPlace<int(I)>...};
}
constexpr auto kLogPlaces = LogPlaces(std::make_index_sequence<64>());
constexpr auto kPlainPlaces = PlainPlaces(std::make_index_sequence<64>());

void BM_ErrorLogAgainstPlainWrite(benchmark::State& state) {
  const std::string folder = Folder();
  std::filesystem::create_directories(folder);
  const std::string logPath = folder + "/syserr.txt";
  const std::string plainPath = folder + "/plain.txt";
  int frame = 0;
  RunPreparedFrameRatio(
      state,
      [&] {
        // Every frame starts a fresh run of both files: the log's shares never run out, so every line
        // is written.
        ++frame;
        SendErrorLogToForTest(logPath.c_str());
        if (g_plain) std::fclose(g_plain);
        g_plain = std::fopen(plainPath.c_str(), "w");
      },
      "log_ms",
      [&] {
        for (int i = 0; i < kLinesPerPlace; ++i)
          for (const auto place : kLogPlaces) place(frame, i);
      },
      "plain_ms",
      [&] {
        for (int i = 0; i < kLinesPerPlace; ++i)
          for (const auto place : kPlainPlaces) place(frame, i);
      });
  state.SetItemsProcessed(state.iterations() * int64_t(kLinesPerPlace * kLogPlaces.size()));
  SendErrorLogToForTest("/dev/null");
  std::fclose(g_plain);
  g_plain = nullptr;
  std::filesystem::remove_all(folder);
}

}  // namespace

BENCHMARK(BM_ErrorLogAgainstPlainWrite)->Unit(benchmark::kMillisecond)->Apply(Repeated<7>);
