#pragma once
// Text bars: an off-screen 32-bit pixel buffer into which text is drawn with the system's fonts (FreeType
// over the face fontconfig finds for the active code page), shown through block textures of at most
// 256 x 256 pixels that are refreshed from the buffer after every change.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "render/BlockTexture.h"

typedef struct FT_LibraryRec_* FT_Library;
typedef struct FT_FaceRec_* FT_Face;

class CDibBar {
 public:
  static constexpr int32_t kBlockSize = 256;
  // A side longer than this (wider than any screen a bar is shown on) is refused.
  static constexpr int32_t kMaxSide = 8192;

  CDibBar() = default;
  virtual ~CDibBar();
  CDibBar(const CDibBar&) = delete;
  CDibBar& operator=(const CDibBar&) = delete;

  bool Create(void* deviceContext, int32_t width, int32_t height);
  void ClearBar();
  void Render(int32_t x, int32_t y);
  void SetClipRect(int32_t left, int32_t top, int32_t right, int32_t bottom);

  struct SBlock {
    SBlockRect rect;
    uint32_t textureWidth = 0, textureHeight = 0;
    std::unique_ptr<CBlockTexture> texture;
  };
  const std::vector<SBlock>& GetBlocks() const { return m_blocks; }
  CGraphicDib& GetDib() { return m_dib; }
  int32_t GetWidth() const { return m_width; }
  int32_t GetHeight() const { return m_height; }

 protected:
  virtual void OnCreate() {}
  void Refresh();

  CGraphicDib m_dib;
  std::vector<SBlock> m_blocks;
  int32_t m_width = 0;
  int32_t m_height = 0;
};

class CTextBar : public CDibBar {
 public:
  CTextBar(int32_t fontHeight, bool bold);
  ~CTextBar() override;

  void TextOut(int32_t x, int32_t y, const char* text);
  void SetTextColor(int32_t r, int32_t g, int32_t b);
  // The extent of the same text TextOut draws (UTF-8): the sum of the advances and the cell height.
  void GetTextExtent(const char* text, int32_t* width, int32_t* height);
  bool HasFont() const { return m_face != nullptr; }
  const std::string& GetFontFile() const { return m_fontFile; }

 protected:
  void OnCreate() override;

 private:
  void ReleaseFont();

  int32_t m_fontHeight;
  bool m_bold;
  uint32_t m_textColor = 0x00FFFFFF;
  FT_Library m_library = nullptr;
  FT_Face m_face = nullptr;
  std::string m_fontFile;
};

// The font file fontconfig picks for a face name (and weight), or empty.
std::string FindSystemFontFile(const std::string& face, bool bold);
