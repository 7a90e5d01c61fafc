#pragma once
#define PY_SSIZE_T_CLEAN
#include <Python.h>

// Registers the script module "messenger" over the messenger. Returns the module (borrowed) or null.
PyObject* initmessenger();
