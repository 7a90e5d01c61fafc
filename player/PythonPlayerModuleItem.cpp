// The item functions of module "player": writing cells, the sell price, grade and link text of an item,
// whether a refine scroll, stone, detach scroll or key fits it, and the dragon-soul and loot-filter
// requests. The checks that select prototypes leave the last one selected for module "item".
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "actor/ItemData.h"
#include "actor/ItemManager.h"
#include "core/CodePage.h"
#include "core/PythonUtils.h"
#include "player/PlayerServices.h"
#include "player/PythonPlayer.h"
#include "player/PythonPlayerModuleInternal.h"

namespace {

using playermodule::Bool;
using playermodule::Int;
using T = ItemDataTypes;

// Applies only to the two-argument form of SetItemCount.
constexpr uint8_t kEmptyCountIgnored = 0;
// The comparison is strict, so a price of exactly 5000 does not make an item valuable by itself.
constexpr uint32_t kValuableSellPrice = 5000;
constexpr uint32_t kSellPriceDivisor = 5;
constexpr int32_t kAcceDetachValue = 7;
// These vnums count as such scrolls whatever their value 0 holds.
constexpr uint32_t kAcceDetachScrolls[] = {39046, 90000};
// Socket contents share one number range with these markers: 1 and 2 mean an empty socket of the
// given kind, and larger numbers mean an occupied one.
constexpr int32_t kEmptyGoldSocket = 2;
constexpr int32_t kEmptySilverSocket = 1;
constexpr uint32_t kRightToLeftCodePage = 1256;
// Length of the position array in the refine request, so the dictionary keys run from 0 to 14.
constexpr size_t kDragonSoulPositions = 15;

// Raises without passing a message, where PyRaiseBadArgument is the other refusal used here. Which
// of the two a function picks is visible to scripts, so keep them apart when editing.
PyObject* Quiet() { return PyRaiseFormatted(); }

CItemManager* Items() { return CItemManager::InstancePtr(); }

// Looks the prototype up without calling SelectItemData. Use it where a function needs two
// prototypes side by side or has no reason to change what module "item" works on.
CItemData* Find(uint32_t vnum) {
  CItemData* item = nullptr;
  CItemManager* items = Items();
  return items && items->FindItemData(vnum, &item) ? item : nullptr;
}

// Selects the prototype for module "item" as well; null when the vnum has none.
CItemData* Select(uint32_t vnum) {
  CItemManager* items = Items();
  // The selected pointer is read only after the selection succeeded. Otherwise a failed lookup
  // could hand back an item selected earlier.
  if (!items || !items->SelectItemData(vnum)) return nullptr;
  return items->GetSelectedItemDataPointer();
}

// An item position from an int window (low 8 bits) and an int cell (low 16 bits).
bool ReadCell(PyObject* args, int index, uint16_t* cell) { return TupleArgWord(args, index, cell); }
// The position is packed: its cell is read through an aligned value.
bool ReadCell(PyObject* args, int index, SItemSlotPos* position) {
  uint16_t cell = 0;
  if (!TupleArgWord(args, index, &cell)) return false;
  position->cell = cell;
  return true;
}
bool ReadWindow(PyObject* args, int index, uint8_t* window) { return TupleArgByte(args, index, window); }

// "[window,] cell" after `first` leading arguments: the window is there when the call has one more.
bool ReadPosition(PyObject* args, int first, SItemSlotPos* position) {
  // CanRefine and its neighbours pass first = 1 for the leading vnum: (vnum, cell) leaves n = 1
  // and (vnum, window, cell) leaves n = 2. Too few or too many arguments make the read fail.
  const Py_ssize_t n = PyTuple_Size(args) - first;
  if (n == 1) {
    position->window_type = INVENTORY;
    return ReadCell(args, first, position);
  }
  if (n == 2) return ReadWindow(args, first, &position->window_type) && ReadCell(args, first + 1, position);
  return false;
}

// ---- writing cells ----

PyObject* playerSetItemData(PyObject*, PyObject* args) {
  int32_t cell = 0, vnum = 0, count = 0;
  CPythonPlayer* player = playermodule::Player();
  // A missing player is refused like an unreadable argument here, while the setters below accept
  // the call and do nothing.
  if (!TupleArgInt(args, 0, &cell) || !TupleArgInt(args, 1, &vnum) || !TupleArgInt(args, 2, &count) ||
      !player)
    return Quiet();
  // Only vnum and count are filled in, so the cell receives a whole new record whose other fields
  // are those of a freshly constructed one. The count keeps its low 8 bits: 300 arrives as 44.
  SInventoryItemRecord record;
  record.vnum = uint32_t(vnum);
  record.count = uint8_t(count);
  player->SetItemData(SItemSlotPos(INVENTORY, uint16_t(cell)), record);
  return PyReturnNone();
}

// (cell, count) leaves a count of 0 alone; (window, cell, count) writes any count.
PyObject* playerSetItemCount(PyObject*, PyObject* args) {
  CPythonPlayer* player = playermodule::Player();
  SItemSlotPos position;
  uint8_t count = 0;
  const Py_ssize_t n = PyTuple_Size(args);
  // The number of arguments decides which index holds what, so it is settled before anything is
  // read.
  if (n != 2 && n != 3) return Quiet();
  if (n == 3) {
    if (!ReadWindow(args, 0, &position.window_type) || !ReadCell(args, 1, &position) ||
        !TupleArgByte(args, 2, &count))
      return Quiet();
  } else {
    position.window_type = INVENTORY;
    if (!ReadCell(args, 0, &position) || !TupleArgByte(args, 1, &count)) return Quiet();
    // Returns before the player is touched, but as a success, so the script notices no difference.
    if (count == kEmptyCountIgnored) return PyReturnNone();
  }
  if (player) player->SetItemCount(position, count);
  return PyReturnNone();
}

// The position in front of `trailing` further arguments: a cell alone, or a window and a cell.
bool ReadLeadingPosition(PyObject* args, Py_ssize_t trailing, SItemSlotPos* position) {
  // Mirror image of ReadPosition: here the position comes first and the fixed arguments follow.
  // SetItemAttribute passes trailing = 3, so five arguments leave n = 2, a window and a cell.
  const Py_ssize_t n = PyTuple_Size(args) - trailing;
  if (n == 1) {
    position->window_type = INVENTORY;
    return ReadCell(args, 0, position);
  }
  return n == 2 && ReadWindow(args, 0, &position->window_type) && ReadCell(args, 1, position);
}

// Index and value are counted from the end, which serves both forms: with three arguments they sit
// at 1 and 2, with four at 2 and 3. The position is read first because it fails on a wrong count,
// and the short-circuit then keeps n - 2 from being used as a negative index.
PyObject* playerSetItemOrlemSocket(PyObject*, PyObject* args) {
  SItemSlotPos position;
  int32_t index = 0, value = 0;
  const int n = int(PyTuple_Size(args));
  if (!ReadLeadingPosition(args, 2, &position) || !TupleArgInt(args, n - 2, &index) ||
      !TupleArgInt(args, n - 1, &value))
    return Quiet();
  if (CPythonPlayer* player = playermodule::Player())
    player->SetItemOrlemSocket(position, uint32_t(index), value);
  return PyReturnNone();
}

PyObject* playerSetItemAttribute(PyObject*, PyObject* args) {
  const int n = int(PyTuple_Size(args));
  // A wrong number of arguments raises the bad-argument error, while a value that cannot be read
  // takes the refusal without a message.
  if (n != 4 && n != 5) return PyRaiseBadArgument();
  SItemSlotPos position;
  int32_t index = 0, value = 0;
  uint8_t type = 0;
  if (!ReadLeadingPosition(args, 3, &position) || !TupleArgInt(args, n - 3, &index) ||
      !TupleArgByte(args, n - 2, &type) || !TupleArgInt(args, n - 1, &value))
    return Quiet();
  if (CPythonPlayer* player = playermodule::Player())
    player->SetItemAttribute(position, uint32_t(index), type, int16_t(value));
  return PyReturnNone();
}

// Two cells of the carried inventory. The form with two windows is read and checked but moves nothing:
// moving between windows is the server's business.
PyObject* playerMoveItem(PyObject*, PyObject* args) {
  const Py_ssize_t n = PyTuple_Size(args);
  if (n == 2) {
    uint16_t from = 0, to = 0;
    if (!ReadCell(args, 0, &from) || !ReadCell(args, 1, &to)) return Quiet();
    if (CPythonPlayer* player = playermodule::Player())
      player->MoveItem(SItemSlotPos(INVENTORY, from), SItemSlotPos(INVENTORY, to));
    return PyReturnNone();
  }
  if (n == 4) {
    uint8_t fromWindow = 0, toWindow = 0;
    uint16_t from = 0, to = 0;
    if (!ReadWindow(args, 0, &fromWindow) || !ReadCell(args, 1, &from) || !ReadWindow(args, 2, &toWindow) ||
        !ReadCell(args, 3, &to))
      return Quiet();
    return PyReturnNone();
  }
  return Quiet();
}

// Looks at the main window only, since the call has no window argument. Without a player the
// answer is 0.
PyObject* playerisItem(PyObject*, PyObject* args) {
  uint16_t cell = 0;
  CPythonPlayer* player = playermodule::Player();
  if (!ReadCell(args, 0, &cell)) return Quiet();
  return Bool(player && player->IsItem(SItemSlotPos(INVENTORY, cell)));
}

// ---- reading items ----

const SInventoryItemRecord* Record(const SItemSlotPos& position) {
  // Asks for the player on every call, so nothing is kept between calls. Null means no player or
  // no record at the position.
  CPythonPlayer* player = playermodule::Player();
  return player ? player->GetItemData(position) : nullptr;
}

// The price the shop pays: the prototype's price per item, or for goods sold by the gold piece the
// count per gold piece, and a fifth of that. A per-gold-piece price of 0 would divide by zero: such an
// item sells for nothing.
PyObject* playerGetISellItemPrice(PyObject*, PyObject* args) {
  SItemSlotPos position;
  if (!ReadPosition(args, 0, &position)) return Quiet();
  const SInventoryItemRecord* record = Record(position);
  CItemData* item = record ? Find(record->vnum) : nullptr;
  if (!item) return Int(0);
  // Widened to 64 bits so that price times count cannot overflow.
  const uint64_t price = item->GetISellItemPrice();
  uint64_t total = 0;
  // With a price of 10 and a count of 200, a flagged item gives 200 / 10 = 20 and sells for 4; an
  // unflagged one gives 2000 and sells for 400.
  if (item->IsFlag(T::ITEM_FLAG_COUNT_PER_1GOLD))
    total = price == 0 ? 0 : record->count / price;
  else
    total = price * record->count;
  // The division comes last, on the whole stack, so rounding happens once. Four items at 3 give 12
  // / 5 = 2, while dividing each price first would give 0. A single item at 3 sells for 0.
  return PyLong_FromUnsignedLongLong(total / kSellPriceDivisor);
}

// The grade is the last character of the display name when that is a digit: a name ending in "+9"
// gives 9, and a name with no digit at the end gives 0. Only one character is read, so an ending
// of "+10" also gives 0.
PyObject* playerGetItemGrade(PyObject*, PyObject* args) {
  SItemSlotPos position;
  if (!ReadPosition(args, 0, &position)) return Quiet();
  const SInventoryItemRecord* record = Record(position);
  // A missing record selects vnum 0, and the call raises when that has no prototype. The selection
  // remains after the call.
  CItemData* item = Select(record ? record->vnum : 0);
  if (!item) return PyRaiseFormatted("Can't find item data");
  const char* name = item->GetDisplayName();
  const size_t length = std::strlen(name);
  // An empty name has no last character; the length test avoids reading in front of the string.
  const char last = length ? name[length - 1] : '\0';
  return Int(last >= '0' && last <= '9' ? last - '0' : 0);
}

PyObject* playerIsValuableItem(PyObject*, PyObject* args) {
  SItemSlotPos position;
  if (!ReadPosition(args, 0, &position)) return Quiet();
  const SInventoryItemRecord* record = Record(position);
  CItemData* item = Select(record ? record->vnum : 0);
  if (!item) return PyRaiseFormatted("Can't find item data");
  // Price and sockets both come from the prototype, so stones placed in this particular item play
  // no part. One nonzero socket is enough, however low the price.
  bool valuable = item->GetISellItemPrice() > kValuableSellPrice;
  for (uint8_t i = 0; i < T::ITEM_SOCKET_MAX_NUM; ++i) valuable = valuable || item->GetSocket(i) != 0;
  return Bool(valuable);
}

PyObject* playerIsRefineGradeScroll(PyObject*, PyObject*) { return Quiet(); }

// The link the chat shows as the item's name in brackets; clicking it shows the item with its sockets
// and attributes.
std::string ItemLink(const SInventoryItemRecord& record, const CItemData& item) {
  char link[256];
  // The numbers are hexadecimal: vnum 300 with flags 0 and sockets 1, 2, 0 gives
  // "item:12c:0:1:2:0". The sockets are cast because %x expects an unsigned value.
  int length = std::snprintf(link, sizeof link, "item:%x:%x:%x:%x:%x", record.vnum, record.flags,
                             uint32_t(record.alSockets[0]), uint32_t(record.alSockets[1]),
                             uint32_t(record.alSockets[2]));
  // Every attribute is written, empty ones included, so a reader can tell them apart by position.
  // The type is hexadecimal but the value is signed decimal: type 1 with value -5 adds ":1:-5".
  for (const SItemAttribute& attribute : record.aAttr) {
    // snprintf returns the length the full text would have had, which can exceed the buffer.
    // Stopping here keeps link + length inside the array and the remaining size from wrapping
    // around to a huge number.
    if (length < 0 || size_t(length) >= sizeof link) break;
    length += std::snprintf(link + length, sizeof link - size_t(length), ":%x:%d", unsigned{attribute.bType},
                            int{attribute.sValue});
  }
  char text[1024];
  // The pieces are the same in both layouts, but for the right-to-left code page the bracketed
  // name is placed in front of the link data instead of behind it.
  if (GetActiveCodePage() == kRightToLeftCodePage)
    std::snprintf(text, sizeof text, " |h|r[%s]|cffffc700|H%s|h", item.GetDisplayName(), link);
  else
    std::snprintf(text, sizeof text, "|cffffc700|H%s|h[%s]|h|r", link, item.GetDisplayName());
  return text;
}

// A position without a record, or a vnum without a prototype, gives an empty string, not an error.
PyObject* playerGetItemLink(PyObject*, PyObject* args) {
  SItemSlotPos position;
  if (!ReadPosition(args, 0, &position)) return Quiet();
  const SInventoryItemRecord* record = Record(position);
  CItemData* item = record ? Find(record->vnum) : nullptr;
  return PyStringFromCodePage(item ? ItemLink(*record, *item) : std::string());
}

// ---- whether a scroll, stone or key fits ----

enum ERefine : long {
  REFINE_CANT = 0,
  REFINE_OK = 1,
  REFINE_NOT_NEXT_GRADE_ITEM = 5,
  REFINE_CANT_REFINE_ORLEM_TO_EQUIPMENT = 6,
  REFINE_CANT_REFINE_ROD = 7,
};

// Answers of CanAttachOrlem. The numbering is separate from ERefine: 5 means something else there.
enum EAttachOrlem : long {
  ATTACH_ORLEM_CANT = 0,
  ATTACH_ORLEM_OK = 1,
  ATTACH_ORLEM_NOT_MATCHABLE_ITEM = 2,
  ATTACH_ORLEM_NO_MATCHABLE_SOCKET = 3,
  ATTACH_ORLEM_NOT_EXIST_GOLD_SOCKET = 4,
  ATTACH_ORLEM_CANT_ATTACH_TO_EQUIPMENT = 5,
};

// (vnum, [window,] cell): the vnum of the scroll, stone or key, then the item's position.
bool ReadVnumAndPosition(PyObject* args, uint32_t* vnum, SItemSlotPos* position) {
  int32_t value = 0;
  if (!TupleArgInt(args, 0, &value) || !ReadPosition(args, 1, position)) return false;
  *vnum = uint32_t(value);
  return true;
}

// Turns a missing record into vnum 0, leaving it to the prototype lookup to decide whether that is
// an item.
uint32_t VnumAt(const SItemSlotPos& position) {
  const SInventoryItemRecord* record = Record(position);
  return record ? record->vnum : 0;
}

// The type is compared along with the subtype, so an item of another type whose subtype has the
// same number does not pass.
bool IsUseOf(const CItemData& item, uint8_t subType) {
  return item.GetItemType() == T::ITEM_TYPE_USE && item.GetItemSubType() == subType;
}

PyObject* playerCanRefine(PyObject*, PyObject* args) {
  uint32_t scrollVnum = 0;
  SItemSlotPos position;
  if (!ReadVnumAndPosition(args, &scrollVnum, &position)) return PyRaiseBadArgument();
  // Checked before either selection, so a worn item gets this answer whatever the scroll is, and
  // the item selected for module "item" stays as it was.
  if (CPythonPlayer::IsEquipmentSlot(position)) return Int(REFINE_CANT_REFINE_ORLEM_TO_EQUIPMENT);
  CItemData* scroll = Select(scrollVnum);
  if (!scroll || !IsUseOf(*scroll, T::USE_TUNING)) return Int(REFINE_CANT);
  // Selected after the scroll, so on this path the target item is the one left for module "item".
  CItemData* item = Select(VnumAt(position));
  if (!item) return Int(REFINE_CANT);
  if (item->GetItemType() == T::ITEM_TYPE_ROD) return Int(REFINE_CANT_REFINE_ROD);
  // Fitting means that the prototype names an item to refine into. A refined vnum of 0 marks the
  // end of the line.
  return Int(item->GetTableRecord()->dwRefinedVnum != 0 ? REFINE_OK : REFINE_NOT_NEXT_GRADE_ITEM);
}

PyObject* playerCanAttachOrlem(PyObject*, PyObject* args) {
  uint32_t stoneVnum = 0;
  SItemSlotPos position;
  if (!ReadVnumAndPosition(args, &stoneVnum, &position)) return Quiet();
  if (CPythonPlayer::IsEquipmentSlot(position)) return Int(ATTACH_ORLEM_CANT_ATTACH_TO_EQUIPMENT);
  // Both prototypes are needed together for the comparisons below, so they are looked up with Find
  // and the selection is not used.
  CItemData* stone = Find(stoneVnum);
  CItemData* item = Find(VnumAt(position));
  if (!stone || !item) return PyRaiseFormatted("can't find item data");
  // One common wear flag is enough: a stone with flags 6 fits an item with flags 4, while a stone
  // with flags 2 does not.
  if ((stone->GetWearFlags() & item->GetWearFlags()) == 0) return Int(ATTACH_ORLEM_NOT_MATCHABLE_ITEM);
  if (item->GetItemType() == T::ITEM_TYPE_ROD) return Int(ATTACH_ORLEM_CANT);
  CPythonPlayer* player = playermodule::Player();
  bool sawSilver = false;
  // A normal stone takes the first empty socket of either kind, a gold one only an empty gold
  // socket. For a gold stone, sockets 1, 0, 1 end with the answer 4, since only silver was free,
  // and 0, 0, 0 end with 3. Other subtypes match nothing and get 3, as does a call without a
  // player.
  for (uint32_t i = 0; i < ITEM_SOCKET_SLOT_MAX_NUM && player; ++i) {
    const int32_t socket = player->GetItemOrlemSocket(position, i);
    if (stone->GetItemSubType() == T::ORLEM_NORMAL) {
      if (socket == kEmptySilverSocket || socket == kEmptyGoldSocket) return Int(ATTACH_ORLEM_OK);
    } else if (stone->GetItemSubType() == T::ORLEM_GOLD) {
      if (socket == kEmptyGoldSocket) return Int(ATTACH_ORLEM_OK);
      if (socket == kEmptySilverSocket) sawSilver = true;
    }
  }
  return Int(sawSilver ? ATTACH_ORLEM_NOT_EXIST_GOLD_SOCKET : ATTACH_ORLEM_NO_MATCHABLE_SOCKET);
}

// Recognised either by value 0 of the prototype or by vnum; one of the two is enough. CanDetach
// uses the result to choose which rule the target item has to meet.
bool IsAcceDetachScroll(const CItemData& scroll) {
  if (scroll.GetValue(0) == kAcceDetachValue) return true;
  for (uint32_t vnum : kAcceDetachScrolls)
    if (scroll.GetIndex() == vnum) return true;
  return false;
}

PyObject* playerCanDetach(PyObject*, PyObject* args) {
  uint32_t scrollVnum = 0;
  SItemSlotPos position;
  if (!ReadVnumAndPosition(args, &scrollVnum, &position)) return PyRaiseBadArgument();
  CItemData* scroll = Select(scrollVnum);
  if (!scroll) return PyRaiseFormatted("Can't find item data");
  if (!IsUseOf(*scroll, T::USE_DETACHMENT)) return Int(0);
  // The scroll's prototype is still read after this second selection, so selecting an item must
  // leave earlier prototype pointers usable.
  CItemData* item = Select(VnumAt(position));
  if (!item) return PyRaiseFormatted("Can't find item data");
  const SInventoryItemRecord* record = Record(position);
  if (IsAcceDetachScroll(*scroll)) {
    // Such a scroll works on one kind of costume, and only when the item's second socket holds a
    // positive value. The rule for stones below is not tried for it.
    return Bool(item->GetItemType() == T::ITEM_TYPE_COSTUME &&
                item->GetItemSubType() == T::COSTUME_TYPE_ACCE && record && record->alSockets[1] > 0);
  }
  // For the other scrolls the item must be refineable and hold at least one stone: sockets 1, 2, 0
  // answer 0, while 1, 500, 0 answer 1.
  if (item->IsFlag(T::ITEM_FLAG_REFINEABLE) && record) {
    // Values 1 and 2 are empty sockets; anything above is a stone sitting in one.
    for (size_t i = 0; i < ITEM_SOCKET_SLOT_MAX_NUM; ++i)
      if (record->alSockets[i] > kEmptyGoldSocket) return Int(1);
    return Int(0);
  }
  return Int(0);
}

// Compares item types only: a treasure key against a treasure box. The check does not pair a
// particular key with a particular box. If the key has the wrong type, the target is never
// selected and the key stays selected.
PyObject* playerCanUnlock(PyObject*, PyObject* args) {
  uint32_t keyVnum = 0;
  SItemSlotPos position;
  if (!ReadVnumAndPosition(args, &keyVnum, &position)) return PyRaiseBadArgument();
  CItemData* key = Select(keyVnum);
  if (!key) return PyRaiseFormatted("Can't find item data");
  if (key->GetItemType() != T::ITEM_TYPE_TREASURE_KEY) return Int(0);
  CItemData* item = Select(VnumAt(position));
  if (!item) return PyRaiseFormatted("Can't find item data");
  return Bool(item->GetItemType() == T::ITEM_TYPE_TREASURE_BOX);
}

// ---- requests ----

enum EDragonSoulRefine : uint8_t {
  DRAGON_SOUL_REFINE_CLOSE = 1,
  DS_SUB_HEADER_DO_UPGRADE = 2,
  DS_SUB_HEADER_DO_IMPROVEMENT = 3,
  DS_SUB_HEADER_DO_REFINE = 4,
};

// (sub-header, {index 0-14: (window, cell)}): the cells put into the refine window; those not named
// stay empty.
PyObject* playerSendDragonSoulRefine(PyObject*, PyObject* args) {
  std::array<SItemSlotPos, kDragonSoulPositions> positions;
  // Cell 65535, the largest a 16-bit cell can hold, marks a position as empty.
  positions.fill(SItemSlotPos(INVENTORY, 65535));
  uint8_t subHeader = 0;
  if (!TupleArgByte(args, 0, &subHeader)) return Quiet();
  switch (subHeader) {
    // Closing needs no dictionary, so a second argument is not looked at and all 15 positions go
    // out empty.
    case DRAGON_SOUL_REFINE_CLOSE:
      break;
    case DS_SUB_HEADER_DO_UPGRADE:
    case DS_SUB_HEADER_DO_IMPROVEMENT:
    case DS_SUB_HEADER_DO_REFINE: {
      PyObject* dict = nullptr;
      if (!TupleArgObject(args, 1, &dict)) return Quiet();
      if (!PyDict_Check(dict)) return PyRaiseBadArgument();
      PyObject* key = nullptr;
      PyObject* value = nullptr;
      Py_ssize_t cursor = 0;
      // PyDict_Next hands out borrowed references, so neither key nor value is released, and the
      // dictionary must not be changed inside the loop.
      while (PyDict_Next(dict, &cursor, &key, &value)) {
        // A key that is not an integer becomes -1 and fails the range test. An integer too large
        // for a long raises an exception in PyLong_AsLong, which is cleared below so that the
        // script sees the same bad-argument error for each bad key.
        const long index = PyLong_Check(key) ? PyLong_AsLong(key) : -1;
        if (PyErr_Occurred() || index < 0 || index >= long(kDragonSoulPositions)) {
          PyErr_Clear();
          return PyRaiseBadArgument();
        }
        SItemSlotPos position;
        // A faulty entry ends the call before anything is sent, so a request is never sent with
        // only part of the cells.
        if (!PyTuple_Check(value) || !ReadWindow(value, 0, &position.window_type) ||
            !ReadCell(value, 1, &position))
          return Quiet();
        positions[size_t(index)] = position;
      }
      break;
    }
    default:
      return PyRaiseBadArgument();
  }
  // Without a sender the request is dropped and the script still gets None.
  if (IPlayerPacketSender* sender = GetPlayerPacketSender())
    sender->SendDragonSoulRefinePacket(subHeader, positions);
  return PyReturnNone();
}

PyObject* playerSendLootFilterSettings(PyObject*, PyObject* args) {
  std::string settings;
  std::array<uint8_t, 36> block{};
  // The block has a fixed size of 36 bytes. The length must match exactly, because the copy below
  // always reads that many; 35 or 37 characters are refused.
  if (!TupleArgString(args, 0, &settings) || settings.size() != block.size()) return PyRaiseBadArgument();
  std::memcpy(block.data(), settings.data(), block.size());
  if (IPlayerPacketSender* sender = GetPlayerPacketSender()) sender->SendLootFilterSettingsPacket(block);
  return PyReturnNone();
}

PyObject* playerRequestLootFilterSettings(PyObject*, PyObject* args) {
  if (PyTuple_Size(args) != 0) return PyRaiseBadArgument();
  if (IPlayerPacketSender* sender = GetPlayerPacketSender()) sender->SendLootFilterSettingsRequestPacket();
  return PyReturnNone();
}

}  // namespace

void playermodule::AppendItemMethods(std::vector<PyMethodDef>& methods) {
  // The array is local, but the entries are copied into the vector, and what they point to,
  // literals and functions, outlives the call. No closing null entry is added here, so the caller
  // has to supply one if its use of the table needs it.
  const PyMethodDef items[] = {
      {"SetItemData", playerSetItemData, METH_VARARGS, nullptr},
      {"SetItemCount", playerSetItemCount, METH_VARARGS, nullptr},
      {"SetItemOrlemSocket", playerSetItemOrlemSocket, METH_VARARGS, nullptr},
      {"SetItemAttribute", playerSetItemAttribute, METH_VARARGS, nullptr},
      {"MoveItem", playerMoveItem, METH_VARARGS, nullptr},
      {"isItem", playerisItem, METH_VARARGS, nullptr},
      {"GetISellItemPrice", playerGetISellItemPrice, METH_VARARGS, nullptr},
      {"GetItemGrade", playerGetItemGrade, METH_VARARGS, nullptr},
      {"IsValuableItem", playerIsValuableItem, METH_VARARGS, nullptr},
      {"IsRefineGradeScroll", playerIsRefineGradeScroll, METH_VARARGS, nullptr},
      {"GetItemLink", playerGetItemLink, METH_VARARGS, nullptr},
      {"CanRefine", playerCanRefine, METH_VARARGS, nullptr},
      {"CanAttachOrlem", playerCanAttachOrlem, METH_VARARGS, nullptr},
      {"CanDetach", playerCanDetach, METH_VARARGS, nullptr},
      {"CanUnlock", playerCanUnlock, METH_VARARGS, nullptr},
      {"SendDragonSoulRefine", playerSendDragonSoulRefine, METH_VARARGS, nullptr},
      {"SendLootFilterSettings", playerSendLootFilterSettings, METH_VARARGS, nullptr},
      {"RequestLootFilterSettings", playerRequestLootFilterSettings, METH_VARARGS, nullptr},
  };
  methods.insert(methods.end(), std::begin(items), std::end(items));
}
