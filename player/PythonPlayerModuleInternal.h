#pragma once
// What the parts of module "player" share: the player they act on, result helpers and the method
// tables of the item functions.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <vector>

#include "player/PlayerInventory.h"

class CPythonPlayer;

namespace playermodule {

// The player the functions act on; null only before the application made it.
CPythonPlayer* Player();

inline PyObject* Int(long value) { return PyLong_FromLong(value); }
inline PyObject* Bool(bool value) { return PyLong_FromLong(value ? 1 : 0); }

// The item functions of the module (cells, prices, links, refine checks, dragon-soul and loot-filter
// requests), appended to the module's table.
void AppendItemMethods(std::vector<PyMethodDef>& methods);

}  // namespace playermodule
