#pragma once
// Fixtures for the world module tests: the renderer started with its real modules on the recording back end
// (bookkeeping) or on the OpenGL back end (pixels, read back through the renderer's screenshot path).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/bgfx/recording.h"
#include "render/tests/FrameGrab.h"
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
  // A uniform's value at a view's draw as the layer runs the view's draws one after another: the one that
  // draw set, or else the last one a draw before it in the same view set.
  static const bgfx::recording::UniformValue* Held(const std::vector<const bgfx::recording::Draw*>& viewDraws,
                                                   size_t index, const char* name) {
    for (size_t i = index + 1; i-- > 0;)
      if (const auto* found = Uniform(*viewDraws[i], name)) return found;
    return nullptr;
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
    std::vector<uint8_t> rgba = render_test::EndFrameAsRgba("module-test");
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
