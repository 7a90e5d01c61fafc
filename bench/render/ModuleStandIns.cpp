// The culling benchmark draws nothing: empty entry points stand in for the render modules.
#include "render/RenderModules.h"

namespace quorvan::bgfx_ui {
bool IsFrameOpen() { return false; }
}  // namespace quorvan::bgfx_ui

namespace quorvan::bgfx_scene {
void SetViewTransform(uint16_t, const Matrix4&, const Matrix4&) {}
void DrawDebugLines(const SurfaceVertex*, uint32_t, const Matrix4&, int) {}
}  // namespace quorvan::bgfx_scene
