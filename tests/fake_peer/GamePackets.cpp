/*
 * Cuts the bytes a client sent into whole packets and describes them in readable text.
 * SplitClientPackets walks the buffer and asks ClientPacketSize for the length at each position,
 * which comes from a table by header byte, from a length field, or from a helper that reads the
 * sub-header or item count. The sizing functions share one convention: a positive number is the
 * whole packet's size, 0 means more bytes are needed, and -1 means the packet cannot be sized.
 * DescribeClientPacket then works on one packet that was cut out.
 */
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

// Sizes include the header byte. Each header appears once, so the order of rows does not matter to
// the lookup. No row has header 0, which lets the splitter treat zero bytes as filler. A row with
// size -1 also needs its own branch in ClientPacketSize, or it is sized by the messenger rule
// there.
constexpr SClientKind kKinds[] = {
    {2, "ATTACK", 8},
    {3, "CHAT", 0},
    {7, "CHARACTER_STATE", 16},
    {8, "SYNC_POSITION", 0},
    {11, "ITEM_USE", 4},
    {12, "ITEM_DROP", 12},
    {13, "ITEM_MOVE", 8},
    {15, "ITEM_PICKUP", 5},
    {16, "QUICKSLOT_ADD", 5},
    {17, "QUICKSLOT_DEL", 2},
    {18, "QUICKSLOT_SWAP", 3},
    {10, "ENTER_GAME", 1},
    {19, "WHISPER", 0},
    {20, "ITEM_DROP_COUNT", 13},
    {26, "ON_CLICK", 5},
    {27, "EXCHANGE", 14},
    {28, "CHARACTER_POSITION", 2},
    {29, "SCRIPT_ANSWER", 2},
    {30, "QUEST_INPUT_STRING", 66},
    {31, "QUEST_CONFIRM", 6},
    {50, "SHOP", -1},
    {51, "FLY_TARGETING", 13},
    {52, "USE_SKILL", 9},
    {53, "ADD_FLY_TARGETING", 13},
    {54, "SHOOT", 2},
    {55, "PRIVATE_SHOP_OPEN", -1},
    {59, "TARGET_INFO_LOAD", 5},
    {60, "ITEM_USE_TO_ITEM", 7},
    {61, "TARGET", 5},
    {66, "SCRIPT_BUTTON", 5},
    {67, "MESSENGER", -1},
    {69, "MALL_CHECKOUT", 5},
    {70, "SAFEBOX_CHECKIN", 5},
    {71, "SAFEBOX_CHECKOUT", 5},
    {72, "PARTY_INVITE", 5},
    {73, "PARTY_INVITE_ANSWER", 6},
    {74, "PARTY_REMOVE", 5},
    {75, "PARTY_SET_STATE", 7},
    {76, "PARTY_USE_SKILL", 6},
    {77, "SAFEBOX_ITEM_MOVE", 8},
    {78, "PARTY_PARAMETER", 2},
    {80, "GUILD", -1},
    {81, "ANSWER_MAKE_GUILD", 14},
    {82, "FISHING", 2},
    {83, "GIVE_ITEM", 9},
    {96, "REFINE", 4},
    {105, "COMMAND", 257},
    {107, "MOBILE_MESSAGE", 0},
    {114, "SELECT_ITEM", 5},
    {170, "GLOBAL_SHOP_OPEN", 1},
    {171, "GLOBAL_SHOP_CLOSE", 1},
    {172, "GLOBAL_SHOP_SELL_ITEM", 279},
    {173, "GLOBAL_SHOP_LIST", 1030},
    {174, "GLOBAL_SHOP_BUY_ITEM", 6},
    {175, "GLOBAL_SHOP_REMOVE_ITEM", 5},
    {176, "GLOBAL_SHOP_RETIRE_ITEM", 5},
    {177, "GLOBAL_SHOP_GOLD_RETIRE", 9},
    {178, "GLOBAL_SHOP_GOLD_DEPOSIT", 9},
    {205, "DRAGON_SOUL_REFINE", 47},
    {208, "ITEM_PICKUP_MULTIPLE", 402},
    {209, "LOOT_FILTER", 38},
    {211, "ACCE", 23},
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
  // Indexed by sub-header, 0 to 12; -2 marks the one whose size depends on its text.
  static constexpr int kSizes[] = {6, 6, 12, 4, 6, -2, 6, 2, 7, 10, 7, 7, 6};
  const uint8_t sub = data[1];
  if (sub >= sizeof(kSizes) / sizeof(kSizes[0])) return -1;
  if (kSizes[sub] != -2) return kSizes[sub];
  if (n < 3) return 0;
  // Header, sub-header and length byte, then the text: a length byte of 10 gives 13.
  return 3 + data[2];
}

// The NPC shop packet's size by its sub-header.
int ShopSize(const uint8_t* data, size_t n) {
  if (n < 2) return 0;
  static constexpr int kSizes[] = {2, 4, 3, 6};
  return data[1] < sizeof(kSizes) / sizeof(kSizes[0]) ? kSizes[data[1]] : -1;
}

// The private shop: a 35-byte head whose last byte counts the 17-byte items after it.
int PrivateShopSize(const uint8_t* data, size_t n) {
  // The item count sits at offset 34, so nothing can be said before the whole head is in. Two
  // items give 35 + 34 = 69 bytes.
  if (n < 35) return 0;
  return 35 + 17 * data[34];
}

std::string Quoted(const uint8_t* at, size_t field) { return "'" + GetText(at, field) + "'"; }

}  // namespace

// Tells the size of the packet that starts at data, of which n bytes have arrived. An ITEM_USE
// packet gives 0 while only 3 bytes are there and 4 once the fourth is in.
int ClientPacketSize(const uint8_t* data, size_t n) {
  if (n < 1) return 0;
  const SClientKind* kind = Find(data[0]);
  if (!kind) return -1;
  int size = kind->size;
  if (size == 0) {
    if (n < 3) return 0;
    size = GetU16(data + 1);
    // The length counts the header and itself, so it cannot be below 3. Without this check a
    // length of 0 would be returned as 0 and look like a packet still on its way.
    if (size < 3) return -1;
  } else if (size < 0) {
    if (data[0] == 80) {
      size = GuildSize(data, n);
    } else if (data[0] == 50) {
      size = ShopSize(data, n);
    } else if (data[0] == 55) {
      size = PrivateShopSize(data, n);
    } else {
      if (n < 2) return 0;
      // Messenger packets: sub-header 0 takes 6 bytes, 1 and 2 take 130, and others cannot be
      // sized.
      size = data[1] == 0 ? 6 : data[1] <= 2 ? 130 : -1;
    }
    // Passes on both "need more bytes" and "cannot be sized"; it also keeps a negative size out of
    // the cast below.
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
  // snprintf cuts longer details to 255 characters. The packet's name is kept in out, so it is
  // never cut.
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
      // The coordinates are cast to signed, so 0xFFFFFFFF prints as -1.
      std::snprintf(text, sizeof(text), " function=%u argument=%u rotation=%u x=%d y=%d time=%u", p[1], p[2],
                    p[3], static_cast<int32_t>(GetU32(p + 4)), static_cast<int32_t>(GetU32(p + 8)),
                    GetU32(p + 12));
      break;
    case 19:
    case 107:
      std::snprintf(text, sizeof(text), " to=%s text=%s", Quoted(p + 3, 129).c_str(),
                    Quoted(p + 132, n - 132).c_str());
      break;
    case 15:
    case 26:
      std::snprintf(text, sizeof(text), " vid=%u", GetU32(p + 1));
      break;
    case 50:
      // Only sub-header 1 has its slot printed, from the last of its 4 bytes; the others show just
      // their number and size.
      if (p[1] == 1)
        std::snprintf(text, sizeof(text), " buy slot=%u", p[3]);
      else
        std::snprintf(text, sizeof(text), " sub=%u (%zu bytes)", p[1], n);
      break;
    case 29:
      std::snprintf(text, sizeof(text), " answer=%u", p[1]);
      break;
    case 11:
      std::snprintf(text, sizeof(text), " window=%u cell=%u", p[1], GetU16(p + 2));
      break;
    case 13:
      std::snprintf(text, sizeof(text), " window=%u cell=%u to window=%u cell=%u count=%u", p[1], GetU16(p + 2),
                    p[4], GetU16(p + 5), p[7]);
      break;
    case 16:
      std::snprintf(text, sizeof(text), " slot=%u type=%u cell=%u", p[1], p[2], GetU16(p + 3));
      break;
    case 18:
      std::snprintf(text, sizeof(text), " slot=%u to slot=%u", p[1], p[2]);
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

// Appends the whole packets to out and returns how many bytes were used up. A caller reading a
// stream keeps the bytes from that offset and puts new ones after them before the next call.
size_t SplitClientPackets(const uint8_t* data, size_t n, std::vector<SClientPacket>* out, int* unknown) {
  *unknown = -1;
  size_t at = 0;
  while (at < n) {
    // Zeros between packets are skipped and count as used: the bytes 0, 0, 254 give one
    // PING_ANSWER and a result of 3.
    if (data[at] == 0) {
      ++at;
      continue;
    }
    const int size = ClientPacketSize(data + at, n - at);
    // The result points at the header that stopped the split. That header may be in the table: a
    // bad length or sub-header ends here as well.
    if (size < 0) {
      *unknown = data[at];
      return at;
    }
    // The start of an unfinished packet stays unused and unknown stays -1, which tells this stop
    // from the one above.
    if (size == 0) return at;
    SClientPacket packet;
    packet.header = data[at];
    packet.bytes.assign(data + at, data + at + size);
    out->push_back(std::move(packet));
    // The size is at least 1 here, so each pass moves forward and the loop ends.
    at += static_cast<size_t>(size);
  }
  return at;
}

}  // namespace fake_peer
