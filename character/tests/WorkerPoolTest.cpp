// The skinning workers and the deform pass: how many workers a machine gets, every character skinned by
// exactly one thread in batches of any size, failures redone on the main thread, workers the animation
// runtime refuses, shutdown, the choice between the sequential and the parallel road, and parallel skins
// equal to sequential ones bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include "actor/LodController.h"
#include "actor/ModelInstance.h"
#include "animation/Base.h"
#include "character/tests/CharacterTestSupport.h"

using character_test::CCharacterFixture;
using WorkerPool = CPythonCharacterManager::WorkerPool;

namespace {

// Plain characters used only as entries of a batch; the step under test never touches their actors.
struct SEntries {
  explicit SEntries(size_t count) {
    for (size_t i = 0; i < count; ++i) objects.push_back(std::make_unique<CInstanceBase>());
    for (auto& object : objects) list.push_back(object.get());
  }
  size_t IndexOf(const CInstanceBase& instance) const {
    for (size_t i = 0; i < objects.size(); ++i)
      if (objects[i].get() == &instance) return i;
    return objects.size();
  }
  std::vector<std::unique_ptr<CInstanceBase>> objects;
  std::vector<CInstanceBase*> list;
};

// Counts how often each entry was skinned; each slot is written by the one thread that took the entry.
struct SCountingStep {
  explicit SCountingStep(const SEntries& entries) : entries(entries), counts(entries.objects.size()) {}
  void operator()(CInstanceBase& instance) {
    const size_t i = entries.IndexOf(instance);
    counts[i].fetch_add(1, std::memory_order_relaxed);
    if (failing && failing(i)) throw std::runtime_error("skinning failed");
  }
  const SEntries& entries;
  std::vector<std::atomic<int>> counts;
  std::function<bool(size_t)> failing;
};

TEST(WorkerPool, ThreadCountByHardwareThreads) {
  struct SCase {
    uint32_t hardware, workers;
  } cases[] = {{0, 1}, {1, 0}, {2, 1}, {3, 2}, {4, 2}, {5, 2}, {6, 3}, {8, 3}, {64, 3}};
  for (const SCase& c : cases) {
    EXPECT_EQ(WorkerPool::ThreadCountFor(c.hardware), c.workers) << c.hardware;
    WorkerPool pool(c.hardware, [](CInstanceBase&) {});
    EXPECT_EQ(pool.GetThreadCount(), c.workers) << c.hardware;
  }
}

TEST(WorkerPool, BatchesThatCannotStartTouchNothing) {
  SEntries entries(10);
  SCountingStep step(entries);
  WorkerPool none(1, std::ref(step));
  EXPECT_FALSE(none.RunParallel(entries.list));
  WorkerPool pool(8, std::ref(step));
  EXPECT_FALSE(pool.RunParallel({}));
  pool.FailNextBatchSetUp();
  EXPECT_FALSE(pool.RunParallel(entries.list));
  for (auto& count : step.counts) EXPECT_EQ(count.load(), 0);
  // The next batch runs again.
  EXPECT_TRUE(pool.RunParallel(entries.list));
  for (auto& count : step.counts) EXPECT_EQ(count.load(), 1);
}

TEST(WorkerPool, StressEveryEntryExactlyOnceWithInjectedFailures) {
  std::mt19937 random(7);
  for (uint32_t hardware : {2u, 4u, 8u}) {
    SEntries entries(500);
    SCountingStep step(entries);
    WorkerPool pool(hardware, std::ref(step));
    for (int batch = 0; batch < 40; ++batch) {
      const size_t size = 8 + random() % 493;
      std::vector<CInstanceBase*> list(entries.list.begin(), entries.list.begin() + long(size));
      if (batch % 5 == 0) list[size / 2] = nullptr;  // a null entry is skipped
      const uint32_t modulus = 3 + batch % 11;
      step.failing = [modulus](size_t i) { return i % modulus == 0; };
      for (auto& count : step.counts) count.store(0);

      ASSERT_TRUE(pool.RunParallel(list));
      std::vector<CInstanceBase*> expectedFailed;
      for (size_t i = 0; i < entries.objects.size(); ++i) {
        const bool inBatch = i < size && list[i] != nullptr;
        ASSERT_EQ(step.counts[i].load(), inBatch ? 1 : 0) << "batch " << batch << " entry " << i;
        if (inBatch && i % modulus == 0) expectedFailed.push_back(entries.list[i]);
      }
      std::vector<CInstanceBase*> failed = pool.GetFailedList();
      std::sort(failed.begin(), failed.end());
      std::sort(expectedFailed.begin(), expectedFailed.end());
      EXPECT_EQ(failed, expectedFailed) << "batch " << batch;
    }
  }
}

// Thread ids for the animation runtime's thread check: the main thread is 1, every other thread 2.
thread_local int32_t t_threadId = 2;
int32_t CurrentThreadId() { return t_threadId; }

TEST(WorkerPool, WorkersRefusedByTheThreadCheckLeaveTheWholeBatchToTheCaller) {
  t_threadId = 1;
  animation::InstallThreadIdSource(&CurrentThreadId);
  animation::ArmThreadCheck(true);
  SEntries entries(64);
  SCountingStep step(entries);
  {
    WorkerPool pool(8, std::ref(step));
    ASSERT_EQ(pool.GetThreadCount(), 3u);
    for (int batch = 0; batch < 20; ++batch) {
      ASSERT_TRUE(pool.RunParallel(entries.list));
      EXPECT_EQ(pool.GetCallerShare(), 64u);
    }
  }
  animation::ArmThreadCheck(false);
  animation::InstallThreadIdSource(nullptr);
  for (auto& count : step.counts) EXPECT_EQ(count.load(), 20);
}

TEST(WorkerPool, ShutdownWakesSleepingWorkersAndASecondOneDoesNothing) {
  SEntries entries(16);
  SCountingStep step(entries);
  WorkerPool pool(8, std::ref(step));
  ASSERT_TRUE(pool.RunParallel(entries.list));
  // The workers are asleep waiting for the next batch.
  pool.Shutdown();
  EXPECT_EQ(pool.GetThreadCount(), 0u);
  pool.Shutdown();
  EXPECT_EQ(pool.GetThreadCount(), 0u);
  EXPECT_FALSE(pool.RunParallel(entries.list));
  // And a pool shut down before it ever ran.
  WorkerPool idle(4, std::ref(step));
  idle.Shutdown();
  EXPECT_EQ(idle.GetThreadCount(), 0u);
}

// ---- The deform pass ----

class DeformPass : public testing::Test {
 protected:
  // A manager with three workers whose skinning step counts and may fail.
  void Make(uint32_t hardware) {
    fixture = std::make_unique<CCharacterFixture>(hardware, [this](CInstanceBase& instance) {
      std::lock_guard<std::mutex> lock(mutex);
      skinned.push_back(instance.GetVirtualID());
      if (instance.GetVirtualID() == failingVid) throw std::runtime_error("skinning failed");
    });
  }
  // Characters with the ids first..last.
  void Populate(uint32_t last, uint32_t first = 1) {
    for (uint32_t vid = first; vid <= last; ++vid)
      ASSERT_NE(fixture->Create(vid, CInstanceBase::TYPE_ENEMY, CCharacterFixture::kMonsterRace,
                                int32_t(vid) * 100, 0),
                nullptr);
  }
  void Deform() {
    CInstanceBase::ResetPerfCounters();
    skinned.clear();
    fixture->manager->Deform();
  }

  std::unique_ptr<CCharacterFixture> fixture;
  std::mutex mutex;
  std::vector<uint32_t> skinned;
  uint32_t failingVid = 0;
};

TEST_F(DeformPass, SevenCharactersTakeTheSequentialRoadAndEightTheParallelOne) {
  Make(8);
  Populate(7);
  Deform();
  EXPECT_TRUE(skinned.empty());
  EXPECT_EQ(CInstanceBase::GetDeformedCount(), 7u);

  Populate(8, 8);  // one more
  Deform();
  std::sort(skinned.begin(), skinned.end());
  EXPECT_EQ(skinned, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  // Nothing failed: no character was skinned again on the main thread.
  EXPECT_EQ(CInstanceBase::GetDeformedCount(), 0u);
}

TEST_F(DeformPass, AFailedSkinIsRedoneOnTheMainThreadAndTheOthersAreNotSkinnedTwice) {
  Make(8);
  Populate(12);
  failingVid = 5;
  Deform();
  std::sort(skinned.begin(), skinned.end());
  EXPECT_EQ(skinned, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  EXPECT_EQ(CInstanceBase::GetDeformedCount(), 1u);
  ASSERT_EQ(fixture->manager->GetWorkerPool()->GetFailedList().size(), 1u);
  EXPECT_EQ(fixture->manager->GetWorkerPool()->GetFailedList()[0]->GetVirtualID(), 5u);
}

TEST_F(DeformPass, ABatchThatCannotBeSetUpIsSkinnedOnTheMainThread) {
  Make(8);
  Populate(10);
  fixture->manager->GetWorkerPool()->FailNextBatchSetUp();
  Deform();
  EXPECT_TRUE(skinned.empty());
  EXPECT_EQ(CInstanceBase::GetDeformedCount(), 10u);
}

TEST_F(DeformPass, OneHardwareThreadAlwaysTakesTheSequentialRoad) {
  Make(1);
  Populate(20);
  Deform();
  EXPECT_TRUE(skinned.empty());
  EXPECT_EQ(CInstanceBase::GetDeformedCount(), 20u);
}

TEST_F(DeformPass, FadingCharactersAreDeformedAndHiddenOnesAreNot) {
  Make(8);
  Populate(9);
  fixture->manager->DeleteInstanceByFade(9);
  fixture->manager->GetInstancePtr(1)->GetActorInstance().Hide();
  Deform();
  std::sort(skinned.begin(), skinned.end());
  EXPECT_EQ(skinned, (std::vector<uint32_t>{2, 3, 4, 5, 6, 7, 8, 9}));
}

// Real skinning on the workers: what the parallel road makes equals what the sequential road makes.
class ParallelSkinning : public testing::Test, public CCharacterFixture {
 protected:
  ParallelSkinning() : CCharacterFixture(8) {}

  std::vector<uint8_t> Vertices(CInstanceBase& instance) {
    CGrannyLODController* lod = instance.GetActorInstance().GetLODController(0);
    if (!lod || !lod->GetModelIntance()) return {};
    const auto& vertices = lod->GetModelIntance()->GetDeformVertices();
    std::vector<uint8_t> bytes(vertices.size() * sizeof(vertices[0]));
    if (!bytes.empty()) std::memcpy(bytes.data(), vertices.data(), bytes.size());
    return bytes;
  }
};

TEST_F(ParallelSkinning, EqualsTheSequentialRoadBitForBit) {
  MakeWalkingMotions(160.0f);
  for (uint32_t vid = 1; vid <= 40; ++vid) {
    CInstanceBase* instance = Create(vid, CInstanceBase::TYPE_ENEMY, kMonsterRace, int32_t(vid) * 50, 0);
    ASSERT_NE(instance, nullptr);
    // Different motions at different times, so that the poses differ.
    if (vid % 2) instance->MoveToDirection(float(vid * 37 % 360));
  }
  for (int frame = 0; frame < 12; ++frame) {
    Frame(1.0f / 60.0f + 0.001f * float(frame));
    manager->Deform();
    ASSERT_EQ(manager->GetWorkerPool()->GetThreadCount(), 3u);
    std::vector<std::vector<uint8_t>> parallel;
    for (auto& [vid, instance] : manager->GetLiveInstances()) parallel.push_back(Vertices(*instance));
    ASSERT_FALSE(parallel.front().empty());

    size_t i = 0;
    for (auto& [vid, instance] : manager->GetLiveInstances()) {
      instance->Deform();
      EXPECT_EQ(Vertices(*instance), parallel[i++]) << "frame " << frame << " vid " << vid;
    }
  }
}

}  // namespace
