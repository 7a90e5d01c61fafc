// The application empties the effect pools when it shuts down; the test program does the same at its end.
#include <gtest/gtest.h>

#include "effect/EffectData.h"
#include "effect/EffectInstance.h"
#include "effect/EffectMesh.h"
#include "effect/FlyTrace.h"
#include "effect/FlyingData.h"
#include "effect/FlyingInstance.h"
#include "effect/ParticleInstance.h"
#include "effect/WeaponTrace.h"
#include "render/GraphicImageInstance.h"

namespace {

class EffectPoolCleanup : public testing::Environment {
 public:
  void TearDown() override {
    CFlyingInstance::ClearPool();
    CFlyTrace::ClearPool();
    CFlyingData::ClearPool();
    CEffectInstance::ClearPool();
    CEffectData::ClearPool();
    CParticleInstance::DestroyPool();
    CEffectMesh::ClearMeshDataPool();
    CWeaponTrace::ClearPool();
    CGraphicImageInstance::DestroyPool();
  }
};

const testing::Environment* const kPoolCleanup = testing::AddGlobalTestEnvironment(new EffectPoolCleanup);

}  // namespace
