// The normal update run and the entry point against the scripted HTTPS patch server.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <random>
#include <set>
#include <thread>

#include "Shared/src/client_update/Check.h"
#include "Shared/src/client_update/Download.h"
#include "Shared/src/client_update/Install.h"
#include "Shared/src/client_update/LocalState.h"
#include "Shared/src/client_update/UpdateEntry.h"
#include "Shared/src/lib/Utf8.h"
#include "Shared/tests/UpdateTestSupport.h"
#include "core/KeySettings.h"
#include "tests/WaitUntil.h"
#include "tests/patch_server/PatchServer.h"

namespace quorvan::update::test {
namespace {

using patch_server::PatchServer;
using patch_server::RequestRecord;

struct Call {
  uint32_t phase;
  uint64_t value, total, extra;
};

// Records every progress report. Retry waits end at once (answer 2), and a run that keeps failing is
// cancelled after a bounded number of wait reports so that no test can loop for ever. While the next
// connection is being made the stop check repeats the last wait report, at most once a tenth of a second,
// so the bound leaves room for as many of those as that pace allows within the hang limit.
struct Recorder {
  std::vector<Call> calls;
  std::function<int32_t(const Call&)> answer;
  int waits = 0;
  int max_waits = 60 + static_cast<int>(qv_test::kHangLimit / std::chrono::milliseconds(100));

  static int32_t callback(uint32_t phase, uint64_t value, uint64_t total, uint64_t extra, void* user) {
    auto* r = static_cast<Recorder*>(user);
    Call c{phase, value, total, extra};
    r->calls.push_back(c);
    if (r->answer) return r->answer(c);
    if (phase == kPhaseWait) return ++r->waits > r->max_waits ? 0 : 2;
    return 1;
  }
  int count(uint32_t phase) const {
    return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const Call& c) { return c.phase == phase; }));
  }
};

std::string random_bytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

class UpdateFlowTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    site = new TempDir;
    server = new PatchServer(site->path());
  }
  static void TearDownTestSuite() {
    delete server;
    delete site;
  }

  void SetUp() override {
    fs::remove_all(site->path() / "client-direct");
    server->script(R"({"manifest": [], "object": []})");
    server->clear_log();
    game = dir.path() / "game";
    folder = update_folder_of(game);
    fs::create_directories(game);
    v1 = make_release(1, {{"app.bin", "exe v1"},
                          {"pack/root.qvp", "root v1"},
                          {"pack/Maps.qvp", random_bytes(200000, 1)},
                          {"lib/ui.pyc", "ui v1"},
                          {"bgm/old.mp3", "old music"}});
  }

  // The read time-out only ends a hang unless a test gives a short one; so do the lowest speed's window and
  // the manifest's deadline, which would otherwise count how long the machine takes over the server's work.
  Result<int> run(Recorder& recorder, std::chrono::milliseconds read_timeout = std::chrono::minutes(10)) {
    HttpOptions options;
    options.ca_file = server->ca_file().string();
    options.read_timeout = read_timeout;
    options.low_speed_time = std::chrono::minutes(10);
    options.manifest_deadline = std::chrono::minutes(10);
    return check_and_prepare_update(exe(), server->base_url(), test_key().public_text, &Recorder::callback, &recorder,
                                    options);
  }
  Result<int> run() {
    Recorder recorder;
    return run(recorder);
  }
  fs::path exe() const { return game / "app.bin"; }

  // The first release, installed as a finished run leaves it.
  void install_v1() {
    install_files(game, v1);
    fs::create_directories(folder);
    write_file(folder / "installed.json", v1.bytes);
  }

  std::vector<RequestRecord> object_requests() {
    std::vector<RequestRecord> out;
    for (const auto& r : server->log())
      if (r.path.find("/objects/") != std::string::npos) out.push_back(r);
    return out;
  }

  static TempDir* site;
  static PatchServer* server;
  TempDir dir;
  fs::path game;
  fs::path folder;
  Release v1;
};

TempDir* UpdateFlowTest::site = nullptr;
PatchServer* UpdateFlowTest::server = nullptr;

TEST_F(UpdateFlowTest, FreshInstallationDownloadsEverythingButTheRunningExecutable) {
  publish(site->path(), v1);
  write_file(exe(), "exe v1");
  Recorder recorder;
  auto result = run(recorder);
  ASSERT_TRUE(result) << result.error().full_text();
  EXPECT_EQ(*result, 1);
  EXPECT_EQ(game_files(game), installed_view(v1));
  EXPECT_EQ(read_file(folder / "installed.json"), v1.bytes);
  EXPECT_FALSE(fs::exists(folder / "pending.json"));
  EXPECT_EQ(object_requests().size(), 4u);

  // Manifest first; then the verification counter, which never reaches the number of entries because
  // the executable is not examined in the loop; then downloads whose totals match the four objects.
  ASSERT_FALSE(recorder.calls.empty());
  EXPECT_EQ(recorder.calls.front().phase, uint32_t(kPhaseManifest));
  const uint64_t n = v1.manifest.files.size();
  std::vector<uint64_t> counters;
  for (const auto& c : recorder.calls)
    if (c.phase == kPhaseVerify) {
      EXPECT_EQ(c.total, n);
      if (counters.empty() || counters.back() != c.value) counters.push_back(c.value);
    }
  EXPECT_EQ(counters, (std::vector<uint64_t>{0, 1, 2, 3, 4}));
  uint64_t compressed = 0;
  for (const auto& f : v1.manifest.files)
    if (f.path != "app.bin") compressed += f.compressed_size;
  const Call& last = recorder.calls.back();
  EXPECT_EQ(last.phase, uint32_t(kPhaseInstall));
  EXPECT_EQ(last.value, compressed);
  EXPECT_EQ(last.total, compressed);
  EXPECT_EQ(last.extra, compressed);
  uint64_t previous = 0;
  for (const auto& c : recorder.calls)
    if (c.phase == kPhaseDownload) {
      EXPECT_GE(c.value, previous);
      EXPECT_LE(c.value, c.total);
      previous = c.value;
    }
}

// A release large enough for the comparisons to run on worker threads: the reports still come from the
// calling thread, one per entry in order; only the files that differ are fetched, and a folder that is a
// link to matching copies elsewhere is replaced by a real one and filled, not trusted.
TEST_F(UpdateFlowTest, ManyFilesAreComparedInOrderAndOnlyStaleOnesFetched) {
  std::map<std::string, std::string> contents = {{"app.bin", "exe v1"}, {"pack/root.qvp", "root"}};
  for (int i = 0; i < 150; ++i)
    contents["bgm/d" + std::to_string(i / 30) + "/f" + std::to_string(i) + ".mp3"] =
        "music " + std::to_string(i);
  const Release release = make_release(1, contents);
  publish(site->path(), release);
  install_files(game, release);
  std::set<std::string> stale = {"bgm/d0/f3.mp3", "bgm/d2/f77.mp3"};
  write_file(game / "bgm/d0/f3.mp3", "music X");
  fs::remove(game / "bgm/d2/f77.mp3");
  // The last folder of the release is a link to matching copies outside the game folder.
  const fs::path outside = dir.path() / "outside";
  fs::rename(game / "bgm/d4", outside);
  fs::create_directory_symlink(outside, game / "bgm/d4");
  for (const auto& [path, content] : contents)
    if (path.starts_with("bgm/d4/")) stale.insert(path);

  const auto caller = std::this_thread::get_id();
  bool other_thread = false;
  Recorder recorder;
  recorder.answer = [&](const Call& c) {
    other_thread |= std::this_thread::get_id() != caller;
    return c.phase == kPhaseWait ? 2 : 1;
  };
  auto result = run(recorder);
  ASSERT_TRUE(result) << result.error().full_text();
  EXPECT_FALSE(other_thread);
  EXPECT_EQ(game_files(game), installed_view(release));
  EXPECT_FALSE(fs::is_symlink(game / "bgm/d4"));

  std::vector<uint64_t> counters, expected;
  for (const auto& c : recorder.calls)
    if (c.phase == kPhaseVerify && (counters.empty() || counters.back() != c.value))
      counters.push_back(c.value);
  for (uint64_t k = 0; k < release.manifest.files.size(); ++k) expected.push_back(k);
  EXPECT_EQ(counters, expected);
  std::set<std::string> fetched;
  for (const auto& r : object_requests())
    for (const auto& f : release.manifest.files)
      if (r.path.ends_with(f.url)) fetched.insert(f.path);
  EXPECT_EQ(fetched, stale);
}

// A stop in the middle of the comparisons ends the run at that entry: nothing further is reported and
// nothing is fetched.
TEST_F(UpdateFlowTest, StopDuringComparisonsEndsAtThatEntry) {
  std::map<std::string, std::string> contents = {{"app.bin", "exe v1"}, {"pack/root.qvp", "root"}};
  for (int i = 0; i < 100; ++i) contents["bgm/f" + std::to_string(i) + ".mp3"] = "music " + std::to_string(i);
  const Release release = make_release(1, contents);
  publish(site->path(), release);
  write_file(exe(), "exe v1");
  for (uint64_t stop_at : {1u, 40u, 100u}) {
    Recorder recorder;
    recorder.answer = [&](const Call& c) { return c.phase == kPhaseVerify && c.value == stop_at ? 0 : 1; };
    auto result = run(recorder);
    ASSERT_FALSE(result) << stop_at;
    EXPECT_EQ(result.error().full_text(), kCancelledText) << stop_at;
    const Call& last = recorder.calls.back();
    EXPECT_EQ(last.phase, uint32_t(kPhaseVerify));
    EXPECT_EQ(last.value, stop_at);
    EXPECT_TRUE(object_requests().empty()) << stop_at;
  }
}

TEST_F(UpdateFlowTest, AnUpToDateInstallationOnlyClearsTemporaryFiles) {
  install_v1();
  publish(site->path(), v1);
  write_file(folder / "error.txt", "old\n");
  write_file(folder / "download.id", "objects/x");
  auto result = run();
  ASSERT_TRUE(result) << result.error().full_text();
  EXPECT_EQ(*result, 1);
  EXPECT_TRUE(object_requests().empty());
  EXPECT_FALSE(fs::exists(folder / "error.txt"));
  EXPECT_FALSE(fs::exists(folder / "download.id"));
  EXPECT_FALSE(fs::exists(folder / "pending.json"));

  // The same files without a record of them: the record is written through the pending state.
  fs::remove(folder / "installed.json");
  result = run();
  ASSERT_TRUE(result);
  EXPECT_EQ(read_file(folder / "installed.json"), v1.bytes);
  EXPECT_TRUE(object_requests().empty());

  // A valid prepared release whose files are all in place: finished without a single request.
  write_file(folder / "pending.json", v1.bytes);
  server->clear_log();
  result = run();
  ASSERT_TRUE(result);
  EXPECT_TRUE(server->log().empty());
  EXPECT_FALSE(fs::exists(folder / "pending.json"));
}

TEST_F(UpdateFlowTest, ChangedExecutableIsStagedAloneThenFinishedFromThePendingRelease) {
  install_v1();
  auto contents = v1.contents;
  contents["app.bin"] = "exe v2";
  contents["pack/root.qvp"] = "root v2";
  const Release v2 = make_release(2, contents);
  publish(site->path(), v2);

  auto handed_over = run();
  ASSERT_TRUE(handed_over) << handed_over.error().full_text();
  EXPECT_EQ(*handed_over, 2);
  EXPECT_EQ(read_file(folder / "pending.json"), v2.bytes);
  EXPECT_EQ(read_file(folder / "game.next"), "exe v2");
  EXPECT_EQ(object_requests().size(), 1u) << "only the executable's object";
  EXPECT_EQ(read_file(game / "pack" / "root.qvp"), "root v1");

  // The applier's run, then the restarted game's run, which works from the prepared release.
  ASSERT_TRUE(apply_pending_update(exe(), test_key().public_text));
  server->clear_log();
  auto finished = run();
  ASSERT_TRUE(finished) << finished.error().full_text();
  EXPECT_EQ(*finished, 1);
  auto log = server->log();
  ASSERT_EQ(log.size(), 1u) << "the manifest is not asked for again; only the changed pack is fetched";
  EXPECT_NE(log[0].path.find(v2.manifest.files[4].url), std::string::npos);
  EXPECT_EQ(game_files(game), installed_view(v2));
  EXPECT_EQ(read_file(folder / "installed.json"), v2.bytes);
}

TEST_F(UpdateFlowTest, ServerRollbackIsRefusedAndChangesNothing) {
  const Release v5 = make_release(5, v1.contents);
  install_files(game, v5);
  fs::create_directories(folder);
  write_file(folder / "installed.json", v5.bytes);
  auto older = v1.contents;
  older["pack/root.qvp"] = "root v4";
  publish(site->path(), make_release(4, older));
  const auto before = game_files(game);
  auto result = run();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().full_text(), "o servidor ofereceu uma versão anterior");
  EXPECT_TRUE(game_files(game) == before);
  EXPECT_EQ(read_file(folder / "installed.json"), v5.bytes);
  EXPECT_TRUE(object_requests().empty());
}

// The record of the installed release can go bad (a full disk, a crash, a user's edit) or missing; the
// highest version ever installed still refuses an older release, unless the floor went too.
TEST_F(UpdateFlowTest, AFloorOutlivesADamagedOrMissingRecordOfTheInstalledRelease) {
  const Release v5 = make_release(5, v1.contents);
  publish(site->path(), v5);
  write_file(exe(), "exe v1");
  ASSERT_TRUE(run());
  EXPECT_EQ(read_file(folder / "version_floor"), "5");
  auto older = v1.contents;
  older["pack/root.qvp"] = "root v4";
  publish(site->path(), make_release(4, older));
  struct Case {
    const char* name;
    std::function<void()> damage;
    bool refused;
  };
  const Case cases[] = {
      {"a damaged record", [&] { write_file(folder / "installed.json", "{ not a manifest"); }, true},
      {"a missing record", [&] { fs::remove(folder / "installed.json"); }, true},
      {"record and floor gone: a fresh installation takes what the server signs",
       [&] { fs::remove(folder / "installed.json"), fs::remove(folder / "version_floor"); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.damage();
    const auto before = game_files(game);
    auto result = run();
    if (c.refused) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().full_text(), "o servidor ofereceu uma versão anterior");
      EXPECT_TRUE(game_files(game) == before);
      EXPECT_EQ(read_file(folder / "version_floor"), "5");
    } else {
      EXPECT_TRUE(result) << result.error().full_text();
      EXPECT_EQ(read_file(folder / "version_floor"), "4");
    }
  }
}

// A release of many files: its manifest is well past a few MiB, and is fetched, stored and read back
// like any other.
TEST_F(UpdateFlowTest, ManifestsOfLargeInstallationsAreServedAndStored) {
  std::vector<PatchFile> files{make_entry("app.bin", "exe v1"), make_entry("pack/root.qvp", "root v1")};
  // Long paths (four folders of 240 characters) make the document large with few entries.
  const std::string folders = [] {
    std::string s;
    for (char c : {'a', 'b', 'c', 'd'}) s += std::string(240, c) + "/";
    return s;
  }();
  for (int i = 0; i < 4500; ++i) {
    PatchFile f = files[1];
    f.path = "bgm/" + folders + std::to_string(i) + ".mp3";
    files.push_back(f);
  }
  const Manifest big = make_manifest(1, files);
  const std::string bytes = signed_json(big);
  ASSERT_GT(bytes.size(), 5000000u);  // beyond what used to be the limit
  fs::create_directories(site->path() / "client-direct" / "client");
  write_file(site->path() / "client-direct" / "client" / "manifest.json", bytes);
  HttpOptions options;
  options.ca_file = server->ca_file().string();
  // Only a hang ends it.
  options.read_timeout = options.low_speed_time = options.manifest_deadline = std::chrono::minutes(10);
  HttpClient client(options);
  ProgressReporter reporter(nullptr, nullptr);
  auto fetched = fetch_remote_manifest(client, server->base_url(), test_key().public_text, reporter);
  ASSERT_TRUE(fetched) << fetched.error().full_text();
  EXPECT_EQ(fetched->manifest.files.size(), files.size());
  fs::create_directories(folder);
  ASSERT_TRUE(write_file_atomically(folder / "pending.json", fetched->bytes));
  auto stored = load_local_manifest(folder, "pending.json", test_key().public_text);
  ASSERT_TRUE(stored) << stored.error().full_text();
  ASSERT_TRUE(*stored) << "a stored manifest the server could serve must read back";
  EXPECT_EQ((*stored)->bytes, bytes);
}

// Hostile manifests from the server: each refused with its message before any file is touched.
TEST_F(UpdateFlowTest, HostileManifestsChangeNothing) {
  install_v1();
  auto with_file = [&](const std::string& path) {
    auto contents = v1.contents;
    contents[path] = "payload";
    return contents;
  };
  Release dotdot = make_release(2, v1.contents);
  dotdot.manifest.files.push_back(make_entry("bgm/../../outside.qvp", "payload"));
  dotdot.bytes = signed_json(dotdot.manifest);
  Release duplicate = make_release(2, v1.contents);
  duplicate.manifest.files.push_back(make_entry("PACK/ROOT.QVP", "payload"));
  duplicate.bytes = signed_json(duplicate.manifest);
  Release tampered = make_release(2, with_file("pack/new.qvp"));
  tampered.bytes.replace(tampered.bytes.find("\"version\":2"), 11, "\"version\":3");
  struct Case {
    const char* name;
    std::string document;
    std::string expected;
  } cases[] = {
      {"signed by another key", make_release(2, with_file("pack/new.qvp"), other_key()).bytes,
       "assinatura do manifesto invalida: verificação Ed25519 falhou"},
      {"value changed after signing", tampered.bytes,
       "assinatura do manifesto invalida: verificação Ed25519 falhou"},
      {"parent folder in a path", dotdot.bytes, "caminho inseguro no manifesto: bgm/../../outside.qvp"},
      {"duplicate path", duplicate.bytes, "arquivo duplicado no manifesto: pack/root.qvp"},
      {"outside the catalogue", make_release(2, with_file("autorun.sh")).bytes,
       "arquivo fora do catálogo de atualização: autorun.sh"},
      {"oversize", "",  // made sparse below: its announced length alone refuses it
       "manifesto excede o tamanho permitido: mais de " + std::to_string(kRemoteManifestLimit) + " bytes"},
  };
  const auto before = game_files(game);
  for (const auto& c : cases) {
    fs::create_directories(site->path() / "client-direct" / "client");
    write_file(site->path() / "client-direct" / "client" / "manifest.json", c.document);
    if (c.document.empty())
      fs::resize_file(site->path() / "client-direct" / "client" / "manifest.json", kRemoteManifestLimit + 1);
    auto result = run();
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().full_text(), c.expected) << c.name;
    EXPECT_TRUE(game_files(game) == before) << c.name;
    EXPECT_EQ(read_file(folder / "installed.json"), v1.bytes) << c.name;
    EXPECT_FALSE(fs::exists(folder / "pending.json")) << c.name;
  }
  EXPECT_FALSE(fs::exists(dir.path() / "outside.qvp"));
  EXPECT_TRUE(object_requests().empty());
}

TEST_F(UpdateFlowTest, RetryableStatusesAreWaitedOutThenSucceed) {
  publish(site->path(), v1);
  write_file(exe(), "exe v1");
  server->script(R"({"manifest": [{"status": 503}, {"status": 429}, {"status": 408}],
                     "object": [{"status": 500}, {"status": 502}, {"status": 504}]})");
  Recorder recorder;
  auto result = run(recorder);
  ASSERT_TRUE(result) << result.error().full_text();
  // Each refused request was waited out and asked again: three more asks of the manifest and of the
  // objects. While a request takes long the stop check repeats the last report, a wait's right after a
  // retry wait, the more often the busier the machine: at least one wait report a retry.
  size_t manifest_requests = 0;
  for (const auto& r : server->log()) manifest_requests += r.path.ends_with("/client/manifest.json");
  EXPECT_EQ(manifest_requests, 4u);
  EXPECT_EQ(object_requests().size(), 4u + 3u);
  EXPECT_GE(recorder.count(kPhaseWait), 6);
  for (const auto& c : recorder.calls)
    if (c.phase == kPhaseWait && c.total == 0) {
      EXPECT_EQ(c.value, 0u) << "waits for the manifest report zeros";
    }
  EXPECT_EQ(game_files(game), installed_view(v1));
}

TEST_F(UpdateFlowTest, BackoffGrowsToTwelveSeconds) {
  std::vector<std::chrono::milliseconds> waits{kFirstBackoff};
  for (int i = 0; i < 4; ++i) waits.push_back(next_backoff(waits.back()));
  EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{std::chrono::seconds(3), std::chrono::seconds(6),
                                                            std::chrono::seconds(12), std::chrono::seconds(12),
                                                            std::chrono::seconds(12)}));
}

// The wait before a retry reports at least every 100 ms with the progress it was given, lasts its whole
// length when the answers say go on, ends at the first 2 and cancels at the first 0. The reporter waits on
// a clock of the test's that moves only when it sleeps.
TEST(BackoffWait, ReportsEveryTenthOfASecondUntilItEndsOrIsCutShort) {
  using namespace std::chrono_literals;
  struct Case {
    const char* name;
    std::function<int32_t(int call)> answer;
    int expected_calls;
    std::chrono::milliseconds expected_waited;
    const char* expected_error;
  } cases[] = {
      {"goes on", [](int) { return 1; }, 4, 300ms, nullptr},  // a report at the start and after each tenth
      {"retry now", [](int call) { return call == 2 ? 2 : 1; }, 2, 100ms, nullptr},
      {"stop", [](int call) { return call == 2 ? 0 : 1; }, 2, 100ms, "atualização cancelada"},
  };
  for (const auto& c : cases) {
    Recorder recorder;
    recorder.answer = [&](const Call&) { return c.answer(static_cast<int>(recorder.calls.size())); };
    std::chrono::steady_clock::time_point now{};
    std::vector<std::chrono::milliseconds> sleeps;
    ProgressReporter reporter(
        &Recorder::callback, &recorder,
        [&](std::chrono::milliseconds d) {
          sleeps.push_back(d);
          now += d;
        },
        [&] { return now; });
    Status s = reporter.backoff_wait(300ms, 5, 9, 7);
    if (c.expected_error) {
      ASSERT_FALSE(s) << c.name;
      EXPECT_EQ(s.error().full_text(), c.expected_error) << c.name;
    } else {
      EXPECT_TRUE(s) << c.name;
    }
    for (const auto& call : recorder.calls) {
      EXPECT_EQ(call.phase, uint32_t(kPhaseWait)) << c.name;
      EXPECT_TRUE(call.value == 5 && call.total == 9 && call.extra == 7) << c.name;
    }
    for (auto d : sleeps) EXPECT_LE(d, 100ms) << c.name;
    EXPECT_EQ(static_cast<int>(recorder.calls.size()), c.expected_calls) << c.name;
    EXPECT_EQ(now - std::chrono::steady_clock::time_point{}, c.expected_waited) << c.name;
  }
}

TEST_F(UpdateFlowTest, BrokenBodiesResumeWhereTheyStopped) {
  publish(site->path(), make_release(1, {{"app.bin", "exe v1"}, {"pack/root.qvp", random_bytes(300000, 2)}}));
  write_file(exe(), "exe v1");
  // Several dozen connections cut at random points; each retry must ask only for the missing bytes.
  std::mt19937 rng(7);
  std::string actions;
  for (int i = 0; i < 40; ++i) actions += (i ? "," : "") + std::string("{\"close_after\": ") + std::to_string(rng() % 9000) + "}";
  server->script("{\"object\": [" + actions + "]}");
  Recorder recorder;
  // Forty retries, and while each next connection is being made the stop check repeats the last wait
  // report, at most once a tenth of a second: however slow the machine, no more of those repeats than
  // that pace allows within the hang limit can come on top.
  recorder.max_waits = 40 + static_cast<int>(qv_test::kHangLimit / std::chrono::milliseconds(100));
  auto result = run(recorder);
  ASSERT_TRUE(result) << result.error().full_text();
  auto requests = object_requests();
  ASSERT_EQ(requests.size(), 41u);
  long long sent = 0;
  long long expected_start = 0;
  for (const auto& r : requests) {
    if (expected_start == 0) {
      EXPECT_EQ(r.range, "") << "a fresh start asks for the whole object";
    } else {
      EXPECT_EQ(r.range, "bytes=" + std::to_string(expected_start) + "-");
      EXPECT_EQ(r.status, 206);
    }
    sent += r.sent;
    expected_start += r.sent;
  }
  EXPECT_EQ(static_cast<uint64_t>(sent), gzip_bytes(random_bytes(300000, 2)).size()) << "no byte fetched twice";
  EXPECT_EQ(read_file(game / "pack" / "root.qvp"), random_bytes(300000, 2));
}

TEST_F(UpdateFlowTest, CancelledDownloadResumesOnTheNextRun) {
  const std::string big = random_bytes(400000, 3);
  publish(site->path(), make_release(1, {{"app.bin", "exe v1"}, {"pack/root.qvp", big}}));
  write_file(exe(), "exe v1");
  Recorder first;
  first.answer = [](const Call& c) { return c.phase == kPhaseDownload && c.value > 150000 ? 0 : 1; };
  auto cancelled = run(first);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().full_text(), "falha no download de pack/root.qvp: atualização cancelada");
  const uint64_t kept = fs::file_size(folder / "download.gz");
  EXPECT_GT(kept, 150000u);
  server->clear_log();
  auto resumed = run();
  ASSERT_TRUE(resumed) << resumed.error().full_text();
  auto requests = object_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].range, "bytes=" + std::to_string(kept) + "-");
  EXPECT_EQ(read_file(game / "pack" / "root.qvp"), big);
}

// A stop request while a finished download is unpacked ends the unpacking at once and keeps the
// download, which the next run unpacks without asking the server again.
TEST_F(UpdateFlowTest, StopDuringUnpackingKeepsTheDownload) {
  const Release r = make_release(1, {{"app.bin", "exe v1"}, {"pack/root.qvp", random_bytes(300000, 6)}});
  publish(site->path(), r);
  write_file(exe(), "exe v1");
  fs::create_directories(folder);
  const std::string gz = gzip_bytes(r.contents.at("pack/root.qvp"));
  write_file(folder / "download.gz", gz);
  write_file(folder / "download.id", r.manifest.files[1].url);
  Recorder stopped;
  bool download_reported = false;
  stopped.answer = [&](const Call& c) {
    if (download_reported) return 0;
    if (c.phase != kPhaseDownload) return 1;
    // The report before the unpacking is slow, so the unpacking's first stop check asks again.
    download_reported = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    return 1;
  };
  auto result = run(stopped);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().full_text(), "falha ao preparar pack/root.qvp: atualização cancelada");
  EXPECT_EQ(read_file(folder / "download.gz"), gz);
  EXPECT_FALSE(fs::exists(folder / "1.next"));
  EXPECT_EQ(stopped.count(kPhaseInstall), 0);

  server->clear_log();
  auto resumed = run();
  ASSERT_TRUE(resumed) << resumed.error().full_text();
  EXPECT_TRUE(object_requests().empty());
  EXPECT_EQ(read_file(game / "pack" / "root.qvp"), r.contents.at("pack/root.qvp"));
}

// Unpacking asks whether to go on before every block, both while the compressed bytes are hashed and
// while they are inflated, and stops at the first "no".
TEST(Unpacking, StopsAtTheFirstRefusedBlock) {
  TempDir dir;
  const std::string content = random_bytes(300000, 7);
  const PatchFile entry = make_entry("pack/root.qvp", content);
  const fs::path download = dir.path() / "download.gz", target = dir.path() / "1.next";
  write_file(download, gzip_bytes(content));
  int blocks = 0;
  ASSERT_TRUE(unpack_downloaded_object(download, entry, target, [&] { return ++blocks > 0; }));
  ASSERT_GT(blocks, 8) << "both passes check per block";
  fs::remove(target);
  for (int stop_at : {1, 3, blocks / 2 + 2, blocks}) {
    int calls = 0;
    auto s = unpack_downloaded_object(download, entry, target, [&] { return ++calls < stop_at; });
    ASSERT_FALSE(s) << stop_at;
    EXPECT_TRUE(s.error().is_cancelled()) << stop_at;
    EXPECT_EQ(calls, stop_at);
    EXPECT_FALSE(fs::exists(target)) << stop_at;
  }
}

TEST_F(UpdateFlowTest, PartialDownloadsAreKeptOnlyForTheirOwnObject) {
  const Release r = make_release(1, {{"app.bin", "exe v1"}, {"pack/root.qvp", random_bytes(50000, 4)}});
  publish(site->path(), r);
  write_file(exe(), "exe v1");
  const PatchFile& root = r.manifest.files[1];
  const std::string gz = gzip_bytes(r.contents.at("pack/root.qvp"));
  fs::create_directories(folder);

  struct Case {
    const char* name;
    std::string download;  // bytes already in download.gz
    std::string identity;
    std::string script;
    std::vector<std::string> ranges;  // Range header of each object request
  } cases[] = {
      {"complete download is unpacked without a request", gz, root.url, "{}", {}},
      {"partial download of another object starts over", gz.substr(0, 1000), "objects/" + std::string(64, 'a') + ".gz",
       "{}", {""}},
      {"a range the server cannot satisfy is asked again whole", gz.substr(0, 1000), root.url,
       R"({"object": [{"status": 416}]})", {"bytes=1000-", ""}},
      {"a server that ignores the range restarts the file", std::string(1000, 'z'), root.url,
       R"({"object": [{"ignore_range": true}]})", {"bytes=1000-"}},
      {"a download longer than the object is dropped", gz + "more", root.url, "{}", {""}},
  };
  for (const auto& c : cases) {
    fs::remove_all(folder);
    fs::remove_all(game / "pack");
    fs::create_directories(folder);
    write_file(folder / "download.gz", c.download);
    write_file(folder / "download.id", c.identity);
    server->script(c.script);
    server->clear_log();
    auto result = run();
    ASSERT_TRUE(result) << c.name << ": " << result.error().full_text();
    std::vector<std::string> ranges;
    for (const auto& req : object_requests()) ranges.push_back(req.range);
    EXPECT_EQ(ranges, c.ranges) << c.name;
    EXPECT_EQ(read_file(game / "pack" / "root.qvp"), r.contents.at("pack/root.qvp")) << c.name;
  }
}

TEST_F(UpdateFlowTest, LinksAtTheDownloadFilesAreRemovedNotFollowed) {
  publish(site->path(), v1);
  write_file(exe(), "exe v1");
  fs::create_directories(folder);
  write_file(dir.path() / "victim", "keep me");
  fs::create_symlink(dir.path() / "victim", folder / "download.gz");
  fs::create_symlink(dir.path() / "victim", folder / "download.id");
  auto result = run();
  ASSERT_TRUE(result) << result.error().full_text();
  EXPECT_EQ(read_file(dir.path() / "victim"), "keep me");
  EXPECT_EQ(game_files(game), installed_view(v1));
}

// Links planted anywhere on the way of an install: the run either replaces the link itself or refuses,
// and never writes or deletes through it.
TEST_F(UpdateFlowTest, PlantedLinksNeverReachOutsideTheGameFolder) {
  publish(site->path(), v1);
  const fs::path outside = dir.path() / "outside";
  struct Case {
    const char* name;
    std::function<void()> plant;
    std::string expected_error;  // empty: the run succeeds
  } cases[] = {
      {"folder of a file", [&] { fs::create_directory_symlink(outside, game / "pack"); }, ""},
      {"the file itself", [&] { fs::create_directories(game / "lib"); fs::create_symlink(outside / "victim", game / "lib" / "ui.pyc"); }, ""},
      {"the update folder", [&] { fs::create_directory_symlink(outside, folder); }, ""},
      {"a staged file", [&] { fs::create_directories(folder); fs::create_symlink(outside / "victim", folder / "1.next"); }, ""},
      {"the stored release", [&] { fs::create_directories(folder); fs::create_symlink(outside / "victim", folder / "installed.json"); }, ""},
      {"the error file", [&] { fs::create_directories(folder); fs::create_symlink(outside / "victim", folder / "error.txt"); }, ""},
      {"a decompression file",
       [&] { fs::create_directories(folder); fs::create_symlink(outside / "victim", folder / "1.part"); },
       "falha ao preparar bgm/old.mp3: caminho redirecionado: " + (folder / "1.part").string()},
  };
  for (const auto& c : cases) {
    fs::remove_all(game);
    fs::remove_all(outside);
    fs::create_directories(game);
    fs::create_directories(outside);
    write_file(outside / "victim", "outside");
    write_file(exe(), "exe v1");
    c.plant();
    const auto before = snapshot(outside);
    auto result = run();
    if (c.expected_error.empty()) {
      ASSERT_TRUE(result) << c.name << ": " << result.error().full_text();
      EXPECT_EQ(game_files(game), installed_view(v1)) << c.name;
    } else {
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error().full_text(), c.expected_error) << c.name;
    }
    EXPECT_TRUE(snapshot(outside) == before) << c.name;
  }
}

// A prepared release whose objects the server no longer has is dropped for the server's current one.
TEST_F(UpdateFlowTest, VanishedPendingReleaseGivesWayToTheCurrentOne) {
  install_v1();
  auto c2 = v1.contents;
  c2["pack/root.qvp"] = "root v2";
  write_file(folder / "pending.json", make_release(2, c2).bytes);
  write_file(folder / "3.next", "half of something");
  auto c3 = v1.contents;
  c3["pack/root.qvp"] = "root v3";
  const Release v3 = make_release(3, c3);
  publish(site->path(), v3);  // the objects of release 2 are gone
  auto result = run();
  ASSERT_TRUE(result) << result.error().full_text();
  EXPECT_EQ(*result, 1);
  EXPECT_EQ(read_file(game / "pack" / "root.qvp"), "root v3");
  EXPECT_EQ(read_file(folder / "installed.json"), v3.bytes);
  EXPECT_FALSE(fs::exists(folder / "3.next"));
  auto log = server->log();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[0].status, 404);
  EXPECT_NE(log[1].path.find("manifest.json"), std::string::npos);
}

// Staged files of the given-up release that still verify are not fetched again for the release that
// replaces it, whatever their place in the new manifest.
TEST_F(UpdateFlowTest, VanishedPendingReleaseKeepsStagedFilesThatVerify) {
  install_v1();
  const std::string maps2 = random_bytes(150000, 8), ui2 = "ui v2";
  auto c2 = v1.contents;
  c2["pack/root.qvp"] = "root v2";
  c2["pack/Maps.qvp"] = maps2;
  c2["lib/ui.pyc"] = ui2;
  const Release v2 = make_release(2, c2);
  write_file(folder / "pending.json", v2.bytes);
  auto index_in = [](const Manifest& m, const std::string& path) {
    for (size_t i = 0; i < m.files.size(); ++i)
      if (m.files[i].path == path) return i;
    return m.files.size();
  };
  write_file(folder / (std::to_string(index_in(v2.manifest, "pack/Maps.qvp")) + ".next"), maps2);
  write_file(folder / (std::to_string(index_in(v2.manifest, "lib/ui.pyc")) + ".next"), "damaged");
  auto c3 = c2;
  c3["pack/root.qvp"] = "root v3";
  c3["bgm/new.mp3"] = "new music";  // moves the other entries to new places
  const Release v3 = make_release(3, c3);
  ASSERT_NE(index_in(v2.manifest, "pack/Maps.qvp"), index_in(v3.manifest, "pack/Maps.qvp"));
  publish(site->path(), v3);
  auto result = run();
  ASSERT_TRUE(result) << result.error().full_text();
  EXPECT_EQ(game_files(game), installed_view(v3));
  const PatchFile& maps = v3.manifest.files[index_in(v3.manifest, "pack/Maps.qvp")];
  const PatchFile& ui = v3.manifest.files[index_in(v3.manifest, "lib/ui.pyc")];
  bool maps_fetched = false, ui_fetched = false;
  for (const auto& req : object_requests()) {
    maps_fetched = maps_fetched || req.path.ends_with(maps.url);
    ui_fetched = ui_fetched || req.path.ends_with(ui.url);
  }
  EXPECT_FALSE(maps_fetched) << "the verified staged file was kept";
  EXPECT_TRUE(ui_fetched) << "the damaged one was fetched again";
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(folder)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"installed.json", "lock", "version_floor"}));
}

// The server holds the body back for two minutes and then closes the connection: a run that waited for it
// would end with the closed transfer's error, so the time-out's or the stop's own error shows that the run
// did not wait for the server, however long the machine took.
TEST_F(UpdateFlowTest, StalledTransfersEndByTimeOutOrStopWithoutWaitingForTheServer) {
  publish(site->path(), v1);
  write_file(exe(), "exe v1");
  server->script(R"({"object": [{"stall": 120}, {"stall": 120}]})");
  Recorder timed_out;
  timed_out.answer = [](const Call& c) { return c.phase == kPhaseWait ? 0 : 1; };
  auto start = std::chrono::steady_clock::now();
  auto result = run(timed_out, std::chrono::milliseconds(300));
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().full_text(),
            "atualização cancelada: conexão com o servidor de atualização interrompida: tempo de espera do "
            "servidor "
            "esgotado")
      << "a time-out is retryable";
  EXPECT_GE(took, std::chrono::milliseconds(300));

  // A stop request while the server holds the body back is seen by the transfer itself, before its read
  // time-out (ten minutes) or the server's close would end it.
  server->script(R"({"object": [{"stall": 120}]})");
  Recorder stopped;
  std::chrono::steady_clock::time_point first_download{}, stop_requested{};
  stopped.answer = [&](const Call& c) {
    const auto now = std::chrono::steady_clock::now();
    if (c.phase != kPhaseDownload) return 1;
    if (first_download == std::chrono::steady_clock::time_point{}) first_download = now;
    if (now - first_download < std::chrono::milliseconds(300)) return 1;
    if (stop_requested == std::chrono::steady_clock::time_point{}) stop_requested = now;
    return 0;
  };
  result = run(stopped);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().full_text(), "falha no download de bgm/old.mp3: atualização cancelada");
  EXPECT_NE(stop_requested, std::chrono::steady_clock::time_point{});
}

// A server that sends a byte now and then is never silent for the read time-out, but it cannot hold the
// update: a transfer below the lowest speed ends like any other broken download, with the retry and its
// wait shown to the player (who stops it here); a manifest past its deadline ends the run as too slow.
TEST_F(UpdateFlowTest, DrippingServersFailByTheLowestSpeedOrTheManifestDeadline) {
  publish(site->path(), v1);
  write_file(exe(), "exe v1");
  using std::chrono::milliseconds;
  struct Case {
    const char* name;
    const char* script;
    uint64_t low_speed_limit;
    milliseconds manifest_deadline;
    std::string failure;
    bool waits;
  };
  const std::string interrupted = "atualização cancelada: conexão com o servidor de atualização interrompida: ";
  const Case cases[] = {
      {"a dripping manifest, by speed", R"({"manifest": [{"drip": 0.02}]})", 2000, milliseconds(0),
       interrupted + "transferência abaixo da velocidade mínima", true},
      {"a dripping manifest, by its deadline", R"({"manifest": [{"drip": 0.02}]})", 0, milliseconds(400),
       "servidor de atualização lento demais: conexão com o servidor de atualização interrompida: "
       "prazo da transferência esgotado",
       false},
      {"a dripping object, by speed", R"({"object": [{"drip": 0.02}]})", 2000, milliseconds(0),
       interrupted + "transferência abaixo da velocidade mínima", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server->script(c.script);
    HttpOptions options;
    options.ca_file = server->ca_file().string();
    options.read_timeout = std::chrono::minutes(10);
    options.low_speed_limit = c.low_speed_limit;
    options.low_speed_time = milliseconds(300);
    options.manifest_deadline = c.manifest_deadline;
    Recorder recorder;
    recorder.answer = [](const Call& call) { return call.phase == kPhaseWait ? 0 : 1; };
    // A run that the dripping held would end with the whole file or the read time-out, not with these.
    auto result = check_and_prepare_update(exe(), server->base_url(), test_key().public_text, &Recorder::callback,
                                           &recorder, options);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().full_text().rfind(c.failure, 0), 0u) << result.error().full_text();
    EXPECT_NE(result.error().full_text().find(c.low_speed_limit ? "velocidade mínima" : "prazo"), std::string::npos)
        << result.error().full_text();
    if (c.waits)
      EXPECT_GE(recorder.count(kPhaseWait), 1) << "the failure waits for its retry like any other";
    else
      EXPECT_EQ(recorder.count(kPhaseWait), 0) << "too slow is final";
  }
}

// An object may take the time its size needs at the floor rate, and a minute more, over all the attempts
// the server answers. A server that sends it at a crawl (above the lowest speed, so nothing else would
// ever end it), or whose attempts each break after a little, ends the run as too slow instead of holding
// it for hours: a final failure, with no retry wait, the bytes it sent kept on disk for the player's next
// try. An honest line just above the floor rate gets all the time it needs, breaks and all. The transfers
// run on a clock of the test's own, on which the bytes received so far have taken as long as they take
// at the pace of the case.
TEST_F(UpdateFlowTest, AServerThatDragsAnObjectOutEndsTheRunAsTooSlow) {
  const std::string big = random_bytes(2000000, 9);
  const Release release =
      make_release(1, {{"app.bin", "exe v1"}, {"pack/root.qvp", "root v1"}, {"pack/big.qvp", big}});
  publish(site->path(), release);
  write_file(exe(), "exe v1");
  const HttpOptions defaults;
  ASSERT_GT(defaults.object_floor_rate, 0u) << "objects have a deadline";
  std::string big_url;
  for (const auto& f : release.manifest.files)
    if (f.path == "pack/big.qvp") big_url = f.url;
  auto big_requests = [&] {
    std::vector<RequestRecord> out;
    for (const auto& r : object_requests())
      if (r.path.ends_with(big_url)) out.push_back(r);
    return out;
  };
  // The same object answer `count` times over, and nothing else scripted.
  auto repeated = [](const std::string& action, int count) {
    std::string script = R"({"manifest": [], "object": [)";
    for (int i = 0; i < count; ++i) script += (i ? "," : "") + action;
    return script + "]}";
  };
  // The waits before a retry. While the next connection is made the last report is repeated, so a wait
  // is a run of phase 4 reports.
  auto waits = [](const Recorder& recorder) {
    int n = 0;
    for (size_t i = 0; i < recorder.calls.size(); ++i)
      n += recorder.calls[i].phase == kPhaseWait && (i == 0 || recorder.calls[i - 1].phase != kPhaseWait);
    return n;
  };
  const double floor_rate = double(defaults.object_floor_rate);

  struct Case {
    const char* name;
    double pace;  // bytes a second
    std::string script;
    bool too_slow;
    size_t requests;  // for the object
  } cases[] = {
      {"150 bytes a second", 150.0, repeated("", 0), true, 1},
      // 333 s an attempt: the fourth finds too little time left for its 50000 bytes.
      {"each attempt breaks after 50000 bytes at 150 a second", 150.0,
       repeated(R"({"close_after": 50000})", 60), true, 4},
      {"a tenth above the floor rate", 1.1 * floor_rate, repeated("", 0), false, 1},
      {"a tenth above the floor rate, broken three times", 1.1 * floor_rate,
       repeated(R"({"close_after": 500000})", 3), false, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder);
    fs::remove_all(game / "pack");
    server->script(c.script);
    server->clear_log();
    uint64_t received = 0;
    double pace = c.pace;
    const auto start = std::chrono::steady_clock::now();
    HttpOptions options;
    options.ca_file = server->ca_file().string();
    options.read_timeout = options.low_speed_time = options.manifest_deadline = std::chrono::minutes(10);
    options.clock = [&] {
      return start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::duration<double>(double(received) / pace));
    };
    Recorder recorder;
    recorder.answer = [&](const Call& call) {
      if (call.phase == kPhaseDownload) received = call.extra;
      return call.phase == kPhaseWait ? (++recorder.waits > recorder.max_waits ? 0 : 2) : 1;
    };
    auto update = [&] {
      received = 0;
      recorder.calls.clear();
      return check_and_prepare_update(exe(), server->base_url(), test_key().public_text, &Recorder::callback,
                                      &recorder, options);
    };
    auto result = update();
    const auto requests = big_requests();
    EXPECT_EQ(requests.size(), c.requests);
    if (!c.too_slow) {
      ASSERT_TRUE(result) << result.error().full_text();
      EXPECT_EQ(game_files(game), installed_view(release));
      EXPECT_GE(waits(recorder), int(requests.size()) - 1) << "a wait before each retry";
      for (size_t i = 1; i < requests.size(); ++i)
        EXPECT_FALSE(requests[i].range.empty()) << "no attempt starts over";
      continue;
    }
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is_server_too_slow());
    EXPECT_EQ(result.error().full_text().rfind(
                  "falha no download de pack/big.qvp: servidor de atualização lento demais: ", 0),
              0u)
        << result.error().full_text();
    EXPECT_GE(waits(recorder), int(requests.size()) - 1) << "a wait before each retry";
    ASSERT_FALSE(recorder.calls.empty());
    EXPECT_NE(recorder.calls.back().phase, kPhaseWait) << "no wait after the last attempt";
    const uint64_t kept = fs::file_size(folder / "download.gz");
    EXPECT_GT(kept, 0u);
    EXPECT_LT(kept, big.size() / 2);

    // The player tries again on a better line: the download goes on from the bytes on disk.
    server->script(repeated("", 0));
    server->clear_log();
    pace = 1e9;
    result = update();
    ASSERT_TRUE(result) << result.error().full_text();
    EXPECT_EQ(game_files(game), installed_view(release));
    ASSERT_FALSE(big_requests().empty());
    EXPECT_EQ(big_requests().front().range, "bytes=" + std::to_string(kept) + "-");
  }
}

// The entry point with the settings pointing at the test server: what ends in "error.txt".
class UpdateEntryTest : public UpdateFlowTest {
 public:
  void SetUp() override {
    UpdateFlowTest::SetUp();
    auto& settings = CKeySettings::Instance();
    settings.Set("update_base_url", server->base_url());
    settings.Set("manifest_public_key", test_key().public_text);
    settings.Set("update_ca_file", server->ca_file().string());
  }
  void TearDown() override { CKeySettings::Instance().Clear(); }

  int32_t entry(int32_t mode, Recorder* recorder) {
    const std::string path = exe().string();
    std::vector<uint16_t> wide(path.begin(), path.end());
    return update_entry(wide.data(), wide.size(), mode, recorder ? &Recorder::callback : nullptr, recorder);
  }
};

TEST_F(UpdateEntryTest, FinalFailuresLeaveTheirChainInTheErrorFile) {
  const std::string big = random_bytes(100000, 5);
  const Release r = make_release(1, {{"app.bin", "exe v1"}, {"pack/root.qvp", big}});
  const std::string gz = gzip_bytes(big);
  const std::string path = "pack/root.qvp";
  struct Case {
    const char* name;
    std::string script;
    std::function<void()> prepare;
    std::string expected;
  } cases[] = {
      {"wrong range", R"({"object": [{"close_after": 100}, {"content_range": "bytes 100-199/200"}]})", {},
       "falha no download de " + path + ": intervalo de download inesperado"},
      {"partial answer to a whole request", R"({"object": [{"force_status": 206}]})", {},
       "falha no download de " + path + ": resposta de download inesperada: 206 Partial Content"},
      {"wrong length", R"({"object": [{"content_length": 5}]})", {},
       "falha no download de " + path + ": tamanho de download inesperado"},
      {"one byte too many", R"({"object": [{"extra": 1}]})", {},
       "falha no download de " + path + ": tamanho compactado excede o manifesto"},
      {"endless body", R"({"object": [{"endless": true}]})", {},
       "falha no download de " + path + ": tamanho compactado excede o manifesto"},
      {"object gone", R"({"object": [{"status": 404}]})", {},
       "falha no download de " + path + ": status HTTP 404 Not Found"},
      {"manifest without content", R"({"manifest": [{"status": 204}]})", {},
       "resposta de manifesto inesperada: 204 No Content"},
      {"manifest moved", R"({"manifest": [{"status": 301}]})", {}, "resposta de manifesto inesperada: 301 Moved Permanently"},
      {"status without a reason phrase", R"({"manifest": [{"status": 299}]})", {}, "resposta de manifesto inesperada: 299"},
      {"manifest refused", R"({"manifest": [{"status": 403}]})", {}, "falha ao obter o manifesto: status HTTP 403 Forbidden"},
      // The server's reason phrase is its own text: escaped, so that it cannot overwrite the error before
      // it nor drive a terminal, and cut.
      {"reason phrase with a carriage return and escapes",
       R"({"manifest": [{"status": 403, "reason": "Forbidden\r\u001b[2Jnenhum erro\u0007"}]})", {},
       "falha ao obter o manifesto: status HTTP 403 Forbidden\\r\\x1b[2Jnenhum erro\\x07"},
      {"reason phrase of 20 KB",
       R"({"manifest": [{"status": 403, "reason": ")" + std::string(20000, 'r') + R"("}]})", {},
       "falha ao obter o manifesto: status HTTP 403 " + std::string(1024 - 16, 'r') + "..."},
      {"object replaced on the server", "{}",
       [&] { write_file(site->path() / "client-direct" / r.manifest.files[1].url, gzip_bytes(big + "!")); },
       "falha no download de " + path + ": tamanho de download inesperado"},
      {"cancel while verifying", "{}", {}, "atualização cancelada"},
  };
  for (const auto& c : cases) {
    fs::remove_all(game);
    fs::create_directories(game);
    write_file(exe(), "exe v1");
    fs::remove_all(site->path() / "client-direct");
    publish(site->path(), r);
    if (c.prepare) c.prepare();
    server->script(c.script);
    Recorder recorder;
    if (std::string(c.name) == "cancel while verifying")
      recorder.answer = [](const Call& call) { return call.phase == kPhaseVerify ? 0 : 1; };
    EXPECT_EQ(entry(0, &recorder), 0) << c.name;
    EXPECT_EQ(read_file(folder / "error.txt"), c.expected + "\n") << c.name;
    EXPECT_FALSE(fs::exists(game / "pack" / "root.qvp")) << c.name;
  }
}

// A run that is stopped while a failure is being retried tells the failure too, so that a wrong setting
// can be told from a server that is down.
TEST_F(UpdateEntryTest, AStopDuringRetriesKeepsTheLastFailure) {
  const std::string cancelled = "atualização cancelada: ";
  const std::string interrupted = "conexão com o servidor de atualização interrompida: ";
  struct Case {
    const char* name;
    std::function<void()> setup;
    std::string script;
    std::string expected;
    bool whole;  // else the text goes on with the HTTP library's words
  } cases[] = {
      {"server busy",
       {},
       R"({"manifest": [{"status": 503}]})",
       cancelled + interrupted + "status HTTP 503 Service Unavailable",
       true},
      {"object busy",
       {},
       R"({"object": [{"status": 503}]})",
       cancelled + interrupted + "status HTTP 503 Service Unavailable",
       true},
      {"certificate refused", [] { CKeySettings::Instance().Set("update_ca_file", ""); }, "{}",
       cancelled + interrupted, false},
      {"unreachable",
       [] { CKeySettings::Instance().Set("update_base_url", "https://127.0.0.1:1/client-direct"); }, "{}",
       cancelled + interrupted, false},
  };
  for (const auto& c : cases) {
    fs::remove_all(game);
    SetUp();
    publish(site->path(), v1);
    write_file(exe(), "exe v1");
    if (c.setup) c.setup();
    server->script(c.script);
    // The stop comes with the first wait report: that one is always the retry wait's own, as the stop
    // check before it repeats a manifest or download report. A later one could be the stop check
    // repeating that wait while the next connection is made, which cancels the attempt instead.
    Recorder recorder;
    recorder.max_waits = 0;
    EXPECT_EQ(entry(0, &recorder), 0) << c.name;
    EXPECT_EQ(recorder.count(kPhaseWait), 1) << c.name;
    const std::string text = read_file(folder / "error.txt");
    if (c.whole) {
      EXPECT_EQ(text, c.expected + "\n") << c.name;
    } else {
      EXPECT_TRUE(text.starts_with(c.expected)) << c.name << ": " << text;
      EXPECT_GT(text.size(), c.expected.size() + 1) << c.name << ": " << text;
    }
  }
}

TEST_F(UpdateEntryTest, OnlyAnHttpsBaseUrlIsAsked) {
  publish(site->path(), v1);
  write_file(exe(), "exe v1");
  struct Case {
    std::string url, expected;
  } cases[] = {
      {"", "configuração update_base_url ausente em configs/keys"},
      {"http://127.0.0.1:1/client-direct",
       "o endereço do servidor de atualização deve começar por https://: http://127.0.0.1:1/client-direct"},
      {"patch.example/client-direct",
       "o endereço do servidor de atualização deve começar por https://: patch.example/client-direct"},
      {"https://", "endereço do servidor de atualização inválido: https://"},
      {"https:///client-direct", "endereço do servidor de atualização inválido: https:///client-direct"},
      {"https://host/client-direct/",
       "endereço do servidor de atualização inválido: https://host/client-direct/"},
      {"https://host/client direct",
       "endereço do servidor de atualização inválido: https://host/client direct"},
      {"https://host/client-direct?x=1",
       "endereço do servidor de atualização inválido: https://host/client-direct?x=1"},
  };
  for (const auto& c : cases) {
    CKeySettings::Instance().Set("update_base_url", c.url);
    server->clear_log();
    Recorder recorder;
    EXPECT_EQ(entry(0, &recorder), 0) << c.url;
    EXPECT_EQ(read_file(folder / "error.txt"), c.expected + "\n") << c.url;
    EXPECT_TRUE(recorder.calls.empty()) << c.url;
    EXPECT_TRUE(server->log().empty()) << c.url;
  }
}

// Objects whose bytes are not what their entry says, published under the names the entry gives.
TEST_F(UpdateEntryTest, UnverifiableObjectsAreNeverInstalled) {
  const std::string content = random_bytes(20000, 6);
  const std::string gz = gzip_bytes(content);
  auto published = [&](const std::string& object, PatchFile listed) {
    listed.compressed_size = object.size();
    listed.url = "objects/" + sha256_of(object) + ".gz";
    Manifest m = make_manifest(1, {make_entry("app.bin", "exe v1"), listed});
    fs::remove_all(site->path() / "client-direct");
    fs::create_directories(site->path() / "client-direct" / "objects");
    fs::create_directories(site->path() / "client-direct" / "client");
    write_file(site->path() / "client-direct" / listed.url, object);
    write_file(site->path() / "client-direct" / "client" / "manifest.json", signed_json(m));
  };
  const PatchFile root = make_entry("pack/root.qvp", content);
  PatchFile shorter = root;
  shorter.size -= 1;
  PatchFile other_digest = root;
  other_digest.sha256 = sha256_of("something else");
  struct Case {
    const char* name;
    std::string object;
    PatchFile entry;
    std::string expected;
  } cases[] = {
      {"bytes after the gzip member", gz + "trailing", root, "tamanho compactado divergente"},
      {"longer than the entry says", gz, shorter, "tamanho descompactado excede o manifesto"},
      {"other content", gz, other_digest, "hash ou tamanho divergente no download"},
  };
  for (const auto& c : cases) {
    fs::remove_all(game);
    fs::create_directories(game);
    write_file(exe(), "exe v1");
    published(c.object, c.entry);
    EXPECT_EQ(entry(0, nullptr), 0) << c.name;
    EXPECT_EQ(read_file(folder / "error.txt"), "falha ao preparar pack/root.qvp: " + c.expected + "\n") << c.name;
    EXPECT_FALSE(fs::exists(game / "pack" / "root.qvp")) << c.name;
    EXPECT_FALSE(fs::exists(folder / "download.gz")) << c.name << ": the next run starts the object over";
  }
}

TEST_F(UpdateEntryTest, EntryModesAndArguments) {
  EXPECT_EQ(update_entry(nullptr, 5, 0, nullptr, nullptr), 0);
  const uint16_t empty[] = {0};
  EXPECT_EQ(update_entry(empty, 0, 0, nullptr, nullptr), 0);
  const uint16_t lone_surrogate[] = {'a', 0xD800, 'b'};
  EXPECT_EQ(update_entry(lone_surrogate, 3, 0, nullptr, nullptr), 0);
  EXPECT_FALSE(fs::exists(folder));
  // A NUL inside the path: the part before it names a user's file, which must not be taken for the game folder.
  write_file(dir.path() / "victim", "keep me");
  const std::string with_nul = (dir.path() / "victim").string() + std::string(1, '\0') + "/app.bin";
  const std::vector<uint16_t> wide_nul(with_nul.begin(), with_nul.end());
  for (int32_t mode : {0, 1}) EXPECT_EQ(update_entry(wide_nul.data(), wide_nul.size(), mode, nullptr, nullptr), 0);
  EXPECT_EQ(read_file(dir.path() / "victim"), "keep me");

  // A failure before the update folder exists leaves no error file anywhere.
  const uint16_t bare[] = {'a', 'p', 'p'};
  EXPECT_EQ(update_entry(bare, 3, 0, nullptr, nullptr), 0);
  EXPECT_FALSE(fs::exists(".quorvan-update/error.txt"));

  publish(site->path(), v1);
  write_file(exe(), "exe v1");
  EXPECT_EQ(entry(0, nullptr), 1) << "no callback: the run goes to the end";
  EXPECT_EQ(game_files(game), installed_view(v1));

  Recorder never;
  EXPECT_EQ(entry(1, &never), 0) << "nothing prepared";
  EXPECT_TRUE(never.calls.empty()) << "the applier's mode never reports";
  EXPECT_EQ(read_file(folder / "error.txt"), "nenhuma atualização preparada\n");

  // A retry answer outside a wait is an ordinary "go on".
  Recorder twos;
  twos.answer = [](const Call&) { return 2; };
  EXPECT_EQ(entry(0, &twos), 1);
}

TEST(Utf16, ConvertsPairsAndRefusesLoneHalves) {
  const uint16_t text[] = {'a', 0xE9, 0x20AC, 0xD83D, 0xDE00};
  EXPECT_EQ(*utf16_to_path(text, 5), "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80");
  const uint16_t low_first[] = {0xDE00, 0xD83D};
  EXPECT_FALSE(utf16_to_path(low_first, 2));
  const uint16_t escaped_ascii[] = {0xDC41};  // only bytes 0x80 and up are ever escaped
  EXPECT_FALSE(utf16_to_path(escaped_ascii, 1));
}

// Paths are bytes: whatever they hold comes back unchanged from UTF-16, well-formed UTF-8 as itself.
TEST(Utf16, EveryPathSurvivesTheRoundTrip) {
  const std::string paths[] = {
      "/home/jogador/Jogos/Quorvan/app.bin",
      "/home/jo\xc3\xa3o/\xf0\x9f\x98\x80/app.bin",  // UTF-8
      "/home/jo\xe3o/app.bin",                       // Latin-1
      "/tmp/\xff\xfe/\x80/app.bin",
      "/tmp/\xed\xb2\x80/app.bin",  // an encoded surrogate is not UTF-8
      "/tmp/\xc3",                  // cut short
      "/tmp/\xc0\xaf/app.bin",      // overlong
  };
  for (const std::string& p : paths) {
    const std::u16string wide = path_to_utf16(p);
    auto back = utf16_to_path(reinterpret_cast<const uint16_t*>(wide.data()), wide.size());
    ASSERT_TRUE(back) << p;
    EXPECT_EQ(*back, p);
  }
  EXPECT_EQ(path_to_utf16("a\xc3\xa9"), u"a\u00e9");
  EXPECT_EQ(path_to_utf16("a\xe9"), u"a\xdce9");
}

// A game folder whose name is not UTF-8 updates like any other, and its failures reach "error.txt".
TEST_F(UpdateEntryTest, AGameFolderThatIsNotUtf8Updates) {
  const fs::path odd = dir.path() / "jo\xe3o";
  fs::create_directories(odd);
  write_file(odd / "app.bin", "exe v1");
  publish(site->path(), v1);
  const std::u16string wide = path_to_utf16((odd / "app.bin").native());
  const auto* path = reinterpret_cast<const uint16_t*>(wide.data());
  EXPECT_EQ(update_entry(path, wide.size(), 0, nullptr, nullptr), 1);
  EXPECT_EQ(game_files(odd), installed_view(v1));
  EXPECT_EQ(update_entry(path, wide.size(), 1, nullptr, nullptr), 0);
  EXPECT_EQ(read_file(odd / ".quorvan-update" / "error.txt"), "nenhuma atualização preparada\n");
}

}  // namespace
}  // namespace quorvan::update::test
