/*
 * Builds a particle's chain of update steps from its property and copies a chain from one particle
 * to another. A chain is a bit mask of steps with some running state: building sets the bits and
 * writes starting values into the particle, and Apply later runs the steps that are left. The key
 * tables stay in the property, so it must outlive the chains that point at it.
 */
#include "effect/EffectUpdateDecorator.h"

#include <bit>

#include "core/Random.h"
#include "effect/ParticleInstance.h"

namespace NEffectUpdateDecorator {

size_t CDecoratorChain::GetLength() const {
  if (!IsBuilt()) return 0;
  // The 2 stands for the chain's two ends, which have no bits: with colour and gravity steps left
  // the length is 2 + 2 = 4.
  return 2 + static_cast<size_t>(std::popcount(static_cast<uint32_t>(m_steps & ~kBuilt)));
}

void CDecoratorChain::CloneInto(const CParticleInstance& source, CParticleInstance& destination) const {
  CDecoratorChain& clone = destination.m_decorator;
  // This takes over the steps left and the current keys too, so the clone goes on from the
  // source's place in the tables instead of starting again.
  clone = *this;
  if (!IsBuilt()) return;
  // The clone waits a full delay for its next frame, not the rest of the source's.
  clone.m_timeLeft = m_frameDelay;
  const CParticleProperty& p = *m_property;
  // In the chain's order: a time event over an empty table clears its field, and a step that reads a
  // value takes the source's.
  if (Has(ROTATION_TIME_EVENT) && p.m_rotation.empty()) destination.m_rotationSpeed = 0.0f;
  if (Has(ROTATION)) destination.m_rotationSpeed = source.m_rotationSpeed;
  if (Has(SCALE_Y_TIME_EVENT) && p.m_scaleY.empty()) destination.m_scaleY = 0.0f;
  if (Has(SCALE_X_TIME_EVENT) && p.m_scaleX.empty()) destination.m_scaleX = 0.0f;
  if (Has(COLOR_TIME_EVENT) && p.m_color.empty()) destination.m_color = 0;
  if (Has(GRAVITY_TIME_EVENT) && p.m_gravity.empty()) destination.m_gravity = 0.0f;
  if (Has(GRAVITY)) destination.m_gravity = source.m_gravity;
  if (Has(AIR_RESISTANCE_TIME_EVENT) && p.m_airResistance.empty()) destination.m_airResistance = 0.0f;
  if (Has(AIR_RESISTANCE)) destination.m_airResistance = source.m_airResistance;
}

void CloneChain(const CParticleInstance* source, CParticleInstance* destination) {
  source->m_decorator.CloneInto(*source, *destination);
}

}  // namespace NEffectUpdateDecorator

using namespace NEffectUpdateDecorator;

// The particle's m_texAniType must be set before this call, because it selects the animation step
// below. Any earlier chain is discarded.
void CParticleSystemData::BuildDecorators(CParticleInstance* particle) {
  const CParticleProperty& p = m_particle;
  CDecoratorChain& chain = particle->m_decorator;
  chain.Reset();
  chain.m_property = &p;
  uint32_t steps = CDecoratorChain::kBuilt;
  // A time event starts at its table's first key; over an empty table it clears its field at once.
  auto timeEvent = [&steps](EDecorator step, bool empty, auto& field) {
    steps |= CDecoratorChain::Bit(step);
    if (empty) field = {};
  };

  // Two or more keys need a time event to feed the step. A single key is a constant written once
  // here, and an empty table leaves the step out and the field untouched.
  if (p.m_airResistance.size() >= 2) {
    steps |= CDecoratorChain::Bit(AIR_RESISTANCE);
    timeEvent(AIR_RESISTANCE_TIME_EVENT, false, particle->m_airResistance);
  } else if (p.m_airResistance.size() == 1) {
    particle->m_airResistance = p.m_airResistance.front().value;
    steps |= CDecoratorChain::Bit(AIR_RESISTANCE);
  }
  if (p.m_gravity.size() >= 2) {
    steps |= CDecoratorChain::Bit(GRAVITY);
    timeEvent(GRAVITY_TIME_EVENT, false, particle->m_gravity);
  } else if (p.m_gravity.size() == 1) {
    particle->m_gravity = p.m_gravity.front().value;
    steps |= CDecoratorChain::Bit(GRAVITY);
  }

  // Colour and scale get a time event even for a single key: StepTimeEvent writes that key's value
  // and leaves the chain once the key's time is reached.
  timeEvent(COLOR_TIME_EVENT, p.m_color.empty(), particle->m_color);
  timeEvent(SCALE_X_TIME_EVENT, p.m_scaleX.empty(), particle->m_scaleX);
  timeEvent(SCALE_Y_TIME_EVENT, p.m_scaleY.empty(), particle->m_scaleY);

  // The frame index is 8 bits wide, so 256 frames, 0 to 255, are the most it can reach.
  size_t frames = p.m_textures.size() < 256 ? p.m_textures.size() : 256;
  // The delay must be above zero because AnimateTexture adds it until the time left is no longer
  // negative, a loop that a delay of 0 would never end.
  if (frames > 1 && p.m_texAniDelay > 0.000001f) {
    bool animated = true;
    switch (particle->m_texAniType) {
      case CParticleProperty::TEXTURE_ANIMATION_TYPE_CW: steps |= CDecoratorChain::Bit(TEXTURE_ANIMATION_CW); break;
      case CParticleProperty::TEXTURE_ANIMATION_TYPE_CCW: steps |= CDecoratorChain::Bit(TEXTURE_ANIMATION_CCW); break;
      case CParticleProperty::TEXTURE_ANIMATION_TYPE_RANDOM_FRAME:
        steps |= CDecoratorChain::Bit(TEXTURE_ANIMATION_RANDOM);
        break;
      default: animated = false; break;
    }
    if (animated) {
      chain.m_frameCount = static_cast<uint16_t>(frames);
      chain.m_frameDelay = p.m_texAniDelay;
      chain.m_timeLeft = p.m_texAniDelay;
    }
  }

  float speed = p.m_rotationSpeed;
  uint8_t type = p.m_rotationType;
  bool turning = speed != 0.0f;  // NaN counts as turning
  if (turning && type == CParticleProperty::ROTATION_TYPE_RANDOM_DIRECTION) {
    // The direction is drawn once, at birth, and then kept as the sign of the rotation speed.
    type = RandomIntRange(0, 1) == 0 ? CParticleProperty::ROTATION_TYPE_CCW : CParticleProperty::ROTATION_TYPE_CW;
  }
  // Without speed there is nothing to turn, except for a time event, which takes its speed from
  // the table.
  if (!turning && type != CParticleProperty::ROTATION_TYPE_TIME_EVENT) type = CParticleProperty::ROTATION_TYPE_NONE;
  switch (type) {
    case CParticleProperty::ROTATION_TYPE_TIME_EVENT:
      steps |= CDecoratorChain::Bit(ROTATION);
      timeEvent(ROTATION_TIME_EVENT, p.m_rotation.empty(), particle->m_rotationSpeed);
      break;
    case CParticleProperty::ROTATION_TYPE_CW:
      particle->m_rotationSpeed = speed;
      steps |= CDecoratorChain::Bit(ROTATION);
      break;
    case CParticleProperty::ROTATION_TYPE_CCW:
      particle->m_rotationSpeed = -speed;
      steps |= CDecoratorChain::Bit(ROTATION);
      break;
    default:
      break;
  }

  chain.m_steps = static_cast<uint16_t>(steps);
}
