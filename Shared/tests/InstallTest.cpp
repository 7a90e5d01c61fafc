// Installing staged files: the commit at the end of an update run and the applier's executable swap.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Shared/src/client_update/Check.h"
#include "Shared/src/client_update/ErrorFile.h"
#include "Shared/src/client_update/Install.h"
#include "Shared/tests/UpdateTestSupport.h"

namespace quorvan::update::test {
namespace {

// Two releases of a small installation. The second changes the root pack and a library file, adds a
// music file, drops one old music file and lists a library path with other letter case.
struct Releases {
  // Neither bgm file here is in the second release. They differ in what SetUp leaves on disk:
  // old.mp3 keeps these bytes, edited.mp3 does not, and that decides which one a commit may
  // remove.
  std::map<std::string, std::string> v1_files = {{"app.bin", "exe v1"},
                                                 {"pack/root.qvp", "root v1"},
                                                 {"lib/ui.pyc", "ui v1"},
                                                 {"lib/Case.pyc", "same content"},
                                                 {"bgm/old.mp3", "old music"},
                                                 {"bgm/edited.mp3", "music the user will edit"}};
  std::map<std::string, std::string> v2_files = {{"app.bin", "exe v1"},
                                                 {"pack/root.qvp", "root v2"},
                                                 {"lib/ui.pyc", "ui v2"},
                                                 {"lib/case.pyc", "same content"},
                                                 {"bgm/new.mp3", "new music"}};
  // The entries are handed over in the map's sorted order, not in the order the files are written
  // above.
  static Manifest manifest(uint64_t version, const std::map<std::string, std::string>& files) {
    std::vector<PatchFile> entries;
    for (const auto& [path, content] : files) entries.push_back(make_entry(path, content));
    return make_manifest(version, entries);
  }
  // Members are initialised in the order they are declared, so the file maps must stay above the
  // manifests and the manifests above their signed bytes.
  Manifest v1 = manifest(1, v1_files);
  Manifest v2 = manifest(2, v2_files);
  std::string v1_bytes = signed_json(v1);
  std::string v2_bytes = signed_json(v2);
};

// Each test starts from the first release on disk and recorded as installed, with nothing
// prepared. The paths on disk are lower-cased, so lib/Case.pyc lies at lib/case.pyc.
class InstallTest : public ::testing::Test {
 public:
  // Some tests also call this by hand, after removing the game folder, to start over within one
  // test; `r` is not rebuilt then, so tests must leave it unchanged.
  void SetUp() override {
    game = dir.path() / "game";
    folder = update_folder_of(game);
    fs::create_directories(folder);
    for (const auto& [path, content] : r.v1_files) {
      fs::path local = game / ascii_lower(path);
      fs::create_directories(local.parent_path());
      write_file(local, content);
    }
    // Written after the loop, so that the file no longer matches its entry in the first release.
    write_file(game / "bgm" / "edited.mp3", "edited by the user");
    write_file(folder / "installed.json", r.v1_bytes);
  }

  // Stages the second release as a finished download run would leave it.
  std::vector<DownloadJob> stage_v2() {
    write_file(folder / "pending.json", r.v2_bytes);
    std::vector<DownloadJob> jobs;
    for (size_t i = 0; i < r.v2.files.size(); ++i) {
      const PatchFile& e = r.v2.files[i];
      fs::path local = game / ascii_lower(e.path);
      // Three jobs remain: bgm/new.mp3, lib/ui.pyc and pack/root.qvp. lib/case.pyc already matches
      // through the first release's file, and the executable is never staged here because the
      // applier installs it.
      if (e.path == "app.bin" || (*file_matches_entry(local, e))) continue;
      fs::create_directories(local.parent_path());
      // A staged file is named after its entry's index in the manifest, so these names must follow
      // the manifest's order and not the order of the jobs.
      fs::path staged = folder / (std::to_string(i) + ".next");
      write_file(staged, r.v2_files.at(e.path));
      jobs.push_back({staged, e, local});
    }
    // Leftovers of an earlier, failed run, planted so that a test can see the commit clear them
    // away.
    write_file(folder / "download.gz", "partial");
    write_file(folder / "error.txt", "old failure\n");
    return jobs;
  }

  // The next update run. With a prepared release whose files are all staged it needs no server; one
  // that tried to reach the (absent) server would be cancelled at its first wait.
  Status next_run() {
    auto cancel_waits = [](uint32_t phase, uint64_t, uint64_t, uint64_t, void*) -> int32_t {
      return phase == kPhaseWait || phase == kPhaseManifest ? 0 : 1;
    };
    auto result = check_and_prepare_update(game / "app.bin", "https://127.0.0.1:1/client-direct", test_key().public_text,
                                           cancel_waits, nullptr);
    if (!result) return result.error();
    // app.bin is the same in both releases, so there is nothing to hand over to the applier and
    // only 1, starting the game, is right.
    if (*result != 1) return Error("unexpected result " + std::to_string(*result));
    return {};
  }

  // The installation without the update folder's own files and without folders, whose paths end in
  // "/". Comparing the whole map shows a file too many as well as one missing or changed.
  std::map<std::string, std::string> game_files() {
    std::map<std::string, std::string> files;
    for (const auto& [path, content] : snapshot(game))
      if (path.rfind(kUpdateFolderName, 0) != 0 && path.back() != '/') files[path] = content;
    return files;
  }
  // bgm/old.mp3 is absent because the commit should remove it; the edited file is added by hand
  // because the second release does not list it.
  std::map<std::string, std::string> expected_v2() {
    std::map<std::string, std::string> files;
    for (const auto& [path, content] : r.v2_files) files[ascii_lower(path)] = content;
    files["bgm/edited.mp3"] = "edited by the user";
    return files;
  }

  TempDir dir;
  Releases r;
  fs::path game;
  fs::path folder;
};

TEST_F(InstallTest, CommitInstallsNewFilesAndRemovesOnlyUnchangedOldOnes) {
  auto jobs = stage_v2();
  ASSERT_TRUE(commit_update(game, folder, {r.v2, r.v2_bytes}, &r.v1, jobs));
  // bgm/old.mp3 still held the old release's bytes and is gone; the edited file and the library file
  // whose path only changed case stay; the executable is not touched here.
  EXPECT_EQ(game_files(), expected_v2());
  EXPECT_EQ(read_file(folder / "installed.json"), r.v2_bytes);
  for (const char* gone : {"pending.json", "download.gz", "error.txt", "1.next", "2.next", "4.next"})
    EXPECT_FALSE(fs::exists(folder / gone)) << gone;
}

TEST_F(InstallTest, CommitWithoutInstalledManifestRemovesNothing) {
  auto jobs = stage_v2();
  ASSERT_TRUE(commit_update(game, folder, {r.v2, r.v2_bytes}, nullptr, jobs));
  EXPECT_EQ(read_file(game / "bgm" / "old.mp3"), "old music");
  EXPECT_EQ(read_file(folder / "installed.json"), r.v2_bytes);
}

TEST_F(InstallTest, CommitStopsAtAFolderWithContentAndKeepsTheRestStaged) {
  auto jobs = stage_v2();
  ASSERT_GE(jobs.size(), 2u);
  // The first job's target becomes a folder that holds a user's file, which the install must
  // neither delete nor replace.
  fs::remove(jobs[0].local_path);
  fs::create_directories(jobs[0].local_path);
  write_file(jobs[0].local_path / "mine.txt", "user data");
  auto s = commit_update(game, folder, {r.v2, r.v2_bytes}, &r.v1, jobs);
  ASSERT_FALSE(s);
  // The path appears twice because the outer message and its cause each name it.
  EXPECT_EQ(s.error().full_text(), "falha ao instalar " + jobs[0].local_path.string() + ": pasta com conteúdo no lugar de " +
                                       jobs[0].local_path.string());
  EXPECT_EQ(read_file(jobs[0].local_path / "mine.txt"), "user data");
  // The first failure ends the commit: the next job is still staged, the release still prepared
  // and the old one still on record, so nothing claims an installation that did not happen.
  EXPECT_TRUE(fs::exists(jobs[1].staging_path));
  EXPECT_EQ(read_file(folder / "pending.json"), r.v2_bytes);
  EXPECT_EQ(read_file(folder / "installed.json"), r.v1_bytes);
}

TEST_F(InstallTest, CommitRefusesToRemoveThroughALink) {
  auto jobs = stage_v2();
  const fs::path outside = dir.path() / "outside";
  fs::create_directories(outside);
  // These are exactly the old release's bytes, so a check of the content alone would allow the
  // removal; only noticing the link keeps the file.
  write_file(outside / "old.mp3", "old music");
  fs::rename(game / "bgm", dir.path() / "bgm-moved");
  fs::create_directory_symlink(outside, game / "bgm");
  // The bgm job is dropped so that no install meets the link first and the failure comes from the
  // removal step.
  jobs.erase(std::remove_if(jobs.begin(), jobs.end(), [](const DownloadJob& j) { return j.entry.path.rfind("bgm/", 0) == 0; }),
             jobs.end());
  auto s = commit_update(game, folder, {r.v2, r.v2_bytes}, &r.v1, jobs);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().full_text(), "caminho redirecionado: " + (game / "bgm").string());
  EXPECT_EQ(read_file(outside / "old.mp3"), "old music");
}

// A crash between any two disk steps of a commit: the stored manifest is always one whole release, and
// the next run finishes the new release exactly.
TEST_F(InstallTest, CrashAtAnyStepOfACommitIsFinishedByTheNextRun) {
  // Static because the hook below captures nothing and can reach only variables of static storage.
  static int crash_at;
  static int steps;
  // Run k is killed at disk step k. The first run that survives has gone past the last step and
  // ends the loop.
  for (int k = 1;; ++k) {
    fs::remove_all(dir.path() / "game");
    SetUp();
    auto jobs = stage_v2();
    // The commit runs in a child, so the kill, the hook and the lock belong to that process and
    // the parent can examine what it left on disk.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      crash_at = k;
      steps = 0;
      set_disk_step_hook([](const char*) {
        // SIGKILL cannot be caught, so no destructor or clean-up code softens the crash.
        if (++steps == crash_at) ::raise(SIGKILL);
      });
      auto lock = acquire_update_lock(game);
      // _exit skips the exit handlers and static destructors the child inherited from the test
      // program. The code is 0 only when both the lock and the commit succeeded.
      _exit(lock && commit_update(game, folder, {r.v2, r.v2_bytes}, &r.v1, jobs) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Only the planned kill counts as a crash; another signal or a failed commit is caught by the
    // assertion below.
    const bool crashed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    if (!crashed) {
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    // Read before next_run(), which may rewrite the record and hide a torn one.
    const std::string stored = read_file(folder / "installed.json");
    EXPECT_TRUE(stored == r.v1_bytes || stored == r.v2_bytes) << "step " << k;
    // Until the prepared release is cleared the next run finishes it; after that the record is complete.
    if (fs::exists(folder / "pending.json")) {
      auto s = next_run();
      ASSERT_TRUE(s) << "step " << k << ": " << s.error().full_text();
    }
    EXPECT_EQ(game_files(), expected_v2()) << "step " << k;
    EXPECT_EQ(read_file(folder / "installed.json"), r.v2_bytes) << "step " << k;
    EXPECT_FALSE(fs::exists(folder / "pending.json")) << "step " << k;
    if (!crashed) {
      // A commit of n steps first survives at k = n + 1, so 10 demands at least nine steps and
      // fails if steps stop calling the hook.
      EXPECT_GE(k, 10) << "three installs, one removal, the record and three clean-ups were each interrupted";
      break;
    }
    // Keeps a commit that never completes from looping forever.
    ASSERT_LT(k, 100);
  }
}

class ApplyTest : public InstallTest {
 public:
  // A release whose executable changed, staged as the launcher leaves it before handing over.
  void stage_new_executable(const std::string& staged_content) {
    // The manifest always describes "exe v2", whatever is staged, so a test can stage content that
    // does not match it. installed.json stays at the first release.
    auto files = r.v1_files;
    files["app.bin"] = "exe v2";
    v2 = Releases::manifest(2, files);
    write_file(folder / "pending.json", signed_json(v2));
    write_file(folder / "game.next", staged_content);
  }
  fs::path exe() const { return game / "app.bin"; }
  Manifest v2;
};

TEST_F(ApplyTest, InstallsTheStagedExecutableRunnable) {
  stage_new_executable("exe v2");
  ASSERT_TRUE(apply_pending_update(exe(), test_key().public_text));
  EXPECT_EQ(read_file(exe()), "exe v2");
  EXPECT_FALSE(fs::exists(folder / "game.next"));
  EXPECT_TRUE(fs::exists(folder / "pending.json")) << "the next normal run finishes from it";
  struct stat st;
  ASSERT_EQ(::stat(exe().c_str(), &st), 0);
  // The mask drops the file type bits; what remains must be exactly rwxr-xr-x.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
}

TEST_F(ApplyTest, RefusesWithTheReasonAndLeavesTheExecutable) {
  // Each setup runs on a freshly rebuilt installation and spoils one thing; the shared checks then
  // expect the exact reason and an untouched executable.
  struct Case {
    const char* name;
    std::function<void(ApplyTest&)> setup;
    std::string expected;
  } cases[] = {
      {"corrupted staged executable", [](ApplyTest& t) { t.stage_new_executable("exe v2 but damaged"); },
       "executável preparado inválido"},
      {"no staged executable", [](ApplyTest& t) {
         // Staging first writes pending.json, so removing game.next leaves a prepared release
         // without its executable. The reason is the same as for a damaged one.
         t.stage_new_executable("");
         fs::remove(t.folder / "game.next");
       },
       "executável preparado inválido"},
      {"nothing prepared", [](ApplyTest&) {}, "nenhuma atualização preparada"},
      {"older release than installed",
       [](ApplyTest& t) {
         t.stage_new_executable("exe v2");
         // Version 1 is prepared against an installed version 5, so the refusal rests on the order
         // of the versions although the staged executable is right.
         t.v2.version = 1;
         t.v2.generated_at = "a different manifest";
         write_file(t.folder / "pending.json", signed_json(t.v2));
         write_file(t.folder / "installed.json", signed_json(Releases::manifest(5, t.r.v1_files)));
       },
       "o servidor ofereceu uma versão anterior"},
      {"same version, other content",
       [](ApplyTest& t) {
         t.stage_new_executable("exe v2");
         // The number now equals the installed release's while app.bin differs, so one version
         // would stand for two contents.
         t.v2.version = 1;
         write_file(t.folder / "pending.json", signed_json(t.v2));
       },
       "a versão instalada recebeu um manifesto diferente"},
      {"prepared manifest signed by someone else",
       [](ApplyTest& t) {
         t.stage_new_executable("exe v2");
         // A manifest that fails the signature check counts as no prepared release at all, hence
         // the same reason as when the file is missing.
         write_file(t.folder / "pending.json", signed_json(t.v2, other_key()));
       },
       "nenhuma atualização preparada"},
  };
  for (const auto& c : cases) {
    fs::remove_all(dir.path() / "game");
    SetUp();
    c.setup(*this);
    auto s = apply_pending_update(exe(), test_key().public_text);
    ASSERT_FALSE(s) << c.name;
    EXPECT_EQ(s.error().full_text(), c.expected) << c.name;
    EXPECT_EQ(read_file(exe()), "exe v1") << c.name;
  }
}

TEST_F(ApplyTest, AnExecutableThatAlreadyMatchesIsLeftAlone) {
  // The staged content would be refused if it were needed. Success here shows that the installed
  // executable is compared first, and game.next is left as it was.
  stage_new_executable("whatever is staged");
  write_file(exe(), "exe v2");
  ASSERT_TRUE(apply_pending_update(exe(), test_key().public_text));
  EXPECT_EQ(read_file(folder / "game.next"), "whatever is staged");
}

TEST_F(ApplyTest, NeedsAFolderAndTheLock) {
  // A bare file name has no parent path, so there is no game folder to work in.
  auto no_folder = apply_pending_update("app.bin", test_key().public_text);
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error().full_text(), "executável sem pasta");
  stage_new_executable("exe v2");
  // `held` must live until the second call has returned. The lock also excludes a second holder
  // within the same process.
  auto held = acquire_update_lock(game);
  auto s = apply_pending_update(exe(), test_key().public_text);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(), "já existe uma atualização em andamento");
}

TEST(ErrorFile, WritesTheChainOnlyIntoARealUpdateFolder) {
  TempDir dir;
  const fs::path game = dir.path() / "game";
  const fs::path exe = game / "app.bin";
  const Error error("falha no download de pack/root.qvp", Error("intervalo de download inesperado"));

  fs::create_directories(game);
  write_error_file(exe, error);
  EXPECT_FALSE(fs::exists(update_folder_of(game))) << "no update folder: nothing is written";

  fs::create_directories(dir.path() / "elsewhere");
  // A link in the folder's place must not be followed, or the text would land in a folder outside
  // the game.
  fs::create_directory_symlink(dir.path() / "elsewhere", update_folder_of(game));
  write_error_file(exe, error);
  EXPECT_TRUE(fs::is_empty(dir.path() / "elsewhere"));
  // Removes the link itself and leaves its target, making room for the real folder below.
  fs::remove(update_folder_of(game));

  fs::create_directories(update_folder_of(game));
  write_file(dir.path() / "target", "kept");
  // The folder is real this time but the file is a link; its target must keep its content.
  fs::create_symlink(dir.path() / "target", update_folder_of(game) / "error.txt");
  write_error_file(exe, error);
  EXPECT_EQ(read_file(dir.path() / "target"), "kept");
  fs::remove(update_folder_of(game) / "error.txt");

  // Longer than the new text, so a write that did not truncate would leave a tail of "x" behind.
  write_file(update_folder_of(game) / "error.txt", std::string(500, 'x'));
  write_error_file(exe, error);
  EXPECT_EQ(read_file(update_folder_of(game) / "error.txt"),
            "falha no download de pack/root.qvp: intervalo de download inesperado\n");
  // A second write replaces the first instead of adding to it, and a chain of one message has no
  // separator.
  write_error_file(exe, Error(kCancelledText));
  EXPECT_EQ(read_file(update_folder_of(game) / "error.txt"), "atualização cancelada\n");
}

}  // namespace
}  // namespace quorvan::update::test
