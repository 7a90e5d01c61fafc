// What the web page's process says, as the game reads it: the game's web page window opens a page, whose
// process is a stand-in that says the input's bytes and goes; the game pumps what it said once a frame, as
// the frame loop does, until the page has closed, and looks at the page's state after every pump. Every
// wait ends (the stand-in's end is noticed at the latest), and nothing it says may crash the game.
//
// The stand-in first says that its toolkit started, as the page's process always does. The first input
// byte picks how long the page has been waited for before the first pump (not at all, past the wait for
// it to draw, past the wait for its process) and, a bit each, the game's calls made on the page before
// that: a load, written HTML, a move, a resize, a command, the keyboard taken back. The rest is what the
// process says; a page number in the leading, well-formed frames of it counts from the page just made
// (1 is that page), so that the process can speak of it whatever the pages made before.
#include <SDL2/SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "UserInterface/client/WebBrowser.h"
#include "core/CodePage.h"
#include "platform/web/PageChannel.h"
#include "platform/web/WebView.h"

namespace {

constexpr size_t kMaxSaid = 64 * 1024;
// A wait this long for a stand-in that has said everything and gone is a hang of the game's.
constexpr auto kHangLimit = std::chrono::seconds(60);

uint64_t g_clockMs = 1000;

struct SSession {
  SDL_Window* window = nullptr;
  std::string said;  // the file the stand-in says
  uint32_t pagesMade = 0;
};

SSession* Start() {
  // The scripts' texts are in the locale's code page (no font is looked for here).
  SetFontFamilyProbe([](const std::string&, uint32_t) { return std::string(); });
  SetActiveCodePage(1252);
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return nullptr;
  auto* session = new SSession;
  session->window = SDL_CreateWindow("web page reports", 0, 0, 320, 240, SDL_WINDOW_HIDDEN);
  if (!session->window) return nullptr;
  char folder[] = "/tmp/qv-web-reports-XXXXXX";
  if (!mkdtemp(folder)) return nullptr;
  const std::string stand = std::string(folder) + "/page-process";
  session->said = std::string(folder) + "/said";
  std::ofstream(stand) << "#!/bin/sh\nexec cat \"$QV_WEB_PAGE_SAYS\" >&3\n";
  std::filesystem::permissions(stand, std::filesystem::perms::owner_all);
  setenv("QV_WEB_PAGE_SAYS", session->said.c_str(), 1);
  web::SetHostProgram(stand);
  web::SetClock([] { return g_clockMs; });
  RegisterWebBrowserClass();
  return session;
}

// The page numbers of the leading whole frames that name a page, counted from the page just made.
std::string WithPageNumbers(std::string said, uint32_t page) {
  for (size_t at = 0; said.size() - at >= 5;) {
    const size_t length = web::CompleteFrameLength(said.data() + at, said.size() - at, kMaxSaid);
    if (length == 0 || length == SIZE_MAX) break;
    const auto kind = web::EMessage(uint8_t(said[at + 4]));
    if (length >= 9 && (kind == web::EMessage::Shown || kind == web::EMessage::State ||
                        kind == web::EMessage::Failed || kind == web::EMessage::Progress)) {
      uint32_t relative = 0;
      for (int i = 0; i < 4; ++i) relative |= uint32_t(uint8_t(said[at + 5 + size_t(i)])) << (8 * i);
      const uint32_t absolute = relative + page - 1;
      for (int i = 0; i < 4; ++i) said[at + 5 + size_t(i)] = char((absolute >> (8 * i)) & 0xFF);
    }
    at += length;
  }
  return said;
}

// What the game's scripts and windows ask of an open page.
void LookAtThePage() {
  if (web::CWebView* view = GetWebBrowserWindow()) {
    view->GetUri();
    view->GetTitle();
    view->IsLoading();
    view->HasKeyboard();
    view->IsCreated();
    int32_t width = 0, height = 0;
    view->GetViewSize(&width, &height);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 + kMaxSaid) return 0;
  static SSession* session = Start();
  if (!session) std::abort();
  const uint8_t control = data[0];

  if (!CreateWebBrowserWindow(session->window, "about:blank", 10, 10, 210, 160)) {
    std::fprintf(stderr, "no page could be made: %s\n", GetWebBrowserError().c_str());
    std::abort();
  }
  const uint32_t page = ++session->pagesMade;
  web::CFrameWriter started(web::EMessage::Started);
  started.Number(1).Text("");
  std::ofstream(session->said, std::ios::binary | std::ios::trunc)
      << started.Bytes() << WithPageNumbers(std::string(reinterpret_cast<const char*>(data + 1), size - 1), page);

  web::CWebView* view = GetWebBrowserWindow();
  if (control & 0x04) NavigateBrowser(view, "http://127.0.0.1:9/next");
  if (control & 0x08) WriteBrowserHtml(view, "<title>written</title>");
  if (control & 0x10) MoveWebBrowserWindow(20, 20, 120, 120);
  if (control & 0x20) ResizeBrowserControl(view, 640, 480);
  if (control & 0x40) BrowserCommand(view, (control >> 1) % 6);
  if (control & 0x80) ReturnKeyboardFromWebBrowser();
  const uint64_t waited[4] = {0, web::kShowWaitMs, web::kShowWaitMs + web::kAnswerWaitMs, 0};
  g_clockMs += waited[control & 3];

  // The stand-in says everything and goes: its end closes the page at the latest.
  const auto start = std::chrono::steady_clock::now();
  while (IsWebBrowserWindowOpen()) {
    ProcessWebBrowserEvents();
    LookAtThePage();
    if (std::chrono::steady_clock::now() - start > kHangLimit) {
      std::fprintf(stderr, "the page is still open %lld s after its process said everything\n",
                   static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(kHangLimit).count()));
      std::abort();
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  // Whatever the page's process said after its page closed, the next page starts another.
  web::StopHost();
  g_clockMs += 1000;
  return 0;
}
