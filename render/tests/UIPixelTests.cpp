// The interface batcher on the OpenGL back end: primitives, clipping, blend modes, masked quads, textured
// quads, screenshots and the offscreen capture, compared with the shaders' CPU references.
#include <cmath>

#include "render/GraphicImage.h"
#include "render/UIRenderer.h"
#include "render/shaders/UIShaderReference.h"
#include "render/tests/ImageFiles.h"
#include "render/tests/PixelTestSupport.h"

namespace {

namespace ui = quorvan::bgfx_ui;
namespace ref = quorvan::bgfx_ui::reference;
using render_test::PixelTest;
using render_test::Rgba;
using ui::UIVertex;

constexpr uint32_t kRed = 0xFFFF0000u, kWhite = 0xFFFFFFFFu, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu;
const Rgba kBlack{0, 0, 0, 255};

void DrawQuad(float x0, float y0, float x1, float y1, uint32_t colour, int32_t blendMode = 0,
              const ui::TextureSlot& texture = {}) {
  const UIVertex v[4] = {{x0 - 0.5f, y0 - 0.5f, 0, colour, 0, 0},
                         {x1 - 0.5f, y0 - 0.5f, 0, colour, 1, 0},
                         {x0 - 0.5f, y1 - 0.5f, 0, colour, 0, 1},
                         {x1 - 0.5f, y1 - 0.5f, 0, colour, 1, 1}};
  ASSERT_TRUE(ui::SubmitVertices(v, 4, ui::UI_PRIMITIVE_QUADS, texture, 0, blendMode));
}

using UIPixels = PixelTest;

TEST_F(UIPixels, QuadsStripsFansAndLines) {
  Begin();
  DrawQuad(4, 4, 12, 12, kRed);
  DrawQuad(20, 4, 28, 12, kGreen);  // second quad of the batch: indices count from its own first vertex
  ASSERT_TRUE(ui::RenderBar(36, 4, 44, 20, kWhite, kBlue, 0, 0));
  ui::RenderCoolTimeBox(16, 40, 8, 0.5f);
  ASSERT_TRUE(ui::RenderBox(40, 32, 56, 48, kGreen, 0, 0));
  ui::RenderCircle(52, 12, 0, 6, 24, kWhite);
  const auto px = End();
  ExpectNear(At(px, 8, 8), {255, 0, 0, 255}, 1, "first quad");
  ExpectNear(At(px, 24, 8), {0, 255, 0, 255}, 1, "second quad");
  ExpectNear(At(px, 14, 8), kBlack, 1, "between the quads");
  ExpectNear(At(px, 12, 8), kBlack, 1, "a quad ends before its right edge");
  // The bar's colours run from its top edge (pixel y 4.5 after the half-pixel shift) to its bottom edge.
  for (int y : {5, 12, 18}) {
    const float t = (y + 0.5f - 4.5f) / 16.0f;
    const int rg = int(std::lround(255 * (1 - t)));
    ExpectNear(At(px, 40, y), {rg, rg, 255, 255}, 2, "bar gradient");
  }
  // The cool-time fan darkens the left half of its square, black over black stays black; the half
  // transparency shows over the bar of the next test.
  ExpectNear(At(px, 48, 32), {0, 255, 0, 255}, 1, "box top edge");
  ExpectNear(At(px, 40, 40), {0, 255, 0, 255}, 1, "box left edge");
  ExpectNear(At(px, 48, 40), kBlack, 1, "box inside");
  ExpectNear(At(px, 58, 12), {255, 255, 255, 255}, 60, "circle's rightmost point");
  ExpectNear(At(px, 52, 12), kBlack, 1, "circle's centre");
}

TEST_F(UIPixels, CoolTimeFanShadesThePassedPartHalfTransparent) {
  Begin();
  DrawQuad(0, 0, 32, 32, kWhite);
  ui::RenderCoolTimeBox(16, 16, 16, 0.5f);
  const auto px = End();
  const Rgba shaded{127, 127, 127, 255};
  ExpectNear(At(px, 4, 16), shaded, 2, "left half");
  ExpectNear(At(px, 8, 28), shaded, 2, "lower left");
  ExpectNear(At(px, 27, 16), {255, 255, 255, 255}, 1, "right half untouched");
}

TEST_F(UIPixels, ClipRectanglesScissorTheirChildren) {
  Begin();
  const ui::UIClipState saved = ui::PushClipRect({16, 16, 48, 40});
  ui::PushClipRect({0, 0, 32, 64});
  DrawQuad(0, 0, 64, 64, kWhite);
  ui::SetClipRect(saved);
  DrawQuad(0, 0, 8, 8, kRed);
  const auto px = End();
  ExpectNear(At(px, 20, 20), {255, 255, 255, 255}, 0, "inside both");
  ExpectNear(At(px, 36, 20), kBlack, 0, "outside the inner rectangle");
  ExpectNear(At(px, 20, 44), kBlack, 0, "below the outer rectangle");
  ExpectNear(At(px, 15, 20), kBlack, 0, "left of the outer rectangle");
  ExpectNear(At(px, 4, 4), {255, 0, 0, 255}, 0, "drawn again after the clip was restored");
}

TEST_F(UIPixels, BlendModesAgainstTheirFormulas) {
  const uint32_t grey = 0xFF406080u;  // r 0x40, g 0x60, b 0x80
  struct Case {
    const char* name;
    int32_t mode;
    uint32_t colour;
    std::array<float, 3> expected;
  };
  const float dr = 0x40 / 255.0f, dg = 0x60 / 255.0f, db = 0x80 / 255.0f;
  const Case cases[] = {
      {"alpha",
       0,
       0x80FF0000u,
       {1.0f * (128 / 255.0f) + dr * (1 - 128 / 255.0f), dg * (1 - 128 / 255.0f), db * (1 - 128 / 255.0f)}},
      {"inverse destination", 1, 0xFFFFFFFFu, {(1 - dr) + dr, (1 - dg) + dg, (1 - db) + db}},
      {"inverse destination, dark source",
       1,
       0xFF808080u,
       {0.502f * (1 - dr) + dr, 0.502f * (1 - dg) + dg, 0.502f * (1 - db) + db}},
      {"multiply", 2, 0xFF80FF00u, {dr * 0.502f, dg, 0.0f}},
  };
  for (const Case& c : cases) {
    Begin();
    DrawQuad(0, 0, 64, 64, grey);
    DrawQuad(8, 8, 56, 56, c.colour, c.mode);
    const auto px = End();
    ExpectNear(At(px, 32, 32),
               {int(std::lround(c.expected[0] * 255)), int(std::lround(c.expected[1] * 255)),
                int(std::lround(c.expected[2] * 255)), 255},
               2, c.name);
  }
  // In the game render state the modes do not blend.
  ui::SetRenderModeActive(0);
  Begin();
  DrawQuad(0, 0, 64, 64, grey);
  DrawQuad(8, 8, 56, 56, 0x80FF0000u, 0);
  ExpectNear(At(End(), 32, 32), {255, 0, 0, 255}, 1, "no blending");
}

TEST_F(UIPixels, MaskedQuadAndTexturedQuadFollowTheirShaders) {
  // A red texture and a mask whose left half is opaque white and right half a transparent grey.
  ui::TextureSlot texture = ui::CreateDynamicTexture(4, 4);
  ui::TextureSlot mask = ui::CreateDynamicTexture(2, 1);
  ASSERT_TRUE(texture && mask);
  void* pixels = nullptr;
  uint32_t pitch = 0;
  ASSERT_TRUE(texture->Lock(&pixels, &pitch));
  for (int i = 0; i < 16; ++i) static_cast<uint32_t*>(pixels)[i] = 0xFFFF0000u;  // BGRA bytes: B 0, G 0, R ff
  texture->Update();
  ASSERT_TRUE(mask->Lock(&pixels, &pitch));
  static_cast<uint32_t*>(pixels)[0] = 0xFFFFFFFFu;
  static_cast<uint32_t*>(pixels)[1] = 0x00808080u;
  mask->Update();

  Begin();
  DrawQuad(0, 0, 64, 64, kWhite);
  ASSERT_TRUE(ui::RenderMaskedQuad(0, 0, 64, 32, texture, mask, {16, 0, 48, 32}));
  DrawQuad(0, 40, 32, 64, 0xFF80FFFFu, 0, texture);
  const auto px = End();
  const ref::Colour red{1, 0, 0, 1}, white{1, 1, 1, 1};
  const ref::Colour left = ref::Masked(red, white, {1, 1, 1, 1});
  ExpectNear(At(px, 20, 16), {int(left[0] * 255), int(left[1] * 255), int(left[2] * 255), 255}, 1,
             "opaque mask");
  ExpectNear(At(px, 44, 16), {255, 255, 255, 255}, 1, "transparent mask keeps the background");
  ExpectNear(At(px, 8, 16), {255, 255, 255, 255}, 0, "outside the mask rectangle");
  const ref::Colour tinted = ref::Textured(red, {0x80 / 255.0f, 1, 1, 1});
  ExpectNear(At(px, 16, 52), {int(std::lround(tinted[0] * 255)), 0, 0, 255}, 1,
             "texture times vertex colour");
}

// Uploads wait for the frame: a texture changed several times before it draws shows its last pixels, one
// dropped with an upload waiting leaves the frame alone, and a change after a frame reaches the next one.
TEST_F(UIPixels, TextureUpdatesReachTheFrameWithTheirLastPixels) {
  ui::TextureSlot texture = ui::CreateDynamicTexture(4, 4);
  ui::TextureSlot dropped = ui::CreateDynamicTexture(4, 4);
  ASSERT_TRUE(texture && dropped);
  const auto fill = [](const ui::TextureSlot& t, uint32_t bgra) {
    void* pixels = nullptr;
    uint32_t pitch = 0;
    ASSERT_TRUE(t->Lock(&pixels, &pitch));
    for (int i = 0; i < 16; ++i) static_cast<uint32_t*>(pixels)[i] = bgra;
    t->Update();
  };
  fill(texture, 0xFFFF0000u);  // red
  fill(dropped, 0xFFFF0000u);
  fill(texture, 0xFF00FF00u);  // green
  dropped.reset();

  Begin();
  DrawQuad(0, 0, 64, 64, kWhite, 0, texture);
  ExpectNear(At(End(), 32, 32), {0, 255, 0, 255}, 0, "the last update of the frame");

  Begin();
  DrawQuad(0, 0, 64, 64, kWhite, 0, texture);
  ExpectNear(At(End(), 32, 32), {0, 255, 0, 255}, 0, "a frame with no update keeps the pixels");

  fill(texture, 0xFF0000FFu);  // blue
  Begin();
  DrawQuad(0, 0, 64, 64, kWhite, 0, texture);
  ExpectNear(At(End(), 32, 32), {0, 0, 255, 255}, 0, "an update after a frame");
}

TEST_F(UIPixels, ImageFileDrawnAtItsPixels) {
  // 2 x 2: red, green / blue, white, point-sampled onto 16 x 16 pixels.
  const std::vector<uint8_t> rgba = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  for (const char* kind : {"png", "tga", "bmp"}) {
    const auto file = render_test::EncodeImage(kind, 2, 2, rgba);
    CGraphicImageTexture image;
    ASSERT_TRUE(image.CreateFromMemoryFile(kind, file.data(), uint32_t(file.size()), true));
    Begin();
    const UIVertex v[4] = {{-0.5f, -0.5f, 0, kWhite, 0, 0},
                           {15.5f, -0.5f, 0, kWhite, 1, 0},
                           {-0.5f, 15.5f, 0, kWhite, 0, 1},
                           {15.5f, 15.5f, 0, kWhite, 1, 1}};
    ASSERT_TRUE(ui::SubmitVertices(v, 4, ui::UI_PRIMITIVE_QUADS, image.GetUITexture(), 1, 0));
    const auto px = End();
    ExpectNear(At(px, 2, 2), {255, 0, 0, 255}, 0, kind);
    ExpectNear(At(px, 13, 2), {0, 255, 0, 255}, 0, kind);
    ExpectNear(At(px, 2, 13), {0, 0, 255, 255}, 0, kind);
    ExpectNear(At(px, 13, 13), {255, 255, 255, 255}, 0, kind);
  }
}

TEST_F(UIPixels, OffscreenCaptureReadsBackWhatWasDrawn) {
  Begin();
  ASSERT_TRUE(ui::BeginOffscreenCapture(16, 8));
  EXPECT_TRUE(ui::IsOffscreenCapturePending());
  EXPECT_FALSE(ui::BeginOffscreenCapture(16, 8)) << "already active";
  ui::RenderTexturedRect(ui::VIEW_CAPTURE, 0, 0, 32, 64, 0xFF336699u, {}, 0);
  ui::EndOffscreenCapture();
  EXPECT_FALSE(ui::IsOffscreenCaptureActive());
  End();

  uint16_t w = 0, h = 0;
  const uint8_t* pixels = nullptr;
  for (int frame = 0; frame < 3 && !pixels; ++frame) {
    Begin();
    ASSERT_TRUE(ui::BeginOffscreenCapture(16, 8));
    EXPECT_FALSE(ui::IsOffscreenCapturePending()) << "no drawing while the read-back is in flight";
    pixels = ui::GetOffscreenCapturePixels(&w, &h);
    if (pixels) {
      ASSERT_EQ(w, 16);
      ASSERT_EQ(h, 8);
      // BGRA: the left half (x < 8 of 16) holds the rectangle, the right half the clear colour.
      EXPECT_EQ(pixels[0], 0x99);
      EXPECT_EQ(pixels[1], 0x66);
      EXPECT_EQ(pixels[2], 0x33);
      EXPECT_EQ(pixels[3], 0xFF);
      EXPECT_EQ(pixels[(7 * 16 + 7) * 4 + 2], 0x33);
      EXPECT_EQ(pixels[(7 * 16 + 12) * 4 + 3], 0x00) << "cleared to transparent black";
    }
    ui::EndOffscreenCapture();
    End();
  }
  ASSERT_NE(pixels, nullptr);
  EXPECT_FALSE(ui::IsReadbackReady()) << "consumed";
  Begin();
  EXPECT_FALSE(ui::BeginOffscreenCapture(0, 100));
  EXPECT_FALSE(ui::BeginOffscreenCapture(20000, 16));
  End();
}

}  // namespace
