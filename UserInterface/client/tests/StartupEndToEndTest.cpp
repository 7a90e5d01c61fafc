// The game's executable on the sample installation, on an X server of its own (Xvfb): a normal run, the
// report switches, and the start-ups that must fail with a clear message and a non-zero exit code.
// The test framework before the display's headers: their macros (None, Bool) would rename its names.
#include <gtest/gtest.h>
// The display's headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "UserInterface/client/Startup.h"
#include "UserInterface/client/tests/InstallationDamage.h"
#include "UserInterface/client/tests/ShellTestSupport.h"
#include "resource/GameFileDamage.h"
#include "tests/TestPaths.h"
#include "tests/WaitUntil.h"
#include "ui/tests/IBusSession.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using shelltest::ReadFile;
using shelltest::WriteFile;

struct RunResult {
  int exitCode = -1;
  std::string output;
};

class StartupEndToEndTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (access("/usr/bin/Xvfb", X_OK) != 0) return;
    display = shelltest::StartXvfb("1280x800x24", &xvfb);
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";

    sample = QV_SAMPLE_INSTALLATION;
    ASSERT_TRUE(fs::exists(sample / "app.bin")) << "the build makes the sample installation";
  }

  static void TearDownTestSuite() { shelltest::StopXvfb(xvfb); }

  void SetUp() override {
    if (xvfb <= 0) GTEST_SKIP() << "Xvfb is not installed";
    // A folder of the test's own, made afresh: a name of its process and test alone may be another run's
    // (a process of the same number in another namespace sharing the temporary folder) and go under it.
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::string pattern = (fs::temp_directory_path() / ("qv-game-" + name + "-XXXXXX")).string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    game = pattern;
    CopySample();
  }

  // The sample installation into the test's folder, afresh. Its executable writes the boxes a person
  // answers to its output and goes on as if answered, unless the desktop's own boxes are asked for.
  void CopySample(bool desktopBoxes = false) {
    std::error_code ec;
    fs::remove_all(game, ec);
    fs::copy(sample, game, fs::copy_options::recursive);
    if (!desktopBoxes) fs::copy_file(QV_RECORDED_BOXES_CLIENT, game / "app.bin", fs::copy_options::overwrite_existing);
    // The login's and the game's waits for the server are the client's own hang limits here: a client
    // stalled longer than the sample's 15 s between sending and reading would take its own stall for the
    // server's silence.
    std::ofstream(game / "configs" / "keys", std::ios::app)
        << "update_skip 1\nserver_answer_timeout 600\nserver_silence_timeout 600\n";
  }

  void TearDown() override {
    std::error_code ec;
    if (!HasFailure()) fs::remove_all(game, ec);
  }

  // Starts the installation's executable with the arguments and the environment's extra variables;
  // output is standard output and error. Returns the process, or 0 when it did not start.
  pid_t Start(const std::vector<std::string>& args, bool withDisplay = true,
              const std::vector<std::string>& extraEnv = {}) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string item = *e;
      if (item.rfind("DISPLAY=", 0) == 0 || item.rfind("SDL_VIDEODRIVER=", 0) == 0 ||
          item.rfind("WAYLAND_DISPLAY=", 0) == 0 || item.rfind("IBUS_ADDRESS=", 0) == 0)
        continue;
      env.push_back(item);
    }
    if (withDisplay) env.push_back("DISPLAY=" + (ownDisplay.empty() ? display : ownDisplay));
    // An X server without GPU buffers: the web page draws in software.
    env.push_back("WEBKIT_DISABLE_DMABUF_RENDERER=1");
    env.push_back("WEBKIT_DISABLE_COMPOSITING_MODE=1");
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string exe = (game / "app.bin").string();
    std::vector<std::string> argStore = {exe};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string outPath = (game / "output.txt").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : 0;
  }

  // Waits for the process started by Start to end; one that has not after kRunLimit hangs.
  RunResult Finish(pid_t pid) {
    RunResult result;
    if (pid <= 0) return result;
    int status = 0;
    if (!qv_test::WaitUntil([&] { return waitpid(pid, &status, WNOHANG) != 0; }, kRunLimit,
                            std::chrono::milliseconds(20))) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ADD_FAILURE() << "the client did not end";
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.output = ReadFile(game / "output.txt");
    return result;
  }

  // Runs the installation's executable with the arguments to its end.
  RunResult Run(const std::vector<std::string>& args, bool withDisplay = true) {
    return Finish(Start(args, withDisplay));
  }

#ifdef QV_HAVE_TYPEKEYS
  // Types the keys (the key typer's notation, words of it quoted for the shell where they hold blanks) into
  // the client's window on the test display; a key held until the client logs what it did
  // ("holduntil@KEY@TEXT") watches the client's error log.
  bool TypeKeys(pid_t client, const std::string& keys) const {
    const std::string command = "DISPLAY=" + display + " " + QV_TYPEKEYS + " --pid " +
                                std::to_string(client) + " --log '" + (game / "syserr.txt").string() + "' " +
                                keys;
    return std::system(command.c_str()) == 0;
  }
  // KEY held until the client's log holds one more line with TEXT (a text without single quotes), however
  // slowly its frames come, and let go at once.
  static std::string HeldUntil(const std::string& key, const std::string& text) {
    return "'holduntil@" + key + "@" + text + "'";
  }
#endif

  // Polls the error log until it holds the text or the process ended; a client that has written neither
  // after kRunLimit hangs.
  bool WaitForLog(pid_t pid, const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (ErrorLog().find(text) != std::string::npos) return true;
      if (kill(pid, 0) != 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return ErrorLog().find(text) != std::string::npos;
  }

  std::string ErrorLog() { return ReadFile(game / "syserr.txt"); }

  // Longer than any run of the client that ends by itself takes on a loaded machine whose programs stall
  // for most of a second at a time. Such a run is given frames enough to reach what it waits for however
  // slowly (the game draws at most 60 a second), so that it ends by reaching it.
  static constexpr std::chrono::seconds kRunLimit{600};
  static constexpr const char* kFramesEnough = "frames=100000";

  // Starts the game with the files read to start damaged so.
  void StartDamaged(shelltest::EDamage damage);
  // Logs in and enters the sample world with the files read to enter it damaged so.
  void EnterTheWorldDamaged(shelltest::EDamage damage);

  static inline pid_t xvfb = 0;
  static inline std::string display;
  // The X server the client is started on when not the suite's (one a test ends under it).
  std::string ownDisplay;
  static inline fs::path sample;
  fs::path game;
};

TEST_F(StartupEndToEndTest, SampleInstallationRunsItsStartScriptAndClosesCleanly) {
  const fs::path report = game / "report.txt";
  const RunResult r = Run({"frames=5", "report=" + report.string()});
  EXPECT_EQ(r.exitCode, 0) << r.output << ErrorLog();
  const std::string written = ReadFile(report);
  EXPECT_NE(written.find("title=Quorvan sample\n"), std::string::npos) << written;
  EXPECT_NE(written.find("about=Quorvan sample installation"), std::string::npos) << written;
  EXPECT_NE(written.find("localedata=1\n"), std::string::npos)
      << "the locale's item and skill tables load: " << ErrorLog();
  EXPECT_NE(written.find("modules=app,dbg,net,pack,snd,wndMgr\n"), std::string::npos) << written;
  EXPECT_NE(written.find("frames=5\n"), std::string::npos) << written;
  EXPECT_NE(written.find("webpage=1\n"), std::string::npos)
      << "the sample page opened: " << written << ErrorLog();
  // Each sample line is laid out in the pack's fonts: a width and a height for every script.
  unsigned size[6] = {};
  EXPECT_EQ(std::sscanf(written.c_str() + std::min(written.size(), written.find("texts=")),
                        "texts=Latin:%ux%u,Korean:%ux%u,Vietnamese:%ux%u", &size[0], &size[1], &size[2],
                        &size[3], &size[4], &size[5]),
            6)
      << written;
  for (unsigned v : size) EXPECT_GT(v, 0u) << written;
  EXPECT_NE(written.find("chatlines=1\n"), std::string::npos)
      << "the chat window shows its first line: " << written;
  EXPECT_NE(written.find("inventoryicons=0\n"), std::string::npos)
      << "no item shows before the login: " << written;
  EXPECT_EQ(ErrorLog().find("CANNOT_FIND_DEFAULT_FONT"), std::string::npos) << ErrorLog();
  const std::string log = ErrorLog();
  // Every player race was set up from the installation's race files through module "cpsm", and each motion
  // file its motion set names was there.
  EXPECT_NE(log.find("system.py: player motion sets: races 0, 4, 1, 5, 2, 6, 3, 7 registered"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("LoadMotionData"), std::string::npos) << log;
  EXPECT_EQ(log.find("has no race of its class"), std::string::npos)
      << "no class routine was skipped: " << log;
  EXPECT_NE(log.find("system.py: start, locale drel, code page 65001"), std::string::npos) << log;
  EXPECT_NE(log.find("system.py: frame loop left after 5 frames"), std::string::npos) << log;
  EXPECT_EQ(log.find("CPostProcess"), std::string::npos) << "no stand-in is reported: " << log;
  EXPECT_NE(ReadFile(game / "configs" / "client").find("WINDOWED\t\t\t\t1\n"), std::string::npos)
      << "the settings are saved at shutdown";
}

// The settings ask for full screen at a size the virtual screen has no mode for: the game comes up in a
// window and the log says why, instead of failing its start by re-applying the refused mode.
TEST_F(StartupEndToEndTest, FullScreenTheDisplayRefusesFallsBackToAWindow) {
  WriteFile(game / "configs" / "client", "WIDTH\t1024\nHEIGHT\t768\nWINDOWED\t0\nFULL_WINDOWED\t0\n");
  const RunResult r = Run({"frames=5"});
  EXPECT_EQ(r.exitCode, 0) << r.output << ErrorLog();
  const std::string log = ErrorLog();
  EXPECT_NE(log.find("ChangeDisplaySettings failed width=1024 height=768"), std::string::npos) << log;
  EXPECT_NE(log.find("the display cannot switch to 1024x768 for full screen; the game runs in a window"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("rollback failed"), std::string::npos) << log;
  EXPECT_NE(log.find("system.py: frame loop left after 5 frames"), std::string::npos) << log;
}

// No sample server listens on the ports given: the start script says so and the game runs on.
TEST_F(StartupEndToEndTest, AbsentSampleServerIsReportedAndTheGameRunsOn) {
  const fs::path report = game / "report.txt";
  const RunResult r =
      Run({"frames=30", "report=" + report.string(), "auth_port=1", "game_port=1", "mark_port=1"});
  EXPECT_EQ(r.exitCode, 0) << r.output << ErrorLog();
  const std::string written = ReadFile(report);
  EXPECT_NE(written.find("frames=30\n"), std::string::npos) << written;
  EXPECT_NE(written.find("login=failed\n"), std::string::npos) << written;
  EXPECT_NE(ErrorLog().find("system.py: login: login failed: cannot connect"), std::string::npos)
      << ErrorLog();
}

#ifdef QV_HAVE_SAMPLE_SERVER
// The sample server on free loopback ports, with the installation's keys; stopped when it goes.
struct SSampleServer {
  explicit SSampleServer(const fs::path& keysFile) {
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string keys = keysFile.string();
    const char* argv[] = {QV_SAMPLE_SERVER, "--keys", keys.c_str(),  "--auth-port", "0",
                          "--game-port",    "0",      "--mark-port", "0",           nullptr};
    if (posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ) != 0) pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') ready += c;
    close(out[0]);
    listening = std::sscanf(ready.c_str(), "ready: auth %u, game %u, mark %u", &auth, &game, &mark) == 3;
  }
  // The same server writing its log of received packets to a file the test reads.
  SSampleServer(const fs::path& keysFile, const fs::path& logFile) : log(logFile) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::string keys = keysFile.string();
    const char* argv[] = {QV_SAMPLE_SERVER, "--keys", keys.c_str(),  "--auth-port", "0",
                          "--game-port",    "0",      "--mark-port", "0",           nullptr};
    if (posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ) != 0) pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    if (pid > 0)
      qv_test::WaitUntil(
          [&] {
            ready = ReadFile(logFile);
            return listening = std::sscanf(ready.c_str(), "ready: auth %u, game %u, mark %u", &auth, &game,
                                           &mark) == 3;
          },
          qv_test::kHangLimit, std::chrono::milliseconds(50));
  }
  std::string Log() const { return ReadFile(log); }
  ~SSampleServer() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  std::vector<std::string> PortOptions() const {
    return {"auth_port=" + std::to_string(auth), "game_port=" + std::to_string(game),
            "mark_port=" + std::to_string(mark)};
  }

  pid_t pid = 0;
  std::string ready;
  unsigned auth = 0, game = 0, mark = 0;
  bool listening = false;
  fs::path log;
};

// The client's arguments for a run played by keys against the server: it waits at the login window and at
// the character selection for the keys instead of going on by itself.
std::vector<std::string> KeyPlayedArgs(const SSampleServer& server) {
  std::vector<std::string> args = {"login_wait=1", "select_wait=1"};
  for (const std::string& port : server.PortOptions()) args.push_back(port);
  return args;
}

// An installation whose settings lost the locale's login key does not log in under some other key: the
// login never starts, the server sees no login, and the player is told the installation is damaged.
TEST_F(StartupEndToEndTest, WithoutItsLoginKeyTheInstallationRefusesToLogIn) {
  const fs::path serverKeys = game / "server_keys";
  fs::copy_file(game / "configs" / "keys", serverKeys);
  std::string keys = ReadFile(game / "configs" / "keys");
  const size_t at = keys.find("locale_key_drel ");
  ASSERT_NE(at, std::string::npos) << keys;
  keys.erase(at, keys.find('\n', at) + 1 - at);
  WriteFile(game / "configs" / "keys", keys);
  const fs::path report = game / "report.txt";
  SSampleServer server(serverKeys, game / "server.log");
  ASSERT_TRUE(server.listening) << server.ready;
  std::vector<std::string> args = {"frames=30", "report=" + report.string()};
  for (const std::string& port : server.PortOptions()) args.push_back(port);
  const RunResult r = Run(args);
  EXPECT_EQ(r.exitCode, 0) << r.output << ErrorLog();
  EXPECT_NE(ReadFile(report).find("login=failed\n"), std::string::npos) << ReadFile(report);
  const std::string log = ErrorLog();
  EXPECT_NE(log.find("configs/keys: locale_key_drel must be 16 characters"), std::string::npos) << log;
  EXPECT_NE(log.find("system.py: login: login failed: NOKEY"), std::string::npos) << log;
  EXPECT_EQ(server.Log().find("login"), std::string::npos) << server.Log();
}

TEST_F(StartupEndToEndTest, StartScriptLogsInToTheSampleServer) {
  RunResult r;
  const fs::path report = game / "report.txt";
  {
    SSampleServer server(game / "configs" / "keys");
    ASSERT_TRUE(server.listening) << server.ready;
    std::vector<std::string> args = {kFramesEnough, "quit_after_login=1", "report=" + report.string()};
    for (const std::string& port : server.PortOptions()) args.push_back(port);
    r = Run(args);
  }
  EXPECT_EQ(r.exitCode, 0) << r.output << ErrorLog();
  const std::string written = ReadFile(report);
  EXPECT_NE(written.find("login=game\n"), std::string::npos) << written << ErrorLog();
  EXPECT_NE(ErrorLog().find("system.py: login: entered the game as Aldren"), std::string::npos) << ErrorLog();
}

// Once in the game the start script loads the sample map through the atlas and the game window draws its
// terrain patches behind the interface.
TEST_F(StartupEndToEndTest, StartScriptLoadsTheSampleMapAfterLoginAndDrawsIt) {
  RunResult r;
  {
    SSampleServer server(game / "configs" / "keys");
    ASSERT_TRUE(server.listening) << server.ready;
    std::vector<std::string> args = {kFramesEnough, "quit_when_world_shown=1"};
    for (const std::string& port : server.PortOptions()) args.push_back(port);
    r = Run(args);
  }
  EXPECT_EQ(r.exitCode, 0) << r.output << ErrorLog();
  const std::string log = ErrorLog();
  EXPECT_NE(log.find("system.py: world: sample_map loaded at (30600, 32600)"), std::string::npos) << log;
  const size_t drawn = log.find("system.py: world: sample_map drawn, ");
  ASSERT_NE(drawn, std::string::npos) << log;
  unsigned patches = 0, splats = 0, objects = 0;
  ASSERT_EQ(std::sscanf(log.c_str() + drawn,
                        "system.py: world: sample_map drawn, %u patches, %u splats, %u objects", &patches,
                        &splats, &objects),
            3);
  EXPECT_GT(patches, 0u);
  EXPECT_GT(splats, 0u);
  // The crate house stands in view of the main character.
  EXPECT_GT(objects, 0u) << log;
  EXPECT_EQ(log.find("NOT_FOUND_GLOBAL_POSITION"), std::string::npos) << log;
  EXPECT_EQ(log.find("Load Failed"), std::string::npos) << log;
  // The two effects were created at the main character (index 0 would mean none).
  unsigned spark = 0, square = 0;
  const size_t placed = log.find("system.py: effects ");
  ASSERT_NE(placed, std::string::npos) << log;
  ASSERT_EQ(std::sscanf(log.c_str() + placed, "system.py: effects %u and %u placed", &spark, &square), 2)
      << log;
  EXPECT_NE(spark, 0u) << log;
  EXPECT_NE(square, 0u) << log;
  EXPECT_NE(spark, square) << log;
  // The world went through the post-process (the sharpening pass is on by default) on every frame that
  // drew it, and only on those.
  unsigned prepared = 0, passes = 0, world = 0;
  const size_t post = log.find("system.py: post-process: ");
  ASSERT_NE(post, std::string::npos) << log;
  ASSERT_EQ(
      std::sscanf(log.c_str() + post,
                  "system.py: post-process: %u frames prepared, %u passes; the world drawn in %u frames",
                  &prepared, &passes, &world),
      3)
      << log;
  EXPECT_GE(world, 30u) << log;
  EXPECT_EQ(prepared, world) << log;
  EXPECT_EQ(passes, prepared) << log;
  EXPECT_EQ(log.find("CPostProcess"), std::string::npos) << "no stand-in is reported: " << log;
}

// The game server goes away in the middle of the game: the client says so, shows the login window again
// and runs on until it is closed, then ends cleanly.
TEST_F(StartupEndToEndTest, LosingTheGameServerInTheGameReturnsToTheLoginWindow) {
  SSampleServer server(game / "configs" / "keys");
  ASSERT_TRUE(server.listening) << server.ready;
  const pid_t client = Start(server.PortOptions());
  ASSERT_GT(client, 0);
  // The game state's own line: the server's points can fill the gauges while the client is still
  // entering, and a server lost then is a failed login, not a disconnection from the game.
  const bool entered = WaitForLog(client, " quick slots filled");
  kill(server.pid, SIGKILL);
  waitpid(server.pid, nullptr, 0);
  server.pid = 0;
  const bool back = entered && WaitForLog(client, "system.py: back to the login window: ");
#ifdef QV_HAVE_TYPEKEYS
  // Frames go on with the login window shown: its login field takes a key.
  const bool running = back && TypeKeys(client, "x") &&
                       WaitForLog(client, "system.py: login: the login field holds \"samplex\"");
#else
  const bool running = kill(client, 0) == 0;
#endif
  kill(client, SIGTERM);
  const RunResult r = Finish(client);
  const std::string log = ErrorLog();
  ASSERT_TRUE(entered) << r.output << log;
  EXPECT_TRUE(back) << log;
  EXPECT_NE(log.find("system.py: login: disconnected from the game server"), std::string::npos) << log;
  // The player is told once what happened and what to do.
  const std::string told =
      "system.py: back to the login window: The connection to the game server was lost. Press Login to play "
      "again.";
  const size_t first = log.find(told);
  EXPECT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find("system.py: back to the login window: ", first + told.size()), std::string::npos) << log;
  EXPECT_TRUE(running) << r.output << log;
  EXPECT_EQ(r.exitCode, 0) << r.output << log;
  EXPECT_FALSE(fs::exists(game / "crash_client.txt"));
}

// The game window's pixels as the X server shows them (the client's top-level window of the given size).
struct SWindowPicture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;  // 0xRRGGBB
  uint32_t At(int x, int y) const {
    return x < 0 || y < 0 || x >= width || y >= height ? 0 : pixels[size_t(y) * size_t(width) + size_t(x)];
  }
  // Pixels of the rectangle (x0, y0)-(x1, y1) that the test accepts.
  template <typename Test>
  int Count(int x0, int y0, int x1, int y1, Test test) const {
    int n = 0;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x)
        if (test(At(x, y) >> 16 & 0xFF, At(x, y) >> 8 & 0xFF, At(x, y) & 0xFF)) ++n;
    return n;
  }
};

SWindowPicture GrabWindow(const std::string& display, int width, int height) {
  SWindowPicture picture;
  Display* x = XOpenDisplay(display.c_str());
  if (!x) return picture;
  const Window root = DefaultRootWindow(x);
  Window rootReturn = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  XQueryTree(x, root, &rootReturn, &parent, &children, &count);
  for (unsigned i = 0; i < count && picture.pixels.empty(); ++i) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(x, children[i], &a) || a.map_state != IsViewable || a.width != width ||
        a.height != height)
      continue;
    int left = 0, top = 0;
    Window child = 0;
    XTranslateCoordinates(x, children[i], root, 0, 0, &left, &top, &child);
    XImage* image = XGetImage(x, root, left, top, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image) continue;
    picture.width = width;
    picture.height = height;
    for (int py = 0; py < height; ++py)
      for (int px = 0; px < width; ++px)
        picture.pixels.push_back(uint32_t(XGetPixel(image, px, py)) & 0xFFFFFF);
    XDestroyImage(image);
  }
  if (children) XFree(children);
  XCloseDisplay(x);
  return picture;
}

// The sample server's guard and wanderer stand in the game window after the login, made by the network
// actor manager and named through module "textTail": their bodies are drawn where they stand and their
// names over them, and the wanderer walks. The client is stopped while the window is read, so that the
// picture is one of the last few frames whose places the start script logged.
TEST_F(StartupEndToEndTest, ServersCharactersAreDrawnWithTheirNames) {
  SSampleServer server(game / "configs" / "keys");
  ASSERT_TRUE(server.listening) << server.ready;
  std::vector<std::string> args = {kFramesEnough};
  for (const std::string& port : server.PortOptions()) args.push_back(port);
  const pid_t client = Start(args);
  ASSERT_GT(client, 0);
  const std::string line = "system.py: sample characters drawn: ";
  auto lines = [&] {
    std::vector<std::string> found;
    std::istringstream log(ErrorLog());
    for (std::string text; std::getline(log, text);)
      if (const size_t at = text.find(line); at != std::string::npos)
        found.push_back(text.substr(at + line.size()));
    return found;
  };
  // Ten frames logged at least, and more while the wanderer has not moved since the first (it may stand a
  // moment at a corner of its square); the start script logs sixty.
  constexpr size_t kFrames = 10, kAllFrames = 60;
  bool drawn = false;
  qv_test::WaitUntil(
      [&] {
        const std::vector<std::string> found = lines();
        auto wanderer = [](const std::string& text) { return text.substr(text.find(", ")); };
        drawn = found.size() >= kAllFrames ||
                (found.size() >= kFrames && wanderer(found.front()) != wanderer(found.back()));
        return drawn || kill(client, 0) != 0;
      },
      kRunLimit, std::chrono::milliseconds(50));
  // A stop may be undone by whatever else resumes the client (a debugger, a machine that stalls and wakes
  // whole process groups): the frames logged while the window was read count too.
  if (drawn) kill(client, SIGSTOP);
  const size_t loggedBefore = drawn ? lines().size() : 0;
  const SWindowPicture picture = drawn ? GrabWindow(display, 1024, 768) : SWindowPicture{};
  const std::vector<std::string> logged = lines();
  kill(client, SIGTERM);
  kill(client, SIGCONT);
  const RunResult r = Finish(client);
  const std::string log = ErrorLog();
  ASSERT_TRUE(drawn) << r.output << log;
  ASSERT_FALSE(picture.pixels.empty()) << "the game window was not found on the display";

  struct SPlace {
    char name[16] = {};
    int feetX = 0, feetY = 0, nameX = 0, nameY = 0;
  };
  std::vector<std::array<SPlace, 2>> frames;
  for (const std::string& text : logged) {
    std::array<SPlace, 2> f;
    ASSERT_EQ(
        std::sscanf(text.c_str(), "%15s at (%d, %d) named at (%d, %d), %15s at (%d, %d) named at (%d, %d)",
                    f[0].name, &f[0].feetX, &f[0].feetY, &f[0].nameX, &f[0].nameY, f[1].name, &f[1].feetX,
                    &f[1].feetY, &f[1].nameX, &f[1].nameY),
        10)
        << text;
    EXPECT_STREQ(f[0].name, "Guard") << text;
    EXPECT_STREQ(f[1].name, "Wanderer") << text;
    frames.push_back(f);
  }
  ASSERT_GE(frames.size(), kFrames);
  // The guard stands; the wanderer walks its square.
  EXPECT_EQ(frames.front()[0].feetX, frames.back()[0].feetX) << log;
  EXPECT_EQ(frames.front()[0].feetY, frames.back()[0].feetY) << log;
  EXPECT_TRUE(frames.front()[1].feetX != frames.back()[1].feetX ||
              frames.front()[1].feetY != frames.back()[1].feetY)
      << log;

  // The sample figure wears brown trousers and shows its skin at the head and hands, where the grass is
  // green, the sky blue and the crate house a lighter brown; a name is white text with a black outline,
  // which neither the grass nor the sky nor the clouds have. The window shows one of the last three frames
  // logged before it was read (the renderer may present a frame or two behind the script), or one logged
  // while it was read: each character is looked for over the places it had in those.
  const size_t firstShown = std::min(loggedBefore, frames.size()) - 3;
  auto trousers = [](int r, int g, int b) { return r >= 50 && r <= 140 && r > g + 12 && g > b + 12; };
  auto skin = [](int r, int g, int b) { return r >= 170 && r > g + 20 && g > b + 20; };
  auto bright = [](int r, int g, int b) { return r >= 220 && g >= 220 && b >= 220; };
  auto dark = [](int r, int g, int b) { return r <= 60 && g <= 60 && b <= 60; };
  auto widen = [](int& low, int& high, int v) {
    low = std::min(low, v);
    high = std::max(high, v);
  };
  for (size_t who = 0; who < 2; ++who) {
    SCOPED_TRACE(frames.back()[who].name);
    SPlace low = frames.back()[who], high = low;
    for (size_t i = firstShown; i < frames.size(); ++i) {
      const SPlace& p = frames[i][who];
      EXPECT_GT(p.feetY, p.nameY);
      EXPECT_TRUE(p.feetX >= 0 && p.feetX < 1024 && p.feetY >= 0 && p.feetY < 768)
          << "on the screen: " << log;
      widen(low.feetX, high.feetX, p.feetX);
      widen(low.feetY, high.feetY, p.feetY);
      widen(low.nameX, high.nameX, p.nameX);
      widen(low.nameY, high.nameY, p.nameY);
    }
    EXPECT_GE(picture.Count(low.feetX - 12, low.feetY - 30, high.feetX + 12, high.feetY, trousers), 40);
    // The head and the hands stand between the feet and the name.
    EXPECT_GE(picture.Count(low.nameX - 30, low.nameY, high.nameX + 30, high.feetY, skin), 20);
    const int x0 = low.nameX - 30, y0 = low.nameY - 16, x1 = high.nameX + 30, y1 = high.nameY + 2;
    EXPECT_GE(picture.Count(x0, y0, x1, y1, bright), 10);
    EXPECT_GE(picture.Count(x0, y0, x1, y1, dark), 10);
  }
}

// The sample server lets the main character in on the sample map: the game loads the map there and the
// main character stands at the server's position; its walk reaches the server as movement packets.
TEST_F(StartupEndToEndTest, MainCharacterEntersAtTheServersPositionAndItsWalkReachesTheServer) {
  RunResult r;
  std::string received;
  {
    SSampleServer server(game / "configs" / "keys", game / "server.txt");
    ASSERT_TRUE(server.listening) << server.ready;
    std::vector<std::string> args = {kFramesEnough, "quit_when_world_shown=1", "walk_frames=40"};
    for (const std::string& port : server.PortOptions()) args.push_back(port);
    r = Run(args);
    received = server.Log();
  }
  EXPECT_EQ(r.exitCode, 0) << r.output << ErrorLog();
  const std::string log = ErrorLog();
  EXPECT_NE(received.find("enters the sample map at 30600, 32600"), std::string::npos) << received;
  EXPECT_NE(log.find("system.py: world: sample_map loaded at (30600, 32600)"), std::string::npos) << log;
  EXPECT_NE(log.find("system.py: world: the main character walks"), std::string::npos) << log;
  EXPECT_NE(log.find("system.py: world: the main character stopped at"), std::string::npos) << log;
  // The walk begins with a movement packet to the server, in server coordinates at the entry.
  const size_t walk = received.find("received CHARACTER_STATE function=1");
  ASSERT_NE(walk, std::string::npos) << received << log;
  unsigned x = 0, y = 0;
  const size_t at = received.find(" x=", walk);
  ASSERT_NE(at, std::string::npos) << received;
  ASSERT_EQ(std::sscanf(received.c_str() + at, " x=%u y=%u", &x, &y), 2) << received;
  EXPECT_NEAR(double(x), 30600.0, 200.0) << received;
  EXPECT_NEAR(double(y), 32600.0, 200.0) << received;
  EXPECT_EQ(log.find("NOT_FOUND_GLOBAL_POSITION"), std::string::npos) << log;
  // The sample's bolt is the guard's, launched by the server and taken without complaint.
  EXPECT_NE(received.find("game: the guard's bolt flies at the wanderer"), std::string::npos) << received;
  EXPECT_EQ(log.find("header: 70"), std::string::npos) << log;
}
#endif

#ifdef QV_HAVE_TYPEKEYS
// The player types into the login window's id field: keys pressed on the display go through the input
// method into the edit buffer and the field, and Return hands the id to the login. With the desktop's
// input-method daemon and its Korean engine the keys compose Hangul after the filled-in "sample";
// without a daemon the window's own text input types them as they are.
TEST_F(StartupEndToEndTest, LoginIdFieldTakesTypedKeysThroughTheInputMethod) {
  struct SCase {
    bool daemon;
    const char* id;
  };
  for (const SCase& c : {SCase{true, "sample\xED\x95\x9C\xEA\xB8\x80"}, SCase{false, "samplegksrmf"}}) {
    SCOPED_TRACE(c.daemon ? "input-method daemon" : "no input-method daemon");
    CIBusSession session;
    std::vector<std::string> env;
    if (c.daemon) {
      const std::string missing = CIBusSession::MissingPrograms();
      if (!missing.empty()) {
        std::cout << "[ SKIPPED  ] the input-method daemon case: " << missing << std::endl;
        continue;
      }
      ASSERT_TRUE(
          session.SetEngineSetting("org.freedesktop.ibus.engine.hangul", "initial-input-mode", "'hangul'"));
      std::string reason;
      ASSERT_TRUE(session.Start(&reason)) << reason;
      ASSERT_TRUE(session.SetGlobalEngine("hangul"));
      env.push_back("IBUS_ADDRESS=" + session.Address());
    } else {
      env.push_back("IBUS_ADDRESS=unix:path=" + (game / "no-daemon").string());
    }
    fs::remove(game / "syserr.txt");
    const pid_t client = Start({"auth_port=1", "game_port=1", "mark_port=1"}, true, env);
    ASSERT_GT(client, 0);
    const bool up = WaitForLog(client, "system.py: window open, entering the frame loop");
    int typed = -1;
    if (up) {
      typed = TypeKeys(client, "g k s r m f Return") ? 0 : 1;
      WaitForLog(client, "system.py: login requested for ");
    }
    kill(client, SIGTERM);
    const RunResult r = Finish(client);
    ASSERT_TRUE(up) << r.output << ErrorLog();
    EXPECT_EQ(typed, 0);
    const std::string log = ErrorLog();
    EXPECT_NE(log.find(std::string("system.py: login requested for ") + c.id + "\n"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("CIME: no input-method daemon") == std::string::npos, c.daemon) << log;
    EXPECT_EQ(r.exitCode, 0) << r.output;
  }
}
#endif

#if defined(QV_HAVE_SAMPLE_SERVER) && defined(QV_HAVE_TYPEKEYS)
// The player plays by keys: Return in the login window logs in with the filled-in account, the selection
// waits for the choice (Down, Return: the second character), the loading screen leads into the game, and
// there Return opens the chat field and Return sends the typed line. Without an input-method daemon the
// window's own text input types the keys as they are. The game reads the keyboard's state once a frame, so
// the keys it acts on (not those typed into a field) are held until it says what they did.
TEST_F(StartupEndToEndTest, PlayerLogsInPicksACharacterAndChatsByKeys) {
  SSampleServer server(game / "configs" / "keys");
  ASSERT_TRUE(server.listening) << server.ready;
  const pid_t client =
      Start(KeyPlayedArgs(server), true, {"IBUS_ADDRESS=unix:path=" + (game / "no-daemon").string()});
  ASSERT_GT(client, 0);
  const auto type = [&](const std::string& keys) { return TypeKeys(client, keys); };
  struct SStep {
    std::string keys;  // typed once the previous step's line is in the log
    const char* line;
  };
  // The entry waits for the characters the server announced to load, at most half a minute of the
  // game's clock.
  const SStep steps[] = {
      {"", "system.py: window open, entering the frame loop"},
      {"Return", "system.py: select: 3 characters shown: Aldren, Brisa, Corvin"},
      {"Down " + HeldUntil("Return", "system.py: select: picked "),
       "system.py: select: picked Brisa (slot 1)"},
      {"", "system.py: loading: Brisa"},
      {"", "system.py: login: entered the game as Brisa"},
      {"", "system.py: hud: "},
      // The map loads in the frames that follow the entry; keys are pressed once it is drawn.
      {"", "system.py: world: sample_map drawn"},
      {HeldUntil("Return", "system.py: chat: field opened") + " h i Return", "system.py: chat: sent \"hi\""},
  };
  std::string missed;
  for (const SStep& step : steps) {
    if (!step.keys.empty() && !type(step.keys)) {
      missed = std::string("typing ") + step.keys;
      break;
    }
    if (!WaitForLog(client, step.line)) {
      missed = step.line;
      break;
    }
  }
  kill(client, SIGTERM);
  const RunResult r = Finish(client);
  const std::string log = ErrorLog();
  EXPECT_EQ(missed, "") << r.output << log;
  EXPECT_EQ(log.find("system.py: login: entered the game as Aldren"), std::string::npos) << log;
  EXPECT_EQ(r.exitCode, 0) << r.output;
}

// In the game the player's hands reach the world: the pick-up key takes the potions lying beside the
// spot the main character entered at, and a left click where the start script says the guard stands on
// the screen goes to the world under the interface and opens the guard's shop. When the game server then
// goes away, the shop closes with the game: it would cover the login window's buttons.
TEST_F(StartupEndToEndTest, PickUpKeyTakesThePotionsAndAClickOpensTheShopThatClosesWithTheGame) {
  SSampleServer server(game / "configs" / "keys", game / "server.txt");
  ASSERT_TRUE(server.listening) << server.ready;
  const pid_t client =
      Start(KeyPlayedArgs(server), true, {"IBUS_ADDRESS=unix:path=" + (game / "no-daemon").string()});
  ASSERT_GT(client, 0);
  const auto type = [&](const std::string& keys) { return TypeKeys(client, keys); };
  std::string missed;
  const auto step = [&](const std::string& keys, const std::string& line) {
    if (!missed.empty()) return;
    if (!keys.empty() && !type(keys))
      missed = "typing " + keys;
    else if (!WaitForLog(client, line))
      missed = line;
  };
  step("", "system.py: window open, entering the frame loop");
  step("Return", "system.py: select: 3 characters shown");
  step(HeldUntil("Return", "system.py: select: picked "), "system.py: login: entered the game as Aldren");
  step("", "system.py: world: sample_map drawn");
  step("", "system.py: places: ");
  step(HeldUntil("z", "system.py: pick-up: key pressed"), "system.py: pick-up: 8 potions in cell 0 now");
  // The latest line the start script wrote of where things stand on the screen.
  const std::string log = ErrorLog();
  const size_t at = log.rfind("system.py: places: ");
  const std::string places =
      at == std::string::npos ? std::string() : log.substr(at, log.find('\n', at) - at);
  int x = -1, y = -1;
  const size_t guard = places.find("guard (");
  if (missed.empty() &&
      (guard == std::string::npos || std::sscanf(places.c_str() + guard, "guard (%d, %d)", &x, &y) != 2 ||
       x < 0 || y < 0))
    missed = "the guard on the screen: " + places;
  const std::string at_guard = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
  step("click@" + std::to_string(x) + "," + std::to_string(y), "system.py: pointer: pressed at " + at_guard);
  step("", "system.py: shop: opened with 5 items");
  const std::string served = server.Log();
  if (missed.empty()) {
    kill(server.pid, SIGKILL);
    waitpid(server.pid, nullptr, 0);
    server.pid = 0;
  }
  const std::string back = "system.py: back to the login window: ";
  step("", back);
  step("", "system.py: shop: closed");
  kill(client, SIGTERM);
  const RunResult r = Finish(client);
  EXPECT_EQ(missed, "") << r.output << ErrorLog();
  EXPECT_NE(served.find("game: received ITEM_PICKUP vid=36865"), std::string::npos) << served;
  const std::string after = ErrorLog();
  EXPECT_LT(after.find(back), after.find("system.py: shop: closed")) << after;
  EXPECT_EQ(r.exitCode, 0) << r.output;
}
#endif

TEST_F(StartupEndToEndTest, ReportSwitchesWriteTheirFilesAndExit) {
  const RunResult r = Run({"--locale", "--perforce-revision"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(ReadFile(game / "locale.txt"), "service[EUROPE] code_page[65001]");
  EXPECT_EQ(ReadFile(game / "app.bin.version"), "r40999\n");
  EXPECT_FALSE(fs::exists(game / "syserr.txt")) << "the game did not start";
}

// The interpreter takes nothing from the environment: a sitecustomize on PYTHONPATH, a usercustomize in the
// user's site folder and a PYTHONHOME pointing nowhere change nothing, and the start script runs as ever.
TEST_F(StartupEndToEndTest, ScriptHostIgnoresThePythonEnvironmentAndTheUsersSite) {
  const fs::path planted = game / "planted";
  const fs::path home = game / "home";
  const fs::path userSite = home / ".local" / "lib" / "python3.11" / "site-packages";
  fs::create_directories(planted);
  fs::create_directories(userSite);
  for (const auto& [folder, name] : {std::pair{planted, "sitecustomize"}, std::pair{userSite, "usercustomize"}})
    WriteFile(folder / (std::string(name) + ".py"),
              "open(" + ::testing::PrintToString((game / (std::string(name) + ".ran")).string()) + ", 'w')\n");
  const RunResult r = Finish(Start({"frames=3"}, true,
                                   {"PYTHONPATH=" + planted.string(), "HOME=" + home.string(),
                                    "PYTHONHOME=" + (game / "nowhere").string(), "PYTHONSTARTUP=" +
                                    (planted / "sitecustomize.py").string()}));
  EXPECT_EQ(r.exitCode, 0) << r.output << ErrorLog();
  EXPECT_FALSE(fs::exists(game / "sitecustomize.ran"));
  EXPECT_FALSE(fs::exists(game / "usercustomize.ran"));
  EXPECT_NE(ErrorLog().find("system.py: frame loop left after 3 frames"), std::string::npos) << ErrorLog();
}

TEST_F(StartupEndToEndTest, MissingPackStopsTheStartUp) {
  fs::remove(game / "pack" / "zone_3.qvp");
  const RunResult r = Run({"frames=5"});
  EXPECT_EQ(r.exitCode, CLIENT_EXIT_PACKS);
  const std::string log = ErrorLog();
  EXPECT_NE(log.find("FATAL ERROR! Quorvan pack file not valid: pack/zone_3.qvp"), std::string::npos) << log;
  // The box sends the player to the file that holds the damaged pack's name: the general log is never
  // written.
  EXPECT_NE(r.output.find("[box] LOG: Pack Initialization failed. Check syserr.txt file.."), std::string::npos)
      << r.output;
  EXPECT_FALSE(fs::exists(game / "log.txt"));
}

// Whether a window of the title stands on the display.
bool WindowTitled(const std::string& display, const std::string& title) {
  Display* connection = XOpenDisplay(display.c_str());
  if (!connection) return false;
  bool found = false;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(connection, DefaultRootWindow(connection), &root, &parent, &children, &count)) {
    // The title as its bytes, whatever their type (the video layer's boxes give UTF-8).
    for (unsigned i = 0; i < count && !found; ++i) {
      XTextProperty name{};
      if (XGetWMName(connection, children[i], &name) && name.value) {
        found = title == std::string(reinterpret_cast<const char*>(name.value), name.nitems);
        XFree(name.value);
      }
    }
    if (children) XFree(children);
  }
  XCloseDisplay(connection);
  return found;
}

// Whether the process has ended, leaving it to be waited for.
bool Ended(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// The X server ends under a running client: whatever the client was doing (running its start script,
// showing the login window with the web page's window over it), it leaves at once with its own exit code
// and a line naming the display, without a crash and without the display library's own exit (code 1).
TEST_F(StartupEndToEndTest, AClientWhoseDisplayGoesAwayLeavesWithALine) {
  for (const char* moment : {"system.py: start, locale", "system.py: web page open"}) {
    SCOPED_TRACE(moment);
    CopySample();
    pid_t server = 0;
    ownDisplay = shelltest::StartXvfb("1024x768x24", &server);
    ASSERT_FALSE(ownDisplay.empty()) << "Xvfb did not start";
    const pid_t client = Start({kFramesEnough, "auth_port=1", "game_port=1", "mark_port=1"});
    ASSERT_GT(client, 0);
    const bool reached = WaitForLog(client, moment);
    shelltest::StopXvfb(server);
    const RunResult r = Finish(client);
    ASSERT_TRUE(reached) << r.output << ErrorLog();
    EXPECT_EQ(r.exitCode, CLIENT_EXIT_DISPLAY_LOST) << r.output << ErrorLog();
    const std::string line = "the connection to the display " + ownDisplay + " was lost: the game ends";
    EXPECT_NE(ErrorLog().find(line), std::string::npos) << ErrorLog();
  }
}

// A quit signal ends the game while it waits for the player to answer a box, and the box goes with it:
// before the game's window opens (a pack that is not there) and over it, before its frame loop (a font
// that is not there). The game's own executable shows the desktop's boxes on the test's X server.
TEST_F(StartupEndToEndTest, AQuitSignalEndsAClientShowingABox) {
  struct SCase {
    const char* what;
    const char* missing;
    const char* caption;
  } cases[] = {
      {"a pack that is not there", "pack/zone_3.qvp", "LOG"},
      {"a font that is not there", "font/inter-semibold.ttf", kDamagedGameFilesCaption},
  };
  for (const SCase& c : cases) {
    for (const int signal : {SIGTERM, SIGINT}) {
      SCOPED_TRACE(std::string(c.what) + ", " + strsignal(signal));
      CopySample(true);
      std::string error;
      ASSERT_TRUE(shelltest::DamageInstallationFile(game, c.missing, shelltest::EDamage::kMissing, &error)) << error;
      const pid_t client = Start({kFramesEnough, "auth_port=1", "game_port=1", "mark_port=1"});
      ASSERT_GT(client, 0);
      // A box that cannot be shown is written to the output instead, and the game goes on.
      const bool shown = qv_test::WaitUntil(
          [&] {
            return WindowTitled(display, c.caption) || Ended(client) ||
                   ReadFile(game / "output.txt").find(std::string(c.caption) + ": ") != std::string::npos;
          },
          kRunLimit, std::chrono::milliseconds(50)) &&
                         WindowTitled(display, c.caption);
      if (!shown) kill(client, SIGKILL);
      const std::string before = ReadFile(game / "output.txt");
      ASSERT_TRUE(shown) << "no box was shown (the X server draws a box's text in the fonts of xfonts-base): "
                         << before << Finish(client).output;
      ASSERT_EQ(kill(client, signal), 0);
      const RunResult r = Finish(client);
      EXPECT_EQ(r.exitCode, 128 + signal) << r.output;
      EXPECT_TRUE(qv_test::WaitUntil([&] { return !WindowTitled(display, c.caption); }, qv_test::kHangLimit,
                                     std::chrono::milliseconds(20)))
          << "the box stays on the screen";
    }
  }
}

// With both of the interface's fonts gone, the player is told of both in one box whose title says what it
// is about.
TEST_F(StartupEndToEndTest, EveryMissingFontIsListedInOneBoxThatSaysWhatItIs) {
  const char* const fonts[] = {"font/inter-medium.ttf", "font/inter-semibold.ttf"};
  for (const char* font : fonts) {
    std::string error;
    ASSERT_TRUE(shelltest::DamageInstallationFile(game, font, shelltest::EDamage::kMissing, &error)) << error;
  }
  const RunResult r = Run({"frames=5", "auth_port=1", "game_port=1", "mark_port=1"});
  std::vector<std::string> boxes;
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("[box] ", 0) == 0) boxes.push_back(line);
  ASSERT_FALSE(boxes.empty()) << r.output << ErrorLog();
  const std::string told = std::string("[box] ") + kDamagedGameFilesCaption +
                           ": These files of the game are missing or damaged:\\n\\n";
  EXPECT_EQ(boxes[0].rfind(told, 0), 0u) << boxes[0];
  for (const char* font : fonts) EXPECT_NE(boxes[0].find(std::string("\\n") + font), std::string::npos) << boxes[0];
  EXPECT_NE(boxes[0].find("\\n\\nUpdate the game to repair them."), std::string::npos) << boxes[0];
  for (const std::string& box : boxes) EXPECT_EQ(box.rfind(told, 0), 0u) << "a box of its own: " << box;
}

TEST_F(StartupEndToEndTest, BrokenStartScriptLeavesItsTracebackInTheErrorLog) {
  const fs::path source = game / "broken";
  WriteFile(source / "system.py",
            "import app\n\ndef start():\n    raise ValueError('the sample broke')\n\nstart()\n");
  const std::string command = std::string(QV_PACKWRITER) + " create --keys " +
                              (game / "configs" / "keys").string() + " " +
                              (game / "pack" / "root.qvp").string() + " " + source.string() + " >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const RunResult r = Run({});
  EXPECT_EQ(r.exitCode, CLIENT_EXIT_SCRIPTS);
  const std::string log = ErrorLog();
  EXPECT_NE(log.find("ValueError: the sample broke"), std::string::npos) << log;
  EXPECT_NE(log.find("system.py\", line 4, in start"), std::string::npos) << log;
  EXPECT_NE(log.find("RunMain Error"), std::string::npos) << log;
}

// The launcher that cannot run says why and ends the process with code 1.
TEST_F(StartupEndToEndTest, LauncherThatCannotRunEndsWithCodeOne) {
  std::string keys;
  {
    std::istringstream lines(ReadFile(sample / "configs" / "keys"));
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("update_", 0) != 0) keys += line + "\n";
  }
  struct Case {
    const char* what;
    bool keysFile;
    std::string text;
  } cases[] = {
      {"no configs/keys", false, ""}, {"configs/keys emptied", true, ""}, {"no update_base_url", true, keys}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(game / "configs" / "keys");
    if (c.keysFile) WriteFile(game / "configs" / "keys", c.text);
    const RunResult r = Run({"frames=5"});
    EXPECT_EQ(r.exitCode, 1) << r.output;
    // The player is told what is missing and how to repair it.
    EXPECT_NE(
        r.output.find("Quorvan Games: configuração update_base_url ausente em configs/keys. Reinstale o jogo "
                      "para reparar a instalação."),
        std::string::npos)
        << r.output;
    EXPECT_FALSE(fs::exists(game / "syserr.txt")) << "the game did not start";
  }
}

// A start script that is not in the packs is named in the error log, and so is each line of the key
// settings that has no value.
TEST_F(StartupEndToEndTest, MissingStartScriptAndValuelessSettingsAreNamed) {
  const fs::path source = game / "other";
  WriteFile(source / "readme.py", "print('not the start script')\n");
  const std::string command = std::string(QV_PACKWRITER) + " create --keys " +
                              (game / "configs" / "keys").string() + " " +
                              (game / "pack" / "root.qvp").string() + " " + source.string() + " >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ofstream(game / "configs" / "keys", std::ios::app) << "lonely_setting\n";
  const RunResult r = Run({});
  EXPECT_EQ(r.exitCode, CLIENT_EXIT_SCRIPTS);
  const std::string log = ErrorLog();
  EXPECT_NE(log.find("CPythonLauncher::RunFile: system.py is missing or empty"), std::string::npos) << log;
  EXPECT_NE(log.find("RunMain Error"), std::string::npos) << log;
  EXPECT_NE(log.find("/configs/keys: line "), std::string::npos) << log;
  EXPECT_NE(log.find(" has a name and no value; skipped"), std::string::npos) << log;
}

TEST_F(StartupEndToEndTest, BadCommandLineAndMissingDisplayFailClearly) {
  RunResult r = Run({"--force-set-locale", "onlyone"});
  EXPECT_EQ(r.exitCode, CLIENT_EXIT_BAD_COMMAND_LINE);
  EXPECT_NE(r.output.find("Invalid arguments"), std::string::npos) << r.output;

  r = Run({"frames=5"}, false);
  EXPECT_EQ(r.exitCode, CLIENT_EXIT_NO_DISPLAY);
  EXPECT_NE(r.output.find("no display to open the game window on"), std::string::npos) << r.output;
}

// ---- Damaged installations -------------------------------------------------------------------------------
//
// Every file of the installation the game reads to start and to enter the world, each damaged four ways
// (missing, emptied, cut in half, one byte flipped where it is stored): the game either stops and the
// player is told which file is damaged and to update, in a box that needs none of the game's fonts; or it
// plays on and the player is told the same; or, for a file the game does without (a text only the start
// script reads, an item's own icon), one line of the log names it and the game goes on without it. A file
// the player could be told of only by the world going wrong is the fault this table is for. (A motion's
// sounds are a file only the motions that have sounds have: one missing is a motion without them.)
//
// The table's rows are kinds of files; the files it damages are every entry of the installation's archives
// of each kind, as the archives hold them, so that a file added to the installation is damaged with the
// others of its kind, and one of no kind fails the table's check. The runs share out: the files of one
// kind (and of the other kinds of its run) are damaged together in one run of the game, a few hundred at a
// time, and only a file that stops the game has a run of its own.

using shelltest::EDamage;

// What a damaged file makes of the game.
enum class EOutcome {
  kStops,   // told, and the game ends without playing
  kTold,    // told, and the game plays on
  kLogged,  // a line of the log names it, and the game plays on without it
  kNone,    // the game plays on: a file of its kind is there only for what has one (a motion's sounds)
};
constexpr EOutcome kStops = EOutcome::kStops, kTold = EOutcome::kTold, kLogged = EOutcome::kLogged,
                   kNone = EOutcome::kNone;

enum class EPhase { kStart, kWorld };

struct SInstallationFile {
  const char* file;  // beside the executable, or the name of a pack entry: one of the kind
  // The installation's files of its kind (patterns of pack entry names, the first row matching a name
  // taking it): this row stands for them. None for a file beside the executable, which is its own kind.
  std::vector<const char*> kind;
  EPhase phase;
  EOutcome outcome[4];  // missing, empty, cut in half, one byte flipped
  // Which of the runs that damage several files at once this kind's files are: files of one run must not
  // hide each other (a race script not read leaves its motions unread; with both fonts gone no text is made).
  int run = 1;
};

constexpr EPhase kStart = EPhase::kStart, kWorld = EPhase::kWorld;

const SInstallationFile kInstallationFiles[] = {
    // Beside the executable.
    // The locale's choice is read to start, but shows only in the login: the default locale's key must be
    // the one its servers speak.
    {"locale.cfg", {}, kWorld, {kTold, kTold, kTold, kTold}},
    {"pack/locale.qvp", {}, kStart, {kStops, kStops, kStops, kStops}},
    // The start scripts.
    {"system.py", {"system.py"}, kStart, {kStops, kStops, kStops, kStops}},
    {"sample_chat.py", {"sample_*.py"}, kStart, {kStops, kStops, kStops, kStops}},
    // The locale's tables: without its items, monsters, skills or sash scales the start script does not
    // play; a line cut off in a skill table loses that skill alone.
    {"locale/drel/item_proto", {"locale/drel/item_proto"}, kStart, {kStops, kStops, kStops, kStops}},
    {"locale/drel/mob_proto", {"locale/drel/mob_proto"}, kStart, {kStops, kStops, kStops, kStops}},
    {"locale/drel/skilldesc.txt", {"locale/drel/skilldesc.txt"}, kStart, {kStops, kStops, kTold, kStops}},
    {"locale/drel/skilltable.txt", {"locale/drel/skilltable.txt"}, kStart, {kStops, kStops, kTold, kStops}},
    {"acce/item_scale.txt", {"acce/*"}, kStart, {kStops, kStops, kStops, kStops}},
    {"locale/drel/item_list.txt", {"locale/drel/item_list.txt"}, kStart, {kTold, kTold, kTold, kTold}},
    {"locale/drel/itemdesc.txt", {"locale/drel/itemdesc.txt"}, kStart, {kTold, kTold, kTold, kTold}},
    {"locale/drel/insult.txt", {"locale/drel/insult.txt"}, kStart, {kTold, kTold, kTold, kTold}},
    {"locale/drel/locale_game.txt", {"locale/drel/locale_game.txt"}, kStart, {kLogged, kLogged, kLogged, kTold}},
    // Texts only the start script reads.
    {"sample/about.txt", {"sample/about.txt"}, kStart, {kLogged, kLogged, kLogged, kTold}},
    {"sample/news_html.txt", {"sample/news_html.txt"}, kStart, {kLogged, kLogged, kLogged, kTold}},
    // The interface's fonts: the regular face is read at the start, the bold one for the characters the
    // regular face lacks (the report's Korean line), the title's face for the login window's title.
    {"font/inter-medium.ttf", {"font/inter-medium.ttf"}, kStart, {kTold, kTold, kTold, kTold}},
    {"font/inter-semibold.ttf", {"font/inter-semibold.ttf"}, kStart, {kTold, kTold, kTold, kTold}, 2},
    {"font/quorvan-title-cinzel.ttf", {"font/*"}, kStart, {kTold, kTold, kTold, kTold}, 3},
    {"sample/login/board.png", {"sample/*.png", "sample/login/*.png"}, kStart, {kTold, kTold, kTold, kTold}},
    // The effects registered as the game starts: one the packs lack is the registration's word; one they
    // hold that does not read is damaged.
    {"d:/drel work/effect/hit/critical.mse", {"drel work/effect/*.mse", "season1/effect/*.mse"}, kStart,
     {kLogged, kTold, kTold, kTold}},
    // The player races: their race scripts, and every motion their motion sets name.
    {"shaman_m.msm", {"*_[mw].msm"}, kStart, {kTold, kTold, kTold, kTold}},
    {"d:/drel work/pc/warrior/general/walk.msa", {"drel work/pc*.msa"}, kStart, {kTold, kTold, kTold, kTold}, 2},

    // What entering the world reads: the server's characters' races, their bodies, motions and textures,
    // the placed objects, the items and the interface's pictures of the game.
    {"d:/drel work/npc/sample_guard/sample_guard.msm", {"drel work/npc/*.msm"}, kWorld, {kTold, kTold, kTold, kTold}, 1},
    {"d:/drel work/npc/sample_wolf/motlist.txt", {"drel work/npc/*/motlist.txt"}, kWorld,
     {kTold, kTold, kTold, kTold}, 1},
    {"d:/drel work/npc/sample_wolf/walk.msa", {"drel work/npc/*.msa"}, kWorld, {kTold, kTold, kTold, kTold}, 2},
    {"sound/npc/sample_guard/attack.mss", {"sound/*.mss"}, kWorld, {kNone, kTold, kTold, kTold}, 2},
    // The bodies and models first; their motions, levels of detail and textures once they are read.
    {"npc/sample/character.gr2", {"npc/sample/character.gr2", "npc/sample/wolf.gr2", "npc/sample/crate.gr2",
                                  "npc/sample/sword.gr2"},
     kWorld, {kTold, kTold, kTold, kTold}, 1},
    {"npc/sample/character_walk.gr2", {"npc/sample/*.gr2"}, kWorld, {kTold, kTold, kTold, kTold}, 2},
    {"npc/sample/figure.png", {"npc/sample/*.png", "drel work/special/spheremap*.jpg"}, kWorld,
     {kTold, kTold, kTold, kTold}, 2},
    {"npc/sample/crate.mdatr", {"npc/sample/*.mdatr"}, kWorld, {kTold, kTold, kTold, kTold}, 1},
    // An item whose icon is missing shows the common one.
    {"icon/item/27001.tga", {"icon/item/*.tga"}, kWorld, {kLogged, kTold, kTold, kTold}, 1},
    {"d:/drel work/item/etc/item_bag.gr2", {"drel work/item/*"}, kWorld, {kTold, kTold, kTold, kTold}, 2},
    {"d:/drel work/ui/game/taskbar/5.sub", {"drel work/ui/*.sub"}, kWorld, {kTold, kTold, kTold, kTold}, 1},
    {"d:/drel work/ui/game/taskbar/digits.png", {"drel work/ui/*.png", "drel work/ui/*.dds"}, kWorld,
     {kTold, kTold, kTold, kTold}, 2},
    {"effect/sample/spark.mse", {"effect/sample/*.mse"}, kWorld, {kLogged, kTold, kTold, kTold}, 2},
    {"effect/sample/square.mde", {"effect/sample/*.mde"}, kWorld, {kTold, kTold, kTold, kTold}, 1},
    {"d:/drel work/effect/hit/spark.dds", {"*effect/*.dds"}, kWorld, {kTold, kTold, kTold, kTold}, 2},
    {"effect/sample/bolt.msf", {"effect/sample/*.msf"}, kWorld, {kLogged, kTold, kTold, kTold}, 1},
    // The map's look and its trees: without them the sky is plain and the trees are gone.
    {"sample_map/sample_map.msenv", {"sample_map/*.msenv"}, kWorld, {kTold, kTold, kTold, kTold}, 1},
    {"tree/sample/conifer.spt", {"tree/*.spt"}, kWorld, {kTold, kTold, kTold, kTold}, 1},
    {"tree/sample/pine_bark.dds", {"tree/*.dds"}, kWorld, {kTold, kTold, kTold, kTold}, 2},
};

// Files of the installation the table leaves to others, and why.
const std::pair<const char*, const char*> kFilesElsewhere[] = {
    {"sample/*.txt", "a line naming its archive, which nothing reads"},
    {"sound/*.wav", "sounds, read only where there is an audio device, which the test machines lack"},
    {"locale/drel/skill/*", "a skill's own file, read only by a script that registers the skill"},
    {"atlasinfo.txt", "the maps and what they place: the damaged-installation tests of the game layer"},
    {"sample_map/*", "the maps and what they place: the damaged-installation tests of the game layer"},
    {"textureset/*", "the maps and what they place: the damaged-installation tests of the game layer"},
    {"property/*", "the maps and what they place: the damaged-installation tests of the game layer"},
    {"locale/drel/map/*", "the maps and what they place: the damaged-installation tests of the game layer"},
    {"drel work/terrainmaps/*", "the maps and what they place: the damaged-installation tests of the game layer"},
    {"drel work/environment/*", "the maps and what they place: the damaged-installation tests of the game layer"},
    {"drel work/special/*", "the maps and what they place: the damaged-installation tests of the game layer"},
};

// Files beside the executable the table's rows do not damage, and why.
const std::pair<const char*, const char*> kBesideElsewhere[] = {
    {"app.bin", "the executable itself"},
    {"pack/*.qvp",
     "the archives: each is registered as the start begins, alike, the first that does not register stopping "
     "it with its name; pack/locale.qvp stands for them"},
    {"bgm/*", "music, played only where there is an audio device, which the test machines lack"},
    {"configs/keys",
     "the installation's settings, which the test's runs add to: without them the launcher stops and says to "
     "install the game again (LauncherThatCannotRunEndsWithCodeOne)"},
    {"configs/client", "the player's own settings, which the game writes: a missing one is a first run"},
    {"orlem2client.dat",
     "the locale's texts of the start, each with its text in the program when the file lacks it"},
};

bool OfKind(const std::string& entry, const std::vector<const char*>& kind) {
  for (const char* pattern : kind)
    if (fnmatch(pattern, entry.c_str(), 0) == 0) return true;
  return false;
}

// The row of the table whose kind an entry of the archives is; null for none.
const SInstallationFile* RowOf(const std::string& entry) {
  for (const SInstallationFile& row : kInstallationFiles)
    if (OfKind(entry, row.kind)) return &row;
  return nullptr;
}

// One file the table damages, and its row.
struct SDamagedFile {
  const SInstallationFile* row;
  std::string file;
};

// Every file of the installation the table damages: its files beside the executable, and each entry of its
// archives of a row's kind.
std::vector<SDamagedFile> DamagedFiles(const fs::path& installation) {
  std::vector<SDamagedFile> files;
  for (const SInstallationFile& row : kInstallationFiles)
    if (row.kind.empty()) files.push_back({&row, row.file});
  std::set<std::string> named;
  for (const auto& [archive, entry] : shelltest::PackEntries(installation))
    if (const SInstallationFile* row = RowOf(entry); row && named.insert(entry).second) files.push_back({row, entry});
  return files;
}

// The runs of a phase for a damage: each file that stops the game alone, the others by their rows' runs, a
// few hundred files a run so that the log's room for one place of the program holds a line for each.
std::vector<std::vector<SDamagedFile>> RunsOf(const std::vector<SDamagedFile>& files, EPhase phase,
                                              EDamage damage) {
  constexpr size_t kFilesARun = 300;
  std::vector<std::vector<SDamagedFile>> runs;
  std::map<int, std::vector<SDamagedFile>> together;
  for (const SDamagedFile& file : files) {
    if (file.row->phase != phase) continue;
    if (file.row->outcome[int(damage)] == kStops)
      runs.push_back({file});
    else
      together[file.row->run].push_back(file);
  }
  for (const auto& [run, inRun] : together)
    for (size_t at = 0; at < inRun.size(); at += kFilesARun)
      runs.emplace_back(inRun.begin() + long(at), inRun.begin() + long(std::min(inRun.size(), at + kFilesARun)));
  return runs;
}

// The name the game gives a file in its words: as the packs name it.
std::string GameName(const std::string& file) {
  std::string name = file;
  for (char& c : name)
    if (c == '\\') c = '/';
  if (name.rfind("d:/", 0) == 0) name.erase(0, 3);
  return name;
}

// Whether the player was told that a file is damaged and that an update repairs it: in a box (on the
// program's output) or in the game's chat (the error log says so).
bool ToldToUpdate(const std::string& said) {
  return said.find(std::string("[box] ") + kDamagedGameFilesCaption + ": ") != std::string::npos ||
         said.find("The player was told in the chat: ") != std::string::npos ||
         (said.find("[box] LOG: Traceback:") != std::string::npos &&
          said.find("update the game to repair it") != std::string::npos) ||
         said.find("[box] LOG: FATAL ERROR! Quorvan pack file not valid: ") != std::string::npos;
}

// Whether a line of the log names the file as missing or damaged.
bool NamesDamaged(const std::string& log, const std::string& name) {
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(name) == std::string::npos) continue;
    for (const char* word : {"missing or damaged", "does not pass its check", "pack file not valid", "is damaged ("})
      if (line.find(word) != std::string::npos) return true;
  }
  return false;
}

// Damages the run's files of the test's installation.
void DamageFiles(const fs::path& game, const std::vector<SDamagedFile>& files, EDamage damage) {
  std::vector<std::string> names;
  for (const SDamagedFile& file : files) names.push_back(file.file);
  std::string error;
  ASSERT_TRUE(shelltest::DamageInstallationFiles(game, names, damage, &error)) << error;
}

// What a run of the game with the file damaged shows: its outcome, with the error log and the program's
// own output (what it says before its log is open); `played` is the line the start script writes once it
// has played as far as the run goes.
void ExpectOutcome(const SDamagedFile& damaged, EDamage damage, int exitCode, const std::string& said,
                   const char* played) {
  SCOPED_TRACE(damaged.file + " " + shelltest::DamageName(damage));
  const EOutcome outcome = damaged.row->outcome[int(damage)];
  const bool plays = said.find(played) != std::string::npos;
  if (outcome == kStops) {
    EXPECT_NE(exitCode, 0);
    EXPECT_FALSE(plays);
  } else {
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(plays);
  }
  if (outcome == kNone) return;
  if (outcome == kLogged) {
    const std::string base = fs::path(GameName(damaged.file)).filename().string();
    EXPECT_TRUE(NamesDamaged(said, base) || said.find(damaged.file) != std::string::npos);
  } else {
    EXPECT_TRUE(ToldToUpdate(said));
    EXPECT_TRUE(NamesDamaged(said, GameName(damaged.file)));
  }
}

// The run's files damaged, each checked in what the run showed; the log is printed once when a check
// failed, not for every file.
template <typename RunFn>
void PlayDamaged(const fs::path& game, const std::vector<SDamagedFile>& run, EDamage damage, const char* played,
                 RunFn&& runGame) {
  DamageFiles(game, run, damage);
  const auto [exitCode, said] = runGame();
  const bool failedBefore = ::testing::Test::HasFailure();
  for (const SDamagedFile& file : run) ExpectOutcome(file, damage, exitCode, said, played);
  if (!failedBefore && ::testing::Test::HasFailure())
    ADD_FAILURE() << "the run of " << run.size() << " damaged files ended with " << exitCode << " and said:\n"
                  << said;
}

// Every file of the sample installation is of a kind the table damages, or is left to others with a reason.
TEST_F(StartupEndToEndTest, EveryFileTheGameReadsToStartAndEnterTheWorldIsOfADamagedKind) {
  const std::vector<std::pair<std::string, std::string>> entries = shelltest::PackEntries(game);
  ASSERT_GT(entries.size(), 100u);
  for (const auto& [archive, entry] : entries) {
    bool covered = RowOf(entry) != nullptr;
    for (const auto& [pattern, why] : kFilesElsewhere)
      covered = covered || fnmatch(pattern, entry.c_str(), 0) == 0;
    EXPECT_TRUE(covered) << entry << " (pack/" << archive << ".qvp) is of no kind the table damages";
  }
  // Every file beside the executable is a row's own, or left to others with a reason.
  for (const fs::directory_entry& file : fs::recursive_directory_iterator(sample)) {
    if (!file.is_regular_file()) continue;
    const std::string name = fs::relative(file.path(), sample).generic_string();
    bool covered = false;
    for (const SInstallationFile& row : kInstallationFiles)
      covered = covered || (row.kind.empty() && name == row.file);
    for (const auto& [pattern, why] : kBesideElsewhere)
      covered = covered || fnmatch(pattern, name.c_str(), FNM_PATHNAME) == 0;
    EXPECT_TRUE(covered) << name << " beside the executable is of no row";
  }
  // And each row stands for files the installation has, its own one among them.
  const std::vector<SDamagedFile> damaged = DamagedFiles(game);
  for (const SInstallationFile& row : kInstallationFiles) {
    const bool present = fs::exists(game / row.file) || !shelltest::PackHolding(game, row.file).empty();
    EXPECT_TRUE(present) << row.file;
    bool own = false;
    for (const SDamagedFile& file : damaged) own = own || (file.row == &row && GameName(file.file) == GameName(row.file));
    EXPECT_TRUE(own) << row.file << " is taken by an earlier row's kind";
  }
}

// The files read to start, damaged one way: each that stops the start in a run of its own, the others
// damaged together. One test per way, so that the runs share out.
void StartupEndToEndTest::StartDamaged(EDamage damage) {
  const fs::path report = game / "report.txt";
  // The report's Korean line is drawn in the bold face, so that the run reads it.
  const std::vector<std::string> args = {"frames=5", "report=" + report.string(), "auth_port=1", "game_port=1",
                                         "mark_port=1"};
  for (const std::vector<SDamagedFile>& run : RunsOf(DamagedFiles(sample), kStart, damage)) {
    CopySample();
    PlayDamaged(game, run, damage, "system.py: frame loop left after 5 frames", [&] {
      const RunResult r = Run(args);
      return std::pair{r.exitCode, ErrorLog() + r.output};
    });
  }
}

TEST_F(StartupEndToEndTest, EveryMissingFileOfTheStartStopsItOrIsToldAndTheGamePlaysOn) {
  StartDamaged(EDamage::kMissing);
}
TEST_F(StartupEndToEndTest, EveryEmptiedFileOfTheStartStopsItOrIsToldAndTheGamePlaysOn) {
  StartDamaged(EDamage::kEmpty);
}
TEST_F(StartupEndToEndTest, EveryFileOfTheStartCutShortStopsItOrIsToldAndTheGamePlaysOn) {
  StartDamaged(EDamage::kCut);
}
TEST_F(StartupEndToEndTest, EveryFileOfTheStartWithAByteFlippedStopsItOrIsToldAndTheGamePlaysOn) {
  StartDamaged(EDamage::kFlipped);
}

#ifdef QV_HAVE_SAMPLE_SERVER
// The files read to enter the world, damaged one way in runs that damage many files each: the player logs
// in, enters the sample map and is told. One test per way, so that the runs share out.
void StartupEndToEndTest::EnterTheWorldDamaged(EDamage damage) {
  // The file each row names stands for its kind here: many of the world's files are read only once
  // another of their kind has been (a race's motions once its script is, a model's textures once the model
  // is), or only when the play comes to them (a fight's damage numbers, a worn item's model).
  std::vector<SDamagedFile> files;
  for (const SInstallationFile& row : kInstallationFiles)
    if (row.phase == kWorld) files.push_back({&row, row.file});
  for (const std::vector<SDamagedFile>& run : RunsOf(files, kWorld, damage)) {
    CopySample();
    PlayDamaged(game, run, damage, "system.py: world: sample_map drawn", [&] {
      RunResult r;
      {
        SSampleServer server(game / "configs" / "keys");
        EXPECT_TRUE(server.listening) << server.ready;
        std::vector<std::string> args = {kFramesEnough, "quit_when_world_shown=1"};
        for (const std::string& port : server.PortOptions()) args.push_back(port);
        r = Run(args);
      }
      return std::pair{r.exitCode, ErrorLog() + r.output};
    });
  }
}

TEST_F(StartupEndToEndTest, EveryMissingFileOfTheWorldIsToldAndThePlayerEntersIt) {
  EnterTheWorldDamaged(EDamage::kMissing);
}
TEST_F(StartupEndToEndTest, EveryEmptiedFileOfTheWorldIsToldAndThePlayerEntersIt) {
  EnterTheWorldDamaged(EDamage::kEmpty);
}
TEST_F(StartupEndToEndTest, EveryFileOfTheWorldCutShortIsToldAndThePlayerEntersIt) {
  EnterTheWorldDamaged(EDamage::kCut);
}
TEST_F(StartupEndToEndTest, EveryFileOfTheWorldWithAByteFlippedIsToldAndThePlayerEntersIt) {
  EnterTheWorldDamaged(EDamage::kFlipped);
}
#endif

}  // namespace
