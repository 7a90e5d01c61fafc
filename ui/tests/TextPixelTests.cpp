// Text drawn on the OpenGL back end compared with FreeType's own rendering of the same glyphs.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <dlfcn.h>

#include "render/tests/PixelTestSupport.h"
#include "ui/tests/TextTestSupport.h"

namespace {

using render_test::PixelTest;

// The software GL driver keeps process-long allocations that the leak checker would report once the driver
// is unloaded at device shutdown; holding it loaded for the whole run keeps them reachable.
[[maybe_unused]] const void* const g_keepGlDriver =
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);

// White-on-black coverage of a string as FreeType renders it, laid out the way text instances place it:
// pens advance by whole pixels, rows start at the line top plus the ascender.
std::vector<int> FreeTypeReference(const char* fontFile, uint32_t pixelSize, const std::u16string& text,
                                   int x, int y, int size) {
  std::vector<int> coverage(size_t(size) * size, 0);
  FT_Library library;
  FT_Face face;
  if (FT_Init_FreeType(&library) != 0) return coverage;
  if (FT_New_Face(library, fontFile, 0, &face) == 0) {
    FT_Set_Pixel_Sizes(face, 0, pixelSize);
    const int ascender = int((face->size->metrics.ascender + 63) >> 6);
    int pen = x;
    for (char16_t c : text) {
      FT_Load_Char(face, c, FT_LOAD_DEFAULT | FT_LOAD_RENDER);
      const FT_GlyphSlot slot = face->glyph;
      for (unsigned r = 0; r < slot->bitmap.rows; ++r)
        for (unsigned k = 0; k < slot->bitmap.width; ++k) {
          const int px = pen + slot->bitmap_left + int(k), py = y + ascender - slot->bitmap_top + int(r);
          if (px >= 0 && py >= 0 && px < size && py < size)
            coverage[size_t(py) * size + px] = slot->bitmap.buffer[r * unsigned(slot->bitmap.pitch) + k];
        }
      pen += std::max(1, int((slot->advance.x + 32) >> 6));
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
  return coverage;
}

class TextPixels : public PixelTest {
 protected:
  void SetUp() override {
    if (ui_test::ReadDiskFile(ui_test::kDejaVuSans).empty())
      GTEST_SKIP() << "fonts-dejavu-core is not installed";
    PixelTest::SetUp();
    if (IsSkipped()) return;
    m_files = std::make_unique<ui_test::CTextFiles>();
    SetActiveCodePage(65001);
  }
  void TearDown() override {
    if (m_instance) CGraphicTextInstance::ReturnToPool(m_instance);
    m_files.reset();
    ResetCodePageForTest();
    PixelTest::TearDown();
  }
  std::vector<uint8_t> Draw(const char* text, const char* font, float x, float y,
                            const STextClip* clip = nullptr, bool outline = false) {
    if (!m_instance) m_instance = CGraphicTextInstance::Generate();
    m_instance->SetFontColor(0xFFFFFFFF);
    m_instance->SetFont(GetResourceAsFont(font));
    m_instance->SetText(text);
    m_instance->SetOutline(outline);
    m_instance->SetPosition(x, y);
    Begin(outline ? 0x808080FF : 0x000000FF);
    m_instance->Update();
    m_instance->Render(clip);
    return End();
  }

  std::unique_ptr<ui_test::CTextFiles> m_files;
  CGraphicTextInstance* m_instance = nullptr;
};

TEST_F(TextPixels, GlyphsMatchFreeTypesRendering) {
  const std::vector<uint8_t> drawn = Draw("Hgw@", "Arial:20.fnt", 4, 8);
  // The instance draws one pixel below its position.
  const std::vector<int> reference = FreeTypeReference(ui_test::kDejaVuSans, 20, u"Hgw@", 4, 9, kSize);
  int inked = 0, far = 0;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      const int want = reference[size_t(y) * kSize + x];
      const int got = At(drawn, x, y).r;
      inked += want > 0;
      if (std::abs(got - want) > 12) ++far;
    }
  EXPECT_GT(inked, 100);
  EXPECT_LE(far, inked / 50) << "pixels off FreeType's rendering by more than 12 levels";
}

TEST_F(TextPixels, ColouredRunsAndClip) {
  const std::vector<uint8_t> drawn = Draw("|cFFFF0000H|r|cFF00FF00H", "Arial:20.fnt", 4, 8);
  int red = 0, green = 0;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      const render_test::Rgba p = At(drawn, x, y);
      if (p.r > 200 && p.g < 30) {
        ++red;
        EXPECT_LT(x, 4 + 15) << "red only in the first letter";
      }
      if (p.g > 200 && p.r < 30) {
        ++green;
        EXPECT_GE(x, 4 + 10) << "green only in the second letter";
      }
    }
  EXPECT_GT(red, 20);
  EXPECT_GT(green, 20);
  const STextClip below{0, 40, 64, 64};
  const std::vector<uint8_t> clipped = Draw("HH", "Arial:20.fnt", 4, 8, &below);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) ASSERT_LT(At(clipped, x, y).r, 10) << x << "," << y;
}

TEST_F(TextPixels, OutlineAndUnderline) {
  const std::vector<uint8_t> outlined = Draw("l", "Arial:20.fnt", 20, 8, nullptr, true);
  // The stem of the "l" is white with a dark edge on both sides, over the grey background.
  int row = 20, left = -1, right = -1;
  for (int x = 0; x < kSize; ++x)
    if (At(outlined, x, row).r > 220) (left < 0 ? left = x : 0), right = x;
  ASSERT_GT(left, 1);
  const auto darkest = [&](int from, int to) {
    int value = 255;
    for (int x = from; x <= to; ++x) value = std::min(value, At(outlined, x, row).r);
    return value;
  };
  EXPECT_LT(darkest(left - 3, left - 1), 100);
  EXPECT_LT(darkest(right + 1, right + 3), 100);
  EXPECT_NEAR(At(outlined, 2, 2).r, 128, 3);

  m_instance->SetOutline(false);
  const std::vector<uint8_t> underlined = Draw("ab", "Arial:20u.fnt", 4, 8);
  const int cell = m_instance->GetGlyphs()[0]->cellHeight;
  const int underlineRow = 9 + cell - 1;
  for (int x = 6; x < 4 + int(m_instance->GetGlyphs()[0]->advance * 2) - 2; ++x)
    EXPECT_GT(At(underlined, x, underlineRow).r, 200) << x;
}

}  // namespace
