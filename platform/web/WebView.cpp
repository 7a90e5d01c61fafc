#include "platform/web/WebView.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>
#include <utility>

#include "platform/os/ProgramThread.h"
#include "platform/web/PageChannel.h"

extern char** environ;

namespace web {

namespace {

// The longest message the page's process sends: a state report with an address and a title of at most
// 8 KiB each.
constexpr size_t kMaxReport = 64 * 1024;
// The socket's number in the page's process.
constexpr int kHostSocket = 3;

// The page's process and the game's end of its socket. It is started from a thread of its own, so that
// no frame waits for the process to come up, and it starts the engine's own processes itself: they copy
// its small address space, not the game's.
struct SHost {
  enum class EState { Stopped, Starting, Running };

  std::string program;
  std::function<void()> hook;
  EState state = EState::Stopped;
  pid_t pid = -1;
  int socket = -1;
  int childSocket = -1;  // its end, until it is started
  std::thread starter;
  std::atomic<bool> spawnDone{false};
  int spawnError = 0;
  pid_t spawned = -1;
  bool ready = false;          // its toolkit started
  bool startSaid = false;      // it has said whether its toolkit started: it says so once
  bool toolkitFailed = false;  // its toolkit cannot run here: no page opens in this process
  std::string error;
  std::string output;  // orders not yet sent
  size_t outputAt = 0;
  std::string input;
  uint32_t ordered = 0;       // orders given to the current process
  uint32_t acknowledged = 0;  // of them, carried out
  uint32_t nextPage = 1;
  std::string root;  // the installation's folder as last told
  CWebView* view = nullptr;
  std::function<uint64_t()> clock;

  ~SHost() {
    if (starter.joinable()) starter.join();
    if (socket >= 0) ::close(socket);
    if (childSocket >= 0) ::close(childSocket);
  }
};

SHost& Host() {
  static SHost host;
  return host;
}

uint64_t NowMs() {
  if (Host().clock) return Host().clock();
  return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

// Whether the page's process has carried out the order of this number.
bool Acknowledged(uint32_t order) { return int32_t(Host().acknowledged - order) >= 0; }

// The X11 window of an SDL window, or 0 when it is not one.
Window ParentXWindow(SDL_Window* parent) {
  if (!parent) return 0;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(parent, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
  return info.info.x11.window;
}

Display* ParentXDisplay(SDL_Window* parent) {
  if (!parent) return nullptr;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(parent, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
  return info.info.x11.display;
}

void Queue(CFrameWriter& frame) {
  SHost& host = Host();
  host.output += frame.Bytes();
  ++host.ordered;
}

// Tells the page's process the folder whose files a page may open, when it is not the one it knows: the
// game's current folder, the installation's.
void QueueRoot() {
  std::error_code failed;
  const std::string folder = std::filesystem::current_path(failed).string();
  if (failed || folder == Host().root) return;
  Host().root = folder;
  CFrameWriter frame(EMessage::Root);
  frame.Text(folder);
  Queue(frame);
}

// The process ended or must: its page closes with why, and the next page starts another.
void EndHost(const std::string& why) {
  SHost& host = Host();
  if (host.starter.joinable()) host.starter.join();
  // Started, but not yet taken up by Exchange.
  if (host.pid <= 0 && host.state == SHost::EState::Starting && host.spawnDone && host.spawnError == 0)
    host.pid = host.spawned;
  if (host.socket >= 0) ::close(host.socket);
  if (host.childSocket >= 0) ::close(host.childSocket);
  host.socket = host.childSocket = -1;
  if (host.pid > 0) {
    ::kill(host.pid, SIGKILL);
    while (::waitpid(host.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  host.pid = -1;
  host.state = SHost::EState::Stopped;
  host.ready = false;
  host.startSaid = false;
  host.output.clear();
  host.outputAt = 0;
  host.input.clear();
  host.ordered = host.acknowledged = 0;
  host.root.clear();
  if (CWebView* view = std::exchange(host.view, nullptr)) view->OnFailed(why);
}

// Starts the process (on its thread) unless it runs; its first order starts its toolkit, inside the
// parent's X11 window when there is one.
bool EnsureHost(Window parent) {
  SHost& host = Host();
  if (host.state != SHost::EState::Stopped) return true;
  if (host.toolkitFailed) return false;
  if (host.program.empty()) {
    host.error = "there is no program to show web pages with";
    return false;
  }
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    host.error = std::string("the web page's process cannot be started: ") + std::strerror(errno);
    return false;
  }
  // The process's end becomes its socket kHostSocket; it must not be that number here already, where
  // handing it on would leave it closed on starting.
  if (ends[1] == kHostSocket) {
    const int moved = ::fcntl(ends[1], F_DUPFD_CLOEXEC, kHostSocket + 1);
    ::close(ends[1]);
    ends[1] = moved;
  }
  ::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK);
  host.socket = ends[0];
  host.childSocket = ends[1];
  host.state = SHost::EState::Starting;
  host.spawnDone = false;
  host.spawnError = 0;
  host.spawned = -1;
  CFrameWriter start(EMessage::Start);
  start.Number(uint32_t(parent));
  Queue(start);
  host.starter = StartProgramThread([&host, program = host.program, hook = host.hook, socket = ends[1]] {
    if (hook) hook();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, socket, kHostSocket);
    // Nothing else of the game's goes with it: a server's connection held open there would outlive the
    // game's closing it.
    posix_spawn_file_actions_addclosefrom_np(&actions, kHostSocket + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::string socketText = std::to_string(kHostSocket);
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(kPageHostSwitch), socketText.data(),
                    nullptr};
    pid_t pid = -1;
    host.spawnError = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    host.spawned = pid;
    host.spawnDone.store(true, std::memory_order_release);
  });
  return true;
}

void Dispatch(CFrameReader& report) {
  SHost& host = Host();
  CWebView* view = host.view;
  const EMessage kind = report.Kind();
  switch (kind) {
    case EMessage::Started: {
      const bool ok = report.Number() != 0;
      std::string why = report.Text();
      // Said again, it is not the toolkit's start: a process that says its toolkit cannot run after it
      // ran must not keep every later page of the game from opening.
      if (!report.Complete() || host.startSaid) break;
      host.startSaid = true;
      if (ok) {
        host.ready = true;
      } else {
        host.toolkitFailed = true;
        host.error = why.empty() ? "the web view's toolkit cannot start" : why;
        EndHost(host.error);
      }
      return;
    }
    case EMessage::Shown: {
      const uint32_t page = report.Number();
      const uint32_t window = report.Number();
      const bool embedded = report.Number() != 0;
      if (!report.Complete()) break;
      if (view && host.nextPage - 1 == page) view->OnShown(window, embedded);
      return;
    }
    case EMessage::State: {
      const uint32_t page = report.Number();
      const uint32_t handled = report.Number();
      const bool loading = report.Number() != 0;
      const bool keyboard = report.Number() != 0;
      std::string uri = report.Text();
      std::string title = report.Text();
      if (!report.Complete() || int32_t(handled - host.ordered) > 0) break;
      host.acknowledged = handled;
      if (view && host.nextPage - 1 == page) view->OnState(loading, keyboard, std::move(uri), std::move(title));
      return;
    }
    case EMessage::Progress: {
      const uint32_t page = report.Number();
      if (!report.Complete()) break;
      if (view && host.nextPage - 1 == page) view->OnProgress(NowMs());
      return;
    }
    case EMessage::Failed: {
      const uint32_t page = report.Number();
      const std::string why = report.Text();
      if (!report.Complete()) break;
      if (view && host.nextPage - 1 == page) {
        host.view = nullptr;
        view->OnFailed(why);
      }
      return;
    }
    default:
      break;
  }
  EndHost("the web page's process said what it never says");
}

// Takes up a process that has been started and sends the orders given since; false when there is no
// process running (any more).
bool Send() {
  SHost& host = Host();
  if (host.state == SHost::EState::Starting && host.spawnDone.load(std::memory_order_acquire)) {
    host.starter.join();
    ::close(host.childSocket);
    host.childSocket = -1;
    if (host.spawnError != 0) {
      const std::string why = std::string("the web page's process cannot be started: ") + std::strerror(host.spawnError);
      host.error = why;
      EndHost(why);
      return false;
    }
    host.pid = host.spawned;
    host.state = SHost::EState::Running;
  }
  if (host.state != SHost::EState::Running) return false;
  while (host.outputAt < host.output.size()) {
    const ssize_t n =
        ::send(host.socket, host.output.data() + host.outputAt, host.output.size() - host.outputAt, MSG_NOSIGNAL);
    if (n > 0) {
      host.outputAt += size_t(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    } else {
      EndHost("the web page's process ended");
      return false;
    }
  }
  if (host.outputAt == host.output.size()) {
    host.output.clear();
    host.outputAt = 0;
  }
  return true;
}

// Sends the orders, then takes in a share of what the process said and acts on it.
void Exchange() {
  if (!Send()) return;
  SHost& host = Host();
  // A process that says a lot at once (a page changing its title without end) gets a share of each
  // frame; the rest waits in the socket for the next.
  char buffer[16384];
  bool ended = false;
  for (size_t taken = 0; taken < kMaxReadPerPump;) {
    const ssize_t n = ::recv(host.socket, buffer, std::min(sizeof(buffer), kMaxReadPerPump - taken), 0);
    if (n > 0) {
      host.input.append(buffer, size_t(n));
      taken += size_t(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // What it said before it ended still counts: why its toolkit could not start, for one.
    ended = !(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
    break;
  }
  size_t at = 0;
  while (host.state == SHost::EState::Running) {
    const size_t length = CompleteFrameLength(host.input.data() + at, host.input.size() - at, kMaxReport);
    if (length == 0) break;
    if (length == SIZE_MAX) {
      EndHost("the web page's process said what it never says");
      return;
    }
    CFrameReader report(host.input.data() + at + 4, length - 4);
    at += length;
    Dispatch(report);
  }
  if (host.state != SHost::EState::Running) return;
  host.input.erase(0, at);
  if (ended) EndHost("the web page's process ended");
}

}  // namespace

void SetHostProgram(const std::string& path) { Host().program = path; }

void SetHostStartHook(std::function<void()> hook) { Host().hook = std::move(hook); }

bool IsToolkitReady() { return Host().ready; }

const std::string& LastError() { return Host().error; }

void SetClock(std::function<uint64_t()> nowMs) { Host().clock = std::move(nowMs); }

void PumpEvents() {
  if (Host().state != SHost::EState::Stopped) Exchange();
  if (CWebView* view = Host().view) view->CheckPending(NowMs());
}

void StopHost() {
  SHost& host = Host();
  if (host.state == SHost::EState::Stopped) return;
  if (host.starter.joinable()) host.starter.join();
  if (host.pid <= 0 && host.state == SHost::EState::Starting && host.spawnDone && host.spawnError == 0)
    host.pid = host.spawned;
  // Its socket closed, the process ends by itself; it is waited for a moment, and ended if it does not.
  if (host.socket >= 0) ::close(host.socket);
  host.socket = -1;
  if (host.pid > 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (::waitpid(host.pid, nullptr, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  EndHost("the web page's process was stopped");
}

CWebView::~CWebView() { Destroy(); }

void CWebView::Forget() {
  SHost& host = Host();
  if (host.view == this) host.view = nullptr;
  m_page = 0;
  m_shown = false;
  m_parent = nullptr;
  m_embedded = false;
  m_window = 0;
  m_loading = m_keyboard = false;
  m_uri.clear();
  m_title.clear();
  m_loadOrder = 0;
  m_loadNamesUri = false;
  m_loadUri.clear();
  m_progressAt = 0;
  m_loadSteps = 0;
  m_openOrder = 0;
  m_showOrdered = false;
}

bool CWebView::Create(SDL_Window* parent, const SRect& rect) {
  Destroy();
  m_failed = false;
  m_failure.clear();
  SHost& host = Host();
  if (host.toolkitFailed) return false;
  if (rect.width <= 0 || rect.height <= 0) {
    host.error = "the web view's rectangle is empty";
    return false;
  }
  const Window parentWindow = ParentXWindow(parent);
  if (!EnsureHost(parentWindow)) return false;
  if (host.view && host.view != this) host.view->Destroy();
  QueueRoot();
  m_page = host.nextPage++;
  m_parent = parent;
  m_rect = rect;
  m_viewWidth = rect.width;
  m_viewHeight = rect.height;
  int parentX = 0, parentY = 0;
  if (parent) SDL_GetWindowPosition(parent, &parentX, &parentY);
  CFrameWriter open(EMessage::Open);
  open.Number(m_page).Number(uint32_t(parentWindow)).Signed(rect.x).Signed(rect.y).Signed(rect.width);
  open.Signed(rect.height).Signed(parentX).Signed(parentY).Signed(m_viewWidth).Signed(m_viewHeight);
  Queue(open);
  m_openOrder = host.ordered;
  m_progressAt = NowMs();
  m_loadSteps = 0;
  m_showOrdered = false;
  m_notice.clear();
  host.view = this;
  Send();
  return true;
}

void CWebView::Destroy() {
  if (!m_page) return;
  SHost& host = Host();
  if (host.view == this && host.state != SHost::EState::Stopped) {
    CFrameWriter close(EMessage::Close);
    close.Number(m_page);
    Queue(close);
    Send();
  }
  Forget();
}

bool CWebView::TakeFailure(std::string* why, bool* wasShown) {
  if (!m_failed) return false;
  m_failed = false;
  if (why) *why = std::move(m_failure);
  if (wasShown) *wasShown = m_failedShown;
  m_failure.clear();
  return true;
}

bool CWebView::TakeNotice(std::string* what) {
  if (m_notice.empty()) return false;
  if (what) *what = std::move(m_notice);
  m_notice.clear();
  return true;
}

void CWebView::CheckPending(uint64_t nowMs) {
  if (!IsPending()) return;
  SHost& host = Host();
  // The clock may be one that goes back; a page is never waited for longer for it.
  const uint64_t waited = nowMs > m_progressAt ? nowMs - m_progressAt : 0;
  // Shown as it is only once its engine has begun on it: what the engine has not started has nothing to
  // show, and the engine's start takes as long as the machine makes it.
  if (waited >= kShowWaitMs && m_loadSteps > 0 && !m_showOrdered && host.state == SHost::EState::Running &&
      Acknowledged(m_openOrder)) {
    CFrameWriter show(EMessage::Show);
    show.Number(m_page);
    Queue(show);
    m_showOrdered = true;
    m_notice = "the web page had not drawn what it loads " + std::to_string(kShowWaitMs / 1000) +
               " s after its last step: shown as it is";
    Send();
    return;
  }
  // Its process or its engine takes no step on the page, or does not show it: it is of no use to this page
  // or the next.
  if (waited >= kShowWaitMs + kAnswerWaitMs)
    EndHost("the web page's process did not answer in " +
            std::to_string((kShowWaitMs + kAnswerWaitMs) / 1000) + " s");
}

void CWebView::OnProgress(uint64_t nowMs) {
  if (!IsPending()) return;
  // Each step starts the wait anew.
  m_progressAt = nowMs;
  if (m_loadSteps < UINT32_MAX) ++m_loadSteps;
}

void CWebView::OnShown(unsigned long window, bool embedded) {
  m_shown = true;
  m_window = window;
  m_embedded = embedded;
}

void CWebView::OnState(bool loading, bool keyboard, std::string uri, std::string title) {
  m_loading = loading;
  m_keyboard = keyboard;
  m_uri = std::move(uri);
  m_title = std::move(title);
}

void CWebView::OnFailed(const std::string& why) {
  if (!m_page) return;
  m_failed = true;
  m_failedShown = m_shown;
  m_failure = why;
  Host().error = why;
  Forget();
}

void CWebView::LoadUri(const std::string& uri) {
  if (!m_page) return;
  QueueRoot();
  CFrameWriter load(EMessage::LoadUri);
  load.Number(m_page).Text(uri);
  Queue(load);
  m_loadOrder = Host().ordered;
  m_loadNamesUri = true;
  m_loadUri = uri;
  Send();
}

void CWebView::LoadHtml(const std::string& html, const std::string& baseUri) {
  if (!m_page) return;
  QueueRoot();
  CFrameWriter load(EMessage::LoadHtml);
  load.Number(m_page).Text(html).Text(baseUri);
  Queue(load);
  m_loadOrder = Host().ordered;
  m_loadNamesUri = true;
  m_loadUri = baseUri;
  Send();
}

namespace {

void QueueCommand(uint32_t page, ECommand command) {
  CFrameWriter frame(EMessage::Command);
  frame.Number(page).Number(uint32_t(command));
  Queue(frame);
  Send();
}

}  // namespace

void CWebView::GoBack() {
  if (!m_page) return;
  QueueCommand(m_page, ECommand::Back);
  m_loadOrder = Host().ordered;
  m_loadNamesUri = false;
}

void CWebView::GoForward() {
  if (!m_page) return;
  QueueCommand(m_page, ECommand::Forward);
  m_loadOrder = Host().ordered;
  m_loadNamesUri = false;
}

void CWebView::Reload() {
  if (!m_page) return;
  QueueCommand(m_page, ECommand::Reload);
  m_loadOrder = Host().ordered;
  m_loadNamesUri = false;
}

void CWebView::StopLoading() {
  if (!m_page) return;
  QueueCommand(m_page, ECommand::Stop);
}

void CWebView::Move(const SRect& rect) {
  if (!m_page) return;
  m_rect = rect;
  int parentX = 0, parentY = 0;
  if (m_parent) SDL_GetWindowPosition(m_parent, &parentX, &parentY);
  CFrameWriter move(EMessage::Move);
  move.Number(m_page).Signed(rect.x).Signed(rect.y).Signed(rect.width).Signed(rect.height);
  move.Signed(parentX).Signed(parentY);
  Queue(move);
  Send();
}

void CWebView::ResizeView(int32_t width, int32_t height) {
  if (!m_page) return;
  m_viewWidth = width > 0 ? width : 1;
  m_viewHeight = height > 0 ? height : 1;
  CFrameWriter resize(EMessage::ResizeView);
  resize.Number(m_page).Signed(m_viewWidth).Signed(m_viewHeight);
  Queue(resize);
  Send();
}

void CWebView::GetViewSize(int32_t* width, int32_t* height) const {
  *width = m_page ? m_viewWidth : 0;
  *height = m_page ? m_viewHeight : 0;
}

void CWebView::ReleaseKeys() {
  if (!m_page) return;
  CFrameWriter keys(EMessage::Keys);
  keys.Number(m_page).Number(0);
  Queue(keys);
  Send();
}

bool CWebView::HasKeyboard() const {
  if (!IsCreated()) return false;
  if (!m_embedded) return m_keyboard;
  // Inside the game's window the display knows: the page's window has the focus.
  Display* display = ParentXDisplay(m_parent);
  if (!display) return false;
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  return focus != 0 && focus == m_window;
}

std::string CWebView::GetUri() const {
  if (m_page && m_loadNamesUri && int32_t(Host().acknowledged - m_loadOrder) < 0) return m_loadUri;
  return m_uri;
}

bool CWebView::IsLoading() const {
  if (!m_page) return false;
  return m_loading || int32_t(Host().acknowledged - m_loadOrder) < 0;
}

}  // namespace web
