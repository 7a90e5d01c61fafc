/*
 * Exposes effects and flying objects to Python scripts as two modules, "effect" and "fly". The
 * functions read their arguments from the tuple, look up the manager afresh on each call and pass
 * the work on; without a manager they do nothing, so scripts may call them before it exists or
 * after it is gone. initeffect also publishes the constants that scripts use for fly types.
 */
#include "effect/PythonEffectModule.h"

#include <string>

#include "core/PythonUtils.h"
#include "effect/EffectManager.h"
#include "effect/FlyingManager.h"
#include "effect/SelectedCharacter.h"

namespace {

// A call given a bad argument does nothing and returns None, with no script error left behind.
PyObject* BadArgument() {
  // A pending exception alongside a returned value would be an error to the interpreter, so it is
  // cleared first.
  PyErr_Clear();
  return PyReturnNone();
}

PyObject* effectRegisterEffect(PyObject*, PyObject* args) {
  std::string name;
  if (!TupleArgString(args, 0, &name)) return BadArgument();
  if (CEffectManager* effects = CEffectManager::InstancePtr()) effects->RegisterEffect(name.c_str(), false);
  return PyReturnNone();
}

PyObject* effectRegisterCacheEffect(PyObject*, PyObject* args) {
  std::string name;
  if (!TupleArgString(args, 0, &name)) return BadArgument();
  // Differs from RegisterEffect in this flag alone.
  if (CEffectManager* effects = CEffectManager::InstancePtr()) effects->RegisterEffect(name.c_str(), true);
  return PyReturnNone();
}

// Gives the new effect's index, or 0 when there is no character, no manager or no selected
// position. A bad name gives None instead, so a script can meet either.
PyObject* effectCreateEffect(PyObject*, PyObject* args) {
  std::string name;
  if (!TupleArgString(args, 0, &name)) return BadArgument();
  ISelectedCharacter* character = GetSelectedCharacter();
  CEffectManager* effects = CEffectManager::InstancePtr();
  Vector3 position;
  if (!character || !effects || !character->GetSelectedPixelPosition(&position)) return PyLong_FromLong(0);
  // The selected position has its y axis pointing the other way from the effects' coordinates.
  position.y = -position.y;
  return PyLong_FromUnsignedLong(effects->CreateEffectByName(name.c_str(), position, Vector3{}));
}

PyObject* effectDeleteEffect(PyObject*, PyObject* args) {
  int32_t index = 0;
  if (!TupleArgInt(args, 0, &index)) return BadArgument();
  // The index is read as signed and wraps when cast: -1 asks for 4294967295.
  if (CEffectManager* effects = CEffectManager::InstancePtr()) effects->DestroyEffectInstance(uint32_t(index));
  return PyReturnNone();
}

PyObject* effectSetPosition(PyObject*, PyObject* args) {
  int32_t index = 0;
  float x = 0.0f, y = 0.0f, z = 0.0f;
  if (!TupleArgInt(args, 0, &index) || !TupleArgFloat(args, 1, &x) || !TupleArgFloat(args, 2, &y) ||
      !TupleArgFloat(args, 3, &z)) {
    return BadArgument();
  }
  CEffectManager* effects = CEffectManager::InstancePtr();
  // The position applies to the manager's selected instance, so selecting must succeed first, and
  // the selection stays changed afterwards. Unlike CreateEffect, y is passed on without a sign
  // change.
  if (effects && effects->SelectEffectInstance(uint32_t(index))) effects->SetSelectedInstancePosition(x, y, z);
  return PyReturnNone();
}

PyObject* effectRegisterIndexedFlyData(PyObject*, PyObject* args) {
  int32_t index = 0, type = 0;
  std::string name;
  if (!TupleArgInt(args, 0, &index) || !TupleArgInt(args, 1, &type) || !TupleArgString(args, 2, &name)) {
    return BadArgument();
  }
  if (CFlyingManager* flying = CFlyingManager::InstancePtr()) {
    // The type keeps its low eight bits: 256 would arrive as 0.
    flying->RegisterIndexFlyData(uint32_t(index), uint8_t(type), name.c_str());
  }
  return PyReturnNone();
}

PyObject* effectUpdate(PyObject*, PyObject*) {
  if (CEffectManager* effects = CEffectManager::InstancePtr()) effects->Update();
  return PyReturnNone();
}

PyObject* effectRender(PyObject*, PyObject*) {
  if (CEffectManager* effects = CEffectManager::InstancePtr()) effects->Render();
  return PyReturnNone();
}

// Python keeps pointers into this table, so it must live as long as the module. The null entry
// marks its end.
PyMethodDef g_effectMethods[] = {
    {"RegisterEffect", effectRegisterEffect, METH_VARARGS, nullptr},
    {"RegisterCacheEffect", effectRegisterCacheEffect, METH_VARARGS, nullptr},
    {"CreateEffect", effectCreateEffect, METH_VARARGS, nullptr},
    {"DeleteEffect", effectDeleteEffect, METH_VARARGS, nullptr},
    {"SetPosition", effectSetPosition, METH_VARARGS, nullptr},
    {"RegisterIndexedFlyData", effectRegisterIndexedFlyData, METH_VARARGS, nullptr},
    {"Update", effectUpdate, METH_VARARGS, nullptr},
    {"Render", effectRender, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// The -1 says that the module keeps its state in globals and does not support sub-interpreters.
PyModuleDef g_effectModule = {PyModuleDef_HEAD_INIT, "effect", nullptr, -1, g_effectMethods,
                              nullptr, nullptr, nullptr, nullptr};

PyObject* flyUpdate(PyObject*, PyObject*) {
  if (CFlyingManager* flying = CFlyingManager::InstancePtr()) flying->Update();
  return PyReturnNone();
}

PyObject* flyRender(PyObject*, PyObject*) {
  if (CFlyingManager* flying = CFlyingManager::InstancePtr()) flying->Render();
  return PyReturnNone();
}

PyMethodDef g_flyMethods[] = {
    {"Update", flyUpdate, METH_VARARGS, nullptr},
    {"Render", flyRender, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef g_flyModule = {PyModuleDef_HEAD_INIT, "fly", nullptr, -1, g_flyMethods,
                           nullptr, nullptr, nullptr, nullptr};

// A name's place is its value, from FLY_NONE = 0 to FLY_QUIVER_ATTACK_NORMAL = 17. The order is
// not by kind: FLY_HP_SMALL is 15, far from FLY_HP_MEDIUM at 2. Inserting a name in the middle
// would renumber those after it.
const char* const kFlyNames[] = {
    "FLY_NONE",          "FLY_EXP",           "FLY_HP_MEDIUM",     "FLY_HP_BIG",          "FLY_SP_SMALL",
    "FLY_SP_MEDIUM",     "FLY_SP_BIG",        "FLY_FIREWORK1",     "FLY_FIREWORK2",       "FLY_FIREWORK3",
    "FLY_FIREWORK4",     "FLY_FIREWORK5",     "FLY_FIREWORK6",     "FLY_FIREWORK_XMAS",   "FLY_CHAIN_LIGHTNING",
    "FLY_HP_SMALL",      "FLY_SKILL_MUYEONG", "FLY_QUIVER_ATTACK_NORMAL",
};

}  // namespace

PyObject* initeffect() {
  PyObject* module = PyRegisterEngineModule(&g_effectModule);
  if (!module) return nullptr;
  PyModule_AddIntConstant(module, "INDEX_FLY_TYPE_NORMAL", CFlyingManager::INDEX_FLY_TYPE_NORMAL);
  PyModule_AddIntConstant(module, "INDEX_FLY_TYPE_FIRE_CRACKER", CFlyingManager::INDEX_FLY_TYPE_FIRE_CRACKER);
  PyModule_AddIntConstant(module, "INDEX_FLY_TYPE_AUTO_FIRE", CFlyingManager::INDEX_FLY_TYPE_AUTO_FIRE);
  long value = 0;
  // These names go into "effect", although they describe flying objects; "fly" gets no constants.
  for (const char* name : kFlyNames) PyModule_AddIntConstant(module, name, value++);
  return module;
}

// A failed registration comes back as null, as it does from initeffect.
PyObject* initfly() { return PyRegisterEngineModule(&g_flyModule); }
