#include "platform/web/WebView.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>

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
                                                                  X(webkit_web_view_is_loading)

struct SEngine {
#define QV_WEB_POINTER(name) decltype(&::name) name = nullptr;
  QV_WEB_ENTRY_POINTS(QV_WEB_POINTER)
#undef QV_WEB_POINTER
};

// The web engine's library; the toolkit and the rest come with it.
constexpr const char* kEngineLibrary = "libwebkit2gtk-4.1.so.0";

struct SToolkit {
  bool tried = false;
  bool ready = false;
  std::string error;
  SEngine api;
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

}  // namespace

bool InitializeToolkit(SDL_Window* parent) {
  SToolkit& toolkit = Toolkit();
  if (toolkit.tried) return toolkit.ready;
  toolkit.tried = true;
  if (!LoadEngine(toolkit.api, toolkit.error)) return false;
  // Inside an X11 game window the page must be an X11 window too, whatever the desktop prefers.
  if (ParentXWindow(parent)) Api().gdk_set_allowed_backends("x11");
  if (!Api().gtk_init_check(nullptr, nullptr)) {
    toolkit.error = "the web view's toolkit cannot open the display";
    return false;
  }
  toolkit.ready = true;
  return true;
}

bool IsToolkitReady() { return Toolkit().ready; }

const std::string& LastError() { return Toolkit().error; }

void PumpEvents() {
  if (!Toolkit().ready) return;
  for (int step = 0; step < kPumpSteps && Api().g_main_context_iteration(nullptr, FALSE); ++step) {
  }
}

CWebView::~CWebView() { Destroy(); }

bool CWebView::Create(SDL_Window* parent, const SRect& rect) {
  Destroy();
  if (!InitializeToolkit(parent)) return false;
  if (rect.width <= 0 || rect.height <= 0) {
    Toolkit().error = "the web view's rectangle is empty";
    return false;
  }
  const Window parentWindow = IsGdkX11() ? ParentXWindow(parent) : 0;
  m_embedded = parentWindow != 0;
  m_parent = parent;
  m_rect = rect;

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
  GtkWidget* view = Api().webkit_web_view_new();
  Api().gtk_widget_set_size_request(view, rect.width, rect.height);
  Api().gtk_layout_put(As<GtkLayout>(layout), view, 0, 0);
  Api().gtk_window_set_default_size(As<GtkWindow>(host), rect.width, rect.height);

  m_host = host;
  m_view = view;
  // The host may go without us (its window closed from outside): forget it then.
  Api().g_signal_connect_data(host, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                                auto* webView = static_cast<CWebView*>(self);
                                webView->m_host = nullptr;
                                webView->m_view = nullptr;
                              }),
                              this, nullptr, GConnectFlags(0));
  // A click into the page gives it the keyboard; the click itself goes on to the page.
  Api().g_signal_connect_data(view, "button-press-event",
                              G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                                static_cast<CWebView*>(self)->Focus();
                                return FALSE;
                              }),
                              this, nullptr, GConnectFlags(0));

  Api().gtk_widget_realize(host);
  if (m_embedded) {
    Display* display = XDisplayOfToolkit();
    const Window own = Api().gdk_x11_window_get_xid(Api().gtk_widget_get_window(host));
    XReparentWindow(display, own, parentWindow, rect.x, rect.y);
    XSync(display, False);
  }
  PlaceHost();
  Api().gtk_widget_show_all(host);
  TakeKeys(false);
  FlushToolkitDisplay();
  return true;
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
  if (!m_host) return;
  GtkWidget* host = static_cast<GtkWidget*>(m_host);
  Api().g_signal_handlers_disconnect_matched(host, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
  if (m_view)
    Api().g_signal_handlers_disconnect_matched(m_view, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
  m_host = m_view = nullptr;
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
  if (!m_host) return;
  m_rect = rect;
  PlaceHost();
  Api().gtk_widget_queue_draw(static_cast<GtkWidget*>(m_host));
  FlushToolkitDisplay();
}

void CWebView::ResizeView(int32_t width, int32_t height) {
  if (!m_view) return;
  Api().gtk_widget_set_size_request(static_cast<GtkWidget*>(m_view), width > 0 ? width : 1,
                                    height > 0 ? height : 1);
}

void CWebView::GetViewSize(int32_t* width, int32_t* height) const {
  int w = 0, h = 0;
  if (m_view) Api().gtk_widget_get_size_request(static_cast<GtkWidget*>(m_view), &w, &h);
  *width = w;
  *height = h;
}

void CWebView::Focus() {
  if (!m_view) return;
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
  if (!m_host) return false;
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
  if (m_view) Api().webkit_web_view_load_uri(As<WebKitWebView>(m_view), uri.c_str());
}

void CWebView::LoadHtml(const std::string& html, const std::string& baseUri) {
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
  if (m_view) Api().webkit_web_view_stop_loading(As<WebKitWebView>(m_view));
}

std::string CWebView::GetUri() const {
  const char* uri = m_view ? Api().webkit_web_view_get_uri(As<WebKitWebView>(m_view)) : nullptr;
  return uri ? uri : "";
}

std::string CWebView::GetTitle() const {
  const char* title = m_view ? Api().webkit_web_view_get_title(As<WebKitWebView>(m_view)) : nullptr;
  return title ? title : "";
}

bool CWebView::IsLoading() const {
  return m_view && Api().webkit_web_view_is_loading(As<WebKitWebView>(m_view));
}

unsigned long CWebView::GetNativeWindow() const {
  if (!m_host || !IsGdkX11()) return 0;
  GdkWindow* window = Api().gtk_widget_get_window(static_cast<GtkWidget*>(m_host));
  return window ? Api().gdk_x11_window_get_xid(window) : 0;
}

}  // namespace web
