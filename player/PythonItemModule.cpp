// Most prototype functions read the item manager's selected prototype. Those that take a vnum select it
// first, so for a vnum without prototype they answer for whatever was selected before. Icon instances
// are handed out as ids of the image module; an id that names no live instance is ignored on delete.
#include "player/PythonItemModule.h"

#include <string>
#include <vector>

#include "actor/ItemManager.h"
#include "core/ErrorLog.h"
#include "core/PythonUtils.h"
#include "player/GroundItemServices.h"
#include "render/GraphicImage.h"
#include "render/GraphicImageInstance.h"
#include "ui/PythonImageModule.h"

namespace {

// Chosen by itemSelectItem when the requested vnum has no prototype, so that later reads describe
// this item instead of the one selected before.
constexpr uint32_t kFallbackVnum = 60001;
// Subtracted by GetAffect from the attack speed bonus of a two-handed weapon. It stays 0, which
// leaves the bonus as stored, until SetTwoHandedWeaponAttSpeedDecreaseValue is called.
int32_t g_twoHandedDecrease = 0;

// The result is null without an item manager as well as without a selection. Callers turn both
// cases into the same Python exception, so look the pointer up again in each call rather than
// keeping it.
CItemData* Selected() {
  CItemManager* items = CItemManager::InstancePtr();
  return items ? items->GetSelectedItemDataPointer() : nullptr;
}

// Changes the one selection that the functions here share. The result is false when there is no
// manager or the manager refuses the vnum.
bool Select(uint32_t vnum) {
  CItemManager* items = CItemManager::InstancePtr();
  return items && items->SelectItemData(vnum);
}

PyObject* Int(long value) { return PyLong_FromLong(value); }

// ---- selection ----

PyObject* itemSelectItem(PyObject*, PyObject* args) {
  int32_t vnum = 0;
  if (!TupleArgInt(args, 0, &vnum)) return PyRaiseBadArgument();
  if (!Select(uint32_t(vnum))) {
    SysErrFormat("Cannot find item by %d", vnum);
    // The script gets None whether or not the vnum was found, so the log entry and the fallback
    // selection are the only signs of a missing prototype.
    Select(kFallbackVnum);
  }
  return PyReturnNone();
}

// ---- group A: the selected prototype ----

using SelectedFunction = PyObject* (*)(CItemData&, PyObject*);

// Taking the reader as a template argument gives each one its own plain function with the
// signature Python expects. The null check sits here once, so a reader gets a reference and need
// not test it.
template <SelectedFunction function>
PyObject* OnSelected(PyObject*, PyObject* args) {
  CItemData* item = Selected();
  if (!item) return PyRaiseFormatted("no selected item data");
  return function(*item, args);
}

PyObject* GetItemName(CItemData& item, PyObject*) { return PyStringFromCodePage(item.GetDisplayName()); }
PyObject* GetItemDescription(CItemData& item, PyObject*) {
  return PyStringFromCodePage(item.GetDescription());
}
PyObject* GetItemSummary(CItemData& item, PyObject*) { return PyStringFromCodePage(item.GetSummary()); }
// Hands out a handle to the shared image and creates no instance. A script that needs an instance
// of its own calls GetIconInstance.
PyObject* GetIconImage(CItemData& item, PyObject*) {
  return PyMakeUInt64(ImageResourceHandle(item.GetIconImage()));
}

// A prototype without an icon answers "Noname" instead of raising an exception, unlike
// GetIconInstance.
PyObject* GetIconImageFileName(CItemData& item, PyObject*) {
  CGraphicImage* image = item.GetIconImage();
  return PyStringFromCodePage(image ? std::string(image->GetFileName()) : std::string("Noname"));
}

// The pair is width and height in cells. The width is fixed at 1, so a prototype of size 3 gives
// (1, 3).
PyObject* GetItemSize(CItemData& item, PyObject*) { return Py_BuildValue("(ii)", 1, int(item.GetSize())); }
PyObject* GetItemType(CItemData& item, PyObject*) { return Int(item.GetItemType()); }
PyObject* GetItemSubType(CItemData& item, PyObject*) { return Int(item.GetItemSubType()); }
PyObject* GetIBuyItemPrice(CItemData& item, PyObject*) {
  return PyLong_FromUnsignedLong(item.GetIBuyItemPrice());
}
PyObject* GetISellItemPrice(CItemData& item, PyObject*) {
  return PyLong_FromUnsignedLong(item.GetISellItemPrice());
}

// Has the signature of SelectedFunction and therefore runs inside OnSelected, which lets the three
// flag queries share one body. The selection is checked before the mask is read, so a call with no
// selection reports that first, even if its argument is bad too.
template <bool (CItemData::*test)(uint32_t) const>
PyObject* MaskTest(CItemData& item, PyObject* args) {
  int32_t mask = 0;
  if (!TupleArgInt(args, 0, &mask)) return PyRaiseBadArgument();
  return Int((item.*test)(uint32_t(mask)) ? 1 : 0);
}

// Tests one fixed flag, so unlike the MaskTest queries it reads no argument from the script.
PyObject* Is1GoldItem(CItemData& item, PyObject*) {
  return Int(item.IsFlag(ItemDataTypes::ITEM_FLAG_COUNT_PER_1GOLD) ? 1 : 0);
}

// ---- the selected prototype, read by index ----

using IndexedFunction = PyObject* (*)(CItemData&, uint8_t);

// Wraps readers that need an index. The argument is parsed before the selection is looked up, the
// reverse of OnSelected, so a bad argument is the error reported when both are at fault.
template <IndexedFunction function>
PyObject* OnSelectedIndex(PyObject*, PyObject* args) {
  int32_t index = 0;
  if (!TupleArgInt(args, 0, &index)) return PyRaiseBadArgument();
  CItemData* item = Selected();
  if (!item) return PyRaiseFormatted("Not yet select item data");
  return function(*item, uint8_t(index));
}

PyObject* GetLimit(CItemData& item, uint8_t index) {
  TItemLimit limit{};
  // An index the prototype refuses raises an exception. Scripts that loop over limits must stop at
  // the right count rather than wait for an empty pair.
  if (!item.GetLimit(index, &limit)) return PyRaiseFormatted();
  return Py_BuildValue("(ii)", int(limit.bType), int(limit.lValue));
}

PyObject* GetAffect(CItemData& item, uint8_t index) {
  TItemApply apply{};
  if (!item.GetAffect(index, &apply)) return PyRaiseFormatted();
  int32_t value = apply.lValue;
  // All three conditions must hold: an attack speed bonus, on a weapon, of the two-handed subtype.
  // With a stored bonus of 30 and a decrease of 10 the script reads 20. Only the local copy is
  // lowered, so the prototype keeps its 30.
  if (apply.bType == ItemDataTypes::APPLY_ATT_SPEED &&
      item.GetItemType() == ItemDataTypes::ITEM_TYPE_WEAPON &&
      item.GetItemSubType() == ItemDataTypes::WEAPON_TWO_HANDED) {
    value -= g_twoHandedDecrease;
  }
  return Py_BuildValue("(ii)", int(apply.bType), int(value));
}

PyObject* GetValue(CItemData& item, uint8_t index) { return Int(item.GetValue(index)); }
// Reads the prototype's socket value. The sockets of one particular item on the ground come from
// GetGroundItemData.
PyObject* GetSocket(CItemData& item, uint8_t index) { return Int(item.GetSocket(index)); }

PyObject* GetIconInstance(PyObject*, PyObject*) {
  CItemData* item = Selected();
  if (!item) return PyRaiseFormatted("Not yet select item data");
  CGraphicImage* image = item->GetIconImage();
  // Checked before the instance is created, so a prototype without an icon leaves no instance
  // behind that nobody holds an id for.
  if (!image) return PyRaiseFormatted("Cannot get icon image by %u", item->GetIndex());
  CGraphicImageInstance* instance = CGraphicImageInstance::New();
  instance->AttachImage(image);
  // From here the script knows the instance only by this id and gives it back through
  // DeleteIconInstance.
  return PyMakeUInt64(KeepScriptImageInstance(instance));
}

// ---- group B: select the given vnum, then read the selection ----

using VnumFunction = bool (*)(const CItemData&);

// Wraps yes or no questions about a vnum. The predicate sees a const prototype and its answer
// reaches the script as 1 or 0.
template <VnumFunction function>
PyObject* OnVnum(PyObject*, PyObject* args) {
  int32_t vnum = 0;
  if (!TupleArgInt(args, 0, &vnum)) return PyRaiseBadArgument();
  // The selection stays changed after the call. A script that asks IsKey for one vnum and then
  // calls GetItemName reads the name of that vnum, not of the item it had selected earlier.
  Select(uint32_t(vnum));
  CItemData* item = Selected();
  if (!item) return PyRaiseFormatted("Can't find select item data");
  return Int(function(*item) ? 1 : 0);
}

// Both parts must match. The subtype alone would also accept an item of another type whose subtype
// happens to have the same number.
bool IsUseOf(const CItemData& item, uint8_t subType) {
  return item.GetItemType() == ItemDataTypes::ITEM_TYPE_USE && item.GetItemSubType() == subType;
}
bool IsRefineScroll(const CItemData& item) { return IsUseOf(item, ItemDataTypes::USE_TUNING); }
bool IsDetachScroll(const CItemData& item) { return IsUseOf(item, ItemDataTypes::USE_DETACHMENT); }
bool IsKey(const CItemData& item) { return item.GetItemType() == ItemDataTypes::ITEM_TYPE_TREASURE_KEY; }
bool IsOrlem(const CItemData& item) { return item.GetItemType() == ItemDataTypes::ITEM_TYPE_ORLEM; }
// Decided by type alone, so use and quest items of whatever subtype qualify.
bool CanAddToQuickSlot(const CItemData& item) {
  return item.GetItemType() == ItemDataTypes::ITEM_TYPE_USE ||
         item.GetItemType() == ItemDataTypes::ITEM_TYPE_QUEST;
}

// The argument is a prototype vnum, in spite of the VID in the name. As in OnVnum, the vnum stays
// selected afterwards.
PyObject* itemIsEquipmentVID(PyObject*, PyObject* args) {
  int32_t vnum = 0;
  if (!TupleArgInt(args, 0, &vnum)) return PyRaiseBadArgument();
  Select(uint32_t(vnum));
  CItemData* item = Selected();
  if (!item) return PyRaiseFormatted("Not yet select item data");
  return Int(item->IsEquipment() ? 1 : 0);
}

// Follows the steps of OnVnum but answers with a string, which that wrapper cannot return.
PyObject* itemGetUseType(PyObject*, PyObject* args) {
  int32_t vnum = 0;
  if (!TupleArgInt(args, 0, &vnum)) return PyRaiseBadArgument();
  Select(uint32_t(vnum));
  CItemData* item = Selected();
  if (!item) return PyRaiseFormatted("Can't find select item data");
  return PyStringFromCodePage(item->GetUseTypeString());
}

// ---- ground items and sounds ----

PyObject* itemCreateItem(PyObject*, PyObject* args) {
  int32_t vid = 0, vnum = 0;
  float x = 0, y = 0, z = 0;
  bool drop = true;
  if (!TupleArgInt(args, 0, &vid) || !TupleArgInt(args, 1, &vnum) || !TupleArgFloat(args, 2, &x) ||
      !TupleArgFloat(args, 3, &y) || !TupleArgFloat(args, 4, &z)) {
    return PyRaiseBadArgument();
  }
  // The sixth argument is optional and drop stays true without it. The size test has to come
  // first, because reading index 5 of a five-element tuple would turn a valid call into a bad
  // argument error.
  if (PyTuple_Size(args) > 5 && !TupleArgBool(args, 5, &drop)) return PyRaiseBadArgument();
  if (IGroundItemServices* ground = GetGroundItemServices())
    ground->CreateItem(uint32_t(vid), uint32_t(vnum), x, y, z, drop);
  return PyReturnNone();
}

PyObject* itemDeleteItem(PyObject*, PyObject* args) {
  int32_t vid = 0;
  if (!TupleArgInt(args, 0, &vid)) return PyRaiseBadArgument();
  if (IGroundItemServices* ground = GetGroundItemServices()) ground->DeleteItem(uint32_t(vid));
  return PyReturnNone();
}

// Answers None for an unknown item or without ground services. Otherwise the result is (vnum,
// count, (socket, socket, socket), ((type, value), ...)).
PyObject* itemGetGroundItemData(PyObject*, PyObject* args) {
  int32_t vid = 0;
  if (!TupleArgInt(args, 0, &vid)) return PyRaiseBadArgument();
  SGroundItemData data;
  IGroundItemServices* services = GetGroundItemServices();
  if (!services || !services->GetGroundItemData(uint32_t(vid), &data)) return PyReturnNone();
  PyObject* attributes = PyTuple_New(Py_ssize_t(data.attributes.size()));
  for (size_t i = 0; i < data.attributes.size(); ++i) {
    // PyTuple_SET_ITEM takes over the new pair's reference, so the pair must not be released here.
    // It is meant only for filling a tuple that was just created.
    PyTuple_SET_ITEM(attributes, Py_ssize_t(i),
                     Py_BuildValue("(ii)", int(data.attributes[i].first), int(data.attributes[i].second)));
  }
  // The N format hands each new reference over to the result. Using O instead would add a
  // reference and leak the two numbers and the attribute tuple.
  return Py_BuildValue("(NN(iii)N)", PyLong_FromUnsignedLong(data.vnum), PyLong_FromUnsignedLong(data.count),
                       int(data.sockets[0]), int(data.sockets[1]), int(data.sockets[2]), attributes);
}

PyObject* itemPick(PyObject*, PyObject*) {
  uint32_t vid = 0;
  IGroundItemServices* services = GetGroundItemServices();
  // Scripts recognise "nothing under the cursor" by -1, and missing ground services give the same
  // answer.
  if (!services || !services->GetPickedItemID(&vid)) return Int(-1);
  return PyLong_FromUnsignedLong(vid);
}

PyObject* itemUpdate(PyObject*, PyObject*) {
  IGroundItemServices* services = GetGroundItemServices();
  if (!services) return PyReturnNone();
  int32_t x = 0, y = 0;
  // The cursor position has to be fetched first, since Update works from these coordinates.
  services->GetCursorPosition(&x, &y);
  services->Update(x, y);
  return PyReturnNone();
}

PyObject* itemRender(PyObject*, PyObject*) {
  if (IGroundItemServices* ground = GetGroundItemServices()) ground->Render();
  return PyReturnNone();
}

// The setter is fixed at compile time, so use sounds and drop sounds share one argument check and
// differ only in the method called.
template <void (IGroundItemServices::*set)(int32_t, const std::string&)>
PyObject* SetSoundFileName(PyObject*, PyObject* args) {
  int32_t index = 0;
  std::string fileName;
  if (!TupleArgInt(args, 0, &index) || !TupleArgString(args, 1, &fileName)) return PyRaiseBadArgument();
  if (IGroundItemServices* services = GetGroundItemServices()) (services->*set)(index, fileName);
  return PyReturnNone();
}

PyObject* itemDeleteIconInstance(PyObject*, PyObject* args) {
  int64_t handle = 0;
  if (!TupleArgInt64(args, 0, &handle)) return PyRaiseBadArgument();
  // Zero and negative ids are dropped before the cast, which would otherwise turn -1 into a huge
  // unsigned id.
  if (handle > 0) DeleteScriptImageInstance(uint64_t(handle));
  return PyReturnNone();
}

PyObject* itemLoadItemTable(PyObject*, PyObject* args) {
  std::string fileName;
  if (!TupleArgString(args, 0, &fileName)) return PyRaiseBadArgument();
  if (CItemManager* items = CItemManager::InstancePtr()) items->LoadItemTable(fileName.c_str());
  return PyReturnNone();
}

// The Python name is made from the C++ name, so renaming a reader also renames the method that
// scripts call.
#define QV_A(name) \
  { #name, OnSelected < name>, METH_VARARGS, nullptr }
#define QV_AI(name) \
  { #name, OnSelectedIndex < name>, METH_VARARGS, nullptr }

// The closing null entry is how Python finds the end of the table. The table must live as long as
// the module, which refers to it.
PyMethodDef g_methods[] = {
    {"SelectItem", itemSelectItem, METH_VARARGS, nullptr},
    QV_A(GetItemName),
    QV_A(GetItemDescription),
    QV_A(GetItemSummary),
    QV_A(GetIconImage),
    QV_A(GetIconImageFileName),
    {"GetIconInstance", GetIconInstance, METH_VARARGS, nullptr},
    QV_A(GetItemSize),
    QV_A(GetItemType),
    QV_A(GetItemSubType),
    QV_A(GetIBuyItemPrice),
    QV_A(GetISellItemPrice),
    {"IsAntiFlag", OnSelected<MaskTest<&CItemData::IsAntiFlag>>, METH_VARARGS, nullptr},
    {"IsFlag", OnSelected<MaskTest<&CItemData::IsFlag>>, METH_VARARGS, nullptr},
    {"IsWearableFlag", OnSelected<MaskTest<&CItemData::IsWearableFlag>>, METH_VARARGS, nullptr},
    QV_A(Is1GoldItem),
    QV_AI(GetLimit),
    QV_AI(GetAffect),
    QV_AI(GetValue),
    QV_AI(GetSocket),
    {"IsEquipmentVID", itemIsEquipmentVID, METH_VARARGS, nullptr},
    {"IsRefineScroll", OnVnum<IsRefineScroll>, METH_VARARGS, nullptr},
    {"IsDetachScroll", OnVnum<IsDetachScroll>, METH_VARARGS, nullptr},
    {"IsKey", OnVnum<IsKey>, METH_VARARGS, nullptr},
    {"IsOrlem", OnVnum<IsOrlem>, METH_VARARGS, nullptr},
    {"CanAddToQuickSlotItem", OnVnum<CanAddToQuickSlot>, METH_VARARGS, nullptr},
    {"GetUseType", itemGetUseType, METH_VARARGS, nullptr},
    {"CreateItem", itemCreateItem, METH_VARARGS, nullptr},
    {"DeleteItem", itemDeleteItem, METH_VARARGS, nullptr},
    {"GetGroundItemData", itemGetGroundItemData, METH_VARARGS, nullptr},
    {"Pick", itemPick, METH_VARARGS, nullptr},
    {"Update", itemUpdate, METH_VARARGS, nullptr},
    {"Render", itemRender, METH_VARARGS, nullptr},
    {"SetUseSoundFileName", SetSoundFileName<&IGroundItemServices::SetUseSoundFileName>, METH_VARARGS,
     nullptr},
    {"SetDropSoundFileName", SetSoundFileName<&IGroundItemServices::SetDropSoundFileName>, METH_VARARGS,
     nullptr},
    {"DeleteIconInstance", itemDeleteIconInstance, METH_VARARGS, nullptr},
    {"LoadItemTable", itemLoadItemTable, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

#undef QV_A
#undef QV_AI

// The size of -1 tells Python that the module keeps its state in globals, here g_twoHandedDecrease
// and the item manager's selection, and so has no state per interpreter.
PyModuleDef g_module = {
    PyModuleDef_HEAD_INIT, "item", nullptr, -1, g_methods, nullptr, nullptr, nullptr, nullptr};

// The constants the item manager does not publish: sash sockets, sounds and the equipment, costume and
// belt cells.
const std::vector<SItemConstant> kModuleConstants = {
    {"ACCE_ABSORPTION_SOCKET", 0},
    {"ACCE_ABSORBED_SOCKET", 1},
    {"USESOUND_DEFAULT", 1},
    {"USESOUND_ARMOR", 2},
    {"USESOUND_WEAPON", 3},
    {"USESOUND_BOW", 4},
    {"USESOUND_ACCESSORY", 5},
    {"USESOUND_POTION", 6},
    {"USESOUND_PORTAL", 7},
    {"DROPSOUND_DEFAULT", 0},
    {"DROPSOUND_ARMOR", 1},
    {"DROPSOUND_WEAPON", 2},
    {"DROPSOUND_BOW", 3},
    {"DROPSOUND_ACCESSORY", 4},
    {"EQUIPMENT_COUNT", 12},
    {"EQUIPMENT_BODY", 900},
    {"EQUIPMENT_HEAD", 901},
    {"EQUIPMENT_SHOES", 902},
    {"EQUIPMENT_WRIST", 903},
    {"EQUIPMENT_WEAPON", 904},
    {"EQUIPMENT_NECK", 905},
    {"EQUIPMENT_EAR", 906},
    {"EQUIPMENT_UNIQUE1", 907},
    {"EQUIPMENT_UNIQUE2", 908},
    {"EQUIPMENT_ARROW", 909},
    {"EQUIPMENT_SHIELD", 910},
    {"EQUIPMENT_RING1", 921},
    {"EQUIPMENT_RING2", 922},
    {"EQUIPMENT_BELT", 923},
    // The weapon costume cell lies past the end value.
    {"COSTUME_SLOT_START", 919},
    {"COSTUME_SLOT_COUNT", 4},
    {"COSTUME_SLOT_BODY", 919},
    {"COSTUME_SLOT_HAIR", 920},
    {"COSTUME_SLOT_MOUNT", 921},
    {"COSTUME_SLOT_ACCE", 922},
    {"COSTUME_SLOT_WEAPON", 924},
    {"COSTUME_SLOT_END", 923},
    {"BELT_INVENTORY_SLOT_START", 962},
    {"BELT_INVENTORY_SLOT_COUNT", 16},
    {"BELT_INVENTORY_SLOT_END", 978},
    {"APPLY_ACCEDRAIN_RATE", 97},
};

void AddConstants(PyObject* module, const std::vector<SItemConstant>& constants) {
  for (const SItemConstant& c : constants) PyModule_AddIntConstant(module, c.name, long(c.value));
}

}  // namespace

void SetTwoHandedWeaponAttSpeedDecreaseValue(int32_t value) { g_twoHandedDecrease = value; }
int32_t GetTwoHandedWeaponAttSpeedDecreaseValue() { return g_twoHandedDecrease; }

PyObject* initItemModule() {
  PyObject* module = PyRegisterEngineModule(&g_module);
  if (!module) return nullptr;
  // Adding a name that already exists replaces its value. If a list added later repeats a name
  // from kModuleConstants, the later list wins, so the order of these three calls matters.
  AddConstants(module, kModuleConstants);
  AddConstants(module, ItemConstants());
  AddConstants(module, ItemApplyNames());
  return module;
}
