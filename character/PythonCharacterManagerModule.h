#pragma once
// The script module "chrmgr": the scripts register races with their shapes, motion modes, attacks and
// combos, fill the characters' tables of effects, name colours and titles, and reach the character manager
// for picking, point effects, affects and emoticons.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

// Registers the module with its constants. Returns the module (borrowed) or null.
PyObject* initchrmgr();
