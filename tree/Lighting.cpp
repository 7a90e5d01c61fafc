/*
 * Lights vertices and leaf cards on the CPU by summing, per enabled light, a diffuse part scaled
 * by the angle to the normal and an ambient part, both attenuated. The lights and the turned quad
 * sit in file-scope variables shared by the whole process and are read without locking. Colours
 * are worked out from the table as it stands at the call, so lights have to be set and enabled
 * beforehand; a later change leaves stored leaf colours as they are.
 */
#include "tree/Lighting.h"

#include <algorithm>
#include <cmath>

namespace {

STreeLight g_aLights[8];
const float kTemplateCorners[4][3] = {{0.0f, 0.5f, 1.0f}, {0.0f, -0.5f, 1.0f}, {0.0f, -0.5f, 0.0f}, {0.0f, 0.5f, 0.0f}};
float g_afTurnedCorners[4][3] = {{0.0f, 0.5f, 1.0f}, {0.0f, -0.5f, 1.0f}, {0.0f, -0.5f, 0.0f}, {0.0f, 0.5f, 0.0f}};

SMaterial MakeMaterial(float diffuse, float ambient) {
  SMaterial m{};
  for (int i = 0; i < 3; ++i) m.m_afValues[i] = diffuse, m.m_afValues[3 + i] = ambient;
  return m;
}

// Direction towards the light and its attenuation at a point.
void LightAt(const STreeLight& light, const CVec& p, CVec& dir, float& attenuation) {
  const float* v = light.m_afValues;
  const CVec lp(v[0], v[1], v[2]);
  // A non-zero flag makes v[0..2] a position. With attenuation terms 1, 0 and 0.25 and a distance
  // of 2 the factor is 1 / (1 + 0 + 0.25 * 4) = 0.5. Neither branch normalises dir; the callers do
  // so after testing for zero length.
  if (v[12] != 0.0f) {
    dir = lp - p;
    const float d = FastSqrt(dir.Dot(dir));
    attenuation = 1.0f / (v[13] + v[14] * d + v[15] * d * d);
  } else {
    dir = lp;
    attenuation = 1.0f;
  }
}

}  // namespace

CLightingInfo::CLightingInfo()
    : m_sBranchMaterial(MakeMaterial(0.8f, 0.2f)),
      m_sLeafMaterial(MakeMaterial(1.0f, 0.5f)),
      m_sFrondMaterial(MakeMaterial(1.0f, 0.5f)) {}

const SMaterial& CLightingInfo::Material(int kind) const {
  return kind == MATERIAL_BRANCH ? m_sBranchMaterial : kind == MATERIAL_LEAF ? m_sLeafMaterial : m_sFrondMaterial;
}

void SetLightTableEntry(int index, const float values[16]) {
  if (index < 0 || index > 7) return;
  std::copy(values, values + 16, g_aLights[index].m_afValues);
}

void SetLightEnabled(int index, bool enabled) {
  if (index >= 0 && index <= 7) g_aLights[index].m_bEnabled = enabled;
}

// Wraps the index where the setters ignore a bad one: 8 reads entry 0 and -1 reads entry 7.
const STreeLight& GetLightTableEntry(int index) { return g_aLights[index & 7]; }

void ResetLightTable() {
  for (auto& light : g_aLights) light = STreeLight();
  std::copy(&kTemplateCorners[0][0], &kTemplateCorners[0][0] + 12, &g_afTurnedCorners[0][0]);
}

CVec ComputeVertexColour(const CLightingInfo& lighting, int kind, const CVec& position, const CVec& normal) {
  const SMaterial& m = lighting.Material(kind);
  float value[3] = {0.0f, 0.0f, 0.0f};
  for (const STreeLight& light : g_aLights) {
    if (!light.m_bEnabled) continue;
    CVec dir;
    float a;
    LightAt(light, position, dir, a);
    // A positional light exactly at the vertex gives no direction: it lights it as from straight on.
    const float n = dir.Length() > 0.0f ? std::max(0.0f, dir.Normalized().Dot(normal)) : 1.0f;
    for (int c = 0; c < 3; ++c)
      value[c] += (n * light.m_afValues[3 + c] * m.Diffuse()[c] + light.m_afValues[6 + c] * m.Ambient()[c]) * a +
                  m.Emissive()[c];
  }
  return CVec(std::clamp(value[0], 0.0f, 1.0f), std::clamp(value[1], 0.0f, 1.0f), std::clamp(value[2], 0.0f, 1.0f),
              1.0f, 0.0f);
}

void ComputeLeafStaticLighting(const CLightingInfo& lighting, const CVec& centre, std::vector<LeafList>& levels,
                               int levelCount) {
  if (lighting.m_nLeafMethod != 1 || lighting.m_nStaticStyle == 0) return;
  const float adjust = lighting.m_fLeafAdjustment;
  const SMaterial& m = lighting.m_sLeafMaterial;
  for (int level = 0; level < levelCount && level < static_cast<int>(levels.size()); ++level) {
    for (CBillboardLeaf* leaf : levels[level]) {
      const CVec q = leaf->Position();
      const CVec normal(leaf->m_afNormal[0], leaf->m_afNormal[1], leaf->m_afNormal[2]);
      const CVec k = leaf->GetColour();
      float value[3] = {0.0f, 0.0f, 0.0f};
      float best = -1.0f;
      CVec bestLight(0.0f, 0.0f, 0.0f);
      for (const STreeLight& light : g_aLights) {
        if (!light.m_bEnabled) continue;
        CVec dir;
        float a;
        LightAt(light, q, dir, a);
        const float n = dir.Length() > 0.0f ? dir.Normalized().Dot(normal) : 1.0f;
        // Starting at -1 and comparing with >= lets a light squarely behind the leaf still be
        // picked; on a tie the later light wins.
        if (n >= best) {
          best = n;
          bestLight = CVec(light.m_afValues[0], light.m_afValues[1], light.m_afValues[2]);
        }
        if (lighting.m_nStaticStyle & 1) {
          // Squeezes the angle term into adjust..1 so leaves facing away keep some light: n = 0.2
          // with adjust = 0.5 gives 0.2 * 0.5 + 0.5 = 0.6.
          const float lit = std::max(0.0f, n) * (1.0f - adjust) + adjust;
          for (int c = 0; c < 3; ++c)
            value[c] += (lit * light.m_afValues[3 + c] * k[c] + light.m_afValues[6 + c] * m.Ambient()[c]) * a +
                        m.Emissive()[c];
        }
      }
      if (lighting.m_nStaticStyle & 1)
        leaf->m_uColour = PackColour(std::clamp(value[0], 0.0f, 1.0f), std::clamp(value[1], 0.0f, 1.0f),
                                         std::clamp(value[2], 0.0f, 1.0f));
      if (lighting.m_nStaticStyle & 2) leaf->ShadeByLight(centre, bestLight, adjust);
    }
  }
}

void TurnBillboardCorners(const CVec& direction) {
  // Rotates about the z axis by the heading alone; direction[2] has no effect. For (0, 1, 0) the
  // angle is 90 degrees and corner (0, 0.5, 1) becomes (-0.5, 0, 1). Each turn starts from the
  // constant template, so rounding errors don't build up.
  const float theta = std::atan2(direction[1], direction[0]);
  const float c = std::cos(theta), s = std::sin(theta);
  for (int i = 0; i < 4; ++i) {
    const float* t = kTemplateCorners[i];
    g_afTurnedCorners[i][0] = t[0] * c - t[1] * s;
    g_afTurnedCorners[i][1] = t[0] * s + t[1] * c;
    g_afTurnedCorners[i][2] = t[2];
  }
}

CVec GetBillboardCorner(int i) {
  const float* c = g_afTurnedCorners[i & 3];
  return CVec(c[0], c[1], c[2]);
}
