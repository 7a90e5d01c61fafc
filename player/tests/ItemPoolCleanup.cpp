// The application empties the item prototype and character pools when it shuts down; the test program
// does the same at its end.
#include <gtest/gtest.h>

#include "actor/ItemData.h"
#include "character/InstanceBase.h"
#include "core/GroupTextParser.h"

namespace {

class ItemPoolCleanup : public testing::Environment {
 public:
  void TearDown() override {
    CItemData::DestroyPool();
    CInstanceBase::DestroySystem();
    CTextFileLoader::DestroyNodePool();
  }
};

const testing::Environment* const g_cleanup = testing::AddGlobalTestEnvironment(new ItemPoolCleanup);

}  // namespace
