// A projectile tail drawn through the scene module on the GL back end.
#include <gtest/gtest.h>

#include <algorithm>

#include "effect/EffectRenderer.h"
#include "effect/FlyTrace.h"
#include "effect/tests/EffectTestSupport.h"
#include "render/Camera.h"
#include "render/GraphicBase.h"
#include "render/modules/SceneModule.h"
#include "render/modules/tests/ModuleTestSupport.h"

namespace {

CFlyingData::SAttachData RectangleTail(float size, uint32_t color) {
  CFlyingData::SAttachData attach;
  attach.tail = true;
  attach.tailSize = size;
  attach.tailLength = 10.0f;
  attach.tailRectangle = true;
  attach.tailColor = color;
  return attach;
}

}  // namespace

namespace {

// Sends tail geometry straight to the scene module's effect drawing.
class CSceneEffectRenderer : public IEffectRenderer {
 public:
  CSceneEffectRenderer() { SetEffectRenderer(this); }
  ~CSceneEffectRenderer() override { SetEffectRenderer(nullptr); }
  uint64_t ConvertBlendState(uint32_t source, uint32_t destination) override {
    return quorvan::bgfx_scene::ConvertBlendState(source, destination);
  }
  void DrawEffect(const SEffectVertex* vertices, uint32_t count, const Matrix4& world, uint16_t, uint8_t mode,
                  uint64_t blend, uint64_t primitive) override {
    quorvan::bgfx_scene::DrawEffectVertices(vertices, count, world, BGFX_INVALID_HANDLE, mode, blend,
                                            primitive == EFFECT_PRIMITIVE_TRIANGLE_STRIP ? 1 : 0);
  }
  int ClassifySphere(const Vector3&, float) override { return 0; }
};

class FlyTracePixels : public module_test::PixelTest {};

}  // namespace

TEST_F(FlyTracePixels, TailIsDrawnAdditivelyAcrossTheScreen) {
  CTestEffectClock clock;
  CCameraManager cameras;
  CSceneEffectRenderer renderer;
  cameras.SetCurrentCamera(CCameraManager::DEFAULT_CAMERA);
  // Clip space is world space here: the eye looks along +z at a ribbon across the middle.
  CGraphicBase::SetEyeCamera(0, 0, -10, 0, 0, 0.5f, 0, 1, 0);
  CFlyTrace trace;
  trace.Setup(RectangleTail(0.25f, 0xFFC00000u));
  trace.AddPoint({0.75f, 0, 0.5f});
  clock.Advance(10);
  trace.AddPoint({-0.75f, 0, 0.5f});

  Begin();
  quorvan::bgfx_scene::SetViewTransform(3, Matrix4Identity(), Matrix4Identity());
  const auto background = End();
  Begin();
  quorvan::bgfx_scene::SetViewTransform(3, Matrix4Identity(), Matrix4Identity());
  trace.Render();
  const auto pixels = End();

  const module_test::Rgba clear = At(background, 32, 32);
  for (int x : {12, 32, 52}) {
    // Source alpha over one: the red adds to what was there.
    ExpectNear(At(pixels, x, 32), std::min(1.0f, clear.r / 255.0f + 0.7529f), clear.g / 255.0f, clear.b / 255.0f, 3,
               "on the ribbon");
  }
  for (int y : {4, 60}) {
    const module_test::Rgba off = At(pixels, 32, y);
    EXPECT_EQ(off.r, clear.r) << "above and below the ribbon";
  }
}
