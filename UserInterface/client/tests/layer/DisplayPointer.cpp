// Compiled alone: the display's headers define macros that other sources' names collide with.
#include "UserInterface/client/tests/layer/DisplayPointer.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace shelltest {

namespace {
Display* AsDisplay(void* display) { return static_cast<Display*>(display); }
}  // namespace

// A null window, or one that is not on X11, leaves the fields at zero, so IsOpen answers false and
// the destructor has nothing to release. SDL reads info.version to know which layout the caller
// expects, so it is filled in before the query.
CDisplayPointer::CDisplayPointer(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  m_window = info.info.x11.window;
  m_windowDisplay = info.info.x11.display;
  m_display = XOpenDisplay(nullptr);
}

CDisplayPointer::~CDisplayPointer() {
  if (!m_display) return;
  if (m_cover) XDestroyWindow(AsDisplay(m_display), m_cover);
  XCloseDisplay(AsDisplay(m_display));
}

void CDisplayPointer::MoveTo(int32_t x, int32_t y) {
  Display* display = AsDisplay(m_display);
  int rootX = 0, rootY = 0;
  Window child = 0;
  // The fake motion takes coordinates of the root window, so the client position is translated
  // first.
  XTranslateCoordinates(display, m_window, DefaultRootWindow(display), x, y, &rootX, &rootY, &child);
  XTestFakeMotionEvent(display, -1, rootX, rootY, CurrentTime);
  XSync(display, False);
}

std::pair<int32_t, int32_t> CDisplayPointer::Position() {
  Window root = 0, child = 0;
  int rootX = 0, rootY = 0, x = -1, y = -1;
  unsigned int buttons = 0;
  XQueryPointer(AsDisplay(m_display), m_window, &root, &child, &rootX, &rootY, &x, &y, &buttons);
  return {x, y};
}

// This is the serial number the next request will get, so the difference between two readings is
// the number of requests sent between them.
uint64_t CDisplayPointer::WindowRequests() const { return XNextRequest(AsDisplay(m_windowDisplay)); }

void CDisplayPointer::Cover(int32_t x, int32_t y, int32_t width, int32_t height) {
  Display* display = AsDisplay(m_display);
  m_cover = XCreateSimpleWindow(display, m_window, x, y, unsigned(width), unsigned(height), 0, 0, 0);
  // X passes a pointer event up to the parent window when no client selected it on the child.
  // Selecting these events here keeps them from the game window.
  XSelectInput(display, m_cover, PointerMotionMask | EnterWindowMask | LeaveWindowMask | ButtonPressMask |
                                     ButtonReleaseMask);
  XMapWindow(display, m_cover);
  XSync(display, False);
}

}  // namespace shelltest
