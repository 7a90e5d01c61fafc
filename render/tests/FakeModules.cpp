// Recording stand-ins for the render modules the rendering core calls.
#include "render/tests/FakeModules.h"

namespace fake_modules {

// The function-local static is built on the first call and lives until the program ends, so what
// one test records or sets stays until Reset.
SRecord& Record() {
  static SRecord record;
  return record;
}

namespace {
// Logs before it answers, so a module that is made to fail still leaves its Initialize in the list
// of calls.
bool Start(const char* module) {
  Record().calls.push_back(std::string(module) + ".Initialize");
  return Record().failingModule != module;
}
void Call(const char* what) { Record().calls.emplace_back(what); }
}  // namespace

}  // namespace fake_modules

using fake_modules::Call;
using fake_modules::Start;

namespace quorvan::bgfx_mesh {

bool Initialize() { return Start("mesh"); }
void Shutdown() { Call("mesh.Shutdown"); }
void BeginFrame() { Call("mesh.BeginFrame"); }
void EndFrame() { Call("mesh.EndFrame"); }
void BeginScene() { Call("mesh.BeginScene"); }
void EndScene() { Call("mesh.EndScene"); }

// Copies the block, so the values can be read after the caller's array is gone.
void SetPointLights(const float block[6][4]) {
  auto& r = fake_modules::Record();
  ++r.pointLightCalls;
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 4; ++j) r.pointLights[i][j] = block[i][j];
}

// Points into the shared record: a write through it shows up in Record().material without a call
// to SetMaterial.
Material* GetMaterial() { return &fake_modules::Record().material; }
void SetMaterial(const Material& material) { fake_modules::Record().material = material; }
void SetBackgroundLighting(const SLightRecord& light) { fake_modules::Record().backgroundLight = light; }
void SetCharacterLighting(const SLightRecord& light) { fake_modules::Record().characterLight = light; }

}  // namespace quorvan::bgfx_mesh

namespace quorvan::bgfx_terrain {

bool Initialize() { return Start("terrain"); }
void Shutdown() { Call("terrain.Shutdown"); }
void BeginFrame(uint16_t, uint16_t) { Call("terrain.BeginFrame"); }
// Answers with the flag a test sets beforehand; BeginFrame does not clear it.
bool WasDrawn() { return fake_modules::Record().terrainDrawn; }

}  // namespace quorvan::bgfx_terrain

namespace quorvan::bgfx_scene {

bool Initialize() { return Start("scene"); }
void Shutdown() { Call("scene.Shutdown"); }
void BeginFrame() { Call("scene.BeginFrame"); }
void EndFrame() { Call("scene.EndFrame"); }

void SetViewTransform(uint16_t viewId, const Matrix4&, const Matrix4&) {
  fake_modules::Record().viewTransforms.push_back(viewId);
}

// Copies the vertices, because the pointer is only borrowed for the call. A draw with a count of 0
// is still recorded, with an empty list.
void DrawDebugLines(const SurfaceVertex* vertices, uint32_t count, const Matrix4& world, int kind) {
  fake_modules::Record().debugDraws.push_back(
      {std::vector<SurfaceVertex>(vertices, vertices + count), world, kind});
}

}  // namespace quorvan::bgfx_scene

namespace quorvan::bgfx_shadow {

bool Initialize() { return Start("shadow"); }
void Shutdown() { Call("shadow.Shutdown"); }
void BeginFrame() { Call("shadow.BeginFrame"); }

}  // namespace quorvan::bgfx_shadow
