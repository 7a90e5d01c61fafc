/*
 * Writes the loaded skill records to a tab-separated text file, one line per record, turning flag
 * bits back into words and cutting icon paths down to bare names on the way.
 */
#include <cstdio>
#include <string>

#include "player/PythonSkill.h"

namespace {

// A word is taken when it shares at least one bit with the mask, so values of several bits match
// on a partial overlap.
std::string JoinWords(const std::map<std::string, int32_t>& table, uint32_t bits) {
  std::string out;
  for (const auto& [word, value] : table) {
    if ((uint32_t(value) & bits) == 0) continue;
    if (!out.empty()) out += '|';
    out += word;
  }
  return out;
}

// The icon's file name without its folder and without its four-character extension.
std::string IconStem(const std::string& path) {
  const size_t slash = path.rfind('/');
  std::string stem = slash == std::string::npos || slash == 0 ? path : path.substr(slash + 1);
  if (stem.size() >= 4) stem.resize(stem.size() - 4);
  return stem;
}

}  // namespace

bool CPythonSkill::DumpSkillTable(const std::string& path) const {
  FILE* file = std::fopen(path.c_str(), "w");
  if (!file) return false;
  for (const auto& [index, data] : m_kMapSkillData) {
    std::string line = data.strName + "\t\t\t" + data.strDescription;
    for (size_t i = 0; i < 4; ++i)
      line += "\t" + (i < data.ConditionDataVector.size() ? data.ConditionDataVector[i] : std::string());
    line += "\t" + JoinWords(m_attributeTable, data.dwFlag);
    line += "\t" + JoinWords(m_needWeaponTable, data.dwNeedWeapon);
    line += "\t" + IconStem(data.strIconFileName);
    line += "\t" + std::to_string(data.wMotionIndex);
    // Indices 0 and 1 leave the column blank.
    line += "\t" + (data.wMotionIndexForMe > 1 ? std::to_string(data.wMotionIndexForMe) : std::string());
    for (size_t i = 0; i < 3; ++i) {
      line += '\t';
      // A missing affect leaves one empty column, not three.
      if (i >= data.AffectDataVector.size()) continue;
      const SSkillData::SAffectData& affect = data.AffectDataVector[i];
      line += affect.strAffectDescription + "\t" + affect.strAffectMinFormula.str() + "\t" +
              affect.strAffectMaxFormula.str();
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), file);
  }
  // The error flag has to be read while the stream is open; closing flushes the rest and can
  // itself fail, so both results count.
  const bool written = !std::ferror(file);
  return std::fclose(file) == 0 && written;
}
