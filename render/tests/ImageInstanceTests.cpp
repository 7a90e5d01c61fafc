// Image instances: the quad each kind submits (positions, texture coordinates, colour, blend), the mark
// cells, pooling and type tests; and the expanded instance's pixels on the OpenGL back end.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/bgfx/recording.h"
#include "render/GraphicImageInstance.h"
#include "render/UIRenderer.h"
#include "render/tests/ImageFiles.h"
#include "render/tests/PixelTestSupport.h"
#include "render/tests/RecordingDevice.h"

namespace {

namespace ui = quorvan::bgfx_ui;
using ui::UIVertex;

// One recorded draw. The vertices run top left, top right, bottom left, bottom right, and the
// sampler holds the flags of the first texture binding, or 0 when nothing was bound.
struct Quad {
  UIVertex v[4];
  uint64_t state = 0;
  uint32_t sampler = 0;
};

// Draws into a 320 x 240 recording device, with image files served from memory. The device is
// declared before the files, so it is destroyed after them, and TearDown releases the shared image
// while its resource manager still exists.
class ImageInstances : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(device.started);
    files.Add("ui/wide.png", render_test::EncodeImage("png", 100, 50));
    files.Add("mark/m.tga", render_test::EncodeImage("tga", 64, 48));
    files.Add("mark/narrow.tga", render_test::EncodeImage("tga", 15, 12));
    wide = Load("ui/wide.png");
    ASSERT_NE(wide, nullptr);
  }
  void TearDown() override {
    if (wide) wide->Release();
  }
  CGraphicImage* Load(const char* path) {
    CGraphicImage* image = GetResourceAsImage(path);
    // The added reference belongs to the caller, who must release it; it keeps the image alive
    // when an instance using it is deleted.
    if (image) image->AddReference();
    return image;
  }
  // Ends the frame and returns the interface quads submitted in it, in clip space turned back to pixels.
  std::vector<Quad> Flush() {
    ui::EndFrame();
    std::vector<Quad> quads;
    for (const auto* d : bgfx::recording::lastFrame().drawsOf(ui::VIEW_UI)) {
      Quad q;
      for (int i = 0; i < 4; ++i) {
        std::memcpy(&q.v[i], d->vertices.data() + i * sizeof(UIVertex), sizeof(UIVertex));
        // Clip space runs from -1 to 1 with y upwards, hence the flipped y below. The half pixel
        // taken off means that a corner placed at 10 reads back as 9.5, which is why the expected
        // corners end in .5.
        q.v[i].x = (q.v[i].x + 1.0f) * 320 / 2 - 0.5f;
        q.v[i].y = (1.0f - q.v[i].y) * 240 / 2 - 0.5f;
        const uint32_t c = q.v[i].color;
        // Swaps the lowest and third bytes and leaves green and alpha alone, so 0x330080FF reads
        // back as 0x33FF8000, the layout PackInstanceColor returns.
        q.v[i].color = (c & 0xFF00FF00u) | ((c >> 16) & 0xFF) | ((c & 0xFF) << 16);
      }
      q.state = d->state;
      q.sampler = d->bindings.empty() ? 0 : d->bindings[0].flags;
      quads.push_back(q);
    }
    // Opens the next frame at once, so a test can render and flush again. The quads hold copies of
    // the vertices and do not depend on the recorded frame.
    ui::BeginFrame(320, 240, false, 0);
    return quads;
  }
  static void ExpectCorner(const UIVertex& v, float x, float y, float u, float vv, const char* what) {
    EXPECT_NEAR(v.x, x, 1e-3f) << what;
    EXPECT_NEAR(v.y, y, 1e-3f) << what;
    EXPECT_NEAR(v.u, u, 1e-6f) << what;
    EXPECT_NEAR(v.v, vv, 1e-6f) << what;
  }

  render_test::RecordingDevice device{320, 240};
  render_test::CImageFiles files;
  CGraphicImage* wide = nullptr;
};

TEST(InstanceColour, ChannelsClampAndRound) {
  const float a[4] = {1.0f, 0.5f, 0.0f, 0.2f};
  // Half of 255 is 127.5 and rounds up to 0x80, and 0.2 gives 51, or 0x33. Alpha takes the top
  // byte, followed by red, green and blue.
  EXPECT_EQ(PackInstanceColor(a), 0x33FF8000u);
  const float b[4] = {-1.0f, 2.0f, 0.999f, 1.0f};
  // -1 clamps to 0 and 2 clamps to 255, while 0.999 gives 254.7 and rounds to 255.
  EXPECT_EQ(PackInstanceColor(b), 0xFF00FFFFu);
}

TEST_F(ImageInstances, PlainInstanceDrawsTheImageRectangle) {
  CGraphicImageInstance* instance = CGraphicImageInstance::New();
  instance->Render();
  EXPECT_TRUE(Flush().empty()) << "no image";
  instance->AttachImage(wide);
  instance->SetPosition(10, 20);
  instance->SetDiffuseColor(1, 0.5f, 0, 0.2f);
  instance->Render(1);
  auto quads = Flush();
  ASSERT_EQ(quads.size(), 1u);
  // The 100 x 50 image at (10, 20) ends at (110, 70); with the half pixel off, that is 109.5 and
  // 69.5.
  ExpectCorner(quads[0].v[0], 9.5f, 19.5f, 0, 0, "top left");
  ExpectCorner(quads[0].v[1], 109.5f, 19.5f, 1, 0, "top right");
  ExpectCorner(quads[0].v[2], 9.5f, 69.5f, 0, 1, "bottom left");
  ExpectCorner(quads[0].v[3], 109.5f, 69.5f, 1, 1, "bottom right");
  EXPECT_EQ(quads[0].v[0].color, 0x33FF8000u);
  EXPECT_EQ(quads[0].sampler, 0x14Au) << "filter mode 1 samples points";
  EXPECT_EQ(instance->GetWidth(), 100);

  CGraphicImageInstance::Delete(instance);
  CGraphicImageInstance* again = CGraphicImageInstance::New();
  // Getting the same object back is what makes the next checks useful: image, colour and position
  // set before the deletion must not show through in the reused instance.
  EXPECT_EQ(again, instance) << "the pool hands the freed instance back";
  EXPECT_EQ(again->GetGraphicImagePointer(), nullptr);
  EXPECT_EQ(again->GetWidth(), 0);
  again->AttachImage(wide);
  again->Render();
  auto reset = Flush();
  ASSERT_EQ(reset.size(), 1u);
  EXPECT_EQ(reset[0].v[0].color, 0xFFFFFFFFu);
  EXPECT_NEAR(reset[0].v[0].x, -0.5f, 1e-3f);
  CGraphicImageInstance::Delete(again);
}

TEST_F(ImageInstances, ExpandedInstanceScalesCropsAndTurns) {
  CGraphicExpandedImageInstance* e = CGraphicExpandedImageInstance::New();
  e->AttachImage(wide);
  e->SetPosition(10, 20);
  // The rectangle's values are fractions of the image size added at the left, top, right and
  // bottom edges. A negative one pulls the edge inwards: -0.5 on the right takes 50 of the 100
  // pixels and half of the texture range.
  e->SetRenderingRect(0, 0, -0.5f, 0);
  e->Render();
  // The extension is not multiplied by the scale. A tenth of 100 pixels moves the left edge from
  // 10 to 0 although the width is doubled, and a fifth of 50 moves the bottom edge from 70 to 80.
  e->SetRenderingRect(0.1f, 0, 0, 0.2f);
  e->SetScale(2, 1);
  e->Render();
  e->SetRenderingRect(0, 0, 0, 0);
  e->SetScale(1, 1);
  e->SetRotation(90);
  e->Render();
  e->SetOrigin(0, 0);
  e->Render();
  auto quads = Flush();
  // The four renders share one frame, so the quads come back in the order of the Render calls.
  ASSERT_EQ(quads.size(), 4u);
  ExpectCorner(quads[0].v[1], 59.5f, 19.5f, 0.5f, 0, "left half: right edge at x + 50");
  ExpectCorner(quads[0].v[0], 9.5f, 19.5f, 0, 0, "left half: left edge");
  ExpectCorner(quads[1].v[0], -0.5f, 19.5f, -0.1f, 0, "extended left by a tenth");
  ExpectCorner(quads[1].v[3], 209.5f, 79.5f, 1, 1.2f, "scaled and extended below");
  // Turned a quarter about its centre (60, 45): the top-left corner goes to the top right.
  ExpectCorner(quads[2].v[0], 84.5f, -5.5f, 0, 0, "turned top left");
  ExpectCorner(quads[2].v[3], 34.5f, 94.5f, 1, 1, "turned bottom right");
  // With the origin at (0, 0) the image's centre lands on the position.
  const float cx = (quads[3].v[0].x + quads[3].v[3].x) / 2 + 0.5f,
              cy = (quads[3].v[0].y + quads[3].v[3].y) / 2 + 0.5f;
  EXPECT_NEAR(cx, 10.0f, 1e-3f);
  EXPECT_NEAR(cy, 20.0f, 1e-3f);

  EXPECT_TRUE(e->IsType(CGraphicExpandedImageInstance::Type()));
  // An expanded instance also answers to the plain type, but a plain one must not pass for an
  // expanded one.
  EXPECT_TRUE(e->IsType(CGraphicImageInstance::Type()));
  CGraphicImageInstance* plain = CGraphicImageInstance::New();
  EXPECT_FALSE(plain->IsType(CGraphicExpandedImageInstance::Type()));
  CGraphicImageInstance::Delete(plain);
  CGraphicExpandedImageInstance::Delete(e);
}

TEST_F(ImageInstances, RenderingModesChooseTheBlend) {
  ui::SetRenderModeActive(1);
  CGraphicExpandedImageInstance* e = CGraphicExpandedImageInstance::New();
  e->AttachImage(wide);
  // Rendering modes 0 to 4 map to blend modes 0, 1, 1, 2 and 0, so modes 1 and 2 look alike and
  // mode 4 blends like mode 0.
  const uint64_t expected[] = {ui::GetBlendStateForMode(0), ui::GetBlendStateForMode(1),
                               ui::GetBlendStateForMode(1), ui::GetBlendStateForMode(2),
                               ui::GetBlendStateForMode(0)};
  for (int mode = 0; mode < 5; ++mode) {
    e->SetRenderingMode(mode);
    e->Render();
  }
  auto quads = Flush();
  ASSERT_EQ(quads.size(), 5u);
  for (int mode = 0; mode < 5; ++mode)
    EXPECT_EQ(quads[mode].state & BGFX_STATE_BLEND_MASK, expected[mode] & BGFX_STATE_BLEND_MASK) << mode;
  // The render mode is set through a free function and not by the fixture, so the test sets it
  // back to 0 itself.
  ui::SetRenderModeActive(0);
  CGraphicExpandedImageInstance::Delete(e);
}

TEST_F(ImageInstances, MarkCellsCountUpFromTheBottomRow) {
  CGraphicMarkInstance* mark = CGraphicMarkInstance::New();
  mark->SetImageFileName("mark/m.tga");
  mark->Load();
  ASSERT_FALSE(mark->IsEmpty());
  EXPECT_EQ(mark->GetWidth(), 16);
  EXPECT_EQ(mark->GetHeight(), 12);
  // A 64 x 48 image holds four columns and four rows of 16 x 12 cells. Index 5 is column 1 in the
  // second row from the bottom, which is 24 to 36 pixels down from the top.
  mark->SetIndex(5);
  mark->SetPosition(4, 8);
  mark->SetScale(2);
  mark->Render();
  auto quads = Flush();
  ASSERT_EQ(quads.size(), 1u);
  ExpectCorner(quads[0].v[0], 3.5f, 7.5f, 16 / 64.0f, 24 / 48.0f, "cell 16..32 x 24..36");
  // Twice 16 x 12 is 32 x 24, so from (4, 8) the far corner is (36, 32) less the half pixel.
  ExpectCorner(quads[0].v[3], 35.5f, 31.5f, 32 / 64.0f, 36 / 48.0f, "scaled by two");

  mark->Destroy();
  EXPECT_TRUE(mark->IsEmpty());
  mark->Load();
  EXPECT_FALSE(mark->IsEmpty()) << "the file name survives a reset";
  // This image is 15 pixels wide, one short of a cell, though its height of 12 would do.
  mark->SetImageFileName("mark/narrow.tga");
  mark->Load();
  mark->Render();
  EXPECT_TRUE(Flush().empty()) << "an image narrower than one cell draws nothing";
  CGraphicMarkInstance::Delete(mark);
}

TEST_F(ImageInstances, NothingIsDrawnWithoutAGpuTexture) {
  files.Add("ui/broken.png", render_test::EncodeImage("png", 4, 4));
  CGraphicImage* image = Load("ui/broken.png");
  ASSERT_NE(image, nullptr);
  files.files.erase("ui/broken.png");  // the file is gone by the first draw
  CGraphicImageInstance* instance = CGraphicImageInstance::New();
  instance->AttachImage(image);
  // The captured text is dropped unchecked; capturing only keeps the expected error output out of
  // the test log.
  testing::internal::CaptureStderr();
  instance->Render();
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(Flush().empty());
  CGraphicImageInstance::Delete(instance);
  image->Release();
}

// Pixels: a 2 x 2 image (red, green / blue, white) scaled by 8, then turned and cropped.
class ImageInstancePixels : public render_test::PixelTest {};

TEST_F(ImageInstancePixels, ScaleRotationAndRenderingRect) {
  const std::vector<uint8_t> rgba = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  render_test::CImageFiles files;
  // PNG is lossless, so the texels keep their exact values and the comparisons below can use a
  // tolerance of 0.
  files.Add("ui/q.png", render_test::EncodeImage("png", 2, 2, rgba));
  CGraphicImage* image = GetResourceAsImage("ui/q.png");
  ASSERT_NE(image, nullptr);
  image->AddReference();
  CGraphicExpandedImageInstance* e = CGraphicExpandedImageInstance::New();
  e->AttachImage(image);

  // One placement and the colours expected at the four sample points. The crop is passed as the
  // right edge of the rendering rectangle.
  struct Case {
    const char* name;
    float rotation;
    float cropRight;
    render_test::Rgba topLeft, topRight, bottomLeft, bottomRight;
  } cases[] = {
      {"scaled", 0, 0, {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}},
      {"turned a quarter", 90, 0, {0, 0, 255, 255}, {255, 0, 0, 255}, {255, 255, 255, 255}, {0, 255, 0, 255}},
      // The rendering rectangle moves the right edge by one unscaled image pixel and the texture
      // coordinate by half the image: the left column fills the quad.
      {"right half cropped",
       0,
       -0.5f,
       {255, 0, 0, 255},
       {255, 0, 0, 255},
       {0, 0, 255, 255},
       {0, 0, 255, 255}},
  };
  for (const Case& c : cases) {
    Begin();
    // At scale 8 the 2 x 2 image covers pixels 16 to 32 both ways, and each texel becomes an 8 x 8
    // block.
    e->SetPosition(16, 16);
    e->SetScale(8, 8);
    e->SetOrigin(8, 8);  // the scaled image's centre
    e->SetRotation(c.rotation);
    e->SetRenderingRect(0, 0, c.cropRight, 0);
    e->Render(1);
    const auto px = End();
    // The samples at 20 and 28 sit in the middle of those blocks, away from edges. In the cropped
    // case the quad ends at 31, one pixel short, so 28 still falls inside it.
    ExpectNear(At(px, 20, 20), c.topLeft, 0, c.name);
    ExpectNear(At(px, 28, 20), c.topRight, 0, c.name);
    ExpectNear(At(px, 20, 28), c.bottomLeft, 0, c.name);
    ExpectNear(At(px, 28, 28), c.bottomRight, 0, c.name);
  }
  CGraphicExpandedImageInstance::Delete(e);
  image->Release();
}

}  // namespace
