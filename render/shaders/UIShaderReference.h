#pragma once
// CPU versions of the interface shaders' formulas, for pixel tests. Colours are 0..1 RGBA.
#include <array>

namespace quorvan::bgfx_ui::reference {

using Colour = std::array<float, 4>;

inline Colour Textured(const Colour& texel, const Colour& vertex) {
  return {texel[0] * vertex[0], texel[1] * vertex[1], texel[2] * vertex[2], texel[3] * vertex[3]};
}

inline Colour Masked(const Colour& texel, const Colour& vertex, const Colour& mask) {
  return {texel[0] * vertex[0] * mask[0], texel[1] * vertex[1] * mask[1], texel[2] * vertex[2] * mask[2],
          mask[3]};
}

// Where the masked shader samples its mask for a screen coordinate (0..1, y down).
inline std::array<float, 2> MaskCoordinate(float screenX, float screenY, const float maskRect[4]) {
  return {screenX * maskRect[2] + maskRect[0], screenY * maskRect[3] + maskRect[1]};
}

}  // namespace quorvan::bgfx_ui::reference
