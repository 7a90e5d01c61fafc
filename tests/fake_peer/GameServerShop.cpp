// The guard's shop and the item on the ground: a click on the guard opens its shop, a bought item goes
// into the player's inventory for its price, and the potions on the ground join the player's own when
// picked up.
#include <iterator>
#include <string>

#include "UserInterface/PacketBytes.h"
#include "tests/fake_peer/GamePackets.h"
#include "tests/fake_peer/GameServers.h"

namespace fake_peer {

using namespace packet_bytes;

namespace {

constexpr uint8_t kInventory = 1;
constexpr uint8_t kPointGold = 11;
constexpr int kShopSlots = 40;
constexpr uint8_t kShopStart = 0, kShopEnd = 1, kShopNotEnoughMoney = 5, kShopInventoryFull = 7,
                  kShopInvalidPosition = 8;
// The cells of the inventory the sample fills (its first page).
constexpr uint16_t kInventoryPageCells = 45;

Bytes ShopPacket(uint8_t sub, const Bytes& payload = {}) {
  PacketWriter shop;
  shop.U8(38).U16(0).U8(sub).Raw(payload).PatchSize16(1);
  return shop.Get();
}

// One item cell of the player's (42 bytes): no sockets, no attributes.
Bytes ItemSet(uint16_t cell, uint32_t vnum, uint8_t count) {
  return PacketWriter().U8(20).U8(kInventory).U16(cell).U32(vnum).U8(count).Zeros(12 + 21).Get();
}

Bytes MoneyChange(uint32_t vid, int64_t amount, int64_t money) {
  Bytes packet(25, 0);
  packet[0] = 17;
  PutU32(packet.data() + 4, vid);
  packet[8] = kPointGold;
  PutU64(packet.data() + 9, static_cast<uint64_t>(amount));
  PutU64(packet.data() + 17, static_cast<uint64_t>(money));
  return packet;
}

}  // namespace

void CGameServer::OpenGuardShop(SClient& client, const SClientPacket& packet) {
  if (GetU32(packet.bytes.data() + 1) != kSampleGuardVID) return;
  PacketWriter stock;
  stock.U32(kSampleGuardVID);
  for (int slot = 0; slot < kShopSlots; ++slot) {
    const bool sells = slot < static_cast<int>(std::size(kSampleShop));
    const SShopItem item = sells ? kSampleShop[slot] : SShopItem{0, 0, 0};
    // vnum, price, count, one unused byte, three sockets and seven attributes.
    stock.U32(item.vnum).U32(static_cast<uint32_t>(item.price)).U32(static_cast<uint32_t>(item.price >> 32));
    stock.U8(item.count).U8(0).Zeros(12 + 21);
  }
  client.link->Queue(ShopPacket(kShopStart, stock.Get()));
  Log("game: the guard opens its shop of " + std::to_string(std::size(kSampleShop)) + " items");
}

void CGameServer::AnswerShop(SClient& client, const SClientPacket& packet) {
  const Bytes& p = packet.bytes;
  if (p[1] == 0) {
    client.link->Queue(ShopPacket(kShopEnd));
    Log("game: the guard's shop closes");
    return;
  }
  if (p[1] != 1) {
    Log("game: the guard buys nothing (sub-header " + std::to_string(p[1]) + ")");
    return;
  }
  const uint8_t slot = p[3];
  if (slot >= std::size(kSampleShop)) {
    client.link->Queue(ShopPacket(kShopInvalidPosition));
    Log("game: the guard's shop has nothing in slot " + std::to_string(slot));
    return;
  }
  const SShopItem& item = kSampleShop[slot];
  if (client.money < item.price) {
    client.link->Queue(ShopPacket(kShopNotEnoughMoney));
    Log("game: " + std::to_string(client.money) + " gold is not enough for slot " + std::to_string(slot));
    return;
  }
  if (client.nextFreeCell >= kInventoryPageCells) {
    client.link->Queue(ShopPacket(kShopInventoryFull));
    Log("game: the inventory is full");
    return;
  }
  const uint16_t cell = client.nextFreeCell++;
  client.money -= item.price;
  client.link->Queue(ItemSet(cell, item.vnum, item.count));
  client.link->Queue(MoneyChange(client.mainVID, -item.price, client.money));
  Log("game: sells item " + std::to_string(item.vnum) + " for " + std::to_string(item.price) +
      " gold into cell " + std::to_string(cell));
}

void CGameServer::AnswerPickUp(SClient& client, const SClientPacket& packet) {
  const uint32_t vid = GetU32(packet.bytes.data() + 1);
  if (vid != kSampleGroundItemVID || client.groundItemTaken) {
    Log("game: there is no item " + std::to_string(vid) + " to pick up");
    return;
  }
  client.groundItemTaken = true;
  client.potions = static_cast<uint8_t>(client.potions + kSampleGroundPotions);
  client.link->Queue(ItemSet(0, kSamplePotion, client.potions));
  client.link->Queue(PacketWriter().U8(27).U32(kSampleGroundItemVID));
  Log("game: the potions on the ground join the " + std::to_string(client.potions - kSampleGroundPotions) +
      " in cell 0");
}

}  // namespace fake_peer
