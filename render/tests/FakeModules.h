#pragma once
#include <vector>

#include "render/RenderModules.h"

namespace fake_modules {

struct SDebugDraw {
  std::vector<quorvan::bgfx_scene::SurfaceVertex> vertices;
  Matrix4 world;
  int kind;
};

struct SRecord {
  int pointLightCalls = 0;
  float pointLights[6][4] = {};
  bool frameOpen = true;
  uint32_t availableGpuMemory = 0;
  std::vector<uint16_t> viewTransforms;
  std::vector<SDebugDraw> debugDraws;

  void Reset() { *this = SRecord{}; }
};

SRecord& Record();

}  // namespace fake_modules
