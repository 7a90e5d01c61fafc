// The release publisher, as used on a site the patch server is serving: a launcher fetching a file while
// a release is published must get a whole file, old or new.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>

#include "Shared/tests/UpdateTestSupport.h"
#include "tools/publisher/ReleasePublisher.h"

namespace quorvan::update::test {
namespace {



class ReleasePublisherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto key = quorvan::publish::signing_key_from_seed(kSeed);
    ASSERT_TRUE(key);
    m_key = *key;
    fs::create_directories(installation() / "pack");
    write_file(installation() / "app.bin", "game executable");
    write_file(installation() / "pack" / "root.qvp", "root pack");
    write_file(installation() / "pack" / "ui.qvp", std::string(100000, 'u'));
  }

  fs::path installation() const { return m_dir.path() / "installation"; }
  fs::path site() const { return m_dir.path() / "site"; }
  fs::path manifest_path() const { return site() / "client-direct" / "client" / "manifest.json"; }
  fs::path object_of(const quorvan::publish::PublishResult& release, const std::string& path) const {
    for (const PatchFile& f : release.manifest.files)
      if (f.path == path) return site() / "client-direct" / f.url;
    ADD_FAILURE() << path << " is not in the release";
    return {};
  }

  quorvan::publish::PublishResult publish_release(uint64_t version) {
    auto result = quorvan::publish::publish_installation(installation(), m_key, site(), version);
    EXPECT_TRUE(result) << (result ? "" : result.error().full_text());
    return result ? *result : quorvan::publish::PublishResult{};
  }

  static constexpr uint8_t kSeed[32] = {7};
  TempDir m_dir;
  quorvan::publish::SigningKey m_key;
};

std::string read_fd(int fd) {
  std::string out;
  char buffer[4096];
  ssize_t n;
  while ((n = ::pread(fd, buffer, sizeof buffer, off_t(out.size()))) > 0) out.append(buffer, size_t(n));
  return out;
}

TEST_F(ReleasePublisherTest, AManifestBeingServedStaysWholeWhileTheNextReleaseIsPublished) {
  const auto first = publish_release(1);
  // The patch server has the manifest open, as it has while it sends it.
  const int served = ::open(manifest_path().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(served, 0);
  write_file(installation() / "pack" / "root.qvp", "root pack, second release");
  const auto second = publish_release(2);
  EXPECT_EQ(read_fd(served), first.document);
  ::close(served);
  EXPECT_EQ(read_file(manifest_path()), second.document);
  EXPECT_FALSE(fs::exists(manifest_path().string() + ".publishing"));
}

TEST_F(ReleasePublisherTest, ObjectsAlreadyPublishedWholeAreLeftAloneAndDamagedOnesWrittenAgain) {
  const auto first = publish_release(1);
  const fs::path kept = object_of(first, "pack/ui.qvp");
  const fs::path damaged = object_of(first, "pack/root.qvp");
  const std::string kept_bytes = read_file(kept);
  const std::string whole_damaged = read_file(damaged);
  // An object a launcher may be fetching right now: it must not be written over while it is read.
  const auto long_ago = fs::last_write_time(kept) - std::chrono::hours(24);
  fs::last_write_time(kept, long_ago);
  write_file(damaged, whole_damaged.substr(0, whole_damaged.size() / 2));

  publish_release(2);
  EXPECT_EQ(fs::last_write_time(kept), long_ago);
  EXPECT_EQ(read_file(kept), kept_bytes);
  EXPECT_EQ(read_file(damaged), whole_damaged);
}

}  // namespace
}  // namespace quorvan::update::test
