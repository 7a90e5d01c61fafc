// The web page window on an X server of its own (Xvfb): a page served on loopback shows inside the game
// window at the rectangle asked for, the wheel over it goes to the page and not to the game, the keyboard
// stays with the game until the page is clicked, and once it is closed the wheel and the keyboard are the
// game's again.
#include <gtest/gtest.h>

#include "UserInterface/client/PythonApplication.h"
#include "UserInterface/client/PythonApplicationModule.h"
#include "UserInterface/client/WebBrowser.h"
#include "UserInterface/client/tests/ShellTestSupport.h"
#include "core/CodePage.h"
#include "core/ErrorLog.h"
#include "platform/web/PageChannel.h"
#include "platform/web/WebView.h"
#include "tests/TestPaths.h"
#include "tests/WaitUntil.h"
#include "tests/python_harness/PythonHarness.h"
// After the test framework and our headers, whose names the X headers' macros would change.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// A page taller than its view, green, whose title tells what happened to it.
const char kPage[] =
    "<!doctype html><html><head><title>loaded</title><style>html,body{margin:0;background:#00ff00}"
    "</style></head><body><div style='height:4000px'></div><script>"
    "window.addEventListener('scroll', function() { document.title = 'scrolled ' + window.scrollY; });"
    "window.addEventListener('keydown', function(e) { document.title = 'key ' + e.key; });"
    "</script></body></html>";

// A page that offers a file to save three ways (a link with a download attribute, a navigation to an
// attachment, a script's download) and opens a window; its title tells whether the window came.
const char kOfferPage[] =
    "<!doctype html><html><head><title>offering</title></head><body><a id='save' href='/download' "
    "download='planted.sh'>save</a><script>"
    "var opened = window.open('/page', '_blank');"
    "document.getElementById('save').click();"
    "document.title = opened ? 'offered window' : 'offered nowindow';"
    "setTimeout(function() { location.href = '/download'; }, 50);"
    "</script></body></html>";

// Pages that ask for the engine's dialogs; each title counts how often the page went on past its ask.
// Printing, asked every 50 ms: the engine's print dialog would run before anything else went on.
const char kPrintPage[] =
    "<!doctype html><html><head><title>printed 0</title></head><body><script>var n = 0;"
    "setInterval(function() { window.print(); document.title = 'printed ' + (++n); }, 50);"
    "</script></body></html>";
// A file chooser over the whole page, opened by a click: a window of its own.
const char kChooserPage[] =
    "<!doctype html><html><head><title>waiting</title><style>html,body{margin:0}"
    "input{position:absolute;left:0;top:0;width:100%;height:100%;margin:0}</style></head><body>"
    "<input type='file' id='file'><script>"
    "document.getElementById('file').addEventListener('cancel', function() { document.title = 'cancelled'; });"
    "</script></body></html>";

// A page whose script never ends: it is parsed up to there and never draws a frame.
const char kBusyPage[] =
    "<!doctype html><html><head><title>busy</title></head><body><script>for (;;) {}</script></body></html>";
// What the server sends with its refusal of a page that asks for a password.
const char kRefusedPage[] =
    "<!doctype html><html><head><title>refused</title><style>html,body{margin:0;background:#ff0000}"
    "</style></head><body></body></html>";

// Serves kOfferPage at /offer, a shell script as an attachment at /download, kPrintPage at /print,
// kChooserPage at /choose, kBusyPage at /busy, a refusal (401) that asks for a password with kRefusedPage
// at /auth and kPage for every other request on 127.0.0.1 (an ephemeral port) until destroyed. The
// answer to /held waits while the test holds it.
class CPageServer {
 public:
  CPageServer() {
    m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(m_socket, 8) != 0 || ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { Serve(); });
  }
  ~CPageServer() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_socket >= 0) ::close(m_socket);
  }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
  }
  int Requests() const { return m_requests; }
  int Downloads() const { return m_downloads; }
  void Hold(bool hold) { m_hold = hold; }
  bool Holding() const { return m_holding; }

 private:
  void Serve() {
    while (!m_stop) {
      pollfd watch{m_socket, POLLIN, 0};
      if (::poll(&watch, 1, 50) <= 0) continue;
      const int client = ::accept(m_socket, nullptr, nullptr);
      if (client < 0) continue;
      std::string request;
      char buffer[2048];
      pollfd in{client, POLLIN, 0};
      while (request.find("\r\n\r\n") == std::string::npos && ::poll(&in, 1, 2000) > 0) {
        const ssize_t got = ::recv(client, buffer, sizeof(buffer), 0);
        if (got <= 0) break;
        request.append(buffer, size_t(got));
      }
      ++m_requests;
      const bool download = request.rfind("GET /download ", 0) == 0;
      const auto is = [&](const char* path) { return request.rfind(std::string("GET ") + path + " ", 0) == 0; };
      if (is("/held")) {
        m_holding = true;
        while (m_hold && !m_stop) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        m_holding = false;
      }
      const bool auth = is("/auth");
      const std::string body = download        ? "#!/bin/sh\necho planted\n"
                               : is("/offer")  ? kOfferPage
                               : is("/print")  ? kPrintPage
                               : is("/choose") ? kChooserPage
                               : is("/busy")   ? kBusyPage
                               : auth          ? kRefusedPage
                                               : kPage;
      const std::string type = download ? "text/x-sh\r\nContent-Disposition: attachment; filename=planted.sh"
                               : auth   ? "text/html; charset=utf-8\r\nWWW-Authenticate: Basic realm=\"game\""
                                        : "text/html; charset=utf-8";
      const std::string reply =
          std::string(auth ? "HTTP/1.1 401 Unauthorized" : "HTTP/1.1 200 OK") + "\r\nContent-Type: " + type +
          "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
      ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
      ::close(client);
      if (download) ++m_downloads;
    }
  }

  int m_socket = -1;
  uint16_t m_port = 0;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_requests{0};
  std::atomic<int> m_downloads{0};
  std::atomic<bool> m_hold{false}, m_holding{false};
  std::thread m_thread;
};

constexpr uint32_t kGameColour = 0x2040A0;  // what the game window shows outside the page

// The window manager's part of each update step of the frame loop: what a test looks at once a frame.
class CFrameWatcher : public shelltest::RecordingWindowManager {
 public:
  std::function<void()> onFrame;
  void ProcessFrame() override {
    shelltest::RecordingWindowManager::ProcessFrame();
    if (onFrame) onFrame();
  }
};

class WebPageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string name = shelltest::StartXvfb("640x480x24", &xvfb);
    if (name.empty()) {
      skipReason = "no X display could be made (Xvfb is missing or did not start)";
      return;
    }
    setenv("DISPLAY", name.c_str(), 1);
    // Whatever a page would save lands here, where the test looks for it.
    char home[] = "/tmp/qv-web-home-XXXXXX";
    if (::mkdtemp(home)) {
      homeFolder = home;
      setenv("HOME", home, 1);
      setenv("XDG_DOWNLOAD_DIR", (homeFolder + "/Downloads").c_str(), 1);
      setenv("XDG_CONFIG_HOME", (homeFolder + "/.config").c_str(), 1);
    }
    setenv("SDL_VIDEODRIVER", "x11", 1);
    // A server without GPU buffers: the page draws in software.
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);
    setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
      skipReason = std::string("no SDL video on the X display: ") + SDL_GetError();
      return;
    }
    window = SDL_CreateWindow("game", 0, 0, 480, 360, SDL_WINDOW_SHOWN);
    display = XOpenDisplay(nullptr);
    if (!window || !display) {
      skipReason = "no game window could be made";
      return;
    }
    // The waits for a page are measured on the test's clock, which moves only when a test moves it.
    web::SetClock([] { return clockMs; });
    // The page's process is the game's executable. A first page tells whether its toolkit runs here.
    web::SetHostProgram(QV_CLIENT_EXECUTABLE);
    RegisterWebBrowserClass();
    // The window takes its surface first: SDL makes the window again for it, under another X11 window.
    PaintGame();
    if (!CreateWebBrowserWindow(window, "about:blank", 0, 0, 10, 10) ||
        !PumpUntil([] { return web::IsToolkitReady() || !IsWebBrowserWindowOpen(); }, qv_test::kHangLimitMs) ||
        !web::IsToolkitReady()) {
      skipReason = "the web view's toolkit does not run here: " + GetWebBrowserError();
      return;
    }
    DestroyWebBrowserWindow();
    server = new CPageServer();
  }

  static bool IsLoaded(const char* library) {
    void* loaded = dlopen(library, RTLD_NOW | RTLD_NOLOAD);
    if (loaded) dlclose(loaded);
    return loaded != nullptr;
  }

  static void TearDownTestSuite() {
    UnregisterWebBrowserClass();
    web::SetClock(nullptr);
    delete server;
    server = nullptr;
    if (display) XCloseDisplay(display);
    display = nullptr;
    if (window) SDL_DestroyWindow(window);
    window = nullptr;
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_Quit();
    shelltest::StopXvfb(xvfb);
    std::error_code ignored;
    if (!homeFolder.empty()) std::filesystem::remove_all(homeFolder, ignored);
  }

  void SetUp() override {
    if (!skipReason.empty()) GTEST_SKIP() << skipReason;
    ASSERT_TRUE(RegisterWebBrowserClass());
    SetActiveCodePage(65001);
    PaintGame();
  }

  void TearDown() override {
    DestroyWebBrowserWindow();
    PumpFor(50);
  }

  static void PaintGame() {
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (!surface) return;
    SDL_FillRect(surface, nullptr,
                 SDL_MapRGB(surface->format, kGameColour >> 16, (kGameColour >> 8) & 0xFF, kGameColour & 0xFF));
    SDL_UpdateWindowSurface(window);
  }

  // Runs the toolkit and the window's events until done() holds or timeoutMs have gone; every SDL event
  // seen goes to onEvent. A wait for something the test expects gives the hang limit.
  static bool PumpUntil(const std::function<bool()>& done, int timeoutMs,
                        const std::function<void(const SDL_Event&)>& onEvent = nullptr) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      ProcessWebBrowserEvents();
      // The game draws every frame; here its window shows one colour.
      PaintGame();
      SDL_Event event;
      while (SDL_PollEvent(&event))
        if (onEvent) onEvent(event);
      if (done()) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  static void PumpFor(int ms) { PumpUntil([] { return false; }, ms); }

  static bool TitleIs(const std::string& prefix) {
    web::CWebView* view = GetWebBrowserWindow();
    return view && view->GetTitle().rfind(prefix, 0) == 0;
  }

  // The screen's colour at a point of the game window's client area.
  static uint32_t ScreenColour(int x, int y) {
    int wx = 0, wy = 0;
    SDL_GetWindowPosition(window, &wx, &wy);
    XImage* image = XGetImage(display, DefaultRootWindow(display), wx + x, wy + y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0xFFFFFFFF;
    const uint32_t pixel = uint32_t(XGetPixel(image, 0, 0)) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
  }

  static bool ScreenIs(int x, int y, uint32_t colour) {
    return PumpUntil([&] { return ScreenColour(x, y) == colour; }, qv_test::kHangLimitMs);
  }

  static void Wheel(int x, int y, unsigned button) {
    int wx = 0, wy = 0;
    SDL_GetWindowPosition(window, &wx, &wy);
    XTestFakeMotionEvent(display, -1, wx + x, wy + y, 0);
    XTestFakeButtonEvent(display, button, True, 0);
    XTestFakeButtonEvent(display, button, False, 0);
    XFlush(display);
  }

  static void Click(int x, int y) {
    int wx = 0, wy = 0;
    SDL_GetWindowPosition(window, &wx, &wy);
    XTestFakeMotionEvent(display, -1, wx + x, wy + y, 0);
    XTestFakeButtonEvent(display, 1, True, 0);
    XTestFakeButtonEvent(display, 1, False, 0);
    XFlush(display);
  }

  // Presses and lets go the key of a key symbol, wherever the pointer is.
  static void TypeKey(KeySym symbol) {
    const KeyCode code = XKeysymToKeycode(display, symbol);
    XTestFakeKeyEvent(display, code, True, 0);
    XTestFakeKeyEvent(display, code, False, 0);
    XFlush(display);
  }

  static void MovePointer(int x, int y) {
    int wx = 0, wy = 0;
    SDL_GetWindowPosition(window, &wx, &wy);
    XTestFakeMotionEvent(display, -1, wx + x, wy + y, 0);
    XFlush(display);
  }

  // Runs the game's frame loop until done() holds, looked at once a frame; false when the hang limit
  // came first.
  static bool LoopUntil(CPythonApplication& app, CFrameWatcher& ui, const std::function<bool()>& done) {
    bool timedOut = false;
    const auto deadline = std::chrono::steady_clock::now() + qv_test::kHangLimit;
    ui.onFrame = [&] {
      if (std::chrono::steady_clock::now() > deadline) {
        timedOut = true;
        PostQuitMessage(1);
      } else if (done()) {
        PostQuitMessage(0);
      }
    };
    app.Loop();
    ui.onFrame = nullptr;
    return !timedOut;
  }

  // The page's process: this process's child started with the page's switch (0 while there is none).
  static pid_t PageProcess() {
    pid_t found = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const pid_t pid = pid_t(std::atoi(entry.path().filename().c_str()));
      if (pid <= 0) continue;
      std::ifstream stat(entry.path() / "stat"), command(entry.path() / "cmdline");
      std::string line((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
      const std::string arguments((std::istreambuf_iterator<char>(command)), std::istreambuf_iterator<char>());
      const size_t close = line.rfind(')');
      int parent = 0;
      char state = 0;
      if (close != std::string::npos && std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) == 2 &&
          parent == getpid() && arguments.find("--web-page-host") != std::string::npos)
        found = pid;
    }
    return found;
  }

  // The root window's children in view; with `overWindows`, also the menus and tips that show over a
  // window for a while. Windows of other processes may go while they are asked about: such a window's
  // error is no failure, and it is not in view.
  static std::set<Window> ShownScreenWindows(bool overWindows) {
    std::set<Window> shown;
    const XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes attributes;
      if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state != IsUnmapped &&
          (overWindows || !attributes.override_redirect))
        shown.insert(children[i]);
    }
    if (children) XFree(children);
    XSync(display, False);
    XSetErrorHandler(previous);
    return shown;
  }

  // The windows of their own in view on the screen (a dialog is one).
  static unsigned ScreenWindows() { return unsigned(ShownScreenWindows(false).size()); }

  // The page's window once it is mapped inside the game's (0 until then).
  static Window MappedChildOfGame() {
    Window root = 0, parent = 0, *children = nullptr, found = 0;
    unsigned count = 0;
    XQueryTree(display, GameXWindow(), &root, &parent, &children, &count);
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes attributes;
      if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable)
        found = children[i];
    }
    if (children) XFree(children);
    return found;
  }

  // Whether the display has the pointer over the page's window: what it sends where the pointer is (a
  // wheel, a press) then goes to the page rather than to the game under it.
  static bool PointerOverPage() {
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned mask = 0;
    const Window page = MappedChildOfGame();
    return page && XQueryPointer(display, GameXWindow(), &root, &child, &rootX, &rootY, &x, &y, &mask) &&
           child == page;
  }

  static Window GameXWindow() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    return SDL_GetWindowWMInfo(window, &info) ? info.info.x11.window : 0;
  }

  static Window FocusedWindow() {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    return focus;
  }

  // Opens the served page at the rectangle and waits until it has loaded and is in view.
  void OpenPage(int left, int top, int right, int bottom) {
    ASSERT_TRUE(CreateWebBrowserWindow(window, server->Url("/page").c_str(), left, top, right, bottom))
        << GetWebBrowserError();
    ASSERT_TRUE(PumpUntil(
        [] {
          web::CWebView* view = GetWebBrowserWindow();
          return view && view->IsCreated() && TitleIs("loaded") && !view->IsLoading();
        },
        qv_test::kHangLimitMs))
        << "the page did not load";
  }

  static inline uint64_t clockMs = 1000000;
  static inline pid_t xvfb = 0;
  static inline std::string skipReason;
  static inline SDL_Window* window = nullptr;
  static inline Display* display = nullptr;
  static inline CPageServer* server = nullptr;
  static inline std::string homeFolder;
};

// The page's toolkit and engine, a hundred shared libraries, start and run in a process of their own:
// nothing of theirs ever runs on the game's thread.
TEST_F(WebPageTest, TheToolkitAndTheEngineNeverComeIntoTheGamesProcess) {
  OpenPage(40, 30, 240, 190);
  EXPECT_TRUE(web::IsToolkitReady());
  EXPECT_FALSE(IsLoaded("libwebkit2gtk-4.1.so.0"));
  EXPECT_FALSE(IsLoaded("libgtk-3.so.0"));
}

TEST_F(WebPageTest, PageShowsAtItsRectangleAndMovesWithoutResizingItsView) {
  OpenPage(40, 30, 240, 190);
  EXPECT_NE(MappedChildOfGame(), 0u) << "inside the game window";
  EXPECT_GE(server->Requests(), 1);
  EXPECT_FALSE(CreateWebBrowserWindow(window, server->Url("/other").c_str(), 0, 0, 10, 10))
      << "a second page while one is open";

  const uint32_t green = 0x00FF00;
  for (auto [x, y] : {std::pair{41, 31}, {140, 110}, {238, 188}}) EXPECT_TRUE(ScreenIs(x, y, green)) << x << "," << y;
  for (auto [x, y] : {std::pair{38, 28}, {242, 110}, {140, 192}, {400, 300}})
    EXPECT_EQ(ScreenColour(x, y), kGameColour) << x << "," << y;

  MoveWebBrowserWindow(300, 200, 360, 240);
  EXPECT_TRUE(ScreenIs(330, 220, green));
  EXPECT_TRUE(ScreenIs(140, 110, kGameColour)) << "the old place shows the game again";
  EXPECT_TRUE(ScreenIs(362, 220, kGameColour)) << "the window is as small as asked";
  int32_t width = 0, height = 0;
  GetWebBrowserWindow()->GetViewSize(&width, &height);
  EXPECT_EQ(width, 200);
  EXPECT_EQ(height, 160) << "the view inside keeps its size";
  ResizeBrowserControl(GetWebBrowserWindow(), 60, 40);
  GetWebBrowserWindow()->GetViewSize(&width, &height);
  EXPECT_EQ(width * 1000 + height, 60040);
}

// The page comes into view once it has drawn what it loads. Until then its window is in the game's, for
// the engine to draw into, but shows nothing: the game stays in view there, never a blank rectangle, for
// however long the engine takes to start its processes and load (seconds, when the page is shown again
// after a lost connection).
TEST_F(WebPageTest, APageComesIntoViewOnlyWithWhatItLoaded) {
  server->Hold(true);
  ASSERT_TRUE(CreateWebBrowserWindow(window, server->Url("/held").c_str(), 40, 30, 240, 190)) << GetWebBrowserError();
  Window page = 0;
  ASSERT_TRUE(PumpUntil(
      [&] {
        page = MappedChildOfGame();
        return page && server->Holding();
      },
      qv_test::kHangLimitMs));
  EXPECT_FALSE(GetWebBrowserWindow()->IsCreated());
  int rectangles = -1, ordering = 0;
  XRectangle* shape = XShapeGetRectangles(display, page, ShapeBounding, &rectangles, &ordering);
  if (shape) XFree(shape);
  EXPECT_EQ(rectangles, 0) << "the page's window shows nothing while it loads";
  EXPECT_EQ(ScreenColour(140, 110), kGameColour);

  server->Hold(false);
  const uint32_t green = 0x00FF00;
  std::set<uint32_t> seen;
  EXPECT_TRUE(PumpUntil(
      [&] {
        const uint32_t colour = ScreenColour(140, 110);
        seen.insert(colour);
        return colour == green;
      },
      qv_test::kHangLimitMs));
  // The page's process shows the window before it tells the game, which hears it at a later frame.
  EXPECT_TRUE(PumpUntil([] { return GetWebBrowserWindow()->IsCreated(); }, qv_test::kHangLimitMs));
  seen.erase(kGameColour);
  seen.erase(green);
  EXPECT_TRUE(seen.empty()) << "shown between the game and the page: " << std::hex << *seen.begin();
}

// A page that does not come into view by itself is not left open and out of view for ever: a page that
// asks for a password gets none and shows its server's refusal; one whose load never ends, or whose
// script never lets it draw, is shown as it is once its engine has gone the wait without a step, with a
// word in the log.
TEST_F(WebPageTest, APageThatDoesNotComeIntoViewIsShownAfterAWait) {
  const std::string log = homeFolder + "/syserr.txt";
  SendErrorLogToForTest(log.c_str());
  struct SCase {
    const char* name;
    const char* path;
    bool waited;        // shown only once the wait has gone by
    uint32_t steps;     // the steps its engine takes before it stalls (started, committed)
    const char* title;  // the page's, once shown (null: its engine is too busy to tell)
  };
  const SCase cases[] = {
      {"asks for a password", "/auth", false, 0, "refused"},
      {"its server never answers", "/held", true, 1, ""},
      {"its script never lets it draw", "/busy", true, 2, nullptr},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    server->Hold(c.waited);
    ASSERT_TRUE(CreateWebBrowserWindow(window, server->Url(c.path).c_str(), 40, 30, 240, 190))
        << GetWebBrowserError();
    web::CWebView* view = GetWebBrowserWindow();
    if (c.waited) {
      // Loading, out of view, for as long as the clock stands still.
      ASSERT_TRUE(PumpUntil([&] { return server->Requests() > 0 && MappedChildOfGame() != 0; },
                            qv_test::kHangLimitMs));
      if (c.path == std::string("/held")) {
        ASSERT_TRUE(PumpUntil([] { return server->Holding(); }, qv_test::kHangLimitMs));
      }
      ASSERT_TRUE(PumpUntil([&] { return view->GetLoadSteps() >= c.steps; }, qv_test::kHangLimitMs));
      PumpFor(300);
      EXPECT_TRUE(view->IsPending());
      EXPECT_EQ(view->GetLoadSteps(), c.steps) << "the engine stalled after these steps";
      clockMs += web::kShowWaitMs;
    }
    EXPECT_TRUE(PumpUntil([&] { return view->IsCreated(); }, qv_test::kHangLimitMs))
        << "the page came into view";
    if (c.title) {
      EXPECT_TRUE(PumpUntil([&] { return view->GetTitle() == c.title; }, qv_test::kHangLimitMs))
          << view->GetTitle();
    }
    if (!c.waited) {
      EXPECT_TRUE(ScreenIs(140, 110, 0xFF0000)) << "the refusal is on the screen";
    }
    EXPECT_EQ(shelltest::ReadFile(log).find("shown as it is") != std::string::npos, c.waited)
        << shelltest::ReadFile(log);
    server->Hold(false);
    DestroyWebBrowserWindow();
    PumpFor(50);
    SendErrorLogToForTest(log.c_str());
  }
  StopLoggingForTest();
}

// A page's process that does not even make the page, or makes it but whose engine never starts on it (it
// hangs; here stand-ins that say nothing, or only that the page is made), is given more time: with nothing
// loaded there is nothing to show as it is. Then it is ended: the page closes with why, and the next page
// starts another process.
TEST_F(WebPageTest, APageWhoseProcessDoesNotAnswerClosesAndTheNextStartsAnother) {
  const std::string log = homeFolder + "/syserr.txt";
  // Its toolkit started, and every order up to the page's making and its load carried out.
  web::CFrameWriter started(web::EMessage::Started);
  started.Number(1).Text("");
  web::CFrameWriter made(web::EMessage::State);
  made.Number(0).Number(3).Number(1).Number(0).Text("").Text("");
  const struct {
    const char* name;
    std::string says;
  } cases[] = {
      {"says nothing", ""},
      {"makes the page, its engine never starts", started.Bytes() + made.Bytes()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SendErrorLogToForTest(log.c_str());
    const std::string stand = homeFolder + "/silent-stand-in", says = homeFolder + "/silent-says";
    std::ofstream(says, std::ios::binary) << c.says;
    std::ofstream(stand) << "#!/bin/sh\ncat '" << says << "' >&3\nwhile :; do sleep 1; done\n";
    std::filesystem::permissions(stand, std::filesystem::perms::owner_all);
    web::StopHost();
    web::SetHostProgram(stand);
    ASSERT_TRUE(CreateWebBrowserWindow(window, server->Url("/page").c_str(), 40, 30, 240, 190));
    pid_t silent = 0;
    ASSERT_TRUE(PumpUntil([&] { return (silent = PageProcess()) != 0; }, qv_test::kHangLimitMs));
    if (!c.says.empty()) {
      ASSERT_TRUE(PumpUntil([] { return web::IsToolkitReady(); }, qv_test::kHangLimitMs));
    }
    clockMs += web::kShowWaitMs;
    PumpFor(100);
    EXPECT_TRUE(IsWebBrowserWindowOpen()) << "a page its engine has not started on gets more time";
    EXPECT_EQ(shelltest::ReadFile(log).find("shown as it is"), std::string::npos) << shelltest::ReadFile(log);
    clockMs += web::kAnswerWaitMs;
    EXPECT_TRUE(PumpUntil([] { return !IsWebBrowserWindowOpen(); }, qv_test::kHangLimitMs))
        << "the page closed";
    EXPECT_NE(GetWebBrowserError().find("did not answer"), std::string::npos) << GetWebBrowserError();
    EXPECT_NE(::kill(silent, 0), 0) << "the process ended";
  }
  StopLoggingForTest();
  web::SetHostProgram(QV_CLIENT_EXECUTABLE);
  OpenPage(40, 30, 240, 190);
  EXPECT_TRUE(ScreenIs(140, 110, 0x00FF00));
}

// A page beside the login window goes as the login window goes and comes again with it, whichever way the
// player came back. Made again, it waits for its engine to start (a new engine process, slow on a busy
// machine) however long the game's clock runs meanwhile, and then draws, in view at its place, with no
// word in the log: after the page was closed by the scripts, and after its process went with it.
TEST_F(WebPageTest, APageMadeAgainDrawsHoweverLongItsEngineTakesToStart) {
  const std::string log = homeFolder + "/syserr.txt";
  const uint32_t green = 0x00FF00;
  const struct {
    const char* name;
    bool processEnds;
  } cases[] = {
      {"closed by the scripts", false},
      {"closed with its process", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SendErrorLogToForTest(log.c_str());
    OpenPage(40, 30, 240, 190);
    EXPECT_TRUE(ScreenIs(140, 110, green));
    DestroyWebBrowserWindow();
    if (c.processEnds) web::StopHost();
    EXPECT_TRUE(ScreenIs(140, 110, kGameColour)) << "the page went with the login window";

    ASSERT_TRUE(CreateWebBrowserWindow(window, server->Url("/page").c_str(), 40, 30, 240, 190))
        << GetWebBrowserError();
    web::CWebView* view = GetWebBrowserWindow();
    // The game's frames go on while the engine starts: more than the wait for a page to draw goes by
    // before its first step.
    clockMs += web::kShowWaitMs + web::kAnswerWaitMs / 2;
    EXPECT_TRUE(PumpUntil([&] { return view->IsCreated() && TitleIs("loaded") && !view->IsLoading(); },
                          qv_test::kHangLimitMs))
        << "the page came into view with what it loaded";
    EXPECT_GT(view->GetLoadSteps(), 0u);
    EXPECT_TRUE(ScreenIs(140, 110, green)) << "the page drew at its place";
    StopLoggingForTest();
    EXPECT_EQ(shelltest::ReadFile(log).find("the web page window"), std::string::npos)
        << shelltest::ReadFile(log);
    DestroyWebBrowserWindow();
    PumpFor(50);
  }
}

TEST_F(WebPageTest, WheelOverThePageIsThePagesAndClosingGivesInputBackToTheGame) {
  shelltest::ScopedWorkFolder folder;
  shelltest::RecordingWindowManager ui;
  CPythonApplication app;
  app.SetWindowManager(&ui);

  OpenPage(40, 30, 240, 190);
  int gameWheels = 0;
  const auto countWheels = [&](const SDL_Event& e) { gameWheels += e.type == SDL_MOUSEWHEEL; };
  MovePointer(140, 110);
  ASSERT_TRUE(PumpUntil([] { return PointerOverPage(); }, qv_test::kHangLimitMs, countWheels));
  Wheel(140, 110, 5);
  EXPECT_TRUE(PumpUntil([] { return TitleIs("scrolled"); }, qv_test::kHangLimitMs, countWheels))
      << "the page scrolled";
  PumpUntil([] { return false; }, 100, countWheels);
  EXPECT_EQ(gameWheels, 0) << "the game saw no wheel over the page";
  EXPECT_TRUE(app.IsWebPageOpen());
  app.Dispatch(SWindowMessage{wm::MOUSEWHEEL, uint64_t(120) << 16, 0});
  EXPECT_TRUE(ui.calls.empty()) << "the game's window leaves the wheel alone while the page is open";

  DestroyWebBrowserWindow();
  EXPECT_FALSE(IsWebBrowserWindowOpen());
  EXPECT_FALSE(app.IsWebPageOpen());
  EXPECT_TRUE(ScreenIs(140, 110, kGameColour)) << "the page is gone from the screen";
  EXPECT_TRUE(PumpUntil([] { return FocusedWindow() == GameXWindow(); }, qv_test::kHangLimitMs))
      << "the game has the keyboard";
  Wheel(140, 110, 4);
  EXPECT_TRUE(PumpUntil([&] { return gameWheels > 0; }, qv_test::kHangLimitMs, countWheels))
      << "the game sees the wheel";
  app.Dispatch(SWindowMessage{wm::MOUSEWHEEL, uint64_t(120) << 16, 0});
  ASSERT_FALSE(ui.calls.empty());
  EXPECT_EQ(ui.calls.back().rfind("wheel", 0), 0u) << ui.calls.back();
}

TEST_F(WebPageTest, TheKeyboardStaysWithTheGameUntilThePageIsClicked) {
  shelltest::ScopedWorkFolder folder;
  shelltest::RecordingWindowManager ui;
  CPythonApplication app;
  app.SetWindowManager(&ui);
  // The game's window procedure sees the game window's own clicks.
  const auto toGame = [&](const SDL_Event& e) {
    for (const SWindowMessage& m : TranslateSdlEvent(e, 0, 0, 0, 0)) app.Dispatch(m);
  };
  XSetInputFocus(display, GameXWindow(), RevertToParent, CurrentTime);
  ASSERT_TRUE(PumpUntil([] { return FocusedWindow() == GameXWindow(); }, qv_test::kHangLimitMs));

  OpenPage(40, 30, 240, 190);
  const Window page = MappedChildOfGame();
  MoveWebBrowserWindow(60, 30, 260, 190);
  PumpFor(300);
  EXPECT_EQ(FocusedWindow(), GameXWindow()) << "opening and moving the page leave the keyboard with the game";

  Click(160, 110);
  EXPECT_TRUE(PumpUntil([&] { return FocusedWindow() == page; }, qv_test::kHangLimitMs, toGame)) << "a click into the page";
  EXPECT_TRUE(GetWebBrowserWindow()->HasKeyboard());
  Click(400, 300);
  EXPECT_TRUE(PumpUntil([] { return FocusedWindow() == GameXWindow(); }, qv_test::kHangLimitMs, toGame))
      << "a click on the game outside the page";
  EXPECT_FALSE(GetWebBrowserWindow()->HasKeyboard());
  ASSERT_FALSE(ui.calls.empty());
  EXPECT_EQ(ui.calls.back().rfind("lup", 0), 0u) << "the game had its click: " << ui.calls.back();
}

// X gives a key to the window under the pointer when it lies inside the window with the focus: a page in
// the game window must not take the game's typing while the pointer merely rests over it, neither when it
// is first shown nor when it is shown again later.
TEST_F(WebPageTest, KeysTypedWithThePointerOverThePageAreTheGamesUntilThePageIsClicked) {
  shelltest::ScopedWorkFolder folder;
  shelltest::RecordingWindowManager ui;
  CPythonApplication app;
  app.SetWindowManager(&ui);
  std::string gameKeys;
  const auto toGame = [&](const SDL_Event& e) {
    if (e.type == SDL_KEYDOWN) gameKeys += SDL_GetKeyName(e.key.keysym.sym);
    for (const SWindowMessage& m : TranslateSdlEvent(e, 0, 0, 0, 0)) app.Dispatch(m);
  };
  XSetInputFocus(display, GameXWindow(), RevertToParent, CurrentTime);
  ASSERT_TRUE(PumpUntil([] { return FocusedWindow() == GameXWindow(); }, qv_test::kHangLimitMs));

  for (int shown = 1; shown <= 2; ++shown) {
    SCOPED_TRACE("the page shown for the " + std::string(shown == 1 ? "first" : "second") + " time");
    gameKeys.clear();
    OpenPage(40, 30, 240, 190);
    MovePointer(140, 110);
    PumpFor(100);
    TypeKey(XK_a);
    EXPECT_TRUE(PumpUntil([&] { return gameKeys == "A"; }, qv_test::kHangLimitMs, toGame))
        << "the game had the key typed over the page: \"" << gameKeys << "\"";
    EXPECT_FALSE(TitleIs("key")) << GetWebBrowserWindow()->GetTitle();

    // A click into the page gives it the keys; a click on the game takes them back.
    Click(140, 110);
    ASSERT_TRUE(PumpUntil([] { return GetWebBrowserWindow()->HasKeyboard(); }, qv_test::kHangLimitMs, toGame));
    TypeKey(XK_b);
    EXPECT_TRUE(PumpUntil([] { return TitleIs("key b"); }, qv_test::kHangLimitMs, toGame)) << "the page had the key";
    EXPECT_EQ(gameKeys, "A");
    Click(400, 300);
    ASSERT_TRUE(PumpUntil([] { return FocusedWindow() == GameXWindow(); }, qv_test::kHangLimitMs, toGame));
    MovePointer(140, 110);
    PumpFor(100);
    TypeKey(XK_c);
    EXPECT_TRUE(PumpUntil([&] { return gameKeys == "AC"; }, qv_test::kHangLimitMs, toGame))
        << "after the click on the game: \"" << gameKeys << "\"";
    EXPECT_TRUE(TitleIs("key b")) << GetWebBrowserWindow()->GetTitle();
    DestroyWebBrowserWindow();
    PumpFor(50);
  }
}

// The engine's dialogs are none of the page's: printing would run its dialog before anything else went on
// (and print to any file), the file chooser opens a window of its own over the game. Anyone on the way of
// a plain http page can make it ask for them. Each is refused at once, the page goes on, the frame loop
// runs throughout, and no window comes.
TEST_F(WebPageTest, APageGetsNoDialogOfTheEnginesWhileTheFramesGoOn) {
  shelltest::ScopedWorkFolder folder;
  CFrameWatcher ui;
  CPythonApplication app;
  app.SetWindowManager(&ui);
  const auto shownWithTitle = [](const char* title) {
    return [title] {
      web::CWebView* view = GetWebBrowserWindow();
      return view && view->IsCreated() && TitleIs(title);
    };
  };

  ASSERT_TRUE(CreateWebBrowserWindow(window, server->Url("/print").c_str(), 0, 0, 200, 150)) << GetWebBrowserError();
  ASSERT_TRUE(LoopUntil(app, ui, shownWithTitle("printed")));
  const unsigned windows = ScreenWindows();
  // The page goes past its print again and again while the frames go on: three frames each find it a
  // print further than an earlier frame did, however many prints or frames come between two of them.
  std::string seen = GetWebBrowserWindow()->GetTitle();
  int further = 0;
  EXPECT_TRUE(LoopUntil(app, ui, [&] {
    const std::string title = GetWebBrowserWindow()->GetTitle();
    if (title != seen) ++further;
    seen = title;
    return further == 3;
  })) << "the page printed: " << GetWebBrowserWindow()->GetTitle();
  EXPECT_EQ(ScreenWindows(), windows) << "a print dialog";
  DestroyWebBrowserWindow();

  ASSERT_TRUE(CreateWebBrowserWindow(window, server->Url("/choose").c_str(), 0, 0, 200, 150)) << GetWebBrowserError();
  ASSERT_TRUE(LoopUntil(app, ui, shownWithTitle("waiting")));
  const unsigned before = ScreenWindows();
  // Clicked, with the pointer's first move over the page, as soon as the game hears it is shown: a
  // player's first click on a page just shown is the page's.
  Click(100, 75);
  EXPECT_TRUE(LoopUntil(app, ui, [] { return TitleIs("cancelled"); })) << GetWebBrowserWindow()->GetTitle();
  EXPECT_EQ(ScreenWindows(), before) << "a file chooser";
}

// The page's process runs what any page sends it: when it ends, or says what it never says, the page
// closes as one that could not be made, the game goes on, and the next page starts a new process.
TEST_F(WebPageTest, APageWhoseProcessEndsOrMisspeaksClosesAndTheNextStartsAnother) {
  OpenPage(40, 30, 240, 190);
  ::kill(PageProcess(), SIGKILL);
  EXPECT_TRUE(PumpUntil([] { return !IsWebBrowserWindowOpen(); }, qv_test::kHangLimitMs)) << "the page closed";
  EXPECT_NE(GetWebBrowserError().find("ended"), std::string::npos) << GetWebBrowserError();
  EXPECT_TRUE(ScreenIs(140, 110, kGameColour));

  // Stand-ins for the page's process, which answer the game's first order with their bytes.
  struct SCase {
    const char* name;
    const char* bytes;  // printf format, written to the socket
    const char* why;    // in the error the game keeps
  };
  const SCase cases[] = {
      {"a message of no kind it sends", "\\005\\000\\000\\000\\007abcd", "never says"},
      {"a message longer than any it sends", "\\377\\377\\377\\000\\001", "never says"},
      {"a text longer than its message",
       "\\012\\000\\000\\000\\145\\001\\000\\000\\000\\377\\000\\000\\000x", "never says"},
      // Its toolkit started, then it says the toolkit cannot run: the game takes no such word from it, and
      // the next page still opens.
      {"a second start that fails",
       "\\011\\000\\000\\000\\145\\001\\000\\000\\000\\000\\000\\000\\000"
       "\\023\\000\\000\\000\\145\\000\\000\\000\\000\\012\\000\\000\\000no toolkit",
       "never says"},
      {"nothing: it ends at once", "", "ended"},
  };
  const std::string stand = homeFolder + "/stand-in";
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(stand) << "#!/bin/sh\nprintf '" << c.bytes << "' >&3\nsleep 1\n";
    std::filesystem::permissions(stand, std::filesystem::perms::owner_all);
    web::StopHost();
    web::SetHostProgram(stand);
    ASSERT_TRUE(CreateWebBrowserWindow(window, server->Url("/page").c_str(), 40, 30, 240, 190));
    EXPECT_TRUE(PumpUntil([] { return !IsWebBrowserWindowOpen(); }, qv_test::kHangLimitMs)) << "the page closed";
    EXPECT_NE(GetWebBrowserError().find(c.why), std::string::npos) << GetWebBrowserError();
  }
  web::StopHost();
  web::SetHostProgram(QV_CLIENT_EXECUTABLE);
  OpenPage(40, 30, 240, 190);
  EXPECT_TRUE(ScreenIs(140, 110, 0x00FF00));
}

// What the page's process says is read a share at a time: a process that says a lot at once (a page
// that changes its title without end) holds no frame for long, and what it said is all taken in, in
// order, over the next frames. A stand-in for the page's process waits for the game's order that makes
// the page, then, while the game does not pump, fills the socket with state reports of the page, each of
// about 8 KB whose title numbers it, and says how many fitted.
TEST_F(WebPageTest, WhatThePagesProcessSaysIsReadAShareAFrame) {
  const std::string stand = homeFolder + "/flooding-stand-in";
  const std::string ready = homeFolder + "/ready", go = homeFolder + "/go", written = homeFolder + "/written";
  for (const std::string& f : {ready, go, written}) std::filesystem::remove(f);
  std::ofstream(stand) << R"(#!/usr/bin/python3
import errno, fcntl, os, struct, time
def number(n): return struct.pack('<I', n)
def text(t): return number(len(t)) + t
def frame(kind, body): return struct.pack('<I', len(body) + 1) + bytes([kind]) + body
def state(page, title): return frame(103, number(page) + number(0) * 3 + text(b'about:blank') + text(title))
os.write(3, frame(101, number(1) + text(b'')))
got, page = b'', 0
while not page:
    got += os.read(3, 65536)
    while len(got) >= 5 and len(got) >= 4 + struct.unpack('<I', got[:4])[0]:
        size = struct.unpack('<I', got[:4])[0]
        if got[4] == 2: page = struct.unpack('<I', got[5:9])[0]
        got = got[4 + size:]
open(')" << ready << R"(', 'w').close()
while not os.path.exists(')"
                       << go << R"('): time.sleep(0.01)
fcntl.fcntl(3, fcntl.F_SETFL, fcntl.fcntl(3, fcntl.F_GETFL) | os.O_NONBLOCK)
fitted = 0
while True:
    report = state(page, b'%06d' % (fitted + 1) + b'.' * 8000)
    try:
        sent = os.write(3, report)
    except BlockingIOError:
        break
    if sent < len(report):
        fcntl.fcntl(3, fcntl.F_SETFL, fcntl.fcntl(3, fcntl.F_GETFL) & ~os.O_NONBLOCK)
        os.write(3, report[sent:])
        fitted += 1
        break
    fitted += 1
with open(')" << written
                       << R"(', 'w') as f: f.write(str(fitted))
fcntl.fcntl(3, fcntl.F_SETFL, fcntl.fcntl(3, fcntl.F_GETFL) & ~os.O_NONBLOCK)
os.write(3, state(page, b'last'))
while os.read(3, 65536): pass
)";
  std::filesystem::permissions(stand, std::filesystem::perms::owner_all);
  web::StopHost();
  web::SetHostProgram(stand);
  ASSERT_TRUE(CreateWebBrowserWindow(window, "about:blank", 40, 30, 240, 190)) << GetWebBrowserError();
  web::CWebView* view = GetWebBrowserWindow();
  ASSERT_TRUE(PumpUntil([&] { return std::filesystem::exists(ready); }, qv_test::kHangLimitMs));
  std::ofstream(go).close();
  ASSERT_TRUE(qv_test::WaitUntil([&] { return !shelltest::ReadFile(written).empty(); }));
  const int fitted = std::stoi(shelltest::ReadFile(written));
  constexpr int kReportSize = 8046;  // each report's bytes, frame and all
  ASSERT_GT(fitted * kReportSize, int(web::kMaxReadPerPump)) << "the socket holds more than a frame's share";

  // One frame takes in no more than its share, orders given to the page in it and all (its script moves
  // it each frame); the next frames take in the rest, in order.
  int taken = 0;
  for (int frames = 1; taken < fitted; ++frames) {
    MoveWebBrowserWindow(40 + frames % 2, 30, 240, 190);
    ProcessWebBrowserEvents();
    ASSERT_TRUE(IsWebBrowserWindowOpen()) << GetWebBrowserError();
    // The last report may come in with the last of the others.
    const int now = view->GetTitle() == "last" ? fitted : std::atoi(view->GetTitle().c_str());
    EXPECT_LE(now * kReportSize, frames * int(web::kMaxReadPerPump)) << "frame " << frames;
    EXPECT_GT(now, taken) << "frame " << frames << " took in nothing";
    taken = now;
    ASSERT_LT(frames, fitted) << "a frame took in nothing";
  }
  EXPECT_TRUE(PumpUntil([&] { return view->GetTitle() == "last"; }, qv_test::kHangLimitMs))
      << view->GetTitle();
  web::StopHost();
  web::SetHostProgram(QV_CLIENT_EXECUTABLE);
}

// The scripts' rectangles are checked where they come in, before anything is worked out from them:
// corners outside the window system's 16-bit range, sizes it cannot make, and numbers whose difference
// would not fit are refused (no page is made, or the page stays where it is), with why in the log;
// rectangles at the very edge of the range are taken as they are.
TEST_F(WebPageTest, RectanglesFromTheScriptsAreCheckedWhereTheyComeIn) {
  shelltest::ScopedWorkFolder folder;
  const std::string log = homeFolder + "/syserr.txt";
  SendErrorLogToForTest(log.c_str());
  PythonHarnessInitialize();
  initapp();
  {
    CPythonApplication app;
    ASSERT_TRUE(app.CMSWindow::Create("game", 4, 0, false, 0, nullptr, 102));
    app.SetSize(480, 360);
    app.Show(true);
    const auto call = [](const std::string& function, const std::string& arguments) {
      return RunPythonTestText("import app\napp." + function + "(" + arguments + ")\n", "rectangles.py");
    };
    const auto tuple = [](int32_t l, int32_t t, int32_t r, int32_t b) {
      return "(" + std::to_string(l) + ", " + std::to_string(t) + ", " + std::to_string(r) + ", " +
             std::to_string(b) + ")";
    };
    constexpr int32_t kLow = INT32_MIN, kHigh = INT32_MAX;
    struct SCase {
      const char* name;
      int32_t left, top, right, bottom;
      bool taken;
    };
    const SCase opened[] = {
        {"from the lowest int to the highest", kLow, 0, kHigh, 10, false},
        {"from the lowest int to the highest, downwards", 0, kLow, 10, kHigh, false},
        {"reversed over every int", kHigh, kHigh, kLow, kLow, false},
        {"small, at the highest ints", kHigh - 10, kHigh - 10, kHigh, kHigh, false},
        {"a corner one past the range", -32768, 0, 10, 10, false},
        {"wider than a window can be", -20000, 0, 20000, 10, false},
        {"empty", 10, 10, 10, 50, false},
        {"at the far edge of the range", 32757, 32757, 32767, 32767, true},
        {"at the near edge of the range", -32767, -32767, -32757, -32757, true},
    };
    for (const SCase& c : opened) {
      SCOPED_TRACE(std::string("shown ") + c.name);
      SendErrorLogToForTest(log.c_str());
      ASSERT_TRUE(
          call("ShowWebPage", "'" + server->Url("/page") + "', " + tuple(c.left, c.top, c.right, c.bottom)));
      EXPECT_EQ(IsWebBrowserWindowOpen(), c.taken) << GetWebBrowserError();
      if (!c.taken) {
        EXPECT_NE(shelltest::ReadFile(log).find("CREATE_WEBBROWSER_ERROR"), std::string::npos);
        EXPECT_NE(GetWebBrowserError().find("out of range"), std::string::npos) << GetWebBrowserError();
        continue;
      }
      const web::SRect rect = GetWebBrowserWindow()->GetHostRect();
      EXPECT_EQ(std::vector<int32_t>({rect.x, rect.y, rect.width, rect.height}),
                std::vector<int32_t>({c.left, c.top, c.right - c.left, c.bottom - c.top}));
      // The page's process places it there and goes on.
      PumpFor(500);
      EXPECT_TRUE(IsWebBrowserWindowOpen()) << GetWebBrowserError();
      ASSERT_TRUE(call("HideWebPage", ""));
    }

    ASSERT_TRUE(call("ShowWebPage", "'" + server->Url("/page") + "', (0, 0, 100, 100)"));
    ASSERT_TRUE(IsWebBrowserWindowOpen()) << GetWebBrowserError();
    const SCase moved[] = {
        {"to every int", kLow, kLow, kHigh, kHigh, false},
        {"reversed over every int", kHigh, 0, kLow, 10, false},
        {"to the highest ints", kHigh - 10, 0, kHigh, 10, false},
        {"reversed", 50, 50, 40, 60, false},
        {"to the near edge of the range", -32767, 0, -32757, 10, true},
        {"to nothing", 5, 5, 5, 5, true},
    };
    web::SRect where = GetWebBrowserWindow()->GetHostRect();
    for (const SCase& c : moved) {
      SCOPED_TRACE(std::string("moved ") + c.name);
      SendErrorLogToForTest(log.c_str());
      ASSERT_TRUE(call("MoveWebPage", tuple(c.left, c.top, c.right, c.bottom)));
      if (c.taken) where = web::SRect{c.left, c.top, c.right - c.left, c.bottom - c.top};
      const web::SRect rect = GetWebBrowserWindow()->GetHostRect();
      EXPECT_EQ(std::vector<int32_t>({rect.x, rect.y, rect.width, rect.height}),
                std::vector<int32_t>({where.x, where.y, where.width, where.height}));
      EXPECT_EQ(shelltest::ReadFile(log).find("out of range") != std::string::npos, !c.taken)
          << shelltest::ReadFile(log);
      PumpFor(100);
      EXPECT_TRUE(IsWebBrowserWindowOpen()) << GetWebBrowserError();
    }
    ASSERT_TRUE(call("HideWebPage", ""));
    // The page's process goes before the window its pages were inside.
    web::StopHost();
  }
  ResetAppModuleForTest();
  StopLoggingForTest();
}

TEST_F(WebPageTest, ScriptCallsOnAClosedPageAndBadInputAreRefused) {
  DestroyWebBrowserWindow();  // nothing open: nothing happens
  EXPECT_EQ(NavigateBrowser(nullptr, "http://127.0.0.1/"), -5);
  EXPECT_EQ(WriteBrowserHtml(nullptr, "<p>x</p>"), -1);
  BrowserCommand(nullptr, 4);
  ResizeBrowserControl(nullptr, 10, 10);
  MoveWebBrowserWindow(0, 0, 10, 10);
  EXPECT_FALSE(IsWebBrowserWindowOpen());

  OpenPage(0, 0, 100, 100);
  web::CWebView* view = GetWebBrowserWindow();
  EXPECT_EQ(NavigateBrowser(view, "\xff\xfe not text"), -6) << "a URL that is not valid in the code page";
  EXPECT_EQ(NavigateBrowser(view, nullptr), -6);
  EXPECT_EQ(WriteBrowserHtml(view, nullptr), -1);
  UnregisterWebBrowserClass();
  EXPECT_FALSE(IsWebBrowserWindowOpen()) << "unregistering closes the page";
  EXPECT_FALSE(CreateWebBrowserWindow(window, "about:blank", 0, 0, 10, 10)) << "nothing opens unregistered";
  ASSERT_TRUE(RegisterWebBrowserClass());
  EXPECT_FALSE(CreateWebBrowserWindow(window, "about:blank", 10, 10, 10, 50)) << "an empty rectangle";
  EXPECT_FALSE(CreateWebBrowserWindow(nullptr, "about:blank", 0, 0, 10, 10)) << "no game window";
  EXPECT_FALSE(GetWebBrowserError().empty());
}

TEST_F(WebPageTest, CodePageUrlsCommandsAndHtml) {
  OpenPage(0, 0, 100, 100);
  web::CWebView* view = GetWebBrowserWindow();

  // A URL in a double-byte code page arrives as the same characters, sent as UTF-8.
  ASSERT_TRUE(SetActiveCodePage(949));
  ASSERT_EQ(NavigateBrowser(view, (server->Url("/") + "\xc7\xd1").c_str()), 0);  // U+D55C in code page 949
  EXPECT_TRUE(
      PumpUntil([&] { return view->GetUri().find("/%ED%95%9C") != std::string::npos && !view->IsLoading(); },
                qv_test::kHangLimitMs))
      << view->GetUri();
  SetActiveCodePage(65001);

  struct SCommand {
    int32_t command;
    std::string path;  // where the page is afterwards
  };
  const SCommand commands[] = {
      {0, "/page"},       // back
      {1, "/%ED%95%9C"},  // forward
      {2, "/page"},       // home: the page the window opened with
      {1, "/page"},       // nothing ahead after a navigation
      {3, "/page"},       // search page: the same
      {4, "/page"},       // refresh stays
      {5, "/page"},       // stop stays
      {99, "/page"},      // unknown: nothing
  };
  for (const SCommand& c : commands) {
    BrowserCommand(view, c.command);
    EXPECT_TRUE(PumpUntil([&] { return view->GetUri() == server->Url(c.path) && !view->IsLoading(); },
                          qv_test::kHangLimitMs))
        << "command " << c.command << ": " << view->GetUri();
  }

  ASSERT_EQ(WriteBrowserHtml(view, "<html><head><title>written \xc3\xa9</title></head></html>"), 0);
  EXPECT_TRUE(PumpUntil([] { return TitleIs("written \xc3\xa9"); }, qv_test::kHangLimitMs))
      << view->GetTitle();
}

// A page can neither save a file nor open a window, nor take the view outside web pages and the
// installation's own files; and the engine's menu (save, open, inspect) never shows.
TEST_F(WebPageTest, APageSavesNothingOpensNoWindowAndGoesOnlyWhereItMay) {
  ASSERT_TRUE(CreateWebBrowserWindow(window, server->Url("/offer").c_str(), 0, 0, 200, 150)) << GetWebBrowserError();
  web::CWebView* view = GetWebBrowserWindow();
  ASSERT_TRUE(PumpUntil([] { return TitleIs("offered"); }, qv_test::kHangLimitMs)) << view->GetTitle();
  EXPECT_EQ(view->GetTitle(), "offered nowindow");
  // The navigation to the attachment was made and answered; the view stays on its page. The engine may
  // go on reporting the refused address as the view's, depending on which of the page's requests it
  // refused first, so the page is known by its document: the one it had, still there once nothing loads.
  ASSERT_TRUE(PumpUntil([] { return server->Downloads() > 0; }, qv_test::kHangLimitMs));
  EXPECT_TRUE(PumpUntil([&] { return !view->IsLoading(); }, qv_test::kHangLimitMs)) << view->GetUri();
  EXPECT_EQ(view->GetTitle(), "offered nowindow") << view->GetUri();
  // Sent straight to the attachment, a text the view could show: it is neither saved nor shown.
  const int answered = server->Downloads();
  ASSERT_EQ(NavigateBrowser(view, server->Url("/download").c_str()), 0);
  ASSERT_TRUE(PumpUntil([&] { return server->Downloads() > answered; }, qv_test::kHangLimitMs));
  EXPECT_TRUE(PumpUntil([&] { return !view->IsLoading(); }, qv_test::kHangLimitMs)) << view->GetUri();
  EXPECT_EQ(view->GetTitle(), "offered nowindow") << view->GetUri();
  std::vector<std::string> saved;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(homeFolder))
    if (entry.is_regular_file() && entry.path().string().find("planted") != std::string::npos)
      saved.push_back(entry.path().string());
  EXPECT_TRUE(saved.empty()) << ::testing::PrintToString(saved);

  // A right click shows no menu: no new window comes into view, over the game's or of its own. Other
  // windows may go meanwhile (the process of an earlier page ending late), and the toolkit may make
  // unmapped helper windows: only what shows counts.
  const std::set<Window> before = ShownScreenWindows(true);
  int wx = 0, wy = 0;
  SDL_GetWindowPosition(window, &wx, &wy);
  XTestFakeMotionEvent(display, -1, wx + 50, wy + 50, 0);
  XTestFakeButtonEvent(display, 3, True, 0);
  XTestFakeButtonEvent(display, 3, False, 0);
  XFlush(display);
  PumpFor(500);
  std::vector<Window> appeared;
  for (Window w : ShownScreenWindows(true))
    if (!before.count(w)) appeared.push_back(w);
  EXPECT_TRUE(appeared.empty()) << appeared.size() << " new window(s) shown";
  XTestFakeKeyEvent(display, XKeysymToKeycode(display, XK_Escape), True, 0);
  XTestFakeKeyEvent(display, XKeysymToKeycode(display, XK_Escape), False, 0);

  // Where the script may send the view: the web and the installation's files, nothing else.
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(homeFolder);
  std::filesystem::create_directories("web");
  std::ofstream("web/own.html") << "<html><head><title>own file</title></head></html>";
  std::ofstream("outside.html") << "<html><head><title>outside</title></head></html>";
  const std::string own = "file://" + homeFolder + "/web/own.html";
  struct SCase {
    std::string uri;
    const char* title;  // what the view shows afterwards: its own page again when refused
  };
  const SCase cases[] = {
      {"file:///etc/hostname", "loaded"},
      {"file://" + homeFolder + "/web/../../" + std::filesystem::path(homeFolder).filename().string() + "2/x.html",
       "loaded"},
      {"data:text/html,<title>data</title>", "loaded"},
      {"ftp://127.0.0.1/x", "loaded"},
      {own, "own file"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.uri);
    // From a known page: a refused address leaves it there, as the next allowed load shows.
    ASSERT_EQ(NavigateBrowser(view, server->Url("/page").c_str()), 0);
    ASSERT_TRUE(PumpUntil([&] { return view->GetUri() == server->Url("/page") && !view->IsLoading(); },
                          qv_test::kHangLimitMs));
    ASSERT_EQ(NavigateBrowser(view, c.uri.c_str()), 0);
    PumpFor(300);
    EXPECT_TRUE(PumpUntil([&] { return TitleIs(c.title) && !view->IsLoading(); }, qv_test::kHangLimitMs))
        << view->GetUri() << " " << view->GetTitle();
  }
  std::filesystem::current_path(previous);
}

}  // namespace
