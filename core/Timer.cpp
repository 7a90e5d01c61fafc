/*
 * Keeps a process-wide clock and, on top of it, a frame timer that moves by measured or fixed
 * steps. The first reading sets the clock's base, from the high-resolution counter when it works
 * and from the millisecond tick otherwise, and later readings are differences from that base.
 * Server time is the same clock plus the offset recorded at the last sync. CTimer samples the
 * clock in StepFrame and holds that time for the frame, while its GetNow methods read the clock
 * afresh.
 */
#include "core/Timer.h"

#include <atomic>
#include <cstdint>
#include <mutex>

#include "core/Utils.h"
#include "platform/os/Clock.h"

namespace {

struct ProgramClock {
  bool highResolution = false;
  int64_t frequency = 0;
  int64_t baseCount = 0;
  uint32_t baseMSec = 0;
  uint32_t frameMark = 0;
  uint32_t serverBase = 0;
  uint32_t localAtSync = 0;
};

ProgramClock g_clock;
// The clock starts on its first reading, which may come from any thread (loader threads stamp their
// requests): the base is set once under the lock and published by the flag.
std::atomic<bool> g_started{false};
std::mutex g_startLock;

// Counter ticks in whole milliseconds, split so that a nanosecond counter cannot overflow the product;
// the result truncates as counts * 1000 / frequency would.
int64_t CountsToMSec(int64_t counts) {
  // Only the remainder is multiplied before dividing. At 10,000,000 ticks a second, 12,345,678
  // ticks give 1 * 1000 + 234 = 1234 ms.
  return counts / g_clock.frequency * 1000 + counts % g_clock.frequency * 1000 / g_clock.frequency;
}

}  // namespace

bool XJTimer_StartClock() {
  // The acquire pairs with the release store at the end of the set-up: a thread that sees the flag
  // also sees the finished base.
  if (g_started.load(std::memory_order_acquire)) return true;
  std::lock_guard<std::mutex> lock(g_startLock);
  // Another thread may have finished the set-up while this one waited for the lock; setting the
  // base twice would make the clock jump.
  if (g_started.load(std::memory_order_relaxed)) return true;
  g_clock.frequency = os::MonotonicFrequency();
  int64_t count = 0;
  if (g_clock.frequency > 0 && os::QueryMonotonicCounter(count)) {
    g_clock.highResolution = true;
    g_clock.baseCount = count;
    g_clock.baseMSec = static_cast<uint32_t>(CountsToMSec(count));
  } else {
    g_clock.highResolution = false;
    g_clock.frequency = 0;
    g_clock.baseMSec = os::MillisecondTick();
  }
  g_started.store(true, std::memory_order_release);
  return true;
}

uint32_t XJTimer_GetMSec() {
  XJTimer_StartClock();
  int64_t now = 0;
  if (g_clock.highResolution && os::QueryMonotonicCounter(now))
    return static_cast<uint32_t>(CountsToMSec(now - g_clock.baseCount));
  return os::MillisecondTick() - g_clock.baseMSec;
}

uint64_t XJTimer_GetMSec64() {
  XJTimer_StartClock();
  int64_t now = 0;
  if (g_clock.highResolution && os::QueryMonotonicCounter(now)) {
    const int64_t elapsed = now - g_clock.baseCount;
    // A negative difference turned into an unsigned number would be a huge time, so it reads as 0.
    if (elapsed <= 0) return 0;
    return static_cast<uint64_t>(CountsToMSec(elapsed));
  }
  // The multimedia timer has 32 bits only: its wrapped difference is all there is.
  return os::MillisecondTick() - g_clock.baseMSec;
}

void XJTimer_GetElapsedSeconds(int64_t& counts, double& seconds) {
  XJTimer_StartClock();
  int64_t now = 0;
  if (g_clock.highResolution && os::QueryMonotonicCounter(now)) {
    counts = now - g_clock.baseCount;
    seconds = static_cast<double>(counts) / static_cast<double>(g_clock.frequency);
    return;
  }
  const uint32_t msec = os::MillisecondTick() - g_clock.baseMSec;
  // On this path the counts are milliseconds, not counter ticks; the seconds mean the same on both
  // paths.
  counts = msec;
  seconds = msec / 1000.0;
}

void XJTimer_MarkFrame() { g_clock.frameMark = XJTimer_GetMSec(); }

uint32_t XJTimer_GetFrameMark() { return g_clock.frameMark; }

void XJTimer_SyncServer(uint32_t serverMSec) {
  if (serverMSec == 0) return;
  g_clock.serverBase = serverMSec;
  g_clock.localAtSync = XJTimer_GetMSec();
}

// Unsigned wrap-around carries an offset below zero. A server time of 1000 synced at local 5000
// gives 1500 at local 5500. Before the first sync the offset is 0 and this is the program clock.
uint32_t XJTimer_GetServerNow() { return g_clock.serverBase - g_clock.localAtSync + XJTimer_GetMSec(); }

uint32_t XJTimer_GetServerFrameMark() { return g_clock.frameMark + g_clock.serverBase - g_clock.localAtSync; }

void XJTimer_ResetForTest() {
  // The lock holds off a set-up under way, but readings take no lock, so no other thread may use
  // the clock during the reset.
  std::lock_guard<std::mutex> lock(g_startLock);
  g_clock = ProgramClock{};
  g_started.store(false, std::memory_order_release);
}

namespace {

double ClockSeconds() {
  int64_t counts = 0;
  double seconds = 0.0;
  XJTimer_GetElapsedSeconds(counts, seconds);
  return seconds;
}

// Whole milliseconds of a non-negative time in seconds, wrapping at 2^32 as the program clock does (a
// direct conversion to 32 bits is undefined once the program has run for 49.7 days).
uint32_t WrappedMSec(double seconds) { return static_cast<uint32_t>(static_cast<uint64_t>(seconds * 1000.0)); }

}  // namespace

CTimer::CTimer() { XJTimer_StartClock(); }

void CTimer::SetFixedStep() { m_realTime = false; }

// Clearing the counters drops the last sample, so time spent in fixed-step mode does not show up
// as one long first delta.
void CTimer::SetRealTime() {
  m_realTime = true;
  ResetCounters();
  m_frameStepMSec = 0;
}

void CTimer::StepFrame() {
  const double now = ClockSeconds();
  // A last sample of 0 means none was taken yet. The first step then measures 0 instead of the
  // whole time since the clock started.
  const double previous = m_lastSample == 0.0 ? now : m_lastSample;
  m_realDelta = now - previous;
  if (m_realDelta < 0.0) m_realDelta = 0.0;
  m_lastSample = now;

  if (m_realTime) {
    // The step is capped but the current time is not: after a 3 s stall the step is 0.1 s, while
    // the current time moves on by the full 3 s.
    m_frameStepSec = m_realDelta > 0.1 ? 0.1 : m_realDelta;
    m_currentSecD = now;
    m_frameStepMSec = static_cast<uint32_t>(m_frameStepSec * 1000.0 + 0.5);
    m_currentMSec = WrappedMSec(now);
    m_currentSec = static_cast<float>(now);
    return;
  }

  const int32_t old = m_stepToggle;
  // The toggle alternates between -1 and 0. Its lowest bit is 1 for -1, so the steps run 17, 16,
  // 17 and two frames last 33 ms.
  m_stepToggle = old == 0 ? -1 : old + 1;
  const uint32_t step = 16u + (static_cast<uint32_t>(m_stepToggle) & 1u);
  m_currentMSec += step;
  // Derived from the whole-millisecond total instead of summing float steps, so rounding errors do
  // not build up.
  m_currentSec = static_cast<float>(m_currentMSec) / 1000.0f;
  m_currentSecD = m_currentSec;
  m_frameStepSec = step / 1000.0;
}

uint32_t CTimer::GetFrameStepMSec() const {
  if (m_realTime) return m_frameStepMSec;
  // Worked out from the toggle because a fixed StepFrame leaves m_frameStepMSec alone; before the
  // first fixed step this gives 16.
  return 16u + (static_cast<uint32_t>(m_stepToggle) & 1u);
}

float CTimer::GetFrameStepSec() const {
  if (m_realTime) return static_cast<float>(m_frameStepSec);
  return static_cast<float>(GetFrameStepMSec()) / 1000.0f;
}

// Measured in both modes and without the 0.1 s cap, so a stall shows here in full.
float CTimer::GetRealDeltaSec() const { return static_cast<float>(m_realDelta); }

float CTimer::GetClampedDeltaSec() const { return ClampQuarterSecond(static_cast<float>(m_realDelta)); }

uint32_t CTimer::GetNowMSec() const { return XJTimer_GetMSec(); }

float CTimer::GetNowSec() const { return static_cast<float>(ClockSeconds()); }

uint32_t CTimer::GetCurrentMSec() const {
  if (!m_realTime) return m_currentMSec;
  // Until a step has set the current time, as after ResetCounters, the live clock answers.
  return WrappedMSec(m_currentSecD > 0.0 ? m_currentSecD : ClockSeconds());
}

float CTimer::GetCurrentSec() const {
  if (!m_realTime) return m_currentSec;
  if (m_currentSecD > 0.0) return static_cast<float>(m_currentSecD);
  return static_cast<float>(ClockSeconds());
}

void CTimer::AdvanceMSec(int32_t msec) {
  // A negative amount moves the time back through unsigned wrap-around. In real-time mode the next
  // StepFrame overwrites the result with the clock.
  m_currentMSec += static_cast<uint32_t>(msec);
  m_currentSec = static_cast<float>(m_currentMSec) / 1000.0f;
  m_currentSecD = m_currentSec;
}

// The mode, the step toggle and m_frameStepMSec stay as they are; SetRealTime clears the last of
// these itself.
void CTimer::ResetCounters() {
  m_currentMSec = 0;
  m_currentSec = 0.0f;
  m_currentSecD = 0.0;
  m_frameStepSec = 0.0;
  m_lastSample = 0.0;
  m_realDelta = 0.0;
}

int32_t SoundTimeToFrame(float seconds) {
  const float frames = seconds / 0.016666668f;
  if (frames != frames) return 0;
  // INT32_MAX has no exact float, so the test is against 2^31. The next float below it,
  // 2147483520, still fits, and converting a larger value would be undefined.
  if (frames >= 2147483648.0f) return INT32_MAX;
  if (frames <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(frames);
}
