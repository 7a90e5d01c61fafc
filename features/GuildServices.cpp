#include "features/GuildServices.h"

namespace {
IGuildServices* g_services = nullptr;
}

uint32_t CGuildServicesStandIn::GetGuildMarkID(uint32_t guildID) {
  m_calls.push_back("GetGuildMarkID(" + std::to_string(guildID) + ")");
  for (const auto& [guild, mark] : m_marks)
    if (guild == guildID) return mark;
  return 0xFFFFFFFFu;
}

bool CGuildServicesStandIn::GetMarkImageFilename(uint32_t imageIndex, std::string& fileName) {
  m_calls.push_back("GetMarkImageFilename(" + std::to_string(imageIndex) + ")");
  for (const auto& [index, name] : m_images) {
    if (index != imageIndex) continue;
    fileName = name;
    return true;
  }
  return false;
}

uint32_t CGuildServicesStandIn::GetGuildExperience(int32_t level) {
  m_calls.push_back("GetGuildExperience(" + std::to_string(level) + ")");
  if (level < 0 || size_t(level) >= m_experience.size()) return 0;
  return m_experience[size_t(level)];
}

IGuildServices& GetGuildServices() { return g_services ? *g_services : GetGuildServicesStandIn(); }
void SetGuildServices(IGuildServices* services) { g_services = services; }
CGuildServicesStandIn& GetGuildServicesStandIn() {
  static CGuildServicesStandIn standIn;
  return standIn;
}
