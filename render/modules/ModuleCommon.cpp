/*
 * Builds shaders, programs and the one-pixel white texture for the render modules, reporting
 * failure through invalid handles.
 */
#include "render/modules/ModuleCommon.h"

namespace quorvan::render_modules {

bgfx::ShaderHandle CreateShader(std::initializer_list<const char*> pieces) {
  std::string source;
  for (const char* piece : pieces) source += piece;
  // bgfx::copy takes its own copy of the text, so source may go out of scope before the shader is
  // created.
  return bgfx::createShader(bgfx::copy(source.data(), uint32_t(source.size())));
}

bgfx::ProgramHandle CreateProgram(bgfx::ShaderHandle vs, bgfx::ShaderHandle fs, bool destroyShaders) {
  if (!bgfx::isValid(vs) || !bgfx::isValid(fs)) {
    if (destroyShaders) {
      Destroy(vs);
      Destroy(fs);
    }
    return BGFX_INVALID_HANDLE;
  }
  return bgfx::createProgram(vs, fs, destroyShaders);
}

bgfx::TextureHandle CreateWhiteTexture(uint64_t flags) {
  const uint32_t white = 0xFFFFFFFFu;
  return bgfx::createTexture2D(1, 1, false, 1, bgfx::TextureFormat::RGBA8, flags, bgfx::copy(&white, 4));
}

}  // namespace quorvan::render_modules
