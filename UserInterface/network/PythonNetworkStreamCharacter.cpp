// The game phase's character packets: characters coming into view (announced, then completed by their
// details, or whole in one packet), changing their clothes and state, moving, being placed, getting an
// owner, changing walking mode and leaving. Each handler gets the whole packet as the framing measured it;
// the pass consumes it afterwards.
#include <cmath>
#include <cstring>

#include "UserInterface/NetworkGameLayer.h"
#include "UserInterface/PacketBytes.h"
#include "UserInterface/network/PacketHeaders.h"
#include "UserInterface/network/PythonNetworkStream.h"
#include "character/CharacterServices.h"
#include "character/PythonCharacterManager.h"
#include "core/ErrorLog.h"
#include "core/SafeNumbers.h"
#include "player/PythonPlayer.h"

using namespace packet_bytes;

namespace {

// Both packets that carry a name have it at offset 5, so it fills bytes 5 to 133 and the next
// field starts at 134. Changing this width means moving the offsets after it too.
constexpr int kNameWidth = 129;
// One header byte and the two-byte length that RecvPositionSyncPacket checks.
constexpr int kSyncHead = 3;
// Four bytes each for the VID, x and y.
constexpr int kSyncElement = 12;
constexpr uint8_t kTypeNPC = 1;
constexpr uint8_t kTypePlayer = 6;
constexpr const char* kDevilTowerMap = "orlem2_map_deviltower1";

// Races whose details and whole announcements are read and dropped.
bool IsDroppedRace(uint32_t race) { return race == 20025 || race == 20038 || race == 20039; }

int32_t GetI32(const uint8_t* at) { return static_cast<int32_t>(GetU32(at)); }
int16_t GetI16(const uint8_t* at) { return static_cast<int16_t>(GetU16(at)); }
// The bits are assembled as an integer and then copied into the float, which avoids an unaligned
// read and a pointer cast between unrelated types.
float GetF32(const uint8_t* at) {
  const uint32_t bits = GetU32(at);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// A character's facing as the server sends it: any finite angle is taken, brought into [0, 360) once
// here; one that is not a number at all has no facing and refuses the packet.
bool ReadRotation(const uint8_t* at, uint32_t vid, float* rotation) {
  const float value = GetF32(at);
  // The usual facing is already in range and stays as it is.
  if (value >= 0.0f && value < 360.0f) {
    *rotation = value;
    return true;
  }
  // NaN fails both comparisons above, so it arrives here along with the infinities. A finite angle
  // out of range, such as -90, goes on to be normalized and becomes 270.
  if (!std::isfinite(value)) {
    SysErrFormat("Character packet of VID %u carries a rotation that is not a finite number; refused", vid);
    return false;
  }
  *rotation = NormalizeDegrees(value);
  return true;
}

// The 64 affect bits: eight bytes, the lowest bit of the first byte being affect 0.
void ReadAffects(const uint8_t* at, CAffectFlagContainer* flags) { flags->CopyFromBytes(at); }

// Gives null when there is no character manager as well, so callers need a single check.
CInstanceBase* FindCharacterInstance(uint32_t vid) {
  CPythonCharacterManager* characters = CPythonCharacterManager::InstancePtr();
  return characters ? characters->GetInstancePtr(vid) : nullptr;
}

}  // namespace

// Two answers come back: the return value says whether the header belongs to this group, and
// *result says whether its handler accepted the packet. For a foreign header *result is left
// untouched.
bool CPythonNetworkStream::DispatchCharacterPacket(uint8_t header, const uint8_t* packet, int size,
                                                   bool* result) {
  switch (header) {
    case SERVER_CHARACTER_ADD:
      *result = RecvCharacterAddPacket(packet, size);
      return true;
    case SERVER_CHARACTER_DETAILS:
      *result = RecvCharacterDetailsPacket(packet, size);
      return true;
    case SERVER_CHARACTER_WHOLE:
      *result = RecvWholeCharacterPacket(packet, size);
      return true;
    // Both update headers share one handler, which tells the two layouts apart by the packet's
    // first byte.
    case SERVER_CHARACTER_UPDATE:
    case SERVER_CHARACTER_UPDATE_NEW:
      *result = RecvCharacterChangePacket(packet, size);
      return true;
    case SERVER_CHARACTER_MOVE:
      *result = RecvCharacterMovePacket(packet, size);
      return true;
    case SERVER_SYNC_POSITION:
      *result = RecvPositionSyncPacket(packet, size);
      return true;
    case SERVER_CHARACTER_DELETE:
      *result = RecvCharacterDeletePacket(packet, size);
      return true;
    case SERVER_OWNERSHIP:
      *result = RecvActorOwnerPacket(packet, size);
      return true;
    case SERVER_WALK_MODE:
      *result = RecvMoveModePacket(packet, size);
      return true;
    // These four share a handler that needs the header passed in, because it looks up the expected
    // size by it.
    case SERVER_MOVE_SPEED:
    case SERVER_MOTION:
    case SERVER_CHARACTER_POSITION:
    case SERVER_MOUNT:
      *result = RecvIgnoredCharacterPacket(header, packet, size);
      return true;
    default:
      return false;
  }
}

// Players and NPCs are only remembered here and enter the world once RecvCharacterDetailsPacket
// completes them; other types have no details to wait for and are appended at once.
bool CPythonNetworkStream::RecvCharacterAddPacket(const uint8_t* packet, int size) {
  // The last field read is the eight affect bytes at 29, which end at byte 36.
  if (size < 37) return false;
  // The conversion works in place on x and y. A position it cannot convert refuses the packet
  // before the pending record is touched.
  int32_t x = GetI32(packet + 9), y = GetI32(packet + 13);
  if (!ServerToLocalPosition(&x, &y)) return false;
  SNetworkActorRecord record;
  record.vid = GetU32(packet + 1);
  if (!ReadRotation(packet + 5, record.vid, &record.rotation)) return false;
  record.type = packet[21];
  record.race = GetU32(packet + 22);
  record.moveSpeed = packet[26];
  record.attackSpeed = packet[27];
  record.stateFlags = packet[28];
  ReadAffects(packet + 29, &record.affectFlags);
  record.SetPosition(x, y);
  if (record.type == kTypePlayer || record.type == kTypeNPC) {
    // There is a single pending slot, so a new announcement replaces an earlier one whose details
    // have not come yet.
    m_pendingActor = record;
    return true;
  }
  // Without a monster table, or with a race it does not know, the actor is still appended and
  // keeps the record's default name.
  if (ICharacterMonsterTable* monsters = ICharacterMonsterTable::Get()) {
    std::string name;
    if (monsters->GetName(record.race, &name)) record.name = name;
  }
  AppendNetworkActor(record);
  return true;
}

bool CPythonNetworkStream::RecvCharacterDetailsPacket(const uint8_t* packet, int size) {
  // The last field starts at 175 and takes four bytes.
  if (size < 179) return false;
  // A copy is filled in, so the pending announcement itself stays as it was, even after its
  // details are applied.
  SNetworkActorRecord record = m_pendingActor;
  // The race comes from the announcement, as the details do not carry it. True means the packet
  // was taken, although no actor appears.
  if (IsDroppedRace(record.race)) return true;
  const uint32_t vid = GetU32(packet + 1);
  const std::string name = GetText(packet + 5, kNameWidth);
  // Details that do not belong to the latest announcement are logged and dropped. The result is
  // still true, so a mismatch costs one character and does not refuse the packet.
  if (vid != record.vid) {
    SysErrFormat("TPacketGCCharacterAdditionalInfo name=%s vid=%u race=%u Error", name.c_str(), vid,
                 record.race);
    return true;
  }
  record.name = name;
  record.armor = GetU32(packet + 134);
  record.weapon = GetU32(packet + 138);
  record.hair = GetU32(packet + 146);
  record.acce = GetU32(packet + 150);
  record.empire = packet[154];
  record.guildID = GetU32(packet + 155);
  record.level = GetU32(packet + 159);
  record.alignment = GetI16(packet + 163);
  record.pkMode = packet[165];
  record.mount = GetU32(packet + 166);
  record.arrow = GetU32(packet + 170);
  record.guildByte = packet[174];
  record.extraValue = GetU32(packet + 175);
  AppendNetworkActor(record);
  return true;
}

// Does the work of announcement and details in one step: the name is in the packet, so a player or
// NPC is appended directly and the pending record is not involved.
bool CPythonNetworkStream::RecvWholeCharacterPacket(const uint8_t* packet, int size) {
  if (size < 203) return false;
  SysErrFormat("TPacketGCCharacterAdd2 is packet that doesn't write.");
  SNetworkActorRecord record;
  // The race is read ahead of the other fields so that a dropped race returns before its position
  // or rotation could refuse the packet.
  record.race = GetU32(packet + 151);
  if (IsDroppedRace(record.race)) return true;
  int32_t x = GetI32(packet + 138), y = GetI32(packet + 142);
  if (!ServerToLocalPosition(&x, &y)) return false;
  record.vid = GetU32(packet + 1);
  record.name = GetText(packet + 5, kNameWidth);
  if (!ReadRotation(packet + 134, record.vid, &record.rotation)) return false;
  record.SetPosition(x, y);
  record.type = packet[150];
  record.armor = GetU32(packet + 155);
  record.weapon = GetU32(packet + 159);
  record.hair = GetU32(packet + 167);
  record.acce = GetU32(packet + 171);
  record.moveSpeed = packet[175];
  record.attackSpeed = packet[176];
  record.stateFlags = packet[177];
  ReadAffects(packet + 178, &record.affectFlags);
  record.empire = packet[186];
  record.guildID = GetU32(packet + 187);
  record.alignment = GetI16(packet + 191);
  record.pkMode = packet[193];
  record.mount = GetU32(packet + 194);
  record.arrow = GetU32(packet + 198);
  record.guildByte = packet[202];
  AppendNetworkActor(record);
  return true;
}

// Two layouts differ in the four arrow bytes at 47. With them the guild byte sits at 51 and the
// packet needs 52 bytes; without them it sits at 47 and 48 bytes are enough.
bool CPythonNetworkStream::RecvCharacterChangePacket(const uint8_t* packet, int size) {
  const bool withArrow = packet[0] == SERVER_CHARACTER_UPDATE;
  if (size < (withArrow ? 52 : 48)) return false;
  SNetworkActorUpdate update;
  update.vid = GetU32(packet + 1);
  update.armor = GetU32(packet + 5);
  update.weapon = GetU32(packet + 9);
  update.hair = GetU32(packet + 17);
  update.acce = GetU32(packet + 21);
  update.moveSpeed = packet[25];
  update.attackSpeed = packet[26];
  update.stateFlags = packet[27];
  ReadAffects(packet + 28, &update.affectFlags);
  update.guildID = GetU32(packet + 36);
  update.alignment = GetI16(packet + 40);
  update.pkMode = packet[42];
  update.mount = GetU32(packet + 43);
  // The shorter layout has no arrow field, so such an update carries arrow 0.
  update.arrow = withArrow ? GetU32(packet + 47) : 0;
  update.guildByte = packet[withArrow ? 51 : 47];
  // Despite its name this takes updates for other characters too and sorts them out by VID.
  RecvMainCharacterUpdate(update);
  return true;
}

bool CPythonNetworkStream::RecvCharacterMovePacket(const uint8_t* packet, int size) {
  if (size < 24) {
    LogFormatLine("CPythonNetworkStream::RecvCharacterMovePacket - PACKET READ ERROR");
    return false;
  }
  int32_t x = GetI32(packet + 8), y = GetI32(packet + 12);
  if (!ServerToLocalPosition(&x, &y)) return false;
  // Steps of 5 degrees: a byte reaches past one turn, a facing does not.
  const float rotation = NormalizeDegrees(float(packet[3] * 5));
  // A rotation byte of 72 makes 360 degrees and is passed on as 0; 255 makes 1275 and is passed on
  // as 195.
  m_actorManager->MoveActor(GetU32(packet + 4), GetU32(packet + 16), x, y, rotation, packet[1], packet[2],
                            GetU32(packet + 20));
  return true;
}

bool CPythonNetworkStream::RecvPositionSyncPacket(const uint8_t* packet, int size) {
  // The size test comes first so that the length at offset 1 is read only when it is there. That
  // length counts the head as well and must equal the measured size.
  if (size < kSyncHead || GetU16(packet + 1) != size) {
    SysErrFormat("Position sync packet of %d bytes does not hold its head", size);
    return false;
  }
  // The whole elements are applied; bytes after the last one are logged and passed over with the packet.
  const int spare = (size - kSyncHead) % kSyncElement;
  // A packet of 30 bytes has 27 after the head: two elements of 12, at offsets 3 and 15, and 3
  // spare bytes.
  if (spare != 0)
    SysErrFormat("Position sync packet of %d bytes ends with %d bytes of no whole element", size, spare);
  // The condition asks for room for a whole element, which keeps the loop off the spare bytes. A
  // packet with just the head runs it zero times and is accepted.
  for (int at = kSyncHead; at + kSyncElement <= size; at += kSyncElement) {
    int32_t x = GetI32(packet + at + 4), y = GetI32(packet + at + 8);
    // An element placed outside every map is passed over; the others still apply.
    if (ServerToLocalPosition(&x, &y)) m_actorManager->SyncActor(GetU32(packet + at), x, y);
  }
  return true;
}

bool CPythonNetworkStream::RecvCharacterDeletePacket(const uint8_t* packet, int size) {
  if (size < 5) {
    SysErrFormat("CPythonNetworkStream::RecvCharacterDeletePacket - Recv Error");
    return false;
  }
  const uint32_t vid = GetU32(packet + 1);
  // The actor is removed before the script window is told, so the script runs with the removal
  // already requested.
  m_actorManager->RemoveActor(vid);
  // Sent for each deleted VID, whether or not it had a shop. The "i" format is signed, so a VID
  // above 0x7FFFFFFF reaches the script as a negative number.
  CallPhaseWindow(PHASE_WINDOW_GAME, "BINARY_PrivateShop_Disappear", Py_BuildValue("(i)", int(vid)));
  return true;
}

bool CPythonNetworkStream::RecvActorOwnerPacket(const uint8_t* packet, int size) {
  if (size < 9) return false;
  m_actorManager->SetActorOwner(GetU32(packet + 1), GetU32(packet + 5));
  return true;
}

// Byte 5 selects the mode: 0 is running, anything else walking. A character that is not present is
// no error, and the packet still counts as taken.
bool CPythonNetworkStream::RecvMoveModePacket(const uint8_t* packet, int size) {
  if (size < 6) return false;
  if (CInstanceBase* instance = FindCharacterInstance(GetU32(packet + 1))) {
    if (packet[5] == 0)
      instance->SetRunMode();
    else
      instance->SetWalkMode();
  }
  return true;
}

bool CPythonNetworkStream::RecvIgnoredCharacterPacket(uint8_t header, const uint8_t* packet, int size) {
  // These name characters but change nothing. A motion packet about a character out of view is routine
  // and is taken like any other, not refused.
  static constexpr struct {
    uint8_t header;
    int size;
    // Null means a packet that is too short is refused without a log line.
    const char* readError;
  } kIgnored[] = {{SERVER_MOVE_SPEED, 7, "Recv Speed Packet Error"},
                  {SERVER_MOTION, 11, nullptr},
                  {SERVER_CHARACTER_POSITION, 6, nullptr},
                  {SERVER_MOUNT, 18, "Recv Mount Packet Error"}};
  for (const auto& ignored : kIgnored) {
    if (ignored.header != header) continue;
    // The listed size is a minimum; a longer packet passes.
    if (size < ignored.size) {
      if (ignored.readError) LogFormatLine("%s", ignored.readError);
      return false;
    }
    return true;
  }
  (void)packet;
  // Reached only for a header that is not in the table, so a header added to the dispatcher's
  // group needs a row here as well.
  return false;
}

bool CPythonNetworkStream::IsMainCharacter(uint32_t vid) {
  // VID 0 stands for no character, and the test keeps it from matching a main VID that is still
  // unset.
  if (vid == 0) return false;
  // The player object decides when it exists; the game layer's VID is the fallback before that.
  if (CPythonPlayer* player = CPythonPlayer::InstancePtr()) return player->IsMainCharacterIndex(vid);
  return vid == GetNetworkGameLayer().GetMainCharacterVID();
}

// Shared end of the announcement, details and whole packets. For the main character, race, weapon
// power and background are set before the actor is appended; target, combo flag and guild follow
// afterwards.
void CPythonNetworkStream::AppendNetworkActor(const SNetworkActorRecord& record) {
  INetworkGameLayer& layer = GetNetworkGameLayer();
  if (IsMainCharacter(record.vid)) {
    CPythonPlayer* player = CPythonPlayer::InstancePtr();
    if (player) {
      player->SetMainRace(record.race);
      __RefreshWeaponPower(record.weapon);
    }
    CPythonCharacterManager* characters = CPythonCharacterManager::InstancePtr();
    // With a main instance already present, the background and characters are brought to the new
    // position, and the map name is shown only on the one named map. Without one, this is a first
    // appearance and the name is shown on whatever map it is.
    if (characters && characters->GetMainInstancePtr()) {
      layer.UpdateBackground(static_cast<float>(record.x), static_cast<float>(record.y), 0.0f);
      characters->Update();
      if (layer.GetCurrentMapName() == kDevilTowerMap) ShowMapName(record.x, record.y);
    } else {
      ShowMapName(record.x, record.y);
    }
  }
  m_actorManager->AppendActor(record);
  if (record.vid == GetMainActorVID()) {
    if (CPythonPlayer* player = CPythonPlayer::InstancePtr()) player->SetTarget(0, true);
    // The flag was kept by the server's "combo" command in ServerCommand and is handed to the
    // layer again when the main character appears.
    if (m_comboFlag) layer.SetComboSkillFlag(1);
    SetGameGuildID(record.guildID);
  }
}

void CPythonNetworkStream::RecvMainCharacterUpdate(const SNetworkActorUpdate& update) {
  // The actor is updated first, so the player object and the windows refreshed below are notified
  // after the change was passed on.
  m_actorManager->UpdateActor(update);
  if (!IsMainCharacter(update.vid)) {
    if (CPythonPlayer* player = CPythonPlayer::InstancePtr()) player->OnCharacterUpdated(update.vid);
    return;
  }
  SetGameGuildID(update.guildID);
  __RefreshWeaponPower(update.weapon);
  RequestRefresh(REFRESH_STATUS);
  CallPhaseWindow(PHASE_WINDOW_GAME, "RefreshAlignment", nullptr);
  RequestRefresh(REFRESH_EQUIPMENT);
  RequestRefresh(REFRESH_INVENTORY);
}
