#pragma once
#define PY_SSIZE_T_CLEAN
#include <Python.h>

// Registers the script module "chat" over the chat. Returns the module (borrowed) or null.
PyObject* initchat();
