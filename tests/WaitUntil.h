#pragma once
// Waiting in tests for something another thread or process brings about. A test waits for the condition
// itself, never for a time it guesses is long enough: the wait ends as soon as the condition holds, and
// its limit is long enough for any step on a loaded machine whose programs stall for most of every second
// (ten minutes there are a few seconds of work), so that only a hang ever reaches it.
#include <chrono>
#include <thread>

namespace qv_test {

inline constexpr std::chrono::seconds kHangLimit{600};
inline constexpr int kHangLimitMs = 600000;

// Tries `done` until it holds (true) or `limit` has passed (false), pausing `pause` between tries.
template <typename Done>
bool WaitUntil(Done&& done, std::chrono::milliseconds limit = kHangLimit,
               std::chrono::milliseconds pause = std::chrono::milliseconds(1)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(pause);
  }
}

}  // namespace qv_test
