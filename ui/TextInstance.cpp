/*
 * Turns a marked-up byte string into glyphs, clickable link ranges and small inline pictures, and
 * draws them. Setters mark what is out of date; Update must then lay the text out again, and until
 * it has, Render draws nothing. Layout fills m_glyphs and m_colors, two lists that run in step,
 * and Render turns them into quads grouped by atlas page, kept until the text or its clip changes.
 * The mouse position and the link under it are shared between instances, so a frame calls
 * SetHyperlinkMousePosition, then Render, then GetHyperlinkText.
 */
#include "ui/TextInstance.h"

#include <algorithm>
#include <cctype>

#include "core/CodePage.h"
#include "core/ErrorLog.h"
#include "core/Pool.h"
#include "core/Utils.h"
#include "render/GraphicImage.h"
#include "render/GraphicImageInstance.h"
#include "resource/PackFiles.h"
#include "ui/IME.h"
#include "ui/TextEncoding.h"
#include "ui/TextTag.h"

namespace ui = quorvan::bgfx_ui;

namespace {

CDynamicPool<CGraphicTextInstance>& TextInstancePool() {
  static CDynamicPool<CGraphicTextInstance> pool;
  return pool;
}

// One mouse position and one link for the whole program, not per instance: Render of whichever
// text lies under the mouse fills in the link.
struct SHoverState {
  int32_t mouseX = 0, mouseY = 0;
  std::u16string link;
};

SHoverState& Hover() {
  static SHoverState state;
  return state;
}

// A link passes through these in order: its start tag opens LINK_DATA, the first end tag opens
// LINK_VISIBLE, and the second end tag stores it and returns to LINK_NONE.
enum ELinkState { LINK_NONE, LINK_DATA, LINK_VISIBLE };

// The glyph of the second unit of a surrogate pair: it takes no room and draws nothing.
const TFontGlyph kNoGlyph{};

// Adds four vertices in the order left top, left bottom, right top, right bottom. Render cuts the
// list into draws by vertex count, so a quad must stay four consecutive entries.
void AddQuad(std::vector<ui::UIVertex>& out, float left, float top, float z, const TFontGlyph& g,
             uint32_t color) {
  const float right = left + g.cellWidth, bottom = top + g.cellHeight;
  out.push_back({left, top, z, color, g.left, g.top});
  out.push_back({left, bottom, z, color, g.left, g.bottom});
  out.push_back({right, top, z, color, g.right, g.top});
  out.push_back({right, bottom, z, color, g.right, g.bottom});
}

}  // namespace

// Lives for one Update and is handed from segment to segment, so a colour, an open link or a
// half-read picture name carries on across a code page marker.
struct CGraphicTextInstance::SLayoutState {
  uint32_t color = 0;
  int32_t pen = 0;
  ELinkState link = LINK_NONE;
  TTextHyperlink record;
  bool imageName = false;
  std::u16string name;
  bool rightToLeft = false;
  const TFontGlyph* space = nullptr;
};

// Dots and slashes are refused, so a name cannot step out of the folder it is put into. The
// 64-byte limit also keeps the path within PlaceInlineImage's buffer: "icon/emoji/" (11) + 64 +
// ".png" (4) + the terminating zero is 80 of 128 bytes. The parameter is unsigned char because
// isalnum is undefined for negative values.
bool IsInlineImageName(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  return std::all_of(name.begin(), name.end(),
                     [](unsigned char c) { return std::isalnum(c) || c == '_' || c == '-'; });
}

CGraphicTextInstance::CGraphicTextInstance() { Initialize(); }

CGraphicTextInstance::~CGraphicTextInstance() { Clear(); }

CGraphicTextInstance* CGraphicTextInstance::Generate() { return TextInstancePool().Acquire(); }

// Clears before the release, so a pooled instance holds no font reference and no pictures while it
// waits for reuse.
void CGraphicTextInstance::ReturnToPool(CGraphicTextInstance* instance) {
  if (!instance) return;
  instance->Clear();
  TextInstancePool().Release(instance);
}

void CGraphicTextInstance::DestroyPool() { TextInstancePool().DestroyAll(); }

// Picture instances are owned here and must be deleted before their list is emptied. Glyph
// pointers are borrowed from the font's atlas and are just dropped.
void CGraphicTextInstance::ClearLayout() {
  m_glyphs.clear();
  m_colors.clear();
  m_hyperlinks.clear();
  for (TTextInlineImage& image : m_images) CGraphicImageInstance::Delete(image.instance);
  m_images.clear();
}

void CGraphicTextInstance::Clear() {
  m_text.clear();
  ClearLayout();
  m_quads.clear();
  Initialize();
}

// Releases the font before resetting the pointer, so m_font must already be null or valid when
// this runs, in the constructor too.
void CGraphicTextInstance::Initialize() {
  if (m_font) m_font->Release();
  m_font = nullptr;
  m_hAlign = HORIZONTAL_ALIGN_LEFT;
  m_vAlign = VERTICAL_ALIGN_TOP;
  m_limitWidth = 1600.0f;
  m_cursor = m_secret = m_multiLine = m_outline = false;
  m_feather = 0.5f;
  m_x = m_y = m_z = 0;
  m_width = m_height = 0;
  m_clipPresent = false;
  m_clip = {};
  m_outlineColor = 0xFF000000;
  m_updated = false;
  m_dirty = true;
  m_fontLogged = false;
}

// Null counts as empty text. Clearing m_updated asks Update for a new layout, while m_dirty asks
// Render for new quads; a setter that affects only drawing raises just the second. Setting the
// same text again costs one comparison.
void CGraphicTextInstance::SetText(const char* text) {
  const char* value = text ? text : "";
  if (m_text == value) return;
  m_text = value;
  m_updated = false;
  m_dirty = true;
}

void CGraphicTextInstance::SetTextString(const std::string& text) {
  if (m_text == text) return;
  m_text = text;
  m_updated = false;
  m_dirty = true;
}

void CGraphicTextInstance::SetFont(CGraphicText* font) {
  if (font == m_font) return;
  // The new font is referenced before the old one is released. The quads go at once because they
  // are keyed by the old atlas's page numbers.
  if (font) font->AddReference();
  if (m_font) m_font->Release();
  m_font = font;
  m_updated = false;
  m_quads.clear();
  m_dirty = true;
}

// Recolours the finished layout in place, so no new Update is needed. Glyphs are matched by colour
// value: those carrying the old default change, those given another colour by a tag keep it.
void CGraphicTextInstance::SetFontColor(uint32_t color) {
  if (color == m_textColor) return;
  for (uint32_t& c : m_colors)
    if (c == m_textColor) c = color;
  m_textColor = color;
  m_dirty = true;
}

void CGraphicTextInstance::SetFontColorRGBA(float r, float g, float b, float a) {
  SetFontColor(PackFloatColor({r, g, b, a}));
}

void CGraphicTextInstance::SetOutLineColor(float r, float g, float b, float a) {
  m_outlineColor = PackFloatColor({r, g, b, a});
  m_dirty = true;
}

void CGraphicTextInstance::SetOutline(bool outline) {
  if (outline == m_outline) return;
  m_outline = outline;
  m_dirty = true;
}

void CGraphicTextInstance::SetSecret(bool secret) {
  if (secret == m_secret) return;
  m_secret = secret;
  m_updated = false;
  m_dirty = true;
}

void CGraphicTextInstance::SetMultiLine(bool multiLine) {
  if (multiLine == m_multiLine) return;
  m_multiLine = multiLine;
  m_updated = false;
  m_dirty = true;
}

void CGraphicTextInstance::SetLimitWidth(float width) {
  if (width == m_limitWidth) return;
  m_limitWidth = width;
  m_updated = false;
  m_dirty = true;
}

// Alignment shifts just the origin that Render computes, so the glyph layout stays valid and only
// the quads are rebuilt.
void CGraphicTextInstance::SetHorizontalAlign(uint8_t align) {
  if (align == m_hAlign) return;
  m_hAlign = align;
  m_dirty = true;
}

void CGraphicTextInstance::SetVerticalAlign(uint8_t align) {
  if (align == m_vAlign) return;
  m_vAlign = align;
  m_dirty = true;
}

void CGraphicTextInstance::SetPosition(float x, float y, float z) {
  if (x == m_x && y == m_y && z == m_z) return;
  m_x = x, m_y = y, m_z = z;
  m_dirty = true;
}

// Returns the advance in whole pixels, or 0 with nothing added when the atlas has no such glyph.
// m_width sums the advances as if the text were one line, and m_height keeps the tallest cell.
// Right to left, a stored link at 0 to 24 becomes 8 to 32 once a glyph of advance 8 follows.
int32_t CGraphicTextInstance::AppendGlyph(uint32_t codePage, char32_t character, uint32_t color,
                                          SLayoutState& state) {
  const TFontGlyph* glyph = m_font->GetFontTexture()->GetCharacterInfo(codePage, character);
  if (!glyph) return 0;
  m_glyphs.push_back(glyph);
  m_colors.push_back(color);
  const int32_t advance = int32_t(glyph->advance);
  m_width += advance;
  m_height = std::max<int32_t>(m_height, glyph->cellHeight);
  // Right to left, link ranges count from the right end: every glyph placed after a link moves it.
  if (state.rightToLeft)
    for (TTextHyperlink& link : m_hyperlinks) link.start += advance, link.end += advance;
  return advance;
}

// Returns the units consumed, 1 or 2, and gives the advance separately. A surrogate pair adds its
// glyph plus an empty one, so indexes into m_glyphs keep counting UTF-16 units, as long as the
// glyphs are found.
size_t CGraphicTextInstance::AppendCharacter(uint32_t codePage, std::u16string_view units, size_t i,
                                             SLayoutState& state, int32_t* advance) {
  size_t length = 1;
  const char32_t character = CharacterAt(units, i, &length);
  const size_t glyphs = m_glyphs.size();
  *advance = AppendGlyph(codePage, m_secret ? U'*' : character, state.color, state);
  // The filler is added only if the first glyph was, so a missing character leaves no lone entry
  // behind.
  if (length == 2 && m_glyphs.size() > glyphs) {
    m_glyphs.push_back(&kNoGlyph);
    m_colors.push_back(state.color);
  }
  return length;
}

// Does nothing while the layout is current. If the font is missing or not ready, m_updated stays
// false, so a later call tries again; the missing font is logged once until Initialize resets the
// flag.
void CGraphicTextInstance::Update() {
  if (m_updated) return;
  if (!m_font) {
    if (!m_fontLogged) SysErrFormat("CGraphicTextInstance::Update - Font not set");
    m_fontLogged = true;
    return;
  }
  CGraphicFontTexture* atlas = m_font->GetFontTexture();
  if (m_font->GetState() != CResource::STATE_EXIST || atlas->IsEmpty()) return;

  const uint32_t firstCodePage = GetActiveCodePage();
  SLayoutState state;
  state.space = atlas->GetCharacterInfo(firstCodePage, u' ');
  ClearLayout();
  m_width = 0;
  // Starting from the space glyph gives empty text a line height too, which the caret uses; 12
  // stands in when the atlas has no space.
  m_height = state.space ? state.space->cellHeight : 12;

  // Oversized text ends up with an empty layout but still counts as updated, so the error is
  // logged once per layout request and not on each call.
  if (m_text.size() > kMaxTextBytes) {
    SysErrFormat("CGraphicTextInstance::Update: text is too large");
  } else {
    state.color = m_textColor;
    // The direction follows the active code page alone. A marker inside the text changes how the
    // bytes after it are decoded, not the direction.
    state.rightToLeft = firstCodePage == 1256;
    uint32_t codePage = firstCodePage;
    const char* end = m_text.data() + m_text.size();
    // Splits the bytes at code page markers. The stretch before a marker is decoded with the page
    // in force so far, and the marker sets the page for what follows; without a marker, the rest
    // is one stretch.
    for (const char* p = m_text.data(); p < end;) {
      const char* marker = FindCodePageMarker(p, end);
      const std::u16string units = MultiByteToWide(codePage, std::string_view(p, size_t(marker - p)));
      // Secret text skips the tag parser, so markup characters become stars like the others and no
      // link or picture can arise from them.
      if (m_secret) {
        int32_t advance = 0;
        for (size_t i = 0; i < units.size();) i += AppendCharacter(codePage, units, i, state, &advance);
      } else if (state.rightToLeft) {
        if (!units.empty()) LayoutRightToLeft(codePage, units, state);
      } else {
        LayoutLeftToRight(codePage, units, state);
      }
      if (marker == end) break;
      codePage = ParseCodePageMarker(marker);
      p = marker + kCodePageMarkerLength;
    }
  }
  atlas->UpdateTexture();
  m_updated = true;
  m_dirty = true;
}

// Walks the units once, letting TextTag_Parse name what starts at i and how long it is. Shown
// characters go to the glyph list, while link data and picture names are collected in the state
// and are not drawn.
void CGraphicTextInstance::LayoutLeftToRight(uint32_t codePage, const std::u16string& text,
                                             SLayoutState& state) {
  const int32_t n = int32_t(text.size());
  std::u16string digits;
  for (int32_t i = 0; i < n;) {
    int32_t length = 1;
    const int32_t kind = TextTag_Parse(text.data() + i, n - i, &length, &digits);
    switch (kind) {
      case TEXT_TAG_PLAIN:
      case TEXT_TAG_TAG:
        if (state.link == LINK_DATA) {
          state.record.data.push_back(text[i]);
        } else if (state.imageName) {
          state.name.push_back(text[i]);
        } else {
          int32_t advance = 0;
          const size_t taken = AppendCharacter(codePage, text, size_t(i), state, &advance);
          // Plain text steps by the units AppendCharacter took, so a surrogate pair is passed
          // whole. For TEXT_TAG_TAG one character is shown, but the parser's length must stand to
          // step over the whole tag.
          if (kind == TEXT_TAG_PLAIN) length = int32_t(taken);
          state.pen += advance;
          // Runs even outside a link, which does no harm because start and end are both reset to
          // the pen when visible text begins.
          state.record.end += advance;
        }
        break;
      case TEXT_TAG_COLOR:
        state.color = TextTag_ParseColor(digits);
        break;
      case TEXT_TAG_HYPERLINK_START:
        state.link = LINK_DATA;
        state.record.data.clear();
        break;
      case TEXT_TAG_HYPERLINK_END:
        if (state.link == LINK_DATA) {
          state.link = LINK_VISIBLE;
          // The range is in pixels from the text's start, with the end excluded: with the pen at
          // 30 and three glyphs of advance 8, the link covers 30 to 54. An end tag with no link
          // open is ignored, and a link without its second end tag is never stored.
          state.record.start = state.record.end = state.pen;
        } else if (state.link == LINK_VISIBLE) {
          m_hyperlinks.push_back(state.record);
          state.link = LINK_NONE;
          state.record.data.clear();
        }
        break;
      case TEXT_TAG_RESTORE_COLOR:
        state.color = m_textColor;
        break;
      case TEXT_TAG_EMOTICON_START:
        state.imageName = true;
        state.name.clear();
        break;
      case TEXT_TAG_EMOTICON_END:
        PlaceInlineImage(codePage, state.name, state);
        state.imageName = false;
        state.name.clear();
        break;
      default:
        break;
    }
    i += length;
  }
}

// Tries the paths in order and takes the first that exists and loads. If none does, or the name is
// refused, the text simply goes on without a picture or a gap.
void CGraphicTextInstance::PlaceInlineImage(uint32_t codePage, const std::u16string& name,
                                            SLayoutState& state) {
  std::string narrow = WideToMultiByte(0, name);
  if (narrow.size() > 1023) narrow.resize(1023);
  // Names come from other players' chat: only plain names, and only the icon folders, are looked up.
  if (!state.space || !IsInlineImageName(narrow)) return;
  static const char* const kPatterns[] = {"icon/%s.tga", "icon/%s.png", "icon/emoji/%s.tga",
                                          "icon/emoji/%s.png"};
  for (const char* pattern : kPatterns) {
    char path[128];
    std::snprintf(path, sizeof(path), pattern, narrow.c_str());
    if (!IsFileInPacksOrDisk(path)) continue;
    CGraphicImage* image = GetResourceAsImage(path);
    if (!image) continue;
    CGraphicImageInstance* instance = CGraphicImageInstance::New();
    instance->AttachImage(image);
    if (instance->IsEmpty()) {
      CGraphicImageInstance::Delete(instance);
      continue;
    }
    // The pen is recorded before the spaces below move it, so the picture starts at the left edge
    // of its gap. From here m_images owns the instance.
    m_images.push_back({state.pen, instance});
    const int32_t spaceAdvance = std::max(int32_t(state.space->advance), 1);
    // Reserves room with spaces, rounded up: a picture 20 wide and a space of 6 give (20 + 5) / 6
    // = 4 spaces, 24 pixels. The lower bound of 1 above prevents a division by zero.
    const int32_t spaces = (std::max(image->GetWidth(), 1) + spaceAdvance - 1) / spaceAdvance;
    for (int32_t k = 0; k < spaces; ++k) state.pen += AppendGlyph(codePage, u' ', state.color, state);
    return;
  }
}

// Shapes the segment, then walks it from last unit to first, so that glyphs are stored in the
// order they appear from left to right. Other text is gathered into runs that LayoutRun places
// forward, so words and numbers keep their reading order: Arabic letters A, B followed by "12" are
// stored as 1, 2, B, A. Tags are parsed only inside runs.
void CGraphicTextInstance::LayoutRightToLeft(uint32_t codePage, const std::u16string& text,
                                             SLayoutState& state) {
  std::u16string shaped(text.size(), 0);
  // Shaping can return fewer units than it was given, so the string is cut to the count written
  // before it is walked.
  shaped.resize(size_t(ArabicShape(text.data(), int32_t(text.size()), shaped.data())));
  const int32_t n = int32_t(shaped.size());
  bool inRun = false;
  int32_t runLast = 0;
  auto closeRun = [&](int32_t first) {
    LayoutRun(codePage, shaped.data() + first, runLast - first + 1, state);
    inRun = false;
  };
  // Units placed one by one appear in reverse order, so an opening bracket must be drawn as its
  // mirror image to still face its content.
  auto single = [&](char16_t unit) {
    state.pen += AppendGlyph(codePage, MirrorCharacter(unit), state.color, state);
  };
  for (int32_t i = n - 1; i >= 0; --i) {
    const char16_t unit = shaped[size_t(i)];
    const bool arabic = IsArabicPresentationForm(unit);
    const bool neutral = IsNeutralCharacter(unit);
    if (!inRun) {
      if (arabic || neutral) {
        single(unit);
      } else {
        inRun = true;
        runLast = i;
      }
      continue;
    }
    if (arabic) {
      closeRun(i + 1);
      single(unit);
    } else if (neutral) {
      // A neutral at the very start joins the open run, which is flushed after the loop. This also
      // keeps i - 1 below from going negative; i + 1 exists because the run began at a higher
      // index.
      if (i == 0) continue;
      const char16_t next = shaped[size_t(i + 1)];
      // A neutral between run characters stays inside, so "abc def" remains one run with its space
      // in place. It ends the run when Arabic precedes it or when the run so far begins with a
      // bar.
      if (!PrecededByArabic(shaped.data(), i - 1) && !IsArabicPresentationForm(next) && next != u'|')
        continue;
      // A bar stays in the run even after Arabic, so that it reaches LayoutRun's tag parser
      // together with the units behind it.
      if (unit == u'|') continue;
      closeRun(i + 1);
      single(unit);
    }
  }
  if (inRun) closeRun(0);
}

// Places one run forward, with the same tag handling as LayoutLeftToRight but with link ranges
// counted from the right end of the text.
void CGraphicTextInstance::LayoutRun(uint32_t codePage, const char16_t* units, int32_t count,
                                     SLayoutState& state) {
  std::u16string digits;
  for (int32_t i = 0; i < count;) {
    int32_t length = 1;
    const int32_t kind = TextTag_Parse(units + i, count - i, &length, &digits);
    switch (kind) {
      case TEXT_TAG_PLAIN:
      case TEXT_TAG_TAG:
        if (state.link == LINK_DATA) {
          state.record.data.push_back(units[i]);
        } else {
          int32_t advance = 0;
          const size_t taken = AppendCharacter(codePage, std::u16string_view(units, size_t(count)), size_t(i),
                                               state, &advance);
          if (kind == TEXT_TAG_PLAIN) length = int32_t(taken);
          state.pen += advance;
          if (state.link == LINK_VISIBLE) state.record.end += advance;
        }
        break;
      case TEXT_TAG_COLOR:
        state.color = TextTag_ParseColor(digits);
        break;
      case TEXT_TAG_HYPERLINK_START:
        state.link = LINK_DATA;
        state.record.data.clear();
        break;
      case TEXT_TAG_HYPERLINK_END:
        if (state.link == LINK_DATA) {
          state.link = LINK_VISIBLE;
          // Starts at 0 because the newest glyph is the rightmost so far. Three glyphs of advance
          // 8 make 0 to 24; once the link is stored, AppendGlyph moves it with each glyph that
          // follows.
          state.record.start = state.record.end = 0;
        } else if (state.link == LINK_VISIBLE) {
          m_hyperlinks.push_back(state.record);
          state.link = LINK_NONE;
          state.record.data.clear();
        }
        break;
      case TEXT_TAG_RESTORE_COLOR:
        state.color = m_textColor;
        break;
      default:
        break;  // no inline pictures right to left
    }
    i += length;
  }
}

bool CGraphicTextInstance::IsSameClip(const STextClip* clip) const {
  if (!clip) return !m_clipPresent;
  return m_clipPresent && clip->left == m_clip.left && clip->top == m_clip.top &&
         clip->right == m_clip.right && clip->bottom == m_clip.bottom;
}

// Turns the glyph list into vertices from the given origin, wrapping on the way, and remembers the
// clip it was built for so that IsSameClip can tell when the quads are stale.
void CGraphicTextInstance::BuildQuads(float originX, float originY, const STextClip* clip) {
  // Empties the lists but keeps the map entries, so their memory serves the next build.
  for (auto& page : m_quads) page.second.clear();
  // With an outline, pass 0 adds four shifted copies per glyph and pass 1 the glyph itself.
  // Separate passes keep one glyph's outline from covering its neighbour's face on the same page.
  for (int pass = m_outline ? 0 : 1; pass < 2; ++pass) {
    float pen = originX, lineTop = originY;
    for (size_t i = 0; i < m_glyphs.size(); ++i) {
      const TFontGlyph& g = *m_glyphs[i];
      if (g.cellWidth == 0) continue;  // the second half of a character drawn whole by the first
      // The limit counts from m_x, not from the aligned origin. With a limit of 100, a cell of 8
      // fits at 92 but not at 93: multi-line text then wraps at that glyph, without regard to
      // words, and single-line text drops the rest.
      if (pen + g.cellWidth - m_x > m_limitWidth) {
        if (!m_multiLine) break;
        pen = originX;
        lineTop += g.cellHeight;
      }
      // Lines wholly outside the clip's rows are left out; the scissor cuts lines that cross its edges.
      const bool culled =
          clip && (lineTop + g.cellHeight <= float(clip->top) || lineTop >= float(clip->bottom));
      // A culled glyph still moves the pen below, so lines break at the same places whatever the
      // clip.
      if (!culled) {
        std::vector<ui::UIVertex>& out = m_quads[g.page];
        const float left = pen + g.xOffset - 0.5f, top = lineTop - 0.5f;
        if (pass == 0) {
          AddQuad(out, left - 1, top, m_z, g, m_outlineColor);
          AddQuad(out, left + 1, top, m_z, g, m_outlineColor);
          AddQuad(out, left, top - 1, m_z, g, m_outlineColor);
          AddQuad(out, left, top + 1, m_z, g, m_outlineColor);
        } else {
          AddQuad(out, left, top, m_z, g, m_colors[i]);
        }
      }
      pen += g.advance;
    }
  }
  m_clipPresent = clip != nullptr;
  m_clip = clip ? *clip : STextClip{};
  m_dirty = false;
}

void CGraphicTextInstance::Render(const STextClip* clip) {
  if (!m_updated || !m_font) return;
  CGraphicFontTexture* atlas = m_font->GetFontTexture();
  if (atlas->IsEmpty()) return;
  const bool rightToLeft = GetActiveCodePage() == 1256;
  float x = m_x, y = m_y + 1.0f;
  // Right to left, the sides swap: left alignment puts the text's right end at m_x. With m_x 200
  // and width 100, left-aligned text covers 200 to 300 in one direction and 100 to 200 in the
  // other; centred text covers 150 to 250 in both.
  if (!rightToLeft) {
    if (m_hAlign == HORIZONTAL_ALIGN_CENTER)
      x -= float(m_width / 2);
    else if (m_hAlign == HORIZONTAL_ALIGN_RIGHT)
      x -= float(m_width);
  } else {
    if (m_hAlign == HORIZONTAL_ALIGN_LEFT)
      x -= float(m_width);
    else if (m_hAlign == HORIZONTAL_ALIGN_CENTER)
      x -= float(m_width / 2);
  }
  const float valign = m_vAlign == VERTICAL_ALIGN_CENTER   ? float(m_height) * 0.5f
                       : m_vAlign == VERTICAL_ALIGN_BOTTOM ? float(m_height)
                                                           : 0.0f;
  y -= valign;
  if (m_dirty || !IsSameClip(clip)) BuildQuads(x, y, clip);

  for (auto& [page, vertices] : m_quads) {
    if (vertices.empty()) continue;
    CGraphicImageTexture* texture = atlas->GetTexture(size_t(page));
    if (!texture) continue;
    const ui::TextureSlot& slot = texture->GetUITexture();
    // Long lists go out in several draws. This relies on kUIMaxVerticesPerDraw being a multiple of
    // four, or a quad would be split between two draws.
    for (size_t first = 0; first < vertices.size(); first += ui::kUIMaxVerticesPerDraw) {
      const uint32_t count = uint32_t(std::min<size_t>(ui::kUIMaxVerticesPerDraw, vertices.size() - first));
      ui::SubmitVertices(vertices.data() + first, count, ui::UI_PRIMITIVE_QUADS, slot, 0, 0);
    }
  }

  if (m_cursor) RenderCursor(valign);

  if (!m_hyperlinks.empty()) {
    const SHoverState& hover = Hover();
    int32_t dx = int32_t(float(hover.mouseX) - m_x), dy = int32_t(float(hover.mouseY) - m_y);
    // Right to left, links are measured leftward from m_x, so the sign is turned: with m_x at 200,
    // a mouse at 170 gives 30 and hits a link at 16 to 40.
    if (rightToLeft) dx = -dx, dy = m_height - dy;
    if (dx >= 0 && dx < m_width && dy >= 0 && dy < m_height) {
      for (const TTextHyperlink& link : m_hyperlinks) {
        if (link.start <= dx && dx < link.end) {
          Hover().link = link.data;
          break;
        }
      }
    }
  }

  // Pictures are not part of the cached quads, so they are placed anew on each call, at the pen
  // recorded during layout and with their middle 7 below y.
  for (const TTextInlineImage& image : m_images) {
    image.instance->SetPosition(x + float(image.x), y + 7.0f - float(image.instance->GetHeight()) * 0.5f);
    image.instance->Render();
  }
}

// Draws the caret as a bar 2 wide or, during composition, as a block over the composed text. The
// valign argument is the shift Render applied, so both stay on the same line.
void CGraphicTextInstance::RenderCursor(float valign) {
  const int32_t caret = CIME::GetCursorPosition();
  const int32_t composition = CIME::GetCompositionLength();
  float cx0 = 0, cx1 = 0, lineY = 0;
  GetCharacterOffset(caret, &cx0, &lineY);
  uint32_t color = 0xFFFFFFFF;
  if (composition > 0) {
    GetCharacterOffset(caret + composition, &cx1, &lineY);
    color = 0x7FFFFFFF;
  } else {
    cx1 = cx0 + 2;
  }
  const float baseX = m_x - (GetActiveCodePage() == 1256 ? float(m_width) : 0.0f);
  const float top = m_y + lineY - valign;
  const auto box = [&](float x0, float y0, float x1, float y1, uint32_t c) {
    const ui::UIVertex quad[4] = {
        {x0, y0, m_z, c, 0, 0}, {x0, y1, m_z, c, 0, 0}, {x1, y0, m_z, c, 0, 0}, {x1, y1, m_z, c, 0, 0}};
    ui::SubmitQuads(quad, 4, ui::UI_PRIMITIVE_QUADS, ui::TextureSlot(), 0, 0);
  };
  box(baseX + cx0, top, baseX + cx1, top + float(m_height), color);
  // The input method's own windows (its candidate panel, when the system draws it) stand beside the caret.
  CIME::SetCaretRect(int32_t(baseX + cx0), int32_t(top), std::max(1, int32_t(cx1 - cx0)), int32_t(m_height));
  // Clause positions count from the caret: with the caret at 5 and a clause of 2 to 4, the
  // underline runs from index 7 to index 9. An empty clause draws none.
  const int32_t start = CIME::GetTargetClauseStart(), end = CIME::GetTargetClauseEnd();
  if (start < end) {
    float ux0 = 0, ux1 = 0, underlineY = 0;
    GetCharacterOffset(caret + start, &ux0, &underlineY);
    GetCharacterOffset(caret + end, &ux1, &underlineY);
    const float underlineTop = m_y + underlineY + float(m_height) - valign;
    box(baseX + ux0, underlineTop, baseX + ux1, underlineTop + 2.0f, 0xFFFF0000);
  }
}

// Gives the size from the last Update as one unwrapped line; the width limit is not applied.
void CGraphicTextInstance::GetTextSize(int32_t* width, int32_t* height) const {
  if (width) *width = m_width;
  if (height) *height = m_height;
}

// Counts lines as if wrapping were on, whatever m_multiLine says. With a limit of 100 and 30
// glyphs of width and advance 8, 12 fit per line, which makes 3 lines; empty text counts as 1.
uint16_t CGraphicTextInstance::CountWrappedLines() const {
  uint32_t lines = 1;
  float pen = 0;
  for (const TFontGlyph* g : m_glyphs) {
    if (float(g->cellWidth) + pen > m_limitWidth) {
      pen = 0;
      ++lines;
    }
    pen += g->advance;
  }
  return uint16_t(std::min<uint32_t>(lines, 0xFFFF));
}

// Gives the pen position after index glyphs, relative to the text's start; an index out of range
// is clamped to either end. Wrapping happens when a glyph is placed, so with a limit of 100 and
// glyphs of 8, index 12 is still at 96 on the first line and index 13 is at 8 on the second.
void CGraphicTextInstance::GetCharacterOffset(int32_t index, float* x, float* lineY) const {
  float pen = 0, line = 0;
  int32_t tallest = 0;
  const size_t count = std::min(size_t(std::max(index, 0)), m_glyphs.size());
  for (size_t i = 0; i < count; ++i) {
    const TFontGlyph& g = *m_glyphs[i];
    if (m_limitWidth < float(g.cellWidth) + pen) {
      pen = 0;
      line += float(tallest);
    }
    pen += g.advance;
    tallest = std::max<int32_t>(tallest, g.cellHeight);
  }
  if (x) *x = pen;
  if (lineY) *lineY = line;
}

// Adds up cell widths as one unwrapped line and returns the first glyph whose right edge lies
// beyond x, or -1 past the end or for empty text. The empty half of a surrogate pair adds no
// width, so it is never the answer.
int32_t CGraphicTextInstance::PixelPositionToCharacterPosition(int32_t x) const {
  int32_t sum = 0;
  for (size_t i = 0; i < m_glyphs.size(); ++i) {
    sum += m_glyphs[i]->cellWidth;
    if (x < sum) return int32_t(i);
  }
  return -1;
}

// Forgets the previous link, so one that is no longer under the mouse does not linger; the next
// Render must find it again.
void CGraphicTextInstance::SetHyperlinkMousePosition(int32_t x, int32_t y) {
  Hover().mouseX = x;
  Hover().mouseY = y;
  Hover().link.clear();
}

// Returns the bytes written, in the active code page, or 0 when no link was hit. The count passed
// on leaves out a terminating zero, so go by the returned length.
int32_t CGraphicTextInstance::GetHyperlinkText(char* buffer, int32_t size) {
  const std::u16string& link = Hover().link;
  if (link.empty() || !buffer || size <= 0) return 0;
  return WideToMultiByteText(0, 0, link.data(), int32_t(link.size()), buffer, size, nullptr, nullptr);
}
