#pragma once
// Terrain module: patches of one fixed grid size with shared per-level index buffers, base and masked
// layers, overlays and casters on the world view, and the frame's fog and terrain light.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/bgfx/bgfx.h"
#include "render/RenderModules.h"

namespace quorvan::bgfx_terrain {

// 28 bytes: world position, shadow weight, normal.
struct Vertex {
  float x, y, z;
  float shadowWeight;
  float nx, ny, nz;
};
static_assert(sizeof(Vertex) == 28, "terrain vertices are 28 bytes");

struct Patch {
  std::vector<Vertex> vertices;
  bgfx::VertexBufferHandle vertexBuffer = BGFX_INVALID_HANDLE;
  ~Patch();
};

struct Mask {
  std::vector<uint8_t> pixels;
  uint16_t width = 0, height = 0;
  bgfx::TextureHandle texture = BGFX_INVALID_HANDLE;
  ~Mask();
};

struct ShadowInput {
  bgfx::TextureHandle texture = BGFX_INVALID_HANDLE;
  float vector[4] = {};
};

struct DetailInput {
  bgfx::TextureHandle normalMap = BGFX_INVALID_HANDLE;
  float x = 0, y = 0, z = 0;
};

void SetFog(const Matrix4& view, const Matrix4& projection, uint32_t fogColor, float fogStart, float fogEnd,
            float density);
void SetLight(const float light[3], const float eye[3]);
const float* GetFogColor();
// start, scale, mask flag of the current draw, 0.
const float* GetFogParameters();

std::shared_ptr<Patch> CreatePatch(const Vertex* vertices, uint32_t count);
std::shared_ptr<Mask> CreateMask(const uint8_t* pixels, uint16_t width, uint16_t height);
bool GetPatchIndexBuffer(uint16_t width, uint16_t height, uint8_t level);
bool EnsurePatchBuffer(const std::shared_ptr<Patch>& patch, uint16_t width, uint16_t height, uint8_t level);
bool EnsureMaskTexture(const std::shared_ptr<Mask>& mask);
bool DrawPatch(const std::shared_ptr<Patch>& patch, uint16_t width, uint16_t height, bgfx::TextureHandle diffuse,
               const std::shared_ptr<Mask>& mask, const float diffuseVector[4], const float maskVector[4],
               const ShadowInput& shadow, bool useMask, const DetailInput& detail, uint8_t level);
// The plain texture of ground that has no texture of its own to show; invalid before Initialize.
bgfx::TextureHandle GetBareGroundTexture();
bool DrawPatchLayer(const std::shared_ptr<Patch>& patch, uint16_t width, uint16_t height,
                    const std::shared_ptr<Mask>& mask, const float maskVector[4], float layerValue, uint8_t level);
bool DrawPatchShadow(const std::shared_ptr<Patch>& patch, uint16_t width, uint16_t height);

// The triangle list of one level of detail (what the level's index buffer holds); empty when refused.
std::vector<uint16_t> BuildPatchIndices(uint16_t width, uint16_t height, uint8_t level);

}  // namespace quorvan::bgfx_terrain
