#pragma once
// A 32-bit pixel buffer that interface text is drawn into (rows top first, pixels 0x00RRGGBB), and block
// textures that show one rectangle of it: black turns transparent, anything else opaque.
#include <cstdint>
#include <vector>

#include "render/GraphicImage.h"

class CGraphicDib {
 public:
  CGraphicDib() = default;
  virtual ~CGraphicDib();
  CGraphicDib(const CGraphicDib&) = delete;
  CGraphicDib& operator=(const CGraphicDib&) = delete;

  enum : int32_t { BK_TRANSPARENT = 1, BK_OPAQUE = 2 };

  // A zero-filled buffer of the size; the device it would be compatible with is not needed here.
  bool Create(void* compatibleDevice, int32_t width, int32_t height);
  void* GetDCHandle() { return this; }
  int32_t GetWidth() const { return m_width; }
  int32_t GetHeight() const { return m_height; }
  uint32_t* GetPointer() { return m_pixels.empty() ? nullptr : m_pixels.data(); }
  int32_t SetBkMode(int32_t mode);

 private:
  int32_t m_width = 0;
  int32_t m_height = 0;
  int32_t m_bkMode = BK_OPAQUE;
  std::vector<uint32_t> m_pixels;
};

struct SBlockRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

class CBlockTexture : public CGraphicBase {
 public:
  CBlockTexture() = default;
  ~CBlockTexture() override;

  bool Create(CGraphicDib* dib, const SBlockRect& block, uint32_t width, uint32_t height);
  // Copies the part of the buffer inside the rectangle (buffer pixels) into the texture.
  void InvalidateRect(const SBlockRect& rect);
  void SetClipRect(const SBlockRect& rect);
  void Render(int32_t x, int32_t y);

 private:
  CGraphicDib* m_dib = nullptr;
  SBlockRect m_block;
  SBlockRect m_clip;
  bool m_clipped = false;
  uint32_t m_width = 0;
  uint32_t m_height = 0;
  CGraphicImageTexture m_texture;
};
