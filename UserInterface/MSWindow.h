#pragma once
// The game's one top-level window over SDL: window messages in the form the game's window procedure
// handles (translated from SDL's events), the message pump with its quit message, counted mouse
// capture, and the socket library's start-up holder.
#include <cstdint>
#include <string>
#include <vector>

#include "UserInterface/QuitMessage.h"

struct SDL_Window;
union SDL_Event;

namespace wm {
// Message numbers and parameters follow the desktop's classic window messages.
enum : uint32_t {
  DESTROY = 0x0002,
  SIZE = 0x0005,
  ACTIVATE = 0x0006,
  CLOSE = 0x0010,
  QUIT = 0x0012,
  SETCURSOR = 0x0020,
  INPUTLANGCHANGE = 0x0051,
  KEYDOWN = 0x0100,
  KEYUP = 0x0101,
  CHAR = 0x0102,
  SYSKEYUP = 0x0105,
  IME_STARTCOMPOSITION = 0x010D,
  IME_ENDCOMPOSITION = 0x010E,
  IME_COMPOSITION = 0x010F,
  SYSCOMMAND = 0x0112,
  MOUSEMOVE = 0x0200,
  LBUTTONDOWN = 0x0201,
  LBUTTONUP = 0x0202,
  RBUTTONDOWN = 0x0204,
  RBUTTONUP = 0x0205,
  MBUTTONDOWN = 0x0207,
  MBUTTONUP = 0x0208,
  MOUSEWHEEL = 0x020A,
  EXITSIZEMOVE = 0x0232,
  IME_SETCONTEXT = 0x0281,
  IME_NOTIFY = 0x0282,
  // One event of the input method, delivered in its turn among the window's messages.
  IME_EVENT = 0x8001,
};
enum : uint64_t { SIZE_RESTORED = 0, SIZE_MINIMIZED = 1, SIZE_MAXIMIZED = 2 };
enum : uint32_t { VK_MENU = 0x12, SC_KEYMENU = 0xF100, WHEEL_DELTA = 120 };
}  // namespace wm

struct SWindowMessage {
  uint32_t message = 0;
  uint64_t wParam = 0;
  int64_t lParam = 0;
};

inline int64_t MakeLParam(int32_t low, int32_t high) {
  return int64_t((uint32_t(uint16_t(low)) | (uint32_t(uint16_t(high)) << 16)));
}
inline int16_t LParamX(int64_t lParam) { return int16_t(uint16_t(uint64_t(lParam) & 0xFFFF)); }
inline int16_t LParamY(int64_t lParam) { return int16_t(uint16_t((uint64_t(lParam) >> 16) & 0xFFFF)); }
// A key message's lParam, as the desktop lays it out: the key's scan code in bits 16-23 with the extended
// flag in bit 24 (together the keyboard's code of the key, 0 for none), the key's state before the
// message in bit 30 (set for a repeat) and the release in bit 31.
inline int64_t MakeKeyLParam(uint8_t key, bool repeat, bool release) {
  return int64_t((uint64_t(key & 0x7F) << 16) | (uint64_t(key >> 7) << 24) |
                 (uint64_t(repeat || release) << 30) | (uint64_t(release) << 31));
}
inline int32_t KeyMessageCode(int64_t lParam) {
  return int32_t(((uint64_t(lParam) >> 16) & 0x7F) | (((uint64_t(lParam) >> 24) & 1) << 7));
}
inline bool IsKeyMessageRepeat(int64_t lParam) { return (uint64_t(lParam) >> 30) & 1; }

// The window messages an SDL event stands for (none for most). The window's screen position and the
// pointer's client position are needed for the wheel, which carries screen coordinates.
std::vector<SWindowMessage> TranslateSdlEvent(const SDL_Event& event, int32_t screenX, int32_t screenY,
                                              int32_t mouseX, int32_t mouseY);
// The desktop's virtual-key number of an SDL key code (0 when it has none).
uint32_t VirtualKeyFromSdl(int32_t keycode);

// The quit message (PostQuitMessage): the pump returns it once everything queued before it is handled.

// A socket a wait for messages also ends on: when bytes arrive on it, or when it can send (`send`).
struct SSocketWatch {
  int socket = -1;
  bool send = false;
};

// The descriptor of the window's connection to its display, -1 when its video driver has none to wait on.
int WindowDisplayDescriptor(SDL_Window* window);
// Where the pointer is now, in the window's client coordinates (outside the window too, and over windows
// of other programs inside it), asked of the display itself; false when the window's video driver offers
// no such question (or the pointer is on another screen).
bool WindowPointerPosition(SDL_Window* window, int32_t* x, int32_t* y);
// From now on a connection to the display that breaks (the X server ends or goes away) ends the process
// at once with `exitCode`, after a line in the error log: nothing can be drawn or read any more, and the
// shutdown would ask the dead connection again. Called once the video layer is up.
void LeaveWhenTheDisplayGoes(int exitCode);
// For the fatal-signal handler: when the server end of the process's display connection is gone, the line
// and the exit of LeaveWhenTheDisplayGoes, else nothing. Async-signal-safe.
void LeaveIfTheDisplayIsGone();

// Events of another source (the input method) queued behind the window's own messages: the pump asks
// how many each SDL event brought about (after the event's own messages) and how many arrived on their
// own, and posts one IME_EVENT message for each.
class IWindowEventSource {
 public:
  virtual ~IWindowEventSource() = default;
  virtual size_t OnSdlEvent(const SDL_Event& event) = 0;
  virtual size_t Poll() = 0;
};
// Null removes the source.
void SetWindowEventSource(IWindowEventSource* source);

class CMSWindow {
 public:
  CMSWindow();
  virtual ~CMSWindow();
  CMSWindow(const CMSWindow&) = delete;
  CMSWindow& operator=(const CMSWindow&) = delete;

  virtual int64_t WindowProcedure(const SWindowMessage& message);
  virtual void OnSize(uint64_t type, int64_t lParam);

  // Creates the window hidden at (0, 0) with the given client size (0 x 0 is made 1 x 1); the class
  // name of the description is kept in the process's class registry.
  bool Create(const char* title, int32_t brush, uint32_t classStyle, bool removeFrame, uint32_t style,
              const void* icon, int32_t cursor);
  void Destroy();
  void SetSize(int32_t width, int32_t height);
  void Show(bool visible);
  bool GetClientRect(int32_t* width, int32_t* height) const;
  // The pointer's position in the client area as it is now (it may lie outside the window): a round trip
  // to the display.
  bool GetMousePosition(int32_t* x, int32_t* y) const;
  // The pointer's position as the window's input events have told it, up to the last event that came.
  // The display is asked only as the pointer comes into the window or leaves it, places the events do not
  // tell until the pointer moves on within the window. It stands still while the pointer is over a window
  // of another program inside this one, and keeps where the pointer was as it left the window.
  bool GetTrackedMousePosition(int32_t* x, int32_t* y);
  // Puts the pointer at (x, y) of the client area, once the events that came before have been taken, so
  // that none of them moves the window's figure of the pointer back afterwards.
  void WarpMousePosition(int32_t x, int32_t y);
  SDL_Window* GetWindowHandle() const { return m_window; }
  // Whether the desktop shows the window: it exists and is neither hidden nor minimised.
  bool IsShownOnScreen() const;
  bool IsActive() const { return m_active; }

  // Counted capture: the mouse stays with the window until the last release.
  void SetCapture();
  void ReleaseCapture();
  bool HoldsCapture() const { return m_captureHeld; }
  // Another window took the mouse: the capture is gone whatever the count says.
  void LoseCapture() { m_captureHeld = false; }
  int32_t CaptureCount() const { return m_captureCount; }

  static const std::string& ClassNameOf(uint32_t classStyle, int32_t brush);
  static size_t RegisteredClassCount();

 protected:
  SDL_Window* m_window = nullptr;
  bool m_active = false;
  bool m_visible = false;
  bool m_captureHeld = false;
  int32_t m_captureCount = 0;

 private:
  // Whether the pointer was in the window at the last tracked read; the display's answer as it came in,
  // which stands while the events' figure stays what it was then.
  bool m_pointerInside = false;
  bool m_pointerAnswered = false;
  int32_t m_pointerAnswer[2] = {};
  int32_t m_pointerFigureAtAnswer[2] = {};
};

class CMSApplication : public CMSWindow {
 public:
  int64_t WindowProcedure(const SWindowMessage& message) override;

  // Whether a message is waiting (it stays queued).
  bool IsMessage();
  // Takes one message and dispatches it; false when it was the quit message.
  bool MessageProcess();
  // Waits until a message is waiting, one of the sockets is ready or `timeoutMs` have passed; returns at
  // once when a message already waits.
  void WaitForMessage(uint32_t timeoutMs, const std::vector<SSocketWatch>& sockets = {});
  // Whether a message is queued, without looking for new ones.
  bool HasQueuedMessage() const;
  // Hands a message to the window procedure as the pump does; for tests and the pump itself.
  int64_t Dispatch(const SWindowMessage& message) { return WindowProcedure(message); }
  int32_t GetExitCode() const { return m_exitCode; }

  static void SetInstance(void* instance);

 private:
  int32_t m_exitCode = 0;
};

// The socket library needs no start-up here; the holder keeps its started flag for the run.
class CNetworkDevice {
 public:
  virtual ~CNetworkDevice() { Destroy(); }
  bool Create();
  void Destroy() { m_started = false; }

 private:
  bool m_started = false;
};
