#pragma once
// One piece of drawable text: a narrow string in the game's code page with inline tags and code-page
// markers, a font, a position and a few display switches. Update lays the string out into a row of glyphs
// from the font's atlas (right to left under the Arabic code page); Render places them with wrapping,
// alignment, an optional outline, the edit caret, hyperlink hover and inline pictures, and hands the quads
// to the interface batcher. Instances come from one process-wide pool.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "render/UIRenderer.h"
#include "ui/FontTexture.h"

class CGraphicImageInstance;

struct TTextHyperlink {
  int32_t start = 0;
  int32_t end = 0;
  std::u16string data;
};

struct TTextInlineImage {
  int32_t x = 0;
  CGraphicImageInstance* instance = nullptr;
};

struct STextClip {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

class CGraphicTextInstance {
 public:
  enum : uint8_t {
    HORIZONTAL_ALIGN_LEFT = 1,
    HORIZONTAL_ALIGN_CENTER = 2,
    HORIZONTAL_ALIGN_RIGHT = 3,
    VERTICAL_ALIGN_TOP = 16,
    VERTICAL_ALIGN_CENTER = 32,
    VERTICAL_ALIGN_BOTTOM = 48,
  };
  static constexpr size_t kMaxTextBytes = 1073741822;

  CGraphicTextInstance();
  virtual ~CGraphicTextInstance();
  CGraphicTextInstance(const CGraphicTextInstance&) = delete;
  CGraphicTextInstance& operator=(const CGraphicTextInstance&) = delete;

  static CGraphicTextInstance* Generate();
  static void ReturnToPool(CGraphicTextInstance* instance);
  static void DestroyPool();

  void Clear();
  void Initialize();
  void SetText(const char* text);
  void SetTextString(const std::string& text);
  const std::string& GetText() const { return m_text; }
  void SetFont(CGraphicText* font);
  CGraphicText* GetFont() const { return m_font; }
  void SetFontColor(uint32_t color);
  void SetFontColorRGBA(float r, float g, float b, float a);
  void SetOutLineColor(float r, float g, float b, float a);
  void SetOutline(bool outline);
  void SetSecret(bool secret);
  void SetMultiLine(bool multiLine);
  void SetLimitWidth(float width);
  void SetHorizontalAlign(uint8_t align);
  uint8_t GetHorizontalAlign() const { return m_hAlign; }
  void SetVerticalAlign(uint8_t align);
  void SetPosition(float x, float y, float z = 0.0f);
  void SetMax(uint16_t max) { m_max = max; }
  void SetFeather(bool feather) { m_feather = feather ? 0.5f : 0.0f; }
  void ShowCursor() { m_cursor = true; }
  void HideCursor() { m_cursor = false; }

  void Update();
  void Render(const STextClip* clip = nullptr);
  void GetTextSize(int32_t* width, int32_t* height) const;
  uint16_t CountWrappedLines() const;
  void GetCharacterOffset(int32_t index, float* x, float* lineY) const;
  int32_t PixelPositionToCharacterPosition(int32_t x) const;

  static void SetHyperlinkMousePosition(int32_t x, int32_t y);
  // The hovered link's data in the active code page, without a terminator; 0 when none is hovered.
  static int32_t GetHyperlinkText(char* buffer, int32_t size);

  // Read access for drawing code and tests.
  const std::vector<const TFontGlyph*>& GetGlyphs() const { return m_glyphs; }
  const std::vector<uint32_t>& GetColors() const { return m_colors; }
  const std::vector<TTextHyperlink>& GetHyperlinks() const { return m_hyperlinks; }
  const std::vector<TTextInlineImage>& GetInlineImages() const { return m_images; }
  const std::map<int16_t, std::vector<quorvan::bgfx_ui::UIVertex>>& GetQuadCache() const { return m_quads; }
  bool IsUpdated() const { return m_updated; }
  bool IsDirty() const { return m_dirty; }

 private:
  struct SLayoutState;
  int32_t AppendGlyph(uint32_t codePage, char32_t character, uint32_t color, SLayoutState& state);
  // Appends the glyph of the character at units[i] in the current colour: a surrogate pair is one glyph
  // followed by an empty one of no width, so that the row keeps one glyph per unit (carets and the edit
  // line count units). Returns the units taken; *advance gets the glyph's truncated advance.
  size_t AppendCharacter(uint32_t codePage, std::u16string_view units, size_t i, SLayoutState& state,
                         int32_t* advance);
  void LayoutLeftToRight(uint32_t codePage, const std::u16string& text, SLayoutState& state);
  void LayoutRightToLeft(uint32_t codePage, const std::u16string& text, SLayoutState& state);
  void LayoutRun(uint32_t codePage, const char16_t* units, int32_t count, SLayoutState& state);
  void PlaceInlineImage(uint32_t codePage, const std::u16string& name, SLayoutState& state);
  void ClearLayout();
  void BuildQuads(float originX, float originY, const STextClip* clip);
  void RenderCursor(float height);
  bool IsSameClip(const STextClip* clip) const;

  uint32_t m_textColor = 0xFFFFFFFF;
  uint32_t m_outlineColor = 0xFF000000;
  int32_t m_width = 0;
  int32_t m_height = 0;
  uint8_t m_hAlign = HORIZONTAL_ALIGN_LEFT;
  uint8_t m_vAlign = VERTICAL_ALIGN_TOP;
  uint16_t m_max = 0;
  float m_limitWidth = 1600.0f;
  bool m_cursor = false;
  bool m_secret = false;
  bool m_multiLine = false;
  bool m_outline = false;
  float m_feather = 0.5f;
  std::string m_text;
  float m_x = 0, m_y = 0, m_z = 0;
  bool m_updated = false;
  bool m_dirty = true;
  bool m_clipPresent = false;
  STextClip m_clip;
  bool m_fontLogged = false;
  CGraphicText* m_font = nullptr;
  std::vector<const TFontGlyph*> m_glyphs;
  std::vector<uint32_t> m_colors;
  std::vector<TTextHyperlink> m_hyperlinks;
  std::map<int16_t, std::vector<quorvan::bgfx_ui::UIVertex>> m_quads;
  std::vector<TTextInlineImage> m_images;
};

// Names an inline picture may have: letters, digits, "_" and "-", 1 to 64 of them.
bool IsInlineImageName(const std::string& name);
