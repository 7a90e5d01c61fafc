/*
 * Passes model draw requests on to the mesh, skin, shadow, scene and image modules through virtual
 * methods, so that another renderer can stand in front of them. Callers reach the current object
 * through g_current, which points at the default renderer until SetModelRenderer replaces it. The
 * methods here keep no data of their own: palettes, mesh state and texture handles belong to the
 * modules.
 */
#include "actor/ModelRenderer.h"

#include "render/GraphicImage.h"
#include "render/ScreenShot.h"
#include "render/Texture.h"
#include "render/modules/SceneModule.h"
#include "render/modules/ShadowModule.h"
#include "render/modules/SkinModule.h"

namespace mesh = quorvan::bgfx_mesh;

namespace {
IModelRenderer g_defaultRenderer;
}  // namespace

namespace model_renderer_detail {
// The initialiser is an address constant, so the pointer is set before any dynamic initialisation
// runs and GetModelRenderer can dereference it without a null test.
IModelRenderer* g_current = &g_defaultRenderer;
}  // namespace model_renderer_detail

std::shared_ptr<mesh::Mesh> IModelRenderer::CreateMesh(const uint16_t* indices, uint32_t indexCount,
                                                       const void* vertices, uint32_t vertexCount, int32_t type) {
  return mesh::CreateMesh(indices, indexCount, vertices, vertexCount, type);
}

bool IModelRenderer::IsSkinnedShadowAvailable() { return mesh::IsSkinnedShadowAvailable(); }

uint32_t IModelRenderer::DrawMesh(const std::shared_ptr<mesh::Mesh>& gpuMesh, const void* cpuVertices,
                                  const Matrix4& world, const mesh::MeshPart* parts, uint32_t partCount,
                                  const mesh::MeshState& state, uint16_t view, uint64_t palette) {
  return mesh::DrawMesh(gpuMesh, cpuVertices, world, parts, partCount, state, view, palette);
}

uint64_t IModelRenderer::BindPalette(const float* matrices, uint32_t matrixCount, const int32_t* bones,
                                     uint32_t boneCount, bool insideScene) {
  const quorvan::bgfx_skin::PalettePlacement placement =
      quorvan::bgfx_skin::BindPalette(matrices, matrixCount, bones, boneCount, insideScene);
  return placement.IsValid() ? placement.Pack() : kNoPalette;
}

bool IModelRenderer::IsShadowPassActive() { return quorvan::bgfx_shadow::IsPassActive(); }
bool IModelRenderer::IsOffscreenCaptureActive() { return quorvan::bgfx_ui::IsOffscreenCaptureActive(); }
bool IModelRenderer::IsOffscreenCapturePending() { return quorvan::bgfx_ui::IsOffscreenCapturePending(); }

void IModelRenderer::SetViewTransform(uint16_t view, const Matrix4& viewMatrix, const Matrix4& projection) {
  quorvan::bgfx_scene::SetViewTransform(view, viewMatrix, projection);
}

// Returns a copy, so what the caller holds does not follow later changes of the module's state.
mesh::MeshState IModelRenderer::GetMeshState() { return *mesh::GetMeshState(); }

mesh::MeshState IModelRenderer::BuildLightingUniforms(bool captureView) {
  return mesh::BuildLightingUniforms(captureView);
}

void IModelRenderer::PushMeshState(mesh::MeshState* saved, const mesh::MeshState& state) {
  mesh::PushMeshState(saved, state);
}

void IModelRenderer::PopMeshState(const mesh::MeshState& saved) { mesh::PopMeshState(saved); }

uint16_t IModelRenderer::GetTextureHandle(CGraphicImageTexture* texture) {
  if (!texture || texture->IsEmpty()) return kNoTexture;
  const quorvan::bgfx_ui::TextureSlot& slot = texture->GetUITexture();
  // A non-empty image may still have a slot that tests false; it is answered like a missing image,
  // without asking the module for a handle.
  if (!slot) return kNoTexture;
  return quorvan::bgfx_ui::GetTextureHandle(slot);
}

// The pointer is stored without taking ownership: an installed renderer must outlive its use here,
// so pass nullptr before destroying it.
void SetModelRenderer(IModelRenderer* renderer) {
  model_renderer_detail::g_current = renderer ? renderer : &g_defaultRenderer;
}
