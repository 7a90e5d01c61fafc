#include "UserInterface/client/tests/ShellTestSupport.h"

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include <SDL2/SDL.h>

#include "core/Timer.h"
#include "platform/os/Clock.h"
#include "tests/WaitUntil.h"

extern char** environ;

namespace shelltest {

namespace {
int64_t g_nowMs = 1000;

// The shell's tests never need a real display: SDL's offscreen driver stands in.
struct SOffscreenVideo {
  SOffscreenVideo() { setenv("SDL_VIDEODRIVER", "offscreen", 0); }
} g_offscreen;
}  // namespace

ScopedWorkFolder::ScopedWorkFolder() {
  std::string tmpl = (fs::temp_directory_path() / "qv-shell-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
  m_path = tmpl;
  m_previous = fs::current_path();
  fs::current_path(m_path);
}

ScopedWorkFolder::~ScopedWorkFolder() {
  std::error_code ec;
  fs::current_path(m_previous, ec);
  fs::remove_all(m_path, ec);
}

DrivenClock::DrivenClock() {
  g_nowMs = 1000;
  os::OverrideMonotonicCounter([] { return g_nowMs; }, 1000);
  XJTimer_ResetForTest();
}

DrivenClock::~DrivenClock() {
  os::RestoreSystemClocks();
  XJTimer_ResetForTest();
}

void DrivenClock::Advance(uint32_t ms) { g_nowMs += ms; }
uint32_t DrivenClock::Now() const { return XJTimer_GetMSec(); }

void WriteFile(const fs::path& path, const std::string& bytes) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string StartXvfb(const char* screen, pid_t* pid) {
  *pid = 0;
  if (access("/usr/bin/Xvfb", X_OK) != 0) return "";
  int fds[2];
  if (pipe(fds) != 0) return "";
  const std::string fd = std::to_string(fds[1]);
  const char* argv[] = {"/usr/bin/Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp", "-noreset",
                        nullptr};
  // The server goes with the thread that started it, however its program ends: one that dies on a
  // sanitizer's report, a fuzzer's time limit or a signal leaves no server behind holding its output.
  const pid_t starter = getpid();
  *pid = fork();
  if (*pid == 0) {
    close(fds[0]);
    if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != starter) _exit(127);
    execve(argv[0], const_cast<char**>(argv), environ);
    _exit(127);
  }
  if (*pid < 0) *pid = 0;
  close(fds[1]);
  // The server writes its display number once it listens. It must not reset when its last client
  // leaves: a client that connects again at once (the launcher after the display check) would find
  // no display while it does.
  std::string number;
  char c;
  pollfd watch{fds[0], POLLIN, 0};
  while (*pid > 0 && poll(&watch, 1, qv_test::kHangLimitMs) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
    number += c;
  close(fds[0]);
  if (number.empty()) {
    StopXvfb(*pid);
    *pid = 0;
    return "";
  }
  return ":" + number;
}

void StopXvfb(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

std::string CXvfbVideo::Start(const char* screen) {
  const std::string display = StartXvfb(screen, &m_pid);
  if (display.empty()) return display;
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  const char* driver = getenv("SDL_VIDEODRIVER");
  m_previousDriver = driver ? driver : "";
  setenv("DISPLAY", display.c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  return display;
}

void CXvfbVideo::Stop() {
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  if (m_pid > 0) setenv("SDL_VIDEODRIVER", m_previousDriver.c_str(), 1);
  StopXvfb(m_pid);
  m_pid = 0;
}

void RecordingWindowManager::ProcessFrame() {
  if (clock && processFrameAdvance) clock->Advance(processFrameAdvance);
}

}  // namespace shelltest

// The embedded interpreter stays up until the process ends and keeps much of its memory in arenas the
// leak checker does not scan; what it holds is not a leak of ours. The video layer's D-Bus client
// and the font configuration likewise keep theirs for the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libpython3.11.so\nleak:libdbus-1.so\nleak:libfontconfig.so\n"; }
