#include "UserInterface/ShellServices.h"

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
