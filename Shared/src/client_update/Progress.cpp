/*
 * Relays progress to a C callback and turns its integer answer into continue, cancel or end the
 * wait. Each call stores its arguments and the time, so the check from still_going can replay them
 * during a long step. Without a callback the answer counts as 1: nothing cancels and waits run in
 * full.
 */
#include "Shared/src/client_update/Progress.h"

#include <algorithm>
#include <thread>

namespace quorvan::update {

using Clock = std::chrono::steady_clock;
constexpr auto kCallbackInterval = std::chrono::milliseconds(100);

ProgressReporter::ProgressReporter(UpdateCallback callback, void* user, Sleep sleep, Now now)
    : m_callback(callback), m_user(user), m_sleep(std::move(sleep)), m_now(std::move(now)) {
  if (!m_sleep) m_sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  if (!m_now) m_now = [] { return Clock::now(); };
}

int32_t ProgressReporter::call(uint32_t phase, uint64_t value, uint64_t total, uint64_t extra) {
  m_phase = phase;
  m_value = value;
  m_total = total;
  m_extra = extra;
  m_last_call = m_now();
  return m_callback ? m_callback(phase, value, total, extra, m_user) : 1;
}

Status ProgressReporter::report(uint32_t phase, uint64_t value, uint64_t total, uint64_t extra) {
  if (call(phase, value, total, extra) == 0) return Error::Cancelled();
  return {};
}

StopCheck ProgressReporter::still_going() {
  if (!m_callback) return {};
  // The check captures this, so the reporter must outlive it.
  return [this] {
    if (m_now() - m_last_call < kCallbackInterval) return true;
    return call(m_phase, m_value, m_total, m_extra) != 0;
  };
}

Status ProgressReporter::backoff_wait(std::chrono::milliseconds wait, uint64_t value, uint64_t total, uint64_t extra) {
  const auto end = m_now() + wait;
  for (;;) {
    const int32_t answer = call(kPhaseWait, value, total, extra);
    if (answer == 0) return Error::Cancelled();
    if (answer == 2) return {};
    const auto now = m_now();
    if (now >= end) return {};
    // The cast drops fractions of a millisecond; the added 1 keeps a remainder of 0.4 ms from
    // becoming a zero sleep that spins on the callback.
    m_sleep(std::min<std::chrono::milliseconds>(kCallbackInterval,
                                                std::chrono::duration_cast<std::chrono::milliseconds>(end - now) +
                                                    std::chrono::milliseconds(1)));
  }
}

std::chrono::milliseconds next_backoff(std::chrono::milliseconds wait) {
  // Capping before doubling holds the result at 12 s: 12000 is cut to 6000, then doubled.
  return std::min(wait, std::chrono::milliseconds(6000)) * 2;
}

}  // namespace quorvan::update
