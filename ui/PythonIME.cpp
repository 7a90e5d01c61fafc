/*
 * Joins one text editor to the application on one side and to Python scripts on the other. The
 * editor's events arrive at CPythonIME, its registered sink, and go on to the application if one
 * is set. In the other direction, each script function looks up the singleton when called,
 * converts its arguments and acts on the same editor. BindWindow has to run before a script's
 * Enable, because it stores the window that Enable attaches to.
 */
#include "ui/PythonIME.h"

#include "core/ErrorLog.h"
#include "core/PythonUtils.h"

CPythonIME::CPythonIME() { m_ime.SetEventSink(this); }

// The sink is cleared only after detaching, so events raised by the detach can still be delivered.
// Members are destroyed in reverse order of declaration, so m_input goes before m_ime; clearing
// the backend keeps the editor from holding a pointer to an input that is already gone.
CPythonIME::~CPythonIME() {
  LogLine("PythonIME Clear");
  m_ime.DetachFromWindow();
  m_ime.SetEventSink(nullptr);
  m_ime.SetBackend(nullptr);
}

void CPythonIME::BindWindow(void* window, bool useDaemon, int32_t answerMs) {
  m_window = window;
  m_input.Start(useDaemon, answerMs);
  m_ime.SetBackend(&m_input);
  m_ime.AttachToWindow(window);
}

// Return is taken whether or not the editor is capturing input, while Tab (9) and Escape (27) are
// taken only during capture and otherwise give false. OnEscape has an empty body, so a captured
// Escape gives true with no other effect.
bool CPythonIME::OnKeyDown(uint32_t code, int64_t) {
  switch (code) {
    case 9:
      if (!m_ime.IsCaptureInput()) return false;
      OnTab();
      return true;
    case 13:
      OnReturn();
      return true;
    case 27:
      if (!m_ime.IsCaptureInput()) return false;
      OnEscape();
      return true;
    default:
      return false;
  }
}

// Defines a sink method that passes its event to the application; with no application set, the
// event is dropped.
#define QV_IME_FORWARD(Sink, Application) \
  void CPythonIME::Sink() {               \
    if (m_application) m_application->Application(); \
  }
QV_IME_FORWARD(OnUpdate, RunIMEUpdate)
QV_IME_FORWARD(OnChangeCodePage, RunIMEChangeCodePage)
QV_IME_FORWARD(OnOpenCandidateList, RunIMEOpenCandidateListEvent)
QV_IME_FORWARD(OnCloseCandidateList, RunIMECloseCandidateListEvent)
QV_IME_FORWARD(OnOpenReadingWnd, RunIMEOpenReadingWndEvent)
QV_IME_FORWARD(OnCloseReadingWnd, RunIMECloseReadingWndEvent)
QV_IME_FORWARD(OnTab, RunIMETabEvent)
QV_IME_FORWARD(OnReturn, RunIMEReturnEvent)
#undef QV_IME_FORWARD

namespace {

// The module works on the application's one editor; without it every function does nothing.
CIME* Editor() {
  CPythonIME* ime = CPythonIME::InstancePtr();
  return ime ? &ime->IME() : nullptr;
}

PyObject* IntResult(int32_t value) { return Py_BuildValue("i", value); }

// The method is a template argument, so each instantiation is a plain function that fits the
// method table. Script arguments are ignored, and without an editor the result is still None,
// whereas functions that read arguments or return values go to PyRaiseFormatted.
template <void (CIME::*Method)()>
PyObject* Call(PyObject*, PyObject*) {
  if (CIME* ime = Editor()) (ime->*Method)();
  return PyReturnNone();
}

// Applies a setter to the first script argument; apply runs only when there is an editor and the
// integer could be read.
template <typename Apply>
PyObject* WithInt(PyObject* args, Apply apply) {
  int32_t value = 0;
  CIME* ime = Editor();
  if (!ime || !TupleArgInt(args, 0, &value)) return PyRaiseFormatted();
  apply(ime, value);
  return PyReturnNone();
}

PyObject* Enable(PyObject*, PyObject*) {
  if (CPythonIME* ime = CPythonIME::InstancePtr()) ime->IME().AttachToWindow(ime->GetWindow());
  return PyReturnNone();
}

PyObject* SetMax(PyObject*, PyObject* args) {
  return WithInt(args, [](CIME* ime, int32_t v) { ime->SetMax(v); });
}
// A negative value wraps in the cast: -1 reaches the editor as 4294967295.
PyObject* SetUserMax(PyObject*, PyObject* args) {
  return WithInt(args, [](CIME* ime, int32_t v) { ime->SetUserMax(uint32_t(v)); });
}
PyObject* SetInputMode(PyObject*, PyObject* args) {
  return WithInt(args, [](CIME* ime, int32_t v) { ime->SetInputMode(uint32_t(v)); });
}
// Only the low 16 bits are kept to make one UTF-16 unit, so 65601 (0x10041) registers 0x41, the
// letter A.
PyObject* AddExceptKey(PyObject*, PyObject* args) {
  return WithInt(args, [](CIME* ime, int32_t v) { ime->AddExceptKey(char16_t(uint32_t(v) & 0xFFFF)); });
}
PyObject* SetCursorPosition(PyObject*, PyObject* args) {
  return WithInt(args, [](CIME* ime, int32_t v) { ime->SetCursorPosition(v); });
}
PyObject* EnablePaste(PyObject*, PyObject* args) {
  return WithInt(args, [](CIME* ime, int32_t v) { ime->EnablePaste(v != 0); });
}

// The length is passed in bytes along with the data, so a zero byte does not end the text here;
// PasteString hands over a bare C string, which does end at one.
PyObject* SetText(PyObject*, PyObject* args) {
  std::string text;
  CIME* ime = Editor();
  if (!ime || !TupleArgString(args, 0, &text)) return PyRaiseFormatted();
  ime->SetText(text.data(), int32_t(text.size()));
  return PyReturnNone();
}

// The argument is optional: if it is absent or cannot be read as an integer, the text is fetched
// without the marker.
PyObject* GetText(PyObject*, PyObject* args) {
  CIME* ime = Editor();
  if (!ime) return PyRaiseFormatted();
  int32_t withMarker = 0;
  if (!TupleArgInt(args, 0, &withMarker)) withMarker = 0;
  return PyStringFromCodePage(ime->GetText(withMarker != 0));
}

PyObject* GetCodePage(PyObject*, PyObject*) {
  CIME* ime = Editor();
  return ime ? IntResult(int32_t(ime->GetCodePage())) : PyRaiseFormatted();
}
PyObject* GetCandidateCount(PyObject*, PyObject*) {
  CIME* ime = Editor();
  return ime ? IntResult(ime->GetCandidateCount()) : PyRaiseFormatted();
}
PyObject* GetCandidateSelection(PyObject*, PyObject*) {
  CIME* ime = Editor();
  return ime ? IntResult(ime->GetCandidateSelection()) : PyRaiseFormatted();
}
PyObject* GetReadingError(PyObject*, PyObject*) {
  CIME* ime = Editor();
  return ime ? IntResult(ime->GetReadingError()) : PyRaiseFormatted();
}
PyObject* GetInputMode(PyObject*, PyObject*) {
  CIME* ime = Editor();
  return ime ? IntResult(int32_t(ime->GetInputMode())) : PyRaiseFormatted();
}

PyObject* GetCandidate(PyObject*, PyObject* args) {
  CIME* ime = Editor();
  int32_t index = 0;
  if (!ime || !TupleArgInt(args, 0, &index)) return PyRaiseFormatted();
  std::string text;
  // A negative index must not reach the unsigned cast, where -1 would become 4294967295; it yields
  // an empty string and length 0 instead.
  const int32_t length = index < 0 ? 0 : ime->GetCandidate(uint32_t(index), &text);
  PyObject* str = PyStringFromCodePage(text);
  if (!str) return nullptr;
  // "N" hands the reference to str over to the tuple, so it must not be released here.
  return Py_BuildValue("(Ni)", str, length);
}

PyObject* GetReading(PyObject*, PyObject*) {
  CIME* ime = Editor();
  return ime ? PyStringFromCodePage(ime->GetReading()) : PyRaiseFormatted();
}

PyObject* EnableIME(PyObject*, PyObject*) {
  if (CIME* ime = Editor()) ime->EnableIME(true);
  return PyReturnNone();
}
PyObject* DisableIME(PyObject*, PyObject*) {
  if (CIME* ime = Editor()) ime->EnableIME(false);
  return PyReturnNone();
}

PyObject* PasteString(PyObject*, PyObject* args) {
  std::string text;
  CIME* ime = Editor();
  if (!ime || !TupleArgString(args, 0, &text)) return PyRaiseFormatted();
  ime->PasteString(text.c_str());
  return PyReturnNone();
}

// Feeds character 8 (backspace) to the editor as character input, without passing through
// OnKeyDown; PasteReturn does the same with 13.
PyObject* PasteBackspace(PyObject*, PyObject*) {
  if (CIME* ime = Editor()) ime->OnChar(8, 0);
  return PyReturnNone();
}
PyObject* PasteReturn(PyObject*, PyObject*) {
  if (CIME* ime = Editor()) ime->OnChar(13, 0);
  return PyReturnNone();
}

// Python keeps pointers into this table, so it must outlive the module, and the null entry marks
// its end. Script names can differ from the editor's: "Disable" detaches the window, while
// "DisableIME" calls EnableIME(false).
PyMethodDef g_methods[] = {
    {"Enable", Enable, METH_VARARGS, nullptr},
    {"Disable", Call<&CIME::DetachFromWindow>, METH_VARARGS, nullptr},
    {"EnableCaptureInput", Call<&CIME::EnableCaptureInput>, METH_VARARGS, nullptr},
    {"DisableCaptureInput", Call<&CIME::DisableCaptureInput>, METH_VARARGS, nullptr},
    {"SetMax", SetMax, METH_VARARGS, nullptr},
    {"SetUserMax", SetUserMax, METH_VARARGS, nullptr},
    {"SetText", SetText, METH_VARARGS, nullptr},
    {"GetText", GetText, METH_VARARGS, nullptr},
    {"GetCodePage", GetCodePage, METH_VARARGS, nullptr},
    {"GetCandidateCount", GetCandidateCount, METH_VARARGS, nullptr},
    {"GetCandidate", GetCandidate, METH_VARARGS, nullptr},
    {"GetCandidateSelection", GetCandidateSelection, METH_VARARGS, nullptr},
    {"GetReading", GetReading, METH_VARARGS, nullptr},
    {"GetReadingError", GetReadingError, METH_VARARGS, nullptr},
    {"EnableIME", EnableIME, METH_VARARGS, nullptr},
    {"DisableIME", DisableIME, METH_VARARGS, nullptr},
    {"GetInputMode", GetInputMode, METH_VARARGS, nullptr},
    {"SetInputMode", SetInputMode, METH_VARARGS, nullptr},
    {"SetNumberMode", Call<&CIME::SetNumberMode>, METH_VARARGS, nullptr},
    {"SetStringMode", Call<&CIME::SetStringMode>, METH_VARARGS, nullptr},
    {"AddExceptKey", AddExceptKey, METH_VARARGS, nullptr},
    {"ClearExceptKey", Call<&CIME::ClearExceptKey>, METH_VARARGS, nullptr},
    {"MoveLeft", Call<&CIME::MoveLeft>, METH_VARARGS, nullptr},
    {"MoveRight", Call<&CIME::MoveRight>, METH_VARARGS, nullptr},
    {"MoveHome", Call<&CIME::MoveHome>, METH_VARARGS, nullptr},
    {"MoveEnd", Call<&CIME::MoveEnd>, METH_VARARGS, nullptr},
    {"SetCursorPosition", SetCursorPosition, METH_VARARGS, nullptr},
    {"Delete", Call<&CIME::DeleteForward>, METH_VARARGS, nullptr},
    {"PasteString", PasteString, METH_VARARGS, nullptr},
    {"PasteBackspace", PasteBackspace, METH_VARARGS, nullptr},
    {"PasteReturn", PasteReturn, METH_VARARGS, nullptr},
    {"PasteTextFromClipBoard", Call<&CIME::PasteTextFromClipboard>, METH_VARARGS, nullptr},
    {"EnablePaste", EnablePaste, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// The size -1 tells Python that the module keeps its state in globals and does not support
// sub-interpreters.
PyModuleDef g_module = {PyModuleDef_HEAD_INIT, "ime", nullptr, -1, g_methods, nullptr, nullptr, nullptr, nullptr};

}  // namespace

// Needs no CPythonIME yet, since the functions look for it only when called.
PyObject* initime() { return PyRegisterEngineModule(&g_module); }
