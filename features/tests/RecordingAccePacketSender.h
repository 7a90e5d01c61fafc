#pragma once
// The sash window's requests recorded for the tests as "Name(arg, arg)"; nothing is sent.
#include <string>
#include <vector>

#include "features/AccePacketSender.h"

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

// A process-wide recorder, for the tests that install it.
inline CRecordingAccePacketSender& GetRecordingAccePacketSender() {
  static CRecordingAccePacketSender recorder;
  return recorder;
}
