#pragma once
// CPU forms of the world shaders' formulas, for the pixel tests to compare with.
#include <algorithm>
#include <cmath>

namespace quorvan::world_reference {

struct Color {
  float r = 0, g = 0, b = 0, a = 1;
};

inline float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

inline float FogFactor(float depth, float start, float scale) {
  if (scale >= 0.0f) return Clamp01((depth - start) * scale);
  return 1.0f - std::exp(std::max(depth, 0.0f) * scale);
}

// Effect geometry: the texture-stage operation with the vertex colour c first and the texture t second.
inline Color Effect(int mode, Color t, Color c) {
  auto op = [&](float tv, float cv) {
    switch (mode) {
      case 2: return cv;
      case 3: return tv;
      case 5: return 2.0f * tv * cv;
      case 6: return 4.0f * tv * cv;
      case 8: return tv + cv - 0.5f;
      default: return tv * cv;
    }
  };
  return {Clamp01(op(t.r, c.r)), Clamp01(op(t.g, c.g)), Clamp01(op(t.b, c.b)), t.a * c.a};
}

// Sky (cloud false) and cloud quads.
inline Color Backdrop(bool textured, bool cloud, Color t, Color c) {
  const float x = textured ? 1.0f : 0.0f, y = cloud ? 1.0f : 0.0f;
  auto ch = [&](float tv, float cv, float ta) {
    const float base = cv + x * (tv - cv);
    return base + y * (tv + (1.0f - ta) * cv - base);
  };
  return {ch(t.r, c.r, t.a), ch(t.g, c.g, t.a), ch(t.b, c.b, t.a), 1.0f};
}

// Mesh vertex lighting for a unit world normal n at world position p: lighting holds the six vectors of the
// draw state, points the six point-light vectors.
inline Color MeshVertexLight(const float n[3], const float p[3], const float lighting[6][4],
                             const float points[6][4]) {
  auto dot = [](const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
  auto unit = [&](const float* v, float* out) {
    const float l = std::sqrt(dot(v, v));
    for (int i = 0; i < 3; ++i) out[i] = l > 0 ? v[i] / l : 0;
  };
  float l0[3], l4[3];
  unit(lighting[0], l0);
  unit(lighting[4], l4);
  const float d0 = std::max(dot(n, l0), 0.0f), d4 = std::max(dot(n, l4), 0.0f);
  float light[3];
  for (int i = 0; i < 3; ++i) light[i] = lighting[1][i] + d0 * lighting[2][i] + d4 * lighting[5][i];
  for (int k = 0; k < 3; ++k) {
    const float range = points[2 * k][3];
    if (range <= 0) continue;
    const float D[3] = {points[2 * k][0] - p[0], points[2 * k][1] - p[1], points[2 * k][2] - p[2]};
    const float d = std::sqrt(dot(D, D));
    const float f = Clamp01(1 - d / range);
    const float cosine = std::max(dot(n, D) / std::max(d, 0.001f), 0.0f);
    for (int i = 0; i < 3; ++i) light[i] += f * f * points[2 * k + 1][i] * cosine;
  }
  return {Clamp01(light[0]) * lighting[3][0], Clamp01(light[1]) * lighting[3][1], Clamp01(light[2]) * lighting[3][2],
          1};
}

// Mesh fragment colour: texel times vertex light and shadow factor, plus the sphere-map specular, then the
// colour mode and the fog.
inline Color MeshFragment(Color texel, Color vertex, float shadow, Color specular, int colorMode,
                          const float modeColor[3], float fog, Color fogColor) {
  float rgb[3] = {texel.r * vertex.r * shadow + specular.r, texel.g * vertex.g * shadow + specular.g,
                  texel.b * vertex.b * shadow + specular.b};
  const float fogRgb[3] = {fogColor.r, fogColor.g, fogColor.b};
  for (int i = 0; i < 3; ++i) {
    if (colorMode == 1) rgb[i] = std::min(rgb[i] + modeColor[i], 1.0f);
    else if (colorMode == 2) rgb[i] *= modeColor[i];
    rgb[i] += fog * (fogRgb[i] - rgb[i]);
  }
  return {rgb[0], rgb[1], rgb[2], texel.a};
}

// Edge fade of the dynamic shadow at rho = distance from the centre over the radius.
inline float ShadowFade(float rho) {
  const float x = Clamp01((rho - 0.85f) / 0.15f);
  return 1.0f - x * x * (3.0f - 2.0f * x);
}

// The 3 x 3 filter over texel shadows (row-major, centre at [1][1]) with the filter weight third.
inline float ShadowFilter(const float s[3][3], float third) {
  const float c = s[1][1];
  const float edges = s[0][1] + s[1][0] + s[1][2] + s[2][1];
  const float corners = s[0][0] + s[0][2] + s[2][0] + s[2][2];
  const float filtered = (4.0f * c + 2.0f * edges + corners) / 16.0f;
  return c + third * (filtered - c);
}

}  // namespace quorvan::world_reference
