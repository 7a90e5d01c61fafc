// The script module "miniMap" from a Python test script, over a minimap with a main character, an NPC and
// a guild area; then the calls that read no map at all once the minimap is gone.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "character/InstanceBase.h"
#include "character/PythonCharacterManager.h"
#include "features/PythonMiniMap.h"
#include "features/PythonMiniMapModule.h"
#include "tests/TestPaths.h"
#include "tests/python_harness/PythonHarness.h"
#include "world/MapManager.h"

namespace {

CInstanceBase* Add(CPythonCharacterManager& characters, uint32_t vid, uint8_t type, float x, float y,
                   const std::string& name) {
  CInstanceBase* instance = characters.RegisterInstance(vid);
  instance->SetVirtualID(vid);
  instance->SetInstanceType(type);
  instance->SetNameString(name);
  instance->SetPixelPosition(Vector3{x, y, 0.0f});
  return instance;
}

TEST(MiniMapModule, FromAScript) {
  PythonHarnessInitialize();
  ASSERT_NE(initminiMap(), nullptr);
  CMapManager maps;
  maps.Create();
  {
    CPythonCharacterManager characters(1, CPythonCharacterManager::SkinStep{});
    CPythonMiniMap miniMap(&maps);
    ASSERT_NE(Add(characters, 1, CInstanceBase::TYPE_PC, 10000, 10000, "me"), nullptr);
    ASSERT_TRUE(characters.SetMainInstance(1));
    ASSERT_NE(Add(characters, 2, CInstanceBase::TYPE_NPC, 13000, 10000, "Guard"), nullptr);
    miniMap.AddGuildAreaRect(7, 100, 200, 50, 60);
    ASSERT_TRUE(CInstanceBase::RegisterNameColor(1, 10, 20, 30));
    EXPECT_TRUE(RunPythonTestScript(std::string(QV_FEATURES_TEST_SCRIPTS) + "/minimap_module_test.py"));
    EXPECT_TRUE(miniMap.GetWayPoints().empty());
    CInstanceBase::ClearNameTables();
  }
  // No minimap: every function answers None and no error is left behind.
  EXPECT_TRUE(
      RunPythonTestText("import miniMap\n"
                        "assert miniMap.isShow() is None\n"
                        "assert miniMap.GetInfo(1.0, 2.0) is None\n"
                        "assert miniMap.LoadAtlas() is None\n",
                        "no_minimap.py"));
  maps.Destroy();
}

}  // namespace
