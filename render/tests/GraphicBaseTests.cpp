/*
 * Checks the projections, world stack, colour packing, cameras, shake and device setup of
 * CGraphicBase. Its state is static and outlives a test, so the fixture sets up the device at 800
 * by 600, selects the default camera and clears the shake beforehand. Tests set a lens or a camera
 * and then read the resulting matrix, target or projected point back. Those on shaking hold the
 * program clock and move it by hand, so elapsed time is exact.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include "render/GraphicBase.h"
#include "render/Screen.h"
#include "tests/HeldProgramClock.h"

namespace {

constexpr float kGraphicBaseEps = 1e-3f;

using test_support::SHeldProgramClock;

class GraphicBaseTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CGraphicBase::SetupDeviceState(800, 600));
    CCameraManager::Instance().SetCurrentCamera(CCameraManager::DEFAULT_CAMERA);
    CGraphicBase::ClearCameraShake();
  }
};

struct PackCase {
  float r, g, b, a;
  uint32_t expected;
};

void PrintTo(const PackCase& c, std::ostream* os) {
  *os << "rgba (" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}

class PackColor : public testing::TestWithParam<PackCase> {};

TEST_P(PackColor, PacksClampedChannels) {
  const PackCase& c = GetParam();
  EXPECT_EQ(CGraphicBase::PackColorARGB(c.r, c.g, c.b, c.a), c.expected);
}

// The result is laid out as 0xAARRGGBB. Channels are cut, not rounded: 0.5 * 255 = 127.5 gives
// 127, or 7F. Values above 1 give FF, while negative ones and NaN give 00.
INSTANTIATE_TEST_SUITE_P(
    Colours, PackColor,
    testing::Values(PackCase{1, 0, 0, 1, 0xFFFF0000u}, PackCase{0.5f, 0.5f, 0.5f, 1, 0xFF7F7F7Fu},
                    PackCase{0, 0, 0, 0, 0x00000000u}, PackCase{0, 1, 0, 0.5f, 0x7F00FF00u},
                    // Out of range values saturate instead of spilling into the next channel.
                    PackCase{1.5f, 0, 0, 1.5f, 0xFFFF0000u}, PackCase{0, 0, 2.0f, -1.0f, 0x000000FFu},
                    PackCase{-0.5f, 0.0f, 0.0f, 1.0f, 0xFF000000u},
                    PackCase{NAN, 0.0f, 0.0f, 1.0f, 0xFF000000u}));

// Gives the point after the divide by w, so -1 and 1 are the edges of the view and depth runs from
// 0 to 1.
Vector3 Project(const Matrix4& projection, const Vector3& p) { return Vector3TransformCoord(p, projection); }

TEST_F(GraphicBaseTest, Projections) {
  // Screen coordinates run down from the top left corner, so (0, 0) lands on (-1, 1) and (800,
  // 600) on (1, -1).
  CGraphicBase::SetOrtho2d(800, 600, 1000);
  const Matrix4& p = CGraphicBase::GetProjectionMatrix();
  Vector3 a = Project(p, {0, 0, 0});
  Vector3 b = Project(p, {800, 600, 0});
  EXPECT_NEAR(a.x, -1.0f, kGraphicBaseEps);
  EXPECT_NEAR(a.y, 1.0f, kGraphicBaseEps);
  EXPECT_NEAR(b.x, 1.0f, kGraphicBaseEps);
  EXPECT_NEAR(b.y, -1.0f, kGraphicBaseEps);

  // Perspective: right-handed, depth 0 at the near plane and 1 at the far plane.
  CGraphicBase::SetPerspective(60.0f, 4.0f / 3.0f, 10.0f, 1000.0f);
  EXPECT_EQ(CGraphicBase::GetFieldOfView(), 60.0f);
  const Matrix4& q = CGraphicBase::GetProjectionMatrix();
  EXPECT_NEAR(Project(q, {0, 0, -10}).z, 0.0f, kGraphicBaseEps);
  EXPECT_NEAR(Project(q, {0, 0, -1000}).z, 1.0f, kGraphicBaseEps);
  // A point on the upper edge of the field of view lands on y = 1.
  const float edge = std::tan(30.0f * 3.14159265f / 180.0f) * 100.0f;
  // The lens angle covers the whole height, so half of it, 30 degrees, gives tan(30) * 100 = 57.7
  // at a distance of 100. The width is 4/3 of that, 77.0.
  EXPECT_NEAR(Project(q, {0, edge, -100}).y, 1.0f, kGraphicBaseEps);
  EXPECT_NEAR(Project(q, {edge * 4.0f / 3.0f, 0, -100}).x, 1.0f, kGraphicBaseEps);

  // Width and height are full sizes, so the edges lie at 100 and 50. The view looks along -z, with
  // near at 1 and far at 101.
  CGraphicBase::SetOrtho3d(200, 100, 1, 101);
  const Matrix4& o = CGraphicBase::GetProjectionMatrix();
  Vector3 c = Project(o, {100, 50, -1});
  EXPECT_NEAR(c.x, 1.0f, kGraphicBaseEps);
  EXPECT_NEAR(c.y, 1.0f, kGraphicBaseEps);
  EXPECT_NEAR(c.z, 0.0f, kGraphicBaseEps);
  EXPECT_NEAR(Project(o, {0, 0, -101}).z, 1.0f, kGraphicBaseEps);
}

TEST_F(GraphicBaseTest, WorldStack) {
  CGraphicBase::PopMatrix();  // empty stack: no change
  EXPECT_EQ(CGraphicBase::GetWorldMatrix().m[0][0], 1.0f);
  EXPECT_EQ(CGraphicBase::GetWorldMatrix().m[3][0], 0.0f);

  CGraphicBase::Translate(10, 0, 0);
  CGraphicBase::PushMatrix();
  CGraphicBase::Rotate(90, 0, 0, 1);
  // Right-multiplied: the translation happens first, then the rotation about z.
  Vector3 p = Vector3TransformCoord({1, 0, 0}, CGraphicBase::GetWorldMatrix());
  // (1, 0, 0) first moves to (11, 0, 0) and then turns to (0, 11, 0).
  EXPECT_NEAR(p.x, 0.0f, kGraphicBaseEps);
  EXPECT_NEAR(p.y, 11.0f, kGraphicBaseEps);
  CGraphicBase::PopMatrix();
  p = Vector3TransformCoord({1, 0, 0}, CGraphicBase::GetWorldMatrix());
  EXPECT_NEAR(p.x, 11.0f, kGraphicBaseEps);
  EXPECT_EQ(CGraphicBase::GetWorldStackDepth(), 0u);

  // Local products apply before the existing transform.
  CGraphicBase::RotateLocal(90, 0, 0, 1);
  // Now the turn comes first: (1, 0, 0) turns to (0, 1, 0) and then moves to (10, 1, 0).
  p = Vector3TransformCoord({1, 0, 0}, CGraphicBase::GetWorldMatrix());
  EXPECT_NEAR(p.x, 10.0f, kGraphicBaseEps);
  EXPECT_NEAR(p.y, 1.0f, kGraphicBaseEps);

  CGraphicBase::SetWorldMatrix(Matrix4Identity());
  CGraphicBase::Scale(2, 3, 4);
  p = Vector3TransformCoord({1, 1, 1}, CGraphicBase::GetWorldMatrix());
  EXPECT_NEAR(p.z, 4.0f, kGraphicBaseEps);
}

TEST_F(GraphicBaseTest, DeviceSetupRefusesBadSizes) {
  int32_t w = -1, h = -1;
  CGraphicBase::GetScreenSize(&w, &h);
  EXPECT_EQ(w, 800);
  EXPECT_EQ(h, 600);
  EXPECT_EQ(CGraphicBase::GetViewport().width, 800u);
  EXPECT_FALSE(CGraphicBase::SetupDeviceState(0, 600));
  EXPECT_FALSE(CGraphicBase::SetupDeviceState(70000, 600));
  // A refused size does not keep the old one: the width reads 0, not 800 or 70000.
  CGraphicBase::GetScreenSize(&w, &h);
  EXPECT_EQ(w, 0);
}

TEST_F(GraphicBaseTest, ViewMatrixFollowsTheCurrentCamera) {
  CGraphicBase::SetEyeCamera(100, -500, 300, 100, 0, 0, 0, 0, 1);
  // The inverse view matrix holds the eye position in row 3. It is a computed result and gets a
  // tolerance, while GetEyePosition must return the given number exactly.
  const Matrix4& inv = CGraphicBase::GetInverseViewMatrix();
  EXPECT_NEAR(inv.m[3][0], 100.0f, 0.05f);
  EXPECT_NEAR(inv.m[3][1], -500.0f, 0.05f);
  EXPECT_NEAR(inv.m[3][2], 300.0f, 0.05f);
  float x, y, z;
  CGraphicBase::GetEyePosition(&x, &y, &z);
  EXPECT_EQ(y, -500.0f);
  CGraphicBase::GetTargetPosition(&x, &y, &z);
  EXPECT_EQ(x, 100.0f);
}

// Names are projected through a product of the view and projection matrices kept from one call to the
// next: a moved camera or another lens must show in the next projection.
TEST_F(GraphicBaseTest, ProjectedPositionsFollowTheCameraAndTheLens) {
  const Vector3 point{120.0f, 40.0f, 80.0f};
  const auto expected = [&] {
    const SViewport viewport{0.0f, 0.0f, 800.0f, 600.0f, 0.0f, 1.0f};
    return Vector3Project(point, viewport, CGraphicBase::GetProjectionMatrix(), CGraphicBase::GetViewMatrix(),
                          CGraphicBase::GetIdentityMatrix());
  };
  const auto check = [&](const char* step) {
    float x = 0, y = 0, z = 0;
    CScreen::ProjectPosition(point.x, point.y, point.z, &x, &y, &z);
    const Vector3 want = expected();
    EXPECT_EQ(x, want.x) << step;
    EXPECT_EQ(y, want.y) << step;
    EXPECT_EQ(z, want.z) << step;
  };
  CGraphicBase::SetViewport(0, 0, 800, 600, 0.0f, 1.0f);
  CGraphicBase::SetPerspective(30.0f, 4.0f / 3.0f, 10.0f, 5000.0f);
  CGraphicBase::SetEyeCamera(0, -1000, 500, 0, 0, 0, 0, 0, 1);
  check("first camera");
  // Asks again with nothing changed, which is when the kept product can serve. The steps after it
  // change the view alone and then the projection alone, so a missed update of either one shows.
  check("the same camera again");
  CGraphicBase::SetEyeCamera(300, -800, 200, 0, 0, 0, 0, 0, 1);
  check("moved camera");
  CGraphicBase::SetPerspective(60.0f, 4.0f / 3.0f, 10.0f, 5000.0f);
  check("wider lens");
}

TEST_F(GraphicBaseTest, PositionCameraClampsPitch) {
  struct Case {
    float pitch;
    float expected;
  } cases[] = {{95, 80}, {-100, -80}, {30, 30}};
  // Pitch is held within -80 to 80, so 95 becomes 80. The target and the distance are checked too,
  // as the clamp must not move them.
  for (const Case& c : cases) {
    CGraphicBase::SetPositionCamera(50, 60, 70, 1000, c.pitch, 0);
    CCamera* camera = CCameraManager::Instance().GetCurrentCamera();
    EXPECT_NEAR(camera->GetPitch(), c.expected, 0.01f) << c.pitch;
    EXPECT_NEAR(camera->GetTarget().x, 50.0f, kGraphicBaseEps);
    EXPECT_NEAR(camera->GetTarget().z, 70.0f, kGraphicBaseEps);
    EXPECT_NEAR(camera->GetDistance(), 1000.0f, 0.05f);
  }
}

TEST_F(GraphicBaseTest, CameraShakeOffsetsTheTargetByAtMostTheAmplitude) {
  SHeldProgramClock clock;
  CCamera* camera = CCameraManager::Instance().GetCurrentCamera();
  CGraphicBase::SetCameraShake(10.0f, 50);
  bool moved = false;
  // The clock stands still, so the twenty calls fall inside the shake. A single call may happen to
  // give no offset, which is why moved gathers over the whole loop.
  for (int i = 0; i < 20; ++i) {
    CGraphicBase::SetPositionCamera(100, 200, 300, 1000, 0, 0);
    const Vector3& t = camera->GetTarget();
    for (float offset : {t.x - 100, t.y - 200, t.z - 300}) {
      EXPECT_GE(offset, 0.0f);
      EXPECT_LE(offset, 4.9f + 1e-3f);
      moved = moved || offset != 0.0f;
    }
  }
  EXPECT_TRUE(moved);
  // The ten seconds over, the camera stands where it is put.
  clock.nowMs += 10000;
  // The clock stands exactly 10000 ms after the start: a shake is over once its full length has
  // passed, not a millisecond later.
  CGraphicBase::SetPositionCamera(100, 200, 300, 1000, 0, 0);
  EXPECT_EQ(camera->GetTarget().x, 100.0f);
  EXPECT_EQ(camera->GetTarget().y, 200.0f);
  CGraphicBase::SetCameraShake(10.0f, 50);
  CGraphicBase::ClearCameraShake();
  CGraphicBase::SetPositionCamera(100, 200, 300, 1000, 0, 0);
  EXPECT_EQ(camera->GetTarget().x, 100.0f);
  CGraphicBase::SetCameraShake(10.0f, 0);  // no amplitude: no shake
  CGraphicBase::SetPositionCamera(100, 200, 300, 1000, 0, 0);
  EXPECT_EQ(camera->GetTarget().y, 200.0f);

  // Durations from motion data outside the clock's range: none, or as long as the clock counts.
  struct Case {
    float seconds;
    bool shakes;
  } durations[] = {{-1.0f, false}, {-1e30f, false}, {NAN, false}, {0.0f, false}, {1e30f, true}};
  // Converting NaN or 1e30 straight to an integer is undefined in C++, so these rows need the
  // seconds checked before they become clock time.
  for (const Case& c : durations) {
    CGraphicBase::SetCameraShake(c.seconds, 50);
    bool moved = false;
    for (int i = 0; i < 20; ++i) {
      CGraphicBase::SetPositionCamera(100, 200, 300, 1000, 0, 0);
      const Vector3& t = camera->GetTarget();
      moved = moved || t.x != 100.0f || t.y != 200.0f || t.z != 300.0f;
    }
    EXPECT_EQ(moved, c.shakes) << c.seconds;
  }
  CGraphicBase::ClearCameraShake();
}

// The program clock's milliseconds go round after 49.7 days: a shake runs its time across that, and one
// that ended before it stays ended after it.
TEST_F(GraphicBaseTest, CameraShakeRunsItsTimeAcrossTheClocksWrap) {
  SHeldProgramClock clock;
  CCamera* camera = CCameraManager::Instance().GetCurrentCamera();
  const auto shakes = [camera] {
    bool moved = false;
    for (int i = 0; i < 20; ++i) {
      CGraphicBase::SetPositionCamera(100, 200, 300, 1000, 0, 0);
      const Vector3& t = camera->GetTarget();
      moved = moved || t.x != 100.0f || t.y != 200.0f || t.z != 300.0f;
    }
    return moved;
  };
  // setAt and lookAt are readings of the 32-bit clock, where 0u - 1000u is 1000 ms before the
  // wrap. Looking at 4000 is 1000 + 4000 = 5000 ms in; 9001 is 10001 ms in, just past the ten
  // seconds. 0x80000010 is beyond the range of a signed 32-bit number.
  struct SCase {
    const char* name;
    uint32_t setAt;
    float seconds;
    uint32_t lookAt;
    bool shakes;
  } cases[] = {
      {"ten seconds set a second before the wrap, five seconds in", 0u - 1000u, 10.0f, 4000u, true},
      {"ten seconds set a second before the wrap, once over", 0u - 1000u, 10.0f, 9001u, false},
      {"half a second set a second before the wrap, after the wrap", 0u - 1000u, 0.5f, 1000u, false},
      {"a long one set past 24.8 days, a day in", 0x80000010u, 1e30f, 0x80000010u + 86400000u, true},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Moves the clock by the difference from the current reading. The unsigned subtraction wraps,
    // so it works even when setAt is a smaller number than the time now.
    clock.nowMs += uint32_t(c.setAt - XJTimer_GetMSec());
    CGraphicBase::SetCameraShake(c.seconds, 50);
    clock.nowMs += uint32_t(c.lookAt - c.setAt);
    EXPECT_EQ(shakes(), c.shakes);
    CGraphicBase::ClearCameraShake();
  }
}

TEST_F(GraphicBaseTest, AroundCameraAimsAtTheTargetHeight) {
  // The last argument is the height aimed at: it comes back as the target's z, with x at 0.
  CGraphicBase::SetAroundCamera(800, 20, 0, 150);
  CCamera* camera = CCameraManager::Instance().GetCurrentCamera();
  EXPECT_NEAR(camera->GetTarget().x, 0.0f, kGraphicBaseEps);
  EXPECT_NEAR(camera->GetTarget().z, 150.0f, kGraphicBaseEps);
  EXPECT_GT(camera->GetEye().z, 0.0f);
}

TEST_F(GraphicBaseTest, ViewScaleMatrixAndBillboard) {
  CGraphicBase::SetEyeCamera(0, -500, 0, 0, 0, 0, 0, 0, 1);
  Matrix4 m;
  CGraphicBase::BuildViewScaleMatrix(2.0f, &m);
  const Matrix4& v = CGraphicBase::GetViewMatrix();
  // The x column of the view is scaled by 2 and the y column by -2, and the same two numbers stand
  // in row 3. The z diagonal is a plain 1, whatever the scale.
  EXPECT_EQ(m.m[0][0], 2.0f * v.m[0][0]);
  EXPECT_EQ(m.m[2][1], -2.0f * v.m[2][1]);
  EXPECT_EQ(m.m[2][2], 1.0f);
  EXPECT_EQ(m.m[3][0], 2.0f);
  EXPECT_EQ(m.m[3][1], -2.0f);
  // The billboard matrix takes only the upper-left 2x2 of the inverse view.
  const Matrix4& bb = CGraphicBase::GetBillboardMatrix();
  const Matrix4& inv = CGraphicBase::GetInverseViewMatrix();
  EXPECT_EQ(bb.m[0][0], inv.m[0][0]);
  EXPECT_EQ(bb.m[1][1], inv.m[1][1]);
  EXPECT_EQ(bb.m[2][2], 1.0f);
}

}  // namespace
