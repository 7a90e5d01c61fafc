// Pixel buffers and block textures: black becomes transparent, rectangles are copied only inside the
// block, the texture and the buffer, and a clip rectangle cuts the drawn quad and its texture coordinates.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/bgfx/recording.h"
#include "render/BlockTexture.h"
#include "render/UIRenderer.h"
#include "render/tests/PixelTestSupport.h"
#include "render/tests/RecordingDevice.h"

namespace {

namespace ui = quorvan::bgfx_ui;

// The recording device keeps the finished frame so that a test can read back its draws and texture
// bytes. The tests render without calling BeginFrame first, so they rely on a frame being open
// after SetUp, and they open a new one before they finish.
class BlockTextures : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(device.started);
    ASSERT_TRUE(dib.Create(nullptr, 32, 16));
    // Each pixel stores its own position: x from bit 16, y from bit 8, and 1 in the low byte so
    // that none is black. Pixel (10, 5) is 0x000A0501 and appears in a texture as 0xFF0A0501.
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 32; ++x) dib.GetPointer()[y * 32 + x] = uint32_t(0x00010000 * x + 0x100 * y + 1);
  }
  render_test::RecordingDevice device{320, 240};
  CGraphicDib dib;
};

TEST(GraphicDib, SizesAreChecked) {
  CGraphicDib dib;
  EXPECT_FALSE(dib.Create(nullptr, 0, 16));
  EXPECT_FALSE(dib.Create(nullptr, 16, -1));
  // 65536 * 65536 is 2^32, which wraps to 0 in 32 bits, so a size check on such a product would
  // miss it.
  EXPECT_FALSE(dib.Create(nullptr, 1 << 16, 1 << 16));
  ASSERT_TRUE(dib.Create(nullptr, 4, 2));
  EXPECT_EQ(dib.GetPointer()[7], 0u);
  // SetBkMode returns the mode it replaces, and a new buffer starts opaque.
  EXPECT_EQ(dib.SetBkMode(CGraphicDib::BK_TRANSPARENT), CGraphicDib::BK_OPAQUE);
  EXPECT_EQ(dib.SetBkMode(CGraphicDib::BK_OPAQUE), CGraphicDib::BK_TRANSPARENT);
}

TEST_F(BlockTextures, BlackTurnsTransparentEverythingElseOpaque) {
  dib.GetPointer()[0] = 0;           // black
  dib.GetPointer()[1] = 0x00010101;  // the darkest grey stays
  CBlockTexture block;
  ASSERT_TRUE(block.Create(&dib, {0, 0, 8, 4}, 8, 4));
  block.InvalidateRect({0, 0, 32, 16});
  block.Render(0, 0);
  ui::EndFrame();
  const auto draws = bgfx::recording::lastFrame().drawsOf(ui::VIEW_UI);
  ASSERT_EQ(draws.size(), 1u);
  const auto data = bgfx::recording::textureData(draws[0]->bindings[0].texture);
  ASSERT_EQ(data.size(), 8u * 4u * 4u);
  uint32_t texel[3];
  std::memcpy(texel, data.data(), sizeof(texel));
  EXPECT_EQ(texel[0], 0u);
  EXPECT_EQ(texel[1], 0xFF010101u);
  EXPECT_EQ(texel[2], 0xFF020001u);
  ui::BeginFrame(320, 240, false, 0);
}

// Both rectangles are in buffer coordinates with exclusive right and bottom edges, while texel
// indices count from the block's corner. In the second case buffer pixel (10, 5) lies at column 2,
// row 1 of the block at (8, 4), so index 10 is filled; index 12 is buffer x 12, just outside, and
// stays 0. In the last case only 4 columns and 4 rows of the block exist in the 32 x 16 buffer.
TEST_F(BlockTextures, CopiesStayInsideBlockTextureAndBuffer) {
  struct Case {
    const char* name;
    SBlockRect block;
    uint32_t width, height;
    SBlockRect invalid;
    std::vector<std::pair<int, uint32_t>> texels;  // (index, value) checks
  } cases[] = {
      {"edge only: nothing copied", {8, 4, 16, 8}, 8, 4, {0, 0, 8, 16}, {{0, 0}}},
      {"part of the block",
       {8, 4, 16, 8},
       8,
       4,
       {10, 5, 12, 6},
       {{0, 0}, {1 * 8 + 2, 0xFF0A0501u}, {1 * 8 + 4, 0}}},
      {"block larger than its texture",
       {0, 0, 32, 16},
       4,
       2,
       {0, 0, 32, 16},
       {{3, 0xFF030001u}, {7, 0xFF030101u}}},
      {"block reaching past the buffer",
       {28, 12, 40, 20},
       12,
       8,
       {0, 0, 64, 64},
       {{0, 0xFF1C0C01u}, {3, 0xFF1F0C01u}, {4, 0}, {3 * 12 + 3, 0xFF1F0F01u}, {4 * 12, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CBlockTexture block;
    ASSERT_TRUE(block.Create(&dib, c.block, c.width, c.height));
    block.InvalidateRect(c.invalid);
    block.Render(0, 0);
    ui::EndFrame();
    const auto draws = bgfx::recording::lastFrame().drawsOf(ui::VIEW_UI);
    ASSERT_EQ(draws.size(), 1u);
    const auto data = bgfx::recording::textureData(draws[0]->bindings[0].texture);
    ASSERT_EQ(data.size(), size_t(c.width) * c.height * 4);
    for (const auto& [index, value] : c.texels) {
      uint32_t texel = 0;
      std::memcpy(&texel, data.data() + index * 4, 4);
      EXPECT_EQ(texel, value) << "texel " << index;
    }
    ui::BeginFrame(320, 240, false, 0);
  }
}

// Render adds the block's own corner to the given origin, so this block covers x 104 to 124 and y
// 52 to 62. Clipping at x 114 or y 57 therefore cuts it exactly in half, which gives the texture
// coordinate 0.5.
TEST_F(BlockTextures, ClipRectangleCutsTheQuad) {
  CBlockTexture block;
  ASSERT_TRUE(block.Create(&dib, {4, 2, 24, 12}, 20, 10));
  block.SetClipRect({114, 0, 400, 400});  // the right half of the block drawn at (100, 50)
  block.Render(100, 50);
  block.SetClipRect({0, 0, 100, 400});  // wholly left of it
  block.Render(100, 50);
  block.SetClipRect({0, 0, 400, 57});  // the top half
  block.Render(100, 50);
  ui::EndFrame();
  const auto draws = bgfx::recording::lastFrame().drawsOf(ui::VIEW_UI);
  // The block that was clipped away entirely issues no draw, so draws[1] comes from the third
  // Render.
  ASSERT_EQ(draws.size(), 2u);
  ui::UIVertex v[4];
  std::memcpy(v, draws[0]->vertices.data(), sizeof(v));
  EXPECT_FLOAT_EQ(v[0].u, 0.5f);
  EXPECT_FLOAT_EQ(v[1].u, 1.0f);
  // (x + 1) * 160 turns clip space back into pixels on the 320 wide target.
  EXPECT_FLOAT_EQ((v[0].x + 1) * 160 - 0.5f, 113.5f) << "left edge moved onto the clip";
  std::memcpy(v, draws[1]->vertices.data(), sizeof(v));
  EXPECT_FLOAT_EQ(v[2].v, 0.5f);
  EXPECT_FLOAT_EQ(v[0].v, 0.0f);
  ui::BeginFrame(320, 240, false, 0);
}

TEST_F(BlockTextures, TexturesThatCannotBeMadeFail) {
  CBlockTexture block;
  EXPECT_FALSE(block.Create(&dib, {0, 0, 0, 16}, 0, 16));
  block.InvalidateRect({0, 0, 4, 4});  // without a texture nothing happens
  block.Render(0, 0);
  ui::EndFrame();
  EXPECT_TRUE(bgfx::recording::lastFrame().drawsOf(ui::VIEW_UI).empty());
  ui::BeginFrame(320, 240, false, 0);
}

using BlockTexturePixels = render_test::PixelTest;

TEST_F(BlockTexturePixels, TransparentWhereTheBufferIsBlack) {
  CGraphicDib dib;
  ASSERT_TRUE(dib.Create(nullptr, 16, 16));
  // Drawn at (8, 8), these pixels cover screen x 8 to 15 and y 12 to 19. The probes below map back
  // to buffer pixels (4, 8), (12, 8) and (4, 1).
  for (int y = 4; y < 12; ++y)
    for (int x = 0; x < 8; ++x) dib.GetPointer()[y * 16 + x] = 0x00FFFFFF;  // white left block of text
  CBlockTexture block;
  ASSERT_TRUE(block.Create(&dib, {0, 0, 16, 16}, 16, 16));
  block.InvalidateRect({0, 0, 16, 16});
  Begin(0x2040C0FF);
  block.Render(8, 8);
  const auto px = End();
  ExpectNear(At(px, 12, 16), {255, 255, 255, 255}, 0, "white text");
  ExpectNear(At(px, 20, 16), {0x20, 0x40, 0xC0, 255}, 0, "black shows the background");
  ExpectNear(At(px, 12, 9), {0x20, 0x40, 0xC0, 255}, 0, "above the text");
}

}  // namespace
