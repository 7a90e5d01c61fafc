// The camera's step of every frame over the map: pending motion eased out, zoom limits, the target height
// and the eye kept above the ground.
#include <gtest/gtest.h>

#include <cmath>

#include "render/Camera.h"
#include "world/CameraCollision.h"
#include "world/tests/MapFixture.h"

namespace {

using world_test::CMapFixture;

// A camera looking at the target from the south-east at the given distance and height above it.
void Place(CCamera& camera, const Vector3& target, float distance, float rise) {
  const float flat = std::sqrt(std::max(0.0f, distance * distance - rise * rise));
  camera.SetViewParams({target.x + flat * 0.6f, target.y - flat * 0.8f, target.z + rise}, target, {0, 0, 1});
}

TEST(CameraStep, PendingMotionEasesOut) {
  CMapManager noMap;  // no map object: the ground is never in reach
  CCamera camera;
  camera.SetCollision(false);
  Place(camera, {1000, -1000, 0}, 1000.0f, 400.0f);
  camera.SetPendingRotation(8.0f);
  camera.SetPendingZoom(3.0f);
  camera.SetPendingPitch(0.6f);
  struct Step {
    float rotation, zoom, pitch;
  };
  const Step steps[] = {{4.0f, 1.5f, 0.0f}, {2.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
  // The eye's bearing around the target, in degrees.
  const auto bearing = [&camera] {
    const Vector3 d = camera.GetEye() - camera.GetTarget();
    return std::atan2(d.y, d.x) * 57.29578f;
  };
  float heading = bearing();
  for (const Step& s : steps) {
    const float pendingRotation = camera.GetPendingRotation();
    UpdateCollision(camera, noMap);
    EXPECT_FLOAT_EQ(camera.GetPendingRotation(), s.rotation);
    EXPECT_FLOAT_EQ(camera.GetPendingZoom(), s.zoom);
    EXPECT_FLOAT_EQ(camera.GetPendingPitch(), s.pitch);
    // The whole request of this frame was turned.
    EXPECT_NEAR(std::fabs(std::remainder(bearing() - heading, 360.0f)), pendingRotation, 0.01f);
    heading = bearing();
  }
  EXPECT_NEAR(camera.GetDistance(), 1000.0f - 3.0f - 1.5f, 0.01f);
}

TEST(CameraStep, ZoomLimitsAndTargetHeight) {
  CMapManager noMap;
  struct Case {
    float distance, pendingZoom;
    float afterDistance, targetHeight;
  };
  const Case cases[] = {
      {2500.0f, 0.0f, 2500.0f, 100.0f},  // farthest
      {200.0f, 0.0f, 200.0f, 150.0f},    // nearest
      {1350.0f, 0.0f, 1350.0f, 125.0f},
      {300.0f, 500.0f, 200.0f, 150.0f},     // a zoom past the nearest stops there
      {2400.0f, -900.0f, 2500.0f, 100.0f},  // and past the farthest
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.distance << " zoom " << c.pendingZoom);
    CCamera camera;
    camera.SetCollision(false);
    Place(camera, {0, 0, 0}, c.distance, c.distance * 0.3f);
    camera.SetPendingZoom(c.pendingZoom);
    UpdateCollision(camera, noMap);
    EXPECT_NEAR(camera.GetDistance(), c.afterDistance, 0.05f);
    EXPECT_NEAR(camera.GetTargetHeight(), c.targetHeight, 0.01f);
  }
  // With both limits the same the camera counts as nearest.
  CCamera::SetCameraMaxDistance(100.0f);
  CCamera camera;
  Place(camera, {0, 0, 0}, 200.0f, 50.0f);
  UpdateCollision(camera, noMap);
  EXPECT_FLOAT_EQ(camera.GetTargetHeight(), 150.0f);
  CCamera::SetCameraMaxDistance(2500.0f);
  EXPECT_EQ(camera.GetViewState(), 0);
}

TEST(CameraStep, EyeKeptAboveTheGround) {
  CMapFixture fixture;
  fixture.Write();
  ASSERT_TRUE(fixture.Load(30000.0f, 30000.0f));
  const float ground = fixture.manager->GetTerrainHeight(30000.0f, 30000.0f);
  const Vector3 target{30000.0f, -30000.0f, ground + 100.0f};

  struct Case {
    const char* what;
    bool collision;
    float rise;  // of the eye above the target
    bool above;  // the eye ends above the ground
    int viewState;
  };
  const Case cases[] = {
      {"eye under the ground, switch on", true, -300.0f, true, 1},
      {"eye under the ground, switch off", false, -300.0f, false, 0},
      {"eye high above, switch on", true, 600.0f, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CCamera camera;
    camera.SetCollision(c.collision);
    Place(camera, target, 1000.0f, c.rise);
    UpdateCollision(camera, *fixture.manager);
    const float height = fixture.manager->GetTerrainHeight(camera.GetEye().x, -camera.GetEye().y);
    EXPECT_EQ(camera.GetEye().z > height, c.above) << camera.GetEye().z << " over " << height;
    EXPECT_EQ(camera.GetViewState(), c.viewState);
  }
}

}  // namespace
