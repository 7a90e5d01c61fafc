#pragma once
// The sash window's requests to the game server. The application installs the game phase's packet
// senders; until it does, a stand-in records each request as "Name(arg, arg)" and sends nothing.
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

class CRecordingAccePacketSender : public IAccePacketSender {
 public:
  bool SendAcceClosePacket() override { return Record("SendAcceClosePacket()"); }
  bool SendAcceAddPacket(uint8_t windowType, uint16_t cell, uint8_t slot) override {
    return Record("SendAcceAddPacket(" + std::to_string(windowType) + ", " + std::to_string(cell) + ", " +
                  std::to_string(slot) + ")");
  }
  bool SendAcceRemovePacket(uint8_t slot) override {
    return Record("SendAcceRemovePacket(" + std::to_string(slot) + ")");
  }
  bool SendAcceRefinePacket() override { return Record("SendAcceRefinePacket()"); }

  const std::vector<std::string>& GetCalls() const { return m_calls; }
  void ClearCalls() { m_calls.clear(); }

 private:
  bool Record(std::string call) {
    m_calls.push_back(std::move(call));
    return true;
  }
  std::vector<std::string> m_calls;
};

// The sender in use: the installed one, else the process-wide recording stand-in.
IAccePacketSender& GetAccePacketSender();
// Installs a sender (nullptr: back to the stand-in). The caller keeps it alive while installed.
void SetAccePacketSender(IAccePacketSender* sender);
CRecordingAccePacketSender& GetRecordingAccePacketSender();
