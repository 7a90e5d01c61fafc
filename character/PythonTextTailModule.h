#pragma once
// The script module "textTail": the game window's scripts drive the text tails' frame cycle, register
// name tails, chat and info lines and titles, and pick item names with the mouse.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

// Registers the module. Returns the module (borrowed) or null.
PyObject* inittextTail();
