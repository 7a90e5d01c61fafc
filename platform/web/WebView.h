#pragma once
// A web view over the game window: WebKitGTK in a host window of its own that, on X11, is made a child
// of the game's SDL window at a rectangle of its client area, so the page draws inside the game and the
// pointer and wheel over it go to the page. Where the game window is not an X11 window the host stays a
// window of its own, kept above the others and placed over the game window's rectangle when it is made
// or moved. The toolkit runs on the calling thread; PumpEvents, called once a frame, lets it work.
#include <cstdint>
#include <functional>
#include <string>

struct SDL_Window;

namespace web {

struct SRect {
  int32_t x = 0, y = 0, width = 0, height = 0;
};

// Starts the toolkit for the process (once; later calls give the first result), waiting for its engine to
// load. False when it cannot run here (no X display, for one); LastError then says why.
bool InitializeToolkit(SDL_Window* parent);
// Run on the engine's loading thread before it loads the engine (null: nothing). Tests hold the loading
// with it to see the game go on meanwhile.
void SetEngineLoadHook(std::function<void()> hook);
const std::string& LastError();
// Runs the toolkit's pending work, at most a bounded number of steps, and returns at once.
void PumpEvents();

class CWebView {
 public:
  CWebView() = default;
  ~CWebView();
  CWebView(const CWebView&) = delete;
  CWebView& operator=(const CWebView&) = delete;

  // Makes the host window at the rectangle (client coordinates of the parent) with the view inside at
  // the same size, and shows it. False (LastError says why) when the toolkit cannot run or the rectangle
  // is empty. The first page of a process is made while the frames go on: its engine loads on a thread of
  // its own, and each ContinueCreate, once a frame, takes the making one step on from there (the toolkit's
  // start, the host window, the view, showing it), so that no frame waits for all of it. Until then the
  // page is pending: loads, moves and sizes asked for are kept for when it shows.
  bool Create(SDL_Window* parent, const SRect& rect);
  // One step of the making of a pending page; false when it failed (LastError says why), the page then
  // being closed. Nothing to do on a page that is not pending.
  bool ContinueCreate();
  void Destroy();
  bool IsCreated() const { return m_stage == EStage::Created && m_host != nullptr; }
  bool IsPending() const { return m_stage != EStage::Closed && m_stage != EStage::Created; }
  // Shown or being made.
  bool IsOpen() const { return IsCreated() || IsPending(); }
  // Whether the host window lives inside the parent window (X11), not as a window of its own.
  bool IsEmbedded() const { return m_embedded; }

  // Texts are UTF-8.
  void LoadUri(const std::string& uri);
  void LoadHtml(const std::string& html, const std::string& baseUri);
  void GoBack();
  void GoForward();
  void Reload();
  void StopLoading();

  // Moves and sizes the host window; the view inside keeps its own size (ResizeView changes it).
  void Move(const SRect& rect);
  void ResizeView(int32_t width, int32_t height);
  // Gives the page the keyboard focus. Making or showing the page never does; a click into it does.
  void Focus();
  // The game takes the keyboard back: the page takes no key until it is given the focus again.
  void ReleaseKeys();
  // Whether the page has the keyboard.
  bool HasKeyboard() const;

  std::string GetUri() const;
  std::string GetTitle() const;
  bool IsLoading() const;
  SRect GetHostRect() const { return m_rect; }
  void GetViewSize(int32_t* width, int32_t* height) const;
  // The host window's X11 id (0 when it has none).
  unsigned long GetNativeWindow() const;

 private:
  enum class EStage { Closed, Toolkit, Host, View, Show, Created };
  enum class EPendingLoad { Nothing, Uri, Html };

  void PlaceHost();
  void MakeHost();
  void MakeView();
  void ShowHost();
  void ApplyPendingLoad();
  void TakeKeys(bool take);

  EStage m_stage = EStage::Closed;
  void* m_host = nullptr;    // GtkWidget*: the host window
  void* m_layout = nullptr;  // GtkWidget*: the layout in it that places the view
  void* m_view = nullptr;    // GtkWidget*: the web view inside it
  int32_t m_viewWidth = 0, m_viewHeight = 0;
  EPendingLoad m_pendingLoad = EPendingLoad::Nothing;
  std::string m_pendingText, m_pendingBase;
  SDL_Window* m_parent = nullptr;
  SRect m_rect;
  bool m_embedded = false;
};

}  // namespace web
