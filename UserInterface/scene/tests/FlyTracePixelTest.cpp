// A projectile's tail drawn on the OpenGL back end through the scene targets: an additive ribbon between
// its points, nothing above or below it.
#include <gtest/gtest.h>

#include <algorithm>

#include "UserInterface/scene/SceneTargets.h"
#include "effect/FlyTrace.h"
#include "effect/tests/EffectTestSupport.h"
#include "render/Camera.h"
#include "render/GraphicBase.h"
#include "render/modules/TerrainModule.h"
#include "render/modules/tests/ModuleTestSupport.h"

namespace {

using module_test::Rgba;

class FlyTracePixels : public module_test::PixelTest {
 protected:
  void SetUp() override {
    module_test::PixelTest::SetUp();
    // A skip in the base SetUp returns from that function only, so without this check the device
    // setup would still run.
    if (IsSkipped()) return;
    ASSERT_TRUE(CGraphicBase::SetupDeviceState(kSize, kSize));
    cameras.SetCurrentCamera(CCameraManager::DEFAULT_CAMERA);
    CGraphicBase::SetPerspective(40.0f, 1.0f, 1.0f, 1000.0f);
    CGraphicBase::SetEyeCamera(0, -30, 0, 0, 0, 0, 0, 0, 1);
  }

  void BeginWorld() {
    Begin();
    quorvan::bgfx_terrain::SetFog(CGraphicBase::GetViewMatrix(), CGraphicBase::GetProjectionMatrix(), 0xFF000000, 0,
                                  0, 0);
  }

  static Rgba AtWorld(const std::vector<uint8_t>& pixels, const Vector3& p) {
    const Matrix4 m = Matrix4Multiply(CGraphicBase::GetViewMatrix(), CGraphicBase::GetProjectionMatrix());
    float clip[4];
    for (int c = 0; c < 4; ++c) clip[c] = p.x * m.m[0][c] + p.y * m.m[1][c] + p.z * m.m[2][c] + m.m[3][c];
    // The clamp matters for points off the picture: 30 units from the camera, a 40 degree view
    // reaches 30 * tan(20°), about 10.9, to either side, so a point at x = 11 is read at the edge
    // column.
    const int x = std::clamp(int((clip[0] / clip[3] + 1) * 0.5f * kSize), 0, kSize - 1);
    const int y = std::clamp(int((1 - clip[1] / clip[3]) * 0.5f * kSize), 0, kSize - 1);
    return At(pixels, x, y);
  }

  CTestEffectClock clock;
  CCameraManager cameras;
  // Without a sound manager just the effect renderer and the tree target are installed, which is
  // enough for the trace to draw.
  CSceneTargets targets{nullptr};
};

}  // namespace

TEST_F(FlyTracePixels, TailAddsItsColourAlongTheRibbonOnly) {
  CFlyingData::SAttachData tail;
  tail.tail = true;
  tail.tailSize = 1.5f;
  tail.tailLength = 10.0f;
  tail.tailRectangle = true;
  // Opaque alpha with red 0xC0, which is 192, and no green or blue: hence the 192 added to red
  // below while the other channels stay put.
  tail.tailColor = 0xFFC00000u;
  CFlyTrace trace;
  trace.Setup(tail);
  trace.AddPoint({8, 0, 0});
  clock.Advance(10);
  trace.AddPoint({-8, 0, 0});

  // An empty frame under the same camera gives the values the ribbon is measured against.
  BeginWorld();
  const auto background = End();
  BeginWorld();
  trace.Render();
  const auto pixels = End();

  for (float x : {-5.0f, 0.0f, 5.0f}) {
    const Rgba before = AtWorld(background, {x, 0, 0});
    const Rgba got = AtWorld(pixels, {x, 0, 0});
    // Source alpha over one: the red adds to what was there.
    EXPECT_NEAR(got.r, std::min(255, before.r + 192), 3) << x;
    EXPECT_NEAR(got.g, before.g, 2) << x;
    EXPECT_NEAR(got.b, before.b, 2) << x;
  }
  // Heights of 3 and -3 lie clear of a tail of size 1.5, and x = 11 lies past the end point at 8.
  for (const Vector3& p : {Vector3{0, 0, 3}, Vector3{0, 0, -3}, Vector3{11, 0, 0}}) {
    EXPECT_NEAR(AtWorld(pixels, p).r, AtWorld(background, p).r, 2) << p.x << ", " << p.z;
  }
}
