#pragma once
#define PY_SSIZE_T_CLEAN
#include <Python.h>

// Registers the script module "acce" over the sash window state and its packet senders. Returns the
// module (borrowed) or null.
PyObject* initacce();
