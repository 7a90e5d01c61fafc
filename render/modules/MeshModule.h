/*
 * Interface for uploading models to the GPU and drawing them. CreateMesh returns a shared Mesh
 * that can hold GPU buffer handles beside plain vectors of indices and vertices, and DrawMesh
 * takes that mesh with an array of MeshPart entries, a MeshState and a target view. Material,
 * lighting and blocker are not arguments of DrawMesh; they are set through their own functions
 * beforehand.
 */
#pragma once
// Mesh module: every model mesh (buildings, props, characters and what they carry), lit by two directional
// lights and up to three point lights, fogged, shadowed and optionally skinned on the GPU.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/bgfx/bgfx.h"
#include "render/LightRecord.h"
#include "render/RenderModules.h"

namespace quorvan::bgfx_mesh {

// The int32_t base matches Mesh::type and the type parameters below, so a value passes to them
// without a cast.
enum EMeshType : int32_t { MESH_PLAIN = 0, MESH_TWO_SETS = 1, MESH_SKINNED = 2 };
constexpr bgfx::ViewId kOffscreenView = 10;

struct Mesh {
  // Handles start invalid because 0 is a usable bgfx index: a zeroed handle could name a live
  // buffer of someone else.
  bgfx::VertexBufferHandle vertexBuffer = BGFX_INVALID_HANDLE;
  bgfx::IndexBufferHandle indexBuffer = BGFX_INVALID_HANDLE;
  // Sixteen-bit indices reach vertices 0 to 65535 at most.
  std::vector<uint16_t> indices;
  std::vector<uint8_t> vertices;
  uint32_t vertexCount = 0;
  uint32_t indexCount = 0;
  int32_t type = MESH_PLAIN;
  // Copying a Mesh would copy the bare handles and not the GPU buffers, so meshes are passed
  // around as shared_ptr.
  ~Mesh();
};

struct MeshState {
  uint64_t blend = 0;
  float alphaReference = -1.0f;
  float opacity = -1.0f;
  bool depthWrite = true;
  bool cullClockwise = true;
  bool cullCounterClockwise = false;
  float lighting[6][4] = {{-0.45f, 0.55f, 0.7f, 0.0f}, {0.65f, 0.65f, 0.65f, 0.0f}, {0.35f, 0.35f, 0.35f, 0.0f},
                          {1.0f, 1.0f, 1.0f, 0.0f},     {0.0f, 0.0f, 1.0f, 0.0f},     {0.0f, 0.0f, 0.0f, 0.0f}};
  int32_t colorMode = 0;
  float color[3] = {};
  bgfx::TextureHandle specularTextureOverride = BGFX_INVALID_HANDLE;
  float specularValueOverride = 0.0f;
  float specularExtraOverride = 0.0f;
  bool specularOverride = false;
  bool opacityTextures = true;
};

struct Material {
  float diffuse[4] = {1, 1, 1, 1};
  float ambient[4] = {1, 1, 1, 1};
  float specular[4] = {};
  float emissive[4] = {};
  float power = 0.0f;
};

struct MeshPart {
  uint32_t firstIndex = 0;
  uint32_t indexCount = 0;
  bgfx::TextureHandle diffuse = BGFX_INVALID_HANDLE;
  bgfx::TextureHandle opacity = BGFX_INVALID_HANDLE;
  uint8_t twoSided = 0;
  uint8_t materialFlag = 0;
  bgfx::TextureHandle specular = BGFX_INVALID_HANDLE;
  float specularValue = 0.0f;
  float materialZ = 0.0f, materialW = 0.0f;
  uint8_t useStateSpecular = 0;
};

std::shared_ptr<Mesh> CreateMesh(const uint16_t* indices, uint32_t indexCount, const void* vertices,
                                 uint32_t vertexCount, int32_t type);
const bgfx::VertexLayout& GetVertexLayout(int32_t type);
// palette: the skinning placement word (handle 0xFFFF in the low 16 bits: not skinned).
uint32_t DrawMesh(const std::shared_ptr<Mesh>& mesh, const void* cpuVertices, const Matrix4& world,
                  const MeshPart* parts, uint32_t partCount, const MeshState& state, bgfx::ViewId view,
                  uint64_t palette);
MeshState* GetMeshState();
// The caller provides the storage for the saved state, so nested pushes need one MeshState each,
// handed back in reverse order.
MeshState* PushMeshState(MeshState* saved, const MeshState& state);
void PopMeshState(const MeshState& saved);
Material* GetMaterial();
void SetMaterial(const Material& material);
void SetBackgroundLighting(const SLightRecord& light);
void SetCharacterLighting(const SLightRecord& light);
MeshState BuildLightingUniforms(bool withCharacterLight);
void SetOpacity(MeshState* state, float opacity);
void SetBlocker(bgfx::TextureHandle texture, float uScale, float vScale);
bool IsSkinnedShadowAvailable();
uint8_t ColorToByte(float value);

}  // namespace quorvan::bgfx_mesh
