#pragma once
// Script objects the network objects keep (handlers, phase windows) and the events they raise on them.
#include "core/PythonUtils.h"

// Keeps object (a counted reference; None and null alike) in slot, releasing what the slot held.
inline void HoldScriptObject(PyObject*& slot, PyObject* object) {
  Py_XINCREF(object);
  Py_XSETREF(slot, object);
}

// Calls the named method with args (null: no arguments); nothing when no object is held. Takes args.
inline void CallScriptObject(PyObject* object, const char* method, PyObject* args) {
  if (!object) {
    Py_XDECREF(args);
    return;
  }
  PyCallMethodNoResult(object, method, args ? args : PyTuple_New(0));
}
