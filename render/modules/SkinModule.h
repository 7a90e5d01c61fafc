#pragma once
// Bone palettes for skinning in the vertex stage: each skinned draw's matrices are packed as three RGBA32F
// texels per bone into a shared float texture, uploaded once at the end of the frame.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/bgfx/bgfx.h"

namespace quorvan::bgfx_skin {

constexpr uint16_t kTextureWidth = 768, kTextureHeight = 512;
constexpr uint32_t kMatricesPerRow = 256;
constexpr uint32_t kMatricesPerTexture = kMatricesPerRow * kTextureHeight;  // 131,072
constexpr uint32_t kMaxBones = 256;
constexpr uint32_t kIdleFramesBeforeRelease = 240;

// One bone as three texels: texel r holds column r of the 4 x 4 matrix (translation in w).
struct BoneRows {
  float texel[3][4];
};
static_assert(sizeof(BoneRows) == 48, "a bone is three RGBA32F texels");

struct PaletteLease;

struct PaletteTexture {
  bgfx::TextureHandle texture = BGFX_INVALID_HANDLE;
  std::vector<BoneRows> rows;
  uint32_t used = 0;
  uint32_t idleFrames = 0;
  // Set while an upload still reads the rows in place; the rows move aside before they change.
  PaletteLease* lease = nullptr;
};

// Where a draw's matrices went. As one 64-bit word: handle in the low 16 bits, offset in the high 32.
struct PalettePlacement {
  bgfx::TextureHandle texture = BGFX_INVALID_HANDLE;
  uint32_t offset = 0;

  uint64_t Pack() const { return uint64_t(texture.idx) | (uint64_t(offset) << 32); }
  static PalettePlacement Unpack(uint64_t word) {
    return {bgfx::TextureHandle{uint16_t(word & 0xFFFF)}, uint32_t(word >> 32)};
  }
  bool IsValid() const { return bgfx::isValid(texture); }
};

void Initialize();
void Shutdown();
bool IsAvailable();
// matrices: 16 floats each, row order. bones: indices into matrices.
PalettePlacement BindPalette(const float* matrices, uint32_t matrixCount, const int32_t* bones,
                             uint32_t boneCount, bool cacheable);
PalettePlacement FindOrAppend(const BoneRows* rows, uint32_t count);
// Binds the palette texture for a draw and tells the draw where its bones start. The offset rides in the
// draw's transform: a skinned draw's transform is a pair, its world matrix (16 floats, set just before at
// cache index `transform`) and a matrix whose first element is the offset, so no uniform is set per draw.
// The parts of one mesh share the pair.
void BindPaletteTexture(PalettePlacement placement, const void* world, uint32_t transform);
PaletteTexture* AcquirePaletteTexture(uint32_t matrixCount);
void BeginFrame();
void BeginScene();
void EndScene();
void UploadPalette();

// The packing step alone: false when a bone index is at or beyond the matrix count.
bool WriteBoneRows(const float* matrices, uint32_t matrixCount, const int32_t* bones, uint32_t boneCount,
                   BoneRows* out);

size_t GetPaletteTextureCount();
const PaletteTexture& GetPaletteTexture(size_t index);

}  // namespace quorvan::bgfx_skin
