// Readers of the skill files: the locale's skill descriptions and skill table (tab-separated lines) and
// the per-skill description files (group/list text).
#include <cstdio>
#include <utility>

#include "core/CodePage.h"
#include "core/ErrorLog.h"
#include "core/GroupTextParser.h"
#include "core/MappedFileBlock.h"
#include "core/TextFileLoader.h"
#include "player/PythonSkill.h"
#include "resource/GameFileDamage.h"
#include "resource/TivorPackManager.h"

namespace {

// How a table of the locale read: a table with no record is no table (emptied or cut before its first
// line), and one with lines it could not take is damaged; the records it did take stay.
class CTableReading {
 public:
  explicit CTableReading(const char* fileName) : m_fileName(fileName ? fileName : "") {}
  void Read() { ++m_records; }
  void Unread() { m_whole = false; }
  // Call this once, after the last line. Only a table without a single record fails the load; one
  // with some unreadable lines is reported as damaged but still returns true, so the caller goes
  // on with what was read.
  bool Done() const {
    if (m_records == 0) {
      SysErrFormat("%s holds no record", m_fileName.c_str());
      ReportDamagedGameFile(m_fileName);
      return false;
    }
    if (!m_whole) ReportDamagedGameFile(m_fileName);
    return true;
  }

 private:
  std::string m_fileName;
  size_t m_records = 0;
  bool m_whole = true;
};


constexpr const char* kUiRoot = "d:/drel work/ui/";
// The highest column RegisterSkillDesc reads without checking is fields[12], so 13 fields are the
// least it can index. Each column after that is guarded by its own size check.
constexpr size_t kDescMinFields = 13;
constexpr size_t kTableFields = 27;
constexpr uint32_t kMaxGradedMotions = 4;
// Distance between the motion indices of successive grades. With a base motion of 10 and three
// graded motions, the grades get 10, 35 and 60.
constexpr uint16_t kGradeMotionGap = 25;

// The C library's decimal conversion as the tables were written for: white space, a sign, digits.
int64_t Number(const std::string& field) { return ParseDecimalSaturated(field); }

bool Contains(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

// These skills keep the affect formulas that SkillDesc gave them, even when RegisterSkillTable is
// asked to rebuild formulas.
bool IsSkippedFormulaRebuild(uint32_t index) { return index == 34 || (index >= 151 && index <= 157); }

}  // namespace

// Splits at any run of separator characters, so empty pieces never appear. A part that starts with
// a quote runs to the next quote and may contain separators: A|"B|C"|D with separator | gives A,
// B|C and D. An empty pair of quotes adds nothing, and a quote that is never closed ends the
// split, dropping the rest of the text.
void SplitQuoted(std::string_view text, std::string_view separators, std::vector<std::string>* pieces) {
  pieces->clear();
  size_t pos = 0;
  for (;;) {
    pos = text.find_first_not_of(separators, pos);
    if (pos == std::string_view::npos) return;
    if (text[pos] == '"') {
      const size_t close = text.find('"', pos + 1);
      if (close == std::string_view::npos) return;
      if (close > pos + 1) pieces->emplace_back(text.substr(pos + 1, close - pos - 1));
      // No separator is required after a closing quote; text that follows directly becomes a piece
      // of its own.
      pos = close + 1;
      continue;
    }
    const size_t end = text.find_first_of(separators, pos);
    pieces->emplace_back(
        text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
    if (end == std::string_view::npos) return;
    pos = end;
  }
}

// Works in one pass from left to right and never looks again at what it has inserted. That is why
// "atk" can be replaced by "minatk", which contains the word itself, without looping.
std::string ReplaceAll(std::string_view text, std::string_view word, std::string_view replacement) {
  // An empty word would match at every position without moving forward, so the loop would not end.
  if (word.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    if (text.compare(pos, word.size(), word) == 0) {
      out.append(replacement);
      pos += word.size();
    } else {
      out.push_back(text[pos++]);
    }
  }
  return out;
}

// RegisterSkillDesc works on top of a record that already exists: flag bits are or-ed in and
// affects appended. A reload that must not mix with earlier data has to clear the map first.
void CPythonSkill::ClearSkillTable() { m_kMapSkillData.clear(); }

// The order matters: the table only updates records that the descriptions have created, so reading
// it first would leave its values unused. If the table fails, the records from the descriptions
// stay in the map.
bool CPythonSkill::LoadLocaleSkillData(const std::string& localePath, bool rebuildFormulas) {
  if (!RegisterSkillDesc((localePath + "/SkillDesc.txt").c_str())) return false;
  return RegisterSkillTable((localePath + "/SkillTable.txt").c_str(), rebuildFormulas);
}

// The type word picks the folder and data.byType picks which files are named, so byType must be
// set before the call. The word is looked up exactly as passed, and one without a folder leaves
// all paths as they were.
void CPythonSkill::SetIconPaths(SSkillData& data, const std::string& typeWord,
                                const std::string& iconBase) const {
  std::string folder;
  // Skill 130 has a fixed folder and takes graded pictures whatever its type is.
  if (data.dwSkillIndex == 130) {
    folder = std::string(kUiRoot) + "skill/common/support/";
  } else {
    auto found = m_iconFolderTable.find(typeWord);
    if (found == m_iconFolderTable.end()) return;
    folder = std::string(kUiRoot) + "skill/" + found->second + "/";
  }
  if (data.dwSkillIndex == 130 || data.byType == SSkillData::SKILL_TYPE_ACTIVE) {
    for (int k = 0; k < 3; ++k) {
      char suffix[8];
      // The suffix counts from one: a base of "abc" gives abc_01.sub, abc_02.sub and abc_03.sub
      // for grades 0 to 2.
      std::snprintf(suffix, sizeof(suffix), "_%02d", k + 1);
      data.GradeData[k].strImageFileName = folder + iconBase + suffix + ".sub";
    }
  } else if (data.byType == SSkillData::SKILL_TYPE_SUPPORT || data.byType == SSkillData::SKILL_TYPE_GUILD ||
             data.byType == SSkillData::SKILL_TYPE_HORSE) {
    // These types have a single picture, which also stands in for all three grades so that a
    // lookup by grade still finds one.
    data.strIconImageFileName = folder + iconBase + ".sub";
    for (int k = 0; k < 3; ++k) data.GradeData[k].strImageFileName = data.strIconImageFileName;
  }
}

// Turns each non-empty line into a record keyed by its first column. Lines that lack an index or
// enough columns are logged, marked as unread and skipped, while the others still load. Records go
// straight into the map, so those already taken remain there even if the function later returns
// false.
bool CPythonSkill::RegisterSkillDesc(const char* fileName) {
  std::string text;
  if (!ReadGameTextTable(fileName, text)) return false;
  CMemoryTextFileLoader lines;
  lines.LoadLines(static_cast<int32_t>(text.size()), text.data());
  std::vector<std::string> fields;
  std::vector<std::string> words;
  CTableReading reading(fileName);
  for (uint32_t i = 0; i < lines.CountLines(); ++i) {
    if (lines.LineAt(i).empty()) continue;
    fields.clear();
    lines.TokenizeLineByTab(i, fields);
    if (fields.empty()) {
      SysErrFormatRaw("SkillDesc.line(%d).NO_VNUM_ERROR\n", static_cast<int>(i + 1));
      reading.Unread();
      continue;
    }
    const uint32_t index = static_cast<uint32_t>(Number(fields[0]));
    // Zero is refused as an index, so this reader never creates a record under key 0.
    if (index == 0) {
      SysErrFormatRaw("SkillDesc.line(%d).NO_INDEX_ERROR\n", static_cast<int>(i + 1));
      reading.Unread();
      continue;
    }
    // This test comes before the map access below, so a short line leaves no half-made record
    // behind.
    if (fields.size() < kDescMinFields) {
      SysErrFormatRaw("SkillDesc.line(%u).MISSING_COLUMNS\n", i + 1);
      reading.Unread();
      continue;
    }
    // The line counts as read from here on. A strange type further down is logged but does not
    // mark the table as damaged.
    reading.Read();
    // Creates the record when the index is new; a repeated index continues on the existing one,
    // with its earlier values still in place.
    SSkillData& data = m_kMapSkillData[index];
    data.dwSkillIndex = index;

    const std::string type = ToLowerUtf8(fields[1]);
    auto typeFound = m_typeTable.find(type);
    if (typeFound == m_typeTable.end()) {
      SysErrFormat("CPythonSkill::RegisterSkillDesc(dwSkillIndex=%d, strType=%s).STRANGE_SKILL_TYPE",
                   static_cast<int>(index), type.c_str());
      // The record stays in the map; if it was new, it holds little more than its index, because
      // none of the later columns are taken.
      continue;
    }
    data.byType = static_cast<uint8_t>(typeFound->second);

    data.strName = fields[2];
    data.GradeData[0].strName = fields[2];
    // An empty name for the second or third grade falls back to the base name.
    data.GradeData[1].strName = fields[3].empty() ? fields[2] : fields[3];
    data.GradeData[2].strName = fields[4].empty() ? fields[2] : fields[4];
    data.strDescription = fields[5];
    data.ConditionDataVector.clear();
    // Blank conditions are left out, so the vector is packed: with only columns 6 and 8 filled it
    // has two entries, not three.
    for (size_t f = 6; f <= 8; ++f) {
      if (!fields[f].empty()) data.ConditionDataVector.push_back(fields[f]);
    }

    // The words are bit names joined by |, the form JoinWords writes. An unknown one is logged and
    // skipped, and the remaining words still set their bits.
    SplitQuoted(fields[10], "|", &words);
    for (const std::string& word : words) {
      auto found = m_attributeTable.find(word);
      if (found == m_attributeTable.end()) {
        SysErrFormat("CPythonSkill::RegisterSkillDesc(dwSkillIndex=%d) - Strange Skill Attribute(%s)",
                     static_cast<int>(index), word.c_str());
        continue;
      }
      data.dwFlag |= static_cast<uint32_t>(found->second);
    }
    SplitQuoted(fields[11], "|", &words);
    for (const std::string& word : words) {
      auto found = m_needWeaponTable.find(word);
      if (found == m_needWeaponTable.end()) {
        SysErrFormat("CPythonSkill::RegisterSkillDesc(dwSkillIndex=%d) - Strange Skill Need Weapon(%s)",
                     static_cast<int>(index), word.c_str());
        continue;
      }
      data.dwNeedWeapon |= static_cast<uint32_t>(found->second);
    }

    // Passes the type as written in the file, not the lowercased copy used for the type lookup
    // above, because the folder lookup does not change case itself.
    SetIconPaths(data, fields[1], fields[12]);

    if (fields.size() > 13) {
      // An empty motion column says that the skill has no motion, which is different from an
      // explicit 0: that gives the same index but leaves dwNoMotion at 0.
      data.dwNoMotion = fields[13].empty() ? 1 : 0;
      data.wMotionIndex = fields[13].empty() ? 0 : static_cast<uint16_t>(Number(fields[13]));
    } else {
      data.wMotionIndex = 0;
    }
    if (fields.size() > 15) data.strTargetCountFormula = fields[15];
    if (fields.size() > 16) data.strMotionLoopCountFormula = fields[16];

    // Up to three affects sit in groups of three columns: text, minimum and maximum at 17 to 19,
    // 20 to 22 and 23 to 25. A group without text is skipped with its formulas, so a later group
    // moves up in the vector.
    for (size_t j = 0; j < 3; ++j) {
      const size_t first = 17 + 3 * j;
      if (fields.size() <= first || fields[first].empty()) continue;
      SSkillData::SAffectData affect;
      affect.strAffectDescription = fields[first];
      if (fields.size() > first + 1 && !fields[first + 1].empty())
        affect.strAffectMinFormula = fields[first + 1];
      if (fields.size() > first + 2 && !fields[first + 2].empty())
        affect.strAffectMaxFormula = fields[first + 2];
      data.AffectDataVector.push_back(std::move(affect));
    }

    if (fields.size() > 14) {
      const int32_t graded = static_cast<int32_t>(Number(fields[14]));
      // The cast to unsigned lets one comparison catch negative numbers too: -1 becomes
      // 4294967295.
      if (static_cast<uint32_t>(graded) > kMaxGradedMotions) {
        SysErrFormat("%s[%s] Skill grade motion [%d] Out Of Range.", data.strName.c_str(), fields[14].c_str(),
                     static_cast<int>(kMaxGradedMotions));
        // Unlike the other bad columns, this one ends the whole load, and the lines after it are
        // not read.
        return false;
      }
      // Grades below the given count are spaced by the gap and the others keep the base motion:
      // base 10 with a count of 2 gives 10, 35 and 10. The base index must already have been read
      // from column 13.
      for (int32_t k = 0; k < SSkillData::GRADE_COUNT; ++k) {
        data.GradeData[k].wMotionIndex =
            k < graded ? static_cast<uint16_t>(data.wMotionIndex + kGradeMotionGap * k) : data.wMotionIndex;
      }
    }

    if (fields.size() > 26) data.byLevelLimit = static_cast<uint8_t>(Number(fields[26]));
    if (fields.size() > 27) {
      if (!fields[27].empty())
        data.byMaxLevel = static_cast<uint8_t>(Number(fields[27]));
      else
        data.byMaxLevel = data.byLevelLimit > 1 ? data.byLevelLimit : 20;
    }
  }
  return reading.Done();
}

// Refines records that already exist and never creates one. Most blank columns keep the value the
// record had, so the descriptions act as defaults beneath this table.
bool CPythonSkill::RegisterSkillTable(const char* fileName, bool rebuildFormulas) {
  std::string text;
  if (!ReadGameTextTable(fileName, text)) return false;
  CMemoryTextFileLoader lines;
  lines.LoadLines(static_cast<int32_t>(text.size()), text.data());
  std::vector<std::string> fields;
  CTableReading reading(fileName);
  for (uint32_t i = 0; i < lines.CountLines(); ++i) {
    if (lines.LineAt(i).empty()) continue;
    fields.clear();
    lines.TokenizeLineByTab(i, fields);
    // The count must match exactly: a surplus column is refused just like a missing one, since
    // either may mean that the fields have shifted.
    if (fields.size() != kTableFields) {
      SysErrFormatRaw(
          "CPythonSkill::RegisterSkillTable(%s) - Strange Token Count [Line:%u / TokenCount:%zu]\n", fileName,
          i, fields.size());
      reading.Unread();
      continue;
    }
    reading.Read();
    const uint32_t index = static_cast<uint32_t>(Number(fields[0]));
    auto found = m_kMapSkillData.find(index);
    // A row for an unknown skill is ignored, yet it has been counted as a record, so it neither
    // marks the table as damaged nor makes it look empty.
    if (found == m_kMapSkillData.end()) continue;
    SSkillData& data = found->second;

    if (!fields[8].empty()) data.strNeedSPFormula = fields[8];
    if (!fields[11].empty()) data.strCoolTimeFormula = fields[11];
    if (!fields[10].empty()) data.strContinuationSPFormula = fields[10];
    if (!fields[25].empty()) data.dwTargetRange = static_cast<uint32_t>(Number(fields[25]));
    // Assigned without a check, so an empty column clears an earlier duration, in contrast to the
    // formulas above.
    data.strDurationFormula = fields[9];
    if (!fields[4].empty()) {
      const uint32_t maxLevel = static_cast<uint32_t>(Number(fields[4]));
      // Values of 0 and 1 are taken as not given and keep the earlier maximum.
      if (maxLevel > 1) data.byMaxLevel = static_cast<uint8_t>(maxLevel);
    }
    // Only a record that already has a level limit takes the table's.
    if (!fields[5].empty() && data.byLevelLimit > 1)
      data.byLevelLimit = static_cast<uint8_t>(Number(fields[5]));

    // Only the first affect is rebuilt, so a record without affects has nothing to rewrite.
    if (!rebuildFormulas || IsSkippedFormulaRebuild(index) || data.AffectDataVector.empty()) continue;
    const std::string& points = fields[7];
    SSkillData::SAffectData& affect = data.AffectDataVector[0];
    // Without one of these words there is no range to show, so the text goes to the minimum alone
    // and the maximum becomes empty, which evaluates to 0. Otherwise the text is split in two:
    // "atk + number(1, 5)" becomes "minatk + min(1, 5)" and "maxatk + max(1, 5)".
    if (!Contains(points, "atk") && !Contains(points, "mwep") && !Contains(points, "number")) {
      affect.strAffectMinFormula = points;
      affect.strAffectMaxFormula.clear();
    } else {
      // The evaluator's random range becomes its lower or upper end, and the attack and magic weapon
      // values the minimum or maximum variables.
      affect.strAffectMinFormula =
          ReplaceAll(ReplaceAll(ReplaceAll(points, "number", "min"), "atk", "minatk"), "mwep", "minmwep");
      affect.strAffectMaxFormula =
          ReplaceAll(ReplaceAll(ReplaceAll(points, "number", "max"), "atk", "maxatk"), "mwep", "maxmwep");
    }
    if (index == 1) {
      affect.strAffectMinFormula += "* 3";
      affect.strAffectMaxFormula += "* 3";
    }
  }
  return reading.Done();
}

// Builds the record in a local variable and hands it to the map as the last step, so a failure on
// the way leaves the map untouched. The type, a name and the icon are required; the other keys are
// optional. True means that the file was read, while *added tells whether the record went in.
bool CPythonSkill::RegisterSkill(uint32_t skillIndex, const char* fileName, bool* added) {
  if (added) *added = false;
  const int index = static_cast<int>(skillIndex);
  // Keeps a null pointer away from the %s conversions of the log calls.
  const char* name = fileName ? fileName : "";
  CTextFileLoader loader;
  if (!fileName || !loader.LoadFile(fileName)) {
    SysErrFormat("CPythonSkill::RegisterSkill(dwSkillIndex=%d, c_szFileName=%s) - Failed to find file", index,
                 name);
    return false;
  }

  SSkillData data;
  data.dwSkillIndex = skillIndex;

  std::string type;
  if (!loader.ReadTokenString("type", type)) {
    SysErrFormat("CPythonSkill::RegisterSkill(dwSkillIndex=%d, c_szFileName=%s) - Failed to find key [type]",
                 index, name);
    return false;
  }
  LowerCaseInPlace(type);
  auto typeFound = m_typeTable.find(type);
  if (typeFound == m_typeTable.end()) {
    SysErrFormat("Strange Skill Type - CPythonSkill::RegisterSkill(dwSkillIndex=%d, c_szFileName=%s)", index,
                 name);
    return false;
  }
  data.byType = static_cast<uint8_t>(typeFound->second);

  const std::vector<std::string>* tokens = nullptr;
  if (loader.FindTokens("attribute", &tokens)) {
    for (const std::string& word : *tokens) {
      auto found = m_attributeTable.find(word);
      if (found == m_attributeTable.end()) {
        SysErrFormat(
            "Strange Skill Attribute - CPythonSkill::RegisterSkill(dwSkillIndex=%d, c_szFileName=%s)", index,
            name);
        continue;
      }
      data.dwFlag |= static_cast<uint32_t>(found->second);
    }
  }
  if (loader.FindTokens("needweapon", &tokens)) {
    for (const std::string& word : *tokens) {
      auto found = m_needWeaponTable.find(word);
      if (found == m_needWeaponTable.end()) {
        SysErrFormat(
            "Strange Skill Need Weapon - CPythonSkill::RegisterSkill(dwSkillIndex=%d, c_szFileName=%s)",
            index, name);
        continue;
      }
      data.dwNeedWeapon |= static_cast<uint32_t>(found->second);
    }
  }

  // Texts can be given per code page ("949name"), else plainly ("name").
  const std::string codePage = std::to_string(GetActiveCodePage());
  const std::string nameKey = codePage + "name";
  if (!loader.ReadTokenString(nameKey, data.strName) && !loader.ReadTokenString("name", data.strName)) {
    SysErrFormat("CPythonSkill::RegisterSkill(dwSkillIndex=%d, c_szFileName=%s) - Failed to find [%s]", index,
                 name, nameKey.c_str());
    return false;
  }
  // The description may be absent in both forms, so the result of the second read is not checked.
  if (!loader.ReadTokenString(codePage + "description", data.strDescription))
    loader.ReadTokenString("description", data.strDescription);

  std::string icon;
  if (!loader.ReadTokenString("iconfilename", icon)) {
    SysErrFormat(
        "CPythonSkill::RegisterSkill(dwSkillIndex=%d, c_szFileName=%s) - Failed to find [iconfilename]",
        index, name);
    return false;
  }

  // The entry for the active code page is tried first, and the plain one is looked up only when
  // that is missing.
  if (loader.FindTokens(codePage + "conditiondata", &tokens) || loader.FindTokens("conditiondata", &tokens))
    data.ConditionDataVector = *tokens;
  if (loader.FindTokens(codePage + "affectdata", &tokens) || loader.FindTokens("affectdata", &tokens)) {
    // Three tokens form one affect and an incomplete group at the end is dropped: seven tokens
    // give two affects.
    for (size_t k = 0; k < tokens->size() / 3; ++k)
      data.AffectDataVector.push_back({(*tokens)[3 * k], (*tokens)[3 * k + 1], (*tokens)[3 * k + 2]});
  }
  if (loader.FindTokens(codePage + "gradedata", &tokens)) {
    if (tokens->size() != 6)
      SysErrFormat("CPythonSkill::RegisterSkill(dwSkillIndex=%d, c_szFileName=%s) - Strange Grade Data Count",
                   index, name);
    // Tokens come in pairs of name and picture. A count other than six is logged, but complete
    // pairs are still used, three at most: five tokens fill two grades.
    for (size_t g = 0; g < std::min<size_t>(3, tokens->size() / 2); ++g) {
      data.GradeData[g].strName = (*tokens)[2 * g];
      data.GradeData[g].strImageFileName = kUiRoot + (*tokens)[2 * g + 1];
    }
  }

  // The pointers refer to fields of the local record, so the table may only be used before that
  // record is moved into the map.
  const std::pair<const char*, CSkillFormula*> formulas[] = {
      {"cooltimeformula", &data.strCoolTimeFormula},
      {"targetcountformula", &data.strTargetCountFormula},
      {"motionloopcountformula", &data.strMotionLoopCountFormula},
      {"needspformula", &data.strNeedSPFormula},
      {"continuationspformula", &data.strContinuationSPFormula},
  };
  for (const auto& [key, formula] : formulas) {
    std::string text;
    // The assignment also compiles the text, through CSkillFormula::operator=. A missing key
    // leaves the formula empty.
    if (loader.ReadTokenString(key, text)) *formula = std::move(text);
  }
  loader.ReadTokenUInt("range", data.dwTargetRange);
  loader.ReadTokenByte("maxlevel", data.byMaxLevel);
  loader.ReadTokenByte("leveluppoint", data.byLevelUpPoint);
  int32_t motion = 0;
  if (loader.ReadTokenInt("motionindex", motion)) data.wMotionIndex = static_cast<uint16_t>(motion);
  if (loader.ReadTokenInt("motionindexforme", motion)) data.wMotionIndexForMe = static_cast<uint16_t>(motion);

  // The icon value is used with its extension as the file gives it, while SetIconPaths appends
  // ".sub" itself.
  data.strIconFileName = kUiRoot + icon;
  data.strIconImageFileName = data.strIconFileName;

  // try_emplace does not overwrite: if the index is already present, the old record stays as it
  // is, the new one is discarded and *added is false.
  const bool inserted = m_kMapSkillData.try_emplace(skillIndex, std::move(data)).second;
  if (added) *added = inserted;
  return true;
}
