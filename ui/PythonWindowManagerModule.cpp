/*
 * Exposes windows and the window manager to scripts. A Register function creates a window through
 * the manager and returns its handle; later calls resolve that handle anew through
 * WindowHandleArg, read the remaining arguments and forward to the window or the manager. Two
 * macros produce the simple window methods, one for those with only a handle and one for those
 * with integers after it, while methods with mixed arguments are written out. The windows and
 * their state belong to the manager, so no window pointer is stored here between calls.
 */
#include "ui/PythonWindowManagerModule.h"

#include <algorithm>
#include <cctype>

#include "core/ErrorLog.h"
#include "core/PythonUtils.h"
#include "ui/ShapeWindows.h"
#include "ui/WindowManager.h"

// Gives null for a missing argument, for 0 and for a handle the manager does not know, and leaves
// raising an error to the caller. KillFocus depends on that, as it treats null as a valid case.
UI::CWindow* WindowHandleArg(PyObject* args, int index) {
  uint64_t handle = 0;
  if (!TupleArgUInt64(args, index, &handle) || handle == 0) return nullptr;
  return UI::CWindowManager::Instance().FindWindowByHandle(handle);
}

namespace {

using UI::CWindow;
using UI::CWindowManager;

CWindowManager& Manager() { return CWindowManager::Instance(); }

CWindow* ArgWindow(PyObject* args, int index) { return WindowHandleArg(args, index); }

// The common failure result for a handle or argument that cannot be used; it carries no message of
// its own.
PyObject* Quiet() { return PyRaiseFormatted(); }
PyObject* Int(long value) { return PyLong_FromLong(value); }

// Expects the script's handler object first and the layer name second. The type is not a script
// argument: each registered function fixes it through the macro below.
PyObject* Register(PyObject* args, int32_t type) {
  PyObject* handler = nullptr;
  std::string layer;
  if (!TupleArgObject(args, 0, &handler) || !TupleArgString(args, 1, &layer)) return Quiet();
  CWindow* window = Manager().CreateAndAttachWindow(handler, type, layer);
  if (!window) return nullptr;  // the manager's ValueError
  // Scripts get the handle, not the address, so a call made after the window is gone fails in the
  // lookup instead of reaching freed memory.
  return PyMakeUInt64(window->GetHandle());
}

// Python calls a method through a plain function pointer and has no place for the window type, so
// each type needs a named function of its own.
#define QV_REGISTER(Name, type) \
  PyObject* Name(PyObject*, PyObject* args) { return Register(args, type); }
QV_REGISTER(RegisterWindow, UI::WINDOW_TYPE_WINDOW)
QV_REGISTER(RegisterBox, UI::WINDOW_TYPE_BOX)
QV_REGISTER(RegisterBar, UI::WINDOW_TYPE_BAR)
QV_REGISTER(RegisterLine, UI::WINDOW_TYPE_LINE)
#undef QV_REGISTER

// Window methods that take nothing but the handle.
template <typename Fn>
PyObject* OnWindow(PyObject* args, Fn fn) {
  CWindow* w = ArgWindow(args, 0);
  if (!w) return Quiet();
  return fn(w);
}

// The body is variadic because its commas, as in a Py_BuildValue call, would otherwise split it
// into several macro arguments. It runs with w known to be a live window and must return a Python
// object on every path.
#define QV_WINDOW_METHOD(Name, ...)                                      \
  PyObject* Name(PyObject*, PyObject* args) {                            \
    return OnWindow(args, [&](CWindow* w) -> PyObject* { __VA_ARGS__ }); \
  }

// Destroy only queues the window with the manager; nothing is deleted in this call. The local
// position comes from GetX and GetY, the global one from GetLeft and GetTop. GetWindowRect returns
// left, top, width and height: edges 10 and 110 give a width of 100, not a right edge.
QV_WINDOW_METHOD(Destroy, Manager().QueueWindowDeletion(w); return PyReturnNone();)
QV_WINDOW_METHOD(IsRTL, return Int(w->IsFlag(UI::FLAG_RTL));)
QV_WINDOW_METHOD(SetScrollable, w->SetScrollable(); return PyReturnNone();)
QV_WINDOW_METHOD(GetName, return PyStringFromCodePage(w->GetName());)
QV_WINDOW_METHOD(SetTop, Manager().SetTop(w); return PyReturnNone();)
QV_WINDOW_METHOD(Show, w->Show(); return PyReturnNone();)
QV_WINDOW_METHOD(Hide, w->Hide(); return PyReturnNone();)
QV_WINDOW_METHOD(IsShow, return Int(w->IsShow());)
QV_WINDOW_METHOD(SetPickAlways, Manager().SetPickAlways(w); return PyReturnNone();)
QV_WINDOW_METHOD(IsFocus, return Int(Manager().GetFocus() == w);)
QV_WINDOW_METHOD(SetFocus, Manager().SetFocus(w); return PyReturnNone();)
QV_WINDOW_METHOD(Lock, Manager().LockWindow(w); return PyReturnNone();)
QV_WINDOW_METHOD(GetWindowWidth, return Int(w->GetWidth());)
QV_WINDOW_METHOD(GetWindowHeight, return Int(w->GetHeight());)
QV_WINDOW_METHOD(GetWindowLocalPosition, return Py_BuildValue("(ll)", long(w->GetX()), long(w->GetY()));)
QV_WINDOW_METHOD(GetWindowGlobalPosition, return Py_BuildValue("(ll)", long(w->GetLeft()), long(w->GetTop()));)
QV_WINDOW_METHOD(GetWindowRect, return Py_BuildValue("(llll)", long(w->GetLeft()), long(w->GetTop()),
                                                     long(w->GetRight() - w->GetLeft()),
                                                     long(w->GetBottom() - w->GetTop()));)
QV_WINDOW_METHOD(GetChildCount, return Int(long(w->GetChildCount()));)
QV_WINDOW_METHOD(IsPickedWindow, return Int(Manager().GetOverWindow() == w);)
QV_WINDOW_METHOD(GetMouseLocalPosition, int32_t x = 0, y = 0; w->GetMouseLocalPosition(&x, &y);
                 return Py_BuildValue("(ll)", long(x), long(y));)
QV_WINDOW_METHOD(UpdateRect, w->UpdateRect(); return PyReturnNone();)
QV_WINDOW_METHOD(ClearClippingMask, w->ClearClippingMask(); return PyReturnNone();)

// Window methods with integer arguments after the handle, read by `Read`: places, offsets and sizes
// with `TupleArgCoordinate`, other numbers with `TupleArgInt`.
template <size_t N, bool (*Read)(PyObject*, int, int32_t*), typename Fn>
PyObject* OnWindowInts(PyObject* args, Fn fn) {
  CWindow* w = ArgWindow(args, 0);
  int32_t v[N] = {};
  if (!w) return Quiet();
  // Argument 0 is the handle, so v[i] comes from argument i + 1. Everything is read before fn
  // runs, and a bad last argument therefore cannot leave the window half changed.
  for (size_t i = 0; i < N; ++i)
    if (!Read(args, int(i + 1), &v[i])) return Quiet();
  fn(w, v);
  return PyReturnNone();
}

// The count n must match the highest v index used in the body. SetWindowSize with (handle, 200,
// 50) has n = 2 and calls SetSize(200, 50).
#define QV_WINDOW_INTS(Name, n, read, ...)                                            \
  PyObject* Name(PyObject*, PyObject* args) {                                         \
    return OnWindowInts<n, read>(args, [&](CWindow* w, int32_t* v) { __VA_ARGS__; }); \
  }

// The two alignments are codes and not places or lengths, which is why they use TupleArgInt while
// the others here use TupleArgCoordinate.
QV_WINDOW_INTS(SetWindowSize, 2, TupleArgCoordinate, w->SetSize(v[0], v[1]))
QV_WINDOW_INTS(SetWindowPosition, 2, TupleArgCoordinate, w->SetPosition(v[0], v[1]))
QV_WINDOW_INTS(SetWindowHorizontalAlign, 1, TupleArgInt, w->SetHorizontalAlign(v[0]))
QV_WINDOW_INTS(SetWindowVerticalAlign, 1, TupleArgInt, w->SetVerticalAlign(v[0]))
QV_WINDOW_INTS(SetLimitBias, 4, TupleArgCoordinate, w->SetLimitBias(v[0], v[1], v[2], v[3]))
QV_WINDOW_INTS(SetClippingMaskRect, 4, TupleArgCoordinate, w->SetClippingMaskRect(v[0], v[1], v[2], v[3]))

// The columns, then the gaps, origin, cell size and margins.
bool GridArgs(PyObject* args, int first, int32_t (&v)[9]) {
  // Columns are a count, so they are read as a plain integer, unlike the eight lengths after them.
  // The nine values start at argument first, and their order must match the parameters of
  // LayoutGrid and LayoutGridOver.
  if (!TupleArgInt(args, first, &v[0])) return false;
  for (int i = 1; i < 9; ++i)
    if (!TupleArgCoordinate(args, first + i, &v[i])) return false;
  return true;
}

PyObject* LayoutGrid(PyObject*, PyObject* args) {
  CWindow* w = ArgWindow(args, 0);
  int32_t v[9] = {};
  if (!w || !GridArgs(args, 1, v)) return Quiet();
  w->LayoutGrid(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
  return PyReturnNone();
}

PyObject* SetName(PyObject*, PyObject* args) {
  CWindow* w = ArgWindow(args, 0);
  std::string name;
  if (!w || !TupleArgString(args, 1, &name)) return Quiet();
  w->SetName(name);
  return PyReturnNone();
}

// Takes one flag word per call, in upper or lower case. An unknown word is logged and not raised,
// so a misspelt flag does not stop the script that builds the window.
PyObject* AddFlag(PyObject*, PyObject* args) {
  CWindow* w = ArgWindow(args, 0);
  std::string word;
  if (!w || !TupleArgString(args, 1, &word)) return Quiet();
  // An empty word means no flag, and returning here keeps it out of the log.
  if (word.empty()) return PyReturnNone();
  std::string lower = word;
  // The parameter is unsigned char because std::tolower is undefined for negative values, which a
  // byte above 0x7F could become as a plain char.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  // Left-to-right has no flag of its own. It is the absence of FLAG_RTL, so this word removes a
  // flag where the others add one.
  if (lower == "ltr") {
    w->RemoveFlag(UI::FLAG_RTL);
    return PyReturnNone();
  }
  static const struct {
    const char* word;
    uint32_t flag;
  } words[] = {{"movable", UI::FLAG_MOVABLE},       {"limit", UI::FLAG_LIMIT},
               {"dragable", UI::FLAG_DRAGABLE},     {"attach", UI::FLAG_ATTACH},
               {"restrict_x", UI::FLAG_RESTRICT_X}, {"restrict_y", UI::FLAG_RESTRICT_Y},
               {"float", UI::FLAG_FLOAT},           {"not_pick", UI::FLAG_NOT_PICK},
               {"ignore_size", UI::FLAG_IGNORE_SIZE}, {"clip", UI::FLAG_CLIP},
               {"rtl", UI::FLAG_RTL}};
  for (const auto& entry : words)
    if (lower == entry.word) {
      w->AddFlag(entry.flag);
      return PyReturnNone();
    }
  // Logs the word as the script wrote it, not the lowered copy, so it can be searched for in the
  // scripts.
  SysErrFormat("Unknown window flag %s", word.c_str());
  return PyReturnNone();
}

PyObject* SetParent(PyObject*, PyObject* args) {
  CWindow* w = ArgWindow(args, 0);
  CWindow* parent = ArgWindow(args, 1);
  // Both handles must name live windows; there is no way to detach a window by passing 0 as the
  // parent.
  if (!w || !parent) return Quiet();
  Manager().SetParent(w, parent);
  return PyReturnNone();
}

PyObject* KillFocus(PyObject*, PyObject* args) {
  CWindow* w = ArgWindow(args, 0);
  // With a live window, focus is dropped only if that window has it, so closing one window does
  // not take the focus from another. With no argument, or a handle that names nothing, focus is
  // dropped whoever holds it.
  if (!w || Manager().GetFocus() == w) Manager().KillFocus();
  return PyReturnNone();
}

PyObject* SetColor(PyObject*, PyObject* args) {
  CWindow* w = ArgWindow(args, 0);
  uint32_t color = 0;
  if (!w || !TupleArgUInt(args, 1, &color)) return Quiet();
  // A 3D bar takes three colours, in arguments 1 to 3, and other windows take one. The type test
  // must come first, because the static_cast does no check of its own.
  if (w->IsType(UI::CBar3D::Type())) {
    uint32_t second = 0, fill = 0;
    if (!TupleArgUInt(args, 2, &second) || !TupleArgUInt(args, 3, &fill)) return Quiet();
    static_cast<UI::CBar3D*>(w)->SetColor(color, second, fill);
    return PyReturnNone();
  }
  w->SetColor(color);
  return PyReturnNone();
}

PyObject* SetResizable(PyObject*, PyObject* args) {
  CWindow* w = ArgWindow(args, 0);
  int32_t resizable = 0, minW = 0, minH = 0, maxW = 0, maxH = 0, band = 0;
  if (!w || !TupleArgInt(args, 1, &resizable) || !TupleArgCoordinate(args, 2, &minW) ||
      !TupleArgCoordinate(args, 3, &minH))
    return Quiet();
  // Two call forms share this method. The long one is handle, flag, minimum size, maximum size and
  // band, 7 arguments in all. The short one leaves the maximum out, so argument 4 is the band and
  // maxW and maxH stay 0.
  if (PyTuple_Size(args) >= 7) {
    if (!TupleArgCoordinate(args, 4, &maxW) || !TupleArgCoordinate(args, 5, &maxH) ||
        !TupleArgCoordinate(args, 6, &band))
      return Quiet();
  } else if (!TupleArgCoordinate(args, 4, &band)) {
    return Quiet();
  }
  w->SetResizable(resizable != 0, minW, minH, maxW, maxH, band);
  // Switching resizing off also has to reach the manager, and it is told after the window itself
  // has been updated.
  if (!resizable) Manager().ReleaseResizable(w);
  return PyReturnNone();
}

PyObject* SetClippingMaskWindow(PyObject*, PyObject* args) {
  CWindow* w = ArgWindow(args, 0);
  CWindow* other = ArgWindow(args, 1);
  if (!w || !other) return Quiet();
  // Passes the other window's edges as they are at this moment, right and bottom included, not a
  // width and height. Nothing here links the two windows, so call it again after the other one has
  // moved.
  w->SetClippingMaskRect(other->GetLeft(), other->GetTop(), other->GetRight(), other->GetBottom());
  return PyReturnNone();
}

PyObject* LayoutGridItems(PyObject*, PyObject* args) {
  PyObject* items = nullptr;
  int32_t v[9] = {};
  if (!TupleArgObject(args, 0, &items) || !GridArgs(args, 1, v)) return Quiet();
  // Without a column there is no grid, so the call does nothing; the items are not even looked at.
  if (v[0] <= 0) return PyReturnNone();
  // Accepts a list, a tuple or another iterable. The result is a new reference, so each way out
  // below this point has to release it.
  PyObject* sequence = PySequence_Fast(items, "");
  if (!sequence) return Quiet();
  std::vector<CWindow*> windows;
  const Py_ssize_t count = PySequence_Fast_GET_SIZE(sequence);
  for (Py_ssize_t i = 0; i < count; ++i) {
    PyObject* item = PySequence_Fast_GET_ITEM(sequence, i);
    // An item that is not an integer becomes handle 0. A negative or too large integer makes the
    // conversion set a Python error, which the next line tests before it trusts the number.
    const unsigned long long handle = PyLong_Check(item) ? PyLong_AsUnsignedLongLong(item) : 0;
    CWindow* w = PyErr_Occurred() ? nullptr : Manager().FindWindowByHandle(handle);
    // One bad item rejects the whole call. The layout runs only after the loop, so no window has
    // been moved by then.
    if (!w) {
      Py_DECREF(sequence);
      return Quiet();
    }
    windows.push_back(w);
  }
  // The vector holds window pointers and nothing borrowed from the sequence, so the sequence can
  // be released before the layout.
  Py_DECREF(sequence);
  CWindow::LayoutGridOver(windows, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
  return PyReturnNone();
}

// Manager methods.
PyObject* SetMouseHandler(PyObject*, PyObject* args) {
  PyObject* handler = nullptr;
  if (!TupleArgObject(args, 0, &handler)) return Quiet();
  Manager().SetMouseHandler(handler);
  return PyReturnNone();
}

PyObject* SetScreenSize(PyObject*, PyObject* args) {
  int32_t width = 0, height = 0;
  if (!TupleArgCoordinate(args, 0, &width) || !TupleArgCoordinate(args, 1, &height)) return Quiet();
  Manager().SetScreenSize(width, height);
  return PyReturnNone();
}

PyObject* GetScreenWidth(PyObject*, PyObject*) { return Int(Manager().GetScreenWidth()); }
PyObject* GetScreenHeight(PyObject*, PyObject*) { return Int(Manager().GetScreenHeight()); }

PyObject* GetLayoutSize(PyObject*, PyObject*) {
  int32_t w = 0, h = 0;
  Manager().GetLayoutSize(&w, &h);
  return Py_BuildValue("(ll)", long(w), long(h));
}

// Returns None when the manager reports that it has no scale for these four numbers, so scripts
// must test for that before they calculate with the result.
PyObject* GetLayoutScale(PyObject*, PyObject* args) {
  float f[4] = {};
  float scale = 0;
  if (!PyArg_ParseTuple(args, "ffff", &f[0], &f[1], &f[2], &f[3])) return Quiet();
  if (!Manager().GetLayoutScale(f[0], f[1], f[2], f[3], &scale)) return PyReturnNone();
  return PyFloat_FromDouble(scale);
}

// Sizes and offsets of the placement helpers: `count` of them, the container's size after them when
// two more are given (the layout's size otherwise).
bool PlacementArgs(PyObject* args, int first, int count, int32_t* v) {
  // Arguments before first, such as the anchor name, are not counted. GetAnchorPosition called
  // with a name and four numbers has 5 arguments, and given is 4.
  const Py_ssize_t given = PyTuple_Size(args) - first;
  // The upper limit also protects v, which must have room for count + 2 values.
  if (given < count || given > count + 2) return false;
  // The defaults go in first and given arguments overwrite them. For GetCoverPlacement(800, 600)
  // v[2] and v[3] keep the manager's size; with a third argument only the width is replaced.
  v[count] = Manager().GetScreenWidth(), v[count + 1] = Manager().GetScreenHeight();
  for (int i = 0; i < int(given); ++i)
    if (!TupleArgCoordinate(args, first + i, &v[i])) return false;
  return true;
}

PyObject* GetCoverPlacement(PyObject*, PyObject* args) {
  int32_t v[4] = {};
  if (!PlacementArgs(args, 0, 2, v)) return Quiet();
  int32_t x = 0, y = 0;
  float scale = 0;
  // A false result means there is no placement for these sizes. The script then gets None instead
  // of a tuple, and x, y and scale are not used.
  if (!CWindowManager::GetCoverPlacement(v[0], v[1], v[2], v[3], &x, &y, &scale)) return PyReturnNone();
  return Py_BuildValue("(iif)", x, y, scale);
}

PyObject* GetAnchorPosition(PyObject*, PyObject* args) {
  std::string name;
  int32_t v[6] = {};
  // The name is argument 0, so the numbers start at 1: four that must be given and up to two for
  // the container, which is why v has six places.
  if (!TupleArgString(args, 0, &name) || !PlacementArgs(args, 1, 4, v)) return Quiet();
  int32_t x = 0, y = 0;
  if (!CWindowManager::GetAnchorPosition(name, v[0], v[1], v[2], v[3], v[4], v[5], &x, &y))
    return PyReturnNone();
  return Py_BuildValue("(ii)", x, y);
}

// All five values are required integers and go to the manager in the order the script gave them;
// none has a default.
PyObject* AttachIcon(PyObject*, PyObject* args) {
  int32_t v[5] = {};
  for (int i = 0; i < 5; ++i)
    if (!TupleArgInt(args, i, &v[i])) return Quiet();
  Manager().AttachIcon(v[0], v[1], v[2], v[3], v[4]);
  return PyReturnNone();
}

PyObject* DeattachIcon(PyObject*, PyObject*) {
  Manager().DeattachObject();
  return PyReturnNone();
}

PyObject* SetAttachingFlag(PyObject*, PyObject* args) {
  int32_t value = 0;
  if (!TupleArgInt(args, 0, &value)) return Quiet();
  // Any nonzero number counts as true, so scripts may pass 1 or True.
  Manager().SetAttaching(value != 0);
  return PyReturnNone();
}

PyObject* GetAspect(PyObject*, PyObject*) { return PyFloat_FromDouble(Manager().GetAspect()); }

PyObject* OnceIgnoreMouseLeftButtonUpEvent(PyObject*, PyObject*) {
  Manager().OnceIgnoreMouseLeftButtonUpEvent();
  return PyReturnNone();
}

PyObject* GetMousePosition(PyObject*, PyObject*) {
  int32_t x = 0, y = 0;
  Manager().GetMousePosition(&x, &y);
  return Py_BuildValue("(ll)", long(x), long(y));
}

PyObject* IsDragging(PyObject*, PyObject*) { return Int(Manager().IsDragging()); }

PyObject* SetOutlineFlag(PyObject*, PyObject* args) {
  int32_t value = 0;
  if (!TupleArgInt(args, 0, &value)) return Quiet();
  Manager().SetOutlineFlag(value != 0);
  return PyReturnNone();
}

// Takes no handle, unlike Lock: the manager alone decides which window this releases.
PyObject* Unlock(PyObject*, PyObject*) {
  Manager().UnlockWindow();
  return PyReturnNone();
}

// The names on the left are what scripts call, and two differ from the function behind them:
// "Register" runs RegisterWindow, and "IsIn" is a second name for IsPickedWindow. Renaming a C++
// function is harmless, renaming a string breaks scripts. The null row ends the table.
PyMethodDef g_methods[] = {
    {"SetMouseHandler", SetMouseHandler, METH_VARARGS, nullptr},
    {"SetScreenSize", SetScreenSize, METH_VARARGS, nullptr},
    {"GetScreenWidth", GetScreenWidth, METH_VARARGS, nullptr},
    {"GetScreenHeight", GetScreenHeight, METH_VARARGS, nullptr},
    {"GetLayoutScale", GetLayoutScale, METH_VARARGS, nullptr},
    {"GetLayoutSize", GetLayoutSize, METH_VARARGS, nullptr},
    {"GetCoverPlacement", GetCoverPlacement, METH_VARARGS, nullptr},
    {"GetAnchorPosition", GetAnchorPosition, METH_VARARGS, nullptr},
    {"AttachIcon", AttachIcon, METH_VARARGS, nullptr},
    {"DeattachIcon", DeattachIcon, METH_VARARGS, nullptr},
    {"SetAttachingFlag", SetAttachingFlag, METH_VARARGS, nullptr},
    {"GetAspect", GetAspect, METH_VARARGS, nullptr},
    {"OnceIgnoreMouseLeftButtonUpEvent", OnceIgnoreMouseLeftButtonUpEvent, METH_VARARGS, nullptr},
    {"Register", RegisterWindow, METH_VARARGS, nullptr},
    {"LayoutGrid", LayoutGrid, METH_VARARGS, nullptr},
    {"LayoutGridItems", LayoutGridItems, METH_VARARGS, nullptr},
    {"SetResizable", SetResizable, METH_VARARGS, nullptr},
    {"SetClippingMaskRect", SetClippingMaskRect, METH_VARARGS, nullptr},
    {"SetClippingMaskWindow", SetClippingMaskWindow, METH_VARARGS, nullptr},
    {"ClearClippingMask", ClearClippingMask, METH_VARARGS, nullptr},
    {"RegisterBox", RegisterBox, METH_VARARGS, nullptr},
    {"RegisterBar", RegisterBar, METH_VARARGS, nullptr},
    {"RegisterLine", RegisterLine, METH_VARARGS, nullptr},
    {"Destroy", Destroy, METH_VARARGS, nullptr},
    {"AddFlag", AddFlag, METH_VARARGS, nullptr},
    {"IsRTL", IsRTL, METH_VARARGS, nullptr},
    {"SetScrollable", SetScrollable, METH_VARARGS, nullptr},
    {"SetName", SetName, METH_VARARGS, nullptr},
    {"GetName", GetName, METH_VARARGS, nullptr},
    {"SetTop", SetTop, METH_VARARGS, nullptr},
    {"Show", Show, METH_VARARGS, nullptr},
    {"Hide", Hide, METH_VARARGS, nullptr},
    {"IsShow", IsShow, METH_VARARGS, nullptr},
    {"SetParent", SetParent, METH_VARARGS, nullptr},
    {"SetPickAlways", SetPickAlways, METH_VARARGS, nullptr},
    {"IsFocus", IsFocus, METH_VARARGS, nullptr},
    {"SetFocus", SetFocus, METH_VARARGS, nullptr},
    {"KillFocus", KillFocus, METH_VARARGS, nullptr},
    {"Lock", Lock, METH_VARARGS, nullptr},
    {"Unlock", Unlock, METH_VARARGS, nullptr},
    {"SetWindowSize", SetWindowSize, METH_VARARGS, nullptr},
    {"SetWindowPosition", SetWindowPosition, METH_VARARGS, nullptr},
    {"GetWindowWidth", GetWindowWidth, METH_VARARGS, nullptr},
    {"GetWindowHeight", GetWindowHeight, METH_VARARGS, nullptr},
    {"GetWindowLocalPosition", GetWindowLocalPosition, METH_VARARGS, nullptr},
    {"GetWindowGlobalPosition", GetWindowGlobalPosition, METH_VARARGS, nullptr},
    {"GetWindowRect", GetWindowRect, METH_VARARGS, nullptr},
    {"SetWindowHorizontalAlign", SetWindowHorizontalAlign, METH_VARARGS, nullptr},
    {"SetWindowVerticalAlign", SetWindowVerticalAlign, METH_VARARGS, nullptr},
    {"GetChildCount", GetChildCount, METH_VARARGS, nullptr},
    {"IsPickedWindow", IsPickedWindow, METH_VARARGS, nullptr},
    {"IsIn", IsPickedWindow, METH_VARARGS, nullptr},
    {"GetMouseLocalPosition", GetMouseLocalPosition, METH_VARARGS, nullptr},
    {"GetMousePosition", GetMousePosition, METH_VARARGS, nullptr},
    {"IsDragging", IsDragging, METH_VARARGS, nullptr},
    {"SetLimitBias", SetLimitBias, METH_VARARGS, nullptr},
    {"UpdateRect", UpdateRect, METH_VARARGS, nullptr},
    {"SetColor", SetColor, METH_VARARGS, nullptr},
    {"SetOutlineFlag", SetOutlineFlag, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef g_module = {PyModuleDef_HEAD_INIT, "wndMgr", nullptr, -1, g_methods,
                        nullptr, nullptr, nullptr, nullptr};

}  // namespace

// Builds the module in steps: the table above, then the methods from WindowWidgetMethods added to
// the same module, then the constants. A null return from either of the first two steps' checks
// means the import fails.
PyObject* initwndMgr() {
  PyObject* module = PyRegisterEngineModule(&g_module);
  if (!module) return nullptr;
  if (PyModule_AddFunctions(module, WindowWidgetMethods()) != 0) return nullptr;
  // Windows and texts number their alignments differently: centre is 1 for a window, but 2
  // horizontally and 32 vertically for a text. The two sets are therefore not interchangeable, and
  // scripts should use the constant that matches the object.
  static const struct {
    const char* name;
    int value;
  } constants[] = {{"HORIZONTAL_ALIGN_LEFT", 0},      {"HORIZONTAL_ALIGN_CENTER", 1},
                   {"HORIZONTAL_ALIGN_RIGHT", 2},     {"VERTICAL_ALIGN_TOP", 0},
                   {"VERTICAL_ALIGN_CENTER", 1},      {"VERTICAL_ALIGN_BOTTOM", 2},
                   {"TEXT_HORIZONTAL_ALIGN_LEFT", 1}, {"TEXT_HORIZONTAL_ALIGN_RIGHT", 3},
                   {"TEXT_HORIZONTAL_ALIGN_CENTER", 2}, {"TEXT_VERTICAL_ALIGN_TOP", 16},
                   {"TEXT_VERTICAL_ALIGN_BOTTOM", 48}, {"TEXT_VERTICAL_ALIGN_CENTER", 32},
                   {"SLOT_STYLE_NONE", 0},            {"SLOT_STYLE_PICK_UP", 1},
                   {"SLOT_STYLE_SELECT", 2},          {"RENDERING_MODE_MODULATE", 3}};
  for (const auto& c : constants) PyModule_AddIntConstant(module, c.name, c.value);
  return module;
}
