/*
 * Copies changed rectangles of a pixel buffer into a texture and draws that texture as one quad.
 * CBlockTexture::Create ties a block of the buffer to a texture and has to succeed before
 * InvalidateRect copies anything. Pixels drawn into the buffer later show up only after another
 * InvalidateRect over them. The buffer is borrowed, not owned, so it must outlive the last
 * InvalidateRect; Render reads no buffer pixels.
 */
#include "render/BlockTexture.h"

#include <algorithm>

#include "core/ErrorLog.h"
#include "render/UIRenderer.h"

// ---- CGraphicDib ------------------------------------------------------------------------------------------

CGraphicDib::~CGraphicDib() = default;

bool CGraphicDib::Create(void*, int32_t width, int32_t height) {
  m_pixels.clear();
  m_width = m_height = 0;
  // The product is taken in 64 bits so that it cannot overflow before the comparison with 2^28
  // pixels, 1 GiB at four bytes each. A refused size leaves the buffer empty and GetPointer null.
  if (width <= 0 || height <= 0 || int64_t(width) * height > (int64_t(1) << 28)) return false;
  m_width = width;
  m_height = height;
  m_pixels.assign(size_t(width) * size_t(height), 0);
  return true;
}

int32_t CGraphicDib::SetBkMode(int32_t mode) {
  const int32_t previous = m_bkMode;
  m_bkMode = mode;
  return previous;
}

// ---- CBlockTexture ----------------------------------------------------------------------------------------

CBlockTexture::~CBlockTexture() = default;

bool CBlockTexture::Create(CGraphicDib* dib, const SBlockRect& block, uint32_t width, uint32_t height) {
  if (!m_texture.Create(width, height)) {
    LogFormat("Failed to create block texture %u, %u\n", width, height);
    return false;
  }
  m_dib = dib;
  m_block = block;
  m_width = width;
  m_height = height;
  // A clip rectangle set before Create is dropped and has to be set again.
  m_clipped = false;
  return true;
}

void CBlockTexture::InvalidateRect(const SBlockRect& r) {
  if (!m_dib) return;
  const SBlockRect& b = m_block;
  // Rectangles that merely share an edge pass this check and end at the empty-range return below,
  // without a log line.
  if (r.right < b.left || b.right < r.left || r.bottom < b.top || b.bottom < r.top) {
    LogFormat("InvalidateRect() - Strange rect");
    return;
  }
  // In block coordinates, kept inside the block, the texture and the buffer: a block may be larger than
  // its texture or reach past the buffer.
  const int64_t x0 = std::max<int64_t>({int64_t(r.left) - b.left, 0, -int64_t(b.left)});
  const int64_t y0 = std::max<int64_t>({int64_t(r.top) - b.top, 0, -int64_t(b.top)});
  const int64_t x1 = std::min<int64_t>({int64_t(r.right) - b.left, int64_t(b.right) - b.left,
                                        int64_t(m_width), int64_t(m_dib->GetWidth()) - b.left});
  const int64_t y1 = std::min<int64_t>({int64_t(r.bottom) - b.top, int64_t(b.bottom) - b.top,
                                        int64_t(m_height), int64_t(m_dib->GetHeight()) - b.top});
  if (x0 >= x1 || y0 >= y1) return;
  void* locked = nullptr;
  uint32_t pitch = 0;
  const uint32_t* source = m_dib->GetPointer();
  if (!source || !m_texture.Lock(&locked, &pitch)) return;
  const int64_t dibWidth = m_dib->GetWidth();
  for (int64_t y = y0; y < y1; ++y) {
    const uint32_t* in = source + (b.top + y) * dibWidth + b.left;
    // The pitch counts bytes, so the row is found before the cast to pixels.
    uint32_t* out = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked) + y * pitch);
    for (int64_t x = x0; x < x1; ++x) out[x] = in[x] == 0 ? 0 : (in[x] | 0xFF000000u);
  }
  m_texture.Unlock();
}

void CBlockTexture::SetClipRect(const SBlockRect& rect) {
  m_clip = rect;
  m_clipped = true;
}

void CBlockTexture::Render(int32_t x, int32_t y) {
  const quorvan::bgfx_ui::TextureSlot& slot = m_texture.GetUITexture();
  if (!slot) return;
  // The block's own offset is added, so blocks of one buffer rendered at the same x and y keep
  // their places relative to each other.
  float left = float(x + m_block.left), top = float(y + m_block.top);
  float right = left + float(m_width), bottom = top + float(m_height);
  float u0 = 0.0f, u1 = 1.0f, v0 = 0.0f, v1 = 1.0f;
  if (m_clipped) {
    const float cl = float(m_clip.left), ct = float(m_clip.top), cr = float(m_clip.right),
                cb = float(m_clip.bottom);
    if (cr < left || cl > right || cb < top || ct > bottom) return;
    const float w = float(m_width), h = float(m_height);
    // Each cut moves the texture coordinate by the share cut off, worked out before the edge
    // itself moves: a 64-wide texture at 100 clipped at 116 starts at u0 = 16 / 64 = 0.25.
    if (left < cl) u0 = (cl - left) / w, left = cl;
    if (right > cr) u1 = 1.0f - (right - cr) / w, right = cr;
    if (top < ct) v0 = (ct - top) / h, top = ct;
    if (bottom > cb) v1 = 1.0f - (bottom - cb) / h, bottom = cb;
  }
  constexpr uint32_t kWhite = 0xFFFFFFFFu;
  const quorvan::bgfx_ui::UIVertex quad[4] = {{left - 0.5f, top - 0.5f, 0, kWhite, u0, v0},
                                              {right - 0.5f, top - 0.5f, 0, kWhite, u1, v0},
                                              {left - 0.5f, bottom - 0.5f, 0, kWhite, u0, v1},
                                              {right - 0.5f, bottom - 0.5f, 0, kWhite, u1, v1}};
  quorvan::bgfx_ui::SubmitQuads(quad, 4, quorvan::bgfx_ui::UI_PRIMITIVE_QUADS, slot, 0, 0);
}
