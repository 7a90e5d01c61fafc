#pragma once
#define PY_SSIZE_T_CLEAN
#include <Python.h>

// Registers the script module "guild" over the guild manager. Returns the module (borrowed) or null.
PyObject* initguild();
