#pragma once
// The renderer's life: start-up on the game window, the render modules started in a fixed order, the
// frame bracket and the shut-down. The views fix what lies on top of what: they run in ascending id.
#include <cstdint>

#include "platform/bgfx/bgfx.h"
#include "render/RenderModules.h"

namespace quorvan::bgfx_ui {

enum : bgfx::ViewId {
  VIEW_SHADOW = 0,
  VIEW_SKY = 1,
  VIEW_CLOUDS = 2,
  VIEW_WORLD = 3,
  VIEW_SCREEN_EFFECTS = 4,
  VIEW_POST_PROCESS = 5,  // 5 to 8, one a pass
  VIEW_UI = 9,
  VIEW_CAPTURE = 10,
  VIEW_CAPTURE_BLIT = 11,
};

constexpr uint32_t kTransientVertexBufferSize = 0x1000000;
constexpr uint32_t kCaptureFrameCount = 60;
constexpr size_t kCapturePathSize = 260;
inline constexpr const char* kCaptureVariable = "QUORVAN_BGFX_CAPTURE";

// Reset flags of a vsync choice and a multisample count (2, 4 or 8; anything else adds nothing).
uint32_t ComputeResetFlags(bool vsync, int32_t msaaSamples);

// What was handed to the renderer at start-up.
class Context {
 public:
  Context() = default;
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  bool Initialize(const bgfx::Init& init);
  void Reset(uint16_t width, uint16_t height, uint32_t resetFlags);
  void Resize(uint16_t width, uint16_t height);
  void ClearAndPresent(uint32_t rgba);


 private:
  void* m_window = nullptr;
  void* m_display = nullptr;
  uint32_t m_width = 0;
  uint32_t m_height = 0;
  bgfx::TextureFormat::Enum m_colorFormat = bgfx::TextureFormat::Count;
  bgfx::TextureFormat::Enum m_depthFormat = bgfx::TextureFormat::Count;
  uint32_t m_resetFlags = 0;
  bool m_initialized = false;
};

bool InitializeDevice(void* window, uint16_t width, uint16_t height, bool vsync, int32_t msaaSamples);
void ShutdownDevice();
void BeginFrame(uint16_t width, uint16_t height, bool vsync, int32_t msaaSamples);
void EndFrame();
void BeginSceneRender();
void EndSceneRender();
bool IsDeviceCreated();
void SetRenderModeActive(int32_t active);
int32_t GetRenderModeActive();
// The number the renderer gave the last submitted frame.
uint32_t GetLastFrameNumber();

}  // namespace quorvan::bgfx_ui
