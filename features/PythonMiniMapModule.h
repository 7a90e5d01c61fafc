#pragma once
#define PY_SSIZE_T_CLEAN
#include <Python.h>

// Registers the script module "miniMap" over the minimap and the atlas. Returns the module (borrowed) or
// null.
PyObject* initminiMap();
