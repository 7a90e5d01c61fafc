/*
 * Checks the chain of decorators that drives a particle, one behaviour per test. A test fills the
 * tables of the shared property, has the fixture build a particle from them, applies the chain
 * with a chosen age and elapsed time, and compares the particle's fields with values worked out by
 * hand. Chain lengths are compared with each other, not with fixed numbers, so they show which
 * settings add a decorator and when one drops out.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/Random.h"
#include "effect/EffectUpdateDecorator.h"
#include "effect/ParticleInstance.h"

using namespace NEffectUpdateDecorator;

namespace {

// A particle property with n null textures and the given tables, and particles built from it.
struct DecoratorFixture : ::testing::Test {
  // Must stay declared before property, which is bound to a part of it during construction.
  CParticleSystemData data;
  CParticleProperty& property = *data.GetParticlePropertyPointer();
  std::vector<CParticleInstance*> particles;

  // Single keys for colour and scale give every test the same base chain, and the fixed seed makes
  // random choices repeatable.
  DecoratorFixture() {
    property.m_color = {{0.0f, 0xFFFFFFFFu}};
    property.m_scaleX = {{0.0f, 1.0f}};
    property.m_scaleY = {{0.0f, 1.0f}};
    RandomSeed(12345);
  }
  // The particles go back to the pool while the property they point to still exists.
  ~DecoratorFixture() override {
    for (CParticleInstance* p : particles) CParticleInstance::Delete(p);
  }

  // Builds the chain from the tables as they are now, so a test must set the property before
  // calling this. The fixture gives the particle back.
  CParticleInstance* Make(uint8_t texAniType = 0) {
    CParticleInstance* p = CParticleInstance::New();
    p->m_particleProperty = &property;
    p->m_texAniType = texAniType;
    p->m_lifeTime = p->m_lifeLeft = 1.0f;
    p->m_rotation = 0.0f;  // emission sets it: a particle from the pool keeps its last one
    data.BuildDecorators(p);
    particles.push_back(p);
    return p;
  }

  static size_t ChainLength(const CParticleInstance* p) { return p->m_decorator.GetLength(); }

  static void Apply(CParticleInstance* p, float age, float elapsed) { p->m_decorator.Apply(*p, age, elapsed); }
};

}  // namespace

// Each call takes a tenth off, whatever time has elapsed: 10 * 0.9 * 0.9 = 8.1 although the two
// steps last 0.01 and 0.5 seconds.
TEST_F(DecoratorFixture, AirResistanceOncePerUpdate) {
  property.m_airResistance = {{0.0f, 0.1f}};
  CParticleInstance* p = Make();
  p->m_velocity = {10.0f, -20.0f, 5.0f};
  Apply(p, 0.1f, 0.01f);
  Apply(p, 0.2f, 0.5f);
  EXPECT_NEAR(p->m_velocity.x, 8.1f, 1e-5f);
  EXPECT_NEAR(p->m_velocity.y, -16.2f, 1e-5f);
  EXPECT_NEAR(p->m_velocity.z, 4.05f, 1e-5f);
}

TEST_F(DecoratorFixture, ColourBlendTruncatesInFixedPoint) {
  property.m_color = {{0.0f, 0xFF000000u}, {1.0f, 0xFFFFFFFFu}};
  CParticleInstance* p = Make();
  Apply(p, 0.5f, 0.1f);
  // Half of 255 is cut to 127 for each key, so alpha adds up to 127 + 127 = 0xFE even though both
  // keys hold 0xFF.
  EXPECT_EQ(p->m_color, 0xFE7F7F7Fu);
  EXPECT_EQ(BlendColor(0x00000000u, 0xFFFFFFFFu, 1.0f), 0xFFFFFFFFu);
}

// At 0.25 scale x is halfway from 1 to 3, and at 0.75 halfway from 3 to 2. Scale y already has its
// value of 7 before its only key at 0.5. A table leaves the chain once its last key is reached.
TEST_F(DecoratorFixture, FloatTablesInterpolateAndDropOut) {
  property.m_scaleX = {{0.0f, 1.0f}, {0.5f, 3.0f}, {1.0f, 2.0f}};
  property.m_scaleY = {{0.5f, 7.0f}};
  CParticleInstance* p = Make();
  size_t full = ChainLength(p);
  Apply(p, 0.25f, 0.1f);
  EXPECT_FLOAT_EQ(p->m_scaleX, 2.0f);
  EXPECT_FLOAT_EQ(p->m_scaleY, 7.0f);
  // The colour table of one key at 0 is used up at once.
  EXPECT_EQ(ChainLength(p), full - 1);
  Apply(p, 0.75f, 0.1f);
  EXPECT_FLOAT_EQ(p->m_scaleX, 2.5f);
  EXPECT_EQ(ChainLength(p), full - 2);  // scale y reached its only key
  Apply(p, 1.0f, 0.1f);
  EXPECT_FLOAT_EQ(p->m_scaleX, 2.0f);
  EXPECT_EQ(ChainLength(p), full - 3);
}

// A single key is written to the particle at build time and needs no table decorator; 9.8 * 0.5 is
// then taken off z. Two keys add one decorator, which has to set gravity to 5 before the same call
// uses it.
TEST_F(DecoratorFixture, GravityOneKeyOrTable) {
  property.m_gravity = {{0.0f, 9.8f}};
  CParticleInstance* single = Make();
  EXPECT_FLOAT_EQ(single->m_gravity, 9.8f);
  size_t singleLength = ChainLength(single);
  Apply(single, 0.1f, 0.5f);
  EXPECT_FLOAT_EQ(single->m_velocity.z, -4.9f);

  property.m_gravity = {{0.0f, 0.0f}, {1.0f, 10.0f}};
  CParticleInstance* table = Make();
  EXPECT_EQ(ChainLength(table), singleLength + 1);
  Apply(table, 0.5f, 1.0f);
  EXPECT_FLOAT_EQ(table->m_velocity.z, -5.0f);
}

TEST_F(DecoratorFixture, TextureAnimations) {
  property.m_textures.assign(4, nullptr);
  property.m_texAniDelay = 0.1f;
  struct SCase {
    uint8_t type;
    uint8_t expectedFrame;
  } cases[] = {{CParticleProperty::TEXTURE_ANIMATION_TYPE_CW, 2}, {CParticleProperty::TEXTURE_ANIMATION_TYPE_CCW, 2}};
  // A delay of 0.1 fits twice into 0.25, leaving 0.05. Of four frames, clockwise goes 0, 1, 2 and
  // counter-clockwise 0, 3, 2, so both end on 2.
  for (const SCase& c : cases) {
    CParticleInstance* p = Make(c.type);
    Apply(p, 0.1f, 0.25f);
    EXPECT_EQ(p->m_frame, c.expectedFrame) << int(c.type);
    EXPECT_NEAR(p->m_decorator.GetTimeLeft(), 0.05f, 1e-6f);
  }

  // A random animation draws once per update, however many delays the update spans.
  CParticleInstance* random = Make(CParticleProperty::TEXTURE_ANIMATION_TYPE_RANDOM_FRAME);
  // Records the first draw and the number after it, then rewinds the generator. If the update drew
  // more than once, the number that follows would differ.
  RandomSeed(7);
  int32_t expected = RandomIntRange(0, 3);
  int32_t following = RandomNext();
  RandomSeed(7);
  Apply(random, 0.1f, 0.35f);
  EXPECT_EQ(random->m_frame, expected);
  EXPECT_EQ(RandomNext(), following);

  // A delay this small adds no animation to the chain, and neither does a single texture.
  property.m_texAniDelay = 0.000001f;
  size_t without = ChainLength(Make(CParticleProperty::TEXTURE_ANIMATION_TYPE_CW));
  property.m_texAniDelay = 0.1f;
  EXPECT_EQ(ChainLength(Make(CParticleProperty::TEXTURE_ANIMATION_TYPE_CW)), without + 1);
  property.m_textures.assign(1, nullptr);
  EXPECT_EQ(ChainLength(Make(CParticleProperty::TEXTURE_ANIMATION_TYPE_CW)), without);
}

TEST_F(DecoratorFixture, RotationTypesAndClones) {
  property.m_rotationType = CParticleProperty::ROTATION_TYPE_RANDOM_DIRECTION;
  property.m_rotationSpeed = 0.0f;
  // Random direction with zero speed adds nothing, so this length is the baseline below.
  size_t plain = ChainLength(Make());

  property.m_rotationSpeed = 30.0f;
  bool sawPlus = false;
  bool sawMinus = false;
  for (int i = 0; i < 20; ++i) {
    // The sign of the speed is chosen when the chain is built, so it takes many particles to see
    // both directions.
    CParticleInstance* p = Make();
    EXPECT_EQ(ChainLength(p), plain + 1);
    EXPECT_EQ(std::fabs(p->m_rotationSpeed), 30.0f);
    (p->m_rotationSpeed > 0 ? sawPlus : sawMinus) = true;

    CParticleInstance* clone = CParticleInstance::New();
    particles.push_back(clone);
    clone->m_particleProperty = &property;
    // The clone does not pass through Make, so the fields its chain relies on are set by hand.
    clone->m_rotation = 0.0f;
    CloneChain(p, clone);
    EXPECT_EQ(ChainLength(clone), ChainLength(p));
    EXPECT_EQ(clone->m_rotationSpeed, p->m_rotationSpeed);
    Apply(clone, 0.1f, 0.5f);
    EXPECT_FLOAT_EQ(clone->m_rotation, p->m_rotationSpeed * 0.5f);
    EXPECT_FLOAT_EQ(p->m_rotation, 0.0f);  // the clone drives its own fields
  }
  EXPECT_TRUE(sawPlus);
  EXPECT_TRUE(sawMinus);

  property.m_rotationType = CParticleProperty::ROTATION_TYPE_TIME_EVENT;
  property.m_rotationSpeed = 0.0f;
  // Equal keys keep the speed at 90 throughout, so half a second turns the particle by 45. The
  // table and the turning itself account for the two extra decorators.
  property.m_rotation = {{0.0f, 90.0f}, {1.0f, 90.0f}};
  CParticleInstance* timed = Make();
  EXPECT_EQ(ChainLength(timed), plain + 2);
  Apply(timed, 0.5f, 0.5f);
  EXPECT_FLOAT_EQ(timed->m_rotation, 45.0f);
}

TEST_F(DecoratorFixture, ParticleBackFromThePoolHasNoChain) {
  property.m_gravity = {{0.0f, 1.0f}};
  property.m_scaleX = {{0.0f, 1.0f}, {1.0f, 3.0f}};
  CParticleInstance* p = Make();
  ASSERT_TRUE(p->m_decorator.Has(GRAVITY));
  // Removed from the list first, or the fixture would delete the same particle again at the end.
  particles.pop_back();
  CParticleInstance::Delete(p);
  CParticleInstance* again = CParticleInstance::New();
  particles.push_back(again);
  // The test says something only if the pool hands back the very same object.
  ASSERT_EQ(again, p);
  EXPECT_FALSE(again->m_decorator.IsBuilt());
  // Nothing of the last life's chain runs: no gravity, no scale from the old table.
  again->m_velocity = {1.0f, 2.0f, 3.0f};
  // With the old chain, z would drop from 3 to 2 and scale x would be 2, halfway between its keys.
  Apply(again, 0.5f, 1.0f);
  EXPECT_EQ(again->m_velocity.z, 3.0f);
  EXPECT_EQ(again->m_scaleX, 1.0f);
}
