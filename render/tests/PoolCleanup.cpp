// The application empties the shape pools when it shuts down; the test program does the same at its end.
#include <gtest/gtest.h>

#include "render/CollisionInstance.h"

namespace {

class PoolCleanup : public testing::Environment {
 public:
  void TearDown() override { CBaseCollisionInstance::ClearPools(); }
};

const testing::Environment* const kPoolCleanup = testing::AddGlobalTestEnvironment(new PoolCleanup);

}  // namespace
