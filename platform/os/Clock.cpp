/*
 * Reads the system's clocks unless a replacement source is installed. The replacements sit in one
 * static record reached through State(), so they hold for the whole process; the readers look
 * there first and then fall back to steady_clock or the C library. TickCount64() takes no
 * replacement, and restoring simply assigns an empty record.
 */
#include "platform/os/Clock.h"

#include <time.h>

#include <chrono>

namespace os {
namespace {

struct Overrides {
  std::function<int64_t()> counter;
  int64_t frequency = 0;
  // Kept apart from `counter`, so that an empty function with frequency 0 still counts as a
  // replacement.
  bool counterSet = false;
  std::function<uint32_t()> tick;
  std::function<bool(std::tm&)> calendar;
};

Overrides& State() {
  static Overrides s;
  return s;
}

// steady_clock reads CLOCK_MONOTONIC here.
int64_t SystemMonotonicNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

int64_t MonotonicFrequency() {
  const Overrides& s = State();
  if (s.counterSet) return s.frequency;
  return 1000000000;
}

bool QueryMonotonicCounter(int64_t& count) {
  const Overrides& s = State();
  if (s.counterSet) {
    // Must come before the call: with frequency 0 the function may be empty, and calling it would
    // throw.
    if (s.frequency <= 0) return false;
    count = s.counter();
    return true;
  }
  count = SystemMonotonicNanoseconds();
  return true;
}

uint32_t MillisecondTick() {
  const Overrides& s = State();
  if (s.tick) return s.tick();
  // The cast keeps the low 32 bits: 4294967301 ms reads as 5.
  return static_cast<uint32_t>(TickCount64());
}

uint64_t TickCount64() { return static_cast<uint64_t>(SystemMonotonicNanoseconds() / 1000000); }

bool LocalCalendarTime(std::tm& out) {
  const Overrides& s = State();
  if (s.calendar) return s.calendar(out);
  const time_t now = time(nullptr);
  return localtime_r(&now, &out) != nullptr;
}

void OverrideMonotonicCounter(std::function<int64_t()> counter, int64_t frequency) {
  Overrides& s = State();
  s.counter = std::move(counter);
  s.frequency = frequency;
  s.counterSet = true;
}

void OverrideMillisecondTick(std::function<uint32_t()> tick) { State().tick = std::move(tick); }

void OverrideLocalCalendarTime(std::function<bool(std::tm&)> source) { State().calendar = std::move(source); }

void RestoreSystemClocks() { State() = Overrides{}; }

}  // namespace os
