#include "platform/web/WebView.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <strings.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace web {

namespace {

// The web engine and its toolkit weigh over a hundred shared libraries, which would cost every start of
// the game a good part of a second before any page is shown. They are loaded when the first page is
// opened, and every call into them goes through this table. The headers are only read for the
// declarations, so a misspelt or retyped entry fails to compile.
#define QV_WEB_ENTRY_POINTS(X)                                                                               \
  X(gdk_set_allowed_backends)                                                                                \
  X(gdk_display_get_default)                                                                                 \
  X(gdk_display_flush) X(gdk_window_get_events) X(gdk_window_set_events)                                      \
  X(gdk_x11_display_get_type) X(gdk_x11_display_get_xdisplay) X(gdk_x11_window_get_xid)                      \
      X(gtk_init_check) X(gtk_window_new) X(gtk_window_set_title) X(gtk_window_set_decorated)                \
      X(gtk_window_set_focus_on_map) X(gtk_window_has_toplevel_focus)                                          \
          X(gtk_window_set_keep_above) X(gtk_window_set_skip_taskbar_hint) X(gtk_window_set_default_size)    \
              X(gtk_window_move) X(gtk_window_resize) X(gtk_window_present) X(gtk_layout_new)                \
                  X(gtk_layout_put) X(gtk_container_add) X(gtk_widget_set_size_request)                      \
                      X(gtk_widget_get_size_request) X(gtk_widget_realize) X(gtk_widget_get_realized)        \
                          X(gtk_widget_get_window) X(gtk_widget_show_all) X(gtk_widget_hide)                 \
                              X(gtk_widget_destroy) X(gtk_widget_queue_draw) X(gtk_widget_grab_focus)        \
                                  X(g_main_context_iteration) X(g_signal_connect_data)                       \
                                      X(g_signal_handlers_disconnect_matched) X(g_type_check_instance_is_a)  \
                                          X(webkit_web_view_new) X(webkit_web_view_load_uri)                 \
                                              X(webkit_web_view_load_html) X(webkit_web_view_go_back)        \
                                                  X(webkit_web_view_go_forward) X(webkit_web_view_reload)    \
                                                      X(webkit_web_view_stop_loading)                        \
                                                          X(webkit_web_view_get_uri)                         \
                                                              X(webkit_web_view_get_title)                   \
                                                                  X(webkit_web_view_is_loading)              \
      X(webkit_web_context_get_default) X(webkit_download_cancel) X(webkit_policy_decision_use)               \
      X(webkit_policy_decision_ignore) X(webkit_navigation_policy_decision_get_navigation_action)              \
      X(webkit_navigation_action_get_request) X(webkit_uri_request_get_uri)                                   \
      X(webkit_response_policy_decision_is_mime_type_supported) X(webkit_response_policy_decision_get_response) \
      X(webkit_uri_response_get_http_headers) X(soup_message_headers_get_one) X(g_filename_from_uri) X(g_free)

struct SEngine {
#define QV_WEB_POINTER(name) decltype(&::name) name = nullptr;
  QV_WEB_ENTRY_POINTS(QV_WEB_POINTER)
#undef QV_WEB_POINTER
};

// The web engine's library; the toolkit and the rest come with it.
constexpr const char* kEngineLibrary = "libwebkit2gtk-4.1.so.0";

// The engine's libraries are loaded on a thread of their own: that takes a good part of a second, during
// which the game's window must go on drawing and taking keys. The toolkit itself starts on the calling
// thread once they are in, and every call into it is made there.
struct SEngineLoad {
  std::mutex mutex;
  std::thread thread;
  std::atomic<bool> done{false};
  bool ok = false;
  std::string error;
  std::function<void()> hook;
  ~SEngineLoad() {
    if (thread.joinable()) thread.join();
  }
};

struct SToolkit {
  bool tried = false;
  bool ready = false;
  std::string error;
  SEngine api;
  SEngineLoad load;
};

SToolkit& Toolkit() {
  static SToolkit toolkit;
  return toolkit;
}

const SEngine& Api() { return Toolkit().api; }

// Loads the engine and fills the table; false (error says why) when the library or one of its entry
// points is missing. The library stays loaded for the life of the process: the toolkit cannot be
// unloaded once started.
bool LoadEngine(SEngine& api, std::string& error) {
  void* library = dlopen(kEngineLibrary, RTLD_NOW | RTLD_GLOBAL);
  if (!library) {
    const char* why = dlerror();
    error = std::string("the web engine cannot be loaded: ") + (why ? why : kEngineLibrary);
    return false;
  }
#define QV_WEB_RESOLVE(name)                                              \
  api.name = reinterpret_cast<decltype(api.name)>(dlsym(library, #name)); \
  if (!api.name) {                                                        \
    error = "the web engine lacks " #name;                                \
    return false;                                                         \
  }
  QV_WEB_ENTRY_POINTS(QV_WEB_RESOLVE)
#undef QV_WEB_RESOLVE
  return true;
}

// The toolkit's objects are handed on as plain pointers: its checked casts would call into the library
// from code that is linked without it.
template <typename T, typename U>
T* As(U* object) {
  return reinterpret_cast<T*>(object);
}

// The X11 window of an SDL window, or 0 when it is not one.
Window ParentXWindow(SDL_Window* parent) {
  if (!parent) return 0;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(parent, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
  return info.info.x11.window;
}

bool IsGdkX11() {
  GdkDisplay* display = Api().gdk_display_get_default();
  return display && Api().g_type_check_instance_is_a(reinterpret_cast<GTypeInstance*>(display),
                                                     Api().gdk_x11_display_get_type());
}

Display* XDisplayOfToolkit() { return Api().gdk_x11_display_get_xdisplay(Api().gdk_display_get_default()); }

void FlushToolkitDisplay() { Api().gdk_display_flush(Api().gdk_display_get_default()); }

constexpr int kPumpSteps = 200;

// What a page may open: web pages over http(s), the empty page written pages start from, and files of
// the installation (below the folder the game runs in). Anything else (another scheme, a file elsewhere
// on the disk) is refused, whoever asks for it: the game's scripts or the page.
bool IsAllowedUri(const char* uri) {
  if (!uri) return false;
  if (strncasecmp(uri, "http://", 7) == 0 || strncasecmp(uri, "https://", 8) == 0) return true;
  if (strcasecmp(uri, "about:blank") == 0) return true;
  if (strncasecmp(uri, "file:", 5) != 0) return false;
  gchar* file = Api().g_filename_from_uri(uri, nullptr, nullptr);
  if (!file) return false;
  char* real = realpath(file, nullptr);
  Api().g_free(file);
  char* root = realpath(".", nullptr);
  bool inside = false;
  if (real && root) {
    const size_t n = std::strlen(root);
    inside = std::strncmp(real, root, n) == 0 && (real[n] == '/' || (n == 1 && root[0] == '/'));
  }
  std::free(real);
  std::free(root);
  return inside;
}

// Whether an answer's Content-Disposition offers it as a file to save ("attachment", any case).
bool IsAttachment(WebKitResponsePolicyDecision* decision) {
  WebKitURIResponse* response = Api().webkit_response_policy_decision_get_response(decision);
  SoupMessageHeaders* headers = response ? Api().webkit_uri_response_get_http_headers(response) : nullptr;
  const char* disposition = headers ? Api().soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
  if (!disposition) return false;
  while (*disposition == ' ' || *disposition == '\t') ++disposition;
  constexpr size_t kLength = sizeof("attachment") - 1;
  return strncasecmp(disposition, "attachment", kLength) == 0 &&
         (disposition[kLength] == '\0' || disposition[kLength] == ';' || disposition[kLength] == ' ' ||
          disposition[kLength] == '\t');
}

// The page shows what it is given and nothing more: no new windows, no navigation outside what
// IsAllowedUri lets through, and no response turned into a file on disk.
gboolean DecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action = Api().webkit_navigation_policy_decision_get_navigation_action(
          reinterpret_cast<WebKitNavigationPolicyDecision*>(decision));
      WebKitURIRequest* request = action ? Api().webkit_navigation_action_get_request(action) : nullptr;
      if (request && IsAllowedUri(Api().webkit_uri_request_get_uri(request)))
        Api().webkit_policy_decision_use(decision);
      else
        Api().webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      Api().webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      // What the view cannot show it would save: it is dropped instead. An answer sent as an attachment is
      // a file offered for saving, whatever its type: dropped too, never shown in place of the page.
      auto* answer = reinterpret_cast<WebKitResponsePolicyDecision*>(decision);
      if (Api().webkit_response_policy_decision_is_mime_type_supported(answer) && !IsAttachment(answer))
        Api().webkit_policy_decision_use(decision);
      else
        Api().webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

// Starts loading the engine on its thread, once a process.
void StartEngineLoad() {
  SEngineLoad& load = Toolkit().load;
  std::lock_guard<std::mutex> lock(load.mutex);
  if (load.thread.joinable() || load.done) return;
  load.thread = std::thread([&load, hook = load.hook] {
    if (hook) hook();
    std::string error;
    // The table is written here and read by the toolkit's thread only after it has seen `done`.
    const bool ok = LoadEngine(Toolkit().api, error);
    {
      std::lock_guard<std::mutex> done(load.mutex);
      load.ok = ok;
      load.error = std::move(error);
    }
    load.done.store(true, std::memory_order_release);
  });
}

bool IsEngineLoadDone() { return Toolkit().load.done.load(std::memory_order_acquire); }

// Starts the toolkit on the calling thread once the engine is in; waits for the engine when `wait`, else
// answers false at once (without trying) while it is still loading. Tried once a process.
bool StartToolkit(SDL_Window* parent, bool wait) {
  SToolkit& toolkit = Toolkit();
  if (toolkit.tried) return toolkit.ready;
  StartEngineLoad();
  if (!IsEngineLoadDone()) {
    if (!wait) return false;
    std::thread loading;
    {
      std::lock_guard<std::mutex> lock(toolkit.load.mutex);
      loading = std::move(toolkit.load.thread);
    }
    if (loading.joinable()) loading.join();
  }
  toolkit.tried = true;
  {
    std::lock_guard<std::mutex> lock(toolkit.load.mutex);
    if (!toolkit.load.ok) {
      toolkit.error = toolkit.load.error;
      return false;
    }
  }
  // Inside an X11 game window the page must be an X11 window too, whatever the desktop prefers.
  if (ParentXWindow(parent)) Api().gdk_set_allowed_backends("x11");
  if (!Api().gtk_init_check(nullptr, nullptr)) {
    toolkit.error = "the web view's toolkit cannot open the display";
    return false;
  }
  // Whatever starts a download (a link with a download attribute, a script), nothing is saved: every
  // download of the process is cancelled before it picks a file.
  Api().g_signal_connect_data(Api().webkit_web_context_get_default(), "download-started",
                              G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer) {
                                Api().webkit_download_cancel(download);
                              }),
                              nullptr, nullptr, GConnectFlags(0));
  toolkit.ready = true;
  return true;
}

}  // namespace

bool InitializeToolkit(SDL_Window* parent) { return StartToolkit(parent, true); }

void SetEngineLoadHook(std::function<void()> hook) {
  SEngineLoad& load = Toolkit().load;
  std::lock_guard<std::mutex> lock(load.mutex);
  load.hook = std::move(hook);
}

const std::string& LastError() { return Toolkit().error; }

void PumpEvents() {
  if (!Toolkit().ready) return;
  for (int step = 0; step < kPumpSteps && Api().g_main_context_iteration(nullptr, FALSE); ++step) {
  }
}

CWebView::~CWebView() { Destroy(); }

bool CWebView::Create(SDL_Window* parent, const SRect& rect) {
  Destroy();
  SToolkit& toolkit = Toolkit();
  if (toolkit.tried && !toolkit.ready) return false;
  if (rect.width <= 0 || rect.height <= 0) {
    toolkit.error = "the web view's rectangle is empty";
    return false;
  }
  m_parent = parent;
  m_rect = rect;
  m_viewWidth = rect.width;
  m_viewHeight = rect.height;
  m_pendingLoad = EPendingLoad::Nothing;
  m_stage = EStage::Toolkit;
  if (!toolkit.ready) {
    // The first page: its engine loads while the frames go on; ContinueCreate makes it from there.
    StartEngineLoad();
    return true;
  }
  while (IsPending())
    if (!ContinueCreate()) return false;
  return true;
}

bool CWebView::ContinueCreate() {
  switch (m_stage) {
    case EStage::Closed:
    case EStage::Created:
      return true;
    case EStage::Toolkit:
      if (!Toolkit().tried && !IsEngineLoadDone()) return true;
      if (!StartToolkit(m_parent, false)) {
        m_stage = EStage::Closed;
        m_parent = nullptr;
        return false;
      }
      m_stage = EStage::Host;
      return true;
    case EStage::Host:
      MakeHost();
      m_stage = EStage::View;
      return true;
    case EStage::View:
      MakeView();
      m_stage = EStage::Show;
      return true;
    case EStage::Show:
      ShowHost();
      m_stage = EStage::Created;
      ApplyPendingLoad();
      return true;
  }
  return true;
}

void CWebView::MakeHost() {
  const Window parentWindow = IsGdkX11() ? ParentXWindow(m_parent) : 0;
  m_embedded = parentWindow != 0;

  // Inside the game window the host is a plain child that no window manager handles; outside it is an
  // undecorated window kept over the game.
  GtkWidget* host = Api().gtk_window_new(m_embedded ? GTK_WINDOW_POPUP : GTK_WINDOW_TOPLEVEL);
  Api().gtk_window_set_title(As<GtkWindow>(host), "web browser");
  if (!m_embedded) {
    // Shown, it leaves the keyboard where it is.
    Api().gtk_window_set_focus_on_map(As<GtkWindow>(host), FALSE);
    Api().gtk_window_set_decorated(As<GtkWindow>(host), FALSE);
    Api().gtk_window_set_keep_above(As<GtkWindow>(host), TRUE);
    Api().gtk_window_set_skip_taskbar_hint(As<GtkWindow>(host), TRUE);
  }
  // A layout places the view at its own size, so the host can be moved and sized without it.
  GtkWidget* layout = Api().gtk_layout_new(nullptr, nullptr);
  Api().gtk_container_add(As<GtkContainer>(host), layout);
  m_host = host;
  m_layout = layout;
  // The host may go without us (its window closed from outside): forget it then.
  Api().g_signal_connect_data(host, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                                auto* webView = static_cast<CWebView*>(self);
                                webView->m_host = nullptr;
                                webView->m_layout = nullptr;
                                webView->m_view = nullptr;
                                webView->m_stage = EStage::Closed;
                              }),
                              this, nullptr, GConnectFlags(0));
}

void CWebView::MakeView() {
  GtkWidget* view = Api().webkit_web_view_new();
  Api().gtk_widget_set_size_request(view, m_viewWidth, m_viewHeight);
  Api().gtk_layout_put(As<GtkLayout>(m_layout), view, 0, 0);
  Api().gtk_window_set_default_size(As<GtkWindow>(m_host), m_rect.width, m_rect.height);
  m_view = view;
  Api().g_signal_connect_data(view, "decide-policy", G_CALLBACK(DecidePolicy), this, nullptr, GConnectFlags(0));
  // No window of its own and no menu of the engine's (its items save, open and inspect).
  Api().g_signal_connect_data(view, "create",
                              G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                                return nullptr;
                              }),
                              this, nullptr, GConnectFlags(0));
  Api().g_signal_connect_data(view, "context-menu",
                              G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                             gpointer) -> gboolean { return TRUE; }),
                              this, nullptr, GConnectFlags(0));
  // A click into the page gives it the keyboard; the click itself goes on to the page.
  Api().g_signal_connect_data(view, "button-press-event",
                              G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                                static_cast<CWebView*>(self)->Focus();
                                return FALSE;
                              }),
                              this, nullptr, GConnectFlags(0));
}

void CWebView::ShowHost() {
  GtkWidget* host = static_cast<GtkWidget*>(m_host);
  Api().gtk_widget_realize(host);
  if (m_embedded) {
    const Window parentWindow = ParentXWindow(m_parent);
    Display* display = XDisplayOfToolkit();
    const Window own = Api().gdk_x11_window_get_xid(Api().gtk_widget_get_window(host));
    XReparentWindow(display, own, parentWindow, m_rect.x, m_rect.y);
    XSync(display, False);
  }
  PlaceHost();
  Api().gtk_widget_show_all(host);
  TakeKeys(false);
  FlushToolkitDisplay();
}

void CWebView::ApplyPendingLoad() {
  const EPendingLoad load = std::exchange(m_pendingLoad, EPendingLoad::Nothing);
  if (load == EPendingLoad::Uri) LoadUri(m_pendingText);
  if (load == EPendingLoad::Html) LoadHtml(m_pendingText, m_pendingBase);
  m_pendingText.clear();
  m_pendingBase.clear();
}

// X hands a key to the window under the pointer when that window lies inside the one with the focus and
// asks for keys: the page inside the game window would take the game's typing wherever the pointer rests
// over it (a login typed while the pointer was over the page went to the page). The toolkit asks for the
// keys of its windows through the input extension, not the core protocol, so it is the toolkit's own
// selection that is changed: the page asks for keys only while it has the focus.
void CWebView::TakeKeys(bool take) {
  if (!m_embedded || !m_host) return;
  GtkWidget* host = static_cast<GtkWidget*>(m_host);
  if (!Api().gtk_widget_get_realized(host)) return;
  GdkWindow* window = Api().gtk_widget_get_window(host);
  const int keys = GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK;
  const int events = Api().gdk_window_get_events(window);
  Api().gdk_window_set_events(window, GdkEventMask(take ? events | keys : events & ~keys));
  FlushToolkitDisplay();
}

void CWebView::ReleaseKeys() { TakeKeys(false); }

void CWebView::Destroy() {
  // A page still being made is given up: what of it exists goes.
  m_stage = EStage::Closed;
  m_pendingLoad = EPendingLoad::Nothing;
  m_pendingText.clear();
  m_pendingBase.clear();
  if (!m_host) {
    m_parent = nullptr;
    return;
  }
  GtkWidget* host = static_cast<GtkWidget*>(m_host);
  Api().g_signal_handlers_disconnect_matched(host, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
  if (m_view)
    Api().g_signal_handlers_disconnect_matched(m_view, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
  m_host = m_layout = m_view = nullptr;
  Api().gtk_widget_hide(host);
  Api().gtk_widget_destroy(host);
  FlushToolkitDisplay();
  m_parent = nullptr;
  m_embedded = false;
}

void CWebView::PlaceHost() {
  GtkWindow* host = As<GtkWindow>(m_host);
  int x = m_rect.x, y = m_rect.y;
  if (!m_embedded && m_parent) {
    int px = 0, py = 0;
    SDL_GetWindowPosition(m_parent, &px, &py);
    x += px;
    y += py;
  }
  Api().gtk_window_move(host, x, y);
  Api().gtk_window_resize(host, m_rect.width > 0 ? m_rect.width : 1, m_rect.height > 0 ? m_rect.height : 1);
}

void CWebView::Move(const SRect& rect) {
  if (IsPending()) m_rect = rect;  // the page takes it when it shows
  if (!IsCreated()) return;
  m_rect = rect;
  PlaceHost();
  Api().gtk_widget_queue_draw(static_cast<GtkWidget*>(m_host));
  FlushToolkitDisplay();
}

void CWebView::ResizeView(int32_t width, int32_t height) {
  if (!IsOpen()) return;
  m_viewWidth = width > 0 ? width : 1;
  m_viewHeight = height > 0 ? height : 1;
  if (m_view) Api().gtk_widget_set_size_request(static_cast<GtkWidget*>(m_view), m_viewWidth, m_viewHeight);
}

void CWebView::GetViewSize(int32_t* width, int32_t* height) const {
  int w = 0, h = 0;
  if (m_view) {
    Api().gtk_widget_get_size_request(static_cast<GtkWidget*>(m_view), &w, &h);
  } else if (IsPending()) {
    w = m_viewWidth, h = m_viewHeight;
  }
  *width = w;
  *height = h;
}

void CWebView::Focus() {
  if (!IsCreated() || !m_view) return;
  GtkWidget* host = static_cast<GtkWidget*>(m_host);
  Api().gtk_widget_grab_focus(static_cast<GtkWidget*>(m_view));
  if (m_embedded && Api().gtk_widget_get_realized(host)) {
    // A child window gets the keyboard only when asked for it; it goes back to the parent with it.
    TakeKeys(true);
    Display* display = XDisplayOfToolkit();
    XSetInputFocus(display, Api().gdk_x11_window_get_xid(Api().gtk_widget_get_window(host)), RevertToParent,
                   CurrentTime);
    XFlush(display);
  } else {
    Api().gtk_window_present(As<GtkWindow>(host));
  }
}

bool CWebView::HasKeyboard() const {
  if (!IsCreated()) return false;
  GtkWidget* host = static_cast<GtkWidget*>(m_host);
  if (!m_embedded) return Api().gtk_window_has_toplevel_focus(As<GtkWindow>(host));
  if (!Api().gtk_widget_get_realized(host)) return false;
  Display* display = XDisplayOfToolkit();
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  return focus != 0 && focus == Api().gdk_x11_window_get_xid(Api().gtk_widget_get_window(host));
}

void CWebView::LoadUri(const std::string& uri) {
  if (IsPending()) {
    // The last load asked for before the page shows is the one it starts with.
    m_pendingLoad = EPendingLoad::Uri;
    m_pendingText = uri;
    m_pendingBase.clear();
    return;
  }
  if (m_view) Api().webkit_web_view_load_uri(As<WebKitWebView>(m_view), uri.c_str());
}

void CWebView::LoadHtml(const std::string& html, const std::string& baseUri) {
  if (IsPending()) {
    m_pendingLoad = EPendingLoad::Html;
    m_pendingText = html;
    m_pendingBase = baseUri;
    return;
  }
  if (m_view) Api().webkit_web_view_load_html(As<WebKitWebView>(m_view), html.c_str(), baseUri.c_str());
}

void CWebView::GoBack() {
  if (m_view) Api().webkit_web_view_go_back(As<WebKitWebView>(m_view));
}

void CWebView::GoForward() {
  if (m_view) Api().webkit_web_view_go_forward(As<WebKitWebView>(m_view));
}

void CWebView::Reload() {
  if (m_view) Api().webkit_web_view_reload(As<WebKitWebView>(m_view));
}

void CWebView::StopLoading() {
  if (IsPending()) {
    m_pendingLoad = EPendingLoad::Nothing;
    m_pendingText.clear();
    m_pendingBase.clear();
  }
  if (m_view && IsCreated()) Api().webkit_web_view_stop_loading(As<WebKitWebView>(m_view));
}

std::string CWebView::GetUri() const {
  if (IsPending()) return m_pendingLoad == EPendingLoad::Uri ? m_pendingText : "";
  const char* uri = m_view ? Api().webkit_web_view_get_uri(As<WebKitWebView>(m_view)) : nullptr;
  return uri ? uri : "";
}

std::string CWebView::GetTitle() const {
  const char* title = m_view ? Api().webkit_web_view_get_title(As<WebKitWebView>(m_view)) : nullptr;
  return title ? title : "";
}

bool CWebView::IsLoading() const {
  if (IsPending()) return m_pendingLoad != EPendingLoad::Nothing;
  return m_view && Api().webkit_web_view_is_loading(As<WebKitWebView>(m_view));
}

unsigned long CWebView::GetNativeWindow() const {
  if (!m_host || !IsGdkX11()) return 0;
  GdkWindow* window = Api().gtk_widget_get_window(static_cast<GtkWidget*>(m_host));
  return window ? Api().gdk_x11_window_get_xid(window) : 0;
}

}  // namespace web
