// The game phase's packets about the main character's status points, affects and skills. They write the
// player and ask the interface to redraw through the stream's redraw requests; a level change of another
// character goes to that character's name tail.
#include <limits>

#include "UserInterface/NetworkGameLayer.h"
#include "UserInterface/PacketBytes.h"
#include "UserInterface/network/PacketHeaders.h"
#include "UserInterface/network/PythonNetworkStream.h"
#include "character/InstanceBase.h"
#include "character/PythonCharacterManager.h"
#include "core/ErrorLog.h"
#include "player/PythonPlayer.h"

using namespace packet_bytes;

namespace {

// The points the handlers treat apart.
enum EPointType : uint32_t {
  // These numbers are matched against the type byte of a point change and the apply byte of an
  // affect, so they have to equal what the server sends. A type not listed here is still stored
  // and takes the default branch.
  POINT_LEVEL = 1,
  POINT_GOLD = 11,
  POINT_ST = 12,
  POINT_HT = 13,
  POINT_DX = 14,
  POINT_IQ = 15,
  POINT_SKILL_PASSIVE = 27,
  POINT_SKILL_ACTIVE = 28,
  POINT_SKILL_HORSE = 113,
  POINT_ENERGY = 128,
  POINT_ENERGY_END_TIME = 129,
};

// Both skill packets carry one entry for each skill from 0 to 254. That sets their smallest sizes:
// 1 + 255 = 256 bytes for plain levels, 1 + 255 * 10 = 2551 bytes for graded ones.
constexpr uint32_t kSkillCount = 255;
// The bytes one skill takes in the graded packet; the handler reads the first two, grade and
// level, and steps over the rest.
constexpr int kGradedSkillSize = 10;
// Skill slots 7 and 8 hold the highest learnt skill of these two ranges.
constexpr uint32_t kSlotOfFirstRange = 7, kSlotOfSecondRange = 8;
// Both ends belong to the range, so each range spans four skills.
constexpr uint32_t kFirstRangeBegin = 112, kFirstRangeEnd = 115;
constexpr uint32_t kSecondRangeBegin = 116, kSecondRangeEnd = 119;

}  // namespace

// The return value tells whether the header belongs to this group, while the handler's own success
// goes to *result. For a foreign header *result stays untouched, so the caller must not read it
// then.
bool CPythonNetworkStream::DispatchPointPacket(uint8_t header, const uint8_t* packet, int size,
                                               bool* result) {
  switch (header) {
    case SERVER_POINT_CHANGE:
      *result = RecvPointChangePacket(packet, size);
      return true;
    case SERVER_AFFECT_ADD:
      *result = RecvAffectAddPacket(packet, size);
      return true;
    case SERVER_AFFECT_REMOVE:
      *result = RecvAffectRemovePacket(packet, size);
      return true;
    case SERVER_SKILL_LEVEL:
      *result = RecvSkillLevel(packet, size);
      return true;
    case SERVER_SKILL_LEVEL_NEW:
      *result = RecvSkillLevelNew(packet, size);
      return true;
    case SERVER_SKILL_GROUP:
      *result = RecvChangeSkillGroupPacket(packet, size);
      return true;
    default:
      return false;
  }
}

bool CPythonNetworkStream::RecvPointChangePacket(const uint8_t* packet, int size) {
  // The last field, the 64-bit value at offset 17, ends at byte 25. A short packet is the one case
  // reported as failure; a missing manager or player still returns true.
  if (size < 25) {
    LogLine("Recv Point Change Packet Error");
    return false;
  }
  const uint32_t vid = GetU32(packet + 4);
  const uint8_t type = packet[8];
  const int64_t amount = static_cast<int64_t>(GetU64(packet + 9));
  const int64_t value = static_cast<int64_t>(GetU64(packet + 17));

  CPythonCharacterManager* characters = CPythonCharacterManager::InstancePtr();
  if (!characters) return true;
  // The effect is asked for whichever character the packet names, before the main character is
  // told apart from the others.
  characters->ShowPointEffect(type, vid);

  CInstanceBase* main = characters->GetMainInstancePtr();
  CPythonPlayer* player = CPythonPlayer::InstancePtr();
  if (main && main->GetVirtualID() == vid) {
    if (!player) return true;
    // The status is stored before any redraw is requested, so a redraw that reads it finds the new
    // value.
    player->SetStatus(type, static_cast<uint32_t>(value));
    switch (type) {
      // A change of level or of one of these four points redraws the skills as well as the status.
      case POINT_LEVEL:
      case POINT_ST:
      case POINT_HT:
      case POINT_DX:
      case POINT_IQ:
        RequestRefresh(REFRESH_STATUS);
        RequestRefresh(REFRESH_SKILL);
        break;
      case POINT_SKILL_PASSIVE:
      case POINT_SKILL_ACTIVE:
      case POINT_SKILL_HORSE:
        RequestRefresh(REFRESH_SKILL);
        break;
      case POINT_ENERGY:
        // Energy that has run out also clears the end time which RecvAffectAddPacket stored, so no
        // stale end time remains.
        if (value == 0) player->SetStatus(POINT_ENERGY_END_TIME, 0);
        RequestRefresh(REFRESH_STATUS);
        break;
      default:
        RequestRefresh(REFRESH_STATUS);
        break;
    }
    // amount is the change and value the new total. Only a gain is announced: +500 calls the
    // window, -500 or 0 does not.
    if (type == POINT_GOLD && amount > 0)
      CallPhaseWindow(PHASE_WINDOW_GAME, "OnPickMoney", Py_BuildValue("(L)", static_cast<long long>(amount)));
    return true;
  }
  // Reached for other characters, and for any vid while there is no main instance. A vid without
  // an instance is ignored.
  if (type == POINT_LEVEL) {
    if (CInstanceBase* instance = characters->GetInstancePtr(vid)) {
      instance->SetLevel(static_cast<uint32_t>(value));
      instance->UpdateTextTailLevel(static_cast<uint32_t>(value));
    }
  }
  return true;
}

bool CPythonNetworkStream::RecvAffectAddPacket(const uint8_t* packet, int size) {
  // The fields fill bytes 1 to 21: type, apply byte, value, flag, duration and SP cost.
  if (size < 22) return false;
  CPythonPlayer::SAffectData affect;
  affect.dwType = GetU32(packet + 1);
  affect.bApplyOn = packet[5];
  affect.lApplyValue = static_cast<int32_t>(GetU32(packet + 6));
  affect.dwFlag = GetU32(packet + 10);
  affect.lDuration = GetU32(packet + 14);
  affect.lSPCost = GetU32(packet + 18);
  CPythonPlayer* player = CPythonPlayer::InstancePtr();
  if (player) {
    // The packet gives a duration, but the status holds an end time, so the current stamp is
    // added: stamp 1000000 with duration 600 ends at 1000600.
    if (affect.bApplyOn == POINT_ENERGY) {
      // A stamp at the end of its range (a server time near the top of 64 bits) ends there.
      int64_t end = 0;
      if (__builtin_add_overflow(GetNetworkGameLayer().GetGlobalTimeStamp(), int64_t{affect.lDuration}, &end))
        end = std::numeric_limits<int64_t>::max();
      player->SetStatus(POINT_ENERGY_END_TIME, static_cast<uint32_t>(end));
      RequestRefresh(REFRESH_STATUS);
    }
    player->AddOrUpdateAffect(affect);
  }
  // The window is told even when there is no player object to keep the affect.
  CallPhaseWindow(
      PHASE_WINDOW_GAME, "BINARY_NEW_AddAffect",
      Py_BuildValue("(IiiI)", affect.dwType, int(affect.bApplyOn), affect.lApplyValue, affect.lDuration));
  return true;
}

bool CPythonNetworkStream::RecvAffectRemovePacket(const uint8_t* packet, int size) {
  if (size < 6) return false;
  const uint32_t type = GetU32(packet + 1);
  const uint8_t applyOn = packet[5];
  // An affect is removed by the pair of type and apply byte, the same two values that came with
  // its addition.
  if (CPythonPlayer* player = CPythonPlayer::InstancePtr()) player->RemoveAffectData(type, applyOn);
  CallPhaseWindow(PHASE_WINDOW_GAME, "BINARY_NEW_RemoveAffect", Py_BuildValue("(Ii)", type, int(applyOn)));
  return true;
}

bool CPythonNetworkStream::RecvSkillLevel(const uint8_t* packet, int size) {
  if (size < 1 + static_cast<int>(kSkillCount)) {
    LogLine("CPythonNetworkStream::RecvSkillLevel - RecvError");
    return false;
  }
  if (CPythonPlayer* player = CPythonPlayer::InstancePtr()) {
    for (uint32_t skill = 0; skill < kSkillCount; ++skill) {
      uint32_t slot = 0;
      // The level of skill n is byte 1 + n, so skill 5 is read from byte 6. Skills without a slot
      // are passed over.
      if (player->FindSkillSlotIndex(skill, &slot)) player->SetSkillLevelUngraded(slot, packet[1 + skill]);
    }
  }
  RequestRefresh(REFRESH_SKILL);
  RequestRefresh(REFRESH_STATUS);
  LogText(" >> RecvSkillLevel\n");
  return true;
}

bool CPythonNetworkStream::RecvSkillLevelNew(const uint8_t* packet, int size) {
  if (size < 1 + static_cast<int>(kSkillCount) * kGradedSkillSize) {
    LogLine("CPythonNetworkStream::RecvSkillLevelNew - RecvError");
    return false;
  }
  if (CPythonPlayer* player = CPythonPlayer::InstancePtr()) {
    // Both slots are emptied before the loop, which fills them only for learnt skills. Without
    // this a range with nothing learnt would keep its earlier skill.
    player->SetSkill(kSlotOfFirstRange, 0);
    player->SetSkill(kSlotOfSecondRange, 0);
    for (uint32_t skill = 0; skill < kSkillCount; ++skill) {
      const uint8_t* element = packet + 1 + skill * kGradedSkillSize;
      const uint8_t grade = element[0], level = element[1];
      // The loop runs upwards, so a later learnt skill replaces an earlier one: with 112 and 114
      // learnt, the slot ends up with 114.
      if (level != 0 && skill >= kFirstRangeBegin && skill <= kFirstRangeEnd)
        player->SetSkill(kSlotOfFirstRange, skill);
      if (level != 0 && skill >= kSecondRangeBegin && skill <= kSecondRangeEnd)
        player->SetSkill(kSlotOfSecondRange, skill);
      // This runs for skills at level 0 too, so a level that was lost overwrites the old one.
      player->SetSkillLevel(skill, grade, level);
    }
  }
  RequestRefresh(REFRESH_SKILL);
  RequestRefresh(REFRESH_STATUS);
  return true;
}

bool CPythonNetworkStream::RecvChangeSkillGroupPacket(const uint8_t* packet, int size) {
  if (size < 2) return false;
  // The group is stored even without a player, and before the slots are reset.
  m_mainSkillGroup = packet[1];
  if (CPythonPlayer* player = CPythonPlayer::InstancePtr()) player->ResetSkillSlots(false);
  RequestRefresh(REFRESH_CHARACTER);
  return true;
}
