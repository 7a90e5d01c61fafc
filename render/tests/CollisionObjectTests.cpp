/*
 * Fires rays at a triangle, meshes, a cube, spheres and cylinders and checks what the intersection
 * functions report. Where outputs are given, x and y are the point hit and t counts lengths of the
 * direction vector from the origin. A miss is reported by the return value. The geometry is passed
 * in as arguments, so the tests need no shared setup.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "render/GraphicCollisionObject.h"

namespace {

struct TriangleCase {
  const char* name;
  Vector3 origin;
  Vector3 direction;
  bool hit;
  float x, y, t;
};

void PrintTo(const TriangleCase& c, std::ostream* os) { *os << c.name; }

class RayTriangle : public testing::TestWithParam<TriangleCase> {};

// The triangle (0,0,0), (10,0,0), (0,10,0) in the ground plane.
TEST_P(RayTriangle, HitsAndMisses) {
  const TriangleCase& c = GetParam();
  float x = -1, y = -1, t = -1;
  const bool hit = IntersectTriangle(c.origin, c.direction, {0, 0, 0}, {10, 0, 0}, {0, 10, 0}, &x, &y, &t);
  EXPECT_EQ(hit, c.hit);
  if (c.hit) {
    EXPECT_NEAR(x, c.x, 1e-4f);
    EXPECT_NEAR(y, c.y, 1e-4f);
    EXPECT_NEAR(t, c.t, 1e-4f);
  } else {
    EXPECT_EQ(x, -1);  // a miss leaves the outputs alone
    EXPECT_EQ(t, -1);
  }
}

// From z = -10 with direction (0, 0, 2) the plane is reached at t = 5, and Slanted goes from (0,
// 0, 10) by two times (1, 1, -5) to (2, 2, 0). A negative t still counts as a hit, so the ray
// works as a full line. (6, 6) misses because 6 + 6 exceeds the 10 of the sloping edge.
INSTANTIATE_TEST_SUITE_P(
    Cases, RayTriangle,
    testing::Values(TriangleCase{"FromAbove", {2, 3, 10}, {0, 0, -1}, true, 2, 3, 10},
                    TriangleCase{"FromBelowTwoSided", {2, 3, -10}, {0, 0, 2}, true, 2, 3, 5},
                    TriangleCase{"BehindTheOrigin", {2, 3, 10}, {0, 0, 1}, true, 2, 3, -10},
                    TriangleCase{"OutsideTheEdge", {6, 6, 10}, {0, 0, -1}, false, 0, 0, 0},
                    TriangleCase{"InThePlane", {-5, 1, 0}, {1, 0, 0}, false, 0, 0, 0},
                    TriangleCase{"Slanted", {0, 0, 10}, {1, 1, -5}, true, 2, 2, 2}),
    [](const testing::TestParamInfo<TriangleCase>& info) { return std::string(info.param.name); });

TEST(CollisionObject, MeshVertexLimit) {
  // A strip of tiny triangles; the last triangle lies under the ray.
  auto makeMesh = [](uint32_t vertexCount, std::vector<Vector3>* vertices, std::vector<uint16_t>* indices) {
    vertices->clear();
    indices->clear();
    // The filler vertices stay within x 0..2 and y 0..1, far from the ray at (101, 101).
    for (uint32_t i = 0; i < vertexCount; ++i)
      vertices->push_back({static_cast<float>(i % 3), static_cast<float>(i / 3 % 2), 0.0f});
    vertices->at(vertexCount - 3) = {100, 100, 0};
    vertices->at(vertexCount - 2) = {110, 100, 0};
    vertices->at(vertexCount - 1) = {100, 110, 0};
    // These 900 indices name vertex 0 and enclose no area, so a hit is found only if the walk goes
    // on to the last triangle.
    for (int i = 0; i < 300; ++i)  // degenerate triangles first
      indices->insert(indices->end(), {0, 0, 0});
    for (uint32_t i = vertexCount - 3; i < vertexCount; ++i) indices->push_back(static_cast<uint16_t>(i));
  };
  std::vector<Vector3> vertices;
  std::vector<uint16_t> indices;
  float x, y, t;

  // 1024 is the largest count accepted. The ray starts 50 above the last triangle and meets it (1,
  // 1) from the corner, well within its sides of 10.
  makeMesh(1024, &vertices, &indices);
  EXPECT_TRUE(CGraphicCollisionObject::IntersectMesh(
      Matrix4Identity(), vertices.data(), sizeof(Vector3), 1024, indices.data(),
      static_cast<uint32_t>(indices.size()), {101, 101, 50}, {0, 0, -1}, &x, &y, &t));
  EXPECT_NEAR(t, 50.0f, 1e-4f);

  makeMesh(1025, &vertices, &indices);
  // Started before the call that logs. GetCapturedStderr below ends the capture, so the two have
  // to stay paired.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(CGraphicCollisionObject::IntersectMesh(
      Matrix4Identity(), vertices.data(), sizeof(Vector3), 1025, indices.data(),
      static_cast<uint32_t>(indices.size()), {101, 101, 50}, {0, 0, -1}, &x, &y, &t));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(
      log.find("The vertex count of mesh which is worked collision detection is too much : 1025 / 1024"),
      std::string::npos)
      << log;
}

TEST(CollisionObject, MeshUsesMatrixStrideAndIgnoresBadIndices) {
  // The stride passed is the size of this whole struct; stepping by sizeof(Vector3) would read
  // extra as coordinates.
  struct Vertex {
    Vector3 p;
    float extra[2];
  } vertices[3] = {{{0, 0, 0}, {}}, {{10, 0, 0}, {}}, {{0, 10, 0}, {}}};
  Matrix4 move = Matrix4Identity();
  // The triangle now covers x from 100 to 110, so the ray at x = 101 hits with this matrix and
  // misses without it.
  move.m[3][0] = 100.0f;
  const uint16_t indices[] = {0, 1, 2, 0};  // a partial last triangle is skipped
  float x, y, t;
  EXPECT_TRUE(CGraphicCollisionObject::IntersectMesh(move, vertices, sizeof(Vertex), 3, indices, 4,
                                                     {101, 1, 5}, {0, 0, -1}, &x, &y, &t));
  EXPECT_NEAR(x, 101.0f, 1e-4f);
  EXPECT_FALSE(CGraphicCollisionObject::IntersectMesh(Matrix4Identity(), vertices, sizeof(Vertex), 3, indices,
                                                      4, {101, 1, 5}, {0, 0, -1}, &x, &y, &t));
  // Index 9 lies past the three vertices. The ray at (1, 1) would hit the triangle 0, 1, 2, so the
  // miss comes from the bad index.
  const uint16_t outOfRange[] = {0, 1, 9};
  EXPECT_FALSE(CGraphicCollisionObject::IntersectMesh(Matrix4Identity(), vertices, sizeof(Vertex), 3,
                                                      outOfRange, 3, {1, 1, 5}, {0, 0, -1}, &x, &y, &t));
  EXPECT_TRUE(CGraphicCollisionObject::IntersectIndexedMesh(move, vertices, sizeof(Vertex), 3, {101, 1, 5},
                                                            {0, 0, -1}, &x, &y, &t));

  // A packed layout of 14 bytes (position and a 16-bit value) leaves most positions unaligned.
  constexpr uint32_t kPacked = 14;
  // The first byte is padding: the positions start at bytes 1, 15 and 29, so they have to be
  // copied out rather than read in place as a Vector3.
  uint8_t packed[1 + 3 * kPacked] = {};
  for (int i = 0; i < 3; ++i) std::memcpy(packed + 1 + i * kPacked, &vertices[i].p, sizeof(Vector3));
  EXPECT_TRUE(CGraphicCollisionObject::IntersectMesh(move, packed + 1, kPacked, 3, indices, 3, {101, 1, 5},
                                                     {0, 0, -1}, &x, &y, &t));
  EXPECT_NEAR(y, 1.0f, 1e-4f);
  EXPECT_TRUE(CGraphicCollisionObject::IntersectIndexedMesh(move, packed + 1, kPacked, 3, {101, 1, 5},
                                                            {0, 0, -1}, &x, &y, &t));
}

TEST(CollisionObject, CubeSphereAndCylinder) {
  float x, y, t;
  EXPECT_TRUE(CGraphicCollisionObject::IntersectCube(Matrix4Identity(), -5, -5, -5, 5, 5, 5, {0, 0, 100},
                                                     {0, 0, -1}, &x, &y, &t));
  EXPECT_FALSE(CGraphicCollisionObject::IntersectCube(Matrix4Identity(), -5, -5, -5, 5, 5, 5, {20, 0, 100},
                                                      {0, 0, -1}, &x, &y, &t));

  struct SphereCase {
    Vector3 origin, direction;
    bool hit;
  } spheres[] = {
      {{-100, 0, 0}, {1, 0, 0}, true},
      {{100, 0, 0}, {1, 0, 0}, true},  // behind the origin on the ray's line still counts
      {{-100, 20, 0}, {1, 0, 0}, false},
  };
  for (const auto& s : spheres)
    EXPECT_EQ(CGraphicCollisionObject::IntersectSphere({0, 0, 0}, 10, s.origin, s.direction), s.hit);

  // The cylinder has radius 10, height 100 and its base at z = 0. The slanting ray climbs as fast
  // as it moves along x, so from x = -100, z = -50 it meets the side at x = -10 at a height of 40.
  struct CylinderCase {
    Vector3 origin, direction;
    bool hit;
  } cylinders[] = {
      {{-100, 0, 50}, {1, 0, 0}, true},    // through the side
      {{-100, 0, 150}, {1, 0, 0}, false},  // above the top
      {{-100, 0, -1}, {1, 0, 0}, false},   // below the base
      {{-100, 0, -50}, {1, 0, 1}, true},   // slanting up through it
      {{0, 0, 500}, {0, 0, -1}, false},    // straight down the axis: no horizontal part
      {{-100, 30, 50}, {1, 0, 0}, false},  // passes beside it
  };
  for (const auto& c : cylinders)
    EXPECT_EQ(CGraphicCollisionObject::IntersectCylinder({0, 0, 0}, 10, 100, c.origin, c.direction), c.hit)
        << c.origin.x << "," << c.origin.y << "," << c.origin.z;
}

}  // namespace
