/*
 * Places cameras with SetViewParams, turns, moves, zooms or drags them, and compares the derived
 * heading, pitch, distance, axes and probe segments with values worked out by hand. The world has
 * z up, and angles are in degrees. Drags follow the order BeginDrag, Drag, EndDrag and are checked
 * through the pending rotation and pitch. The maximum distance is shared by all cameras and the
 * camera manager is a single instance, so what one test leaves there is seen by later tests in the
 * same process.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include "render/Camera.h"

namespace {

// Results that pass through rotations or matrices at distances of hundreds of units use a looser
// 0.05 instead, since float rounding grows with the size of the values.
constexpr float kEps = 1e-3f;

void ExpectVector(const Vector3& v, float x, float y, float z, float eps = kEps) {
  EXPECT_NEAR(v.x, x, eps);
  EXPECT_NEAR(v.y, y, eps);
  EXPECT_NEAR(v.z, z, eps);
}

// An eye at (0, -100, 100) looking at the origin has pitch 45 and distance sqrt(20000) = 141.421.
// Pitch is positive when looking down.
struct ViewCase {
  Vector3 eye;
  Vector3 target;
  float rotation;
  float pitch;
  float distance;
};

// Parameter names of the cases, shown in test names.
void PrintTo(const ViewCase& c, std::ostream* os) {
  *os << "eye (" << c.eye.x << ", " << c.eye.y << ", " << c.eye.z << ")";
}

class CameraViewParams : public testing::TestWithParam<ViewCase> {};

// Heading 0 looks along +y and grows clockwise seen from above, so an eye to the west looking
// along +x reads 90, and one to the east reads -90. Looking along -y must read 180, not -180.
TEST_P(CameraViewParams, DerivesHeadingPitchAndDistance) {
  const ViewCase& c = GetParam();
  CCamera camera;
  camera.SetViewParams(c.eye, c.target, {0.0f, 0.0f, 1.0f});
  EXPECT_NEAR(camera.GetRotation(), c.rotation, 0.05f);  // acos is coarse next to 1 in floats
  EXPECT_NEAR(camera.GetPitch(), c.pitch, kEps);
  EXPECT_NEAR(camera.GetDistance(), c.distance, kEps);
  // Rounding can push a cosine slightly past 1, where acos returns NaN.
  EXPECT_FALSE(std::isnan(camera.GetRotation()));
}

INSTANTIATE_TEST_SUITE_P(Views, CameraViewParams,
                         testing::Values(ViewCase{{0, -1000, 0}, {0, 0, 0}, 0.0f, 0.0f, 1000.0f},
                                         ViewCase{{-1000, 0, 0}, {0, 0, 0}, 90.0f, 0.0f, 1000.0f},
                                         ViewCase{{1000, 0, 0}, {0, 0, 0}, -90.0f, 0.0f, 1000.0f},
                                         ViewCase{{0, 1000, 0}, {0, 0, 0}, 180.0f, 0.0f, 1000.0f},
                                         // Looking down at 45 degrees from the south.
                                         ViewCase{{0, -100, 100}, {0, 0, 0}, 0.0f, 45.0f, 141.421f},
                                         // Looking up.
                                         ViewCase{{0, -100, -100}, {0, 0, 0}, 0.0f, -45.0f, 141.421f}));

TEST(Camera, ViewStraightDownReadsHeading90) {
  CCamera camera;
  // The up vector must not be parallel to the view, or their cross product would be zero; looking
  // straight down therefore needs y as up. The view has no horizontal part here, and the reported
  // heading of 90 equals acos(0).
  camera.SetViewParams({0, 0, 500}, {0, 0, 0}, {0, 1, 0});
  ExpectVector(camera.GetView(), 0, 0, -1);
  EXPECT_NEAR(camera.GetRotation(), 90.0f, kEps);
  EXPECT_NEAR(camera.GetPitch(), 90.0f, kEps);
}

TEST(Camera, AxesMatricesAndProbes) {
  CCamera camera;
  camera.SetViewParams({0, -1000, 0}, {0, 0, 0}, {0, 0, 1});
  // With the view along +y and z up, cross is up x view = (-1, 0, 0), the viewer's left.
  ExpectVector(camera.GetCross(), -1, 0, 0);
  ExpectVector(camera.GetUp(), 0, 0, 1);

  // The inverse view matrix places the camera: row 3 is the eye.
  const Matrix4& inv = camera.GetInverseViewMatrix();
  ExpectVector({inv.m[3][0], inv.m[3][1], inv.m[3][2]}, 0, -1000, 0, 0.05f);
  const Matrix4& bb = camera.GetBillboardMatrix();
  // The billboard matrix carries rotation only; a translation here would shift whatever is turned
  // to face the camera.
  EXPECT_EQ(bb.m[3][0], 0.0f);
  EXPECT_EQ(bb.m[3][1], 0.0f);
  EXPECT_EQ(bb.m[3][2], 0.0f);
  EXPECT_EQ(bb.m[3][3], 1.0f);
  // The target is straight ahead: it ends up on the negative z axis in view space.
  const Vector3 inView = Vector3TransformCoord({0, 0, 0}, camera.GetViewMatrix());
  ExpectVector(inView, 0, 0, -1000, 0.05f);

  // Probes: 0 from the eye straight down 2L, 6 from the target back to the eye, 8 from the target to a point
  // above the eye by M.
  const SRaySegment& down = camera.GetProbeSegment(0);
  // The drop from z 0 to -100 is 2L, so L is 50 here.
  ExpectVector(down.start, 0, -1000, 0);
  ExpectVector(down.end, 0, -1000, -100);
  EXPECT_NEAR(down.length, 100.0f, kEps);
  const SRaySegment& back = camera.GetProbeSegment(6);
  ExpectVector(back.start, 0, 0, 0);
  ExpectVector(back.end, 0, -1000, 0, 0.05f);
  const SRaySegment& high = camera.GetProbeSegment(8);
  ExpectVector(high.end, 0, -1000, 50, 0.05f);
  EXPECT_NEAR(high.length, std::sqrt(1000.0f * 1000.0f + 50.0f * 50.0f), 0.05f);
  // Probe 4 ends 150 units from the eye along cross, hence the negative x.
  const SRaySegment& left = camera.GetProbeSegment(4);
  ExpectVector(left.end, -150, -1000, 0, 0.05f);
}

struct PitchCase {
  float startPitchDelta;
  float delta;
  float expected;
};

void PrintTo(const PitchCase& c, std::ostream* os) {
  *os << "pitch " << c.startPitchDelta << " by " << c.delta;
}

class CameraPitchClamp : public testing::TestWithParam<PitchCase> {};

// The first delta starts from pitch 0 and the second adds to the result: 70 + 30 would be 100 and
// stops at 80, while 70 + 5 stays at 75. A single step of 95 is cut as well. The eye circles the
// target, so the distance remains 500.
TEST_P(CameraPitchClamp, StaysWithin80Degrees) {
  const PitchCase& c = GetParam();
  CCamera camera;
  camera.SetViewParams({0, -500, 0}, {0, 0, 0}, {0, 0, 1});
  camera.PitchAroundTarget(c.startPitchDelta);
  camera.PitchAroundTarget(c.delta);
  EXPECT_NEAR(camera.GetPitch(), c.expected, 0.01f);
  EXPECT_NEAR(camera.GetDistance(), 500.0f, 0.05f);
}

INSTANTIATE_TEST_SUITE_P(Pitches, CameraPitchClamp,
                         testing::Values(PitchCase{70, 30, 80}, PitchCase{70, 5, 75},
                                         PitchCase{-70, -30, -80}, PitchCase{0, 95, 80},
                                         PitchCase{0, -100, -80}));

TEST(Camera, PositivePitchRaisesTheEyeAndRotationTurnsClockwise) {
  CCamera camera;
  camera.SetViewParams({0, -500, 0}, {0, 0, 0}, {0, 0, 1});
  camera.PitchAroundTarget(30);
  EXPECT_GT(camera.GetEye().z, 0.0f);
  // Placing the camera again removes the 30 degrees of pitch, so the turn starts at eye level.
  camera.SetViewParams({0, -500, 0}, {0, 0, 0}, {0, 0, 1});
  camera.RotateAroundTarget(90);
  // Seen from above, turning the heading clockwise by 90 puts the eye west of the target, looking east.
  ExpectVector(camera.GetEye(), -500, 0, 0, 0.05f);
  // The stored heading runs ahead by the turn until the next update derives it from the view again.
  EXPECT_NEAR(camera.GetRotation(), 180.0f, kEps);
  // A move by zero leaves the eye in place but runs the update that derives the heading from the
  // view.
  camera.MoveVertical(0.0f);
  EXPECT_NEAR(camera.GetRotation(), 90.0f, kEps);
}

struct ZoomCase {
  float distance;
  float factor;
  float expected;
};

void PrintTo(const ZoomCase& c, std::ostream* os) {
  *os << "distance " << c.distance << " times " << c.factor;
}

class CameraZoom : public testing::TestWithParam<ZoomCase> {};

// The factor multiplies the distance, and the result is held between 200 and the shared maximum,
// 2500 here: 300 * 0.5 = 150 becomes 200, and 300 * 20 = 6000 becomes 2500. SetViewParams does not
// apply this range, so a camera can start at 100. Only the eye moves.
TEST_P(CameraZoom, ClampsToTheDistanceRange) {
  const ZoomCase& c = GetParam();
  CCamera camera;
  camera.SetViewParams({0, -c.distance, 0}, {0, 0, 0}, {0, 0, 1});
  camera.Zoom(c.factor);
  EXPECT_NEAR(camera.GetDistance(), c.expected, 0.01f);
  ExpectVector(camera.GetTarget(), 0, 0, 0);
}

INSTANTIATE_TEST_SUITE_P(Zooms, CameraZoom,
                         testing::Values(ZoomCase{300, 0.5f, 200}, ZoomCase{300, 20.0f, 2500},
                                         ZoomCase{300, 2.0f, 600}, ZoomCase{300, 1.0f, 300},
                                         ZoomCase{100, 0.5f, 200}));

// The setting itself is held between 200 and 3500. The last call must leave 2500 behind, because
// the zoom case that expects 2500 reads the same shared value.
TEST(Camera, MaxDistanceSetting) {
  CCamera::SetCameraMaxDistance(5000);
  EXPECT_EQ(CCamera::GetCameraMaxDistance(), 3500.0f);
  CCamera::SetCameraMaxDistance(100);
  EXPECT_EQ(CCamera::GetCameraMaxDistance(), 200.0f);
  CCamera::SetCameraMaxDistance(2500);
  EXPECT_EQ(CCamera::GetCameraMaxDistance(), 2500.0f);
}

struct DragCase {
  int dx;
  int dy;
  bool counts;
};

void PrintTo(const DragCase& c, std::ostream* os) { *os << "drag (" << c.dx << ", " << c.dy << ")"; }

class CameraDrag : public testing::TestWithParam<DragCase> {};

TEST_P(CameraDrag, EndDragReportsDragsOfAtLeastOneUnit) {
  const DragCase& c = GetParam();
  CCamera camera;
  int32_t back[2] = {0, 0};
  camera.BeginDrag(100, 100);
  // Drag writes the point where the drag began into back, not the point just passed in.
  EXPECT_TRUE(camera.Drag(100 + c.dx, 100 + c.dy, back));
  EXPECT_EQ(back[0], 100);
  EXPECT_EQ(back[1], 100);
  EXPECT_NEAR(camera.GetPendingRotation(), c.dx * 0.3f, 1e-5f);
  EXPECT_NEAR(camera.GetPendingPitch(), c.dy * 0.3f, 1e-5f);
  EXPECT_EQ(camera.EndDrag(), c.counts);
  EXPECT_FALSE(camera.IsDragging());
}

INSTANTIATE_TEST_SUITE_P(Drags, CameraDrag,
                         testing::Values(DragCase{3, 0, false}, DragCase{4, 0, true}, DragCase{0, -4, true},
                                         DragCase{2, 2, false}, DragCase{3, 3, true}));

TEST(Camera, ViewStatesLimitTheDrag) {
  // Each drag goes from 50 to 40 on both axes, which is -10 * 0.3 = -3 when unrestricted. State 1
  // drops this negative pitch and state 3 this negative rotation; state 2 lets both through and is
  // tested with a positive turn below.
  struct Case {
    int state;
    float rotation;
    float pitch;
  } cases[] = {{0, -3.0f, -3.0f}, {1, -3.0f, 0.0f}, {2, -3.0f, -3.0f}, {3, 0.0f, -3.0f}};
  for (const Case& c : cases) {
    CCamera camera;
    camera.SetViewState(c.state);
    int32_t back[2];
    camera.BeginDrag(50, 50);
    camera.Drag(40, 40, back);
    EXPECT_NEAR(camera.GetPendingRotation(), c.rotation, 1e-5f) << c.state;
    EXPECT_NEAR(camera.GetPendingPitch(), c.pitch, 1e-5f) << c.state;
  }
  CCamera camera;
  camera.SetViewState(2);
  camera.BeginDrag(0, 0);
  int32_t back[2];
  camera.Drag(10, 0, back);
  EXPECT_EQ(camera.GetPendingRotation(), 0.0f) << "state 2 allows only turning one way";
  // If the repeated call stored the current state as the previous one, the result would be 2
  // instead of 0.
  camera.SetViewState(2);
  EXPECT_EQ(camera.GetPreviousViewState(), 0) << "setting the same state keeps the previous one";
}

TEST(Camera, DragWithoutBeginOnlyRecordsTheStart) {
  CCamera camera;
  int32_t back[2] = {0, 0};
  // With no drag active the call returns false and hands back the very point it was given.
  EXPECT_FALSE(camera.Drag(7, 9, back));
  EXPECT_EQ(back[0], 7);
  EXPECT_EQ(back[1], 9);
}

TEST(Camera, LockedCameraIgnoresMovesAndInput) {
  CCamera camera;
  camera.SetViewParams({0, -500, 0}, {0, 0, 0}, {0, 0, 1});
  camera.SetCameraSpeed(2.0f);
  camera.Lock();
  camera.SetViewParams({0, -900, 0}, {0, 0, 0}, {0, 0, 1});
  camera.Move({10, 0, 0});
  camera.Zoom(0.5f);
  camera.PitchAroundTarget(20);
  camera.SetWheelDelta(5);
  camera.BeginDrag(1, 1);
  EXPECT_FALSE(camera.IsDragging());
  EXPECT_FALSE(camera.EndDrag());
  // The eye is still where it was before Lock, so neither the new placement nor the moves were
  // kept for later.
  ExpectVector(camera.GetEye(), 0, -500, 0);
  EXPECT_EQ(camera.GetPendingZoom(), 0.0f);
  camera.Unlock();
  camera.SetWheelDelta(5);
  // With speed 2 a wheel delta of 5 leaves 3.0 pending; the delta sent while locked was dropped,
  // not added.
  EXPECT_NEAR(camera.GetPendingZoom(), 5 * 0.6f, 1e-5f);
}

TEST(Camera, RotateAroundPointTurnsEverythingEvenWhenLocked) {
  CCamera camera;
  camera.SetViewParams({100, -500, 0}, {100, 0, 0}, {0, 0, 1});
  camera.Lock();
  // The angles are pitch first, then heading. The eye's offset from the pivot turns from (0, -500)
  // to (-500, 0), which puts it at x = 100 - 500 = -400. The target is the pivot and stays.
  camera.RotateAroundPoint({100, 0, 0}, 0, 90);
  ExpectVector(camera.GetEye(), -400, 0, 0, 0.05f);
  ExpectVector(camera.GetTarget(), 100, 0, 0, 0.05f);
  // No pitch limit here: 100 degrees up takes the eye over the top.
  camera.Unlock();
  camera.SetViewParams({0, -500, 0}, {0, 0, 0}, {0, 0, 1});
  // The eye ends near y = 87, z = 492, past the vertical; PitchAroundTarget would have stopped at
  // 80 degrees.
  camera.RotateAroundPoint({0, 0, 0}, 100, 0);
  EXPECT_GT(camera.GetEye().y, 0.0f);
  EXPECT_GT(camera.GetEye().z, 0.0f);
}

TEST(Camera, MovesAlongTheGroundAndSideways) {
  CCamera camera;
  camera.SetViewParams({0, -100, 100}, {0, 0, 0}, {0, 0, 1});
  // The horizontal part is scaled to full length first: the eye moves 10 along y, not the 7.07
  // that the 45 degree slope alone would give. Eye and target shift together, so the view
  // direction is kept.
  camera.MoveFront(10);  // only the horizontal part of the view counts
  ExpectVector(camera.GetEye(), 0, -90, 100);
  ExpectVector(camera.GetTarget(), 0, 10, 0);
  camera.MoveLateral(10);  // cross points to the viewer's left
  ExpectVector(camera.GetTarget(), -10, 10, 0);
  camera.MoveVertical(5);
  ExpectVector(camera.GetTarget(), -10, 10, 5);
}

class CameraManagerTest : public testing::Test {
 protected:
  void SetUp() override {
    manager = &CCameraManager::Instance();
    // The manager outlives each test, so the current camera has to be set again here.
    manager->SetCurrentCamera(CCameraManager::DEFAULT_CAMERA);
  }
  CCameraManager* manager = nullptr;
};

TEST_F(CameraManagerTest, StartsWithCameraOneCurrent) {
  EXPECT_EQ(manager->GetCurrentCameraNumber(), 1);
  EXPECT_TRUE(manager->IsCurrentCamera(1));
  EXPECT_FALSE(manager->IsCurrentCamera(2));
}

TEST_F(CameraManagerTest, UnknownNumberKeepsTheCurrentCamera) {
  // Going to 2 and back makes 2 the previous camera, which the failed switch to 7 must not
  // overwrite.
  manager->SetCurrentCamera(2);
  manager->SetCurrentCamera(1);
  CCamera* one = manager->GetCurrentCamera();
  manager->SetCurrentCamera(7);
  EXPECT_EQ(manager->GetCurrentCamera(), one);
  EXPECT_EQ(manager->GetCurrentCameraNumber(), 1);
  EXPECT_FALSE(manager->IsCurrentCamera(7));
  EXPECT_FALSE(manager->IsCurrentCamera(8)) << "an unknown number never counts as current";
  manager->RestorePreviousCamera();
  EXPECT_EQ(manager->GetCurrentCameraNumber(), 2) << "the previous camera was not lost";
  manager->SetCurrentCamera(1);
}

TEST_F(CameraManagerTest, AddRemoveAndCollisionSwitch) {
  manager->AddCamera(CCameraManager::EVENT_CAMERA);
  manager->SetCurrentCamera(CCameraManager::EVENT_CAMERA);
  EXPECT_EQ(manager->GetCurrentCameraNumber(), 101);
  manager->SetCameraCollision(false);
  EXPECT_FALSE(manager->GetCameraCollision());
  EXPECT_TRUE(manager->RemoveCamera(CCameraManager::EVENT_CAMERA));
  EXPECT_FALSE(manager->RemoveCamera(CCameraManager::EVENT_CAMERA));
  // Callers must expect a null camera after removing the current one, until SetCurrentCamera picks
  // another.
  EXPECT_EQ(manager->GetCurrentCamera(), nullptr) << "a removed camera is not left current";
  EXPECT_EQ(manager->GetCurrentCameraNumber(), 0);
  manager->SetCurrentCamera(1);
  // Collision was switched off while camera 101 was current, and camera 1 still has it on, so the
  // setting does not carry over to other cameras.
  EXPECT_TRUE(manager->GetCameraCollision());
}

}  // namespace
