// The window's connection to its display, for a wait on its events beside other descriptors. Compiled
// alone: the display's headers define macros that other sources' names collide with.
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
