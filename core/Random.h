#pragma once
// The engine's one process-wide Park-Miller ("minimal standard") generator. Its state starts at 1.
#include <cstdint>

void RandomSeed(int32_t seed);
// Advances the state and returns it: 1..2147483646 for every seed but the degenerate ones (0 and
// +-2147483647), which stay at 2147483647.
int32_t RandomNext();
int32_t RandomNumber();
// low + RandomNext() mod (high - low + 1), both ends included when low <= high.
int32_t RandomIntRange(int32_t low, int32_t high);
// From low to high, both included.
float RandomFloatRange(float low, float high);
