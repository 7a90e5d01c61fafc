// The script module "exchange": the trade window reads both sides of the trade. A call whose argument
// cannot be read returns None. Slots are read as integers of which only the low byte counts, so slot
// 256 reads slot 0; slots, socket and attribute indexes outside the item arrays answer 0.
#include "features/PythonExchangeModule.h"

#include <cstring>

#include "core/PythonUtils.h"
#include "features/PythonExchange.h"

namespace {

using Side = CPythonExchange::SExchangeSide;
using ExchangeFunction = PyObject* (*)(CPythonExchange&, PyObject*);

// Clears the error left by a failed argument read, since returning None with an exception still
// set would make Python report a SystemError.
PyObject* Unreadable() {
  PyErr_Clear();
  return PyReturnNone();
}

// Turns a function that takes the exchange into the plain C function Python expects. The function
// is a template argument, because a method table entry has no room for extra data; each use in the
// table below becomes a function of its own. Without an exchange object the answer is None and the
// arguments are not looked at.
template <ExchangeFunction function>
PyObject* Call(PyObject*, PyObject* args) {
  CPythonExchange* exchange = CPythonExchange::InstancePtr();
  return exchange ? function(*exchange, args) : PyReturnNone();
}

// Self and Target are used as template arguments, so that one getter body serves both sides of the
// trade.
const Side& Self(CPythonExchange& exchange) { return exchange.GetOwnSide(); }
const Side& Target(CPythonExchange& exchange) { return exchange.GetOtherSide(); }
using SideOf = const Side& (*)(CPythonExchange&);

// Keeps the low byte of the integer, so -1 becomes slot 255, which lies outside the twelve slots
// and reads as empty. On failure the slot is left untouched and the caller answers with
// Unreadable.
bool ReadSlot(PyObject* args, int index, uint32_t* slot) {
  int32_t value = 0;
  if (!TupleArgInt(args, index, &value)) return false;
  *slot = uint8_t(value);
  return true;
}

// Only clears the trade-open flag; the names, items and money of both sides stay as they were.
PyObject* exchangeInitTrading(CPythonExchange& exchange, PyObject*) {
  exchange.ResetTrading();
  return PyReturnNone();
}

PyObject* exchangeIsTrading(CPythonExchange& exchange, PyObject*) {
  return PyLong_FromLong(exchange.IsTradeOpen() ? 1 : 0);
}

template <SideOf side>
PyObject* GetElk(CPythonExchange& exchange, PyObject*) {
  // The stored amount is unsigned but is handed over as a signed 64-bit number; amounts up to 2^63
  // - 1 keep their value.
  return PyLong_FromLongLong(int64_t(side(exchange).money));
}

template <SideOf side>
PyObject* GetItemVnum(CPythonExchange& exchange, PyObject* args) {
  uint32_t slot = 0;
  if (!ReadSlot(args, 0, &slot)) return Unreadable();
  // The range check is made inside CPythonExchange::GetItemVnum, so a slot such as 12 gives 0 and
  // not an error.
  return PyLong_FromUnsignedLong(CPythonExchange::GetItemVnum(side(exchange), slot));
}

template <SideOf side>
PyObject* GetItemCount(CPythonExchange& exchange, PyObject* args) {
  uint32_t slot = 0;
  if (!ReadSlot(args, 0, &slot)) return Unreadable();
  return PyLong_FromLong(CPythonExchange::GetItemCount(side(exchange), slot));
}

template <SideOf side>
PyObject* GetAccept(CPythonExchange& exchange, PyObject*) {
  return PyLong_FromLong(side(exchange).accepted ? 1 : 0);
}

template <SideOf side>
PyObject* GetName(CPythonExchange& exchange, PyObject*) {
  const char* name = side(exchange).name;
  // The length is measured within the name's limit and the bytes are then converted to a Python
  // string from the code page.
  return PyStringFromCodePage(name, strnlen(name, CPythonExchange::NAME_MAX_LEN));
}

template <SideOf side>
PyObject* GetLevel(CPythonExchange& exchange, PyObject*) {
  return PyLong_FromUnsignedLong(side(exchange).level);
}

template <SideOf side>
PyObject* GetItemSocket(CPythonExchange& exchange, PyObject* args) {
  uint32_t slot = 0;
  int32_t socket = 0;
  if (!ReadSlot(args, 0, &slot) || !TupleArgInt(args, 1, &socket)) return Unreadable();
  // Unlike the slot, the socket is not cut to a byte. A negative one turns into a huge unsigned
  // number, fails the range check and reads as 0.
  return PyLong_FromUnsignedLong(CPythonExchange::GetItemSocket(side(exchange), slot, uint32_t(socket)));
}

// Returns a (type, value) pair. An index outside the arrays gives (0, 0), so scripts can unpack
// the result whenever both arguments were readable integers.
template <SideOf side>
PyObject* GetItemAttribute(CPythonExchange& exchange, PyObject* args) {
  uint32_t slot = 0;
  int32_t index = 0;
  if (!ReadSlot(args, 0, &slot) || !TupleArgInt(args, 1, &index)) return Unreadable();
  const CPythonExchange::SItemAttribute attribute =
      CPythonExchange::GetItemAttribute(side(exchange), slot, uint32_t(index));
  // Both fields are widened to int to match the "ii" format; the value keeps its sign, so a stored
  // -5 arrives as -5.
  return Py_BuildValue("(ii)", int(attribute.type), int(attribute.value));
}

PyObject* exchangeGetElkMode(CPythonExchange& exchange, PyObject*) {
  // Gives a Python bool, while isTrading gives the integer 1 or 0.
  return PyBool_FromLong(exchange.GetElkMode());
}

PyObject* exchangeSetElkMode(CPythonExchange& exchange, PyObject* args) {
  int32_t flag = 0;
  if (!TupleArgInt(args, 0, &flag)) return Unreadable();
  // Any nonzero number turns the mode on.
  exchange.SetElkMode(flag != 0);
  return PyReturnNone();
}

// Getters come in pairs, one entry per side, differing only in the template argument. Scripts look
// functions up by these strings, and the null entry marks the end of the table.
PyMethodDef g_methods[] = {
    {"InitTrading", Call<exchangeInitTrading>, METH_VARARGS, nullptr},
    {"isTrading", Call<exchangeIsTrading>, METH_VARARGS, nullptr},
    {"GetElkFromSelf", Call<GetElk<Self>>, METH_VARARGS, nullptr},
    {"GetElkFromTarget", Call<GetElk<Target>>, METH_VARARGS, nullptr},
    {"GetItemVnumFromSelf", Call<GetItemVnum<Self>>, METH_VARARGS, nullptr},
    {"GetItemVnumFromTarget", Call<GetItemVnum<Target>>, METH_VARARGS, nullptr},
    {"GetItemCountFromSelf", Call<GetItemCount<Self>>, METH_VARARGS, nullptr},
    {"GetItemCountFromTarget", Call<GetItemCount<Target>>, METH_VARARGS, nullptr},
    {"GetAcceptFromSelf", Call<GetAccept<Self>>, METH_VARARGS, nullptr},
    {"GetAcceptFromTarget", Call<GetAccept<Target>>, METH_VARARGS, nullptr},
    {"GetNameFromSelf", Call<GetName<Self>>, METH_VARARGS, nullptr},
    {"GetNameFromTarget", Call<GetName<Target>>, METH_VARARGS, nullptr},
    {"GetLevelFromSelf", Call<GetLevel<Self>>, METH_VARARGS, nullptr},
    {"GetLevelFromTarget", Call<GetLevel<Target>>, METH_VARARGS, nullptr},
    {"GetItemOrlemSocketFromSelf", Call<GetItemSocket<Self>>, METH_VARARGS, nullptr},
    {"GetItemOrlemSocketFromTarget", Call<GetItemSocket<Target>>, METH_VARARGS, nullptr},
    {"GetItemAttributeFromSelf", Call<GetItemAttribute<Self>>, METH_VARARGS, nullptr},
    {"GetItemAttributeFromTarget", Call<GetItemAttribute<Target>>, METH_VARARGS, nullptr},
    {"GetElkMode", Call<exchangeGetElkMode>, METH_VARARGS, nullptr},
    {"SetElkMode", Call<exchangeSetElkMode>, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef g_module = {
    PyModuleDef_HEAD_INIT, "exchange", nullptr, -1, g_methods, nullptr, nullptr, nullptr, nullptr};

}  // namespace

// Also publishes the number of item slots, so that scripts can loop over the slots without a
// number of their own.
PyObject* initexchange() {
  PyObject* module = PyRegisterEngineModule(&g_module);
  if (!module) return nullptr;
  PyModule_AddIntConstant(module, "EXCHANGE_ITEM_MAX_NUM", CPythonExchange::EXCHANGE_ITEM_MAX_NUM);
  return module;
}
