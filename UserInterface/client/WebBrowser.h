#pragma once
// The game's web page window: at most one, shown over the game window at a rectangle of its client area
// and living inside it where the window system allows (its own window over the game elsewhere). Texts
// from the scripts are in the active code page. The frame loop calls ProcessWebBrowserEvents once an
// update step so the page loads, draws and takes its input.
#include <cstdint>
#include <string>

struct SDL_Window;

namespace web {
class CWebView;
}

// Kept for the start-up's order: the window kind is usable once this returned true, until Unregister.
bool RegisterWebBrowserClass();
// Closes an open page; no page can open afterwards.
void UnregisterWebBrowserClass();
// False when a page is open already, the kind is not registered, the rectangle is empty or out of the
// window system's range (corners within +-32767, sizes up to 32767) or the page cannot be made (see
// GetWebBrowserError). Otherwise opens url in a page at (left, top)-(right, bottom) of parent's client
// area and returns true. The keyboard stays with the game: the page takes it when it is clicked.
bool CreateWebBrowserWindow(SDL_Window* parent, const char* url, int32_t left, int32_t top, int32_t right,
                            int32_t bottom);
// Moves and sizes the page's window; the view inside keeps the size it was made with. A rectangle out of
// range (as for CreateWebBrowserWindow, or reversed) leaves the page where it is, with a line in the log.
void MoveWebBrowserWindow(int32_t left, int32_t top, int32_t right, int32_t bottom);
// Closes the page and gives the keyboard focus back to the game window; nothing when none is open.
void DestroyWebBrowserWindow();
bool IsWebBrowserWindowOpen();
// The game window was clicked (outside the page, which takes its own clicks): the keyboard comes back to
// the game when the page had it.
void ReturnKeyboardFromWebBrowser();
// The open page, or null.
web::CWebView* GetWebBrowserWindow();
// Why the last CreateWebBrowserWindow failed.
const std::string& GetWebBrowserError();

// 0 on success; -5 when window is no open page, -6 when the url does not convert from the code page.
int32_t NavigateBrowser(web::CWebView* window, const char* url);
// Shows the HTML text as the page; 0 when written, -1 otherwise.
int32_t WriteBrowserHtml(web::CWebView* window, const char* html);
// 0 back, 1 forward, 2 home page, 3 search page, 4 refresh, 5 stop; other values do nothing. The home
// and the search page are the page the window was opened with.
void BrowserCommand(web::CWebView* window, int32_t command);
// Sets the size of the view inside the page's window (sizes up to 32767; larger ones are refused).
void ResizeBrowserControl(web::CWebView* window, int32_t width, int32_t height);

void ProcessWebBrowserEvents();
