#pragma once
// Small helpers shared by the world render modules.
#include <cstdint>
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

}  // namespace quorvan::render_modules
