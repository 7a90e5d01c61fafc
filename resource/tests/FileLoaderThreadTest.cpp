// The loader threads: priority order of requests and completions, raising a queued request, stopping
// with work queued, many producers at once, and the workers' scheduling in and out of loading mode.
#include <gtest/gtest.h>

#include <grp.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "resource/FileLoaderThread.h"
#include "resource/TivorPackManager.h"
#include "tests/WaitUntil.h"

namespace {

using namespace std::chrono_literals;

// Files of the fake disk: any path but "missing*" exists; reading "gate" blocks until the test opens it.
class CGatedFiles {
 public:
  PackFileProvider Provider() {
    return [this](const std::string& path, CMappedFileBlock* block) {
      if (path.rfind("missing", 0) == 0) return false;
      if (block) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_order.push_back(path);
        if (path == "gate") {
          m_inGate = true;
          m_cv.notify_all();
          m_cv.wait(lock, [this] { return m_open; });
        }
        const std::string& kept = *m_contents.insert(path).first;  // the bytes of a file are its name
        block->AttachMemory(static_cast<uint32_t>(kept.size()), kept.data());
      }
      return true;
    };
  }
  void WaitUntilInGate() {
    std::unique_lock<std::mutex> lock(m_mutex);
    ASSERT_TRUE(m_cv.wait_for(lock, qv_test::kHangLimit, [this] { return m_inGate; }));
  }
  void Open() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_open = true;
    m_cv.notify_all();
  }
  std::vector<std::string> Order() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_order;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_inGate = false;
  bool m_open = false;
  std::vector<std::string> m_order;
  std::set<std::string> m_contents;
};

std::vector<std::unique_ptr<SFileLoadRequest>> TakeFinished(CFileLoaderThread& loader, size_t count) {
  std::vector<std::unique_ptr<SFileLoadRequest>> out;
  std::unique_ptr<SFileLoadRequest> r;
  qv_test::WaitUntil([&] {
    while (out.size() < count && loader.PopFinished(r)) out.push_back(std::move(r));
    return out.size() == count;
  });
  return out;
}

class FileLoaderThreadTest : public ::testing::Test {
 protected:
  CGatedFiles files;
  CTivorPackManager packs{files.Provider()};
  CFileLoaderThread loader;
};

TEST_F(FileLoaderThreadTest, RequestsRunAndFinishInPriorityOrder) {
  ASSERT_TRUE(loader.Start(nullptr, 1));
  ASSERT_TRUE(loader.Request("gate", false, 0));
  files.WaitUntilInGate();
  // Queued while the only worker is busy: 0, 3, 0, 2.
  ASSERT_TRUE(loader.Request("a0", false, 0));
  ASSERT_TRUE(loader.Request("b3", false, 3));
  ASSERT_TRUE(loader.Request("c0", false, 0));
  ASSERT_TRUE(loader.Request("d2", false, 2));
  // Raising a 0 to 3 puts it behind the 3 already queued.
  ASSERT_TRUE(loader.Request("e0", false, 0));
  EXPECT_TRUE(loader.RaisePriority("e0", 3));
  EXPECT_FALSE(loader.RaisePriority("b3", 2));  // never lowered
  files.Open();
  // Every read begun before any is taken, so that the completion queue shows its order: the one worker
  // has queued each completion before it begins the next read, and the last read, the lowest of all,
  // comes out last even if it lands while the others are taken.
  ASSERT_TRUE(qv_test::WaitUntil([&] { return files.Order().size() == 6; }));
  auto finished = TakeFinished(loader, 6);
  ASSERT_EQ(finished.size(), 6u);
  EXPECT_EQ(files.Order(), (std::vector<std::string>{"gate", "b3", "e0", "d2", "a0", "c0"}));
  std::vector<std::string> popped;
  for (auto& r : finished) {
    popped.push_back(r->path);
    EXPECT_EQ(r->success, 1);
    EXPECT_EQ(r->size, r->path.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r->data), r->size), r->path);
    EXPECT_LE(r->requestTime, r->startTime);
    EXPECT_LE(r->startTime, r->finishTime);
  }
  // The completion queue is ordered by priority as well; "gate" finished first among the zeros.
  EXPECT_EQ(popped, (std::vector<std::string>{"b3", "e0", "d2", "gate", "a0", "c0"}));
}

TEST_F(FileLoaderThreadTest, StopLeavesQueuedRequestsAndRefusesNewOnes) {
  EXPECT_FALSE(loader.Request("early", false, 0));  // not started
  EXPECT_FALSE(loader.Start(nullptr, 0));
  ASSERT_TRUE(loader.Start(nullptr, 1));
  EXPECT_TRUE(loader.Start(nullptr, 4));
  EXPECT_EQ(loader.GetThreadCount(), 1u);
  ASSERT_TRUE(loader.Request("gate", false, 0));
  files.WaitUntilInGate();
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(loader.Request("queued" + std::to_string(i), true, 1));

  // The gate opens only once the stop has begun, so the worker cannot take a queued request before it.
  std::thread opener([&] {
    qv_test::WaitUntil([&] { return loader.IsStopping(); });
    files.Open();
  });
  loader.Stop();  // waits for the worker, which finishes the request in hand and then leaves
  opener.join();
  EXPECT_FALSE(loader.IsRunning());
  EXPECT_FALSE(loader.Request("late", false, 0));
  std::unique_ptr<SFileLoadRequest> r;
  ASSERT_TRUE(loader.PopFinished(r));
  EXPECT_EQ(r->path, "gate");
  EXPECT_FALSE(loader.PopFinished(r));
  EXPECT_EQ(files.Order().size(), 1u);  // none of the queued ten was read
  loader.ClearQueues();
  loader.Stop();  // a second stop does nothing
}

TEST_F(FileLoaderThreadTest, FourProducersAndFourWorkers) {
  files.Open();
  ASSERT_TRUE(loader.Start(nullptr, 4));
  constexpr int kPerProducer = 50;
  std::vector<std::thread> producers;
  for (int p = 0; p < 4; ++p)
    producers.emplace_back([&, p] {
      for (int i = 0; i < kPerProducer; ++i) {
        std::string path = (i % 5 == 0 ? "missing" : "file") + std::to_string(p) + "_" + std::to_string(i);
        EXPECT_TRUE(loader.Request(path, i % 2 == 0, static_cast<uint8_t>(i % 4)));
      }
    });
  for (auto& t : producers) t.join();
  auto finished = TakeFinished(loader, 4 * kPerProducer);
  ASSERT_EQ(finished.size(), size_t(4 * kPerProducer));
  std::set<std::string> seen;
  for (auto& r : finished) {
    EXPECT_TRUE(seen.insert(r->path).second);
    EXPECT_EQ(r->success, r->path.rfind("missing", 0) == 0 ? 0 : 1) << r->path;
  }
  loader.Stop();
}

// Reads of "hold*" wait until released; counts how many are inside at once.
class CHeldFiles {
 public:
  PackFileProvider Provider() {
    return [this](const std::string& path, CMappedFileBlock* block) {
      if (!block) return true;
      std::unique_lock<std::mutex> lock(m_mutex);
      ++m_inside;
      m_cv.notify_all();
      m_cv.wait(lock, [this] { return m_released; });
      --m_inside;
      block->AttachMemory(static_cast<uint32_t>(path.size()), kBytes);
      return true;
    };
  }
  bool WaitInside(size_t count) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, qv_test::kHangLimit, [&] { return m_inside == count; });
  }
  size_t Inside() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_inside;
  }
  void Release() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_released = true;
    m_cv.notify_all();
  }

 private:
  static constexpr char kBytes[] = "held-file-bytes";
  std::mutex m_mutex;
  std::condition_variable m_cv;
  size_t m_inside = 0;
  bool m_released = false;
};

TEST(FileLoaderThreadPriority, BelowNormalReadsWithHalfTheWorkersAndNormalWithAll) {
  CHeldFiles files;
  CTivorPackManager packs{files.Provider()};
  CFileLoaderThread loader;
  ASSERT_TRUE(loader.Start(nullptr, 4));
  EXPECT_EQ(loader.GetThreadsPriority(), -1);
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(loader.Request("hold" + std::to_string(i), false, 0));
  ASSERT_TRUE(files.WaitInside(2));
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(files.Inside(), 2u);
  loader.SetThreadsPriority(0);  // loading mode: every worker reads
  EXPECT_TRUE(files.WaitInside(4));
  files.Release();
  EXPECT_EQ(TakeFinished(loader, 4).size(), 4u);
  loader.Stop();
}

std::set<pid_t> ThreadIds() {
  std::set<pid_t> ids;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    ids.insert(static_cast<pid_t>(std::stoi(entry.path().filename().string())));
  return ids;
}

// The workers' scheduling as the system reports it: (policy, nice) of every thread not in `others`.
std::vector<std::pair<int, int>> WorkerScheduling(const std::set<pid_t>& others) {
  std::vector<std::pair<int, int>> out;
  for (const pid_t tid : ThreadIds()) {
    if (others.count(tid)) continue;
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    out.emplace_back(::sched_getscheduler(tid), errno ? 99 : nice);
  }
  return out;
}

// Switching to loading mode and back, as an ordinary user, leaves every worker where it should be: a
// worker lowered once must be raised again, which the system refuses an ordinary user for nice values.
void SwitchModesUnprivileged() {
  if (::geteuid() == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
        ::setresuid(65534, 65534, 65534) != 0)
      std::_Exit(3);
  }
  CGatedFiles files;
  CTivorPackManager packs{files.Provider()};
  CFileLoaderThread loader;
  std::thread([] {}).join();  // a runtime that keeps a thread of its own (a sanitizer's) starts it now
  const std::set<pid_t> others = ThreadIds();
  if (!loader.Start(nullptr, 4)) std::_Exit(4);
  // Workers keep the nice value they are started with: the one this process runs at.
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, 0);
  if (errno) std::_Exit(9);
  using Scheduling = std::vector<std::pair<int, int>>;
  const Scheduling below(4, {SCHED_BATCH, nice}), normal(4, {SCHED_OTHER, nice});
  auto settle = [&](const Scheduling& wanted) {
    return qv_test::WaitUntil([&] { return WorkerScheduling(others) == wanted; });
  };
  if (!settle(below)) std::_Exit(5);
  loader.SetThreadsPriority(0);
  if (!settle(normal)) std::_Exit(6);
  loader.SetThreadsPriority(-1);
  if (!settle(below)) std::_Exit(7);
  loader.SetThreadsPriority(0);
  if (!settle(normal)) std::_Exit(8);
  loader.Stop();
  std::_Exit(0);
}

TEST(FileLoaderThreadPriority, LoadingModeRaisesTheWorkersAgainAsAnOrdinaryUser) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(SwitchModesUnprivileged(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
