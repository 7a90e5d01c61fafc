#pragma once
// What the guild reaches outside the game features: the main character's name (to find the player among
// the members), the guild emblem store (mark ids and mark image files) and the locale's guild experience
// table. The application installs its implementation.
#include <cstdint>
#include <string>
#include <vector>

class IGuildServices {
 public:
  virtual ~IGuildServices() = default;
  virtual std::string GetMainCharacterName() = 0;
  // The emblem mark id of a guild, 0xFFFFFFFF when it has none.
  virtual uint32_t GetGuildMarkID(uint32_t guildID) = 0;
  // The file name of a mark image, false when the image number has none.
  virtual bool GetMarkImageFilename(uint32_t imageIndex, std::string& fileName) = 0;
  // Experience a guild of the level needs for the next one.
  virtual uint32_t GetGuildExperience(int32_t level) = 0;
};

// The services installed, null while there are none (no name, no marks, no experience table then).
IGuildServices* GetGuildServices();
// Installs services (nullptr: none). The caller keeps them alive while installed.
void SetGuildServices(IGuildServices* services);
