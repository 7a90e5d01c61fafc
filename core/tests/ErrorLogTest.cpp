#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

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

// The lines of a file, without their line breaks; a last line without one is kept as well.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// True when every physical line begins with a stamp of the test's calendar.
bool EveryLineIsStamped(const std::string& text) {
  for (const std::string& line : Lines(text))
    if (line.size() < 20 || line.compare(0, 11, "0307 09:05:") != 0 || line.compare(16, 4, " :: ") != 0)
      return false;
  return text.empty() || text.back() == '\n';
}

// The text of each line, its stamp taken off.
std::vector<std::string> Texts(const std::string& text) {
  std::vector<std::string> texts;
  for (const std::string& line : Lines(text)) texts.push_back(line.substr(20));
  return texts;
}

TEST_F(ErrorLogTest, ControlCharactersOfArgumentsAreEscapedTheFormatsOwnAreNot) {
  char numbers[256];
  std::snprintf(numbers, sizeof(numbers), "%d %u %lld %zu %x %#o %5.2f %e %c %-4d| %+i %hhd %ld %%", -3, 7u,
                -9000000000LL, size_t{12}, 255u, 8u, 3.14159, 1e10, 'q', 5, 6, static_cast<signed char>(-44),
                70000L);
  char stars[64];
  std::snprintf(stars, sizeof(stars), "%*d|%-*.*s|", 5, 42, 6, 2, "abcdef");
  const std::string s = "0307 09:05:00000 :: ";
  const struct {
    std::function<void()> write;
    std::string file;
  } cases[] = {
      // A server's line break followed by what reads as a line of the program's own.
      {[] { SysErrFormat("Unknown Server Command %s | %s", "x\n0307 09:05:00000 :: forged", "x"); },
       s + "Unknown Server Command x\\n0307 09:05:00000 :: forged | x\n"},
      {[] { SysErrFormat("%s", "\t\r\x1b[2J\x7f\x01"); }, s + "\\t\\r\\x1b[2J\\x7f\\x01\n"},
      {[] { SysErrFormat("key %c%c", '\n', 'k'); }, s + "key \\nk\n"},
      // Letters of the code page and backslashes of Windows-style paths are text.
      {[] { SysErrFormat("%s", "d:\\drel work\\\xb0\xa1.mse"); }, s + "d:\\drel work\\\xb0\xa1.mse\n"},
      // Precision and width still apply to what the argument holds.
      {[] { SysErrFormat("[%.3s][%-5s][%4s]", "a\nbcd", "\x02", "\n"); }, s + "[a\\nb][\\x02    ][   \\n]\n"},
      {[] {
         SysErrFormat("%d %u %lld %zu %x %#o %5.2f %e %c %-4d| %+i %hhd %ld %%", -3, 7u, -9000000000LL,
                      size_t{12}, 255u, 8u, 3.14159, 1e10, 'q', 5, 6, static_cast<signed char>(-44), 70000L);
       },
       s + numbers + "\n"},
      {[] { SysErrFormat("%*d|%-*.*s|", 5, 42, 6, 2, "abcdef"); }, s + stars + "\n"},
      // The program's own line breaks stand as they are.
      {[] { SysErrFormat("Abort!!!!\n\n%s", "a\nb"); }, s + "Abort!!!!\n\na\\nb\n"},
      {[] { SysErrFormat("%s Save failed\n", "mark/0.tga"); }, s + "mark/0.tga Save failed\n\n"},
      {[] { SysErrFormatChecked("checked %s\n", "a\rb"); }, s + "checked a\\rb\n\n"},
      {[] { SysErrFormatRaw("raw %s\n", "a\x1b"); }, s + "raw a\\x1b\n"},
  };
  for (const auto& c : cases) {
    StartLogging(false);
    c.write();
    StopLoggingForTest();
    EXPECT_EQ(ReadFile("syserr.txt"), c.file);
  }
  // Before the log is open, on stderr alike.
  testing::internal::CaptureStderr();
  SysErrFormat("early %s", "\x1b[2J");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), s + "early \\x1b[2J\n");
}

TEST_F(ErrorLogTest, AnEscapeCutByTheLineLengthIsLeftOutWhole) {
  const std::string a1015(1015, 'a');
  const struct {
    const char* writer;
    std::function<void()> write;
  } cases[] = {
      {"SysErrFormat", [&] { SysErrFormat("%s%s", a1015.c_str(), "\x1b"); }},
      {"SysErrFormatChecked", [&] { SysErrFormatChecked("%s%s", a1015.c_str(), "\x1b"); }},
  };
  for (const auto& c : cases) {
    StartLogging(false);
    c.write();
    StopLoggingForTest();
    EXPECT_EQ(ReadFile("syserr.txt"), "0307 09:05:00000 :: " + a1015 + "\n") << c.writer;
  }
}

TEST_F(ErrorLogTest, MultiLineEntriesKeepTheirLinesEachStampedAndMarked) {
  StartLogging(false);
  SysErrLines(
      "Traceback:\nTraceback (most recent call last):\n  File \"system.py\", line 3\nValueError: "
      "a\tb\x1b\n\n");
  SysErrLines("one line");
  SysErrLines((std::string(1100, 'x') + "\n" + std::string(1100, 'y')).c_str());
  StopLoggingForTest();
  const std::string log = ReadFile("syserr.txt");
  EXPECT_TRUE(EveryLineIsStamped(log)) << log;
  EXPECT_EQ(Texts(log),
            (std::vector<std::string>{"Traceback:", "| Traceback (most recent call last):",
                                      "|   File \"system.py\", line 3", "| ValueError: a\\tb\\x1b",
                                      "one line", std::string(1017, 'x'), "| " + std::string(1017, 'y')}));
}

TEST_F(ErrorLogTest, UnattendedMessageBoxWithSeveralLinesIsOneMarkedEntry) {
  const char* oldCi = std::getenv("CI");
  const std::string savedCi = oldCi ? oldCi : "";
  setenv("CI", "true", 1);
  StartLogging(false);
  testing::internal::CaptureStderr();
  MessageBoxLog("first\nsecond", "error");
  testing::internal::GetCapturedStderr();
  StopLoggingForTest();
  if (oldCi)
    setenv("CI", savedCi.c_str(), 1);
  else
    unsetenv("CI");
  EXPECT_EQ(Texts(ReadFile("syserr.txt")), (std::vector<std::string>{"error: first", "| second"}));
}

// Folding -----------------------------------------------------------------------------------------------

// One place: this call.
void WriteSame(int times, int value = 7) {
  for (int i = 0; i < times; ++i) SysErrFormat("same %d", value);
}

TEST_F(ErrorLogTest, ALineRepeatedFromOnePlaceIsWrittenTenTimesThenCounted) {
  const std::string same = "same 7";
  const struct {
    int times;
    std::vector<std::string> afterTheTen;
  } cases[] = {
      {10, {}},
      {11, {same + " [repeated 1 more times]"}},
      {100, {same + " [repeated 90 more times]"}},
      {1234,
       {same + " [repeated 90 more times]", same + " [repeated 900 more times]",
        same + " [repeated 234 more times]"}},
      {10000,
       {same + " [repeated 90 more times]", same + " [repeated 900 more times]",
        same + " [repeated 9000 more times]"}},
  };
  for (const auto& c : cases) {
    StartLogging(false);
    WriteSame(c.times);
    StopLoggingForTest();  // reports what is still counted
    std::vector<std::string> expected(kErrorLogWrittenInFull, same);
    expected.insert(expected.end(), c.afterTheTen.begin(), c.afterTheTen.end());
    EXPECT_EQ(Texts(ReadFile("syserr.txt")), expected) << c.times;
  }
}

// Which lines count as one line repeated: those a place writes again, whatever other places write in
// between.
TEST_F(ErrorLogTest, ALineIsFoldedWhileItsPlaceWritesItAgain) {
  const std::vector<std::string> ten(kErrorLogWrittenInFull, "same 7");
  const struct {
    const char* what;
    std::function<void()> write;
    std::vector<std::string> texts;
  } cases[] = {
      {"another line from the place reports the count first",
       [] {
         WriteSame(15);
         WriteSame(1, 8);
         WriteSame(1);
       },
       [&] {
         std::vector<std::string> t = ten;
         t.insert(t.end(), {"same 7 [repeated 5 more times]", "same 8", "same 7"});
         return t;
       }()},
      {"lines of other places in between",
       [] {
         for (int i = 0; i < 12; ++i) {
           WriteSame(1);
           SysErrFormat("other %d", i);
         }
       },
       [] {
         std::vector<std::string> t;
         for (int i = 0; i < 12; ++i) {
           if (i < 10) t.push_back("same 7");
           t.push_back("other " + std::to_string(i));
         }
         t.push_back("same 7 [repeated 2 more times]");  // when the log closes
         return t;
       }()},
      {"two places with the same text are two lines",
       [] {
         for (int i = 0; i < 11; ++i) {
           SysErrFormat("%s", "x");
           SysErrFormat("x");
         }
       },
       [] {
         std::vector<std::string> t(20, "x");
         t.insert(t.end(), {"x [repeated 1 more times]", "x [repeated 1 more times]"});
         return t;
       }()},
      {"a place that changes its line every time",
       [] {
         for (int i = 0; i < 12; ++i) SysErrFormat("alternating %s", i % 2 ? "a" : "b");
       },
       [] {
         std::vector<std::string> t;
         for (int i = 0; i < 12; ++i) t.push_back(std::string("alternating ") + (i % 2 ? "a" : "b"));
         return t;
       }()},
  };
  for (const auto& c : cases) {
    StartLogging(false);
    c.write();
    StopLoggingForTest();
    EXPECT_EQ(Texts(ReadFile("syserr.txt")), c.texts) << c.what;
  }
}

TEST_F(ErrorLogTest, APlaceLeavingTheTableOfRecentPlacesReportsItsCount) {
  // Formats of their own are places of their own.
  std::vector<std::string> formats;
  for (int i = 0; i < 100; ++i) formats.push_back("place " + std::to_string(i) + " %d");
  StartLogging(false);
  WriteSame(15);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  for (const std::string& format : formats) SysErrFormat(format.c_str(), 0);
#pragma GCC diagnostic pop
  WriteSame(1);
  StopLoggingForTest();
  const std::vector<std::string> texts = Texts(ReadFile("syserr.txt"));
  const auto report = std::find(texts.begin(), texts.end(), "same 7 [repeated 5 more times]");
  ASSERT_NE(report, texts.end());
  EXPECT_LT(report - texts.begin(), 10 + 100) << "reported while the other places write";
  // Counted afresh once it has left.
  EXPECT_EQ(texts.back(), "same 7");
}

TEST_F(ErrorLogTest, ACountKeepsItsPlaceOnALineCutToTheLength) {
  StartLogging(false);
  const std::string longText(2000, 'w');
  for (int i = 0; i < 11; ++i) SysErrFormat("%s", longText.c_str());
  StopLoggingForTest();
  const std::vector<std::string> texts = Texts(ReadFile("syserr.txt"));
  ASSERT_EQ(texts.size(), 11u);
  const std::string suffix = " [repeated 1 more times]";
  EXPECT_EQ(texts.back(), std::string(1017 - suffix.size(), 'w') + suffix);
}

TEST_F(ErrorLogTest, CountsStillOpenAreWrittenWhenTheProgramEnds) {
  EXPECT_EXIT(
      {
        StartLogging(false);
        WriteSame(12);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  const std::vector<std::string> texts = Texts(ReadFile("syserr.txt"));
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.back(), "same 7 [repeated 2 more times]");
}

// The bound of one run ----------------------------------------------------------------------------------

TEST_F(ErrorLogTest, ARunWritesNoMoreThanItsBudgetAndSaysWhenItStops) {
  StartLogging(false);
  // Every line another text, so that none is folded: about 1.5 times the budget.
  const std::string filler(990, 'f');
  const size_t lines = kErrorLogRunBudget * 3 / 2 / 1000;
  for (size_t i = 0; i < lines; ++i) SysErrFormat("%zu %s", i, filler.c_str());
  SysErrLines("a\nb");
  StopLoggingForTest();
  const std::string log = ReadFile("syserr.txt");
  EXPECT_LE(log.size(), kErrorLogRunBudget);
  EXPECT_GT(log.size(), kErrorLogRunBudget - 2000);
  EXPECT_TRUE(EveryLineIsStamped(log));
  const std::vector<std::string> texts = Texts(log);
  EXPECT_EQ(texts.back(), "syserr.txt has reached its limit for one run; later lines are left out");
  EXPECT_EQ(texts.front(), "0 " + filler);

  // The next run starts with the whole budget again.
  StartLogging(false);
  SysErrFormat("again");
  StopLoggingForTest();
  EXPECT_EQ(ReadFile("syserr.txt"), "0307 09:05:00000 :: again\n");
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
