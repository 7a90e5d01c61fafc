#pragma once
// The script module "skill": the skill table's names, texts, formula values, flags and icons, and the
// registration of per-skill description files.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

// Registers the module. Returns the module (borrowed) or null.
PyObject* initSkillModule();

// Where the module's "TEST" writes the skill table: "test.txt" in the log folder "logs".
inline constexpr const char* kSkillDumpFolder = "logs";
inline constexpr const char* kSkillDumpFileName = "logs/test.txt";
