// The game phase's guild packets: the player's guild (members, grades, info, board, skills, wars, money)
// with its members' entries in the friends window, the guild-war pairs between characters, the guild
// areas of the map and the mark-upload value. Each handler gets the whole packet as the framing measured
// it and checks that its records fill it exactly before it applies any; the pass consumes it afterwards.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "UserInterface/NetworkGameLayer.h"
#include "UserInterface/PacketBytes.h"
#include "UserInterface/network/PacketHeaders.h"
#include "UserInterface/network/PythonNetworkStream.h"
#include "core/ErrorLog.h"
#include "features/GuildServices.h"
#include "features/MiniMapServices.h"
#include "features/PythonGuild.h"
#include "features/PythonMessenger.h"

using namespace packet_bytes;

namespace {

// The byte at offset 3 of a SERVER_GUILD packet, which picks the case in RecvGuild. A new kind
// also needs a size rule, either in FixedPayloadSize or in the chain of checks in RecvGuild: a
// kind without one is accepted with a payload of any length, and its case would then read bytes
// nobody has measured.
enum EGuildSub : uint8_t {
  GUILD_MEMBER_LOGIN = 0,
  GUILD_MEMBER_LOGOUT = 1,
  GUILD_MEMBER_LIST = 2,
  GUILD_GRADE_LIST = 3,
  GUILD_ADD = 4,
  GUILD_REMOVE = 5,
  GUILD_GRADE_NAME = 6,
  GUILD_GRADE_AUTHORITY = 7,
  GUILD_INFO = 8,
  GUILD_COMMENTS = 9,
  GUILD_CHANGE_EXP = 10,
  GUILD_CHANGE_MEMBER_GRADE = 11,
  GUILD_SKILL_INFO = 12,
  GUILD_CHANGE_MEMBER_GENERAL = 13,
  GUILD_INVITE = 14,
  GUILD_WAR = 15,
  GUILD_NAME = 16,
  GUILD_WAR_LIST = 17,
  GUILD_WAR_END_LIST = 18,
  GUILD_WAR_POINT_OLD = 19,
  GUILD_MONEY_CHANGE = 20,
  GUILD_WAR_POINT = 21,
};

// The byte at payload offset 9 of a GUILD_WAR packet. A value not listed here falls to the inner
// default, which does nothing, and the packet still counts as handled.
enum EGuildWarState : uint8_t {
  GUILD_WAR_SEND_DECLARE = 1,
  GUILD_WAR_RECV_DECLARE = 3,
  GUILD_WAR_ON_WAR = 6,
  GUILD_WAR_END = 7,
};

// One header byte, a 16-bit size and the sub-header byte: 1 + 2 + 1. The payload offsets used
// below count from here.
constexpr int kGuildHead = 4;
// A 4-byte id, four single bytes, a 4-byte offer and the name flag: 4 + 4 + 4 + 1. A name of
// kGuildNameWidth bytes follows when the flag is not zero, so a member takes either 13 or 142
// bytes.
constexpr int kMemberRecord = 13;
constexpr int kGuildNameWidth = 129;
// One byte, the nine bytes of the name, then one more byte, so the last byte of a record is at
// offset 10.
constexpr int kGradeRecord = 11;
constexpr int kGradeNameWidth = 9;
// A 4-byte id and two text fields, 184 bytes together. The second text therefore starts at 4 + 129
// = 133, the offset the GUILD_COMMENTS case uses.
constexpr int kCommentRecord = 4 + 129 + 51;
// A 4-byte guild id, which leaves 12 bytes for the name. GUILD_NAME_MAX_LEN must not exceed that,
// or the last name of a packet would be read past its end.
constexpr int kGuildNameRecord = 16;
constexpr int kWarPairRecord = 8;
// The last field, the land flag, is the byte at offset 38, right after the 8 bytes of money at 30
// to 37.
constexpr int kGuildInfoSize = 39;
// The points byte, 12 skill levels and two 16-bit powers. The powers start at 1 + 12 = 13 and 13 +
// 2 = 15, so a change in the number of skills moves both offsets in RecvGuild.
constexpr int kSkillInfoSize = 1 + 12 + 2 + 2;
// The area list has no sub-header byte: just the header byte and the 16-bit size.
constexpr int kAreaHead = 3;
// Six 4-byte fields. RecvGuildAreaListPacket reads five of them, from offset 4 on, and skips the
// first.
constexpr int kAreaRecord = 24;

// The payload size each sub-header with a fixed payload must have; -1 for the others.
int FixedPayloadSize(uint8_t sub) {
  switch (sub) {
    case GUILD_MEMBER_LOGIN:
    case GUILD_MEMBER_LOGOUT:
    case GUILD_REMOVE:
      return 4;
    case GUILD_GRADE_NAME:
      return 1 + kGradeNameWidth;
    case GUILD_GRADE_AUTHORITY:
      return 2;
    case GUILD_INFO:
      return kGuildInfoSize;
    case GUILD_CHANGE_EXP:
    case GUILD_CHANGE_MEMBER_GRADE:
    case GUILD_CHANGE_MEMBER_GENERAL:
      return 5;
    case GUILD_SKILL_INFO:
      return kSkillInfoSize;
    case GUILD_INVITE:
      return 4 + CPythonGuild::GUILD_NAME_MAX_LEN;
    case GUILD_WAR:
      return 10;
    case GUILD_WAR_POINT_OLD:
    case GUILD_WAR_POINT:
      return 12;
    case GUILD_MONEY_CHANGE:
      return 8;
    // Not a refusal: RecvGuild goes on to the rules for lists, and a kind that has no rule there
    // either is let through.
    default:
      return -1;
  }
}

// Whether the payload is a whole number of records of a size, after a head of headSize bytes.
bool FillsWithRecords(int payload, int headSize, int recordSize, int count) {
  // Three grades after their count byte must make 1 + 11 * 3 = 34 bytes; 33 or 35 are refused. The
  // counts come from one byte, so the product stays far below the range of int.
  return payload == headSize + recordSize * count;
}

// One member as read from the packet, held apart from the guild's own record until the whole list
// has proved well formed.
struct SMemberListEntry {
  uint32_t pid = 0;
  uint8_t grade = 0, generalFlag = 0, job = 0, level = 0;
  int32_t offer = 0;
  // Tells a member sent without a name from one sent with an empty name. For the former RecvGuild
  // looks the stored name up by id.
  bool hasName = false;
  std::string name;
};

// The member list's records; false when the last one does not end exactly at the payload's end.
bool ReadMemberList(const uint8_t* at, int payload, std::vector<SMemberListEntry>* entries) {
  // Counts the bytes taken so far. A named member followed by an unnamed one needs 13 + 129 + 13 =
  // 155 bytes; with 154 the last record has 12 bytes left and the whole list is refused. An empty
  // payload is a valid list of no members.
  int used = 0;
  while (used < payload) {
    if (payload - used < kMemberRecord) return false;
    const uint8_t* record = at + used;
    SMemberListEntry entry;
    entry.pid = GetU32(record);
    entry.grade = record[4];
    entry.generalFlag = record[5];
    entry.job = record[6];
    entry.level = record[7];
    entry.offer = static_cast<int32_t>(GetU32(record + 8));
    entry.hasName = record[12] != 0;
    used += kMemberRecord;
    if (entry.hasName) {
      // The flag promises a name, so its full width must still be there before it is read.
      if (payload - used < kGuildNameWidth) return false;
      entry.name = GetText(at + used, kGuildNameWidth);
      used += kGuildNameWidth;
    }
    entries->push_back(std::move(entry));
  }
  return true;
}

}  // namespace

// The return value says whether the header belongs to the guild packets, and *result carries the
// handler's verdict. A malformed guild packet thus gives true with *result false; for a foreign
// header *result is left untouched.
bool CPythonNetworkStream::DispatchGuildPacket(uint8_t header, const uint8_t* packet, int size,
                                               bool* result) {
  switch (header) {
    case SERVER_GUILD:
      *result = RecvGuild(packet, size);
      return true;
    case SERVER_REQUEST_MAKE_GUILD:
      *result = RecvRequestMakeGuild(packet, size);
      return true;
    case SERVER_GUILD_AREAS:
      *result = RecvGuildAreaListPacket(packet, size);
      return true;
    case SERVER_MARK_UPLOAD_VALUE:
      *result = RecvMarkUploadValuePacket(packet, size);
      return true;
    default:
      return false;
  }
}

// Works in three stages: measure the packet, fetch the guild, messenger and services, then apply
// the one kind the sub-header names. It returns false for a packet whose size does not fit and
// true for everything else, unknown kinds and absent objects included.
bool CPythonNetworkStream::RecvGuild(const uint8_t* packet, int size) {
  // The length is compared first, so that the size field and the sub-header byte are known to lie
  // inside the packet before they are read.
  if (size < kGuildHead || GetU16(packet + 1) != size) {
    SysErrFormat("Guild packet of %d bytes does not match its size field", size);
    return false;
  }
  const uint8_t sub = packet[3];
  const uint8_t* p = packet + kGuildHead;
  const int payload = size - kGuildHead;

  // The whole payload is checked before any of it is applied.
  const int fixed = FixedPayloadSize(sub);
  // Stays true for the kinds no rule below covers, such as GUILD_ADD and unknown ones, whose
  // payload is not read. For the counted lists, payload >= 1 has to be tested before the count
  // byte p[0] is looked at.
  bool fits = true;
  if (fixed >= 0)
    fits = payload == fixed;
  else if (sub == GUILD_GRADE_LIST)
    fits = payload >= 1 && FillsWithRecords(payload, 1, kGradeRecord, p[0]);
  else if (sub == GUILD_COMMENTS)
    fits = payload >= 1 && FillsWithRecords(payload, 1, kCommentRecord, p[0]);
  else if (sub == GUILD_NAME)
    fits = payload % kGuildNameRecord == 0;
  else if (sub == GUILD_WAR_LIST || sub == GUILD_WAR_END_LIST)
    fits = payload % kWarPairRecord == 0;
  // Members vary in length, so the list can't be checked by a multiplication. It is parsed here
  // instead, and the GUILD_MEMBER_LIST case applies the parsed entries without touching the packet
  // again.
  std::vector<SMemberListEntry> members;
  if (sub == GUILD_MEMBER_LIST) fits = ReadMemberList(p, payload, &members);
  if (!fits) {
    SysErrFormat("Guild packet kind %d of %d bytes does not fit", sub, size);
    return false;
  }

  // The guild, the messenger and the services may each be absent. The cases test for that one by
  // one, so that the refreshes and script calls still happen without them.
  CPythonGuild* guild = CPythonGuild::InstancePtr();
  CPythonMessenger* messenger = CPythonMessenger::InstancePtr();
  INetworkGameLayer& layer = GetNetworkGameLayer();
  IGuildServices* services = GetGuildServices();
  const std::string mainName = services ? services->GetMainCharacterName() : std::string();
  // The stored name of a member, empty when the guild does not know the id.
  auto memberName = [guild](uint32_t pid) -> std::string {
    // Returns a copy of the name, which stays valid after the member's record is changed or
    // deleted.
    const SGuildMemberRecord* member = guild ? guild->FindMemberByPID(pid) : nullptr;
    return member ? member->name : std::string();
  };

  switch (sub) {
    case GUILD_MEMBER_LOGIN:
    case GUILD_MEMBER_LOGOUT: {
      // An id the guild does not know, the player's own entry or a missing messenger ends the
      // case. The player is not listed among his own friends, so his login has no entry to switch.
      const SGuildMemberRecord* member = guild ? guild->FindMemberByPID(GetU32(p)) : nullptr;
      if (!member || member->name == mainName || !messenger) break;
      if (sub == GUILD_MEMBER_LOGIN)
        messenger->SetGuildMemberOnline(member->name);
      else
        messenger->SetGuildMemberOffline(member->name);
      break;
    }
    case GUILD_MEMBER_LIST:
      for (const SMemberListEntry& entry : members) {
        // The name is resolved before the record is stored, because AddOrUpdateMember gets a full
        // record: an update without a name must carry the known name along.
        const std::string name = entry.hasName ? entry.name : memberName(entry.pid);
        if (guild) {
          SGuildMemberRecord record;
          record.pid = entry.pid;
          record.name = name;
          record.grade = entry.grade;
          record.job = entry.job;
          record.level = entry.level;
          record.generalFlag = entry.generalFlag;
          record.offer = entry.offer;
          guild->AddOrUpdateMember(record);
        }
        if (name != mainName && messenger) messenger->AddGuildMemberEntry(name);
        RefreshTargetBoardByName(name);
      }
      // The pages are asked to refresh once after the loop, not once per member.
      RequestRefresh(REFRESH_GUILD_INFO_PAGE);
      RequestRefresh(REFRESH_GUILD_MEMBER_PAGE);
      RequestRefresh(REFRESH_MESSENGER);
      RequestRefresh(REFRESH_CHARACTER);
      break;
    case GUILD_GRADE_LIST:
      for (int i = 0; i < p[0]; ++i) {
        const uint8_t* record = p + 1 + i * kGradeRecord;
        // The last byte of the record goes in as the second argument, ahead of the name. The name
        // is read at 8 of its 9 bytes, which leaves out the final byte of the field.
        if (guild) guild->StoreGrade(record[0], record[10], GetText(record + 1, kGradeNameWidth - 1));
      }
      RequestRefresh(REFRESH_GUILD_GRADE_PAGE);
      RequestRefresh(REFRESH_GUILD_MEMBER_PAGE_GRADE_COMBO_BOX);
      break;
    // Accepted at any length and without effect.
    case GUILD_ADD:
      break;
    case GUILD_REMOVE: {
      const uint32_t pid = GetU32(p);
      // Two quite different removals: when the player himself leaves, everything about the guild
      // goes, while for another member just that one entry does.
      if (guild && guild->IsMainPlayerPID(pid)) {
        guild->ClearAll();
        CallPhaseWindow(PHASE_WINDOW_GAME, "DeleteGuild", nullptr);
        if (messenger) messenger->DropAllGuildMemberEntries();
        // The stream's own guild id and mark-upload value belong to the guild just left, so they
        // are reset together with the guild's data.
        SetGameGuildID(0);
        SetMarkUploadValue(0);
        RequestRefresh(REFRESH_MESSENGER);
        CallPhaseWindow(PHASE_WINDOW_GAME, "RefreshTargetBoard", nullptr);
        RequestRefresh(REFRESH_CHARACTER);
      } else {
        // The name must be taken before DeleteMemberByPID, since the id can't be resolved
        // afterwards, and both the messenger entry and the target board are found by name.
        const std::string name = memberName(pid);
        if (!name.empty() && messenger) messenger->DropGuildMemberEntry(name);
        if (guild) guild->DeleteMemberByPID(pid);
        RefreshTargetBoardByName(name);
        RequestRefresh(REFRESH_GUILD_MEMBER_PAGE);
      }
      LogFormat(" <Remove> %u\n", pid);
      break;
    }
    case GUILD_GRADE_NAME: {
      const std::string name = GetText(p + 1, kGradeNameWidth - 1);
      if (guild) guild->RenameGrade(p[0], name);
      CallPhaseWindow(PHASE_WINDOW_GAME, "RefreshGuildGrade", nullptr);
      LogFormat(" <Change Grade Name> %d, %s\n", p[0], name.c_str());
      RequestRefresh(REFRESH_GUILD_GRADE_PAGE);
      RequestRefresh(REFRESH_GUILD_MEMBER_PAGE_GRADE_COMBO_BOX);
      break;
    }
    case GUILD_GRADE_AUTHORITY:
      if (guild) guild->SetGradeRights(p[0], p[1]);
      CallPhaseWindow(PHASE_WINDOW_GAME, "RefreshGuildGrade", nullptr);
      LogFormat(" <Change Grade Authority> %d, %d\n", p[0], p[1]);
      RequestRefresh(REFRESH_GUILD_GRADE_PAGE);
      break;
    case GUILD_INFO:
      if (guild) {
        // The guild is marked present first, then the fields are written straight into its own
        // record through the reference.
        guild->MarkGuildPresent();
        CPythonGuild::SGuildInfo& info = guild->GetInfoRecord();
        info.memberCount = GetU16(p);
        info.memberLimit = GetU16(p + 2);
        info.guildID = GetU32(p + 4);
        info.masterPID = GetU32(p + 8);
        info.experience = GetU32(p + 12);
        info.level = p[16];
        const std::string name = GetText(p + 17, CPythonGuild::GUILD_NAME_MAX_LEN);
        // The copy is cut to the size of info.name and ends with a zero even when cut. The name is
        // passed as an argument of "%s", so a percent sign in it is plain text.
        std::snprintf(info.name, sizeof(info.name), "%s", name.c_str());
        info.money = static_cast<int64_t>(GetU64(p + 30));
        info.landFlag = p[38];
      }
      RequestRefresh(REFRESH_GUILD_INFO_PAGE);
      break;
    case GUILD_COMMENTS:
      if (guild) {
        // The packet carries the whole board, so the old comments are dropped first. A count of 0
        // leaves the board empty.
        guild->ClearBoard();
        for (int i = 0; i < p[0]; ++i) {
          const uint8_t* record = p + 1 + i * kCommentRecord;
          guild->AddBoardComment(GetU32(record), GetText(record + 4, 129), GetText(record + 133, 51));
        }
      }
      RequestRefresh(REFRESH_GUILD_BOARD_PAGE);
      break;
    case GUILD_CHANGE_EXP:
      if (guild) guild->SetLevelAndExperience(p[0], GetU32(p + 1));
      LogFormat(" <ChangeEXP> %d, %u\n", p[0], GetU32(p + 1));
      RequestRefresh(REFRESH_GUILD_INFO_PAGE);
      break;
    case GUILD_CHANGE_MEMBER_GRADE:
      if (guild) guild->SetMemberGrade(GetU32(p), p[4]);
      LogFormat(" <ChangeMemberGrade> %u, %d\n", GetU32(p), p[4]);
      RequestRefresh(REFRESH_GUILD_MEMBER_PAGE);
      break;
    case GUILD_SKILL_INFO: {
      // Filled completely as a local and assigned in one go, so levels and powers change together;
      // the log line can use it even when there is no guild.
      CPythonGuild::SGuildSkill skill;
      skill.skillPoint = p[0];
      for (uint32_t i = 0; i < CPythonGuild::GUILD_SKILL_MAX_NUM; ++i) skill.skillLevel[i] = p[1 + i];
      skill.dragonPower[0] = GetU16(p + 13);
      skill.dragonPower[1] = GetU16(p + 15);
      if (guild) guild->GetSkillRecord() = skill;
      LogFormat(" <SkillInfo> %d / %d, %d\n", skill.skillPoint, skill.dragonPower[0], skill.dragonPower[1]);
      RequestRefresh(REFRESH_GUILD_SKILL_PAGE);
      break;
    }
    case GUILD_CHANGE_MEMBER_GENERAL:
      if (guild) guild->SetMemberGeneralFlag(GetU32(p), p[4]);
      LogFormat(" <ChangeMemberGeneralFlag> %u, %d\n", GetU32(p), p[4]);
      RequestRefresh(REFRESH_GUILD_MEMBER_PAGE);
      break;
    case GUILD_INVITE: {
      const uint32_t guildID = GetU32(p);
      const std::string name = GetText(p + 4, CPythonGuild::GUILD_NAME_MAX_LEN);
      // The N in the format hands the new string's reference over to the tuple, so it is not
      // released here.
      CallPhaseWindow(PHASE_WINDOW_GAME, "RecvGuildInviteQuestion",
                      Py_BuildValue("(IN)", guildID, PyStringFromCodePage(name)));
      LogFormat(" <Guild Invite> %u, %s\n", guildID, name.c_str());
      break;
    }
    case GUILD_WAR: {
      // The second id is the opponent's as far as the guild is concerned: AddWarOpponent and
      // RemoveWarOpponent get guildB, while the script's start and end handlers get both.
      const uint32_t guildA = GetU32(p), guildB = GetU32(p + 4);
      const uint8_t warType = p[8];
      switch (p[9]) {
        case GUILD_WAR_SEND_DECLARE:
          LogLine(" >> GUILD_SUBHEADER_GC_WAR : GUILD_WAR_SEND_DECLARE\n");
          CallPhaseWindow(PHASE_WINDOW_GAME, "BINARY_GuildWar_OnSendDeclare", Py_BuildValue("(I)", guildB));
          break;
        case GUILD_WAR_RECV_DECLARE:
          LogLine(" >> GUILD_SUBHEADER_GC_WAR : GUILD_WAR_RECV_DECLARE\n");
          CallPhaseWindow(PHASE_WINDOW_GAME, "BINARY_GuildWar_OnRecvDeclare",
                          Py_BuildValue("(Ii)", guildB, warType));
          break;
        case GUILD_WAR_ON_WAR:
          LogFormat(" >> GUILD_SUBHEADER_GC_WAR : GUILD_WAR_ON_WAR : %u, %u\n", guildA, guildB);
          CallPhaseWindow(PHASE_WINDOW_GAME, "BINARY_GuildWar_OnStart",
                          Py_BuildValue("(II)", guildA, guildB));
          if (guild) guild->AddWarOpponent(guildB);
          break;
        case GUILD_WAR_END:
          LogLine(" >> GUILD_SUBHEADER_GC_WAR : GUILD_WAR_END\n");
          CallPhaseWindow(PHASE_WINDOW_GAME, "BINARY_GuildWar_OnEnd", Py_BuildValue("(II)", guildA, guildB));
          if (guild) guild->RemoveWarOpponent(guildB);
          break;
        default:
          break;
      }
      break;
    }
    case GUILD_NAME:
      // The guild is tested in the loop condition, so without one no record is read.
      for (int at = 0; guild && at < payload; at += kGuildNameRecord)
        guild->StoreGuildNameForID(GetU32(p + at), GetText(p + at + 4, CPythonGuild::GUILD_NAME_MAX_LEN));
      break;
    case GUILD_WAR_LIST:
    case GUILD_WAR_END_LIST: {
      // The characters' name tails are refreshed once for every guild the list names: a walk over the
      // characters in view for each pair would make a long list cost pairs times characters.
      std::vector<uint32_t> guildIDs;
      // The pairs are entered or removed one by one, while their ids are collected with repeats
      // for the single refresh after the loop.
      for (int at = 0; at < payload; at += kWarPairRecord) {
        const uint32_t guildA = GetU32(p + at), guildB = GetU32(p + at + 4);
        if (sub == GUILD_WAR_LIST) {
          LogFormat(" >> GulidWarList [%u vs %u]\n", guildA, guildB);
          layer.InsertGuildWarKey(guildA, guildB);
        } else {
          LogFormat(" >> GulidWarEndList [%u vs %u]\n", guildA, guildB);
          layer.RemoveGuildWarKey(guildA, guildB);
        }
        guildIDs.push_back(guildA);
        guildIDs.push_back(guildB);
      }
      if (guildIDs.empty()) break;
      // Sorting comes first because std::unique drops equal neighbours only. The pairs (5, 9) and
      // (5, 7) give 5, 9, 5, 7, sorted 5, 5, 7, 9, and leave 5, 7, 9.
      std::sort(guildIDs.begin(), guildIDs.end());
      guildIDs.erase(std::unique(guildIDs.begin(), guildIDs.end()), guildIDs.end());
      layer.RefreshGuildTextTails(guildIDs);
      break;
    }
    // The size is still checked to be 12 bytes, but nothing is applied; GUILD_WAR_POINT is the
    // kind that reaches the script.
    case GUILD_WAR_POINT_OLD:
      break;
    case GUILD_MONEY_CHANGE: {
      const int64_t money = static_cast<int64_t>(GetU64(p));
      if (guild) guild->StoreGuildMoney(money);
      RequestRefresh(REFRESH_GUILD_INFO_PAGE);
      LogFormat(" >> Guild Money Change : %lld\n", static_cast<long long>(money));
      break;
    }
    case GUILD_WAR_POINT:
      CallPhaseWindow(PHASE_WINDOW_GAME, "BINARY_GuildWar_OnRecvPoint",
                      Py_BuildValue("(III)", GetU32(p), GetU32(p + 4), GetU32(p + 8)));
      break;
    default:
      // Kinds this client does not know: nothing is read; the pass passes over the whole packet.
      break;
  }
  return true;
}

bool CPythonNetworkStream::RecvRequestMakeGuild(const uint8_t*, int) {
  CallPhaseWindow(PHASE_WINDOW_GAME, "AskGuildName", nullptr);
  return true;
}

// Replaces the whole list of areas. A packet of 51 bytes holds (51 - 3) / 24 = 2 areas; one of 3
// bytes holds none and simply clears the lists.
bool CPythonNetworkStream::RecvGuildAreaListPacket(const uint8_t* packet, int size) {
  if (size < kAreaHead || GetU16(packet + 1) != size || (size - kAreaHead) % kAreaRecord != 0) {
    SysErrFormat("Guild area list of %d bytes is not a whole number of areas", size);
    return false;
  }
  IMiniMapServices* miniMap = GetMiniMapServices();
  INetworkGameLayer& layer = GetNetworkGameLayer();
  // Both lists are emptied after the size check and before the loop, so a refused packet leaves
  // the old areas in place and an accepted one does not add to them.
  if (miniMap) miniMap->ClearGuildAreaList();
  layer.ResetGuildAreaList();
  uint32_t ownGuild = 0;
  // Kept apart from the id because without a main character ownGuild stays 0, which would
  // otherwise match the records whose guild id is 0.
  const bool hasMainInstance = layer.GetMainInstanceGuildID(&ownGuild);
  std::vector<uint32_t> guildIDs;
  for (int at = kAreaHead; at < size; at += kAreaRecord) {
    const uint8_t* record = packet + at;
    const int32_t x = static_cast<int32_t>(GetU32(record + 4));
    const int32_t y = static_cast<int32_t>(GetU32(record + 8));
    const int32_t width = static_cast<int32_t>(GetU32(record + 12));
    const int32_t height = static_cast<int32_t>(GetU32(record + 16));
    const uint32_t guildID = GetU32(record + 20);
    // The mini map gets the areas of all guilds as corner, width and height. The game layer gets
    // those of the player's guild as two opposite corners.
    if (miniMap) miniMap->AddGuildAreaRect(guildID, x, y, width, height);
    if (hasMainInstance && ownGuild == guildID) {
      // The far corner wraps as the server's 32-bit sums do.
      layer.AppendGuildArea(x, y,
                            static_cast<int32_t>(static_cast<uint32_t>(x) + static_cast<uint32_t>(width)),
                            static_cast<int32_t>(static_cast<uint32_t>(y) + static_cast<uint32_t>(height)));
    }
    // Id 0 names no guild, so there is no symbol to ask for. A guild with two areas is listed
    // twice.
    if (guildID != 0) guildIDs.push_back(guildID);
  }
  if (!guildIDs.empty()) StartSymbolDownload(guildIDs);
  return true;
}

// Reads the 8 bytes after the header byte without looking at the size, so it relies on the framing
// to hand over at least 9 bytes.
bool CPythonNetworkStream::RecvMarkUploadValuePacket(const uint8_t* packet, int) {
  SetMarkUploadValue(GetU64(packet + 1));
  return true;
}
