// The sample world the game server shows a player who enters: the player's own character dressed and
// carrying a few items, the guard standing north-east of it, a second character walking a square beside
// the guard, and a potion lying on the ground beside the player.
#include <string>

#include "UserInterface/PacketBytes.h"
#include "tests/fake_peer/GameServers.h"

namespace fake_peer {

using namespace packet_bytes;

namespace {

constexpr uint8_t kTypeNPC = 1;
constexpr uint8_t kMoveFunction = 1;  // walk to the position
constexpr int32_t kGuardX = CGameServer::kSampleMapX + 400, kGuardY = CGameServer::kSampleMapY - 400;
// The middle of the wanderer's square: beside the guard, between it and where the player enters, so that
// as the camera sees them it never walks in front of either, nor so close that their names, which are
// drawn where their owners stand, print over one another.
constexpr int32_t kWalkX = kGuardX, kWalkY = kGuardY + 370;
// The corners of the wanderer's walk, and the rotation (in steps of 5 degrees) it faces on the leg that
// ends there.
constexpr struct {
  int32_t dx, dy;
  uint8_t rotation;
} kWalkCorners[] = {{-60, -60, 0}, {60, -60, 18}, {60, 60, 36}, {-60, 60, 54}};
constexpr int kWalkCornerCount = sizeof(kWalkCorners) / sizeof(kWalkCorners[0]);

Bytes Name(const std::string& text) {
  Bytes name(129, 0);
  PutText(name.data(), name.size(), text);
  return name;
}

// A character comes into view (37 bytes), standing at (x, y) facing north.
Bytes CharacterAdd(uint32_t vid, uint8_t type, uint32_t race, int32_t x, int32_t y) {
  PacketWriter add;
  add.U8(1).U32(vid).U32(0).U32(static_cast<uint32_t>(x)).U32(static_cast<uint32_t>(y)).U32(0).U8(type);
  add.U32(race).U8(100).U8(100).U8(0).U32(0).U32(0);
  return add.Get();
}

// Its name, parts, empire and level (179 bytes).
Bytes CharacterDetails(uint32_t vid, const std::string& name, uint32_t armor, uint32_t weapon, uint8_t empire,
                       uint32_t guildID, uint32_t level) {
  PacketWriter details;
  details.U8(136).U32(vid).Raw(Name(name)).U32(armor).U32(weapon).U32(0).U32(0).U32(0).U8(empire);
  details.U32(guildID).U32(level).U16(0).U8(0).U32(0).U32(0).U8(0).U32(0);
  return details.Get();
}

// One item cell of the player's (42 bytes): no sockets, no attributes.
Bytes ItemSet(uint8_t window, uint16_t cell, uint32_t vnum, uint8_t count) {
  PacketWriter item;
  item.U8(20).U8(window).U16(cell).U32(vnum).U8(count).Zeros(12 + 21);
  return item.Get();
}

}  // namespace

void CGameServer::SendSampleWorld(SClient& client) {
  const SSimplePlayer& player = client.account->players[client.selectedSlot];
  const uint32_t guildID = client.account->guildIDs[client.selectedSlot];
  const std::string name = player.name;

  // The name of the player's guild comes before the character that shows it over its head.
  if (guildID != 0) {
    Bytes guildName(4 + 16, 0);
    guildName[0] = 75;
    PutU16(guildName.data() + 1, static_cast<uint16_t>(guildName.size()));
    guildName[3] = 16;
    PutU32(guildName.data() + 4, guildID);
    PutText(guildName.data() + 8, 12, client.account->guildNames[client.selectedSlot]);
    client.link->Queue(guildName);
  }
  // The player's own character: its details complete the announcement EnterGame sent.
  client.link->Queue(
      CharacterDetails(client.mainVID, name, 0, kSampleSword, client.account->empire, guildID, player.level));
  // Potions in the first inventory cell, put on the first quick slot, and the sword worn.
  constexpr uint8_t kInventory = 1, kSlotTypeInventory = 1;
  client.inventory[0] = {kSamplePotion, kSampleCarriedPotions};
  client.worn[kSampleWeaponCell - 900] = {kSampleSword, 1};
  client.link->Queue(ItemSet(kInventory, 0, kSamplePotion, kSampleCarriedPotions));
  client.link->Queue(ItemSet(kInventory, kSampleWeaponCell, kSampleSword, 1));
  client.quickSlots[0] = {kSlotTypeInventory, 0};
  client.link->Queue(PacketWriter().U8(28).U8(0).U8(kSlotTypeInventory).U16(0));
  Log("game: " + name + " carries 5 potions and wears a sword; the potions are on quick slot 1");

  // The guard near the player, and the wanderer starting at the first corner of its walk.
  client.link->Queue(CharacterAdd(kSampleGuardVID, kTypeNPC, kSampleGuardRace, kGuardX, kGuardY));
  client.link->Queue(CharacterDetails(kSampleGuardVID, kSampleGuardName, 0, 0, 0, 0, 5));
  const int32_t startX = kWalkX + kWalkCorners[0].dx, startY = kWalkY + kWalkCorners[0].dy;
  client.link->Queue(CharacterAdd(kSampleWandererVID, kTypeNPC, kSampleGuardRace, startX, startY));
  client.link->Queue(CharacterDetails(kSampleWandererVID, kSampleWandererName, 0, 0, 0, 0, 3));
  client.walkLeg = 0;
  client.lastWalk = 0;
  Log("game: the guard (vid " + std::to_string(kSampleGuardVID) + ") and the wanderer (vid " +
      std::to_string(kSampleWandererVID) + ") come into view");

  // A stack of three potions on the ground beside the player, kept for the player: to the right of where it
  // enters, level with it, so that on the screen neither the potions nor their name lie over the wolf a
  // step up from there (a click there would pick them up instead of attacking).
  PacketWriter ground;
  ground.U8(212)
      .U32(static_cast<uint32_t>(kSampleMapX + kSampleGroundItemDX))
      .U32(static_cast<uint32_t>(kSampleMapY + kSampleGroundItemDY))
      .U32(0);
  ground.U32(kSampleGroundItemVID).U32(kSamplePotion).U32(kSampleGroundPotions).Zeros(12 + 21);
  PacketWriter owner;
  owner.U8(31).U32(kSampleGroundItemVID).Raw(Name(name));
  client.link->Queue(ground);
  client.link->Queue(owner);
  Log("game: 3 potions (vid " + std::to_string(kSampleGroundItemVID) + ") lie on the ground for " + name);
}

void CGameServer::WalkSampleWanderer(SClient& client, int64_t now) {
  if (now - client.lastWalk < kSampleWalkLegMSec) return;
  client.lastWalk = now;
  client.walkLeg = (client.walkLeg + 1) % kWalkCornerCount;
  const auto& corner = kWalkCorners[client.walkLeg];
  PacketWriter move;
  move.U8(3).U8(kMoveFunction).U8(0).U8(corner.rotation).U32(kSampleWandererVID);
  move.U32(static_cast<uint32_t>(kWalkX + corner.dx)).U32(static_cast<uint32_t>(kWalkY + corner.dy));
  move.U32(static_cast<uint32_t>(now - client.clockOrigin)).U32(kSampleWalkLegMSec);
  client.link->Queue(move.Get());
  // Each time round the loop, as the wanderer sets off on its first leg, the guard sends a bolt flying
  // after it.
  if (client.walkLeg == 1) {
    PacketWriter bolt;
    bolt.U8(70).U8(kSampleBoltFlyIndex).U32(kSampleGuardVID).U32(kSampleWandererVID);
    client.link->Queue(bolt.Get());
    Log("game: the guard's bolt flies at the wanderer");
  }
}

void CGameServer::SendSoakTraffic(SClient& client, int64_t now) {
  if (client.soakChatAt == 0) {
    client.soakChatAt = now + kSoakChatMSec;
    client.soakFightAt = now + kSoakFightMSec;
  }
  if (now >= client.soakChatAt) {
    // The guard talks where the player hears it.
    client.soakChatAt = now + kSoakChatMSec;
    const std::string line =
        std::string(kSampleGuardName) + " : all quiet, round " + std::to_string(++client.soakLines);
    constexpr uint8_t kChatTalking = 0;
    PacketWriter chat;
    chat.U8(4).U16(static_cast<uint16_t>(9 + line.size())).U8(kChatTalking).U32(kSampleGuardVID).U8(0);
    chat.Raw(line.data(), line.size());
    client.link->Queue(chat.Get());
  }
  if (now < client.soakFightAt) return;
  // A fight in four steps a second apart: a wolf appears beside the guard, the wanderer attacks it and it
  // takes damage, it dies, it is removed. Wolves take turns among a few ids.
  client.soakFightAt = now + (client.soakFightStep == 3 ? kSoakFightMSec - 3000 : 1000);
  const uint32_t wolf = kSoakWolfFirstVID + client.soakWolves % kSoakWolfCount;
  const int32_t wolfX = kGuardX + 150 - static_cast<int32_t>(client.soakWolves % 4) * 100,
                wolfY = kGuardY + 150;
  switch (client.soakFightStep) {
    case 0: {
      PacketWriter add;
      add.U8(1).U32(wolf).U32(0);
      add.U32(static_cast<uint32_t>(wolfX)).U32(static_cast<uint32_t>(wolfY)).U32(0).U8(0);
      add.U32(kSampleMonsterRace).U8(100).U8(100).U8(0).U32(0).U32(0);
      client.link->Queue(add.Get());
      break;
    }
    case 1: {
      constexpr uint8_t kMoveAttack = 2;
      PacketWriter attack;
      attack.U8(3).U8(kMoveAttack).U8(0).U8(0).U32(kSampleWandererVID);
      attack.U32(static_cast<uint32_t>(wolfX))
          .U32(static_cast<uint32_t>(wolfY - 100))
          .U32(static_cast<uint32_t>(now - client.clockOrigin))
          .U32(0);
      client.link->Queue(attack.Get());
      client.link->Queue(PacketWriter().U8(135).U32(wolf).U8(1).U32(kSampleHit).Get());
      break;
    }
    case 2:
      client.link->Queue(PacketWriter().U8(14).U32(wolf).Get());
      break;
    default:
      client.link->Queue(PacketWriter().U8(2).U32(wolf).Get());
      Log("soak: fight " + std::to_string(client.soakWolves + 1) + " over (vid " + std::to_string(wolf) +
          ")");
      ++client.soakWolves;
      break;
  }
  client.soakFightStep = (client.soakFightStep + 1) % 4;
}

}  // namespace fake_peer
