// The launcher over a patch server that sends too slowly for the update to finish: the run ends and the
// window's error state says so, where any other failure says only that the game needs its files. The
// window runs the update core's entry on its worker as it does for the player, against the scripted HTTPS
// patch server, with the transfers measured on a clock of the test's own on which every byte received
// has taken as long as it takes at 150 bytes a second.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <random>

#include "Shared/src/client_update/UpdateEntry.h"
#include "Shared/tests/UpdateTestSupport.h"
#include "UserInterface/GameStartupWindow.h"
#include "UserInterface/LauncherStrings.h"
#include "core/KeySettings.h"
#include "tests/TestPaths.h"
#include "tests/WaitUntil.h"
#include "tests/patch_server/PatchServer.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvan::update;
using namespace quorvan::update::test;

constexpr double kPace = 150.0;  // bytes a second

// The worker's progress callback sees the bytes received, on which the transfers' clock runs.
struct SCrawl {
  std::atomic<uint64_t> received{0};
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  UpdateCallback window = nullptr;
};
SCrawl crawl;

int32_t CountingProgress(uint32_t phase, uint64_t value, uint64_t total, uint64_t extra, void* user) {
  if (phase == kPhaseDownload) crawl.received = extra;
  return crawl.window(phase, value, total, extra, user);
}

int32_t CrawlingCore(const uint16_t* path, size_t length, int32_t mode, UpdateCallback callback, void* user) {
  crawl.window = callback;
  HttpOptions options;
  options.clock = [] {
    return crawl.start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                             std::chrono::duration<double>(double(crawl.received.load()) / kPace));
  };
  return update_entry_with_options(path, length, mode, &CountingProgress, user, options);
}

class LauncherSlowServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Bytes that do not compress: the object is as large as the file.
    std::string big(100000, '\0');
    std::mt19937 random(7);
    for (char& c : big) c = char(random());
    const Release release =
        make_release(1, {{"app.bin", "exe v1"}, {"pack/root.qvp", "root v1"}, {"pack/big.qvp", big}});
    publish(site.path(), release);
    server = std::make_unique<quorvan::patch_server::PatchServer>(site.path());
    game = dir.path() / "game";
    fs::create_directories(game);
    write_file(game / "app.bin", "exe v1");
    auto& settings = CKeySettings::Instance();
    settings.Set("update_base_url", server->base_url());
    settings.Set("manifest_public_key", test_key().public_text);
    settings.Set("update_ca_file", server->ca_file().string());
  }
  void TearDown() override { CKeySettings::Instance().Clear(); }

  TempDir dir, site;
  fs::path game;
  std::unique_ptr<quorvan::patch_server::PatchServer> server;
};

TEST_F(LauncherSlowServerTest, TheErrorStateSaysTheServerIsTooSlow) {
  CGameStartupWindow window(game / "app.bin");
  ASSERT_TRUE(window.LoadResources());
  window.Layout(1.0f);
  window.DrawBackground();
  window.SetCoreEntry(&CrawlingCore);
  std::promise<int32_t> finished;
  window.SetResultPoster([&](int32_t result) { finished.set_value(result); });
  window.StartWorker();
  auto result = finished.get_future();
  ASSERT_EQ(result.wait_for(qv_test::kHangLimit), std::future_status::ready);
  window.OnUpdateFinished(result.get());

  EXPECT_FALSE(window.StartGame());
  EXPECT_TRUE(window.IsErrorMode());
  EXPECT_TRUE(window.IsRetryVisible()) << "the player may try again";
  EXPECT_EQ(launcher::WideToUtf8(window.ErrorText()),
            "O servidor de atualização está lento demais. Tente novamente mais tarde.");
  EXPECT_EQ(read_file(game / ".quorvan-update" / "error.txt")
                .rfind("falha no download de pack/big.qvp: servidor de atualização lento demais: ", 0),
            0u)
      << read_file(game / ".quorvan-update" / "error.txt");
  canvas::Bitmap slow, other;
  const auto report = window.Paint(slow, 0);
  EXPECT_FALSE(report.errorText.empty());
  fs::create_directories(QV_LAUNCHER_PICTURES);
  EXPECT_TRUE(slow.WritePng(fs::path(QV_LAUNCHER_PICTURES) / "error_server_too_slow.png"));

  // Any other failure keeps the usual text: the two frames differ only where the text is.
  window.OnUpdateFinished(kUpdateFailed);
  EXPECT_EQ(launcher::WideToUtf8(window.ErrorText()),
            "O jogo precisa dos arquivos verificados para iniciar.");
  window.Paint(other, 0);
  int inside = 0, outside = 0;
  for (int y = 0; y < slow.height(); ++y)
    for (int x = 0; x < slow.width(); ++x)
      if (slow.color(x, y) != other.color(x, y))
        ++(x >= 46 && x < 402 && y >= 333 && y < 377 ? inside : outside);
  EXPECT_GT(inside, 100);
  EXPECT_EQ(outside, 0);
}

}  // namespace
