#pragma once
#include <Python.h>

// Registers the script module "effect" over the effect and flying managers. Returns the module
// (borrowed) or null.
PyObject* initeffect();
// Registers the script module "fly" over the flying manager.
PyObject* initfly();
