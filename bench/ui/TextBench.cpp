// Text per frame: 1,000 lines of 40 characters of tagged text laid out and submitted to the interface
// batcher, against the same lines laid out in a plain fast form (a glyph table made once, the tags read as
// the line is walked, one quad a shown character, a frame's quads copied out in one piece); and glyphs
// rasterised into a fresh atlas against FreeType's bare rendering of the same glyphs. The recording back
// end keeps the measure free of any rasteriser of the GPU.
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/CodePage.h"
#include "platform/bgfx/recording.h"
#include "render/Renderer.h"
#include "ui/tests/TextFiles.h"

namespace {

namespace ui = quorvan::bgfx_ui;
using Clock = std::chrono::steady_clock;
constexpr int kLines = 1000;

struct Device {
  Device() {
    bgfx::recording::reset();
    bgfx::recording::setEnabled(true);
    static int headless;
    started = ui::InitializeDevice(&headless, 1280, 720, false, 0);
  }
  ~Device() {
    ui::ShutdownDevice();
    bgfx::recording::reset();
  }
  bool started = false;
};

// Line i: 40 shown characters with a colour span and a hyperlink.
std::string Line(int i, int frame) {
  char text[160];
  std::snprintf(text, sizeof(text), "|cFFFFC000[%04d]|r Player%03d: |Hitem:%d|h[Sword%04d]|h hits %05d",
                i % 10000, i % 1000, i, (i + frame) % 10000, (i * 7 + frame) % 100000);
  return text;
}

struct FreeTypeFace {
  FreeTypeFace() {
    FT_Init_FreeType(&library);
    FT_New_Face(library, ui_test::kDejaVuSans, 0, &face);
    if (face) FT_Set_Pixel_Sizes(face, 0, 12);
  }
  ~FreeTypeFace() {
    if (face) FT_Done_Face(face);
    FT_Done_FreeType(library);
  }
  // Renders every unit to a bitmap, as drawing without an atlas would.
  double Render(const std::u16string& units) {
    const auto t0 = Clock::now();
    size_t ink = 0;
    for (char16_t c : units)
      if (FT_Load_Char(face, c, FT_LOAD_DEFAULT | FT_LOAD_RENDER) == 0) ink += face->glyph->bitmap.rows;
    benchmark::DoNotOptimize(ink);
    return std::chrono::duration<double>(Clock::now() - t0).count();
  }
  FT_Library library = nullptr;
  FT_Face face = nullptr;
};

// The plain form of laying out and submitting the lines: 7-bit glyphs from a table made once from the
// face's metrics, "|cAARRGGBB" and "|r" colour spans and "|H...|h...|h" links read as the line is walked,
// four vertices a shown character, and all of a frame's vertices copied into one submission at its end.
class CPlainText {
 public:
  explicit CPlainText(FT_Face face) {
    for (int c = 32; c < 127; ++c) {
      if (!face || FT_Load_Char(face, FT_ULong(c), FT_LOAD_DEFAULT) != 0) continue;
      const FT_Glyph_Metrics& m = face->glyph->metrics;
      SGlyph& g = m_glyphs[size_t(c)];
      g.advance = float(m.horiAdvance >> 6);
      g.xOffset = float(m.horiBearingX >> 6);
      g.width = float(m.width >> 6);
      g.height = float(m.height >> 6);
      g.u0 = float(c % 16) / 16.0f, g.v0 = float(c / 16) / 8.0f;
      g.u1 = g.u0 + 1.0f / 16.0f, g.v1 = g.v0 + 1.0f / 8.0f;
    }
  }
  void BeginFrame() { m_quads.clear(); }
  void Line(const std::string& text, float x, float y) {
    uint32_t colour = kDefaultColour;
    for (size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '|' && i + 1 < text.size()) {
        const char tag = text[i + 1];
        if (tag == 'c' && i + 10 <= text.size()) {
          colour = uint32_t(std::strtoul(text.substr(i + 2, 8).c_str(), nullptr, 16));
          i += 9;
          continue;
        }
        if (tag == 'r') {
          colour = kDefaultColour;
          ++i;
          continue;
        }
        if (tag == 'H') {  // the link's data is not shown
          const size_t end = text.find("|h", i + 2);
          i = end == std::string::npos ? text.size() : end + 1;
          continue;
        }
        if (tag == 'h') {
          ++i;
          continue;
        }
      }
      const SGlyph& g = m_glyphs[size_t(uint8_t(c) & 0x7F)];
      const float left = x + g.xOffset, right = left + g.width, bottom = y + g.height;
      m_quads.push_back({left, y, 0.0f, colour, g.u0, g.v0});
      m_quads.push_back({right, y, 0.0f, colour, g.u1, g.v0});
      m_quads.push_back({left, bottom, 0.0f, colour, g.u0, g.v1});
      m_quads.push_back({right, bottom, 0.0f, colour, g.u1, g.v1});
      x += g.advance;
    }
  }
  void Submit() {
    m_submitted.assign(m_quads.begin(), m_quads.end());
    benchmark::DoNotOptimize(m_submitted.data());
  }
  size_t GetVertexCount() const { return m_quads.size(); }

 private:
  static constexpr uint32_t kDefaultColour = 0xFFFFFFFFu;
  struct SGlyph {
    float advance = 0, xOffset = 0, width = 0, height = 0, u0 = 0, v0 = 0, u1 = 0, v1 = 0;
  };
  std::array<SGlyph, 128> m_glyphs{};
  std::vector<ui::UIVertex> m_quads, m_submitted;
};

void BM_TextLines1000PerFrame(benchmark::State& state) {
  Device device;
  if (!device.started) return state.SkipWithError("renderer did not start");
  SetActiveCodePage(65001);
  ui_test::CTextFiles files;
  FreeTypeFace face;
  CPlainText plain(face.face);
  CGraphicText* font = GetResourceAsFont("Arial:12.fnt");
  std::vector<CGraphicTextInstance*> lines;
  for (int i = 0; i < kLines; ++i) {
    lines.push_back(CGraphicTextInstance::Generate());
    lines.back()->SetFontColor(0xFFFFFFFF);
    lines.back()->SetFont(font);
    lines.back()->SetPosition(4, float(i % 60) * 12);
  }
  double text = 0, bare = 0;
  int frame = 0;
  for (auto _ : state) {
    ui::BeginFrame(1280, 720, false, 0);
    const auto t0 = Clock::now();
    for (int i = 0; i < kLines; ++i) {
      lines[size_t(i)]->SetTextString(Line(i, frame));  // new text every frame: full layout
      lines[size_t(i)]->Update();
      lines[size_t(i)]->Render();
    }
    ui::EndUIFrame();
    const double t = std::chrono::duration<double>(Clock::now() - t0).count();
    ui::EndFrame();
    bgfx::recording::clearFrames();
    const auto p0 = Clock::now();
    plain.BeginFrame();
    for (int i = 0; i < kLines; ++i) plain.Line(Line(i, frame), 4.0f, float(i % 60) * 12.0f);
    plain.Submit();
    const double r = std::chrono::duration<double>(Clock::now() - p0).count();
    state.SetIterationTime(t);
    text += t, bare += r;
    ++frame;
  }
  for (CGraphicTextInstance* line : lines) CGraphicTextInstance::ReturnToPool(line);
  CGraphicTextInstance::DestroyPool();
  state.counters["text_ms_per_frame"] = text * 1000.0 / frame;
  state.counters["plain_ms_per_frame"] = bare * 1000.0 / frame;
  state.counters["plain_vertices"] = double(plain.GetVertexCount());
  state.counters["text_over_plain"] = bare > 0 ? text / bare : 0.0;
  ResetCodePageForTest();
}
BENCHMARK(BM_TextLines1000PerFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_GlyphRasterisingIntoAtlas(benchmark::State& state) {
  Device device;
  if (!device.started) return state.SkipWithError("renderer did not start");
  ui_test::CTextFiles files;
  FreeTypeFace reference;
  std::u16string units;
  for (char16_t c = 0x21; c < 0x7F; ++c) units += c;
  for (char16_t c = 0xC0; c < 0x180; ++c) units += c;
  for (char16_t c = 0x410; c < 0x450; ++c) units += c;
  double atlas = 0, bare = 0;
  for (auto _ : state) {
    ui::BeginFrame(1280, 720, false, 0);
    double t = 0;
    {
      CGraphicFontTexture font;
      font.Create("Arial", 12, false, false, false, false);
      const auto t0 = Clock::now();
      for (char16_t c : units) benchmark::DoNotOptimize(font.GetCharacterInfo(0, c));
      font.UpdateTexture();
      t = std::chrono::duration<double>(Clock::now() - t0).count();
    }
    ui::EndFrame();
    bgfx::recording::clearFrames();
    const double r = reference.Render(units);
    state.SetIterationTime(t);
    atlas += t, bare += r;
  }
  state.counters["glyphs"] = double(units.size());
  state.counters["atlas_over_freetype"] = bare > 0 ? atlas / bare : 0.0;
}
BENCHMARK(BM_GlyphRasterisingIntoAtlas)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
