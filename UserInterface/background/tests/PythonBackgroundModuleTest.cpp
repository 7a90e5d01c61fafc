// The module "background" from Python test scripts, over a game background whose atlas holds one small
// map at (102400, 51200); and the drawn-texture text the scripts read.
#include <gtest/gtest.h>

#include "UserInterface/background/PythonBackgroundModule.h"
#include "UserInterface/background/tests/BackgroundTestSupport.h"
#include "tests/TestPaths.h"
#include "tests/python_harness/PythonHarness.h"

// The interpreter keeps its process-long allocations until exit.
extern "C" const char* __lsan_default_suppressions() { return "leak:libpython3.11.so\n"; }

namespace {

class BackgroundModule : public testing::Test, protected background_test::CBackgroundFixture {
 protected:
  void SetUp() override {
    PythonHarnessInitialize();
    ASSERT_NE(initbackground(), nullptr);
    AddMap(background_test::FlatMap("field", 2));
    Make("field 102400 51200 2 2\n");
  }
};

TEST_F(BackgroundModule, ScriptsDriveTheWorld) {
  EXPECT_TRUE(RunPythonTestScript(std::string(QV_BACKGROUND_TEST_SCRIPTS) + "/background_test.py"));
}

TEST_F(BackgroundModule, WithoutABackgroundCallsAnswerNeutrally) {
  background.reset();
  EXPECT_TRUE(
      RunPythonTestText("import background\n"
                        "background.Initialize()\n"
                        "background.WarpTest(1024, 512)\n"
                        "assert background.GetCurrentMapName() == ''\n"
                        "assert background.GetFarClip() == 50000.0\n"
                        "assert background.GlobalPositionToMapInfo(102400, 51200) == ('', 0, 0)\n",
                        "no_background.py"));
}

TEST(DrawnTextureText, EachIndexWithASpaceCutAt259Characters) {
  std::vector<int32_t> fourDigits, fiveDigits;
  for (int32_t i = 1000; i < 1100; ++i) fourDigits.push_back(i);
  for (int32_t i = 10000; i < 10100; ++i) fiveDigits.push_back(i);
  EXPECT_EQ(FormatDrawnTextureList({}), "");
  EXPECT_EQ(FormatDrawnTextureList({0, 7, 12}), "0 7 12 ");
  // 51 entries of five characters fill 255; the next number is cut before its space.
  const std::string four = FormatDrawnTextureList(fourDigits);
  EXPECT_EQ(four.size(), 259u);
  EXPECT_EQ(four.substr(250), "1050 1051");
  // 43 entries of six fill 258; only the first digit of the next fits.
  const std::string five = FormatDrawnTextureList(fiveDigits);
  EXPECT_EQ(five.size(), 259u);
  EXPECT_EQ(five.substr(252), "10042 1");
}

}  // namespace
