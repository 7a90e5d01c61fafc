#pragma once
// What the game features reach through the application: the guild's emblem marks from the guild mark
// store, the locale's guild experience table and the main character's name, and the sash window's
// requests through the game phase's packet senders.
#include <string>

#include "features/AccePacketSender.h"
#include "features/GuildServices.h"

class CGuildMarkManager;

class CApplicationGuildServices : public IGuildServices {
 public:
  explicit CApplicationGuildServices(CGuildMarkManager& marks) : m_marks(marks) {}
  std::string GetMainCharacterName() override;
  uint32_t GetGuildMarkID(uint32_t guildID) override;
  bool GetMarkImageFilename(uint32_t imageIndex, std::string& fileName) override;
  uint32_t GetGuildExperience(int32_t level) override;

 private:
  CGuildMarkManager& m_marks;
};

class CApplicationAccePacketSender : public IAccePacketSender {
 public:
  bool SendAcceClosePacket() override;
  bool SendAcceAddPacket(uint8_t windowType, uint16_t cell, uint8_t slot) override;
  bool SendAcceRemovePacket(uint8_t slot) override;
  bool SendAcceRefinePacket() override;
};
