#pragma once
#define PY_SSIZE_T_CLEAN
#include <Python.h>

// Registers the script module "shop" over the shop window state. Returns the module (borrowed) or null.
PyObject* initshop();
