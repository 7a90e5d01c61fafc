// Image bytes as the renderer takes them: a picture from the packs or a guild symbol from the mark server,
// probed for its size by the image resource, made into a texture through the bgfx layer (a DDS file as it
// stands, any other picture decoded to RGBA) and released again at the end of a frame.
#include <cstddef>
#include <cstdint>

#include "platform/bgfx/recording.h"
#include "render/GraphicImage.h"
#include "render/Renderer.h"
#include "render/Texture.h"
#include "render/tests/RecordingDevice.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 22)) return 0;
  static render_test::RecordingDevice device{64, 64, false};
  {
    CGraphicImageTexture image;
    if (image.CreateFromMemoryFile("fuzz", data, uint32_t(size), true)) {
      // The texture, when the renderer takes the picture, has the size the probe promised.
      const quorvan::bgfx_ui::TextureSlot& texture = image.GetUITexture();
      if (texture && (texture->GetWidth() != image.GetWidth() || texture->GetHeight() != image.GetHeight()))
        __builtin_trap();
    }
  }
  quorvan::bgfx_ui::BeginFrame(64, 64, false, 0);
  quorvan::bgfx_ui::EndFrame();
  bgfx::recording::clearFrames();
  return 0;
}
