#pragma once
// The script module "grpImage": image instances outside the window tree, drawn from script render
// callbacks. Scripts hold ids of live instances, never addresses; an id that names nothing, or an
// instance of the wrong kind, is rejected with the type error.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>

class CGraphicImage;
class CGraphicImageInstance;

// Creates the module and places it in sys.modules; a borrowed reference, or null.
PyObject* initgrpImage();
// Returns every instance the scripts still hold to its pool and forgets the image handles.
void DestroyScriptImages();

// Image resources handed to scripts as handles: the handle keeps a reference to the image until
// DestroyScriptImages. The same image always gets the same handle; 0 for null.
uint64_t ImageResourceHandle(CGraphicImage* image);
CGraphicImage* ImageResourceFromHandle(uint64_t handle);

// Image instances other modules make for scripts (item and skill icons). The id names the instance for
// this module's functions until it is deleted.
uint64_t KeepScriptImageInstance(CGraphicImageInstance* instance);
// Returns the instance of a live id to its pool; false, doing nothing, for an id that names no live
// instance (never issued, or deleted already).
bool DeleteScriptImageInstance(uint64_t id);
