#include "core/Random.h"

namespace {
int32_t g_randomState = 1;
}

void RandomSeed(int32_t seed) { g_randomState = seed; }

int32_t RandomNext() {
  // Schrage's method. The products wrap in 32 bits, so they are formed on unsigned values; the
  // difference equals 16807 * (state mod 127773) - 2836 * hi, which always fits a signed 32-bit value.
  const int32_t hi = g_randomState / 127773;
  const uint32_t wrapped =
      static_cast<uint32_t>(g_randomState) * 16807u - static_cast<uint32_t>(hi) * 2147483647u;
  int32_t t = static_cast<int32_t>(wrapped);
  if (t <= 0) t += 2147483647;
  g_randomState = t;
  return t;
}

int32_t RandomNumber() { return RandomNext(); }

int32_t RandomIntRange(int32_t low, int32_t high) {
  const uint32_t span = static_cast<uint32_t>(high) - static_cast<uint32_t>(low) + 1u;
  const uint32_t draw = static_cast<uint32_t>(RandomNext());
  // A span of 0 means the whole 32-bit range: every draw is already inside it.
  const uint32_t offset = span == 0 ? draw : draw % span;
  return static_cast<int32_t>(static_cast<uint32_t>(low) + offset);
}

float RandomFloatRange(float low, float high) {
  return static_cast<float>(RandomNext()) * (1.0f / 2147483648.0f) * (high - low) + low;
}
