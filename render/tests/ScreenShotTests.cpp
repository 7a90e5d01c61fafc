// Screenshots and captures: handlers by path, the TGA written when no handler waits, refused buffers,
// the PNG writer, and the offscreen capture's read-back over frames on the recording back end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "platform/bgfx/bimg.h"
#include "platform/bgfx/recording.h"
#include "render/ScreenShot.h"
#include "render/tests/RecordingDevice.h"

namespace {

namespace ui = quorvan::bgfx_ui;
namespace fs = std::filesystem;

// Follows a picture from request to delivery. Some tests call the renderer callbacks directly with
// small hand-made buffers; the others go through a started device and its recorded frames. A
// handler is stored under its path and used up by the first callback for that path, and without
// one the callback writes a TGA. An offscreen capture takes several steps: begin, end, submit the
// frame, then begin again in a later frame to reach the pixels. ReadAll returns an empty vector
// for a file that cannot be opened, so a missing picture fails the checks that follow.
std::vector<uint8_t> ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Needs no renderer, since the callbacks object is used on its own. It is a member, so handlers
// left over by one test are gone in the next, and the process id in the directory name separates
// test processes running side by side.
class ScreenShots : public testing::Test {
 protected:
  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override { fs::remove_all(dir); }
  const fs::path dir = fs::temp_directory_path() / ("qv_shots_" + std::to_string(getpid()));
  ui::RendererCallbacks callbacks;
};

TEST_F(ScreenShots, WithoutAHandlerATgaIsWrittenInBgraOrder) {
  const std::string path = (dir / "shot").string();
  const uint8_t rgba[2 * 2 * 4] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  callbacks.screenShot(path.c_str(), 2, 2, 8, bgfx::TextureFormat::RGBA8, rgba, sizeof(rgba), false);
  const auto tga = ReadAll(path + ".tga");
  // The file is an 18-byte header followed by 2 * 2 pixels of 4 bytes.
  ASSERT_EQ(tga.size(), 18u + 16u);
  EXPECT_EQ(tga[2], 2) << "uncompressed";
  // The first pixel goes in as 1, 2, 3, 4 and is stored as 3, 2, 1, 4: red and blue change places,
  // alpha stays.
  EXPECT_EQ(std::vector<uint8_t>(tga.begin() + 18, tga.begin() + 22), (std::vector<uint8_t>{3, 2, 1, 4}));
  // A path that cannot be written is skipped quietly.
  callbacks.screenShot((dir / "missing" / "x").string().c_str(), 2, 2, 8, bgfx::TextureFormat::RGBA8, rgba,
                       sizeof(rgba), false);
}

TEST_F(ScreenShots, HandlersAreTakenOncePerPath) {
  // Atomic because the handler increments it on the render thread.
  std::atomic<int> calls{0};
  // Stays false, so the handler reports failure and the error line checked below is logged.
  bool result = false;
  auto handler = [&](const char* path, const void*, uint32_t w, uint32_t h, uint32_t pitch, bool rgba,
                     bool flip) {
    ++calls;
    EXPECT_STREQ(path, "a");
    EXPECT_EQ(w, 3u);
    EXPECT_EQ(h, 1u);
    EXPECT_EQ(pitch, 12u);
    EXPECT_FALSE(rgba);
    EXPECT_TRUE(flip);
    return result;
  };
  ASSERT_TRUE(callbacks.AddHandler("a", handler));
  EXPECT_FALSE(callbacks.AddHandler("a", handler)) << "the first request stays";
  EXPECT_TRUE(callbacks.AddHandler("A", handler)) << "paths compare exactly";
  const uint8_t bgra[12] = {};
  testing::internal::CaptureStderr();
  // The callback arrives on the thread that executes frames.
  std::thread renderThread(
      [&] { callbacks.screenShot("a", 3, 1, 12, bgfx::TextureFormat::BGRA8, bgra, sizeof(bgra), true); });
  // The join comes before the log and the count are read, and keeps the locals captured by
  // reference alive while the handler runs.
  renderThread.join();
  const std::string log = testing::internal::GetCapturedStderr();
  // One call, although a handler for "A" is registered as well.
  EXPECT_EQ(calls, 1);
  EXPECT_NE(log.find("BGFX: failed to save screenshot a"), std::string::npos) << log;
  EXPECT_FALSE(callbacks.HasHandler("a")) << "gone after the call";
  EXPECT_TRUE(callbacks.AddHandler("a", handler)) << "the path can be asked for again";
}

// For a 2 x 2 picture the smallest valid pitch is 2 * 4 = 8 and the smallest size 8 * 2 = 16. Each
// case breaks one rule and keeps the others, so a pitch of 7 still comes with 64 bytes, and a size
// of 15 is one byte short.
TEST_F(ScreenShots, BadBuffersAreRefusedAndTheHandlerDropped) {
  int calls = 0;
  auto handler = [&calls](const char*, const void*, uint32_t, uint32_t, uint32_t, bool, bool) {
    ++calls;
    return true;
  };
  const uint8_t pixels[64] = {};
  struct Case {
    const char* name;
    uint32_t pitch, size;
    bgfx::TextureFormat::Enum format;
    const void* data;
  } cases[] = {{"pitch below width * 4", 7, 64, bgfx::TextureFormat::BGRA8, pixels},
               {"size below pitch * height", 8, 15, bgfx::TextureFormat::BGRA8, pixels},
               {"another format", 8, 64, bgfx::TextureFormat::RGBA16F, pixels},
               {"no pixels", 8, 64, bgfx::TextureFormat::RGBA8, nullptr}};
  for (const Case& c : cases) {
    // Succeeds in later rounds only because the refused callback before it removed the handler.
    ASSERT_TRUE(callbacks.AddHandler("p", handler));
    testing::internal::CaptureStderr();
    callbacks.screenShot("p", 2, 2, c.pitch, c.format, c.data, c.size, false);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("BGFX: invalid screenshot buffer"),
              std::string::npos)
        << c.name;
    EXPECT_FALSE(callbacks.HasHandler("p")) << c.name;
  }
  EXPECT_EQ(calls, 0);
}

// The same four bytes are written under both readings. As BGRA, red is the third byte, 30; as RGBA
// it is the first, 10. The decoder is asked for RGBA8, so p[0] is red in either case.
TEST_F(ScreenShots, PngWriterTakesBothChannelOrders) {
  const uint8_t bgra[4] = {10, 20, 30, 255};
  for (bool rgba : {false, true}) {
    const std::string path = (dir / (rgba ? "rgba.png" : "bgra.png")).string();
    ASSERT_TRUE(ui::WritePng(path.c_str(), bgra, 1, 1, 4, rgba, false));
    const auto file = ReadAll(path);
    // The image is released through the allocator it was parsed with, so this has to outlive
    // imageFree.
    bx::DefaultAllocator alloc;
    bimg::ImageContainer* image =
        bimg::imageParse(&alloc, file.data(), uint32_t(file.size()), bimg::TextureFormat::RGBA8);
    ASSERT_NE(image, nullptr);
    const uint8_t* p = static_cast<const uint8_t*>(image->m_data);
    EXPECT_EQ(p[0], rgba ? 10 : 30);
    EXPECT_EQ(p[2], rgba ? 30 : 10);
    bimg::imageFree(image);
  }
  EXPECT_FALSE(ui::WritePng((dir / "no" / "such.png").string().c_str(), bgra, 1, 1, 4, true, false));
}

TEST(ScreenShotRequests, NeedARendererAndAPath) {
  auto handler = [](const char*, const void*, uint32_t, uint32_t, uint32_t, bool, bool) { return true; };
  EXPECT_FALSE(ui::RequestScreenShot("x", handler)) << "no renderer";
  // Created after the first request, which needs to see no renderer. It opens a frame by default,
  // so the requests below fall into that frame.
  render_test::RecordingDevice device;
  ASSERT_TRUE(device.started);
  EXPECT_FALSE(ui::RequestScreenShot("", handler));
  EXPECT_FALSE(ui::RequestScreenShot(nullptr, handler));
  EXPECT_TRUE(ui::RequestScreenShot("x", handler));
  EXPECT_FALSE(ui::RequestScreenShot("x", handler)) << "still pending";
  // Submitting the frame delivers the request and frees its path.
  ui::EndFrame();
  EXPECT_EQ(bgfx::recording::lastFrame().screenShots, std::vector<std::string>{"x"});
  ui::BeginFrame(320, 240, false, 0);
  EXPECT_TRUE(ui::RequestScreenShot("x", handler)) << "delivered, so it can be asked again";
}

TEST(OffscreenCapture, ReadBackArrivesOnTheNamedFrame) {
  // The frame stays closed so that the refusal outside a frame can be tested first.
  render_test::RecordingDevice device(320, 240, false);
  ASSERT_TRUE(device.started);
  EXPECT_FALSE(ui::BeginOffscreenCapture(16, 16)) << "no frame open";
  ui::BeginFrame(320, 240, false, 0);
  // Taken before the refused sizes, so a target created and then abandoned would raise the count.
  const uint32_t textures = bgfx::recording::liveTextureCount();
  EXPECT_FALSE(ui::BeginOffscreenCapture(0, 100));
  EXPECT_FALSE(ui::BeginOffscreenCapture(16, 20000)) << "above the largest texture";
  EXPECT_EQ(bgfx::recording::liveTextureCount(), textures) << "nothing made for a refused size";

  ASSERT_TRUE(ui::BeginOffscreenCapture(16, 8));
  // Already pending while the capture is still being drawn, before its read-back has been issued.
  EXPECT_TRUE(ui::IsOffscreenCapturePending());
  ui::EndOffscreenCapture();
  EXPECT_FALSE(ui::IsOffscreenCaptureActive());
  ui::EndFrame();
  const auto& issued = bgfx::recording::lastFrame();
  ASSERT_EQ(issued.blits.size(), 1u);
  // The capture is drawn in view 10 and copied in view 11. bgfx runs views in ascending order by
  // default, so the copy comes after the drawing.
  EXPECT_EQ(issued.blits[0].view, 11);
  ASSERT_EQ(issued.readBacks.size(), 1u);
  const auto* capture = issued.findView(10);
  ASSERT_NE(capture, nullptr);
  EXPECT_EQ(capture->width, 16);
  EXPECT_EQ(capture->clearFlags, BGFX_CLEAR_COLOR | BGFX_CLEAR_DEPTH);
  // Cleared to zero in all channels, alpha included, so areas nothing draws on come out
  // transparent.
  EXPECT_EQ(capture->clearRgba, 0u);

  // The read-back names the frame it is issued in: ready once that frame has been submitted.
  ui::BeginFrame(320, 240, false, 0);
  // This begin does two jobs: it finds the earlier read-back finished, which makes its pixels
  // available, and opens a new capture of the same size.
  ASSERT_TRUE(ui::BeginOffscreenCapture(16, 8));
  EXPECT_FALSE(ui::IsOffscreenCapturePending());
  uint16_t w = 0, h = 0;
  EXPECT_NE(ui::GetOffscreenCapturePixels(&w, &h), nullptr);
  EXPECT_EQ(w, 16);
  EXPECT_FALSE(ui::BeginOffscreenCapture(32, 8)) << "already active";
  // The pixels have to be fetched before this call, because ending the capture uses up the
  // finished read-back.
  ui::EndOffscreenCapture();
  EXPECT_FALSE(ui::IsReadbackReady()) << "consumed";
  ui::EndFrame();

  // A new size replaces the targets once nothing is in flight.
  ui::BeginFrame(320, 240, false, 0);
  EXPECT_TRUE(ui::BeginOffscreenCapture(32, 32));
  ui::EndOffscreenCapture();
  ui::EndFrame();
}

}  // namespace
