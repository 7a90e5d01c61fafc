// The module "systemSetting" from a Python script over a settings record with a fake desktop.
#include <gtest/gtest.h>

#include "UserInterface/PythonSystem.h"
#include "UserInterface/PythonSystemModule.h"
#include "UserInterface/client/tests/ShellTestSupport.h"
#include "render/GraphicFeatureManager.h"
#include "tests/TestPaths.h"
#include "tests/python_harness/PythonHarness.h"

namespace {

class ModeListDisplay : public IDisplayInfo {
 public:
  std::vector<SDisplayMode> modes{{800, 600, 32, 60},   {1024, 768, 32, 60},  {1024, 768, 32, 75},
                                  {1920, 1080, 32, 60}, {1920, 1080, 16, 60}, {1920, 1080, 32, 144}};
  bool GetCurrentMode(SDisplayMode* out) override {
    *out = {1920, 1080, 32, 60};
    return true;
  }
  bool GetMode(int32_t index, SDisplayMode* out) override {
    if (index < 0 || size_t(index) >= modes.size()) return false;
    *out = modes[size_t(index)];
    return true;
  }
  SDisplayRect GetScreen() override { return {0, 0, 1920, 1080}; }
  SDisplayRect GetWorkArea() override { return {0, 0, 1920, 1040}; }
};

TEST(SystemSettingModuleTest, ScriptsReadAndChangeTheSettings) {
  shelltest::ScopedWorkFolder folder;
  PythonHarnessInitialize();
  ASSERT_NE(initsystemSetting(), nullptr);
  // Before any settings record exists every call returns None.
  EXPECT_TRUE(RunPythonTestText("import systemSetting\nassert systemSetting.GetWidth() is None\n"
                                "assert systemSetting.GetConfig() is None\n",
                                "no_settings.py"));
  ModeListDisplay display;
  CGraphicFeatureManager features;
  CPythonSystem system(&display);
  EXPECT_TRUE(RunPythonTestText("import systemSetting\nassert systemSetting.GetConfig()[:2] == (0, 0)\n",
                                "before_modes.py"));
  system.EnumerateResolutions();
  EXPECT_TRUE(RunPythonTestScript(std::string(QV_CLIENT_TEST_SCRIPTS) + "/system_setting_test.py"));
  EXPECT_EQ(system.GetConfig().soundVolume, 50);  // the scripts changed the record itself
}

}  // namespace
