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

// Which row judges a packet: each header has a table of rows by kind (the byte after the length field).
// A header told apart by kind finds its kinds' rows there, and its row for every other kind (if it has
// one) where a kind has none; a header of one row finds it under every byte; a header whose head leaves the
// length open shares table 0, which holds no row. One look-up serves every header alike.
constexpr uint8_t kNoRow = 0xFF;

struct SHeaderShapes {
  uint8_t table = 0;
  uint8_t kindEnd = 0;  // 4 where the header has kinds: its first four bytes must be in to find its row
};

constexpr size_t CountShapeTables() {
  std::array<bool, 256> shaped{};
  for (const SPacketShape& row : kPacketShapes) shaped[row.header] = true;
  size_t count = 1;
  for (bool has : shaped) count += has ? 1 : 0;
  return count;
}

struct SShapeIndex {
  std::array<SHeaderShapes, 256> headers{};
  std::array<std::array<uint8_t, 256>, CountShapeTables()> rows{};
};

constexpr SShapeIndex BuildShapeIndex() {
  SShapeIndex index;
  for (auto& table : index.rows) table.fill(kNoRow);
  size_t tables = 1;
  for (size_t i = 0; i < std::size(kPacketShapes); ++i) {
    const SPacketShape& row = kPacketShapes[i];
    SHeaderShapes& entry = index.headers[row.header];
    if (entry.table == 0) entry.table = static_cast<uint8_t>(tables++);
    if (row.kind != kEveryKind) {
      entry.kindEnd = 4;
      index.rows[entry.table][row.kind] = static_cast<uint8_t>(i);
    }
  }
  // The row for every kind fills what the kinds leave.
  for (size_t i = 0; i < std::size(kPacketShapes); ++i) {
    const SPacketShape& row = kPacketShapes[i];
    if (row.kind != kEveryKind) continue;
    for (uint8_t& slot : index.rows[index.headers[row.header].table])
      if (slot == kNoRow) slot = static_cast<uint8_t>(i);
  }
  return index;
}

constexpr SShapeIndex kShapeIndex = BuildShapeIndex();

// A row as the judging reads it: every packet agrees or disagrees through the same few operations, so that
// a stream of mixed shapes costs no branch that depends on the shape.
struct SPreparedShape {
  uint16_t head = 0;
  uint8_t countEnd = 0;  // the bytes of the head that must be in to judge (0: the length field is enough)
  uint8_t lowAt = 0;     // the count's low byte, and its high byte (both within the head)
  uint8_t highAt = 0;
  uint8_t lowMask = 0;  // 0xFF where the row has such a byte, else 0
  uint8_t highMask = 0;
  uint16_t partsMask = 0;  // 0xFFFF where the count is a flags byte of the quest parts, else 0
  bool whole = false;      // the length is the head and whole records
  uint32_t record = 0;     // what each counted record adds (0 where nothing is counted)
  uint64_t divisor = 0;    // whole records: n is whole when n * divisor <= divisor - 1 (mod 2^64)
};

constexpr std::array<SPreparedShape, std::size(kPacketShapes)> BuildPreparedShapes() {
  std::array<SPreparedShape, std::size(kPacketShapes)> prepared{};
  for (size_t i = 0; i < std::size(kPacketShapes); ++i) {
    const SPacketShape& row = kPacketShapes[i];
    SPreparedShape& out = prepared[i];
    out.head = row.head;
    out.whole = row.shape == EShape::WholeRecords;
    if (row.shape == EShape::Counted || row.shape == EShape::Flagged) {
      out.countEnd = static_cast<uint8_t>(row.countAt + row.countSize);
      out.lowAt = row.countAt;
      out.lowMask = 0xFF;
      out.highAt = static_cast<uint8_t>(row.countSize == 2 ? row.countAt + 1 : row.countAt);
      out.highMask = row.countSize == 2 ? 0xFF : 0;
      out.record = row.shape == EShape::Counted ? row.record : 0;
      out.partsMask = row.shape == EShape::Flagged ? 0xFFFF : 0;
    }
    if (out.whole) out.divisor = UINT64_MAX / row.record + 1;
  }
  return prepared;
}

constexpr std::array<SPreparedShape, std::size(kPacketShapes)> kPreparedShapes = BuildPreparedShapes();

// The size the parts of a quest update add, by its flags byte.
constexpr std::array<uint16_t, 256> BuildQuestPartSizes() {
  std::array<uint16_t, 256> sizes{};
  for (int flags = 0; flags < 256; ++flags)
    for (int bit = 0; bit < 8; ++bit)
      if (flags & (1 << bit)) sizes[flags] = static_cast<uint16_t>(sizes[flags] + kQuestParts[bit]);
  return sizes;
}
constexpr std::array<uint16_t, 256> kQuestPartSizes = BuildQuestPartSizes();

enum class EShapeVerdict { Agrees, Disagrees, HeadNotIn };

// Writes why a packet's length disagrees with what its head says. Only a refusal is named: the packets that
// agree, nearly all of them, never pay for it.
void DescribeDisagreement(uint8_t header, const SPacketShape& row, const uint8_t* data, int size,
                          int64_t expected, char* why, size_t whySize) {
  char name[32];
  if (kShapeIndex.headers[header].kindEnd != 0)
    std::snprintf(name, sizeof(name), "header %d kind %d", header, data[3]);
  else
    std::snprintf(name, sizeof(name), "header %d", header);
  if (row.shape == EShape::WholeRecords)
    std::snprintf(why, whySize, "%s packet size: %d (a head of %d and whole records of %d)", name, size,
                  row.head, row.record);
  else if (size < row.countAt + row.countSize)
    std::snprintf(why, whySize, "%s packet size: %d (too short for its head of %d)", name, size, row.head);
  else
    std::snprintf(why, whySize, "%s packet size: %d (its head makes it %lld)", name, size,
                  static_cast<long long>(expected));
}

// Judges a packet's length by its head once the bytes that fix it are buffered. On disagreement the reason
// is written to `why`.
EShapeVerdict JudgeShape(uint8_t header, const uint8_t* data, int size, int available, char* why,
                         size_t whySize) {
  const SHeaderShapes shapes = kShapeIndex.headers[header];
  // Every header with kinds has the kind inside its fixed part, which the length already covers. Another
  // header's table gives its one row (or none) whatever byte it is asked for.
  if (available < shapes.kindEnd) return EShapeVerdict::HeadNotIn;
  const uint8_t index = kShapeIndex.rows[shapes.table][data[available >= 4 ? 3 : 0]];
  if (index == kNoRow) return EShapeVerdict::Agrees;
  const SPreparedShape& row = kPreparedShapes[index];
  int64_t expected = row.head;
  bool agrees = false;
  if (size >= row.countEnd) {
    if (available < row.countEnd) return EShapeVerdict::HeadNotIn;
    const uint32_t count = (data[row.lowAt] & row.lowMask) | (data[row.highAt] & row.highMask) << 8;
    expected += (kQuestPartSizes[count & 0xFF] & row.partsMask) + count * row.record;
    const uint64_t records = static_cast<uint32_t>(size - row.head);
    const bool whole = (size >= row.head) & (records * row.divisor <= row.divisor - 1);
    agrees = (row.whole & whole) | (!row.whole & (size == expected));
  }
  if (agrees) return EShapeVerdict::Agrees;
  DescribeDisagreement(header, kPacketShapes[index], data, size, expected, why, whySize);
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
