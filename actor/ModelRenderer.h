#pragma once
// Where models meet the render modules: GPU meshes, mesh draws, bone palettes, the draw state of the pass
// and the offscreen capture. The default calls the modules; tests install a recorder in its place.
#include <cstdint>
#include <memory>

#include "core/MathHelpers.h"
#include "render/modules/MeshModule.h"

class CGraphicImageTexture;

class IModelRenderer {
 public:
  static constexpr uint64_t kNoPalette = 0xFFFF;
  static constexpr uint16_t kNoTexture = 0xFFFF;

  virtual ~IModelRenderer() = default;
  virtual std::shared_ptr<quorvan::bgfx_mesh::Mesh> CreateMesh(const uint16_t* indices, uint32_t indexCount,
                                                               const void* vertices, uint32_t vertexCount,
                                                               int32_t type);
  virtual bool IsSkinnedShadowAvailable();
  virtual uint32_t DrawMesh(const std::shared_ptr<quorvan::bgfx_mesh::Mesh>& mesh, const void* cpuVertices,
                            const Matrix4& world, const quorvan::bgfx_mesh::MeshPart* parts, uint32_t partCount,
                            const quorvan::bgfx_mesh::MeshState& state, uint16_t view, uint64_t palette);
  // The packed palette placement, or kNoPalette when the palette texture is full.
  virtual uint64_t BindPalette(const float* matrices, uint32_t matrixCount, const int32_t* bones,
                               uint32_t boneCount, bool insideScene);
  virtual bool IsShadowPassActive();
  virtual bool IsOffscreenCaptureActive();
  virtual bool IsOffscreenCapturePending();
  virtual void SetViewTransform(uint16_t view, const Matrix4& viewMatrix, const Matrix4& projection);
  // The current mesh draw state (shadow pass) or the lit state of the world or capture view.
  virtual quorvan::bgfx_mesh::MeshState GetMeshState();
  virtual quorvan::bgfx_mesh::MeshState BuildLightingUniforms(bool captureView);
  virtual void PushMeshState(quorvan::bgfx_mesh::MeshState* saved, const quorvan::bgfx_mesh::MeshState& state);
  virtual void PopMeshState(const quorvan::bgfx_mesh::MeshState& saved);
  // The renderer's handle of an image texture, kNoTexture while it has none.
  virtual uint16_t GetTextureHandle(CGraphicImageTexture* texture);
};

namespace model_renderer_detail {
extern IModelRenderer* g_current;
}

// nullptr: the default renderer again.
void SetModelRenderer(IModelRenderer* renderer);
// Inlined: every model draw asks for it several times.
inline IModelRenderer& GetModelRenderer() { return *model_renderer_detail::g_current; }
