/*
 * Checks the collision shapes that CreateCollisionInstance builds from a data record and a world
 * matrix. A table runs Intersect and Collide on a moving sphere given by its last and current
 * position, so the way travelled counts as well as the place reached. Further tests cover
 * push-back vectors, reuse through the pools, and debug drawing. The drawing tests read what the
 * fake scene module recorded; that record is shared by the whole program and is reset before draws
 * are counted.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include "render/CollisionInstance.h"
#include "render/Screen.h"
#include "render/tests/FakeModules.h"
#include "render/tests/RecordingDevice.h"

namespace {

// Builds the query for one step. Both ends matter: a sphere that went from 200 to 110 collides,
// and one that went from 110 to 200 does not.
SMovingSphere Moving(const Vector3& from, const Vector3& to, float radius) {
  SMovingSphere s;
  s.lastPosition = from;
  s.position = to;
  s.radius = radius;
  return s;
}

// What d0 to d2 mean depends on the type: radius for a sphere (2), radius and height for a
// cylinder (3), full sizes for a quad (0), half sizes for the two boxes (4 and 5). A quad of 200
// therefore reaches 100 from its centre.
TCollisionDataRecord Record(uint32_t type, const Vector3& position, float d0, float d1 = 0, float d2 = 0) {
  TCollisionDataRecord r;
  r.type = type;
  r.position = position;
  r.dimensions[0] = d0;
  r.dimensions[1] = d1;
  r.dimensions[2] = d2;
  return r;
}

Matrix4 Translation(float x, float y, float z) {
  Matrix4 m = Matrix4Identity();
  m.m[3][0] = x;
  m.m[3][1] = y;
  m.m[3][2] = z;
  return m;
}

// Row 3 is written after the rotation is built, so a point turns about the origin first and moves
// second. TurnZ(180, {100, 0, 0}) takes (10, 10, 0) to (-10, -10, 0) and then to (90, -10, 0).
Matrix4 TurnZ(float degrees, const Vector3& move = {}) {
  Matrix4 m = MatrixRotationAxis({0, 0, 1}, degrees * kDegreesToRadians);
  m.m[3][0] = move.x;
  m.m[3][1] = move.y;
  m.m[3][2] = move.z;
  return m;
}

// Shapes go back to their pools when a test ends.
struct Shape {
  // Takes over the pointer. A copy of a Shape would hand the same instance to Destroy a second
  // time, so keep it as one local variable.
  explicit Shape(CBaseCollisionInstance* s) : shape(s) {}
  ~Shape() { CBaseCollisionInstance::Destroy(shape); }
  CBaseCollisionInstance* operator->() const { return shape; }
  CBaseCollisionInstance* shape;
};

// The two answers are expected separately, because touching is not enough to collide: a query that
// touches while moving away has true, false.
struct ShapeCase {
  const char* name;
  TCollisionDataRecord record;
  Matrix4 world;
  SMovingSphere query;
  bool intersect;
  bool collide;
};

void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

class CollisionShapes : public testing::TestWithParam<ShapeCase> {};

TEST_P(CollisionShapes, IntersectAndCollide) {
  const ShapeCase& c = GetParam();
  Shape shape(CreateCollisionInstance(c.record, c.world));
  ASSERT_NE(shape.shape, nullptr);
  EXPECT_EQ(shape->Intersect(c.query), c.intersect);
  EXPECT_EQ(shape->Collide(c.query), c.collide);
}

const Matrix4 kIdentity = Matrix4Identity();

// Sphere rows: 100 + 20 gives a reach of 120; the matrix row puts the centre at 10 + 1000 = 1010,
// 110 from the query. Cylinder rows with radius 40: the reach is 50 + 40 = 90 sideways and 300 +
// 40 = 340 upward, so 80 and 330 touch, 100 and 350 do not. Oriented box: (50, 50) lies 70.7 along
// the axis of half size 100, while (50, -50) lies 70.7 across it, against a half size of 10.
INSTANTIATE_TEST_SUITE_P(
    Cases, CollisionShapes,
    testing::Values(
        // Sphere of radius 100 at the origin against a query of radius 20.
        ShapeCase{"SphereApproaching", Record(2, {0, 0, 0}, 100), kIdentity,
                  Moving({200, 0, 0}, {110, 0, 0}, 20), true, true},
        ShapeCase{"SphereLeaving", Record(2, {0, 0, 0}, 100), kIdentity, Moving({110, 0, 0}, {200, 0, 0}, 20),
                  true, false},
        ShapeCase{"SphereMovedThrough", Record(2, {0, 0, 0}, 100), kIdentity,
                  Moving({0, -500, 0}, {0, 500, 0}, 20), true, false},
        ShapeCase{"SphereMissed", Record(2, {0, 0, 0}, 100), kIdentity, Moving({300, 0, 0}, {200, 0, 0}, 20),
                  false, false},
        ShapeCase{"SpherePlacedByMatrix", Record(2, {10, 0, 0}, 100), Translation(1000, 0, 0),
                  Moving({1200, 0, 0}, {1120, 0, 0}, 20), true, true},
        // Cylinder of base z 0 and height 300.
        ShapeCase{"CylinderAboveTheTop", Record(3, {0, 0, 0}, 50, 300), kIdentity,
                  Moving({80, 0, 350}, {0, 0, 350}, 40), false, false},
        ShapeCase{"CylinderTopWithinTheRadius", Record(3, {0, 0, 0}, 50, 300), kIdentity,
                  Moving({200, 0, 330}, {80, 0, 330}, 40), true, true},
        ShapeCase{"CylinderBeside", Record(3, {0, 0, 0}, 50, 300), kIdentity,
                  Moving({200, 0, 100}, {100, 0, 100}, 40), false, false},
        // A long step through the cylinder is cut into pieces: it collides although it ends beyond.
        ShapeCase{"CylinderLongStepThrough", Record(3, {0, 0, 0}, 50, 300), kIdentity,
                  Moving({-500, 0, 100}, {500, 0, 100}, 20), true, true},
        ShapeCase{"CylinderShortStepAway", Record(3, {0, 0, 0}, 50, 300), kIdentity,
                  Moving({60, 0, 100}, {65, 0, 100}, 20), true, false},
        // A quad of 200 x 200 in the ground plane at the origin.
        ShapeCase{"PlaneCrossedBetweenFrames", Record(0, {0, 0, 0}, 200, 200), kIdentity,
                  Moving({10, 10, 100}, {10, 10, -100}, 20), true, false},
        ShapeCase{"PlaneApproached", Record(0, {0, 0, 0}, 200, 200), kIdentity,
                  Moving({10, 10, 50}, {10, 10, 15}, 20), true, true},
        ShapeCase{"PlaneTooFar", Record(0, {0, 0, 0}, 200, 200), kIdentity,
                  Moving({10, 10, 80}, {10, 10, 50}, 20), false, false},
        ShapeCase{"PlaneCrossedOutsideTheEdges", Record(0, {0, 0, 0}, 200, 200), kIdentity,
                  Moving({150, 10, 100}, {150, 10, -100}, 20), false, false},
        ShapeCase{"PlaneCrossedWithinTheWidenedEdge", Record(0, {0, 0, 0}, 200, 200), kIdentity,
                  Moving({110, 10, 100}, {110, 10, -100}, 20), true, false},
        // Axis-aligned box of half sizes 10 at the origin; only the ground footprint counts for touching.
        ShapeCase{"BoxInside", Record(4, {0, 0, 0}, 10, 10, 10), kIdentity,
                  Moving({0, 0, 0}, {1, 1, 1}, 0.5f), true, true},
        ShapeCase{"BoxNearTheSide", Record(4, {0, 0, 0}, 10, 10, 10), kIdentity,
                  Moving({30, 0, 0}, {14, 0, 0}, 5), true, true},
        ShapeCase{"BoxAway", Record(4, {0, 0, 0}, 10, 10, 10), kIdentity, Moving({30, 0, 0}, {20, 0, 0}, 5),
                  false, false},
        // A turned matrix swaps the transformed corners; the box must still cover 90..110 by -10..10.
        ShapeCase{"BoxUnderATurnedMatrix", Record(4, {0, 0, 0}, 10, 10, 10), TurnZ(180, {100, 0, 0}),
                  Moving({100, 0, 0}, {100, 0, 0}, 1), true, true},
        ShapeCase{"BoxUnderATurnedMatrixMiss", Record(4, {0, 0, 0}, 10, 10, 10), TurnZ(180, {100, 0, 0}),
                  Moving({100, 50, 0}, {100, 50, 0}, 1), false, false},
        // A long thin oriented box along x, turned 45 degrees: it lies along the (1, 1) diagonal.
        ShapeCase{"OrientedBoxAlongItsDiagonal", Record(5, {0, 0, 0}, 100, 10, 50), TurnZ(45),
                  Moving({50, 50, 0}, {50, 50, 0}, 1), true, true},
        ShapeCase{"OrientedBoxNotAlongTheMirroredDiagonal", Record(5, {0, 0, 0}, 100, 10, 50), TurnZ(45),
                  Moving({50, -50, 0}, {50, -50, 0}, 1), false, false}),
    [](const testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.name); });

// Types 1 and 9 build nothing. The plain TEST may share the suite name, as the parameterised cases
// run under Cases/CollisionShapes.
TEST(CollisionShapes, UnknownTypeGivesNoShape) {
  EXPECT_EQ(CreateCollisionInstance(Record(1, {0, 0, 0}, 1, 1, 1), Matrix4Identity()), nullptr);
  EXPECT_EQ(CreateCollisionInstance(Record(9, {0, 0, 0}, 1, 1, 1), Matrix4Identity()), nullptr);
}

TEST(CollisionShapes, PushBacks) {
  const SMovingSphere into = Moving({200, 0, 0}, {110, 0, 0}, 20);
  // Starts non-zero so that a zero afterwards proves GetPushBack wrote the vector and did not just
  // leave it alone.
  Vector3 push{1, 1, 1};
  {
    Shape box(CreateCollisionInstance(Record(4, {0, 0, 0}, 150, 150, 150), Matrix4Identity()));
    box->GetPushBack(&push, into);
    EXPECT_EQ(Vector3LengthSq(push), 0.0f) << "boxes never push back";
    Shape obb(CreateCollisionInstance(Record(5, {0, 0, 0}, 150, 150, 150), TurnZ(30)));
    // Set again, or the zero from the box would satisfy the next check by itself.
    push = {1, 1, 1};
    obb->GetPushBack(&push, into);
    EXPECT_EQ(Vector3LengthSq(push), 0.0f);
  }
  {
    // Sideways past a sphere: pushed across the movement, away from the centre.
    Shape sphere(CreateCollisionInstance(Record(2, {0, 0, 0}, 100), Matrix4Identity()));
    // Moves along x and ends 50 from the centre, where the two radii need 100 + 20 = 120. The push
    // has to be across the movement, so x stays exactly 0 and y must add at least 70.
    const SMovingSphere past = Moving({-200, 50, 0}, {0, 50, 0}, 20);
    sphere->GetPushBack(&push, past);
    EXPECT_EQ(push.x, 0.0f);
    EXPECT_GT(push.y, 0.0f);
    EXPECT_GE(std::sqrt(Vector3LengthSq(past.position + push)), 120.0f);
    // Ends 200 from the centre, outside the reach of 120. The vector still holds the last push, so
    // the zero shows that a miss clears it.
    sphere->GetPushBack(&push, Moving({0, 300, 0}, {0, 200, 0}, 20));
    EXPECT_EQ(Vector3LengthSq(push), 0.0f);
  }
  {
    // Cylinders push the same way, whatever the height.
    Shape cylinder(CreateCollisionInstance(Record(3, {0, 0, 0}, 100, 300), Matrix4Identity()));
    const SMovingSphere past = Moving({-200, 50, 250}, {0, 50, 250}, 20);
    cylinder->GetPushBack(&push, past);
    EXPECT_EQ(push.x, 0.0f);
    EXPECT_GT(push.y, 0.0f);
    EXPECT_EQ(push.z, 0.0f);
  }
  {
    // Through a ground quad from above: back to the radius above it.
    Shape plane(CreateCollisionInstance(Record(0, {0, 0, 0}, 200, 200), Matrix4Identity()));
    // Ends 30 below the quad with radius 20, so the push is about 20 + 30 = 50 upward.
    plane->GetPushBack(&push, Moving({0, 0, 50}, {0, 0, -30}, 20));
    EXPECT_NEAR(-30.0f + push.z, 20.0f, 1e-3f);
    plane->GetPushBack(&push, Moving({0, 0, 50}, {10, 0, 50}, 20));  // moving along it: no push
    EXPECT_EQ(Vector3LengthSq(push), 0.0f);
  }
}

// Only the address of a is compared, as the shape behind it has been released. Earlier tests may
// leave free spheres in the pool, so the match depends on the last one released being handed out
// first.
TEST(CollisionShapes, PoolsReuseReleasedShapes) {
  CBaseCollisionInstance* a = CreateCollisionInstance(Record(2, {0, 0, 0}, 1), Matrix4Identity());
  CBaseCollisionInstance::Destroy(a);
  CBaseCollisionInstance* b = CreateCollisionInstance(Record(2, {5, 0, 0}, 2), Matrix4Identity());
  EXPECT_EQ(a, b);
  CBaseCollisionInstance::Destroy(b);
  CBaseCollisionInstance::ClearPools();
  Shape c(CreateCollisionInstance(Record(2, {0, 0, 0}, 1), Matrix4Identity()));
  EXPECT_NE(c.shape, nullptr);
}

class ShapeRender : public testing::Test {
 protected:
  void SetUp() override {
    fake_modules::Record().Reset();
    CScreen::SetColor(0x80FF0000u);
    ASSERT_TRUE(device.started);
  }
  render_test::RecordingDevice device;
  const std::vector<fake_modules::SDebugDraw>& Draws() { return fake_modules::Record().debugDraws; }
};

// The point flag changes the kind to 4 and leaves the vertex counts alone. A sphere is three rings
// of 25 vertices: 24 steps and a last vertex that repeats the first.
TEST_F(ShapeRender, DebugDrawingOfEachShape) {
  struct Case {
    TCollisionDataRecord record;
    int pointFlag;
    std::vector<std::pair<size_t, int>> draws;  // vertex count and kind per draw
  } cases[] = {
      {Record(2, {0, 0, 0}, 10), 0, {{25, 1}, {25, 1}, {25, 1}}},
      {Record(2, {0, 0, 0}, 10), 1, {{25, 4}, {25, 4}, {25, 4}}},
      {Record(3, {0, 0, 0}, 10, 20), 0, {{96, 0}}},
      {Record(3, {0, 0, 0}, 10, 20), 1, {{96, 4}}},
      {Record(0, {0, 0, 0}, 10, 20), 0, {{4, 3}}},
      {Record(4, {0, 0, 0}, 1, 2, 3), 0, {{36, 2}}},
      {Record(5, {0, 0, 0}, 1, 2, 3), 0, {{36, 2}}},
  };
  for (const Case& c : cases) {
    fake_modules::Record().Reset();
    Shape shape(CreateCollisionInstance(c.record, Matrix4Identity()));
    shape->Render(c.pointFlag);
    // Fatal, because the loop below indexes both lists by the expected count.
    ASSERT_EQ(Draws().size(), c.draws.size()) << c.record.type;
    for (size_t i = 0; i < c.draws.size(); ++i) {
      EXPECT_EQ(Draws()[i].vertices.size(), c.draws[i].first) << c.record.type;
      EXPECT_EQ(Draws()[i].kind, c.draws[i].second) << c.record.type;
      EXPECT_EQ(Draws()[i].vertices[0].color, 0x80FF0000u);
    }
    EXPECT_EQ(fake_modules::Record().viewTransforms, std::vector<uint16_t>(c.draws.size(), 3));
  }
}

TEST_F(ShapeRender, WireSphereRingsCloseAndQuadOrder) {
  Shape sphere(CreateCollisionInstance(Record(2, {5, 6, 7}, 10), Matrix4Identity()));
  sphere->Render(0);
  for (const auto& draw : Draws()) {
    EXPECT_NEAR(draw.vertices.front().x, draw.vertices.back().x, 1e-4f);
    EXPECT_NEAR(draw.vertices.front().y, draw.vertices.back().y, 1e-4f);
    EXPECT_NEAR(draw.vertices.front().z, draw.vertices.back().z, 1e-4f);
  }
  // The first ring starts at the centre plus the radius along x: 5 + 10 = 15.
  EXPECT_NEAR(Draws()[0].vertices[0].x, 15.0f, 1e-4f);

  fake_modules::Record().Reset();
  Shape plane(CreateCollisionInstance(Record(0, {0, 0, 0}, 10, 20), Matrix4Identity()));
  plane->Render(0);
  // Sizes 10 and 20 put the corners at x of -5 or 5 and y of -10 or 10. The second vertex shares x
  // with the first and the third shares y, so the order zigzags instead of walking round the edge.
  const auto& v = Draws()[0].vertices;  // c0, c2, c1, c3
  EXPECT_EQ(v[0].x, -5.0f);
  EXPECT_EQ(v[0].y, -10.0f);
  EXPECT_EQ(v[1].x, -5.0f);
  EXPECT_EQ(v[1].y, 10.0f);
  EXPECT_EQ(v[2].x, 5.0f);
  EXPECT_EQ(v[2].y, -10.0f);
}

TEST_F(ShapeRender, NothingIsDrawnOutsideAFrame) {
  // The fixture's device leaves a frame open, so it has to be closed here before Render is called.
  // After that neither vertices nor a view transform may reach the scene module.
  quorvan::bgfx_ui::EndFrame();
  Shape sphere(CreateCollisionInstance(Record(2, {0, 0, 0}, 10), Matrix4Identity()));
  sphere->Render(0);
  EXPECT_TRUE(Draws().empty());
  EXPECT_TRUE(fake_modules::Record().viewTransforms.empty());
}

}  // namespace
