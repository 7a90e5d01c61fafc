#pragma once
// The script module "item": item prototypes for tooltips, slots and drag-and-drop decisions, and the
// items on the ground.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>

// Registers the module. Returns the module (borrowed) or null.
PyObject* initItemModule();

// How much slower a two-handed weapon's attack-speed bonus reads (set by the application module).
void SetTwoHandedWeaponAttSpeedDecreaseValue(int32_t value);
int32_t GetTwoHandedWeaponAttSpeedDecreaseValue();
