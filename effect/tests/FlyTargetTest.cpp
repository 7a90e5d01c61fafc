// Targets that follow an object until it goes away and then stay at its last known point.
#include <gtest/gtest.h>

#include <memory>

#include "effect/FlyTarget.h"

namespace {

// A target object whose aim point a test moves by writing to aim.
class CMovingThing : public IFlyTargetableObject {
 public:
  // Targets hold a pointer to this object, so they are detached while it still exists and fall
  // back to the point they last read.
  ~CMovingThing() override { ReleaseTargets(); }
  Vector3 GetAimPosition() const override {
    ++asked;
    return aim;
  }
  void OnProjectileHit() override {}
  Vector3 aim;
  mutable int asked = 0;
};

// Takes the target by non-const reference because reading an object target also updates the point
// it remembers.
void ExpectAt(CFlyTarget& target, float x, float y, float z) {
  const Vector3& p = target.GetFlyTargetPosition();
  EXPECT_FLOAT_EQ(p.x, x);
  EXPECT_FLOAT_EQ(p.y, y);
  EXPECT_FLOAT_EQ(p.z, z);
}

}  // namespace

TEST(FlyTarget, ObjectTargetFollowsTheObjectAndKeepsItsLastPointWhenItGoes) {
  CMovingThing thing;
  CFlyTarget read(&thing);
  // Never read while the object lives, so it has no point to fall back on and ends at 0, 0, 0.
  CFlyTarget unread(&thing);
  EXPECT_TRUE(read.IsObject());
  thing.aim = {1, 2, 3};
  ExpectAt(read, 1, 2, 3);
  thing.aim = {4, 5, 6};
  ExpectAt(read, 4, 5, 6);
  // Only a read caches the point.
  thing.ReleaseTargets();
  EXPECT_TRUE(read.IsPosition());
  EXPECT_EQ(read.GetFlyTarget(), nullptr);
  ExpectAt(read, 4, 5, 6);
  ExpectAt(unread, 0, 0, 0);
  EXPECT_EQ(thing.GetAimedTargetCount(), 0u);
}

TEST(FlyTarget, CopiesRegisterThemselvesAndEachKeepsItsOwnPoint) {
  CMovingThing thing;
  CFlyTarget original(&thing);
  thing.aim = {1, 0, 0};
  original.GetFlyTargetPosition();
  CFlyTarget copied(original);
  CFlyTarget assigned;
  // The copy takes over the remembered point too: assigned keeps 1, 0, 0 although it never reads
  // the object itself.
  assigned = copied;
  EXPECT_EQ(thing.GetAimedTargetCount(), 3u);
  thing.aim = {2, 0, 0};
  copied.GetFlyTargetPosition();
  CFlyTarget& same = assigned;
  // Were the old registration dropped without being renewed, the count would fall to 2.
  assigned = same;  // self-assignment leaves it registered
  EXPECT_EQ(thing.GetAimedTargetCount(), 3u);
  thing.ReleaseTargets();
  for (CFlyTarget* t : {&original, &copied, &assigned}) EXPECT_TRUE(t->IsPosition());
  ExpectAt(original, 1, 0, 0);
  ExpectAt(copied, 2, 0, 0);
  ExpectAt(assigned, 1, 0, 0);
}

TEST(FlyTarget, TargetsThatLeaveTheObjectAreNotTouchedByItsRelease) {
  CMovingThing thing;
  thing.aim = {7, 7, 7};
  CFlyTarget overwritten(&thing);
  CFlyTarget cleared(&thing);
  overwritten = CFlyTarget(Vector3{1, 2, 3});
  cleared.Clear();
  EXPECT_EQ(thing.GetAimedTargetCount(), 0u);
  // Release turns registered targets into positions. A cleared one that was still registered would
  // lose its TYPE_NONE here.
  thing.ReleaseTargets();
  EXPECT_TRUE(overwritten.IsPosition());
  ExpectAt(overwritten, 1, 2, 3);
  EXPECT_EQ(cleared.GetType(), CFlyTarget::TYPE_NONE);
  EXPECT_FALSE(cleared.IsValidTarget());
  {
    // Its destructor has to take it off the object's list, or the object would later reach for a
    // dead target.
    CFlyTarget scoped(&thing);
    EXPECT_EQ(thing.GetAimedTargetCount(), 1u);
  }
  EXPECT_EQ(thing.GetAimedTargetCount(), 0u);
}

TEST(FlyTarget, TargetsOutliveTheirObject) {
  auto thing = std::make_unique<CMovingThing>();
  CFlyTarget target(thing.get());
  thing->aim = {3, 3, 3};
  target.GetFlyTargetPosition();
  thing.reset();  // the object detaches its targets as it goes
  ExpectAt(target, 3, 3, 3);
  CFlyTarget none;
  // A target that was never set can still be read and gives the origin.
  ExpectAt(none, 0, 0, 0);
  EXPECT_EQ(none.GetType(), CFlyTarget::TYPE_NONE);
}
