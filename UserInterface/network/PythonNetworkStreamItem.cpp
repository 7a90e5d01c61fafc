// The game phase's item packets: the main character's item cells and quick slots as the server keeps
// them, and the items lying on the ground. Each handler gets the whole packet as the framing measured it;
// the pass consumes it afterwards. Cells and quick slots the player does not have are refused by the
// player itself, so a server naming one changes nothing.
#include "UserInterface/PacketBytes.h"
#include "UserInterface/network/PacketHeaders.h"
#include "UserInterface/network/PythonNetworkStream.h"
#include "actor/ItemData.h"
#include "actor/ItemManager.h"
#include "player/GroundItemServices.h"
#include "player/PythonPlayer.h"

using namespace packet_bytes;

namespace {

constexpr int kAttributeSize = 3;
// With the header byte and the 4-byte item id before it, this makes the smallest ownership packet
// 5 + 129 = 134 bytes.
constexpr int kOwnerNameWidth = 129;
// The weapon cell of the worn equipment, whose weapon a costume weapon shows.
constexpr uint16_t kEquipmentWeaponCell = EQUIPMENT_SLOT_START + 4;

// A position takes three bytes: the window, then the cell as a 16-bit number. The offsets after a
// position in the handlers below follow from that.
SItemSlotPos ReadSlotPos(const uint8_t* at) { return SItemSlotPos(at[0], GetU16(at + 1)); }

int32_t ReadSocket(const uint8_t* at, uint32_t i) { return static_cast<int32_t>(GetU32(at + 4 * i)); }

// The item cell record is packed: its sockets are written one by one, never through a pointer.
void ReadSockets(const uint8_t* at, SInventoryItemRecord* record) {
  for (uint32_t i = 0; i < ITEM_SOCKET_SLOT_MAX_NUM; ++i) record->alSockets[i] = ReadSocket(at, i);
}

// Seven attributes of three bytes each: a type and a signed 16-bit value.
void ReadAttributes(const uint8_t* at, SInventoryItemRecord* record) {
  for (uint32_t i = 0; i < ITEM_ATTRIBUTE_SLOT_MAX_NUM; ++i) {
    // Attribute 2, for example, has its type at offset 6 and its value at 7 and 8. The value goes
    // through int16_t so that a negative bonus keeps its sign.
    record->aAttr[i].bType = at[kAttributeSize * i];
    record->aAttr[i].sValue = static_cast<int16_t>(GetU16(at + kAttributeSize * i + 1));
  }
}

// Gives null without an item manager, for vnum 0 and for a vnum the manager does not find, so
// callers have a single case to test.
CItemData* FindItem(uint32_t vnum) {
  CItemManager* items = CItemManager::InstancePtr();
  CItemData* item = nullptr;
  if (!items || vnum == 0 || !items->FindItemData(vnum, &item)) return nullptr;
  return item;
}

}  // namespace

// True means the header is one of the item packets; whether the packet itself was good is in
// *result, which stays untouched for a foreign header.
bool CPythonNetworkStream::DispatchItemPacket(uint8_t header, const uint8_t* packet, int size, bool* result) {
  switch (header) {
    case SERVER_ITEM_SET:
      *result = RecvItemSetPacket(packet, size);
      return true;
    case SERVER_ITEM_SET_WITH_FLAGS:
      *result = RecvItemSetPacket2(packet, size);
      return true;
    case SERVER_ITEM_USE:
      *result = RecvItemUsePacket(packet, size);
      return true;
    case SERVER_ITEM_UPDATE:
      *result = RecvItemUpdatePacket(packet, size);
      return true;
    case SERVER_ITEM_GROUND_ADD:
      *result = RecvItemGroundAddPacket(packet, size);
      return true;
    case SERVER_ITEM_GROUND_ADD_DETAILED:
      *result = RecvItemGroundAddPacketNew(packet, size);
      return true;
    case SERVER_ITEM_GROUND_DEL:
      *result = RecvItemGroundDelPacket(packet, size);
      return true;
    case SERVER_ITEM_OWNERSHIP:
      *result = RecvItemOwnershipPacket(packet, size);
      return true;
    case SERVER_QUICKSLOT_ADD:
      *result = RecvQuickSlotAddPacket(packet, size);
      return true;
    case SERVER_QUICKSLOT_DEL:
      *result = RecvQuickSlotDelPacket(packet, size);
      return true;
    case SERVER_QUICKSLOT_SWAP:
      *result = RecvQuickSlotSwapPacket(packet, size);
      return true;
    default:
      return false;
  }
}

// Item cells ---------------------------------------------------------------------------------------------

bool CPythonNetworkStream::RecvItemSetPacket(const uint8_t* packet, int size) {
  // Header 1, position 3, vnum 4, count 1, sockets 12 and attributes 21 make 42 bytes. The fields
  // therefore start at 1, 4, 8, 9 and 21.
  if (size < 42) return false;
  SInventoryItemRecord record;
  record.vnum = GetU32(packet + 4);
  record.count = packet[8];
  ReadSockets(packet + 9, &record);
  ReadAttributes(packet + 21, &record);
  if (CPythonPlayer* player = CPythonPlayer::InstancePtr())
    player->SetItemData(ReadSlotPos(packet + 1), record);
  RequestRefresh(REFRESH_INVENTORY);
  return true;
}

bool CPythonNetworkStream::RecvItemSetPacket2(const uint8_t* packet, int size) {
  // The 42 bytes of the plain packet plus two 4-byte flag fields and the highlight byte at offset
  // 17. These nine bytes sit between the count and the sockets, which moves the sockets to 18 and
  // the attributes to 30.
  if (size < 51) return false;
  const SItemSlotPos position = ReadSlotPos(packet + 1);
  SInventoryItemRecord record;
  record.vnum = GetU32(packet + 4);
  record.count = packet[8];
  record.flags = GetU32(packet + 9);
  record.anti_flags = GetU32(packet + 13);
  ReadSockets(packet + 18, &record);
  ReadAttributes(packet + 30, &record);
  // SetItemData stands before the highlight byte in the condition below, so the cell is stored
  // whether or not a highlight is asked for. Swapping the two would skip storing the items that
  // need no highlight.
  CPythonPlayer* player = CPythonPlayer::InstancePtr();
  // A cell the player refused is not pointed out to the interface either.
  if (player && player->SetItemData(position, record) && packet[17] != 0)
    CallPhaseWindow(PHASE_WINDOW_GAME, "BINARY_Highlight_Item",
                    Py_BuildValue("(ii)", int(position.window_type), int(position.cell)));
  RequestRefresh(REFRESH_INVENTORY);
  return true;
}

// Nothing but the length is looked at: the packet changes no cell here and merely has the
// inventory redrawn.
bool CPythonNetworkStream::RecvItemUsePacket(const uint8_t*, int size) {
  if (size < 16) return false;
  RequestRefresh(REFRESH_INVENTORY);
  return true;
}

bool CPythonNetworkStream::RecvItemUpdatePacket(const uint8_t* packet, int size) {
  // Header 1, position 3, count 1, sockets 12 and attributes 21. There is no vnum in this packet,
  // so the count, sockets and attributes of the item already in the cell are changed one by one.
  if (size < 38) return false;
  if (CPythonPlayer* player = CPythonPlayer::InstancePtr()) {
    const SItemSlotPos position = ReadSlotPos(packet + 1);
    player->SetItemCount(position, packet[4]);
    for (uint32_t i = 0; i < ITEM_SOCKET_SLOT_MAX_NUM; ++i)
      player->SetItemOrlemSocket(position, i, static_cast<int32_t>(GetU32(packet + 5 + 4 * i)));
    for (uint32_t i = 0; i < ITEM_ATTRIBUTE_SLOT_MAX_NUM; ++i) {
      const uint8_t* attribute = packet + 17 + kAttributeSize * i;
      player->SetItemAttribute(position, i, attribute[0], static_cast<int16_t>(GetU16(attribute + 1)));
    }
  }
  RequestRefresh(REFRESH_INVENTORY);
  return true;
}

// Ground items -------------------------------------------------------------------------------------------

bool CPythonNetworkStream::CreateGroundItem(const uint8_t* packet, const SGroundItemData& details) {
  int32_t x = static_cast<int32_t>(GetU32(packet + 1)), y = static_cast<int32_t>(GetU32(packet + 5));
  const int32_t z = static_cast<int32_t>(GetU32(packet + 9));
  // Converts x and y in place, so it has to come before they are passed on. The height is used as
  // sent.
  if (!ServerToLocalPosition(&x, &y)) return false;
  if (IGroundItemServices* ground = GetGroundItemServices())
    ground->CreateItemWithDetails(GetU32(packet + 13), float(x), float(y), float(z), true, details);
  return true;
}

bool CPythonNetworkStream::RecvItemGroundAddPacket(const uint8_t* packet, int size) {
  // 1 + 12 for the position, 4 for the item's id and 4 for the vnum. This shorter form has no
  // count, so a single item is assumed.
  if (size < 21) return false;
  SGroundItemData details;
  details.vnum = GetU32(packet + 17);
  details.count = 1;
  return CreateGroundItem(packet, details);
}

bool CPythonNetworkStream::RecvItemGroundAddPacketNew(const uint8_t* packet, int size) {
  // The 21 bytes of the short form, then a 4-byte count, 12 bytes of sockets from 25 and 21 bytes
  // of attributes from 37: 37 + 21 = 58.
  if (size < 58) return false;
  SGroundItemData details;
  details.vnum = GetU32(packet + 17);
  details.count = GetU32(packet + 21);
  for (uint32_t i = 0; i < ITEM_SOCKET_SLOT_MAX_NUM; ++i) details.sockets[i] = ReadSocket(packet + 25, i);
  for (uint32_t i = 0; i < ITEM_ATTRIBUTE_SLOT_MAX_NUM; ++i) {
    const uint8_t* attribute = packet + 37 + kAttributeSize * i;
    details.attributes[i] = {attribute[0], static_cast<int16_t>(GetU16(attribute + 1))};
  }
  return CreateGroundItem(packet, details);
}

bool CPythonNetworkStream::RecvItemGroundDelPacket(const uint8_t* packet, int size) {
  if (size < 5) return false;
  if (IGroundItemServices* ground = GetGroundItemServices()) ground->DeleteItem(GetU32(packet + 1));
  return true;
}

bool CPythonNetworkStream::RecvItemOwnershipPacket(const uint8_t* packet, int size) {
  // The name is read at its full width, so the whole field must be there even for a short name.
  if (size < 5 + kOwnerNameWidth) return false;
  if (IGroundItemServices* ground = GetGroundItemServices())
    ground->SetItemOwnerName(GetU32(packet + 1), GetText(packet + 5, kOwnerNameWidth));
  return true;
}

// Quick slots --------------------------------------------------------------------------------------------

bool CPythonNetworkStream::RecvQuickSlotAddPacket(const uint8_t* packet, int size) {
  // The header, two single bytes and a 16-bit value, passed to the player in that order.
  if (size < 5) return false;
  if (CPythonPlayer* player = CPythonPlayer::InstancePtr())
    player->PutQuickSlot(packet[1], packet[2], GetU16(packet + 3));
  RequestRefresh(REFRESH_INVENTORY);
  return true;
}

bool CPythonNetworkStream::RecvQuickSlotDelPacket(const uint8_t* packet, int size) {
  if (size < 2) return false;
  if (CPythonPlayer* player = CPythonPlayer::InstancePtr()) player->ClearQuickSlot(packet[1]);
  RequestRefresh(REFRESH_INVENTORY);
  return true;
}

bool CPythonNetworkStream::RecvQuickSlotSwapPacket(const uint8_t* packet, int size) {
  if (size < 3) return false;
  if (CPythonPlayer* player = CPythonPlayer::InstancePtr()) player->SwapQuickSlots(packet[1], packet[2]);
  RequestRefresh(REFRESH_INVENTORY);
  return true;
}

// The main character's weapon ----------------------------------------------------------------------------

void CPythonNetworkStream::__RefreshWeaponPower(uint32_t vnum) {
  CPythonPlayer* player = CPythonPlayer::InstancePtr();
  if (!player) return;
  // For a weapon costume the worn weapon is looked up in its place. If that cell holds nothing
  // that FindItem knows, weapon becomes null and the zeros below apply.
  const CItemData* weapon = FindItem(vnum);
  // A costume weapon only changes the looks: the power is that of the weapon worn under it.
  if (weapon && weapon->GetItemType() == CItemData::ITEM_TYPE_COSTUME &&
      weapon->GetItemSubType() == CItemData::COSTUME_TYPE_WEAPON)
    weapon = FindItem(player->GetItemIndex(SItemSlotPos(INVENTORY, kEquipmentWeaponCell)));
  else if (weapon && weapon->GetItemType() != CItemData::ITEM_TYPE_WEAPON)
    weapon = nullptr;
  if (!weapon) {
    player->SetWeaponPowerValues(0, 0, 0, 0, 0);
    return;
  }
  // The item's values go in out of order: 3 and 4 first, then 1 and 2, then 5. The order is that
  // of the setter's parameters and must be kept.
  player->SetWeaponPowerValues(weapon->GetValue(3), weapon->GetValue(4), weapon->GetValue(1),
                               weapon->GetValue(2), weapon->GetValue(5));
}
