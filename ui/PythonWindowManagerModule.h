#pragma once
// The script module "wndMgr": windows named by handles of live windows only.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

// Creates the module and places it in sys.modules; a borrowed reference, or null.
PyObject* initwndMgr();

namespace UI {
class CWindow;
}

// The live window named by argument index of a script call; null for a missing, zero, destroyed or
// made-up handle.
UI::CWindow* WindowHandleArg(PyObject* args, int index);
// The widget methods of "wndMgr": image boxes, buttons, text and number lines, shapes, movers and the
// styled widgets. Ends with a null entry.
PyMethodDef* WindowWidgetMethods();
