#pragma once
// A web view over the game window. The page's toolkit (GTK) and engine (WebKitGTK) run in a process of
// their own, the game's executable started again (PageHost.h): on X11 its window is made a child of the
// game's SDL window at a rectangle of its client area, so the page draws inside the game and the pointer
// and wheel over it go to the page. Where the game window is not an X11 window the page's window stays a
// window of its own, kept above the others and placed over the game window's rectangle when it is made
// or moved. Nothing here waits for that process: orders go out as they are given, and PumpEvents, called
// once a frame, takes in what it said.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

struct SDL_Window;

namespace web {

struct SRect {
  int32_t x = 0, y = 0, width = 0, height = 0;
};

// The program that runs the page's process: the game's own executable, which does so when given
// kPageHostSwitch (PageChannel.h). Until it is set no page can open.
void SetHostProgram(const std::string& path);
// Run on the thread that starts the page's process, just before it starts it (null: nothing). Tests hold
// the start with it to see the game go on meanwhile.
void SetHostStartHook(std::function<void()> hook);
// Whether the page's process has started its toolkit. When it cannot (no X display, for one), the page
// being made closes with why, and no page opens afterwards.
bool IsToolkitReady();
const std::string& LastError();
// Sends the orders given since and takes in what the page's process said; returns at once. Reads at
// most kMaxReadPerPump bytes of it: what a page's process says beyond that is read by the next calls.
void PumpEvents();
inline constexpr size_t kMaxReadPerPump = 64 * 1024;
// The clock, in milliseconds, that the waits for a page are measured on (null: the steady clock).
void SetClock(std::function<uint64_t()> nowMs);
// A page out of view whose engine has begun to load it and then taken no step for kShowWaitMs (its load
// never ends, its scripts never let it draw) is shown as it is. Until the engine's first step the page has
// nothing to show, and on a busy machine the engine may take long to start: a page that goes
// kShowWaitMs + kAnswerWaitMs from its making or its last step without one (its process or its engine does
// not even start on it, or does not show it when told) closes and its process is ended (PumpEvents).
inline constexpr uint64_t kShowWaitMs = 15000;
inline constexpr uint64_t kAnswerWaitMs = 45000;
// Ends the page's process (an open page closes); the next page starts it again.
void StopHost();

class CWebView {
 public:
  CWebView() = default;
  ~CWebView();
  CWebView(const CWebView&) = delete;
  CWebView& operator=(const CWebView&) = delete;

  // Opens a page at the rectangle (client coordinates of the parent) with its view at the same size.
  // False (LastError says why) when the page's toolkit cannot run or the rectangle is empty. The page is
  // made while the frames go on and comes into view once it has drawn what it was first given to load,
  // or as it is after kShowWaitMs: until then it is pending, shows nothing, and the game's window under it
  // stays in view.
  bool Create(SDL_Window* parent, const SRect& rect);
  void Destroy();
  // In view.
  bool IsCreated() const { return m_page != 0 && m_shown; }
  bool IsPending() const { return m_page != 0 && !m_shown; }
  // In view or being made.
  bool IsOpen() const { return m_page != 0; }
  // A page that closed by itself (it could not be made, its window was closed, its process ended): true
  // once, with why and whether it had been in view.
  bool TakeFailure(std::string* why, bool* wasShown);
  // A page shown as it is after kShowWaitMs: true once, with what happened.
  bool TakeNotice(std::string* what);

  // Texts are UTF-8.
  void LoadUri(const std::string& uri);
  void LoadHtml(const std::string& html, const std::string& baseUri);
  void GoBack();
  void GoForward();
  void Reload();
  void StopLoading();

  // Moves and sizes the page's window; the view inside keeps its own size (ResizeView changes it).
  void Move(const SRect& rect);
  void ResizeView(int32_t width, int32_t height);
  // The game takes the keyboard back: the page takes no key until a click into it gives it the focus again
  // (making or showing the page never does).
  void ReleaseKeys();
  // Whether the page has the keyboard.
  bool HasKeyboard() const;

  // The address and title the page last reported; an address asked for and not yet taken up is the
  // address, and the page counts as loading until its process has taken up every load asked for.
  std::string GetUri() const;
  std::string GetTitle() const { return m_title; }
  bool IsLoading() const;
  // The steps the page's engine has taken loading the page while it was out of view.
  uint32_t GetLoadSteps() const { return m_loadSteps; }
  SRect GetHostRect() const { return m_rect; }
  void GetViewSize(int32_t* width, int32_t* height) const;

  // What the page's process said of this page (PumpEvents).
  void OnShown(unsigned long window, bool embedded);
  void OnState(bool loading, bool keyboard, std::string uri, std::string title);
  void OnFailed(const std::string& why);
  void OnProgress(uint64_t nowMs);
  // Once a pump: shows the page as it is, or ends it, when it has been waited for long enough.
  void CheckPending(uint64_t nowMs);

 private:
  void Forget();

  uint32_t m_page = 0;  // 0: closed
  bool m_shown = false;
  SDL_Window* m_parent = nullptr;
  SRect m_rect;
  int32_t m_viewWidth = 0, m_viewHeight = 0;
  bool m_embedded = false;
  unsigned long m_window = 0;
  bool m_loading = false, m_keyboard = false;
  std::string m_uri, m_title;
  // The last load ordered: the order's number, and the address it loads (when it names one).
  uint32_t m_loadOrder = 0;
  bool m_loadNamesUri = false;
  std::string m_loadUri;
  bool m_failed = false, m_failedShown = false;
  std::string m_failure;
  // When the page was made or its engine last took a step loading it, the steps so far, the order that
  // made it, and whether it was since ordered into view as it is.
  uint64_t m_progressAt = 0;
  uint32_t m_loadSteps = 0;
  uint32_t m_openOrder = 0;
  bool m_showOrdered = false;
  std::string m_notice;
};

}  // namespace web
