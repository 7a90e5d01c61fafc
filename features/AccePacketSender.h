#pragma once
// The sash window's requests to the game server. The application installs the game phase's packet
// senders.
#include <cstdint>
#include <string>
#include <vector>

class IAccePacketSender {
 public:
  virtual ~IAccePacketSender() = default;
  virtual bool SendAcceClosePacket() = 0;
  virtual bool SendAcceAddPacket(uint8_t windowType, uint16_t cell, uint8_t slot) = 0;
  virtual bool SendAcceRemovePacket(uint8_t slot) = 0;
  virtual bool SendAcceRefinePacket() = 0;
};

// The sender installed, null while there is none (nothing is sent then).
IAccePacketSender* GetAccePacketSender();
// Installs a sender (nullptr: none). The caller keeps it alive while installed.
void SetAccePacketSender(IAccePacketSender* sender);
