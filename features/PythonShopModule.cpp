/*
 * Gives scripts access to the shop singleton as the module "shop". A call reads its arguments from
 * the tuple, looks the singleton up through Shop(), and turns the answer into a Python object,
 * with a neutral value such as 0 or None when there is no shop. The item getters share SlotAt, and
 * the calls on the private shop's stock that take a position share ReadPos. initshop ties the
 * method table to the module and adds the constants scripts need.
 */
#include "features/PythonShopModule.h"

#include <string>

#include "core/PythonUtils.h"
#include "features/PythonShop.h"

namespace {

// A bad argument makes a call return None, with no script error left behind.
PyObject* BadArgument() {
  // Returning a value while an error is still set makes the interpreter raise SystemError, so the
  // error has to go first.
  PyErr_Clear();
  return PyReturnNone();
}

// Looked up afresh at each use and tested for null by the callers, so the module can be called
// while no shop exists.
CPythonShop* Shop() { return CPythonShop::InstancePtr(); }

// The slot a flat slot argument names, or null (with the shop's error line) when it is out of range.
const TShopSlotData* SlotAt(int32_t flatSlot) {
  const TShopSlotData* item = nullptr;
  CPythonShop* shop = Shop();
  // A negative slot turns into a huge unsigned one: -1 becomes 4294967295, which lies in tab
  // 107374182 and is refused by the range check.
  if (!shop || !shop->GetSlotItemData(static_cast<uint32_t>(flatSlot), &item)) return nullptr;
  return item;
}

// Takes the window from argument 0 and the cell from argument 1; further arguments of a call
// therefore start at index 2. *pos is written only when both were read.
bool ReadPos(PyObject* args, SItemSlotPos* pos) {
  uint8_t window;
  uint16_t cell;
  if (!TupleArgByte(args, 0, &window) || !TupleArgWord(args, 1, &cell)) return false;
  *pos = SItemSlotPos(window, cell);
  return true;
}

// Unlike the calls that return None on a bad argument, this one takes an unreadable flag as 0 and
// still opens the shop.
PyObject* shopOpen(PyObject*, PyObject* args) {
  int32_t isPrivate = 0, isMainPlayerPrivate = 0;
  if (!TupleArgInt(args, 0, &isPrivate)) isPrivate = 0;
  if (!TupleArgInt(args, 1, &isMainPlayerPrivate)) isMainPlayerPrivate = 0;
  if (CPythonShop* shop = Shop()) shop->Open(isPrivate, isMainPlayerPrivate);
  return PyReturnNone();
}

PyObject* shopClose(PyObject*, PyObject*) {
  if (CPythonShop* shop = Shop()) shop->Close();
  return PyReturnNone();
}

PyObject* shopIsOpen(PyObject*, PyObject*) { return PyLong_FromLong(Shop() ? Shop()->IsShopOpen() : 0); }
PyObject* shopIsPrivateShop(PyObject*, PyObject*) {
  return PyLong_FromLong(Shop() ? Shop()->IsPrivateShop() : 0);
}
PyObject* shopIsMainPlayerPrivateShop(PyObject*, PyObject*) {
  return PyLong_FromLong(Shop() ? Shop()->IsMainPlayerPrivateShop() : 0);
}

// 0 is the answer for an empty slot and for one out of range, so scripts cannot tell the two apart
// by the ID.
PyObject* shopGetItemID(PyObject*, PyObject* args) {
  int32_t slot;
  if (!TupleArgInt(args, 0, &slot)) return BadArgument();
  const TShopSlotData* item = SlotAt(slot);
  return PyLong_FromUnsignedLong(item ? item->vnum : 0);
}

PyObject* shopGetItemCount(PyObject*, PyObject* args) {
  int32_t slot;
  if (!TupleArgInt(args, 0, &slot)) return BadArgument();
  const TShopSlotData* item = SlotAt(slot);
  return PyLong_FromLong(item ? item->count : 0);
}

PyObject* shopGetItemPrice(PyObject*, PyObject* args) {
  int32_t slot;
  if (!TupleArgInt(args, 0, &slot)) return BadArgument();
  const TShopSlotData* item = SlotAt(slot);
  // Prices are 64-bit, and long has just 32 bits on Windows, hence the long long conversion.
  return PyLong_FromLongLong(item ? item->price : 0);
}

PyObject* shopGetItemOrlemSocket(PyObject*, PyObject* args) {
  int32_t slot, socket;
  if (!TupleArgInt(args, 0, &slot) || !TupleArgInt(args, 1, &socket)) return BadArgument();
  const TShopSlotData* item = SlotAt(slot);
  // Sockets past the three a slot has read as 0.
  if (!item || socket < 0 || socket >= static_cast<int32_t>(ITEM_SOCKET_SLOT_MAX_NUM))
    return PyLong_FromLong(0);
  // Read as unsigned, so a socket value with its top bit set does not reach the script as a
  // negative number.
  return PyLong_FromUnsignedLong(item->alSockets[socket]);
}

PyObject* shopGetItemAttribute(PyObject*, PyObject* args) {
  int32_t slot, index;
  if (!TupleArgInt(args, 0, &slot) || !TupleArgInt(args, 1, &index)) return BadArgument();
  // The cast also catches negative indices, since -1 becomes 4294967295. Testing before SlotAt
  // means a bad index returns the pair (0, 0) without touching the shop.
  if (static_cast<uint32_t>(index) >= ITEM_ATTRIBUTE_SLOT_MAX_NUM) return Py_BuildValue("(ii)", 0, 0);
  const TShopSlotData* item = SlotAt(slot);
  if (!item) return Py_BuildValue("(ii)", 0, 0);
  return Py_BuildValue("(ii)", item->aAttr[index].bType, item->aAttr[index].sValue);
}

PyObject* shopGetTabCount(PyObject*, PyObject*) {
  return PyLong_FromLong(Shop() ? Shop()->GetTabCount() : 0);
}

PyObject* shopGetTabName(PyObject*, PyObject* args) {
  int32_t tab;
  if (!TupleArgInt(args, 0, &tab)) return BadArgument();
  // A tab number that does not fit a byte is past every tab.
  const char* name =
      Shop() ? Shop()->GetTabName(tab < 0 || tab > 255 ? 255 : static_cast<uint8_t>(tab)) : nullptr;
  // GetTabName gives null for a tab past the tab count, and that reaches the script as None rather
  // than as an empty string.
  if (!name) return PyReturnNone();
  return PyStringFromCodePage(name);
}

PyObject* shopGetTabCoinType(PyObject*, PyObject* args) {
  int32_t tab;
  if (!TupleArgInt(args, 0, &tab)) return BadArgument();
  // The same value GetTabCoinType gives for a tab past the count, so scripts have one number to
  // test for "no such tab".
  if (!Shop()) return PyLong_FromLong(0xFF);
  return PyLong_FromLong(Shop()->GetTabCoinType(tab < 0 || tab > 255 ? 255 : static_cast<uint8_t>(tab)));
}

PyObject* shopClearPrivateShopStock(PyObject*, PyObject*) {
  if (CPythonShop* shop = Shop()) shop->ClearPrivateShopStock();
  return PyReturnNone();
}

// Arguments are window, cell, display position and price. If one cannot be read, nothing is added
// to the stock.
PyObject* shopAddPrivateShopItemStock(PyObject*, PyObject* args) {
  SItemSlotPos pos;
  int32_t displayPos;
  uint64_t price;
  if (!ReadPos(args, &pos) || !TupleArgInt(args, 2, &displayPos) || !TupleArgUInt64(args, 3, &price))
    return BadArgument();
  if (CPythonShop* shop = Shop()) shop->AddPrivateShopItemStock(pos, static_cast<uint8_t>(displayPos), price);
  return PyReturnNone();
}

// Returns None whether or not the position was in the stock.
PyObject* shopDelPrivateShopItemStock(PyObject*, PyObject* args) {
  SItemSlotPos pos;
  if (!ReadPos(args, &pos)) return BadArgument();
  if (CPythonShop* shop = Shop()) shop->DelPrivateShopItemStock(pos);
  return PyReturnNone();
}

PyObject* shopGetPrivateShopItemPrice(PyObject*, PyObject* args) {
  SItemSlotPos pos;
  if (!ReadPos(args, &pos)) return BadArgument();
  // The stock's prices are unsigned, unlike the signed prices of shop slots, so this uses the
  // unsigned conversion.
  return PyLong_FromUnsignedLongLong(Shop() ? Shop()->GetPrivateShopItemPrice(pos) : 0);
}

// The script gets None in each case, so it cannot learn from the result whether a packet was sent.
PyObject* shopBuildPrivateShop(PyObject*, PyObject* args) {
  std::string name;
  if (!TupleArgString(args, 0, &name)) return BadArgument();
  if (CPythonShop* shop = Shop()) shop->BuildPrivateShop(name);
  return PyReturnNone();
}

// The empty last entry is how Python finds the end of the table. METH_VARARGS hands each function
// a tuple, and those that need no arguments ignore what is in it.
PyMethodDef g_shopMethods[] = {
    {"Open", shopOpen, METH_VARARGS, nullptr},
    {"Close", shopClose, METH_VARARGS, nullptr},
    {"IsOpen", shopIsOpen, METH_VARARGS, nullptr},
    {"IsPrivateShop", shopIsPrivateShop, METH_VARARGS, nullptr},
    {"IsMainPlayerPrivateShop", shopIsMainPlayerPrivateShop, METH_VARARGS, nullptr},
    {"GetItemID", shopGetItemID, METH_VARARGS, nullptr},
    {"GetItemCount", shopGetItemCount, METH_VARARGS, nullptr},
    {"GetItemPrice", shopGetItemPrice, METH_VARARGS, nullptr},
    {"GetItemOrlemSocket", shopGetItemOrlemSocket, METH_VARARGS, nullptr},
    {"GetItemAttribute", shopGetItemAttribute, METH_VARARGS, nullptr},
    {"GetTabCount", shopGetTabCount, METH_VARARGS, nullptr},
    {"GetTabName", shopGetTabName, METH_VARARGS, nullptr},
    {"GetTabCoinType", shopGetTabCoinType, METH_VARARGS, nullptr},
    {"ClearPrivateShopStock", shopClearPrivateShopStock, METH_VARARGS, nullptr},
    {"AddPrivateShopItemStock", shopAddPrivateShopItemStock, METH_VARARGS, nullptr},
    {"DelPrivateShopItemStock", shopDelPrivateShopItemStock, METH_VARARGS, nullptr},
    {"GetPrivateShopItemPrice", shopGetPrivateShopItemPrice, METH_VARARGS, nullptr},
    {"BuildPrivateShop", shopBuildPrivateShop, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// The -1 says the module keeps its state in globals and does not support sub-interpreters. Python
// holds on to this definition and the table, so both must have static lifetime.
PyModuleDef g_shopModule = {
    PyModuleDef_HEAD_INIT, "shop", nullptr, -1, g_shopMethods, nullptr, nullptr, nullptr, nullptr};

}  // namespace

PyObject* initshop() {
  PyObject* module = PyRegisterEngineModule(&g_shopModule);
  if (!module) return nullptr;
  // This is the count for one tab: a script reaches slot 5 of tab 2 as 2 * 40 + 5 = 85.
  PyModule_AddIntConstant(module, "SHOP_SLOT_COUNT", CPythonShop::SHOP_HOST_ITEM_MAX_NUM);
  PyModule_AddIntConstant(module, "SHOP_COIN_TYPE_GOLD", CPythonShop::SHOP_COIN_TYPE_GOLD);
  PyModule_AddIntConstant(module, "SHOP_COIN_TYPE_SECONDARY_COIN",
                          CPythonShop::SHOP_COIN_TYPE_SECONDARY_COIN);
  return module;
}
