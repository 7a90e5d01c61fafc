// A skill formula as the skill table gives it, kept by a skill record's formula field, against its text:
// the program the field keeps must give what a fresh evaluator given the text gives, to the bit, with the
// same status reads, random draws and error-log lines, at the input's skill power and at usual ones, in
// every variable set and random mode. The first four bytes are the skill power (a float as it lies in
// memory); the lowest bit of the fifth says whether the text is set whole or, as the skill table rebuilds
// a formula, with a factor appended; the rest is the formula's text.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/ErrorLog.h"
#include "player/PythonSkill.h"
#include "player/tests/SkillFormulaComparison.h"

namespace {

skilltest::SStatusProbe& Probe() {
  static skilltest::SStatusProbe probe;
  return probe;
}

// The error-log lines a step writes. The log goes to a file of this process's own for the step, begun
// afresh (nothing of an earlier step is folded into its lines), and nowhere again after it.
template <typename Step>
std::vector<std::string> LogOf(Step&& step) {
  static const int file = [] {
    char name[] = "/tmp/qv-skill-formula-log-XXXXXX";
    const int made = ::mkstemp(name);
    if (made < 0) std::abort();
    ::unlink(name);
    return made;
  }();
  static const std::string path = "/proc/self/fd/" + std::to_string(file);
  SendErrorLogToForTest(path.c_str());
  step();
  SendErrorLogToForTest("/dev/null");
  std::string text;
  char buffer[4096];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(file, buffer, sizeof(buffer), at);
    if (n <= 0) break;
    text.append(buffer, size_t(n));
    at += n;
  }
  return skilltest::LinesWithoutStamps(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5 || size > 4096) return 0;
  // The skill table whose formulas read the player's status: every point its own value.
  static CPythonSkill skills([](uint32_t point) {
    Probe().reads.push_back(point);
    return static_cast<int32_t>(point * 37) - 500 + Probe().offset;
  });
  float power;
  std::memcpy(&power, data, sizeof(power));
  const std::string text(reinterpret_cast<const char*>(data + 5), size - 5);
  CSkillFormula formula;
  formula = text;
  if (data[4] & 1) formula += "* 3";
  const std::string difference =
      skilltest::DifferenceFromText(formula, "Fuzz", {power, 0.5f, 1.0f}, Probe(), [](auto&& step) {
        return LogOf(step);
      });
  if (!difference.empty()) {
    std::fprintf(stderr, "the formula a skill record keeps differs from its text: %.4000s\n", difference.c_str());
    std::abort();
  }
  return 0;
}
