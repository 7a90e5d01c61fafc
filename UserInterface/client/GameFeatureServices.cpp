/*
 * Guild features get their outside data here: marks come from the manager held by reference, while
 * the player and the experience table are reached through global access.
 */
#include "UserInterface/client/GameFeatureServices.h"

#include "UserInterface/GuildMarkManager.h"
#include "UserInterface/Locale.h"
#include "player/PythonPlayer.h"

std::string CApplicationGuildServices::GetMainCharacterName() {
  // The player is looked up anew on each call, and the name is empty while none exists.
  CPythonPlayer* player = CPythonPlayer::InstancePtr();
  return player ? player->GetName() : std::string();
}

uint32_t CApplicationGuildServices::GetGuildMarkID(uint32_t guildID) { return m_marks.GetMarkID(guildID); }

bool CApplicationGuildServices::GetMarkImageFilename(uint32_t imageIndex, std::string& fileName) {
  return m_marks.GetMarkImageFilename(imageIndex, fileName);
}

uint32_t CApplicationGuildServices::GetGuildExperience(int32_t level) {
  return Locale_GetGuildExperience(level);
}
