#include "UserInterface/PythonLauncher.h"

#include <string>

#include "core/ErrorLog.h"
#include "core/MappedFileBlock.h"
#include "core/PythonUtils.h"
#include "resource/GameFileDamage.h"
#include "resource/TivorPackManager.h"

namespace {

IPythonExceptionSender* g_sender = nullptr;

}  // namespace

void ReportScriptError() {
  const std::string text = FetchScriptErrorText();
  // A traceback keeps its lines: each is stamped and marked as part of the report.
  SysErrLines(("Traceback:\n" + text).c_str());
  MessageBoxLog(("Traceback:\n\n" + text + "\n").c_str());
}

void SetExceptionSender(IPythonExceptionSender* sender) {
  g_sender = sender;
  SetPythonExceptionSender(sender);
}

CPythonLauncher::CPythonLauncher() = default;

// The interpreter stays up until the process ends: engine objects may still hold script objects.
CPythonLauncher::~CPythonLauncher() = default;

bool CPythonLauncher::Create(const char* programName) {
  if (!Py_IsInitialized()) {
    // Isolated, the interpreter would take its text encodings from a locale it never sets up (ASCII):
    // file names and the standard streams are UTF-8 whatever the environment says.
    PyPreConfig preconfig;
    PyPreConfig_InitIsolatedConfig(&preconfig);
    preconfig.utf8_mode = 1;
    const PyStatus preStatus = Py_PreInitialize(&preconfig);
    if (PyStatus_Exception(preStatus)) {
      SysErrFormat("CPythonLauncher::Create: %s",
                   preStatus.err_msg ? preStatus.err_msg : "the interpreter did not start");
      return false;
    }
    PyConfig config;
    // The game's scripts come from its packs; nothing from the environment (PYTHONPATH, PYTHONHOME,
    // PYTHONSTARTUP, ...) nor from a user's or the system's site folders may run before or beside them.
    // Only the standard library stays on the search path.
    PyConfig_InitIsolatedConfig(&config);
    config.site_import = 0;
    // The window layer turns an interrupt into the window's close; the scripts never see it.
    config.install_signal_handlers = 0;
    config.parse_argv = 0;
    if (programName && *programName) PyConfig_SetBytesString(&config, &config.program_name, programName);
    const PyStatus status = Py_InitializeFromConfig(&config);
    PyConfig_Clear(&config);
    if (PyStatus_Exception(status)) {
      SysErrFormat("CPythonLauncher::Create: %s", status.err_msg ? status.err_msg : "the interpreter did not start");
      return false;
    }
  }
  m_mainModule = PyImport_AddModule("__main__");
  if (!m_mainModule) {
    PyErr_Clear();
    return false;
  }
  m_mainDictionary = PyModule_GetDict(m_mainModule);
  if (PyObject* builtins = PyImport_ImportModule("builtins")) {
    PyModule_AddIntConstant(builtins, "TRUE", 1);
    PyModule_AddIntConstant(builtins, "FALSE", 0);
    PyDict_SetItemString(m_mainDictionary, "__builtins__", builtins);
    Py_DECREF(builtins);
  } else {
    PyErr_Clear();
  }
  if (!RunLine("import __main__")) return false;
  return RunLine("import sys");
}

bool CPythonLauncher::RunLine(const char* text) {
  if (!m_mainDictionary) return false;
  PyObject* result = PyRun_String(text, Py_file_input, m_mainDictionary, m_mainDictionary);
  if (!result) {
    ReportScriptError();
    return false;
  }
  Py_DECREF(result);
  return true;
}

bool CPythonLauncher::RunFile(const char* path) {
  CTivorPackManager* packs = CTivorPackManager::InstancePtr();
  if (!packs || !path) return false;
  CMappedFileBlock block;
  const void* data = nullptr;
  packs->OpenFile(&block, path, &data);
  const size_t size = size_t(block.GetSize());
  if (size == 0 || !data) {
    // Said here: the caller's own failure line cannot tell a missing script from a broken one.
    SysErrFormat("CPythonLauncher::RunFile: %s is missing or empty", path);
    ReportDamagedGameFile(path);
    return false;
  }
  const std::string copy(static_cast<const char*>(data), size);
  block.Unmap();
  return RunMemory(path, copy.size(), copy.data());
}

bool CPythonLauncher::RunMemory(const char* name, size_t size, const char* bytes) {
  if (!m_mainDictionary) return false;
  std::string text;
  text.reserve(size);
  for (size_t i = 0; i < size; ++i) {
    if (bytes[i] == '\r') continue;
    if (bytes[i] == '\0') break;
    text.push_back(bytes[i]);
  }
  PyObject* code = Py_CompileString(text.c_str(), name, Py_file_input);
  if (!code) {
    // A script the game ships that does not compile was damaged on its way.
    ReportScriptError();
    ReportDamagedGameFile(name ? name : "");
    return false;
  }
  PyObject* result = PyEval_EvalCode(code, m_mainDictionary, m_mainDictionary);
  Py_DECREF(code);
  if (!result) {
    ReportScriptError();
    return false;
  }
  Py_DECREF(result);
  if (PyObject* out = PySys_GetObject("stdout")) {
    if (PyObject* r = PyObject_CallMethod(out, "flush", nullptr)) Py_DECREF(r);
    else PyErr_Clear();
  }
  return true;
}

// ---- module "dbg" ----

namespace {

PyObject* dbgLogBox(PyObject*, PyObject* args) {
  std::string text, caption;
  if (!TupleArgString(args, 0, &text)) return PyRaiseFormatted();
  const bool hasCaption = TupleArgString(args, 1, &caption);
  MessageBoxLog(text.c_str(), hasCaption ? caption.c_str() : nullptr);
  return PyReturnNone();
}

PyObject* dbgTrace(PyObject*, PyObject* args) {
  std::string text;
  if (!TupleArgString(args, 0, &text)) return PyRaiseFormatted();
  LogText(text.c_str());
  return PyReturnNone();
}

PyObject* dbgTracen(PyObject*, PyObject* args) {
  std::string text;
  if (!TupleArgString(args, 0, &text)) return PyRaiseFormatted();
  LogLine(text.c_str());
  return PyReturnNone();
}

// The file and line of the script code running now, as a place of the error log; none outside a script.
const void* ScriptLinePlace() {
  PyFrameObject* frame = PyEval_GetFrame();  // borrowed
  if (!frame) return nullptr;
  PyCodeObject* code = PyFrame_GetCode(frame);
  const char* file = PyUnicode_AsUTF8(code->co_filename);
  if (!file) PyErr_Clear();
  const void* place =
      SysErrPlaceNamed(std::string(file ? file : "?") + ":" + std::to_string(PyFrame_GetLineNumber(frame)));
  Py_DECREF(code);
  return place;
}

PyObject* dbgTraceError(PyObject*, PyObject* args) {
  std::string text;
  if (!TupleArgString(args, 0, &text)) return PyRaiseFormatted();
  // A script's text may hold several lines (its own report of an error): kept as one marked entry, from
  // the place where the script wrote it, its file and line: one script line that a server's packets make
  // it write again and again does not take the room of another one's.
  SysErrLines(text.c_str(), ScriptLinePlace());
  return PyReturnNone();
}

PyObject* dbgRegisterExceptionString(PyObject*, PyObject* args) {
  std::string text;
  if (!TupleArgString(args, 0, &text)) return PyRaiseFormatted();
  if (g_sender) g_sender->RegisterExceptionString(text.c_str());
  return PyReturnNone();
}

PyMethodDef g_dbgMethods[] = {
    {"LogBox", dbgLogBox, METH_VARARGS, nullptr},
    {"Trace", dbgTrace, METH_VARARGS, nullptr},
    {"Tracen", dbgTracen, METH_VARARGS, nullptr},
    {"TraceError", dbgTraceError, METH_VARARGS, nullptr},
    {"RegisterExceptionString", dbgRegisterExceptionString, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef g_dbgModule = {PyModuleDef_HEAD_INIT, "dbg", nullptr, -1, g_dbgMethods, nullptr, nullptr, nullptr, nullptr};

}  // namespace

PyObject* initdbg() { return PyRegisterEngineModule(&g_dbgModule); }
