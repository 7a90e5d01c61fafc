/*
 * Checks how CKeySettings turns text, a file or a direct Set into name and value pairs, and how it
 * gives them back as text or bytes. Each test fills its own store, so none relies on another's
 * entries. A name without a value does not stop a load: the lines after it still count, and the
 * skipped one is reported on standard error and through Problems.
 */
#include "core/KeySettings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

TEST(KeySettings, ParsesNamesValuesCommentsAndLaterLinesWin) {
  CKeySettings s;
  s.LoadText(
      "# comment\n"
      "\n"
      "pack.label   some label with blanks  \r\n"
      "lonely\n"
      "url https://a.example/x\n"
      "url https://b.example/y\n");
  EXPECT_EQ(s.Get("pack.label"), "some label with blanks");
  EXPECT_EQ(s.Get("url"), "https://b.example/y");
  EXPECT_FALSE(s.Get("lonely"));
  EXPECT_FALSE(s.Get("# comment"));
  EXPECT_EQ(s.GetOr("missing", "fallback"), "fallback");
}

// A line without a value is skipped, and the log says which line, never what it holds.
TEST(KeySettings, LinesWithoutAValueAreLoggedByPlace) {
  CKeySettings s;
  ::testing::internal::CaptureStderr();
  s.LoadText("a 1\n0123456789abcdef\n\n  lonely \t \nb 2\n", "test/keys");
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("test/keys: line 2 has a name and no value; skipped"), std::string::npos) << log;
  EXPECT_NE(log.find("test/keys: line 4 has a name and no value; skipped"), std::string::npos) << log;
  EXPECT_EQ(log.find("0123456789abcdef"), std::string::npos) << log;
  EXPECT_EQ(log.find("line 1 "), std::string::npos) << log;
  EXPECT_EQ(s.Get("a"), "1");
  EXPECT_EQ(s.Get("b"), "2");
  EXPECT_FALSE(s.Get("lonely"));
  EXPECT_EQ(s.Problems(), (std::vector<std::string>{"test/keys: line 2 has a name and no value; skipped",
                                                     "test/keys: line 4 has a name and no value; skipped"}));
}

TEST(KeySettings, HexValues) {
  struct Case {
    const char* text;
    std::optional<std::vector<uint8_t>> expected;
  } cases[] = {
      {"00ff10Ab", std::vector<uint8_t>{0x00, 0xff, 0x10, 0xab}},
      {"00 ff 10", std::vector<uint8_t>{0x00, 0xff, 0x10}},
      {"0 0ff", std::nullopt},  // blank inside a byte pair
      {"abc", std::nullopt},    // odd number of digits
      {"zz", std::nullopt},
  };
  for (const auto& c : cases) {
    CKeySettings s;
    s.Set("k", c.text);
    // Bad input must give an empty optional; a vector of the pairs read so far would compare
    // unequal to nullopt.
    EXPECT_EQ(s.GetHex("k"), c.expected) << c.text;
  }
  CKeySettings s;
  EXPECT_FALSE(s.GetHex("absent"));
}

TEST(KeySettings, LoadFileReportsUnreadableFile) {
  CKeySettings s;
  EXPECT_FALSE(s.LoadFile("/nonexistent/configs/keys"));
  auto path = std::filesystem::temp_directory_path() / "qv_keysettings_test";
  {
    // The inner scope closes the stream, which flushes it before LoadFile opens the path.
    std::ofstream out(path);
    out << "a 1\nb 2\n";
  }
  EXPECT_TRUE(s.LoadFile(path.string()));
  EXPECT_EQ(s.Get("b"), "2");
  std::filesystem::remove(path);
}
