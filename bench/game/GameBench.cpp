// The game executable on the sample installation, on the OpenGL back end (a software rasteriser under
// Xvfb): needs a display (DISPLAY, for example under xvfb-run).
// - A frame of the game: the sample map with 100 characters of the sample race, ten effects and an
//   interface panel, each part timed by what it adds to the frame (runs adding one part at a time), the
//   whole against the map alone drawn by the same start script. Frames are counted only once every
//   character has its model in and a frame drew them all.
// - A crowd: 500 and 2,000 players, half of them walking, with their names over them, each part of the
// client's own
//   work (update, deform, names, culling, draw submission) against the map alone, and per character; the
//   renderer's share (its execution of the frame and the wait for the rasteriser) apart.
// - Start-up up to the first frame of the game: from the process start through the login to the sample
//   server until the start script has loaded the sample map, against the same executable with a start
//   script that only opens the window and leaves after its first frame.
// The sample installation is made once a run and copied for the other start scripts; every installation
// goes when the program ends.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "tests/TestPaths.h"
#include "bench/Repeated.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char* kWindowOnlyScript =
    "import app\n"
    "class Stop:\n"
    "    def Update(self, x, y): pass\n"
    "    def Render(self): app.Exit()\n"
    "app.Create('bench', 640, 480, 1)\n"
    "app.SetMouseHandler(Stop())\n"
    "app.Loop()\n"
    "app.SetMouseHandler(None)\n";

bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

// The installations this run made, removed when the program ends.
struct SInstallationFolders {
  std::vector<fs::path> folders;
  ~SInstallationFolders() {
    for (const fs::path& folder : folders) {
      std::error_code ignored;
      fs::remove_all(folder, ignored);
    }
  }
};
SInstallationFolders& Folders() {
  static SInstallationFolders folders;
  return folders;
}

fs::path FolderNamed(const std::string& name) {
  const fs::path out = fs::temp_directory_path() / ("qv-game-bench-" + name + "-" + std::to_string(getpid()));
  fs::remove_all(out);
  Folders().folders.push_back(out);
  return out;
}

// The sample installation, made once a run; empty when it could not be made.
const fs::path& SampleInstallation() {
  static const fs::path sample = [] {
    const fs::path out = FolderNamed("sample");
    if (!Shell(std::string(QV_PYTHON) + " " + QV_SAMPLE_TOOL + " --out " + out.string() + " --packwriter " +
               QV_PACKWRITER + " --client " + QV_CLIENT_EXECUTABLE + " " + QV_TOOLS + " >/dev/null"))
      return fs::path();
    std::ofstream(out / "configs" / "keys", std::ios::app) << "update_skip 1\n";
    return out;
  }();
  return sample;
}

// A copy of the sample installation whose root archive holds the given start script alone.
fs::path MakeInstallation(const std::string& name, const std::string& startScript) {
  const fs::path& sample = SampleInstallation();
  if (sample.empty()) return {};
  const fs::path out = FolderNamed(name);
  std::error_code error;
  fs::copy(sample, out, fs::copy_options::recursive, error);
  if (error) return {};
  const fs::path root = out / "bench-root";
  fs::create_directories(root);
  std::ofstream(root / "system.py") << startScript;
  if (!Shell(std::string(QV_PACKWRITER) + " create --keys " + (out / "configs" / "keys").string() + " " +
             (out / "pack" / "root.qvp").string() + " " + root.string() + " >/dev/null"))
    return {};
  return out;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

pid_t Spawn(const fs::path& installation, const std::vector<std::string>& args) {
  const std::string exe = (installation / "app.bin").string();
  std::vector<std::string> store = {exe};
  store.insert(store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : store) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 1, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 1, 0);
  posix_spawn_file_actions_addchdir_np(&actions, installation.c_str());
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : 0;
}

bool Finished(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// What one run of the frame script draws over the map.
struct SFrameContent {
  int characters = 0, effects = 0;
  bool interface = false;
};

// Frames a run counts, after the frames it lets pass once everything is drawn.
constexpr int kCountedFrames = 120, kWarmupFrames = 30;

// One run of the frame script with the given options; its report as name -> value, empty when it failed.
std::map<std::string, double> RunFrameScript(const fs::path& installation, std::vector<std::string> options) {
  const fs::path report = installation / "frame-report.txt";
  fs::remove(report);
  options.push_back("report=" + report.string());
  const pid_t pid = Spawn(installation, options);
  std::map<std::string, double> values;
  if (pid <= 0 || !Finished(pid)) return values;
  std::istringstream lines(ReadAll(report));
  for (std::string line; std::getline(lines, line);) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    char* end = nullptr;
    const double value = std::strtod(line.c_str() + equals + 1, &end);
    if (end && *end == '\0') values[line.substr(0, equals)] = value;
  }
  return values;
}

// One run of the frame script drawing the given content; its report as name -> value, empty when it failed.
std::map<std::string, double> RunFrame(const fs::path& installation, const SFrameContent& content) {
  return RunFrameScript(installation,
                        {"characters=" + std::to_string(content.characters),
                         "effects=" + std::to_string(content.effects),
                         "interface=" + std::string(content.interface ? "1" : "0"),
                         "frames=" + std::to_string(kCountedFrames), "warmup=" + std::to_string(kWarmupFrames)});
}

// The frame is drawn four times over, each run adding one part to the one before: the map alone, then
// the 100 characters, then the effects, then the interface. Each part's cost is what it adds to the whole
// frame, the renderer's wait for the rasteriser included (the application's own clocks time only the
// submission of each part; the drawing itself is waited for at the next frame's start).
void BM_GameFrame(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("needs a display: run under xvfb-run");
    return;
  }
  static const fs::path installation = MakeInstallation("frame", ReadAll(QV_FRAME_SCRIPT));
  if (installation.empty()) {
    state.SkipWithError("the sample installation could not be made");
    return;
  }
  const SFrameContent steps[] = {{0, 0, false}, {100, 0, false}, {100, 10, false}, {100, 10, true}};
  constexpr size_t kSteps = std::size(steps);
  double frames[kSteps] = {}, drawn = 0, rasteriserWait = 0, execution = 0;
  for (auto _ : state) {
    double iteration[kSteps] = {};
    for (size_t i = 0; i < kSteps; ++i) {
      const std::map<std::string, double> measured = RunFrame(installation, steps[i]);
      if (!measured.count("render_ms") || measured.at("characters") < steps[i].characters ||
          measured.at("profiled") < 1) {
        state.SkipWithError("the frame script failed or did not draw the 100 characters in time");
        return;
      }
      iteration[i] = measured.at("render_ms");
      if (i + 1 == kSteps) {
        drawn += measured.at("characters");
        // The frames read whole after their end: what a frame spends outside its timed parts is chiefly
        // its start, where the renderer waits for the rasteriser to finish the frame before; its end
        // executes the submitted frame.
        rasteriserWait += measured.at("frame_render_ms") - measured.at("cull_ms") - measured.at("interface_ms") -
                          measured.at("script_ms") - measured.at("frame_end_ms");
        execution += measured.at("frame_end_ms");
      }
    }
    state.SetIterationTime(iteration[kSteps - 1] / 1000.0);
    for (size_t i = 0; i < kSteps; ++i) frames[i] += iteration[i];
  }
  const double runs = double(state.iterations());
  state.counters["world_ms"] = frames[0] / runs;
  state.counters["characters_ms"] = (frames[1] - frames[0]) / runs;
  state.counters["effects_ms"] = (frames[2] - frames[1]) / runs;
  state.counters["interface_ms"] = (frames[3] - frames[2]) / runs;
  state.counters["frame_ms"] = frames[3] / runs;
  state.counters["rasteriser_wait_ms"] = rasteriserWait / runs;
  state.counters["frame_execution_ms"] = execution / runs;
  state.counters["characters_drawn"] = drawn / runs;
  // The whole frame against the map alone, measured in the same runs.
  state.counters["ratio"] = frames[0] > 0 ? frames[3] / frames[0] : 0.0;
}
BENCHMARK(BM_GameFrame)->UseManualTime()->Iterations(1)->Apply(Repeated<5>)->Unit(benchmark::kMillisecond);

// The crowd: the map alone, then 500 and 2,000 players, half of them walking, all with their names
// shown, the one in the middle the main character. The client's own work is what the application does on the
// processor for the frame, as the frame script times it: the update (the characters' motion and movement
// among it), the names, and the render step up to handing the frame to the renderer (culling, deform, shadow
// and character submissions among it); the renderer's share is the rest of the frame's render phase, its
// execution of the submitted frame and the wait for the rasteriser. Each is reported for 2,000 characters
// over the map alone, and per character from the step of 500 to 2,000.
void BM_CrowdFrame(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("needs a display: run under xvfb-run");
    return;
  }
  static const fs::path installation = MakeInstallation("crowd", ReadAll(QV_FRAME_SCRIPT));
  if (installation.empty()) {
    state.SkipWithError("the sample installation could not be made");
    return;
  }
  const int crowds[] = {0, 500, 2000};
  constexpr size_t kRuns = std::size(crowds);
  // The parts as the frame script reports them; the render step's own parts are the application's
  // timings, in whole milliseconds a frame.
  const char* parts[] = {"update",     "text_tails", "render_game",   "deform",
                         "characters", "shadow",     "effect_update", "late_passes"};
  std::map<std::string, double> sums[kRuns];
  double client[kRuns] = {}, renderer[kRuns] = {};
  for (auto _ : state) {
    double frame = 0;
    for (size_t i = 0; i < kRuns; ++i) {
      // Close enough that the camera sees the whole crowd, which must be drawn before frames count.
      const std::map<std::string, double> measured = RunFrameScript(
          installation, {"characters=" + std::to_string(crowds[i]), "names=1", "players=1", "effects=0",
                         "interface=0", "spacing=35", "warmup=10", "frames=40", "wait=600"});
      if (!measured.count("render_ms") || measured.at("characters") < crowds[i]) {
        state.SkipWithError("the frame script failed or did not draw the crowd in time");
        return;
      }
      for (const char* part : parts) sums[i][part] += measured.at(std::string(part) + "_ms");
      client[i] += measured.at("update_ms") + measured.at("text_tails_ms") + measured.at("render_game_ms");
      renderer[i] += measured.at("render_ms") - measured.at("script_render_ms");
      frame = measured.at("render_ms") + measured.at("update_ms");
    }
    state.SetIterationTime(frame / 1000.0);
  }
  const double runs = double(state.iterations());
  const double step = double(crowds[2] - crowds[1]);
  for (const char* part : parts) {
    state.counters[std::string(part) + "_ms"] = (sums[2][part] - sums[0][part]) / runs;
    state.counters[std::string(part) + "_us_per_character"] =
        (sums[2][part] - sums[1][part]) / runs / step * 1000.0;
  }
  state.counters["client_ms"] = (client[2] - client[0]) / runs;
  state.counters["client_us_per_character"] = (client[2] - client[1]) / runs / step * 1000.0;
  state.counters["renderer_ms"] = (renderer[2] - renderer[0]) / runs;
  state.counters["renderer_us_per_character"] = (renderer[2] - renderer[1]) / runs / step * 1000.0;
  state.counters["map_alone_client_ms"] = client[0] / runs;
}
BENCHMARK(BM_CrowdFrame)->UseManualTime()->Iterations(1)->Apply(Repeated<7>)->Unit(benchmark::kMillisecond);

// The sample server on free ports; stopped when it goes.
struct SSampleServer {
  explicit SSampleServer(std::string keysFile) : keys(std::move(keysFile)) {
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const char* argv[] = {QV_SAMPLE_SERVER, "--keys", keys.c_str(),  "--auth-port", "0",
                          "--game-port",    "0",      "--mark-port", "0",           nullptr};
    if (posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ) != 0) pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string ready;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') ready += c;
    close(out[0]);
    listening = std::sscanf(ready.c_str(), "ready: auth %u, game %u, mark %u", &auth, &game, &mark) == 3;
  }
  ~SSampleServer() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  std::string keys;
  pid_t pid = 0;
  unsigned auth = 0, game = 0, mark = 0;
  bool listening = false;
};

// Seconds from the start of the process until its error log holds the line; negative when it did not
// within three minutes. The process is ended afterwards.
double TimeToLogLine(const fs::path& installation, const std::vector<std::string>& args,
                     const std::string& line) {
  const fs::path log = installation / "syserr.txt";
  fs::remove(log);
  const auto start = Clock::now();
  const pid_t pid = Spawn(installation, args);
  if (pid <= 0) return -1;
  double seconds = -1;
  while (Clock::now() - start < std::chrono::seconds(180)) {
    if (ReadAll(log).find(line) != std::string::npos) {
      seconds = std::chrono::duration<double>(Clock::now() - start).count();
      break;
    }
    if (waitpid(pid, nullptr, WNOHANG) == pid) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  return seconds;
}

void BM_StartupToFirstGameFrame(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("needs a display: run under xvfb-run");
    return;
  }
  const fs::path& sample = SampleInstallation();
  static const fs::path windowOnly = MakeInstallation("window", kWindowOnlyScript);
  if (sample.empty() || windowOnly.empty()) {
    state.SkipWithError("the sample installation could not be made");
    return;
  }
  SSampleServer server{(sample / "configs" / "keys").string()};
  if (!server.listening) {
    state.SkipWithError("the sample server did not start");
    return;
  }
  const std::vector<std::string> ports = {"auth_port=" + std::to_string(server.auth),
                                          "game_port=" + std::to_string(server.game),
                                          "mark_port=" + std::to_string(server.mark)};
  double sampleTotal = 0, referenceTotal = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    const pid_t reference = Spawn(windowOnly, {"frames=1"});
    if (reference <= 0 || !Finished(reference)) {
      state.SkipWithError("the window-only client failed");
      return;
    }
    const double referenceSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    // The map is loaded in the update that sees the login enter the game; the next render draws it.
    const double measured = TimeToLogLine(sample, ports, "system.py: world: sample_map loaded");
    if (measured < 0) {
      state.SkipWithError("the client did not enter the game and load the sample map");
      return;
    }
    state.SetIterationTime(measured);
    sampleTotal += measured;
    referenceTotal += referenceSeconds;
  }
  state.counters["window_only_ms"] = referenceTotal * 1000.0 / double(state.iterations());
  state.counters["ratio_to_window_only"] = sampleTotal / referenceTotal;
}
BENCHMARK(BM_StartupToFirstGameFrame)->UseManualTime()->Iterations(1)->Apply(Repeated<7>)->Unit(benchmark::kMillisecond);

}  // namespace
