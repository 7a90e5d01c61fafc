// Race data, motion mode records, motion data and projectile scripts go back to their pools during the tests; the pools
// and the text loader cache are emptied at the end, as the application does when it shuts down.
#include <gtest/gtest.h>

#include "actor/RaceDefinition.h"
#include "actor/RaceMotionData.h"
#include "core/GroupTextParser.h"
#include "effect/FlyingData.h"

namespace {

class RacePoolCleanup : public testing::Environment {
 public:
  void TearDown() override {
    CRaceData::ClearPools();
    CRaceMotionData::ClearPool();
    CFlyingData::ClearPool();
    CTextFileLoader::DestroyCache();
  }
};

const testing::Environment* const kRacePoolCleanup = testing::AddGlobalTestEnvironment(new RacePoolCleanup);

}  // namespace
