#pragma once
// A script object that records the names of the methods called on it, with their arguments, for the
// tests of the streams' script events.
#include <Python.h>

#include <string>
#include <vector>

namespace script_recorder {

inline PyObject* MakeRecorder() {
  static PyObject* type = nullptr;
  if (!type) {
    PyObject* globals = PyDict_New();
    PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
    PyObject* result = PyRun_String(
        "class Recorder:\n"
        "    def __init__(self):\n"
        "        self.calls = []\n"
        "    def __getattr__(self, name):\n"
        "        if name.startswith('__'):\n"
        "            raise AttributeError(name)\n"
        "        return lambda *args: self.calls.append(name + repr(args)) or 0\n",
        Py_file_input, globals, globals);
    Py_XDECREF(result);
    type = PyDict_GetItemString(globals, "Recorder");
    Py_INCREF(type);
    Py_DECREF(globals);
  }
  return PyObject_CallNoArgs(type);
}

// The calls recorded so far, as "Name(args)".
inline std::vector<std::string> Calls(PyObject* recorder) {
  std::vector<std::string> out;
  PyObject* calls = PyObject_GetAttrString(recorder, "calls");
  for (Py_ssize_t i = 0; calls && i < PyList_Size(calls); ++i)
    out.push_back(PyUnicode_AsUTF8(PyList_GetItem(calls, i)));
  Py_XDECREF(calls);
  return out;
}

// Forgets the calls recorded so far.
inline void Forget(PyObject* recorder) {
  PyObject* calls = PyObject_GetAttrString(recorder, "calls");
  if (calls) PyList_SetSlice(calls, 0, PyList_Size(calls), nullptr);
  Py_XDECREF(calls);
}

}  // namespace script_recorder
