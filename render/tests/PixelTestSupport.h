#pragma once
// A renderer started on the OpenGL back end (headless) for pixel tests: frames are grabbed through the
// screenshot path of the renderer itself. Tests skip where no OpenGL 4.5 context can be made.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "platform/bgfx/recording.h"
#include "render/tests/FrameGrab.h"
#include "render/Renderer.h"
#include "render/ScreenShot.h"
#include "render/tests/FakeModules.h"
#include "render/tests/RecordingDevice.h"

namespace render_test {

struct Rgba {
  int r, g, b, a;
};

class PixelTest : public testing::Test {
 protected:
  static constexpr uint16_t kSize = 64;

  void SetUp() override {
    bgfx::recording::reset();
    fake_modules::Record().Reset();
    if (!quorvan::bgfx_ui::InitializeDevice(kFakeWindow, kSize, kSize, false, 0))
      GTEST_SKIP() << "no OpenGL 4.5 context here";
    quorvan::bgfx_ui::SetRenderModeActive(1);
  }
  void TearDown() override { quorvan::bgfx_ui::ShutdownDevice(); }

  // Opens a frame whose back buffer starts as the given colour (0xRRGGBBAA).
  void Begin(uint32_t clearRgba = 0x000000FF) {
    quorvan::bgfx_ui::BeginFrame(kSize, kSize, false, 0);
    bgfx::setViewClear(quorvan::bgfx_ui::VIEW_SHADOW, BGFX_CLEAR_COLOR | BGFX_CLEAR_DEPTH, clearRgba, 1.0f,
                       0);
    bgfx::touch(quorvan::bgfx_ui::VIEW_SHADOW);
  }

  // Ends the frame and returns its back buffer as RGBA rows, top first.
  std::vector<uint8_t> End() {
    std::vector<uint8_t> rgba = render_test::EndFrameAsRgba("pixel-test");
    EXPECT_EQ(rgba.size(), size_t(kSize) * kSize * 4);
    if (rgba.empty()) rgba.resize(size_t(kSize) * kSize * 4);
    return rgba;
  }

  static Rgba At(const std::vector<uint8_t>& rgba, int x, int y) {
    const uint8_t* p = &rgba[(size_t(y) * kSize + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }

  static void ExpectNear(Rgba got, Rgba want, int tolerance, const char* what) {
    EXPECT_NEAR(got.r, want.r, tolerance) << what;
    EXPECT_NEAR(got.g, want.g, tolerance) << what;
    EXPECT_NEAR(got.b, want.b, tolerance) << what;
  }
};

}  // namespace render_test
