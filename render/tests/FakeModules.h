#pragma once
#include <string>
#include <vector>

#include "render/RenderModules.h"
#include "render/modules/MeshModule.h"

namespace fake_modules {

struct SDebugDraw {
  std::vector<quorvan::bgfx_scene::SurfaceVertex> vertices;
  Matrix4 world;
  int kind;
};

struct SRecord {
  int pointLightCalls = 0;
  float pointLights[6][4] = {};
  std::vector<uint16_t> viewTransforms;
  std::vector<SDebugDraw> debugDraws;
  // Module life and frame calls in order, e.g. "terrain.Initialize", "mesh.BeginScene".
  std::vector<std::string> calls;
  // The module whose Initialize fails ("terrain", "mesh", "scene", "shadow"); empty: none.
  std::string failingModule;
  bool terrainDrawn = false;
  // The mesh module's material and its two lights as last set.
  quorvan::bgfx_mesh::Material material;
  SLightRecord backgroundLight{};
  SLightRecord characterLight{};

  void Reset() { *this = SRecord{}; }
};

SRecord& Record();

}  // namespace fake_modules
