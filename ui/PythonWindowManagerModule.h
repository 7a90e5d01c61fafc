#pragma once
// The script module "wndMgr": windows named by handles of live windows only.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

// Creates the module and places it in sys.modules; a borrowed reference, or null.
PyObject* initwndMgr();
