// Start-up to the first presented frame: the sample installation against the same executable with a
// start script that only creates the window, at the sample's size, and leaves after its first frame;
// the ratio is what the shell and the sample's script add. That window-only start is itself set against
// a bare program that opens an SDL window with the same OpenGL context, draws a triangle and leaves: what
// the executable's loading, packs, interpreter and renderer add before a frame. The three run in turns,
// so all see the same machine; the median of the turns' ratios stands beside the ratio of the sums, which
// one slow turn can move. Needs a display (DISPLAY, for example under xvfb-run). Also the cost of one idle
// pass of the frame loop, against an empty pass of the same harness.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "UserInterface/client/PythonApplication.h"
#include "tests/TestPaths.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The window is the size the sample's start script opens by default.
const char* kWindowOnlyScript =
    "import app\n"
    "class Stop:\n"
    "    def Update(self, x, y): pass\n"
    "    def Render(self): app.Exit()\n"
    "app.Create('bench', 1024, 768, 1)\n"
    "app.SetMouseHandler(Stop())\n"
    "app.Loop()\n"
    "app.SetMouseHandler(None)\n";

fs::path MakeInstallation(const std::string& name, bool windowOnly) {
  const fs::path out = fs::temp_directory_path() / ("qv-bench-" + name + "-" + std::to_string(getpid()));
  fs::remove_all(out);
  std::string command = std::string(QV_PYTHON) + " " + QV_SAMPLE_TOOL + " --out " + out.string() +
                        " --packwriter " + QV_PACKWRITER + " --client " + QV_CLIENT_EXECUTABLE +
                        " >/dev/null";
  if (std::system(command.c_str()) != 0) return {};
  std::ofstream(out / "configs" / "keys", std::ios::app) << "update_skip 1\n";
  if (windowOnly) {
    fs::create_directories(out / "root");
    std::ofstream(out / "root" / "system.py") << kWindowOnlyScript;
    command = std::string(QV_PACKWRITER) + " create --keys " + (out / "configs" / "keys").string() + " " +
              (out / "pack" / "root.qvp").string() + " " + (out / "root").string() + " >/dev/null";
    if (std::system(command.c_str()) != 0) return {};
  }
  return out;
}

// Wall time of one run of a program (in the current folder) to its exit, in seconds; negative when it
// failed.
double RunProgram(const std::string& exe, std::vector<std::string> args) {
  args.insert(args.begin(), exe);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 1, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 1, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid;
  const int spawned = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One run of the installation's executable.
double RunOnce(const fs::path& installation, const char* arg) {
  return RunProgram((installation / "app.bin").string(), {arg});
}

// One run of the bare reference at the sample's window size.
double RunBare() { return RunProgram(QV_BARE_TRIANGLE, {"1024", "768"}); }

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n == 0 ? 0.0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void BM_StartupToFirstFrame(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("needs a display: run under xvfb-run");
    return;
  }
  const fs::path sample = MakeInstallation("sample", false);
  const fs::path windowOnly = MakeInstallation("window", true);
  struct Cleanup {
    const fs::path& a;
    const fs::path& b;
    ~Cleanup() {
      std::error_code ignored;
      if (!a.empty()) fs::remove_all(a, ignored);
      if (!b.empty()) fs::remove_all(b, ignored);
    }
  } cleanup{sample, windowOnly};
  if (sample.empty() || windowOnly.empty()) {
    state.SkipWithError("the sample installation could not be made");
    return;
  }
  // One untimed turn each, so neither side pays for a cold file cache alone.
  if (RunBare() < 0) {
    state.SkipWithError("the bare OpenGL program failed");
    return;
  }
  if (RunOnce(windowOnly, "frames=1") < 0 || RunOnce(sample, "frames=1") < 0) {
    state.SkipWithError("the client failed");
    return;
  }
  double sampleTotal = 0, referenceTotal = 0, bareTotal = 0;
  std::vector<double> ratios, windowRatios;
  for (auto _ : state) {
    const double bare = RunBare();
    const double reference = RunOnce(windowOnly, "frames=1");
    const double measured = RunOnce(sample, "frames=1");
    if (bare < 0 || reference < 0 || measured < 0) {
      state.SkipWithError("the client failed");
      return;
    }
    state.SetIterationTime(measured);
    sampleTotal += measured;
    referenceTotal += reference;
    bareTotal += bare;
    ratios.push_back(measured / reference);
    windowRatios.push_back(reference / bare);
  }
  const double runs = double(state.iterations());
  state.counters["bare_ms"] = bareTotal * 1000.0 / runs;
  state.counters["window_only_ms"] = referenceTotal * 1000.0 / runs;
  state.counters["window_only_to_bare"] = referenceTotal / bareTotal;
  state.counters["median_window_only_to_bare"] = Median(windowRatios);
  state.counters["ratio_to_window_only"] = sampleTotal / referenceTotal;
  state.counters["median_ratio"] = Median(ratios);
}
BENCHMARK(BM_StartupToFirstFrame)->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);

void BM_IdleFramePass(benchmark::State& state) {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  const fs::path folder = fs::temp_directory_path() / ("qv-bench-loop-" + std::to_string(getpid()));
  fs::create_directories(folder);
  const fs::path previous = fs::current_path();
  fs::current_path(folder);
  {
    CPythonApplication app;
    for (auto _ : state) app.Process();
  }
  fs::current_path(previous);
  fs::remove_all(folder);
}
BENCHMARK(BM_IdleFramePass);

// The reference: the timing and one clock reading that every pass makes anyway.
void BM_ClockReadReference(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(XJTimer_GetMSec());
}
BENCHMARK(BM_ClockReadReference);

}  // namespace
