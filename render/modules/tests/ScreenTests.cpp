// Screen primitives and picking: projection round trips, the cursor ray against known geometry, and 3D
// primitives submitted through the scene module's debug lines.
#include <gtest/gtest.h>

#include <cmath>

#include "render/Camera.h"
#include "render/Screen.h"
#include "render/modules/tests/ModuleTestSupport.h"

namespace {

using module_test::RecordingTest;

// The whole fixture rests on one camera: the eye at (0, -10, 10) looks at the origin with z up,
// over an 800 by 600 viewport. The view direction is therefore (0, 0.707, -0.707) and the origin
// falls on pixel (400, 300); changing the setup invalidates the numbers in the tests.
class ScreenPicking : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CGraphicBase::SetupDeviceState(800, 600));
    CCameraManager::Instance().SetCurrentCamera(CCameraManager::DEFAULT_CAMERA);
    CGraphicBase::ClearCameraShake();
    CGraphicBase::SetPerspective(60.0f, 800.0f / 600.0f, 1.0f, 1000.0f);
    CGraphicBase::SetEyeCamera(0, -10, 10, 0, 0, 0, 0, 0, 1);
  }
};

TEST_F(ScreenPicking, ProjectAndUnprojectAreInverse) {
  // Seen along the view direction these points lie about 7.8 to 19.1 units from the eye, between
  // the planes at 1 and 1000, so their depths must fall strictly between 0 and 1.
  const float points[][3] = {{0, 0, 0}, {3, 2, 1}, {-4, 5, -2}, {1, -3, 6}};
  for (const auto& p : points) {
    float sx, sy, depth, x, y, z;
    CScreen::ProjectPosition(p[0], p[1], p[2], &sx, &sy, &depth);
    EXPECT_GT(depth, 0.0f);
    EXPECT_LT(depth, 1.0f);
    CScreen::UnprojectPosition(sx, sy, depth, &x, &y, &z);
    EXPECT_NEAR(x, p[0], 1e-2f);
    EXPECT_NEAR(y, p[1], 1e-2f);
    EXPECT_NEAR(z, p[2], 1e-2f);
    float sx2, sy2;
    CScreen::ProjectPositionXY(p[0], p[1], p[2], &sx2, &sy2);
    // Compared exactly, with no tolerance: the XY variant has to give the same floats as the full
    // projection.
    EXPECT_EQ(sx2, sx);
    EXPECT_EQ(sy2, sy);
  }
  float sx, sy, depth;
  CScreen::ProjectPosition(0, 0, 0, &sx, &sy, &depth);
  EXPECT_NEAR(sx, 400.0f, 0.01f);
  EXPECT_NEAR(sy, 300.0f, 0.01f);
}

TEST_F(ScreenPicking, CursorRayMeetsTheGroundUnderTheCursor) {
  CScreen::SetCursorPosition(400, 300, 800, 600);
  // The 99s are markers: outputs left unwritten would fail the checks on x and y.
  float x = 99, y = 99, z = 99;
  ASSERT_TRUE(CScreen::GetCursorPosition3d(&x, &y, &z));
  // The centre ray drops 10 units while moving 10 forward, so it meets z = 0 at the origin.
  EXPECT_NEAR(x, 0.0f, 1e-3f);
  EXPECT_NEAR(y, 0.0f, 1e-3f);
  const SRaySegment& pick = CScreen::GetPickRay();
  EXPECT_NEAR(std::sqrt(Vector3LengthSq(pick.direction)), 1.0f, 1e-5f);
  EXPECT_NEAR(std::sqrt(Vector3LengthSq(pick.end - pick.start)), 51200.0f, 1.0f);
  EXPECT_NEAR(pick.start.y, -10.0f, 1e-4f);
  // The pick ray runs into the scene towards the origin; the cursor ray points back at the eye.
  EXPECT_NEAR(pick.direction.y, std::sqrt(0.5f), 1e-4f);
  EXPECT_NEAR(pick.direction.z, -std::sqrt(0.5f), 1e-4f);
  float px, py, pz;
  // A positive distance therefore lands behind the camera, at a y below the eye's -10.
  CScreen::GetCursorRayPoint(1.0f, &px, &py, &pz);
  EXPECT_LT(py, -10.0f);

  // A cursor right of centre lands right of the origin on the ground, ahead of the camera.
  CScreen::SetCursorPosition(600, 300, 800, 600);
  ASSERT_TRUE(CScreen::GetCursorPosition3d(&x, &y, &z));
  EXPECT_GT(x, 0.5f);
  EXPECT_NEAR(y, 0.0f, 1e-3f);
  float sx, sy;
  CScreen::ProjectPositionXY(x, y, 0.0f, &sx, &sy);
  // Projecting the ground hit again must give back the cursor's pixel, within half a pixel.
  EXPECT_NEAR(sx, 600.0f, 0.5f);
  EXPECT_NEAR(sy, 300.0f, 0.5f);
}

TEST_F(ScreenPicking, ARayParallelToTheGroundMissesAndLeavesTheOutputs) {
  // Eye and target share height 5, so the centre ray has no z component and can't reach z = 0.
  CGraphicBase::SetEyeCamera(0, -10, 5, 0, 0, 5, 0, 0, 1);
  CScreen::SetCursorPosition(400, 300, 800, 600);
  float x = 7, y = 8, z = 9;
  EXPECT_FALSE(CScreen::GetCursorPosition3d(&x, &y, &z));
  EXPECT_EQ(x, 7);
  EXPECT_EQ(y, 8);
  EXPECT_EQ(z, 9);
}

class ScreenPrimitives : public RecordingTest {
 protected:
  // Returns pointers rather than copies, so the recorded frame must outlive their use.
  static std::vector<const bgfx::recording::Draw*> World(const bgfx::recording::Frame& frame) {
    return frame.drawsOf(3);
  }
};

TEST_F(ScreenPrimitives, ThreeDimensionalPrimitivesGoThroughTheDebugLines) {
  // Packed as alpha, red, green, blue: 0x80 is the alpha and 0xFF the red, which the vertex bytes
  // 12 to 15 hold in a different order.
  CScreen::SetColor(0x80FF0000);
  CScreen::Identity();
  CScreen::RenderLine3d(0, 0, 0, 1, 1, 1);  // outside a frame: nothing
  Begin();
  CScreen::RenderLine3d(0, 0, 0, 1, 1, 1);
  CScreen::RenderBox3d(0, 0, 0, 1, 1, 1);
  CScreen::RenderBar3d(0, 0, 0, 1, 1, 0);
  CScreen::RenderCircle3d(nullptr, 0, 0, 0, 2, 0);
  CScreen::RenderCube(0, 0, 0, 1, 1, 1);
  const auto world = World(End());
  struct Want {
    uint32_t vertices;
    // Five calls give seven draws, since the circle makes three strips. The box repeats its first
    // corner (4 + 1), the cube is 12 triangles of 3 vertices, and 0 is bgfx's default triangle
    // list.
    uint64_t primitive;
  } want[] = {{2, BGFX_STATE_PT_LINES},     {5, BGFX_STATE_PT_LINESTRIP}, {4, BGFX_STATE_PT_TRISTRIP},
              {25, BGFX_STATE_PT_LINESTRIP}, {25, BGFX_STATE_PT_LINESTRIP}, {25, BGFX_STATE_PT_LINESTRIP},
              {36, 0}};
  ASSERT_EQ(world.size(), std::size(want));
  for (size_t i = 0; i < world.size(); ++i) {
    EXPECT_EQ(world[i]->numVertices, want[i].vertices) << i;
    EXPECT_EQ(world[i]->state & BGFX_STATE_PT_MASK, want[i].primitive) << i;
    EXPECT_EQ(world[i]->state & BGFX_STATE_BLEND_MASK, BGFX_STATE_BLEND_ALPHA) << i;
    // The diffuse colour, stored R, G, B, A.
    EXPECT_EQ(world[i]->vertices[12], 0xFF);
    EXPECT_EQ(world[i]->vertices[13], 0x00);
    EXPECT_EQ(world[i]->vertices[15], 0x80);
  }
  // Each circle strip closes on itself.
  const auto& ring = world[3]->vertices;
  float first[3], last[3];
  std::memcpy(first, ring.data(), 12);
  // Vertex 24 is the last of 25, at 32 bytes a vertex; the position fills the first 12.
  std::memcpy(last, ring.data() + 24 * 32, 12);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(first[k], last[k], 1e-5f);
}

TEST_F(ScreenPrimitives, ClearsOnlyInsideAFrame) {
  CScreen::SetClearColor(0.0f, 1.0f, 0.0f, 1.0f);
  CScreen::SetClearDepth(1.0f);
  Begin();
  CScreen::Clear();
  CScreen::ClearDepthBuffer();
  // An empty submit makes bgfx process the view, and so its clear, although nothing is drawn
  // there.
  bgfx::touch(3);
  const auto& frame = End();
  const auto* sky = frame.findView(1);
  ASSERT_NE(sky, nullptr);
  EXPECT_EQ(sky->clearRgba, 0x00FF00FFu);
  const auto* world = frame.findView(3);
  ASSERT_NE(world, nullptr);
  EXPECT_EQ(world->clearFlags, BGFX_CLEAR_DEPTH);
}

}  // namespace
