// The game phase's party packets: invitations, members joining and leaving, their state and affects,
// being bound to a character in view ("link") and released, and the party's distribution mode. Members
// are known by their player id; the party map lives in the player, the party window in the scripts.
#include <string>

#include "UserInterface/PacketBytes.h"
#include "UserInterface/network/PacketHeaders.h"
#include "UserInterface/network/PythonNetworkStream.h"
#include "character/InstanceBase.h"
#include "character/PythonCharacterManager.h"
#include "core/ErrorLog.h"
#include "player/PythonPlayer.h"

using namespace packet_bytes;

namespace {

// RecvPartyAdd reads the name as a fixed field of this width behind a 5-byte prefix, so it needs 5
// + 129 = 134 bytes before it touches the text.
constexpr int kPartyNameWidth = 129;

}  // namespace

// Two answers come back separately: the return value says whether the header belongs to the party
// group, and *result carries what the matching handler returned. A caller must test the return
// value first, because *result is not written for any other header.
bool CPythonNetworkStream::DispatchPartyPacket(uint8_t header, const uint8_t* packet, int size,
                                               bool* result) {
  switch (header) {
    case SERVER_PARTY_INVITE:
      *result = RecvPartyInvite(packet, size);
      return true;
    case SERVER_PARTY_ADD:
      *result = RecvPartyAdd(packet, size);
      return true;
    case SERVER_PARTY_UPDATE:
      *result = RecvPartyUpdate(packet, size);
      return true;
    case SERVER_PARTY_REMOVE:
      *result = RecvPartyRemove(packet, size);
      return true;
    case SERVER_PARTY_PARAMETER:
      *result = RecvPartyParameter(packet, size);
      return true;
    case SERVER_PARTY_LINK:
      *result = RecvPartyLink(packet, size);
      return true;
    case SERVER_PARTY_UNLINK:
      *result = RecvPartyUnlink(packet, size);
      return true;
    default:
      return false;
  }
}

// Turns the inviting leader's character id into a name and has the game window ask the question.
// No party state changes here.
bool CPythonNetworkStream::RecvPartyInvite(const uint8_t* packet, int size) {
  // One header byte plus a 32-bit id makes 5. In these handlers false means only that the packet
  // is too short.
  if (size < 5) return false;
  const uint32_t leaderVID = GetU32(packet + 1);
  CPythonCharacterManager* characters = CPythonCharacterManager::InstancePtr();
  CInstanceBase* leader = characters ? characters->GetInstancePtr(leaderVID) : nullptr;
  // An id with no character instance is logged and dropped, yet still returns true, since the
  // packet itself was well formed.
  if (!leader) {
    SysErrFormat(" CPythonNetworkStream::RecvPartyInvite - Failed to find leader instance [%d]\n",
                 static_cast<int>(leaderVID));
    return true;
  }
  const std::string& name = leader->GetNameString();
  // "I" passes the id as unsigned, so large ids do not turn negative in the scripts. "N" hands the
  // new string's reference over to the tuple, so it must not be released here as well.
  CallPhaseWindow(PHASE_WINDOW_GAME, "RecvPartyInviteQuestion",
                  Py_BuildValue("(IN)", leaderVID, PyStringFromCodePage(name)));
  LogFormat(" >> RecvPartyInvite : %d, %s\n", static_cast<int>(leaderVID), name.c_str());
  return true;
}

bool CPythonNetworkStream::RecvPartyAdd(const uint8_t* packet, int size) {
  if (size < 5 + kPartyNameWidth) return false;
  const uint32_t pid = GetU32(packet + 1);
  // A name may fill its field without a terminator.
  const std::string name = GetText(packet + 5, kPartyNameWidth);
  // The member goes into the player's map before the window is told, so a script that looks the
  // member up during the call can find it.
  if (CPythonPlayer* player = CPythonPlayer::InstancePtr()) player->InsertPartyMember(pid, name);
  CallPhaseWindow(PHASE_WINDOW_GAME, "AddPartyMember",
                  Py_BuildValue("(IN)", pid, PyStringFromCodePage(name)));
  LogFormat(" >> RecvPartyAdd : %d, %s\n", static_cast<int>(pid), name.c_str());
  return true;
}

// Layout: header at 0, player id at 1 to 4, state at 5, percentage at 6, then 16-bit affect values
// from 7. The window is sent only the id, so the new values must be stored in the player before it
// is called.
bool CPythonNetworkStream::RecvPartyUpdate(const uint8_t* packet, int size) {
  // 21 bytes cover seven affect slots: slot 6 starts at 7 + 2 * 6 = 19 and ends at byte 20. A slot
  // count above seven would need a larger minimum here.
  if (size < 21) return false;
  const uint32_t pid = GetU32(packet + 1);
  CPythonPlayer* player = CPythonPlayer::InstancePtr();
  CPythonPlayer::SPartyMemberRecord member;
  // The record is fetched before the update so that it still holds the old state for the
  // comparison at the end. Updates for an id not in the party map are ignored without an error.
  if (!player || !player->FindPartyMember(pid, &member)) return true;
  const uint8_t state = packet[5];
  player->UpdatePartyMemberInfo(pid, state, GetPercentage(packet + 6));
  // Affect values are signed: the bytes FF FF arrive as 65535 and are stored as -1.
  for (uint8_t slot = 0; slot < CPythonPlayer::PARTY_AFFECT_SLOT_MAX_NUM; ++slot)
    player->UpdatePartyMemberAffect(pid, slot, static_cast<int16_t>(GetU16(packet + 7 + 2 * slot)));
  CallPhaseWindow(PHASE_WINDOW_GAME, "UpdatePartyMemberInfo", Py_BuildValue("(I)", pid));
  uint32_t vid = 0;
  // The target board is refreshed only for a member bound to a character, and only when the state
  // differs. A change in percentage or affects alone does not trigger it.
  if (player->LookupPartyMemberVID(pid, &vid) && vid != 0 && member.byState != state)
    RefreshTargetBoardByVID(vid);
  return true;
}

bool CPythonNetworkStream::RecvPartyRemove(const uint8_t* packet, int size) {
  if (size < 5) return false;
  const uint32_t pid = GetU32(packet + 1);
  // The player's party map is left alone: the window asks for the removal itself.
  CallPhaseWindow(PHASE_WINDOW_GAME, "RemovePartyMember", Py_BuildValue("(I)", pid));
  LogFormat(" >> RecvPartyRemove : %d\n", static_cast<int>(pid));
  return true;
}

// The mode is a single byte, 0 to 255, passed straight to the window; nothing is stored in the
// player here.
bool CPythonNetworkStream::RecvPartyParameter(const uint8_t* packet, int size) {
  if (size < 2) return false;
  CallPhaseWindow(PHASE_WINDOW_GAME, "ChangePartyParameter", Py_BuildValue("(i)", int(packet[1])));
  LogFormat(" >> RecvPartyParameter : %d\n", int(packet[1]));
  return true;
}

// Binds a player id (bytes 1 to 4) to the id of a character in view (bytes 5 to 8).
// RecvPartyUpdate later looks up this binding to find whose target board to refresh.
bool CPythonNetworkStream::RecvPartyLink(const uint8_t* packet, int size) {
  if (size < 9) return false;
  const uint32_t pid = GetU32(packet + 1), vid = GetU32(packet + 5);
  if (CPythonPlayer* player = CPythonPlayer::InstancePtr()) player->LinkPartyMember(pid, vid);
  CallPhaseWindow(PHASE_WINDOW_GAME, "LinkPartyMember", Py_BuildValue("(II)", pid, vid));
  LogFormat(" >> RecvPartyLink : %d, %d\n", static_cast<int>(pid), static_cast<int>(vid));
  return true;
}

// Releases one member's binding in the player, then tells the window. The character id serves only
// to choose which window call is made and for the log.
bool CPythonNetworkStream::RecvPartyUnlink(const uint8_t* packet, int size) {
  if (size < 9) return false;
  const uint32_t pid = GetU32(packet + 1), vid = GetU32(packet + 5);
  CPythonPlayer* player = CPythonPlayer::InstancePtr();
  if (player) player->UnlinkPartyMember(pid);
  // When the released character is the player's own, the window drops all its links at once and
  // gets no arguments. Otherwise, or when there is no player object, it releases just this id. The
  // player's map has only this one id unlinked in either case.
  if (player && player->IsMainCharacterIndex(vid))
    CallPhaseWindow(PHASE_WINDOW_GAME, "UnlinkAllPartyMember", nullptr);
  else
    CallPhaseWindow(PHASE_WINDOW_GAME, "UnlinkPartyMember", Py_BuildValue("(I)", pid));
  LogFormat(" >> RecvPartyUnlink : %d, %d\n", static_cast<int>(pid), static_cast<int>(vid));
  return true;
}
