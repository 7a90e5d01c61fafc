#pragma once
// Scene module: sky and cloud quads, water, effect geometry and debug lines, tree surfaces with the
// see-through blocker and shadow casting, and view transforms with the depth remap some back ends need.
#include <cstdint>
#include <memory>

#include "platform/bgfx/bgfx.h"
#include "render/RenderModules.h"

namespace quorvan::bgfx_scene {

// 16 bytes: position and a colour whose bytes are R, G, B, A (not swapped on the way in).
struct WaterVertex {
  float x, y, z;
  uint32_t color;
};
static_assert(sizeof(WaterVertex) == 16, "water vertices are 16 bytes");

struct TreeMesh {
  bgfx::VertexBufferHandle vertexBuffer = BGFX_INVALID_HANDLE;
  bgfx::IndexBufferHandle indexBuffer = BGFX_INVALID_HANDLE;
  ~TreeMesh();
};

struct WaterPatch {
  bgfx::VertexBufferHandle vertexBuffer = BGFX_INVALID_HANDLE;
  uint32_t vertexCount = 0;
  ~WaterPatch();
};

std::shared_ptr<TreeMesh> CreateTreeMesh(const SurfaceVertex* vertices, uint32_t vertexCount,
                                         const uint16_t* indices, uint32_t indexCount);
std::shared_ptr<WaterPatch> CreateWaterPatch(const WaterVertex* vertices, uint32_t vertexCount);

// A quad of four vertices as a triangle strip, on the sky view or (cloud) on the cloud view.
void DrawBackdrop(const SurfaceVertex* quad, const Matrix4& world, bgfx::TextureHandle texture, bool cloud);
void DrawSkyQuad(const SurfaceVertex* quad, const Matrix4& world, bgfx::TextureHandle texture);
void DrawCloudQuad(const SurfaceVertex* quad, const Matrix4& world, bgfx::TextureHandle texture);

// mode: the texture-stage operation (2 colour, 3 texture, 5 modulate 2x, 6 modulate 4x, 8 add signed,
// anything else modulate).
void DrawEffect(const SurfaceVertex* vertices, uint32_t count, const Matrix4& world, bgfx::TextureHandle texture,
                uint8_t mode, uint64_t blend, uint64_t primitive);
// primitive: 0 triangle list, 1 triangle strip, 2 line list, 3 line strip, 4 point list.
void DrawEffectVertices(const SurfaceVertex* vertices, uint32_t count, const Matrix4& world,
                        bgfx::TextureHandle texture, uint8_t mode, uint64_t blend, uint32_t primitive);
// While a batch is open, effect triangle lists that share world matrix, texture, mode and blend with the
// draw before them are held and drawn together; any other draw of this module, the end of the batch and
// the end of the frame draw what is held first. Only effect geometry may be drawn in between: draws of
// other modules would come before the held triangles.
void BeginEffectBatch();
void EndEffectBatch();
// Room for up to count vertices of a triangle list of these settings (colours as DrawEffect takes them),
// written in place and handed over with CommitEffectVertices (how many were written) before any other
// draw of this module; null when there is none. Outside a batch the commit draws them at once.
SurfaceVertex* ReserveEffectVertices(uint32_t count, const Matrix4& world, bgfx::TextureHandle texture, uint8_t mode,
                                     uint64_t blend);
void CommitEffectVertices(uint32_t used);
// Blend bits from a source and a destination blend number of the effect data.
uint64_t ConvertBlendState(uint32_t source, uint32_t destination);

void DrawTreeVertices(const SurfaceVertex* vertices, uint32_t count, const Matrix4& world,
                      bgfx::TextureHandle texture, float alphaReference);
void DrawTreeMesh(const std::shared_ptr<TreeMesh>& mesh, const Matrix4& world, bgfx::TextureHandle texture,
                  bgfx::TextureHandle shadowTexture, float alphaReference, bool twoSided);
// Draws the bound geometry as a tree surface (or, in the shadow pass, as a caster).
void DrawSurface(const Matrix4& world, bgfx::TextureHandle texture, bgfx::TextureHandle shadowTexture,
                 float alphaReference, bool twoSided);
void DrawWater(const std::shared_ptr<WaterPatch>& patch, bgfx::TextureHandle texture, float a, float b);
void SetBlocker(bgfx::TextureHandle texture, float uScale, float vScale);

}  // namespace quorvan::bgfx_scene
