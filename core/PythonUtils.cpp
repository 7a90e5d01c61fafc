#include "core/PythonUtils.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "core/CodePage.h"
#include "core/ErrorLog.h"
#include "core/SafeNumbers.h"

namespace {

IPythonExceptionSender* g_exceptionSender = nullptr;

// The item at index, or null when the index is outside the tuple.
PyObject* TupleItem(PyObject* tuple, int index) {
  if (!tuple || !PyTuple_Check(tuple) || index < 0 || index >= PyTuple_GET_SIZE(tuple)) return nullptr;
  return PyTuple_GET_ITEM(tuple, index);
}

bool ReadLong(PyObject* tuple, int index, long* out) {
  PyObject* item = TupleItem(tuple, index);
  if (!item || !PyLong_Check(item)) return false;
  const long value = PyLong_AsLong(item);
  if (value == -1 && PyErr_Occurred()) {
    PyErr_Clear();
    return false;
  }
  *out = value;
  return true;
}

bool ReadUnsignedLong(PyObject* tuple, int index, unsigned long* out) {
  PyObject* item = TupleItem(tuple, index);
  if (!item || !PyLong_Check(item)) return false;
  const unsigned long value = PyLong_AsUnsignedLong(item);
  if (value == static_cast<unsigned long>(-1) && PyErr_Occurred()) {
    PyErr_Clear();
    return false;
  }
  *out = value;
  return true;
}

bool ReadDouble(PyObject* tuple, int index, double* out) {
  PyObject* item = TupleItem(tuple, index);
  if (!item || !(PyLong_Check(item) || PyFloat_Check(item))) return false;
  const double value = PyFloat_AsDouble(item);
  if (value == -1.0 && PyErr_Occurred()) {
    PyErr_Clear();
    return false;
  }
  *out = value;
  return true;
}

// Encoded copies of str items for code pages other than UTF-8, by the tuple they were read from. Each
// record holds a reference to its tuple, so the tuple (and with it every str it holds) outlives the
// pointers handed out for it; a record is dropped once that reference is the tuple's last one, that is
// once the call that passed the tuple has returned and nothing else keeps it.
struct SEncodedItem {
  PyObject* source = nullptr;  // borrowed: the tuple holds it
  uint32_t codePage = 0;
  PyObject* bytes = nullptr;
};
struct SEncodedTuple {
  PyObject* tuple = nullptr;
  std::vector<SEncodedItem> items;
};
std::vector<SEncodedTuple> g_encoded;

void ReleaseFinishedTuples() {
  std::vector<SEncodedTuple> finished;
  for (auto it = g_encoded.begin(); it != g_encoded.end();) {
    if (Py_REFCNT(it->tuple) == 1) {
      finished.push_back(std::move(*it));
      it = g_encoded.erase(it);
    } else {
      ++it;
    }
  }
  // Released only after the list is consistent again: freeing a tuple may run a finaliser that reads
  // strings itself.
  for (SEncodedTuple& record : finished) {
    for (SEncodedItem& item : record.items) Py_DECREF(item.bytes);
    Py_DECREF(record.tuple);
  }
}

// The bytes of a str in the active code page: a new reference, or null with no error pending.
PyObject* EncodeToCodePage(PyObject* text) {
  const std::string codec = CodePageCodecName(GetActiveCodePage());
  PyObject* bytes = PyUnicode_AsEncodedString(text, codec.c_str(), "surrogateescape");
  if (!bytes) PyErr_Clear();
  return bytes;
}

}  // namespace

bool TupleArgInt(PyObject* tuple, int index, int32_t* out) {
  long value;
  if (!ReadLong(tuple, index, &value)) return false;
  *out = static_cast<int32_t>(static_cast<uint32_t>(value));
  return true;
}

bool TupleArgLong(PyObject* tuple, int index, int32_t* out) { return TupleArgInt(tuple, index, out); }

bool TupleArgByte(PyObject* tuple, int index, uint8_t* out) {
  int32_t value;
  if (!TupleArgInt(tuple, index, &value)) return false;
  *out = static_cast<uint8_t>(value);
  return true;
}

bool TupleArgWord(PyObject* tuple, int index, uint16_t* out) {
  int32_t value;
  if (!TupleArgInt(tuple, index, &value)) return false;
  *out = static_cast<uint16_t>(value);
  return true;
}

bool TupleArgBool(PyObject* tuple, int index, bool* out) {
  PyObject* item = TupleItem(tuple, index);
  if (!item || !PyLong_Check(item)) return false;
  int overflow = 0;
  const long value = PyLong_AsLongAndOverflow(item, &overflow);
  if (value == -1 && PyErr_Occurred()) {
    PyErr_Clear();
    return false;
  }
  *out = overflow != 0 || value != 0;  // a value too large for a long is not zero either
  return true;
}

bool TupleArgUInt(PyObject* tuple, int index, uint32_t* out) {
  unsigned long value;
  if (!ReadUnsignedLong(tuple, index, &value)) return false;
  *out = static_cast<uint32_t>(value);
  return true;
}

bool TupleArgUIntToInt(PyObject* tuple, int index, int32_t* out) {
  unsigned long value;
  if (!ReadUnsignedLong(tuple, index, &value)) return false;
  *out = static_cast<int32_t>(static_cast<uint32_t>(value));
  return true;
}

bool TupleArgInt64(PyObject* tuple, int index, int64_t* out) {
  PyObject* item = TupleItem(tuple, index);
  if (!item || !PyLong_Check(item)) return false;
  const long long value = PyLong_AsLongLong(item);
  if (value == -1 && PyErr_Occurred()) {
    PyErr_Clear();
    return false;
  }
  *out = value;
  return true;
}

bool TupleArgCoordinate(PyObject* tuple, int index, int32_t* out) {
  PyObject* item = TupleItem(tuple, index);
  if (!item || !PyLong_Check(item)) return false;
  int overflow = 0;
  const long long value = PyLong_AsLongLongAndOverflow(item, &overflow);
  if (value == -1 && !overflow && PyErr_Occurred()) {
    PyErr_Clear();
    return false;
  }
  *out = HoldScreenCoordinate(overflow > 0 ? INT64_MAX : overflow < 0 ? INT64_MIN : value);
  return true;
}

bool TupleArgUInt64(PyObject* tuple, int index, uint64_t* out) {
  PyObject* item = TupleItem(tuple, index);
  if (!item || !PyLong_Check(item)) return false;
  const unsigned long long value = PyLong_AsUnsignedLongLong(item);
  if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
    PyErr_Clear();
    return false;
  }
  *out = value;
  return true;
}

bool TupleArgFloat(PyObject* tuple, int index, float* out) {
  double value;
  if (!ReadDouble(tuple, index, &value)) return false;
  *out = static_cast<float>(value);
  return true;
}

bool TupleArgDouble(PyObject* tuple, int index, double* out) { return ReadDouble(tuple, index, out); }

bool TupleArgString(PyObject* tuple, int index, const char** out) {
  PyObject* item = TupleItem(tuple, index);
  if (!item) return false;
  if (PyBytes_Check(item)) {
    *out = PyBytes_AS_STRING(item);
    return true;
  }
  if (!PyUnicode_Check(item)) return false;
  const uint32_t codePage = GetActiveCodePage();
  if (codePage == 65001 || codePage == 0) {
    // The UTF-8 form is cached inside the str object and lives as long as it does.
    const char* text = PyUnicode_AsUTF8AndSize(item, nullptr);
    if (text) {
      *out = text;
      return true;
    }
    PyErr_Clear();  // lone surrogates: fall through to the escaping encoder
  }
  ReleaseFinishedTuples();
  auto record = std::find_if(g_encoded.begin(), g_encoded.end(),
                             [tuple](const SEncodedTuple& r) { return r.tuple == tuple; });
  if (record != g_encoded.end()) {
    for (const SEncodedItem& encoded : record->items) {
      if (encoded.source == item && encoded.codePage == codePage) {
        *out = PyBytes_AS_STRING(encoded.bytes);
        return true;
      }
    }
  }
  PyObject* bytes = EncodeToCodePage(item);
  if (!bytes) return false;
  if (record == g_encoded.end()) {
    Py_INCREF(tuple);
    record = g_encoded.insert(g_encoded.end(), SEncodedTuple{tuple, {}});
  }
  record->items.push_back(SEncodedItem{item, codePage, bytes});
  *out = PyBytes_AS_STRING(bytes);
  return true;
}

bool TupleArgString(PyObject* tuple, int index, std::string* out) {
  PyObject* item = TupleItem(tuple, index);
  if (!item) return false;
  if (PyBytes_Check(item)) {
    out->assign(PyBytes_AS_STRING(item), static_cast<size_t>(PyBytes_GET_SIZE(item)));
    return true;
  }
  if (!PyUnicode_Check(item)) return false;
  PyObject* bytes = EncodeToCodePage(item);
  if (!bytes) return false;
  out->assign(PyBytes_AS_STRING(bytes), static_cast<size_t>(PyBytes_GET_SIZE(bytes)));
  Py_DECREF(bytes);
  return true;
}

bool TupleArgObject(PyObject* tuple, int index, PyObject** out) {
  PyObject* item = TupleItem(tuple, index);
  if (!item) return false;
  *out = item;
  return true;
}

PyObject* PyReturnNone() { Py_RETURN_NONE; }

void PyReleaseNone() { Py_DECREF(Py_None); }

PyObject* PyRaiseBadArgument() {
  PyErr_SetString(PyExc_TypeError, "bad argument type for built-in operation");
  return nullptr;
}

PyObject* PyRaiseFormatted(const char* format, ...) {
  if (!format) {
    PyErr_Clear();
    Py_RETURN_NONE;
  }
  char buffer[513];
  va_list args;
  va_start(args, format);
  vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  // The runtime refuses a result returned beside a pending error, so the error is raised instead.
  PyErr_SetString(PyExc_RuntimeError, buffer);
  return nullptr;
}

PyObject* PyMakeUInt64(uint64_t value) { return PyLong_FromUnsignedLongLong(value); }

PyObject* PyStringFromCodePage(const char* text, size_t length) {
  const std::string codec = CodePageCodecName(GetActiveCodePage());
  return PyUnicode_Decode(text, static_cast<Py_ssize_t>(length), codec.c_str(), "surrogateescape");
}

PyObject* PyStringFromCodePage(const std::string& text) { return PyStringFromCodePage(text.data(), text.size()); }

PyObject* PyRegisterEngineModule(PyModuleDef* definition) {
  PyObject* module = PyModule_Create(definition);
  if (!module) {
    PrintScriptError();
    return nullptr;
  }
  PyObject* modules = PyImport_GetModuleDict();
  const int failed = PyDict_SetItemString(modules, definition->m_name, module);
  Py_DECREF(module);  // sys.modules holds it now
  if (failed) {
    PrintScriptError();
    return nullptr;
  }
  return module;
}

void SetPythonExceptionSender(IPythonExceptionSender* sender) { g_exceptionSender = sender; }

namespace {

// UTF-8 of a script str. A text that came from outside keeps the bytes its code page could not decode as
// surrogates: they are written as escapes rather than lose the whole text.
std::string Utf8Of(PyObject* object) {
  if (!object) return {};
  PyObject* bytes = PyUnicode_AsEncodedString(object, "utf-8", "backslashreplace");
  if (!bytes) {
    PyErr_Clear();
    return {};
  }
  std::string text(PyBytes_AS_STRING(bytes), size_t(PyBytes_GET_SIZE(bytes)));
  Py_DECREF(bytes);
  return text;
}

}  // namespace

std::string FetchScriptErrorText(const void** raisedIn) {
  PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  if (!type) return {};
  PyErr_NormalizeException(&type, &value, &traceback);
  if (traceback && value) PyException_SetTraceback(value, traceback);
  if (raisedIn) {
    // The script function of the innermost frame: its code lives as long as the function does.
    *raisedIn = nullptr;
    PyObject* innermost = traceback && PyTraceBack_Check(traceback) ? traceback : nullptr;
    while (innermost) {
      PyObject* next = reinterpret_cast<PyObject*>(reinterpret_cast<PyTracebackObject*>(innermost)->tb_next);
      if (!next) break;
      innermost = next;
    }
    if (innermost) {
      if (PyFrameObject* frame = reinterpret_cast<PyTracebackObject*>(innermost)->tb_frame) {
        PyCodeObject* code = PyFrame_GetCode(frame);
        *raisedIn = code;
        Py_XDECREF(code);
      }
    }
  }
  std::string text;
  // The standard formatting, so that the box and the log read like any interpreter's report.
  if (PyObject* module = PyImport_ImportModule("traceback")) {
    if (PyObject* lines = PyObject_CallMethod(module, "format_exception", "OOO", type,
                                              value ? value : Py_None, traceback ? traceback : Py_None)) {
      PyObject* empty = PyUnicode_FromString("");
      if (PyObject* joined = empty ? PyUnicode_Join(empty, lines) : nullptr) {
        text = Utf8Of(joined);
        Py_DECREF(joined);
      }
      Py_XDECREF(empty);
      Py_DECREF(lines);
    }
    Py_DECREF(module);
  }
  if (text.empty()) {
    // Without the traceback module the type and value still say what happened.
    PyErr_Clear();
    PyObject* str = value ? PyObject_Str(value) : nullptr;
    text = std::string(reinterpret_cast<PyTypeObject*>(type)->tp_name) + ": " + Utf8Of(str);
    Py_XDECREF(str);
  }
  PyErr_Clear();
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(traceback);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

void PrintScriptError() {
  const void* raisedIn = nullptr;
  const std::string text = FetchScriptErrorText(&raisedIn);
  if (text.empty()) return;
  // Each script function that raises is a place of the log's own: a window that raises on every packet
  // a server sends does not take the room of another one's error.
  SysErrLines(text.c_str(), raisedIn);
  // Scripts that took the error stream over (to hand what is printed to the exception sender) are given
  // the report as the interpreter would have printed it.
  PyObject* stream = PySys_GetObject("stderr");  // borrowed
  if (stream && stream != Py_None && stream != PySys_GetObject("__stderr__") &&
      PyFile_WriteString((text + "\n").c_str(), stream) != 0)
    PyErr_Clear();
}

namespace {

// Steps 3 to 5 of a method call once the attribute has been looked up (a new reference or null).
bool CallAttribute(PyObject* method, PyObject* args, PyObject** result) {
  if (!method) {
    PyErr_Clear();  // a handler without this method ignores the event
    Py_XDECREF(args);
    return false;
  }
  if (!PyCallable_Check(method)) {
    Py_DECREF(method);
    Py_XDECREF(args);
    return false;
  }
  PyObject* value = PyObject_CallObject(method, args);
  Py_DECREF(method);
  Py_XDECREF(args);
  if (value) {
    *result = value;
    return true;
  }
  if (g_exceptionSender) g_exceptionSender->Clear();
  PrintScriptError();
  if (g_exceptionSender) g_exceptionSender->Send();
  return false;
}

}  // namespace

bool PyCallMethod(PyObject* object, const char* name, PyObject* args, PyObject** result) {
  if (!object || !name) {
    Py_XDECREF(args);
    return false;
  }
  return CallAttribute(PyObject_GetAttrString(object, name), args, result);
}

bool PyCallMethodByNameObject(PyObject* object, PyObject* name, PyObject* args, PyObject** result) {
  if (!object || !name) {
    Py_XDECREF(args);
    return false;
  }
  return CallAttribute(PyObject_GetAttr(object, name), args, result);
}

bool PyCallMethodNoResult(PyObject* object, const char* name, PyObject* args) {
  PyObject* result = nullptr;
  if (!PyCallMethod(object, name, args, &result)) return false;
  Py_DECREF(result);
  return true;
}

bool PyCallMethodByNameObjectNoResult(PyObject* object, PyObject* name, PyObject* args) {
  PyObject* result = nullptr;
  if (!PyCallMethodByNameObject(object, name, args, &result)) return false;
  Py_DECREF(result);
  return true;
}

std::set<std::string>& UnansweredCallbacks() {
  static std::set<std::string> record;
  return record;
}

void NoteUnansweredCallback(const char* method, const char* holder) {
  if (!method || !holder) return;
  // Names come from the engine's own calls: the record is as small as the list of them.
  if (!UnansweredCallbacks().insert(std::string(method) + " on " + holder).second) return;
  SysErrFormat("No script answers the callback \"%s\" raised on %s", method, holder);
}

namespace {
bool g_scriptsAnswerCallbacks = false;
}  // namespace

void SetScriptsAnswerCallbacks(bool answering) { g_scriptsAnswerCallbacks = answering; }
bool ScriptsAnswerCallbacks() { return g_scriptsAnswerCallbacks; }

bool PyRaiseCallback(PyObject* object, const char* holder, const char* method, PyObject* args) {
  if (!object || !PyObject_HasAttrString(object, method)) {
    Py_XDECREF(args);
    if (object || ScriptsAnswerCallbacks()) NoteUnansweredCallback(method, holder);
    return false;
  }
  return PyCallMethodNoResult(object, method, args);
}

std::string ScriptObjectTypeName(PyObject* object) {
  return object ? std::string("an object of type ") + Py_TYPE(object)->tp_name : "no object";
}

bool PyCallMethodInt(PyObject* object, const char* name, PyObject* args, int32_t* out) {
  PyObject* result = nullptr;
  if (!PyCallMethod(object, name, args, &result)) return false;
  bool ok = false;
  if (PyNumber_Check(result)) {
    // Floats are truncated towards zero, as an integer conversion of any number does.
    PyObject* integer = PyNumber_Long(result);
    if (integer) {
      const long value = PyLong_AsLong(integer);
      Py_DECREF(integer);
      if (!(value == -1 && PyErr_Occurred())) {
        *out = static_cast<int32_t>(static_cast<uint32_t>(value));
        ok = true;
      }
    }
    PyErr_Clear();
  }
  Py_DECREF(result);
  return ok;
}

bool PyCallMethodBool(PyObject* object, const char* name, PyObject* args, bool* out) {
  PyObject* result = nullptr;
  if (!PyCallMethod(object, name, args, &result)) return false;
  if (PyNumber_Check(result)) {
    const int truth = PyObject_IsTrue(result);
    if (truth < 0) PyErr_Clear();
    *out = truth != 0;
  } else {
    *out = true;
  }
  Py_DECREF(result);
  return true;
}

bool PyCallObject(PyObject* owner, PyObject* callable, PyObject* args, PyObject** result) {
  if (!owner) {
    // The callable's reference was handed over as well: dropping only the tuple would leak it.
    Py_XDECREF(callable);
    Py_XDECREF(args);
    return false;
  }
  if (!callable) {
    PyErr_Clear();
    Py_XDECREF(args);
    return false;
  }
  if (!PyCallable_Check(callable)) {
    Py_DECREF(callable);
    Py_XDECREF(args);
    return false;
  }
  PyObject* value = PyObject_CallObject(callable, args);
  Py_DECREF(callable);
  Py_XDECREF(args);
  if (!value) {
    PrintScriptError();
    return false;
  }
  *result = value;
  return true;
}

bool PyCallObjectNoResult(PyObject* owner, PyObject* callable, PyObject* args) {
  PyObject* result = nullptr;
  if (!PyCallObject(owner, callable, args, &result)) return false;
  Py_DECREF(result);
  return true;
}

namespace {

PyObject* profilerPush(PyObject*, PyObject* args) {
  const char* name;
  if (!TupleArgString(args, 0, &name)) return PyRaiseFormatted();
  return PyReturnNone();
}

PyObject* profilerPop(PyObject*, PyObject* args) {
  const char* name;
  if (!TupleArgString(args, 0, &name)) return PyRaiseFormatted();
  return PyReturnNone();
}

PyMethodDef g_profilerMethods[] = {
    {"Push", profilerPush, METH_VARARGS, nullptr},
    {"Pop", profilerPop, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef g_profilerModule = {PyModuleDef_HEAD_INIT, "profiler", nullptr, -1, g_profilerMethods,
                                nullptr,               nullptr,    nullptr, nullptr};

}  // namespace

PyObject* RegisterProfilerModule() { return PyRegisterEngineModule(&g_profilerModule); }
