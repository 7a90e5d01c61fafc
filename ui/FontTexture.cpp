/*
 * Draws characters into a font's atlas pages on demand and keeps shared totals of what that costs.
 * A font resource parses its identifier, Create opens a FreeType face and caches the "?" that
 * stands in for undrawable characters, and later lookups either hit the glyph map or rasterize
 * into the last page. Rasterizing writes coverage bytes in memory; UpdateTexture then sends the
 * changed rectangle to the texture, so it has to run before new glyphs are drawn. Font file bytes
 * are shared between fonts and must outlive the faces reading them.
 */
#include "ui/FontTexture.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SYNTHESIS_H

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>

#include "core/CodePage.h"
#include "core/ErrorLog.h"
#include "resource/GameFileDamage.h"
#include "resource/PackFiles.h"
#include "resource/ResourceManager.h"
#include "resource/TivorPackManager.h"
#include "ui/TextEncoding.h"

namespace {

constexpr int64_t kPageBytes = int64_t(CGraphicFontTexture::kPageSize) * CGraphicFontTexture::kPageSize;
// For a 512 x 512 page this is 262,144 x 5 = 1,310,720 bytes, so a font with all 8 pages counts 10
// MB.
constexpr int64_t kPageMemory = kPageBytes * 5;  // coverage byte and 4-byte texture pixel

// Totals over all fonts. Destroy takes back a font's share of fonts, pages, glyphs, fallbackGlyphs
// and memory, while failures and microseconds add up until a reset.
struct SStatCounters {
  int64_t fonts = 0, pages = 0, glyphs = 0, fallbackGlyphs = 0, failures = 0, memory = 0, microseconds = 0;
};
SStatCounters g_stats;

std::string Lower(const std::string& text) {
  std::string out = text;
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
  // plain char can hold for bytes above 127.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return out;
}

int32_t ClampStat(int64_t value) { return value >= (int64_t(1) << 32) ? -1 : int32_t(value); }

}  // namespace

// Splits at the first colon: "inter:14bi.fnt" gives face "inter", size 14, bold and italic, while
// "inter.fnt" gives "inter" at the default size 12. The output is reset before parsing, so after a
// false return it may hold a partly filled result.
bool ParseFontIdentifier(const char* identifier, SFontIdentifier* out) {
  if (!identifier || !out) return false;
  const std::string text = identifier;
  *out = SFontIdentifier{};
  const size_t colon = text.find(':');
  if (colon == std::string::npos) {
    out->face = text.substr(0, text.find('.'));
  } else {
    out->face = text.substr(0, colon);
    size_t i = colon + 1;
    uint32_t size = 0;
    size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      // Once the value exceeds 512, further digits are consumed but not added, so a long number
      // cannot overflow: "99999" stays at 999 and is refused below.
      if (size <= 512) size = size * 10 + uint32_t(text[i] - '0');
      ++i, ++digits;
    }
    if (digits == 0 || size < 1 || size > 512) return false;
    out->size = size;
    // Style letters count in either case and any order up to the next dot; unknown characters are
    // skipped.
    for (; i < text.size() && text[i] != '.'; ++i) {
      switch (std::tolower(static_cast<unsigned char>(text[i]))) {
        case 'b':
          out->bold = true;
          break;
        case 'i':
          out->italic = true;
          break;
        case 'u':
          out->underline = true;
          break;
        case 's':
          out->strikeout = true;
          break;
        default:
          break;
      }
    }
  }
  return !out->face.empty() && out->face.size() <= 31;
}

// Matches anywhere in the name, ignoring case. LoadFreeTypeFace asks this before the bold test, so
// "Cinzel Bold" starts from the title file.
bool IsTitleFontName(const std::string& name) {
  const std::string lower = Lower(name);
  return lower.find("cinzel") != std::string::npos || lower.find("title") != std::string::npos ||
         lower.find("georgia") != std::string::npos;
}

bool IsBoldFontName(const std::string& name) {
  const std::string lower = Lower(name);
  return lower.find("semibold") != std::string::npos || lower.find("bold") != std::string::npos;
}

CGraphicFontTexture::CGraphicFontTexture() { Initialize(); }

CGraphicFontTexture::~CGraphicFontTexture() { Destroy(); }

// Overwrites the FreeType pointers without freeing them, so it may run only on a new object or
// after ReleaseFreeType. The name and pixel size are left alone.
void CGraphicFontTexture::Initialize() {
  m_library = nullptr;
  m_faces[0] = m_faces[1] = nullptr;
  m_faceFiles[0].clear(), m_faceFiles[1].clear();
  m_faceCount = 0;
  m_penX = m_penY = m_rowHeight = 0;
  m_dirtyLeft = m_dirtyTop = m_dirtyRight = m_dirtyBottom = 0;
  m_dirty = m_created = m_limitLogged = m_primaryUnavailable = false;
  m_fallbackCount = 0;
  m_italic = m_bold = m_underline = m_strikeout = false;
  m_empty = true;
}

void CGraphicFontTexture::Destroy() {
  // The shares are read from the containers, so this has to come before they are cleared.
  // m_created guards against subtracting for a font that was never counted.
  if (m_created) {
    g_stats.fonts -= 1;
    g_stats.pages -= int64_t(m_pages.size());
    g_stats.glyphs -= int64_t(m_glyphs.size());
    g_stats.fallbackGlyphs -= m_fallbackCount;
    g_stats.memory -= int64_t(m_pagePixels.size()) * kPageMemory;
  }
  ReleaseFreeType();
  CGraphicTexture::Destroy();
  m_pages.clear();
  m_pagePixels.clear();
  m_glyphs.clear();
  Initialize();
}

bool CGraphicFontTexture::Create(const char* name, uint32_t pixelSize, bool italic, bool bold, bool underline,
                                 bool strikeout) {
  // Has to come before the style flags are set, because Destroy ends in Initialize, which clears
  // them.
  Destroy();
  m_name = std::string(name ? name : "").substr(0, 31);
  m_pixelSize = pixelSize;
  m_italic = italic, m_bold = bold, m_underline = underline, m_strikeout = strikeout;
  if (!LoadFreeTypeFace()) return false;
  g_stats.fonts += 1;
  // Set before the steps that can still fail, so that the Destroy below withdraws the font and any
  // page already counted.
  m_created = true;
  // The "?" is rasterized first because CopyFallbackGlyph can only copy one that is already
  // cached. A font that cannot draw it is not created.
  if (!AppendTexture() || !GetCharacterInfo(GetActiveCodePage(), u'?') || !UpdateTexture()) {
    Destroy();
    return false;
  }
  m_empty = false;
  return true;
}

bool CGraphicFontTexture::LoadFreeTypeFace() {
  if (FT_Init_FreeType(&m_library) != 0) {
    m_library = nullptr;
    return false;
  }
  std::vector<const char*> candidates;
  if (IsTitleFontName(m_name))
    candidates = {kTitleFontFile, kRegularFontFile};
  else if (IsBoldFontName(m_name) || m_bold)
    candidates = {kBoldFontFile, kRegularFontFile};
  else
    candidates = {kRegularFontFile, kBoldFontFile};
  size_t next = 0;
  // Opens the first candidate that works. The increment also runs after a success, so next ends up
  // one past the chosen file: 1 if the preferred file opened, 2 if the substitute did.
  for (; next < candidates.size() && m_faceCount == 0; ++next) {
    if (!LoadFaceFile(candidates[next], 0)) {
      // Every face the font may draw with is one the installation ships.
      ReportDamagedGameFile(candidates[next]);
      continue;
    }
    if (next != 0) {
      // From here on RasterizeCharacter counts every glyph of this font as a fallback glyph, since
      // even its first face is a substitute.
      m_primaryUnavailable = true;
      SysErrFormat("CGraphicFontTexture::LoadFreeTypeFace - primary font unavailable, using %s for %s",
                   candidates[next], m_name.c_str());
    }
    m_faceCount = 1;
  }
  // The second face mostly serves scripts the first lacks (the sample's is a large Hangul face): it is
  // read when first needed, not by every font at its creation.
  if (m_faceCount == 1 && next < candidates.size()) {
    // Only the file's presence is checked here. Slot 1 gets a name and a count but no face, which
    // is the state Face recognises as not yet opened.
    if (IsFileInPacksOrDisk(candidates[next])) {
      m_faceFiles[1] = candidates[next];
      m_faceCount = 2;
    } else {
      ReportDamagedGameFile(candidates[next]);
    }
  }
  if (m_faceCount == 0) {
    SysErrFormat("CGraphicFontTexture::LoadFreeTypeFace - no approved font available for %s", m_name.c_str());
    ReleaseFreeType();
    return false;
  }
  return true;
}

namespace {

// Every font of a size and style opens the same few font files. Reading one from the packs means
// decrypting, decompressing and checking it, so the bytes are read once and shared by the faces that
// use them; they are released with the last of those faces, and read again when a font needs them later.
std::shared_ptr<const CMappedFileBlock> ReadSharedFontFile(const char* path) {
  struct SShared {
    const CTivorPackManager* packs;
    // Weak, so the table itself never keeps a file in memory; the strong references are the
    // m_faceBlocks of the fonts.
    std::weak_ptr<const CMappedFileBlock> bytes;
  };
  static std::mutex lock;
  static std::map<std::string, SShared> files;
  // Held during the read as well, so two threads asking for the same file do not both load it.
  std::lock_guard<std::mutex> guard(lock);
  const CTivorPackManager* packs = CTivorPackManager::InstancePtr();
  auto found = files.find(path);
  if (found != files.end()) {
    // Bytes read through another pack manager, or of a file that has gone since, are not reused.
    if (found->second.packs == packs && IsFileInPacksOrDisk(path))
      if (auto held = found->second.bytes.lock()) return held;
    // The stale entry must go first, because the emplace below does not replace an existing key.
    files.erase(found);
  }
  auto block = std::make_shared<CMappedFileBlock>();
  // A failed read leaves no entry behind, so the next request tries the file again.
  if (!ReadFileThroughPacks(block.get(), path) || block->GetSize() == 0) return nullptr;
  files.emplace(path, SShared{packs, block});
  return block;
}

// Whether every table a font file's directory names lies within the file. The face reader leaves out a
// table that runs past the end, and a face without its outlines draws every glyph blank: a file cut short
// opens as a face that shows no text. A collection of faces, or a file of no known layout, is the face
// reader's to judge.
bool FontTablesWithinFile(const uint8_t* data, size_t size) {
  auto read32 = [data](size_t at) {
    return uint32_t(data[at]) << 24 | uint32_t(data[at + 1]) << 16 | uint32_t(data[at + 2]) << 8 |
           data[at + 3];
  };
  if (size < 12) return false;
  const uint32_t version = read32(0);
  if (version != 0x00010000u && version != 0x4F54544Fu /* OTTO */ && version != 0x74727565u /* true */)
    return true;
  const size_t tables = size_t(data[4]) << 8 | data[5];
  // The directory is a 12-byte header followed by 16 bytes per table, so 10 tables need 172 bytes.
  // This check also keeps the reads in the loop within the data.
  if (12 + tables * 16 > size) return false;
  for (size_t i = 0; i < tables; ++i) {
    // Summed in 64 bits: an offset of 0xFFFFFFF0 with a length of 0x20 would wrap to 0x10 in 32
    // bits and pass.
    const uint64_t offset = read32(12 + i * 16 + 8), length = read32(12 + i * 16 + 12);
    if (offset + length > size) return false;
  }
  return true;
}

}  // namespace

// Opens a file into a slot. The members are assigned only after every step has succeeded, so a
// failure leaves the slot as it was.
bool CGraphicFontTexture::LoadFaceFile(const char* path, size_t slot) {
  if (!m_library) return false;
  std::shared_ptr<const CMappedFileBlock> block = ReadSharedFontFile(path);
  if (!block) return false;
  if (!FontTablesWithinFile(static_cast<const uint8_t*>(block->GetData()), size_t(block->GetSize()))) {
    SysErrFormat("CGraphicFontTexture::LoadFaceFile - %s ends before the tables it names: it was cut short",
                 path);
    return false;
  }
  FT_Face face = nullptr;
  // FreeType reads from the given memory for as long as the face lives and does not copy it. A
  // pixel width of 0 means the same as the height.
  if (FT_New_Memory_Face(m_library, block->GetData(), FT_Long(block->GetSize()), 0, &face) != 0 ||
      FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0 || FT_Set_Pixel_Sizes(face, 0, m_pixelSize) != 0) {
    if (face) FT_Done_Face(face);
    return false;
  }
  // Keeping the block next to its face is what holds the bytes in memory; ReadSharedFontFile has
  // only a weak reference.
  m_faceBlocks[slot] = std::move(block);
  m_faces[slot] = face;
  m_faceFiles[slot] = path;
  return true;
}

FT_Face CGraphicFontTexture::Face(size_t slot) {
  if (slot >= m_faceCount) return nullptr;
  // The path is passed as a copy because LoadFaceFile assigns to the very string it comes from.
  if (!m_faces[slot] && !LoadFaceFile(std::string(m_faceFiles[slot]).c_str(), slot)) {
    // Unreadable after all: the font draws from the faces before it.
    ReportDamagedGameFile(m_faceFiles[slot]);
    m_faceFiles[slot].clear();
    // Slot 0 is opened at creation, so in practice this lowers the count from 2 to 1 and the file
    // is not tried again for each missing character.
    m_faceCount = slot;
    return nullptr;
  }
  return m_faces[slot];
}

void CGraphicFontTexture::ReleaseFreeType() {
  for (size_t i = 0; i < 2; ++i) {
    // The face is closed before its block is released, since it still refers to those bytes, and
    // the library goes last, after the faces made from it.
    if (m_faces[i]) FT_Done_Face(m_faces[i]);
    m_faces[i] = nullptr;
    m_faceBlocks[i].reset();
    m_faceFiles[i].clear();
  }
  m_faceCount = 0;
  if (m_library) FT_Done_FreeType(m_library);
  m_library = nullptr;
}

void CGraphicFontTexture::LogLimitOnce() {
  // Initialize clears the flag, so the message can appear once per creation of the font; without
  // it, each new character would log again once the atlas is full.
  if (m_limitLogged) return;
  m_limitLogged = true;
  SysErrFormat("CGraphicFontTexture::AppendTexture - atlas limit reached (%u pages) for %s", kMaxPages,
               m_name.c_str());
}

// Adds an empty page to m_pages and m_pagePixels together, since one index serves both. The dirty
// rectangle describes the last page only, so the previous page must have been uploaded before this
// resets it.
bool CGraphicFontTexture::AppendTexture() {
  if (m_pages.size() >= kMaxPages) {
    LogLimitOnce();
    return false;
  }
  auto page = std::make_unique<CGraphicImageTexture>();
  if (!page->Create(kPageSize, kPageSize)) return false;
  m_pages.push_back(std::move(page));
  m_pagePixels.emplace_back(size_t(kPageBytes), uint8_t(0));
  m_dirtyLeft = m_dirtyTop = m_dirtyRight = m_dirtyBottom = 0;
  g_stats.pages += 1;
  g_stats.memory += kPageMemory;
  return true;
}

// Sends pending glyphs of the last page; with nothing pending it succeeds without touching the
// texture. Earlier pages need no upload, as RasterizeCharacter flushes a page before adding the
// next.
bool CGraphicFontTexture::UpdateTexture() {
  if (m_pages.empty()) return false;
  if (!m_dirty) return true;
  m_dirty = false;
  const bool uploaded = UploadPage(m_pages.size() - 1);
  if (uploaded) m_dirtyLeft = m_dirtyTop = m_dirtyRight = m_dirtyBottom = 0;
  return uploaded;
}

bool CGraphicFontTexture::UploadPage(size_t index) {
  CGraphicImageTexture* page = GetTexture(index);
  if (!page || page->IsEmpty()) return false;
  void* pixels = nullptr;
  uint32_t pitch = 0;
  if (!page->Lock(&pixels, &pitch)) return false;
  const uint8_t* coverage = m_pagePixels[index].data();
  // Outside the written part the texture still holds what the last upload sent.
  const bool last = index + 1 == m_pages.size();
  const int32_t left = last ? std::max(m_dirtyLeft, 0) : 0;
  const int32_t top = last ? std::max(m_dirtyTop, 0) : 0;
  const int32_t right = last ? std::min(m_dirtyRight, kPageSize) : kPageSize;
  const int32_t bottom = last ? std::min(m_dirtyBottom, kPageSize) : kPageSize;
  if (left >= right || top >= bottom) return true;
  for (int32_t y = top; y < bottom; ++y) {
    // The pitch is in bytes and may exceed the row's pixels, so the row address is worked out in
    // bytes before the cast. The coverage rows are exactly 512 bytes.
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + size_t(y) * pitch);
    const uint8_t* source = coverage + size_t(y) * kPageSize;
    for (int32_t x = left; x < right; ++x) {
      const uint32_t c = source[x];
      // Coverage becomes the alpha of a white pixel: 128 gives 0x80FFFFFF. Zero coverage is
      // written as a fully zero pixel, the same as an untouched part of a new page.
      row[x] = c ? (c << 24 | 0xFFFFFFu) : 0;
    }
  }
  page->GetUITexture()->Update(uint16_t(left), uint16_t(top), uint16_t(right - left), uint16_t(bottom - top));
  return true;
}

// Returned pointers stay valid while more glyphs are added, because std::map does not move its
// elements; Destroy ends them. A null result is not cached, so the next call tries again.
const TFontGlyph* CGraphicFontTexture::GetCharacterInfo(uint32_t codePage, char32_t character) {
  auto it = m_glyphs.find(Key(codePage, character));
  if (it != m_glyphs.end()) return &it->second;
  return RasterizeCharacter(codePage, character);
}

// Stores a copy of the "?" glyph under the character's own key, so later lookups hit the map
// without asking the faces again. It shares the atlas cell and takes no new space. The "?" must
// already be cached for the same code page, otherwise the result is null.
const TFontGlyph* CGraphicFontTexture::CopyFallbackGlyph(uint32_t codePage, char32_t character) {
  // The "?" cannot stand in for itself; this null is what makes Create fail when it cannot be
  // drawn.
  if (character == U'?') return nullptr;
  auto question = m_glyphs.find(Key(codePage, U'?'));
  if (question == m_glyphs.end()) return nullptr;
  const TFontGlyph copy = question->second;
  auto inserted = m_glyphs.emplace(Key(codePage, character), copy).first;
  g_stats.glyphs += 1, g_stats.fallbackGlyphs += 1, m_fallbackCount += 1;
  return &inserted->second;
}

// Tries the character in each face, then "?" in each face, and places the first bitmap that
// renders in the last page. The cell always lies at the pen, and the pen, row height and dirty
// rectangle move only after the glyph is stored, apart from the wrap to a new row or page.
const TFontGlyph* CGraphicFontTexture::RasterizeCharacter(uint32_t codePage, char32_t character) {
  if (m_faceCount == 0) return nullptr;
  const auto started = std::chrono::steady_clock::now();
  // A surrogate is half a character: no face draws it on its own, it takes the "?".
  const bool surrogate = character >= 0xD800 && character < 0xE000;
  // Character 8, the backspace control, is drawn as a space but cached under its own key.
  const char32_t shown = character == 8 ? U' ' : character;
  const char32_t candidates[2] = {shown, U'?'};
  const size_t candidateCount = shown == U'?' ? 1 : 2;
  FT_Face rendered = nullptr;
  bool fallback = false, failed = false;
  // Starting at 1 skips the character itself and goes straight to "?". When the character is "?",
  // there is just the one candidate.
  for (size_t c = surrogate || shown > 0x10FFFF ? 1 : 0; c < candidateCount && !rendered; ++c) {
    for (size_t f = 0; f < m_faceCount && !rendered; ++f) {
      FT_Face face = Face(f);
      // Face has just lowered m_faceCount, so no further slot exists; the outer loop still tries
      // "?" with the first face.
      if (!face) break;
      const FT_UInt index = FT_Get_Char_Index(face, candidates[c]);
      if (index == 0) continue;
      // FreeType matrices are 16.16 fixed point: 0x1800 / 0x10000 is 0.09375, so a point 32 pixels
      // above the baseline moves 3 to the right. The transform must be set before FT_Load_Glyph,
      // which applies it.
      FT_Matrix shear = {0x10000, 0x1800, 0, 0x10000};
      FT_Set_Transform(face, m_italic ? &shear : nullptr, nullptr);
      if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0) {
        g_stats.failures += 1, failed = true;
        continue;
      }
      // Only title fonts are thickened artificially, as they have no bold file; other bold fonts
      // already prefer one. It changes the outline, so it comes before rendering.
      if (m_bold && IsTitleFontName(m_name)) FT_GlyphSlot_Embolden(face->glyph);
      if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) {
        g_stats.failures += 1, failed = true;
        continue;
      }
      rendered = face;
      // Anything but the first face of the preferred file drawing the requested character at the
      // first attempt counts as a fallback.
      fallback = f == 1 || m_primaryUnavailable || c != 0 || failed;
    }
  }
  if (!rendered) {
    // Errors were counted where they happened; this counts the case where no face has the
    // character or the "?".
    if (!failed) g_stats.failures += 1;
    return CopyFallbackGlyph(codePage, character);
  }
  const FT_Size_Metrics& metrics = rendered->size->metrics;
  const FT_GlyphSlot slot = rendered->glyph;
  // FreeType metrics are in 1/64 pixel. Adding 63 rounds up, so 705 gives 12, while the advance
  // adds 32 to round to the nearest pixel, so 544 (8.5) gives 9.
  const int32_t ascender = int32_t((metrics.ascender + 63) >> 6);
  const int32_t advance = std::max<int32_t>(1, int32_t((slot->advance.x + 32) >> 6));
  const int32_t cellHeight = std::max<int32_t>(1, int32_t((metrics.height + 63) >> 6));
  // Negative when the bitmap starts left of the pen, and the cell widens to hold that part. With
  // bitmap_left -2, width 10 and advance 8, xOffset is -2 and the cell is 10 wide; the bitmap then
  // begins at cell column 0.
  const int32_t xOffset = std::min(slot->bitmap_left, 0);
  const int32_t cellWidth = std::max<int32_t>(
      1, std::max<int32_t>(advance, slot->bitmap_left + int32_t(slot->bitmap.width)) - xOffset);
  // Past this check a cell is at most 510 on each side, so it fits an empty page and the wrapping
  // below needs no loop.
  if (cellWidth >= kPageSize - 1 || cellHeight >= kPageSize - 1)
    return CopyFallbackGlyph(codePage, character);

  // At pen 500 a cell 11 wide reaches 511 and moves to the next row, which keeps the page's last
  // columns empty.
  if (m_penX + cellWidth >= kPageSize - 1) {
    m_penY += m_rowHeight + 1;
    m_penX = m_rowHeight = 0;
  }
  if (m_penY + cellHeight >= kPageSize - 1) {
    if (m_pages.size() >= kMaxPages) {
      LogLimitOnce();
      g_stats.failures += 1;
      return CopyFallbackGlyph(codePage, character);
    }
    // The full page has to be uploaded before the new one is appended: afterwards UpdateTexture
    // would look only at the new page, and the dirty rectangle would be gone.
    if (!UpdateTexture() || !AppendTexture()) {
      g_stats.failures += 1;
      return nullptr;
    }
    m_penX = m_penY = m_rowHeight = 0;
  }

  // The bitmap is copied into the glyph's own cell only: parts above the ascender or below the cell
  // (stacked marks, tall glyphs) are cut rather than written over neighbouring cells.
  std::vector<uint8_t>& page = m_pagePixels.back();
  const FT_Bitmap& bitmap = slot->bitmap;
  const int32_t rows = int32_t(bitmap.rows), width = int32_t(bitmap.width);
  // Aligns all glyphs on one baseline: with an ascender of 12 and a bitmap reaching 9 above the
  // baseline, its first row lands in cell row 3.
  const int32_t top = ascender - slot->bitmap_top;
  const int32_t left = std::max(slot->bitmap_left, 0);  // cell column of the bitmap's first column
  for (int32_t j = 0; j < rows; ++j) {
    const int32_t cellRow = top + j;
    if (cellRow < 0 || cellRow >= cellHeight) continue;
    // A negative pitch means the rows are stored bottom up, so the row index is mirrored and the
    // stride taken as positive.
    const int32_t sourceRow = bitmap.pitch < 0 ? rows - 1 - j : j;
    const uint8_t* source = bitmap.buffer + ptrdiff_t(sourceRow) * std::abs(bitmap.pitch);
    uint8_t* target = page.data() + size_t(m_penY + cellRow) * kPageSize + m_penX;
    for (int32_t k = 0; k < width; ++k) {
      const int32_t cellColumn = left + k;
      if (cellColumn < 0 || cellColumn >= cellWidth) continue;
      target[cellColumn] = std::max(target[cellColumn], source[k]);
    }
  }
  if (m_underline || m_strikeout) {
    // The line spans the whole cell, blank glyphs included. In a cell 16 high the underline is row
    // 15 and the strikeout row 8.
    const int32_t row = m_penY + (m_underline ? cellHeight - 1 : cellHeight / 2);
    std::memset(page.data() + size_t(row) * kPageSize + m_penX, 255, size_t(cellWidth));
  }

  TFontGlyph glyph;
  glyph.page = int16_t(m_pages.size() - 1);
  glyph.cellWidth = int16_t(cellWidth);
  glyph.cellHeight = int16_t(cellHeight);
  // Coordinates are fractions of the page: a pen at 128 gives 0.25. The right and bottom edges are
  // exclusive.
  glyph.left = float(m_penX) / kPageSize;
  glyph.top = float(m_penY) / kPageSize;
  glyph.right = float(m_penX + cellWidth) / kPageSize;
  glyph.bottom = float(m_penY + cellHeight) / kPageSize;
  glyph.advance = float(advance);
  glyph.xOffset = int16_t(xOffset);
  auto inserted = m_glyphs.emplace(Key(codePage, character), glyph).first;

  // An empty rectangle, as left by an upload or a new page, is replaced by this cell; otherwise it
  // grows to enclose both, including any untouched area between them.
  if (m_dirtyLeft >= m_dirtyRight) {
    m_dirtyLeft = m_penX, m_dirtyTop = m_penY;
    m_dirtyRight = m_penX + cellWidth, m_dirtyBottom = m_penY + cellHeight;
  } else {
    m_dirtyLeft = std::min(m_dirtyLeft, m_penX), m_dirtyTop = std::min(m_dirtyTop, m_penY);
    m_dirtyRight = std::max(m_dirtyRight, m_penX + cellWidth);
    m_dirtyBottom = std::max(m_dirtyBottom, m_penY + cellHeight);
  }
  m_dirty = true;
  // Leaves two empty columns between cells. Rows get three: a cell 15 high makes the row height
  // 17, and the wrap adds 1, so the next row starts at 18. The gaps keep neighbouring glyphs from
  // bleeding in when the texture is filtered.
  m_penX += cellWidth + 2;
  m_rowHeight = std::max(m_rowHeight, cellHeight + 2);
  g_stats.glyphs += 1;
  if (fallback) g_stats.fallbackGlyphs += 1, m_fallbackCount += 1;
  g_stats.microseconds +=
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started)
          .count();
  return &inserted->second;
}

// Adds up rounded advances per line, so "ab\ncde" gives the wider of the two lines and an empty
// text gives 0. Measuring rasterizes characters not yet cached, so it can add pages and leave
// glyphs waiting for UpdateTexture. A character without any glyph adds no width.
int32_t CGraphicFontTexture::GetTextWidth(uint32_t codePage, const std::u16string& text) {
  float widest = 0, line = 0;
  for (size_t i = 0, length = 1; i < text.size(); i += length) {
    const char32_t character = CharacterAt(text, i, &length);
    if (character == U'\n') {
      widest = std::max(widest, line), line = 0;
      continue;
    }
    if (character == U'\r') continue;
    if (const TFontGlyph* glyph = GetCharacterInfo(codePage, character)) line += glyph->advance;
  }
  widest = std::max(widest, line);
  return int32_t(std::ceil(widest));
}

void CGraphicFontTexture::GetStats(SFontStats* out) {
  if (!out) return;
  out->fonts = int32_t(g_stats.fonts);
  out->pages = int32_t(g_stats.pages);
  out->glyphs = int32_t(g_stats.glyphs);
  out->fallbackGlyphs = int32_t(g_stats.fallbackGlyphs);
  out->failures = int32_t(g_stats.failures);
  // Rounded up, so a single byte already counts as 1 KB.
  out->memoryKB = ClampStat((g_stats.memory + 1023) / 1024);
  out->rasterMicroseconds = ClampStat(g_stats.microseconds);
}

// Clears the totals but not the fonts: one still alive will subtract its share when destroyed, so
// reset while none exists.
void CGraphicFontTexture::ResetStatsForTest() { g_stats = SStatCounters{}; }

CGraphicText::CGraphicText(const char* fileName) : CResource(fileName) {}

CGraphicText::~CGraphicText() { m_fontTexture.Destroy(); }

uint32_t CGraphicText::ClassTypeId() {
  static const uint32_t id = CResource::StringCRC32("CGraphicText");
  return id;
}

// The data passed in is ignored, because the resource's name alone describes the font.
bool CGraphicText::OnLoad(uint32_t, const void*) {
  SFontIdentifier id;
  if (!ParseFontIdentifier(GetFileName(), &id)) {
    SysErrFormat("CGraphicText::OnLoad - invalid font identifier: %s", GetFileName());
    return false;
  }
  return m_fontTexture.Create(id.face.c_str(), id.size, id.italic, id.bold, id.underline, id.strikeout);
}

void CGraphicText::OnClear() { m_fontTexture.Destroy(); }

bool CGraphicText::OnIsEmpty() const { return m_fontTexture.IsEmpty(); }

// Also accepts whatever MatchesType does, besides this class's own id.
bool CGraphicText::OnIsType(uint32_t typeId) const { return typeId == ClassTypeId() || MatchesType(typeId); }

CGraphicText* GetResourceAsFont(const char* path) {
  CResourceManager* manager = CResourceManager::InstancePtr();
  CResource* resource = manager && path ? manager->GetResourcePointer(path) : nullptr;
  // The type check is what makes the static_cast below valid, since the manager returns resources
  // of every kind.
  if (!resource || !resource->CallOnIsType(CGraphicText::ClassTypeId())) return nullptr;
  return static_cast<CGraphicText*>(resource);
}

// Does nothing without a resource manager, so the manager has to exist before this is called.
void RegisterFontResourceFactory() {
  if (CResourceManager* manager = CResourceManager::InstancePtr())
    manager->RegisterFactory("fnt", [](const char* path) -> CResource* { return new CGraphicText(path); });
}
