// The window's connection to its display, for a wait on its events beside other descriptors, and the
// display's own answer to where its pointer is. Compiled alone: the display's headers define macros that
// other sources' names collide with.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#include "UserInterface/MSWindow.h"

int WindowDisplayDescriptor(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window && SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11 &&
      info.info.x11.display)
    return ConnectionNumber(info.info.x11.display);
#else
  (void)window;
#endif
  return -1;
}

bool WindowPointerPosition(SDL_Window* window, int32_t* x, int32_t* y) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 ||
      !info.info.x11.display || !info.info.x11.window)
    return false;
  // One round trip on the window's own connection. Events that come meanwhile wait in the connection's
  // queue, which the message pump empties before it waits on the connection again.
  Window root = 0, child = 0;
  int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
  unsigned int buttons = 0;
  // False when the pointer is on another screen of the display: the window has no position for it then.
  if (!XQueryPointer(info.info.x11.display, info.info.x11.window, &root, &child, &rootX, &rootY, &windowX,
                     &windowY, &buttons))
    return false;
  *x = windowX;
  *y = windowY;
  return true;
#else
  (void)window, (void)x, (void)y;
  return false;
#endif
}
