/*
 * Lets Python scripts read the safebox and the mall; nothing here changes them. Item queries pass
 * through Slot, which picks the storage and checks the range, and then take one field from the
 * record. Functions that exist for both storages are templates on a bool, entered in the method
 * table once for each. Sizes and money come straight from the singleton and read as 0 while it
 * does not exist.
 */
#include "features/PythonSafeBoxModule.h"

#include "core/PythonUtils.h"
#include "features/PythonSafeBox.h"

namespace {

// May be null, so it is tested at each use.
CPythonSafeBox* SafeBox() { return CPythonSafeBox::InstancePtr(); }

// The slot of the safebox or the mall, or null (with the strange-slot line) when it is out of range.
const SInventoryItemRecord* Slot(bool mall, int32_t slot) {
  const SInventoryItemRecord* item = nullptr;
  CPythonSafeBox* box = SafeBox();
  // A missing storage object looks to callers like a slot out of range, but no line is logged for
  // it.
  if (!box) return nullptr;
  // A negative slot becomes a very large unsigned one and fails the range check: -1 turns into
  // 4294967295.
  const bool found = mall ? box->GetMallItemData(static_cast<uint32_t>(slot), &item)
                          : box->GetItemData(static_cast<uint32_t>(slot), &item);
  return found ? item : nullptr;
}

// Answers None only when there is no such slot. An empty slot exists and gives the vnum of its
// default record, so scripts must tell the two apart.
template <bool Mall>
PyObject* GetItemID(PyObject*, PyObject* args) {
  int32_t slot;
  if (!TupleArgInt(args, 0, &slot)) return PyRaiseBadArgument();
  const SInventoryItemRecord* item = Slot(Mall, slot);
  if (!item) return PyReturnNone();
  return PyLong_FromUnsignedLong(item->vnum);
}

template <bool Mall>
PyObject* GetItemCount(PyObject*, PyObject* args) {
  int32_t slot;
  if (!TupleArgInt(args, 0, &slot)) return PyRaiseBadArgument();
  const SInventoryItemRecord* item = Slot(Mall, slot);
  if (!item) return PyReturnNone();
  return PyLong_FromLong(item->count);
}

// Not a template, since the table offers flags for the safebox alone.
PyObject* GetItemFlags(PyObject*, PyObject* args) {
  int32_t slot;
  if (!TupleArgInt(args, 0, &slot)) return PyRaiseBadArgument();
  const SInventoryItemRecord* item = Slot(false, slot);
  if (!item) return PyReturnNone();
  return PyLong_FromUnsignedLong(item->flags);
}

template <bool Mall>
PyObject* GetItemOrlemSocket(PyObject*, PyObject* args) {
  int32_t slot, socket;
  // Both arguments are read before the slot is looked up, so a bad socket argument raises even
  // when the slot is out of range.
  if (!TupleArgInt(args, 0, &slot) || !TupleArgInt(args, 1, &socket)) return PyRaiseBadArgument();
  const SInventoryItemRecord* item = Slot(Mall, slot);
  // A negative socket index is no socket, as one past the last is.
  if (!item || socket < 0 || socket >= static_cast<int32_t>(ITEM_SOCKET_SLOT_MAX_NUM)) return PyReturnNone();
  return PyLong_FromLong(item->alSockets[socket]);
}

// Answers a (type, value) pair, with (0, 0) when the slot or the index does not exist. Unlike its
// neighbours it does not raise on unreadable arguments but answers None.
template <bool Mall>
PyObject* GetItemAttribute(PyObject*, PyObject* args) {
  int32_t slot, index;
  if (!TupleArgInt(args, 0, &slot) || !TupleArgInt(args, 1, &index)) {
    // A pending exception must be cleared before a normal value is returned, or Python reports a
    // SystemError.
    PyErr_Clear();
    return PyReturnNone();
  }
  const SInventoryItemRecord* item = Slot(Mall, slot);
  // The cast lets one comparison reject negative indexes as well as those past the last attribute.
  // The null test stands first because the line below reads through item.
  if (!item || static_cast<uint32_t>(index) >= ITEM_ATTRIBUTE_SLOT_MAX_NUM)
    return Py_BuildValue("(ii)", 0, 0);
  return Py_BuildValue("(ii)", item->aAttr[index].bType, item->aAttr[index].sValue);
}

PyObject* GetCurrentSafeboxSize(PyObject*, PyObject*) {
  return PyLong_FromUnsignedLong(SafeBox() ? SafeBox()->GetCurrentSafeboxSize() : 0);
}

PyObject* GetMallSize(PyObject*, PyObject*) {
  return PyLong_FromUnsignedLong(SafeBox() ? SafeBox()->GetMallSize() : 0);
}

// Money is 64 bits wide, so it needs the long long conversion; unsigned long has 32 bits on
// Windows.
PyObject* GetMoney(PyObject*, PyObject*) {
  return PyLong_FromUnsignedLongLong(SafeBox() ? SafeBox()->GetMoney() : 0);
}

// The bool picks the storage: false entries read the safebox, true ones carry Mall in their script
// name.
PyMethodDef g_safeBoxMethods[] = {
    {"GetCurrentSafeboxSize", GetCurrentSafeboxSize, METH_VARARGS, nullptr},
    {"GetItemID", GetItemID<false>, METH_VARARGS, nullptr},
    {"GetItemCount", GetItemCount<false>, METH_VARARGS, nullptr},
    {"GetItemFlags", GetItemFlags, METH_VARARGS, nullptr},
    {"GetItemOrlemSocket", GetItemOrlemSocket<false>, METH_VARARGS, nullptr},
    {"GetItemAttribute", GetItemAttribute<false>, METH_VARARGS, nullptr},
    {"GetMoney", GetMoney, METH_VARARGS, nullptr},
    {"GetMallItemID", GetItemID<true>, METH_VARARGS, nullptr},
    {"GetMallItemCount", GetItemCount<true>, METH_VARARGS, nullptr},
    {"GetMallItemOrlemSocket", GetItemOrlemSocket<true>, METH_VARARGS, nullptr},
    {"GetMallItemAttribute", GetItemAttribute<true>, METH_VARARGS, nullptr},
    {"GetMallSize", GetMallSize, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// Must outlive the module, as must the table it points to, hence the file-level objects.
PyModuleDef g_safeBoxModule = {
    PyModuleDef_HEAD_INIT, "safebox", nullptr, -1, g_safeBoxMethods, nullptr, nullptr, nullptr, nullptr};

}  // namespace

PyObject* initsafebox() {
  PyObject* module = PyRegisterEngineModule(&g_safeBoxModule);
  if (!module) return nullptr;
  // Gives scripts the page layout, 5 by 9 slots making 45, so windows need not repeat the numbers.
  PyModule_AddIntConstant(module, "SAFEBOX_SLOT_X_COUNT", CPythonSafeBox::SAFEBOX_SLOT_X_COUNT);
  PyModule_AddIntConstant(module, "SAFEBOX_SLOT_Y_COUNT", CPythonSafeBox::SAFEBOX_SLOT_Y_COUNT);
  PyModule_AddIntConstant(module, "SAFEBOX_PAGE_SIZE", CPythonSafeBox::SAFEBOX_PAGE_SIZE);
  return module;
}
