// The game phase's trade, shop, private-shop sign, sash window and fishing packets. Each handler gets the
// whole packet as the framing measured it; the pass consumes it afterwards. Slots and cells the server
// names are bounded by the managers that keep them, so a server naming one that does not exist changes
// nothing; a shop packet whose length disagrees with what its sub-header carries is refused whole.
#include "UserInterface/PacketBytes.h"
#include "UserInterface/network/PacketHeaders.h"
#include "UserInterface/network/PythonNetworkStream.h"
#include "actor/ItemData.h"
#include "actor/ItemManager.h"
#include "character/InstanceBase.h"
#include "character/PythonCharacterManager.h"
#include "core/ErrorLog.h"
#include "features/PythonAcce.h"
#include "features/PythonExchange.h"
#include "features/PythonShop.h"
#include "player/PythonPlayer.h"

using namespace packet_bytes;

namespace {

// Sizes here count the whole packet with its header byte. The last field read in a trade packet is
// the attribute block at offset 33, and seven attributes of three bytes end it at 33 + 21 = 54.
constexpr int kExchangeSize = 54;
constexpr int kShopHeadSize = 4;
// 4 for the vnum, 8 for the price, 1 for the count, 1 skipped, 12 for three sockets and 21 for
// seven attributes make 47. ReadShopSlot's offsets depend on this sum.
constexpr int kShopSlotSize = 47;
constexpr int kShopSlotCount = CPythonShop::SHOP_HOST_ITEM_MAX_NUM;
constexpr int kShopTabNameSize = 32;
// A tab is its title field, one currency byte and then a full set of slot records, so the first
// record starts at offset 33 of the tab.
constexpr int kShopTabSize = kShopTabNameSize + 1 + kShopSlotCount * kShopSlotSize;
// Header byte, four-byte vid and the 33-byte text field: 1 + 4 + 33 = 38.
constexpr int kShopSignSize = 38;
constexpr int kShopSignTextSize = 33;
// The last of the three result values starts at offset 19 and ends at 23.
constexpr int kAcceSize = 23;
constexpr int kFishingSize = 7;
constexpr int kCommerceAttributeSize = 3;

// Also returns null when the character manager does not exist, so callers test the result before
// using it.
CInstanceBase* FindCommerceInstance(uint32_t vid) {
  CPythonCharacterManager* characters = CPythonCharacterManager::InstancePtr();
  return characters ? characters->GetInstancePtr(vid) : nullptr;
}

CInstanceBase* FindMainInstance() {
  CPythonCharacterManager* characters = CPythonCharacterManager::InstancePtr();
  return characters ? characters->GetMainInstancePtr() : nullptr;
}

// One shop slot record: vnum, price, count, one unread byte, three sockets, seven attributes.
TShopSlotData ReadShopSlot(const uint8_t* at) {
  // Does no bounds check of its own: the caller must have kShopSlotSize readable bytes at this
  // address. RecvShopPacket ensures that by its exact length check.
  TShopSlotData slot;
  slot.vnum = GetU32(at);
  slot.price = static_cast<int64_t>(GetU64(at + 4));
  slot.count = at[12];
  for (uint32_t i = 0; i < ITEM_SOCKET_SLOT_MAX_NUM; ++i) slot.alSockets[i] = GetU32(at + 14 + 4 * i);
  for (uint32_t i = 0; i < ITEM_ATTRIBUTE_SLOT_MAX_NUM; ++i) {
    // Attributes are packed three bytes apart, a type byte and then a 16-bit value. Attribute 2
    // therefore starts at 26 + 6 = 32, with its value at 33.
    const uint8_t* attribute = at + 26 + kCommerceAttributeSize * i;
    slot.aAttr[i].bType = attribute[0];
    // The value is signed, so the bytes FF FF give -1 and not 65535.
    slot.aAttr[i].sValue = static_cast<int16_t>(GetU16(attribute + 1));
  }
  return slot;
}

// The payload each shop sub-header carries; -1 for a sub-header that carries none defined.
int ShopPayloadSize(uint8_t sub, const uint8_t* payload, int available) {
  // Sizes exclude the four-byte head. Only the tabbed shop looks at the payload itself; the other
  // sizes follow from the sub-header alone.
  switch (sub) {
    case 0:
      return 4 + kShopSlotCount * kShopSlotSize;
    case 1:
    case 5:
    case 6:
    case 7:
    case 8:
    case 11:
      return 0;
    case 2:
      // One byte for the slot index and one record: 1 + 47 = 48.
      return 1 + kShopSlotSize;
    case 3:
      return 4;
    // A four-byte value, the tab count, then that many tabs. The length test comes before
    // payload[4] is read, which keeps the read inside the packet.
    case 10:
      // The tab count is part of the payload: a payload too short to hold it cannot match.
      return available < 5 ? 5 : 5 + payload[4] * kShopTabSize;
    default:
      return -1;
  }
}

// Called only from the default branch of RecvShopPacket, which sub-headers 5, 6, 7, 8 and 11
// reach. Of these, 11 is the one that gets the default word.
const char* ShopErrorWord(uint8_t sub) {
  switch (sub) {
    case 5:
      return "NOT_ENOUGH_MONEY";
    case 6:
      return "SOLDOUT";
    case 7:
      return "INVENTORY_FULL";
    case 8:
      return "INVALID_POS";
    default:
      return "NOT_ENOUGH_MONEY_EX";
  }
}

}  // namespace

// The return value says only whether the header belongs to this group. The handler's own verdict
// goes into result, which is left untouched when the header is not one of these.
bool CPythonNetworkStream::DispatchCommercePacket(uint8_t header, const uint8_t* packet, int size,
                                                  bool* result) {
  switch (header) {
    case SERVER_EXCHANGE:
      *result = RecvExchangePacket(packet, size);
      return true;
    case SERVER_SHOP:
      *result = RecvShopPacket(packet, size);
      return true;
    case SERVER_SHOP_SIGN:
      *result = RecvShopSignPacket(packet, size);
      return true;
    case SERVER_SASH:
      *result = RecvAccePacket(packet, size);
      return true;
    case SERVER_FISHING:
      *result = RecvFishing(packet, size);
      return true;
    default:
      return false;
  }
}

// Trade -------------------------------------------------------------------------------------------------

bool CPythonNetworkStream::RecvExchangePacket(const uint8_t* packet, int size) {
  // Every offset read below lies under this size, so one check covers all sub-headers, even those
  // that use only the argument.
  if (size < kExchangeSize) return false;
  CPythonExchange* exchange = CPythonExchange::InstancePtr();
  // Without a trade manager the packet still counts as handled; only a short one returns false.
  if (!exchange) return true;
  const uint8_t sub = packet[1];
  const bool own = packet[2] != 0;
  // One 64-bit field serves every sub-header: the partner's vid, an item's vnum, a slot, an amount
  // of money or an accept flag. Each case narrows it to the width it needs.
  const uint64_t argument = GetU64(packet + 3);
  const uint16_t tradePosition = GetU16(packet + 12);
  switch (sub) {
    // Both sides are cleared before the trade starts, and names and levels are filled in before
    // the window is opened, so StartExchange already finds them in place.
    case 0: {
      exchange->ResetBothSides();
      exchange->StartTrading();
      if (CPythonPlayer* player = CPythonPlayer::InstancePtr()) {
        exchange->SetOwnSideName(player->GetName().c_str());
        exchange->SetOwnSideLevel(static_cast<uint32_t>(player->GetStatus(CPythonPlayer::POINT_LEVEL)));
      }
      // A partner out of view leaves the other side's name and level as they are.
      if (CInstanceBase* partner = FindCommerceInstance(static_cast<uint32_t>(argument))) {
        exchange->SetOtherSideName(partner->GetNameString().c_str());
        exchange->SetOtherSideLevel(partner->GetLevel());
      }
      CallPhaseWindow(PHASE_WINDOW_GAME, "StartExchange", nullptr);
      break;
    }
    // For an added item the count is at 14, a second 16-bit position at 19, three sockets at 21 to
    // 32 and the attributes from 33. Bytes 15 to 18 are not read.
    case 1: {
      const uint32_t vnum = static_cast<uint32_t>(argument);
      const uint8_t count = packet[14];
      const uint8_t* sockets = packet + 21;
      const uint8_t* attributes = packet + 33;
      if (own) {
        exchange->SetOwnSideItem(tradePosition, vnum, count);
        for (uint32_t i = 0; i < CPythonExchange::ITEM_SOCKET_SLOT_MAX_NUM; ++i)
          exchange->SetOwnSideItemSocket(tradePosition, i, GetU32(sockets + 4 * i));
        for (uint32_t i = 0; i < CPythonExchange::ITEM_ATTRIBUTE_SLOT_MAX_NUM; ++i) {
          const uint8_t* attribute = attributes + kCommerceAttributeSize * i;
          exchange->SetOwnSideItemAttribute(tradePosition, i, attribute[0],
                                            static_cast<int16_t>(GetU16(attribute + 1)));
        }
        // Only the player's own items are reported this way. The index passed is the field at
        // offset 19, not the trade position at offset 12 under which the item was stored.
        CallPhaseWindow(PHASE_WINDOW_GAME, "AddExchangeItemSlotIndex",
                        Py_BuildValue("(i)", int{GetU16(packet + 19)}));
      } else {
        exchange->SetOtherSideItem(tradePosition, vnum, count);
        for (uint32_t i = 0; i < CPythonExchange::ITEM_SOCKET_SLOT_MAX_NUM; ++i)
          exchange->SetOtherSideItemSocket(tradePosition, i, GetU32(sockets + 4 * i));
        for (uint32_t i = 0; i < CPythonExchange::ITEM_ATTRIBUTE_SLOT_MAX_NUM; ++i) {
          const uint8_t* attribute = attributes + kCommerceAttributeSize * i;
          exchange->SetOtherSideItemAttribute(tradePosition, i, attribute[0],
                                              static_cast<int16_t>(GetU16(attribute + 1)));
        }
      }
      RequestRefresh(REFRESH_EXCHANGE);
      RequestRefresh(REFRESH_INVENTORY);
      break;
    }
    case 2: {
      const uint8_t slot = static_cast<uint8_t>(argument);
      if (own)
        exchange->DelOwnSideItem(slot);
      else
        exchange->DelOtherSideItem(slot);
      RequestRefresh(REFRESH_EXCHANGE);
      RequestRefresh(REFRESH_INVENTORY);
      break;
    }
    // The amount is passed on at its full 64 bits, unlike the slot and the accept flag, which are
    // cut to a byte.
    case 3:
      if (own)
        exchange->SetOwnSideElk(argument);
      else
        exchange->SetOtherSideElk(argument);
      RequestRefresh(REFRESH_EXCHANGE);
      break;
    case 4:
      if (own)
        exchange->SetOwnSideAccept(static_cast<uint8_t>(argument));
      else
        exchange->SetOtherSideAccept(static_cast<uint8_t>(argument));
      RequestRefresh(REFRESH_EXCHANGE);
      break;
    // The window hears of the end while the trade state is still in place; the reset comes last.
    case 5:
      CallPhaseWindow(PHASE_WINDOW_GAME, "EndExchange", nullptr);
      RequestRefresh(REFRESH_INVENTORY);
      exchange->ResetTrading();
      break;
    // This refusal and the next only write a log line; the trade state and the window stay as they
    // are.
    case 6:
      LogLine("trade_already");
      break;
    case 7:
      LogLine("trade_less_elk");
      break;
    default:
      break;
  }
  return true;
}

// Shops -------------------------------------------------------------------------------------------------

bool CPythonNetworkStream::RecvShopPacket(const uint8_t* packet, int size) {
  // Must come before the sub-header at offset 3 is read, and it keeps the available length below
  // from going negative.
  if (size < kShopHeadSize) return false;
  const uint8_t sub = packet[3];
  const uint8_t* payload = packet + kShopHeadSize;
  const int available = size - kShopHeadSize;
  const int expected = ShopPayloadSize(sub, payload, available);
  // An unknown sub-header is logged and skipped with true, whereas a known one of the wrong length
  // returns false.
  if (expected < 0) {
    SysErrFormat("CPythonNetworkStream::RecvShopPacket: Unknown subheader\n");
    return true;
  }
  // The match must be exact. From here on every payload offset used below is within the packet;
  // sub-header 2, for instance, always has its 48 bytes.
  if (available != expected) {
    SysErrFormat("CPythonNetworkStream::RecvShopPacket - sub-header %d carries %d bytes, not %d", sub,
                 available, expected);
    return false;
  }
  // A packet can have a length that agrees with its tab count and still name too many tabs. It is
  // refused here, before any shop state has changed.
  if (sub == 10 && payload[4] > CPythonShop::SHOP_TAB_COUNT_MAX) {
    SysErrFormat("CPythonNetworkStream::RecvShopPacket - %d tabs, a shop has at most %d", payload[4],
                 int{CPythonShop::SHOP_TAB_COUNT_MAX});
    return false;
  }
  CPythonShop* shop = CPythonShop::InstancePtr();
  switch (sub) {
    // A plain shop clears the tabs first, so nothing of an earlier tabbed shop remains. The window
    // is opened even if there is no shop manager to fill.
    case 0:
      if (shop) {
        shop->ResetTabs();
        for (int i = 0; i < kShopSlotCount; ++i)
          shop->SetSlotItem(static_cast<uint32_t>(i), ReadShopSlot(payload + 4 + i * kShopSlotSize));
      }
      CallPhaseWindow(PHASE_WINDOW_GAME, "StartShop",
                      Py_BuildValue("(i)", static_cast<int>(GetU32(payload))));
      break;
    case 10: {
      const uint8_t tabs = payload[4];
      if (shop) {
        // The order matters: clear the old tabs, set the new count, then fill each tab.
        shop->ResetTabs();
        shop->SetTabCount(tabs);
        for (uint8_t t = 0; t < tabs; ++t) {
          const uint8_t* tab = payload + 5 + t * kShopTabSize;
          // The currency byte sits directly after the 32-byte title, and the slot records follow
          // it.
          shop->SetTabCurrency(t, tab[kShopTabNameSize]);
          shop->SetTabTitle(t, GetText(tab, kShopTabNameSize));
          for (int i = 0; i < kShopSlotCount; ++i)
            shop->SetTabSlotItem(t, static_cast<uint32_t>(i),
                                 ReadShopSlot(tab + kShopTabNameSize + 1 + i * kShopSlotSize));
        }
      }
      CallPhaseWindow(PHASE_WINDOW_GAME, "StartShop",
                      Py_BuildValue("(i)", static_cast<int>(GetU32(payload))));
      break;
    }
    case 1:
      CallPhaseWindow(PHASE_WINDOW_GAME, "EndShop", nullptr);
      break;
    // The first byte names the slot and the record follows it, so a single slot is replaced and
    // the others stay.
    case 2:
      if (shop) shop->SetSlotItem(payload[0], ReadShopSlot(payload + 1));
      CallPhaseWindow(PHASE_WINDOW_GAME, "RefreshShop", nullptr);
      break;
    case 3:
      CallPhaseWindow(PHASE_WINDOW_GAME, "SetShopSellingPrice",
                      Py_BuildValue("(i)", static_cast<int>(GetU32(payload))));
      break;
    // Unknown sub-headers were turned away above, so only the error notices arrive here.
    default:
      CallPhaseWindow(PHASE_WINDOW_GAME, "OnShopError", Py_BuildValue("(s)", ShopErrorWord(sub)));
      break;
  }
  return true;
}

bool CPythonNetworkStream::RecvShopSignPacket(const uint8_t* packet, int size) {
  if (size < kShopSignSize) return false;
  const uint32_t vid = GetU32(packet + 1);
  const std::string sign = GetText(packet + 5, kShopSignTextSize);
  CPythonPlayer* player = CPythonPlayer::InstancePtr();
  // Also implies that the player object exists, which lets the branches below use it without
  // testing again.
  const bool mine = player && player->IsMainCharacterIndex(vid);
  // An empty text is how the server says that the sign is gone; any other text puts it up or
  // replaces it.
  if (sign.empty()) {
    CallPhaseWindow(PHASE_WINDOW_GAME, "BINARY_PrivateShop_Disappear",
                    Py_BuildValue("(i)", static_cast<int>(vid)));
    if (mine) player->MarkPrivateShopClosed();
  } else {
    // The N format hands the new string's reference over to the tuple, so it must not be released
    // here as well.
    CallPhaseWindow(PHASE_WINDOW_GAME, "BINARY_PrivateShop_Appear",
                    Py_BuildValue("(iN)", static_cast<int>(vid), PyStringFromCodePage(sign)));
    if (mine) player->MarkPrivateShopOpen();
  }
  return true;
}

// The sash window ---------------------------------------------------------------------------------------

bool CPythonNetworkStream::RecvAccePacket(const uint8_t* packet, int size) {
  if (size < kAcceSize) return false;
  const uint8_t sub = packet[1];
  const uint8_t windowFlag = packet[2];
  const int32_t price = static_cast<int32_t>(GetU32(packet + 3));
  const uint8_t slot = packet[7];
  const uint32_t values[3] = {GetU32(packet + 11), GetU32(packet + 15), GetU32(packet + 19)};
  CPythonAcce* acce = CPythonAcce::InstancePtr();
  int action = 0;
  // The action given to ActAcce is not the sub-header: 0 to 3 become 1 to 4, and 4 becomes 4 as
  // well, since both removal and the finished work take materials out.
  switch (sub) {
    case 0:
    case 1:
      if (acce) acce->Clear();
      action = sub == 0 ? 1 : 2;
      break;
    case 2: {
      CPythonAcce::SItemPosition position;
      position.windowType = packet[8];
      position.cell = GetU16(packet + 9);
      if (acce) acce->AddMaterial(price, slot, position);
      // The result values are used only with the material in slot 1. AlertAcce is called before
      // the ActAcce that ends every known sub-header.
      if (slot == 1) {
        if (acce) acce->SetResultItem(values[0], values[1], values[2]);
        CallPhaseWindow(PHASE_WINDOW_GAME, "AlertAcce", Py_BuildValue("(b)", static_cast<char>(windowFlag)));
      }
      action = 3;
      break;
    }
    case 3:
      if (acce) {
        acce->RemoveMaterial(price, slot);
        // Taking out the material in slot 0 takes the one in slot 1 with it; removing slot 1
        // leaves slot 0 alone.
        if (slot == 0) acce->RemoveMaterial(price, 1);
      }
      action = 4;
      break;
    case 4:
      if (acce) {
        // Slot 1 is emptied in either case, but slot 0 only when the third value is non-zero.
        if (values[2] != 0) acce->RemoveMaterial(price, 0);
        acce->RemoveMaterial(price, 1);
      }
      action = 4;
      break;
    default:
      SysErrFormat("CPythonNetworkStream::RecvAccePacket: unknown subheader %d\n.", sub);
      return true;
  }
  CallPhaseWindow(PHASE_WINDOW_GAME, "ActAcce", Py_BuildValue("(ib)", action, static_cast<char>(windowFlag)));
  return true;
}

// Fishing -----------------------------------------------------------------------------------------------

bool CPythonNetworkStream::RecvFishing(const uint8_t* packet, int size) {
  if (size < kFishingSize) return false;
  const uint8_t sub = packet[1];
  const uint32_t vid = GetU32(packet + 2);
  // Handled before the character lookup below, because here the vid field holds an item's vnum.
  if (sub == 5) {
    // The catch notice names an item, not a character.
    if (vid == 0) {
      CallPhaseWindow(PHASE_WINDOW_GAME, "OnFishingNotifyUnknown", nullptr);
      return true;
    }
    CItemManager* items = CItemManager::InstancePtr();
    CItemData* item = nullptr;
    CInstanceBase* main = FindMainInstance();
    // If the item or the main character cannot be found, the notice is dropped without a message
    // and the packet still counts as handled.
    if (!items || !items->FindItemData(vid, &item) || !item || !main) return true;
    const int isFish = item->GetItemType() == CItemData::ITEM_TYPE_FISH ? 1 : 0;
    // The table's name field need not hold a terminator.
    const std::string name = GetText(reinterpret_cast<const uint8_t*>(item->GetDisplayName()),
                                     sizeof(TItemProtoRecord::szLocaleName));
    // The same item is announced through one of two calls, depending on whether the main character
    // is still fishing at this moment.
    CallPhaseWindow(PHASE_WINDOW_GAME, main->IsFishing() ? "OnFishingNotify" : "OnFishingSuccess",
                    Py_BuildValue("(iN)", isFish, PyStringFromCodePage(name)));
    return true;
  }
  // With 5 handled above and higher values dropped here, the default branch of the switch below
  // can only mean 4.
  if (sub > 5) return true;
  CInstanceBase* instance = FindCommerceInstance(vid);
  if (!instance) return true;
  switch (sub) {
    case 0:
      // The byte counts in steps of five, so 72 becomes 360.0.
      instance->StartFishing(static_cast<float>(packet[6]) * 5.0f);
      break;
    case 1:
      // A stop for a character that is not fishing is ignored, as is the reaction in the next
      // case.
      if (instance->IsFishing()) instance->StopFishing();
      break;
    case 2:
      if (instance->IsFishing()) {
        instance->ShowFishingEmoticon();
        instance->FishingReact();
      }
      break;
    case 3:
      instance->FishingSuccess();
      break;
    default:
      instance->FishingFail();
      // Every character in view plays the failure, but the window is told only about the player's
      // own.
      if (instance == FindMainInstance()) CallPhaseWindow(PHASE_WINDOW_GAME, "OnFishingFailure", nullptr);
      break;
  }
  return true;
}
