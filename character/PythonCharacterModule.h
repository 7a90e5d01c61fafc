#pragma once
// The script module "chr": the scripts create, select and drive characters, most calls acting on the
// character manager's selected instance.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

// Registers the module with its constants. Returns the module (borrowed) or null.
PyObject* initchr();
