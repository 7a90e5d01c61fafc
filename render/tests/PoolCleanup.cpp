// The application empties the shape and image-instance pools when it shuts down; the test program does the
// same at its end.
#include <gtest/gtest.h>

#include "render/CollisionInstance.h"
#include "render/GraphicImageInstance.h"

namespace {

class PoolCleanup : public testing::Environment {
 public:
  void TearDown() override {
    CBaseCollisionInstance::ClearPools();
    CGraphicImageInstance::DestroyPool();
    CGraphicExpandedImageInstance::DestroyPool();
    CGraphicMarkInstance::DestroyPool();
  }
};

const testing::Environment* const kPoolCleanup = testing::AddGlobalTestEnvironment(new PoolCleanup);

}  // namespace
