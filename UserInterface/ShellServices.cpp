#include "UserInterface/ShellServices.h"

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

// Until the application installs the renderer's device there is nothing to draw on.
class CNoRenderDevice : public IRenderDevice {
 public:
  bool InitializeDevice(SDL_Window*, uint32_t, uint32_t, bool, uint32_t) override { return false; }
  void ShutdownDevice() override {}
  bool Resize(uint32_t, uint32_t) override { return false; }
  bool BeginFrame(uint32_t, uint32_t, bool, uint32_t) override { return false; }
  void EndFrame() override {}
  bool IsFrameOpen() const override { return false; }
  void Clear(uint32_t) override {}
};

IRenderDevice* g_device = nullptr;

}  // namespace

IRenderDevice& ShellRenderDevice() {
  static CNoRenderDevice none;
  return g_device ? *g_device : none;
}

void SetShellRenderDevice(IRenderDevice* device) { g_device = device; }
