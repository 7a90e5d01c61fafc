#pragma once
// Skill files served from memory through the pack manager, a skill table whose player status comes from
// a map the test fills, and the error-log lines a step writes.
#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/CodePage.h"
#include "core/ExpressionEvaluator.h"
#include "player/PythonSkill.h"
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
      statusReads.push_back(point);
      auto it = status.find(point);
      return (it == status.end() ? 0 : it->second) + statusOffset;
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
    const std::string text = ::testing::internal::GetCapturedStderr();
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      const size_t stamp = line.find(" :: ");
      lines.push_back(stamp == std::string::npos ? line : line.substr(stamp + 4));
      start = end + 1;
    }
    return lines;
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

  // Evaluates the formula through the program it keeps and through its text (a fresh evaluator given the
  // text and the random mode, as skillGetAffect takes it) at a range of powers, in every variable set
  // and random mode, and expects the same bits, the same status reads in the same order, the same draws
  // from the random generator and the same error-log lines. The status changes between evaluations, so
  // a value kept from an earlier one shows.
  void ExpectSameAsText(const CSkillFormula& formula, const std::string& skillName) {
    struct SRun {
      uint32_t bits;
      std::vector<uint32_t> reads;
      int nextRandom;
      bool operator==(const SRun&) const = default;
    };
    const float powers[] = {0.0f,
                            0.5f,
                            1.0f,
                            -3.25f,
                            1e30f,
                            std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN()};
    auto runAll = [&](bool kept, std::vector<SRun>* runs) {
      SSkillData record;
      record.strName = skillName;
      return LogOf([&] {
        int32_t generation = 0;
        for (float power : powers) {
          for (int32_t set = -1; set <= 3; ++set) {
            for (int32_t mode = CPoly::RANDOM_MODE_RANDOM; mode <= CPoly::RANDOM_MODE_HIGH; ++mode) {
              statusOffset = ++generation * 7;
              statusReads.clear();
              std::srand(static_cast<unsigned>(generation));
              float value;
              if (kept) {
                value = formula.Evaluate(skillName, power, set, mode);
              } else {
                CPoly evaluator;
                evaluator.SetRandomMode(mode);
                evaluator.SetExpression(formula.str());
                value = record.skillGetAffect(evaluator, power, set);
              }
              runs->push_back({std::bit_cast<uint32_t>(value), statusReads, std::rand()});
            }
          }
        }
        statusOffset = 0;
      });
    };
    std::vector<SRun> fromText, fromProgram;
    const std::vector<std::string> textLog = runAll(false, &fromText);
    const std::vector<std::string> programLog = runAll(true, &fromProgram);
    ASSERT_EQ(fromText.size(), fromProgram.size());
    for (size_t i = 0; i < fromText.size(); ++i) {
      const size_t power = i / 15, set = i / 3 % 5, mode = i % 3;
      EXPECT_EQ(fromProgram[i].bits, fromText[i].bits)
          << "[" << formula.str() << "] power " << powers[power] << " set " << int(set) - 1 << " mode "
          << mode << ": " << std::bit_cast<float>(fromProgram[i].bits) << " for "
          << std::bit_cast<float>(fromText[i].bits);
      EXPECT_EQ(fromProgram[i].reads, fromText[i].reads)
          << "[" << formula.str() << "] status reads, run " << i;
      EXPECT_EQ(fromProgram[i].nextRandom, fromText[i].nextRandom)
          << "[" << formula.str() << "] draws, run " << i;
    }
    EXPECT_EQ(programLog, textLog) << "[" << formula.str() << "]";
  }

  std::map<std::string, std::string> files;
  std::map<uint32_t, int32_t> status;
  std::vector<uint32_t> statusReads;  // the points asked for, in order
  int32_t statusOffset = 0;           // added to every status read
  std::unique_ptr<CTivorPackManager> packs;
  std::unique_ptr<CPythonSkill> skills;
};

}  // namespace skilltest
