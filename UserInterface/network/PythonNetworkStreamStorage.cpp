// The game phase's storage and market packets: the safebox and the mall the server opens for the
// character, the global shop's listings and account, the dragon-soul refine window and the loot-filter
// settings. Each handler gets the whole packet as the framing measured it; the pass consumes it
// afterwards. Slots outside a storage are refused by the storage itself, so a server naming one changes
// nothing.
#include <cstring>

#include "UserInterface/PacketBytes.h"
#include "UserInterface/network/PacketHeaders.h"
#include "UserInterface/network/PythonNetworkStream.h"
#include "core/ErrorLog.h"
#include "features/PythonGlobalShop.h"
#include "features/PythonSafeBox.h"

using namespace packet_bytes;

namespace {

constexpr int kMoneyPacketSize = 5;
constexpr int kStorageItemPacketSize = 51;
constexpr int kStorageSlotPacketSize = 2;
constexpr int kGoldCashPacketSize = 17;
constexpr int kDragonSoulPacketSize = 5;
constexpr int kLootFilterSize = 36;

// A listing page: its head, then at most ten listings.
constexpr int kListingSize = static_cast<int>(sizeof(SGlobalShopItem));
constexpr int kListingUpdateSize = static_cast<int>(sizeof(SGlobalShopItemUpdate));
constexpr int kListingPageHeadSize = 12;
constexpr int kListingsPerPage = 10;
constexpr int kListingPageMaxSize = kListingPageHeadSize + kListingsPerPage * kListingSize;

// The dragon-soul refine window's answers.
enum EDragonSoulRefineResult : uint8_t {
  DS_REFINE_OPEN = 0,
  DS_REFINE_FAIL_FIRST = 5,
  DS_REFINE_FAIL_LAST = 10,
  DS_REFINE_SUCCEED = 11,
};

constexpr int kStoredAttributeSize = 3;

// An item of a storage, as the item-with-flags packet lays it out: the position at 1 (its cell is the
// storage slot), vnum, count, flags and anti-flags, one byte the client has no use for, three sockets
// and seven attributes.
SInventoryItemRecord ReadStorageItem(const uint8_t* packet) {
  SInventoryItemRecord record;
  record.vnum = GetU32(packet + 4);
  record.count = packet[8];
  record.flags = GetU32(packet + 9);
  record.anti_flags = GetU32(packet + 13);
  for (uint32_t i = 0; i < ITEM_SOCKET_SLOT_MAX_NUM; ++i)
    record.alSockets[i] = static_cast<int32_t>(GetU32(packet + 18 + 4 * i));
  for (uint32_t i = 0; i < ITEM_ATTRIBUTE_SLOT_MAX_NUM; ++i) {
    const uint8_t* attribute = packet + 30 + kStoredAttributeSize * i;
    record.aAttr[i].bType = attribute[0];
    record.aAttr[i].sValue = static_cast<int16_t>(GetU16(attribute + 1));
  }
  return record;
}

uint16_t StorageCell(const uint8_t* packet) { return GetU16(packet + 2); }

SGlobalShopItem ReadListing(const uint8_t* at) {
  SGlobalShopItem listing;
  std::memcpy(&listing, at, sizeof(listing));
  return listing;
}

int64_t GetI64(const uint8_t* at) { return static_cast<int64_t>(GetU64(at)); }

}  // namespace

bool CPythonNetworkStream::DispatchStoragePacket(uint8_t header, const uint8_t* packet, int size,
                                                 bool* result) {
  switch (header) {
    case SERVER_SAFEBOX_MONEY_CHANGE:
      *result = RecvSafeBoxMoneyChangePacket(packet, size);
      return true;
    case SERVER_SAFEBOX_SET:
      *result = RecvSafeBoxSetPacket(packet, size);
      return true;
    case SERVER_SAFEBOX_DEL:
      *result = RecvSafeBoxDelPacket(packet, size);
      return true;
    case SERVER_SAFEBOX_WRONG_PASSWORD:
      *result = RecvSafeBoxErrorPacket(packet, size);
      return true;
    case SERVER_SAFEBOX_SIZE:
      *result = RecvSafeBoxSizePacket(packet, size);
      return true;
    case SERVER_MALL_OPEN:
      *result = RecvMallOpenPacket(packet, size);
      return true;
    case SERVER_MALL_SET:
      *result = RecvMallItemSetPacket(packet, size);
      return true;
    case SERVER_MALL_DEL:
      *result = RecvMallItemDelPacket(packet, size);
      return true;
    case SERVER_GLOBAL_SHOP_OPEN:
      *result = RecvGlobalShopOpenPacket(packet, size);
      return true;
    case SERVER_GLOBAL_SHOP_CLOSE:
      *result = RecvGlobalShopClosePacket(packet, size);
      return true;
    case SERVER_GLOBAL_SHOP_ITEM:
      *result = RecvGlobalShopItemPacket(packet, size);
      return true;
    case SERVER_GLOBAL_SHOP_MONEY:
      *result = RecvGlobalShopGoldCashPacket(packet, size);
      return true;
    case SERVER_GLOBAL_SHOP_ITEM_UPDATE:
      *result = RecvGlobalShopUpdateItemPacket(packet, size);
      return true;
    case SERVER_GLOBAL_SHOP_PAGE:
      *result = RecvGlobalShopItemsPacket(packet, size);
      return true;
    case SERVER_DRAGON_SOUL_REFINE:
      *result = RecvDragonSoulRefinePacket(packet, size);
      return true;
    case SERVER_LOOT_FILTER:
      *result = RecvLootFilterPacket(packet, size);
      return true;
    default:
      return false;
  }
}

// Safebox ------------------------------------------------------------------------------------------------

bool CPythonNetworkStream::RecvSafeBoxMoneyChangePacket(const uint8_t* packet, int size) {
  if (size < kMoneyPacketSize) return false;
  if (CPythonSafeBox* safeBox = CPythonSafeBox::InstancePtr()) safeBox->SetSafeBoxMoney(GetU32(packet + 1));
  CallPhaseWindow(PHASE_WINDOW_GAME, "RefreshSafeboxMoney", nullptr);
  return true;
}

bool CPythonNetworkStream::RecvSafeBoxSetPacket(const uint8_t* packet, int size) {
  if (size < kStorageItemPacketSize) return false;
  if (CPythonSafeBox* safeBox = CPythonSafeBox::InstancePtr())
    safeBox->SetItemData(StorageCell(packet), ReadStorageItem(packet));
  RequestRefresh(REFRESH_SAFEBOX);
  return true;
}

bool CPythonNetworkStream::RecvSafeBoxDelPacket(const uint8_t* packet, int size) {
  if (size < kStorageSlotPacketSize) return false;
  if (CPythonSafeBox* safeBox = CPythonSafeBox::InstancePtr()) safeBox->DelItemData(packet[1]);
  RequestRefresh(REFRESH_SAFEBOX);
  return true;
}

bool CPythonNetworkStream::RecvSafeBoxErrorPacket(const uint8_t*, int size) {
  if (size < 1) return false;
  CallPhaseWindow(PHASE_WINDOW_GAME, "OnSafeBoxError", nullptr);
  return true;
}

bool CPythonNetworkStream::RecvSafeBoxSizePacket(const uint8_t* packet, int size) {
  if (size < kStorageSlotPacketSize) return false;
  const uint8_t rows = packet[1];
  if (CPythonSafeBox* safeBox = CPythonSafeBox::InstancePtr()) safeBox->ResizeSafeBox(rows);
  CallPhaseWindow(PHASE_WINDOW_GAME, "OpenSafeboxWindow", Py_BuildValue("(i)", int(rows)));
  return true;
}

// Mall ---------------------------------------------------------------------------------------------------

bool CPythonNetworkStream::RecvMallOpenPacket(const uint8_t* packet, int size) {
  if (size < kStorageSlotPacketSize) return false;
  const uint8_t rows = packet[1];
  if (CPythonSafeBox* safeBox = CPythonSafeBox::InstancePtr()) safeBox->ResizeMall(rows);
  CallPhaseWindow(PHASE_WINDOW_GAME, "OpenMallWindow", Py_BuildValue("(i)", int(rows)));
  return true;
}

bool CPythonNetworkStream::RecvMallItemSetPacket(const uint8_t* packet, int size) {
  if (size < kStorageItemPacketSize) return false;
  if (CPythonSafeBox* safeBox = CPythonSafeBox::InstancePtr())
    safeBox->SetMallItemData(StorageCell(packet), ReadStorageItem(packet));
  RequestRefresh(REFRESH_MALL);
  return true;
}

bool CPythonNetworkStream::RecvMallItemDelPacket(const uint8_t* packet, int size) {
  if (size < kStorageSlotPacketSize) return false;
  if (CPythonSafeBox* safeBox = CPythonSafeBox::InstancePtr()) safeBox->DelMallItemData(packet[1]);
  RequestRefresh(REFRESH_MALL);
  LogText(" >> CPythonNetworkStream::RecvMallItemDelPacket\n");
  return true;
}

// Global shop --------------------------------------------------------------------------------------------

bool CPythonNetworkStream::RecvGlobalShopOpenPacket(const uint8_t*, int size) {
  if (size < 1) {
    LogLine("Recv GlobalShopOpen Packet Error");
    return false;
  }
  CallPhaseWindow(PHASE_WINDOW_GAME, "BINARY_GlobalShopOpen", nullptr);
  return true;
}

bool CPythonNetworkStream::RecvGlobalShopClosePacket(const uint8_t*, int size) {
  if (size < 1) {
    LogLine("Recv GlobalShopClose Packet Error");
    return false;
  }
  CallPhaseWindow(PHASE_WINDOW_GAME, "BINARY_GlobalShopClose", nullptr);
  return true;
}

bool CPythonNetworkStream::RecvGlobalShopItemPacket(const uint8_t* packet, int size) {
  // The packet is the listing itself, its header in the listing's first byte.
  if (size < kListingSize) {
    LogLine("Recv GlobalShopReceivedItem Packet Error");
    return false;
  }
  if (CPythonGlobalShop* shop = CPythonGlobalShop::InstancePtr()) {
    shop->ReceiveItem(ReadListing(packet));
    shop->NotifyRefresh();
  }
  return true;
}

bool CPythonNetworkStream::RecvGlobalShopGoldCashPacket(const uint8_t* packet, int size) {
  if (size < kGoldCashPacketSize) {
    LogLine("Recv GlobalShopUpdateGoldCash Packet Error");
    return false;
  }
  if (CPythonGlobalShop* shop = CPythonGlobalShop::InstancePtr())
    shop->SetGoldCash(GetI64(packet + 1), GetI64(packet + 9));
  return true;
}

bool CPythonNetworkStream::RecvGlobalShopUpdateItemPacket(const uint8_t* packet, int size) {
  if (size < kListingUpdateSize) {
    LogLine("Recv GlobalShopUpdateItem Packet Error");
    return false;
  }
  SGlobalShopItemUpdate update;
  std::memcpy(&update, packet, sizeof(update));
  if (CPythonGlobalShop* shop = CPythonGlobalShop::InstancePtr()) shop->UpdateItem(update);
  return true;
}

bool CPythonNetworkStream::RecvGlobalShopItemsPacket(const uint8_t* packet, int size) {
  if (size < kListingPageHeadSize) {
    LogLine("Recv GlobalShopReceiveItens Invalid Header");
    return false;
  }
  const int total = GetU16(packet + 1);
  const uint32_t totalCount = GetU32(packet + 3);
  const uint32_t page = GetU32(packet + 7);
  const uint8_t listKind = packet[11];
  // The head is judged whole before the lists change, so a refused page leaves them as they were.
  if ((listKind != CPythonGlobalShop::KIND_MARKET && listKind != CPythonGlobalShop::KIND_OWN) || page == 0 ||
      total < kListingPageHeadSize) {
    LogLine("Recv GlobalShopReceiveItens Invalid Header");
    return false;
  }
  // The size field must be the packet the framing measured: the listings are read within it only.
  if ((total - kListingPageHeadSize) % kListingSize != 0 || total > kListingPageMaxSize || total != size) {
    LogLine("Recv GlobalShopReceiveItens Packet Size Error");
    return false;
  }
  CPythonGlobalShop* shop = CPythonGlobalShop::InstancePtr();
  if (!shop) return true;
  shop->ClearLists(listKind);
  for (int at = kListingPageHeadSize; at < total; at += kListingSize)
    shop->AppendItem(ReadListing(packet + at));
  shop->SetTabCounts(listKind, page, totalCount);
  shop->NotifyRefresh();
  return true;
}

// Dragon-soul refine window and loot filter --------------------------------------------------------------

bool CPythonNetworkStream::RecvDragonSoulRefinePacket(const uint8_t* packet, int size) {
  if (size < kDragonSoulPacketSize) return false;
  const uint8_t result = packet[1];
  const int window = packet[2];
  const int cell = GetU16(packet + 3);
  if (result == DS_REFINE_OPEN) {
    CallPhaseWindow(PHASE_WINDOW_GAME, "BINARY_DragonSoulRefineWindow_Open", nullptr);
  } else if (result >= DS_REFINE_FAIL_FIRST && result <= DS_REFINE_FAIL_LAST) {
    CallPhaseWindow(PHASE_WINDOW_GAME, "BINARY_DragonSoulRefineWindow_RefineFail",
                    Py_BuildValue("(iii)", int(result), window, cell));
  } else if (result == DS_REFINE_SUCCEED) {
    CallPhaseWindow(PHASE_WINDOW_GAME, "BINARY_DragonSoulRefineWindow_RefineSucceed",
                    Py_BuildValue("(ii)", window, cell));
  }
  // Other answers ask nothing of the window.
  return true;
}

bool CPythonNetworkStream::RecvLootFilterPacket(const uint8_t* packet, int size) {
  if (size < 1 + kLootFilterSize) return false;
  // The settings are a block of bytes, zeros included, not text: the script gets them as they came,
  // and hands the same bytes back when it saves them.
  CallPhaseWindow(
      PHASE_WINDOW_GAME, "BINARY_LootFilter",
      Py_BuildValue("(y#)", reinterpret_cast<const char*>(packet + 1), Py_ssize_t(kLootFilterSize)));
  return true;
}
