// The game phase's item and commerce senders: using, moving, dropping, picking up, giving, refining and
// selecting items, quick slots, the loot filter, the dragon-soul refine window, the sash window, the NPC
// shop and the player's private shop, the safebox and the mall, and the global shop. Like the other
// senders each builds its whole packet first and queues it in one piece, so the server sees the packet
// whole or not at all.
#include <functional>
#include <map>
#include <string_view>

#include "UserInterface/NetworkGameLayer.h"
#include "UserInterface/PacketBytes.h"
#include "UserInterface/network/PacketHeaders.h"
#include "UserInterface/network/PythonNetworkStream.h"
#include "core/ErrorLog.h"
#include "features/PythonExchange.h"
#include "features/PythonSafeBox.h"
#include "features/PythonShop.h"
#include "player/GroundItemServices.h"
#include "player/PythonPlayer.h"

using namespace packet_bytes;

namespace {

// The multiple pick-up packet has room for exactly this many vids, whatever number is sent.
constexpr size_t kMaxPickUpItems = 100;
// The drop count travels in one byte.
constexpr uint32_t kMaxDropCount = 255;
// The number of stock items is one byte in the private shop packet as well.
constexpr size_t kMaxPrivateShopItems = 255;
// Leaves 32 characters for the name, because Text keeps the last byte for the terminator.
constexpr size_t kPrivateShopNameField = 33;
constexpr size_t kGlobalShopDescriptionField = 256;
constexpr size_t kGlobalShopFilterField = 1024;
// Worn equipment lies in these cells of the inventory and equipment windows.
constexpr uint16_t kFirstWornCell = 900, kLastWornCell = 931;

// A client packet built field by field, little-endian and packed.
class CPacket {
 public:
  // The header is the first byte, so a packet is never empty, and one without fields can be sent
  // as it is.
  explicit CPacket(uint8_t header) { m_bytes.push_back(header); }
  CPacket& U8(uint8_t v) {
    m_bytes.push_back(v);
    return *this;
  }
  CPacket& U16(uint16_t v) { return Put(v, 2); }
  CPacket& U32(uint32_t v) { return Put(v, 4); }
  CPacket& U64(uint64_t v) { return Put(v, 8); }
  // A position takes three bytes on the wire, the window and then a 16-bit cell, whatever the
  // layout of SItemSlotPos in memory.
  CPacket& Pos(const SItemSlotPos& position) { return U8(position.window_type).U16(position.cell); }
  // A text field of the given width: at most width - 1 characters, then NUL padding.
  CPacket& Text(size_t width, const std::string& text) {
    // Kept as an offset and not a pointer, because the resize may move the buffer. The address is
    // taken only after it.
    const size_t at = m_bytes.size();
    m_bytes.resize(at + width);
    PutText(m_bytes.data() + at, width, text);
    return *this;
  }
  CPacket& Zeros(size_t n) {
    m_bytes.resize(m_bytes.size() + n, 0);
    return *this;
  }
  // The pointer holds only until the next field is appended, so the senders ask for it once the
  // packet is complete.
  const uint8_t* Data() const { return m_bytes.data(); }
  int Size() const { return static_cast<int>(m_bytes.size()); }

 private:
  // Shifts the low byte out first, which gives the same bytes on any host. With width 2, 900
  // (0x0384) is written as 84 03. Bits above the width are dropped.
  CPacket& Put(uint64_t v, int width) {
    for (int i = 0; i < width; ++i) m_bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  std::vector<uint8_t> m_bytes;
};

// Both bounds are inclusive, so cell 900 and cell 931 count as worn and 932 does not. Other
// windows never match, whatever the cell.
bool IsWornCell(const SItemSlotPos& position) {
  return (position.window_type == INVENTORY || position.window_type == EQUIPMENT) &&
         position.cell >= kFirstWornCell && position.cell <= kLastWornCell;
}

// The sash window's record: sub-header, window flag, price, material slot, the material's position and
// three result values; the client fills only the sub-header, the slot and the position.
CPacket AcceRecord(uint8_t sub, uint8_t slot, const SItemSlotPos& position) {
  // 1 + 1 + 1 + 4 + 1 + 3 + 12 = 23 bytes, the same size and field order that RecvAccePacket
  // reads. The twelve zeros stand where the three result values go.
  CPacket packet(CLIENT_ACCE);
  packet.U8(sub).U8(0).U32(0).U8(slot).Pos(position).Zeros(12);
  return packet;
}

// The position the sash requests that name no item carry.
const SItemSlotPos kNoAcceItem(INVENTORY, 0);

// Starts a shop packet with header and sub-header. Callers append the fields of their sub-header,
// if it has any.
CPacket ShopPacket(uint8_t sub) {
  CPacket packet(CLIENT_SHOP);
  packet.U8(sub);
  return packet;
}

}  // namespace

// Shared steps ------------------------------------------------------------------------------------------

bool CPythonNetworkStream::__IsEquipItemAtPosition(const SItemSlotPos& position) {
  // Without a player object nothing counts as equipment, and the callers then skip their equipment
  // checks.
  CPythonPlayer* player = CPythonPlayer::InstancePtr();
  return player && player->IsEquipItem(position);
}

// Needs both the player, to turn the position into an item index, and the ground item services, to
// play the sound. If either is absent it stays silent.
void CPythonNetworkStream::__PlayInventoryItemDropSound(const SItemSlotPos& position) {
  if (CPythonPlayer* player = CPythonPlayer::InstancePtr())
    if (IGroundItemServices* ground = GetGroundItemServices())
      ground->PlayItemDropSound(player->GetItemIndex(position));
}

void CPythonNetworkStream::__PlayInventoryItemUseSound(const SItemSlotPos& position) {
  if (CPythonPlayer* player = CPythonPlayer::InstancePtr())
    if (IGroundItemServices* ground = GetGroundItemServices())
      ground->PlayItemUseSound(player->GetItemIndex(position));
}

void CPythonNetworkStream::__PlaySafeBoxItemDropSound(uint8_t slot) {
  // Filled in by the lookup below; the sound is played only when that lookup reports success.
  uint32_t vnum = 0;
  CPythonSafeBox* safeBox = CPythonSafeBox::InstancePtr();
  IGroundItemServices* ground = GetGroundItemServices();
  if (ground && safeBox && safeBox->GetSlotItemID(slot, &vnum)) ground->PlayItemDropSound(vnum);
}

// Works like the safebox version but looks the slot up among the mall's items, which the same
// CPythonSafeBox object keeps.
void CPythonNetworkStream::__PlayMallItemDropSound(uint8_t slot) {
  uint32_t vnum = 0;
  CPythonSafeBox* safeBox = CPythonSafeBox::InstancePtr();
  IGroundItemServices* ground = GetGroundItemServices();
  if (ground && safeBox && safeBox->GetMallSlotItemID(slot, &vnum)) ground->PlayItemDropSound(vnum);
}

// Returns true when the change is refused, and the caller must then send nothing. The checks run
// in the order trade, shop, attack and stop at the first that applies, so the player gets one
// message and not several.
bool CPythonNetworkStream::__RefuseEquipmentChange(bool tradeOrShop) {
  if (tradeOrShop) {
    const CPythonExchange* exchange = CPythonExchange::InstancePtr();
    if (exchange && exchange->IsTradeOpen()) {
      CallPhaseWindow(PHASE_WINDOW_GAME, "BINARY_AppendNotifyMessage",
                      Py_BuildValue("(s)", "CANNOT_EQUIP_EXCHANGE"));
      return true;
    }
    const CPythonShop* shop = CPythonShop::InstancePtr();
    if (shop && shop->IsShopOpen()) {
      CallPhaseWindow(PHASE_WINDOW_GAME, "BINARY_AppendNotifyMessage",
                      Py_BuildValue("(s)", "CANNOT_EQUIP_SHOP"));
      return true;
    }
  }
  // Refused in the middle of an attack too, and told: a change the player tried that silently does
  // nothing reads as a fault of the game.
  if (!IsMainActorAttacking()) return false;
  // Reached with tradeOrShop false as well: the flag switches off the trade and shop checks but
  // not this one.
  CallPhaseWindow(PHASE_WINDOW_GAME, "BINARY_AppendNotifyMessage",
                  Py_BuildValue("(s)", "CANNOT_EQUIP_ATTACK"));
  return true;
}

// Items ---------------------------------------------------------------------------------------------------

bool CPythonNetworkStream::SendItemUsePacket(const SItemSlotPos& position) {
  // Returns true although nothing was sent. For the senders that begin this way, true means no
  // failure and does not prove that a packet went out.
  if (!IsMainActorReady()) return true;
  // Stands before the sound and the packet, so a refused change is neither heard nor sent. Using
  // an equipment item always asks for the trade and shop checks too.
  if (__IsEquipItemAtPosition(position) && __RefuseEquipmentChange(true)) return true;
  __PlayInventoryItemUseSound(position);
  CPacket packet(CLIENT_ITEM_USE);
  packet.Pos(position);
  // FinishSend runs only if SendWhole accepted the packet; a failure in either makes the sender
  // return false.
  return SendWhole(packet.Data(), packet.Size(), nullptr) && FinishSend();
}

bool CPythonNetworkStream::SendItemUseToItemPacket(const SItemSlotPos& source, const SItemSlotPos& target) {
  if (!IsMainActorReady()) return true;
  CPacket packet(CLIENT_ITEM_USE_TO_ITEM);
  packet.Pos(source).Pos(target);
  return SendWhole(packet.Data(), packet.Size(), nullptr) && FinishSend();
}

bool CPythonNetworkStream::SendItemMovePacket(const SItemSlotPos& from, const SItemSlotPos& to,
                                              uint8_t count) {
  if (!IsMainActorReady()) return true;
  // An equipment item moved between ordinary cells, say 10 to 20, is held back only by an attack.
  // Moving it from 10 to 905 touches a worn cell, so an open trade or shop stops it as well.
  if (__IsEquipItemAtPosition(from) && __RefuseEquipmentChange(IsWornCell(from) || IsWornCell(to)))
    return true;
  // The item is looked up at the cell it leaves. The sound comes before the send and is heard even
  // if the send then fails.
  __PlayInventoryItemDropSound(from);
  CPacket packet(CLIENT_ITEM_MOVE);
  packet.Pos(from).Pos(to).U8(count);
  return SendWhole(packet.Data(), packet.Size(), nullptr) && FinishSend();
}

bool CPythonNetworkStream::SendItemDropPacket(const SItemSlotPos& position, uint64_t gold) {
  if (!IsMainActorReady()) return true;
  CPacket packet(CLIENT_ITEM_DROP);
  // Position and gold are both always present, so the packet is 1 + 3 + 8 = 12 bytes long
  // whichever of the two is being dropped.
  packet.Pos(position).U64(gold);
  return SendWhole(packet.Data(), packet.Size(), "SendItemDropPacket Error\n") && FinishSend();
}

bool CPythonNetworkStream::SendItemDropPacketNew(const SItemSlotPos& position, uint32_t gold,
                                                 uint32_t count) {
  if (!IsMainActorReady()) return true;
  // Refused and not cut down: in a single byte 256 would become 0 and 257 would become 1, and the
  // server would be asked for a different count.
  if (count > kMaxDropCount) {
    SysErrFormat("SendItemDropPacketNew: count(%u) exceeds packet limit.", count);
    return false;
  }
  CPacket packet(CLIENT_ITEM_DROP_COUNT);
  // The gold is 64 bits wide on the wire although the parameter has 32, which matches the field in
  // SendItemDropPacket.
  packet.Pos(position).U64(gold).U8(static_cast<uint8_t>(count));
  return SendWhole(packet.Data(), packet.Size(), "SendItemDropPacket Error\n") && FinishSend();
}

bool CPythonNetworkStream::SendItemPickUpPacket(uint32_t vid) {
  if (!IsMainActorReady()) return true;
  CPacket packet(CLIENT_ITEM_PICKUP);
  packet.U32(vid);
  return SendWhole(packet.Data(), packet.Size(), "SendItemPickUpPacket Error\n") && FinishSend();
}

bool CPythonNetworkStream::SendItemPickUpMultiplePacket(const std::vector<uint32_t>& vids) {
  if (!IsMainActorReady()) return true;
  // The upper limit also protects the padding below, where the unsigned subtraction would wrap
  // round for more than 100 vids. An empty list is an error here and not a packet with count zero.
  if (vids.empty() || vids.size() > kMaxPickUpItems) return false;
  CPacket packet(CLIENT_ITEM_PICKUP_MULTIPLE);
  packet.U8(static_cast<uint8_t>(vids.size()));
  for (uint32_t vid : vids) packet.U32(vid);
  // Fills the unused places so that the packet is always 1 + 1 + 400 = 402 bytes. Three vids take
  // 12 bytes and are followed by 388 zeros.
  packet.Zeros(4 * (kMaxPickUpItems - vids.size()));
  return SendWhole(packet.Data(), packet.Size(), "SendItemPickUpMultiplePacket Error\n") && FinishSend();
}

bool CPythonNetworkStream::SendGiveItemPacket(uint32_t targetVID, const SItemSlotPos& position,
                                              uint8_t count) {
  // No check that the main actor is ready, unlike the pick-up senders above: the packet is queued
  // in either case. The same holds for refining and selecting below.
  CPacket packet(CLIENT_GIVE_ITEM);
  packet.U32(targetVID).Pos(position).U8(count);
  return SendWhole(packet.Data(), packet.Size(), nullptr) && FinishSend();
}

bool CPythonNetworkStream::SendRefinePacket(uint16_t cell, uint8_t type) {
  CPacket packet(CLIENT_REFINE);
  // Names the item by its cell alone; no window goes with it.
  packet.U16(cell).U8(type);
  return SendWhole(packet.Data(), packet.Size(), nullptr) && FinishSend();
}

bool CPythonNetworkStream::SendSelectItemPacket(uint32_t item) {
  CPacket packet(CLIENT_SELECT_ITEM);
  packet.U32(item);
  return SendWhole(packet.Data(), packet.Size(), nullptr) && FinishSend();
}

// Quick slots, loot filter, dragon-soul refine --------------------------------------------------------------

bool CPythonNetworkStream::SendQuickSlotAssignPacket(uint8_t slot, uint8_t type, uint16_t position) {
  if (!IsMainActorReady()) return true;
  CPacket packet(CLIENT_QUICKSLOT_ADD);
  // The position is a bare 16-bit number, and the type byte before it goes out as the caller gave
  // it.
  packet.U8(slot).U8(type).U16(position);
  return SendWhole(packet.Data(), packet.Size(), nullptr) && FinishSend();
}

bool CPythonNetworkStream::SendQuickSlotClearPacket(uint8_t slot) {
  if (!IsMainActorReady()) return true;
  CPacket packet(CLIENT_QUICKSLOT_DEL);
  packet.U8(slot);
  return SendWhole(packet.Data(), packet.Size(), nullptr) && FinishSend();
}

bool CPythonNetworkStream::SendQuickSlotSwapPacket(uint8_t slot, uint8_t otherSlot) {
  if (!IsMainActorReady()) return true;
  CPacket packet(CLIENT_QUICKSLOT_SWAP);
  packet.U8(slot).U8(otherSlot);
  return SendWhole(packet.Data(), packet.Size(), nullptr) && FinishSend();
}

bool CPythonNetworkStream::SendDragonSoulRefinePacket(uint8_t type,
                                                      const std::array<SItemSlotPos, 15>& positions) {
  CPacket packet(CLIENT_DRAGON_SOUL_REFINE);
  packet.U8(type);
  // All fifteen positions are written, used or not, for a fixed size of 1 + 1 + 45 = 47 bytes. The
  // caller has to give the unused entries a value that stands for empty.
  for (const SItemSlotPos& position : positions) packet.Pos(position);
  return SendWhole(packet.Data(), packet.Size(), nullptr) && FinishSend();
}

bool CPythonNetworkStream::SendLootFilterSettingsRequestPacket() {
  if (!IsMainActorReady()) return true;
  CPacket packet(CLIENT_LOOT_FILTER);
  // The request and the settings share one header and one length. The byte after the header tells
  // them apart, 0 here and 1 when settings are sent, and the zeros fill the place of the settings.
  packet.U8(0).Zeros(kLootFilterSettingsSize);
  return SendWhole(packet.Data(), packet.Size(), "SendLootFilterSettingsRequestPacket Error\n") &&
         FinishSend();
}

bool CPythonNetworkStream::SendLootFilterSettingsPacket(
    const std::array<uint8_t, kLootFilterSettingsSize>& settings) {
  if (!IsMainActorReady()) return true;
  CPacket packet(CLIENT_LOOT_FILTER);
  packet.U8(1);
  // The array type fixes the number of bytes, so no length is sent or checked.
  for (uint8_t byte : settings) packet.U8(byte);
  return SendWhole(packet.Data(), packet.Size(), "SendLootFilterSettingsPacket Error\n") && FinishSend();
}

// The sash window -------------------------------------------------------------------------------------------

bool CPythonNetworkStream::SendAcceClosePacket() {
  if (!IsMainActorReady()) return true;
  // Closing concerns no slot and no item; the zero slot and kNoAcceItem merely fill the fixed
  // record.
  const CPacket packet = AcceRecord(CLIENT_ACCE_CLOSE, 0, kNoAcceItem);
  return SendWhole(packet.Data(), packet.Size(), nullptr) && FinishSend();
}

bool CPythonNetworkStream::SendAcceAddPacket(const SItemSlotPos& position, uint8_t slot) {
  if (!IsMainActorReady()) return true;
  // The only sash request that carries a real item position. The others put kNoAcceItem there.
  const CPacket packet = AcceRecord(CLIENT_ACCE_ADD, slot, position);
  return SendWhole(packet.Data(), packet.Size(), nullptr) && FinishSend();
}

bool CPythonNetworkStream::SendAcceRemovePacket(uint8_t slot) {
  if (!IsMainActorReady()) return true;
  // The material is named by its slot in the sash window, not by where it lies in the inventory.
  const CPacket packet = AcceRecord(CLIENT_ACCE_REMOVE, slot, kNoAcceItem);
  return SendWhole(packet.Data(), packet.Size(), nullptr) && FinishSend();
}

bool CPythonNetworkStream::SendAcceRefinePacket() {
  if (!IsMainActorReady()) return true;
  // Sends no list of materials, only the request itself.
  const CPacket packet = AcceRecord(CLIENT_ACCE_REFINE, 0, kNoAcceItem);
  return SendWhole(packet.Data(), packet.Size(), nullptr) && FinishSend();
}

// Shops ---------------------------------------------------------------------------------------------------

bool CPythonNetworkStream::SendShopEndPacket() {
  if (!IsMainActorReady()) return true;
  const CPacket packet = ShopPacket(CLIENT_SHOP_END);
  return SendWhole(packet.Data(), packet.Size(), "SendShopEndPacket Error\n") && FinishSend();
}

bool CPythonNetworkStream::SendShopBuyPacket(uint8_t slot) {
  if (!IsMainActorReady()) return true;
  CPacket packet = ShopPacket(CLIENT_SHOP_BUY);
  // The slot is the fourth and last byte, after the header, the sub-header and a constant 1.
  packet.U8(1).U8(slot);
  return SendWhole(packet.Data(), packet.Size(), "SendShopBuyPacket Error\n") && FinishSend();
}

bool CPythonNetworkStream::SendShopSellPacket(uint8_t cell) {
  if (!IsMainActorReady()) return true;
  CPacket packet = ShopPacket(CLIENT_SHOP_SELL);
  // The cell is a single byte here, so this form reaches cells 0 to 255 only.
  // SendShopSellPacketNew carries a 16-bit cell.
  packet.U8(cell);
  return SendWhole(packet.Data(), packet.Size(), "SendShopSellPacket Error\n") && FinishSend();
}

bool CPythonNetworkStream::SendShopSellPacketNew(uint16_t cell, uint8_t count, uint8_t type) {
  if (!IsMainActorReady()) return true;
  CPacket packet = ShopPacket(CLIENT_SHOP_SELL_COUNT);
  // With the header and the sub-header this comes to 2 + 2 + 1 + 1 = 6 bytes.
  packet.U16(cell).U8(count).U8(type);
  return SendWhole(packet.Data(), packet.Size(), "SendShopSellPacket Error\n") && FinishSend();
}

bool CPythonNetworkStream::SendOpenPrivateShopPacket(const std::string& name,
                                                     const std::vector<SPrivateShopStockItem>& items) {
  // The count below is one byte: 256 items would be announced as 0 with all their records still
  // following. The list is refused before anything is built.
  if (items.size() > kMaxPrivateShopItems) return false;
  CPacket packet(CLIENT_PRIVATE_SHOP_OPEN);
  packet.Text(kPrivateShopNameField, name).U8(static_cast<uint8_t>(items.size()));
  // Each record takes 4 + 1 + 3 + 8 + 1 = 17 bytes, so two items make a packet of 1 + 33 + 1 + 34
  // = 69. An empty list passes and sends the name with a count of zero.
  for (const SPrivateShopStockItem& item : items)
    packet.U32(item.vnum).U8(item.count).Pos(item.pos).U64(item.price).U8(item.display_pos);
  return SendWhole(packet.Data(), packet.Size(), nullptr) && FinishSend();
}

// Safebox and mall ----------------------------------------------------------------------------------------

bool CPythonNetworkStream::SendSafeboxCheckinPacket(const SItemSlotPos& position, uint8_t slot) {
  // Played before the request goes out, with the item looked up at its inventory position.
  __PlayInventoryItemDropSound(position);
  CPacket packet(CLIENT_SAFEBOX_CHECKIN);
  packet.U8(slot).Pos(position);
  return SendWhole(packet.Data(), packet.Size(), nullptr) && FinishSend();
}

bool CPythonNetworkStream::SendSafeboxCheckoutPacket(uint8_t slot, const SItemSlotPos& position) {
  // The item is still in the safebox at this point, so its sound is looked up by safebox slot and
  // not by the target position.
  __PlaySafeBoxItemDropSound(slot);
  CPacket packet(CLIENT_SAFEBOX_CHECKOUT);
  // Slot first and position second, the same order as in the check-in packet, although the
  // parameters of the two senders are in opposite order.
  packet.U8(slot).Pos(position);
  return SendWhole(packet.Data(), packet.Size(), nullptr) && FinishSend();
}

bool CPythonNetworkStream::SendSafeboxItemMovePacket(uint8_t from, uint8_t to, uint8_t count) {
  __PlaySafeBoxItemDropSound(from);
  CPacket packet(CLIENT_SAFEBOX_ITEM_MOVE);
  // Safebox slots go out as full positions with INVENTORY as their window. Both numbers are
  // nevertheless safebox slots, as the sound lookup above shows.
  packet.Pos(SItemSlotPos(INVENTORY, from)).Pos(SItemSlotPos(INVENTORY, to)).U8(count);
  return SendWhole(packet.Data(), packet.Size(), nullptr) && FinishSend();
}

bool CPythonNetworkStream::SendMallCheckoutPacket(uint8_t slot, const SItemSlotPos& position) {
  // Mall slots are numbered apart from safebox slots, so the sound must come from the mall lookup.
  __PlayMallItemDropSound(slot);
  CPacket packet(CLIENT_MALL_CHECKOUT);
  packet.U8(slot).Pos(position);
  return SendWhole(packet.Data(), packet.Size(), nullptr) && FinishSend();
}

// Sends nothing and returns false for any amount. It is still listed in the table of script names,
// so a call by name is recognised and yields false.
bool CPythonNetworkStream::SendSafeboxMoneyPacket(uint64_t) { return false; }

// The global shop -----------------------------------------------------------------------------------------

bool CPythonNetworkStream::SendGlobalShopOpenPacket() {
  // The header byte is the whole packet.
  const CPacket packet(CLIENT_GLOBAL_SHOP_OPEN);
  return SendWhole(packet.Data(), packet.Size(), nullptr) && FinishSend();
}

bool CPythonNetworkStream::SendGlobalShopClosePacket() {
  const CPacket packet(CLIENT_GLOBAL_SHOP_CLOSE);
  return SendWhole(packet.Data(), packet.Size(), nullptr) && FinishSend();
}

bool CPythonNetworkStream::SendGlobalShopSellItemPacket(uint8_t window, uint16_t cell, uint16_t count,
                                                        uint64_t gold, uint64_t cash,
                                                        const std::string& description, uint8_t flag) {
  CPacket packet(CLIENT_GLOBAL_SHOP_SELL_ITEM);
  // The description always takes its full 256 bytes, at most 255 of them text. With the flag the
  // packet is 1 + 1 + 2 + 2 + 8 + 8 + 256 + 1 = 279 bytes long.
  packet.U8(window).U16(cell).U16(count).U64(gold).U64(cash).Text(kGlobalShopDescriptionField, description);
  packet.U8(flag);
  return SendWhole(packet.Data(), packet.Size(), nullptr) && FinishSend();
}

bool CPythonNetworkStream::SendGlobalShopRefreshItemsPacket(int32_t page, uint8_t listKind,
                                                            const std::string& filter) {
  CPacket packet(CLIENT_GLOBAL_SHOP_REFRESH_ITEMS);
  // The page keeps its bit pattern through the cast, so -1 goes out as FF FF FF FF. The filter
  // field is fixed at 1024 bytes, which makes every refresh 1 + 4 + 1 + 1024 = 1030 bytes, even
  // with an empty filter.
  packet.U32(static_cast<uint32_t>(page)).U8(listKind).Text(kGlobalShopFilterField, filter);
  return SendWhole(packet.Data(), packet.Size(), nullptr) && FinishSend();
}

bool CPythonNetworkStream::SendGlobalShopBuyItemPacket(uint32_t id, uint8_t paymentKind) {
  CPacket packet(CLIENT_GLOBAL_SHOP_BUY_ITEM);
  // Only the id and the kind of payment are sent; the price is not part of the request.
  packet.U32(id).U8(paymentKind);
  return SendWhole(packet.Data(), packet.Size(), nullptr) && FinishSend();
}

bool CPythonNetworkStream::SendGlobalShopRemoveItemPacket(uint32_t id) {
  CPacket packet(CLIENT_GLOBAL_SHOP_REMOVE_ITEM);
  // Laid out exactly like the retire packet that follows; the header alone tells the server which
  // of the two is meant.
  packet.U32(id);
  return SendWhole(packet.Data(), packet.Size(), nullptr) && FinishSend();
}

bool CPythonNetworkStream::SendGlobalShopRetireItemPacket(uint32_t id) {
  CPacket packet(CLIENT_GLOBAL_SHOP_RETIRE_ITEM);
  packet.U32(id);
  return SendWhole(packet.Data(), packet.Size(), nullptr) && FinishSend();
}

bool CPythonNetworkStream::SendGlobalShopGoldRetirePacket(uint64_t amount) {
  CPacket packet(CLIENT_GLOBAL_SHOP_GOLD_RETIRE);
  // Withdrawal and deposit both carry a bare unsigned amount, so the direction lies in the header
  // and never in a sign.
  packet.U64(amount);
  return SendWhole(packet.Data(), packet.Size(), nullptr) && FinishSend();
}

bool CPythonNetworkStream::SendGlobalShopGoldDepositPacket(uint64_t amount) {
  CPacket packet(CLIENT_GLOBAL_SHOP_GOLD_DEPOSIT);
  packet.U64(amount);
  return SendWhole(packet.Data(), packet.Size(), nullptr) && FinishSend();
}

// By script name ------------------------------------------------------------------------------------------

namespace {

using Args = std::vector<SenderArg>;

// Never fails: a missing argument, or one that holds neither integer type, reads as 0. A negative
// number keeps its bits, so -1 becomes the largest 64-bit value.
uint64_t Number(const Args& args, size_t i) {
  if (i >= args.size()) return 0;
  if (const auto* v = std::get_if<int64_t>(&args[i])) return static_cast<uint64_t>(*v);
  if (const auto* u = std::get_if<uint64_t>(&args[i])) return *u;
  return 0;
}
// The narrowing helpers keep the low bits without a range check: 300 read as a byte is 44, and -1
// is 255.
uint8_t U8(const Args& args, size_t i) { return static_cast<uint8_t>(Number(args, i)); }
uint16_t U16(const Args& args, size_t i) { return static_cast<uint16_t>(Number(args, i)); }
uint32_t U32(const Args& args, size_t i) { return static_cast<uint32_t>(Number(args, i)); }
// A window and a cell at i and i + 1.
SItemSlotPos Position(const Args& args, size_t i) { return SItemSlotPos(U8(args, i), U16(args, i + 1)); }

using CommerceCall = std::function<bool(CPythonNetworkStream&, const Args&)>;

// Maps a script name to a call that unpacks the arguments. The keys are views of string literals,
// which last as long as the program, so they cannot dangle.
const std::map<std::string_view, CommerceCall>& CommerceSenders() {
  using S = CPythonNetworkStream;
  // Built once, on the first call. The numbers are argument indices, and a position uses up two of
  // them: SendItemMovePacket takes window and cell at 0 and 1, window and cell at 2 and 3, and the
  // count at 4.
  static const std::map<std::string_view, CommerceCall> senders = {
      {"SendItemUsePacket", [](S& s, const Args& a) { return s.SendItemUsePacket(Position(a, 0)); }},
      {"SendItemUseToItemPacket",
       [](S& s, const Args& a) { return s.SendItemUseToItemPacket(Position(a, 0), Position(a, 2)); }},
      {"SendItemDropPacket",
       [](S& s, const Args& a) { return s.SendItemDropPacket(Position(a, 0), Number(a, 2)); }},
      {"SendItemDropPacketNew",
       [](S& s, const Args& a) { return s.SendItemDropPacketNew(Position(a, 0), U32(a, 2), U32(a, 3)); }},
      {"SendItemMovePacket",
       [](S& s, const Args& a) { return s.SendItemMovePacket(Position(a, 0), Position(a, 2), U8(a, 4)); }},
      {"SendGiveItemPacket",
       [](S& s, const Args& a) { return s.SendGiveItemPacket(U32(a, 0), Position(a, 1), U8(a, 3)); }},
      {"SendItemPickUpPacket", [](S& s, const Args& a) { return s.SendItemPickUpPacket(U32(a, 0)); }},
      {"SendRefinePacket", [](S& s, const Args& a) { return s.SendRefinePacket(U16(a, 0), U8(a, 1)); }},
      {"SendSelectItemPacket", [](S& s, const Args& a) { return s.SendSelectItemPacket(U32(a, 0)); }},
      {"SendShopEndPacket", [](S& s, const Args&) { return s.SendShopEndPacket(); }},
      {"SendShopBuyPacket", [](S& s, const Args& a) { return s.SendShopBuyPacket(U8(a, 0)); }},
      {"SendShopSellPacket", [](S& s, const Args& a) { return s.SendShopSellPacket(U8(a, 0)); }},
      {"SendShopSellPacketNew",
       [](S& s, const Args& a) { return s.SendShopSellPacketNew(U16(a, 0), U8(a, 1), U8(a, 2)); }},
      {"SendSafeboxCheckinPacket",
       [](S& s, const Args& a) { return s.SendSafeboxCheckinPacket(Position(a, 0), U8(a, 2)); }},
      {"SendSafeboxCheckoutPacket",
       [](S& s, const Args& a) { return s.SendSafeboxCheckoutPacket(U8(a, 0), Position(a, 1)); }},
      {"SendMallCheckoutPacket",
       [](S& s, const Args& a) { return s.SendMallCheckoutPacket(U8(a, 0), Position(a, 1)); }},
      {"SendSafeboxItemMovePacket",
       [](S& s, const Args& a) { return s.SendSafeboxItemMovePacket(U8(a, 0), U8(a, 1), U8(a, 2)); }},
      {"SendSafeboxMoneyPacket", [](S& s, const Args& a) { return s.SendSafeboxMoneyPacket(Number(a, 0)); }},
  };
  // The map is static, so the caller may hold the reference for as long as it likes.
  return senders;
}

}  // namespace

// Returns whether the name is known, while the sender's own outcome goes into result. The two
// differ: a known sender that fails gives true here and false in result.
bool CPythonNetworkStream::CallCommerceSender(const char* name, const std::vector<SenderArg>& args,
                                              bool* result) {
  const auto& senders = CommerceSenders();
  // The name is turned into a string view for the search, so it must be a terminated string and
  // not null.
  const auto found = senders.find(name);
  // Leaves result unwritten, so the caller may read it only after a true return. The quick-slot,
  // loot-filter, sash and global shop senders are not in the table, and their names end here.
  if (found == senders.end()) return false;
  *result = found->second(*this, args);
  return true;
}
