// Wind settings, static lighting, billboard corners and the self-shadow projection.
#include <gtest/gtest.h>

#include <cmath>

#include "tree/IndexedGeometry.h"
#include "tree/Lighting.h"
#include "tree/SelfShadow.h"
#include "tree/TreeKitState.h"
#include "tree/Wind.h"

namespace {

TEST(Wind, DefaultRecordGivesTheDefaultRocking) {
  CWindInfo info;
  EXPECT_FLOAT_EQ(info.m_fLowerBendLimit, -22.5f);
  EXPECT_FLOAT_EQ(info.m_fUpperBendLimit, 22.5f);
  EXPECT_FLOAT_EQ(info.m_fOscillationSpeed, 1.0f);
  CWindSettings wind;
  // The limits -22.5 and 22.5 lead to a swing of 22.5, and the oscillation speed is taken over as
  // the rocking speed.
  wind.SetFromWindInfo(info);
  EXPECT_FLOAT_EQ(wind.m_fRockAmplitude, 22.5f);
  EXPECT_FLOAT_EQ(wind.m_fRockSpeed, 1.0f);
}

TEST(Wind, StrengthChangeKeepsTheRockingContinuous) {
  ResetTreeKit();
  // A time other than zero matters here: at time 0 a change of speed would not move the wave, and
  // a missing phase correction would go unnoticed.
  TreeKit().m_fWindTime = 10.0f;
  CWindSettings wind;
  wind.SetFromWindInfo(CWindInfo());
  // Time x speed + phase is the place in the wave. When the speed changes, the phase has to absorb
  // the difference so that this sum stays the same and the leaves do not jump.
  const float before = 10.0f * wind.m_fRockSpeed + wind.m_fPhase;
  const float angle = wind.Rock(0.3f);
  wind.SetWindStrength(0.5f, wind.m_fStrength, wind.m_fPhase);
  EXPECT_NEAR(10.0f * wind.m_fRockSpeed + wind.m_fPhase, before, 1e-5f);
  // The swing doubles, around the same point of the wave.
  EXPECT_NEAR(wind.Rock(0.3f), 2.0f * angle, 1e-4f);
  ResetTreeKit();
}

TEST(Wind, FixedTiltWithoutRocking) {
  CWindSettings wind;
  wind.m_bLeafRocking = false;
  wind.m_fBendFactor = 2.0f;
  EXPECT_NEAR(wind.Rock(0.0f), 0.0f, 1e-7f);
  // Without rocking the tilt depends only on the argument: 0 at 0 and 0.15 x 2.0 = 0.3 at a
  // quarter turn, as 0.3 x sin(x) gives at these two points.
  EXPECT_NEAR(wind.Rock(1.5707963f), 0.15f * 2.0f, 1e-6f);
}

// The light table is shared state, so it is reset before and after each test; a light left enabled
// would add to the colours of the next one.
class Lighting : public ::testing::Test {
 protected:
  void SetUp() override { ResetLightTable(); }
  void TearDown() override { ResetLightTable(); }
  // A table entry holds sixteen floats: direction or position at 0 to 2, diffuse at 3 to 5,
  // ambient at 6 to 8. Number 12 is 0 for a directional light and 1 for a positional one, followed
  // by the constant, linear and quadratic attenuation.
  static void Directional(int index, float x, float y, float z, float diffuse, float ambient) {
    float light[16] = {x, y, z, diffuse, diffuse, diffuse, ambient, ambient, ambient, 1, 1, 1, 0, 1, 0, 0};
    SetLightTableEntry(index, light);
    SetLightEnabled(index, true);
  }
};

TEST_F(Lighting, VertexColours) {
  CLightingInfo info;
  const CVec up(0, 0, 1);
  // No light is enabled yet, so the colour is black while alpha is still 1.
  CVec black = ComputeVertexColour(info, MATERIAL_BRANCH, CVec(0, 0, 0), up);
  EXPECT_EQ(black[0], 0.0f);
  EXPECT_EQ(black[3], 1.0f);

  Directional(0, 0, 0, 1, 1.0f, 0.5f);
  const CVec lit = ComputeVertexColour(info, MATERIAL_BRANCH, CVec(0, 0, 0), up);
  // The light points along the normal, so diffuse gives the full 0.8; the light's ambient of 0.5
  // adds 0.1.
  EXPECT_NEAR(lit[1], 0.8f + 0.1f, 1e-6f);

  CLightingInfo emissive;
  for (int c = 0; c < 3; ++c) {
    emissive.m_sBranchMaterial.m_afValues[c] = 0.0f;
    emissive.m_sBranchMaterial.m_afValues[3 + c] = 0.0f;
    emissive.m_sBranchMaterial.m_afValues[9 + c] = 0.1f;
  }
  // Light 0 is still enabled, so two lights are active. With diffuse and ambient at zero only the
  // emission is left, and it counts once per light: 2 x 0.1 = 0.2.
  Directional(3, 1, 0, 0, 1.0f, 0.5f);
  EXPECT_NEAR(ComputeVertexColour(emissive, MATERIAL_BRANCH, CVec(0, 0, 0), up)[2], 0.2f, 1e-6f);
}

TEST_F(Lighting, PositionalLightIsAttenuatedByTheFastDistance) {
  CLightingInfo info;
  float light[16] = {0, 0, 4, 1, 1, 1, 0, 0, 0, 1, 1, 1, 1, 0, 1, 0};
  SetLightTableEntry(1, light);
  SetLightEnabled(1, true);
  // Distance 4 (exact under the fast root): attenuation 1 / 4; diffuse 0.8 along the normal.
  EXPECT_NEAR(ComputeVertexColour(info, MATERIAL_BRANCH, CVec(0, 0, 0), CVec(0, 0, 1))[0], 0.2f, 1e-6f);
}

TEST_F(Lighting, LeafStaticLightingFollowsTheStyle) {
  Directional(0, 0, 0, 1, 1.0f, 0.5f);
  CBillboardLeaf leaf;
  leaf.m_uColour = 0xFF808080u;
  leaf.m_uShade = 255;
  leaf.m_afNormal[2] = 1.0f;
  leaf.m_afPosition[2] = 5.0f;
  // The level holds a pointer to the local leaf, so the lighting writes its result into
  // leaf.m_uColour directly.
  std::vector<LeafList> levels{{&leaf}};
  CLightingInfo info;
  info.m_nLeafMethod = 1;
  info.m_nStaticStyle = 0;
  // Style 0 must leave the colour alone, which also means that the style 1 call below starts from
  // the same 0x80 channels.
  ComputeLeafStaticLighting(info, CVec(0, 0, 0), levels, 1);
  EXPECT_EQ(leaf.m_uColour, 0xFF808080u);
  info.m_nStaticStyle = 1;
  ComputeLeafStaticLighting(info, CVec(0, 0, 0), levels, 1);
  // n' = 1: 1 x 1 x (128/255) + 0.5 x 0.5.
  const float expected = 128.0f / 255.0f + 0.25f;
  // Checks the lowest byte only. The sum is about 0.752, times 255 is 191.75, and the cast drops
  // the fraction to give 191.
  EXPECT_EQ(leaf.m_uColour & 0xFF, static_cast<uint32_t>(expected * 255.0f));
}

TEST(BillboardCorners, TurnWithTheCamera) {
  TurnBillboardCorners(CVec(0, 1, 0));
  const CVec c = GetBillboardCorner(0);
  EXPECT_NEAR(c[0], -0.5f, 1e-6f);
  EXPECT_NEAR(c[1], 0.0f, 1e-6f);
  EXPECT_EQ(c[2], 1.0f);
  // Turning the camera by a quarter turn about z takes the corner with it: from (-0.5, 0) to (0,
  // 0.5), at the same height.
  TurnBillboardCorners(CVec(1, 0, 0));
  EXPECT_NEAR(GetBillboardCorner(0)[1], 0.5f, 1e-6f);
}

TEST(SelfShadow, CoordinatesAlongTheAxes) {
  ResetTreeKit();
  CWindSettings wind;
  CIndexedGeometry g(&wind, CIndexedGeometry::BRANCH);
  g.AddPosition(-10, 0, 0);  // P1
  g.AddPosition(10, 0, 0);   // far end of the first axis
  g.AddPosition(0, 0, 0);
  CSelfShadowProjection projection;
  projection.m_afAxis1[0] = 1.0f;
  projection.m_afAxis2[1] = 1.0f;
  ComputeSelfShadowCoords(projection, g, CVec(0, 0, 0), 10.0f, nullptr);
  // Two coordinates are stored per vertex, so three vertices give six. Along the first axis x runs
  // from -10 to 10 and maps to (x + 10) / 20: 0, 1 and 0.5.
  ASSERT_EQ(g.m_vSelfShadowCoords.size(), 6u);
  EXPECT_NEAR(g.m_vSelfShadowCoords[0], 0.0f, 1e-6f);
  EXPECT_NEAR(g.m_vSelfShadowCoords[2], 1.0f, 0.04f);
  EXPECT_NEAR(g.m_vSelfShadowCoords[4], 0.5f, 0.04f);
  EXPECT_NEAR(g.m_vSelfShadowCoords[5], 0.5f, 0.04f);

  // With a rectangle the unit range is mapped into it.
  CIndexedGeometry h(&wind, CIndexedGeometry::BRANCH);
  h.AddPosition(-10, -10, 0);
  const float corners[8] = {0.5f, 0.25f, 0.25f, 0.75f, 0.0f, 0.5f, 0.0f, 0.0f};
  ComputeSelfShadowCoords(projection, h, CVec(0, 0, 0), 10.0f, corners);
  // The vertex is at the low end of both axes, unit coordinates 0, 0, so it lands on the
  // rectangle's starting corner at 0.25, 0.5.
  EXPECT_NEAR(h.m_vSelfShadowCoords[0], 0.25f, 1e-6f);
  EXPECT_NEAR(h.m_vSelfShadowCoords[1], 0.5f, 1e-6f);

  // A zero axis projects to 0 instead of an undefined value.
  CSelfShadowProjection flat;
  CIndexedGeometry k(&wind, CIndexedGeometry::BRANCH);
  k.AddPosition(3, 4, 5);
  ComputeSelfShadowCoords(flat, k, CVec(0, 0, 0), 10.0f, nullptr);
  EXPECT_EQ(k.m_vSelfShadowCoords[0], 0.0f);
  EXPECT_EQ(k.m_vSelfShadowCoords[1], 0.0f);
}

}  // namespace
