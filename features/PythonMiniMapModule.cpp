/*
 * Exposes the minimap and its atlas to Python scripts as a table of C functions. A call fetches
 * the singleton, reads its arguments from the tuple, forwards them to CPythonMiniMap and turns the
 * result into a Python value. Short forwards are written inside the table as lambdas, while those
 * that build tuples or read mixed arguments are functions above it. No state is kept here beyond
 * the static method table and module definition; what one call changes for the next lives in the
 * minimap object. initminiMap ties the table to the module and adds the marker type constants.
 */
#include "features/PythonMiniMapModule.h"

#include <cmath>

#include "core/ErrorLog.h"
#include "core/PythonUtils.h"
#include "features/PythonMiniMap.h"

namespace {

// Fetched anew on each call and not cached, because the answer is null while no minimap exists.
// Callers test it before use.
CPythonMiniMap* MiniMap() { return CPythonMiniMap::InstancePtr(); }

// Every function answers None when the minimap does not exist or an argument cannot be read.
#define QV_MINIMAP(...)                         \
  +[](PyObject*, PyObject* args) -> PyObject* { \
    (void)args;                                 \
    CPythonMiniMap* miniMap = MiniMap();        \
    if (!miniMap) return PyReturnNone();        \
    __VA_ARGS__                                 \
  }

// Reads arguments 0 and 1 in that order and stops at the first failure, so y may be left
// unwritten. Use the two values only when this returns true.
bool ReadFloats(PyObject* args, float* x, float* y) {
  return TupleArgFloat(args, 0, x) && TupleArgFloat(args, 1, y);
}

// A map coordinate as the scripts see it: floored, then divided by 100 towards zero.
long ScriptCoordinate(float value) { return long(MiniMapTruncate(std::floor(value))) / 100; }

// Takes a position and answers a five-part tuple whose first item tells a hit (1) from a miss (0).
// None is different from a miss: it means there was no minimap or no readable position. On a hit
// the coordinates pass through ScriptCoordinate, so 12345.7 arrives as 123 and -250.5, floored to
// -251, as -2.
PyObject* GetInfo(PyObject*, PyObject* args) {
  float x, y;
  CPythonMiniMap* miniMap = MiniMap();
  if (!miniMap || !ReadFloats(args, &x, &y)) return PyReturnNone();
  CPythonMiniMap::SPickInfo info;
  // A miss has the same number of items as a hit, so a script can unpack the tuple before looking
  // at the first item.
  if (!miniMap->GetInstanceInfoAt(x, y, &info)) return Py_BuildValue("(isiil)", 0, "", 0, 0, 0L);
  // The name is converted before the tuple is built, so a failed conversion ends the call with
  // null, which the interpreter takes as an error.
  PyObject* name = PyStringFromCodePage(info.name);
  if (!name) return nullptr;
  // The N format hands the reference to name over to the tuple, so it must not be released here.
  // Variadic arguments are not converted to fit the format: k reads an unsigned long, hence the
  // cast of the colour, and l matches the long from ScriptCoordinate.
  return Py_BuildValue("(iNllk)", 1, name, ScriptCoordinate(info.x), ScriptCoordinate(info.y),
                       static_cast<unsigned long>(info.color));
}

// Works as GetInfo does, with the guild ID as a sixth item. The miss tuple has six items too, and
// the two shapes must be kept equal when a field is added.
PyObject* GetAtlasInfo(PyObject*, PyObject* args) {
  float x, y;
  CPythonMiniMap* miniMap = MiniMap();
  if (!miniMap || !ReadFloats(args, &x, &y)) return PyReturnNone();
  CPythonMiniMap::SPickInfo info;
  // Starts at 0 so that a hit for which no guild ID is written reports 0 and not an undefined
  // value.
  uint32_t guildID = 0;
  if (!miniMap->GetAtlasInfoAt(x, y, &info, &guildID)) return Py_BuildValue("(isiiil)", 0, "", 0, 0, 0, 0L);
  PyObject* name = PyStringFromCodePage(info.name);
  if (!name) return nullptr;
  return Py_BuildValue("(iNllkk)", 1, name, ScriptCoordinate(info.x), ScriptCoordinate(info.y),
                       static_cast<unsigned long>(info.color), static_cast<unsigned long>(guildID));
}

// Expects (id, x, y, name). The id is what a script later passes to RemoveWayPoint to take the
// mark away again.
PyObject* AddWayPoint(PyObject*, PyObject* args) {
  int32_t id;
  float x, y;
  std::string name;
  CPythonMiniMap* miniMap = MiniMap();
  // The tests stop at the first argument that cannot be read, so a half-read waypoint is never
  // added.
  if (!miniMap || !TupleArgInt(args, 0, &id) || !TupleArgFloat(args, 1, &x) || !TupleArgFloat(args, 2, &y) ||
      !TupleArgString(args, 3, &name))
    return PyReturnNone();
  // The type is fixed here: scripts can add marks of TYPE_WAYPOINT through this function but of no
  // other type.
  miniMap->AddWayPoint(CPythonMiniMap::TYPE_WAYPOINT, id, x, y, name, 0);
  return PyReturnNone();
}

// Wraps the script's window object in a callback before handing it to the minimap, which therefore
// receives no bare PyObject. UnregisterAtlasWindow in the table is the counterpart.
PyObject* RegisterAtlasWindow(PyObject*, PyObject* args) {
  PyObject* window = nullptr;
  CPythonMiniMap* miniMap = MiniMap();
  if (!miniMap || !TupleArgObject(args, 0, &window)) return PyReturnNone();
  miniMap->RegisterAtlasWindow(MakePythonScriptCallback(window));
  return PyReturnNone();
}

// The unary plus in the macro turns each captureless lambda into the plain function pointer
// PyMethodDef needs, and its variadic parameter lets a body contain commas. Setters skip the call
// when an argument cannot be read and still answer None. GetGuildAreaID converts its result to a
// signed number, so an ID of 0xFFFFFFFF reaches scripts as -1. The null entry at the end marks
// where Python stops reading.
PyMethodDef g_miniMapMethods[] = {
    {"SetScale",
     QV_MINIMAP(float scale; if (TupleArgFloat(args, 0, &scale)) miniMap->SetScale(scale);
                return PyReturnNone();),
     METH_VARARGS, nullptr},
    {"ScaleUp", QV_MINIMAP(miniMap->ScaleUp(); return PyReturnNone();), METH_VARARGS, nullptr},
    {"ScaleDown", QV_MINIMAP(miniMap->ScaleDown(); return PyReturnNone();), METH_VARARGS, nullptr},
    {"SetMiniMapSize",
     QV_MINIMAP(float w; float h; if (ReadFloats(args, &w, &h)) miniMap->SetMiniMapSize(w, h);
                return PyReturnNone();),
     METH_VARARGS, nullptr},
    {"SetCenterPosition",
     QV_MINIMAP(float x; float y; if (ReadFloats(args, &x, &y)) miniMap->SetCenterPosition(x, y);
                return PyReturnNone();),
     METH_VARARGS, nullptr},
    {"Destroy", QV_MINIMAP(miniMap->Destroy(); return PyReturnNone();), METH_VARARGS, nullptr},
    {"Create", QV_MINIMAP(miniMap->Create(); return PyReturnNone();), METH_VARARGS, nullptr},
    {"Update",
     QV_MINIMAP(float x; float y; if (ReadFloats(args, &x, &y)) miniMap->Update(x, y);
                return PyReturnNone();),
     METH_VARARGS, nullptr},
    {"Render",
     QV_MINIMAP(float x; float y; if (ReadFloats(args, &x, &y)) miniMap->Render(x, y);
                return PyReturnNone();),
     METH_VARARGS, nullptr},
    {"Show", QV_MINIMAP(miniMap->Show(); return PyReturnNone();), METH_VARARGS, nullptr},
    {"Hide", QV_MINIMAP(miniMap->Hide(); return PyReturnNone();), METH_VARARGS, nullptr},
    {"isShow", QV_MINIMAP(return PyBool_FromLong(miniMap->IsShow());), METH_VARARGS, nullptr},
    {"GetInfo", GetInfo, METH_VARARGS, nullptr},
    {"LoadAtlas",
     QV_MINIMAP(if (!miniMap->LoadAtlas()) SysErrFormat("CPythonMiniMap::Instance().LoadAtlas() Failed");
                return PyReturnNone();),
     METH_VARARGS, nullptr},
    {"UpdateAtlas", QV_MINIMAP(miniMap->UpdateAtlas(); return PyReturnNone();), METH_VARARGS, nullptr},
    {"RenderAtlas",
     QV_MINIMAP(float x; float y; if (ReadFloats(args, &x, &y)) miniMap->RenderAtlas(x, y);
                return PyReturnNone();),
     METH_VARARGS, nullptr},
    {"ShowAtlas", QV_MINIMAP(miniMap->ShowAtlas(); return PyReturnNone();), METH_VARARGS, nullptr},
    {"HideAtlas", QV_MINIMAP(miniMap->HideAtlas(); return PyReturnNone();), METH_VARARGS, nullptr},
    {"isShowAtlas", QV_MINIMAP(return PyBool_FromLong(miniMap->IsShowAtlas());), METH_VARARGS, nullptr},
    {"IsAtlas", QV_MINIMAP(return PyBool_FromLong(miniMap->IsAtlas());), METH_VARARGS, nullptr},
    {"GetAtlasInfo", GetAtlasInfo, METH_VARARGS, nullptr},
    {"GetAtlasSize",
     QV_MINIMAP(float w; float h; const bool ok = miniMap->GetAtlasSize(&w, &h);
                return Py_BuildValue("(Nii)", PyBool_FromLong(ok), MiniMapTruncate(std::floor(w)),
                                     MiniMapTruncate(std::floor(h)));),
     METH_VARARGS, nullptr},
    {"AddWayPoint", AddWayPoint, METH_VARARGS, nullptr},
    {"RemoveWayPoint",
     QV_MINIMAP(int32_t id; if (TupleArgInt(args, 0, &id)) miniMap->RemoveWayPoint(uint32_t(id));
                return PyReturnNone();),
     METH_VARARGS, nullptr},
    {"RegisterAtlasWindow", RegisterAtlasWindow, METH_VARARGS, nullptr},
    {"UnregisterAtlasWindow", QV_MINIMAP(miniMap->UnregisterAtlasWindow(); return PyReturnNone();),
     METH_VARARGS, nullptr},
    {"GetGuildAreaID",
     QV_MINIMAP(float x; float y; if (!ReadFloats(args, &x, &y)) return PyReturnNone();
                const uint32_t id =
                    miniMap->GetGuildAreaID(uint32_t(MiniMapTruncate(x)), uint32_t(MiniMapTruncate(y)));
                return PyLong_FromLong(int32_t(id));),
     METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

#undef QV_MINIMAP

// The size of -1 tells Python that the module keeps its state in globals and has no per-module
// memory. Python keeps a pointer to this definition and its table, so both must have static
// lifetime.
PyModuleDef g_miniMapModule = {
    PyModuleDef_HEAD_INIT, "miniMap", nullptr, -1, g_miniMapMethods, nullptr, nullptr, nullptr, nullptr};

}  // namespace

// The constants can only be added once registration has produced a module, so a null result
// returns first.
PyObject* initminiMap() {
  PyObject* module = PyRegisterEngineModule(&g_miniMapModule);
  if (!module) return nullptr;
  static const struct {
    const char* name;
    int value;
  } kConstants[] = {{"TYPE_OPC", CPythonMiniMap::TYPE_OPC},
                    {"TYPE_OPCPVP", CPythonMiniMap::TYPE_OPCPVP},
                    {"TYPE_OPCPVPSELF", CPythonMiniMap::TYPE_OPCPVPSELF},
                    {"TYPE_NPC", CPythonMiniMap::TYPE_NPC},
                    {"TYPE_MONSTER", CPythonMiniMap::TYPE_MONSTER},
                    {"TYPE_WARP", CPythonMiniMap::TYPE_WARP},
                    {"TYPE_WAYPOINT", CPythonMiniMap::TYPE_WAYPOINT},
                    {"TYPE_PARTY", CPythonMiniMap::TYPE_PARTY},
                    {"TYPE_EMPIRE", CPythonMiniMap::TYPE_EMPIRE}};
  // The values come from the C++ enumerators, so scripts that use these names follow a
  // renumbering. A new marker type stays unknown to scripts until it gets a row above.
  for (const auto& constant : kConstants) PyModule_AddIntConstant(module, constant.name, constant.value);
  return module;
}
