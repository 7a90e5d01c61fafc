/*
 * Runs texts through EventScript_ParseText and compares the commands it queues: plain characters
 * come out as LETTER commands, bracketed tags as named commands with argument pairs. The fixture
 * sets the active code page before each test and keeps the error output of the latest parse in
 * log_, so result and message can be checked together. Commands stay queued in parser_ until a
 * test drains them or the next parse discards them. The last test calls the string helpers
 * directly, without the parser.
 */
#include "core/EventScriptTags.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/CodePage.h"

namespace {

using Arguments = std::vector<std::pair<std::string, std::string>>;

class EventScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The code page is shared by the whole process, so whatever an earlier test set is cleared
    // before this fixture installs its own.
    ResetCodePageForTest();
    SetFontFamilyProbe([](const std::string&, uint32_t) { return std::string(); });
    SetActiveCodePage(949);
  }
  void TearDown() override { ResetCodePageForTest(); }

  // Parses with the error log captured; returns the parse result.
  bool Parse(const std::string& text) {
    ::testing::internal::CaptureStderr();
    // The result is held back until the capture has ended; returning straight away would leave
    // stderr redirected.
    const bool ok = EventScript_ParseText(parser_, text);
    log_ = ::testing::internal::GetCapturedStderr();
    return ok;
  }

  // Popping removes what it returns, so a second call without a new parse gives an empty list.
  std::vector<SEventScriptCommand> Drain() {
    std::vector<SEventScriptCommand> commands;
    SEventScriptCommand command;
    while (EventScript_PopCommand(parser_, &command)) commands.push_back(command);
    return commands;
  }

  // Flattens commands into one string for short comparisons: a letter adds its value, a tag only
  // its name in angle brackets, so "a[WAIT time;2]" reads "a<WAIT>" and arguments need a check of
  // their own.
  static std::string Letters(const std::vector<SEventScriptCommand>& commands) {
    std::string text;
    for (const auto& c : commands) text += c.name == "LETTER" ? c.arguments.at(0).second : "<" + c.name + ">";
    return text;
  }

  CEventScriptParser parser_;
  std::string log_;
};

TEST_F(EventScriptTest, LettersAndTags) {
  ASSERT_TRUE(Parse("Hi"));
  auto commands = Drain();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].name, "LETTER");
  EXPECT_EQ(commands[0].arguments, (Arguments{{"value", "H"}}));
  EXPECT_EQ(commands[1].arguments, (Arguments{{"value", "i"}}));

  // Covers blanks around a tag name, a "]" outside a tag, which is an ordinary letter, and a line
  // break, which yields no command.
  ASSERT_TRUE(Parse("a[WAIT time;2|speed;fast]b[  DELAY  ]]\r\nc"));
  commands = Drain();
  EXPECT_EQ(Letters(commands), "a<WAIT>b<DELAY>]c");
  EXPECT_EQ(commands[1].arguments, (Arguments{{"time", "2"}, {"speed", "fast"}}));
  EXPECT_TRUE(commands[3].arguments.empty());
  EXPECT_EQ(log_, "");
}

TEST_F(EventScriptTest, ArgumentListForms) {
  // In the first case a value keeps its leading blanks and loses its trailing ones, while a name
  // loses both: "  mood " becomes "mood".
  const struct {
    const char* text;
    Arguments arguments;
  } cases[] = {
      {"[SAY name;  Old  man  |  mood ;calm  ]", {{"name", "  Old  man"}, {"mood", "calm"}}},
      {"[SET a;1|]", {{"a", "1"}}},                          // a final "|" ends cleanly
      {"[SET a;1|dangling]", {{"a", "1"}}},                  // a name without ";" is dropped
      {"[SET a;1|b;]", {{"a", "1"}}},                        // so is a last value left empty
      {"[SET a;|b;2]", {{"a", ""}, {"b", "2"}}},             // an empty value before "|" is kept
      {"[SET a;1|a;2]", {{"a", "1"}, {"a", "2"}}},           // names may repeat
      {"[SET a;x\r\ny|b;\n3]", {{"a", "xy"}, {"b", "3"}}},   // line breaks inside are ignored
      {"[SET a;b;c]", {{"a", "bc"}}},                        // a second ";" only switches again
      {"[Cmd   k;v]", {{"k", "v"}}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(Parse(c.text)) << c.text << "\n" << log_;
    const auto commands = Drain();
    ASSERT_EQ(commands.size(), 1u) << c.text;
    EXPECT_EQ(commands[0].arguments, c.arguments) << c.text;
  }
}

TEST_F(EventScriptTest, LimitsAndMessages) {
  // Each pair straddles a limit: 32 bytes is the longest name and 64 the longest value that
  // parses, and one byte more fails.
  const std::string name32(32, 'n'), name33(33, 'n'), value64(64, 'v'), value65(65, 'v');
  const struct {
    std::string text;
    bool ok;
    const char* message;
  } cases[] = {
      {"[A " + name32 + ";1]", true, ""},
      {"[A " + name33 + ";1]", false, "argument name overflow: must be shorter than 32 letters"},
      {"[A k;" + value64 + "]", true, ""},
      {"[A k;" + value65 + "]", false, "argument value overflow: must be shorter than 64 letters"},
      {"[A |k;1]", false, "no argument name"},
      {"[A ;1|k;1]", false, "no argument name"},
      {"ab[WAIT time;2", false, " !! PARSING ERROR - Syntax Error : [WAIT time;2\n"},
      {"[" + std::string(1023, 'x') + "]", true, ""},
      {"[" + std::string(1024, 'x') + "]", false, " !! PARSING ERROR - Buffer Overflow : 1024, ["},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Parse(c.text), c.ok) << c.text;
    // An empty message means that nothing at all may be logged, so a success that still writes a
    // warning fails the test.
    if (*c.message) {
      EXPECT_NE(log_.find(c.message), std::string::npos) << c.text << "\nlog: " << log_;
    } else {
      EXPECT_EQ(log_, "") << c.text;
    }
  }
  // The argument failure also names the argument text.
  EXPECT_FALSE(Parse("xy[A |k;1]z"));
  EXPECT_NE(log_.find(" !! PARSING ERROR - Unknown Arguments : 4, |k;1"), std::string::npos) << log_;
  // Commands before the fault stay queued.
  EXPECT_EQ(Letters(Drain()), "xy");
}

TEST_F(EventScriptTest, EmptyTextsAndLineCounts) {
  EXPECT_FALSE(Parse(""));
  EXPECT_EQ(log_, "");
  // The explicit length keeps the bytes behind the NUL; built from the bare literal, the string
  // would be empty and repeat the case above.
  EXPECT_FALSE(Parse(std::string("\0abc", 4)));
  EXPECT_NE(log_.find("Source file has no content"), std::string::npos);

  // A final break opens no further line, so "one\ntwo\n" counts 2 just as "one\ntwo" does; CR LF
  // counts as one break, and trailing NUL bytes add nothing.
  const struct {
    std::string text;
    int32_t lines;
  } cases[] = {{"one\ntwo", 2}, {"one\ntwo\n", 2}, {"one", 1}, {"\n", 1}, {std::string("a\nb\n\0\0", 6), 2},
               {"a\r\nb\r\nc", 3}};
  for (const auto& c : cases) {
    EXPECT_TRUE(Parse(c.text));
    EXPECT_EQ(EventScript_GetLine(parser_), c.lines);
  }
  // A NUL byte ends the walk with success.
  ASSERT_TRUE(Parse(std::string("ab\0cd", 5)));
  EXPECT_EQ(Letters(Drain()), "ab");
}

TEST_F(EventScriptTest, MultiByteCharacters) {
  // A three-byte UTF-8 character outside a tag is one letter.
  ASSERT_TRUE(Parse("a\xE2\x82\xAC" "b"));
  auto commands = Drain();
  ASSERT_EQ(commands.size(), 3u);
  EXPECT_EQ(commands[1].arguments.at(0).second, "\xE2\x82\xAC");

  // Inside a tag the active code page decides: under 949 the byte after a lead byte belongs to it, so a
  // "]" there does not close the tag.
  ASSERT_TRUE(Parse("[SAY who;\xC7]x]z"));
  commands = Drain();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].arguments, (Arguments{{"who", "\xC7]x"}}));
  EXPECT_EQ(Letters({commands[1]}), "z");
  // In this single-byte code page 0xC7 stands alone, so the first "]" now closes the tag and the
  // rest becomes letters.
  SetActiveCodePage(1252);
  ASSERT_TRUE(Parse("[SAY who;\xC7]x]z"));
  EXPECT_EQ(Drain().size(), 4u);  // the tag, "x", "]" and "z"
  SetActiveCodePage(949);

  // Double-byte characters count two bytes towards the limits.
  std::string name;
  // Sixteen characters of two bytes fill the 32-byte name limit exactly; the "a" put in front
  // below makes 33.
  for (int i = 0; i < 16; ++i) name += "\xC7\xD1";
  ASSERT_TRUE(Parse("[A " + name + ";1]"));
  EXPECT_FALSE(Parse("[A a" + name + ";1]"));
}

TEST_F(EventScriptTest, PeekKeepsThePopRemoves) {
  SEventScriptCommand command;
  // Nothing has been parsed yet, so this is the empty queue: peeking reports false.
  EXPECT_FALSE(EventScript_PeekCommand(parser_, &command));
  ASSERT_TRUE(Parse("xy"));
  ASSERT_TRUE(EventScript_PeekCommand(parser_, &command));
  EXPECT_EQ(command.arguments.at(0).second, "x");
  ASSERT_TRUE(EventScript_PopCommand(parser_, &command));
  EXPECT_EQ(command.arguments.at(0).second, "x");
  ASSERT_TRUE(EventScript_PopCommand(parser_, &command));
  EXPECT_EQ(command.arguments.at(0).second, "y");
  EXPECT_FALSE(EventScript_PopCommand(parser_, &command));
  // A new parse empties the queue first.
  ASSERT_TRUE(Parse("ab"));
  // The letters of "ab" are deliberately left undrained; they would show up in front of "c" if the
  // queue were not emptied.
  ASSERT_TRUE(Parse("c"));
  EXPECT_EQ(Letters(Drain()), "c");
}

TEST_F(EventScriptTest, StringHelpers) {
  // The last two entries are bytes that cannot start a character; they advance by one, so a walk
  // over malformed text still moves forward.
  const struct {
    const char* text;
    size_t length;
  } utf8[] = {{"a", 1}, {"\xC3\xA9", 2}, {"\xE2\x82\xAC", 3}, {"\xF0\x9F\x98\x80", 4}, {"\x80", 1}, {"\xFF", 1}};
  for (const auto& c : utf8) EXPECT_EQ(Utf8_NextChar(c.text), c.text + c.length) << c.text;
  EXPECT_EQ(Utf8_NextChar(""), nullptr);
  EXPECT_EQ(Utf8_NextChar(nullptr), nullptr);

  const char text[] = "\xB0|a|";
  EXPECT_EQ(LocaleString_FindChar(text, 4, '|'), text + 3);  // the first "|" is a second byte under 949
  // A length of 3 covers indexes 0 to 2 only, which leaves the separator at index 3 out of reach.
  EXPECT_EQ(LocaleString_FindChar(text, 3, '|'), nullptr);
  EXPECT_EQ(LocaleString_FindChar("abc", 3, 'z'), nullptr);

  const char* spaced = " \t\r\n\v\fx";
  EXPECT_EQ(LocaleString_Skip(949, spaced), spaced + 6);
  const char* wide = "  \xC7\xD1 ";
  EXPECT_EQ(LocaleString_Skip(949, wide), wide + 2);
  // More blanks than the skip accepts in one call: it gives up after 9216 and logs instead of
  // reaching the end.
  const std::string blanks(9300, ' ');
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(LocaleString_Skip(1252, blanks.c_str()), blanks.c_str() + 9216);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Infinite loop in LocaleString_Skip ["), std::string::npos);

  char buffer[] = "ab \xC7 \t\r\n";
  EXPECT_EQ(LocaleString_TrimRight(buffer, 8), 5u);  // under 949 "\xC7 " is one character and stays
  // The three trimmed bytes, tab, CR and LF, are overwritten with zeros, not merely left out of
  // the returned length.
  EXPECT_EQ(std::string(buffer, 8), std::string("ab \xC7 \0\0\0", 8));
  char blank[] = "   ";
  EXPECT_EQ(LocaleString_TrimRight(blank, 3), 0u);
}

}  // namespace
