#pragma once
// The program clock in milliseconds, the per-frame timer of the application loop and the mapping of the
// program clock onto the game server's clock.
#include <cstdint>

#include "core/Singleton.h"

// Sets the program clock up once; later calls do nothing. Always true.
bool XJTimer_StartClock();
// Milliseconds since the clock was set up, wrapping at 2^32: take differences in unsigned 32-bit values.
uint32_t XJTimer_GetMSec();
// The same count of milliseconds in 64 bits: it does not wrap while the program runs.
uint64_t XJTimer_GetMSec64();
// Counter ticks since set-up and the same in seconds.
void XJTimer_GetElapsedSeconds(int64_t& counts, double& seconds);
// Stores the program clock once per pass of the application loop.
void XJTimer_MarkFrame();
uint32_t XJTimer_GetFrameMark();
// Records the server's time (ignored when 0) against the program clock.
void XJTimer_SyncServer(uint32_t serverMSec);
uint32_t XJTimer_GetServerNow();
uint32_t XJTimer_GetServerFrameMark();

// Schedules on the millisecond clock. Its readings wrap at 2^32 (after 49.7 days), so a time is compared
// with a deadline by their difference read as signed: a deadline lies less than 2^31 ms (24.8 days) from
// the readings it is compared with.
// Whether `now` has come to `deadline`.
inline bool MSecReached(uint32_t now, uint32_t deadline) { return static_cast<int32_t>(now - deadline) >= 0; }
// Whether `now` lies past `deadline`.
inline bool MSecPassed(uint32_t now, uint32_t deadline) { return static_cast<int32_t>(now - deadline) > 0; }
// The deadline `interval` ms after `now`; a longer interval than a comparison can see is cut to the longest.
inline uint32_t MSecAfter(uint32_t now, uint32_t interval) {
  return now + (interval > static_cast<uint32_t>(INT32_MAX) ? static_cast<uint32_t>(INT32_MAX) : interval);
}

// Forgets the clock's base, frame mark and server sync, so that the next reading sets the clock up
// again from the current time source. For tests that drive the clock.
void XJTimer_ResetForTest();

// The frame timer: measured steps in real-time mode, or fixed steps of 17 and 16 ms alternately.
class CTimer : public CSingleton<CTimer> {
 public:
  CTimer();
  ~CTimer() override = default;

  void SetFixedStep();
  void SetRealTime();
  bool IsRealTime() const { return m_realTime; }

  void StepFrame();

  uint32_t GetFrameStepMSec() const;
  float GetFrameStepSec() const;
  float GetRealDeltaSec() const;
  // The real delta clamped to 0..0.25 seconds.
  float GetClampedDeltaSec() const;
  uint32_t GetNowMSec() const;
  float GetNowSec() const;
  uint32_t GetCurrentMSec() const;
  float GetCurrentSec() const;
  void AdvanceMSec(int32_t msec);
  void ResetCounters();

 private:
  bool m_realTime = true;
  uint32_t m_currentMSec = 0;
  float m_currentSec = 0.0f;
  uint32_t m_frameStepMSec = 0;
  double m_currentSecD = 0.0;
  double m_frameStepSec = 0.0;
  double m_lastSample = 0.0;
  double m_realDelta = 0.0;
  int32_t m_stepToggle = 0;
};

// Sound and motion times become frames at sixty a second: the time divided by one sixtieth as a float
// (0.016666668), in single precision, truncated toward zero. That divisor lies just above 1/60, so whole
// sixtieths fall short: 0.5 s is frame 29, 1.0 s frame 59. Every reader of sound times uses this one
// function so that a sound plays on the same frame wherever its file is read. Times beyond the integer
// range (a broken file) clamp; NaN gives 0.
int32_t SoundTimeToFrame(float seconds);
