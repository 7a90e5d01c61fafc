/*
 * Saves screenshots that bgfx delivers through a callback, and captures a separately drawn image
 * offscreen. For a screenshot, RequestScreenShot stores a handler under the path and bgfx later
 * calls screenShot, which hands the pixels to that handler or writes a TGA. An offscreen capture
 * takes several Begin/End sessions: the first draws the image and starts a readback, and later
 * ones poll until the pixels have arrived. The capture state is one shared object, so one capture
 * runs at a time.
 */
#include "render/ScreenShot.h"

#include <cstdlib>
#include <vector>

#include "core/ErrorLog.h"
#include "platform/bgfx/bimg.h"
#include "platform/bgfx/bx.h"
#include "render/Renderer.h"

namespace quorvan::bgfx_ui {

namespace {

// active is set between Begin and End, while readBackRequested outlives the session until the
// pixels have been collected. In that time bgfx writes into pixels, so the buffer must not be
// resized or freed.
struct SOffscreenCapture {
  bgfx::FrameBufferHandle frameBuffer = BGFX_INVALID_HANDLE;
  bgfx::TextureHandle readBack = BGFX_INVALID_HANDLE;
  std::vector<uint8_t> pixels;
  uint16_t width = 0;
  uint16_t height = 0;
  bool active = false;
  bool readBackRequested = false;
  uint32_t readBackFrame = 0;
};

SOffscreenCapture& Capture() {
  static SOffscreenCapture capture;
  return capture;
}

bool WriteTga(const std::string& path, const void* pixels, uint32_t width, uint32_t height, uint32_t pitch,
              bool yflip) {
  bx::FileWriter writer;
  if (!writer.open(path.c_str())) return false;
  bx::Error err;
  bimg::imageWriteTga(&writer, width, height, pitch, pixels, false, yflip, &err);
  writer.close();
  return err.isOk();
}

}  // namespace

RendererCallbacks::~RendererCallbacks() = default;

void RendererCallbacks::fatal(const char*, uint16_t, bgfx::Fatal::Enum code, const char* text) {
  SysErrFormat("BGFX: %s", text ? text : "");
  // A failed debug check is logged and the program goes on; other fatal codes end it.
  if (code != bgfx::Fatal::DebugCheck) std::abort();
}

bool RendererCallbacks::AddHandler(const char* path, ScreenShotHandler handler) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // A path holds one handler: a second request for it is refused and the first handler stays. The
  // lock is needed because bgfx can make its callbacks from its render thread.
  return m_handlers.try_emplace(path, std::move(handler)).second;
}

bool RendererCallbacks::HasHandler(const char* path) {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_handlers.count(path) != 0;
}

void RendererCallbacks::screenShot(const char* filePath, uint32_t width, uint32_t height, uint32_t pitch,
                                   bgfx::TextureFormat::Enum format, const void* data, uint32_t size,
                                   bool yflip) {
  const std::string path = filePath ? filePath : "";
  ScreenShotHandler handler;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_handlers.find(path);
    if (it != m_handlers.end()) {
      // The handler is taken out under the lock but run after its release, so it may itself
      // request another screenshot without deadlocking. It is removed even if the buffer is
      // rejected below, which frees the path for a new request.
      handler = std::move(it->second);
      m_handlers.erase(it);
    }
  }
  const bool rgba = format == bgfx::TextureFormat::RGBA8;
  // Widening to 64 bits keeps the products from wrapping. For 1920 by 1080 the pitch must be at
  // least 7680 and the size at least 8294400.
  if ((!rgba && format != bgfx::TextureFormat::BGRA8) || !data || uint64_t(pitch) < uint64_t(width) * 4 ||
      uint64_t(size) < uint64_t(pitch) * height) {
    SysErrFormat("BGFX: invalid screenshot buffer");
    return;
  }
  if (handler) {
    if (!handler(path.c_str(), data, width, height, pitch, rgba, yflip))
      SysErrFormat("BGFX: failed to save screenshot %s", path.c_str());
    return;
  }
  const void* pixels = data;
  // Declared outside the branch because pixels may point into it until the file is written. TGA
  // stores blue first, so RGBA data is swapped into this copy.
  std::vector<uint8_t> swapped;
  if (rgba) {
    swapped.resize(size);
    bimg::imageSwizzleBgra8(swapped.data(), pitch, width, height, data, pitch);
    pixels = swapped.data();
  }
  WriteTga(path + ".tga", pixels, width, height, pitch, yflip);
}

RendererCallbacks& GetRendererCallbacks() {
  static RendererCallbacks callbacks;
  return callbacks;
}

bool RequestScreenShot(const char* path, ScreenShotHandler handler) {
  if (!IsDeviceCreated() || !path || !*path) return false;
  // The handler goes in before the request so that the callback will find it. A true result means
  // the request is queued, not that a file exists; an empty handler leads to the TGA file.
  if (!GetRendererCallbacks().AddHandler(path, std::move(handler))) return false;
  bgfx::requestScreenShot(BGFX_INVALID_HANDLE, path);
  return true;
}

bool WritePng(const char* path, const void* pixels, uint32_t width, uint32_t height, uint32_t pitch,
              bool rgba, bool yflip) {
  bx::FileWriter writer;
  if (!path || !writer.open(path)) return false;
  bx::Error err;
  bimg::imageWritePng(&writer, width, height, pitch, pixels,
                      rgba ? bgfx::TextureFormat::RGBA8 : bgfx::TextureFormat::BGRA8, yflip, &err);
  writer.close();
  return err.isOk();
}

// ---- offscreen capture ----------------------------------------------------------------------------------

bool IsOffscreenCaptureActive() { return Capture().active; }

// True in a session whose image still has to be drawn; false in one that is waiting for an earlier
// readback.
bool IsOffscreenCapturePending() { return Capture().active && !Capture().readBackRequested; }

bool IsReadbackReady() {
  const SOffscreenCapture& c = Capture();
  // The signed difference survives the counter wrapping: last frame 2 against 0xFFFFFFFF gives 3,
  // ready, while 10 against 12 gives -2, not yet.
  return c.readBackRequested && static_cast<int32_t>(GetLastFrameNumber() - c.readBackFrame) >= 0;
}

void ReleaseOffscreenTarget() {
  SOffscreenCapture& c = Capture();
  if (IsDeviceCreated()) {
    bgfx::setViewFrameBuffer(VIEW_CAPTURE, BGFX_INVALID_HANDLE);
    // The frame buffer was created as owner of its textures, so they go with it.
    if (bgfx::isValid(c.frameBuffer)) bgfx::destroy(c.frameBuffer);
    if (bgfx::isValid(c.readBack)) bgfx::destroy(c.readBack);
  }
  c.frameBuffer = BGFX_INVALID_HANDLE;
  c.readBack = BGFX_INVALID_HANDLE;
  // A size of zero matches no valid request, so the next Begin builds the target again.
  c.width = 0;
  c.height = 0;
}

void ResetOffscreenCapture() {
  ReleaseOffscreenTarget();
  SOffscreenCapture& c = Capture();
  // Swapping with an empty vector gives the memory back, which clear() would not do.
  std::vector<uint8_t>().swap(c.pixels);
  c.active = false;
  c.readBackRequested = false;
  c.readBackFrame = 0;
}

bool BeginOffscreenCapture(uint16_t width, uint16_t height) {
  SOffscreenCapture& c = Capture();
  if (!IsFrameOpen() || c.active || width == 0 || height == 0) return false;
  const bgfx::Caps* caps = bgfx::getCaps();
  if (!caps || width > caps->limits.maxTextureSize || height > caps->limits.maxTextureSize) return false;
  if (!bgfx::isTextureValid(0, false, 1, bgfx::TextureFormat::BGRA8,
                            BGFX_TEXTURE_BLIT_DST | BGFX_TEXTURE_READ_BACK))
    return false;
  if (width != c.width || height != c.height) {
    // A new size means resizing pixels, which must wait until the outstanding readback has
    // finished writing there.
    if (c.readBackRequested && !IsReadbackReady()) return false;
    c.readBackRequested = false;
    ReleaseOffscreenTarget();
    bgfx::TextureHandle textures[2] = {
        bgfx::createTexture2D(width, height, false, 1, bgfx::TextureFormat::BGRA8, BGFX_TEXTURE_RT),
        bgfx::createTexture2D(width, height, false, 1, bgfx::TextureFormat::D24S8,
                              BGFX_TEXTURE_RT_WRITE_ONLY)};
    if (bgfx::isValid(textures[0]) && bgfx::isValid(textures[1]))
      c.frameBuffer = bgfx::createFrameBuffer(2, textures, true);
    if (!bgfx::isValid(c.frameBuffer)) {
      // With no frame buffer to own them, whichever textures were created must be destroyed here.
      for (bgfx::TextureHandle t : textures)
        if (bgfx::isValid(t)) bgfx::destroy(t);
      return false;
    }
    c.readBack = bgfx::createTexture2D(width, height, false, 1, bgfx::TextureFormat::BGRA8,
                                       BGFX_TEXTURE_BLIT_DST | BGFX_TEXTURE_READ_BACK);
    if (!bgfx::isValid(c.readBack)) {
      ReleaseOffscreenTarget();
      return false;
    }
    // The size is recorded last, so a failed attempt leaves zeros and is retried in full.
    c.width = width;
    c.height = height;
    c.pixels.resize(size_t(width) * height * 4);
  }
  c.active = true;
  // While a readback is outstanding the session just polls, and the view is left alone.
  if (!c.readBackRequested) {
    bgfx::setViewFrameBuffer(VIEW_CAPTURE, c.frameBuffer);
    bgfx::setViewRect(VIEW_CAPTURE, 0, 0, width, height);
    bgfx::setViewClear(VIEW_CAPTURE, BGFX_CLEAR_COLOR | BGFX_CLEAR_DEPTH, 0x00000000, 1.0f, 0);
    // Makes bgfx process the view, and so clear it, even if nothing is drawn into it.
    bgfx::touch(VIEW_CAPTURE);
  }
  return true;
}

void EndOffscreenCapture() {
  SOffscreenCapture& c = Capture();
  if (c.active && !c.readBackRequested) {
    // The blit view has a higher id than the capture view, so the copy is made after the image is
    // drawn.
    bgfx::blit(VIEW_CAPTURE_BLIT, c.readBack, 0, 0, bgfx::getTexture(c.frameBuffer, 0));
    const uint32_t frame = bgfx::readTexture(c.readBack, c.pixels.data(), 0);
    c.active = false;
    // readTexture returns the frame number at which the pixels will be there. If it gives no
    // frame, the next session draws again.
    if (frame != UINT32_MAX) {
      c.readBackFrame = frame;
      c.readBackRequested = true;
    }
  } else if (c.active) {
    c.active = false;
    // Ending a session after the pixels arrived marks them as collected, so they must be fetched
    // before this call; the next session then draws a new image.
    if (IsReadbackReady()) c.readBackRequested = false;
  } else {
    c.active = false;
  }
}

// Gives pixels inside a session once the readback is done, as BGRA rows of width * 4 bytes without
// padding. The pointer leads into the shared buffer, so copy the data before a later capture
// overwrites it or a reset frees it.
const uint8_t* GetOffscreenCapturePixels(uint16_t* width, uint16_t* height) {
  SOffscreenCapture& c = Capture();
  if (!c.active || !IsReadbackReady()) return nullptr;
  if (width) *width = c.width;
  if (height) *height = c.height;
  return c.pixels.data();
}

}  // namespace quorvan::bgfx_ui
