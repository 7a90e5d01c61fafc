#include "platform/os/MessageBox.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/os/EscapedText.h"

namespace os {

namespace {

constexpr size_t kFallbackLength = 4096;

}  // namespace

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
  // The text may carry what a server or a file said: on one line of bounded length, its control
  // characters escaped, it can neither pass for other lines on the terminal nor drive it.
  std::string line;
  AppendEscaped(line, caption, kFallbackLength, false);
  line += ": ";
  AppendEscaped(line, text, kFallbackLength, false);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  return false;
}

}  // namespace os
