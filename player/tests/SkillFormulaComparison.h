#pragma once
// A skill record's formula field against its text: the program the field keeps and a fresh evaluator given
// the text must agree on everything a query shows or causes. Shared by the skill tests and the skill
// formula fuzz target, so it reports the first difference as a text rather than through a test framework.
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "core/ExpressionEvaluator.h"
#include "player/PythonSkill.h"

namespace skilltest {

// What the player's status source is asked while formulas run: the points read, in order, and an offset
// added to every status it gives, changed between evaluations so that a value kept from an earlier one
// shows.
struct SStatusProbe {
  std::vector<uint32_t> reads;
  int32_t offset = 0;
};

// Error-log text as lines without their time stamps.
inline std::vector<std::string> LinesWithoutStamps(const std::string& text) {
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

// Skill powers worth comparing at: nothing, the usual, out of range, and not finite.
inline const std::vector<float>& ComparedPowers() {
  static const std::vector<float> powers = {0.0f,
                                            0.5f,
                                            1.0f,
                                            -3.25f,
                                            1e30f,
                                            std::numeric_limits<float>::infinity(),
                                            std::numeric_limits<float>::quiet_NaN()};
  return powers;
}

// Evaluates the formula through the program it keeps and through its text (a fresh evaluator given the
// text and the random mode, as skillGetAffect takes it) at each power, in every variable set and one on
// each side of them, and in every random mode. The two must give the same bits, the same status reads in
// the same order, the same draws from the random generator and the same error-log lines (`logOf` runs a
// step and returns the lines it wrote). Empty when they do, else what differs first.
template <typename LogOf>
std::string DifferenceFromText(const CSkillFormula& formula, const std::string& skillName,
                               const std::vector<float>& powers, SStatusProbe& probe, LogOf&& logOf) {
  struct SRun {
    uint32_t bits;
    std::vector<uint32_t> reads;
    int nextRandom;
  };
  auto runAll = [&](bool kept, std::vector<SRun>* runs) {
    SSkillData record;
    record.strName = skillName;
    return logOf([&] {
      int32_t generation = 0;
      for (float power : powers) {
        for (int32_t set = -1; set <= 3; ++set) {
          for (int32_t mode = CPoly::RANDOM_MODE_RANDOM; mode <= CPoly::RANDOM_MODE_HIGH; ++mode) {
            probe.offset = ++generation * 7;
            probe.reads.clear();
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
            runs->push_back({std::bit_cast<uint32_t>(value), probe.reads, std::rand()});
          }
        }
      }
      probe.offset = 0;
    });
  };
  std::vector<SRun> fromText, fromProgram;
  const std::vector<std::string> textLog = runAll(false, &fromText);
  const std::vector<std::string> programLog = runAll(true, &fromProgram);
  std::ostringstream out;
  out << "[" << formula.str() << "] ";
  for (size_t i = 0; i < fromText.size() && i < fromProgram.size(); ++i) {
    const SRun& text = fromText[i];
    const SRun& program = fromProgram[i];
    if (program.bits == text.bits && program.reads == text.reads && program.nextRandom == text.nextRandom)
      continue;
    out << "power " << powers[i / 15] << " set " << int(i / 3 % 5) - 1 << " mode " << i % 3 << ": ";
    if (program.bits != text.bits) {
      out << std::bit_cast<float>(program.bits) << " for " << std::bit_cast<float>(text.bits);
    } else if (program.reads != text.reads) {
      out << program.reads.size() << " status reads for " << text.reads.size() << ", or others";
    } else {
      out << "other draws from the random generator";
    }
    return out.str();
  }
  if (programLog != textLog) {
    out << programLog.size() << " error-log lines for " << textLog.size();
    for (size_t i = 0; i < programLog.size() && i < textLog.size(); ++i) {
      if (programLog[i] != textLog[i]) {
        out << ", line " << i << ": \"" << programLog[i] << "\" for \"" << textLog[i] << "\"";
        break;
      }
    }
    return out.str();
  }
  return {};
}

}  // namespace skilltest
