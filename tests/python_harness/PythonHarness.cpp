/*
 * Embeds a Python interpreter in a gtest program and turns script outcomes into assertion results.
 * Initialization starts the interpreter if necessary and compiles a small Python runner, kept in a
 * global for the rest of the process. Script files are read into text, and text goes to that
 * runner, which returns an empty string on success or the collected tracebacks. The stderr capture
 * is a begin and end pair that shares one saved stream.
 */
#include "tests/python_harness/PythonHarness.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <fstream>
#include <sstream>

namespace {

// The runner, in Python so that failures are formatted by the standard traceback module.
const char* kRunner = R"PY(
def _qv_run(source, file_name):
    import traceback
    failures = []
    scope = {"__name__": "__qv_test__", "__file__": file_name}
    try:
        exec(compile(source, file_name, "exec"), scope)
    except BaseException:
        return traceback.format_exc()
    for name, value in list(scope.items()):
        if name.startswith("test_") and callable(value):
            try:
                value()
            except BaseException:
                failures.append("%s:\n%s" % (name, traceback.format_exc()))
    return "\n".join(failures)
)PY";

PyObject* g_runner = nullptr;
PyObject* g_savedStderr = nullptr;

std::string PrintedError() {
  PyObject *type, *value, *traceback;
  // PyErr_Fetch clears the error indicator and hands over three references, each possibly null, so
  // they are released with Py_XDECREF below.
  PyErr_Fetch(&type, &value, &traceback);
  std::string text = "error in the test runner";
  if (value) {
    PyObject* str = PyObject_Str(value);
    if (str) {
      const char* utf8 = PyUnicode_AsUTF8(str);
      if (utf8) text += std::string(": ") + utf8;
      Py_DECREF(str);
    }
  }
  PyErr_Clear();
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(traceback);
  return text;
}

}  // namespace

void PythonHarnessInitialize() {
  // An interpreter that is already running is used with its existing configuration; only the
  // runner is then built, and only once.
  if (Py_IsInitialized()) {
    if (g_runner) return;
  } else {
    PyConfig config;
    PyConfig_InitIsolatedConfig(&config);
    // Python would otherwise install its own handlers, such as the one for SIGINT, in the test
    // program.
    config.install_signal_handlers = 0;
    PyConfig_SetString(&config, &config.program_name, L"python_harness");
    const PyStatus status = Py_InitializeFromConfig(&config);
    PyConfig_Clear(&config);
    if (PyStatus_Exception(status)) Py_ExitStatusException(status);
  }
  PyObject* globals = PyDict_New();
  PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
  PyObject* done = PyRun_String(kRunner, Py_file_input, globals, globals);
  if (!done) PyErr_Print();
  Py_XDECREF(done);
  g_runner = PyDict_GetItemString(globals, "_qv_run");
  // The lookup returns a borrowed reference and globals is released next, so the runner needs one
  // of its own. It stays null if the runner's source failed, which RunPythonTestText reports as a
  // failure.
  Py_XINCREF(g_runner);
  Py_DECREF(globals);
}

::testing::AssertionResult RunPythonTestText(const std::string& text, const std::string& fileName) {
  PythonHarnessInitialize();
  if (!g_runner) return ::testing::AssertionFailure() << "the Python test runner did not start";
  PyObject* result = PyObject_CallFunction(g_runner, "s#s", text.data(), static_cast<Py_ssize_t>(text.size()),
                                           fileName.c_str());
  // Script exceptions come back as text, so a null result means that the runner call itself
  // failed.
  if (!result) return ::testing::AssertionFailure() << fileName << ": " << PrintedError();
  std::string failures;
  if (const char* utf8 = PyUnicode_AsUTF8(result)) failures = utf8;
  PyErr_Clear();
  Py_DECREF(result);
  if (!failures.empty()) return ::testing::AssertionFailure() << fileName << " failed:\n" << failures;
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult RunPythonTestScript(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return ::testing::AssertionFailure() << "cannot open " << path;
  std::ostringstream text;
  text << file.rdbuf();
  return RunPythonTestText(text.str(), path);
}

void PythonHarnessBeginStderrCapture() {
  PythonHarnessInitialize();
  PyObject* io = PyImport_ImportModule("io");
  PyObject* buffer = io ? PyObject_CallMethod(io, "StringIO", nullptr) : nullptr;
  Py_XDECREF(io);
  if (!buffer) {
    PyErr_Clear();
    return;
  }
  Py_XDECREF(g_savedStderr);
  // There is one slot for the saved stream, so captures do not nest: a second begin would save the
  // first buffer as the stream to restore.
  g_savedStderr = PySys_GetObject("stderr");
  Py_XINCREF(g_savedStderr);
  PySys_SetObject("stderr", buffer);
  Py_DECREF(buffer);
}

std::string PythonHarnessEndStderrCapture() {
  std::string text;
  PyObject* buffer = PySys_GetObject("stderr");
  if (buffer) {
    // If no buffer was installed, sys.stderr may have no getvalue; the resulting error is cleared
    // and the captured text is empty.
    PyObject* value = PyObject_CallMethod(buffer, "getvalue", nullptr);
    if (value) {
      if (const char* utf8 = PyUnicode_AsUTF8(value)) text = utf8;
      Py_DECREF(value);
    }
    PyErr_Clear();
  }
  if (g_savedStderr) {
    PySys_SetObject("stderr", g_savedStderr);
    Py_CLEAR(g_savedStderr);
  }
  return text;
}
