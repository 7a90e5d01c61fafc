/*
 * Calls that register something pass through Record, which turns their mixed arguments into one
 * variant type and appends them to a single list in call order. The answers a caller branches on
 * come from state the test sets beforehand: the known races, the failing script names and the
 * weight flag. A test sets these up, runs the module, then reads the list with Calls or drains it
 * with TakeCalls.
 */
#pragma once
// A stand-in for everything the module "cpsm" registers into: it records each call with its arguments and
// acts as a small race manager, so the module's early endings can be driven. Races exist once created;
// race-data calls carry the race selected when they were made.
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "player/PythonPlayerMotionSets.h"

namespace player_test {

class CMotionSetRecorder : public IPlayerMotionSetServices {
 public:
  using Arg = std::variant<int64_t, std::string>;
  struct SCall {
    std::string name;
    std::vector<Arg> args;
  };

  void CreateRace(uint32_t race) override {
    m_races.insert(race);
    Record("CreateRace", {race});
  }
  // Selecting does not create: a race that was never created or added still becomes the selected
  // one, and HasSelectedRaceData then answers false.
  void SelectRace(uint32_t race) override {
    m_selected = race;
    Record("SelectRace", {race});
  }
  // Queries such as this one leave no entry in the call list, so expected lists must not count
  // them.
  bool HasSelectedRaceData() override { return m_races.count(m_selected) != 0; }
  // The call is recorded before the result is decided, so a load that fails still appears in the
  // list.
  bool LoadRaceData(const std::string& script) override {
    Record("LoadRaceData", {m_selected, script});
    return m_failingScripts.count(script) == 0;
  }
  void RegisterMotionMode(uint16_t mode) override { Record("RegisterMotionMode", {m_selected, mode}); }
  void RegisterMotionData(uint16_t mode, uint16_t motion, const std::string& path,
                          uint8_t percentage) override {
    Record("RegisterMotionData", {m_selected, mode, motion, path, percentage});
  }
  bool SetMotionRandomWeight(uint16_t mode, uint16_t motion, uint16_t variant, uint8_t percentage) override {
    Record("SetMotionRandomWeight", {m_selected, mode, motion, variant, percentage});
    return !m_failWeight;
  }
  void ReserveComboAttack(uint16_t mode, uint16_t comboType, uint32_t count) override {
    Record("ReserveComboAttack", {m_selected, mode, comboType, count});
  }
  void RegisterCombo(uint16_t mode, uint16_t comboType, uint32_t slot, uint16_t motion) override {
    Record("RegisterCombo", {m_selected, mode, comboType, slot, motion});
  }
  void RegisterAttachingBoneName(uint32_t part, const std::string& bone) override {
    Record("RegisterAttachingBoneName", {m_selected, part, bone});
  }
  // The gap is cut to a whole number toward zero, so 250.9 is recorded as 250; tests cannot tell
  // fractions apart here.
  void SetDustGap(float gap) override { Record("SetDustGap", {int64_t(gap)}); }
  void SetHorseDustGap(float gap) override { Record("SetHorseDustGap", {int64_t(gap)}); }
  void RegisterCharacterEffect(uint32_t index, const std::string& bone, const std::string& file,
                               bool cache) override {
    Record("RegisterCharacterEffect", {index, bone, file, cache});
  }
  void RegisterPlayerEffect(uint32_t index, const std::string& file, bool cache) override {
    Record("RegisterPlayerEffect", {index, file, cache});
  }
  void RegisterIndexFlyData(uint32_t index, uint8_t kind, const std::string& file) override {
    Record("RegisterIndexFlyData", {index, kind, file});
  }
  void SetUseSoundFileName(int32_t index, const std::string& file) override {
    Record("SetUseSoundFileName", {index, file});
  }
  void SetDropSoundFileName(int32_t index, const std::string& file) override {
    Record("SetDropSoundFileName", {index, file});
  }
  std::string GetLocalePath() override { return "locale/test"; }

  // Test controls.
  void AddRace(uint32_t race) { m_races.insert(race); }
  void FailScript(const std::string& script) { m_failingScripts.insert(script); }
  void FailWeight(bool fail) { m_failWeight = fail; }
  // Hands over the list and leaves an empty one, so the next batch starts clean, while Calls
  // leaves the entries in place.
  std::vector<SCall> TakeCalls() { return std::exchange(m_calls, {}); }
  const std::vector<SCall>& Calls() const { return m_calls; }
  // Assigning a fresh object also forgets races, failing scripts, the weight flag and the
  // selection, not just the calls.
  void Reset() { *this = CMotionSetRecorder(); }

 private:
  // Implicit constructors let one braced list mix numbers and texts. Texts pick the non-template
  // overloads; other values become int64_t, so a cache flag of true is stored as 1.
  struct SNumber {
    template <typename T>
    SNumber(T value) : arg(int64_t(value)) {}  // NOLINT: numbers and texts alike
    SNumber(const std::string& text) : arg(text) {}
    SNumber(const char* text) : arg(std::string(text)) {}
    Arg arg;
  };
  void Record(const char* name, std::initializer_list<SNumber> args) {
    SCall call{name, {}};
    for (const SNumber& a : args) call.args.push_back(a.arg);
    m_calls.push_back(std::move(call));
  }

  std::set<uint32_t> m_races;
  std::set<std::string> m_failingScripts;
  // Until a race is selected, race-data calls are recorded with race 0.
  uint32_t m_selected = 0;
  bool m_failWeight = false;
  std::vector<SCall> m_calls;
};

}  // namespace player_test
