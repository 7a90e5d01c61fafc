#include "tests/fake_peer/GamePackets.h"

#include <cstdio>

#include "UserInterface/PacketBytes.h"

namespace fake_peer {

using namespace packet_bytes;

namespace {

struct SClientKind {
  uint8_t header;
  const char* name;
  int size;  // whole size; 0: a 16-bit length after the header; -1: by sub-header
};

constexpr SClientKind kKinds[] = {
    {2, "ATTACK", 8},
    {3, "CHAT", 0},
    {7, "CHARACTER_STATE", 16},
    {8, "SYNC_POSITION", 0},
    {10, "ENTER_GAME", 1},
    {19, "WHISPER", 0},
    {26, "ON_CLICK", 5},
    {27, "EXCHANGE", 14},
    {28, "CHARACTER_POSITION", 2},
    {29, "SCRIPT_ANSWER", 2},
    {30, "QUEST_INPUT_STRING", 66},
    {31, "QUEST_CONFIRM", 6},
    {51, "FLY_TARGETING", 13},
    {52, "USE_SKILL", 9},
    {53, "ADD_FLY_TARGETING", 13},
    {54, "SHOOT", 2},
    {59, "TARGET_INFO_LOAD", 5},
    {61, "TARGET", 5},
    {66, "SCRIPT_BUTTON", 5},
    {67, "MESSENGER", -1},
    {72, "PARTY_INVITE", 5},
    {73, "PARTY_INVITE_ANSWER", 6},
    {74, "PARTY_REMOVE", 5},
    {75, "PARTY_SET_STATE", 7},
    {76, "PARTY_USE_SKILL", 6},
    {78, "PARTY_PARAMETER", 2},
    {80, "GUILD", -1},
    {81, "ANSWER_MAKE_GUILD", 14},
    {82, "FISHING", 2},
    {105, "COMMAND", 257},
    {107, "MOBILE_MESSAGE", 0},
    {241, "CLIENT_REPORT", 67},
    {252, "HANDSHAKE_ANSWER", 13},
    {254, "PING_ANSWER", 1},
};

const SClientKind* Find(uint8_t header) {
  for (const SClientKind& kind : kKinds)
    if (kind.header == header) return &kind;
  return nullptr;
}

// The guild packet's size by its sub-header (the comment carries its own length byte).
int GuildSize(const uint8_t* data, size_t n) {
  if (n < 2) return 0;
  static constexpr int kSizes[] = {6, 6, 12, 4, 6, -2, 6, 2, 7, 10, 7, 7, 6};
  const uint8_t sub = data[1];
  if (sub >= sizeof(kSizes) / sizeof(kSizes[0])) return -1;
  if (kSizes[sub] != -2) return kSizes[sub];
  if (n < 3) return 0;
  return 3 + data[2];
}

std::string Quoted(const uint8_t* at, size_t field) { return "'" + GetText(at, field) + "'"; }

}  // namespace

int ClientPacketSize(const uint8_t* data, size_t n) {
  if (n < 1) return 0;
  const SClientKind* kind = Find(data[0]);
  if (!kind) return -1;
  int size = kind->size;
  if (size == 0) {
    if (n < 3) return 0;
    size = GetU16(data + 1);
    if (size < 3) return -1;
  } else if (size < 0) {
    if (data[0] == 80) {
      size = GuildSize(data, n);
    } else {
      if (n < 2) return 0;
      size = data[1] == 0 ? 6 : data[1] <= 2 ? 130 : -1;
    }
    if (size <= 0) return size;
  }
  return n < static_cast<size_t>(size) ? 0 : size;
}

const char* ClientPacketName(uint8_t header) {
  const SClientKind* kind = Find(header);
  return kind ? kind->name : "UNKNOWN";
}

std::string DescribeClientPacket(const SClientPacket& packet) {
  const uint8_t* p = packet.bytes.data();
  const size_t n = packet.bytes.size();
  char text[256];
  std::string out = ClientPacketName(packet.header);
  switch (packet.header) {
    case 2:
      std::snprintf(text, sizeof(text), " type=%u vid=%u", p[1], GetU32(p + 2));
      break;
    case 3:
      std::snprintf(text, sizeof(text), " type=%u text=%s", p[3], Quoted(p + 4, n - 4).c_str());
      break;
    case 7:
      std::snprintf(text, sizeof(text), " function=%u argument=%u rotation=%u x=%d y=%d time=%u", p[1], p[2],
                    p[3], static_cast<int32_t>(GetU32(p + 4)), static_cast<int32_t>(GetU32(p + 8)),
                    GetU32(p + 12));
      break;
    case 19:
    case 107:
      std::snprintf(text, sizeof(text), " to=%s text=%s", Quoted(p + 3, 129).c_str(),
                    Quoted(p + 132, n - 132).c_str());
      break;
    case 26:
      std::snprintf(text, sizeof(text), " vid=%u", GetU32(p + 1));
      break;
    case 29:
      std::snprintf(text, sizeof(text), " answer=%u", p[1]);
      break;
    case 66:
      std::snprintf(text, sizeof(text), " quest=%u", GetU32(p + 1));
      break;
    case 105:
      std::snprintf(text, sizeof(text), " text=%s", Quoted(p + 1, 256).c_str());
      break;
    case 241:
      std::snprintf(text, sizeof(text), " file=%s build=%s", Quoted(p + 1, 33).c_str(),
                    Quoted(p + 34, 33).c_str());
      break;
    default:
      std::snprintf(text, sizeof(text), " (%zu bytes)", n);
      break;
  }
  return out + text;
}

size_t SplitClientPackets(const uint8_t* data, size_t n, std::vector<SClientPacket>* out, int* unknown) {
  *unknown = -1;
  size_t at = 0;
  while (at < n) {
    if (data[at] == 0) {
      ++at;
      continue;
    }
    const int size = ClientPacketSize(data + at, n - at);
    if (size < 0) {
      *unknown = data[at];
      return at;
    }
    if (size == 0) return at;
    SClientPacket packet;
    packet.header = data[at];
    packet.bytes.assign(data + at, data + at + size);
    out->push_back(std::move(packet));
    at += static_cast<size_t>(size);
  }
  return at;
}

}  // namespace fake_peer
