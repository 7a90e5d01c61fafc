#pragma once
// Clocks of the operating system: a monotonic counter with its frequency, a millisecond tick that wraps
// at 2^32, and the local calendar time. Every source can be replaced, so that code measuring time can be
// driven step by step.
#include <cstdint>
#include <ctime>
#include <functional>

namespace os {

// The monotonic counter's frequency in counts per second; 0 when the system has no such counter.
int64_t MonotonicFrequency();
// Reads the monotonic counter; false when there is none.
bool QueryMonotonicCounter(int64_t& count);
// Milliseconds of a coarse system tick, wrapping at 2^32.
uint32_t MillisecondTick();
// Milliseconds since an arbitrary start, 64 bits wide (never wraps in practice).
uint64_t TickCount64();
// The calendar clock converted to local time; false when the conversion fails.
bool LocalCalendarTime(std::tm& out);

// Replacement sources. A frequency of 0 makes the system look as if it had no monotonic counter.
void OverrideMonotonicCounter(std::function<int64_t()> counter, int64_t frequency);
void OverrideMillisecondTick(std::function<uint32_t()> tick);
void OverrideLocalCalendarTime(std::function<bool(std::tm&)> source);
// Back to the system's own clocks.
void RestoreSystemClocks();

}  // namespace os
