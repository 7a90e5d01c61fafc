/*
 * Gives Python test scripts a module named uitest that drives the window manager by hand: scripts
 * send mouse and key events, run frames, set the clocks and ask what is picked or focused. A
 * fixture builds a fresh manager for each test, points the clocks at values the script controls,
 * then runs the prelude and the test body as one text. Script calls go through the module
 * functions into the manager, and callbacks come back to Recorder objects, which log them for the
 * script to compare. The clocks and the pointer watcher are file-level variables, so they hold
 * good only between SetUp and TearDown.
 */
#include "ui/tests/WindowTestSupport.h"

#include "core/PythonUtils.h"
#include "render/GraphicImage.h"
#include "ui/PythonImageModule.h"
#include "ui/PythonWindowManagerModule.h"

namespace ui_test {

namespace {

// Points at the fixture's m_now while a test runs, so the manager's clock and the widgets' steady
// clock read the same number. Advance writes through it and needs SetUp to have run.
int64_t* g_now = nullptr;
float g_delta = 0.0f;
uint32_t g_msec = 0;

float TestDelta() { return g_delta; }
uint32_t TestMSec() { return g_msec; }
int64_t TestSteady() { return g_now ? *g_now : 0; }

// Looked up on each call and not cached, because SetUp creates a new manager for each test.
UI::CWindowManager& M() { return UI::CWindowManager::Instance(); }

// Both integers are read before fn runs, so a bad argument raises in the script and the manager
// sees no half-read event.
template <typename Fn>
PyObject* WithTwo(PyObject* args, Fn fn) {
  int32_t a = 0, b = 0;
  if (!TupleArgInt(args, 0, &a) || !TupleArgInt(args, 1, &b)) return PyRaiseBadArgument();
  return fn(a, b);
}

// Each use defines one Python-callable function; the lambda needs no capture because the manager
// method is pasted in by name. Whatever that method returns is dropped and the script gets None.
// Screen passes width and height through the same x, y pair.
#define QV_XY(Name, call) \
  PyObject* Name(PyObject*, PyObject* args) { \
    return WithTwo(args, [](int32_t x, int32_t y) { M().call(x, y); return PyReturnNone(); }); \
  }
QV_XY(Move, DispatchMouseMove)
QV_XY(LeftDown, DispatchMouseLeftButtonDown)
QV_XY(LeftUp, DispatchMouseLeftButtonUp)
QV_XY(LeftDouble, DispatchMouseLeftButtonDoubleClick)
QV_XY(RightDown, DispatchMouseRightButtonDown)
QV_XY(RightUp, DispatchMouseRightButtonUp)
QV_XY(MiddleDown, DispatchMouseMiddleButtonDown)
QV_XY(MiddleUp, DispatchMouseMiddleButtonUp)
QV_XY(Screen, StoreScreenResolution)
#undef QV_XY

PyObject* Wheel(PyObject*, PyObject* args) {
  int32_t x = 0, y = 0, d = 0;
  if (!TupleArgInt(args, 0, &x) || !TupleArgInt(args, 1, &y) || !TupleArgInt(args, 2, &d)) return PyRaiseBadArgument();
  return PyBool_FromLong(M().DispatchMouseWheel(x, y, d));
}

PyObject* Key(PyObject*, PyObject* args) {
  int32_t key = 0, down = 0;
  if (!TupleArgInt(args, 0, &key) || !TupleArgInt(args, 1, &down)) return PyRaiseBadArgument();
  // Any nonzero second argument presses the key, zero releases it.
  down ? M().DispatchKeyDown(key) : M().DispatchKeyUp(key);
  return PyReturnNone();
}

// A key's message at the window: (keyboard code, virtual key).
PyObject* NoteKey(PyObject*, PyObject* args) {
  int32_t key = 0, virtualKey = 0;
  if (!TupleArgInt(args, 0, &key) || !TupleArgInt(args, 1, &virtualKey)) return PyRaiseBadArgument();
  M().NotePressedKey(key, virtualKey);
  return PyReturnNone();
}
PyObject* ImeKeyDown(PyObject*, PyObject* args) {
  int32_t virtualKey = 0;
  if (!TupleArgInt(args, 0, &virtualKey)) return PyRaiseBadArgument();
  M().DispatchIMEKeyDown(virtualKey);
  return PyReturnNone();
}
PyObject* TextTyped(PyObject*, PyObject*) {
  M().NoteTextTyped();
  return PyReturnNone();
}
PyObject* ImeReturn(PyObject*, PyObject*) { return PyBool_FromLong(M().DispatchIMEReturn()); }
PyObject* Escape(PyObject*, PyObject*) { return PyBool_FromLong(M().DispatchPressEscapeKey()); }
PyObject* Exit(PyObject*, PyObject*) { return PyBool_FromLong(M().DispatchPressExitKey()); }
PyObject* ImeTab(PyObject*, PyObject*) { return PyBool_FromLong(M().DispatchIMETab()); }
PyObject* Frame(PyObject*, PyObject*) {
  M().ProcessFrame();
  return PyReturnNone();
}
PyObject* Render(PyObject*, PyObject*) {
  M().RenderTree();
  return PyReturnNone();
}
PyObject* Live(PyObject*, PyObject*) { return PyLong_FromSize_t(M().GetLiveWindowCount()); }
// Moves the steady clock only; the values set by delta and msec stay as they are. The widening to
// 64 bits comes before the multiplication: 3000 ms becomes 3,000,000,000 ns, which would not fit
// in 32 bits.
PyObject* Advance(PyObject*, PyObject* args) {
  int32_t ms = 0;
  if (!TupleArgInt(args, 0, &ms)) return PyRaiseBadArgument();
  *g_now += int64_t(ms) * 1000000;
  return PyReturnNone();
}
// The frame time the animated widgets see, and the program clock in milliseconds.
PyObject* Delta(PyObject*, PyObject* args) {
  float value = 0;
  if (!TupleArgFloat(args, 0, &value)) return PyRaiseBadArgument();
  // Stays in force for every later frame until the script sets it again; SetUp puts it back to 0.
  g_delta = value;
  return PyReturnNone();
}
PyObject* MSec(PyObject*, PyObject* args) {
  uint32_t value = 0;
  if (!TupleArgUInt(args, 0, &value)) return PyRaiseBadArgument();
  g_msec = value;
  return PyReturnNone();
}
// The handle other modules would hand out for the image of a path.
PyObject* ImageHandle(PyObject*, PyObject* args) {
  std::string path;
  if (!TupleArgString(args, 0, &path)) return PyRaiseBadArgument();
  return PyMakeUInt64(ImageResourceHandle(GetResourceAsImage(path.c_str())));
}
PyObject* Attach(PyObject*, PyObject* args) {
  int32_t v[5] = {};
  for (int i = 0; i < 5; ++i)
    if (!TupleArgInt(args, i, &v[i])) return PyRaiseBadArgument();
  M().AttachIcon(v[0], v[1], v[2], v[3], v[4]);
  return PyReturnNone();
}
PyObject* Picked(PyObject*, PyObject* args) {
  int32_t x = 0, y = 0;
  if (!TupleArgInt(args, 0, &x) || !TupleArgInt(args, 1, &y)) return PyRaiseBadArgument();
  UI::CWindow* w = M().FindWindowAt(x, y);
  // An empty string means no window was found, but a window with an empty name looks the same to
  // the script.
  return PyStringFromCodePage(w ? w->GetName() : std::string());
}
// Calls a script function with the place the manager tells before each button event; None stops it.
PyObject* g_pointerWatcher = nullptr;
PyObject* WatchPointer(PyObject*, PyObject* args) {
  PyObject* watcher = PyTuple_Size(args) == 1 ? PyTuple_GetItem(args, 0) : nullptr;
  if (!watcher) return PyRaiseBadArgument();
  // The old watcher is released first. Passing the same function again still works, as the
  // argument tuple keeps it alive meanwhile.
  Py_CLEAR(g_pointerWatcher);
  if (watcher == Py_None) {
    M().SetButtonPointerListener(nullptr);
    return PyReturnNone();
  }
  // PyTuple_GetItem only lends the reference, so it takes its own to outlive this call.
  Py_INCREF(watcher);
  g_pointerWatcher = watcher;
  M().SetButtonPointerListener([](int32_t x, int32_t y) {
    // An exception in the watcher is printed and cleared here, so a failed assert inside it does
    // not reach the test script. Record the places in the watcher and compare them afterwards.
    PyObject* result = PyObject_CallFunction(g_pointerWatcher, "ii", x, y);
    if (result) Py_DECREF(result);
    else PyErr_Print();
  });
  return PyReturnNone();
}
PyObject* Focus(PyObject*, PyObject*) {
  UI::CWindow* w = M().GetFocus();
  return PyStringFromCodePage(w ? w->GetName() : std::string());
}
PyObject* LayerChildren(PyObject*, PyObject* args) {
  std::string name;
  if (!TupleArgString(args, 0, &name)) return PyRaiseBadArgument();
  UI::CWindow* layer = M().GetLayer(name);
  // An unknown layer gives an empty list, the same as a layer without children.
  PyObject* list = PyList_New(0);
  if (layer)
    for (UI::CWindow* c : layer->GetChildren()) {
      PyObject* s = PyStringFromCodePage(c->GetName());
      PyList_Append(list, s);
      // PyList_Append takes its own reference, so the one from creating the string has to be given
      // up or it leaks.
      Py_DECREF(s);
    }
  return list;
}

PyMethodDef g_methods[] = {
    {"move", Move, METH_VARARGS, nullptr},          {"ldown", LeftDown, METH_VARARGS, nullptr},
    {"lup", LeftUp, METH_VARARGS, nullptr},         {"ldouble", LeftDouble, METH_VARARGS, nullptr},
    {"rdown", RightDown, METH_VARARGS, nullptr},    {"rup", RightUp, METH_VARARGS, nullptr},
    {"mdown", MiddleDown, METH_VARARGS, nullptr},   {"mup", MiddleUp, METH_VARARGS, nullptr},
    {"client", Screen, METH_VARARGS, nullptr},      {"wheel", Wheel, METH_VARARGS, nullptr},
    {"key", Key, METH_VARARGS, nullptr},            {"escape", Escape, METH_VARARGS, nullptr},
    {"exit", Exit, METH_VARARGS, nullptr},          {"ime_tab", ImeTab, METH_VARARGS, nullptr},
    {"note_key", NoteKey, METH_VARARGS, nullptr},   {"ime_keydown", ImeKeyDown, METH_VARARGS, nullptr},
    {"ime_return", ImeReturn, METH_VARARGS, nullptr}, {"text_typed", TextTyped, METH_VARARGS, nullptr},
    {"frame", Frame, METH_VARARGS, nullptr},        {"live", Live, METH_VARARGS, nullptr},
    {"advance", Advance, METH_VARARGS, nullptr},    {"picked", Picked, METH_VARARGS, nullptr},
    {"watch_pointer", WatchPointer, METH_VARARGS, nullptr},
    {"focus", Focus, METH_VARARGS, nullptr},        {"layer", LayerChildren, METH_VARARGS, nullptr},
    {"render", Render, METH_VARARGS, nullptr},      {"image_handle", ImageHandle, METH_VARARGS, nullptr},
    {"attach", Attach, METH_VARARGS, nullptr},      {"delta", Delta, METH_VARARGS, nullptr},        {"msec", MSec, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr}};
// The size of -1 tells Python that the module keeps its state in globals.
PyModuleDef g_module = {PyModuleDef_HEAD_INIT, "uitest", nullptr, -1, g_methods, nullptr, nullptr, nullptr, nullptr};

}  // namespace

void RegisterWindowTestModule() { PyRegisterEngineModule(&g_module); }

// Python calls __getattr__ only for names not found normally, so a Recorder answers any "On..."
// name or listed widget event. It logs the call, runs the action set for it, then returns the set
// answer or None. OnUpdate is logged only if answers has a true "log_update". The fields are set
// before make, so a callback during registration would find them. Note that calls() empties the
// whole log: with entries from "a" and "b", calls("a") returns the first and discards the other.
const char* const kRecorderPrelude = R"py(
import wndMgr, uitest

LOG = []
WIDGET_EVENTS = ("DeattachObject", "DownEvent", "CallEvent", "ShowToolTip", "HideToolTip")

class Recorder:
    """Answers every callback: logs it and returns the value set for it in self.answers."""
    def __init__(self, name, layer="UI", answers=None, make=wndMgr.Register):
        self.name = name
        self.answers = dict(answers or {})
        self.actions = {}
        self.hwnd = make(self, layer)
        wndMgr.SetName(self.hwnd, name)

    def __getattr__(self, attr):
        if not attr.startswith("On") and attr not in WIDGET_EVENTS:
            raise AttributeError(attr)
        def call(*args):
            if attr != "OnUpdate" or self.answers.get("log_update"):
                LOG.append((self.name, attr) + args)
            action = self.actions.get(attr)
            if action:
                action()
            return self.answers.get(attr)
        return call

    def place(self, x, y, w, h, parent=None):
        if parent:
            wndMgr.SetParent(self.hwnd, parent.hwnd)
        wndMgr.SetWindowPosition(self.hwnd, x, y)
        wndMgr.SetWindowSize(self.hwnd, w, h)
        wndMgr.Show(self.hwnd)
        return self

def eq(a, b):
    assert a == b, "%r != %r" % (a, b)

def take():
    out = list(LOG)
    del LOG[:]
    return out

def calls(name=None, kind=None):
    return [e for e in take() if (name is None or e[0] == name) and (kind is None or e[1] == kind)]

wndMgr.SetScreenSize(800, 600)
uitest.client(800, 600)
)py";

void WindowTreeTest::SetUp() {
  PythonHarnessInitialize();
  m_manager = std::make_unique<UI::CWindowManager>();
  g_now = &m_now;
  // The lambda holds the fixture's address, so the manager must be gone before the fixture is.
  m_manager->SetSteadyClockForTest([this] { return m_now; });
  g_delta = 0.0f;
  g_msec = 0;
  UI::SetWidgetClocksForTest(TestDelta, TestMSec, TestSteady);
  // A failure here leaves SetUp at once, before uitest is registered.
  ASSERT_NE(initwndMgr(), nullptr);
  RegisterWindowTestModule();
}

void WindowTreeTest::TearDown() {
  // The manager goes first, since its pointer listener reads g_pointerWatcher and its clock reads
  // m_now.
  m_manager.reset();
  Py_CLEAR(g_pointerWatcher);
  DestroyScriptImages();
  UI::SetWidgetClocksForTest(nullptr, nullptr, nullptr);
  // m_now dies with the fixture; with null here TestSteady returns 0 and does not read a dead
  // object.
  g_now = nullptr;
}

::testing::AssertionResult WindowTreeTest::Run(const std::string& body, const char* file) {
  return RunPythonTestText(std::string(kRecorderPrelude) + body, file);
}

}  // namespace ui_test
