/*
 * Answers guild questions from lists that a test fills through the setters, and logs the three
 * look-ups that take a number as text in one shared list. A test either passes its own object to
 * SetGuildServices or holds an SGuildServicesStandInInstalled, which installs the process-wide
 * object for a scope. That object outlives the scope, so its answers and log carry over to the
 * next test until Reset is called.
 */
#pragma once
// Guild services for the tests: neutral answers unless the test sets them, and each question recorded.
#include <string>
#include <utility>
#include <vector>

#include "features/GuildServices.h"

class CGuildServicesStandIn : public IGuildServices {
 public:
  std::string GetMainCharacterName() override { return m_name; }
  uint32_t GetGuildMarkID(uint32_t guildID) override;
  bool GetMarkImageFilename(uint32_t imageIndex, std::string& fileName) override;
  uint32_t GetGuildExperience(int32_t level) override;

  // Test controls.
  void SetMainCharacterName(std::string name) { m_name = std::move(name); }
  // Pairs are appended and the first match answers: after SetMark(7, 1) and SetMark(7, 2), guild 7
  // still has mark 1.
  void SetMark(uint32_t guildID, uint32_t markID) { m_marks.emplace_back(guildID, markID); }
  void SetMarkImage(uint32_t imageIndex, std::string fileName) {
    m_images.emplace_back(imageIndex, fileName);
  }
  void SetExperienceTable(std::vector<uint32_t> table) { m_experience = std::move(table); }
  const std::vector<std::string>& GetCalls() const { return m_calls; }
  // Assigning a fresh object empties answers and log but keeps the address, so an installed
  // pointer stays good.
  void Reset() { *this = CGuildServicesStandIn(); }

 private:
  std::string m_name;
  std::vector<std::pair<uint32_t, uint32_t>> m_marks;
  std::vector<std::pair<uint32_t, std::string>> m_images;
  std::vector<uint32_t> m_experience;
  std::vector<std::string> m_calls;
};

// A process-wide one, for the tests that install it.
inline CGuildServicesStandIn& GetGuildServicesStandIn() {
  static CGuildServicesStandIn standIn;
  return standIn;
}

inline uint32_t CGuildServicesStandIn::GetGuildMarkID(uint32_t guildID) {
  m_calls.push_back("GetGuildMarkID(" + std::to_string(guildID) + ")");
  for (const auto& [guild, mark] : m_marks)
    if (guild == guildID) return mark;
  return 0xFFFFFFFFu;
}

inline bool CGuildServicesStandIn::GetMarkImageFilename(uint32_t imageIndex, std::string& fileName) {
  m_calls.push_back("GetMarkImageFilename(" + std::to_string(imageIndex) + ")");
  for (const auto& [index, name] : m_images) {
    if (index != imageIndex) continue;
    // Written on a match alone; otherwise the caller's string keeps what it held.
    fileName = name;
    return true;
  }
  return false;
}

inline uint32_t CGuildServicesStandIn::GetGuildExperience(int32_t level) {
  m_calls.push_back("GetGuildExperience(" + std::to_string(level) + ")");
  // With the table {0, 100, 300}, level 2 gives 300, while 3 and -1 give 0.
  if (level < 0 || size_t(level) >= m_experience.size()) return 0;
  return m_experience[size_t(level)];
}

// Installs the process-wide guild services for the life of the object.
struct SGuildServicesStandInInstalled {
  SGuildServicesStandInInstalled() { SetGuildServices(&GetGuildServicesStandIn()); }
  // Leaves no services installed, even if others were set before the constructor ran.
  ~SGuildServicesStandInInstalled() { SetGuildServices(nullptr); }
  SGuildServicesStandInInstalled(const SGuildServicesStandInInstalled&) = delete;
  SGuildServicesStandInInstalled& operator=(const SGuildServicesStandInInstalled&) = delete;
};
