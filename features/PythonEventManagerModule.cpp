/*
 * Exposes the dialogue-box manager and the game-event centre to Python as the modules "event" and
 * "eventMgr". A call arrives as an argument tuple, which is unpacked with the TupleArg helpers,
 * checked and forwarded to the manager singleton; the result goes back as a Python integer or
 * None. Event sets are addressed by an integer index that is passed on unchecked, so range checks
 * are left to the manager. The singleton is looked up again on each call and tested for null, so a
 * call made while no manager exists does nothing. The two tables near the end tie script names to
 * functions, and initevent and initeventMgr register them.
 */
#include "features/PythonEventManagerModule.h"

#include <string>

#include "core/PythonUtils.h"
#include "effect/GameEventManager.h"
#include "features/PythonEventManager.h"

namespace {

// Most functions answer a missing or wrong argument with None and no error; the rest raise the type
// error (PyRaiseBadArgument).
PyObject* Quiet() {
  // A failed argument read may leave a Python exception pending. It has to be cleared here,
  // because the interpreter reports a SystemError when a function returns a value while an
  // exception is set.
  PyErr_Clear();
  return PyReturnNone();
}

// May be null, so callers test the pointer before using it.
CPythonEventManager* Events() { return CPythonEventManager::InstancePtr(); }

// fn(manager, index) for the functions of one index argument; silent on a bad argument.
template <typename Fn>
PyObject* WithIndex(PyObject* args, Fn fn, bool raise = false) {
  // The argument is read before the manager is looked up, so a bad argument is answered the same
  // way whether or not a manager exists.
  int32_t index = 0;
  if (!TupleArgInt(args, 0, &index)) return raise ? PyRaiseBadArgument() : Quiet();
  if (CPythonEventManager* events = Events()) return fn(*events, index);
  // Without a manager the raising functions answer the integer 0 and the silent ones None. Scripts
  // that do arithmetic on a result, such as a line height, therefore still get a number.
  return raise ? PyLong_FromLong(0) : PyReturnNone();
}

// The same for setters that take an index and one integer. Whatever fn returns is dropped, so a
// successful call gives None, and so does a call without a manager; raise changes only the answer
// to a bad argument.
template <typename Fn>
PyObject* WithIndexAndInt(PyObject* args, Fn fn, bool raise = false) {
  int32_t index = 0, value = 0;
  if (!TupleArgInt(args, 0, &index) || !TupleArgInt(args, 1, &value))
    return raise ? PyRaiseBadArgument() : Quiet();
  if (CPythonEventManager* events = Events()) fn(*events, index, value);
  return PyReturnNone();
}

PyObject* IntResult(int32_t value) { return PyLong_FromLong(value); }

// Returns the manager's answer for the named script, or -1 when there is no manager. An unreadable
// name gives None instead, so the script can see None as well as an integer.
PyObject* eventRegisterEventSet(PyObject*, PyObject* args) {
  std::string name;
  if (!TupleArgString(args, 0, &name)) return Quiet();
  CPythonEventManager* events = Events();
  return IntResult(events ? events->RegisterEventSet(name.c_str()) : -1);
}

// Like RegisterEventSet, but the argument is handed over as the script text itself rather than as
// a name.
PyObject* eventRegisterEventSetFromString(PyObject*, PyObject* args) {
  std::string script;
  if (!TupleArgString(args, 0, &script)) return Quiet();
  CPythonEventManager* events = Events();
  return IntResult(events ? events->RegisterEventSetFromString(script) : -1);
}

PyObject* eventClearEventSet(PyObject*, PyObject* args) {
  // WithIndex returns whatever the lambda returns, so a lambda around a void method must supply
  // None itself.
  return WithIndex(args, [](CPythonEventManager& e, int32_t i) {
    e.ClearEventSet(i);
    return PyReturnNone();
  });
}

PyObject* eventSetRestrictedCount(PyObject*, PyObject* args) {
  return WithIndexAndInt(args,
                         [](CPythonEventManager& e, int32_t i, int32_t v) { e.SetRestrictedCount(i, v); });
}

PyObject* eventGetEventSetLocalYPosition(PyObject*, PyObject* args) {
  return WithIndex(
      args, [](CPythonEventManager& e, int32_t i) { return IntResult(e.GetEventSetLocalYPosition(i)); });
}

PyObject* eventAddEventSetLocalYPosition(PyObject*, PyObject* args) {
  return WithIndexAndInt(
      args, [](CPythonEventManager& e, int32_t i, int32_t v) { e.AddEventSetLocalYPosition(i, v); });
}

PyObject* eventInsertText(PyObject*, PyObject* args) {
  int32_t index = 0;
  std::string text;
  if (!TupleArgInt(args, 0, &index) || !TupleArgString(args, 1, &text)) return Quiet();
  // The last argument is the x offset, fixed at 0 here; eventInsertTextInline passes the script's
  // own value.
  if (CPythonEventManager* events = Events()) events->InsertText(index, text, 0);
  return PyReturnNone();
}

PyObject* eventInsertTextInline(PyObject*, PyObject* args) {
  int32_t index = 0, x = 0;
  std::string text;
  // The reads run in argument order and stop at the first failure, so nothing is inserted unless
  // all three arguments are readable.
  if (!TupleArgInt(args, 0, &index) || !TupleArgString(args, 1, &text) || !TupleArgInt(args, 2, &x))
    return Quiet();
  if (CPythonEventManager* events = Events()) events->InsertText(index, text, x);
  return PyReturnNone();
}

PyObject* eventUpdateEventSet(PyObject*, PyObject* args) {
  // y is negated on its way to the manager, so a script's 30 arrives as -30. The negation is done
  // in 64 bits because the lowest 32-bit integer has no positive counterpart and negating it
  // directly would overflow.
  int32_t index = 0, x = 0, y = 0;
  if (!TupleArgInt(args, 0, &index) || !TupleArgInt(args, 1, &x) || !TupleArgInt(args, 2, &y)) return Quiet();
  // The scripts give the box's y upwards.
  if (CPythonEventManager* events = Events()) events->UpdateEventSet(index, x, int32_t(-int64_t(y)));
  return PyReturnNone();
}

PyObject* eventRenderEventSet(PyObject*, PyObject* args) {
  return WithIndex(args, [](CPythonEventManager& e, int32_t i) {
    e.RenderEventSet(i);
    return PyReturnNone();
  });
}

PyObject* eventSetEventSetWidth(PyObject*, PyObject* args) {
  return WithIndexAndInt(args,
                         [](CPythonEventManager& e, int32_t i, int32_t v) { e.SetEventSetWidth(i, v); });
}

PyObject* eventSkip(PyObject*, PyObject* args) {
  return WithIndex(args, [](CPythonEventManager& e, int32_t i) {
    e.Skip(i);
    return PyReturnNone();
  });
}

PyObject* eventIsWait(PyObject*, PyObject* args) {
  // The bool is turned into the integer 1 or 0, so scripts get an int and not a Python bool.
  return WithIndex(args, [](CPythonEventManager& e, int32_t i) { return IntResult(e.IsWait(i) ? 1 : 0); });
}

PyObject* eventEndEventProcess(PyObject*, PyObject* args) {
  return WithIndex(args, [](CPythonEventManager& e, int32_t i) {
    e.EndEventProcess(i);
    return PyReturnNone();
  });
}

PyObject* eventSelectAnswer(PyObject*, PyObject* args) {
  // The second integer is the answer chosen in the box; it is forwarded as read, with no range
  // check here.
  return WithIndexAndInt(args, [](CPythonEventManager& e, int32_t i, int32_t v) { e.SelectAnswer(i, v); });
}

PyObject* eventGetLineCount(PyObject*, PyObject* args) {
  return WithIndex(args, [](CPythonEventManager& e, int32_t i) { return IntResult(e.GetLineCount(i)); });
}

PyObject* eventSetVisibleStartLine(PyObject*, PyObject* args) {
  return WithIndexAndInt(args,
                         [](CPythonEventManager& e, int32_t i, int32_t v) { e.SetVisibleStartLine(i, v); });
}

PyObject* eventGetVisibleStartLine(PyObject*, PyObject* args) {
  return WithIndex(args,
                   [](CPythonEventManager& e, int32_t i) { return IntResult(e.GetVisibleStartLine(i)); });
}

// Wraps the script object in a callback and hands it to the manager for one event set. The
// wrapping happens only when a manager exists, so otherwise the object is left alone.
PyObject* eventSetEventHandler(PyObject*, PyObject* args) {
  int32_t index = 0;
  PyObject* object = nullptr;
  if (!TupleArgInt(args, 0, &index) || !TupleArgObject(args, 1, &object)) return Quiet();
  if (CPythonEventManager* events = Events())
    events->SetEventHandler(index, MakePythonScriptCallback(object));
  return PyReturnNone();
}

PyObject* eventSetInterfaceWindow(PyObject*, PyObject* args) {
  PyObject* object = nullptr;
  // Raises the type error on a missing object, whereas SetEventHandler above answers None.
  if (!TupleArgObject(args, 0, &object)) return PyRaiseBadArgument();
  if (CPythonEventManager* events = Events()) events->SetInterfaceWindow(MakePythonScriptCallback(object));
  return PyReturnNone();
}

// Takes no index: the text is given to the manager as a whole and not to one event set.
PyObject* eventSetLeftTimeString(PyObject*, PyObject* args) {
  std::string text;
  if (!TupleArgString(args, 0, &text)) return Quiet();
  if (CPythonEventManager* events = Events()) events->SetLeftTimeString(text);
  return PyReturnNone();
}

// Sends a script button packet through the manager's packet senders instead of changing a box.
// Nothing is sent, and None is still returned, when the manager or its senders are absent.
PyObject* eventQuestButtonClick(PyObject*, PyObject* args) {
  int32_t index = 0;
  if (!TupleArgInt(args, 0, &index)) return Quiet();
  if (CPythonEventManager* events = Events())
    if (IScriptPacketSenders* senders = events->GetPacketSenders())
      senders->SendScriptButtonPacket(uint32_t(index));
  return PyReturnNone();
}

// Drops all event sets at once. The arguments are ignored, so a call with extra arguments succeeds
// too.
PyObject* eventDestroy(PyObject*, PyObject*) {
  if (CPythonEventManager* events = Events()) events->DestroyAllEventSets();
  return PyReturnNone();
}

// From here on the index functions pass true for raise, so a bad argument gives the script a type
// error instead of None.
PyObject* eventSetVisibleLineCount(PyObject*, PyObject* args) {
  return WithIndexAndInt(
      args, [](CPythonEventManager& e, int32_t i, int32_t v) { e.SetVisibleLineCount(i, v); }, true);
}

PyObject* eventGetLineHeight(PyObject*, PyObject* args) {
  return WithIndex(
      args, [](CPythonEventManager& e, int32_t i) { return IntResult(e.GetLineHeight(i)); }, true);
}

PyObject* eventSetYPosition(PyObject*, PyObject* args) {
  return WithIndexAndInt(
      args, [](CPythonEventManager& e, int32_t i, int32_t v) { e.SetYPosition(i, v); }, true);
}

PyObject* eventGetProcessedLineCount(PyObject*, PyObject* args) {
  return WithIndex(
      args, [](CPythonEventManager& e, int32_t i) { return IntResult(e.GetProcessedLineCount(i)); }, true);
}

// A successful call returns None, but without a manager WithIndex answers the integer 0, because
// raise is set.
PyObject* eventAllProcessEventSet(PyObject*, PyObject* args) {
  return WithIndex(
      args,
      [](CPythonEventManager& e, int32_t i) {
        e.AllProcessEventSet(i);
        return PyReturnNone();
      },
      true);
}

PyObject* eventGetTotalLineCount(PyObject*, PyObject* args) {
  return WithIndex(
      args, [](CPythonEventManager& e, int32_t i) { return IntResult(e.GetTotalLineCount(i)); }, true);
}

// A channel of 0..1 as a byte: nothing above 0 is 0, 1 and more is 255.
uint32_t ChannelByte(float value) {
  // Written as a negated comparison so that NaN also ends up here; converting NaN to an integer
  // would be undefined.
  if (!(value > 0.0f)) return 0;
  if (value >= 1.0f) return 255;
  // Adding 0.5 rounds to the nearest step instead of cutting off: 0.5 gives 127.5 + 0.5 = 128.
  return uint32_t(value * 255.0f + 0.5f);
}

// Accepts two forms, told apart by the number of arguments: (index, colour) with a packed 32-bit
// colour, or (index, r, g, b) with floats of 0..1. The index counts as an argument, hence the 2
// and 4 below; another count raises the type error.
PyObject* eventSetFontColor(PyObject*, PyObject* args) {
  int32_t index = 0;
  if (!TupleArgInt(args, 0, &index)) return PyRaiseBadArgument();
  uint32_t color = 0;
  const Py_ssize_t count = PyTuple_Size(args);
  if (count == 2) {
    // The packed colour is passed on unchanged, its top byte included, whereas the float form sets
    // that byte to 255.
    if (!TupleArgUInt(args, 1, &color)) return PyRaiseBadArgument();
  } else if (count == 4) {
    float r = 0, g = 0, b = 0;
    if (!TupleArgFloat(args, 1, &r) || !TupleArgFloat(args, 2, &g) || !TupleArgFloat(args, 3, &b))
      return PyRaiseBadArgument();
    // Packs the bytes as 0xAARRGGBB with full alpha. Each channel is at most 255, so the sums
    // cannot carry into the next byte: r 1, g 0.5, b 0 gives 0xFFFF8000.
    color = 0xFF000000u + ChannelByte(r) * 65536u + ChannelByte(g) * 256u + ChannelByte(b);
  } else {
    return PyRaiseBadArgument();
  }
  if (CPythonEventManager* events = Events()) events->SetFontColor(index, color);
  return PyReturnNone();
}

// The strings are the names scripts call, so renaming one breaks the scripts that use it. The
// all-null entry must stay last because Python reads the table up to it.
PyMethodDef g_eventMethods[] = {
    {"RegisterEventSet", eventRegisterEventSet, METH_VARARGS, nullptr},
    {"RegisterEventSetFromString", eventRegisterEventSetFromString, METH_VARARGS, nullptr},
    {"ClearEventSet", eventClearEventSet, METH_VARARGS, nullptr},
    {"SetRestrictedCount", eventSetRestrictedCount, METH_VARARGS, nullptr},
    {"GetEventSetLocalYPosition", eventGetEventSetLocalYPosition, METH_VARARGS, nullptr},
    {"AddEventSetLocalYPosition", eventAddEventSetLocalYPosition, METH_VARARGS, nullptr},
    {"InsertText", eventInsertText, METH_VARARGS, nullptr},
    {"InsertTextInline", eventInsertTextInline, METH_VARARGS, nullptr},
    {"UpdateEventSet", eventUpdateEventSet, METH_VARARGS, nullptr},
    {"RenderEventSet", eventRenderEventSet, METH_VARARGS, nullptr},
    {"SetEventSetWidth", eventSetEventSetWidth, METH_VARARGS, nullptr},
    {"Skip", eventSkip, METH_VARARGS, nullptr},
    {"IsWait", eventIsWait, METH_VARARGS, nullptr},
    {"EndEventProcess", eventEndEventProcess, METH_VARARGS, nullptr},
    {"SelectAnswer", eventSelectAnswer, METH_VARARGS, nullptr},
    {"GetLineCount", eventGetLineCount, METH_VARARGS, nullptr},
    {"SetVisibleStartLine", eventSetVisibleStartLine, METH_VARARGS, nullptr},
    {"GetVisibleStartLine", eventGetVisibleStartLine, METH_VARARGS, nullptr},
    {"SetEventHandler", eventSetEventHandler, METH_VARARGS, nullptr},
    {"SetInterfaceWindow", eventSetInterfaceWindow, METH_VARARGS, nullptr},
    {"SetLeftTimeString", eventSetLeftTimeString, METH_VARARGS, nullptr},
    {"QuestButtonClick", eventQuestButtonClick, METH_VARARGS, nullptr},
    {"Destroy", eventDestroy, METH_VARARGS, nullptr},
    {"SetVisibleLineCount", eventSetVisibleLineCount, METH_VARARGS, nullptr},
    {"GetLineHeight", eventGetLineHeight, METH_VARARGS, nullptr},
    {"SetYPosition", eventSetYPosition, METH_VARARGS, nullptr},
    {"GetProcessedLineCount", eventGetProcessedLineCount, METH_VARARGS, nullptr},
    {"AllProcessEventSet", eventAllProcessEventSet, METH_VARARGS, nullptr},
    {"GetTotalLineCount", eventGetTotalLineCount, METH_VARARGS, nullptr},
    {"SetFontColor", eventSetFontColor, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// Python keeps pointers to this definition and its method table, so both must have static
// lifetime. The -1 says that the module keeps its state in globals and does not support
// sub-interpreters.
PyModuleDef g_eventModule = {
    PyModuleDef_HEAD_INIT, "event", nullptr, -1, g_eventMethods, nullptr, nullptr, nullptr, nullptr};

// Moves the centre of the game events to the given position and runs their update. Three readable
// floats are needed; otherwise nothing is changed and None is returned.
PyObject* eventMgrUpdate(PyObject*, PyObject* args) {
  float x = 0, y = 0, z = 0;
  if (!TupleArgFloat(args, 0, &x) || !TupleArgFloat(args, 1, &y) || !TupleArgFloat(args, 2, &z))
    return Quiet();
  if (CGameEventManager* games = CGameEventManager::InstancePtr()) {
    // The position is set first, so that the update that follows already has this call's centre.
    games->SetCenterPosition(x, y, z);
    games->Update();
  }
  return PyReturnNone();
}

PyMethodDef g_eventMgrMethods[] = {
    {"Update", eventMgrUpdate, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef g_eventMgrModule = {
    PyModuleDef_HEAD_INIT, "eventMgr", nullptr, -1, g_eventMgrMethods, nullptr, nullptr, nullptr, nullptr};

}  // namespace

PyObject* initevent() {
  // A null module means that registration failed; the constants below need a module to be added
  // to, so the function stops there.
  PyObject* module = PyRegisterEngineModule(&g_eventModule);
  if (!module) return nullptr;
  // The constants are taken from the manager class, so scripts and C++ share one definition of the
  // line count and the button types.
  PyModule_AddIntConstant(module, "BOX_VISIBLE_LINE_COUNT", CPythonEventManager::kDefaultVisibleLineCount);
  PyModule_AddIntConstant(module, "BUTTON_TYPE_NEXT", CPythonEventManager::BUTTON_TYPE_NEXT);
  PyModule_AddIntConstant(module, "BUTTON_TYPE_DONE", CPythonEventManager::BUTTON_TYPE_DONE);
  PyModule_AddIntConstant(module, "BUTTON_TYPE_CANCEL", CPythonEventManager::BUTTON_TYPE_CANCEL);
  return module;
}

PyObject* initeventMgr() { return PyRegisterEngineModule(&g_eventMgrModule); }
