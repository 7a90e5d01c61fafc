#include "UserInterface/ShellServices.h"

#include <SDL2/SDL.h>

#include <mutex>
#include <set>
#include <string>

#include "UserInterface/MSWindow.h"
#include "core/ErrorLog.h"

void ReportStandIn(const char* name) {
  static std::mutex mutex;
  static std::set<std::string> reported;
  std::lock_guard lock(mutex);
  if (reported.insert(name).second) SysErrFormat("%s: not built yet, its stand-in does nothing", name);
}

namespace UI {
namespace {

class CStandInWindowManager : public IWindowManagerServices {
 public:
  void DispatchPressEscapeKey() override { ReportStandIn("UI::CWindowManager"); }
  void DispatchKeyDown(int32_t) override { ReportStandIn("UI::CWindowManager"); }
  void DispatchKeyUp(int32_t) override { ReportStandIn("UI::CWindowManager"); }
  void DispatchPressExitKey() override {
    ReportStandIn("UI::CWindowManager");
    PostQuitMessage(0);
  }
  void DispatchIMEKeyDown(uint32_t) override {}
  void DispatchMouseMove(int32_t x, int32_t y) override {
    m_mouseX = x;
    m_mouseY = y;
  }
  void DispatchMouseLeftButtonDown(int32_t, int32_t) override {}
  void DispatchMouseLeftButtonUp(int32_t, int32_t) override {}
  void DispatchMouseLeftButtonDoubleClick(int32_t, int32_t) override {}
  void DispatchMouseRightButtonDown(int32_t, int32_t) override {}
  void DispatchMouseRightButtonUp(int32_t, int32_t) override {}
  void DispatchMouseMiddleButtonDown(int32_t, int32_t) override {}
  void DispatchMouseMiddleButtonUp(int32_t, int32_t) override {}
  bool DispatchMouseWheel(int32_t, int32_t, int32_t) override { return false; }
  void StoreScreenResolution(int32_t width, int32_t height) override {
    m_width = width;
    m_height = height;
  }
  void SetScreenSize(int32_t width, int32_t height) override { StoreScreenResolution(width, height); }
  void GetScreenSize(int32_t* width, int32_t* height) override {
    *width = m_width;
    *height = m_height;
  }
  void GetMousePosition(int32_t* x, int32_t* y) override {
    *x = m_mouseX;
    *y = m_mouseY;
  }
  void ProcessFrame() override {}
  void RenderTree() override {}

 private:
  int32_t m_width = 0, m_height = 0, m_mouseX = 0, m_mouseY = 0;
};

}  // namespace

IWindowManagerServices& StandInWindowManager() {
  static CStandInWindowManager manager;
  return manager;
}

}  // namespace UI

namespace {

// Frames cleared and shown through the window's surface, for as long as no renderer is linked in.
class CSurfaceRenderDevice : public IRenderDevice {
 public:
  bool InitializeDevice(SDL_Window* window, uint32_t, uint32_t, bool, uint32_t) override {
    m_window = window;
    return window != nullptr;
  }
  void ShutdownDevice() override { m_window = nullptr; }
  bool Resize(uint32_t, uint32_t) override { return m_window != nullptr; }
  bool BeginFrame(uint32_t, uint32_t, bool, uint32_t) override {
    if (!m_window) return false;
    m_open = true;
    Clear(kBackground);
    return true;
  }
  void EndFrame() override {
    if (!m_open) return;
    m_open = false;
    SDL_UpdateWindowSurface(m_window);
  }
  bool IsFrameOpen() const override { return m_open; }
  void Clear(uint32_t color) override {
    if (!m_open) return;
    if (SDL_Surface* surface = SDL_GetWindowSurface(m_window))
      SDL_FillRect(surface, nullptr,
                   SDL_MapRGB(surface->format, uint8_t(color >> 16), uint8_t(color >> 8), uint8_t(color)));
  }

 private:
  static constexpr uint32_t kBackground = 0xFF1C2833;
  SDL_Window* m_window = nullptr;
  bool m_open = false;
};

IRenderDevice* g_device = nullptr;

}  // namespace

IRenderDevice& ShellRenderDevice() {
  static CSurfaceRenderDevice surface;
  return g_device ? *g_device : surface;
}

void SetShellRenderDevice(IRenderDevice* device) { g_device = device; }
