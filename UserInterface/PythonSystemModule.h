#pragma once
#include <Python.h>

// Registers the script module "systemSetting" over the settings record. Returns the module (borrowed).
PyObject* initsystemSetting();
