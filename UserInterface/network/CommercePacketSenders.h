/*
 * Declares one object that serves three features through their own sender interfaces, so the
 * features depend on those interfaces and not on the network stream.
 */
#pragma once
// The shop's, the global shop's and the sash window's requests sent through the game stream's senders.
// Without a game stream nothing is sent and each request answers false.
#include "features/AccePacketSender.h"
#include "features/PythonGlobalShop.h"
#include "features/PythonShop.h"

// Holds no data of its own, so it has no state to reset between connections and no order of calls
// to keep. A request added to one of the interfaces needs an override here and a matching sender
// on the game stream.
class CNetworkCommerceSenders : public IShopPacketSender,
                                public IGlobalShopPacketSender,
                                public IAccePacketSender {
 public:
  bool SendOpenPrivateShopPacket(const std::string& name,
                                 const std::vector<SPrivateShopStockItem>& items) override;

  bool SendGlobalShopOpenPacket() override;
  bool SendGlobalShopClosePacket() override;
  bool SendGlobalShopSellItemPacket(const SItemSlotPos& pos, uint16_t count, uint64_t goldPrice,
                                    uint64_t cashPrice, const std::string& description, bool flag) override;
  bool SendGlobalShopBuyItemPacket(uint32_t id, uint8_t paymentKind) override;
  bool SendGlobalShopRemoveItemPacket(uint32_t id) override;
  bool SendGlobalShopRetireItemPacket(uint32_t id) override;
  bool SendGlobalShopRefreshItemsPacket(uint32_t page, uint8_t listKind, const std::string& filter) override;
  bool SendGlobalShopGoldDepositPacket(uint64_t amount) override;
  bool SendGlobalShopGoldRetirePacket(uint64_t amount) override;

  bool SendAcceClosePacket() override;
  bool SendAcceAddPacket(uint8_t windowType, uint16_t cell, uint8_t slot) override;
  bool SendAcceRemovePacket(uint8_t slot) override;
  bool SendAcceRefinePacket() override;
};
