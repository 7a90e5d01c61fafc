// The launcher end to end: a small game program (the real start-up code in front of a marker file) in a
// temporary game folder, pointed at the scripted HTTPS patch server through its key settings, with the
// window on SDL's offscreen driver.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "Shared/tests/UpdateTestSupport.h"
#include "tests/TestPaths.h"
#include "tests/WaitUntil.h"
#include "tests/patch_server/PatchServer.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace quorvan::update::test;
using quorvan::patch_server::PatchServer;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class LauncherHandOverTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Processes the hand-over leaves behind (the applier, the restarted game) become our children, so
    // that the test can wait for them.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
  }

  void SetUp() override {
    game = dir.path() / "game";
    fs::create_directories(game / "configs");
    fs::create_directories(game / "pack");
    programBytes = ReadAll(QV_FAKE_GAME);
    ASSERT_FALSE(programBytes.empty());
    exe = game / "quorvan";
    write_file(exe, programBytes);
    fs::permissions(exe, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    write_file(game / "pack" / "root.qvp", "root v1");
  }

  void TearDown() override {
    // Every process that started logged its id; none may be left running.
    std::istringstream log(ReadAll(game / "starts.log"));
    pid_t pid;
    std::string role;
    while (log >> pid >> role) {
      qv_test::WaitUntil([pid] { return waitpid(pid, nullptr, WNOHANG) != 0; }, qv_test::kHangLimit, 25ms);
      if (kill(pid, 0) == 0) {
        ADD_FAILURE() << "process " << pid << " (" << role << ") still running";
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    }
  }

  void Serve(const Release& release) {
    publish(site.path(), release);
    server = std::make_unique<PatchServer>(site.path());
    write_file(game / "configs" / "keys", "update_base_url " + server->base_url() + "\nmanifest_public_key " +
                                              test_key().public_text + "\nupdate_ca_file " +
                                              server->ca_file().string() + "\n");
  }

  // Starts the game program and waits for that first process to end; returns its exit status.
  int RunGame() {
    std::string path = exe.string();
    char* argv[] = {path.data(), nullptr};
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ), 0);
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
  }

  // Starts the game program with some variables of the environment removed and its standard error in
  // a file; waits for it to end (killing it after `limit`) and returns its exit status.
  int RunGameWithout(const std::vector<std::string>& unset, std::string& errors, std::chrono::seconds limit) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      bool drop = false;
      for (const auto& name : unset) drop = drop || entry.starts_with(name + "=");
      if (!drop) env.push_back(entry);
    }
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const fs::path errorFile = dir.path() / "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string path = exe.string();
    char* argv[] = {path.data(), nullptr};
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > end) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "the game program did not end";
        break;
      }
      std::this_thread::sleep_for(10ms);
    }
    errors = ReadAll(errorFile);
    return status;
  }

  bool WaitFor(const fs::path& path, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!fs::exists(path)) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

  std::vector<std::string> Roles() {
    std::istringstream log(ReadAll(game / "starts.log"));
    std::vector<std::string> roles;
    pid_t pid;
    std::string role;
    while (log >> pid >> role) roles.push_back(role);
    return roles;
  }

  int ManifestRequests() {
    int n = 0;
    for (const auto& r : server->log()) n += r.path.find("manifest.json") != std::string::npos;
    return n;
  }

  TempDir dir, site;
  fs::path game, exe;
  std::string programBytes;
  std::unique_ptr<PatchServer> server;
};

TEST_F(LauncherHandOverTest, UpdatesTheFilesAndStartsTheGameInTheSameProcess) {
  Serve(make_release(3, {{"app.bin", programBytes},
                         {"pack/root.qvp", "root v3"},
                         {"lib/ui.pyc", "ui v3"},
                         {"bgm/theme.mp3", std::string(300000, 'm')}}));
  EXPECT_EQ(RunGame(), 0);
  ASSERT_TRUE(fs::exists(game / "game_started")) << ReadAll(game / ".quorvan-update" / "error.txt");
  EXPECT_EQ(Roles(), (std::vector<std::string>{"-"}));
  EXPECT_EQ(ReadAll(game / "pack" / "root.qvp"), "root v3");
  EXPECT_EQ(ReadAll(game / "lib" / "ui.pyc"), "ui v3");
  EXPECT_EQ(ReadAll(game / "bgm" / "theme.mp3").size(), 300000u);
  EXPECT_TRUE(fs::exists(game / ".quorvan-update" / "installed.json"));
  EXPECT_FALSE(fs::exists(game / ".quorvan-update" / "pending.json"));
}

TEST_F(LauncherHandOverTest, NewExecutableGoesThroughTheApplier) {
  // The new release's executable: the same program with bytes appended, so it differs and still runs.
  const std::string newProgram = programBytes + "\nrelease 4\n";
  Serve(make_release(4, {{"app.bin", newProgram}, {"pack/root.qvp", "root v4"}, {"lib/ui.pyc", "ui v4"}}));
  fs::create_directories(game / ".quorvan-update");
  write_file(game / ".quorvan-update" / "applier.exe", "left over from an earlier hand-over");

  // The first process hands over and ends without starting the game.
  EXPECT_EQ(RunGame(), 0);
  EXPECT_FALSE(fs::exists(game / "game_started"));
  // The applier waits for it, puts the new executable in place and starts it; that one finishes the
  // update and starts the game.
  ASSERT_TRUE(WaitFor(game / "game_started", qv_test::kHangLimit))
      << ReadAll(game / ".quorvan-update" / "error.txt");
  EXPECT_EQ(Roles(), (std::vector<std::string>{"-", "--apply-quorvan-update", "-"}));
  EXPECT_EQ(ReadAll(exe), newProgram);
  EXPECT_TRUE(fs::status(exe).permissions() != fs::perms::none &&
              (fs::status(exe).permissions() & fs::perms::owner_exec) != fs::perms::none);
  EXPECT_EQ(ReadAll(game / "pack" / "root.qvp"), "root v4");
  EXPECT_EQ(ReadAll(game / "lib" / "ui.pyc"), "ui v4");
  // The game was started from the game folder, and the applier copy is gone.
  EXPECT_FALSE(fs::exists(game / ".quorvan-update" / "applier.exe"));
  EXPECT_FALSE(fs::exists(game / ".quorvan-update" / "pending.json"));
  EXPECT_FALSE(fs::exists(game / ".quorvan-update" / "game.next"));
  // The restarted game worked from the prepared update, without asking for the manifest again.
  EXPECT_EQ(ManifestRequests(), 1);
}

// A launcher that cannot do its work says why and ends with a failure instead of waiting unseen.
TEST_F(LauncherHandOverTest, FailsWithAMessageWithoutADisplayOrAPatchServerAddress) {
  Serve(make_release(3, {{"app.bin", programBytes}, {"pack/root.qvp", "root v3"}}));
  const std::string keys = "manifest_public_key " + test_key().public_text + "\nupdate_ca_file " +
                           server->ca_file().string() + "\n";
  struct Case {
    const char* what;
    std::string keys;
    std::vector<std::string> unset;
    std::string message;
  } cases[] = {
      {"no address", keys, {}, "configuração update_base_url ausente em configs/keys"},
      {"plain http",
       keys + "update_base_url http://127.0.0.1:1/client-direct\n",
       {},
       "o endereço do servidor de atualização deve começar por https://"},
      {"no display",
       keys + "update_base_url " + server->base_url() + "\n",
       {"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY"},
       "nenhuma tela disponível"},
  };
  for (const auto& c : cases) {
    write_file(game / "configs" / "keys", c.keys);
    server->clear_log();
    std::string errors;
    const int status = RunGameWithout(c.unset, errors, qv_test::kHangLimit);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << c.what << ": " << status;
    EXPECT_NE(errors.find("Quorvan Games: " + c.message), std::string::npos) << c.what << ": " << errors;
    EXPECT_NE(errors.find("[box] Quorvan Games: " + c.message), std::string::npos)
        << c.what << ": a box says it where one can be shown: " << errors;
    EXPECT_FALSE(fs::exists(game / "game_started")) << c.what;
    EXPECT_EQ(ManifestRequests(), 0) << c.what;
  }
}

}  // namespace
