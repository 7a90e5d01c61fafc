#include "platform/os/MessageBox.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>

namespace os {

bool CanShowMessageBox() {
  const char* ci = std::getenv("CI");
  if (ci && *ci) return false;
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
}

bool ShowMessageBox(const char* caption, const char* text, void* owner) {
  if (!caption) caption = "";
  if (!text) text = "";
  if (CanShowMessageBox() && SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, caption, text,
                                                      static_cast<SDL_Window*>(owner)) == 0)
    return true;
  std::fprintf(stderr, "%s: %s\n", caption, text);
  std::fflush(stderr);
  return false;
}

}  // namespace os
