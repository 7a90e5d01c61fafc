#pragma once
// Where trees hand their surfaces for drawing: static meshes of branch and frond levels, and per-frame
// vertex lists of leaf cards and billboards. The renderer's scene module stands behind it at run time;
// tests record the calls.
#include <cstdint>
#include <memory>

#include "core/MathHelpers.h"
#include "render/RenderModules.h"

using TreeSurfaceVertex = quorvan::bgfx_scene::SurfaceVertex;
// A static mesh of the target; empty when it could not be made.
using TreeMeshHandle = std::shared_ptr<void>;

inline constexpr uint16_t kInvalidTreeTexture = 0xFFFF;

class ITreeSceneTarget {
 public:
  virtual ~ITreeSceneTarget() = default;
  virtual TreeMeshHandle CreateTreeMesh(const TreeSurfaceVertex* vertices, uint32_t vertexCount,
                                        const uint16_t* indices, uint32_t indexCount) = 0;
  // kind: 0 branches, 1 fronds (drawn from both sides).
  virtual void DrawTreeMesh(const TreeMeshHandle& mesh, const Matrix4& world, uint16_t texture,
                            uint16_t shadowTexture, float alphaReference, int kind) = 0;
  // A triangle list of leaf cards or billboards.
  virtual void DrawTreeVertices(const TreeSurfaceVertex* vertices, uint32_t count, const Matrix4& world,
                                uint16_t texture, float alphaReference) = 0;
};

// Null: trees build no meshes and draw nothing.
void SetTreeSceneTarget(ITreeSceneTarget* target);
ITreeSceneTarget* GetTreeSceneTarget();
