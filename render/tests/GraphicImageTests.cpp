// Image resources and textures: the size learnt from the header at load, the texture made at the first
// draw, failures logged once, shared textures, and dynamic textures written through their CPU copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/bgfx/recording.h"
#include "platform/bgfx/tests/test_support.h"
#include "render/GraphicImage.h"
#include "render/Renderer.h"
#include "render/Texture.h"
#include "render/tests/ImageFiles.h"
#include "render/tests/RecordingDevice.h"

namespace {

namespace ui = quorvan::bgfx_ui;
using render_test::EncodeImage;

// Builds a DXT1 file of a square image with its mip chain. A block of 4 x 4 texels takes 8 bytes
// and part blocks round up, so side 16 with 5 mips needs 128 + 32 + 8 + 8 + 8 = 184 bytes. cut
// leaves that many bytes off the end while the header still promises them; it must not exceed the
// pixel bytes, since the subtraction is unsigned.
std::vector<uint8_t> DxtFile(uint32_t side, uint32_t mips, bool cube, size_t cut = 0) {
  bgfx_test::DdsLayout layout{side, side, mips, bgfx_test::fourCC("DXT1"), 0, 0, 0, 0, 0, 0};
  auto file = bgfx_test::ddsHeader(layout);
  // Marks the file as a cube map with its six faces, which is why the pixel bytes are multiplied
  // by six below.
  if (cube) bgfx_test::put32(file, 112, 0x200 | 0xFC00);
  size_t bytes = 0;
  for (uint32_t m = 0, s = side; m < mips; ++m, s = std::max(1u, s / 2))
    bytes += size_t((s + 3) / 4) * ((s + 3) / 4) * 8;
  return bgfx_test::withPixels(file, bytes * (cube ? 6 : 1) - cut);
}

// The sides differ in the four ordinary formats, so a swapped width and height would show. The
// cube map is refused even though its header holds a size.
TEST(ImageSize, FromTheHeaderOnly) {
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    bool ok;
    uint16_t w, h;
  } cases[] = {
      {"png", EncodeImage("png", 37, 21), true, 37, 21},
      {"tga", EncodeImage("tga", 5, 300), true, 5, 300},
      {"bmp", EncodeImage("bmp", 64, 1), true, 64, 1},
      {"jpg", EncodeImage("jpg", 16, 8), true, 16, 8},
      {"dds", DxtFile(16, 5, false), true, 16, 16},
      {"cube dds", DxtFile(16, 1, true), false, 0, 0},
      {"three bytes", {0x89, 'P', 'N'}, false, 0, 0},
      {"not an image", {'h', 'e', 'l', 'l', 'o', '!', '!', '!'}, false, 0, 0},
  };
  for (const Case& c : cases) {
    // Both start at zero and must still be zero after a refusal, so a size written before the
    // failure was noticed would be caught.
    uint16_t w = 0, h = 0;
    EXPECT_EQ(ui::GetImageSize(c.file.data(), uint32_t(c.file.size()), &w, &h), c.ok) << c.name;
    EXPECT_EQ(w, c.w) << c.name;
    EXPECT_EQ(h, c.h) << c.name;
  }
  uint16_t w = 0, h = 0;
  // The length is not zero here, so the null pointer itself has to be what is refused.
  EXPECT_FALSE(ui::GetImageSize(nullptr, 100, &w, &h));
}

// Hostile and damaged files of each format through the texture path: none becomes a texture and none makes
// the decoder allocate for a size its bytes cannot hold.
TEST(ImageTexture, DamagedAndLyingFilesNeverBecomeTextures) {
  render_test::RecordingDevice device;
  ASSERT_TRUE(device.started);
  // Taking the smaller of the two sizes keeps resize from padding a short file with zeros, which
  // would make it longer instead of damaged.
  auto cut = [](std::vector<uint8_t> file, size_t keep) {
    file.resize(std::min(file.size(), keep));
    return file;
  };
  // An 18-byte TGA header with 64 bytes behind it, whatever size is claimed. Width and height are
  // stored low byte first: 8192 is 0x2000, so byte 12 is 0 and byte 13 is 0x20. At 32 bits a texel
  // that claim needs 268,435,456 bytes of raw pixels.
  auto lyingTga = [](uint16_t w, uint16_t h, uint8_t type) {
    std::vector<uint8_t> file(18 + 64, 0);
    file[2] = type;
    file[12] = uint8_t(w), file[13] = uint8_t(w >> 8), file[14] = uint8_t(h), file[15] = uint8_t(h >> 8);
    file[16] = 32;
    return file;
  };
  const auto png = EncodeImage("png", 64, 64), jpg = EncodeImage("jpg", 64, 64),
             bmp = EncodeImage("bmp", 64, 64);
  // The cuts fall at different depths. Forty bytes of a PNG cover the 8-byte signature and the
  // 25-byte header chunk, so the size is readable but no image data follows. The DDS loses 4
  // bytes, half of the single block that makes up its 1 x 1 mip.
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
  } cases[] = {
      {"PNG cut in its image data", cut(png, png.size() / 2)},
      {"PNG cut after its header", cut(png, 40)},
      {"JPEG cut in its scan", cut(jpg, jpg.size() / 2)},
      {"BMP cut in its pixels", cut(bmp, bmp.size() - 10)},
      {"raw TGA claiming 8192 x 8192", lyingTga(8192, 8192, 2)},
      {"run-length TGA claiming 4096 x 4096", lyingTga(4096, 4096, 10)},
      {"DDS cut in its last mip", DxtFile(16, 5, false, 4)},
      {"empty PNG image-data chunk (fuzzer)",
       {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
        0x44, 0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x06, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x49, 0x44, 0x41, 0x54}},
  };
  for (const Case& c : cases) {
    uint16_t w = 0, h = 0;
    // Both ways of making a texture are tried on each file: the one returning a bare handle must
    // give an invalid one, the one returning an object must give null.
    EXPECT_FALSE(
        bgfx::isValid(ui::CreateTextureFromMemory(c.file.data(), uint32_t(c.file.size()), 0, &w, &h)))
        << c.name;
    EXPECT_EQ(ui::CreateTexture(c.file.data(), uint32_t(c.file.size())), nullptr) << c.name;
  }
}

class ImageResource : public testing::Test {
 protected:
  // Runs after tests that never started the renderer and after one that already shut it down, so
  // ShutdownDevice has to accept both. The recording is reset afterwards, because the shut-down
  // may still use it.
  void TearDown() override {
    ui::ShutdownDevice();
    bgfx::recording::reset();
  }
  // Takes a reference for the caller, who must call Release when done. A null image is passed on
  // for the test to assert on.
  CGraphicImage* Load(const std::string& path) {
    CGraphicImage* image = GetResourceAsImage(path.c_str());
    if (image) image->AddReference();
    return image;
  }
  // Called by the tests themselves rather than in a SetUp, since some need to load an image before
  // any renderer exists. The texture limit is put in place before InitializeDevice so that the
  // device starts with it.
  bool StartRenderer(uint32_t maxTextureSize = 16384) {
    bgfx::recording::reset();
    bgfx::recording::setEnabled(true);
    bgfx::recording::caps().limits.maxTextureSize = maxTextureSize;
    return ui::InitializeDevice(render_test::kFakeWindow, 64, 64, false, 0);
  }
  render_test::CImageFiles files;
};

TEST_F(ImageResource, LoadLearnsTheSizeTheTextureComesAtFirstDraw) {
  files.Add("ui/a.png", EncodeImage("png", 6, 4, {}, 0xFF00FF00u));
  CGraphicImage* image = Load("ui/a.png");
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->GetState(), CResource::STATE_EXIST);
  EXPECT_FALSE(image->CallOnIsEmpty());
  EXPECT_EQ(image->GetWidth(), 6);
  EXPECT_EQ(image->GetHeight(), 4);
  // Asking too early gives no handle, but it must not count as a lasting failure: the same call
  // succeeds once the renderer has started.
  EXPECT_EQ(ui::GetTextureHandle(image->GetTexturePointer()->GetUITexture()), bgfx::kInvalidHandle)
      << "no texture before the renderer exists";

  ASSERT_TRUE(StartRenderer());
  const ui::TextureSlot& slot = image->GetTexturePointer()->GetUITexture();
  ASSERT_TRUE(slot);
  EXPECT_EQ(slot->GetWidth(), 6);
  // bgfx carries out queued texture work when a frame is submitted, so one frame is run before the
  // pixels are read back.
  ui::BeginFrame(64, 64, false, 0);
  ui::EndFrame();
  const auto pixels = bgfx::recording::textureData(slot->GetHandle());
  ASSERT_EQ(pixels.size(), 6u * 4u * 4u);
  // The fill 0xFF00FF00 is stored low byte first as 00 FF 00 FF, so in RGBA order red is 0 and
  // green is 0xFF. Exchanging red and blue would not show with this colour.
  EXPECT_EQ(pixels[1], 0xFF) << "decoded to RGBA8";
  EXPECT_EQ(pixels[0], 0x00);
  EXPECT_EQ(&slot, &image->GetTexturePointer()->GetUITexture()) << "made once";
  image->Release();
}

TEST_F(ImageResource, UnreadableFilesFailAtLoadWithTheirLine) {
  files.Add("ui/short.png", {0x89, 'P', 'N'});
  // The header is whole and names a valid size, but the 8 bytes of the last mip are missing.
  // Loading must therefore check the length of a DDS file and not just read its size.
  files.Add("ui/cut.dds", DxtFile(16, 5, false, 8));
  for (const char* path : {"ui/short.png", "ui/cut.dds"}) {
    testing::internal::CaptureStderr();
    CGraphicImage* image = Load(path);
    const std::string log = testing::internal::GetCapturedStderr();
    // A failed load still returns an image object, in the error state, and its reference has to be
    // released like any other.
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetState(), CResource::STATE_ERROR) << path;
    EXPECT_NE(log.find(std::string("CGraphicImage::OnLoad: CreateFromMemoryFile: texture not found(") +
                       image->GetFileName() + ")"),
              std::string::npos)
        << log;
    image->Release();
  }
}

TEST_F(ImageResource, ImageLargerThanTheRendererTakesLoadsButNeverDraws) {
  files.Add("ui/big.png", EncodeImage("png", 128, 128));
  ASSERT_TRUE(StartRenderer(64));
  CGraphicImage* image = Load("ui/big.png");
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->GetWidth(), 128) << "the size is known";
  testing::internal::CaptureStderr();
  // Asked twice on purpose: the failure must be remembered, or the second draw would try again and
  // repeat the log line.
  EXPECT_FALSE(image->GetTexturePointer()->GetUITexture());
  EXPECT_FALSE(image->GetTexturePointer()->GetUITexture());
  const std::string log = testing::internal::GetCapturedStderr();
  const std::string line = std::string("BGFX: unable to load UI image ") + image->GetFileName();
  ASSERT_NE(log.find(line), std::string::npos) << log;
  // The second search starts one character past the first match, so it finds something only if the
  // line was written again.
  EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos) << "logged once";
  image->Release();
}

TEST_F(ImageResource, DdsFilesGoToTheRendererWhole) {
  files.Add("ui/c.dds", DxtFile(16, 5, false));
  ASSERT_TRUE(StartRenderer());
  CGraphicImage* image = Load("ui/c.dds");
  ASSERT_NE(image, nullptr);
  const ui::TextureSlot& slot = image->GetTexturePointer()->GetUITexture();
  ASSERT_TRUE(slot);
  EXPECT_EQ(slot->GetWidth(), 16);
  image->Release();
}

TEST_F(ImageResource, DownloadedBytesAreKeptUntilTheTextureIsMade) {
  const auto png = EncodeImage("png", 3, 3);
  CGraphicImageTexture texture;
  // Created before the renderer starts and under a name that was not added to the fixture's files,
  // so the texture can only come from the bytes given here.
  ASSERT_TRUE(texture.CreateFromMemoryFile("on->a.png", png.data(), uint32_t(png.size()), true));
  ASSERT_TRUE(StartRenderer());
  EXPECT_TRUE(texture.GetUITexture()) << "made from the kept bytes; the packs do not hold this file";
}

TEST_F(ImageResource, CopiesShareTheTexture) {
  ASSERT_TRUE(StartRenderer());
  files.Add("ui/s.tga", EncodeImage("tga", 8, 8));
  CGraphicImage* image = Load("ui/s.tga");
  ASSERT_NE(image, nullptr);
  CGraphicImageTexture copy;
  copy.CopyFrom(*image->GetTexturePointer());
  const uint16_t handle = ui::GetTextureHandle(copy.GetUITexture());
  EXPECT_NE(handle, bgfx::kInvalidHandle);
  EXPECT_EQ(handle, ui::GetTextureHandle(image->GetTexturePointer()->GetUITexture()));
  // Destroying the original first shows that the handle is owned jointly. The copy must go on
  // returning the same handle and keep its own size.
  image->GetTexturePointer()->Destroy();
  EXPECT_EQ(ui::GetTextureHandle(copy.GetUITexture()), handle) << "the copy keeps the texture alive";
  EXPECT_EQ(copy.GetWidth(), 8);
  image->Release();
}

TEST_F(ImageResource, DynamicTexturesWriteThroughTheirCpuCopy) {
  CGraphicImageTexture texture;
  EXPECT_FALSE(texture.Create(16, 16)) << "no renderer yet";
  ASSERT_TRUE(StartRenderer(32));
  EXPECT_FALSE(texture.Create(0, 16));
  // The limit was set to 32, so 33 is the first width refused; 0 is refused at the other end.
  EXPECT_FALSE(texture.Create(33, 16)) << "above the largest texture";
  ASSERT_TRUE(texture.Create(4, 2));
  EXPECT_FALSE(texture.IsEmpty());
  void* pixels = nullptr;
  uint32_t pitch = 0;
  ASSERT_TRUE(texture.Lock(&pixels, &pitch));
  // Four texels of 4 bytes make a row of 16 bytes. Two rows make 32, so byte 31 is the last one.
  EXPECT_EQ(pitch, 16u);
  EXPECT_EQ(static_cast<uint8_t*>(pixels)[31], 0) << "zero-filled";
  // Element 5 is the second texel of the second row, at byte 5 * 4 = 20, which is where it is
  // looked for after the frame.
  static_cast<uint32_t*>(pixels)[5] = 0x11223344u;
  texture.Unlock();
  ui::BeginFrame(64, 64, false, 0);
  ui::EndFrame();
  const auto data = bgfx::recording::textureData(texture.GetUITexture()->GetHandle());
  ASSERT_EQ(data.size(), 32u);
  uint32_t written = 0;
  std::memcpy(&written, data.data() + 20, 4);
  EXPECT_EQ(written, 0x11223344u);

  const uint32_t live = bgfx::recording::liveTextureCount();
  texture.Destroy();
  // The live count is compared only after another frame, since a destroyed handle need not
  // disappear at once.
  ui::BeginFrame(64, 64, false, 0);
  ui::EndFrame();
  EXPECT_EQ(bgfx::recording::liveTextureCount(), live - 1) << "the last owner destroys the texture";
  ASSERT_TRUE(texture.Create(4, 4));
  // The device goes while the texture still holds a handle, the order that occurs when an owner
  // outlives the renderer.
  ui::ShutdownDevice();
  texture.Destroy();  // after shut-down the handle is only forgotten
}


TEST_F(ImageResource, PartialUpdatesSendOnlyTheRectangleThatHoldsThem) {
  ASSERT_TRUE(StartRenderer(32));
  auto texture = ui::CreateDynamicTexture(8, 4);
  ASSERT_TRUE(texture);
  struct Rect {
    uint16_t x, y, w, h;
  };
  // An x of 0xFFFF lies far outside the 8 texel width, so no real rectangle in the table can be
  // mistaken for it.
  const Rect kWhole{0xFFFF, 0, 0, 0};  // Update() with no rectangle
  // Several updates in one frame merge into one bounding rectangle. {1,1,2,1} and {5,2,2,2} span x
  // 1 to 7 and y 1 to 4, giving {1,1,6,3}, so texels between them are sent too. {6,3,10,10} is
  // clipped to the 2 x 1 texels left in the corner. Zero width, x at 8 and y at 4 all leave
  // nothing to send.
  struct Case {
    const char* name;
    std::vector<Rect> updates;
    bool sent;
    Rect region;
  } cases[] = {
      {"one rectangle", {{1, 1, 2, 1}}, true, {1, 1, 2, 1}},
      {"two of one frame", {{1, 1, 2, 1}, {5, 2, 2, 2}}, true, {1, 1, 6, 3}},
      {"clipped to the texture", {{6, 3, 10, 10}}, true, {6, 3, 2, 1}},
      {"whole rows", {{0, 1, 8, 2}}, true, {0, 1, 8, 2}},
      {"empty or outside", {{3, 3, 0, 1}, {8, 0, 1, 1}, {0, 4, 2, 2}}, false, {}},
      {"a whole update after a part", {{2, 2, 1, 1}, kWhole}, true, {0, 0, 8, 4}},
  };
  // Kept across the cases: each fills 128 bytes, so the first byte is 1 in the first case and 129
  // in the second, and neighbouring fills differ throughout.
  uint8_t fill = 0;
  for (const Case& c : cases) {
    const auto before = bgfx::recording::textureData(texture->GetHandle());
    void* pixels = nullptr;
    uint32_t pitch = 0;
    ASSERT_TRUE(texture->Lock(&pixels, &pitch));
    // Every byte of the copy changes, so anything sent outside the region would show.
    auto* copy = static_cast<uint8_t*>(pixels);
    for (uint32_t i = 0; i < 8 * 4 * 4; ++i) copy[i] = uint8_t(++fill);
    for (const Rect& r : c.updates)
      r.x == 0xFFFF ? texture->Update() : texture->Update(r.x, r.y, r.w, r.h);
    ui::BeginFrame(64, 64, false, 0);
    ui::EndFrame();
    const auto& regions = bgfx::recording::lastFrame().textureRegions;
    // When no rectangle survives clipping, nothing may be sent although the copy was written to:
    // the Update calls decide, not the writes.
    ASSERT_EQ(regions.size(), c.sent ? 1u : 0u) << c.name;
    if (c.sent) {
      EXPECT_EQ(regions[0].texture.idx, texture->GetHandle().idx) << c.name;
      EXPECT_EQ(regions[0].x, c.region.x) << c.name;
      EXPECT_EQ(regions[0].y, c.region.y) << c.name;
      EXPECT_EQ(regions[0].width, c.region.w) << c.name;
      EXPECT_EQ(regions[0].height, c.region.h) << c.name;
    }
    const auto after = bgfx::recording::textureData(texture->GetHandle());
    ASSERT_EQ(after.size(), 128u);
    for (uint32_t y = 0; y < 4; ++y)
      for (uint32_t x = 0; x < 8; ++x) {
        // Inside the region the texture must equal the CPU copy, outside it must still equal what
        // it held before this frame.
        const bool inside = c.sent && x >= c.region.x && x < uint32_t(c.region.x + c.region.w) &&
                            y >= c.region.y && y < uint32_t(c.region.y + c.region.h);
        const size_t at = (y * 8 + x) * 4;
        EXPECT_EQ(std::memcmp(after.data() + at, (inside ? copy : before.data()) + at, 4), 0)
            << c.name << " at " << x << "," << y;
      }
  }
}
}  // namespace
