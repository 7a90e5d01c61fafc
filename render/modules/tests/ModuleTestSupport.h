#pragma once
// Fixtures for the world module tests: the renderer started with its real modules on the recording back end
// (bookkeeping) or on the OpenGL back end (pixels, read back through the renderer's screenshot path).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/bgfx/recording.h"
#include "render/Renderer.h"
#include "render/ScreenShot.h"

namespace module_test {

inline void* const kFakeWindow = reinterpret_cast<void*>(uintptr_t{1});

struct Rgba {
  int r, g, b, a;
};

// Renderer on the recording back end; a frame is opened by each test.
class RecordingTest : public testing::Test {
 protected:
  void SetUp() override {
    bgfx::recording::reset();
    bgfx::recording::setEnabled(true);
    ASSERT_TRUE(quorvan::bgfx_ui::InitializeDevice(kFakeWindow, 320, 240, false, 0));
  }
  void TearDown() override {
    quorvan::bgfx_ui::ShutdownDevice();
    bgfx::recording::reset();
  }
  static void Begin() { quorvan::bgfx_ui::BeginFrame(320, 240, false, 0); }
  static const bgfx::recording::Frame& End() {
    quorvan::bgfx_ui::EndFrame();
    return bgfx::recording::lastFrame();
  }
  static const bgfx::recording::UniformValue* Uniform(const bgfx::recording::Draw& draw, const char* name) {
    const bgfx::recording::UniformValue* found = nullptr;
    for (const auto& u : draw.uniforms)
      if (u.name == name) found = &u;
    return found;
  }
};

// Renderer on the OpenGL back end at a small size; skipped where no context can be made.
class PixelTest : public testing::Test {
 protected:
  static constexpr uint16_t kSize = 64;

  void SetUp() override {
    bgfx::recording::reset();
    if (!quorvan::bgfx_ui::InitializeDevice(kFakeWindow, kSize, kSize, false, 0))
      GTEST_SKIP() << "no OpenGL 4.5 context here";
    quorvan::bgfx_ui::SetRenderModeActive(1);
  }
  void TearDown() override { quorvan::bgfx_ui::ShutdownDevice(); }

  static void Begin() { quorvan::bgfx_ui::BeginFrame(kSize, kSize, false, 0); }

  // Ends the frame and returns its back buffer as RGBA rows, top first.
  static std::vector<uint8_t> End() {
    std::vector<uint8_t> rgba;
    const bool requested = quorvan::bgfx_ui::RequestScreenShot(
        "module-test", [&rgba](const char*, const void* pixels, uint32_t w, uint32_t h, uint32_t pitch,
                               bool isRgba, bool yflip) {
          rgba.resize(size_t(w) * h * 4);
          for (uint32_t y = 0; y < h; ++y) {
            const uint8_t* row = static_cast<const uint8_t*>(pixels) + size_t(yflip ? h - 1 - y : y) * pitch;
            for (uint32_t x = 0; x < w; ++x) {
              uint8_t* out = &rgba[(size_t(y) * w + x) * 4];
              std::memcpy(out, row + x * 4, 4);
              if (!isRgba) std::swap(out[0], out[2]);
            }
          }
          return true;
        });
    EXPECT_TRUE(requested);
    quorvan::bgfx_ui::EndFrame();
    if (rgba.size() != size_t(kSize) * kSize * 4) rgba.assign(size_t(kSize) * kSize * 4, 0);
    return rgba;
  }

  static Rgba At(const std::vector<uint8_t>& rgba, int x, int y) {
    const uint8_t* p = &rgba[(size_t(y) * kSize + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }

  static void ExpectNear(Rgba got, float r, float g, float b, int tolerance, const char* what) {
    EXPECT_NEAR(got.r, r * 255.0f, tolerance) << what;
    EXPECT_NEAR(got.g, g * 255.0f, tolerance) << what;
    EXPECT_NEAR(got.b, b * 255.0f, tolerance) << what;
  }
};

}  // namespace module_test
