#include "UserInterface/client/WebBrowser.h"

#include <SDL2/SDL.h>

#include <memory>
#include <string>

#include "core/CodePage.h"
#include "core/ErrorLog.h"
#include "platform/web/WebView.h"

namespace {

struct SBrowserState {
  bool registered = false;
  std::unique_ptr<web::CWebView> view;
  SDL_Window* parent = nullptr;
  std::string home;
  std::string error;
};

SBrowserState& State() {
  static SBrowserState state;
  return state;
}

// The page's window lives in the window system's 16-bit space: the script's corners must lie in it, and
// the sizes between them must be ones it can make. Checked as the numbers come in, before any arithmetic
// is done on them.
constexpr int32_t kMaxCoordinate = 32767;

bool ToRect(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t minimumSize, web::SRect* rect) {
  for (int32_t v : {left, top, right, bottom})
    if (v < -kMaxCoordinate || v > kMaxCoordinate) return false;
  const int32_t width = right - left, height = bottom - top;
  if (width < minimumSize || height < minimumSize || width > kMaxCoordinate || height > kMaxCoordinate)
    return false;
  *rect = web::SRect{left, top, width, height};
  return true;
}

// Shown, or still being made (its calls are then kept for when it shows).
bool IsOpenView(web::CWebView* window) {
  SBrowserState& s = State();
  return window && s.view && window == s.view.get() && s.view->IsOpen();
}

}  // namespace

bool RegisterWebBrowserClass() {
  // The toolkit starts with the first page: it needs the game window to know its display.
  State().registered = true;
  return true;
}

void UnregisterWebBrowserClass() {
  DestroyWebBrowserWindow();
  State().view.reset();
  State().registered = false;
  // The page's process goes with the last page.
  web::StopHost();
}

bool CreateWebBrowserWindow(SDL_Window* parent, const char* url, int32_t left, int32_t top, int32_t right,
                            int32_t bottom) {
  SBrowserState& s = State();
  if (IsWebBrowserWindowOpen()) return false;
  if (!s.registered || !parent) {
    s.error = parent ? "the web page window is not registered" : "there is no game window to show it in";
    return false;
  }
  web::SRect rect;
  if (!ToRect(left, top, right, bottom, 1, &rect)) {
    s.error = "the web page's rectangle (" + std::to_string(left) + ", " + std::to_string(top) + ")-(" +
              std::to_string(right) + ", " + std::to_string(bottom) + ") is empty or out of range";
    return false;
  }
  s.parent = parent;
  if (!s.view) s.view = std::make_unique<web::CWebView>();
  if (!s.view->Create(parent, rect)) {
    s.error = web::LastError();
    return false;
  }
  s.home = url ? url : "";
  NavigateBrowser(s.view.get(), url);
  return true;
}

void MoveWebBrowserWindow(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (!IsWebBrowserWindowOpen()) return;
  web::SRect rect;
  if (!ToRect(left, top, right, bottom, 0, &rect)) {
    SysErrFormat("MoveWebBrowserWindow(left=%d, top=%d, right=%d, bottom=%d) - Rectangle out of range", left,
                 top, right, bottom);
    return;
  }
  State().view->Move(rect);
}

void DestroyWebBrowserWindow() {
  SBrowserState& s = State();
  if (!IsWebBrowserWindowOpen()) return;
  s.view->Destroy();
  if (s.parent) SDL_SetWindowInputFocus(s.parent);
  s.parent = nullptr;
}

bool IsWebBrowserWindowOpen() { return State().view && State().view->IsOpen(); }

void ReturnKeyboardFromWebBrowser() {
  SBrowserState& s = State();
  if (!IsWebBrowserWindowOpen()) return;
  if (s.parent && s.view->HasKeyboard()) SDL_SetWindowInputFocus(s.parent);
  s.view->ReleaseKeys();
}

web::CWebView* GetWebBrowserWindow() { return IsWebBrowserWindowOpen() ? State().view.get() : nullptr; }

const std::string& GetWebBrowserError() { return State().error; }

int32_t NavigateBrowser(web::CWebView* window, const char* url) {
  if (!IsOpenView(window)) return -5;
  std::string utf8;
  if (!url || !CodePageToUtf8(GetActiveCodePage(), url, &utf8)) return -6;
  window->LoadUri(utf8);
  return 0;
}

int32_t WriteBrowserHtml(web::CWebView* window, const char* html) {
  std::string utf8;
  if (!IsOpenView(window) || !html || !CodePageToUtf8(GetActiveCodePage(), html, &utf8)) return -1;
  window->LoadHtml(utf8, "about:blank");
  return 0;
}

void BrowserCommand(web::CWebView* window, int32_t command) {
  if (!IsOpenView(window)) return;
  switch (command) {
    case 0:
      window->GoBack();
      break;
    case 1:
      window->GoForward();
      break;
    case 2:
    case 3:
      NavigateBrowser(window, State().home.c_str());
      break;
    case 4:
      window->Reload();
      break;
    case 5:
      window->StopLoading();
      break;
    default:
      break;
  }
}

void ResizeBrowserControl(web::CWebView* window, int32_t width, int32_t height) {
  if (!IsOpenView(window)) return;
  if (width > kMaxCoordinate || height > kMaxCoordinate) {
    SysErrFormat("ResizeBrowserControl(width=%d, height=%d) - Size out of range", width, height);
    return;
  }
  window->ResizeView(width, height);
}

void ProcessWebBrowserEvents() {
  SBrowserState& s = State();
  web::PumpEvents();
  // A page that could not be made after all is reported as a failed creation is; one that was in view
  // and closed by itself (its process ended) is told too. Either is closed.
  std::string why;
  bool wasShown = false;
  if (s.view && s.view->TakeNotice(&why)) SysErrFormat("the web page window: %s", why.c_str());
  if (s.view && s.view->TakeFailure(&why, &wasShown)) {
    s.error = why;
    if (wasShown)
      SysErrFormat("the web page window closed: %s", why.c_str());
    else
      SysErrFormat("CREATE_WEBBROWSER_ERROR:%d (%s)", -1, why.c_str());
    s.parent = nullptr;
  }
}
