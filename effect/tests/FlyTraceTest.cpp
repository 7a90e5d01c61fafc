// Projectile tails: the points they keep and the ribbon segments they build (widths, colour, culling,
// order).
#include <gtest/gtest.h>

#include <cmath>

#include "effect/FlyTrace.h"
#include "effect/tests/EffectTestSupport.h"
#include "effect/tests/RecordingEffectRenderer.h"
#include "render/Camera.h"
#include "render/GraphicBase.h"

namespace {

float Distance(const SEffectVertex& v, const Vector3& p) {
  return std::sqrt(Vector3LengthSq(Vector3{v.x, v.y, v.z} - p));
}

CFlyingData::SAttachData Tail(float size, float length, bool rectangle, uint32_t color = 0x80FF2010u) {
  CFlyingData::SAttachData attach;
  attach.tail = true;
  attach.tailSize = size;
  attach.tailLength = length;
  attach.tailRectangle = rectangle;
  attach.tailColor = color;
  return attach;
}

struct FlyTraceTest : ::testing::Test {
  CTestEffectClock clock;
  CRecordingEffectRenderer renderer;
  CCameraManager cameras;
  CFlyTrace trace;

  FlyTraceTest() {
    cameras.SetCurrentCamera(CCameraManager::DEFAULT_CAMERA);
    CGraphicBase::SetEyeCamera(0, -500, 0, 0, 0, 0, 0, 0, 1);
  }

  // Points along +x, one every 100 ms.
  void Feed(int count, float spacing = 10.0f) {
    for (int i = 0; i < count; ++i) {
      if (i) clock.Advance(100);
      trace.AddPoint({spacing * i, 0, 0});
    }
  }
};

}  // namespace

TEST_F(FlyTraceTest, PointsOlderThanTheLengthAreDropped) {
  trace.Setup(Tail(10, 0.25f, false));
  Feed(5);
  // At 400 ms the points 0.4 and 0.3 s old are past the quarter second.
  ASSERT_EQ(trace.GetPoints().size(), 3u);
  EXPECT_FLOAT_EQ(trace.GetPoints().front().position.x, 40.0f);
  EXPECT_FLOAT_EQ(trace.GetPoints().back().position.x, 20.0f);

  CFlyTrace zero;
  zero.Setup(Tail(10, 0.0f, false));
  zero.AddPoint({0, 0, 0});
  zero.AddPoint({1, 0, 0});  // same millisecond: both stay, yet a tail of no length draws nothing
  zero.Render();
  clock.Advance(1);
  zero.AddPoint({2, 0, 0});
  EXPECT_EQ(zero.GetPoints().size(), 1u);
  zero.Render();
  CFlyTrace single;
  single.Setup(Tail(10, 1.0f, false));
  single.AddPoint({0, 0, 0});
  single.Render();
  EXPECT_TRUE(renderer.draws.empty());
}

TEST_F(FlyTraceTest, SegmentsCarryOneColourAndTaperWithAgeUnlessRectangular) {
  for (bool rectangle : {false, true}) {
    renderer.draws.clear();
    trace.Clear();
    trace.Setup(Tail(10, 1.0f, rectangle));
    Feed(3);
    clock.Advance(600);  // ages 0.6, 0.7, 0.8
    trace.Render();
    ASSERT_EQ(renderer.draws.size(), 2u);
    // Newest first: segments 20 -> 10 and 10 -> 0, whose points are 0.6, 0.7 and 0.8 s old.
    const float widths[3] = {4.0f, 3.0f, 2.0f};
    for (int i = 0; i < 2; ++i) {
      const SRecordedEffectDraw& draw = renderer.draws[i];
      ASSERT_EQ(draw.vertices.size(), 6u);
      EXPECT_EQ(draw.primitive, uint64_t{EFFECT_PRIMITIVE_TRIANGLE_STRIP});
      EXPECT_EQ(draw.texture, kInvalidEffectTexture);
      EXPECT_EQ(draw.colorOperation, 2);
      EXPECT_EQ(draw.blend, uint64_t{5} << 32 | 2);
      EXPECT_FLOAT_EQ(draw.world.m[0][0], 1.0f);
      for (const SEffectVertex& v : draw.vertices) EXPECT_EQ(v.color, 0x80FF2010u);
      const Vector3 newer = {10.0f * (2 - i), 0, 0};
      const Vector3 older = {10.0f * (1 - i), 0, 0};
      EXPECT_NEAR(Distance(draw.vertices[0], newer), rectangle ? 10.0f : widths[i], 1e-3f);
      EXPECT_NEAR(Distance(draw.vertices[5], older), rectangle ? 10.0f : widths[i + 1], 1e-3f);
      EXPECT_FLOAT_EQ(draw.vertices[0].u0, 0.0f);
      EXPECT_FLOAT_EQ(draw.vertices[3].v0, 1.0f);
      EXPECT_FLOAT_EQ(draw.vertices[4].u0, 1.0f);
    }
  }
}

TEST_F(FlyTraceTest, WidthsNeverTurnNegativeForPointsPastTheirAge) {
  trace.Setup(Tail(10, 0.3f, false));
  Feed(3);
  clock.Advance(250);  // ages 0.25, 0.35, 0.45 at drawing time
  trace.Render();
  ASSERT_EQ(renderer.draws.size(), 2u);
  for (const SRecordedEffectDraw& draw : renderer.draws) {
    for (const SEffectVertex& v : draw.vertices) {
      EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
    }
  }
  const SRecordedEffectDraw& old = renderer.draws[0].vertices[1].x > 15.0f ? renderer.draws[1] : renderer.draws[0];
  EXPECT_NEAR(Distance(old.vertices[5], {0, 0, 0}), 0.0f, 1e-4f);
}

TEST_F(FlyTraceTest, SegmentsOutsideTheViewAreSkippedAndTheRestDrawnNearestFirst) {
  trace.Setup(Tail(10, 10.0f, true));
  // Away from the eye along the view, then across.
  const Vector3 points[] = {{0, 0, 0}, {0, 100, 0}, {0, 200, 0}, {300, 200, 0}, {600, 200, 0}};
  for (const Vector3& p : points) {
    trace.AddPoint(p);
    clock.Advance(10);
  }
  // Newest first: 600 -> 300 is centred at x 450 and culled.
  renderer.cullBeyondX = 400.0f;
  trace.Render();
  ASSERT_EQ(renderer.draws.size(), 3u);
  // Depth along the view of each segment's newer point, the eye standing at y -500.
  const float depths[] = {600.0f, 700.0f, 700.0f};
  for (int i = 0; i < 3; ++i) {
    const SEffectVertex* v = renderer.draws[i].vertices.data();
    EXPECT_NEAR((v[1].y + v[2].y) / 2.0f + 500.0f, depths[i], 1e-3f);
  }
  EXPECT_NEAR((renderer.draws[1].vertices[1].x + renderer.draws[1].vertices[2].x) / 2.0f, 300.0f, 1e-3f);
}
