// The background loading scheduler with a synchronous loader and a hand-driven clock.
#include <gtest/gtest.h>

#include "resource/tests/ResourceTestSupport.h"

using namespace restest;

namespace {

class ResourceSchedulerTest : public ::testing::Test, public CResourceFixture {
 protected:
  // One update step with every handed-over read finished before the drain.
  void Step() {
    manager->PumpBackgroundLoads();  // feeds the loader
    loader.Complete();
    manager->Update();
  }
  std::vector<std::string> Requested() const {
    std::vector<std::string> out;
    for (const auto& r : loader.requested) out.push_back(r->path);
    return out;
  }
};

TEST_F(ResourceSchedulerTest, WaitingRequestsAgeOneStepAndNoFurther) {
  manager->RequestBackgroundLoad("old.tst", 0);
  now += 31000;
  manager->RequestBackgroundLoad("new.tst", 0);
  EXPECT_EQ(manager->SelectNextRequest(now)->path, "old.tst");  // effective priority 1 against 0
  now += 30000;  // "old" is 61 s old: still only 1, so a fresh priority 2 goes first
  manager->RequestBackgroundLoad("two.tst", 2);
  EXPECT_EQ(manager->SelectNextRequest(now)->path, "two.tst");
  now += 1;
  manager->RequestBackgroundLoad("one.tst", 1);
  now += 30000;  // a priority 1 ages to 2 and no further; "two" is older
  EXPECT_EQ(manager->SelectNextRequest(now)->path, "two.tst");
  manager->RequestBackgroundLoad("urgent.tst", 3);
  EXPECT_EQ(manager->SelectNextRequest(now)->path, "urgent.tst");
  now += 1000000;
  EXPECT_EQ(manager->SelectNextRequest(now)->path, "urgent.tst");
}

// The clock's milliseconds go round after 49.7 days: requests made before that stay older than those made
// after it, go to the loader first and age as before.
TEST_F(ResourceSchedulerTest, RequestsKeepTheirOrderAcrossTheClocksWrap) {
  for (const char* name : {"before.tst", "old.tst", "after.tst", "late.tst"}) files[name] = "bytes";
  now = 0u - 31000u;
  manager->RequestBackgroundLoad("old.tst", 0);
  now += 30999;
  manager->RequestBackgroundLoad("before.tst", 0);
  now += 2;
  manager->RequestBackgroundLoad("after.tst", 0);
  now += 1;
  manager->RequestBackgroundLoad("late.tst", 1);
  EXPECT_EQ(manager->SelectNextRequest(now)->path, "old.tst") << "31 s old: aged to 1, and older than late";
  manager->PumpBackgroundLoads();
  EXPECT_EQ(Requested(), (std::vector<std::string>{"old.tst", "late.tst", "before.tst", "after.tst"}));
}

TEST_F(ResourceSchedulerTest, ResourceLoadsAreBuiltOnePerStepOutsideLoadingMode) {
  for (int i = 0; i < 5; ++i) {
    std::string name = "r" + std::to_string(i) + ".tst";
    files[name] = "bytes" + std::to_string(i);
    manager->RequestBackgroundLoad(name.c_str(), 0);
  }
  EXPECT_TRUE(manager->IsQueuedForLoad("R0.tst"));
  manager->PumpBackgroundLoads();
  EXPECT_EQ(loader.requested.size(), 5u);
  loader.Complete();
  int built = 0;
  for (int step = 1; step <= 5; ++step) {
    manager->Update();
    built = 0;
    for (int i = 0; i < 5; ++i) {
      CResource* r = manager->FindResource(
          CResourceManager::NormalizePathKey(("r" + std::to_string(i) + ".tst").c_str()));
      built += r && !r->CallOnIsEmpty();
    }
    EXPECT_EQ(built, step);
  }
  SResourceLoadTelemetry t;
  manager->GetTelemetry(&t);
  EXPECT_EQ(t.slots[0], 5u);   // completions
  EXPECT_EQ(t.slots[5], 5u);   // conversions
  EXPECT_EQ(t.slots[10], 4u);  // frames left with work waiting
  uint32_t pending = 9, queued = 0, completed = 0, failed = 9, cancelled = 9;
  uint64_t bytes = 0;
  manager->GetBackgroundLoadStats(&pending, &queued, &completed, &failed, &cancelled, &bytes);
  EXPECT_EQ(pending, 0u);
  EXPECT_EQ(queued, 5u);
  EXPECT_EQ(completed, 5u);
  EXPECT_EQ(failed, 0u);
  EXPECT_EQ(bytes, 30u);
}

TEST_F(ResourceSchedulerTest, LoadingModeBuildsWithinItsBudget) {
  for (int i = 0; i < 10; ++i) {
    std::string name = "r" + std::to_string(i) + ".tst";
    files[name] = "x";
    onCreate[name] = [this](CTestResource* r) { r->onLoad = [this] { now += 5; }; };  // 5 ms per build
    manager->RequestBackgroundLoad(name.c_str(), 0);
  }
  manager->SetLoadingMode(1);
  EXPECT_EQ(loader.threadPriority, 0);
  Step();
  uint32_t completed = 0;
  manager->GetBackgroundLoadStats(nullptr, nullptr, &completed, nullptr, nullptr, nullptr);
  EXPECT_EQ(completed, 5u);  // the fifth build reaches 25 ms, past the 24 ms budget
  SResourceLoadTelemetry t;
  manager->GetTelemetry(&t);
  EXPECT_EQ(t.slots[11], 0u);  // no over-budget conversions are counted in loading mode
  manager->SetLoadingMode(0);
  EXPECT_EQ(loader.threadPriority, -1);
  manager->Update();
  manager->GetTelemetry(&t);
  EXPECT_EQ(t.slots[11], 1u);  // 5 ms is over the normal budget
}

TEST_F(ResourceSchedulerTest, InFlightLimitsHoldBackPrefetches) {
  for (int i = 0; i < 20; ++i) {
    std::string name = "p" + std::to_string(i) + ".bin";
    files[name] = "p";
    manager->PrefetchFile(name.c_str(), 0);
  }
  for (int i = 0; i < 20; ++i) {
    std::string name = "r" + std::to_string(i) + ".tst";
    files[name] = "r";
    manager->RequestBackgroundLoad(name.c_str(), 0);
  }
  manager->PumpBackgroundLoads();
  size_t prefetches = 0;
  for (const auto& r : loader.requested) prefetches += r->prefetch;
  EXPECT_EQ(loader.requested.size(), 16u);
  EXPECT_EQ(prefetches, 4u);
  uint32_t high = 9, normal = 0;
  manager->CountRequestsByPriority(&high, &normal);
  EXPECT_EQ(high, 0u);
  EXPECT_EQ(normal, 40u);
  EXPECT_TRUE(manager->HasPendingAtPriority(0));
  EXPECT_FALSE(manager->HasPendingAtPriority(1));

  // A loader that refuses leaves the requests queued.
  loader.Complete();
  loader.refuse = true;
  manager->Update();
  EXPECT_TRUE(loader.requested.empty());
  uint32_t pending = 0;
  manager->GetBackgroundLoadStats(&pending, nullptr, nullptr, nullptr, nullptr, nullptr);
  // The four prefetches (handed over first, names being in order) and one build per step outside loading
  // mode are drained; nothing new went out.
  EXPECT_EQ(pending, 35u);
}

TEST_F(ResourceSchedulerTest, PrefetchesSkipFilesThatAreHeldOrMissing) {
  files["held.bin"] = "h";
  packs->MarkDistributionMode();
  packs->KeepResident("held.bin");
  manager->PrefetchFile("held.bin", 0);
  manager->PrefetchFile("missing.bin", 0);
  manager->PrefetchFile("", 0);
  uint32_t pending = 9;
  manager->GetBackgroundLoadStats(&pending, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(pending, 0u);

  files["a.bin"] = "aaaa";
  manager->PrefetchFile("a.bin", 0);
  Step();
  EXPECT_TRUE(packs->IsPrefetched("a.bin"));
  uint64_t bytes = 0;
  manager->GetBackgroundLoadStats(&pending, nullptr, nullptr, nullptr, nullptr, &bytes);
  EXPECT_EQ(bytes, 4u);
}

TEST_F(ResourceSchedulerTest, ALoadAskedForDuringItsPrefetchIsQueuedAgain) {
  files["m.tst"] = "model";
  manager->PrefetchFile("m.tst", 0);
  manager->PumpBackgroundLoads();
  ASSERT_EQ(Requested(), std::vector<std::string>{"m.tst"});
  manager->RequestBackgroundLoad("m.tst", 2);
  ASSERT_EQ(loader.raised.size(), 1u);
  EXPECT_EQ(loader.raised[0].second, 2);
  loader.Complete();
  manager->Update();  // the prefetch drains; the request comes back as a resource load
  EXPECT_TRUE(manager->IsQueuedForLoad("m.tst"));
  Step();
  CResource* r = manager->FindResource(CResourceManager::NormalizePathKey("m.tst"));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(static_cast<CTestResource*>(r)->bytes, "model");
  EXPECT_FALSE(manager->IsQueuedForLoad("m.tst"));
}

TEST_F(ResourceSchedulerTest, FailedLoadsAreRemembered) {
  manager->RequestBackgroundLoad("missing.tst", 0);
  Step();
  EXPECT_TRUE(manager->HasFailedBefore("missing.tst", 0));
  EXPECT_FALSE(manager->HasFailedBefore("missing.tst", 1));
  manager->RequestBackgroundLoad("missing.tst", 3);
  EXPECT_FALSE(manager->IsQueuedForLoad("missing.tst"));
  // Outside loading mode the first reference does not read it synchronously either.
  CTestResource* r = Get("missing.tst");
  r->AddReference();
  EXPECT_EQ(r->loads, 0);
  EXPECT_TRUE(manager->ShouldDeferLoad("missing.tst"));
  manager->SetLoadingMode(1);
  EXPECT_FALSE(manager->ShouldDeferLoad("missing.tst"));
  // A later success clears the mark.
  files["missing.tst"] = "now here";
  r->Release();
  manager->SetLoadingMode(0);
  manager->PrefetchFile("missing.tst", 0);
  Step();
  EXPECT_FALSE(manager->HasFailedBefore("missing.tst", 0));
}

TEST_F(ResourceSchedulerTest, StageReleaseCancelsOnlyQueuedLowPrefetches) {
  for (const char* f : {"s1.bin", "s2.bin", "s3.bin", "load.tst"}) files[f] = "x";
  manager->PrefetchFileOnce("s1.bin");
  manager->PumpBackgroundLoads();  // s1 goes in flight
  manager->PrefetchFileOnce("s2.bin");
  manager->PrefetchFileOnce("s3.bin");
  manager->PrefetchFile("s3.bin", 1);  // raised: no longer a priority-0 prefetch
  manager->RequestBackgroundLoad("load.tst", 0);
  manager->ReleaseStageRequests();
  uint32_t cancelled = 0;
  manager->GetBackgroundLoadStats(nullptr, nullptr, nullptr, nullptr, &cancelled, nullptr);
  EXPECT_EQ(cancelled, 1u);
  EXPECT_TRUE(manager->IsQueuedForLoad("s1.bin"));
  EXPECT_FALSE(manager->IsQueuedForLoad("s2.bin"));
  EXPECT_TRUE(manager->IsQueuedForLoad("s3.bin"));
  EXPECT_TRUE(manager->IsQueuedForLoad("load.tst"));
}

TEST_F(ResourceSchedulerTest, ResourcesReferencedWhileBuildingBecomeDependencies) {
  files["parent.tst"] = "p";
  files["child.tst"] = "c";
  files["grandchild.tst"] = "g";
  onCreate["parent.tst"] = [this](CTestResource* r) {
    r->onLoad = [this] { Get("child.tst")->AddReference(); };
  };
  manager->RequestBackgroundLoad("parent.tst", 1);
  Step();
  CTestResource* child = Get("child.tst");
  EXPECT_EQ(child->loads, 0);  // deferred to the background, not read during the parent's build
  EXPECT_TRUE(manager->IsQueuedForLoad("child.tst"));
  EXPECT_TRUE(manager->IsInLoadPipeline("parent.tst"));
  uint32_t high = 0, normal = 0;
  manager->CountRequestsByPriority(&high, &normal);
  EXPECT_EQ(normal, 1u);  // at the parent's priority

  manager->RequestBackgroundLoad("parent.tst", 3);  // already built: only its dependencies move up
  manager->CountRequestsByPriority(&high, &normal);
  EXPECT_EQ(high, 1u);
  Step();
  EXPECT_EQ(child->loads, 1);
  EXPECT_FALSE(manager->IsInLoadPipeline("parent.tst"));
}

TEST_F(ResourceSchedulerTest, BuiltResourcesAreHeldThirtySeconds) {
  files["h.tst"] = "held";
  manager->RequestBackgroundLoad("h.tst", 0);
  Step();
  CTestResource* r = Get("h.tst");
  EXPECT_EQ(r->GetReferenceCount(), 1);
  EXPECT_EQ(manager->GetHoldCount(), 1u);
  now += 30000;
  manager->Update();
  EXPECT_EQ(manager->GetHoldCount(), 1u);  // released only when more than 30 s old
  now += 1;
  manager->Update();
  EXPECT_EQ(manager->GetHoldCount(), 0u);
  EXPECT_EQ(r->GetReferenceCount(), 0);
  EXPECT_EQ(r->GetState(), CResource::STATE_EXIST);  // now waiting in the deferred unloading
  now += 30000;
  manager->Update();
  EXPECT_EQ(r->GetState(), CResource::STATE_EMPTY);
}

TEST_F(ResourceSchedulerTest, PathsSharingAKeyAreScheduledApart) {
  const char* a = "icon\\item\\29685295.tga";
  const char* b = "ICON/ITEM/32060020.TGA";
  ASSERT_EQ(CResourceManager::NormalizePathKey(a), CResourceManager::NormalizePathKey(b));
  // The first fails: the other is still loaded at once outside loading mode, and in the background.
  manager->RequestBackgroundLoad(a, 0);
  Step();
  ASSERT_TRUE(manager->HasFailedBefore(a, 0));
  EXPECT_FALSE(manager->HasFailedBefore(b, 0));
  EXPECT_FALSE(manager->ShouldDeferLoad(b));
  files["icon/item/32060020.tga"] = "second image";
  manager->RequestBackgroundLoad(b, 0);
  EXPECT_TRUE(manager->IsQueuedForLoad(b));
  EXPECT_FALSE(manager->IsQueuedForLoad(a));
  Step();
  CTestResource* rb = Get(b);
  EXPECT_EQ(rb->bytes, "second image");
  EXPECT_TRUE(manager->HasFailedBefore(a, 0));  // the other's success clears nothing of this one

  // Once the first exists, the built second does not stand in for it.
  files["icon/item/29685295.tga"] = "first image";
  manager->PrefetchFile(a, 0);
  Step();
  ASSERT_FALSE(manager->HasFailedBefore(a, 0));
  manager->RequestBackgroundLoad(a, 0);
  EXPECT_TRUE(manager->IsQueuedForLoad(a));
  Step();
  CTestResource* ra = Get(a);
  EXPECT_NE(ra, rb);
  EXPECT_EQ(ra->bytes, "first image");
  EXPECT_EQ(rb->bytes, "second image");
}

}  // namespace
