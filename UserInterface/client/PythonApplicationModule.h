#pragma once
// Registration of the module "app".
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string>

PyObject* initapp();
// The emblem path prefix "app.SetGuildMarkPath" stores for the emblem store.
std::string& GuildMarkPathPrefix();
// The hair-colour and armour-specular switches "app.SetHairColorEnable" and "app.SetArmorSpecularEnable" set
// for the characters; both off until a script turns them on.
bool IsHairColorEnabled();
bool IsArmorSpecularEnabled();
void ResetAppModuleForTest();
