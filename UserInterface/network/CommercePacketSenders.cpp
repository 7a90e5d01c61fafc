/*
 * Forwards each shop, global shop and sash request to the sender of the same name on the game
 * stream. Every method goes through WithStream, which finds the stream and answers false when
 * there is none, so a caller cannot tell a missing stream from a sender that answered false.
 * Nothing is stored or queued here: the arguments are passed on at once, a few of them in the form
 * the stream's sender takes.
 */
#include "UserInterface/network/CommercePacketSenders.h"

#include "UserInterface/network/PythonNetworkStream.h"

namespace {

// Looks the stream up anew on each call instead of keeping a pointer, so these senders may exist
// before the stream does and after it is gone. The callable runs at once, inside this call, which
// is why the lambdas below may capture their arguments by reference.
template <typename Send>
bool WithStream(Send send) {
  CPythonNetworkStream* stream = CPythonNetworkStream::InstancePtr();
  return stream && send(*stream);
}

}  // namespace

bool CNetworkCommerceSenders::SendOpenPrivateShopPacket(const std::string& name,
                                                        const std::vector<SPrivateShopStockItem>& items) {
  return WithStream([&](CPythonNetworkStream& s) { return s.SendOpenPrivateShopPacket(name, items); });
}

bool CNetworkCommerceSenders::SendGlobalShopOpenPacket() {
  return WithStream([](CPythonNetworkStream& s) { return s.SendGlobalShopOpenPacket(); });
}

bool CNetworkCommerceSenders::SendGlobalShopClosePacket() {
  return WithStream([](CPythonNetworkStream& s) { return s.SendGlobalShopClosePacket(); });
}

bool CNetworkCommerceSenders::SendGlobalShopSellItemPacket(const SItemSlotPos& pos, uint16_t count,
                                                           uint64_t goldPrice, uint64_t cashPrice,
                                                           const std::string& description, bool flag) {
  // The stream's sender takes the position as separate window type and cell, and the flag as a
  // number: true becomes 1, false 0.
  return WithStream([&](CPythonNetworkStream& s) {
    return s.SendGlobalShopSellItemPacket(pos.window_type, pos.cell, count, goldPrice, cashPrice, description,
                                          flag ? 1 : 0);
  });
}

bool CNetworkCommerceSenders::SendGlobalShopBuyItemPacket(uint32_t id, uint8_t paymentKind) {
  return WithStream([&](CPythonNetworkStream& s) { return s.SendGlobalShopBuyItemPacket(id, paymentKind); });
}

bool CNetworkCommerceSenders::SendGlobalShopRemoveItemPacket(uint32_t id) {
  return WithStream([&](CPythonNetworkStream& s) { return s.SendGlobalShopRemoveItemPacket(id); });
}

bool CNetworkCommerceSenders::SendGlobalShopRetireItemPacket(uint32_t id) {
  return WithStream([&](CPythonNetworkStream& s) { return s.SendGlobalShopRetireItemPacket(id); });
}

bool CNetworkCommerceSenders::SendGlobalShopRefreshItemsPacket(uint32_t page, uint8_t listKind,
                                                               const std::string& filter) {
  return WithStream([&](CPythonNetworkStream& s) {
    // The stream's sender takes a signed page, so a value above 0x7FFFFFFF arrives negative:
    // 0xFFFFFFFF becomes -1.
    return s.SendGlobalShopRefreshItemsPacket(static_cast<int32_t>(page), listKind, filter);
  });
}

bool CNetworkCommerceSenders::SendGlobalShopGoldDepositPacket(uint64_t amount) {
  return WithStream([&](CPythonNetworkStream& s) { return s.SendGlobalShopGoldDepositPacket(amount); });
}

bool CNetworkCommerceSenders::SendGlobalShopGoldRetirePacket(uint64_t amount) {
  return WithStream([&](CPythonNetworkStream& s) { return s.SendGlobalShopGoldRetirePacket(amount); });
}

bool CNetworkCommerceSenders::SendAcceClosePacket() {
  return WithStream([](CPythonNetworkStream& s) { return s.SendAcceClosePacket(); });
}

bool CNetworkCommerceSenders::SendAcceAddPacket(uint8_t windowType, uint16_t cell, uint8_t slot) {
  // Here the window type and the cell are joined into one position, the reverse of the sell
  // request above.
  return WithStream(
      [&](CPythonNetworkStream& s) { return s.SendAcceAddPacket(SItemSlotPos(windowType, cell), slot); });
}

bool CNetworkCommerceSenders::SendAcceRemovePacket(uint8_t slot) {
  return WithStream([&](CPythonNetworkStream& s) { return s.SendAcceRemovePacket(slot); });
}

bool CNetworkCommerceSenders::SendAcceRefinePacket() {
  return WithStream([](CPythonNetworkStream& s) { return s.SendAcceRefinePacket(); });
}
