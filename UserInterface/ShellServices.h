#pragma once
// What the application shell calls of the subsystems built above it (the interface toolkit, the
// renderer's frame cycle, sound). Each service is reached through its interface, which the application
// gives its real object.
#include <cstdint>
#include <functional>

struct SDL_Window;

namespace UI {

class IWindowManagerServices {
 public:
  virtual ~IWindowManagerServices() = default;
  virtual void DispatchPressEscapeKey() = 0;
  virtual void DispatchKeyDown(int32_t key) = 0;
  virtual void DispatchKeyUp(int32_t key) = 0;
  // The window's close button, offered to the interface as the exit key.
  virtual void DispatchPressExitKey() = 0;
  virtual void DispatchIMEKeyDown(uint32_t key) = 0;
  // A key went down at the window (its keyboard code and virtual key), before the keyboard's poll.
  virtual void NotePressedKey(int32_t, uint32_t) {}
  // The input method typed into the focused window's text.
  virtual void NoteTextTyped() {}
  virtual void DispatchMouseMove(int32_t x, int32_t y) = 0;
  virtual void DispatchMouseLeftButtonDown(int32_t x, int32_t y) = 0;
  virtual void DispatchMouseLeftButtonUp(int32_t x, int32_t y) = 0;
  virtual void DispatchMouseLeftButtonDoubleClick(int32_t x, int32_t y) = 0;
  virtual void DispatchMouseRightButtonDown(int32_t x, int32_t y) = 0;
  virtual void DispatchMouseRightButtonUp(int32_t x, int32_t y) = 0;
  virtual void DispatchMouseMiddleButtonDown(int32_t x, int32_t y) = 0;
  virtual void DispatchMouseMiddleButtonUp(int32_t x, int32_t y) = 0;
  // True when a window took the wheel.
  virtual bool DispatchMouseWheel(int32_t x, int32_t y, int32_t delta) = 0;
  virtual void StoreScreenResolution(int32_t width, int32_t height) = 0;
  virtual void SetScreenSize(int32_t width, int32_t height) = 0;
  virtual void GetScreenSize(int32_t* width, int32_t* height) = 0;
  virtual void GetMousePosition(int32_t* x, int32_t* y) = 0;
  // Told the pointer's place before each button event reaches the windows (none: nobody is told).
  virtual void SetButtonPointerListener(std::function<void(int32_t x, int32_t y)>) {}
  virtual void ProcessFrame() = 0;
  virtual void RenderTree() = 0;
  // The keyboard of the game window: bound once the window exists, read once per update step.
  virtual void BindKeyboard(SDL_Window*) {}
  virtual void PollKeyboard() {}
  // Whether the game window is in the foreground (active, not minimised). Leaving it lets go of every
  // held key, whose releases reach the windows at once; out of it the keyboard is not read.
  virtual void SetKeyboardForeground(bool) {}
  // Whether the key's press was reported and its release not yet.
  virtual bool IsKeyPressed(int32_t) { return false; }
  // The input method's events, for the focused or locked window.
  virtual void DispatchIMEUpdate() {}
  virtual void DispatchIMETab() {}
  virtual void DispatchIMEReturn() {}
  virtual void DispatchIMEChangeCodePage() {}
  virtual void DispatchIMEOpenCandidateList() {}
  virtual void DispatchIMECloseCandidateList() {}
  virtual void DispatchIMEOpenReadingWnd() {}
  virtual void DispatchIMECloseReadingWnd() {}
};

}  // namespace UI

// The renderer's device and frame cycle as the shell uses them.
class IRenderDevice {
 public:
  virtual ~IRenderDevice() = default;
  virtual bool InitializeDevice(SDL_Window* window, uint32_t width, uint32_t height, bool vsync, uint32_t samples) = 0;
  virtual void ShutdownDevice() = 0;
  virtual bool Resize(uint32_t width, uint32_t height) = 0;
  virtual bool BeginFrame(uint32_t width, uint32_t height, bool vsync, uint32_t samples) = 0;
  virtual void EndFrame() = 0;
  virtual bool IsFrameOpen() const = 0;
  // Clears the frame to a colour (0xAARRGGBB); only while a frame is open.
  virtual void Clear(uint32_t color) = 0;
};

// The device the shell draws with: the one the application installs, else one that has nothing to draw on.
IRenderDevice& ShellRenderDevice();
void SetShellRenderDevice(IRenderDevice* device);
