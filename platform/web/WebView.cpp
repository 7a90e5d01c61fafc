#include "platform/web/WebView.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>

namespace web {

namespace {

struct SToolkit {
  bool tried = false;
  bool ready = false;
  std::string error;
};

SToolkit& Toolkit() {
  static SToolkit toolkit;
  return toolkit;
}

// The X11 window of an SDL window, or 0 when it is not one.
Window ParentXWindow(SDL_Window* parent) {
  if (!parent) return 0;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(parent, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
  return info.info.x11.window;
}

bool IsGdkX11() { return GDK_IS_X11_DISPLAY(gdk_display_get_default()); }

constexpr int kPumpSteps = 200;

}  // namespace

bool InitializeToolkit(SDL_Window* parent) {
  SToolkit& toolkit = Toolkit();
  if (toolkit.tried) return toolkit.ready;
  toolkit.tried = true;
  // Inside an X11 game window the page must be an X11 window too, whatever the desktop prefers.
  if (ParentXWindow(parent)) gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) {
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
  for (int step = 0; step < kPumpSteps && g_main_context_iteration(nullptr, FALSE); ++step) {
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
  GtkWidget* host = gtk_window_new(m_embedded ? GTK_WINDOW_POPUP : GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(host), "web browser");
  if (!m_embedded) {
    // Shown, it leaves the keyboard where it is.
    gtk_window_set_focus_on_map(GTK_WINDOW(host), FALSE);
    gtk_window_set_decorated(GTK_WINDOW(host), FALSE);
    gtk_window_set_keep_above(GTK_WINDOW(host), TRUE);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(host), TRUE);
  }
  // A layout places the view at its own size, so the host can be moved and sized without it.
  GtkWidget* layout = gtk_layout_new(nullptr, nullptr);
  gtk_container_add(GTK_CONTAINER(host), layout);
  GtkWidget* view = webkit_web_view_new();
  gtk_widget_set_size_request(view, rect.width, rect.height);
  gtk_layout_put(GTK_LAYOUT(layout), view, 0, 0);
  gtk_window_set_default_size(GTK_WINDOW(host), rect.width, rect.height);

  m_host = host;
  m_view = view;
  // The host may go without us (its window closed from outside): forget it then.
  g_signal_connect(host, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* webView = static_cast<CWebView*>(self);
                     webView->m_host = nullptr;
                     webView->m_view = nullptr;
                   }),
                   this);
  // A click into the page gives it the keyboard; the click itself goes on to the page.
  g_signal_connect(view, "button-press-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     static_cast<CWebView*>(self)->Focus();
                     return FALSE;
                   }),
                   this);

  gtk_widget_realize(host);
  if (m_embedded) {
    Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    const Window own = gdk_x11_window_get_xid(gtk_widget_get_window(host));
    XReparentWindow(display, own, parentWindow, rect.x, rect.y);
    XSync(display, False);
  }
  PlaceHost();
  gtk_widget_show_all(host);
  gdk_display_flush(gdk_display_get_default());
  return true;
}

void CWebView::Destroy() {
  if (!m_host) return;
  GtkWidget* host = static_cast<GtkWidget*>(m_host);
  g_signal_handlers_disconnect_matched(host, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
  if (m_view) g_signal_handlers_disconnect_matched(m_view, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
  m_host = m_view = nullptr;
  gtk_widget_hide(host);
  gtk_widget_destroy(host);
  gdk_display_flush(gdk_display_get_default());
  m_parent = nullptr;
  m_embedded = false;
}

void CWebView::PlaceHost() {
  GtkWindow* host = GTK_WINDOW(m_host);
  int x = m_rect.x, y = m_rect.y;
  if (!m_embedded && m_parent) {
    int px = 0, py = 0;
    SDL_GetWindowPosition(m_parent, &px, &py);
    x += px;
    y += py;
  }
  gtk_window_move(host, x, y);
  gtk_window_resize(host, m_rect.width > 0 ? m_rect.width : 1, m_rect.height > 0 ? m_rect.height : 1);
}

void CWebView::Move(const SRect& rect) {
  if (!m_host) return;
  m_rect = rect;
  PlaceHost();
  gtk_widget_queue_draw(static_cast<GtkWidget*>(m_host));
  gdk_display_flush(gdk_display_get_default());
}

void CWebView::ResizeView(int32_t width, int32_t height) {
  if (!m_view) return;
  gtk_widget_set_size_request(static_cast<GtkWidget*>(m_view), width > 0 ? width : 1, height > 0 ? height : 1);
}

void CWebView::GetViewSize(int32_t* width, int32_t* height) const {
  int w = 0, h = 0;
  if (m_view) gtk_widget_get_size_request(static_cast<GtkWidget*>(m_view), &w, &h);
  *width = w;
  *height = h;
}

void CWebView::Focus() {
  if (!m_view) return;
  GtkWidget* host = static_cast<GtkWidget*>(m_host);
  gtk_widget_grab_focus(static_cast<GtkWidget*>(m_view));
  if (m_embedded && gtk_widget_get_realized(host)) {
    // A child window gets the keyboard only when asked for it; it goes back to the parent with it.
    Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    XSetInputFocus(display, gdk_x11_window_get_xid(gtk_widget_get_window(host)), RevertToParent, CurrentTime);
    XFlush(display);
  } else {
    gtk_window_present(GTK_WINDOW(host));
  }
}

bool CWebView::HasKeyboard() const {
  if (!m_host) return false;
  GtkWidget* host = static_cast<GtkWidget*>(m_host);
  if (!m_embedded) return gtk_window_has_toplevel_focus(GTK_WINDOW(host));
  if (!gtk_widget_get_realized(host)) return false;
  Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  return focus != 0 && focus == gdk_x11_window_get_xid(gtk_widget_get_window(host));
}

void CWebView::LoadUri(const std::string& uri) {
  if (m_view) webkit_web_view_load_uri(WEBKIT_WEB_VIEW(m_view), uri.c_str());
}

void CWebView::LoadHtml(const std::string& html, const std::string& baseUri) {
  if (m_view) webkit_web_view_load_html(WEBKIT_WEB_VIEW(m_view), html.c_str(), baseUri.c_str());
}

void CWebView::GoBack() {
  if (m_view) webkit_web_view_go_back(WEBKIT_WEB_VIEW(m_view));
}

void CWebView::GoForward() {
  if (m_view) webkit_web_view_go_forward(WEBKIT_WEB_VIEW(m_view));
}

void CWebView::Reload() {
  if (m_view) webkit_web_view_reload(WEBKIT_WEB_VIEW(m_view));
}

void CWebView::StopLoading() {
  if (m_view) webkit_web_view_stop_loading(WEBKIT_WEB_VIEW(m_view));
}

std::string CWebView::GetUri() const {
  const char* uri = m_view ? webkit_web_view_get_uri(WEBKIT_WEB_VIEW(m_view)) : nullptr;
  return uri ? uri : "";
}

std::string CWebView::GetTitle() const {
  const char* title = m_view ? webkit_web_view_get_title(WEBKIT_WEB_VIEW(m_view)) : nullptr;
  return title ? title : "";
}

bool CWebView::IsLoading() const { return m_view && webkit_web_view_is_loading(WEBKIT_WEB_VIEW(m_view)); }

unsigned long CWebView::GetNativeWindow() const {
  if (!m_host || !IsGdkX11()) return 0;
  GdkWindow* window = gtk_widget_get_window(static_cast<GtkWidget*>(m_host));
  return window ? gdk_x11_window_get_xid(window) : 0;
}

}  // namespace web
