// The application empties the model pools when it shuts down; the test program does the same at its end.
#include <gtest/gtest.h>

#include "actor/MaterialPalette.h"
#include "actor/ModelInstance.h"
#include "actor/ThingInstance.h"
#include "effect/WeaponTrace.h"
#include "render/GraphicImageInstance.h"

namespace {

class ModelPoolCleanup : public testing::Environment {
 public:
  void TearDown() override {
    CGraphicThingInstance::ClearPool();
    CGrannyModelInstance::ClearPool();
    CWeaponTrace::ClearPool();
    CGrannyMaterial::DestroySphereMaps();
    CGraphicImageInstance::DestroyPool();
  }
};

const testing::Environment* const kPoolCleanup = testing::AddGlobalTestEnvironment(new ModelPoolCleanup);

}  // namespace
