// Stand-ins for the render modules that are not built yet: they start, draw nothing and shut down. Each is
// weak, so a module's own definition replaces it as the module lands.
#include <initializer_list>

#include "platform/bgfx/bgfx.h"
#include "render/RenderModules.h"

#define QV_STAND_IN __attribute__((weak))

namespace quorvan::bgfx_terrain {

namespace {
constexpr bgfx::ViewId kSkyView = 1, kCloudView = 2, kWorldView = 3;
}  // namespace

QV_STAND_IN bool Initialize() { return true; }
QV_STAND_IN void Shutdown() {}
// The frame set-up of the views the terrain module owns, so that the sky clears even without terrain.
QV_STAND_IN void BeginFrame(uint16_t width, uint16_t height) {
  for (bgfx::ViewId id : {kSkyView, kCloudView, kWorldView}) bgfx::setViewRect(id, 0, 0, width, height);
  bgfx::setViewClear(kWorldView, BGFX_CLEAR_NONE);
  bgfx::setViewClear(kSkyView, BGFX_CLEAR_COLOR | BGFX_CLEAR_DEPTH, 0x050807FF, 1.0f, 0);
  bgfx::touch(kSkyView);
}
QV_STAND_IN bool WasDrawn() { return false; }

}  // namespace quorvan::bgfx_terrain

namespace quorvan::bgfx_scene {

QV_STAND_IN bool Initialize() { return true; }
QV_STAND_IN void Shutdown() {}
QV_STAND_IN void BeginFrame() {}
QV_STAND_IN void EndFrame() {}
QV_STAND_IN void SetViewTransform(uint16_t, const Matrix4&, const Matrix4&) {}
QV_STAND_IN void DrawDebugLines(const SurfaceVertex*, uint32_t, const Matrix4&, int) {}

}  // namespace quorvan::bgfx_scene

namespace quorvan::bgfx_mesh {

QV_STAND_IN bool Initialize() { return true; }
QV_STAND_IN void Shutdown() {}
QV_STAND_IN void BeginFrame() {}
QV_STAND_IN void EndFrame() {}
QV_STAND_IN void BeginScene() {}
QV_STAND_IN void EndScene() {}
QV_STAND_IN void SetPointLights(const float[6][4]) {}

}  // namespace quorvan::bgfx_mesh

namespace quorvan::bgfx_shadow {

QV_STAND_IN bool Initialize() { return true; }
QV_STAND_IN void Shutdown() {}
QV_STAND_IN void BeginFrame() {}

}  // namespace quorvan::bgfx_shadow
