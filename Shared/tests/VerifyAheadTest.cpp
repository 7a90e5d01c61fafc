// Comparing installed files with a release on worker threads, ahead of the walk that reports them.
#include <gtest/gtest.h>

#include <functional>

#include "Shared/src/client_update/VerifyAhead.h"
#include "Shared/tests/UpdateTestSupport.h"

namespace quorvan::update::test {
namespace {

class VerifyAheadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    game = dir.path() / "game";
    fs::create_directories(game / "bgm");
  }

  TempDir dir;
  fs::path game;
};

// Every kind of installed file, answered the same by the workers as by a comparison on the calling
// thread, whether the walk passes a resolved path or leaves it to the checker.
TEST_F(VerifyAheadTest, AnswersAsTheComparisonItself) {
  // What stands in each entry's place, the kinds taking turns.
  using Plant = std::function<void(const fs::path& at, const std::string& content)>;
  const std::vector<Plant> kinds = {
      [](const fs::path& at, const std::string& content) { write_file(at, content); },
      [](const fs::path& at, const std::string& content) {
        write_file(at, std::string(content.size(), '?'));
      },
      [](const fs::path& at, const std::string& content) { write_file(at, content + "!"); },
      [](const fs::path&, const std::string&) {},  // missing
      [](const fs::path& at, const std::string&) { fs::create_directories(at); },
      [this](const fs::path& at, const std::string&) { fs::create_symlink(game / "bgm" / "f0.mp3", at); },
  };
  std::vector<PatchFile> files;
  for (int i = 0; i < 200; ++i) {
    const std::string path = "bgm/f" + std::to_string(i) + ".mp3";
    const std::string content = "content " + std::to_string(i);
    files.push_back(make_entry(path, content));
    kinds[size_t(i) % kinds.size()](game / path, content);
  }
  files[7].path = "BGM/F7.MP3";  // looked up lower-cased
  for (unsigned workers : {0u, 1u, 4u}) {
    VerifyAhead ahead(game, files, 3, workers);
    for (size_t i = 0; i < files.size(); ++i) {
      if (i == 3) continue;
      const fs::path expected_path = game / ascii_lower(files[i].path);
      fs::path local = i % 2 ? fs::path() : expected_path;
      auto answer = ahead.take(i, local, {});
      auto direct = file_matches_entry(expected_path, files[i]);
      ASSERT_TRUE(answer && direct) << i;
      EXPECT_EQ(*answer, *direct) << "workers " << workers << ", entry " << i;
      EXPECT_EQ(local, expected_path) << i;
    }
  }
}

// An answer worked out before the walk changed the disk is worked out again.
TEST_F(VerifyAheadTest, AChangeOnTheDiskVoidsEarlierAnswers) {
  std::vector<PatchFile> files;
  for (int i = 0; i < 40; ++i) {
    const std::string path = "bgm/f" + std::to_string(i) + ".mp3";
    files.push_back(make_entry(path, "v1"));
    write_file(game / path, "v1");
  }
  VerifyAhead ahead(game, files, SIZE_MAX, 2);
  fs::path last;
  ASSERT_TRUE(*ahead.take(files.size() - 1, last, {}));  // the workers go in order: every answer is in
  write_file(game / "bgm" / "f5.mp3", "v2");
  ahead.disk_changed();
  fs::path local;
  auto answer = ahead.take(5, local, {});
  ASSERT_TRUE(answer);
  EXPECT_FALSE(*answer);
  // A path other than the one the workers looked at is compared itself.
  write_file(dir.path() / "elsewhere", "v3");
  fs::path elsewhere = dir.path() / "elsewhere";
  answer = ahead.take(6, elsewhere, {});
  ASSERT_TRUE(answer);
  EXPECT_FALSE(*answer);
}

}  // namespace
}  // namespace quorvan::update::test
