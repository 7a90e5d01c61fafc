#pragma once
#define PY_SSIZE_T_CLEAN
#include <Python.h>

// Registers the script module "exchange" over the trade window state. Returns the module (borrowed) or
// null.
PyObject* initexchange();
