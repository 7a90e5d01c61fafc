#pragma once
// Registration of the module "app".
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string>

PyObject* initapp();
// The emblem path prefix "app.SetGuildMarkPath" stores for the emblem store.
std::string& GuildMarkPathPrefix();
void ResetAppModuleForTest();
