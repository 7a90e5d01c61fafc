#include "UserInterface/network/PythonNetworkStream.h"

#include <array>
#include <cstdio>
#include <string>

#include "UserInterface/network/AccountConnector.h"
#include "core/ErrorLog.h"

namespace {

// Bits 0-15: the packet size with its header (for a packet with a length field, the fixed part its
// handler reads first). Bits 16-23: 1 when the packet carries a 16-bit length after its header.
// An entry of 0 is an unknown header.
constexpr uint32_t kDynamic = 1u << 16;

struct SPacketSize {
  uint8_t header;
  uint16_t size;
  bool dynamic;
};

constexpr SPacketSize kPacketSizes[] = {
    {1, 37, false},    {2, 5, false},     {3, 24, false},    {4, 9, true},      {5, 3, true},
    {6, 585, false},   {7, 10, false},    {8, 177, false},   {9, 2, false},     {10, 2, false},
    {11, 1, false},    {13, 5, false},    {14, 5, false},    {15, 151, false},  {16, 2041, false},
    {17, 25, false},   {18, 7, false},    {19, 52, false},   {20, 42, false},   {21, 51, false},
    {22, 16, false},   {25, 38, false},   {26, 21, false},   {27, 5, false},    {28, 5, false},
    {29, 2, false},    {30, 3, false},    {31, 134, false},  {32, 969, false},  {34, 133, true},
    {36, 11, false},   {38, 4, true},     {39, 38, false},   {40, 3, true},     {41, 10, false},
    {42, 54, false},   {43, 6, false},    {44, 1, false},    {45, 6, true},     {46, 74, false},
    {58, 14, false},   {61, 18, false},   {62, 9, false},    {63, 6, false},    {65, 15, false},
    {69, 17, false},   {70, 10, false},   {71, 17, false},   {72, 256, false},  {73, 2, false},
    {74, 4, true},     {75, 4, true},     {76, 2551, false}, {77, 5, false},    {78, 134, false},
    {79, 21, false},   {80, 5, false},    {81, 8, true},     {82, 1, false},    {83, 2, false},
    {84, 5, false},    {85, 51, false},   {86, 2, false},    {87, 1, false},    {88, 2, false},
    {89, 7, false},    {90, 2, false},    {91, 9, false},    {92, 9, false},    {95, 60, false},
    {99, 1221, false}, {106, 9, false},   {107, 134, false}, {110, 4, true},    {111, 6, false},
    {112, 2, false},   {113, 152, false}, {114, 6, false},   {115, 5, true},    {116, 9, false},
    {117, 48, false},  {118, 5, false},   {119, 61, false},  {120, 203, false}, {121, 2, false},
    {122, 2, false},   {123, 13, false},  {124, 5, false},   {125, 43, false},  {126, 22, false},
    {127, 6, false},   {128, 51, false},  {129, 2, false},   {130, 3, true},    {131, 131, false},
    {132, 2, false},   {134, 10, false},  {135, 10, false},  {136, 179, false}, {137, 177, false},
    {138, 181, false}, {150, 6, false},   {161, 9, false},   {170, 1, false},   {171, 1, false},
    {173, 335, false}, {174, 17, false},  {175, 16, false},  {176, 12, true},   {201, 10, false},
    {202, 1, false},   {203, 130, false}, {208, 133, false}, {209, 5, false},   {211, 37, false},
    {212, 58, false},  {213, 2, false},   {215, 23, false},  {252, 1, false},   {253, 2, false},
    {254, 7, false},   {255, 13, false},
};

constexpr std::array<uint32_t, 256> BuildSizeTable() {
  std::array<uint32_t, 256> table{};
  for (const SPacketSize& entry : kPacketSizes)
    table[entry.header] = entry.size | (entry.dynamic ? kDynamic : 0);
  return table;
}

constexpr std::array<uint32_t, 256> kSizeTable = BuildSizeTable();

// The largest whole size the protocol lets a packet with a length field have, where its content is of fixed
// room: chat text of 1024 bytes, whisper text of 512, a shop of at most three tabs, a compass target's
// position, every part of a quest update, ten listings of the global shop. A larger length is no packet at
// all, however many bytes follow it. The other headers with a length field carry what the protocol does not
// bound: lists (position sync, duel start, friends, guild, guild areas, atlas marks) or a text of the size
// its head names (script).
struct SLargestSize {
  uint8_t header;
  uint16_t size;
};
constexpr SLargestSize kLargestSizes[] = {
    {4, 9 + 1024},                            // head, text
    {34, 133 + 512},                          // head, text
    {38, 4 + 5 + 3 * 1913},                   // head, owner and tab count, three tabs
    {81, 8 + 1 + 31 + 17 + 4 + 17 + 4 + 25},  // head, every part
    {110, 4 + 8},                             // head, position
    {176, 12 + 10 * 335},                     // head, ten listings
};

constexpr std::array<uint16_t, 256> BuildLargestTable() {
  std::array<uint16_t, 256> table{};
  table.fill(0xFFFF);
  for (const SLargestSize& entry : kLargestSizes) table[entry.header] = entry.size;
  return table;
}

constexpr std::array<uint16_t, 256> kLargestTable = BuildLargestTable();

// The last header reported and the one before it, named in the unknown-header line.
int g_lastHeader = 0;
int g_lastHeaderBefore = 0;

}  // namespace

bool CPythonNetworkStream::CheckPacket(uint8_t* header) {
  int size = 0;
  return CheckPacket(header, &size);
}

bool CPythonNetworkStream::CheckPacket(uint8_t* header, int* packetSize) {
  *header = 0;
  *packetSize = 0;
  // The rest of a packet passed over earlier goes first.
  if (!DiscardArrived()) return false;
  for (;;) {
    const uint8_t* data = RecvData();
    const int buffered = GetRecvBytes();
    int filler = 0;
    while (filler < buffered && data[filler] == 0) ++filler;
    if (filler > 0) {
      Skip(filler);
      data += filler;
    }
    const int available = buffered - filler;
    if (available <= 0) return false;

    const uint8_t next = data[0];
    const uint32_t entry = kSizeTable[next];
    const int leading = static_cast<int>(entry & 0xFFFF);
    if (leading == 0) {
      // Nothing tells where this packet ends, so nothing after it can be read either.
      SysErrFormat("Unknown packet header: %d, last: %d %d", next, g_lastHeaderBefore, g_lastHeader);
      CloseUnframedConnection();
      return false;
    }

    int size = leading;
    if (entry & kDynamic) {
      if (available < 3) return false;
      size = data[1] | (data[2] << 8);
      if (size < leading) {
        if (size < 3) {
          // A total inside its own length field points nowhere.
          SysErrFormat(
              "CPythonNetworkStream::CheckPacket - Too small dynamic packet size: header %d packet size: %d",
              next, size);
          CloseUnframedConnection();
          return false;
        }
        // The handler reads the fixed part first and would run into the next packet; the total still
        // says where that one begins, so only this packet is lost.
        SysErrFormat(
            "CPythonNetworkStream::CheckPacket - Too small dynamic packet size: header %d packet size: %d; "
            "skipped",
            next, size);
        SkipAcrossReceives(size);
        continue;
      }
      const int largest = kLargestTable[next];
      if (size > largest) {
        // Waiting for it would hold every packet behind it until the silence watch gave up on a server that
        // is talking; the bytes are not what the server meant, so nothing after them can be trusted either.
        SysErrFormat(
            "CPythonNetworkStream::CheckPacket - Impossible packet size: header %d packet size: %d (at most "
            "%d)",
            next, size, largest);
        CloseUnframedConnection();
        return false;
      }
    }
    // Enciphered bytes are deciphered into the receive buffer only in whole blocks, so with the cipher on
    // up to 7 bytes of it may stay out of reach however the packet lines up.
    const int capacity = GetRecvBufferSize() - (IsSecurityMode() ? 7 : 0);
    if (size > capacity) {
      // It could never be buffered whole: it is passed over as its bytes arrive instead of awaited.
      SysErrFormat(
          "CPythonNetworkStream::CheckPacket - Too big packet size: header %d packet size: %d; skipped", next,
          size);
      SkipAcrossReceives(size);
      continue;
    }
    if (available < size) {
      if (entry & kDynamic)
        LogFormat(
            "CPythonNetworkStream::CheckPacket - Not enough dynamic packet size: header %d packet size: %d\n",
            next, size);
      return false;
    }

    *header = next;
    *packetSize = size;
    g_lastHeaderBefore = g_lastHeader;
    g_lastHeader = next;
    return true;
  }
}

std::string CPythonNetworkStream::DescribeWaitingPacket() {
  const int buffered = GetRecvBytes();
  if (buffered <= 0) return {};
  const uint8_t* data = RecvData();
  const uint8_t header = data[0];
  const uint32_t entry = kSizeTable[header];
  int size = static_cast<int>(entry & 0xFFFF);
  if ((entry & kDynamic) && buffered >= 3) size = data[1] | (data[2] << 8);
  char text[128];
  if ((entry & kDynamic) && buffered < 3)
    std::snprintf(text, sizeof(text), "the start of a packet of the game server (header %d, %d bytes)",
                  header, buffered);
  else
    std::snprintf(text, sizeof(text), "a packet of the game server (header %d, %d of its %d bytes)", header,
                  buffered, size);
  return text;
}

void CPythonNetworkStream::CloseUnframedConnection() {
  SysErrFormat("CPythonNetworkStream: the game server's packets cannot be followed; the connection ends");
  ClearRecvBuffer();
  // Before the game the login window says why: this side ended the connection over what the server sent,
  // not the server.
  if (!InGamePhase()) TellLoginFailure(CAccountConnector::kFailureUnknown);
  // As for a connection the server closed: the scripts learn it while the stream is still open.
  OnPeerClosed();
  Close();
}

void GetLastPacketHeaders(int* older, int* newer) {
  *older = g_lastHeaderBefore;
  *newer = g_lastHeader;
}
