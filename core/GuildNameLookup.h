#pragma once
// The name of any guild the server has named, by guild id. The guild manager of the game features
// installs itself here; lower layers (text tails over characters, the player) ask through the free
// function, which answers false while no guild manager exists.
#include <cstdint>
#include <string>

class IGuildNameLookup {
 public:
  virtual ~IGuildNameLookup() = default;
  // True with the stored name, false when the id has none.
  virtual bool LookupGuildName(uint32_t guildID, std::string& name) const = 0;
};

// Installs the look-up (nullptr withdraws it). The caller keeps it alive while installed.
inline IGuildNameLookup*& GuildNameLookupSlot() {
  static IGuildNameLookup* lookup = nullptr;
  return lookup;
}
inline void SetGuildNameLookup(IGuildNameLookup* lookup) { GuildNameLookupSlot() = lookup; }

inline bool LookupGuildName(uint32_t guildID, std::string& name) {
  IGuildNameLookup* lookup = GuildNameLookupSlot();
  return lookup && lookup->LookupGuildName(guildID, name);
}
