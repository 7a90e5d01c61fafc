#pragma once
// Pixels out of the renderer: the renderer's callback object (fatal errors, finished screenshots), a PNG
// writer for pixel buffers, and the offscreen capture drawn on view 10 and read back some frames later.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/bgfx/bgfx.h"

namespace quorvan::bgfx_ui {

// Saves a finished screenshot: (file path, pixels, width, height, pitch in bytes, pixels are RGBA, flip
// vertically). True when saved. Runs on the thread that executes frames.
using ScreenShotHandler = std::function<bool(const char* path, const void* pixels, uint32_t width,
                                             uint32_t height, uint32_t pitch, bool rgba, bool yflip)>;

class RendererCallbacks : public bgfx::CallbackI {
 public:
  ~RendererCallbacks() override;

  void fatal(const char* filePath, uint16_t line, bgfx::Fatal::Enum code, const char* text) override;
  void traceVargs(const char*, uint16_t, const char*, va_list) override {}
  void profilerBegin(const char*, uint32_t, const char*, uint16_t) override {}
  void profilerBeginLiteral(const char*, uint32_t, const char*, uint16_t) override {}
  void profilerEnd() override {}
  uint32_t cacheReadSize(uint64_t) override { return 0; }
  bool cacheRead(uint64_t, void*, uint32_t) override { return false; }
  void cacheWrite(uint64_t, const void*, uint32_t) override {}
  void screenShot(const char* filePath, uint32_t width, uint32_t height, uint32_t pitch,
                  bgfx::TextureFormat::Enum format, const void* data, uint32_t size, bool yflip) override;
  void captureBegin(uint32_t, uint32_t, uint32_t, bgfx::TextureFormat::Enum, bool) override {}
  void captureEnd() override {}
  void captureFrame(const void*, uint32_t) override {}

  // False when a screenshot of the path is already pending.
  bool AddHandler(const char* path, ScreenShotHandler handler);
  bool HasHandler(const char* path);

 private:
  std::mutex m_mutex;
  std::unordered_map<std::string, ScreenShotHandler> m_handlers;
};

// The one callback object handed to the renderer; it outlives the renderer.
RendererCallbacks& GetRendererCallbacks();

bool RequestScreenShot(const char* path, ScreenShotHandler handler);
bool WritePng(const char* path, const void* pixels, uint32_t width, uint32_t height, uint32_t pitch,
              bool rgba, bool yflip);

bool BeginOffscreenCapture(uint16_t width, uint16_t height);
void EndOffscreenCapture();
bool IsOffscreenCaptureActive();
bool IsOffscreenCapturePending();
bool IsReadbackReady();
// BGRA rows of width * 4 bytes, once the read-back has arrived; null before.
const uint8_t* GetOffscreenCapturePixels(uint16_t* width, uint16_t* height);
void ReleaseOffscreenTarget();
// Frees the pixel buffer and forgets every capture variable (renderer shut-down).
void ResetOffscreenCapture();

}  // namespace quorvan::bgfx_ui
