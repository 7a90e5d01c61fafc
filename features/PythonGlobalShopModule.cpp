/*
 * Exposes the global shop to the interface scripts as the module "globalshop": its functions
 * unpack the script's arguments, then read CPythonGlobalShop or ask its packet sender to send a
 * request. Getters answer at once from the lists and counters the client already holds, while
 * requests give None whatever the send returned. Wrongly typed arguments end in BadArgument, and a
 * missing shop or sender turns a call into a no-op or a neutral value. Two sets of numbers are in
 * use: the listing getters take script list numbers, while refreshes, totals and pages take server
 * kinds.
 */
#include "features/PythonGlobalShopModule.h"

#include <string>

#include "core/PythonUtils.h"
#include "features/PythonGlobalShop.h"

namespace {

// A bad argument makes a call return None, with no script error left behind.
PyObject* BadArgument() {
  // CPython raises SystemError when a function returns a result while an exception is still set,
  // so an error left by a failed argument read has to go before None is returned.
  PyErr_Clear();
  return PyReturnNone();
}

// The pointer is fetched anew for each use and tested for null, so no function here holds on to a
// shop between calls.
CPythonGlobalShop* Shop() { return CPythonGlobalShop::InstancePtr(); }
// Null both when there is no shop and when the shop has no sender, so one test in the caller
// covers both.
IGlobalShopPacketSender* Sender() { return Shop() ? Shop()->GetPacketSender() : nullptr; }

// An integer argument that may be left out; false only when it is there and not an integer.
bool OptionalInt(PyObject* args, int index, int32_t fallback, int32_t* out) {
  // An index past the end means the argument was left out, which is no error. With two arguments
  // given, index 2 takes the fallback and index 1 is read.
  if (PyTuple_GET_SIZE(args) <= index) {
    *out = fallback;
    return true;
  }
  return TupleArgInt(args, index, out);
}

// The listing a (index, list) pair of arguments names, starting at the given argument; null when the
// index is out of range. False when an argument is bad.
bool ReadListing(PyObject* args, int indexArg, int listArg, const SGlobalShopItem** item) {
  int32_t index, list;
  // The list number may be left out and is then 0, LIST_MARKET, so GetItemVnum(3) reads the fourth
  // market listing.
  if (!TupleArgInt(args, indexArg, &index) || !OptionalInt(args, listArg, 0, &list)) return false;
  *item = nullptr;
  // The arguments were good, so this is still a success; the null item makes the getters give
  // their neutral value.
  if (!Shop()) return true;
  // Bound by reference, so the pointer handed out points into the shop's own vector and must be
  // used before that list is changed.
  const std::vector<SGlobalShopItem>& items = Shop()->GetList(list);
  // The cast folds both range checks into one: index -1 becomes 4294967295 and fails the size test
  // like any index past the end.
  if (static_cast<uint32_t>(index) < items.size()) *item = &items[static_cast<uint32_t>(index)];
  return true;
}

PyObject* gsClear(PyObject*, PyObject*) {
  if (Shop()) Shop()->Clear();
  return PyReturnNone();
}

PyObject* gsResetItens(PyObject*, PyObject*) {
  if (Shop()) Shop()->ResetItems();
  return PyReturnNone();
}

PyObject* gsSetHandler(PyObject*, PyObject* args) {
  PyObject* handler;
  if (!TupleArgObject(args, 0, &handler)) return BadArgument();
  // None is an object like any other to CPython, so it is turned into null by hand;
  // SetHandler(None) then drops the handler instead of storing None as one.
  if (Shop()) Shop()->SetHandler(handler == Py_None ? nullptr : handler);
  return PyReturnNone();
}

PyObject* gsOpen(PyObject*, PyObject*) {
  if (IGlobalShopPacketSender* sender = Sender()) sender->SendGlobalShopOpenPacket();
  return PyReturnNone();
}

PyObject* gsClose(PyObject*, PyObject*) {
  if (IGlobalShopPacketSender* sender = Sender()) sender->SendGlobalShopClosePacket();
  return PyReturnNone();
}

// Gold and cash are 64-bit, so they go through the long long conversion; a C long may hold only 32
// bits, as on Windows, and would cut large sums.
PyObject* gsGetGold(PyObject*, PyObject*) { return PyLong_FromLongLong(Shop() ? Shop()->GetGold() : 0); }
PyObject* gsGetCash(PyObject*, PyObject*) { return PyLong_FromLongLong(Shop() ? Shop()->GetCash() : 0); }

PyObject* gsSellItem(PyObject*, PyObject* args) {
  int32_t window, cell, count;
  uint64_t gold, cash;
  std::string description;
  bool flag;
  // All seven arguments are required. The chain stops at the first bad one, and the variables are
  // used only when every read succeeded.
  if (!TupleArgInt(args, 0, &window) || !TupleArgInt(args, 1, &cell) || !TupleArgInt(args, 2, &count) ||
      !TupleArgUInt64(args, 3, &gold) || !TupleArgUInt64(args, 4, &cash) ||
      !TupleArgString(args, 5, &description) || !TupleArgBool(args, 6, &flag))
    return BadArgument();
  // The ranges are checked before the casts below narrow the values: cell 65536 would otherwise
  // become cell 0 and name a different item. A value out of range sends nothing.
  if (window < 0 || window > 255 || cell < 0 || cell > 65535 || count < 1 || count > 65535)
    return PyReturnNone();
  if (IGlobalShopPacketSender* sender = Sender()) {
    sender->SendGlobalShopSellItemPacket(
        SItemSlotPos(static_cast<uint8_t>(window), static_cast<uint16_t>(cell)), static_cast<uint16_t>(count),
        gold, cash, description, flag);
  }
  return PyReturnNone();
}

PyObject* gsBuyItem(PyObject*, PyObject* args) {
  uint32_t id, kind;
  if (!TupleArgUInt(args, 0, &id) || !TupleArgUInt(args, 1, &kind)) return BadArgument();
  // GetItemIndex gives 0 for an index out of range, so a purchase built on a failed lookup stops
  // here. Limiting the kind to 0 or 1 also keeps the cast to a byte lossless.
  if (id == 0 || kind > 1) return PyReturnNone();
  if (IGlobalShopPacketSender* sender = Sender())
    sender->SendGlobalShopBuyItemPacket(id, static_cast<uint8_t>(kind));
  return PyReturnNone();
}

// One body for the requests that carry just a listing id, RemoveItem and RetireItem. The method is
// a template argument, so each use becomes a plain function whose address fits the method table.
template <bool (IGlobalShopPacketSender::*Send)(uint32_t)>
PyObject* gsSendById(PyObject*, PyObject* args) {
  uint32_t id;
  if (!TupleArgUInt(args, 0, &id)) return BadArgument();
  if (id == 0) return PyReturnNone();
  if (IGlobalShopPacketSender* sender = Sender()) (sender->*Send)(id);
  return PyReturnNone();
}

PyObject* gsRefreshItens(PyObject*, PyObject* args) {
  int32_t page, kind;
  std::string text;
  // All three arguments may be left out: RefreshItens() asks for page 1 of the market with an
  // empty search text.
  if (!OptionalInt(args, 0, 1, &page) || !OptionalInt(args, 1, CPythonGlobalShop::KIND_MARKET, &kind))
    return BadArgument();
  if (PyTuple_GET_SIZE(args) > 2 && !TupleArgString(args, 2, &text)) return BadArgument();
  // Odd numbers are corrected, not refused: page 0 or -4 becomes 1, and a kind other than 1 or 2
  // becomes 1. That keeps both casts in the send below lossless.
  if (page < 1) page = 1;
  if (kind != CPythonGlobalShop::KIND_MARKET && kind != CPythonGlobalShop::KIND_OWN)
    kind = CPythonGlobalShop::KIND_MARKET;
  // BuildSearchFilter is called on the shop itself, so the null test that Sender() makes elsewhere
  // has to be made here first.
  if (!Shop()) return PyReturnNone();
  const std::string filter = Shop()->BuildSearchFilter(text);
  if (IGlobalShopPacketSender* sender = Sender())
    sender->SendGlobalShopRefreshItemsPacket(static_cast<uint32_t>(page), static_cast<uint8_t>(kind), filter);
  return PyReturnNone();
}

PyObject* gsFilterItens(PyObject*, PyObject*) {
  // Replaces the filtered list with a copy of the market list as it stands; the name set through
  // SearchSetName plays no part in this step.
  if (Shop()) Shop()->FilterItems();
  return PyReturnNone();
}

PyObject* gsGetCountItens(PyObject*, PyObject* args) {
  int32_t list;
  // This is a script list number: 0 market, 1 filtered, 2 own. The result counts the listings held
  // here, while GetTotalItens reads the total kept for a server kind.
  if (!OptionalInt(args, 0, 0, &list)) return BadArgument();
  return PyLong_FromSize_t(Shop() ? Shop()->GetListSize(list) : 0);
}

PyObject* gsGetTotalItens(PyObject*, PyObject* args) {
  int32_t kind;
  // This is a server kind, where the market is 1 and the player's own listings are 2, so script
  // list numbers do not fit. The cast below turns -1 into 4294967295 and leaves it to
  // GetTotalItems.
  if (!OptionalInt(args, 0, 0, &kind)) return BadArgument();
  return PyLong_FromUnsignedLong(Shop() ? Shop()->GetTotalItems(static_cast<uint32_t>(kind)) : 0);
}

PyObject* gsGetPage(PyObject*, PyObject* args) {
  int32_t kind;
  if (!OptionalInt(args, 0, 0, &kind)) return BadArgument();
  // Without a shop the page is 1, not 0, the same page RefreshItens asks for by default.
  return PyLong_FromUnsignedLong(Shop() ? Shop()->GetPage(static_cast<uint32_t>(kind)) : 1);
}

// The getters of one listing field: the value, or 0 for an index out of range.
#define QV_LISTING_GETTER(name, expression)                    \
  PyObject* name(PyObject*, PyObject* args) {                  \
    const SGlobalShopItem* item;                               \
    if (!ReadListing(args, 0, 1, &item)) return BadArgument(); \
    return expression;                                         \
  }

// Each getter takes (index, list). Its expression runs only after ReadListing succeeded but must
// still test item, which is null for an index out of range; the description getter then gives an
// empty string instead of 0.
QV_LISTING_GETTER(gsGetItemIndex, PyLong_FromUnsignedLong(item ? item->id : 0))
QV_LISTING_GETTER(gsGetItemVnum, PyLong_FromUnsignedLong(item ? item->vnum : 0))
QV_LISTING_GETTER(gsGetItemCount, PyLong_FromUnsignedLong(item ? item->count : 0))
QV_LISTING_GETTER(gsGetItemDesc,
                  item ? PyStringFromCodePage(GetGlobalShopItemDescription(*item)) : PyUnicode_FromString(""))
QV_LISTING_GETTER(gsGetItemGold, PyLong_FromLongLong(item ? item->goldPrice : 0))
QV_LISTING_GETTER(gsGetItemCash, PyLong_FromLongLong(item ? item->cashPrice : 0))
QV_LISTING_GETTER(gsGetItemDate, PyLong_FromLongLong(item ? item->listingTime : 0))
QV_LISTING_GETTER(gsGetItemDateBuy, PyLong_FromLongLong(item ? item->saleTime : 0))
QV_LISTING_GETTER(gsGetItemStatus, PyLong_FromLong(item ? item->status : 0))
QV_LISTING_GETTER(gsGetItemBuyerType, PyLong_FromLong(item ? item->buyerType : 0))
#undef QV_LISTING_GETTER

PyObject* gsGetItemSocket(PyObject*, PyObject* args) {
  const SGlobalShopItem* item;
  int32_t socket;
  // The socket number comes second, which moves the optional list to the third place: (3, 0, 2) is
  // socket 0 of the player's own listing at index 3.
  if (!TupleArgInt(args, 1, &socket) || !ReadListing(args, 0, 2, &item)) return BadArgument();
  // Must come before the array read below; the unsigned cast turns away negative socket numbers
  // together with those past the end.
  if (!item || static_cast<uint32_t>(socket) >= ITEM_SOCKET_SLOT_MAX_NUM) return PyLong_FromLong(0);
  return PyLong_FromUnsignedLong(item->alSockets[socket]);
}

PyObject* gsGetItemAttribute(PyObject*, PyObject* args) {
  const SGlobalShopItem* item;
  int32_t index;
  if (!TupleArgInt(args, 1, &index) || !ReadListing(args, 0, 2, &item)) return BadArgument();
  // A missing listing or attribute still gives a pair, so a script that unpacks type and value
  // needs no special case for it. The argument order is that of GetItemSocket.
  if (!item || static_cast<uint32_t>(index) >= ITEM_ATTRIBUTE_SLOT_MAX_NUM)
    return Py_BuildValue("(ii)", 0, 0);
  return Py_BuildValue("(ii)", item->aAttr[index].bType, item->aAttr[index].sValue);
}

template <bool (IGlobalShopPacketSender::*Send)(uint64_t)>
PyObject* gsSendAmount(PyObject*, PyObject* args) {
  uint64_t amount;
  if (!TupleArgUInt64(args, 0, &amount)) return BadArgument();
  // Gold is held as int64_t, where an amount with the top bit set would read as negative:
  // 9223372036854775807 is still sent, one more is dropped. Zero is sent too.
  if (static_cast<int64_t>(amount) < 0) return PyReturnNone();
  if (IGlobalShopPacketSender* sender = Sender()) (sender->*Send)(amount);
  return PyReturnNone();
}

PyObject* gsSetTranslateSkillBook(PyObject*, PyObject* args) {
  std::string text;
  if (!TupleArgString(args, 0, &text)) return BadArgument();
  if (Shop()) Shop()->SetTranslateSkillBook(text);
  return PyReturnNone();
}

PyObject* gsSearchSetName(PyObject*, PyObject* args) {
  std::string text;
  if (!TupleArgString(args, 0, &text)) return BadArgument();
  if (Shop()) Shop()->SetSearchName(text);
  return PyReturnNone();
}

// Scripts call these names, so the spelling "Itens" is part of the interface and changing it
// breaks them. With METH_VARARGS even functions without parameters get a tuple, whose contents
// they ignore. The null entry ends the table; CPython would read past the array without it.
PyMethodDef g_globalShopMethods[] = {
    {"Clear", gsClear, METH_VARARGS, nullptr},
    {"ResetItens", gsResetItens, METH_VARARGS, nullptr},
    {"SetHandler", gsSetHandler, METH_VARARGS, nullptr},
    {"Open", gsOpen, METH_VARARGS, nullptr},
    {"Close", gsClose, METH_VARARGS, nullptr},
    {"GetGold", gsGetGold, METH_VARARGS, nullptr},
    {"GetCash", gsGetCash, METH_VARARGS, nullptr},
    {"SellItem", gsSellItem, METH_VARARGS, nullptr},
    {"BuyItem", gsBuyItem, METH_VARARGS, nullptr},
    {"RemoveItem", gsSendById<&IGlobalShopPacketSender::SendGlobalShopRemoveItemPacket>, METH_VARARGS,
     nullptr},
    {"RetireItem", gsSendById<&IGlobalShopPacketSender::SendGlobalShopRetireItemPacket>, METH_VARARGS,
     nullptr},
    {"RefreshItens", gsRefreshItens, METH_VARARGS, nullptr},
    {"FilterItens", gsFilterItens, METH_VARARGS, nullptr},
    {"GetCountItens", gsGetCountItens, METH_VARARGS, nullptr},
    {"GetTotalItens", gsGetTotalItens, METH_VARARGS, nullptr},
    {"GetPage", gsGetPage, METH_VARARGS, nullptr},
    {"GetItemIndex", gsGetItemIndex, METH_VARARGS, nullptr},
    {"GetItemVnum", gsGetItemVnum, METH_VARARGS, nullptr},
    {"GetItemCount", gsGetItemCount, METH_VARARGS, nullptr},
    {"GetItemDesc", gsGetItemDesc, METH_VARARGS, nullptr},
    {"GetItemGold", gsGetItemGold, METH_VARARGS, nullptr},
    {"GetItemCash", gsGetItemCash, METH_VARARGS, nullptr},
    {"GetItemSocket", gsGetItemSocket, METH_VARARGS, nullptr},
    {"GetItemAttribute", gsGetItemAttribute, METH_VARARGS, nullptr},
    {"GetItemDate", gsGetItemDate, METH_VARARGS, nullptr},
    {"GetItemDateBuy", gsGetItemDateBuy, METH_VARARGS, nullptr},
    {"GetItemStatus", gsGetItemStatus, METH_VARARGS, nullptr},
    {"GetItemBuyerType", gsGetItemBuyerType, METH_VARARGS, nullptr},
    {"GoldDeposit", gsSendAmount<&IGlobalShopPacketSender::SendGlobalShopGoldDepositPacket>, METH_VARARGS,
     nullptr},
    {"GoldRetire", gsSendAmount<&IGlobalShopPacketSender::SendGlobalShopGoldRetirePacket>, METH_VARARGS,
     nullptr},
    {"SetTranslateSkillBook", gsSetTranslateSkillBook, METH_VARARGS, nullptr},
    {"SearchSetName", gsSearchSetName, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// CPython keeps using this definition and its method table after registration, so both must have
// static lifetime. The size -1 says the module keeps its state in globals, here the shop
// singleton, not per interpreter.
PyModuleDef g_globalShopModule = {PyModuleDef_HEAD_INIT,
                                  "globalshop",
                                  nullptr,
                                  -1,
                                  g_globalShopMethods,
                                  nullptr,
                                  nullptr,
                                  nullptr,
                                  nullptr};

}  // namespace

PyObject* initglobalshop() { return PyRegisterEngineModule(&g_globalShopModule); }
