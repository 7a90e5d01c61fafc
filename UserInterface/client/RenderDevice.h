/*
 * Declares the device that keeps a CGraphicDevice and the window size together behind the shell's
 * interface.
 */
#pragma once
// The shell's render device over the renderer's start-up and frame cycle.
#include "UserInterface/ShellServices.h"
#include "render/GraphicDevice.h"

class CBgfxRenderDevice : public IRenderDevice {
 public:
  bool InitializeDevice(SDL_Window* window, uint32_t width, uint32_t height, bool vsync, uint32_t samples) override;
  void ShutdownDevice() override;
  bool Resize(uint32_t width, uint32_t height) override;
  bool BeginFrame(uint32_t width, uint32_t height, bool vsync, uint32_t samples) override;
  void EndFrame() override;
  bool IsFrameOpen() const override;
  void Clear(uint32_t color) override;

 private:
  // Alpha is in the top byte, the order Clear expects.
  static constexpr uint32_t kBackground = 0xFF1C2833;
  static constexpr float kInterfaceDepth = 1000.0f;
  CGraphicDevice m_device;
  // Last size given at start-up, by Resize or by BeginFrame; Clear covers this area.
  uint32_t m_width = 0, m_height = 0;
};
