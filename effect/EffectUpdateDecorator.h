#pragma once
// The per-particle chain of update steps. A particle's chain is fixed at its birth by its particle
// property: time events that write interpolated values into the particle (rotation speed, scale y,
// scale x, colour, gravity, air resistance), each applied before the step that reads its value, and the
// steps that turn, animate and slow the particle. A time event drops out of the chain once its table is
// used up, so the chain gets shorter as the particle ages.
//
// The chain lives inside its particle and holds only the particle's own running state: which steps are
// left, the current key of each time event and the texture animation's clock. The key tables are the
// particle property's, shared by every particle the property makes, and are read where they are; an
// update touches the particle's own record and the two keys it is between, nothing else.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/Random.h"
#include "effect/EffectElementBase.h"
#include "effect/ParticleSystemData.h"

class CParticleInstance;

namespace NEffectUpdateDecorator {

// The steps, in the order a chain applies them.
enum EDecorator : uint8_t {
  ROTATION_TIME_EVENT,       // rotation speed from the rotation table
  ROTATION,                  // rotation += rotation speed x elapsed
  TEXTURE_ANIMATION_CW,      // the frame counts up
  TEXTURE_ANIMATION_CCW,     // the frame counts down
  TEXTURE_ANIMATION_RANDOM,  // a random frame
  SCALE_Y_TIME_EVENT,
  SCALE_X_TIME_EVENT,
  COLOR_TIME_EVENT,
  GRAVITY_TIME_EVENT,
  GRAVITY,                    // velocity z -= gravity x elapsed
  AIR_RESISTANCE_TIME_EVENT,
  AIR_RESISTANCE,             // velocity x= 1 - air resistance, once per update whatever the elapsed time
  DECORATOR_COUNT,
};

constexpr uint32_t DecoratorBit(EDecorator step) { return 1u << step; }

class CDecoratorChain {
 public:
  // A particle from the pool has no chain until one is built or cloned for it.
  bool IsBuilt() const { return (m_steps & kBuilt) != 0; }
  bool Has(EDecorator step) const { return (m_steps & Bit(step)) != 0; }
  // Steps left, the two ends included (a built chain with every time event finished has only those).
  size_t GetLength() const;
  // The texture animation's time to its next frame.
  float GetTimeLeft() const { return m_timeLeft; }
  void Reset() { *this = CDecoratorChain(); }

  // Applies every step left, once, in order, to its particle; time is the particle's normalised age.
  // Defined with CParticleInstance, so that a particle's update runs its chain in one piece.
  inline void Apply(CParticleInstance& particle, float time, float elapsed);
  // Makes destination's chain a copy of source's (this one), driving destination's own fields and
  // giving destination the values source's steps read that no time event writes.
  void CloneInto(const CParticleInstance& source, CParticleInstance& destination) const;

 private:
  friend class ::CParticleSystemData;
  static constexpr uint32_t Bit(EDecorator step) { return DecoratorBit(step); }
  static constexpr uint32_t kBuilt = 1u << 15;
  static constexpr uint32_t kTextureAnimation = DecoratorBit(TEXTURE_ANIMATION_CW) |
                                                DecoratorBit(TEXTURE_ANIMATION_CCW) |
                                                DecoratorBit(TEXTURE_ANIMATION_RANDOM);
  // The time events' places in m_keys.
  enum : uint8_t { KEY_ROTATION, KEY_SCALE_Y, KEY_SCALE_X, KEY_COLOR, KEY_GRAVITY, KEY_AIR_RESISTANCE, KEY_COUNT };

  void AnimateTexture(uint32_t steps, uint8_t& frame, float elapsed);

  const CParticleProperty* m_property = nullptr;  // whose tables the time events run through (not owned)
  uint16_t m_steps = 0;
  uint16_t m_frameCount = 0;  // texture animation: 2 to 256 frames
  float m_timeLeft = 0.0f;
  float m_frameDelay = 0.0f;
  uint32_t m_keys[KEY_COUNT] = {};  // each time event's current key; the next one follows it
};

inline void CDecoratorChain::AnimateTexture(uint32_t steps, uint8_t& frame, float elapsed) {
  m_timeLeft -= elapsed;
  if (steps & Bit(TEXTURE_ANIMATION_CW)) {
    while (m_timeLeft < 0.0f) {
      m_timeLeft += m_frameDelay;
      frame = static_cast<uint8_t>(frame + 1);
      if (frame >= m_frameCount) frame = 0;
    }
  } else if (steps & Bit(TEXTURE_ANIMATION_CCW)) {
    while (m_timeLeft < 0.0f) {
      m_timeLeft += m_frameDelay;
      frame = frame == 0 ? static_cast<uint8_t>(m_frameCount - 1) : static_cast<uint8_t>(frame - 1);
    }
  } else if (m_timeLeft < 0.0f) {
    // One draw, however many delays the update spans.
    frame = static_cast<uint8_t>(RandomIntRange(0, static_cast<int32_t>(m_frameCount) - 1));
    while (m_timeLeft < 0.0f) m_timeLeft += m_frameDelay;
  }
}

// Blend of two packed colours with weights of 1/256, per channel, truncating.
[[gnu::always_inline]] inline DWORDCOLOR BlendColor(DWORDCOLOR a, DWORDCOLOR b, float w) {
  // Two channels at a time: red and blue in the low byte of each half, then alpha and green. The weights
  // sum to at most 256, so no channel carries into the next.
  const uint32_t k0 = static_cast<uint32_t>((1.0f - w) * 256.0f);
  const uint32_t k1 = static_cast<uint32_t>(w * 256.0f);
  const uint32_t redBlue = (((a & 0x00FF00FFu) * k0 >> 8) & 0x00FF00FFu) + (((b & 0x00FF00FFu) * k1 >> 8) & 0x00FF00FFu);
  const uint32_t alphaGreen = ((((a >> 8) & 0x00FF00FFu) * k0) & 0xFF00FF00u) + ((((b >> 8) & 0x00FF00FFu) * k1) & 0xFF00FF00u);
  return redBlue + alphaGreen;
}

[[gnu::always_inline]] inline float Lerp(float a, float b, float w) { return (1.0f - w) * a + w * b; }
[[gnu::always_inline]] inline DWORDCOLOR Lerp(DWORDCOLOR a, DWORDCOLOR b, float w) { return BlendColor(a, b, w); }

// One time event at normalised age t: writes the table's value into field and moves key on to the key
// that starts the span t is in. False once the table is used up (or was empty), when the event leaves
// its chain; the last key's value is written first.
template <typename TKey, typename TValue>
[[gnu::always_inline]] inline bool StepTimeEvent(const std::vector<TKey>& table, uint32_t& key, TValue& field, float t) {
  const size_t size = table.size();
  if (key >= size) return false;
  const TKey* current = table.data() + key;
  if (t < current->time) {
    field = current->value;
    return true;
  }
  const TKey* const end = table.data() + size;
  for (const TKey* next = current + 1; next != end; current = next++) {
    if (t < next->time) {
      const float w = (t - current->time) / (next->time - current->time);
      field = Lerp(current->value, next->value, w);
      key = static_cast<uint32_t>(current - table.data());
      return true;
    }
  }
  field = current->value;
  key = static_cast<uint32_t>(current - table.data());
  return false;
}

// Gives destination a copy of source's chain (none when source has none).
void CloneChain(const CParticleInstance* source, CParticleInstance* destination);

}  // namespace NEffectUpdateDecorator
