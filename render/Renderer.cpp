/*
 * Starts bgfx and the render modules, runs the frame cycle and takes everything down again. One
 * shared state holds the context, and its presence is what counts as a created device.
 * InitializeDevice comes first; a frame is then BeginFrame, optionally a BeginSceneRender and
 * EndSceneRender pair, and EndFrame, which submits to bgfx. ShutdownDevice serves both the normal
 * end and a start that failed half-way.
 */
#include "render/Renderer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "render/GraphicFeatureManager.h"
#include "render/PostProcess.h"
#include "render/ScreenShot.h"
#include "render/UIRenderer.h"

namespace quorvan::bgfx_ui {

namespace {

struct SRendererState {
  std::unique_ptr<Context> context;
  uint16_t width = 0;
  uint16_t height = 0;
  bool vsync = false;
  int32_t msaaSamples = 0;
  bool frameOpen = false;
  bool worldDrawn = false;
  char capturePath[kCapturePathSize] = {};
  uint32_t captureFrames = 0;
  uint32_t lastFrameNumber = 0;
  int32_t renderMode = 0;
};

SRendererState& State() {
  static SRendererState state;
  return state;
}

// Modules in start order; shut down in reverse.
struct SModule {
  bool (*initialize)();
  void (*shutdown)();
};

// A failed start shuts down the whole list, so each shutdown must cope with a module whose
// initialize failed or was not called.
const SModule kModules[] = {
    {&bgfx_terrain::Initialize, &bgfx_terrain::Shutdown},
    {&bgfx_mesh::Initialize, &bgfx_mesh::Shutdown},
    {&bgfx_scene::Initialize, &bgfx_scene::Shutdown},
    {&bgfx_shadow::Initialize, &bgfx_shadow::Shutdown},
};

bool FormatRendersToFrameBuffer(const bgfx::Caps& caps, bgfx::TextureFormat::Enum format) {
  return (caps.formats[format] & BGFX_CAPS_FORMAT_TEXTURE_FRAMEBUFFER) != 0;
}

void ReadCapturePath(SRendererState& s) {
  s.capturePath[0] = '\0';
  const char* value = std::getenv(kCaptureVariable);
  // A path that does not fit with its closing zero is ignored, not cut short, which leaves capture
  // off.
  if (value && std::strlen(value) < kCapturePathSize) std::strcpy(s.capturePath, value);
}

}  // namespace

uint32_t ComputeResetFlags(bool vsync, int32_t msaaSamples) {
  uint32_t flags = vsync ? BGFX_RESET_VSYNC : BGFX_RESET_NONE;
  switch (msaaSamples) {
    case 2:
      flags |= BGFX_RESET_MSAA_X2;
      break;
    case 4:
      flags |= BGFX_RESET_MSAA_X4;
      break;
    case 8:
      flags |= BGFX_RESET_MSAA_X8;
      break;
    // Other sample counts mean no multisampling, matching the plain target that
    // CPostProcess::GetMsaaTargetFlags gives for them.
    default:
      break;
  }
  return flags;
}

// ---- Context ----------------------------------------------------------------------------------------------

Context::~Context() {
  if (m_initialized) bgfx::shutdown();
}

bool Context::Initialize(const bgfx::Init& init) {
  // A context starts once, and needs a window and a size above zero.
  if (m_initialized || !init.platformData.nwh || init.resolution.width == 0 || init.resolution.height == 0)
    return false;
  if (!bgfx::init(init)) return false;
  m_window = init.platformData.nwh;
  m_display = init.platformData.ndt;
  m_width = init.resolution.width;
  m_height = init.resolution.height;
  m_colorFormat = init.resolution.format;
  m_depthFormat = init.resolution.formatDepth;
  m_resetFlags = init.resolution.reset;
  m_initialized = true;
  // A ratio rather than a fixed size lets this view follow the back buffer through later resets.
  bgfx::setViewRect(VIEW_SHADOW, 0, 0, bgfx::BackbufferRatio::Equal);
  return true;
}

void Context::Reset(uint16_t width, uint16_t height, uint32_t resetFlags) {
  // A zero size, as a minimised window may report, leaves the back buffer as it was.
  if (!m_initialized || width == 0 || height == 0) return;
  m_width = width;
  m_height = height;
  m_resetFlags = resetFlags;
  bgfx::reset(width, height, resetFlags);
}

void Context::Resize(uint16_t width, uint16_t height) { Reset(width, height, m_resetFlags); }

void Context::ClearAndPresent(uint32_t rgba) {
  if (!m_initialized) return;
  bgfx::setViewClear(VIEW_SHADOW, BGFX_CLEAR_COLOR | BGFX_CLEAR_DEPTH, rgba, 1.0f, 0);
  // A view with no draw calls is skipped by bgfx, clear included, unless it is touched.
  bgfx::touch(VIEW_SHADOW);
  FlushTextureUpdates();
  bgfx::frame();
}

// ---- start-up and shut-down ------------------------------------------------------------------------------

bool InitializeDevice(void* window, uint16_t width, uint16_t height, bool vsync, int32_t msaaSamples) {
  SRendererState& s = State();
  if (s.context) return false;

  bgfx::Init init;
  // The platform's own renderer stands where the game asks for its only supported one.
  init.type = bgfx::RendererType::OpenGL;
  init.platformData.nwh = window;
  init.resolution.width = width;
  init.resolution.height = height;
  init.resolution.reset = ComputeResetFlags(vsync, msaaSamples);
  init.limits.transientVbSize = kTransientVertexBufferSize;
  init.callback = &GetRendererCallbacks();

  auto context = std::make_unique<Context>();
  // The context is still local here, so if bgfx picked another renderer, leaving the function
  // destroys it and shuts bgfx down.
  if (!context->Initialize(init) || bgfx::getRendererType() != bgfx::RendererType::OpenGL) return false;

  // This has to come before the modules start: IsDeviceCreated depends on it, and ShutdownDevice
  // returns at once without a context, which would leave a failed start uncleaned.
  s.context = std::move(context);
  s.width = width;
  s.height = height;
  s.msaaSamples = msaaSamples;
  s.vsync = vsync;

  if (!InitializeUIRenderer()) {
    ShutdownDevice();
    return false;
  }
  for (const SModule& module : kModules) {
    if (!module.initialize()) {
      ShutdownDevice();
      return false;
    }
  }

  const bgfx::Caps* caps = bgfx::getCaps();
  if (CGraphicFeatureManager* features = CGraphicFeatureManager::InstancePtr()) {
    // The second argument is true when both formats of the post-process scene target, colour and
    // depth, can be rendered to.
    features->SetCapabilities(caps->limits.maxTextureSize,
                              FormatRendersToFrameBuffer(*caps, bgfx::TextureFormat::BGRA8) &&
                                  FormatRendersToFrameBuffer(*caps, bgfx::TextureFormat::D24S8));
  }

  bgfx::setViewName(VIEW_SCREEN_EFFECTS, "Quorvan screen effects");
  // Sequential views draw in the order of submission instead of being sorted by bgfx, which
  // matters for overlapping blended layers.
  bgfx::setViewMode(VIEW_SCREEN_EFFECTS, bgfx::ViewMode::Sequential);
  bgfx::setViewMode(VIEW_CLOUDS, bgfx::ViewMode::Sequential);

  ReadCapturePath(s);
  s.captureFrames = 0;
  s.lastFrameNumber = 0;
  return true;
}

void ShutdownDevice() {
  SRendererState& s = State();
  if (!s.context) return;
  s.frameOpen = false;
  // Everything down to the module loop runs while bgfx is still alive, because handles can be
  // destroyed only then. Resetting the context below is what calls bgfx::shutdown.
  DiscardTextureUpdates();
  ShutdownUIRenderer();
  ReleaseOffscreenTarget();
  CPostProcess::Instance().Shutdown();
  for (auto it = std::rbegin(kModules); it != std::rend(kModules); ++it) it->shutdown();
  s.context.reset();
  ResetOffscreenCapture();
  s.renderMode = 0;
}

// ---- frame cycle ------------------------------------------------------------------------------------------

void BeginFrame(uint16_t width, uint16_t height, bool vsync, int32_t msaaSamples) {
  SRendererState& s = State();
  if (!s.context) return;
  // The back buffer is reset only on a change, since a reset rebuilds it and would be costly in
  // each frame.
  if (width != s.width || height != s.height || vsync != s.vsync || msaaSamples != s.msaaSamples) {
    s.context->Reset(width, height, ComputeResetFlags(vsync, msaaSamples));
    s.width = width;
    s.height = height;
    s.vsync = vsync;
    s.msaaSamples = msaaSamples;
  }
  BeginUIFrame(s.width, s.height);
  bgfx::setViewRect(VIEW_SCREEN_EFFECTS, 0, 0, width, height);
  // Post-processing gets the same size and sample count as the back buffer, so its targets are
  // rebuilt in the frame that changes them.
  CPostProcess::Instance().BeginFrame(width, height, msaaSamples);
  bgfx_shadow::BeginFrame();
  bgfx_terrain::BeginFrame(width, height);
  bgfx_mesh::BeginFrame();
  bgfx_scene::BeginFrame();
  s.worldDrawn = false;
  s.frameOpen = true;
}

void EndFrame() {
  SRendererState& s = State();
  // Cleared before the device test, so that the frame counts as closed even when the device has
  // gone.
  s.frameOpen = false;
  if (!s.context) return;
  bgfx_mesh::EndFrame();
  bgfx_scene::EndFrame();
  EndUIFrame();

  // The counter stands last in the condition, so it advances only in frames where a scene block
  // ended and terrain was drawn; menus and loading screens without a world do not count. Emptying
  // the path afterwards limits this to one capture per start of the device.
  if (s.capturePath[0] && s.worldDrawn && bgfx_terrain::WasDrawn() &&
      ++s.captureFrames == kCaptureFrameCount) {
    bgfx::requestScreenShot(BGFX_INVALID_HANDLE, s.capturePath);
    s.capturePath[0] = '\0';
  }
  // Pending texture changes are handed over before bgfx::frame, so that they belong to the frame
  // being submitted.
  FlushTextureUpdates();
  s.lastFrameNumber = bgfx::frame();
}

void BeginSceneRender() {
  bgfx_mesh::BeginScene();
  // Inside the scene block IsFrameOpen answers false, though the frame itself goes on;
  // EndSceneRender opens it again.
  State().frameOpen = false;
}

void EndSceneRender() {
  bgfx_mesh::EndScene();
  State().frameOpen = true;
  State().worldDrawn = true;
}

bool IsFrameOpen() { return State().frameOpen; }
bool IsDeviceCreated() { return State().context != nullptr; }
void SetRenderModeActive(int32_t active) { State().renderMode = active; }
int32_t GetRenderModeActive() { return State().renderMode; }
uint32_t GetLastFrameNumber() { return State().lastFrameNumber; }

uint32_t GetAvailableGpuMemory() {
  if (!IsDeviceCreated()) return 0;
  const bgfx::Stats* stats = bgfx::getStats();
  // A limit of zero or less, or a negative use, means the driver reports no figures.
  if (!stats || stats->gpuMemoryMax <= 0 || stats->gpuMemoryUsed < 0) return 0;
  // Clamped to fit 32 bits: 8 GiB with 2 GiB in use leaves 6 GiB, which is returned as 4294967295,
  // and use above the limit gives 0 instead of wrapping round.
  return static_cast<uint32_t>(
      std::clamp<int64_t>(stats->gpuMemoryMax - stats->gpuMemoryUsed, 0, 0xFFFFFFFF));
}

}  // namespace quorvan::bgfx_ui
