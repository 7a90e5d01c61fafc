#pragma once
// Glyph atlas of one font: FreeType renders each (code page, character) once into 512 x 512 pages of
// 8-bit coverage, uploaded as white textures whose alpha is the coverage. A character is a whole Unicode
// code point, those beyond the first plane (emoji) included. Only the font files shipped in the packs are
// ever opened, whatever face the font identifier names.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/MappedFileBlock.h"
#include "render/GraphicImage.h"
#include "resource/Resource.h"

typedef struct FT_LibraryRec_* FT_Library;
typedef struct FT_FaceRec_* FT_Face;

struct TFontGlyph {
  int16_t page = 0;
  int16_t cellWidth = 0;
  int16_t cellHeight = 0;
  float left = 0, top = 0, right = 0, bottom = 0;  // texture coordinates
  float advance = 0;
  int16_t xOffset = 0;
};

struct SFontStats {
  int32_t fonts = 0;
  int32_t pages = 0;
  int32_t glyphs = 0;
  int32_t fallbackGlyphs = 0;
  int32_t failures = 0;
  int32_t memoryKB = 0;
  int32_t rasterMicroseconds = 0;
};

// The pack files of the two families.
inline constexpr const char* kTitleFontFile = "font/quorvan-title-cinzel.ttf";
inline constexpr const char* kRegularFontFile = "font/inter-medium.ttf";
inline constexpr const char* kBoldFontFile = "font/inter-semibold.ttf";

struct SFontIdentifier {
  std::string face;
  uint32_t size = 12;
  bool bold = false, italic = false, underline = false, strikeout = false;
};
// "face[:size[style letters]][.ext]"; false for a face of 0 or more than 31 characters, a size outside
// 1..512 or ":" without a number.
bool ParseFontIdentifier(const char* identifier, SFontIdentifier* out);
bool IsTitleFontName(const std::string& name);
bool IsBoldFontName(const std::string& name);

class CGraphicFontTexture : public CGraphicTexture {
 public:
  static constexpr int32_t kPageSize = 512;
  static constexpr uint32_t kMaxPages = 8;

  CGraphicFontTexture();
  ~CGraphicFontTexture() override;
  CGraphicFontTexture(const CGraphicFontTexture&) = delete;
  CGraphicFontTexture& operator=(const CGraphicFontTexture&) = delete;

  bool IsEmpty() const override { return m_pages.empty(); }

  bool Create(const char* name, uint32_t pixelSize, bool italic, bool bold, bool underline, bool strikeout);
  void Destroy();

  // The glyph of a character (a code point; a lone surrogate or a character no face has takes the "?").
  const TFontGlyph* GetCharacterInfo(uint32_t codePage, char32_t character);
  CGraphicImageTexture* GetTexture(size_t page) {
    return page < m_pages.size() ? m_pages[page].get() : nullptr;
  }
  size_t GetPageCount() const { return m_pages.size(); }
  // The coverage bytes of a page, 512 per row.
  const uint8_t* GetPagePixels(size_t page) const {
    return page < m_pagePixels.size() ? m_pagePixels[page].data() : nullptr;
  }
  bool UpdateTexture();
  // Width of the widest line; a surrogate pair is one character.
  int32_t GetTextWidth(uint32_t codePage, const std::u16string& text);
  int32_t GetFallbackCount() const { return m_fallbackCount; }
  bool IsPrimaryUnavailable() const { return m_primaryUnavailable; }
  uint32_t GetPixelSize() const { return m_pixelSize; }
  // The faces the font draws from, in the order they are tried. The second face is read and opened
  // the first time the first one cannot draw a character; should it prove unreadable then, the font
  // goes on with the first face alone.
  size_t GetFaceCount() const { return m_faceCount; }
  // The pack file each face comes from.
  const std::string& GetFaceFile(size_t slot) const { return m_faceFiles[slot]; }

  static void GetStats(SFontStats* out);
  static void ResetStatsForTest();

 private:
  void Initialize();
  bool LoadFreeTypeFace();
  bool LoadFaceFile(const char* path, size_t slot);
  // The face of the slot, opening the second face on its first use; null when it cannot be opened.
  FT_Face Face(size_t slot);
  void ReleaseFreeType();
  bool AppendTexture();
  bool UploadPage(size_t page);
  const TFontGlyph* RasterizeCharacter(uint32_t codePage, char32_t character);
  const TFontGlyph* CopyFallbackGlyph(uint32_t codePage, char32_t character);
  void LogLimitOnce();
  static uint64_t Key(uint32_t codePage, char32_t character) {
    return uint64_t(codePage & 0xFFFF) << 32 | uint32_t(character);
  }

  FT_Library m_library = nullptr;
  FT_Face m_faces[2] = {nullptr, nullptr};
  // The font files' bytes, shared with every other font of the same file while any of them lives.
  std::shared_ptr<const CMappedFileBlock> m_faceBlocks[2];
  std::string m_faceFiles[2];
  size_t m_faceCount = 0;
  std::vector<std::unique_ptr<CGraphicImageTexture>> m_pages;
  std::vector<std::vector<uint8_t>> m_pagePixels;
  std::map<uint64_t, TFontGlyph> m_glyphs;
  int32_t m_penX = 0, m_penY = 0, m_rowHeight = 0;
  bool m_dirty = false;
  // The part of the last page written since its last upload: only it is converted and sent again. A new
  // page is zero in the coverage, the texture's copy and the texture alike, so it starts with none.
  int32_t m_dirtyLeft = 0, m_dirtyTop = 0, m_dirtyRight = 0, m_dirtyBottom = 0;
  bool m_created = false;
  bool m_limitLogged = false;
  bool m_primaryUnavailable = false;
  int32_t m_fallbackCount = 0;
  std::string m_name;
  uint32_t m_pixelSize = 0;
  bool m_italic = false, m_bold = false, m_underline = false, m_strikeout = false;
};

class CGraphicText : public CResource {
 public:
  explicit CGraphicText(const char* fileName);
  ~CGraphicText() override;
  CGraphicFontTexture* GetFontTexture() { return &m_fontTexture; }
  static uint32_t ClassTypeId();

 protected:
  bool OnLoad(uint32_t size, const void* data) override;
  void OnClear() override;
  bool OnIsEmpty() const override;
  bool OnIsType(uint32_t typeId) const override;
  // A font's name is no file: the font files it draws from are named by the face that reads them.
  bool NamesAFile() const override { return false; }

 private:
  CGraphicFontTexture m_fontTexture;
};

// The font resource of the path, or null when there is none or the path names another kind.
CGraphicText* GetResourceAsFont(const char* path);
// Lets the resource manager make font resources for ".fnt" identifiers.
void RegisterFontResourceFactory();
