// The application empties the shape and effect pools when it shuts down; the test program does the same
// at its end.
#include <gtest/gtest.h>

#include "effect/EffectData.h"
#include "effect/EffectInstance.h"
#include "effect/ParticleInstance.h"
#include "render/CollisionInstance.h"
#include "render/GraphicImageInstance.h"
#include "world/Area.h"

namespace {

class WorldPoolCleanup : public testing::Environment {
 public:
  void TearDown() override {
    CArea::ReleaseAllInstances();
    CEffectInstance::ClearPool();
    CEffectData::ClearPool();
    CParticleInstance::DestroyPool();
    CBaseCollisionInstance::ClearPools();
    CGraphicImageInstance::DestroyPool();
  }
};

const testing::Environment* const kPoolCleanup = testing::AddGlobalTestEnvironment(new WorldPoolCleanup);

}  // namespace
