// The application empties the pools when it shuts down; the test program does the same at its end.
#include <gtest/gtest.h>

#include "actor/AttributeData.h"
#include "actor/ItemData.h"
#include "actor/RaceData.h"
#include "effect/EffectData.h"
#include "render/GraphicImageInstance.h"

namespace {

class ActorPoolCleanup : public testing::Environment {
 public:
  void TearDown() override {
    NRaceData::ClearPools();
    CItemData::DestroyPool();
    CAttributeInstance::ClearPool();
    CEffectData::ClearPool();
    CGraphicImageInstance::DestroyPool();
  }
};

const testing::Environment* const kPoolCleanup = testing::AddGlobalTestEnvironment(new ActorPoolCleanup);

}  // namespace
