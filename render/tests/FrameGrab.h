#pragma once
// Ends the open frame and returns its back buffer as RGBA rows, top first, grabbed through the renderer's
// own screenshot path. Empty when no screenshot arrived.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "render/Renderer.h"
#include "render/ScreenShot.h"

namespace render_test {

inline std::vector<uint8_t> EndFrameAsRgba(const char* name) {
  std::vector<uint8_t> rgba;
  const bool requested = quorvan::bgfx_ui::RequestScreenShot(
      name, [&rgba](const char*, const void* pixels, uint32_t w, uint32_t h, uint32_t pitch, bool isRgba,
                    bool yflip) {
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
  return rgba;
}

}  // namespace render_test
