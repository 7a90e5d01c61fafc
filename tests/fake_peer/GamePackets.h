#pragma once
// The game phase's client packets as a server reads them: the size of each by its header (and its
// sub-header or length field), a name for logs, and a readable account of its fields. The tests and the
// sample server share it, so both read what the client sends the same way.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/fake_peer/FakePeer.h"

namespace fake_peer {

struct SClientPacket {
  uint8_t header = 0;
  Bytes bytes;  // the whole packet, header included
};

// The whole size of the client packet at the front of data: 0 while more bytes are needed to know or
// to hold it, -1 when the header is not one the client sends in these phases.
int ClientPacketSize(const uint8_t* data, size_t n);
// "CHAT", "CHARACTER_STATE", ...; "UNKNOWN" for a header the client does not send.
const char* ClientPacketName(uint8_t header);
// The packet's name and fields, for example "CHAT type=0 text='hello'".
std::string DescribeClientPacket(const SClientPacket& packet);

// Splits bytes into whole packets from the front, skipping zero filler between them. Returns the bytes
// consumed; *unknown is set to the header when one is not a client packet (reading stops there).
size_t SplitClientPackets(const uint8_t* data, size_t n, std::vector<SClientPacket>* out, int* unknown);

}  // namespace fake_peer
