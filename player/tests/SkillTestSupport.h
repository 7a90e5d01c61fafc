#pragma once
// Skill files served from memory through the pack manager, a skill table whose player status comes from
// a map the test fills, and the error-log lines a step writes.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/CodePage.h"
#include "player/PythonSkill.h"
#include "player/tests/SkillFormulaComparison.h"
#include "resource/TivorPackManager.h"

namespace skilltest {

// Fields joined by tabs into one line. An empty last field needs a tab after it: the empty text after a
// line's final tab is no field.
inline std::string Line(const std::vector<std::string>& fields) {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) line += (i ? "\t" : "") + fields[i];
  if (fields.size() > 1 && fields.back().empty()) line += "\t";
  return line + "\n";
}

// A skill-description line of n fields (at least 13): index, type word, name, then empty fields, with
// the given fields set.
inline std::vector<std::string> DescFields(const std::string& index, const std::string& type,
                                           const std::string& name, size_t n = 13,
                                           const std::map<size_t, std::string>& set = {}) {
  std::vector<std::string> fields(n);
  fields[0] = index;
  fields[1] = type;
  fields[2] = name;
  for (const auto& [at, value] : set) fields.at(at) = value;
  return fields;
}

// A skill-table line of 27 fields with the given ones set.
inline std::vector<std::string> TableFields(const std::string& index,
                                            const std::map<size_t, std::string>& set = {}, size_t n = 27) {
  std::vector<std::string> fields(n);
  fields[0] = index;
  for (const auto& [at, value] : set) fields.at(at) = value;
  return fields;
}

class SkillFixture : public ::testing::Test {
 protected:
  SkillFixture() {
    // No font lookups: only the code page matters here.
    SetFontFamilyProbe([](const std::string&, uint32_t) { return std::string(); });
    SetActiveCodePage(65001);
    packs = std::make_unique<CTivorPackManager>([this](const std::string& path, CMappedFileBlock* block) {
      auto it = files.find(path);
      if (it == files.end()) return false;
      if (block) block->AttachMemory(static_cast<uint32_t>(it->second.size()), it->second.data());
      return true;
    });
    skills = std::make_unique<CPythonSkill>([this](uint32_t point) {
      probe.reads.push_back(point);
      auto it = status.find(point);
      return (it == status.end() ? 0 : it->second) + probe.offset;
    });
  }
  ~SkillFixture() override {
    skills.reset();
    packs.reset();
    g_bSkillEffectUpgradeEnable = 0;
    ResetCodePageForTest();
  }

  // Files by their path in the packs (lower case).
  void AddFile(const std::string& path, const std::string& text) { files[path] = text; }

  // The error-log lines written while running the step, without their time stamps.
  template <typename Step>
  std::vector<std::string> LogOf(Step&& step) {
    ::testing::internal::CaptureStderr();
    step();
    return LinesWithoutStamps(::testing::internal::GetCapturedStderr());
  }

  bool LoadDesc(const std::string& text) {
    AddFile("locale/test/skilldesc.txt", text);
    return skills->RegisterSkillDesc("locale/test/SkillDesc.txt");
  }
  bool LoadTable(const std::string& text, bool rebuild = true) {
    AddFile("locale/test/skilltable.txt", text);
    return skills->RegisterSkillTable("locale/test/SkillTable.txt", rebuild);
  }
  SSkillData& Skill(uint32_t index) {
    SSkillData* data = nullptr;
    EXPECT_TRUE(skills->GetSkillData(index, &data)) << "no skill " << index;
    static SSkillData none;
    return data ? *data : none;
  }

  // The program a formula field keeps gives what its text gives (SkillFormulaComparison.h), at powers of
  // every kind.
  void ExpectSameAsText(const CSkillFormula& formula, const std::string& skillName) {
    EXPECT_EQ(DifferenceFromText(formula, skillName, ComparedPowers(), probe,
                                 [this](auto&& step) { return LogOf(step); }),
              "");
  }

  std::map<std::string, std::string> files;
  std::map<uint32_t, int32_t> status;
  SStatusProbe probe;  // what the status is asked for, and what is added to it
  std::unique_ptr<CTivorPackManager> packs;
  std::unique_ptr<CPythonSkill> skills;
};

}  // namespace skilltest
