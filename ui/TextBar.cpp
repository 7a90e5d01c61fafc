/*
 * Draws text into an off-screen pixel buffer and shows that buffer through a grid of textures.
 * Create makes the buffer first, then the blocks that cover it, and last calls OnCreate, where the
 * text bar opens its font. TextOut and ClearBar change the pixels in memory and then call Refresh,
 * which marks the block textures as out of date. Without a usable font the bar still exists, but
 * it draws nothing and measures text as 0 by 0.
 */
#include "ui/TextBar.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstring>

#include "core/CodePage.h"
#include "core/ErrorLog.h"
#include "ui/TextEncoding.h"

namespace {

// Texture side for a block side: 256 for a full block, else the next power of two (0 for 0).
uint32_t TextureSide(int32_t side) {
  if (side <= 0) return 0;
  // A side of 88 gives 128, and a side of 256 gives 256.
  uint32_t size = 1;
  while (size < uint32_t(side)) size <<= 1;
  return size;
}

}  // namespace

std::string FindSystemFontFile(const std::string& face, bool bold) {
  std::string file;
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(face.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  // Both substitution steps have to run before FcFontMatch, which expects a pattern already
  // completed by the configuration and the defaults.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
    FcChar8* path = nullptr;
    // The path string belongs to the match pattern, so it is copied into file before that pattern
    // is destroyed.
    if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path)
      file = reinterpret_cast<const char*>(path);
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  return file;
}

// The textures were created over m_dib, so they go while it still exists.
CDibBar::~CDibBar() { m_blocks.clear(); }

bool CDibBar::Create(void* deviceContext, int32_t width, int32_t height) {
  if (width > kMaxSide || height > kMaxSide || !m_dib.Create(deviceContext, width, height)) {
    LogFormat(" Failed to create CDibBar\n");
    return false;
  }
  m_width = width;
  m_height = height;
  // A 600 x 300 bar gives cx 2, rx 88, cy 1 and ry 44: two full blocks, one of 88 x 256, two of
  // 256 x 44 and a corner of 88 x 44.
  const int32_t cx = width / kBlockSize, rx = width % kBlockSize;
  const int32_t cy = height / kBlockSize, ry = height % kBlockSize;
  const auto add = [this](int32_t x, int32_t y, int32_t w, int32_t h) {
    SBlock block;
    block.rect = {x, y, x + w, y + h};
    block.textureWidth = TextureSide(w);
    block.textureHeight = TextureSide(h);
    // An empty strip is dropped here, so the loops below may call add with rx or ry equal to 0.
    if (block.textureWidth == 0 || block.textureHeight == 0) return;
    block.texture = std::make_unique<CBlockTexture>();
    if (!block.texture->Create(&m_dib, block.rect, block.textureWidth, block.textureHeight)) return;
    m_blocks.push_back(std::move(block));
  };
  for (int32_t i = 0; i < cy; ++i) {
    for (int32_t j = 0; j < cx; ++j) add(kBlockSize * j, kBlockSize * i, kBlockSize, kBlockSize);
    add(kBlockSize * cx, kBlockSize * i, rx, kBlockSize);
  }
  for (int32_t j = 0; j < cx; ++j) add(kBlockSize * j, kBlockSize * cy, kBlockSize, ry);
  if (rx > 0 && ry > 0) add(kBlockSize * cx, kBlockSize * cy, rx, ry);
  // Runs last because the override works on the finished buffer.
  OnCreate();
  return true;
}

void CDibBar::Refresh() {
  // The rectangle is in bar coordinates and covers the whole bar, whichever pixels changed.
  const SBlockRect whole{0, 0, m_width, m_height};
  for (SBlock& block : m_blocks) block.texture->InvalidateRect(whole);
}

void CDibBar::ClearBar() {
  if (uint32_t* pixels = m_dib.GetPointer()) std::memset(pixels, 0, size_t(m_width) * size_t(m_height) * 4);
  Refresh();
}

void CDibBar::Render(int32_t x, int32_t y) {
  for (SBlock& block : m_blocks) block.texture->Render(x, y);
}

void CDibBar::SetClipRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  for (SBlock& block : m_blocks) block.texture->SetClipRect({left, top, right, bottom});
}

CTextBar::CTextBar(int32_t fontHeight, bool bold) : m_fontHeight(fontHeight), m_bold(bold) {}

CTextBar::~CTextBar() { ReleaseFont(); }

void CTextBar::ReleaseFont() {
  // The face goes before its library, because FT_Done_FreeType also destroys the faces still open
  // in it. Clearing both pointers makes a second call harmless.
  if (m_face) FT_Done_Face(m_face);
  if (m_library) FT_Done_FreeType(m_library);
  m_face = nullptr;
  m_library = nullptr;
}

void CTextBar::OnCreate() {
  m_dib.SetBkMode(CGraphicDib::BK_TRANSPARENT);
  std::string face = SelectFontForCodePage(GetActiveCodePage());
  if (face.size() > 31) face.resize(31);
  m_fontFile = FindSystemFontFile(face.empty() ? "sans-serif" : face, m_bold);
  if (m_fontFile.empty() || FT_Init_FreeType(&m_library) != 0) {
    // Nothing was initialised, so ReleaseFont must find no library to free.
    m_library = nullptr;
    return;
  }
  if (FT_New_Face(m_library, m_fontFile.c_str(), 0, &m_face) != 0) {
    m_face = nullptr;
    ReleaseFont();
    return;
  }
  FT_Select_Charmap(m_face, FT_ENCODING_UNICODE);
  // A positive height is the cell height (ascent plus descent), a negative one the character height.
  const int32_t height = m_fontHeight == 0 ? 12 : m_fontHeight;
  FT_Size_RequestRec request{};
  // FreeType sizes are in 1/64 pixel: a font height of 16 asks for a cell of 1024 units, and -16
  // asks for a nominal size of 1024 units.
  request.type = height > 0 ? FT_SIZE_REQUEST_TYPE_CELL : FT_SIZE_REQUEST_TYPE_NOMINAL;
  request.height = FT_Long(std::abs(height)) * 64;
  if (FT_Request_Size(m_face, &request) != 0) ReleaseFont();
}

void CTextBar::SetTextColor(int32_t r, int32_t g, int32_t b) {
  // Packed as 0x00RRGGBB; each part keeps its low 8 bits, so 256 becomes 0.
  m_textColor = uint32_t(r & 0xFF) << 16 | uint32_t(g & 0xFF) << 8 | uint32_t(b & 0xFF);
}

void CTextBar::GetTextExtent(const char* text, int32_t* width, int32_t* height) {
  int32_t w = 0, h = 0;
  if (m_face && text) {
    // The descender is negative, so subtracting it adds its depth. Adding 63 rounds up: 1100 units
    // become 18 pixels, while advances are rounded to the nearest pixel.
    h = int32_t((m_face->size->metrics.ascender - m_face->size->metrics.descender + 63) >> 6);
    for (char16_t unit : MultiByteToWide(GetActiveCodePage(), text)) {
      if (FT_Load_Char(m_face, unit, FT_LOAD_DEFAULT) == 0)
        w += int32_t((m_face->glyph->advance.x + 32) >> 6);
    }
  }
  if (width) *width = w;
  if (height) *height = h;
}

void CTextBar::TextOut(int32_t x, int32_t y, const char* text) {
  uint32_t* pixels = m_dib.GetPointer();
  if (m_face && text && pixels) {
    const int32_t ascent = int32_t((m_face->size->metrics.ascender + 63) >> 6);
    int32_t pen = x;
    const uint32_t tr = m_textColor >> 16 & 0xFF, tg = m_textColor >> 8 & 0xFF, tb = m_textColor & 0xFF;
    for (char16_t unit : MultiByteToWide(GetActiveCodePage(), text)) {
      if (FT_Load_Char(m_face, unit, FT_LOAD_DEFAULT | FT_LOAD_RENDER) != 0) continue;
      const FT_GlyphSlot slot = m_face->glyph;
      const FT_Bitmap& bitmap = slot->bitmap;
      for (int32_t r = 0; r < int32_t(bitmap.rows); ++r) {
        // y is the top of the line. With y 10, ascent 14 and bitmap_top 12, the first glyph row
        // lands on row 12.
        const int32_t py = y + ascent - slot->bitmap_top + r;
        if (py < 0 || py >= m_height) continue;
        // A negative pitch means that the rows are stored bottom-up, so they are read in reverse.
        const int32_t sourceRow = bitmap.pitch < 0 ? int32_t(bitmap.rows) - 1 - r : r;
        const uint8_t* source = bitmap.buffer + ptrdiff_t(sourceRow) * std::abs(bitmap.pitch);
        for (int32_t k = 0; k < int32_t(bitmap.width); ++k) {
          const int32_t px = pen + slot->bitmap_left + k;
          const uint32_t a = source[k];
          if (px < 0 || px >= m_width || a == 0) continue;
          // Transparent background: the text colour blended over what the bar holds.
          uint32_t& p = pixels[size_t(py) * size_t(m_width) + size_t(px)];
          const auto mix = [a](uint32_t under, uint32_t over) {
            // Adding 127 rounds the division: coverage 128 of 255 over 0 gives 128. Full coverage
            // gives exactly the text colour.
            return (under * (255 - a) + over * a + 127) / 255;
          };
          p = mix(p >> 16 & 0xFF, tr) << 16 | mix(p >> 8 & 0xFF, tg) << 8 | mix(p & 0xFF, tb);
        }
      }
      // The pen moves on even when the glyph was clipped away, using the same rounding as
      // GetTextExtent.
      pen += int32_t((slot->advance.x + 32) >> 6);
    }
  }
  Refresh();
}
