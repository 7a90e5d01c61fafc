/*
 * Checks what a drawable object does for its owner: running its draw hooks while visible, building
 * its matrices, resetting, colliding, being picked and taking part in culling. Setters only store
 * values; the tests call Transform before they read a placed matrix or attach collision shapes.
 * Results are checked by sending a point through the matrix, or against numbers worked out by
 * hand. The culling tests cover both orders of destruction, since an object holds a node that
 * belongs to the manager and either of the two may go first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "render/CullingManager.h"
#include "render/tests/TestObject.h"

namespace {

// The tolerance is absolute because the rotations go through float sines and cosines, which leave
// tiny remainders where an exact 0 is expected.
void ExpectVectorToTenThousandth(const Vector3& v, float x, float y, float z) {
  EXPECT_NEAR(v.x, x, 1e-4f);
  EXPECT_NEAR(v.y, y, 1e-4f);
  EXPECT_NEAR(v.z, z, 1e-4f);
}

Vector3 Apply(const Matrix4& m, const Vector3& v) { return Vector3TransformCoord(v, m); }

TEST(GraphicObjectInstance, WrappersRunOnlyWhileShowing) {
  CTestObject o;
  // Returns the result of Deform, so the caller sees the wrapper's answer while the counters show
  // whether the hooks behind it ran.
  auto runAll = [&o] {
    o.Render();
    o.BlendRender();
    o.RenderShadow();
    o.RenderToShadowMap(1, 2, 3);
    o.RenderPCBlocker(0.5f, 0.5f);
    return o.Deform();
  };
  EXPECT_TRUE(runAll());
  o.SetParentHidden();
  EXPECT_FALSE(o.IsShowing());
  EXPECT_FALSE(runAll());
  // The parent's flag and the object's own are separate: each is set alone here, and either is
  // enough to stop the hooks.
  o.ClearParentHidden();
  o.Hide();
  EXPECT_FALSE(runAll());
  o.Show();
  EXPECT_TRUE(o.Render());
  // Two renders are the first full run and the single call at the end. The other counters stay at
  // 1, as both hidden runs must add nothing.
  EXPECT_EQ(o.renderCalls, 2);
  EXPECT_EQ(o.blendCalls, 1);
  EXPECT_EQ(o.shadowCalls, 1);
  EXPECT_EQ(o.shadowMapCalls, 1);
  EXPECT_EQ(o.blockerCalls, 1);
  EXPECT_EQ(o.deformCalls, 1);
}

TEST(GraphicObjectInstance, RotationsAndTransform) {
  CTestObject o;
  o.SetRotation(0, 90, 0);  // pitch 90
  ExpectVectorToTenThousandth(Apply(o.GetRotationMatrix(), {0, 1, 0}), 0, 0, 1);
  EXPECT_EQ(o.GetRotationY(), 90.0f);
  o.SetRotation(90, 0, 0);  // yaw turns about the y axis
  ExpectVectorToTenThousandth(Apply(o.GetRotationMatrix(), {1, 0, 0}), 0, 0, -1);
  // Replaces the whole rotation and not just the z part: the yaw of 90 set before it reads back as
  // 0.
  o.SetRotationAngle(90);
  ExpectVectorToTenThousandth(Apply(o.GetRotationMatrix(), {1, 0, 0}), 0, 1, 0);
  EXPECT_EQ(o.GetRotationX(), 0.0f);
  EXPECT_EQ(o.GetRotationZ(), 90.0f);

  o.SetPosition(100, 200, 300);
  o.SetScale(2, 2, 2, true);
  o.SetScaleOffset(0, 0, 10);
  o.Transform();
  // The plain transform ignores scale and scale offset: (1,0,0) turns to (0,1,0) and moves to
  // (100,201,300). With scale 2 and offset 10 the same point lands on (100,202,310).
  ExpectVectorToTenThousandth(Apply(o.GetTransform(), {1, 0, 0}), 100, 201, 300);
  // Scale first, then the rotation, then position plus offset.
  ExpectVectorToTenThousandth(Apply(o.GetScaledTransform(), {1, 0, 0}), 100, 202, 310);

  o.SetScale(5, 5, 5, false);  // stored, not applied
  o.Transform();
  ExpectVectorToTenThousandth(Apply(o.GetScaledTransform(), {1, 0, 0}), 100, 202, 310);
  ExpectVectorToTenThousandth(o.GetScale(), 5, 5, 5);

  // Half the square root of two is the sine and cosine of 45 degrees; a quaternion holds half the
  // angle, so this turns by 90.
  const float s = 0.70710678f;
  o.SetRotationQuaternion({0, 0, s, s});  // 90 degrees about z
  ExpectVectorToTenThousandth(Apply(o.GetRotationMatrix(), {1, 0, 0}), 0, 1, 0);
}

// Turning to the angle it already has keeps the matrix; whatever else set the rotation in between must not
// leave that matrix standing.
TEST(GraphicObjectInstance, TurningToTheSameAngleAfterAnotherRotation) {
  // Each case turns to an angle, lets another setter interfere and turns again. In the first three
  // the angle is 90 both times, so a shortcut that compares angles alone would keep the wrong
  // matrix.
  const struct {
    const char* name;
    void (*between)(CTestObject&);
    float before, after;
  } cases[] = {
      // The same z with a yaw besides.
      {"SetRotation", [](CTestObject& o) { o.SetRotation(90, 0, 90); }, 90, 90},
      {"SetRotationQuaternion",
       [](CTestObject& o) {
         o.SetRotationQuaternion({0.70710678f, 0, 0, 0.70710678f});
       },
       90, 90},
      {"SetRotationMatrix", [](CTestObject& o) { o.SetRotationMatrix(Matrix4Identity()); }, 90, 90},
      // Clear keeps the matrix but forgets the angle: turning to 0 must then make the plain matrix.
      {"Clear", [](CTestObject& o) { o.Clear(); }, 45, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CTestObject o;
    o.SetRotationAngle(c.before);
    c.between(o);
    o.SetRotationAngle(c.after);
    const float r = c.after * kDegreesToRadians;
    ExpectVectorToTenThousandth(Apply(o.GetRotationMatrix(), {1, 0, 0}), std::cos(r), std::sin(r), 0);
    // The x axis alone could miss a leftover tilt. A pure turn about z must leave the z axis where
    // it is.
    ExpectVectorToTenThousandth(Apply(o.GetRotationMatrix(), {0, 0, 1}), 0, 0, 1);
    EXPECT_EQ(o.GetRotationZ(), c.after);
  }
}

// The scaled transform is the scale, then the rotation, then the position plus offset, axis by axis.
TEST(GraphicObjectInstance, ScaledTransformOfUnequalScales) {
  CTestObject o;
  o.SetRotation(30, 20, 10);
  o.SetPosition(100, 200, 300);
  o.SetScale(2, 3, 4, true);
  o.SetScaleOffset(1, 2, 3);
  o.Transform();
  Matrix4 scale = Matrix4Identity();
  scale.m[0][0] = 2;
  scale.m[1][1] = 3;
  scale.m[2][2] = 4;
  // Points are multiplied as rows, so the left matrix acts first and the translation sits in row
  // 3. With unequal scales the reverse order would give a different matrix.
  Matrix4 expected = Matrix4Multiply(scale, o.GetRotationMatrix());
  // Position plus offset, 100 + 1, 200 + 2 and 300 + 3. The offset is added as it is, not
  // multiplied by the scale.
  expected.m[3][0] += 101;
  expected.m[3][1] += 202;
  expected.m[3][2] += 303;
  for (int row = 0; row < 4; ++row)
    for (int column = 0; column < 4; ++column)
      EXPECT_FLOAT_EQ(o.GetScaledTransform().m[row][column], expected.m[row][column]) << row << "," << column;
}

TEST(GraphicObjectInstance, PortalsResetAndClear) {
  CTestObject o;
  o.SetPortalID(0, 7);
  o.SetPortalID(7, 9);
  // Slots run from 0 to 7. Writing to 8 is dropped, and reading outside the range gives 0, the
  // same as an empty slot.
  o.SetPortalID(8, 5);  // ignored
  EXPECT_EQ(o.GetPortalID(0), 7);
  EXPECT_EQ(o.GetPortalID(7), 9);
  EXPECT_EQ(o.GetPortalID(8), 0);
  EXPECT_EQ(o.GetPortalID(-1), 0);

  o.SetRotationAngle(45);
  // A copy, not a reference, so it still holds the old rotation when compared after Clear.
  const Matrix4 turned = o.GetRotationMatrix();
  o.SetParentHidden();
  o.Hide();
  o.SetPosition(1, 2, 3);
  o.Clear();
  EXPECT_EQ(o.clearCalls, 1);
  EXPECT_EQ(o.GetPortalID(0), 0);
  EXPECT_TRUE(o.GetRotationMatrix().m[0][1] == turned.m[0][1]) << "Clear keeps the rotation";
  EXPECT_FALSE(o.IsShowing()) << "and the parent-hidden flag";
  ExpectVectorToTenThousandth(o.GetPosition(), 0, 0, 0);

  o.SetPortalID(3, 1);
  // Only the difference is checked, because initialization may have run before this point.
  const int initialized = o.initializeCalls;
  o.ResetState();
  EXPECT_EQ(o.initializeCalls, initialized + 1);
  // Both hiding flags were set above, so showing again means ResetState dropped both, unlike
  // Clear, which keeps the parent's.
  EXPECT_TRUE(o.IsShowing());
  EXPECT_EQ(o.GetRotationMatrix().m[0][1], 0.0f);
  EXPECT_EQ(o.GetPortalID(3), 0);
}

TEST(GraphicObjectInstance, CollisionListAndHeights) {
  CTestObject o;
  o.SetPosition(1000, 0, 0);
  // The shapes are placed by the object's matrix, so it must be up to date before the collision
  // data is attached.
  o.Transform();
  std::vector<TCollisionDataRecord> records(3);
  records[0].type = TCollisionDataRecord::TYPE_SPHERE;
  records[0].dimensions[0] = 100;
  records[1].type = TCollisionDataRecord::TYPE_NONE;  // builds nothing
  records[2].type = TCollisionDataRecord::TYPE_CYLINDER;
  records[2].position = {500, 0, 0};
  records[2].dimensions[0] = 50;
  records[2].dimensions[1] = 300;
  o.UpdateCollisionData(&records);
  ASSERT_EQ(o.GetCollisionInstanceCount(), 2u);
  EXPECT_EQ(o.GetCollisionInstance(2), nullptr);

  // Moves from 1200 to 1110 towards the sphere of radius 100 at 1000. It ends 110 away, less than
  // 100 + 20, so they touch.
  SMovingSphere approach;
  approach.lastPosition = {1200, 0, 0};
  approach.position = {1110, 0, 0};
  approach.radius = 20;
  EXPECT_TRUE(o.CollisionInstanceIntersects(approach));
  EXPECT_TRUE(o.CollidesWith(approach));
  Vector3 push{9, 9, 9};
  SMovingSphere away = approach;
  // Swapped, the sphere starts in contact and ends 200 away. Leaving must not count as a
  // collision, or an object that touches could not get free. The push starts at 9 to prove that it
  // is overwritten with zero.
  std::swap(away.lastPosition, away.position);
  EXPECT_FALSE(o.CollidesWith(away));
  o.GetCollisionAdjust(away, &push);
  ExpectVectorToTenThousandth(push, 0, 0, 0);

  // The cylinder stands at 1000 + 500 = 1500. The end point is 60 away, inside 50 + 20, and far
  // beyond the reach of the first sphere.
  SMovingSphere nearCylinder;
  nearCylinder.lastPosition = {1600, 0, 100};
  nearCylinder.position = {1560, 0, 100};
  nearCylinder.radius = 20;
  EXPECT_TRUE(o.CollidesWith(nearCylinder)) << "the second shape placed by the object's matrix";

  o.UpdateCollisionData(nullptr);
  EXPECT_EQ(o.GetCollisionInstanceCount(), 0u);

  float h = 0;
  EXPECT_FALSE(o.GetObjectHeight(0, 0, &h));
  // The cast pointer only has to be non-null here. It does not point to a CAttributeInstance, so
  // it must not be read as one.
  o.UpdateHeightData(reinterpret_cast<CAttributeInstance*>(&o));
  EXPECT_TRUE(o.HasHeightInstance());
  EXPECT_TRUE(o.GetObjectHeight(0, 0, &h));
  EXPECT_EQ(h, 42.0f);
}

TEST(GraphicObjectInstance, PickingItsBoundingBox) {
  CTestObject o;
  o.SetBoundingBox({-10, -10, 0}, {10, 10, 50});
  SRaySegment ray;
  ray.start = {0, -100, 25};
  ray.direction = {0, 1, 0};
  ray.length = 51200;
  float x, y, t;
  EXPECT_TRUE(o.IntersectBoundBox(ray, &x, &y, &t));
  // The ray starts at y -100 and meets the near face at y -10, so the distance is 90. Raised to z
  // 80 it passes above the box, whose top is at 50.
  EXPECT_NEAR(t, 90.0f, 1e-3f);
  ray.start = {0, -100, 80};
  EXPECT_FALSE(o.IntersectBoundBox(ray, &x, &y, &t));
}

TEST(GraphicObjectInstance, CullingRegistration) {
  CCullingManager culling;
  auto o = std::make_unique<CTestObject>();
  o->SetSphere({0, 0, 0}, 10);
  o->RegisterToCulling();
  SpherePack* first = o->GetCullingNode();
  ASSERT_NE(first, nullptr);
  o->RegisterToCulling();  // a second registration replaces the node
  EXPECT_NE(o->GetCullingNode(), nullptr);
  // Still one after two registrations, so the first node was given back and not leaked.
  EXPECT_EQ(culling.GetFactory().GetUsedCount(), 1);

  // A radius that grows while the sphere still waits for a parent is the one it is integrated with.
  o->SetSphere({0, 0, 0}, 40);
  o->UpdateBoundingSphere();
  culling.ProcessPending();
  EXPECT_FLOAT_EQ(o->GetCullingNode()->GetRadius(), 40.0f);
  // The parent is made larger than the object, 40 + 400, and must be built from the new radius of
  // 40, not from the 10 it was registered with.
  EXPECT_FLOAT_EQ(o->GetCullingNode()->GetParent()->GetRadius(), 440.0f);

  o.reset();  // the destructor takes the object out of the tree
  EXPECT_EQ(culling.GetFactory().GetUsedCount(), 0);
}

TEST(GraphicObjectInstance, OutlivesTheCullingManager) {
  // Declared outside the block so that both outlive the manager: one is already in the tree, the
  // other is still waiting to be put there.
  CTestObject waiting, placed;
  {
    CCullingManager culling;
    placed.RegisterToCulling();
    culling.ProcessPending();
    waiting.RegisterToCulling();
    ASSERT_NE(placed.GetCullingNode(), nullptr);
    ASSERT_NE(waiting.GetCullingNode(), nullptr);
  }
  // The tree and its nodes are gone; the objects carry on without them.
  for (CTestObject* o : {&waiting, &placed}) {
    EXPECT_EQ(o->GetCullingNode(), nullptr);
    o->SetSphere({500, 0, 0}, 20);
    o->Update();
  }
  CCullingManager next;
  // Resetting must neither touch the node that went with the old manager nor register again: the
  // count of 1 below belongs to the other object alone.
  placed.ResetState();
  waiting.RegisterToCulling();
  EXPECT_EQ(next.GetFactory().GetUsedCount(), 1);
}

}  // namespace
