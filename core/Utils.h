#pragma once
// Small value helpers: clamps, colour packing, token conversions, grid coordinates and the ease-out
// interpolator of pushed actors.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct SFloatColor {
  float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
};

struct SFloatVector3 {
  float x = 0.0f, y = 0.0f, z = 0.0f;
};

int32_t IntMax(int32_t a, int32_t b);
int32_t IntMin(int32_t a, int32_t b);
// min(high, max(low, value)); with high < low the low bound wins.
int32_t IntClamp(int32_t low, int32_t value, int32_t high);
float FloatMax(float a, float b);
float FloatMin(float a, float b);
float FloatClamp(float value, float low, float high);
float ClampQuarterSecond(float value);

// 0xAARRGGBB from channels in 0..1 (NaN and anything not above 0 give 0, 1 and more give 255).
uint32_t PackFloatColor(const SFloatColor& color);
// Exactly four tokens as r g b a, else opaque white.
SFloatColor TokensToColor(const std::vector<std::string>& tokens);
// Exactly three tokens as x y z, else the origin.
SFloatVector3 TokensToVector3(const std::vector<std::string>& tokens);

// One grid cell is 50 world units. Grid coordinates are truncated toward zero and saturate at the ends
// of int32; NaN gives 0.
std::pair<float, float> GridToWorld(const std::pair<int32_t, int32_t>& grid);
std::pair<int32_t, int32_t> WorldToGrid(const std::pair<float, float>& world);
// Distance of two points whose coordinate differences are first truncated to whole units.
float TruncatedDistance(const std::pair<float, float>& a, const std::pair<float, float>& b);

// Moves a value from start to end with a speed that falls linearly to 0 over the duration.
class CEaseOutInterpolation {
 public:
  virtual ~CEaseOutInterpolation() = default;

  bool Setup(float start, float end, float duration);
  void Step(float timeStep);
  bool IsRunning() const { return m_remaining > 0.0f; }
  float GetStepChange() const { return m_current - m_previous; }
  float GetValue() const { return m_current; }
  void Reset();

 private:
  float m_remaining = 0.0f;
  float m_current = 0.0f;
  float m_speed = 0.0f;
  float m_acceleration = 0.0f;
  float m_start = 0.0f;
  float m_previous = 0.0f;
};
