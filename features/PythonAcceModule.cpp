// The script module "acce": the sash window reads its state and sends its requests. A call whose
// argument cannot be read returns None and sends nothing.
#include "features/PythonAcceModule.h"

#include "core/PythonUtils.h"
#include "features/AccePacketSender.h"
#include "features/PythonAcce.h"

namespace {

// A function that returns a value while an exception is pending makes Python raise a SystemError,
// so the failed argument read is cleared before None goes back.
PyObject* Unreadable() {
  PyErr_Clear();
  return PyReturnNone();
}

PyObject* acceClear(PyObject*, PyObject*) {
  if (CPythonAcce* acce = CPythonAcce::InstancePtr()) acce->Clear();
  return PyReturnNone();
}

PyObject* acceSendCloseRequest(PyObject*, PyObject*) {
  if (IAccePacketSender* sender = GetAccePacketSender()) sender->SendAcceClosePacket();
  return PyReturnNone();
}

// Only asks the server: the slot is not filled here, so GetAttachedItem does not change through
// this call. The arguments are window type, cell and slot, in that order.
PyObject* acceAdd(PyObject*, PyObject* args) {
  uint8_t windowType = 0, slot = 0;
  uint16_t cell = 0;
  if (!TupleArgByte(args, 0, &windowType) || !TupleArgWord(args, 1, &cell) || !TupleArgByte(args, 2, &slot))
    return Unreadable();
  if (IAccePacketSender* sender = GetAccePacketSender()) sender->SendAcceAddPacket(windowType, cell, slot);
  return PyReturnNone();
}

PyObject* acceRemove(PyObject*, PyObject* args) {
  uint8_t slot = 0;
  if (!TupleArgByte(args, 0, &slot)) return Unreadable();
  if (IAccePacketSender* sender = GetAccePacketSender()) sender->SendAcceRemovePacket(slot);
  return PyReturnNone();
}

PyObject* acceGetPrice(PyObject*, PyObject*) {
  CPythonAcce* acce = CPythonAcce::InstancePtr();
  return PyLong_FromLong(acce ? acce->GetPrice() : 0);
}

PyObject* acceGetAttachedItem(PyObject*, PyObject* args) {
  uint8_t slot = 0;
  if (!TupleArgByte(args, 0, &slot)) return Unreadable();
  CPythonAcce::SItemPosition position;
  CPythonAcce* acce = CPythonAcce::InstancePtr();
  // An empty slot, a slot out of range and a missing window state all give (0, 0). A script must
  // test the first value, since cell 0 can also belong to a slot in use.
  if (!acce || !acce->GetMaterial(slot, &position)) position = CPythonAcce::SItemPosition();
  return Py_BuildValue("(ii)", int(position.windowType), int(position.cell));
}

PyObject* acceGetResultItem(PyObject*, PyObject*) {
  static const uint32_t kNone[3] = {};
  CPythonAcce* acce = CPythonAcce::InstancePtr();
  const uint32_t* values = acce ? acce->GetResultItem() : kNone;
  // The format "k" reads an unsigned long, which is wider than 32 bits on some platforms, so the
  // casts are needed for the variable arguments to match.
  return Py_BuildValue("(kkk)", (unsigned long)values[0], (unsigned long)values[1], (unsigned long)values[2]);
}

// The request goes out only while slot 1 is in use; slot 0 is not looked at. Otherwise the call
// silently does nothing.
PyObject* acceSendRefineRequest(PyObject*, PyObject*) {
  CPythonAcce::SItemPosition second;
  CPythonAcce* acce = CPythonAcce::InstancePtr();
  if (acce && acce->GetMaterial(1, &second) && second.windowType != 0)
    if (IAccePacketSender* sender = GetAccePacketSender()) sender->SendAcceRefinePacket();
  return PyReturnNone();
}

// With METH_VARARGS, functions that ignore their arguments accept any number of them. The row of
// nulls ends the table and must stay last.
PyMethodDef g_methods[] = {
    {"Clear", acceClear, METH_VARARGS, nullptr},
    {"SendCloseRequest", acceSendCloseRequest, METH_VARARGS, nullptr},
    {"Add", acceAdd, METH_VARARGS, nullptr},
    {"Remove", acceRemove, METH_VARARGS, nullptr},
    {"GetPrice", acceGetPrice, METH_VARARGS, nullptr},
    {"GetAttachedItem", acceGetAttachedItem, METH_VARARGS, nullptr},
    {"GetResultItem", acceGetResultItem, METH_VARARGS, nullptr},
    {"SendRefineRequest", acceSendRefineRequest, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// The size -1 tells Python that the module keeps its state in globals and cannot be set up
// separately for sub-interpreters.
PyModuleDef g_module = {
    PyModuleDef_HEAD_INIT, "acce", nullptr, -1, g_methods, nullptr, nullptr, nullptr, nullptr};

}  // namespace

PyObject* initacce() {
  PyObject* module = PyRegisterEngineModule(&g_module);
  if (!module) return nullptr;
  // The slot count comes from the class, so scripts and the range checks there agree on it.
  static const struct {
    const char* name;
    long value;
  } kConstants[] = {
      {"ABSORPTION_SOCKET", 0},        {"ABSORBED_SOCKET", 1},
      {"CLEAN_ATTR_VALUE0", 7},        {"WINDOW_MAX_MATERIALS", CPythonAcce::WINDOW_MAX_MATERIALS},
      {"CLEAN_ATTR_VALUE_FIELD", 0},   {"LIMIT_RANGE", 1000},
      {"ACCE_REVERSAL_VNUM_1", 39046}, {"ACCE_REVERSAL_VNUM_2", 90000}};
  for (const auto& constant : kConstants) PyModule_AddIntConstant(module, constant.name, constant.value);
  return module;
}
