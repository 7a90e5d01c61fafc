#include "platform/os/MessageBox.h"

#include <SDL.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <string>

#include "platform/os/EscapedText.h"

namespace os {

namespace {

constexpr size_t kFallbackLength = 4096;
constexpr int kQuitSignals[] = {SIGINT, SIGTERM};

std::atomic<IMessageBoxes*> g_boxes{nullptr};

// The thread waiting for the box shown now, 0 while none is. The video layer shows a box in a process of
// its own where it can, forked by that thread, and waits for it there.
std::atomic<pid_t> g_waitingThread{0};

// Ends every process the thread started: the box's own, which would otherwise stay on the screen with
// nobody left to answer to. Only calls a signal handler may make.
void EndChildrenOfThread(pid_t thread) {
  char path[64] = "/proc/self/task/";
  size_t at = sizeof("/proc/self/task/") - 1;
  char digits[16];
  size_t count = 0;
  for (pid_t n = thread; n > 0 && count < sizeof(digits); n /= 10) digits[count++] = char('0' + n % 10);
  while (count > 0) path[at++] = digits[--count];
  for (const char* c = "/children"; *c; ++c) path[at++] = *c;
  path[at] = '\0';
  const int file = ::open(path, O_RDONLY | O_CLOEXEC);
  if (file < 0) return;
  char text[512];
  const ssize_t size = ::read(file, text, sizeof(text));
  ::close(file);
  pid_t child = 0;
  for (ssize_t i = 0; i <= size; ++i) {
    if (i < size && text[i] >= '0' && text[i] <= '9') {
      child = child * 10 + (text[i] - '0');
    } else if (child > 0) {
      ::kill(child, SIGKILL);
      child = 0;
    }
  }
}

void QuitWhileABoxWaits(int signal) {
  const pid_t thread = g_waitingThread.load();
  if (thread > 0) EndChildrenOfThread(thread);
  // The program ends as the signal would have ended it had nothing caught it.
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  ::sigaction(signal, &plain, nullptr);
  ::raise(signal);
}

// While a box waits, a quit signal ends the program; a signal the program was started ignoring stays
// ignored.
class CQuitEndsTheWait {
 public:
  CQuitEndsTheWait() {
    g_waitingThread = ::gettid();
    struct sigaction quit {};
    quit.sa_handler = QuitWhileABoxWaits;
    sigemptyset(&quit.sa_mask);
    for (size_t i = 0; i < std::size(kQuitSignals); ++i) {
      ::sigaction(kQuitSignals[i], nullptr, &m_before[i]);
      m_caught[i] = (m_before[i].sa_flags & SA_SIGINFO) || m_before[i].sa_handler != SIG_IGN;
      if (m_caught[i]) ::sigaction(kQuitSignals[i], &quit, nullptr);
    }
  }
  ~CQuitEndsTheWait() {
    for (size_t i = 0; i < std::size(kQuitSignals); ++i)
      if (m_caught[i]) ::sigaction(kQuitSignals[i], &m_before[i], nullptr);
    g_waitingThread = 0;
  }
  CQuitEndsTheWait(const CQuitEndsTheWait&) = delete;
  CQuitEndsTheWait& operator=(const CQuitEndsTheWait&) = delete;

 private:
  struct sigaction m_before[std::size(kQuitSignals)]{};
  bool m_caught[std::size(kQuitSignals)] = {};
};

class CDesktopMessageBoxes : public IMessageBoxes {
 public:
  bool Show(EMessageBoxKind kind, const char* caption, const char* text, void* owner) override {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (!(x11 && *x11) && !(wayland && *wayland)) return false;
    // A quit asked for before the box would go unheard until it is answered: the program is ending.
    if (SDL_WasInit(SDL_INIT_EVENTS)) {
      SDL_PumpEvents();
      if (SDL_HasEvent(SDL_QUIT)) return false;
    }
    // One box at a time: a second would stand over the first, and the quit signals are the waiting one's.
    std::lock_guard<std::mutex> one(m_showing);
    CQuitEndsTheWait quit;
    const uint32_t flags =
        kind == EMessageBoxKind::kError ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
    return SDL_ShowSimpleMessageBox(flags, caption, text, static_cast<SDL_Window*>(owner)) == 0;
  }

 private:
  std::mutex m_showing;
};

}  // namespace

IMessageBoxes& DesktopMessageBoxes() {
  static CDesktopMessageBoxes boxes;
  return boxes;
}

IMessageBoxes* SetMessageBoxes(IMessageBoxes* boxes) { return g_boxes.exchange(boxes); }

bool TryShowMessageBox(EMessageBoxKind kind, const char* caption, const char* text, void* owner) {
  IMessageBoxes* boxes = g_boxes.load();
  return boxes && boxes->Show(kind, caption ? caption : "", text ? text : "", owner);
}

bool ShowMessageBox(const char* caption, const char* text, void* owner) {
  if (!caption) caption = "";
  if (!text) text = "";
  if (TryShowMessageBox(EMessageBoxKind::kInformation, caption, text, owner)) return true;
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
