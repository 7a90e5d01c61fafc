#pragma once
#define PY_SSIZE_T_CLEAN
#include <Python.h>

// Registers the script module "globalshop" over the global shop. Returns the module (borrowed) or null.
PyObject* initglobalshop();
