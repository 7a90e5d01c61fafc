// Downloads of images missing from the packs, against a local HTTP server.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/KeySettings.h"
#include "resource/tests/ResourceTestSupport.h"
#include "tests/WaitUntil.h"
#include "tests/http_server/HttpServer.h"

using namespace restest;
using namespace std::chrono_literals;

namespace {

TEST(DownloadUrl, JoinsWithOneSlashAndEncodesThePath) {
  struct SCase {
    const char* base;
    const char* path;
    const char* url;
  };
  const SCase cases[] = {
      {"https://host/img/", "/ui/a.png", "https://host/img/ui/a.png"},
      {"https://host/img/", "ui/a.png", "https://host/img/ui/a.png"},
      {"https://host/img", "ui/a.png", "https://host/img/ui/a.png"},
      {"https://host/img", "/ui/a.png", "https://host/img/ui/a.png"},
      {"https://host/img/", "ui\\icon\\a b.png", "https://host/img/ui/icon/a%20b.png"},
      {"https://host/", "\\x\\\xC3\xA9?#%.png", "https://host/x/%C3%A9%3F%23%25.png"},
      {"", "ui\\a.png", "ui/a.png"},
  };
  for (const SCase& c : cases) {
    CKeySettings::Instance().Set(kResourceDownloadUrlSetting, c.base);
    EXPECT_EQ(CResource::BuildDownloadUrl(c.path), c.url) << c.base << " + " << c.path;
  }
}

TEST(DownloadBytes, TheBodyCapAndBrokenArguments) {
  CResource::SetDownloadOptions(SDownloadOptions{});
  std::vector<unsigned char> out;
  const char data[4] = {1, 2, 3, 4};
  EXPECT_EQ(CResource::AppendDownloadBytes(data, 2, 2, &out), 4u);
  EXPECT_EQ(CResource::AppendDownloadBytes(nullptr, 1, 1, &out), 0u);
  EXPECT_EQ(CResource::AppendDownloadBytes(data, 1, 1, nullptr), 0u);
  EXPECT_EQ(CResource::AppendDownloadBytes(data, SIZE_MAX / 2, 3, &out), 0u);  // the product overflows
  EXPECT_EQ(CResource::AppendDownloadBytes(data, 0x8000001, 1, &out), 0u);     // one chunk over 128 MiB

  // The cap counts every byte received: exactly the cap is accepted, one byte more is not.
  EXPECT_EQ(CResource::GetDownloadOptions().maxBytes, 0x8000000u);
  SDownloadOptions small;
  small.maxBytes = 1000;
  CResource::SetDownloadOptions(small);
  std::vector<char> chunk(996, 'x');
  EXPECT_EQ(CResource::AppendDownloadBytes(chunk.data(), chunk.size(), 1, &out), chunk.size());
  EXPECT_EQ(out.size(), 1000u);
  EXPECT_EQ(CResource::AppendDownloadBytes(data, 1, 1, &out), 0u);
  EXPECT_EQ(out.size(), 1000u);
  CResource::SetDownloadOptions(SDownloadOptions{});
}

class ResourceDownloadTest : public ::testing::Test, public CResourceFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.Start());
    CKeySettings::Instance().Set(kResourceDownloadUrlSetting, server.BaseUrl() + "/img");
    // Time-outs that only end a hang; a test of the hung server gives a short one.
    SDownloadOptions options;
    options.connectTimeoutMs = qv_test::kHangLimitMs;
    options.totalTimeoutMs = qv_test::kHangLimitMs;
    options.maxBytes = 1000;
    CResource::SetDownloadOptions(options);
    files["drel work/ui/placeholder.png"] = "placeholder";
    manager->RegisterFactory("png", [](const char* path) { return new CTestResource(path, true); });
  }
  void TearDown() override {
    CResource::SetDownloadOptions(SDownloadOptions{});
    server.Stop();
  }
  // Runs update steps until no download is pending.
  bool UpdateUntilDownloadsDone() {
    return qv_test::WaitUntil(
        [&] {
          manager->Update();
          return manager->GetPendingDownloadCount() == 0;
        },
        qv_test::kHangLimit * 2, 5ms);
  }
  CTestHttpServer server;
};

TEST_F(ResourceDownloadTest, ThePlaceholderShowsUntilTheImageArrives) {
  server.SetRoute("/img/ui/icon/new%20item.png", {200, "real image"});
  CTestResource* r = Get("UI/Icon/New Item.png");
  r->AddReference();
  EXPECT_EQ(r->bytes, "placeholder");
  EXPECT_TRUE(r->IsDownloadRunning());
  // Released and referenced again while the download runs: no second download.
  r->Release();
  r->AddReference();
  ASSERT_TRUE(UpdateUntilDownloadsDone());
  EXPECT_EQ(r->bytes, "real image");
  EXPECT_EQ(r->GetState(), CResource::STATE_EXIST);
  EXPECT_FALSE(r->IsDownloadRunning());
  EXPECT_EQ(server.Requests(), std::vector<std::string>{"/img/ui/icon/new%20item.png"});
}

TEST_F(ResourceDownloadTest, FailuresKeepThePlaceholderAndMarkTheResourceFailed) {
  std::string exact(1000, 'e');
  server.SetRoute("/img/exact.png", {200, exact});
  server.SetRoute("/img/over.png", {200, exact + "!"});
  server.SetRoute("/img/hung.png", {200, "", true});
  server.SetRoute("/img/gone.png", {500, "server error"});

  // A transfer reads the time-outs as it begins: the others have all the time they need, then the hung
  // connection runs out a short time-out of its own.
  struct SCase {
    const char* name;
    bool ok;
    bool hangs;
  };
  const SCase cases[] = {{"exact.png", true, false},
                         {"over.png", false, false},
                         {"gone.png", false, false},
                         {"missing.png", false, false},
                         {"hung.png", false, true}};
  std::vector<CTestResource*> resources;
  testing::internal::CaptureStderr();
  for (bool hanging : {false, true}) {
    if (hanging) {
      SDownloadOptions options = CResource::GetDownloadOptions();
      options.totalTimeoutMs = 300;
      CResource::SetDownloadOptions(options);
    }
    for (const SCase& c : cases) {
      if (c.hangs != hanging) continue;
      resources.push_back(Get(c.name));
      resources.back()->AddReference();
    }
    ASSERT_TRUE(UpdateUntilDownloadsDone());
  }
  std::string log = testing::internal::GetCapturedStderr();
  for (size_t i = 0; i < resources.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    if (cases[i].ok) {
      EXPECT_EQ(resources[i]->bytes, exact);
      EXPECT_EQ(resources[i]->GetState(), CResource::STATE_EXIST);
    } else {
      EXPECT_EQ(resources[i]->bytes, "placeholder");
      EXPECT_EQ(resources[i]->GetState(), CResource::STATE_ERROR);
      EXPECT_NE(log.find(std::string("CResource::LoadDownloadedData: download failed ") + cases[i].name),
                std::string::npos);
    }
  }
}

TEST_F(ResourceDownloadTest, AResultForAResourceThatIsGoneIsDropped) {
  server.SetRoute("/img/late.png", {200, "late"});
  server.SetRoute("/img/hung.png", {200, "", true});
  SDownloadOptions options = CResource::GetDownloadOptions();
  options.totalTimeoutMs = 300;
  CResource::SetDownloadOptions(options);
  Get("late.png")->AddReference();
  Get("hung.png")->AddReference();
  manager->__DestroyResourceMap();  // both deleted while their downloads run
  CTestResource* again = Get("late.png");  // a new object under the same name
  ASSERT_TRUE(UpdateUntilDownloadsDone());
  EXPECT_EQ(again->GetState(), CResource::STATE_EMPTY);  // the old result was not handed to it
  EXPECT_TRUE(again->bytes.empty());
}

// Every object of this class lives in the same storage: a new one takes the address of the deleted one.
class CSameAddressResource : public CTestResource {
 public:
  using CTestResource::CTestResource;
  static void* operator new(size_t) { return s_storage; }
  static void operator delete(void*) {}

 private:
  alignas(CTestResource) static inline unsigned char s_storage[sizeof(CTestResource)];
};

TEST_F(ResourceDownloadTest, AResultIsNotHandedToANewResourceAtTheOldAddress) {
  static_assert(sizeof(CSameAddressResource) == sizeof(CTestResource));
  server.SetRoute("/img/late.png", {200, "late"});
  manager->RegisterFactory("png", [](const char* path) -> CResource* { return new CSameAddressResource(path, true); });
  CResource* old = Get("late.png");
  old->AddReference();
  manager->__DestroyResourceMap();  // deleted while its download runs
  CTestResource* again = Get("late.png");
  ASSERT_EQ(static_cast<CResource*>(again), old);  // same address, same name
  ASSERT_TRUE(UpdateUntilDownloadsDone());
  EXPECT_EQ(again->GetState(), CResource::STATE_EMPTY);
  EXPECT_EQ(again->loads, 0);
}

TEST_F(ResourceDownloadTest, OnlyWebAddressesAreFetched) {
  CKeySettings::Instance().Set(kResourceDownloadUrlSetting, "file:///etc");
  testing::internal::CaptureStderr();
  CTestResource* r = Get("passwd.png");
  r->AddReference();
  ASSERT_TRUE(UpdateUntilDownloadsDone());
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(r->GetState(), CResource::STATE_ERROR);
  EXPECT_EQ(r->bytes, "placeholder");
}

}  // namespace

namespace {

// A transfer time-out of 0 is curl's "never": only a stop ends such a transfer, and a stop that did not
// would leave the test hanging.
constexpr long kNoTimeOut = 0;

// A manager that goes away while a transfer hangs must end it and join its thread, not leave it running
// into process exit.
TEST_F(ResourceDownloadTest, TheManagerStopsAndJoinsDownloadsStillInFlight) {
  server.SetRoute("/img/hung.png", {200, "", true});
  SDownloadOptions options = CResource::GetDownloadOptions();
  options.totalTimeoutMs = kNoTimeOut;  // only the stop can end it
  CResource::SetDownloadOptions(options);
  Get("hung.png")->AddReference();
  EXPECT_EQ(CResource::GetRunningDownloadThreadCount(), 1u);
  manager.reset();
  EXPECT_EQ(CResource::GetRunningDownloadThreadCount(), 0u);
}

TEST_F(ResourceDownloadTest, ManyDownloadsShareAFewThreads) {
  SDownloadOptions options = CResource::GetDownloadOptions();
  options.totalTimeoutMs = kNoTimeOut;  // only the stop can end them
  CResource::SetDownloadOptions(options);
  // Every thread busy with a transfer that never answers, and more waiting.
  constexpr int kImages = 12;
  for (int i = 0; i < kImages; ++i) {
    const std::string name = "hung" + std::to_string(i) + ".png";
    server.SetRoute("/img/" + name, {200, "", true});
    Get(name.c_str())->AddReference();
  }
  EXPECT_EQ(CResource::GetRunningDownloadThreadCount(), CResource::kDownloadThreads);
  EXPECT_EQ(manager->GetPendingDownloadCount(), size_t{kImages});
  manager.reset();  // the queued ones end at once, the hung ones at the next poll
  EXPECT_EQ(CResource::GetRunningDownloadThreadCount(), 0u);
}

}  // namespace
