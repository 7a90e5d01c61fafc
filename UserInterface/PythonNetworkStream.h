#pragma once
// The game server connection. Packets start with a one-byte header; a fixed table of 256 entries tells
// for each header whether the packet has a fixed size or carries its own 16-bit length.
#include <cstdint>

#include "UserInterface/NetworkStream.h"

class CPythonNetworkStream : public CNetworkStream {
 public:
  CPythonNetworkStream() = default;
  ~CPythonNetworkStream() override = default;

  // True when a whole packet is buffered: its header is written out and nothing is consumed. Zero
  // filler before a header is consumed. An unknown header, or a size the stream can never hold, is
  // fatal: it is logged, the buffered bytes are dropped and the quit message is posted.
  bool CheckPacket(uint8_t* header);
};
