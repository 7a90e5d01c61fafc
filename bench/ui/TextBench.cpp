// Text per frame: 1,000 lines of 40 characters of tagged text laid out and submitted to the interface
// batcher, against FreeType rendering the same glyphs to bitmaps; and glyphs rasterised into a fresh
// atlas against FreeType's bare rendering of the same glyphs. The recording back end keeps the measure
// free of any rasteriser of the GPU.
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <chrono>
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

void BM_TextLines1000PerFrame(benchmark::State& state) {
  Device device;
  if (!device.started) return state.SkipWithError("renderer did not start");
  SetActiveCodePage(65001);
  ui_test::CTextFiles files;
  FreeTypeFace reference;
  CGraphicText* font = GetResourceAsFont("Arial:12.fnt");
  std::vector<CGraphicTextInstance*> lines;
  for (int i = 0; i < kLines; ++i) {
    lines.push_back(CGraphicTextInstance::Generate());
    lines.back()->SetFontColor(0xFFFFFFFF);
    lines.back()->SetFont(font);
    lines.back()->SetPosition(4, float(i % 60) * 12);
  }
  std::u16string shown;  // the units every frame shows, for the reference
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
    shown.clear();
    for (int i = 0; i < kLines; ++i) shown += u"[0000] Player000: [Sword0000] hits 00000";
    const double r = reference.Render(shown);
    state.SetIterationTime(t);
    text += t, bare += r;
    ++frame;
  }
  for (CGraphicTextInstance* line : lines) CGraphicTextInstance::ReturnToPool(line);
  CGraphicTextInstance::DestroyPool();
  state.counters["text_ms_per_frame"] = text * 1000.0 / frame;
  state.counters["freetype_ms_per_frame"] = bare * 1000.0 / frame;
  state.counters["text_over_freetype"] = bare > 0 ? text / bare : 0.0;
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
