#pragma once
// The clocks and application settings the character benchmarks run their characters with: a fixed
// frame of a sixtieth of a second and every optional look switched off.
#include <cstdint>
#include <string>

#include "character/CharacterServices.h"
#include "effect/EffectServices.h"

namespace bench_character {

constexpr float kFrame = 1.0f / 60.0f;

class CBenchEffectClock : public IEffectClock {
 public:
  uint32_t GetCurrentMSec() override { return msec; }
  float GetClampedDeltaSec() override { return kFrame; }
  uint32_t msec = 1000;
};

class CBenchClock : public ICharacterClock {
 public:
  uint32_t GetFrameMark() override { return now; }
  uint32_t GetServerFrameMark() override { return now; }
  uint32_t GetServerNow() override { return now; }
  uint32_t GetMSec() override { return now; }
  uint32_t now = 100000;
};

class CBenchApplication : public ICharacterApplication {
 public:
  void SkipRenderBuffering(uint32_t) override {}
  float GetGlobalElapsedTime() override { return kFrame; }
  bool IsShowMobLevel() override { return false; }
  bool IsShowMobAIFlag() override { return false; }
  bool IsArmorSpecularEnabled() override { return false; }
  bool IsHairColorEnabled() override { return false; }
  float GetShadowDistance() override { return 0.0f; }
  std::string GetGuildSymbolFileName(uint32_t) override { return {}; }
};

}  // namespace bench_character
