#pragma once
// What the guild reaches outside the game features: the main character's name (to find the player among
// the members), the guild emblem store (mark ids and mark image files) and the locale's guild experience
// table. The application installs its implementation; until it does, a stand-in answers with neutral
// values (no name, no marks, an empty table) and records each question.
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

class CGuildServicesStandIn : public IGuildServices {
 public:
  std::string GetMainCharacterName() override { return m_name; }
  uint32_t GetGuildMarkID(uint32_t guildID) override;
  bool GetMarkImageFilename(uint32_t imageIndex, std::string& fileName) override;
  uint32_t GetGuildExperience(int32_t level) override;

  // Test controls.
  void SetMainCharacterName(std::string name) { m_name = std::move(name); }
  void SetMark(uint32_t guildID, uint32_t markID) { m_marks.emplace_back(guildID, markID); }
  void SetMarkImage(uint32_t imageIndex, std::string fileName) {
    m_images.emplace_back(imageIndex, fileName);
  }
  void SetExperienceTable(std::vector<uint32_t> table) { m_experience = std::move(table); }
  const std::vector<std::string>& GetCalls() const { return m_calls; }
  void Reset() { *this = CGuildServicesStandIn(); }

 private:
  std::string m_name;
  std::vector<std::pair<uint32_t, uint32_t>> m_marks;
  std::vector<std::pair<uint32_t, std::string>> m_images;
  std::vector<uint32_t> m_experience;
  std::vector<std::string> m_calls;
};

// The services in use: the installed ones, else the process-wide stand-in.
IGuildServices& GetGuildServices();
// Installs services (nullptr: back to the stand-in). The caller keeps them alive while installed.
void SetGuildServices(IGuildServices* services);
CGuildServicesStandIn& GetGuildServicesStandIn();
