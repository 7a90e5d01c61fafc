#pragma once
#define PY_SSIZE_T_CLEAN
#include <Python.h>

// Registers the script module "quest" over the quest list. Returns the module (borrowed) or null.
PyObject* initquest();
