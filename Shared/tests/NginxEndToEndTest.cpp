// A whole release cycle against nginx serving a plain release folder over HTTPS.
#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "Shared/src/client_update/Check.h"
#include "Shared/src/client_update/Install.h"
#include "Shared/src/client_update/LocalState.h"
#include "Shared/tests/UpdateTestSupport.h"
#include "tests/patch_server/PatchServer.h"

namespace quorvan::update::test {
namespace {

// Walks one game folder through three releases in turn: a fresh installation, a change to a single
// pack, and a change of the executable that needs a hand-over. Each stage publishes into the
// folder nginx serves, runs the check with its own Totals and compares the disk with the release,
// so a stage builds on the state the one before it left. The callback keeps the latest install
// total and answers 0 to a wait report, which cancels the run, so a retry fails the test instead
// of passing unseen.
struct Totals {
  uint64_t last_total = 0;
  static int32_t callback(uint32_t phase, uint64_t, uint64_t total, uint64_t, void* user) {
    if (phase == kPhaseInstall) static_cast<Totals*>(user)->last_total = total;
    return phase == kPhaseWait ? 0 : 1;  // a real server must not need retries here
  }
};

TEST(NginxEndToEnd, InstallThenUpdateAPackThenTheExecutable) {
  if (!patch_server::NginxServer::available()) GTEST_SKIP() << "nginx is not installed";
  // Locals are destroyed in reverse order, so the nginx object declared next goes before the
  // folder it serves.
  TempDir site, dir;
  patch_server::NginxServer nginx(site.path());
  const fs::path game = dir.path() / "game";
  const fs::path exe = game / "app.bin";
  const fs::path folder = update_folder_of(game);
  fs::create_directories(game);
  HttpOptions options;
  options.ca_file = nginx.ca_file().string();
  // The server's pace is the machine's: the read time-out, the lowest speed's window and the manifest's
  // deadline only end a hang here.
  options.read_timeout = options.low_speed_time = options.manifest_deadline = std::chrono::minutes(10);
  auto run = [&](Totals& totals) {
    return check_and_prepare_update(exe, nginx.base_url(), test_key().public_text, &Totals::callback, &totals, options);
  };

  std::mt19937 rng(11);
  std::string world(600000, '\0');
  for (auto& c : world) c = static_cast<char>(rng() % 7);  // compresses, but not to nothing
  std::map<std::string, std::string> contents = {{"app.bin", "exe 1"},
                                                 {"pack/root.qvp", "root 1"},
                                                 {"pack/world.qvp", world},
                                                 {"lib/system.pyc", "system 1"},
                                                 {"locale.cfg", "10002 1252 pt"}};
  const Release r1 = make_release(1, contents);
  publish(site.path(), r1);
  // The executable already matches release 1, so the first run has nothing to hand over and
  // returns 1.
  write_file(exe, "exe 1");
  Totals first;
  auto installed = run(first);
  ASSERT_TRUE(installed) << installed.error().full_text();
  EXPECT_EQ(*installed, 1);
  EXPECT_EQ(game_files(game), installed_view(r1));

  // Flipping one bit leaves the pack 600000 bytes long, so its size alone cannot show that it
  // changed.
  contents["pack/world.qvp"][1234] ^= 1;
  const Release r2 = make_release(2, contents);
  publish(site.path(), r2);
  Totals second;
  auto updated = run(second);
  ASSERT_TRUE(updated) << updated.error().full_text();
  EXPECT_EQ(*updated, 1);
  EXPECT_EQ(game_files(game), installed_view(r2));
  // Totals count compressed bytes, so a second fetched file would push this above the pack's gzip
  // size.
  EXPECT_EQ(second.last_total, gzip_bytes(contents["pack/world.qvp"]).size()) << "only the changed pack was fetched";
  EXPECT_EQ(read_file(folder / "installed.json"), r2.bytes);

  contents["app.bin"] = "exe 3";
  // A second changed file gives the run something it must leave until after the hand-over.
  contents["lib/system.pyc"] = "system 3";
  const Release r3 = make_release(3, contents);
  publish(site.path(), r3);
  Totals third;
  auto handed_over = run(third);
  ASSERT_TRUE(handed_over) << handed_over.error().full_text();
  EXPECT_EQ(*handed_over, 2);
  EXPECT_EQ(read_file(folder / "pending.json"), r3.bytes);
  EXPECT_EQ(read_file(folder / "game.next"), "exe 3");
  EXPECT_EQ(read_file(game / "lib" / "system.pyc"), "system 1") << "nothing else is installed before the hand-over";

  // Plays the applier's part between the two runs: with "exe 3" in place, the fourth run only has
  // system.pyc left to fetch and returns 1 instead of 2.
  ASSERT_TRUE(apply_pending_update(exe, test_key().public_text));
  Totals fourth;
  auto finished = run(fourth);
  ASSERT_TRUE(finished) << finished.error().full_text();
  EXPECT_EQ(*finished, 1);
  EXPECT_EQ(game_files(game), installed_view(r3));
  EXPECT_FALSE(fs::exists(folder / "pending.json"));
}

}  // namespace
}  // namespace quorvan::update::test
