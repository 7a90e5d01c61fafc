#pragma once
#define PY_SSIZE_T_CLEAN
#include <Python.h>

// Registers the script module "event" over the dialogue boxes. Returns the module (borrowed) or null.
PyObject* initevent();
// Registers the script module "eventMgr" over the game-event centre.
PyObject* initeventMgr();
