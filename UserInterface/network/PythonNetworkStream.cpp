#include "UserInterface/network/PythonNetworkStream.h"

#include <array>
#include <cstdio>
#include <iterator>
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
// its head names (script); what their heads say of their lengths is below.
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

// What the head of a packet with a length field says of that length. Some heads name it outright: a count
// of records or a text size, flags that say which parts follow, a kind (the byte after the length field)
// whose content has one size. Others begin a list of records of one size, so only the head and whole records
// can be a packet. A length that disagrees is no packet of the server's: taken as it stands it would have
// the next header read from inside this packet, or wait for bytes the server never sends.
enum class EShape : uint8_t {
  Exact,         // the head is the whole packet
  WholeRecords,  // the head, then any number of records
  Counted,       // the head, then as many records as the count in it names
  Flagged,       // the head, then the parts whose bits the flags byte in it sets
};

constexpr int kEveryKind = -1;

struct SPacketShape {
  uint8_t header;
  int16_t kind;  // the byte after the length field, or kEveryKind for the header's other packets
  EShape shape;
  uint16_t head;          // the fixed part, its count or flags included
  uint16_t record = 0;    // a record's size (1 for the bytes of a text)
  uint8_t countAt = 0;    // where the count or the flags byte sits
  uint8_t countSize = 0;  // 1 or 2 bytes
};

// The parts of a quest update by flag bit, lowest first: is-begin, title, clock name, clock value, counter
// name, counter value, icon file. The highest bit names no part.
constexpr uint8_t kQuestParts[8] = {1, 31, 17, 4, 17, 4, 25, 0};

constexpr int kShopSlotBytes = 40 * 47;

// Rows stand in header order. Kinds not listed (an unknown shop, friends or guild kind) have no
// content the client reads, and the friends and guild member lists hold records of more than one size:
// their handlers judge those once they are whole.
constexpr SPacketShape kPacketShapes[] = {
    {5, kEveryKind, EShape::WholeRecords, 3, 12},                         // position sync: VID, x, y
    {38, 0, EShape::Exact, 4 + 4 + kShopSlotBytes},                       // shop opens: owner, slots
    {38, 1, EShape::Exact, 4},                                            // shop closes
    {38, 2, EShape::Exact, 4 + 1 + 47},                                   // one slot
    {38, 3, EShape::Exact, 4 + 4},                                        // selling price
    {38, 5, EShape::Exact, 4},                                            // errors: not enough money
    {38, 6, EShape::Exact, 4},                                            // sold out
    {38, 7, EShape::Exact, 4},                                            // inventory full
    {38, 8, EShape::Exact, 4},                                            // invalid position
    {38, 11, EShape::Exact, 4},                                           // not enough of the other money
    {38, 10, EShape::Counted, 4 + 4 + 1, 32 + 1 + kShopSlotBytes, 8, 1},  // owner, tab count; tabs
    {40, kEveryKind, EShape::WholeRecords, 3, 4},                         // duel start: VIDs
    {45, kEveryKind, EShape::Counted, 6, 1, 4, 2},                        // script: skin, text size; text
    {74, 1, EShape::Counted, 4 + 1, 1, 4, 1},                             // friend logs in: name size; name
    {74, 2, EShape::Counted, 4 + 1, 1, 4, 1},                             // friend logs out
    {74, 4, EShape::Counted, 4 + 2, 1, 5, 1},                             // mobile flag, name size; name
    {75, 0, EShape::Exact, 4 + 4},                                        // member online: PID
    {75, 1, EShape::Exact, 4 + 4},                                        // member offline
    {75, 3, EShape::Counted, 4 + 1, 1 + 9 + 1, 4, 1},                     // grade count; grades
    {75, 5, EShape::Exact, 4 + 4},                                        // member removed
    {75, 6, EShape::Exact, 4 + 1 + 9},                                    // grade name
    {75, 7, EShape::Exact, 4 + 2},                                        // grade authority
    {75, 8, EShape::Exact, 4 + 39},                                       // guild info
    {75, 9, EShape::Counted, 4 + 1, 4 + 129 + 51, 4, 1},                  // comment count; comments
    {75, 10, EShape::Exact, 4 + 5},                                       // level and experience
    {75, 11, EShape::Exact, 4 + 5},                                       // member grade
    {75, 12, EShape::Exact, 4 + 1 + 12 + 2 + 2},                          // skills
    {75, 13, EShape::Exact, 4 + 5},                                       // member general flag
    {75, 14, EShape::Exact, 4 + 4 + 12},                                  // invitation
    {75, 15, EShape::Exact, 4 + 10},                                      // war
    {75, 16, EShape::WholeRecords, 4, 16},                                // guild names
    {75, 17, EShape::WholeRecords, 4, 8},                                 // war list
    {75, 18, EShape::WholeRecords, 4, 8},                                 // war end list
    {75, 19, EShape::Exact, 4 + 12},                                      // old war points
    {75, 20, EShape::Exact, 4 + 8},                                       // money
    {75, 21, EShape::Exact, 4 + 12},                                      // war points
    {81, kEveryKind, EShape::Flagged, 8, 0, 5, 1},  // quest update: index, flags, type, confirmed; parts
    {110, 1, EShape::Exact, 4 + 8},                 // compass target with its position
    {110, kEveryKind, EShape::Exact, 4},            // compass target without one
    {115, kEveryKind, EShape::Counted, 5, 1 + 129 + 4 + 4, 3, 2},  // atlas: mark count; marks
    {130, kEveryKind, EShape::WholeRecords, 3, 24},                // guild areas
    {176, kEveryKind, EShape::WholeRecords, 12, 335},              // global shop page: listings
};

constexpr bool ShapesInHeaderOrder() {
  for (size_t i = 1; i < std::size(kPacketShapes); ++i)
    if (kPacketShapes[i].header < kPacketShapes[i - 1].header) return false;
  return true;
}
static_assert(ShapesInHeaderOrder());

// Each header's rows, and whether they are told apart by kind.
struct SShapeRows {
  uint8_t first = 0;
  uint8_t end = 0;
  bool kinds = false;
};

constexpr std::array<SShapeRows, 256> BuildShapeRows() {
  std::array<SShapeRows, 256> rows{};
  for (size_t i = std::size(kPacketShapes); i-- > 0;) {
    SShapeRows& entry = rows[kPacketShapes[i].header];
    if (entry.end == 0) entry.end = static_cast<uint8_t>(i + 1);
    entry.first = static_cast<uint8_t>(i);
    if (kPacketShapes[i].kind != kEveryKind) entry.kinds = true;
  }
  return rows;
}
constexpr std::array<SShapeRows, 256> kShapeRows = BuildShapeRows();

// The row for a packet (its first four bytes buffered where its header has kinds); null when its head
// leaves the length open.
const SPacketShape* FindShape(const SShapeRows& rows, const uint8_t* data) {
  const SPacketShape* every = nullptr;
  for (size_t i = rows.first; i < rows.end; ++i) {
    const SPacketShape& row = kPacketShapes[i];
    if (row.kind == kEveryKind)
      every = &row;
    else if (row.kind == data[3])
      return &row;
  }
  return every;
}

enum class EShapeVerdict { Agrees, Disagrees, HeadNotIn };

// Judges a packet's length by its head once the bytes that fix it are buffered. On disagreement the reason
// is written to `why`.
EShapeVerdict JudgeShape(uint8_t header, const uint8_t* data, int size, int available, char* why,
                         size_t whySize) {
  const SShapeRows& rows = kShapeRows[header];
  if (rows.end == 0) return EShapeVerdict::Agrees;
  // Every header with kinds has the kind inside its fixed part, which the length already covers.
  if (rows.kinds && available < 4) return EShapeVerdict::HeadNotIn;
  const SPacketShape* row = FindShape(rows, data);
  if (!row) return EShapeVerdict::Agrees;
  char kind[16] = "";
  if (rows.kinds) std::snprintf(kind, sizeof(kind), " kind %d", data[3]);

  if (row->shape == EShape::WholeRecords) {
    if (size >= row->head && (size - row->head) % row->record == 0) return EShapeVerdict::Agrees;
    std::snprintf(why, whySize, "header %d%s packet size: %d (a head of %d and whole records of %d)", header,
                  kind, size, row->head, row->record);
    return EShapeVerdict::Disagrees;
  }

  int64_t expected = row->head;
  if (row->shape == EShape::Counted || row->shape == EShape::Flagged) {
    const int countEnd = row->countAt + row->countSize;
    if (size < countEnd) {
      std::snprintf(why, whySize, "header %d%s packet size: %d (too short for its head of %d)", header, kind,
                    size, row->head);
      return EShapeVerdict::Disagrees;
    }
    if (available < countEnd) return EShapeVerdict::HeadNotIn;
    const int count =
        row->countSize == 2 ? data[row->countAt] | (data[row->countAt + 1] << 8) : data[row->countAt];
    if (row->shape == EShape::Counted) {
      expected += static_cast<int64_t>(count) * row->record;
    } else {
      for (int bit = 0; bit < 8; ++bit)
        if (count & (1 << bit)) expected += kQuestParts[bit];
    }
  }
  if (size == expected) return EShapeVerdict::Agrees;
  std::snprintf(why, whySize, "header %d%s packet size: %d (its head makes it %lld)", header, kind, size,
                static_cast<long long>(expected));
  return EShapeVerdict::Disagrees;
}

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
      char why[128];
      switch (JudgeShape(next, data, size, available, why, sizeof(why))) {
        case EShapeVerdict::Agrees:
          break;
        case EShapeVerdict::HeadNotIn:
          // The bytes that fix the length belong to this packet: they come with it.
          LogFormat(
              "CPythonNetworkStream::CheckPacket - Not enough dynamic packet size: header %d packet size: "
              "%d\n",
              next, size);
          return false;
        case EShapeVerdict::Disagrees:
          // As with a length past the largest: whatever follows is cut where the server did not cut it.
          SysErrFormat("CPythonNetworkStream::CheckPacket - Packet size its head rules out: %s", why);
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
