/*
 * Turns each player request into one line of text, so a test can compare a whole exchange, order
 * included, by string equality. Every Send method formats its arguments and hands the line to
 * Record, which alone decides between storing and refusing it, so the answer the player gets is
 * Record's. Lines pile up until ClearCalls(), and closing the buffer leaves those already stored
 * in place. The bodies are inline, which lets several test sources include this header without
 * duplicate definitions.
 */
#pragma once
// A packet sender for the player's tests: it records each request and sends nothing.
#include <cstdio>
#include <string>
#include <vector>

#include "player/PlayerServices.h"

// Records each request as "Name(arg, arg)" and answers true, or false with nothing recorded while the
// test has closed the send buffer.
class CRecordingPlayerPacketSender : public IPlayerPacketSender {
 public:
  bool SendCharacterStatePacket(float x, float y, float rotation, uint8_t function,
                                uint8_t argument) override;
  bool SendBattleAttackPacket(uint8_t type, uint32_t vid) override;
  bool SendTargetPacket(uint32_t vid) override;
  bool SendFlyTargetingPacket(uint32_t vid, float x, float y) override;
  bool SendShootPacket(uint8_t skill) override;
  bool SendChatPacket(const std::string& line, uint8_t type) override;
  bool SendItemUsePacket(const SItemSlotPos& position) override;
  bool SendQuickSlotAssignPacket(uint8_t globalIndex, uint8_t type, uint16_t position) override;
  bool SendQuickSlotClearPacket(uint8_t globalIndex) override;
  bool SendQuickSlotSwapPacket(uint8_t globalIndex, uint8_t otherIndex) override;
  bool SendSyncPositionPacket(const std::vector<SSyncPositionElement>& elements) override;
  bool SendUseSkillPacket(uint32_t skill, uint32_t targetVid) override;
  bool SendGuildUseSkillPacket(uint32_t skill, uint32_t targetVid) override;
  bool SendFlyTargetAddPacket(uint32_t vid, float x, float y) override;
  bool SendItemPickUpPacket(uint32_t vid) override;
  bool SendItemPickUpMultiplePacket(const std::vector<uint32_t>& vids) override;
  bool SendOnClickPacket(uint32_t vid) override;
  bool SendFishingActionPacket(float direction) override;
  bool SendChangeGlobalChatStatusPacket() override;
  bool SendLootFilterSettingsPacket(const std::array<uint8_t, 36>& settings) override;
  bool SendLootFilterSettingsRequestPacket() override;
  bool SendDragonSoulRefinePacket(uint8_t subHeader, const std::array<SItemSlotPos, 15>& positions) override;

  // Returns the live list, not a snapshot: later requests and ClearCalls() change what the
  // reference shows, so copy it to keep an earlier state.
  const std::vector<std::string>& GetCalls() const { return m_calls; }
  // Leaves the buffer flag alone; a closed buffer stays closed.
  void ClearCalls() { m_calls.clear(); }
  // Packets are refused (the send buffer is full) while closed.
  void SetBufferFull(bool full) { m_full = full; }

 private:
  static std::string Float(float value);
  // The single place where a request is stored or refused; its result is what each Send method
  // returns.
  bool Record(std::string call);
  std::vector<std::string> m_calls;
  // Open by default, so a test that never touches it sees every request succeed.
  bool m_full = false;
};

// A process-wide recorder, for the tests that install it.
inline CRecordingPlayerPacketSender& GetRecordingPlayerPacketSender() {
  // Built on the first call and kept until the process ends. Its lines and its buffer flag carry
  // over from one test to the next, so a test using it should reset both first.
  static CRecordingPlayerPacketSender recorder;
  return recorder;
}

inline std::string CRecordingPlayerPacketSender::Float(float value) {
  // Ample room: six digits with sign, point and exponent take well under 32 characters.
  char text[32];
  std::snprintf(text, sizeof(text), "%g", static_cast<double>(value));
  return text;
}

inline bool CRecordingPlayerPacketSender::Record(std::string call) {
  // Tested before storing, so a refused request leaves no trace and the caller learns of it only
  // through false.
  if (m_full) return false;
  m_calls.push_back(std::move(call));
  return true;
}

// The uint8_t arguments go through std::to_string, which prints them as numbers: 65 appears as
// "65", not as the letter A.
inline bool CRecordingPlayerPacketSender::SendCharacterStatePacket(float x, float y, float rotation,
                                                                   uint8_t function, uint8_t argument) {
  return Record("SendCharacterStatePacket(" + Float(x) + ", " + Float(y) + ", " + Float(rotation) + ", " +
                std::to_string(function) + ", " + std::to_string(argument) + ")");
}

inline bool CRecordingPlayerPacketSender::SendBattleAttackPacket(uint8_t type, uint32_t vid) {
  return Record("SendBattleAttackPacket(" + std::to_string(type) + ", " + std::to_string(vid) + ")");
}

// Number 0 is recorded like any other, which is how a test sees the target being cleared.
inline bool CRecordingPlayerPacketSender::SendTargetPacket(uint32_t vid) {
  return Record("SendTargetPacket(" + std::to_string(vid) + ")");
}

// The coordinates go through Float, so whole values show no decimal point.
inline bool CRecordingPlayerPacketSender::SendFlyTargetingPacket(uint32_t vid, float x, float y) {
  return Record("SendFlyTargetingPacket(" + std::to_string(vid) + ", " + Float(x) + ", " + Float(y) + ")");
}

inline bool CRecordingPlayerPacketSender::SendShootPacket(uint8_t skill) {
  return Record("SendShootPacket(" + std::to_string(skill) + ")");
}

// The line is inserted as it stands, without quotes or escaping, so a comma inside it looks like
// the argument separator.
inline bool CRecordingPlayerPacketSender::SendChatPacket(const std::string& line, uint8_t type) {
  return Record("SendChatPacket(" + line + ", " + std::to_string(type) + ")");
}

inline bool CRecordingPlayerPacketSender::SendItemUsePacket(const SItemSlotPos& position) {
  // The window is shown by its number. The braces around cell allow no narrowing, so this would
  // stop compiling if the field grew beyond 16 bits.
  return Record("SendItemUsePacket(" + std::to_string(position.window_type) + ", " +
                std::to_string(uint16_t{position.cell}) + ")");
}

inline bool CRecordingPlayerPacketSender::SendQuickSlotAssignPacket(uint8_t globalIndex, uint8_t type,
                                                                    uint16_t position) {
  return Record("SendQuickSlotAssignPacket(" + std::to_string(globalIndex) + ", " + std::to_string(type) +
                ", " + std::to_string(position) + ")");
}

inline bool CRecordingPlayerPacketSender::SendQuickSlotClearPacket(uint8_t globalIndex) {
  return Record("SendQuickSlotClearPacket(" + std::to_string(globalIndex) + ")");
}

// The indices keep the caller's order, so swapping 1 with 2 and 2 with 1 give different lines.
inline bool CRecordingPlayerPacketSender::SendQuickSlotSwapPacket(uint8_t globalIndex, uint8_t otherIndex) {
  return Record("SendQuickSlotSwapPacket(" + std::to_string(globalIndex) + ", " + std::to_string(otherIndex) +
                ")");
}

inline bool CRecordingPlayerPacketSender::SendSyncPositionPacket(
    const std::vector<SSyncPositionElement>& elements) {
  // The first figure is the byte size worked out from the element count, not an argument: three
  // elements give 3 + 12 * 3 = 39, and an empty list gives 3.
  std::string call = "SendSyncPositionPacket(" + std::to_string(3 + 12 * elements.size());
  // Elements keep their order and repeats, so a test can check both; braces keep each element's
  // three numbers together.
  for (const SSyncPositionElement& element : elements)
    call += ", {" + std::to_string(element.vid) + ", " + std::to_string(element.x) + ", " +
            std::to_string(element.y) + "}";
  return Record(call + ")");
}

inline bool CRecordingPlayerPacketSender::SendUseSkillPacket(uint32_t skill, uint32_t targetVid) {
  return Record("SendUseSkillPacket(" + std::to_string(skill) + ", " + std::to_string(targetVid) + ")");
}

// Takes the same arguments as the ordinary skill request; only the name in the line tells the two
// apart.
inline bool CRecordingPlayerPacketSender::SendGuildUseSkillPacket(uint32_t skill, uint32_t targetVid) {
  return Record("SendGuildUseSkillPacket(" + std::to_string(skill) + ", " + std::to_string(targetVid) + ")");
}

inline bool CRecordingPlayerPacketSender::SendFlyTargetAddPacket(uint32_t vid, float x, float y) {
  return Record("SendFlyTargetAddPacket(" + std::to_string(vid) + ", " + Float(x) + ", " + Float(y) + ")");
}

inline bool CRecordingPlayerPacketSender::SendItemPickUpPacket(uint32_t vid) {
  return Record("SendItemPickUpPacket(" + std::to_string(vid) + ")");
}

inline bool CRecordingPlayerPacketSender::SendItemPickUpMultiplePacket(const std::vector<uint32_t>& vids) {
  std::string call = "SendItemPickUpMultiplePacket(";
  // The separator goes before every number but the first: 4, 5 gives "4, 5", and an empty list
  // gives empty brackets.
  for (size_t i = 0; i < vids.size(); ++i) call += (i ? ", " : "") + std::to_string(vids[i]);
  return Record(call + ")");
}

inline bool CRecordingPlayerPacketSender::SendOnClickPacket(uint32_t vid) {
  return Record("SendOnClickPacket(" + std::to_string(vid) + ")");
}

inline bool CRecordingPlayerPacketSender::SendFishingActionPacket(float direction) {
  return Record("SendFishingActionPacket(" + Float(direction) + ")");
}

inline bool CRecordingPlayerPacketSender::SendChangeGlobalChatStatusPacket() {
  return Record("SendChangeGlobalChatStatusPacket()");
}

// The settings as 72 hexadecimal digits.
inline bool CRecordingPlayerPacketSender::SendLootFilterSettingsPacket(
    const std::array<uint8_t, 36>& settings) {
  // Indexed by a value from 0 to 15; lower case, so expected strings must be lower case too.
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (uint8_t byte : settings) {
    // High half first, then low, always two digits: 5 gives "05" and 47 gives "2f". The fixed
    // width means the setting at index n starts at digit 2 * n.
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return Record("SendLootFilterSettingsPacket(" + hex + ")");
}

inline bool CRecordingPlayerPacketSender::SendLootFilterSettingsRequestPacket() {
  return Record("SendLootFilterSettingsRequestPacket()");
}

// Only the positions that name a cell are listed, as index:window:cell.
inline bool CRecordingPlayerPacketSender::SendDragonSoulRefinePacket(
    uint8_t subHeader, const std::array<SItemSlotPos, 15>& positions) {
  std::string call = "SendDragonSoulRefinePacket(" + std::to_string(subHeader);
  for (size_t i = 0; i < positions.size(); ++i) {
    // Both conditions are needed to count as empty: cell 65535 in another window is still listed,
    // and so is any other cell of the inventory.
    if (positions[i].cell == 65535 && positions[i].window_type == INVENTORY) continue;
    // The index is printed because skipped entries leave gaps: with just entries 0 and 4 filled,
    // the items start with "0:" and "4:". If all are skipped, the line holds the sub-header alone.
    call += ", " + std::to_string(i) + ":" + std::to_string(positions[i].window_type) + ":" +
            std::to_string(uint16_t{positions[i].cell});
  }
  return Record(call + ")");
}
