#pragma once
// The script module "nonplayer": the monster table by monster number, or by the virtual id of a
// character in the world, and the call that loads the table.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

// Registers the module with its constants. Returns the module (borrowed) or null.
PyObject* initNonPlayer();
