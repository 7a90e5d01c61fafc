/*
 * Starts and stops the renderer and runs its frames for the shell, keeping the current size for
 * the background clear. InitializeDevice has to succeed before BeginFrame opens anything, and
 * drawing belongs between BeginFrame and EndFrame.
 */
#include "UserInterface/client/RenderDevice.h"

#include <algorithm>

#include "render/GraphicBase.h"
#include "render/Renderer.h"

namespace bgfx_ui = quorvan::bgfx_ui;

bool CBgfxRenderDevice::InitializeDevice(SDL_Window* window, uint32_t width, uint32_t height, bool vsync,
                                         uint32_t samples) {
  if (!window || !m_device.Create(width, height)) return false;
  // The renderer takes 16-bit sizes; a width of 70000 is held at 65535 instead of wrapping to
  // 4464.
  if (!bgfx_ui::InitializeDevice(window, uint16_t(std::min<uint32_t>(width, 0xFFFF)),
                                 uint16_t(std::min<uint32_t>(height, 0xFFFF)), vsync, int32_t(samples)))
    return false;
  m_width = width;
  m_height = height;
  return true;
}

void CBgfxRenderDevice::ShutdownDevice() {
  bgfx_ui::ShutdownDevice();
  m_device.ResetState();
}

bool CBgfxRenderDevice::Resize(uint32_t width, uint32_t height) {
  m_width = width;
  m_height = height;
  return m_device.Resize(width, height);
}

bool CBgfxRenderDevice::BeginFrame(uint32_t width, uint32_t height, bool vsync, uint32_t samples) {
  // False means that no frame was opened and the stored size is unchanged.
  if (!bgfx_ui::IsDeviceCreated()) return false;
  m_width = width;
  m_height = height;
  bgfx_ui::BeginFrame(uint16_t(std::min<uint32_t>(width, 0xFFFF)), uint16_t(std::min<uint32_t>(height, 0xFFFF)),
                      vsync, int32_t(samples));
  // Clear reads the stored size and does nothing without an open frame, so it follows both steps
  // above.
  Clear(kBackground);
  // The interface render state, in which the window tree and the scripts draw: the 2D projection of
  // the screen and the interface blend modes.
  bgfx_ui::SetRenderModeActive(1);
  CGraphicBase::SetOrtho2d(float(width), float(height), kInterfaceDepth);
  return true;
}

void CBgfxRenderDevice::EndFrame() { bgfx_ui::EndFrame(); }

bool CBgfxRenderDevice::IsFrameOpen() const { return bgfx_ui::IsFrameOpen(); }

// Takes 0xAARRGGBB and moves the alpha to the low byte: 0xFF1C2833 becomes 0x1C2833FF.
void CBgfxRenderDevice::Clear(uint32_t color) {
  if (!bgfx_ui::IsFrameOpen()) return;
  // The renderer takes colours as 0xRRGGBBAA.
  const uint32_t rgba = (color << 8) | (color >> 24);
  bgfx::setViewRect(bgfx_ui::VIEW_SKY, 0, 0, uint16_t(m_width), uint16_t(m_height));
  bgfx::setViewClear(bgfx_ui::VIEW_SKY, BGFX_CLEAR_COLOR | BGFX_CLEAR_DEPTH, rgba, 1.0f, 0);
  // Makes the view count as used, so it is cleared even when nothing is drawn in it.
  bgfx::touch(bgfx_ui::VIEW_SKY);
}
