#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/ErrorLog.h"
#include "core/Timer.h"
#include "core/tests/CoreTestSupport.h"
#include "platform/os/Clock.h"

namespace {

namespace fs = std::filesystem;

using core_test::ReadFile;

// Runs in a fresh folder with a program clock and a calendar the test controls: 7 March, 09:05.
class ErrorLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    dir_ = fs::temp_directory_path() / ("qv_errlog_" + std::to_string(getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
    os::OverrideMonotonicCounter([this] { return counter_; }, 1000);
    os::OverrideLocalCalendarTime([this](std::tm& tm) {
      if (!calendarWorks_) return false;
      tm = std::tm{};
      tm.tm_mon = 2;
      tm.tm_mday = 7;
      tm.tm_hour = 9;
      tm.tm_min = 5;
      return true;
    });
    XJTimer_ResetForTest();
    XJTimer_StartClock();
  }
  void TearDown() override {
    StopLoggingForTest();
    SetLogThreshold(0);
    os::RestoreSystemClocks();
    XJTimer_ResetForTest();
    fs::current_path(old_);
    fs::remove_all(dir_);
  }

  int64_t counter_ = 1000000;  // the clock's base; the program clock reads counter_ - 1000000 ms
  bool calendarWorks_ = true;
  fs::path old_, dir_;
};

TEST_F(ErrorLogTest, LineIsStampTextAndNewlineWithoutPrefix) {
  StartLogging(false);
  counter_ += 61234;
  SysErrFormat("cannot open %s (%d)", "a.txt", 2);
  StopLoggingForTest();
  EXPECT_EQ(ReadFile("syserr.txt"), "0307 09:05:01234 :: cannot open a.txt (2)\n");
  EXPECT_FALSE(fs::exists("log.txt"));
}

TEST_F(ErrorLogTest, MillisecondFieldFollowsTheProgramClockModuloAMinute) {
  StartLogging(false);
  const struct {
    int64_t msec;
    const char* field;
  } cases[] = {{0, "00000"}, {59999, "59999"}, {60000, "00000"}, {60001, "00001"}, {3600000 + 5, "00005"}};
  std::string expected;
  for (const auto& c : cases) {
    counter_ = 1000000 + c.msec;
    SysErrFormat("x");
    expected += std::string("0307 09:05:") + c.field + " :: x\n";
  }
  StopLoggingForTest();
  EXPECT_EQ(ReadFile("syserr.txt"), expected);
}

TEST_F(ErrorLogTest, LongTextsAreCutToTheirBuffers) {
  StartLogging(false);
  const std::string longText(2000, 'a');
  SysErrFormat("%s", longText.c_str());
  SysErrFormatChecked("%s", longText.c_str());
  SysErrFormatRaw("%s", longText.c_str());
  StopLoggingForTest();
  const std::string stamp = "0307 09:05:00000 :: ";
  EXPECT_EQ(ReadFile("syserr.txt"), stamp + std::string(1017, 'a') + "\n" + stamp + std::string(1017, 'a') +
                                        "\n" + stamp + std::string(1023, 'a'));
}

TEST_F(ErrorLogTest, BeforeStartLoggingLinesGoToStderr) {
  testing::internal::CaptureStderr();
  SysErrFormat("early %d", 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "0307 09:05:00000 :: early 1\n");
  EXPECT_FALSE(fs::exists("syserr.txt"));
}

TEST_F(ErrorLogTest, FailedLocalTimeDropsTheLine) {
  StartLogging(false);
  calendarWorks_ = false;
  SysErrFormat("lost");
  calendarWorks_ = true;
  SysErrFormat("kept");
  StopLoggingForTest();
  EXPECT_EQ(ReadFile("syserr.txt"), "0307 09:05:00000 :: kept\n");
}

TEST_F(ErrorLogTest, GeneralLogOffWritesNothingWhateverIsLogged) {
  StartLogging(false);
  LogText("a");
  LogLine("b");
  LogFormat("%d", 1);
  LogFormatLine("%d", 2);
  LogLineAtLevel(5, "c");
  SysErrFormat("only here");
  StopLoggingForTest();
  EXPECT_FALSE(fs::exists("log.txt"));
  EXPECT_EQ(ReadFile("syserr.txt"), "0307 09:05:00000 :: only here\n");
}

TEST_F(ErrorLogTest, GeneralLogOnGetsEveryWriterAndThePrefixedErrorCopy) {
  SetLogThreshold(1);
  StartLogging(true);
  LogText("text");
  LogLine("line");
  LogFormat("<%d>", 7);
  LogFormatLine("<%d>", 8);
  LogLineAtLevel(0, "below threshold");
  LogLineAtLevel(1, "at threshold");
  LogFormatAtLevel(0, "%s", "below");
  LogFormatLineAtLevel(2, "%s", "above");
  SysErrFormat("failed %d", 3);
  StopLoggingForTest();
  const std::string s = "0307 09:05:00000 :: ";
  EXPECT_EQ(ReadFile("log.txt"), s + "text" + s + "line\n" + s + "<7>" + s + "<8>\n" + s + "at threshold\n" +
                                     s + "above\n" + s + "SYSERR: failed 3\n");
  EXPECT_EQ(ReadFile("syserr.txt"), s + "failed 3\n");
}

TEST_F(ErrorLogTest, StartLoggingAgainTruncatesTheErrorLog) {
  StartLogging(false);
  SysErrFormat("first run");
  StartLogging(false);
  SysErrFormat("second run");
  StopLoggingForTest();
  EXPECT_EQ(ReadFile("syserr.txt"), "0307 09:05:00000 :: second run\n");
}

TEST_F(ErrorLogTest, UnattendedMessageBoxGoesToTheErrorLogAndStderr) {
  const char* oldCi = std::getenv("CI");
  const std::string savedCi = oldCi ? oldCi : "";
  setenv("CI", "true", 1);
  StartLogging(false);
  testing::internal::CaptureStderr();
  MessageBoxLogFormat("Pack Initialization failed. Check %s file..", "log.txt");
  const std::string err = testing::internal::GetCapturedStderr();
  StopLoggingForTest();
  if (oldCi)
    setenv("CI", savedCi.c_str(), 1);
  else
    unsetenv("CI");
  EXPECT_EQ(err, "LOG: Pack Initialization failed. Check log.txt file..\n");
  EXPECT_EQ(ReadFile("syserr.txt"),
            "0307 09:05:00000 :: LOG: Pack Initialization failed. Check log.txt file..\n");
}

TEST(HexDumpTest, RowsColumnsAndCharacters) {
  const std::string dashes(66, '-');
  struct Case {
    std::string bytes;
    std::string rows;
  };
  const Case cases[] = {
      {"", std::string(48, ' ') + "| \n"},
      {std::string("AB\x01\xA0\xFF\x7F", 6),
       "41 42 01 a0 ff 7f " + std::string(30, ' ') + "| AB.\xA0\xFF.\n"},
      {"0123456789abcdefg",
       "30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66 | 0123456789abcdef\n"
       "67 " +
           std::string(45, ' ') + "| g\n"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    HexDump(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), dashes + "\n" + c.rows + dashes + "\n");
  }
}

TEST(PrintIndentedTest, FourBlanksPerLevel) {
  char* text = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&text, &size);
  PrintIndented(f, 2, "Group AttachingData%02d\n", 3);
  PrintIndented(f, 0, "{\n");
  std::fclose(f);
  EXPECT_STREQ(text, "        Group AttachingData03\n{\n");
  free(text);
}

}  // namespace
