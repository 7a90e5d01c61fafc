#pragma once
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <string>
#include <vector>

// Registers the script module "background" over the game background. Returns the module (borrowed) or
// null.
PyObject* initbackground();

// The texture-set indices drawn in the last frame as the scripts read them: each as "%d ", the whole cut
// to 259 characters, even inside a number.
std::string FormatDrawnTextureList(const std::vector<int32_t>& textures);
