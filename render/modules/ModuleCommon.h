#pragma once
// Small helpers shared by the world render modules.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

#include "platform/bgfx/bgfx.h"

namespace quorvan::render_modules {

// A shader from GLSL pieces joined in order (the version line comes first).
bgfx::ShaderHandle CreateShader(std::initializer_list<const char*> pieces);
// A program from two shaders; invalid (with both shaders destroyed) when either is invalid.
bgfx::ProgramHandle CreateProgram(bgfx::ShaderHandle vs, bgfx::ShaderHandle fs, bool destroyShaders);

template <typename Handle>
void Destroy(Handle& handle) {
  if (bgfx::isValid(handle)) bgfx::destroy(handle);
  handle = BGFX_INVALID_HANDLE;
}

// 1 x 1 opaque white.
bgfx::TextureHandle CreateWhiteTexture(uint64_t flags);

// 0xAARRGGBB to the byte order R, G, B, A in memory.
inline uint32_t SwapRedBlue(uint32_t argb) {
  return (argb & 0xFF00FF00u) | ((argb >> 16) & 0xFFu) | ((argb & 0xFFu) << 16);
}

// One uniform's values as each view's draws last set them this frame. The draw layer runs a view's draws
// in the order they were submitted and a uniform keeps its value from one draw to the next, so a draw
// whose values equal the ones its view holds leaves them as they are. Only for a uniform that the module
// holding this sets alone, always through it; Forget at each frame's start and whenever the layer may
// have lost the values.
template <size_t Floats>
class THeldUniform {
 public:
  void Set(bgfx::UniformHandle uniform, bgfx::ViewId view, const float* values) {
    if (view >= m_views.size()) {
      bgfx::setUniform(uniform, values, uint16_t(Floats / 4));
      return;
    }
    SView& held = m_views[view];
    if (held.generation == m_generation && std::memcmp(held.values, values, sizeof(held.values)) == 0) return;
    bgfx::setUniform(uniform, values, uint16_t(Floats / 4));
    std::memcpy(held.values, values, sizeof(held.values));
    held.generation = m_generation;
  }

  void Forget() {
    if (++m_generation != 0) return;
    // The generations came round: every view is marked unset again.
    for (SView& held : m_views) held.generation = 0;
    m_generation = 1;
  }

 private:
  static_assert(Floats % 4 == 0, "uniforms are set in vectors of four");
  struct SView {
    uint32_t generation = 0;
    float values[Floats] = {};
  };
  std::array<SView, bgfx::kMaxViews> m_views{};
  uint32_t m_generation = 1;
};

}  // namespace quorvan::render_modules
