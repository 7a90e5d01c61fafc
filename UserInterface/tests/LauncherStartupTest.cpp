// The executable's start-up roles: which command lines run the applier, and every case in which the
// applier refuses before it touches the installation.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "Shared/tests/UpdateTestSupport.h"
#include "UserInterface/StartupLauncher.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quorvan::update::test::TempDir;

TEST(LauncherStartupTest, ApplierCommandLineForms) {
  struct Case {
    std::vector<std::string> args;
    bool applier;
  } cases[] = {
      {{"/g/.quorvan-update/applier.exe", "--apply-quorvan-update", "12", "/g/game"}, true},
      {{"/g/game", "--apply-quorvan-update", "12"}, false},
      {{"/g/game", "--apply-quorvan-update", "12", "/g/game", "extra"}, false},
      {{"/g/game", "--APPLY-QUORVAN-UPDATE", "12", "/g/game"}, false},
      {{"/g/game", "12", "--apply-quorvan-update", "/g/game"}, false},
      {{"/g/game"}, false},
      {{}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsApplierCommandLine(c.args), c.applier) << c.args.size();
}

pid_t Spawn(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  EXPECT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
  return pid;
}

// A game folder with an executable and its update folder; the applier's own path is only a name here.
class LauncherApplierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    game = dir.path() / "game";
    update = game / ".quorvan-update";
    fs::create_directories(update);
    exe = game / "quorvan";
    std::ofstream(exe) << "#!/bin/sh\n";
    fs::permissions(exe, fs::perms::owner_all);
    applier = update / "applier.exe";
  }

  bool ErrorFileWritten() const { return fs::exists(update / "error.txt"); }
  std::string ErrorFile() const {
    std::ifstream in(update / "error.txt");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  TempDir dir;
  fs::path game, update, exe, applier;
};

TEST_F(LauncherApplierTest, RefusesWrongPathsAndProcessIds) {
  fs::create_directories(game / "other");
  fs::create_directories(game / "folder");
  std::ofstream(game / "plain") << "data";
  fs::permissions(game / "plain", fs::perms::owner_read | fs::perms::owner_write);
  const std::string ended = "2147483647";  // above any process-id limit: never a live process
  struct Case {
    const char* what;
    fs::path own;
    std::string pid;
    fs::path gamePath;
  } cases[] = {
      {"own name differs in case", update / "Applier.exe", ended, exe},
      {"own name differs", update / "applier", ended, exe},
      {"own folder is not the update folder", game / "other" / "applier.exe", ended, exe},
      {"own folder differs in case", game / ".Quorvan-Update" / "applier.exe", ended, exe},
      {"game path is not executable", applier, ended, game / "plain"},
      {"game path is a folder", applier, ended, game / "folder"},
      {"game path is missing", applier, ended, game / "missing"},
      {"process id with junk", applier, "12x", exe},
      {"process id zero", applier, "0", exe},
      {"process id empty", applier, "", exe},
      {"process id negative", applier, "-5", exe},
      {"process id with a blank", applier, " 12", exe},
      {"process id too large", applier, "99999999999999999999", exe},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(RunUpdateApplier(c.own, c.pid, c.gamePath, 50ms)) << c.what;
    EXPECT_FALSE(ErrorFileWritten()) << c.what << ": the update core must not have run";
  }
}

TEST_F(LauncherApplierTest, RefusesWhileTheOldProcessStillRuns) {
  // The process outlives any wait of the test: the applier gives up after the wait it was given (not the
  // default one) while the process still runs.
  const pid_t child = Spawn({"/bin/sleep", "3600"});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(RunUpdateApplier(applier, std::to_string(child), exe, 100ms));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, 90ms);
  EXPECT_LT(waited, kApplierWait);
  EXPECT_EQ(waitpid(child, nullptr, WNOHANG), 0) << "the process still runs";
  EXPECT_FALSE(ErrorFileWritten());
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

TEST_F(LauncherApplierTest, RefusesAProcessItCannotWatch) {
  // A second thread of this process has an id of its own but is not a process that can be watched:
  // that is not taken to mean the process has ended.
  std::atomic<pid_t> tid{0};
  std::atomic<bool> done{false};
  std::thread other([&] {
    tid = gettid();
    while (!done) std::this_thread::sleep_for(1ms);
  });
  while (tid == 0) std::this_thread::sleep_for(1ms);
  EXPECT_FALSE(RunUpdateApplier(applier, std::to_string(tid.load()), exe, 50ms));
  EXPECT_FALSE(ErrorFileWritten());
  done = true;
  other.join();
}

TEST_F(LauncherApplierTest, GoesOnOnceTheOldProcessHasEnded) {
  // One that ends while the applier waits, and one that is long gone: both lead to the installation,
  // which here fails because nothing was prepared. A wait the applier runs out would leave no error file,
  // so the one written shows that it went on because the process ended.
  const pid_t child = Spawn({"/bin/sleep", "0.2"});
  std::thread reaper([child] { waitpid(child, nullptr, 0); });
  EXPECT_FALSE(RunUpdateApplier(applier, std::to_string(child), exe, kApplierWait * 4));
  reaper.join();
  EXPECT_EQ(ErrorFile(), "nenhuma atualização preparada\n");

  fs::remove(update / "error.txt");
  EXPECT_FALSE(RunUpdateApplier(applier, std::to_string(child), exe, kApplierWait * 4));
  EXPECT_EQ(ErrorFile(), "nenhuma atualização preparada\n");
}

TEST_F(LauncherApplierTest, HandOverNeedsARealUpdateFolder) {
  fs::remove_all(update);
  EXPECT_FALSE(HandOverToApplier(exe));
  EXPECT_FALSE(fs::exists(applier));

  fs::create_directories(dir.path() / "elsewhere");
  fs::create_directory_symlink(dir.path() / "elsewhere", update);
  EXPECT_FALSE(HandOverToApplier(exe));
  EXPECT_FALSE(fs::exists(dir.path() / "elsewhere" / "applier.exe"));

  fs::remove(update);
  std::ofstream(update) << "a file";
  EXPECT_FALSE(HandOverToApplier(exe));
}

TEST_F(LauncherApplierTest, HandOverFailsWhenAnOldApplierCannotBeRemoved) {
  fs::create_directories(applier / "in-the-way");  // a folder is not deleted as a file
  EXPECT_FALSE(HandOverToApplier(exe));
  EXPECT_TRUE(fs::is_directory(applier));
}

}  // namespace
