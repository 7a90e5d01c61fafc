// The game phase's combat packets: death and stun, damage numbers, PvP relations and duels, the target
// board, projectiles (fly targets and indexed flies), a repeated one-shot motion and the compass target.
// Each handler gets the whole packet as the framing measured it; the pass consumes it afterwards.
#include "UserInterface/NetworkGameLayer.h"
#include "UserInterface/PacketBytes.h"
#include "UserInterface/network/PacketHeaders.h"
#include "UserInterface/network/PythonNetworkStream.h"
#include "character/CharacterServices.h"
#include "character/InstanceBase.h"
#include "character/PythonCharacterManager.h"
#include "core/ErrorLog.h"
#include "effect/FlyTarget.h"
#include "effect/FlyingManager.h"
#include "player/PythonPlayer.h"

using namespace packet_bytes;

namespace {

// Bytes before the first VID of a duel packet: the list of 4-byte VIDs is read from offset 3 on.
constexpr int kDuelHead = 3;
// The flag that says whether a position follows is the last of these 4 bytes. The position's x and
// y lie at offsets 4 and 8, so a packet that carries one needs at least 12 bytes.
constexpr int kCompassHead = 4;
constexpr uint32_t kRepeatedMotion = 325;
// Projectiles aimed at the ground fly at this height above the terrain.
constexpr float kGroundAimHeight = 60.0f;

// These values are compared with the raw mode byte of the PvP packet, so they must keep the
// numbers the server sends.
enum EPvpMode : uint8_t { PVP_NONE = 0, PVP_CHALLENGE = 1, PVP_FIGHT = 2, PVP_REVENGE = 3 };

// Null stands both for a missing character manager and for a VID it does not find. Most handlers
// take null as nothing to do and still report success, since the packet itself was well formed.
CInstanceBase* FindInstance(uint32_t vid) {
  CPythonCharacterManager* characters = CPythonCharacterManager::InstancePtr();
  return characters ? characters->GetInstancePtr(vid) : nullptr;
}

CInstanceBase* MainInstance() {
  CPythonCharacterManager* characters = CPythonCharacterManager::InstancePtr();
  return characters ? characters->GetMainInstancePtr() : nullptr;
}

// Asks the player object rather than comparing instances, so it needs no main instance; without a
// player the answer is false.
bool IsMainVID(uint32_t vid) {
  const CPythonPlayer* player = CPythonPlayer::InstancePtr();
  return player && player->IsMainCharacterIndex(vid);
}

}  // namespace

// The return value says whether the header belongs to this group; the handler's own success goes
// into *result. For a foreign header *result is left unwritten, so it may be read only after a
// return of true.
bool CPythonNetworkStream::DispatchBattlePacket(uint8_t header, const uint8_t* packet, int size,
                                                bool* result) {
  switch (header) {
    case SERVER_STUN:
      *result = RecvStunPacket(packet, size);
      return true;
    case SERVER_DEAD:
      *result = RecvDeadPacket(packet, size);
      return true;
    case SERVER_DUEL_START:
      *result = RecvDuelStartPacket(packet, size);
      return true;
    case SERVER_PVP:
      *result = RecvPVPPacket(packet, size);
      return true;
    case SERVER_TARGET_DROP:
      *result = RecvTargetDropInfoPacket(packet, size);
      return true;
    case SERVER_TARGET:
      *result = RecvTargetPacket(packet, size);
      return true;
    // Both fly target headers carry the same layout and end in ReadFlyTarget: this one adds a
    // target to the shooter, SERVER_FLY_TARGETING sets it.
    case SERVER_FLY_TARGETING_ADD:
      *result = RecvFlyTargetingPacket(packet, size);
      return true;
    case SERVER_INDEXED_FLY:
      *result = RecvIndexedFlyPacket(packet, size);
      return true;
    case SERVER_FLY_TARGETING:
      *result = RecvFlyTargetSetPacket(packet, size);
      return true;
    case SERVER_NPC_POSITION:
      *result = RecvCompassTargetPacket(packet, size);
      return true;
    case SERVER_REPEATED_MOTION:
      *result = RecvRepeatMotionPacket(packet, size);
      return true;
    case SERVER_DAMAGE_INFO:
      *result = RecvDamageInfoPacket(packet, size);
      return true;
    default:
      return false;
  }
}

// The parentheses in the format make a one-element argument tuple; "I" alone would build a bare
// integer.
void CPythonNetworkStream::RefreshTargetBoardByVID(uint32_t vid) {
  CallPhaseWindow(PHASE_WINDOW_GAME, "RefreshTargetBoardByVID", Py_BuildValue("(I)", vid));
}

bool CPythonNetworkStream::RecvStunPacket(const uint8_t* packet, int size) {
  if (size < 5) {
    LogLine("CPythonNetworkStream::RecvStunPacket Error");
    return false;
  }
  CInstanceBase* instance = FindInstance(GetU32(packet + 1));
  if (!instance) return true;
  // The main character is never left stunned: the server's stun of it is its end.
  if (instance == MainInstance())
    instance->Die();
  else
    instance->Stun();
  return true;
}

bool CPythonNetworkStream::RecvDeadPacket(const uint8_t* packet, int size) {
  if (size < 5) {
    LogLine("CPythonNetworkStream::RecvDeadPacket Error");
    return false;
  }
  const uint32_t vid = GetU32(packet + 1);
  CInstanceBase* instance = FindInstance(vid);
  // A character that has already moved among the dead is looked up there, so its death packet
  // still reaches Die().
  if (!instance) {
    CPythonCharacterManager* characters = CPythonCharacterManager::InstancePtr();
    if (characters) instance = characters->GetDeadInstancePtr(vid);
  }
  if (!instance) return true;
  if (instance == MainInstance()) {
    LogLine("On MainActor");
    // A duel's loser is not out of the game.
    if (instance->GetDuelMode() == 0) CallPhaseWindow(PHASE_WINDOW_GAME, "OnGameOver", nullptr);
    // Runs for a duel's loser too, unlike the game over call above.
    if (CPythonPlayer* player = CPythonPlayer::InstancePtr()) player->ResetMouseInputMode();
  }
  instance->Die();
  return true;
}

// Pairs the main character with each listed VID and sets its duel mode: 2 with opponents, 1 with
// an empty list. A packet of 13 bytes has a payload of 10, so two VIDs are read at offsets 3 and 7
// and the last 2 bytes are logged.
bool CPythonNetworkStream::RecvDuelStartPacket(const uint8_t* packet, int size) {
  // The framing guarantees the head. The whole VIDs after it are taken; bytes after the last one are
  // logged and passed over with the packet.
  const int payload = size - kDuelHead;
  // Without this check a size of 2 would give a payload of -1, which divides to a count of 0 and
  // would pass for an empty list.
  if (payload < 0) {
    SysErrFormat("CPythonNetworkStream::RecvDuelStartPacket - a packet of %d bytes does not hold its head",
                 size);
    return false;
  }
  if (payload % 4 != 0)
    SysErrFormat(
        "CPythonNetworkStream::RecvDuelStartPacket - a packet of %d bytes ends with %d bytes of no "
        "whole VID",
        size, payload % 4);
  CInstanceBase* main = MainInstance();
  // A missing main character fails the packet here, whereas the target handlers only close the
  // board and go on.
  if (!main) {
    SysErrFormat("CPythonNetworkStream::RecvDuelStartPacket - MainCharacter is NULL");
    return false;
  }
  const uint32_t mainVID = main->GetVirtualID();
  const int count = payload / 4;
  for (int i = 0; i < count; ++i) CInstanceBase::InsertDuelKey(mainVID, GetU32(packet + kDuelHead + 4 * i));
  main->SetDuelMode(count > 0 ? 2 : 1);
  CallPhaseWindow(PHASE_WINDOW_GAME, "CloseTargetBoard", nullptr);
  // The manager surely exists at this point, because the main instance was found through it.
  CPythonCharacterManager::Instance().RefreshAllPCTextTail();
  return true;
}

// Layout: VID a at 1, VID b at 5, mode at 9. The fight key concerns the pair, while the challenge
// and revenge marks depend on which side the main character is.
bool CPythonNetworkStream::RecvPVPPacket(const uint8_t* packet, int size) {
  if (size < 10) return false;
  const uint32_t a = GetU32(packet + 1), b = GetU32(packet + 5);
  const uint8_t mode = packet[9];
  CPythonCharacterManager* characters = CPythonCharacterManager::InstancePtr();
  CPythonPlayer* player = CPythonPlayer::InstancePtr();
  switch (mode) {
    // Either VID may be the one the player holds a mark for, so both are forgotten.
    case PVP_NONE:
      if (characters) characters->RemovePVPKey(a, b);
      if (player) {
        player->ForgetPvpInstance(a);
        player->ForgetPvpInstance(b);
      }
      break;
    // Only PVP_FIGHT inserts a key, so any earlier one goes. With a = 7 and b = 9, the client
    // playing 9 marks 7 as challenger or avenger, the client playing 7 marks 9 as one it can't
    // fight, and other clients mark nobody.
    case PVP_CHALLENGE:
    case PVP_REVENGE:
      if (characters) characters->RemovePVPKey(a, b);
      if (player) {
        if (IsMainVID(b)) {
          if (mode == PVP_CHALLENGE)
            player->MarkChallengeInstance(a);
          else
            player->MarkRevengeInstance(a);
        }
        if (IsMainVID(a)) player->MarkCantFightInstance(b);
      }
      break;
    // The key now carries the relation, so the marks left by a challenge or revenge are dropped.
    case PVP_FIGHT:
      if (characters) characters->InsertPVPKey(a, b);
      if (player) {
        player->ForgetPvpInstance(a);
        player->ForgetPvpInstance(b);
      }
      break;
    default:
      break;
  }
  // Comes after the switch, so the boards are refreshed with the new relation in place. An unknown
  // mode changes no relation but still refreshes both.
  RefreshTargetBoardByVID(a);
  RefreshTargetBoardByVID(b);
  return true;
}

bool CPythonNetworkStream::RecvTargetDropInfoPacket(const uint8_t* packet, int size) {
  if (size < 14) {
    LogLine("Recv Info Target Packet Error");
    return false;
  }
  CInstanceBase* main = MainInstance();
  CInstanceBase* target = FindInstance(GetU32(packet + 1));
  if (!main || !target) {
    CallPhaseWindow(PHASE_WINDOW_GAME, "CloseTargetBoard", nullptr);
    return true;
  }
  // Leaves the board as it is, whereas a living target that is neither enemy nor stone closes it.
  if (target->IsDead()) return true;
  if (target->IsEnemy() || target->IsStone())
    CallPhaseWindow(PHASE_WINDOW_GAME, "BINARY_AddTargetMonsterDropInfo",
                    Py_BuildValue("(IIi)", GetU32(packet + 5), GetU32(packet + 9), int(packet[13])));
  else
    CallPhaseWindow(PHASE_WINDOW_GAME, "CloseTargetBoard", nullptr);
  return true;
}

// Picks the board by the target's kind and remembers the VID, which RecvDamageInfoPacket later
// compares with the character being hit.
bool CPythonNetworkStream::RecvTargetPacket(const uint8_t* packet, int size) {
  if (size < 6) {
    LogLine("Recv Target Packet Error");
    return false;
  }
  const uint32_t vid = GetU32(packet + 1);
  CInstanceBase* main = MainInstance();
  CInstanceBase* target = FindInstance(vid);
  if (!main || !target) {
    CallPhaseWindow(PHASE_WINDOW_GAME, "CloseTargetBoard", nullptr);
    return true;
  }
  // A dead target's board stays as it is, and so does the current target.
  if (target->IsDead()) return true;
  // Tested before attackability, so a player or building never gets the health board from this
  // packet, even when it can be attacked.
  if (target->IsPC() || target->IsBuilding())
    CallPhaseWindow(PHASE_WINDOW_GAME, "CloseTargetBoardIfDifferent", Py_BuildValue("(I)", vid));
  else if (main->IsAttackableKind(*target))
    CallPhaseWindow(PHASE_WINDOW_GAME, "SetHPTargetBoard",
                    Py_BuildValue("(Ii)", vid, int(GetPercentage(packet + 5))));
  else
    CallPhaseWindow(PHASE_WINDOW_GAME, "CloseTargetBoard", nullptr);
  // Kept by its id: an instance goes back to its pool and may come again as someone else.
  m_currentTargetVID = vid;
  return true;
}

// Reads up to offset 16 without knowing the size, so callers must first check for 17 bytes. It
// fails only when the aimed place can't be converted; an unknown shooter is passed over as
// success.
bool CPythonNetworkStream::ReadFlyTarget(const uint8_t* packet, bool add) {
  const uint32_t shooterVID = GetU32(packet + 1);
  const uint32_t targetVID = GetU32(packet + 5);
  if (add) LogFormat("VID [%d] Added to target settings\n", static_cast<int>(shooterVID));
  CInstanceBase* shooter = FindInstance(shooterVID);
  if (!shooter) {
    if (add)
      SysErrFormat("CPythonNetworkStream::RecvFlyTargetingPacket() - dwShooterVID[%d] NOT EXIST",
                   static_cast<int>(shooterVID));
    return true;
  }
  // A target VID of 0 aims at the place in the packet, and so does a VID that is not found here.
  CInstanceBase* target = targetVID != 0 ? FindInstance(targetVID) : nullptr;
  CFlyTarget flyTarget;
  if (target) {
    flyTarget = CFlyTarget(&target->GetActorInstance());
  } else {
    // The place is read only where it is aimed at.
    int32_t x = static_cast<int32_t>(GetU32(packet + 9)), y = static_cast<int32_t>(GetU32(packet + 13));
    // Converts x and y in place, so the lines below work with local map points.
    if (!ServerToLocalPosition(&x, &y)) return false;
    // The terrain lookup takes y as it is, the vector takes it negated: local point 1200, 3400 on
    // ground of height 500 becomes (1200, -3400, 560).
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    // Map points grow southwards; the world's y axis points north.
    flyTarget =
        CFlyTarget(Vector3{fx, -fy, ICharacterMap::Get().GetTerrainHeight(fx, fy) + kGroundAimHeight});
  }
  if (add)
    shooter->GetActorInstance().AddFlyTarget(flyTarget);
  else
    shooter->GetActorInstance().SetFlyTarget(flyTarget);
  return true;
}

bool CPythonNetworkStream::RecvFlyTargetingPacket(const uint8_t* packet, int size) {
  return size >= 17 && ReadFlyTarget(packet, true);
}

bool CPythonNetworkStream::RecvFlyTargetSetPacket(const uint8_t* packet, int size) {
  return size >= 17 && ReadFlyTarget(packet, false);
}

// The fly's index sits at byte 1, which moves both VIDs one byte further than in the other
// packets, to 2 and 6. If either end is missing no fly is made, and the packet still succeeds.
bool CPythonNetworkStream::RecvIndexedFlyPacket(const uint8_t* packet, int size) {
  if (size < 10) return false;
  CInstanceBase* start = FindInstance(GetU32(packet + 2));
  CInstanceBase* target = FindInstance(GetU32(packet + 6));
  CFlyingManager* flies = CFlyingManager::InstancePtr();
  if (start && target && flies)
    flies->CreateIndexedFly(packet[1], &start->GetActorInstance(), &target->GetActorInstance());
  return true;
}

bool CPythonNetworkStream::RecvCompassTargetPacket(const uint8_t* packet, int size) {
  if (size < kCompassHead) return false;
  // Any flag other than 1 means there is no position to read, so a packet of just 4 bytes is valid
  // then and the compass target stays unchanged.
  if (packet[3] != 1) return true;
  // The position must lie inside the packet; what follows it is passed over with the packet.
  if (size < kCompassHead + 8) return false;
  if (CPythonPlayer* player = CPythonPlayer::InstancePtr())
    player->SetCompassTarget(static_cast<int32_t>(GetU32(packet + 4)),
                             static_cast<int32_t>(GetU32(packet + 8)));
  return true;
}

bool CPythonNetworkStream::RecvRepeatMotionPacket(const uint8_t* packet, int size) {
  if (size < 10) return false;
  CInstanceBase* instance = FindInstance(GetU32(packet + 1));
  if (!instance) return true;
  const uint8_t count = packet[9];
  // A count of zero ends the motion instead of repeating it, and the VID to face is not looked at.
  if (count == 0) {
    instance->GetActorInstance().ResetToWaitMotion(0.15f);
    return true;
  }
  // Turning comes before the motions are pushed. A missing character to face is no error: the
  // motions play in the present direction.
  if (CInstanceBase* face = FindInstance(GetU32(packet + 5))) instance->LookAtInstance(*face);
  for (int i = 0; i < count; ++i) instance->PushOnceMotion(kRepeatedMotion, 0.1f, 1.0f);
  return true;
}

bool CPythonNetworkStream::RecvDamageInfoPacket(const uint8_t* packet, int size) {
  if (size < 10) {
    LogLine("Recv Target Packet Error");
    return false;
  }
  const uint32_t vid = GetU32(packet + 1);
  CInstanceBase* instance = FindInstance(vid);
  if (!instance) return true;
  // Read as signed, so 0xFFFFFFFF becomes -1 and is dropped below, while a damage of 0 goes on to
  // be shown.
  const int32_t damage = static_cast<int32_t>(GetU32(packet + 6));
  if (damage < 0) {
    SysErrFormat("Damage is equal or below 0.");
    return true;
  }
  // A current target of 0 counts as none, so the test against zero keeps a VID of 0 from matching
  // it.
  instance->PushDamageInfo(static_cast<uint32_t>(damage), packet[5], instance == MainInstance(),
                           m_currentTargetVID != 0 && vid == m_currentTargetVID);
  return true;
}
