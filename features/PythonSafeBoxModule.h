#pragma once
#define PY_SSIZE_T_CLEAN
#include <Python.h>

// Registers the script module "safebox" over the safebox and mall. Returns the module (borrowed) or null.
PyObject* initsafebox();
