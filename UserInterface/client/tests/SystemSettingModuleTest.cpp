// The module "systemSetting" from a Python script over a settings record with a fake desktop.
#include <gtest/gtest.h>

#include "UserInterface/PythonSystem.h"
#include "UserInterface/PythonSystemModule.h"
#include "UserInterface/client/tests/ShellTestSupport.h"
#include "core/ErrorLog.h"
#include "render/GraphicFeatureManager.h"
#include "tests/TestPaths.h"
#include "tests/python_harness/PythonHarness.h"

namespace {

// A desktop with a fixed mode list. It repeats 1024x768 and 1920x1080 at different refresh rates
// and has one 16-bit entry, so code that enumerates it meets duplicate sizes and a second colour
// depth.
class ModeListDisplay : public IDisplayInfo {
 public:
  std::vector<SDisplayMode> modes{{800, 600, 32, 60},   {1024, 768, 32, 60},  {1024, 768, 32, 75},
                                  {1920, 1080, 32, 60}, {1920, 1080, 16, 60}, {1920, 1080, 32, 144}};
  bool GetCurrentMode(SDisplayMode* out) override {
    *out = {1920, 1080, 32, 60};
    return true;
  }
  bool GetMode(int32_t index, SDisplayMode* out) override {
    // False marks the end of the list: with six modes, index 6 is the first one refused. The sign
    // is tested before the cast, since a negative index would turn into a huge size_t.
    if (index < 0 || size_t(index) >= modes.size()) return false;
    *out = modes[size_t(index)];
    return true;
  }
  SDisplayRect GetScreen() override { return {0, 0, 1920, 1080}; }
  SDisplayRect GetWorkArea() override { return {0, 0, 1920, 1040}; }
};

// The steps go through three states in order: module without a record, record without modes,
// record with modes. Creating the record or enumerating earlier would leave the first two checks
// nothing to test.
TEST(SystemSettingModuleTest, ScriptsReadAndChangeTheSettings) {
  shelltest::ScopedWorkFolder folder;
  PythonHarnessInitialize();
  ASSERT_NE(initsystemSetting(), nullptr);
  // Before any settings record exists every call returns None.
  EXPECT_TRUE(RunPythonTestText("import systemSetting\nassert systemSetting.GetWidth() is None\n"
                                "assert systemSetting.GetConfig() is None\n",
                                "no_settings.py"));
  // Declared before the settings record that takes its address, so that it is destroyed after it.
  ModeListDisplay display;
  CGraphicFeatureManager features;
  CPythonSystem system(&display);
  // Constructing the record is enough for GetConfig to stop returning None; its first two values
  // are still 0 at this point.
  EXPECT_TRUE(RunPythonTestText("import systemSetting\nassert systemSetting.GetConfig()[:2] == (0, 0)\n",
                                "before_modes.py"));
  system.EnumerateResolutions();
  EXPECT_TRUE(RunPythonTestScript(std::string(QV_CLIENT_TEST_SCRIPTS) + "/system_setting_test.py"));
  EXPECT_EQ(system.GetConfig().soundVolume, 50);  // the scripts changed the record itself
}

// Texts the scripts hand the settings (the remembered login, the field music) through the file and back:
// each is kept whole, or refused with a line in the error log and the old value kept. None is cut, and
// none spills into another setting of the file.
TEST(SystemSettingModuleTest, TextsAreKeptWholeOrRefusedWithAWord) {
  PythonHarnessInitialize();
  ASSERT_NE(initsystemSetting(), nullptr);
  // Each start value serves as a marker. "before" and "before.mp3" show that a text was refused,
  // while GAMMA 2 would become 0 if the "GAMMA 0" inside some values reached the file as a line of
  // its own.
  const std::string before =
      "WIDTH 1280\nHEIGHT 800\nWINDOWED 1\nGAMMA 2\nIS_SAVE_ID 1\nSAVE_ID before\nFIELD_MUSIC before.mp3\n";
  const struct {
    const char* what;
    // The opening part of the call, up to where the value goes. For the login of 19 letters the
    // script line becomes s.SetSaveID(1, 'q' * 19).
    const char* setter;
    // The doubled backslash leaves \n for Python to interpret, so the setter gets a real line
    // break and the script line itself stays unbroken.
    std::string value;  // a Python expression
    std::string kept;   // what the file gives back
  } cases[] = {
      {"a login with a blank inside", "SetSaveID(1, ", "'ann lee'", "ann lee"},
      {"a login with '='", "SetSaveID(1, ", "'gamma=0'", "gamma=0"},
      {"a login as long as the settings keep", "SetSaveID(1, ", "'q' * 19", std::string(19, 'q')},
      {"a login with a line break", "SetSaveID(1, ", "'ann\\nGAMMA 0'", "before"},
      {"a login with a carriage return", "SetSaveID(1, ", "'ann\\rx'", "before"},
      {"a login with a tab", "SetSaveID(1, ", "'ann\\tx'", "before"},
      {"a login with a blank at its end", "SetSaveID(1, ", "'ann '", "before"},
      {"a login with a blank at its start", "SetSaveID(1, ", "' ann'", "before"},
      {"a login one letter too long", "SetSaveID(1, ", "'q' * 20", "before"},
      {"a login of 300 letters", "SetSaveID(1, ", "'q' * 290 + ' GAMMA 0'", "before"},
      {"music with a blank", "SetFieldMusic(", "'town hall.mp3'", "before.mp3"},
      {"music with a line break", "SetFieldMusic(", "'a.mp3\\nGAMMA 0'", "before.mp3"},
      {"music of 300 letters", "SetFieldMusic(", "'m' * 296 + '.mp3'", "before.mp3"},
      {"music with '='", "SetFieldMusic(", "'a=b.mp3'", "a=b.mp3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each case, entered before logging starts, so that syserr.txt and the
    // settings file hold nothing from the case before.
    shelltest::ScopedWorkFolder folder;
    StartLogging(false);
    shelltest::WriteFile("configs/client", before);
    ModeListDisplay display;
    CGraphicFeatureManager features;
    {
      // This record lives only inside the block. It is gone before the next one is constructed, so
      // what the second record reports has come from the saved file and not from memory.
      CPythonSystem system(&display);
      // A refused value must not raise an exception in Python, because the script still has to
      // reach SaveConfig and get 1 back.
      ASSERT_TRUE(RunPythonTestText("import systemSetting as s\ns." + std::string(c.setter) + c.value +
                                        ")\nassert s.SaveConfig() == 1\n",
                                    "texts.py"));
    }
    CPythonSystem again(&display);
    const bool music = std::string(c.setter) == "SetFieldMusic(";
    // c.kept is a std::string, so this compares the characters and not the pointers.
    EXPECT_EQ(music ? again.GetConfig().fieldMusic : again.GetConfig().saveID, c.kept);
    EXPECT_STREQ(music ? again.GetConfig().saveID : again.GetConfig().fieldMusic, music ? "before" : "before.mp3");
    EXPECT_EQ(again.GetConfig().gamma, 2) << "no other setting changed";
    EXPECT_EQ(again.GetConfig().width, 1280u);
    const std::string log = shelltest::ReadFile("syserr.txt");
    // Refusal is read from the expected value, so a case that should be accepted must not use
    // either start text as its new value.
    const bool refused = c.kept == "before" || c.kept == "before.mp3";
    // Checked both ways: a refused text must leave its setter's line in the log, and an accepted
    // one must not.
    EXPECT_EQ(log.find(music ? "SetFieldMusic - " : "SetSaveID - ") != std::string::npos, refused) << log;
    StopLoggingForTest();
  }
}

}  // namespace
