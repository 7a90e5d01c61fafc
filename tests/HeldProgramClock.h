#pragma once

#include <cstdint>

#include "core/Timer.h"
#include "platform/os/Clock.h"

namespace test_support {

// The program clock, held at the time the test sets for the life of the object.
struct SHeldProgramClock {
  int64_t nowMs = 100000;
  SHeldProgramClock() {
    os::OverrideMonotonicCounter([this] { return nowMs; }, 1000);
    XJTimer_ResetForTest();
  }
  ~SHeldProgramClock() {
    os::RestoreSystemClocks();
    XJTimer_ResetForTest();
  }
  SHeldProgramClock(const SHeldProgramClock&) = delete;
  SHeldProgramClock& operator=(const SHeldProgramClock&) = delete;
};

}  // namespace test_support
