// Start-up to the first presented frame: the sample installation against the same executable with a
// start script that only creates the window, at the sample's size, and leaves after its first frame;
// the ratio is what the shell and the sample's script add. That window-only start is itself set against
// a bare program that opens an SDL window with the same OpenGL context, draws a triangle and leaves: what
// the executable's loading, packs, interpreter and renderer add before a frame. The three run in turns,
// so all see the same machine; the median of the turns' ratios stands beside the ratio of the sums, which
// one slow turn can move. Needs a display (DISPLAY, for example under xvfb-run). Also the cost of one idle
// pass of the frame loop, against an empty pass of the same harness, and the processor time the executable
// takes while its window is hidden, with no frame limit against a limit of 60.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "UserInterface/client/PythonApplication.h"
#include "bench/Repeated.h"
#include "tests/TestPaths.h"

// Last: the display's headers define macros that other headers' names would collide with.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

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

// A window that draws nothing and does nothing, until the process is told to end.
const char* kIdleScript =
    "import app\n"
    "class Idle:\n"
    "    def Update(self, x, y): pass\n"
    "    def Render(self): pass\n"
    "app.Create('idle', 1024, 768, 1)\n"
    "app.SetMouseHandler(Idle())\n"
    "app.Loop()\n"
    "app.SetMouseHandler(None)\n";

fs::path MakeInstallation(const std::string& name, bool windowOnly, const char* script = kWindowOnlyScript) {
  const fs::path out = fs::temp_directory_path() / ("qv-bench-" + name + "-" + std::to_string(getpid()));
  fs::remove_all(out);
  std::string command = std::string(QV_PYTHON) + " " + QV_SAMPLE_TOOL + " --out " + out.string() +
                        " --packwriter " + QV_PACKWRITER + " --client " + QV_CLIENT_EXECUTABLE +
                        " >/dev/null";
  if (std::system(command.c_str()) != 0) return {};
  std::ofstream(out / "configs" / "keys", std::ios::app) << "update_skip 1\n";
  if (windowOnly) {
    fs::create_directories(out / "root");
    std::ofstream(out / "root" / "system.py") << script;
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

// ---- The executable at rest, its window hidden ----

// The processor time (user and system) the process has taken so far, in seconds; negative when unknown.
double ProcessorSeconds(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The fields after the program's name, which is in parentheses and may hold spaces: the state is the
  // third field, user and system time the fourteenth and fifteenth.
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long user = 0, system = 0;
  for (int index = 3; fields >> field; ++index) {
    if (index == 14) user = std::stoull(field);
    if (index == 15) {
      system = std::stoull(field);
      return double(user + system) / double(sysconf(_SC_CLK_TCK));
    }
  }
  return -1;
}

// The process's windows on the display that the desktop shows, found by the process id the window layer
// gives them.
std::vector<Window> ShownWindowsOf(Display* display, pid_t pid) {
  std::vector<Window> found;
  const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
  if (pidAtom == None) return found;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return found;
  for (unsigned int i = 0; i < count; ++i) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* value = nullptr;
    if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                           &after, &value) == Success &&
        value && items == 1 && format == 32 && pid_t(*reinterpret_cast<unsigned long*>(value)) == pid) {
      XWindowAttributes attributes;
      if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable)
        found.push_back(children[i]);
    }
    if (value) XFree(value);
  }
  if (children) XFree(children);
  return found;
}

// One run of the installation's executable: once its window shows, the window is hidden as the desktop
// hides a minimised one (unmapped), and the processor time the process takes over `seconds` is measured.
// The share of one core, in percent; negative when the run failed.
double HiddenProcessorShare(const fs::path& installation, double seconds) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return -1;
  const std::string exe = (installation / "app.bin").string();
  std::vector<std::string> store = {exe};
  std::vector<char*> argv = {store[0].data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 1, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 1, 0);
  posix_spawn_file_actions_addchdir_np(&actions, installation.c_str());
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  double share = -1;
  if (spawned == 0) {
    using Clock = std::chrono::steady_clock;
    std::vector<Window> windows;
    for (const auto give = Clock::now() + std::chrono::seconds(60); windows.empty() && Clock::now() < give;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (waitpid(pid, nullptr, WNOHANG) == pid) break;
      windows = ShownWindowsOf(display, pid);
    }
    if (!windows.empty()) {
      // The start settles before the window goes.
      std::this_thread::sleep_for(std::chrono::seconds(2));
      for (Window window : windows) XUnmapWindow(display, window);
      XSync(display, False);
      std::this_thread::sleep_for(std::chrono::seconds(1));
      const double before = ProcessorSeconds(pid);
      const auto start = Clock::now();
      std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
      const double after = ProcessorSeconds(pid);
      const double wall = std::chrono::duration<double>(Clock::now() - start).count();
      if (before >= 0 && after >= 0) share = (after - before) / wall * 100.0;
    }
    // Told to end as the desktop tells it; ended when it does not within ten seconds.
    kill(pid, SIGTERM);
    bool ended = false;
    for (int i = 0; i < 100 && !ended; ++i) {
      ended = waitpid(pid, nullptr, WNOHANG) == pid;
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  XCloseDisplay(display);
  return share;
}

// Sets the frame limit of the installation's settings (0: none, the settings' default).
void SetFrameLimit(const fs::path& installation, int fps) {
  const fs::path path = installation / "configs" / "client";
  std::ifstream in(path);
  std::string kept, line;
  while (std::getline(in, line))
    if (line.rfind("FPS_LIMIT", 0) != 0) kept += line + "\n";
  in.close();
  std::ofstream(path) << kept << "FPS_LIMIT\t" << fps << "\n";
}

// Processor time of the executable while its window is hidden, as a share of one core over QV_IDLE_SECONDS
// (60 by default) of a window that draws nothing: with the settings' default of no frame limit, against the
// same with a limit of 60 frames a second, in turns.
void BM_HiddenWindowProcessorTime(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("needs a display: run under xvfb-run");
    return;
  }
  const double seconds = std::getenv("QV_IDLE_SECONDS") ? std::atof(std::getenv("QV_IDLE_SECONDS")) : 60.0;
  static const fs::path installation = MakeInstallation("idle", true, kIdleScript);
  if (installation.empty()) {
    state.SkipWithError("the sample installation could not be made");
    return;
  }
  double unlimited = 0, limited = 0;
  for (auto _ : state) {
    SetFrameLimit(installation, 0);
    const double none = HiddenProcessorShare(installation, seconds);
    SetFrameLimit(installation, 60);
    const double sixty = HiddenProcessorShare(installation, seconds);
    if (none < 0 || sixty < 0) {
      state.SkipWithError("the client did not show its window or could not be measured");
      return;
    }
    state.SetIterationTime(seconds);
    unlimited += none;
    limited += sixty;
  }
  const double runs = double(state.iterations());
  state.counters["no_limit_core_percent"] = unlimited / runs;
  state.counters["limit_60_core_percent"] = limited / runs;
  state.counters["ratio_to_limit_60"] = limited > 0 ? unlimited / limited : 0.0;
}
BENCHMARK(BM_HiddenWindowProcessorTime)
    ->UseManualTime()
    ->Iterations(1)
    ->Apply(Repeated<3>)
    ->Unit(benchmark::kSecond);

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
