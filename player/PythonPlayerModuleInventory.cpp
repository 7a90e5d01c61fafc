// The inventory readers of module "player" and the automatic-potion settings. The functions reach the
// main character's cells through a callable kept in a named capsule, which is the functions' self
// object: the module's functions keep it alive, and it asks the player afresh on every call, so a
// reader never holds a stale record.
#include <functional>
#include <new>

#include "actor/ItemData.h"
#include "actor/ItemManager.h"
#include "core/PythonUtils.h"
#include "player/PythonPlayerModule.h"

namespace {

using quorvan::player::PlayerInventory;
using InventorySource = std::function<PlayerInventory*()>;

// PyCapsule_IsValid and PyCapsule_GetPointer compare this name, so creation, lookup and
// destruction have to use the same text. The capsule stores the pointer without copying the
// characters, which is why the name has to be a constant that outlives it.
constexpr const char* kCapsuleName = "quorvan.player.inventory";

enum : uint8_t { SLOT_TYPE_INVENTORY = 1, SLOT_TYPE_DRAGON_SOUL_INVENTORY = 11 };
// Both ranges include their last cell. The dragon-soul range lies inside the equipment range, so
// cell 940 passes both checks while cell 910 passes only the equipment one.
enum : uint32_t {
  EQUIPMENT_CELL_FIRST = 900,
  EQUIPMENT_CELL_LAST = 944,
  DS_EQUIPMENT_CELL_FIRST = 932,
  DS_EQUIPMENT_CELL_LAST = 944,
};

// Wraps the callable so that a plain pointer to it can travel inside the capsule.
struct SHolder {
  InventorySource source;
};

// The holder lives in the interpreter's memory, as long as the functions that hold its capsule.
SHolder* NewHolder(InventorySource source) {
  // Raw interpreter memory runs no constructor, so the holder is built in place. On a failed
  // allocation the callable is simply dropped and the caller gets null.
  void* memory = PyMem_Malloc(sizeof(SHolder));
  return memory ? new (memory) SHolder{std::move(source)} : nullptr;
}

// Counterpart of NewHolder: the destructor is called by hand because the memory came from
// PyMem_Malloc, and a plain delete would hand it to the wrong allocator. Null is accepted, which
// DestroyHolder relies on when the capsule gives no pointer.
void DeleteHolder(SHolder* holder) {
  if (!holder) return;
  holder->~SHolder();
  PyMem_Free(holder);
}

// Runs when the last reference to the capsule goes, that is, once the registration and all the
// functions bound to it have let go.
void DestroyHolder(PyObject* capsule) {
  DeleteHolder(static_cast<SHolder*>(PyCapsule_GetPointer(capsule, kCapsuleName)));
}

// The record behind the function's self capsule; null when there is none.
PlayerInventory* Inventory(PyObject* self) {
  // A self object that is no capsule of this name gives null instead of a Python error, and so
  // does an empty callable. The readers therefore treat a missing record as a normal case and
  // answer zeros.
  if (!self || !PyCapsule_IsValid(self, kCapsuleName)) return nullptr;
  auto* holder = static_cast<SHolder*>(PyCapsule_GetPointer(self, kCapsuleName));
  return holder && holder->source ? holder->source() : nullptr;
}

PyObject* Int(long value) { return PyLong_FromLong(value); }

// "[window,] cell" followed by `further` arguments, read by the engine's readers: any other count or a
// value that is not an integer raises the type error.
bool ReadPosition(PyObject* args, int further, SItemSlotPos* position) {
  // With one further argument, a call (cell, index) has size 2 and leaves n = 1, so the window
  // defaults to INVENTORY. A call (window, cell, index) has size 3 and leaves n = 2. Any other n
  // leaves `read` false.
  const Py_ssize_t n = PyTuple_Size(args) - further;
  uint8_t window = INVENTORY;
  uint16_t cell = 0;
  bool read = false;
  if (n == 1)
    read = TupleArgWord(args, 0, &cell);
  else if (n == 2)
    read = TupleArgByte(args, 0, &window) && TupleArgWord(args, 1, &cell);
  // A pending Python exception also counts as a failed read. The caller's position is written only
  // after this check, so a failure leaves it as it was.
  if (!read || PyErr_Occurred()) return false;
  *position = SItemSlotPos(window, cell);
  return true;
}

// Null both when there is no inventory and when the inventory has no record to give for the
// position. Callers need only one test.
const SInventoryItemRecord* Record(PyObject* self, const SItemSlotPos& position) {
  PlayerInventory* inventory = Inventory(self);
  return inventory ? inventory->GetItem(position) : nullptr;
}

// Takes the result of Record directly, null included, so the two calls can be nested. A vnum
// without a prototype and a missing item manager also end in null.
CItemData* Prototype(const SInventoryItemRecord* record) {
  CItemManager* items = CItemManager::InstancePtr();
  CItemData* item = nullptr;
  if (!record || !items || !items->FindItemData(record->vnum, &item)) return nullptr;
  return item;
}

// The field reader is a template argument, so each instance is an ordinary function that fits a
// method table entry. A position without a record answers 0, not an error.
template <long (*read)(const SInventoryItemRecord&)>
PyObject* ReadCell(PyObject* self, PyObject* args) {
  SItemSlotPos position;
  if (!ReadPosition(args, 0, &position)) return PyRaiseBadArgument();
  const SInventoryItemRecord* record = Record(self, position);
  return Int(record ? read(*record) : 0);
}

long Vnum(const SInventoryItemRecord& record) { return long(record.vnum); }
long Flags(const SInventoryItemRecord& record) { return long(record.flags); }
long Count(const SInventoryItemRecord& record) { return long(record.count); }

// Adds up stacks over all of mainCells, so two stacks of 200 and 55 give 255. That array also
// holds the belt cell read by IsEquippingBelt, so a worn belt is counted too, while records kept
// outside the array are not.
PyObject* playerGetItemCountByVnum(PyObject* self, PyObject* args) {
  int32_t vnum = 0;
  if (PyTuple_Size(args) != 1 || !TupleArgInt(args, 0, &vnum)) return PyRaiseBadArgument();
  PlayerInventory* inventory = Inventory(self);
  long total = 0;
  if (inventory)
    for (const SInventoryItemRecord& record : inventory->mainCells)
      if (record.vnum == uint32_t(vnum)) total += record.count;
  return Int(total);
}

// The index is the last argument in both call forms, so it is found from the end of the tuple. The
// unsigned comparison covers both bounds at once: an index of -1 becomes 4294967295 and answers 0
// instead of reading in front of the array.
PyObject* playerGetItemOrlemSocket(PyObject* self, PyObject* args) {
  SItemSlotPos position;
  int32_t index = 0;
  if (!ReadPosition(args, 1, &position) || !TupleArgInt(args, int(PyTuple_Size(args)) - 1, &index))
    return PyRaiseBadArgument();
  const SInventoryItemRecord* record = Record(self, position);
  return Int(record && uint32_t(index) < ITEM_SOCKET_SLOT_MAX_NUM ? record->alSockets[index] : 0);
}

// Answers a (type, value) pair in every case that passes argument reading, with (0, 0) for a
// missing record or an index out of range, so a script can unpack the result without testing it
// first.
PyObject* playerGetItemAttribute(PyObject* self, PyObject* args) {
  SItemSlotPos position;
  int32_t index = 0;
  if (!ReadPosition(args, 1, &position) || !TupleArgInt(args, int(PyTuple_Size(args)) - 1, &index))
    return PyRaiseBadArgument();
  const SInventoryItemRecord* record = Record(self, position);
  if (!record || uint32_t(index) >= ITEM_ATTRIBUTE_SLOT_MAX_NUM) return Py_BuildValue("(ii)", 0, 0);
  const SItemAttribute& attribute = record->aAttr[index];
  return Py_BuildValue("(ii)", int(attribute.bType), int(attribute.sValue));
}

// One body serves both the type and the subtype. The value comes from the item's prototype, not
// from its cell record, and 0 stands for an empty position as well as for a vnum with no
// prototype.
template <bool subType>
PyObject* TypeBySlot(PyObject* self, PyObject* args) {
  SItemSlotPos position;
  if (!ReadPosition(args, 0, &position)) return PyRaiseBadArgument();
  CItemData* item = Prototype(Record(self, position));
  if (!item) return Int(0);
  return Int(subType ? item->GetItemSubType() : item->GetItemType());
}

// Tests the flags stored in the cell's own record, not the prototype's. One shared bit is enough:
// a mask of 6 against flags of 4 gives 4, so the answer is 1.
PyObject* playerIsAntiFlagBySlot(PyObject* self, PyObject* args) {
  SItemSlotPos position;
  int32_t mask = 0;
  if (!ReadPosition(args, 1, &position) || !TupleArgInt(args, int(PyTuple_Size(args)) - 1, &mask))
    return PyRaiseBadArgument();
  const SInventoryItemRecord* record = Record(self, position);
  return Int(record && (record->anti_flags & uint32_t(mask)) != 0);
}

// The functions below read their arguments with the interpreter's own parsing.

PyObject* playerIsSameItemVnum(PyObject* self, PyObject* args) {
  // The vnum comes first, before the optional window, unlike the position-first order of the other
  // readers. A missing record counts as vnum 0, so asking for 0 at such a position answers 1.
  int vnum = 0, window = INVENTORY, cell = 0;
  const bool parsed = PyTuple_Size(args) == 2 ? PyArg_ParseTuple(args, "ii", &vnum, &cell)
                                              : PyArg_ParseTuple(args, "iii", &vnum, &window, &cell);
  // PyArg_ParseTuple has already set the exception, so null only passes it on.
  if (!parsed) return nullptr;
  // The window keeps its low 8 bits and the cell its low 16, so cell 65536 is looked up as cell 0.
  const SInventoryItemRecord* record = Record(self, SItemSlotPos(uint8_t(window), uint16_t(cell)));
  return Int((record ? record->vnum : 0) == uint32_t(vnum));
}

// Translates the slot type used by the windows into the window number that a position carries.
// Only types 1 and 11 are translated; the rest answer 0. The switch sees the low 8 bits, so 267 is
// treated like 11.
PyObject* playerSlotTypeToInvenType(PyObject*, PyObject* args) {
  int slotType = 0;
  if (!PyArg_ParseTuple(args, "i", &slotType)) return nullptr;
  switch (uint8_t(slotType)) {
    case SLOT_TYPE_INVENTORY:
      return Int(INVENTORY);
    case SLOT_TYPE_DRAGON_SOUL_INVENTORY:
      return Int(DRAGON_SOUL_INVENTORY);
    default:
      return Int(0);
  }
}

// Both bounds belong to the range, which is why the belt entry in the table subtracts 1 from start
// plus count. The bounds are compared as signed numbers, so a negative cell falls below the range
// instead of wrapping above it.
template <uint32_t first, uint32_t last>
PyObject* CellRange(PyObject*, PyObject* args) {
  int cell = 0;
  if (!PyArg_ParseTuple(args, "i", &cell)) return nullptr;
  return Int(cell >= int(first) && cell <= int(last));
}

// Takes the window as well, because the same cell number in another window is a different cell.
// Cells 932 to 944 of the main window answer 1.
PyObject* playerIsDSEquipmentSlot(PyObject*, PyObject* args) {
  int window = 0, cell = 0;
  if (!PyArg_ParseTuple(args, "ii", &window, &cell)) return nullptr;
  return Int(window == INVENTORY && cell >= int(DS_EQUIPMENT_CELL_FIRST) &&
             cell <= int(DS_EQUIPMENT_CELL_LAST));
}

// Accepts null, so callers can pass the result of Inventory unchecked. The cell counts as worn
// only when both vnum and count are set.
bool IsEquippingBelt(PlayerInventory* inventory) {
  return inventory && inventory->mainCells[EQUIPMENT_BELT].vnum != 0 &&
         inventory->mainCells[EQUIPMENT_BELT].count != 0;
}

PyObject* playerIsEquippingBelt(PyObject* self, PyObject* args) {
  if (!PyArg_ParseTuple(args, "")) return nullptr;
  return Int(IsEquippingBelt(Inventory(self)));
}

PyObject* playerIsAvailableBeltInventoryCell(PyObject* self, PyObject* args) {
  int cell = 0;
  if (!PyArg_ParseTuple(args, "i", &cell)) return nullptr;
  PlayerInventory* inventory = Inventory(self);
  // The script passes a cell of the main numbering, while IsBeltInventoryCellUsable expects one
  // counted from the start of the belt. The first belt cell becomes 0, and anything outside the
  // belt is refused before the record is asked.
  const long beltCell = long(cell) - BELT_INVENTORY_SLOT_START;
  if (beltCell < 0 || beltCell >= long(BELT_INVENTORY_SLOT_COUNT) || !IsEquippingBelt(inventory))
    return Int(0);
  // The record cannot be null here, since IsEquippingBelt answers false for null and the call has
  // already returned.
  return Int(inventory->IsBeltInventoryCellUsable(uint32_t(beltCell)));
}

PyObject* playerSetAutoPotionInfo(PyObject* self, PyObject* args) {
  int type = 0, activated = 0, current = 0, total = 0, cell = 0;
  if (!PyArg_ParseTuple(args, "iiiii", &type, &activated, &current, &total, &cell)) return nullptr;
  // The type indexes autoPotions, so it is checked first. The unsigned comparison also turns away
  // negative types.
  if (uint32_t(type) >= AUTO_POTION_TYPE_NUM) return PyRaiseBadArgument();
  // Without a record the values are dropped and the call still succeeds.
  if (PlayerInventory* inventory = Inventory(self)) {
    SAutoPotionInfo& info = inventory->autoPotions[size_t(type)];
    info.bActivated = activated != 0;
    info.currentAmount = current;
    info.totalAmount = total;
    info.inventorySlotIndex = cell;
  }
  return PyReturnNone();
}

// Returns the four values in the order SetAutoPotionInfo takes them after the type: activated,
// current, total, cell. The activated value comes back as 1 or 0 whatever nonzero number was set.
PyObject* playerGetAutoPotionInfo(PyObject* self, PyObject* args) {
  int type = 0;
  if (!PyArg_ParseTuple(args, "i", &type)) return nullptr;
  if (uint32_t(type) >= AUTO_POTION_TYPE_NUM) return PyRaiseBadArgument();
  PlayerInventory* inventory = Inventory(self);
  if (!inventory) return Py_BuildValue("(iiii)", 0, 0, 0, 0);
  const SAutoPotionInfo& info = inventory->autoPotions[size_t(type)];
  return Py_BuildValue("(iiii)", info.bActivated ? 1 : 0, int(info.currentAmount), int(info.totalAmount),
                       int(info.inventorySlotIndex));
}

// Every function object made from this table keeps a pointer to its entry, so the table must live
// as long as the module. It has no closing null entry because the registration walks it as an
// array; it cannot be handed to an interface that looks for one.
PyMethodDef g_methods[] = {
    {"GetItemIndex", ReadCell<Vnum>, METH_VARARGS, nullptr},
    {"GetItemFlags", ReadCell<Flags>, METH_VARARGS, nullptr},
    {"GetItemCount", ReadCell<Count>, METH_VARARGS, nullptr},
    {"GetItemCountByVnum", playerGetItemCountByVnum, METH_VARARGS, nullptr},
    {"GetItemOrlemSocket", playerGetItemOrlemSocket, METH_VARARGS, nullptr},
    {"GetItemAttribute", playerGetItemAttribute, METH_VARARGS, nullptr},
    {"GetItemTypeBySlot", TypeBySlot<false>, METH_VARARGS, nullptr},
    {"GetItemSubTypeBySlot", TypeBySlot<true>, METH_VARARGS, nullptr},
    {"IsAntiFlagBySlot", playerIsAntiFlagBySlot, METH_VARARGS, nullptr},
    {"IsSameItemVnum", playerIsSameItemVnum, METH_VARARGS, nullptr},
    {"SlotTypeToInvenType", playerSlotTypeToInvenType, METH_VARARGS, nullptr},
    {"IsEquipmentSlot", CellRange<EQUIPMENT_CELL_FIRST, EQUIPMENT_CELL_LAST>, METH_VARARGS, nullptr},
    {"IsDSEquipmentSlot", playerIsDSEquipmentSlot, METH_VARARGS, nullptr},
    {"IsCostumeSlot", CellRange<COSTUME_SLOT_START, COSTUME_SLOT_END>, METH_VARARGS, nullptr},
    {"IsBeltInventorySlot",
     CellRange<BELT_INVENTORY_SLOT_START, BELT_INVENTORY_SLOT_START + BELT_INVENTORY_SLOT_COUNT - 1>,
     METH_VARARGS, nullptr},
    {"IsEquippingBelt", playerIsEquippingBelt, METH_VARARGS, nullptr},
    {"IsAvailableBeltInventoryCell", playerIsAvailableBeltInventoryCell, METH_VARARGS, nullptr},
    {"SetAutoPotionInfo", playerSetAutoPotionInfo, METH_VARARGS, nullptr},
    {"GetAutoPotionInfo", playerGetAutoPotionInfo, METH_VARARGS, nullptr},
};

struct SConstant {
  const char* name;
  long value;
};

// Scripts see these names and numbers directly. The attribute END values lie one past the last
// slot: normal attributes fill slots 0 to 4 and rare ones 5 and 6, so the rare start equals the
// normal end.
constexpr SConstant kConstants[] = {
    {"INVENTORY_PAGE_COLUMN", INVENTORY_PAGE_COLUMN},
    {"INVENTORY_PAGE_ROW", INVENTORY_PAGE_ROW},
    {"INVENTORY_PAGE_SIZE", INVENTORY_PAGE_SIZE},
    {"INVENTORY_MAX_NUM", INVENTORY_MAX_NUM},
    {"INVENTORY_SLOT_COUNT", MAIN_CELL_COUNT},
    {"ITEM_MONEY", -1},
    {"AUTO_POTION_TYPE_HP", AUTO_POTION_TYPE_HP},
    {"AUTO_POTION_TYPE_SP", AUTO_POTION_TYPE_SP},
    {"EQUIPMENT_SLOT_START", EQUIPMENT_SLOT_START},
    {"EQUIPMENT_PAGE_COUNT", EQUIPMENT_PAGE_COUNT},
    {"NEW_EQUIPMENT_SLOT_START", NEW_EQUIPMENT_SLOT_START},
    {"NEW_EQUIPMENT_SLOT_COUNT", NEW_EQUIPMENT_SLOT_COUNT},
    {"SLOT_TYPE_NONE", 0},
    {"SLOT_TYPE_INVENTORY", SLOT_TYPE_INVENTORY},
    {"SLOT_TYPE_SKILL", 2},
    {"SLOT_TYPE_EMOTION", 3},
    {"SLOT_TYPE_SHOP", 4},
    {"SLOT_TYPE_EXCHANGE_OWNER", 5},
    {"SLOT_TYPE_EXCHANGE_TARGET", 6},
    {"SLOT_TYPE_QUICK_SLOT", 7},
    {"SLOT_TYPE_SAFEBOX", 8},
    {"SLOT_TYPE_PRIVATE_SHOP", 9},
    {"SLOT_TYPE_MALL", 10},
    {"SLOT_TYPE_DRAGON_SOUL_INVENTORY", SLOT_TYPE_DRAGON_SOUL_INVENTORY},
    {"DRAGON_SOUL_PAGE_SIZE", 32},
    {"DRAGON_SOUL_PAGE_COUNT", 5},
    {"DRAGON_SOUL_SLOT_COUNT", DRAGON_SOUL_CELL_COUNT},
    {"DRAGON_SOUL_EQUIPMENT_SLOT_START", DRAGON_SOUL_EQUIPMENT_SLOT_START},
    {"DRAGON_SOUL_EQUIPMENT_PAGE_COUNT", 2},
    {"DRAGON_SOUL_EQUIPMENT_FIRST_SIZE", 6},
    {"RESERVED_WINDOW", RESERVED_WINDOW},
    {"INVENTORY", INVENTORY},
    {"EQUIPMENT", EQUIPMENT},
    {"SAFEBOX", SAFEBOX},
    {"MALL", MALL},
    {"DRAGON_SOUL_INVENTORY", DRAGON_SOUL_INVENTORY},
    {"GROUND", GROUND},
    {"ORLEM_SOCKET_MAX_NUM", ITEM_SOCKET_SLOT_MAX_NUM},
    {"ORLEM_SOCKET_TYPE_NONE", 0},
    {"ORLEM_SOCKET_TYPE_SILVER", 1},
    {"ORLEM_SOCKET_TYPE_GOLD", 2},
    {"SKILL_INDEX_TONGSOL", 121},
    {"SKILL_INDEX_COMBO", 122},
    {"SKILL_INDEX_FISHING", 123},
    {"SKILL_INDEX_MINING", 124},
    {"SKILL_INDEX_MAKING", 125},
    {"SKILL_INDEX_LANGUAGE1", 126},
    {"SKILL_INDEX_LANGUAGE2", 127},
    {"SKILL_INDEX_LANGUAGE3", 128},
    {"SKILL_INDEX_POLYMORPH", 129},
    {"SKILL_INDEX_RIDING", 130},
    {"SKILL_INDEX_SUMMON", 131},
    {"SKILL_GRADE_NORMAL", 0},
    {"SKILL_GRADE_MASTER", 1},
    {"SKILL_GRADE_GRAND_MASTER", 2},
    {"SKILL_GRADE_PERFECT_MASTER", 3},
    {"LEVEL", 1},
    {"ST", 12},
    {"HT", 13},
    {"DX", 14},
    {"IQ", 15},
    {"ATTRIBUTE_SLOT_NORM_NUM", 5},
    {"ATTRIBUTE_SLOT_RARE_NUM", 2},
    {"ATTRIBUTE_SLOT_NORM_START", 0},
    {"ATTRIBUTE_SLOT_NORM_END", 5},
    {"ATTRIBUTE_SLOT_RARE_START", 5},
    {"ATTRIBUTE_SLOT_RARE_END", 7},
    {"ATTRIBUTE_SLOT_MAX_NUM", ITEM_ATTRIBUTE_SLOT_MAX_NUM},
};

}  // namespace

// Ownership passes in steps: the holder is ours until the capsule exists, then the capsule's, and
// the capsule finally belongs to the functions bound to it.
bool RegisterPlayerInventoryFunctions(PyObject* module, InventorySource inventory) {
  if (!module) return false;
  SHolder* holder = NewHolder(std::move(inventory));
  if (!holder) return false;
  PyObject* capsule = PyCapsule_New(holder, kCapsuleName, DestroyHolder);
  if (!capsule) {
    // No capsule took the holder over, so its destructor callback will never run and the holder
    // has to be freed here.
    DeleteHolder(holder);
    return false;
  }
  PyObject* moduleName = PyModule_GetNameObject(module);
  bool ok = moduleName != nullptr;
  for (PyMethodDef& method : g_methods) {
    if (!ok) break;
    PyObject* function = PyCFunction_NewEx(&method, capsule, moduleName);
    // PyModule_AddObject takes over the reference only when it succeeds. On failure the reference
    // is still ours and is released below; releasing it after a success would leave the module
    // with a dead function.
    ok = function && PyModule_AddObject(module, method.ml_name, function) == 0;
    if (!ok) Py_XDECREF(function);
  }
  Py_XDECREF(moduleName);
  // The functions hold the capsule from here on.
  Py_DECREF(capsule);
  if (!ok) return false;
  for (const SConstant& constant : kConstants) PyModule_AddIntConstant(module, constant.name, constant.value);
  // The results of adding constants are not tested one by one; an exception left behind by one of
  // them turns the answer into false here.
  return !PyErr_Occurred();
}
