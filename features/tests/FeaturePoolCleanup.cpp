// The application empties the pools when it shuts down; the test program does the same at its end.
#include <gtest/gtest.h>

#include "actor/ItemData.h"

namespace {

class FeaturePoolCleanup : public testing::Environment {
 public:
  void TearDown() override { CItemData::DestroyPool(); }
};

[[maybe_unused]] testing::Environment* const g_featurePoolCleanup =
    testing::AddGlobalTestEnvironment(new FeaturePoolCleanup);

}  // namespace
