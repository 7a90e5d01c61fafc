#include "platform/web/PageHost.h"

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/web/PageChannel.h"

namespace web {

namespace {

// The web engine and its toolkit weigh over a hundred shared libraries. The game's executable is not
// linked against them: this process loads them, and every call into them (and into the X11 shape
// extension that comes with the toolkit) goes through this table. The headers are only read for the
// declarations, so a misspelt or retyped entry fails to compile.
#define QV_WEB_ENTRY_POINTS(X)                                                                                \
  X(gdk_set_allowed_backends)                                                                                 \
  X(gdk_display_get_default)                                                                                  \
  X(gdk_display_flush) X(gdk_window_get_events) X(gdk_window_set_events)                                       \
  X(gdk_x11_display_get_type) X(gdk_x11_display_get_xdisplay) X(gdk_x11_window_get_xid)                       \
  X(gtk_init_check) X(gtk_window_new) X(gtk_window_set_title) X(gtk_window_set_decorated)                     \
  X(gtk_window_set_focus_on_map) X(gtk_window_has_toplevel_focus)                                             \
  X(gtk_window_set_keep_above) X(gtk_window_set_skip_taskbar_hint) X(gtk_window_set_default_size)             \
  X(gtk_window_move) X(gtk_window_resize) X(gtk_window_present) X(gtk_layout_new)                             \
  X(gtk_layout_put) X(gtk_container_add) X(gtk_widget_set_size_request)                                       \
  X(gtk_widget_realize) X(gtk_widget_get_realized)                                                            \
  X(gtk_widget_get_window) X(gtk_widget_show_all) X(gtk_widget_hide)                                          \
  X(gtk_widget_destroy) X(gtk_widget_queue_draw) X(gtk_widget_grab_focus)                                     \
  X(gtk_widget_shape_combine_region) X(gtk_widget_input_shape_combine_region)                                 \
  X(cairo_region_create) X(cairo_region_destroy)                                                              \
  X(g_main_context_iteration) X(g_signal_connect_data) X(g_unix_fd_add)                                       \
  X(g_signal_handlers_disconnect_matched) X(g_type_check_instance_is_a)                                       \
  X(webkit_web_view_new) X(webkit_web_view_load_uri)                                                          \
  X(webkit_web_view_load_html) X(webkit_web_view_go_back)                                                     \
  X(webkit_web_view_go_forward) X(webkit_web_view_reload)                                                     \
  X(webkit_web_view_stop_loading) X(webkit_web_view_get_uri)                                                  \
  X(webkit_web_view_get_title) X(webkit_web_view_is_loading)                                                  \
  X(webkit_web_context_get_default) X(webkit_download_cancel) X(webkit_policy_decision_use)                   \
  X(webkit_policy_decision_ignore) X(webkit_navigation_policy_decision_get_navigation_action)                 \
  X(webkit_navigation_action_get_request) X(webkit_uri_request_get_uri)                                       \
  X(webkit_response_policy_decision_is_mime_type_supported) X(webkit_response_policy_decision_get_response)   \
  X(webkit_uri_response_get_http_headers) X(soup_message_headers_get_one)                                     \
  X(webkit_file_chooser_request_cancel) X(webkit_authentication_request_authenticate)                          \
  X(webkit_web_view_call_async_javascript_function)                                                           \
  X(webkit_web_view_call_async_javascript_function_finish) X(g_object_unref) X(g_error_free) X(g_timeout_add)  \
  X(g_filename_from_uri) X(g_free) X(XShapeCombineMask)

struct SEngine {
#define QV_WEB_POINTER(name) decltype(&::name) name = nullptr;
  QV_WEB_ENTRY_POINTS(QV_WEB_POINTER)
#undef QV_WEB_POINTER
};

// The web engine's library; the toolkit and the rest come with it.
constexpr const char* kEngineLibrary = "libwebkit2gtk-4.1.so.0";

// The longest texts sent back to the game: a page sets its title and address itself.
constexpr size_t kMaxReportedText = 8192;
// The game's orders carry at most a page of HTML.
constexpr size_t kMaxOrder = size_t(256) << 20;
// The page's niceness, over the game's.
constexpr int kPagePriority = 10;

// The page of the moment and its windows; id 0 when none is open.
struct SPage {
  uint32_t id = 0;
  GtkWidget* host = nullptr;    // the host window
  GtkWidget* layout = nullptr;  // the layout in it that places the view
  GtkWidget* view = nullptr;    // the web view inside it
  Window parent = 0;
  bool embedded = false;
  bool shown = false;
  uint32_t probe = 0;  // the latest look for a drawn frame (ShowWhenDrawn)
  int32_t x = 0, y = 0, width = 0, height = 0;  // in the parent's client area
  int32_t parentX = 0, parentY = 0;             // the parent's place on the screen
};

struct SProcess {
  SEngine api;
  int socket = -1;
  std::string input;
  uint32_t handled = 0;  // the game's messages handled so far
  std::string root;      // the installation's folder, resolved
  SPage page;
  uint32_t probes = 0;   // looks for a drawn frame asked for so far
  // What the game was last told of the page.
  bool told = false;
  uint32_t toldHandled = 0;
  bool toldLoading = false, toldKeyboard = false;
  std::string toldUri, toldTitle;
};

SProcess& Process() {
  static SProcess host;
  return host;
}

const SEngine& Api() { return Process().api; }

// The game went away, or spoke what no game says: there is nobody to show a page to.
[[noreturn]] void End(int status) { _exit(status); }

// Whatever ends the process ends it here, before anything of the game's executable would run at its exit
// (the toolkit leaves by exit() when it loses its display).
void EndAtExit(int status, void*) { _exit(status); }

void Send(CFrameWriter& frame) {
  const std::string& bytes = frame.Bytes();
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(Process().socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += size_t(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      pollfd out{Process().socket, POLLOUT, 0};
      ::poll(&out, 1, -1);
    } else {
      End(0);
    }
  }
}

std::string Clipped(const char* text) {
  std::string s = text ? text : "";
  if (s.size() > kMaxReportedText) s.resize(kMaxReportedText);
  return s;
}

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

bool IsGdkX11() {
  GdkDisplay* display = Api().gdk_display_get_default();
  return display && Api().g_type_check_instance_is_a(reinterpret_cast<GTypeInstance*>(display),
                                                     Api().gdk_x11_display_get_type());
}

Display* XDisplayOfToolkit() { return Api().gdk_x11_display_get_xdisplay(Api().gdk_display_get_default()); }

void FlushToolkitDisplay() { Api().gdk_display_flush(Api().gdk_display_get_default()); }

Window OwnXWindow(GtkWidget* host) { return Api().gdk_x11_window_get_xid(Api().gtk_widget_get_window(host)); }

// What a page may open: web pages over http(s), the empty page written pages start from, and files of
// the installation (below the folder the game runs in). Anything else (another scheme, a file elsewhere
// on the disk) is refused, whoever asks for it: the game's scripts or the page.
bool IsAllowedUri(const char* uri) {
  if (!uri) return false;
  if (strncasecmp(uri, "http://", 7) == 0 || strncasecmp(uri, "https://", 8) == 0) return true;
  if (strcasecmp(uri, "about:blank") == 0) return true;
  if (strncasecmp(uri, "file:", 5) != 0) return false;
  const std::string& root = Process().root;
  if (root.empty()) return false;
  gchar* file = Api().g_filename_from_uri(uri, nullptr, nullptr);
  if (!file) return false;
  char* real = realpath(file, nullptr);
  Api().g_free(file);
  bool inside = false;
  if (real) {
    const size_t n = root.size();
    inside = std::strncmp(real, root.c_str(), n) == 0 && (real[n] == '/' || root == "/");
  }
  std::free(real);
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

// Tells the game what changed of the page, and how far its orders have been carried out.
void Report() {
  SProcess& host = Process();
  SPage& page = host.page;
  if (!page.id || !page.view) return;
  auto* view = As<WebKitWebView>(page.view);
  const bool loading = Api().webkit_web_view_is_loading(view);
  // Inside the game's window the game asks the display itself whose the keyboard is.
  const bool keyboard = !page.embedded && Api().gtk_window_has_toplevel_focus(As<GtkWindow>(page.host));
  std::string uri = Clipped(Api().webkit_web_view_get_uri(view));
  std::string title = Clipped(Api().webkit_web_view_get_title(view));
  if (host.told && host.toldHandled == host.handled && host.toldLoading == loading && host.toldKeyboard == keyboard &&
      host.toldUri == uri && host.toldTitle == title)
    return;
  CFrameWriter frame(EMessage::State);
  frame.Number(page.id).Number(host.handled).Number(loading).Number(keyboard).Text(uri).Text(title);
  Send(frame);
  host.told = true;
  host.toldHandled = host.handled;
  host.toldLoading = loading;
  host.toldKeyboard = keyboard;
  host.toldUri = std::move(uri);
  host.toldTitle = std::move(title);
}

// X hands a key to the window under the pointer when that window lies inside the one with the focus and
// asks for keys: the page inside the game window would take the game's typing wherever the pointer rests
// over it (a login typed while the pointer was over the page went to the page). The toolkit asks for the
// keys of its windows through the input extension, not the core protocol, so it is the toolkit's own
// selection that is changed: the page asks for keys only while it has the focus.
void TakeKeys(bool take) {
  const SPage& page = Process().page;
  if (!page.embedded || !page.host || !Api().gtk_widget_get_realized(page.host)) return;
  GdkWindow* window = Api().gtk_widget_get_window(page.host);
  const int keys = GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK;
  const int events = Api().gdk_window_get_events(window);
  Api().gdk_window_set_events(window, GdkEventMask(take ? events | keys : events & ~keys));
  FlushToolkitDisplay();
}

void Focus() {
  const SPage& page = Process().page;
  if (!page.shown || !page.view) return;
  Api().gtk_widget_grab_focus(page.view);
  if (page.embedded && Api().gtk_widget_get_realized(page.host)) {
    // A child window gets the keyboard only when asked for it; it goes back to the parent with it.
    TakeKeys(true);
    Display* display = XDisplayOfToolkit();
    XSetInputFocus(display, OwnXWindow(page.host), RevertToParent, CurrentTime);
    XFlush(display);
  } else {
    Api().gtk_window_present(As<GtkWindow>(page.host));
  }
}

// A place or a size as the window system takes it: 16 bits, sizes from 1. Sums are made wide first.
int32_t WindowCoordinate(int64_t value) { return int32_t(std::clamp<int64_t>(value, -32768, 32767)); }
int32_t WindowSize(int64_t value) { return int32_t(std::clamp<int64_t>(value, 1, 32767)); }

void PlaceHost() {
  const SPage& page = Process().page;
  int64_t x = page.x, y = page.y;
  if (!page.embedded) {
    x += page.parentX;
    y += page.parentY;
  }
  Api().gtk_window_move(As<GtkWindow>(page.host), WindowCoordinate(x), WindowCoordinate(y));
  Api().gtk_window_resize(As<GtkWindow>(page.host), WindowSize(page.width), WindowSize(page.height));
}

// Until the page has something to show, its window is there for the engine to draw into but shows
// nothing and takes no click: what is under it, the game, stays in view.
void ShapeHost(bool visible) {
  GtkWidget* host = Process().page.host;
  cairo_region_t* nothing = visible ? nullptr : Api().cairo_region_create();
  Api().gtk_widget_shape_combine_region(host, nothing);
  Api().gtk_widget_input_shape_combine_region(host, nothing);
  if (nothing) Api().cairo_region_destroy(nothing);
  // The toolkit takes the empty shape off its window only when it next draws it, while the input shape
  // goes at once: until then the display neither shows the window nor finds it under the pointer, and a
  // click made there goes to the game under it. The display is told now.
  if (visible && IsGdkX11())
    Api().XShapeCombineMask(XDisplayOfToolkit(), OwnXWindow(host), ShapeBounding, 0, 0, None, ShapeSet);
}

// The page has drawn what it loaded: it comes into view, and the game learns it is shown.
void ShowPage() {
  SPage& page = Process().page;
  if (!page.id || page.shown) return;
  page.shown = true;
  ShapeHost(true);
  Api().gtk_widget_queue_draw(page.host);
  FlushToolkitDisplay();
  // The display has taken the page's window up before the game hears of it: a click the game then lets
  // the player make over the page reaches the page.
  if (IsGdkX11()) XSync(XDisplayOfToolkit(), False);
  CFrameWriter frame(EMessage::Shown);
  frame.Number(page.id).Number(uint32_t(OwnXWindow(page.host))).Number(page.embedded);
  Send(frame);
  Report();
}

// A frame of the page's document has been drawn once the document is parsed and two frames have begun
// after that: the first of them was drawn and handed to this process before the second began.
constexpr const char kDrawnFrame[] =
    "return new Promise(function(drawn) {"
    "  function frames() { requestAnimationFrame(function() { requestAnimationFrame(function() { drawn(true); }); }); }"
    "  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', frames); else frames();"
    "});";
// How long a loaded page that draws no frame (its scripts stopped, say) is waited for before it is shown
// as it is.
constexpr guint kDrawnFrameWaitMs = 2000;

// The page is shown once the document it loads has drawn a frame: the window of a page that has not yet
// drawn shows the engine's empty white, and the first page of the engine's process takes seconds to draw
// when that process is started anew. Asked again for each document the page commits to; only the latest
// ask counts.
void ShowWhenDrawn() {
  SProcess& process = Process();
  SPage& page = process.page;
  if (!page.id || page.shown) return;
  page.probe = ++process.probes;
  Api().webkit_web_view_call_async_javascript_function(
      As<WebKitWebView>(page.view), kDrawnFrame, -1, nullptr, "game", nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer probe) {
        GError* error = nullptr;
        if (JSCValue* value = Api().webkit_web_view_call_async_javascript_function_finish(
                As<WebKitWebView>(view), result, &error))
          Api().g_object_unref(value);
        if (error) Api().g_error_free(error);
        const SPage& current = Process().page;
        if (current.id && current.probe == GPOINTER_TO_UINT(probe)) ShowPage();
      },
      GUINT_TO_POINTER(page.probe));
}

void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  SPage& page = Process().page;
  // The game waits for a page out of view while its engine goes on loading it: each step is told.
  if (page.id && !page.shown) {
    CFrameWriter frame(EMessage::Progress);
    frame.Number(page.id);
    Send(frame);
  }
  if (event == WEBKIT_LOAD_COMMITTED) ShowWhenDrawn();
  // A page the engine puts in place of one that failed to load commits no document of its own.
  if (event == WEBKIT_LOAD_FINISHED && !page.shown) {
    ShowWhenDrawn();
    Api().g_timeout_add(
        kDrawnFrameWaitMs,
        [](gpointer id) -> gboolean {
          if (Process().page.id == GPOINTER_TO_UINT(id)) ShowPage();
          return G_SOURCE_REMOVE;
        },
        GUINT_TO_POINTER(page.id));
  }
  Report();
}

void ClosePage() {
  SProcess& host = Process();
  SPage& page = host.page;
  if (page.host) {
    Api().g_signal_handlers_disconnect_matched(page.host, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, &host);
    if (page.view)
      Api().g_signal_handlers_disconnect_matched(page.view, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, &host);
    Api().gtk_widget_hide(page.host);
    Api().gtk_widget_destroy(page.host);
    FlushToolkitDisplay();
  }
  page = SPage{};
  host.told = false;
}

void Connect(gpointer object, const char* signal, GCallback handler) {
  Api().g_signal_connect_data(object, signal, handler, &Process(), nullptr, GConnectFlags(0));
}

void MakeView(int32_t viewWidth, int32_t viewHeight) {
  SPage& page = Process().page;
  // Inside the game window the host is a plain child that no window manager handles; outside it is an
  // undecorated window kept over the game.
  GtkWidget* host = Api().gtk_window_new(page.embedded ? GTK_WINDOW_POPUP : GTK_WINDOW_TOPLEVEL);
  Api().gtk_window_set_title(As<GtkWindow>(host), "web browser");
  // While the page is out of view (ShapeHost) the display tells its window it is hidden, and the engine
  // would then draw nothing: it is not told until the page is in view. Connected before the view is
  // added, so that this comes before the engine's own handler.
  Connect(host, "visibility-notify-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
            return !Process().page.shown;
          }));
  if (!page.embedded) {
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
  Api().gtk_widget_set_size_request(view, WindowSize(viewWidth), WindowSize(viewHeight));
  Api().gtk_layout_put(As<GtkLayout>(layout), view, 0, 0);
  Api().gtk_window_set_default_size(As<GtkWindow>(host), WindowSize(page.width), WindowSize(page.height));
  page.host = host;
  page.layout = layout;
  page.view = view;

  // The host may go without us (its window closed from outside): the game is told the page closed.
  Connect(host, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) {
            SPage& closed = Process().page;
            const uint32_t id = closed.id;
            closed = SPage{};
            Process().told = false;
            CFrameWriter frame(EMessage::Failed);
            frame.Number(id).Text("the web page's window was closed");
            Send(frame);
          }));
  if (!page.embedded)
    Connect(host, "notify::has-toplevel-focus", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer) { Report(); }));
  Connect(view, "decide-policy", G_CALLBACK(DecidePolicy));
  // No window of its own and no menu of the engine's (its items save, open and inspect).
  Connect(view, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
            return nullptr;
          }));
  Connect(view, "context-menu",
          G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) -> gboolean {
            return TRUE;
          }));
  // Nor a dialog of the engine's: printing runs its dialog to its end before anything else goes on, and
  // prints to any file; the file chooser is a window of its own over the game and reads any file. A page
  // asking for either gets nothing at once.
  Connect(view, "print", G_CALLBACK(+[](WebKitWebView*, WebKitPrintOperation*, gpointer) -> gboolean {
            return TRUE;
          }));
  Connect(view, "run-file-chooser",
          G_CALLBACK(+[](WebKitWebView*, WebKitFileChooserRequest* request, gpointer) -> gboolean {
            Api().webkit_file_chooser_request_cancel(request);
            return TRUE;
          }));
  // Nor the engine's password dialog, which would wait for an answer with the page out of view and keeps
  // what is typed into it: a page that asks for a password loads without one, and shows what its server
  // sends then (its refusal, most likely).
  Connect(view, "authenticate",
          G_CALLBACK(+[](WebKitWebView*, WebKitAuthenticationRequest* request, gpointer) -> gboolean {
            Api().webkit_authentication_request_authenticate(request, nullptr);
            return TRUE;
          }));
  // A click into the page gives it the keyboard; the click itself goes on to the page.
  Connect(view, "button-press-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
            Focus();
            return FALSE;
          }));
  Connect(view, "load-changed", G_CALLBACK(OnLoadChanged));
  for (const char* property : {"notify::uri", "notify::title", "notify::is-loading"})
    Connect(view, property, G_CALLBACK(+[](GObject*, GParamSpec*, gpointer) { Report(); }));
}

void OpenPage(CFrameReader& order) {
  ClosePage();
  SPage& page = Process().page;
  page.id = order.Number();
  page.parent = Window(order.Number());
  page.x = order.Signed();
  page.y = order.Signed();
  page.width = order.Signed();
  page.height = order.Signed();
  page.parentX = order.Signed();
  page.parentY = order.Signed();
  const int32_t viewWidth = order.Signed(), viewHeight = order.Signed();
  if (!order.Complete()) End(1);
  page.embedded = page.parent != 0 && IsGdkX11();

  MakeView(viewWidth, viewHeight);
  GtkWidget* host = page.host;
  Api().gtk_widget_realize(host);
  // What the display shows of a window before it is drawn is left as it was (the game) rather than
  // painted a colour of the toolkit's.
  XSetWindowBackgroundPixmap(XDisplayOfToolkit(), OwnXWindow(host), None);
  ShapeHost(false);
  if (page.embedded) {
    Display* display = XDisplayOfToolkit();
    XReparentWindow(display, OwnXWindow(host), page.parent, WindowCoordinate(page.x),
                    WindowCoordinate(page.y));
    XSync(display, False);
  }
  PlaceHost();
  Api().gtk_widget_show_all(host);
  TakeKeys(false);
  FlushToolkitDisplay();
}

// An order for a page that is no longer the one open (closed since, or replaced) is dropped.
bool ForThePage(CFrameReader& order) {
  const uint32_t id = order.Number();
  return id != 0 && id == Process().page.id && Process().page.view;
}

void Handle(CFrameReader& order) {
  SProcess& host = Process();
  SPage& page = host.page;
  auto* view = As<WebKitWebView>(page.view);
  switch (order.Kind()) {
    case EMessage::Open:
      OpenPage(order);
      return;
    case EMessage::Close:
      if (ForThePage(order)) ClosePage();
      return;
    case EMessage::Root: {
      const std::string folder = order.Text();
      char* real = realpath(folder.c_str(), nullptr);
      host.root = real ? real : "";
      std::free(real);
      return;
    }
    case EMessage::LoadUri: {
      if (!ForThePage(order)) return;
      const std::string uri = order.Text();
      Api().webkit_web_view_load_uri(view, uri.c_str());
      return;
    }
    case EMessage::LoadHtml: {
      if (!ForThePage(order)) return;
      const std::string html = order.Text();
      const std::string base = order.Text();
      Api().webkit_web_view_load_html(view, html.c_str(), base.c_str());
      return;
    }
    case EMessage::Command: {
      if (!ForThePage(order)) return;
      switch (ECommand(order.Number())) {
        case ECommand::Back:
          Api().webkit_web_view_go_back(view);
          break;
        case ECommand::Forward:
          Api().webkit_web_view_go_forward(view);
          break;
        case ECommand::Reload:
          Api().webkit_web_view_reload(view);
          break;
        case ECommand::Stop:
          Api().webkit_web_view_stop_loading(view);
          break;
      }
      return;
    }
    case EMessage::Move: {
      if (!ForThePage(order)) return;
      page.x = order.Signed();
      page.y = order.Signed();
      page.width = order.Signed();
      page.height = order.Signed();
      page.parentX = order.Signed();
      page.parentY = order.Signed();
      PlaceHost();
      Api().gtk_widget_queue_draw(page.host);
      FlushToolkitDisplay();
      return;
    }
    case EMessage::ResizeView: {
      if (!ForThePage(order)) return;
      const int32_t width = order.Signed(), height = order.Signed();
      Api().gtk_widget_set_size_request(page.view, WindowSize(width), WindowSize(height));
      return;
    }
    case EMessage::Show:
      if (ForThePage(order)) ShowPage();
      return;
    case EMessage::Keys:
      if (!ForThePage(order)) return;
      if (order.Number())
        Focus();
      else
        TakeKeys(false);
      return;
    default:
      End(1);
  }
}

// The game's orders that have arrived; the end of the socket ends the process.
gboolean OnOrders(gint socket, GIOCondition, gpointer) {
  SProcess& host = Process();
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::recv(socket, buffer, sizeof(buffer), 0);
    if (n > 0) {
      host.input.append(buffer, size_t(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    End(0);
  }
  size_t at = 0;
  for (;;) {
    const size_t length = CompleteFrameLength(host.input.data() + at, host.input.size() - at, kMaxOrder);
    if (length == 0) break;
    if (length == SIZE_MAX) End(1);
    CFrameReader order(host.input.data() + at + 4, length - 4);
    at += length;
    Handle(order);
    ++host.handled;
  }
  host.input.erase(0, at);
  Report();
  return TRUE;
}

// The first order: start the toolkit, inside the game's X11 window when it has one.
void StartToolkit() {
  SProcess& host = Process();
  std::string first;
  size_t length = 0;
  while ((length = CompleteFrameLength(first.data(), first.size(), kMaxOrder)) == 0) {
    char buffer[256];
    const ssize_t n = ::recv(host.socket, buffer, sizeof(buffer), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) End(0);
    first.append(buffer, size_t(n));
  }
  if (length == SIZE_MAX) End(1);
  CFrameReader order(first.data() + 4, length - 4);
  if (order.Kind() != EMessage::Start) End(1);
  const Window parent = Window(order.Number());
  if (!order.Complete()) End(1);
  host.input = first.substr(length);
  ++host.handled;

  std::string error;
  bool ok = LoadEngine(host.api, error);
  if (ok) {
    // Inside an X11 game window the page must be an X11 window too, whatever the desktop prefers.
    if (parent) Api().gdk_set_allowed_backends("x11");
    ok = Api().gtk_init_check(nullptr, nullptr);
    if (!ok) error = "the web view's toolkit cannot open the display";
  }
  CFrameWriter started(EMessage::Started);
  started.Number(ok).Text(error);
  Send(started);
  if (!ok) End(1);
  // Whatever starts a download (a link with a download attribute, a script), nothing is saved: every
  // download of the process is cancelled before it picks a file.
  Api().g_signal_connect_data(Api().webkit_web_context_get_default(), "download-started",
                              G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer) {
                                Api().webkit_download_cancel(download);
                              }),
                              nullptr, nullptr, GConnectFlags(0));
}

}  // namespace

void RunPageHost(const char* socketText) {
  on_exit(EndAtExit, nullptr);
  // The game comes first: on a busy machine the page, and the processes its engine starts from here, wait
  // for the processor rather than the game's frames. Set before any thread starts, so that all take it.
  setpriority(PRIO_PROCESS, 0, kPagePriority);
  char* end = nullptr;
  const long socket = std::strtol(socketText ? socketText : "", &end, 10);
  if (!end || *end != '\0' || socket < 0 || socket > 1024 || ::fcntl(int(socket), F_SETFD, FD_CLOEXEC) != 0) End(2);
  SProcess& host = Process();
  host.socket = int(socket);
  StartToolkit();
  ::fcntl(host.socket, F_SETFL, ::fcntl(host.socket, F_GETFL) | O_NONBLOCK);
  Api().g_unix_fd_add(host.socket, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), OnOrders, nullptr);
  // Orders that came with the first one.
  if (!host.input.empty()) OnOrders(host.socket, G_IO_IN, nullptr);
  for (;;) Api().g_main_context_iteration(nullptr, TRUE);
}

}  // namespace web
