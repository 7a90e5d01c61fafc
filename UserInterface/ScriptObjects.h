#pragma once
// Script objects the network objects keep (handlers, phase windows) and the events they raise on them.
#include "core/PythonUtils.h"

// Keeps object (a counted reference; None and null alike) in slot, releasing what the slot held.
inline void HoldScriptObject(PyObject*& slot, PyObject* object) {
  Py_XINCREF(object);
  Py_XSETREF(slot, object);
}

// Calls the named method with args (null: no arguments) on the object held for the holder's part; a
// method the object lacks, or no object held, leaves the callback unanswered (PyRaiseCallback). Takes
// args.
inline void CallScriptObject(PyObject* object, const char* holder, const char* method, PyObject* args) {
  PyRaiseCallback(object, holder, method, args ? args : (object ? PyTuple_New(0) : nullptr));
}
