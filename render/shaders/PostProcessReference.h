/*
 * Computes the post-process colour of one screen point from an image held in memory. Pass reads
 * the source through Image::Sample, picks a branch by the effect kind, then scales by the strength
 * and clamps, leaving alpha unscaled. The small helpers stand in for GLSL built-ins and for the
 * shader's own smoothUnit and ring. Its branches and constants repeat those of kFragment, so a
 * change on either side has to be made on both or the compared pixels drift apart.
 */
#pragma once
// The post-process fragment shader's formula on the CPU, over an RGBA8 image sampled bilinearly with
// clamped edges (as the pass samples its source), for pixel tests.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace quorvan::post_reference {

using Vec3 = std::array<float, 3>;
using Vec4 = std::array<float, 4>;

struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;  // rows top first

  Vec4 Texel(int x, int y) const {
    x = std::clamp(x, 0, width - 1);
    y = std::clamp(y, 0, height - 1);
    // The image must not be empty: with width 0 the clamp above would get an upper bound below its
    // lower one.
    const uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
    return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
  }
  // Bilinear, texel centres at (i + 0.5) / size.
  Vec4 Sample(float u, float v) const {
    // With width 4, u = 0.375 gives x = 1, exactly texel 1. At u = 0, x is -0.5, so floor must
    // give -1, not 0, to keep fx within 0..1; Texel then clamps -1 to the edge.
    const float x = u * width - 0.5f, y = v * height - 0.5f;
    const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    const float fx = x - x0, fy = y - y0;
    Vec4 out{};
    const Vec4 a = Texel(x0, y0), b = Texel(x0 + 1, y0), c = Texel(x0, y0 + 1), d = Texel(x0 + 1, y0 + 1);
    for (int i = 0; i < 4; ++i)
      out[i] = (a[i] * (1 - fx) + b[i] * fx) * (1 - fy) + (c[i] * (1 - fx) + d[i] * fx) * fy;
    return out;
  }
};

inline float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
inline float SmoothUnit(float v) { return v * v * (3.0f - 2.0f * v); }
inline float Fract(float v) { return v - std::floor(v); }
// d is a squared distance. With 0.000152 and 12500 the band rises until 0.000232, then falls from
// 0.000312 to 0 near 0.0004, a radius of 0.02.
inline float Ring(float d, float inner, float innerScale, float outer, float outerScale) {
  return Clamp01(SmoothUnit(Clamp01((d - inner) * innerScale)) -
                 SmoothUnit(Clamp01((d - outer) * outerScale)));
}

// The pass output at texture coordinate (px, py). effect: kind, seconds, underwater blend, strength.
inline Vec4 Pass(const Image& image, float px, float py, const Vec4& effect) {
  const float Tx = 1.0f / image.width, Ty = 1.0f / image.height;
  const float kind = effect[0], t = effect[1], u = effect[2];
  Vec4 c = image.Sample(px, py);
  Vec3 colour{c[0], c[1], c[2]};
  if (kind < 0.5f) {
    const float a = std::sin(py * 42.0f + t * 1.8f) * Tx * u;
    const float b = std::sin(px * 31.0f - t * 1.3f) * Ty * u;
    const float qx = px + 3.0f * a, qy = py + 2.0f * b;
    c = image.Sample(qx, qy);
    const float d = Tx * u * 1.5f;
    const float wave = std::sin((px + py) * 38.0f + t * 2.2f) * u * 0.025f;
    const Vec3 split{image.Sample(qx + d, qy)[0] + wave, c[1] + wave, image.Sample(qx - d, qy)[2] + wave};
    const Vec3 tint{0.62f, 0.86f, 1.08f};
    const float m = u * 0.68f;
    for (int i = 0; i < 3; ++i) colour[i] = c[i] + (split[i] * tint[i] - c[i]) * m;
  } else if (kind < 1.5f) {
    const float c1x = 0.18f, c1y = 1.12f - 1.35f * Fract(t * 0.08f);
    const float c2x = 0.72f, c2y = 1.2f - 1.45f * Fract(t * 0.11f + 0.31f);
    // Width over height: horizontal distances are put in units of the height, so the rings stay
    // round.
    const float aspect = Ty / Tx;
    const float d1 = std::pow((px - c1x) * aspect, 2.0f) + std::pow(py - c1y, 2.0f);
    const float d2 = std::pow((px - c2x) * aspect, 2.0f) + std::pow(py - c2y, 2.0f);
    const float m = std::min(Ring(d1, 0.000152f, 12500.0f, 0.000312f, 11363.6f) +
                                 Ring(d2, 0.0002204f, 8620.69f, 0.0004524f, 7836.99f),
                             1.0f);
    const Vec3 add{0.1624f, 0.2296f, 0.28f};
    for (int i = 0; i < 3; ++i) colour[i] = Clamp01(c[i] + m * u * add[i]);
  } else if (kind < 2.5f) {
    const float f = Clamp01(t * 0.2f);
    const float grey = c[0] * 0.299f + c[1] * 0.587f + c[2] * 0.114f;
    // Darkening starts 0.3 from the centre and would be full at 0.72, just past the corners at
    // 0.707.
    const float v = SmoothUnit(Clamp01((std::hypot(px - 0.5f, py - 0.5f) - 0.3f) * 2.38095f));
    for (int i = 0; i < 3; ++i) colour[i] = (c[i] + f * (grey - c[i])) * (1.0f - 0.75f * f * v);
  } else if (kind < 3.5f) {
    const Vec4 n0 = image.Sample(px + Tx, py), n1 = image.Sample(px - Tx, py), n2 = image.Sample(px, py + Ty),
               n3 = image.Sample(px, py - Ty);
    // The weights sum to 1.72 - 4 x 0.18 = 1, so flat areas keep their colour and only differences
    // between neighbours grow.
    for (int i = 0; i < 3; ++i) colour[i] = Clamp01(c[i] * 1.72f - (n0[i] + n1[i] + n2[i] + n3[i]) * 0.18f);
  }
  return {Clamp01(colour[0] * effect[3]), Clamp01(colour[1] * effect[3]), Clamp01(colour[2] * effect[3]),
          c[3]};
}

}  // namespace quorvan::post_reference
