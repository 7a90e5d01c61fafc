// The application empties the pools when it shuts down; the test program does the same at its end.
#include <gtest/gtest.h>

#include "actor/AttributeData.h"
#include "actor/ItemData.h"
#include "actor/MaterialPalette.h"
#include "actor/ModelInstance.h"
#include "actor/RaceData.h"
#include "actor/ThingInstance.h"
#include "effect/EffectData.h"
#include "effect/EffectInstance.h"
#include "effect/FlyTrace.h"
#include "effect/FlyingData.h"
#include "effect/FlyingInstance.h"
#include "effect/ParticleInstance.h"
#include "effect/WeaponTrace.h"
#include "render/CollisionInstance.h"
#include "render/GraphicImageInstance.h"

namespace {

class ActorPoolCleanup : public testing::Environment {
 public:
  void TearDown() override {
    NRaceData::ClearPools();
    CItemData::DestroyPool();
    CAttributeInstance::ClearPool();
    CGraphicThingInstance::ClearPool();
    CGrannyModelInstance::ClearPool();
    CWeaponTrace::ClearPool();
    CGrannyMaterial::DestroySphereMaps();
    // Effects and projectiles the actors made, and the collision shapes of placed objects.
    CFlyingInstance::ClearPool();
    CFlyTrace::ClearPool();
    CFlyingData::ClearPool();
    CEffectInstance::ClearPool();
    CParticleInstance::DestroyPool();
    CBaseCollisionInstance::ClearPools();
    CEffectData::ClearPool();
    CGraphicImageInstance::DestroyPool();
  }
};

const testing::Environment* const kPoolCleanup = testing::AddGlobalTestEnvironment(new ActorPoolCleanup);

}  // namespace
