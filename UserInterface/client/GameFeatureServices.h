#pragma once
// What the game features reach through the application: the guild's emblem marks from the guild mark
// store, the locale's guild experience table and the main character's name.
#include <string>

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
