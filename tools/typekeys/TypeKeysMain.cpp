// typekeys: gives the keyboard to a program's window on the X display (DISPLAY) and types keys into it,
// as a keyboard would: each key is pressed and released through the server's test extension, so the
// program receives them as real key events.
//   typekeys --pid PID KEY...
//   typekeys --wait SECONDS
// A KEY is a key symbol name ("g", "Return", "BackSpace", "Tab"); upper-case letters and shifted
// signs are typed with Shift held, and so is any key written "shift+KEY" ("shift+space"). "NAME:MS" holds the key down for MS milliseconds (at most a minute)
// before it is let go, as a player holds a key to walk. Exit code 0 when every key was typed, 1 on a
// usage error, 2 when the display, its test extension or the window is missing, 3 for a key the keyboard
// has not.
// "click@X,Y" moves the pointer to (X, Y) in the window's pixels, lets it rest there 0.6 s (a game
// picks what lies under the pointer over its next frames) and clicks the left button; "click@X,Y:MS" holds
// the button down for MS milliseconds; "rightclick@X,Y[:MS]" does the same with the right button.
// "move@X,Y" only moves the pointer there and lets it rest. "quickclick@X,Y" moves the pointer there and
// clicks at once, press
// and release back to back, as a player who moves the mouse and clicks in one motion: all of it reaches
// a game between two of its frames. "drag@X1,Y1,X2,Y2" presses the left button at (X1, Y1), carries the
// pointer with the button held to (X2, Y2), lets it rest there and lets the button go, as a player drags
// an item from one place to another; "rightdrag@" and "middledrag@" do the same with the right and the
// middle button, as a player turns a game's camera, and carry the pointer on (or let go) only once the
// game has taken the last move: a game that turns its camera by the pointer's move puts the pointer back
// where the drag began. "drawn" waits until the window has shown the frames drawn after it began, as a
// picture of the window must. "resize@W,H" changes the window's size to W x H pixels, as a player
// who drags its border, and waits until the window has shown a few frames at that size. "gap@MS" lets MS
// milliseconds pass before the next step (at most a second), and no more: keys typed with gaps between
// them reach a game as fast as a player types them (keys typed with none come at the same instant, which
// no keyboard does and the display's clients take for a held key's repeats). "down@KEY" presses a key and
// leaves it down, "up@KEY" lets it go; "unfocus" gives the keyboard to no window at all, as a player who
// switches to another program (the window keeps being drawn), until the next typekeys gives it back.
// A game reads the keyboard and the pointer once a frame, and a slow machine draws few frames: a held key
// or button, and a resting pointer, also wait until the window has shown a few frames more (as the
// server's damage extension reports them; at most 10 s), so that the game has seen them however long its
// frames take.
// "holduntil@KEY@TEXT" presses a key and holds it until the program's log (--log FILE) holds one more line
// with TEXT than it did when typekeys began, then lets it go at once: a key held until the game has acted
// on it and no longer, however slowly its frames come (at most five minutes; exit code 4 when TEXT never
// came).
// With --wait it only waits, up to SECONDS, until the display takes a connection: 0 when it did, 2 when
// it did not in time.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: typekeys --pid PID [--log FILE] KEY|[right]click@X,Y|quickclick@X,Y|move@X,Y|\n"
               "       [right|middle]drag@X1,Y1,X2,Y2|resize@W,H|gap@MS|down@KEY|up@KEY|holduntil@KEY@TEXT|\n"
               "       unfocus|drawn...\n"
               "       typekeys --wait SECONDS\n");
  return 1;
}

// A server that has just written its display number may not take connections yet; a client that tried
// then would find no display. Tries every 50 ms until one opens or the time is up.
int WaitForDisplay(double seconds) {
  timespec start{}, now{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    if (Display* display = XOpenDisplay(nullptr)) {
      XSync(display, False);
      XCloseDisplay(display);
      return 0;
    }
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (double(now.tv_sec - start.tv_sec) + double(now.tv_nsec - start.tv_nsec) / 1e9 >= seconds) break;
    const timespec pause{0, 50 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  std::fprintf(stderr, "typekeys: the display %s did not answer within %g s\n",
               std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "(none)", seconds);
  return 2;
}

// The process id a window declares (0 for none).
unsigned long WindowPid(Display* display, Window window) {
  static const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
  if (pidAtom == None) return 0;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  unsigned long pid = 0;
  if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
          Success &&
      data) {
    if (type == XA_CARDINAL && format == 32 && count == 1) pid = *reinterpret_cast<unsigned long*>(data);
    XFree(data);
  }
  return pid;
}

// The program's top-level window that is on the screen: its own windows inside it (a web page, say)
// take no part, the keyboard goes to the window that holds them.
Window FindWindow(Display* display, unsigned long pid) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
        WindowPid(display, children[i]) == pid)
      found = children[i];
  }
  if (children) XFree(children);
  return found;
}

// The error a damage request gets once the window (and with it the damage) is gone, as when the program
// ends after a key: nothing to count any more, not a failure to type. Other errors go to Xlib's handler.
int g_badDamage = -1;
XErrorHandler g_xlibErrors = nullptr;
int OnXError(Display* display, XErrorEvent* error) {
  if (error->error_code == g_badDamage) return 0;
  return g_xlibErrors ? g_xlibErrors(display, error) : 0;
}

// Counts the frames a window shows: the server reports each drawing into it as damage, which the watch
// takes back at once so that the next drawing is reported again.
class CFrameWatch {
 public:
  CFrameWatch(Display* display, Window window) : m_display(display) {
    int error = 0;
    if (XDamageQueryExtension(display, &m_event, &error)) {
      g_badDamage = error + BadDamage;
      g_xlibErrors = XSetErrorHandler(&OnXError);
      m_damage = XDamageCreate(display, window, XDamageReportNonEmpty);
    }
  }
  ~CFrameWatch() { Close(); }
  CFrameWatch(const CFrameWatch&) = delete;
  CFrameWatch& operator=(const CFrameWatch&) = delete;

  // Ends the watch; the display must still be open.
  void Close() {
    if (m_damage) XDamageDestroy(m_display, m_damage);
    m_damage = 0;
  }
  // Forgets what was drawn until now: frames count from here.
  void Start() {
    if (!m_damage) return;
    XDamageSubtract(m_display, m_damage, None, None);
    XSync(m_display, False);
    XEvent event;
    while (XPending(m_display)) XNextEvent(m_display, &event);
  }
  // Waits until `frames` frames were drawn since Start, or 10 s have passed (or at once without the
  // extension).
  void Wait(int frames) {
    if (!m_damage) return;
    timespec start{}, now{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (int seen = 0; seen < frames;) {
      while (seen < frames && XPending(m_display)) {
        XEvent event;
        XNextEvent(m_display, &event);
        if (event.type == m_event + XDamageNotify) {
          ++seen;
          XDamageSubtract(m_display, m_damage, None, None);
          XFlush(m_display);
        }
      }
      if (seen >= frames) break;
      clock_gettime(CLOCK_MONOTONIC, &now);
      const long waited = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
      if (waited >= 10000) {
        std::fprintf(stderr, "typekeys: the window showed %d of %d frames in 10 s\n", seen, frames);
        break;
      }
      pollfd watch{ConnectionNumber(m_display), POLLIN, 0};
      poll(&watch, 1, int(10000 - waited));
    }
  }

 private:
  Display* m_display;
  int m_event = 0;
  Damage m_damage = 0;
};

// Frames a game draws while a key is held or the pointer rests: the first may have read its input before
// the key went down; a later one read it after.
constexpr int kFramesSeen = 3;

// The lines of a file that hold a text, counted from the start of the file.
int CountLinesWith(const std::string& path, const std::string& text) {
  std::ifstream in(path, std::ios::binary);
  int count = 0;
  for (std::string line; std::getline(in, line);)
    if (line.find(text) != std::string::npos) ++count;
  return count;
}

// Waits until the file holds more lines with the text than `count`, or five minutes have passed (false then).
bool WaitForLine(const std::string& path, const std::string& text, int count) {
  timespec start{}, now{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    if (CountLinesWith(path, text) > count) return true;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec - start.tv_sec >= 300) {
      std::fprintf(stderr, "typekeys: \"%s\" did not come into %s within five minutes\n", text.c_str(),
                   path.c_str());
      return false;
    }
    const timespec pause{0, 5 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
}

// Waits until the pointer stands at (x, y) on the screen, as a game that took its move puts it back there,
// or 10 s have passed (the game then missed the move, which the turn it made tells).
void WaitForPointerAt(Display* display, int x, int y) {
  timespec start{}, now{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
    unsigned mask = 0;
    if (XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &windowX, &windowY,
                      &mask) &&
        rootX == x && rootY == y)
      return;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if ((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000 >= 10000) {
      std::fprintf(stderr, "typekeys: the pointer was not put back to (%d, %d) within 10 s\n", x, y);
      return;
    }
    const timespec pause{0, 10 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::puts(
        "usage: typekeys --pid PID [--log FILE] KEY|[right]click@X,Y|quickclick@X,Y|move@X,Y|\n"
        "       [right|middle]drag@X1,Y1,X2,Y2|resize@W,H|gap@MS|down@KEY|up@KEY|holduntil@KEY@TEXT|\n"
        "       unfocus|drawn...\n"
        "       typekeys --wait SECONDS");
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "--wait") == 0) {
    char* end = nullptr;
    const double seconds = std::strtod(argv[2], &end);
    if (!end || *end || !(seconds > 0)) return Usage();
    return WaitForDisplay(seconds);
  }
  if (argc < 4 || std::strcmp(argv[1], "--pid") != 0) return Usage();
  char* end = nullptr;
  const unsigned long pid = std::strtoul(argv[2], &end, 10);
  if (!end || *end || pid == 0) return Usage();
  struct SStep {
    KeySym key = NoSymbol;  // NoSymbol: a click
    long hold = 0;
    int x = 0, y = 0;
    long rest = 600;  // of the pointer before a click
    bool drag = false;  // to (toX, toY) with the button held
    int toX = 0, toY = 0;
    bool resize = false;  // the window to x by y pixels
    long gap = 0;  // milliseconds let pass, nothing else
    bool shift = false;  // the key with Shift held
    unsigned button = 1;  // of a click or a drag: 1 left, 2 middle, 3 right
    int only = 0;  // the key only pressed (1) or only let go (-1)
    bool unfocus = false;  // the keyboard given to no window
    bool drawn = false;  // only the frames drawn from now on awaited
    bool move = false;  // the pointer only moved to (x, y), no button pressed
    std::string until = std::string();  // the key held until the log holds one more line with this
    int untilCount = 0;  // lines with it when typekeys began
  };
  std::string logPath;
  int first = 3;
  if (argc > 4 && std::strcmp(argv[3], "--log") == 0) {
    logPath = argv[4];
    first = 5;
  }
  std::vector<SStep> steps;
  for (int i = first; i < argc; ++i) {
    std::string name = argv[i];
    if (name.rfind("holduntil@", 0) == 0) {
      const size_t at = name.find('@', 10);
      SStep step;
      if (at != std::string::npos) {
        step.key = XStringToKeysym(name.substr(10, at - 10).c_str());
        step.until = name.substr(at + 1);
      }
      if (logPath.empty() || step.key == NoSymbol || step.until.empty()) {
        std::fprintf(stderr, "typekeys: bad step %s (holduntil@KEY@TEXT, with --log FILE)\n", argv[i]);
        return 1;
      }
      step.untilCount = CountLinesWith(logPath, step.until);
      steps.push_back(step);
      continue;
    }
    long hold = 0;
    if (const size_t colon = name.find(':'); colon != std::string::npos && colon > 0) {
      char* holdEnd = nullptr;
      hold = std::strtol(name.c_str() + colon + 1, &holdEnd, 10);
      if (!holdEnd || *holdEnd || colon + 1 == name.size() || hold < 0 || hold > 60000) {
        std::fprintf(stderr, "typekeys: bad hold time in %s\n", argv[i]);
        return 1;
      }
      name.resize(colon);
    }
    const unsigned dragButton = name.rfind("drag@", 0) == 0         ? 1
                                : name.rfind("middledrag@", 0) == 0 ? 2
                                : name.rfind("rightdrag@", 0) == 0  ? 3
                                                                    : 0;
    if (dragButton) {
      SStep step{NoSymbol, 100, 0, 0, 600, true};
      step.button = dragButton;
      const size_t at = name.find('@') + 1;
      int used = 0;
      if (hold > 0 ||
          std::sscanf(name.c_str() + at, "%d,%d,%d,%d%n", &step.x, &step.y, &step.toX, &step.toY, &used) != 4 ||
          name[at + size_t(used)] != '\0' || step.x < 0 || step.y < 0 || step.toX < 0 || step.toY < 0) {
        std::fprintf(stderr, "typekeys: bad drag %s (drag@X1,Y1,X2,Y2 in the window's pixels)\n", argv[i]);
        return 1;
      }
      steps.push_back(step);
      continue;
    }
    if (name.rfind("gap@", 0) == 0) {
      SStep step;
      char* gapEnd = nullptr;
      step.gap = std::strtol(name.c_str() + 4, &gapEnd, 10);
      if (hold > 0 || name.size() == 4 || !gapEnd || *gapEnd || step.gap < 1 || step.gap > 1000) {
        std::fprintf(stderr, "typekeys: bad gap %s (gap@MS, 1 to 1000 milliseconds)\n", argv[i]);
        return 1;
      }
      steps.push_back(step);
      continue;
    }
    if (name == "unfocus" || name == "drawn") {
      SStep step;
      step.unfocus = name == "unfocus";
      step.drawn = name == "drawn";
      if (hold > 0) return Usage();
      steps.push_back(step);
      continue;
    }
    if (name.rfind("down@", 0) == 0 || name.rfind("up@", 0) == 0) {
      SStep step;
      step.only = name[0] == 'd' ? 1 : -1;
      step.key = XStringToKeysym(name.c_str() + name.find('@') + 1);
      if (hold > 0 || step.key == NoSymbol) {
        std::fprintf(stderr, "typekeys: bad key step %s (down@KEY or up@KEY)\n", argv[i]);
        return 1;
      }
      steps.push_back(step);
      continue;
    }
    if (name.rfind("resize@", 0) == 0) {
      SStep step;
      step.resize = true;
      int used = 0;
      if (hold > 0 || std::sscanf(name.c_str() + 7, "%d,%d%n", &step.x, &step.y, &used) != 2 ||
          name[7 + size_t(used)] != '\0' || step.x < 1 || step.y < 1 || step.x > 16384 || step.y > 16384) {
        std::fprintf(stderr, "typekeys: bad resize %s (resize@WIDTH,HEIGHT in pixels)\n", argv[i]);
        return 1;
      }
      steps.push_back(step);
      continue;
    }
    const bool quick = name.rfind("quickclick@", 0) == 0;
    const bool right = name.rfind("rightclick@", 0) == 0;
    const bool move = name.rfind("move@", 0) == 0;
    if (quick || right || move || name.rfind("click@", 0) == 0) {
      const size_t at = name.find('@') + 1;
      int x = 0, y = 0, used = 0;
      if (std::sscanf(name.c_str() + at, "%d,%d%n", &x, &y, &used) != 2 || name[at + size_t(used)] != '\0' ||
          x < 0 || y < 0 || ((quick || move) && hold > 0)) {
        std::fprintf(stderr,
                     "typekeys: bad click %s ([right]click@X,Y[:MS], quickclick@X,Y or move@X,Y in the "
                     "window's pixels)\n",
                     argv[i]);
        return 1;
      }
      if (move) {
        SStep step{NoSymbol, 0, x, y};
        step.move = true;
        steps.push_back(step);
      } else if (quick) {
        steps.push_back({NoSymbol, 0, x, y, 0});
      } else {
        SStep step{NoSymbol, hold > 0 ? hold : 100, x, y};
        step.button = right ? 3 : 1;
        steps.push_back(step);
      }
      continue;
    }
    const bool withShift = name.rfind("shift+", 0) == 0 && name.size() > 6;
    const KeySym key = XStringToKeysym(name.c_str() + (withShift ? 6 : 0));
    if (key == NoSymbol) {
      std::fprintf(stderr, "typekeys: unknown key %s\n", argv[i]);
      return 1;
    }
    SStep step{key, hold, 0, 0};
    step.shift = withShift;
    steps.push_back(step);
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "typekeys: cannot open the display\n");
    return 2;
  }
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
    std::fprintf(stderr, "typekeys: the display has no test extension\n");
    XCloseDisplay(display);
    return 2;
  }
  // The window can be off the screen for a moment (between a login and the next screen, say): look again
  // for a while before giving up.
  Window window = FindWindow(display, pid);
  for (int tries = 0; !window && tries < 200 && kill(pid_t(pid), 0) == 0; ++tries) {
    const timespec pause{0, 50 * 1000 * 1000};
    nanosleep(&pause, nullptr);
    window = FindWindow(display, pid);
  }
  if (!window) {
    std::fprintf(stderr, "typekeys: process %lu has no window on the display\n", pid);
    XCloseDisplay(display);
    return 2;
  }
  // What a window manager does when the window is clicked: it gets the keyboard.
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
  CFrameWatch frames(display, window);
  // Waits the time, and until the window has shown a few frames since the input changed.
  auto pause = [&](long milliseconds) {
    XSync(display, False);
    frames.Start();
    const timespec held{milliseconds / 1000, (milliseconds % 1000) * 1000 * 1000};
    nanosleep(&held, nullptr);
    frames.Wait(kFramesSeen);
  };
  int status = 0;
  for (size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].gap > 0) {
      XSync(display, False);
      const timespec gap{steps[i].gap / 1000, (steps[i].gap % 1000) * 1000 * 1000};
      nanosleep(&gap, nullptr);
      continue;
    }
    if (steps[i].unfocus) {
      XSetInputFocus(display, None, RevertToNone, CurrentTime);
      pause(300);
      continue;
    }
    if (steps[i].drawn) {
      pause(0);
      continue;
    }
    if (steps[i].resize) {
      XResizeWindow(display, window, unsigned(steps[i].x), unsigned(steps[i].y));
      pause(300);
      continue;
    }
    if (steps[i].key == NoSymbol) {
      int rootX = 0, rootY = 0;
      Window child = 0;
      XTranslateCoordinates(display, window, DefaultRootWindow(display), steps[i].x, steps[i].y, &rootX,
                            &rootY, &child);
      XTestFakeMotionEvent(display, -1, rootX, rootY, CurrentTime);
      if (steps[i].rest > 0) pause(steps[i].rest);
      if (steps[i].move) continue;
      XTestFakeButtonEvent(display, steps[i].button, True, CurrentTime);
      if (steps[i].hold > 0) pause(steps[i].hold);
      if (steps[i].drag) {
        const int startX = rootX, startY = rootY;
        // Halfway, then there: the game sees the pointer move with the button down.
        for (int part = 1; part <= 2; ++part) {
          XTranslateCoordinates(display, window, DefaultRootWindow(display),
                                steps[i].x + (steps[i].toX - steps[i].x) * part / 2,
                                steps[i].y + (steps[i].toY - steps[i].y) * part / 2, &rootX, &rootY, &child);
          XTestFakeMotionEvent(display, -1, rootX, rootY, CurrentTime);
          if (steps[i].button == 1)
            pause(part == 2 ? steps[i].rest : 100);
          else
            WaitForPointerAt(display, startX, startY);
        }
      }
      XTestFakeButtonEvent(display, steps[i].button, False, CurrentTime);
      continue;
    }
    const KeySym key = steps[i].key;
    const long hold = steps[i].hold;
    const KeyCode code = XKeysymToKeycode(display, key);
    if (code == 0) {
      std::fprintf(stderr, "typekeys: the keyboard has no key %s\n", argv[first + int(i)]);
      status = 3;
      break;
    }
    if (steps[i].only) {
      XTestFakeKeyEvent(display, code, steps[i].only > 0 ? True : False, CurrentTime);
      pause(100);
      continue;
    }
    if (!steps[i].until.empty()) {
      XTestFakeKeyEvent(display, code, True, CurrentTime);
      XSync(display, False);
      if (!WaitForLine(logPath, steps[i].until, steps[i].untilCount)) status = 4;
      XTestFakeKeyEvent(display, code, False, CurrentTime);
      XSync(display, False);
      continue;
    }
    // The symbol in the key's second column is the shifted one.
    const bool shifted = steps[i].shift || (XkbKeycodeToKeysym(display, code, 0, 0) != key &&
                                            XkbKeycodeToKeysym(display, code, 0, 1) == key);
    if (shifted) XTestFakeKeyEvent(display, shift, True, CurrentTime);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    if (hold > 0) pause(hold);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    if (shifted) XTestFakeKeyEvent(display, shift, False, CurrentTime);
  }
  frames.Close();
  XSync(display, False);
  XCloseDisplay(display);
  return status;
}
