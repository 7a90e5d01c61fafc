#pragma once
#include <Python.h>

// Registers the script module "snd" over the sound manager. Returns the module (borrowed) or null.
PyObject* initsnd();
