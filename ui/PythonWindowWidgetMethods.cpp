// The widget methods of "wndMgr". Handles name live windows only; a method given a window of a class it
// does not serve either raises TypeError "Incompatible window handle" (text lines, image boxes, expanded
// image boxes, buttons) or does nothing and returns None (the other widgets).
#include <string>

#include "core/ErrorLog.h"
#include "core/PythonUtils.h"
#include "core/SafeNumbers.h"
#include "ui/Button.h"
#include "ui/ImageBox.h"
#include "ui/PythonImageModule.h"
#include "ui/PythonWindowManagerModule.h"
#include "ui/QuorvanWidgets.h"
#include "ui/ShapeWindows.h"
#include "ui/SlotWindow.h"
#include "ui/TextInstance.h"
#include "ui/TextLine.h"
#include "ui/WindowManager.h"

namespace {

using namespace UI;

// The manager is fetched through its instance on each call instead of being stored in this file.
// Register and ShowOverInWindowName reach it this way; the widget methods work on the window
// itself and do not need it.
CWindowManager& Manager() { return CWindowManager::Instance(); }
// The result for a call that is dropped: an argument that does not convert, or, in the unchecked
// methods, a window that is not of the right class. It is kept apart from a plain nullptr, which
// tells Python that an exception is pending.
PyObject* Quiet() { return PyRaiseFormatted(); }
// Python expects every C method to hand back an object, so setters with nothing to report end with
// this. Returning nullptr after a successful call would be taken as an error.
PyObject* None() { return PyReturnNone(); }
// Flags such as IsDown and IsMoving pass through here as well as sizes and counts, so scripts
// receive a plain int for them and not a Python bool.
PyObject* Int(long value) { return PyLong_FromLong(value); }

// A window of class T at argument 0, else null with TypeError "Incompatible window handle".
template <typename T>
T* Typed(PyObject* args) {
  // A dynamic_cast of null yields null, so a dead handle and a window of another class meet in the
  // same test below. Windows of classes derived from T pass.
  T* window = dynamic_cast<T*>(WindowHandleArg(args, 0));
  // An exception already set while the handle was read is kept, not overwritten. Either way one is
  // pending when null is returned, which is why callers can answer nullptr without setting
  // anything themselves.
  if (!window && !PyErr_Occurred()) PyErr_SetString(PyExc_TypeError, "Incompatible window handle");
  return window;
}

// A window of class T at argument 0, else null (the caller returns None).
template <typename T>
T* Unchecked(PyObject* args) {
  // Unlike Typed, this sets no exception of its own, so a null here cannot be answered with a bare
  // nullptr. Callers go through Quiet instead.
  return dynamic_cast<T*>(WindowHandleArg(args, 0));
}

// The length N comes from the caller's array, so the array's size decides how many arguments are
// required. SetSlot passes an array of four with first = 1, which reads arguments 1 to 4 and
// leaves 5 for the image handle.
template <size_t N>
bool Ints(PyObject* args, int first, int32_t (&out)[N]) {
  // The walk stops at the first argument that fails, with earlier elements already written.
  // Callers must therefore use the array only after a true result.
  for (size_t i = 0; i < N; ++i)
    if (!TupleArgInt(args, first + int(i), &out[i])) return false;
  return true;
}
// Places, offsets and sizes in pixels.
template <size_t N>
bool Coordinates(PyObject* args, int first, int32_t (&out)[N]) {
  // The same walk as Ints, but through the coordinate reader, so pixel values get that reader's
  // checks and plain counts do not. ArrangeSlot uses both: Ints for arguments 1 to 3, then this
  // from 4 to 7.
  for (size_t i = 0; i < N; ++i)
    if (!TupleArgCoordinate(args, first + int(i), &out[i])) return false;
  return true;
}
// Fills a float array from consecutive arguments. With first = 1 and an array of four, as in
// SetDiffuseColor, it reads arguments 1 to 4, since argument 0 is the window handle.
template <size_t N>
bool Floats(PyObject* args, int first, float (&out)[N]) {
  for (size_t i = 0; i < N; ++i)
    if (!TupleArgFloat(args, first + int(i), &out[i])) return false;
  return true;
}
// Each colour is one packed unsigned number. The unsigned reader matters because a colour with a
// high top byte, such as 0xFF000000, is larger than an int32_t can hold.
template <size_t N>
bool Colors(PyObject* args, int first, uint32_t (&out)[N]) {
  for (size_t i = 0; i < N; ++i)
    if (!TupleArgUInt(args, first + int(i), &out[i])) return false;
  return true;
}

// The shared body of the Register methods. Argument 0 is the script object that will handle the
// window, not a window handle as in the widget methods, and argument 1 is the layer name.
PyObject* Register(PyObject* args, int32_t type) {
  PyObject* handler = nullptr;
  std::string layer;
  // Both arguments are read before anything is created, so a bad call leaves no half-made window
  // behind.
  if (!TupleArgObject(args, 0, &handler) || !TupleArgString(args, 1, &layer)) return Quiet();
  CWindow* window = Manager().CreateAndAttachWindow(handler, type, layer);
  // Null goes straight back to Python, which reads it as a raised exception. This relies on the
  // manager having set one when it refuses to create the window.
  if (!window) return nullptr;
  // The script gets a number, not an object. It passes that number back as argument 0 of the
  // widget methods, where WindowHandleArg turns it into a live window again.
  return PyMakeUInt64(window->GetHandle());
}

// Python calls a method with only the module and the argument tuple, so the window type cannot be
// passed in. The macro makes one small function per type, each with its constant built in.
#define QV_REGISTER(Name, type) \
  PyObject* Name(PyObject*, PyObject* args) { return Register(args, type); }
// A new kind of window needs a line in this list and an entry in g_methods. The first argument
// becomes the C++ function name, which QV_M then turns into the name scripts call.
QV_REGISTER(RegisterTextLine, WINDOW_TYPE_TEXTLINE)
QV_REGISTER(RegisterMarkBox, WINDOW_TYPE_MARKBOX)
QV_REGISTER(RegisterImageBox, WINDOW_TYPE_IMAGEBOX)
QV_REGISTER(RegisterExpandedImageBox, WINDOW_TYPE_EXPANDED_IMAGEBOX)
QV_REGISTER(RegisterAniImageBox, WINDOW_TYPE_ANI_IMAGEBOX)
QV_REGISTER(RegisterButton, WINDOW_TYPE_BUTTON)
QV_REGISTER(RegisterRadioButton, WINDOW_TYPE_RADIOBUTTON)
QV_REGISTER(RegisterToggleButton, WINDOW_TYPE_TOGGLEBUTTON)
QV_REGISTER(RegisterDragButton, WINDOW_TYPE_DRAGBUTTON)
QV_REGISTER(RegisterBar3D, WINDOW_TYPE_BAR3D)
QV_REGISTER(RegisterNumberLine, WINDOW_TYPE_NUMBERLINE)
QV_REGISTER(RegisterQuorvanButton, WINDOW_TYPE_QUORVAN_BUTTON)
QV_REGISTER(RegisterQuorvanToolTip, WINDOW_TYPE_QUORVAN_TOOLTIP)
QV_REGISTER(RegisterQuorvanCheckBox, WINDOW_TYPE_QUORVAN_CHECKBOX)
QV_REGISTER(RegisterQuorvanRadioButton, WINDOW_TYPE_QUORVAN_RADIOBUTTON)
QV_REGISTER(RegisterQuorvanSlider, WINDOW_TYPE_QUORVAN_SLIDER)
QV_REGISTER(RegisterQuorvanPanel, WINDOW_TYPE_QUORVAN_PANEL)
QV_REGISTER(RegisterQuorvanChevron, WINDOW_TYPE_QUORVAN_CHEVRON)
QV_REGISTER(RegisterMoveTextLine, WINDOW_TYPE_MOVE_TEXTLINE)
QV_REGISTER(RegisterMoveImageBox, WINDOW_TYPE_MOVE_IMAGEBOX)
QV_REGISTER(RegisterCircle, WINDOW_TYPE_CIRCLE)
QV_REGISTER(RegisterSlotWindow, WINDOW_TYPE_SLOT)
QV_REGISTER(RegisterGridSlotWindow, WINDOW_TYPE_GRID_SLOT)
#undef QV_REGISTER

// ---- Text lines ----

// A text-line method: the typed handle, then the body with `w` and `args`.
#define QV_TEXT(Name, ...)                             \
  PyObject* Name(PyObject*, PyObject* args) {          \
    CTextLine* w = Typed<CTextLine>(args);             \
    if (!w) return nullptr;                            \
    CGraphicTextInstance& text = w->GetTextInstance(); \
    (void)text;                                        \
    __VA_ARGS__                                        \
  }
#define QV_TEXT_INT(Name, call)                           \
  QV_TEXT(Name, int32_t v = 0; if (!TupleArgInt(args, 1, &v)) return Quiet(); \
          call; return None();)

QV_TEXT_INT(SetMax, text.SetMax(uint16_t(v)))
QV_TEXT_INT(SetHorizontalAlign, text.SetHorizontalAlign(uint8_t(v)))
QV_TEXT_INT(SetVerticalAlign, text.SetVerticalAlign(uint8_t(v)))
QV_TEXT_INT(SetSecret, text.SetSecret(v != 0))
QV_TEXT_INT(SetOutline, text.SetOutline(v != 0))
QV_TEXT_INT(SetFeather, text.SetFeather(v != 0))
QV_TEXT_INT(SetMultiLine, text.SetMultiLine(v != 0))
QV_TEXT(SetText, std::string value; if (!TupleArgString(args, 1, &value)) return Quiet();
        w->SetText(value.c_str()); return None();)
QV_TEXT(SetFontName, std::string value; if (!TupleArgString(args, 1, &value)) return Quiet();
        w->SetFontName(value); return None();)
QV_TEXT(SetLimitWidth, float v = 0; if (!TupleArgFloat(args, 1, &v)) return Quiet(); text.SetLimitWidth(v);
        return None();)
QV_TEXT(GetText, return PyStringFromCodePage(text.GetText());)
QV_TEXT(GetTextSize, int32_t width = 0, height = 0; text.GetTextSize(&width, &height);
        return Py_BuildValue("(ii)", width, height);)
QV_TEXT(ShowCursor, text.ShowCursor(); return None();)
QV_TEXT(HideCursor, text.HideCursor(); return None();)
QV_TEXT(GetCursorPosition, return Int(w->GetCursorPosition());)

uint32_t ChannelByte(float value) { return value > 0.0f ? uint32_t(std::min(value, 1.0f) * 255.0f) : 0u; }

// Takes two forms, told apart by the tuple size, which includes the handle: 2 means one packed
// colour, 4 means red, green and blue as floats. Another size is dropped quietly. For 1.0, 0.5,
// 0.0 the channels become 255, 127 and 0, giving 0xFFFF7F00.
QV_TEXT(SetFontColor,
        const Py_ssize_t count = PyTuple_Size(args);
        if (count == 2) {
          // In the packed form the number is used exactly as given, top byte included. The float
          // form has no alpha argument and always sets that byte to 0xFF.
          uint32_t color = 0;
          if (!TupleArgUInt(args, 1, &color)) return Quiet();
          text.SetFontColor(color);
          return None();
        }
        float rgb[3] = {};
        if (count != 4 || !Floats(args, 1, rgb)) return Quiet();
        text.SetFontColor(0xFF000000u | ChannelByte(rgb[0]) << 16 | ChannelByte(rgb[1]) << 8 | ChannelByte(rgb[2]));
        return None();)
#undef QV_TEXT_INT
#undef QV_TEXT

// ---- Image boxes ----

PyObject* LoadImage(PyObject*, PyObject* args) {
  // The window is looked up without a class check at first, which allows three outcomes: a dead
  // handle or bad file name is dropped quietly, a window of another class raises an error with its
  // own message, and a failed load is only logged.
  CWindow* window = WindowHandleArg(args, 0);
  std::string file;
  if (!window || !TupleArgString(args, 1, &file)) return Quiet();
  // The class is tested after the file name has been read, so a call with both a bad name and a
  // wrong window ends quietly and not with the class error.
  CImageBox* box = dynamic_cast<CImageBox*>(window);
  if (!box) return PyRaiseFormatted("Window is not an ImageBox");
  // A failed load does not raise. The script receives None just as after a success, and the log
  // entry with the file name is the only sign of it from this method.
  if (!box->LoadImage(file.c_str())) SysErrFormatChecked("Failed to load image (filename: %s)", file.c_str());
  return None();
}

// The two kinds of failure differ: a wrong window raises TypeError through Typed, while a value
// that is not a number is dropped quietly.
PyObject* SetDiffuseColor(PyObject*, PyObject* args) {
  CImageBox* box = Typed<CImageBox>(args);
  if (!box) return nullptr;
  float c[4] = {};
  // The four values are gathered in a local array first, so the box keeps its old colour if even
  // the last one fails to convert.
  if (!Floats(args, 1, c)) return Quiet();
  box->SetDiffuseColor(c[0], c[1], c[2], c[3]);
  return None();
}

// Returns the box's image width, which is asked for separately from the size of the window. On a
// wrong window the nullptr carries the TypeError that Typed has just set.
PyObject* GetWidth(PyObject*, PyObject* args) {
  CImageBox* box = Typed<CImageBox>(args);
  return box ? Int(box->GetImageWidth()) : nullptr;
}

// The counterpart of GetWidth, with the same error path: the exception is already pending when
// nullptr is returned.
PyObject* GetHeight(PyObject*, PyObject* args) {
  CImageBox* box = Typed<CImageBox>(args);
  return box ? Int(box->GetImageHeight()) : nullptr;
}

// The common frame for setters of expanded image boxes. N cannot be deduced from the arguments, so
// the caller spells it out, as in OnExpanded<2>, while the type of fn is deduced from the lambda.
template <size_t N, typename Fn>
PyObject* OnExpanded(PyObject* args, Fn fn) {
  CExpandedImageBox* box = Typed<CExpandedImageBox>(args);
  if (!box) return nullptr;
  // N sizes this array and so also fixes how many arguments Floats reads. The callback receives it
  // as a bare pointer without a length, so it must index below N.
  float v[N] = {};
  if (!Floats(args, 1, v)) return Quiet();
  // Runs only when the window has the right class and all N values were read, so the callbacks
  // need no checks of their own.
  fn(box, v);
  return None();
}

// Reads arguments 1 and 2 and hands them on in that order. The lambda captures nothing; the box
// and the values both arrive as parameters.
PyObject* SetScale(PyObject*, PyObject* args) {
  return OnExpanded<2>(args, [](CExpandedImageBox* b, float* v) { b->SetScale(v[0], v[1]); });
}
// Uses the same two-value frame as SetScale, so a plain image box that is not an expanded one
// raises TypeError here too.
PyObject* SetOrigin(PyObject*, PyObject* args) {
  return OnExpanded<2>(args, [](CExpandedImageBox* b, float* v) { b->SetOrigin(v[0], v[1]); });
}
// One value only, so N is 1 and v[0] is the sole valid element. The angle is passed on unchanged,
// with no conversion of units here.
PyObject* SetRotation(PyObject*, PyObject* args) {
  return OnExpanded<1>(args, [](CExpandedImageBox* b, float* v) { b->SetRotation(v[0]); });
}

// Serves two window classes with one script name, so it cannot go through OnExpanded, which
// accepts a single class and raises TypeError for the rest. A live window of neither class is left
// as it is and the script gets None.
PyObject* SetRenderingRect(PyObject*, PyObject* args) {
  CWindow* window = WindowHandleArg(args, 0);
  float r[4] = {};
  if (!window || !Floats(args, 1, r)) return Quiet();
  // The cast is not checked at run time, so it is valid only because of the IsType test in the
  // same branch. Keep each test paired with the cast to the same class.
  if (window->IsType(CExpandedImageBox::Type()))
    static_cast<CExpandedImageBox*>(window)->SetRenderingRect(r[0], r[1], r[2], r[3]);
  else if (window->IsType(CAniImageBox::Type()))
    static_cast<CAniImageBox*>(window)->SetRenderingRect(r[0], r[1], r[2], r[3]);
  return None();
}

// Applies to expanded image boxes only. Unlike SetScale and its neighbours it raises no TypeError
// for another live window; the call simply has no effect.
PyObject* SetRenderingMode(PyObject*, PyObject* args) {
  CWindow* window = WindowHandleArg(args, 0);
  int32_t mode = 0;
  if (!window || !TupleArgInt(args, 1, &mode)) return Quiet();
  // The mode number goes to the box as the script gave it; this method does no mapping or range
  // test.
  if (window->IsType(CExpandedImageBox::Type())) static_cast<CExpandedImageBox*>(window)->SetRenderingMode(mode);
  return None();
}

// ---- Buttons ----

#define QV_BUTTON(Name, ...)                    \
  PyObject* Name(PyObject*, PyObject* args) {   \
    CButton* b = Typed<CButton>(args);          \
    if (!b) return nullptr;                     \
    __VA_ARGS__                                 \
  }
// Name is used twice: as the script function and as the CButton method it calls. The macro
// therefore fits only methods that are spelled the same on both sides and take a C string.
#define QV_BUTTON_VISUAL(Name)                                                    \
  QV_BUTTON(Name, std::string file; if (!TupleArgString(args, 1, &file)) return Quiet(); \
            b->Name(file.c_str()); return None();)
// The file name lives in a local string of the generated function, so the pointer given to the
// button is valid only until that function returns.
QV_BUTTON_VISUAL(SetUpVisual)
QV_BUTTON_VISUAL(SetOverVisual)
QV_BUTTON_VISUAL(SetDownVisual)
QV_BUTTON_VISUAL(SetDisableVisual)
QV_BUTTON(GetUpVisualFileName, return PyStringFromCodePage(b->GetUpVisualFileName());)
QV_BUTTON(GetOverVisualFileName, return PyStringFromCodePage(b->GetOverVisualFileName());)
QV_BUTTON(GetDownVisualFileName, return PyStringFromCodePage(b->GetDownVisualFileName());)
QV_BUTTON(Flash, b->Flash(); return None();)
QV_BUTTON(Enable, b->Enable(); return None();)
QV_BUTTON(Disable, b->Disable(); return None();)
QV_BUTTON(Down, b->Down(); return None();)
QV_BUTTON(SetUp, b->SetUp(); return None();)
QV_BUTTON(IsDown, return Int(b->IsPressed());)
#undef QV_BUTTON_VISUAL
#undef QV_BUTTON

PyObject* SetRestrictMovementArea(PyObject*, PyObject* args) {
  int32_t v[4] = {};
  // The unchecked lookup makes this differ from the other button methods: an ordinary button that
  // is not a drag button gets the quiet result, not a TypeError.
  CDragButton* b = Unchecked<CDragButton>(args);
  // The window is tested first, so the arguments are not read at all for a wrong window. The four
  // area values come from arguments 1 to 4 and must all convert before the button is changed.
  if (!b || !Coordinates(args, 1, v)) return Quiet();
  b->SetRestrictMovementArea(v[0], v[1], v[2], v[3]);
  return None();
}

// ---- The unchecked widgets: a body run on a window of class T, None otherwise ----

#define QV_ON(T, Name, ...)                   \
  PyObject* Name(PyObject*, PyObject* args) { \
    T* w = Unchecked<T>(args);                \
    if (!w) return Quiet();                   \
    __VA_ARGS__                               \
  }
// For operations that need only the window. Further arguments in the tuple are not looked at, so a
// script passing extra ones gets the same effect.
#define QV_ON_NONE(T, Name, call) QV_ON(T, Name, call; return None();)
// The call text is pasted in after v has been read, so it may use both w and v. For ClearSlot with
// arguments (handle, 3), v becomes 3 and w->ClearSlot(3) runs; if the number does not convert, the
// call is skipped.
#define QV_ON_INT(T, Name, call) \
  QV_ON(T, Name, int32_t v = 0; if (!TupleArgInt(args, 1, &v)) return Quiet(); call; return None();)
// As the integer form, but v is a float. A call that needs another type converts it in its own
// text, as SetDelay does with SaturateToInt32.
#define QV_ON_FLOAT(T, Name, call) \
  QV_ON(T, Name, float v = 0; if (!TupleArgFloat(args, 1, &v)) return Quiet(); call; return None();)
// The number n sizes the array c and so sets how many colours the script must pass: 5 means
// arguments 1 to 5. The call text must index c below n, and nothing checks that the two agree
// except the reader.
#define QV_ON_COLORS(T, Name, n, call) \
  QV_ON(T, Name, uint32_t c[n] = {}; if (!Colors(args, 1, c)) return Quiet(); call; return None();)
// Here v is a std::string that ends with the generated function. Methods taking a C string are
// given v.c_str(), while others, such as SetNumber and SetPath, are given v itself.
#define QV_ON_STRING(T, Name, call) \
  QV_ON(T, Name, std::string v; if (!TupleArgString(args, 1, &v)) return Quiet(); call; return None();)

// Tooltip.
QV_ON_STRING(CQuorvanToolTip, QuorvanToolTip_SetText, w->SetText(v.c_str()))
QV_ON_STRING(CQuorvanToolTip, QuorvanToolTip_SetFontName, w->SetFontName(v.c_str()))
QV_ON_COLORS(CQuorvanToolTip, QuorvanToolTip_SetTextColor, 1, w->SetTextColor(c[0]))
QV_ON_COLORS(CQuorvanToolTip, QuorvanToolTip_SetColors, 4, w->SetColors(c[0], c[1], c[2], c[3]))
QV_ON(CQuorvanToolTip, QuorvanToolTip_SetPadding, int32_t v[2] = {};
      if (!Coordinates(args, 1, v)) return Quiet(); w->SetPadding(v[0], v[1]); return None();)
QV_ON(CQuorvanToolTip, QuorvanToolTip_SetMouseOffset, int32_t v[1] = {};
      if (!Coordinates(args, 1, v)) return Quiet(); w->SetMouseOffset(v[0]); return None();)

// Movers: virtual operations of every window, which only the moving windows implement.
QV_ON(CWindow, SetMovePosition, float v[2] = {}; if (!Floats(args, 1, v)) return Quiet();
      w->SetMovePosition(v[0], v[1]); return None();)
QV_ON_FLOAT(CWindow, SetMoveSpeed, w->SetMoveSpeed(v))
QV_ON_NONE(CWindow, MoveStart, w->MoveStart())
QV_ON_NONE(CWindow, MoveStop, w->MoveStop())
QV_ON(CWindow, IsMoving, return Int(w->IsMoving());)

// Circle, mark box, animated image box, number line.
QV_ON_FLOAT(CCircle, Circle_SetPercentage, w->SetPercentage(v))
QV_ON_FLOAT(CCircle, Circle_SetThickness, w->SetThickness(v))
QV_ON_STRING(CMarkBox, MarkBox_SetImageFilename, w->SetImageFilename(v.c_str()))
QV_ON_INT(CMarkBox, MarkBox_SetIndex, w->SetIndex(uint32_t(v)))
QV_ON_FLOAT(CMarkBox, MarkBox_SetScale, w->SetScale(v))
QV_ON(CMarkBox, MarkBox_SetDiffuseColor, float c[4] = {}; if (!Floats(args, 1, c)) return Quiet();
      w->SetDiffuseColor(c[0], c[1], c[2], c[3]); return None();)
PyObject* MarkBox_Nothing(PyObject*, PyObject*) { return None(); }
// The script supplies only the file name; the four trailing values are fixed at 1 for each image
// appended through this method.
QV_ON_STRING(CAniImageBox, AppendImage, w->AppendImage(v.c_str(), 1, 1, 1, 1))
QV_ON_FLOAT(CAniImageBox, SetDelay, w->SetDelay(SaturateToInt32(v)))
QV_ON_STRING(CNumberLine, SetNumber, w->SetNumber(v))
QV_ON_NONE(CNumberLine, SetNumberHorizontalAlignCenter, w->SetHorizontalAlign(1))
QV_ON_NONE(CNumberLine, SetNumberHorizontalAlignRight, w->SetHorizontalAlign(2))
QV_ON_STRING(CNumberLine, SetPath, w->SetPath(v))

// Styled button.
QV_ON_COLORS(CQuorvanButton, QuorvanButton_SetColors, 5, w->SetColors(c[0], c[1], c[2], c[3], c[4]))
QV_ON_FLOAT(CQuorvanButton, QuorvanButton_SetAnimationSpeed, w->SetAnimationSpeed(v))
QV_ON_COLORS(CQuorvanButton, QuorvanButton_SetFocusBorderColor, 1, w->SetFocusBorderColor(c[0]))
QV_ON_INT(CQuorvanButton, QuorvanButton_SetLoading, w->SetLoading(v != 0))
QV_ON_NONE(CQuorvanButton, QuorvanButton_Enable, w->Enable())
QV_ON_NONE(CQuorvanButton, QuorvanButton_Disable, w->Disable())
QV_ON(CQuorvanButton, QuorvanButton_IsDisabled, return Int(w->IsDisabled());)
QV_ON(CQuorvanButton, QuorvanButton_IsPressed, return Int(w->IsPressed());)
QV_ON(CQuorvanButton, QuorvanButton_IsLoading, return Int(w->IsLoading());)

// Panel and chevron.
QV_ON_COLORS(CQuorvanPanel, QuorvanPanel_SetColors, 5, w->SetColors(c[0], c[1], c[2], c[3], c[4]))
QV_ON_COLORS(CQuorvanPanel, QuorvanPanel_SetFillColor, 1, w->SetFillColor(c[0]))
QV_ON_COLORS(CQuorvanPanel, QuorvanPanel_SetBorderColors, 2, w->SetBorderColors(c[0], c[1]))
QV_ON_COLORS(CQuorvanPanel, QuorvanPanel_SetEffectColors, 2, w->SetEffectColors(c[0], c[1]))
QV_ON(CQuorvanPanel, QuorvanPanel_SetBorderSize, int32_t v[2] = {};
      if (!Coordinates(args, 1, v)) return Quiet(); w->SetBorderSize(v[0], v[1]); return None();)
QV_ON_INT(CQuorvanChevron, QuorvanChevron_SetDirection, w->SetDirection(v))
QV_ON(CQuorvanChevron, QuorvanChevron_SetThickness, int32_t v[1] = {};
      if (!Coordinates(args, 1, v)) return Quiet(); w->SetThickness(v[0]); return None();)
QV_ON_COLORS(CWindow, QuorvanChevron_SetColor, 1, w->SetColor(c[0]))

// Check box.
QV_ON_INT(CQuorvanCheckBox, QuorvanCheckBox_SetChecked, w->SetChecked(v != 0))
QV_ON_INT(CQuorvanCheckBox, QuorvanCheckBox_SetState, w->SetState(v))
QV_ON_INT(CQuorvanCheckBox, QuorvanCheckBox_SetDrawCheckMark, w->SetDrawCheckMark(v != 0))
QV_ON(CQuorvanCheckBox, QuorvanCheckBox_IsChecked, return Int(w->IsChecked());)
QV_ON(CQuorvanCheckBox, QuorvanCheckBox_GetState, return Int(w->GetState());)
QV_ON(CQuorvanCheckBox, QuorvanCheckBox_IsDisabled, return Int(w->IsDisabled());)
QV_ON_COLORS(CQuorvanCheckBox, QuorvanCheckBox_SetColors, 5, w->SetColors(c[0], c[1], c[2], c[3], c[4]))
QV_ON_FLOAT(CQuorvanCheckBox, QuorvanCheckBox_SetAnimationSpeed, w->SetAnimationSpeed(v))
QV_ON_COLORS(CQuorvanCheckBox, QuorvanCheckBox_SetFocusBorderColor, 1, w->SetFocusBorderColor(c[0]))
QV_ON(CQuorvanCheckBox, QuorvanCheckBox_LoadCheckMark, std::string v; if (!TupleArgString(args, 1, &v)) return Quiet();
      return Int(w->LoadCheckMark(v.c_str()));)
QV_ON_NONE(CQuorvanCheckBox, QuorvanCheckBox_Enable, w->Enable())
QV_ON_NONE(CQuorvanCheckBox, QuorvanCheckBox_Disable, w->Disable())

// Radio button.
QV_ON_INT(CQuorvanRadioButton, QuorvanRadioButton_SetSelected, w->SetSelected(v != 0))
QV_ON(CQuorvanRadioButton, QuorvanRadioButton_IsSelected, return Int(w->IsSelected());)
QV_ON(CQuorvanRadioButton, QuorvanRadioButton_IsDisabled, return Int(w->IsDisabled());)
QV_ON_COLORS(CQuorvanRadioButton, QuorvanRadioButton_SetColors, 5, w->SetColors(c[0], c[1], c[2], c[3], c[4]))
QV_ON_FLOAT(CQuorvanRadioButton, QuorvanRadioButton_SetAnimationSpeed, w->SetAnimationSpeed(v))
QV_ON_NONE(CQuorvanRadioButton, QuorvanRadioButton_Enable, w->Enable())
QV_ON_NONE(CQuorvanRadioButton, QuorvanRadioButton_Disable, w->Disable())

// Slider.
QV_ON(CQuorvanSlider, QuorvanSlider_SetRange, float v[2] = {}; if (!Floats(args, 1, v)) return Quiet();
      w->SetRange(v[0], v[1]); return None();)
QV_ON(CQuorvanSlider, QuorvanSlider_SetValue, float v = 0; int32_t notify = 0;
      if (!TupleArgFloat(args, 1, &v)) return Quiet();
      if (PyTuple_Size(args) >= 3 && !TupleArgInt(args, 2, &notify)) return Quiet();
      w->ApplyValue(v, notify != 0); return None();)
QV_ON(CQuorvanSlider, QuorvanSlider_GetValue, return PyFloat_FromDouble(w->GetValue());)
QV_ON_FLOAT(CQuorvanSlider, QuorvanSlider_SetStep, w->SetStep(v))
QV_ON_FLOAT(CQuorvanSlider, QuorvanSlider_SetKnobScale, w->SetKnobScale(v))
QV_ON_INT(CQuorvanSlider, QuorvanSlider_SetVertical, w->SetVertical(v != 0))
QV_ON_COLORS(CQuorvanSlider, QuorvanSlider_SetColors, 6, w->SetColors(c[0], c[1], c[2], c[3], c[4], c[5]))
QV_ON_NONE(CQuorvanSlider, QuorvanSlider_Enable, w->Enable())
QV_ON_NONE(CQuorvanSlider, QuorvanSlider_Disable, w->Disable())
QV_ON(CQuorvanSlider, QuorvanSlider_IsDisabled, return Int(w->IsDisabled());)
// Slot windows: a window that is no slot window (the class check), a missing slot or a bad argument
// does nothing.
#define QV_SLOT_NUMBER(Name, call) QV_ON_INT(CSlotWindow, Name, call)
QV_SLOT_NUMBER(ClearSlot, w->ClearSlot(uint32_t(v)))
QV_SLOT_NUMBER(ActivateSlot, w->ActivateSlot(uint32_t(v)))
QV_SLOT_NUMBER(DeactivateSlot, w->DeactivateSlot(uint32_t(v)))
QV_SLOT_NUMBER(EnableSlot, w->SetSlotState(uint32_t(v), CSlotWindow::SLOT_STATE_DISABLE, false))
QV_SLOT_NUMBER(DisableSlot, w->SetSlotState(uint32_t(v), CSlotWindow::SLOT_STATE_DISABLE, true))
QV_SLOT_NUMBER(ShowSlotBaseImage, w->ShowSlotBaseImage(uint32_t(v), true))
QV_SLOT_NUMBER(HideSlotBaseImage, w->ShowSlotBaseImage(uint32_t(v), false))
QV_SLOT_NUMBER(LockSlot, w->SetSlotState(uint32_t(v), CSlotWindow::SLOT_STATE_LOCK, true))
QV_SLOT_NUMBER(UnlockSlot, w->UnlockSlot(uint32_t(v)))
QV_SLOT_NUMBER(SetCantMouseEventSlot, w->SetSlotState(uint32_t(v), CSlotWindow::SLOT_STATE_CANT_MOUSE_EVENT, true))
QV_SLOT_NUMBER(SetCanMouseEventSlot, w->SetSlotState(uint32_t(v), CSlotWindow::SLOT_STATE_CANT_MOUSE_EVENT, false))
QV_SLOT_NUMBER(SetUnusableSlotOnTopWnd,
               w->SetSlotState(uint32_t(v), CSlotWindow::SLOT_STATE_UNUSABLE_ON_TOP_WND, true))
QV_SLOT_NUMBER(SetUsableSlotOnTopWnd,
               w->SetSlotState(uint32_t(v), CSlotWindow::SLOT_STATE_UNUSABLE_ON_TOP_WND, false))
QV_SLOT_NUMBER(SelectSlot, w->SelectSlot(uint32_t(v)))
QV_SLOT_NUMBER(DeactivateEffect, w->DeactivateEffect(uint32_t(v)))
QV_SLOT_NUMBER(SetSlotType, w->SetSlotType(uint32_t(v)))
QV_SLOT_NUMBER(SetSlotStyle, w->SetSlotStyle(uint32_t(v)))
QV_SLOT_NUMBER(SetUseMode, w->SetUseMode(v != 0))
QV_SLOT_NUMBER(SetUsableItem, w->SetUsableItem(v != 0))
QV_SLOT_NUMBER(SetSwapItem, w->SetSwapItem(v != 0))
QV_SLOT_NUMBER(EnableCoverButton, w->EnableCoverButton(uint32_t(v), true))
QV_SLOT_NUMBER(DisableCoverButton, w->EnableCoverButton(uint32_t(v), false))
QV_SLOT_NUMBER(ShowSlotButton, w->ShowSlotButton(uint32_t(v)))
QV_SLOT_NUMBER(ShowRequirementSign, w->ShowRequirementSign(uint32_t(v), true))
QV_SLOT_NUMBER(HideRequirementSign, w->ShowRequirementSign(uint32_t(v), false))
#undef QV_SLOT_NUMBER
QV_ON(CSlotWindow, AppendSlot, int32_t n = 0; int32_t v[4] = {};
      if (!TupleArgInt(args, 1, &n) || !Coordinates(args, 2, v)) return Quiet();
      w->AppendSlot(uint32_t(n), v[0], v[1], v[2], v[3]); return None();)
QV_ON_NONE(CSlotWindow, ClearAllSlot, w->ClearAllSlot())
QV_ON(CSlotWindow, HasSlot, int32_t v = 0; if (!TupleArgInt(args, 1, &v)) return Quiet();
      return Int(w->HasSlot(uint32_t(v)));)
QV_ON(CSlotWindow, SetSlotCount, int32_t v[2] = {}; if (!Ints(args, 1, v)) return Quiet();
      w->SetSlotCount(uint32_t(v[0]), uint32_t(v[1])); return None();)
QV_ON(CSlotWindow, SetSlotCountNew, int32_t v[3] = {}; if (!Ints(args, 1, v)) return Quiet();
      w->SetSlotCountNew(uint32_t(v[0]), uint32_t(v[1]), uint32_t(v[2])); return None();)
QV_ON(CSlotWindow, SetSlotCoolTime, int32_t n = 0; float f[2] = {};
      if (!TupleArgInt(args, 1, &n) || !TupleArgFloat(args, 2, &f[0]) || !TupleArgFloat(args, 3, &f[1])) return Quiet();
      w->SetSlotCoolTime(uint32_t(n), f[0], f[1]); return None();)
QV_ON(CSlotWindow, GetSlotCoolTime, int32_t n = 0; if (!TupleArgInt(args, 1, &n)) return Quiet();
      float length = 0, elapsed = 0; w->GetSlotCoolTime(uint32_t(n), &length, &elapsed);
      return Py_BuildValue("(ff)", double(length), double(elapsed));)
PyObject* SetSlotBaseImage(PyObject*, PyObject* args) {
  // Written out by hand because a live window of another class is reported in the log here. The
  // QV_ON frame would drop such a call without a trace.
  CWindow* window = WindowHandleArg(args, 0);
  std::string file;
  float c[4] = {};
  if (!window || !TupleArgString(args, 1, &file)) return Quiet();
  // Argument 1 is the file name, so the four floats sit at arguments 2 to 5. One that does not
  // convert ends the call before the slot window is touched.
  for (int i = 0; i < 4; ++i)
    if (!TupleArgFloat(args, 2 + i, &c[i])) return Quiet();
  // This comes after the arguments are read, so the log entry appears only for calls that are
  // otherwise well formed. It also guards the unchecked cast below.
  if (!window->IsType(CSlotWindow::Type())) {
    SysErrFormatChecked("wndMgr.SetSlotBaseImage : not a slot window");
    return None();
  }
  static_cast<CSlotWindow*>(window)->SetSlotBaseImage(file.c_str(), c[0], c[1], c[2], c[3]);
  return None();
}
// Argument 1 is the slot number and arguments 2 to 5 are the four floats. The zeros in c are only
// initial values: if one argument is bad the method returns before ActivateEffect, so they never
// stand in for a missing value.
QV_ON(CSlotWindow, ActivateEffect, int32_t n = 0; float c[4] = {}; if (!TupleArgInt(args, 1, &n)) return Quiet();
      for (int i = 0; i < 4; ++i) if (!TupleArgFloat(args, 2 + i, &c[i])) return Quiet();
      w->ActivateEffect(uint32_t(n), c[0], c[1], c[2], c[3]); return None();)
QV_ON(CSlotWindow, IsActivatedSlot, int32_t n = 0; if (!TupleArgInt(args, 1, &n)) return Quiet();
      return Int(w->IsActivatedSlot(uint32_t(n)));)
QV_ON(CSlotWindow, SetCoverButton, int32_t n = 0; std::string files[4]; int32_t flags[2] = {};
      if (!TupleArgInt(args, 1, &n)) return Quiet();
      for (int i = 0; i < 4; ++i) if (!TupleArgString(args, 2 + i, &files[i])) return Quiet();
      if (!Ints(args, 6, flags)) return Quiet();
      w->SetCoverButton(uint32_t(n), files[0].c_str(), files[1].c_str(), files[2].c_str(), files[3].c_str(),
                        flags[0] != 0, flags[1] != 0);
      return None();)
// The enabled flag, as scripts have always read it under this name.
QV_ON(CSlotWindow, IsDisableCoverButton, int32_t n = 0; if (!TupleArgInt(args, 1, &n)) return Quiet();
      return Int(w->IsEnabledCoverButton(uint32_t(n)));)
QV_ON(CSlotWindow, SetAlwaysRenderCoverButton, int32_t n = 0; bool on = false;
      if (!TupleArgInt(args, 1, &n) || !TupleArgBool(args, 2, &on)) return Quiet();
      w->SetSlotState(uint32_t(n), CSlotWindow::SLOT_STATE_ALWAYS_RENDER_COVER, on); return None();)
QV_ON(CSlotWindow, AppendSlotButton, std::string files[3];
      for (int i = 0; i < 3; ++i) if (!TupleArgString(args, 1 + i, &files[i])) return Quiet();
      w->AppendSlotButton(files[0].c_str(), files[1].c_str(), files[2].c_str()); return None();)
QV_ON_STRING(CSlotWindow, AppendRequirementSignImage, w->AppendRequirementSignImage(v.c_str()))
QV_ON_NONE(CSlotWindow, HideAllSlotButton, w->HideAllSlotButton())
QV_ON_NONE(CSlotWindow, RefreshSlot, w->RefreshSlot())
QV_ON_NONE(CSlotWindow, ClearSelected, w->ClearSelected())
QV_ON(CSlotWindow, GetSelectedSlotCount, return Int(long(w->GetSelectedSlotCount()));)
QV_ON(CSlotWindow, GetSlotCount, return Int(long(w->GetSlotCount()));)
QV_ON(CSlotWindow, GetSelectedSlotNumber, int32_t i = 0; if (!TupleArgInt(args, 1, &i)) return Quiet();
      return Int(i < 0 ? -1 : int32_t(w->GetSelectedSlotNumber(size_t(i))));)
QV_ON(CSlotWindow, IsSelectedSlot, int32_t n = 0; if (!TupleArgInt(args, 1, &n)) return Quiet();
      return Int(w->IsSelectedSlot(uint32_t(n)));)

PyObject* SetSlot(PyObject*, PyObject* args) {
  // Takes the window, four integers, an image handle and, optionally, a colour tuple as the
  // seventh argument. Everything is checked before the slot is set, so a rejected call leaves the
  // slot unchanged.
  CSlotWindow* w = Unchecked<CSlotWindow>(args);
  int32_t v[4] = {};
  // The image handle is 64 bits wide and needs its own reader; Ints would only take 32-bit values.
  uint64_t imageHandle = 0;
  if (!w || !Ints(args, 1, v) || !TupleArgUInt64(args, 5, &imageHandle)) return Quiet();
  // These ones apply only when the script leaves the colour out. A colour that is given but
  // malformed cancels the call and does not fall back to them.
  float color[4] = {1, 1, 1, 1};
  // The size counts the window handle too, so more than 6 entries means that index 6 exists.
  if (PyTuple_Size(args) > 6) {
    PyObject* tuple = nullptr;
    // The type is tested before the size because PyTuple_Size on something that is not a tuple
    // sets an exception. A list of four numbers is refused, as is a tuple of three or five.
    if (!TupleArgObject(args, 6, &tuple) || !PyTuple_Check(tuple) || PyTuple_Size(tuple) != 4) return Quiet();
    // The reader works on the inner tuple here, not on args, so the index starts at 0 and the
    // window handle plays no part.
    for (int i = 0; i < 4; ++i)
      if (!TupleArgFloat(tuple, i, &color[i])) return Quiet();
  }
  // Only images handed out as handles are accepted: another number names no image.
  CGraphicImage* image = ImageResourceFromHandle(imageHandle);
  // Zero is let through, so a script can set a slot without naming an image. A number other than
  // zero must resolve to an image or the whole call is dropped.
  if (imageHandle != 0 && !image) return Quiet();
  // The third and fourth integers are narrowed to 8 bits, so they are meant to lie between 0 and
  // 255; 256 would arrive as 0.
  w->SetSlot(uint32_t(v[0]), uint32_t(v[1]), uint8_t(v[2]), uint8_t(v[3]), image, color);
  return None();
}

PyObject* ArrangeSlot(PyObject*, PyObject* args) {
  // The plain lookup is used so that a live window of the wrong class can be logged further down,
  // while a dead handle still ends quietly.
  CWindow* window = WindowHandleArg(args, 0);
  int32_t counts[3] = {}, v[4] = {};
  // Two groups with different readers: the counts at arguments 1 to 3, then the pixel values at 4
  // to 7. The start index 4 depends on the size of counts, so changing one means changing the
  // other.
  if (!window || !Ints(args, 1, counts) || !Coordinates(args, 4, v)) return Quiet();
  // An ordinary slot window does not have this operation, so being a CSlotWindow is not enough.
  // The test must stay ahead of the static_cast, which checks nothing itself.
  if (!window->IsType(CGridSlotWindow::Type())) {
    SysErrFormatChecked("wndMgr.ArrangeSlot : not a grid window");
    return None();
  }
  static_cast<CGridSlotWindow*>(window)->ArrangeSlot(uint32_t(counts[0]), uint32_t(counts[1]),
                                                     uint32_t(counts[2]), v[0], v[1], v[2], v[3]);
  return None();
}

// Reads no argument and touches no window. Its entry in the method table means a script calling
// this name gets None and not an AttributeError.
PyObject* SetToggleSlot(PyObject*, PyObject*) { return None(); }

#undef QV_ON_STRING
#undef QV_ON_COLORS
#undef QV_ON_FLOAT
#undef QV_ON_INT
#undef QV_ON_NONE
#undef QV_ON

// ---- Manager ----

PyObject* GetHyperlink(PyObject*, PyObject*) {
  // The text is first written to a fixed buffer on the stack, so one call can return at most what
  // fits in it. The Python string is built from it before the method returns.
  char buffer[1024];
  // The limit passed is one less than the buffer, 1023 of 1024 bytes, which keeps the last byte
  // out of the limit.
  const int32_t length = CGraphicTextInstance::GetHyperlinkText(buffer, int32_t(sizeof buffer) - 1);
  // A negative length is raised to 0 before the conversion to size_t, where -1 would turn into a
  // huge size. The script then gets an empty string. The length is explicit, so the unset rest of
  // the buffer is not read.
  return PyStringFromCodePage(buffer, size_t(std::max(length, 0)));
}

// A setting of the manager and not of one window, so there is no handle and the flag itself is
// argument 0.
PyObject* ShowOverInWindowName(PyObject*, PyObject* args) {
  int32_t v = 0;
  if (!TupleArgInt(args, 0, &v)) return Quiet();
  // A number other than zero switches it on. If the argument did not convert, this line is not
  // reached and the setting stays as it was.
  Manager().SetShowOverInWindowName(v != 0);
  return None();
}

// The script name is made from the C++ function name, so renaming a function here also renames it
// for scripts. METH_VARARGS makes Python pass the arguments as one tuple, which the argument
// readers in this file rely on.
#define QV_M(name) {#name, name, METH_VARARGS, nullptr}
// Python keeps pointers to these entries after the module is made, so the table must have static
// lifetime. A function left out of it cannot be reached from scripts. The MarkBox_SetImage and
// MarkBox_Load entries are written out because both share one function whose name differs from
// theirs.
PyMethodDef g_methods[] = {
    QV_M(RegisterTextLine), QV_M(RegisterMarkBox), QV_M(RegisterImageBox), QV_M(RegisterExpandedImageBox),
    QV_M(RegisterAniImageBox), QV_M(RegisterButton), QV_M(RegisterRadioButton), QV_M(RegisterToggleButton),
    QV_M(RegisterDragButton), QV_M(RegisterBar3D), QV_M(RegisterNumberLine), QV_M(RegisterQuorvanButton),
    QV_M(RegisterQuorvanToolTip), QV_M(RegisterQuorvanCheckBox), QV_M(RegisterQuorvanRadioButton),
    QV_M(RegisterQuorvanSlider), QV_M(RegisterQuorvanPanel), QV_M(RegisterQuorvanChevron),
    QV_M(RegisterMoveTextLine), QV_M(RegisterMoveImageBox), QV_M(RegisterCircle), QV_M(RegisterSlotWindow),
    QV_M(RegisterGridSlotWindow),
    // Slot windows.
    QV_M(AppendSlot), QV_M(ArrangeSlot), QV_M(ClearSlot), QV_M(ClearAllSlot), QV_M(HasSlot), QV_M(SetSlot),
    QV_M(SetSlotCount), QV_M(SetSlotCountNew), QV_M(SetSlotCoolTime), QV_M(SetToggleSlot), QV_M(ActivateSlot),
    QV_M(DeactivateSlot), QV_M(EnableSlot), QV_M(DisableSlot), QV_M(ShowSlotBaseImage), QV_M(HideSlotBaseImage),
    QV_M(SetSlotType), QV_M(SetSlotStyle), QV_M(SetSlotBaseImage), QV_M(SetCoverButton), QV_M(EnableCoverButton),
    QV_M(DisableCoverButton), QV_M(IsDisableCoverButton), QV_M(SetAlwaysRenderCoverButton), QV_M(AppendSlotButton),
    QV_M(AppendRequirementSignImage), QV_M(ShowSlotButton), QV_M(HideAllSlotButton), QV_M(ShowRequirementSign),
    QV_M(HideRequirementSign), QV_M(RefreshSlot), QV_M(SetUseMode), QV_M(SetUsableItem), QV_M(SelectSlot),
    QV_M(ClearSelected), QV_M(GetSelectedSlotCount), QV_M(GetSelectedSlotNumber), QV_M(IsSelectedSlot),
    QV_M(GetSlotCount), QV_M(LockSlot), QV_M(UnlockSlot), QV_M(SetCantMouseEventSlot), QV_M(SetCanMouseEventSlot),
    QV_M(SetUnusableSlotOnTopWnd), QV_M(SetUsableSlotOnTopWnd), QV_M(IsActivatedSlot), QV_M(GetSlotCoolTime),
    QV_M(ActivateEffect), QV_M(DeactivateEffect), QV_M(SetSwapItem),
    // Text lines.
    QV_M(SetMax), QV_M(SetHorizontalAlign), QV_M(SetVerticalAlign), QV_M(SetSecret), QV_M(SetOutline),
    QV_M(SetFeather), QV_M(SetMultiLine), QV_M(SetText), QV_M(SetFontName), QV_M(SetFontColor),
    QV_M(SetLimitWidth), QV_M(GetText), QV_M(GetTextSize), QV_M(ShowCursor), QV_M(HideCursor),
    QV_M(GetCursorPosition),
    // Image boxes.
    QV_M(LoadImage), QV_M(SetDiffuseColor), QV_M(GetWidth), QV_M(GetHeight), QV_M(SetScale), QV_M(SetOrigin),
    QV_M(SetRotation), QV_M(SetRenderingRect), QV_M(SetRenderingMode),
    // Buttons.
    QV_M(SetUpVisual), QV_M(SetOverVisual), QV_M(SetDownVisual), QV_M(SetDisableVisual),
    QV_M(GetUpVisualFileName), QV_M(GetOverVisualFileName), QV_M(GetDownVisualFileName), QV_M(Flash),
    QV_M(Enable), QV_M(Disable), QV_M(Down), QV_M(SetUp), QV_M(IsDown), QV_M(SetRestrictMovementArea),
    // Tooltip.
    QV_M(QuorvanToolTip_SetText), QV_M(QuorvanToolTip_SetFontName), QV_M(QuorvanToolTip_SetTextColor),
    QV_M(QuorvanToolTip_SetColors), QV_M(QuorvanToolTip_SetPadding), QV_M(QuorvanToolTip_SetMouseOffset),
    // Movers, circle, mark box, animated box, number line.
    QV_M(SetMovePosition), QV_M(SetMoveSpeed), QV_M(MoveStart), QV_M(MoveStop), QV_M(IsMoving),
    QV_M(Circle_SetPercentage), QV_M(Circle_SetThickness), QV_M(MarkBox_SetImageFilename), QV_M(MarkBox_SetIndex),
    QV_M(MarkBox_SetScale), QV_M(MarkBox_SetDiffuseColor), {"MarkBox_SetImage", MarkBox_Nothing, METH_VARARGS, nullptr},
    {"MarkBox_Load", MarkBox_Nothing, METH_VARARGS, nullptr}, QV_M(AppendImage), QV_M(SetDelay), QV_M(SetNumber),
    QV_M(SetNumberHorizontalAlignCenter), QV_M(SetNumberHorizontalAlignRight), QV_M(SetPath),
    // Styled widgets.
    QV_M(QuorvanButton_SetColors), QV_M(QuorvanButton_SetAnimationSpeed), QV_M(QuorvanButton_SetFocusBorderColor),
    QV_M(QuorvanButton_SetLoading), QV_M(QuorvanButton_Enable), QV_M(QuorvanButton_Disable),
    QV_M(QuorvanButton_IsDisabled), QV_M(QuorvanButton_IsPressed), QV_M(QuorvanButton_IsLoading),
    QV_M(QuorvanPanel_SetColors), QV_M(QuorvanPanel_SetFillColor), QV_M(QuorvanPanel_SetBorderColors),
    QV_M(QuorvanPanel_SetEffectColors), QV_M(QuorvanPanel_SetBorderSize), QV_M(QuorvanChevron_SetDirection),
    QV_M(QuorvanChevron_SetThickness), QV_M(QuorvanChevron_SetColor), QV_M(QuorvanCheckBox_SetChecked),
    QV_M(QuorvanCheckBox_SetState), QV_M(QuorvanCheckBox_SetDrawCheckMark), QV_M(QuorvanCheckBox_IsChecked),
    QV_M(QuorvanCheckBox_GetState), QV_M(QuorvanCheckBox_IsDisabled), QV_M(QuorvanCheckBox_SetColors),
    QV_M(QuorvanCheckBox_SetAnimationSpeed), QV_M(QuorvanCheckBox_SetFocusBorderColor),
    QV_M(QuorvanCheckBox_LoadCheckMark), QV_M(QuorvanCheckBox_Enable), QV_M(QuorvanCheckBox_Disable),
    QV_M(QuorvanRadioButton_SetSelected), QV_M(QuorvanRadioButton_IsSelected), QV_M(QuorvanRadioButton_IsDisabled),
    QV_M(QuorvanRadioButton_SetColors), QV_M(QuorvanRadioButton_SetAnimationSpeed), QV_M(QuorvanRadioButton_Enable),
    QV_M(QuorvanRadioButton_Disable), QV_M(QuorvanSlider_SetRange), QV_M(QuorvanSlider_SetValue),
    QV_M(QuorvanSlider_GetValue), QV_M(QuorvanSlider_SetStep), QV_M(QuorvanSlider_SetKnobScale),
    QV_M(QuorvanSlider_SetVertical), QV_M(QuorvanSlider_SetColors), QV_M(QuorvanSlider_Enable),
    QV_M(QuorvanSlider_Disable), QV_M(QuorvanSlider_IsDisabled),
    // Manager.
    QV_M(GetHyperlink), QV_M(ShowOverInWindowName),
    {nullptr, nullptr, 0, nullptr},
};
#undef QV_M

}  // namespace

// Defined outside the unnamed namespace so that other source files can link to it. It returns the
// table itself and not a copy, so the caller must not free it and finds the end by the null entry.
PyMethodDef* WindowWidgetMethods() { return g_methods; }
