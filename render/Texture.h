#pragma once
// Renderer textures of the interface: textures made from image files on first draw, and dynamic textures
// the program writes through a CPU copy (glyph pages, text bars).
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/bgfx/bgfx.h"

namespace quorvan::bgfx_ui {

// Sends the CPU copies updated since the last frame; the frame calls it before it is submitted.
void FlushTextureUpdates();
// Forgets the waiting uploads (the renderer is shutting down).
void DiscardTextureUpdates();

class Texture {
 public:
  struct FreeCpuCopy {
    void operator()(uint8_t* bytes) const { std::free(bytes); }
  };
  // width * height * 4 bytes from malloc or calloc; null for textures made from files.
  using CpuCopy = std::unique_ptr<uint8_t[], FreeCpuCopy>;

  Texture(bgfx::TextureHandle handle, uint16_t width, uint16_t height, CpuCopy cpuCopy = nullptr);
  ~Texture();
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;

  // The CPU copy (BGRA rows of width * 4 bytes); false for textures made from files.
  bool Lock(void** pixels, uint32_t* pitch);
  // Uploads the whole CPU copy with the next frame. The renderer applies every upload of a frame before
  // it draws, so only the last copy of a frame matters: several updates in one frame send it once.
  void Update();
  // Uploads only the rectangle (clipped to the texture) with the next frame: for a writer that knows the
  // rest of the CPU copy is already on the GPU. The updates of one frame send the rectangle that holds
  // them all.
  void Update(uint16_t x, uint16_t y, uint16_t width, uint16_t height);

  bgfx::TextureHandle GetHandle() const { return m_handle; }
  uint16_t GetWidth() const { return m_width; }
  uint16_t GetHeight() const { return m_height; }

 private:
  friend void FlushTextureUpdates();
  friend void DiscardTextureUpdates();
  void Upload();

  bgfx::TextureHandle m_handle;
  CpuCopy m_cpuCopy;
  uint16_t m_width;
  uint16_t m_height;
  // The part of the CPU copy waiting for the next frame; empty while right <= left.
  uint16_t m_dirtyLeft = 0, m_dirtyTop = 0, m_dirtyRight = 0, m_dirtyBottom = 0;
  bool m_uploadPending = false;
};

// Where a drawing finds its texture; empty until the texture is made.
using TextureSlot = std::shared_ptr<Texture>;

// An image file waiting to become a texture at its first draw.
struct ImageSource {
  std::string fileName;
  std::vector<uint8_t> bytes;  // kept only for files that cannot be read again (downloads)
  TextureSlot texture;
  bool creationAttempted = false;
};

// A texture from a whole image file: a DDS file goes to the renderer as it is, any other format is decoded
// to RGBA8. The invalid handle for a file the renderer cannot take.
bgfx::TextureHandle CreateTextureFromMemory(const void* bytes, uint32_t size, uint64_t samplerFlags,
                                            uint16_t* width, uint16_t* height);
// The size of a 2D image from its header alone.
bool GetImageSize(const void* bytes, uint32_t size, uint16_t* width, uint16_t* height);
TextureSlot CreateTexture(const void* bytes, uint32_t size);
// A BGRA8 texture with a zeroed CPU copy and zeroed texels, so that a writer need upload only what it
// changes; null without a renderer or for sides of 0 or above the largest texture the renderer takes.
TextureSlot CreateDynamicTexture(uint16_t width, uint16_t height);
uint16_t GetTextureHandle(const TextureSlot& slot);

}  // namespace quorvan::bgfx_ui
