// Weapon traces: binding to a weapon part, sampling hilt and tip with the actor's place and turn, the
// de-duplication of still weapons, ageing, the strip fitted through the samples, and the draws (recorded and
// on the GL back end).
#include <gtest/gtest.h>

#include <cmath>

#include "effect/WeaponTrace.h"
#include "effect/tests/EffectTestSupport.h"
#include "effect/tests/RecordingEffectRenderer.h"
#include "render/modules/SceneModule.h"
#include "render/modules/tests/ModuleTestSupport.h"
#include "render/tests/ImageFiles.h"

namespace {

// A weapon part whose bone 0 the test moves: its translation is the hilt, its third row the blade axis.
class CFakeWeapon : public IWeaponTraceSource {
 public:
  void UpdateTraceSource() override { ++updates; }
  bool GetModelBoundBox(int32_t part, Vector3* minimum, Vector3* maximum) const override {
    if (part != 1 || !hasPart) return false;
    *minimum = boxMin;
    *maximum = boxMax;
    return true;
  }
  bool GetBoneMatrix(int32_t part, int32_t bone, Matrix4* matrix) const override {
    if (part != 1 || bone != 0 || !hasPart) return false;
    *matrix = Matrix4Identity();
    matrix->m[3][0] = hilt.x;
    matrix->m[3][1] = hilt.y;
    matrix->m[3][2] = hilt.z;
    return true;
  }
  bool GetBoneTransform(int32_t part, int32_t, const float** matrix) const override {
    if (part != 1 || !hasPart) return false;
    *matrix = &transform.m[0][0];
    return true;
  }

  bool hasPart = true;
  int updates = 0;
  Vector3 hilt;
  Vector3 boxMin{-2, 0, 0}, boxMax{2, 0, 100};
  Matrix4 transform = Matrix4Identity();  // third row (0, 0, 1): the blade points up
};

class WeaponTraces : public testing::Test {
 protected:
  void SetUp() override {
    trace = CWeaponTrace::New();
    trace->Clear();  // a pooled trace keeps the time of its last clear, on another test's clock
    ASSERT_TRUE(trace->SetWeaponInstance(&weapon, 1));
    trace->SetPosition(0, 0, 1);
    trace->TurnOn();
  }
  void TearDown() override { CWeaponTrace::Delete(trace); }

  // One update 10 ms later with the hilt at x.
  void Step(float x, float scale = 1.0f, uint32_t msec = 10) {
    clock.Advance(msec);
    weapon.hilt.x = x;
    trace->Update(scale);
  }

  CTestEffectClock clock;
  CRecordingEffectRenderer renderer;
  CFakeWeapon weapon;
  CWeaponTrace* trace = nullptr;
};

}  // namespace

TEST_F(WeaponTraces, BindingTakesTheBladeLengthFromThePartsBox) {
  EXPECT_EQ(weapon.updates, 1) << "the object and its pose are brought up to date first";
  EXPECT_NEAR(trace->GetBladeLength(), std::sqrt(10004.0f), 1e-3f);
  CFakeWeapon missing;
  missing.hasPart = false;
  CWeaponTrace* other = CWeaponTrace::New();
  EXPECT_FALSE(other->SetWeaponInstance(&missing, 1));
  EXPECT_FALSE(other->SetWeaponInstance(&weapon, 2));
  CWeaponTrace::Delete(other);
}

TEST_F(WeaponTraces, SamplesHiltAndTipWithTheActorsPlaceTurnAndScale) {
  weapon.hilt = {10, 0, 0};
  trace->SetPosition(100, 200, 5);
  trace->SetRotation(90.0f);
  weapon.transform.m[2][0] = 1.0f;  // blade axis (1, 0, 1)
  clock.Advance(10);
  trace->Update(1.5f);
  ASSERT_EQ(trace->GetHiltPoints().size(), 1u);
  const Vector3 hilt = trace->GetHiltPoints().front().position;
  const Vector3 tip = trace->GetTipPoints().front().position;
  // Turned 90 degrees: x goes to y.
  EXPECT_NEAR(hilt.x, 100.0f, 1e-3f);
  EXPECT_NEAR(hilt.y, 210.0f, 1e-3f);
  EXPECT_NEAR(hilt.z, 5.0f, 1e-3f);
  const float blade = 1.5f * trace->GetBladeLength();
  EXPECT_NEAR(tip.x, 100.0f, 1e-2f);
  EXPECT_NEAR(tip.y, 210.0f + blade, 1e-2f);
  EXPECT_NEAR(tip.z, 5.0f + blade, 1e-2f);
}

TEST_F(WeaponTraces, StillWeaponsLowPositionsAndOffTracesAddNothing) {
  Step(0.0f);
  Step(0.3f);  // hilt and tip both within half a unit
  EXPECT_EQ(trace->GetHiltPoints().size(), 1u);
  Step(1.0f);
  EXPECT_EQ(trace->GetHiltPoints().size(), 2u);
  trace->SetPosition(0, 0, 0.00005f);
  Step(5.0f);
  EXPECT_EQ(trace->GetHiltPoints().size(), 2u) << "below the ground limit";
  trace->SetPosition(0, 0, 1);
  trace->TurnOff();
  Step(9.0f);
  EXPECT_EQ(trace->GetHiltPoints().size(), 2u);
  Step(9.0f, 1.0f, 0);
  EXPECT_FLOAT_EQ(trace->GetHiltPoints().front().age, 0.02f) << "no time, no update";
}

TEST_F(WeaponTraces, PointsAgeOutKeepingTheNewestPastTheLifetime) {
  for (int i = 0; i < 5; ++i) Step(static_cast<float>(i), 1.0f, 25);
  trace->TurnOff();
  // Ages 0.1 .. 0 in steps of 0.025: 0.125 s later they are 0.225 .. 0.125; the point at 0.2 is the first
  // past the lifetime and stays, the one behind it goes.
  for (int i = 0; i < 5; ++i) Step(0.0f, 1.0f, 25);
  ASSERT_EQ(trace->GetHiltPoints().size(), 4u) << "one past the lifetime bounds the curve";
  EXPECT_GT(trace->GetHiltPoints().back().age, 0.18f);
  EXPECT_EQ(trace->GetTipPoints().size(), 4u);
  trace->Render();
  EXPECT_EQ(renderer.draws.size(), 1u) << "an off trace still draws what it has";
  for (int i = 0; i < 30; ++i) Step(0.0f);
  EXPECT_EQ(trace->GetHiltPoints().size(), 1u);
  renderer.draws.clear();
  trace->Render();
  EXPECT_TRUE(renderer.draws.empty()) << "a single point draws nothing";
}

TEST_F(WeaponTraces, FullTrailHasSixtyOneSamplesPerCurveThroughThePoints) {
  for (int i = 0; i < 26; ++i) Step(static_cast<float>(i));
  ASSERT_TRUE(trace->BuildStrip());
  const auto& strip = trace->GetStrip();
  ASSERT_EQ(strip.size(), 122u);
  // Tip then hilt at every sample; the first pair is the newest point itself.
  EXPECT_NEAR(strip[1].x, 25.0f, 1e-3f);
  EXPECT_NEAR(strip[0].z, 1.0f + trace->GetBladeLength(), 1e-2f);
  EXPECT_FLOAT_EQ(strip[1].v0, 1.0f);
  EXPECT_FLOAT_EQ(strip[0].v0, 0.0f);
  // The weapon moved one unit every 10 ms: the fitted curve is that line.
  for (size_t i = 0; i < strip.size(); i += 2) {
    const float tau = 0.003f * static_cast<float>(i / 2);
    EXPECT_NEAR(strip[i + 1].x, 25.0f - tau * 100.0f, 0.05f) << "sample " << i / 2;
    EXPECT_NEAR(strip[i].u0, tau / 0.18f, 1e-4f);
  }
  // Colours: hilts transparent, tips fading from (0.4 - 0.1) x 255 towards the end.
  EXPECT_EQ(strip[1].color, 0x004DCCFFu);
  EXPECT_EQ(strip[0].color, 77u << 24 | 0x4DCCFF);
  EXPECT_EQ(strip[120].color >> 24, 0u);
}

TEST_F(WeaponTraces, VeryYoungPointsDrawNothing) {
  Step(0.0f);
  Step(1.0f, 1.0f, 2);
  EXPECT_EQ(trace->GetHiltPoints().size(), 2u);
  EXPECT_FALSE(trace->BuildStrip()) << "a span of 2 ms is below the curve step";
  trace->Render();
  EXPECT_TRUE(renderer.draws.empty());
}

TEST_F(WeaponTraces, DrawsAStripWithAlphaOrWithATexture) {
  for (int i = 0; i < 6; ++i) Step(static_cast<float>(i));
  trace->Render();
  ASSERT_EQ(renderer.draws.size(), 1u);
  const SRecordedEffectDraw& alpha = renderer.draws[0];
  EXPECT_EQ(alpha.primitive, EFFECT_PRIMITIVE_TRIANGLE_STRIP);
  EXPECT_EQ(alpha.colorOperation, 2);
  EXPECT_EQ(alpha.texture, kInvalidEffectTexture);
  EXPECT_EQ(alpha.blend, uint64_t{5} << 32 | 6);

  render_test::CImageFiles files;
  files.Add("trail_a.png", render_test::EncodeImage("png", 2, 2, {}, 0xFF0000FF));
  trace->SetTexture("trail_a.png");
  trace->UseTexture();
  trace->Render();
  ASSERT_EQ(renderer.draws.size(), 2u);
  const SRecordedEffectDraw& textured = renderer.draws[1];
  EXPECT_EQ(textured.colorOperation, 3);
  EXPECT_EQ(textured.texture, 'a');
  for (const SEffectVertex& v : textured.vertices) EXPECT_EQ(v.color, 0xFFFFFFFFu);
  trace->UseAlpha();
  trace->Render();
  EXPECT_EQ(renderer.draws[2].colorOperation, 2);
  trace->Clear();
  EXPECT_TRUE(trace->GetHiltPoints().empty());
}

// ---- On the GL back end ----

namespace {

// Sends effect geometry to the scene module, as the game's scene renderer does.
class CSceneEffectRenderer : public IEffectRenderer {
 public:
  CSceneEffectRenderer() { SetEffectRenderer(this); }
  ~CSceneEffectRenderer() override { SetEffectRenderer(nullptr); }
  uint64_t ConvertBlendState(uint32_t source, uint32_t destination) override {
    return quorvan::bgfx_scene::ConvertBlendState(source, destination);
  }
  void DrawEffect(const SEffectVertex* vertices, uint32_t count, const Matrix4& world, uint16_t texture,
                  uint8_t colorOperation, uint64_t blend, uint64_t primitive) override {
    quorvan::bgfx_scene::DrawEffectVertices(vertices, count, world, bgfx::TextureHandle{texture}, colorOperation,
                                            blend, primitive == EFFECT_PRIMITIVE_TRIANGLE_STRIP ? 1 : 0);
  }
};

class WeaponTracePixels : public module_test::PixelTest {};

}  // namespace

TEST_F(WeaponTracePixels, BandBetweenHiltAndTipFadesFromTheTip) {
  CTestEffectClock clock;
  CSceneEffectRenderer renderer;
  CFakeWeapon weapon;
  // In hundredths of clip space: the blade stands 80 high from y = -40; the weapon sweeps from x = 60 to
  // x = -60 in steps of 10, well apart for the half-unit de-duplication.
  weapon.boxMin = {0, 0, 0};
  weapon.boxMax = {0, 80, 0};
  weapon.transform.m[2][0] = 0;
  weapon.transform.m[2][1] = 1;
  weapon.transform.m[2][2] = 0;
  CWeaponTrace* trace = CWeaponTrace::New();
  trace->Clear();
  ASSERT_TRUE(trace->SetWeaponInstance(&weapon, 1));
  trace->SetPosition(0, -40, 0.5f);
  trace->TurnOn();
  for (int i = 0; i <= 12; ++i) {
    clock.Advance(10);
    weapon.hilt.x = 60.0f - 10.0f * static_cast<float>(i);
    trace->Update(1.0f);
  }
  ASSERT_EQ(trace->GetHiltPoints().size(), 13u);
  Begin();
  Matrix4 projection = Matrix4Identity();
  projection.m[0][0] = projection.m[1][1] = 0.01f;
  quorvan::bgfx_scene::SetViewTransform(3, Matrix4Identity(), projection);
  trace->Render();
  const auto pixels = End();
  CWeaponTrace::Delete(trace);
  // Near the newest tip (x = -0.6, y = 0.4: pixel (12, 19)) the band is light blue at about 0.3 alpha; at the
  // hilt end (y = -0.4) it is transparent; outside the band the clear colour stays.
  const module_test::Rgba tip = At(pixels, 14, 20);
  EXPECT_GT(tip.b, tip.g);
  EXPECT_GT(tip.g, tip.r);
  EXPECT_NEAR(tip.b, 0.3f * 255 * 0.9f, 25);
  const module_test::Rgba hilt = At(pixels, 14, 44);
  EXPECT_LT(hilt.b, 15);
  const module_test::Rgba outside = At(pixels, 60, 4);
  EXPECT_LT(outside.b, 15);
}
