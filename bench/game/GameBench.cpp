// The game executable on the sample installation, on the OpenGL back end (a software rasteriser under
// Xvfb): needs a display (DISPLAY, for example under xvfb-run).
// - A frame of the game: the sample map with 100 characters of the sample race, ten effects and an
//   interface panel, timed by the application's own clocks part by part (world, characters, effects,
//   interface, the frame's end), against the map alone drawn by the same start script; the runs alternate.
// - Start-up up to the first frame of the game: from the process start through the login to the sample
//   server until the start script has loaded the sample map, against the same executable with a start
//   script that only opens the window and leaves after its first frame.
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
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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

// The sample installation; with a start script given, that script replaces the sample's.
fs::path MakeInstallation(const std::string& name, const std::string& startScript) {
  const fs::path out = fs::temp_directory_path() / ("qv-game-bench-" + name + "-" + std::to_string(getpid()));
  fs::remove_all(out);
  if (!Shell(std::string(QV_PYTHON) + " " + QV_SAMPLE_TOOL + " --out " + out.string() + " --packwriter " +
             QV_PACKWRITER + " --client " + QV_CLIENT_EXECUTABLE + " " + QV_TOOLS + " >/dev/null"))
    return {};
  std::ofstream(out / "configs" / "keys", std::ios::app) << "update_skip 1\n";
  if (!startScript.empty()) {
    // The root archive then holds the given start script alone.
    const fs::path root = out / "bench-root";
    fs::create_directories(root);
    std::ofstream(root / "system.py") << startScript;
    if (!Shell(std::string(QV_PACKWRITER) + " create --keys " + (out / "configs" / "keys").string() + " " +
               (out / "pack" / "root.qvp").string() + " " + root.string() + " >/dev/null"))
      return {};
  }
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

// One run of the frame script; its report as name -> value, empty when it failed.
std::map<std::string, double> RunFrame(const fs::path& installation, bool full) {
  const fs::path report = installation / "frame-report.txt";
  fs::remove(report);
  const pid_t pid =
      Spawn(installation,
            {"characters=" + std::string(full ? "100" : "0"), "effects=" + std::string(full ? "10" : "0"),
             "interface=" + std::string(full ? "1" : "0"), "report=" + report.string()});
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
  std::map<std::string, double> sums;
  double mapOnly = 0;
  for (auto _ : state) {
    const std::map<std::string, double> reference = RunFrame(installation, false);
    const std::map<std::string, double> measured = RunFrame(installation, true);
    if (!reference.count("render_ms") || !measured.count("render_ms") || measured.at("characters") < 100) {
      state.SkipWithError("the frame script failed or made fewer than 100 characters");
      return;
    }
    state.SetIterationTime(measured.at("render_ms") / 1000.0);
    for (const auto& [name, value] : measured) sums[name] += value;
    mapOnly += reference.at("render_ms");
  }
  const double runs = double(state.iterations());
  const auto mean = [&](const char* name) { return sums[name] / runs; };
  // The parts as the game's render step times them; the late passes are the world's blended objects and
  // water drawn with the effects.
  state.counters["world_ms"] = mean("world_ms") + mean("shadow_ms");
  state.counters["characters_ms"] = mean("deform_ms") + mean("characters_ms");
  state.counters["effects_ms"] = mean("effect_update_ms") + mean("projectiles_ms");
  state.counters["late_passes_ms"] = mean("late_passes_ms");
  state.counters["interface_ms"] = mean("interface_ms");
  state.counters["frame_end_ms"] = mean("frame_end_ms");
  // What the frame spends outside its timed parts: chiefly the frame's start, where the renderer waits for
  // the rasteriser to finish the frame before.
  state.counters["frame_start_ms"] =
      mean("render_ms") - mean("cull_ms") - mean("interface_ms") - mean("script_ms") - mean("frame_end_ms");
  state.counters["update_ms"] = mean("update_ms");
  state.counters["frame_ms"] = mean("render_ms");
  state.counters["map_only_frame_ms"] = mapOnly / runs;
  state.counters["ratio"] = mapOnly > 0 ? sums["render_ms"] / mapOnly : 0.0;
}
BENCHMARK(BM_GameFrame)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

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
  static const fs::path sample = MakeInstallation("start", "");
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
BENCHMARK(BM_StartupToFirstGameFrame)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
