/*
 * Pins down the text produced by the error log, the general log, the message box fallback, the hex
 * dump and the indented printer. A fixture gives each logging case its own folder, a fixed
 * calendar and a hand-driven counter, so the stamps are predictable. The usual case opens the log,
 * writes, closes it with StopLoggingForTest and then reads the file; closing has to come before
 * reading because counts of folded or left-out lines are written at that point. Small helpers take
 * the 20-character stamps off, so that the folding and budget cases can compare texts alone.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/ErrorLog.h"
#include "core/Timer.h"
#include "core/tests/CoreTestSupport.h"
#include "platform/os/Clock.h"
#include "tests/RecordingMessageBoxes.h"

namespace {

namespace fs = std::filesystem;

using core_test::ReadFile;

// Runs in a fresh folder with a program clock and a calendar the test controls: 7 March, 09:05.
class ErrorLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    // The process id and the test name keep runs that go on at the same time out of each other's
    // folders.
    dir_ = fs::temp_directory_path() / ("qv_errlog_" + std::to_string(getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // The logs are opened by bare names such as syserr.txt, so the working folder decides where
    // they land.
    fs::current_path(dir_);
    os::OverrideMonotonicCounter([this] { return counter_; }, 1000);
    // Returning false stands for a failed local time lookup, which a case switches on through
    // calendarWorks_.
    os::OverrideLocalCalendarTime([this](std::tm& tm) {
      if (!calendarWorks_) return false;
      tm = std::tm{};
      // Months count from zero in std::tm, so 2 is March and the stamp begins with 0307.
      tm.tm_mon = 2;
      tm.tm_mday = 7;
      tm.tm_hour = 9;
      tm.tm_min = 5;
      return true;
    });
    // The clock is started after the counter is overridden, so that its base is the test's 1000000
    // and not a reading of the system's counter.
    XJTimer_ResetForTest();
    XJTimer_StartClock();
  }
  // The log is closed before its folder goes, and the working folder is left before it is removed.
  // The clock overrides hold a pointer to this fixture, so they must be taken back before it is
  // destroyed. The threshold is put back because it would otherwise carry over into the next test.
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
  // 61234 ms is one minute and 1234 ms; the stamp keeps the remainder, padded to five digits as
  // 01234.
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
    // The field is msec % 60000: 59999 is the largest value it shows, 60000 wraps to 00000, and an
    // hour and 5 ms gives 00005.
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

// The first two writers keep 1017 characters of text and add their own line break after the cut.
// The raw writer adds none: it keeps 1023 characters in all, so a format ending in a line break
// leaves 1022 for the text.
TEST_F(ErrorLogTest, LongTextsAreCutToTheirBuffers) {
  StartLogging(false);
  const std::string longText(2000, 'a');
  SysErrFormat("%s", longText.c_str());
  SysErrFormatChecked("%s", longText.c_str());
  SysErrFormatRaw("%s\n", longText.c_str());
  SysErrFormatRaw("%s", longText.c_str());
  StopLoggingForTest();
  const std::string stamp = "0307 09:05:00000 :: ";
  // A raw line its format ends stays ended when cut: the next entry does not run on in it.
  EXPECT_EQ(ReadFile("syserr.txt"), stamp + std::string(1017, 'a') + "\n" + stamp + std::string(1017, 'a') +
                                        "\n" + stamp + std::string(1022, 'a') + "\n" + stamp +
                                        std::string(1023, 'a'));
}

TEST_F(ErrorLogTest, BeforeStartLoggingLinesGoToStderr) {
  testing::internal::CaptureStderr();
  SysErrFormat("early %d", 1);
  // The line has the same stamp and ending as in the file; just the destination differs.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "0307 09:05:00000 :: early 1\n");
  EXPECT_FALSE(fs::exists("syserr.txt"));
}

// Without a calendar time there is no stamp, and the line is dropped whole, not written unstamped.
// The next line shows that the log goes on working once the time is back.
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

// With the threshold at 1, levels 1 and 2 are written and level 0 is not. LogText and LogFormat
// add no line break, so the stamp of the entry after them follows on the same physical line. The
// copy of an error in log.txt carries the SYSERR prefix, while syserr.txt has the bare text.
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

// A box that cannot be shown (no display) is told on standard error and in the error log; one that is
// shown is the box's alone.
TEST_F(ErrorLogTest, AMessageBoxNotShownGoesToTheErrorLogAndStderr) {
  for (const bool shown : {false, true}) {
    SCOPED_TRACE(shown ? "shown" : "not shown");
    // The recorder is built anew in each pass, so exactly one box is expected both times;
    // StartLogging likewise empties syserr.txt between the passes.
    qv_test::CRecordingMessageBoxes boxes(shown);
    StartLogging(false);
    testing::internal::CaptureStderr();
    MessageBoxLogFormat("Pack Initialization failed. Check %s file..", "log.txt");
    const std::string err = testing::internal::GetCapturedStderr();
    StopLoggingForTest();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].caption, "LOG");
    EXPECT_EQ(boxes.Boxes()[0].text, "Pack Initialization failed. Check log.txt file..");
    EXPECT_EQ(err, shown ? "" : "LOG: Pack Initialization failed. Check log.txt file..\n");
    EXPECT_EQ(ReadFile("syserr.txt"),
              shown ? "" : "0307 09:05:00000 :: LOG: Pack Initialization failed. Check log.txt file..\n");
  }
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
  // A stamp is 20 characters: 11 of date and time, 5 digits of milliseconds that are not compared
  // here, then " :: ". With the final check, a text whose last line lacks its line break fails,
  // while an empty text passes.
  for (const std::string& line : Lines(text))
    if (line.size() < 20 || line.compare(0, 11, "0307 09:05:") != 0 || line.compare(16, 4, " :: ") != 0)
      return false;
  return text.empty() || text.back() == '\n';
}

// The text of each line, its stamp taken off.
std::vector<std::string> Texts(const std::string& text) {
  std::vector<std::string> texts;
  // substr throws for a line shorter than 20 characters, so this is for logs in which each
  // physical line has a stamp, not for entries whose format holds line breaks of its own.
  for (const std::string& line : Lines(text)) texts.push_back(line.substr(20));
  return texts;
}

TEST_F(ErrorLogTest, ControlCharactersOfArgumentsAreEscapedTheFormatsOwnAreNot) {
  // The C library's own output is the reference for the two cases below that pass the same formats
  // and arguments, so that going through the log's escaping must not alter ordinary conversions.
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
  // 1015 characters leave room for 2 of the 1017, but the escape \x1b needs 4. Cutting in the
  // middle would leave a stray "\x", so the line is expected to end after the 1015.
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

// The first line of an entry stands bare and the following ones begin with "| ", so one entry can
// be told from the next. Line breaks at the end of the text add no empty lines, and a tab inside a
// line is escaped. Each line is cut by itself at 1017 characters, with the mark not counted in
// that length.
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

TEST_F(ErrorLogTest, AMultiLineEntryEndsAtItsBoundWithACountOfTheLinesLeftOut) {
  StartLogging(false);
  std::string text;
  const std::string line(99, 'l');
  for (int i = 0; i < 1000; ++i) text += line + "\n";
  SysErrLines(text.c_str());
  StopLoggingForTest();
  const std::vector<std::string> texts = Texts(ReadFile("syserr.txt"));
  // 99 characters and a line break each, then the marks: 163 lines fit 16 KiB.
  const size_t kept = (kErrorLogEntryLength + 1) / 100;
  ASSERT_EQ(texts.size(), kept + 1);
  EXPECT_EQ(texts[1], "| " + line);
  EXPECT_EQ(texts.back(), "| [" + std::to_string(1000 - kept) + " more lines left out]");
}

TEST_F(ErrorLogTest, AMessageBoxNotShownWithSeveralLinesIsOneMarkedEntry) {
  qv_test::CRecordingMessageBoxes boxes(false);
  StartLogging(false);
  testing::internal::CaptureStderr();
  // The caption stands before the first line alone; the second line is marked as a continuation of
  // the same entry.
  MessageBoxLog("first\nsecond", "error");
  testing::internal::GetCapturedStderr();
  StopLoggingForTest();
  EXPECT_EQ(Texts(ReadFile("syserr.txt")), (std::vector<std::string>{"error: first", "| second"}));
}

// Folding -----------------------------------------------------------------------------------------------

// One place: this call.
void WriteSame(int times, int value = 7) {
  for (int i = 0; i < times; ++i) SysErrFormat("same %d", value);
}

// Copies are counted after the tenth, and the count is written at the 100th, 1000th and 10000th
// copy and when the log closes. For 1234 copies: 10 in full, 90 at the 100th, 900 at the 1000th
// and 234 at the close, which add up to 1234. Exactly 10 copies leave nothing to report.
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

// Places of their own: each instance calls the writers from a place of its own.
template <int N>
__attribute__((noinline)) void WriteFromPlace(const char* text, int n) {
  // Each N makes a separate function with a call site of its own, and noinline keeps that call
  // from being copied into callers. The text goes through %s, so it is treated as coming from
  // outside.
  SysErrFormat("place %d: %s %d", N, text, n);
}
// A long line of the program's own words and numbers only.
template <int N>
__attribute__((noinline)) void WriteOwnFromPlace(int n) {
  // The zero padding gives 900 digits without any string argument, so the line is long and yet
  // holds no outside text. Place 0 writes 14 + 900 = 914 characters, below the cut at 1017.
  SysErrFormat("place %d: line %0900d", N, n);
}
template <size_t... I>
constexpr auto PlacesOf(std::index_sequence<I...>) {
  // The index pack turns into one function pointer per place, so a loop variable can choose the
  // call site at run time.
  return std::array<void (*)(const char*, int), sizeof...(I)>{&WriteFromPlace<int(I)>...};
}
template <size_t... I>
constexpr auto OwnPlacesOf(std::index_sequence<I...>) {
  return std::array<void (*)(int), sizeof...(I)>{&WriteOwnFromPlace<int(I)>...};
}
constexpr auto kPlaces = PlacesOf(std::make_index_sequence<300>());
constexpr auto kOwnPlaces = OwnPlacesOf(std::make_index_sequence<64>());

// What each text of the log was written as, in full or in counts: the copies it stands for.
std::map<std::string, uint64_t> CopiesOf(const std::vector<std::string>& texts) {
  std::map<std::string, uint64_t> copies;
  for (const std::string& text : texts) {
    const size_t mark = text.rfind(" [repeated ");
    if (mark == std::string::npos)
      ++copies[text];
    else
      copies[text.substr(0, mark)] += std::stoull(text.substr(mark + 11));
  }
  return copies;
}

// A line is its place and its text: it is folded while it comes again, whatever other lines, of its place
// or of others, come in between.
TEST_F(ErrorLogTest, ALineIsFoldedWhileItComesAgainFromItsPlace) {
  const std::vector<std::string> ten(kErrorLogWrittenInFull, "same 7");
  const struct {
    const char* what;
    std::function<void()> write;
    std::vector<std::string> texts;
  } cases[] = {
      {"another line from the place in between",
       [] {
         // Fifteen copies give ten in full and five counted. The different line does not end the
         // count, so the last copy makes it six, reported when the log closes.
         WriteSame(15);
         WriteSame(1, 8);
         WriteSame(1);
       },
       [&] {
         std::vector<std::string> t = ten;
         t.insert(t.end(), {"same 8", "same 7 [repeated 6 more times]"});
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
         // Both calls produce the text "x", but from two call sites, so each has its own ten in
         // full and its own count of one.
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
      {"a place that takes turns with two lines",
       [] {
         // Each of the two lines comes 15 times: ten in full and five counted. The even rounds
         // come first, so b leads both in the lines and in the counts.
         for (int i = 0; i < 30; ++i) SysErrFormat("alternating %s", i % 2 ? "a" : "b");
       },
       [] {
         std::vector<std::string> t;
         for (int i = 0; i < 20; ++i) t.push_back(std::string("alternating ") + (i % 2 ? "a" : "b"));
         t.insert(t.end(),
                  {"alternating b [repeated 5 more times]", "alternating a [repeated 5 more times]"});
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

// Many places in turn, each with the same few lines: every line is folded as long as the lines fit the
// table of the lines written last.
TEST_F(ErrorLogTest, PlacesTakingTurnsAreFoldedEachLineByItself) {
  // The cases make 65, 256 and 250 different lines. All of them must stay in the table together,
  // for a line that drops out would be counted afresh and written in full again.
  const struct {
    size_t places;
    int texts;
  } cases[] = {{65, 1}, {128, 2}, {250, 1}};
  for (const auto& c : cases) {
    StartLogging(false);
    const int rounds = 200;
    for (int round = 0; round < rounds; ++round)
      for (size_t place = 0; place < c.places; ++place) kPlaces[place]("again", round % c.texts);
    StopLoggingForTest();
    const std::vector<std::string> texts = Texts(ReadFile("syserr.txt"));
    const std::map<std::string, uint64_t> copies = CopiesOf(texts);
    // Each line comes rounds / texts times, so 200 or 100 copies. With 200 there are ten in full,
    // a count of 90 at the 100th and one of 100 at the end: 12 texts, within the bound of 13
    // below.
    const size_t lines = c.places * size_t(c.texts);
    EXPECT_EQ(copies.size(), lines) << c.places;
    for (const auto& [text, count] : copies) EXPECT_EQ(count, uint64_t(rounds / c.texts)) << text;
    // Ten in full, then a count at 100, at 1000 and at the end (of those that have one left).
    EXPECT_LE(texts.size(), lines * (kErrorLogWrittenInFull + 3)) << c.places;
  }
}

// The count of 5 has to be written when the line is pushed out, as nothing would remember it
// afterwards.
TEST_F(ErrorLogTest, ALineLeavingTheTableOfTheLinesWrittenLastReportsItsCount) {
  StartLogging(false);
  WriteSame(15);
  // Lines of their own, more than the table holds.
  for (int i = 0; i < 300; ++i) SysErrFormat("line %d", i);
  WriteSame(1);
  StopLoggingForTest();
  const std::vector<std::string> texts = Texts(ReadFile("syserr.txt"));
  const auto report = std::find(texts.begin(), texts.end(), "same 7 [repeated 5 more times]");
  ASSERT_NE(report, texts.end());
  // Had the count waited for the close, it would stand behind the 10 full copies and the 300 other
  // lines, at index 310 or later.
  EXPECT_LT(report - texts.begin(), 10 + 300) << "reported while the other lines come";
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
  // The text gives way to the count, not the other way round: the suffix is 24 characters long, so
  // 993 of the letters remain and the line still has 1017.
  EXPECT_EQ(texts.back(), std::string(1017 - suffix.size(), 'w') + suffix);
}

// The block runs in a child process that ends through std::exit without calling
// StopLoggingForTest. The child works in the same folder, so the parent can read the file it left
// and find the two copies past the tenth.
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

// The bounds of one run ----------------------------------------------------------------------------------

const std::string kOutsideSpent =
    "syserr.txt has taken its share of text from outside for one run; such text is cut to 64 characters in "
    "later lines";
const std::string kRunFull = "syserr.txt has reached its limit for one run; later lines are left out";
const std::string kServersRoomSpent =
    "syserr.txt has taken all its room for text from outside for one run; later lines written while handling "
    "what a server sent are counted";

// The lines before the first of the given text, and their bytes.
size_t BytesBefore(const std::vector<std::string>& texts, std::vector<std::string>::const_iterator end) {
  size_t bytes = 0;
  // Puts back what Texts took off: 20 characters of stamp and one line break per line.
  for (auto text = texts.begin(); text != end; ++text) bytes += 20 + text->size() + 1;
  return bytes;
}

// Each bound against what fills it, and the program's own lines after: lines of places that have not
// written before are written, unless the run's whole budget is spent.
TEST_F(ErrorLogTest, EachBoundHoldsAndTheProgramsOwnLinesKeepTheirRoom) {
  const std::string filler(900, 'f');
  const std::string share =
      " [this place has written its share of the log for one run; its later lines are counted]";
  const struct {
    const char* what;
    std::function<void()> fill;
    std::function<void(const std::string& log, const std::vector<std::string>& texts)> check;
  } cases[] = {
      {"outside text from many places",
       [&] {
         // The number makes each of the 2000 lines different, so folding does not shrink them, and
         // 100 places share them at 20 lines each. That leaves the budget for outside text as the
         // bound that is reached.
         for (int i = 0; i < 2000; ++i) kPlaces[size_t(i) % 100](filler.c_str(), i);
       },
       [&](const std::string& log, const std::vector<std::string>& texts) {
         const auto notice = std::find(texts.begin(), texts.end(), kOutsideSpent);
         ASSERT_NE(notice, texts.end());
         // The lines before the notice carry the whole text, within the share and one line more.
         EXPECT_GE(BytesBefore(texts, notice), kErrorLogOutsideBudget);
         // A full line is at most 20 + 10 + 900 + 1 + 4 + 1 = 936 bytes, so going over the budget
         // by one line stays below 1000.
         EXPECT_LT(BytesBefore(texts, notice), kErrorLogOutsideBudget + 1000);
         ASSERT_LT(notice + 1, texts.end());
         for (auto text = notice + 1; text != texts.end(); ++text)
           EXPECT_NE(text->find(": " + std::string(64, 'f') + "... "), std::string::npos) << *text;
         // A cut line is about 103 bytes: stamp, place, 64 letters, "... ", number and line break.
         // 130 for each of the 2000 lines is therefore a generous ceiling.
         EXPECT_LT(log.size(), kErrorLogOutsideBudget + 2000 * 130);
       }},
      {"one place that never writes the same line twice",
       [&] {
         for (int i = 0; i < 1000; ++i) kOwnPlaces[0](i);
       },
       [&](const std::string& log, const std::vector<std::string>& texts) {
         const auto notice = std::find_if(texts.begin(), texts.end(),
                                          [&](const std::string& t) { return t.ends_with(share); });
         ASSERT_NE(notice, texts.end());
         EXPECT_LE(BytesBefore(texts, notice), kErrorLogPlaceBudget);
         // A line of place 0 takes 20 + 914 + 1 = 935 bytes, so the share must be used up to
         // within one line.
         EXPECT_GT(BytesBefore(texts, notice), kErrorLogPlaceBudget - 1000);
         // The notice is added to a line of the place and does not replace it, so that line still
         // begins with its own text.
         EXPECT_EQ(notice->rfind("place 0: line 0000", 0), 0u);
         // The count comes when the log closes.
         const size_t written = size_t(notice - texts.begin());
         // Two texts follow the lines written in full: the one carrying the notice and the closing
         // count. The line with the notice is included in the number left out, hence 1000 -
         // written.
         EXPECT_EQ(texts.size(), written + 2);
         EXPECT_TRUE(texts.back().ends_with(" [" + std::to_string(1000 - written) +
                                            " more lines from this place left out]"))
             << texts.back();
         EXPECT_LE(log.size(), kErrorLogPlaceBudget + 3000);
       }},
      {"many places of the program's own",
       [&] {
         // Spread over 64 places, 6000 lines come to about 94 each, and at over 900 bytes a line
         // they are far more than the run may hold. The limit notice must be the last text: not
         // even closing counts follow it.
         for (int i = 0; i < 6000; ++i) kOwnPlaces[size_t(i) % 64](i);
       },
       [&](const std::string& log, const std::vector<std::string>& texts) {
         EXPECT_LE(log.size(), kErrorLogRunBudget);
         EXPECT_GT(log.size(), kErrorLogRunBudget - 2000);
         EXPECT_EQ(texts.back(), kRunFull);
       }},
      // Lines with numbers only carry a server's text all the same while what it sent is handled.
      {"many places while handling what a server sent",
       [&] {
         // The scope object marks the time in which server input is handled and ends with this
         // lambda, so the program's own lines written afterwards are not charged to the server's
         // room.
         CServerInputScope serverInput;
         for (int i = 0; i < 6000; ++i) kOwnPlaces[size_t(i) % 64](i);
       },
       [&](const std::string& log, const std::vector<std::string>& texts) {
         // Server input has a limit of its own below the run's, so the run must not be reported as
         // full.
         EXPECT_EQ(std::find(texts.begin(), texts.end(), kRunFull), texts.end());
         EXPECT_NE(std::find(texts.begin(), texts.end(), kOutsideSpent), texts.end());
         const auto notice = std::find(texts.begin(), texts.end(), kServersRoomSpent);
         ASSERT_NE(notice, texts.end());
         EXPECT_LE(BytesBefore(texts, notice), kErrorLogOutsideLimit + 200);
         EXPECT_GT(BytesBefore(texts, notice), kErrorLogOutsideLimit - 1100);
         // What was left out is counted when the log closes.
         const size_t written = size_t(notice - texts.begin()) - 1;
         EXPECT_EQ(texts.back(), "syserr.txt left out " + std::to_string(6000 - written) +
                                     " more lines written while handling what a server sent");
         EXPECT_LT(log.size(), kErrorLogOutsideLimit + 2000);
       }},
      // What a place writes while handling what a server sent is accounted and folded apart from what it
      // writes of its own accord.
      {"a place's share spent while handling what a server sent, then the same line of its own accord",
       [&] {
         {
           CServerInputScope serverInput;
           // Even rounds repeat the line with 0 and odd rounds write a new one, so one place both
           // folds a line and spends its share.
           for (int i = 0; i < 1000; ++i) kOwnPlaces[0](i % 2 ? i : 0);
         }
         kOwnPlaces[0](0);
       },
       [&](const std::string&, const std::vector<std::string>& texts) {
         const std::string first = "place 0: line " + std::string(900, '0');
         const auto notice = std::find_if(texts.begin(), texts.end(),
                                          [&](const std::string& t) { return t.ends_with(share); });
         ASSERT_NE(notice, texts.end());
         // Ten in full from the server's input, one of the program's own after its share was spent.
         EXPECT_EQ(std::count(texts.begin(), notice, first), std::ptrdiff_t(kErrorLogWrittenInFull));
         // The same place and text, written outside the scope, comes in full directly after the
         // notice. If folding or the share were common to both, it would be counted instead.
         EXPECT_EQ(std::find(notice, texts.end(), first) - notice, 1);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StartLogging(false);
    c.fill();
    // Lines of their own, from places that have not written before.
    SysErrFormat("the program's own line %d", 1);
    SysErrLines("Traceback (most recent call last):\nValueError: own");
    StopLoggingForTest();
    const std::string log = ReadFile("syserr.txt");
    EXPECT_TRUE(EveryLineIsStamped(log));
    std::vector<std::string> texts = Texts(log);
    const bool full = std::find(texts.begin(), texts.end(), kRunFull) != texts.end();
    // Once the run's budget is spent, even the program's own lines are left out, so they are
    // looked for just when the limit notice is absent.
    if (!full) {
      const auto own = std::find(texts.begin(), texts.end(), "the program's own line 1");
      ASSERT_NE(own, texts.end());
      ASSERT_LT(own + 2, texts.end());
      EXPECT_EQ(own[1], "Traceback (most recent call last):");
      EXPECT_EQ(own[2], "| ValueError: own");
      // Taken out so that the checks see what the filling caused and can rely on positions, sizes
      // and the last text.
      texts.erase(own, own + 3);
    }
    c.check(log, texts);
  }

  // The next run starts with every share whole again.
  StartLogging(false);
  SysErrFormat("again");
  StopLoggingForTest();
  EXPECT_EQ(ReadFile("syserr.txt"), "0307 09:05:00000 :: again\n");
}

// A byte takes three columns, so a row has 48 columns of hex, "| " and up to 16 characters: 66 in
// all, the length of the dashed rule. Short rows are padded, as with 6 bytes and 30 blanks. An
// empty input still prints one blank row. 0x01 and 0x7F show as dots, while 0xA0 and 0xFF pass
// through as they are.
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
  // open_memstream sets text and size when the stream is flushed or closed, so the buffer is read
  // after this call. It belongs to the caller and is freed below.
  std::fclose(f);
  EXPECT_STREQ(text, "        Group AttachingData03\n{\n");
  free(text);
}

}  // namespace
