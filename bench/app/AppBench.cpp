// Start-up to the first presented frame: the sample installation against the same executable with a
// start script that only creates the window and leaves after its first frame; the ratio is what the
// shell and the sample's script add. Needs a display (DISPLAY, for example under xvfb-run). Also the
// cost of one idle pass of the frame loop, against an empty pass of the same harness.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "UserInterface/client/PythonApplication.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const char* kWindowOnlyScript =
    "import app\n"
    "class Stop:\n"
    "    def Update(self, x, y): pass\n"
    "    def Render(self): app.Exit()\n"
    "app.Create('bench', 640, 480, 1)\n"
    "app.SetMouseHandler(Stop())\n"
    "app.Loop()\n"
    "app.SetMouseHandler(None)\n";

fs::path MakeInstallation(const std::string& name, bool windowOnly) {
  const fs::path out = fs::temp_directory_path() / ("qv-bench-" + name + "-" + std::to_string(getpid()));
  fs::remove_all(out);
  std::string command = std::string(QV_PYTHON) + " " + QV_SAMPLE_TOOL + " --out " + out.string() + " --packwriter " +
                        QV_PACKWRITER + " --client " + QV_CLIENT_EXECUTABLE + " >/dev/null";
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

// Wall time of one run of the installation's executable, in seconds; negative when it failed.
double RunOnce(const fs::path& installation, const char* arg) {
  const std::string exe = (installation / "app.bin").string();
  std::string a0 = exe, a1 = arg;
  char* argv[] = {a0.data(), a1.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 1, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 1, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid;
  const int spawned = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_StartupToFirstFrame(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("needs a display: run under xvfb-run");
    return;
  }
  static const fs::path sample = MakeInstallation("sample", false);
  static const fs::path windowOnly = MakeInstallation("window", true);
  if (sample.empty() || windowOnly.empty()) {
    state.SkipWithError("the sample installation could not be made");
    return;
  }
  double sampleTotal = 0, referenceTotal = 0;
  for (auto _ : state) {
    const double reference = RunOnce(windowOnly, "frames=1");
    const double measured = RunOnce(sample, "frames=1");
    if (reference < 0 || measured < 0) {
      state.SkipWithError("the client failed");
      return;
    }
    state.SetIterationTime(measured);
    sampleTotal += measured;
    referenceTotal += reference;
  }
  state.counters["window_only_ms"] = referenceTotal * 1000.0 / double(state.iterations());
  state.counters["ratio_to_window_only"] = sampleTotal / referenceTotal;
}
BENCHMARK(BM_StartupToFirstFrame)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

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
