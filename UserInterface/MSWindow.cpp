#include "UserInterface/MSWindow.h"

#include <SDL2/SDL.h>
#include <poll.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <set>

#include "ui/InputKeyboard.h"

namespace {

void* g_instance = nullptr;
std::deque<SWindowMessage> g_queue;
IWindowEventSource* g_eventSource = nullptr;

std::set<std::string>& ClassRegistry() {
  static std::set<std::string> names;
  return names;
}

uint32_t DecodeUtf8(const char*& p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  uint32_t c = u[0];
  int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
  if (extra) c &= 0x3F >> extra;
  ++p;
  for (int i = 0; i < extra && (static_cast<unsigned char>(*p) & 0xC0) == 0x80; ++i) c = (c << 6) | (*p++ & 0x3F);
  return c;
}

SWindowMessage Message(uint32_t message, uint64_t wParam = 0, int64_t lParam = 0) { return {message, wParam, lParam}; }

}  // namespace

uint32_t VirtualKeyFromSdl(int32_t key) {
  if (key >= 'a' && key <= 'z') return uint32_t(key - 'a' + 'A');
  if (key >= '0' && key <= '9') return uint32_t(key);
  if (key >= SDLK_F1 && key <= SDLK_F12) return uint32_t(0x70 + (key - SDLK_F1));
  if (key >= SDLK_KP_1 && key <= SDLK_KP_9) return uint32_t(0x61 + (key - SDLK_KP_1));
  static const std::map<int32_t, uint32_t> kKeys = {
      {SDLK_BACKSPACE, 0x08}, {SDLK_TAB, 0x09},    {SDLK_RETURN, 0x0D},   {SDLK_LSHIFT, 0x10},   {SDLK_RSHIFT, 0x10},
      {SDLK_LCTRL, 0x11},     {SDLK_RCTRL, 0x11},  {SDLK_LALT, 0x12},     {SDLK_RALT, 0x12},     {SDLK_PAUSE, 0x13},
      {SDLK_CAPSLOCK, 0x14},  {SDLK_ESCAPE, 0x1B}, {SDLK_SPACE, 0x20},    {SDLK_PAGEUP, 0x21},   {SDLK_PAGEDOWN, 0x22},
      {SDLK_END, 0x23},       {SDLK_HOME, 0x24},   {SDLK_LEFT, 0x25},     {SDLK_UP, 0x26},       {SDLK_RIGHT, 0x27},
      {SDLK_DOWN, 0x28},      {SDLK_INSERT, 0x2D}, {SDLK_DELETE, 0x2E},   {SDLK_KP_0, 0x60},     {SDLK_KP_MULTIPLY, 0x6A},
      {SDLK_KP_PLUS, 0x6B},   {SDLK_KP_MINUS, 0x6D}, {SDLK_KP_PERIOD, 0x6E}, {SDLK_KP_DIVIDE, 0x6F}, {SDLK_NUMLOCKCLEAR, 0x90},
      {SDLK_SCROLLLOCK, 0x91}, {SDLK_KP_ENTER, 0x0D}};
  const auto it = kKeys.find(key);
  return it == kKeys.end() ? 0 : it->second;
}

std::vector<SWindowMessage> TranslateSdlEvent(const SDL_Event& e, int32_t screenX, int32_t screenY, int32_t mouseX,
                                              int32_t mouseY) {
  std::vector<SWindowMessage> out;
  switch (e.type) {
    case SDL_QUIT:
      // An interrupt or the session ending: the window is being closed.
      out.push_back(Message(wm::CLOSE));
      break;
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          out.push_back(Message(wm::CLOSE));
          break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          out.push_back(Message(wm::SIZE, wm::SIZE_RESTORED, MakeLParam(e.window.data1, e.window.data2)));
          out.push_back(Message(wm::EXITSIZEMOVE));
          break;
        case SDL_WINDOWEVENT_MINIMIZED:
          out.push_back(Message(wm::SIZE, wm::SIZE_MINIMIZED, 0));
          break;
        case SDL_WINDOWEVENT_MAXIMIZED:
          out.push_back(Message(wm::SIZE, wm::SIZE_MAXIMIZED, 0));
          break;
        case SDL_WINDOWEVENT_RESTORED:
          out.push_back(Message(wm::SIZE, wm::SIZE_RESTORED, 0));
          break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          out.push_back(Message(wm::ACTIVATE, 1));
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          out.push_back(Message(wm::ACTIVATE, 0));
          break;
        case SDL_WINDOWEVENT_ENTER:
          out.push_back(Message(wm::SETCURSOR));
          break;
        default:
          break;
      }
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      const bool down = e.type == SDL_MOUSEBUTTONDOWN;
      uint32_t m = 0;
      if (e.button.button == SDL_BUTTON_LEFT) m = down ? wm::LBUTTONDOWN : wm::LBUTTONUP;
      if (e.button.button == SDL_BUTTON_RIGHT) m = down ? wm::RBUTTONDOWN : wm::RBUTTONUP;
      if (e.button.button == SDL_BUTTON_MIDDLE) m = down ? wm::MBUTTONDOWN : wm::MBUTTONUP;
      if (m) out.push_back(Message(m, 0, MakeLParam(e.button.x, e.button.y)));
      break;
    }
    case SDL_MOUSEWHEEL: {
      int32_t delta = e.wheel.y * int32_t(wm::WHEEL_DELTA);
      if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) delta = -delta;
      out.push_back(Message(wm::MOUSEWHEEL, uint64_t(uint16_t(int16_t(delta))) << 16,
                            MakeLParam(screenX + mouseX, screenY + mouseY)));
      break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      const uint32_t vk = VirtualKeyFromSdl(e.key.keysym.sym);
      const bool up = e.type == SDL_KEYUP;
      const int64_t lParam =
          MakeKeyLParam(CInputKeyboard::ScanCodeOfSDL(e.key.keysym.scancode), e.key.repeat != 0, up);
      if (up && vk == wm::VK_MENU)
        out.push_back(Message(wm::SYSKEYUP, vk, lParam));
      else if (vk)
        out.push_back(Message(up ? wm::KEYUP : wm::KEYDOWN, vk, lParam));
      break;
    }
    case SDL_TEXTINPUT: {
      // A character message carries one UTF-16 unit: a letter beyond the first plane (an emoji) comes as
      // its two surrogates, one message each.
      const char* p = e.text.text;
      while (*p) {
        const uint32_t letter = DecodeUtf8(p);
        if (letter > 0xFFFF && letter <= 0x10FFFF) {
          out.push_back(Message(wm::CHAR, 0xD800 + ((letter - 0x10000) >> 10)));
          out.push_back(Message(wm::CHAR, 0xDC00 + ((letter - 0x10000) & 0x3FF)));
        } else {
          out.push_back(Message(wm::CHAR, letter));
        }
      }
      break;
    }
    case SDL_TEXTEDITING:
      out.push_back(Message(wm::IME_COMPOSITION));
      break;
    case SDL_KEYMAPCHANGED:
      // The keyboard's layout changed: the input language may have changed with it.
      out.push_back(Message(wm::INPUTLANGCHANGE));
      break;
    default:
      break;
  }
  return out;
}

void SetWindowEventSource(IWindowEventSource* source) { g_eventSource = source; }

// ---- CMSWindow ----

CMSWindow::CMSWindow() = default;

CMSWindow::~CMSWindow() { Destroy(); }

const std::string& CMSWindow::ClassNameOf(uint32_t classStyle, int32_t brush) {
  char name[1024];
  std::snprintf(name, sizeof name, "tivor - s%x:b%x:p:%zx", classStyle, unsigned(brush),
                reinterpret_cast<size_t>(&TranslateSdlEvent));
  return *ClassRegistry().insert(name).first;
}

size_t CMSWindow::RegisteredClassCount() { return ClassRegistry().size(); }

int64_t CMSWindow::WindowProcedure(const SWindowMessage& message) {
  if (message.message == wm::SIZE) OnSize(message.wParam, message.lParam);
  if (message.message == wm::ACTIVATE) m_active = message.wParam == 1 || message.wParam == 2;
  return 0;
}

void CMSWindow::OnSize(uint64_t type, int64_t) {
  const bool on = type != wm::SIZE_MINIMIZED;
  m_active = on;
  m_visible = on;
}

bool CMSWindow::Create(const char* title, int32_t brush, uint32_t classStyle, bool, uint32_t, const void*, int32_t) {
  Destroy();
  ClassNameOf(classStyle, brush);
  if (!SDL_WasInit(SDL_INIT_VIDEO)) {
    // Closing the window is the game's own decision, not the video layer's.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  }
  m_window = SDL_CreateWindow(title ? title : "", 0, 0, 1, 1, SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
  if (!m_window) m_window = SDL_CreateWindow(title ? title : "", 0, 0, 1, 1, SDL_WINDOW_HIDDEN);
  return m_window != nullptr;
}

void CMSWindow::Destroy() {
  if (!m_window) return;
  SDL_DestroyWindow(m_window);
  m_window = nullptr;
  m_visible = false;
}

void CMSWindow::SetSize(int32_t width, int32_t height) {
  if (!m_window) return;
  SDL_SetWindowSize(m_window, width < 1 ? 1 : width, height < 1 ? 1 : height);
}

void CMSWindow::Show(bool visible) {
  m_visible = visible;
  if (!m_window) return;
  if (visible) SDL_ShowWindow(m_window);
  else SDL_HideWindow(m_window);
}

bool CMSWindow::IsShownOnScreen() const {
  return m_window && (SDL_GetWindowFlags(m_window) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) == 0;
}

bool CMSWindow::GetClientRect(int32_t* width, int32_t* height) const {
  if (!m_window) return false;
  SDL_GetWindowSize(m_window, width, height);
  return true;
}

bool CMSWindow::GetMousePosition(int32_t* x, int32_t* y) const {
  if (!m_window) return false;
  // The display is asked: the video layer's own figure follows the input events it has taken, and those
  // of some pointer devices come late or not at all, so that it can say for a while where the pointer was.
  if (WindowPointerPosition(m_window, x, y)) return true;
  int gx = 0, gy = 0, wx = 0, wy = 0;
  SDL_GetGlobalMouseState(&gx, &gy);
  SDL_GetWindowPosition(m_window, &wx, &wy);
  *x = gx - wx;
  *y = gy - wy;
  return true;
}

bool CMSWindow::GetTrackedMousePosition(int32_t* x, int32_t* y) {
  if (!m_window) return false;
  // The events already at the window's connection are taken into the video layer's queue first, where
  // their messages wait for the pump: the figure follows the last of them.
  SDL_PumpEvents();
  int figure[2] = {};
  SDL_GetMouseState(&figure[0], &figure[1]);
  // The video layer takes the place where the pointer comes in for no move, keeping the place where it
  // left until it moves on, and holds a pointer that left at the window's edge: as the pointer comes in or
  // leaves, the display is asked once, and its answer stands until the events move the figure.
  const bool inside = SDL_GetMouseFocus() == m_window;
  if (inside != m_pointerInside && WindowPointerPosition(m_window, &m_pointerAnswer[0], &m_pointerAnswer[1])) {
    m_pointerAnswered = true;
    m_pointerFigureAtAnswer[0] = figure[0];
    m_pointerFigureAtAnswer[1] = figure[1];
  }
  m_pointerInside = inside;
  if (m_pointerAnswered && figure[0] == m_pointerFigureAtAnswer[0] && figure[1] == m_pointerFigureAtAnswer[1]) {
    *x = m_pointerAnswer[0];
    *y = m_pointerAnswer[1];
    return true;
  }
  m_pointerAnswered = false;
  *x = figure[0];
  *y = figure[1];
  return true;
}

void CMSWindow::WarpMousePosition(int32_t x, int32_t y) {
  if (!m_window) return;
  SDL_PumpEvents();
  SDL_WarpMouseInWindow(m_window, x, y);
  m_pointerAnswered = false;
}

void CMSWindow::SetCapture() {
  ++m_captureCount;
  m_captureHeld = true;
  if (m_window) SDL_CaptureMouse(SDL_TRUE);
}

void CMSWindow::ReleaseCapture() {
  if (m_captureCount == 1) {
    m_captureHeld = false;
    if (m_window) SDL_CaptureMouse(SDL_FALSE);
  }
  --m_captureCount;
}

// ---- CMSApplication ----

int64_t CMSApplication::WindowProcedure(const SWindowMessage& message) {
  if (message.message == wm::CLOSE) PostQuitMessage(0);
  return CMSWindow::WindowProcedure(message);
}

void CMSApplication::SetInstance(void* instance) { g_instance = instance; }

namespace {

void PostSourceEvents(size_t count) {
  for (size_t i = 0; i < count; ++i) g_queue.push_back(Message(wm::IME_EVENT));
}

// Queues the messages of the events that came; with `waitMs` above 0 it first waits that long at most for
// one to come.
void Collect(SDL_Window* window, int32_t waitMs) {
  if (g_eventSource) PostSourceEvents(g_eventSource->Poll());
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
  SDL_Event event;
  bool got = waitMs > 0 ? SDL_WaitEventTimeout(&event, waitMs) != 0 : SDL_PollEvent(&event) != 0;
  while (got) {
    int wx = 0, wy = 0, mx = 0, my = 0;
    if (window) SDL_GetWindowPosition(window, &wx, &wy);
    SDL_GetMouseState(&mx, &my);
    for (const SWindowMessage& m : TranslateSdlEvent(event, wx, wy, mx, my)) g_queue.push_back(m);
    if (g_eventSource) PostSourceEvents(g_eventSource->OnSdlEvent(event));
    got = SDL_PollEvent(&event) != 0;
  }
}

}  // namespace

bool CMSApplication::IsMessage() {
  if (g_queue.empty()) Collect(m_window, 0);
  return !g_queue.empty() || IsQuitMessagePosted();
}

bool CMSApplication::HasQueuedMessage() const { return !g_queue.empty() || IsQuitMessagePosted(); }

void CMSApplication::WaitForMessage(uint32_t timeoutMs, const std::vector<SSocketWatch>& sockets) {
  // What has come already ends the wait: once the pump has taken it all, the display's connection holds
  // nothing unread, and what comes on it next wakes the wait.
  Collect(m_window, 0);
  if (!g_queue.empty() || IsQuitMessagePosted()) return;
  std::vector<pollfd> watched;
  const int display = SDL_WasInit(SDL_INIT_VIDEO) ? WindowDisplayDescriptor(m_window) : -1;
  if (display >= 0) watched.push_back({display, POLLIN, 0});
  for (const SSocketWatch& watch : sockets)
    if (watch.socket >= 0) watched.push_back({watch.socket, short(POLLIN | (watch.send ? POLLOUT : 0)), 0});
  const uint32_t limit = std::min<uint32_t>(timeoutMs, INT32_MAX);
  if (display >= 0 || !SDL_WasInit(SDL_INIT_VIDEO)) {
    ::poll(watched.data(), nfds_t(watched.size()), int(limit));
  } else {
    // A video driver with no connection to wait on: the sockets are watched in short turns, the window's
    // events looked at between them.
    const uint32_t start = SDL_GetTicks();
    for (;;) {
      const uint32_t spent = SDL_GetTicks() - start;
      if (spent >= limit) break;
      if (::poll(watched.data(), nfds_t(watched.size()), int(std::min<uint32_t>(limit - spent, 10))) > 0)
        break;
      Collect(m_window, 0);
      if (!g_queue.empty() || IsQuitMessagePosted()) return;
    }
  }
  Collect(m_window, 0);
}

bool CMSApplication::MessageProcess() {
  while (g_queue.empty() && !IsQuitMessagePosted()) Collect(m_window, 10);
  if (g_queue.empty()) {
    m_exitCode = GetQuitExitCode();
    ClearQuitMessage();
    return false;
  }
  const SWindowMessage message = g_queue.front();
  g_queue.pop_front();
  Dispatch(message);
  return true;
}

bool CNetworkDevice::Create() {
  Destroy();
  m_started = true;
  return true;
}
