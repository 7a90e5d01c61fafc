// The window's connection to its display, for a wait on its events beside other descriptors, and the
// display's own answer to where its pointer is. Compiled alone: the display's headers define macros that
// other sources' names collide with.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "UserInterface/MSWindow.h"
#include "core/CrashReport.h"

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

namespace {

std::atomic<int> g_displayLostExit{-1};
// The process's connections to X servers, found once the video layer has opened its own (the one the
// graphics library draws through too); the display's name, for the line.
constexpr int kMaxWatched = 4;
int g_watched[kMaxWatched] = {-1, -1, -1, -1};
std::atomic<int> g_watchedCount{0};
char g_displayName[128] = "(unnamed)";

// Whether the socket is connected to an X server: a local one's socket in the X11 folder (named or
// abstract), or a network one's port.
bool IsDisplayConnection(int fd) {
  sockaddr_storage peer{};
  socklen_t length = sizeof(peer);
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return false;
  if (peer.ss_family == AF_UNIX) {
    const auto* local = reinterpret_cast<const sockaddr_un*>(&peer);
    const size_t size =
        length > offsetof(sockaddr_un, sun_path) ? length - offsetof(sockaddr_un, sun_path) : 0;
    const std::string path(local->sun_path, std::min(size, sizeof(local->sun_path)));
    return path.find(".X11-unix/X") != std::string::npos;
  }
  uint16_t port = 0;
  if (peer.ss_family == AF_INET)
    port = ntohs(reinterpret_cast<const sockaddr_in*>(&peer)->sin_port);
  else if (peer.ss_family == AF_INET6)
    port = ntohs(reinterpret_cast<const sockaddr_in6*>(&peer)->sin6_port);
  return port >= 6000 && port < 6064;
}

void FindDisplayConnections() {
  std::error_code ec;
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    const std::string name = entry.path().filename().string();
    char* end = nullptr;
    const long fd = std::strtol(name.c_str(), &end, 10);
    if (*end != 0 || fd < 0 || count == kMaxWatched) continue;
    if (IsDisplayConnection(int(fd))) g_watched[count++] = int(fd);
  }
  g_watchedCount = count;
}

// Async-signal-safe: a line in the error log and the exit, nothing the process holds is touched.
[[noreturn]] void LeaveForTheLostDisplay() {
  char line[256] = "the connection to the display ";
  size_t n = std::strlen(line);
  auto append = [&](const char* text) {
    for (; *text && n + 1 < sizeof(line); ++text) line[n++] = *text;
    line[n] = 0;
  };
  append(g_displayName);
  append(" was lost: the game ends");
  WriteErrorLogLine(line);
  _exit(g_displayLostExit.load());
}

void SetDisplayName(const char* name) {
  if (!name || !*name) return;
  std::strncpy(g_displayName, name, sizeof(g_displayName) - 1);
  g_displayName[sizeof(g_displayName) - 1] = 0;
}

#if defined(SDL_VIDEO_DRIVER_X11)
// Called on whichever thread first finds the connection broken. The display's library would end the
// process itself once this returns, running the exit handlers while the other threads still draw and
// play; the game leaves here instead, with its line written.
int OnDisplayConnectionLost(Display* display) {
  if (display) SetDisplayName(DisplayString(display));
  LeaveForTheLostDisplay();
}
#endif

}  // namespace

void LeaveWhenTheDisplayGoes(int exitCode) {
  g_displayLostExit = exitCode;
  SetDisplayName(std::getenv("DISPLAY"));
  FindDisplayConnections();
#if defined(SDL_VIDEO_DRIVER_X11)
  XSetIOErrorHandler(&OnDisplayConnectionLost);
#endif
}

void LeaveIfTheDisplayIsGone() {
  if (g_displayLostExit.load() < 0) return;
  const int count = g_watchedCount.load();
  for (int i = 0; i < count; ++i) {
    pollfd watched{g_watched[i], POLLIN | POLLRDHUP, 0};
    // The server's end closed: the display's libraries fail on the connection in ways of their own (a
    // reply they do not check is read as there), and the fault that brought us here is one of them.
    if (poll(&watched, 1, 0) == 1 && (watched.revents & (POLLHUP | POLLRDHUP | POLLERR)))
      LeaveForTheLostDisplay();
  }
}
