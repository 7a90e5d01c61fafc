#pragma once
// The skill fuzz targets serve their input as a file through the pack manager and then use every record
// the way the interface does: formulas evaluated, affect texts formatted, the table searched.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "core/CodePage.h"
#include "player/PythonSkill.h"
#include "resource/TivorPackManager.h"

namespace skillfuzz {

inline std::map<std::string, std::string>& Files() {
  static std::map<std::string, std::string> files;
  return files;
}

// The pack manager and the skill table, made once for the process; every status point reads 37.
inline CPythonSkill& Skills() {
  static std::unique_ptr<CTivorPackManager> packs;
  static std::unique_ptr<CPythonSkill> skills;
  if (!skills) {
    SetFontFamilyProbe([](const std::string&, uint32_t) { return std::string(); });
    SetActiveCodePage(65001);
    packs = std::make_unique<CTivorPackManager>([](const std::string& path, CMappedFileBlock* block) {
      auto it = Files().find(path);
      if (it == Files().end()) return false;
      if (block) block->AttachMemory(static_cast<uint32_t>(it->second.size()), it->second.data());
      return true;
    });
    skills = std::make_unique<CPythonSkill>([](uint32_t) { return 37; });
  }
  return *skills;
}

inline void UseEveryRecord(CPythonSkill& skills) {
  for (const auto& [index, record] : skills.GetSkillDataMap()) {
    for (float power : {0.0f, 0.5f, 1.0f}) {
      record.GetSkillCoolTime(power);
      record.GetTargetCount(power);
      record.GetMotionLoopCount(power);
      record.GetNeedSP(power);
      record.GetContinuationSP(power);
      record.GetDuration(power);
      for (uint32_t i = 0; i <= record.AffectDataVector.size(); ++i) record.GetAffectDescription(i, power);
    }
    for (int32_t grade = -1; grade <= 4; ++grade) record.GetMotionIndex(grade);
    record.GetTargetRange();
  }
  std::vector<int32_t> found;
  skills.SearchSkillsByText("a", &found, 1000);
}

}  // namespace skillfuzz
