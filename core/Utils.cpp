/*
 * Stateless clamps, conversions and coordinate helpers, plus a small interpolator that keeps
 * state. Where a float becomes an integer, NaN and out-of-range values are settled before the
 * cast, which would otherwise be undefined. The interpolator is loaded by Setup and advanced by
 * Step; its getters then report the position and the last change.
 */
#include "core/Utils.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "core/TextNumbers.h"

int32_t IntMax(int32_t a, int32_t b) { return a > b ? a : b; }
int32_t IntMin(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t IntClamp(int32_t low, int32_t value, int32_t high) {
  const int32_t raised = IntMax(low, value);
  return high < low ? raised : IntMin(high, raised);
}
float FloatMax(float a, float b) { return a > b ? a : b; }
float FloatMin(float a, float b) { return a < b ? a : b; }
// A NaN value fails the first comparison and becomes low; with high < low the result is high, the
// reverse of IntClamp.
float FloatClamp(float value, float low, float high) { return FloatMin(high, FloatMax(value, low)); }
float ClampQuarterSecond(float value) {
  if (value < 0.0f) return 0.0f;
  if (value > 0.25f) return 0.25f;
  return value;
}

namespace {

uint32_t ChannelByte(float c) {
  // The negated test also catches NaN.
  if (!(c > 0.0f)) return 0;
  if (c >= 1.0f) return 255;
  // Adding 0.5 rounds to nearest: 0.5 gives 127.5 + 0.5, so 128.
  return static_cast<uint32_t>(c * 255.0f + 0.5f);
}

float TokenFloat(const std::string& token) { return ParseFiniteFloatOrZero(token); }

}  // namespace

uint32_t PackFloatColor(const SFloatColor& color) {
  return ChannelByte(color.a) << 24 | ChannelByte(color.r) << 16 | ChannelByte(color.g) << 8 |
         ChannelByte(color.b);
}

SFloatColor TokensToColor(const std::vector<std::string>& tokens) {
  if (tokens.size() != 4) return SFloatColor{1.0f, 1.0f, 1.0f, 1.0f};
  return SFloatColor{TokenFloat(tokens[0]), TokenFloat(tokens[1]), TokenFloat(tokens[2]),
                     TokenFloat(tokens[3])};
}

SFloatVector3 TokensToVector3(const std::vector<std::string>& tokens) {
  if (tokens.size() != 3) return SFloatVector3{};
  return SFloatVector3{TokenFloat(tokens[0]), TokenFloat(tokens[1]), TokenFloat(tokens[2])};
}

std::pair<float, float> GridToWorld(const std::pair<int32_t, int32_t>& grid) {
  return {static_cast<float>(grid.first) * 50.0f, static_cast<float>(grid.second) * 50.0f};
}

namespace {
// Truncation toward zero that stays defined for any float: beyond the range of int32 it saturates,
// and NaN gives 0.
int32_t TruncateToInt32(float value) {
  if (std::isnan(value)) return 0;
  const double truncated = std::trunc(static_cast<double>(value));
  // Compared as doubles because 2147483647 has no exact float.
  if (truncated >= 2147483647.0) return INT32_MAX;
  if (truncated <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(truncated);
}
}  // namespace

std::pair<int32_t, int32_t> WorldToGrid(const std::pair<float, float>& world) {
  // Cell 0 covers both sides of the origin: -49 and 49 both truncate to 0.
  return {TruncateToInt32(world.first / 50.0f), TruncateToInt32(world.second / 50.0f)};
}

float TruncatedDistance(const std::pair<float, float>& a, const std::pair<float, float>& b) {
  const float dx = std::trunc(a.first - b.first);
  const float dy = std::trunc(a.second - b.second);
  return std::sqrt(dx * dx + dy * dy);
}

bool CEaseOutInterpolation::Setup(float start, float end, float duration) {
  if (std::fabs(duration) < 1.0f / 8388608.0f) duration = 0.01f;
  m_current = m_start = m_previous = start;
  m_remaining = duration;
  const float d = 2.0f * (end - start);
  m_speed = d / duration;
  // Equals -d / (duration * duration), so the speed reaches 0 at the end: 0 to 10 in 2 seconds
  // starts at speed 10 with acceleration -5.
  m_acceleration = d / (duration * duration) - 2.0f * (d / duration) / duration;
  return true;
}

void CEaseOutInterpolation::Step(float timeStep) {
  m_previous = m_current;
  m_remaining -= timeStep;
  m_speed += timeStep * m_acceleration;
  m_current = m_previous + m_speed * timeStep;
  // The step that uses up the time zeroes both values, so GetValue then returns 0, not end.
  if (!(m_remaining > 0.0f)) {
    m_current = 0.0f;
    m_previous = 0.0f;
  }
}

void CEaseOutInterpolation::Reset() {
  m_remaining = m_current = m_speed = m_acceleration = m_start = m_previous = 0.0f;
}
