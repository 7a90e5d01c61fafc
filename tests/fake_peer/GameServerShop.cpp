// The guard's shop and the player's items: a click on the guard opens its shop, a bought item goes into
// the player's inventory for its price (bought potions join the player's own, as do the potions on the
// ground when picked up), a potion used heals, a weapon or armour used is put on and a worn one used is
// taken off, items move between cells (their quick slots following them) and onto the quick slots.
#include <algorithm>
#include <iterator>
#include <string>

#include "UserInterface/PacketBytes.h"
#include "tests/fake_peer/GamePackets.h"
#include "tests/fake_peer/GameServers.h"

namespace fake_peer {

using namespace packet_bytes;

namespace {

constexpr uint8_t kInventory = 1, kSlotTypeInventory = 1;
constexpr uint8_t kPointGold = 11, kPointHP = 5;
constexpr int kShopSlots = 40;
constexpr uint8_t kShopStart = 0, kShopEnd = 1, kShopNotEnoughMoney = 5, kShopInventoryFull = 7,
                  kShopInvalidPosition = 8;
constexpr uint16_t kInventoryPageCells = CGameServer::kSampleInventoryCells;

Bytes ShopPacket(uint8_t sub, const Bytes& payload = {}) {
  PacketWriter shop;
  shop.U8(38).U16(0).U8(sub).Raw(payload).PatchSize16(1);
  return shop.Get();
}

// One item cell of the player's (42 bytes): no sockets, no attributes.
Bytes ItemSet(uint16_t cell, uint32_t vnum, uint8_t count) {
  return PacketWriter().U8(20).U8(kInventory).U16(cell).U32(vnum).U8(count).Zeros(12 + 21).Get();
}

Bytes CellPointChange(uint32_t vid, uint8_t point, int64_t amount, int64_t value) {
  Bytes packet(25, 0);
  packet[0] = 17;
  PutU32(packet.data() + 4, vid);
  packet[8] = point;
  PutU64(packet.data() + 9, static_cast<uint64_t>(amount));
  PutU64(packet.data() + 17, static_cast<uint64_t>(value));
  return packet;
}

Bytes MoneyChange(uint32_t vid, int64_t amount, int64_t money) {
  return CellPointChange(vid, kPointGold, amount, money);
}

// Items of which several make one stack in a cell, at most kStackLimit.
constexpr uint8_t kStackLimit = 200;
bool Stacks(uint32_t vnum) {
  return vnum == CGameServer::kSamplePotion || vnum == CGameServer::kSampleArrows;
}

// The first cell of the page whose stack of the item has room for count more, or kInventoryPageCells.
template <typename Cells>
uint16_t FindStack(const Cells& cells, uint32_t vnum, uint8_t count) {
  for (uint16_t cell = 0; cell < kInventoryPageCells; ++cell)
    if (cells[cell].vnum == vnum && cells[cell].count + count <= kStackLimit) return cell;
  return kInventoryPageCells;
}

// The cells an item stands on in the inventory, one under the other (its size in the sample's item table).
uint16_t ItemHeight(uint32_t vnum) {
  switch (vnum) {
    case CGameServer::kSampleSword:
    case CGameServer::kSampleSwordPlus:
    case CGameServer::kSampleBow:
      return 2;
    case CGameServer::kSampleArmour:
      return 3;
    default:
      return 1;
  }
}

// The cell of the equipment the item is worn in, or 0 for an item that is not worn.
uint16_t WornCell(uint32_t vnum) {
  switch (vnum) {
    case CGameServer::kSampleSword:
    case CGameServer::kSampleSwordPlus:
    case CGameServer::kSampleBow:
      return CGameServer::kSampleWeaponCell;
    case CGameServer::kSampleArmour:
      return CGameServer::kSampleBodyCell;
    case CGameServer::kSampleArrows:
      return CGameServer::kSampleArrowCell;
    default:
      return 0;
  }
}

// The item's name as the player reads it.
const char* ItemName(uint32_t vnum) {
  switch (vnum) {
    case CGameServer::kSampleSword:
      return "Training Sword";
    case CGameServer::kSampleSwordPlus:
      return "Training Sword+1";
    case CGameServer::kSampleBow:
      return "Hunting Bow";
    case CGameServer::kSampleArmour:
      return "Leather Armour";
    case CGameServer::kSampleArrows:
      return "Arrows";
    default:
      return "That item";
  }
}

constexpr uint16_t kFirstWornCell = 900, kWornCells = 12;
constexpr uint8_t kEquipment = 2;
constexpr uint8_t kChatInfo = 1;

constexpr uint16_t kInventoryColumns = 5;

// True when no item of the page runs past its last row or onto a cell that another item holds or stands on.
template <typename Cells>
bool LaysOut(const Cells& cells) {
  bool taken[kInventoryPageCells] = {};
  for (uint16_t cell = 0; cell < kInventoryPageCells; ++cell) {
    if (cells[cell].vnum == 0) continue;
    for (uint16_t row = 0; row < ItemHeight(cells[cell].vnum); ++row) {
      const uint32_t under = cell + row * kInventoryColumns;
      if (under >= kInventoryPageCells || taken[under]) return false;
      taken[under] = true;
    }
  }
  return true;
}

// The first empty cell of the page the item fits in (the cells under it free too), or kInventoryPageCells.
template <typename Cells>
uint16_t FindRoom(Cells& cells, uint32_t vnum) {
  for (uint16_t cell = 0; cell < kInventoryPageCells; ++cell) {
    if (cells[cell].vnum != 0) continue;
    cells[cell].vnum = vnum;
    const bool fits = LaysOut(cells);
    cells[cell].vnum = 0;
    if (fits) return cell;
  }
  return kInventoryPageCells;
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
  client.shopOpen = true;
  Log("game: the guard opens its shop of " + std::to_string(std::size(kSampleShop)) + " items");
}

void CGameServer::AnswerShop(SClient& client, const SClientPacket& packet) {
  const Bytes& p = packet.bytes;
  if (p[1] == 0) {
    client.shopOpen = false;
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
  // Potions join the player's potions where the stack has room, as those picked up do; anything else, or
  // potions no stack has room for, takes the first cell it fits in.
  uint16_t cell =
      Stacks(item.vnum) ? FindStack(client.inventory, item.vnum, item.count) : kInventoryPageCells;
  if (cell >= kInventoryPageCells) cell = FindRoom(client.inventory, item.vnum);
  if (cell >= kInventoryPageCells) {
    client.link->Queue(ShopPacket(kShopInventoryFull));
    Log("game: the inventory is full");
    return;
  }
  client.money -= item.price;
  const uint8_t before = client.inventory[cell].count;
  client.inventory[cell] = {item.vnum, static_cast<uint8_t>(before + item.count)};
  SendCell(client, cell);
  client.link->Queue(MoneyChange(client.mainVID, -item.price, client.money));
  Log("game: sells item " + std::to_string(item.vnum) + " for " + std::to_string(item.price) +
      " gold into cell " + std::to_string(cell) +
      (before ? ", joining the " + std::to_string(before) + " there" : ""));
}

void CGameServer::AnswerPickUp(SClient& client, const SClientPacket& packet) {
  const uint32_t vid = GetU32(packet.bytes.data() + 1);
  if (vid != kSampleGroundItemVID || client.groundItemTaken) {
    Log("game: there is no item " + std::to_string(vid) + " to pick up");
    return;
  }
  uint16_t cell = FindStack(client.inventory, kSamplePotion, kSampleGroundPotions);
  if (cell >= kInventoryPageCells) cell = FindRoom(client.inventory, kSamplePotion);
  if (cell >= kInventoryPageCells) {
    Log("game: the inventory is full");
    return;
  }
  client.groundItemTaken = true;
  const uint8_t before = client.inventory[cell].count;
  client.inventory[cell] = {kSamplePotion, static_cast<uint8_t>(before + kSampleGroundPotions)};
  SendCell(client, cell);
  client.link->Queue(PacketWriter().U8(27).U32(kSampleGroundItemVID));
  Log("game: the potions on the ground join the " + std::to_string(before) + " in cell " +
      std::to_string(cell));
}

void CGameServer::SendCell(SClient& client, uint16_t cell) {
  const SClient::SCell& item = client.inventory[cell];
  client.link->Queue(ItemSet(cell, item.count ? item.vnum : 0, item.count));
}

void CGameServer::AnswerItemUse(SClient& client, const SClientPacket& packet) {
  const Bytes& p = packet.bytes;
  const uint8_t window = p[1];
  const uint16_t cell = GetU16(p.data() + 2);
  // Worn cells are the same records in the inventory's window and the equipment's.
  if ((window == kInventory || window == kEquipment) && cell >= kFirstWornCell &&
      cell < kFirstWornCell + kWornCells) {
    TakeOff(client, cell);
    return;
  }
  if (window != kInventory || cell >= kInventoryPageCells || client.inventory[cell].count == 0) {
    RefuseItemUse(client, "there is no item to use there", "There is no item there to use.");
    return;
  }
  SClient::SCell& item = client.inventory[cell];
  if (const uint16_t worn = WornCell(item.vnum)) {
    PutOn(client, cell, worn);
    return;
  }
  if (item.vnum != kSamplePotion) {
    RefuseItemUse(
        client, "item " + std::to_string(item.vnum) + " in cell " + std::to_string(cell) + " has no use here",
        "That item has no use here.");
    return;
  }
  const int32_t healed = std::min(kSamplePotionHeal, kSampleMainHP - client.mainHP);
  client.mainHP += healed;
  if (--item.count == 0) item.vnum = 0;
  SendCell(client, cell);
  client.link->Queue(CellPointChange(client.mainVID, kPointHP, healed, client.mainHP));
  // The red glow of a potion drunk rises round the main character.
  constexpr uint8_t kSpecialEffectPotionRed = 1;
  client.link->Queue(PacketWriter().U8(114).U8(kSpecialEffectPotionRed).U32(client.mainVID).Get());
  Log("game: a potion from cell " + std::to_string(cell) + " heals " + std::to_string(healed) + " to " +
      std::to_string(client.mainHP) + " hit points; " + std::to_string(item.count) + " left");
}

void CGameServer::RefuseItemUse(SClient& client, const std::string& logged, const std::string& told) {
  PacketWriter chat;
  chat.U8(4)
      .U16(static_cast<uint16_t>(9 + told.size()))
      .U8(kChatInfo)
      .U32(0)
      .U8(0)
      .Raw(told.data(), told.size());
  client.link->Queue(chat.Get());
  Log("game: " + logged + "; the player is told \"" + told + "\"");
}

bool CGameServer::RefuseWearing(SClient& client, uint32_t vnum) {
  if (client.shopOpen) {
    RefuseItemUse(client, "what is worn stays while the shop is open",
                  "You cannot change what you wear while a shop is open.");
    return true;
  }
  // The classes by race: warrior, assassin, sura, shaman, each of two races.
  const uint8_t playerClass = client.account->players[client.selectedSlot].job % 4;
  if (vnum == kSampleBow && playerClass != kAssassinClass) {
    RefuseItemUse(client, "only an assassin can use item " + std::to_string(vnum),
                  "Only an assassin can use the Hunting Bow.");
    return true;
  }
  return false;
}

void CGameServer::PutOn(SClient& client, uint16_t from, uint16_t wornCell) {
  SClient::SCell& worn = client.worn[wornCell - kFirstWornCell];
  const SClient::SCell item = client.inventory[from], before = worn;
  if (RefuseWearing(client, item.vnum)) return;
  // What was worn goes back where the new item stood, or where it first has room: never lost.
  client.inventory[from] = before;
  uint16_t back = from;
  if (before.count != 0 && !LaysOut(client.inventory)) {
    client.inventory[from] = {};
    back = FindRoom(client.inventory, before.vnum);
    if (back >= kInventoryPageCells) {
      client.inventory[from] = item;
      RefuseItemUse(
          client,
          "no room for item " + std::to_string(before.vnum) + " worn in cell " + std::to_string(wornCell),
          "There is no room in the inventory for what you wear now.");
      return;
    }
    client.inventory[back] = before;
  }
  worn = item;
  SendCell(client, from);
  if (back != from) SendCell(client, back);
  SendWornCell(client, wornCell);
  SendMainCharacterLook(client);
  Log("game: puts on item " + std::to_string(item.vnum) + " from cell " + std::to_string(from) + " in cell " +
      std::to_string(wornCell) +
      (before.count != 0 ? ", item " + std::to_string(before.vnum) + " going to cell " + std::to_string(back)
                         : ""));
}

void CGameServer::TakeOff(SClient& client, uint16_t wornCell) {
  SClient::SCell& worn = client.worn[wornCell - kFirstWornCell];
  if (worn.count == 0) {
    RefuseItemUse(client, "nothing is worn in cell " + std::to_string(wornCell), "You wear nothing there.");
    return;
  }
  if (RefuseWearing(client, 0)) return;
  const uint16_t to = FindRoom(client.inventory, worn.vnum);
  if (to >= kInventoryPageCells) {
    RefuseItemUse(client, "no room to take off item " + std::to_string(worn.vnum),
                  "There is no room in the inventory to take it off.");
    return;
  }
  const uint32_t vnum = worn.vnum;
  client.inventory[to] = worn;
  worn = {};
  SendCell(client, to);
  SendWornCell(client, wornCell);
  SendMainCharacterLook(client);
  Log("game: takes off item " + std::to_string(vnum) + " from cell " + std::to_string(wornCell) +
      " into cell " + std::to_string(to));
}

void CGameServer::SendWornCell(SClient& client, uint16_t wornCell) {
  const SClient::SCell& item = client.worn[wornCell - kFirstWornCell];
  client.link->Queue(ItemSet(wornCell, item.count ? item.vnum : 0, item.count));
}

void CGameServer::SendMainCharacterLook(SClient& client) {
  // The character update (52 bytes): the parts worn, and what the main character entered with.
  const uint32_t guildID = client.account->guildIDs[client.selectedSlot];
  PacketWriter update;
  update.U8(19).U32(client.mainVID);
  update.U32(client.worn[kSampleBodyCell - kFirstWornCell].vnum)
      .U32(client.worn[kSampleWeaponCell - kFirstWornCell].vnum);
  update.U32(0).U32(0).U32(0).U8(100).U8(100).U8(0).U32(0).U32(0).U32(guildID).U16(0).U8(0).U32(0).U32(0).U8(
      0);
  client.link->Queue(update.Get());
}

void CGameServer::AnswerItemMove(SClient& client, const SClientPacket& packet) {
  const Bytes& p = packet.bytes;
  const uint16_t from = GetU16(p.data() + 2), to = GetU16(p.data() + 5);
  // An item carried onto a worn cell is put on there, where it is worn there.
  if (p[1] == kInventory && (p[4] == kInventory || p[4] == kEquipment) && from < kInventoryPageCells &&
      client.inventory[from].count != 0 && to >= kFirstWornCell && to < kFirstWornCell + kWornCells) {
    const uint32_t vnum = client.inventory[from].vnum;
    if (WornCell(vnum) != to) {
      RefuseItemUse(
          client, "item " + std::to_string(vnum) + " is not worn in cell " + std::to_string(to),
          std::string(ItemName(vnum)) + (WornCell(vnum) ? " is not worn there." : " cannot be worn."));
      return;
    }
    PutOn(client, from, to);
    return;
  }
  if (p[1] != kInventory || p[4] != kInventory || from >= kInventoryPageCells || to >= kInventoryPageCells ||
      from == to || client.inventory[from].count == 0) {
    Log("game: the item cannot move there");
    return;
  }
  SClient::SCell& source = client.inventory[from];
  SClient::SCell& target = client.inventory[to];
  const bool merged =
      target.vnum == source.vnum && Stacks(source.vnum) && target.count + source.count <= kStackLimit;
  const SClient::SCell sourceBefore = source, targetBefore = target;
  if (merged) {
    target.count = static_cast<uint8_t>(target.count + source.count);
    source = {};
  } else {
    std::swap(source, target);
  }
  // An item taller than a cell needs the cells under its new place free, and must not run off the page.
  if (!LaysOut(client.inventory)) {
    source = sourceBefore;
    target = targetBefore;
    Log("game: the item of cell " + std::to_string(from) + " has no room at cell " + std::to_string(to));
    return;
  }
  SendCell(client, from);
  SendCell(client, to);
  Log("game: moves the item of cell " + std::to_string(from) + " to cell " + std::to_string(to));
  // The quick slots follow: those of the moved item to its new cell, and on a swap those of the item that
  // was there to the cell it left.
  for (size_t slot = 0; slot < std::size(client.quickSlots); ++slot) {
    SClient::SQuickSlot& quick = client.quickSlots[slot];
    if (quick.type != kSlotTypeInventory || (quick.position != from && (merged || quick.position != to)))
      continue;
    quick.position = quick.position == from ? to : from;
    client.link->Queue(
        PacketWriter().U8(28).U8(static_cast<uint8_t>(slot)).U8(quick.type).U16(quick.position));
    Log("game: quick slot " + std::to_string(slot + 1) + " follows its item to cell " +
        std::to_string(quick.position));
  }
}

void CGameServer::AnswerQuickSlot(SClient& client, const SClientPacket& packet) {
  const Bytes& p = packet.bytes;
  if (packet.header == 16) {
    client.quickSlots[p[1]] = {p[2], GetU16(p.data() + 3)};
    client.link->Queue(PacketWriter().U8(28).U8(p[1]).U8(p[2]).U16(GetU16(p.data() + 3)).Get());
    Log("game: puts cell " + std::to_string(GetU16(p.data() + 3)) + " on quick slot " +
        std::to_string(p[1] + 1));
  } else {
    std::swap(client.quickSlots[p[1]], client.quickSlots[p[2]]);
    client.link->Queue(PacketWriter().U8(30).U8(p[1]).U8(p[2]).Get());
    Log("game: swaps quick slots " + std::to_string(p[1] + 1) + " and " + std::to_string(p[2] + 1));
  }
}

}  // namespace fake_peer
