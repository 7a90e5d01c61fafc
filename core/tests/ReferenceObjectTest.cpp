#include <gtest/gtest.h>

#include <memory>

#include "core/Pool.h"
#include "core/ReferenceObject.h"
#include "core/Singleton.h"

namespace {

struct HookLog {
  int first = 0;
  int last = 0;
  int destroyed = 0;
};

// Counts its hooks; deletes itself on the last release like the base.
class CountingObject : public CReferenceObject {
 public:
  explicit CountingObject(HookLog& log) : m_log(log) {}
  ~CountingObject() override { ++m_log.destroyed; }

 protected:
  void OnFirstReference() override {
    ++m_log.first;
    CReferenceObject::OnFirstReference();
  }
  void OnLastRelease() override {
    ++m_log.last;
    CReferenceObject::OnLastRelease();
  }

 private:
  HookLog& m_log;
};

// Unloads instead of deleting itself, as resources do.
class ReloadingObject : public CReferenceObject {
 public:
  int loads = 0, unloads = 0;

 protected:
  void OnFirstReference() override { ++loads; }
  void OnLastRelease() override { ++unloads; }
};

// Takes a reference to itself while its first one is being set up, as a resource whose loading reaches
// back to itself does (a bounded number of times, so that a fault shows as a count and not as a crash).
class SelfReferencingObject : public CReferenceObject {
 public:
  int firsts = 0;

 protected:
  void OnFirstReference() override {
    if (++firsts < 3) AddReference();
  }
  void OnLastRelease() override {}
};

TEST(ReferenceObjectTest, AReferenceTakenDuringTheFirstOnlyCounts) {
  SelfReferencingObject object;
  object.AddReference();
  EXPECT_EQ(object.firsts, 1) << "the set-up under way is not started again";
  EXPECT_EQ(object.GetReferenceCount(), 2);
  object.Release();
  object.Release();
  object.AddReference();
  EXPECT_EQ(object.firsts, 2) << "a later first reference runs its hook again";
}

TEST(ReferenceObjectTest, FirstReferenceAndLastReleaseRunOnce) {
  HookLog log;
  auto* object = new CountingObject(log);
  object->AddReference();
  object->AddReference();
  EXPECT_EQ(object->GetReferenceCount(), 2);
  EXPECT_EQ(object->Release(), 1);
  EXPECT_EQ(log.destroyed, 0);
  EXPECT_EQ(object->Release(), 0);
  EXPECT_EQ(log.first, 1);
  EXPECT_EQ(log.last, 1);
  EXPECT_EQ(log.destroyed, 1);
}

TEST(ReferenceObjectTest, NonDeletingSubclassCanBeReferencedAgain) {
  ReloadingObject object;
  EXPECT_TRUE(object.IsUnreferenced());
  object.AddReference();
  object.Release();
  object.AddReference();
  EXPECT_EQ(object.loads, 2);
  EXPECT_EQ(object.unloads, 1);
  object.AddReferenceOnly();  // counted, no hook
  EXPECT_EQ(object.GetReferenceCount(), 2);
  EXPECT_EQ(object.loads, 2);
  EXPECT_EQ(object.Release(), 1);
  EXPECT_EQ(object.Release(), 0);
  // A release with nothing left still runs the last-release hook.
  EXPECT_EQ(object.Release(), 0);
  EXPECT_EQ(object.unloads, 3);
}

TEST(ReferenceObjectTest, ReleaseOfAFreshBaseObjectDeletesIt) {
  HookLog log;
  auto* object = new CountingObject(log);
  EXPECT_EQ(object->Release(), 0);
  EXPECT_EQ(log.first, 0);
  EXPECT_EQ(log.last, 1);
  EXPECT_EQ(log.destroyed, 1);
}

struct Manager : CSingleton<Manager> {
  int value = 7;
};

TEST(SingletonTest, PointerFollowsTheObjectsLifetime) {
  EXPECT_EQ(Manager::InstancePtr(), nullptr);
  {
    Manager m;
    EXPECT_EQ(Manager::Instance().value, 7);
    EXPECT_EQ(Manager::InstancePtr(), &m);
  }
  EXPECT_EQ(Manager::InstancePtr(), nullptr);
}

TEST(SingletonTest, AnOlderObjectGoingLeavesTheNewerOnePublished) {
  auto older = std::make_unique<Manager>();
  auto newer = std::make_unique<Manager>();
  EXPECT_EQ(Manager::InstancePtr(), newer.get());
  older.reset();
  EXPECT_EQ(Manager::InstancePtr(), newer.get());
  newer.reset();
  EXPECT_EQ(Manager::InstancePtr(), nullptr);
}

struct Node {
  int payload = 0;
};

TEST(DynamicPoolTest, ReusesTheLastReleasedObjectAndGrowsOnePerMiss) {
  CDynamicPool<Node> pool;
  Node* a = pool.Acquire();
  Node* b = pool.Acquire();
  EXPECT_NE(a, b);
  EXPECT_EQ(pool.GetMadeCount(), 2u);
  pool.Release(a);
  pool.Release(b);
  EXPECT_EQ(pool.Acquire(), b);  // last in, first out
  EXPECT_EQ(pool.Acquire(), a);
  EXPECT_EQ(pool.GetMadeCount(), 2u);
  Node* c = pool.Acquire();
  EXPECT_NE(c, a);
  EXPECT_EQ(pool.GetMadeCount(), 3u);
  pool.Release(c);
  pool.DestroyAll();  // deletes the objects in use too (checked by the sanitizer build)
  EXPECT_EQ(pool.GetFreeCount(), 0u);
}

}  // namespace
