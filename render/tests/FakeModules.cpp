// Recording stand-ins for the render modules this library calls.
#include "render/tests/FakeModules.h"

namespace fake_modules {

SRecord& Record() {
  static SRecord record;
  return record;
}

}  // namespace fake_modules

namespace quorvan::bgfx_mesh {

void SetPointLights(const float block[6][4]) {
  auto& r = fake_modules::Record();
  ++r.pointLightCalls;
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 4; ++j) r.pointLights[i][j] = block[i][j];
}

}  // namespace quorvan::bgfx_mesh

namespace quorvan::bgfx_ui {

bool IsFrameOpen() { return fake_modules::Record().frameOpen; }

uint32_t GetAvailableGpuMemory() { return fake_modules::Record().availableGpuMemory; }

}  // namespace quorvan::bgfx_ui

namespace quorvan::bgfx_scene {

void SetViewTransform(uint16_t viewId, const Matrix4&, const Matrix4&) {
  fake_modules::Record().viewTransforms.push_back(viewId);
}

void DrawDebugLines(const SurfaceVertex* vertices, uint32_t count, const Matrix4& world, int kind) {
  fake_modules::Record().debugDraws.push_back(
      {std::vector<SurfaceVertex>(vertices, vertices + count), world, kind});
}

}  // namespace quorvan::bgfx_scene
