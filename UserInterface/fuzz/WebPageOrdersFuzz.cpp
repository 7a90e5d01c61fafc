// The game's orders to the web page's process, as that process reads and carries them out: the game's web
// page window, on an X server of the target's own, opens pages whose process is the game's executable (the
// page's process of a game), and the input is a run of the calls the game's scripts make on the window
// (open, load, write, move, size, command, keyboard, close) with the texts and numbers they may give; the
// frames go on meanwhile. However the game orders it, the page's process carries on: if it ends or says
// what it never says, the game's window hears it, and the target stops there. At the end of every input
// the page loads once more, and its process is waited for until it has taken up every order before.
//
// Each call is a byte (its kind) and its arguments: numbers of two bytes (signed, little-endian) scaled
// past the window system's range at the ends, texts of a length byte and that many bytes.
#include <SDL2/SDL.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "UserInterface/client/WebBrowser.h"
#include "UserInterface/client/tests/ShellTestSupport.h"
#include "core/CodePage.h"
#include "platform/web/WebView.h"
#include "tests/TestPaths.h"

namespace {

// How long the page's process is waited for to take up the orders of an input (its first page starts the
// web engine); a machine slower than this only makes the wait end, it is no finding.
constexpr auto kSettleLimit = std::chrono::seconds(20);

struct SSession {
  shelltest::CXvfbVideo display;
  SDL_Window* window = nullptr;
};

SSession*& Session() {
  static SSession* session = nullptr;
  return session;
}

// At exit the page's process and the X server go with the target: left running, they would hold its
// output open.
void Stop() {
  SSession* session = Session();
  if (!session) return;
  UnregisterWebBrowserClass();
  if (session->window) SDL_DestroyWindow(session->window);
  session->display.Stop();
}

// The X server, the game window on it and the page's program; null when there is no X server to be had.
SSession* Start() {
  SetFontFamilyProbe([](const std::string&, uint32_t) { return std::string(); });
  SetActiveCodePage(1252);
  // The window kind and the page's program first: what they keep is made now, so that it goes at exit
  // only after Stop has used it.
  RegisterWebBrowserClass();
  web::SetHostProgram(QV_CLIENT_EXECUTABLE);
  auto* session = Session() = new SSession;
  std::atexit(&Stop);
  if (session->display.Start("640x480x24").empty() || SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "no X server could be started: the page's process is not driven\n");
    return nullptr;
  }
  session->window = SDL_CreateWindow("web page orders", 0, 0, 640, 480, SDL_WINDOW_SHOWN);
  return session->window ? session : nullptr;
}

class CInput {
 public:
  CInput(const uint8_t* data, size_t size) : m_at(data), m_end(data + size) {}
  bool Done() const { return m_at >= m_end; }
  uint8_t Byte() { return m_at < m_end ? *m_at++ : 0; }
  // Mostly within the window system's range, at the ends of the two bytes well past it.
  int32_t Number() {
    const int16_t raw = int16_t(Byte() | Byte() << 8);
    return raw > 30000 || raw < -30000 ? int32_t(raw) * 4 : int32_t(raw);
  }
  std::string Text() {
    const size_t length = std::min<size_t>(Byte(), size_t(m_end - m_at));
    std::string text(reinterpret_cast<const char*>(m_at), length);
    m_at += length;
    return text;
  }

 private:
  const uint8_t* m_at;
  const uint8_t* m_end;
};

// A frame of the game's: the page's process is heard. Stops the target when it ended or misspoke.
void Frame() {
  const bool wasOpen = IsWebBrowserWindowOpen();
  ProcessWebBrowserEvents();
  if (!wasOpen || IsWebBrowserWindowOpen()) return;
  const std::string& why = GetWebBrowserError();
  if (why.find("ended") != std::string::npos || why.find("never says") != std::string::npos) {
    std::fprintf(stderr, "the game's orders made the web page's process go: %s\n", why.c_str());
    std::abort();
  }
}

void Frames(int count) {
  for (int i = 0; i < count; ++i) {
    Frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  static SSession* session = Start();
  if (!session) return 0;
  CInput input(data, size);
  while (!input.Done()) {
    web::CWebView* view = GetWebBrowserWindow();
    switch (input.Byte() % 9) {
      case 0: {
        const int32_t left = input.Number(), top = input.Number(), right = input.Number(), bottom = input.Number();
        CreateWebBrowserWindow(session->window, input.Text().c_str(), left, top, right, bottom);
        break;
      }
      case 1:
        NavigateBrowser(view, input.Text().c_str());
        break;
      case 2:
        WriteBrowserHtml(view, input.Text().c_str());
        break;
      case 3: {
        const int32_t left = input.Number(), top = input.Number(), right = input.Number(), bottom = input.Number();
        MoveWebBrowserWindow(left, top, right, bottom);
        break;
      }
      case 4: {
        const int32_t width = input.Number(), height = input.Number();
        ResizeBrowserControl(view, width, height);
        break;
      }
      case 5:
        BrowserCommand(view, input.Byte() % 8);
        break;
      case 6:
        ReturnKeyboardFromWebBrowser();
        break;
      case 7:
        DestroyWebBrowserWindow();
        break;
      default:
        Frames(input.Byte() % 16 + 1);
        break;
    }
    Frame();
  }
  // Every order before a load is taken up before it: once the last load is, the process has read them all.
  if (!IsWebBrowserWindowOpen()) CreateWebBrowserWindow(session->window, "about:blank", 0, 0, 320, 240);
  NavigateBrowser(GetWebBrowserWindow(), "about:blank");
  const auto start = std::chrono::steady_clock::now();
  while (GetWebBrowserWindow() && GetWebBrowserWindow()->IsLoading() &&
         std::chrono::steady_clock::now() - start < kSettleLimit)
    Frames(1);
  DestroyWebBrowserWindow();
  Frames(1);
  return 0;
}
