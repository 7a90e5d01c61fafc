#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "core/GroupTextParser.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Key names used by the fixtures: keys are only known by their CRC-32, so the tree is printed by
// looking these names up in each group.
const char* const kKeyNames[] = {"scripttype", "speed", "bonename", "points", "a", "b",     "c",
                                 "k",          "key",   "#",        "//",     "x", "empty", "name"};

// "name{key=[v,v] child{...}}": keys in the order above, children in file order.
std::string PrintCurrent(CTextFileLoader& loader) {
  std::string name = "global";
  loader.GetNodeName(name);
  std::string out = name + "{";
  bool first = true;
  for (const char* key : kKeyNames) {
    const std::vector<std::string>* values = nullptr;
    if (!loader.FindTokens(key, &values)) continue;
    out += std::string(first ? "" : " ") + key + "=[";
    first = false;
    for (size_t i = 0; i < values->size(); ++i) out += (i ? "," : "") + (*values)[i];
    out += ']';
  }
  for (uint32_t i = 0; i < loader.CountChildren(); ++i) {
    EXPECT_TRUE(loader.EnterChild(i));
    out += (first ? "" : " ") + PrintCurrent(loader);
    first = false;
    EXPECT_TRUE(loader.LeaveToParent());
  }
  return out + "}";
}

class TestLoader : public CTextFileLoader {
 public:
  // Loads the text, keeping what went to the error log (stderr while no log file is open).
  bool Load(const std::string& text) {
    testing::internal::CaptureStderr();
    const bool ok = LoadFromText("t.txt", text.data(), static_cast<int32_t>(text.size()));
    log = testing::internal::GetCapturedStderr();
    return ok;
  }
  std::string Tree() {
    GoToRoot();
    return PrintCurrent(*this);
  }
  std::string log;
};

// The group nodes live in a process-wide pool until shutdown; the suite hands them back at its end.
class GroupTextParserTest : public ::testing::Test {
 protected:
  static void TearDownTestSuite() { CTextFileLoader::DestroyNodePool(); }
};

TEST_F(GroupTextParserTest, ParsesIntoTrees) {
  const struct {
    const char* name;
    std::string text;
    bool ok;
    std::string tree;
  } cases[] = {
      {"sample format",
       "ScriptType      Sample\r\nSpeed   1.25\r\nGroup Part00\r\n{\r\n    BoneName \"Bip01 Head\"\r\n"
       "    List Points\r\n    {\r\n        1.0 2.0 3.0\r\n    }\r\n}\r\n",
       true, "global{scripttype=[Sample] speed=[1.25] part00{bonename=[Bip01 Head] points=[1.0,2.0,3.0]}}"},
      {"only a key without a value", "Speed", true, "global{}"},
      {"first definition wins", "a 1\nA 2\nGroup G\n{\na x\na y\n}\n", true, "global{a=[1] g{a=[x]}}"},
      {"keywords and keys in any case, values keep theirs", "GROUP Part\n{\nKEY MixedCase\n}\n", true,
       "global{part{key=[MixedCase]}}"},
      {"a brace behind the group name skips the line", "Group A {\n{\nk v\n}\nb 1\n", true, "global{k=[v]}"},
      {"group never closed", "Group A\n{\nk v\n", false, "global{a{k=[v]}}"},
      {"group named as the text ends, its block never begun", "a 1\nGroup A\n", false, "global{a=[1] a{}}"},
      {"lone closing brace at the top", "a 1\n}\nb 2\n", false, "global{a=[1]}"},
      {"top-level block ends the parse at its brace", "a 1\n{\nb 2\n}\nc 3\n", true, "global{a=[1] b=[2]}"},
      {"valueless key at the top is dropped alone", "a 1\nb\nc 3\nGroup G\n{\nk v\n}\n", true,
       "global{a=[1] c=[3] g{k=[v]}}"},
      {"valueless key in a top-level block fails", "{\nb\n}\nc 3\n", false, "global{}"},
      {"valueless key inside a group fails", "Group G\n{\nb\n}\n", false, "global{g{}}"},
      {"second opening brace in a group fails", "Group G\n{\n{\nk v\n}\n}\n", false, "global{g{k=[v]}}"},
      {"no comment syntax", "# not a comment\n// nor this\n", true,
       "global{#=[not,a,comment] //=[nor,this]}"},
      {"empty list", "List Empty\n{\n}\na 1\n", true, "global{a=[1] empty=[]}"},
      {"list skips quote errors and braces", "List X\n{\n\"bad\n{\nA \"b c\"\n}\n", true,
       "global{x=[A,b c]}"},
      {"list never closed runs to the end", "List X\n{\n1 2\n3\n", true, "global{x=[1,2,3]}"},
      {"list line with a wrong count is skipped, its block read as plain lines", "List A B\n{\nx 2\n}\nc 3\n",
       true, "global{x=[2]}"},
      {"first list wins", "List X\n{\n1\n}\nList X\n{\n2\n}\n", true, "global{x=[1]}"},
      {"nested groups", "Group A\n{\nGroup B\n{\nk 1\n}\nk 2\n}\nGroup C\n{\n}\n", true,
       "global{a{k=[2] b{k=[1]}} c{}}"},
      {"unclosed quote skips its line", "a \"1\nb 2\n", true, "global{b=[2]}"},
      {"blank and empty lines", "\n   \n\t\na 1\n\n", true, "global{a=[1]}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestLoader loader;
    EXPECT_EQ(loader.Load(c.text), c.ok) << loader.log;
    EXPECT_EQ(loader.Tree(), c.tree);
  }
}

TEST_F(GroupTextParserTest, LogsQuoteAndValueErrorsWithTheLine) {
  TestLoader loader;
  loader.Load("a 1\nb \"2\nc\n");
  EXPECT_THAT(loader.log, HasSubstr(":: cannot find \" in t.txt:1\n"));
  EXPECT_THAT(
      loader.log,
      HasSubstr(":: CTextFileLoader::LoadGroup : must have a value (filename: t.txt line: 2 key: c)\n"));
}

// The parser cuts the text into lines and tokens itself: line breaks, quotes and blank runs behave as in
// the line store, and the line numbers in messages count the breaks the same way.
TEST_F(GroupTextParserTest, CutsLinesAndTokensAsTheLineStore) {
  const struct {
    const char* name;
    std::string text;
    std::string tree;
    int valuelessLine;  // line of the logged valueless key "b", or -1
  } cases[] = {
      {"CR alone and CR LF", "a 1\rb\r\nc 2", "global{a=[1] c=[2]}", 1},
      {"LF CR then CR LF", "a 1\n\r\r\nb\n", "global{a=[1]}", 2},
      {"three LF are a break and an empty line", "a 1\n\n\nb", "global{a=[1]}", 2},
      {"CR CR twice", "a 1\r\r\r\rb", "global{a=[1]}", 2},
      {"last line without a break", "a 1\nc 2", "global{a=[1] c=[2]}", -1},
      {"quotes", "k \"a b\"c \"\" x\"y", "global{k=[a b,c,,x\"y]}", -1},
      {"tabs and long blank runs", "k\t1\t 2          3         \nx                v",
       "global{k=[1,2,3] x=[v]}", -1},
      {"unclosed quote after tokens", "k 1 \"2\nb\n", "global{}", 1},
      {"a zero byte is an ordinary character", std::string("k a\0b\n", 6),
       std::string("global{k=[a\0b]}", 15), -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestLoader loader;
    EXPECT_TRUE(loader.Load(c.text)) << loader.log;
    EXPECT_EQ(loader.Tree(), c.tree);
    if (c.valuelessLine < 0) {
      EXPECT_THAT(loader.log, Not(HasSubstr("must have a value")));
    } else {
      EXPECT_THAT(loader.log,
                  HasSubstr("(filename: t.txt line: " + std::to_string(c.valuelessLine) + " key: b)"));
    }
  }

  // A key longer than the usual is matched all the same.
  TestLoader loader;
  ASSERT_TRUE(loader.Load(std::string(100, 'K') + " v\n"));
  std::string value;
  EXPECT_TRUE(loader.ReadTokenString(std::string(100, 'k'), value));
  EXPECT_EQ(value, "v");
}

TEST_F(GroupTextParserTest, NestingBeyondTheLimitFailsWithoutExhaustingTheStack) {
  auto nested = [](uint32_t levels) {
    std::string text;
    for (uint32_t i = 0; i < levels; ++i) text += "Group g\n{\n";
    text += "k v\n";
    for (uint32_t i = 0; i < levels; ++i) text += "}\n";
    return text;
  };
  TestLoader loader;
  EXPECT_TRUE(loader.Load(nested(CTextFileLoader::kMaxGroupNesting))) << loader.log;
  EXPECT_EQ(loader.log, "");
  EXPECT_FALSE(loader.Load(nested(CTextFileLoader::kMaxGroupNesting + 1)));
  EXPECT_THAT(loader.log,
              HasSubstr(":: CTextFileLoader::LoadGroup : groups nested deeper than 256 (filename: "
                        "t.txt line: 512)\n"));
  // Far deeper than any stack could hold as recursion, and the loader still works afterwards.
  EXPECT_FALSE(loader.Load(nested(200000)));
  ASSERT_TRUE(loader.Load("Group A\n{\nk v\n}\n"));
  EXPECT_EQ(loader.Tree(), "global{a{k=[v]}}");
}

TEST_F(GroupTextParserTest, Navigation) {
  TestLoader loader;
  ASSERT_TRUE(
      loader.Load("k top\nGroup Mesh\n{\nk one\n}\nGroup AttachingData03\n{\nGroup Inner\n{\n}\n}\n"));
  std::string name;
  EXPECT_FALSE(loader.GetNodeName(name));
  EXPECT_FALSE(loader.LeaveToParent());
  EXPECT_EQ(loader.CountChildren(), 2u);
  EXPECT_FALSE(loader.EnterChild(2));
  ASSERT_TRUE(loader.EnterChild(0));
  ASSERT_TRUE(loader.GetNodeName(name));
  EXPECT_EQ(name, "mesh");
  std::string value;
  EXPECT_TRUE(loader.ReadTokenString("k", value));
  EXPECT_EQ(value, "one");
  EXPECT_TRUE(loader.LeaveToParent());
  EXPECT_FALSE(loader.EnterChildByName("Mesh"));  // names are looked up as given
  ASSERT_TRUE(loader.EnterNumberedChild("attachingdata", 3));
  EXPECT_FALSE(loader.HasKey("k"));  // a group never sees its parent's keys
  ASSERT_TRUE(loader.EnterChildByName("inner"));
  EXPECT_EQ(loader.CountChildren(), 0u);
  loader.GoToRoot();
  EXPECT_TRUE(loader.HasKey("k"));
  EXPECT_EQ(loader.GetSourceName(), "t.txt");
  EXPECT_FALSE(loader.IsUnloaded());
  loader.Clear();
  EXPECT_TRUE(loader.IsUnloaded());
  EXPECT_EQ(loader.CountChildren(), 0u);
  EXPECT_FALSE(loader.HasKey("k"));
}

TEST_F(GroupTextParserTest, TypedReaders) {
  TestLoader loader;
  ASSERT_TRUE(
      loader.Load("a 12abc\nb -5\nc 4294967295\nk 99999999999999999999\nkey -99999999999999999999\nx 70000\n"
                  "speed 1.5e2 junk\nname abc\npoints 1 2 3 4\nbonename 0.5 -2\n# 257\n"));
  const struct {
    const char* key;
    int32_t asInt;
    uint32_t asUInt;
    int16_t asShort;
    uint8_t asByte;
  } ints[] = {
      {"a", 12, 12, 12, 12},
      {"b", -5, 4294967291u, -5, 251},
      {"c", -1, 0xFFFFFFFFu, -1, 255},
      {"k", -1, 0xFFFFFFFFu, -1, 255},  // saturated at 2^63 - 1
      {"key", 0, 0, 0, 0},              // saturated at -2^63
      {"x", 70000, 70000, 4464, 112},
      {"#", 257, 257, 257, 1},
      {"name", 0, 0, 0, 0},
  };
  for (const auto& c : ints) {
    SCOPED_TRACE(c.key);
    int32_t i = 0;
    uint32_t u = 0;
    int16_t s = 0;
    uint8_t b = 0;
    ASSERT_TRUE(loader.ReadTokenInt(c.key, i));
    ASSERT_TRUE(loader.ReadTokenUInt(c.key, u));
    ASSERT_TRUE(loader.ReadTokenShort(c.key, s));
    ASSERT_TRUE(loader.ReadTokenByte(c.key, b));
    EXPECT_EQ(i, c.asInt);
    EXPECT_EQ(u, c.asUInt);
    EXPECT_EQ(s, c.asShort);
    EXPECT_EQ(b, c.asByte);
  }
  float f = 0;
  EXPECT_TRUE(loader.ReadTokenFloat("speed", f));
  EXPECT_FLOAT_EQ(f, 150.0f);
  EXPECT_TRUE(loader.ReadTokenFloat("name", f));
  EXPECT_FLOAT_EQ(f, 0.0f);

  float v[4] = {9, 9, 9, 9};
  EXPECT_FALSE(loader.ReadTokenVec3("points", v));  // four values
  EXPECT_FLOAT_EQ(v[0], 9.0f);
  EXPECT_TRUE(loader.ReadTokenVec4("points", v));
  EXPECT_FLOAT_EQ(v[3], 4.0f);
  EXPECT_TRUE(loader.ReadTokenVec2("bonename", v));
  EXPECT_FLOAT_EQ(v[1], -2.0f);

  int32_t untouched = 77;
  EXPECT_FALSE(loader.ReadTokenInt("missing", untouched));
  EXPECT_EQ(untouched, 77);
  std::string s = "same";
  EXPECT_FALSE(loader.ReadTokenString("missing", s));
  EXPECT_EQ(s, "same");
}

TEST_F(GroupTextParserTest, DecimalConversion) {
  const struct {
    const char* text;
    int64_t value;
  } cases[] = {{"  +42", 42},
               {"\t-0", 0},
               {"", 0},
               {"-", 0},
               {"9223372036854775807", INT64_MAX},
               {"9223372036854775808", INT64_MAX},
               {"-9223372036854775808", INT64_MIN},
               {"-9223372036854775809", INT64_MIN},
               {"12 34", 12}};
  for (const auto& c : cases) EXPECT_EQ(ParseDecimalSaturated(c.text), c.value) << c.text;
}

TEST_F(GroupTextParserTest, ReloadingStartsFromCleanNodes) {
  // Nodes go back to a shared pool and are handed out again: nothing of an earlier load may survive.
  {
    TestLoader first;
    ASSERT_TRUE(first.Load("Group C\n{\nk v\nGroup D\n{\nx 1\n}\n}\n"));
  }
  TestLoader second;
  ASSERT_TRUE(second.Load("Group A\n{\n}\nGroup B\n{\n}\n"));
  EXPECT_EQ(second.Tree(), "global{a{} b{}}");
  ASSERT_TRUE(second.Load("Group C\n{\nk w\n}\n"));
  EXPECT_EQ(second.Tree(), "global{c{k=[w]}}");
}

TEST_F(GroupTextParserTest, GroupsWithManyKeys) {
  // Past a handful of keys a group indexes them; the first definition still wins and a reload of the
  // same nodes finds only its own keys.
  std::string text = "Group Big\n{\n";
  for (int i = 0; i < 100; ++i) text += "Key" + std::to_string(i) + " v" + std::to_string(i) + "\n";
  text += "key5 again\nList Key7\n{\n1 2\n}\nList Points\n{\n3 4\n}\n}\n";
  TestLoader loader;
  ASSERT_TRUE(loader.Load(text)) << loader.log;
  ASSERT_TRUE(loader.EnterChildByName("big"));
  for (int i = 0; i < 100; ++i) {
    std::string value;
    EXPECT_TRUE(loader.ReadTokenString("key" + std::to_string(i), value)) << i;
    EXPECT_EQ(value, "v" + std::to_string(i));
  }
  const std::vector<std::string>* values = nullptr;
  ASSERT_TRUE(loader.FindTokens("points", &values));
  EXPECT_EQ(*values, (std::vector<std::string>{"3", "4"}));
  ASSERT_TRUE(loader.FindTokens("key7", &values));
  EXPECT_EQ(*values, (std::vector<std::string>{"v7"}));
  EXPECT_FALSE(loader.HasKey("key100"));

  ASSERT_TRUE(loader.Load("Group Big\n{\nkey1 w\n}\nkey2 top\n"));
  std::string value;
  EXPECT_TRUE(loader.ReadTokenString("key2", value));
  EXPECT_EQ(value, "top");
  ASSERT_TRUE(loader.EnterChildByName("big"));
  EXPECT_TRUE(loader.ReadTokenString("key1", value));
  EXPECT_EQ(value, "w");
  for (const char* gone : {"key0", "key2", "key50", "points"}) EXPECT_FALSE(loader.HasKey(gone)) << gone;
}

// A loader with static storage, like the file cache's, may still hold groups when the process exits and
// hands them back to the pool from its destructor; the address sanitizer build sees any use of a pool
// that was already destroyed. Its own suite: the fixture above deletes every node at its end.
CTextFileLoader g_loaderAliveAtExit;

TEST(GroupTextParserExitTest, LoaderAliveAtExitGivesItsGroupsBack) {
  const std::string text = "Group A\n{\nk v\n}\n";
  {
    CTextFileLoader earlier;  // leaves a group on the pool's free list
    ASSERT_TRUE(earlier.LoadFromText("earlier.txt", text.data(), static_cast<int32_t>(text.size())));
  }
  ASSERT_TRUE(g_loaderAliveAtExit.LoadFromText("exit.txt", text.data(), static_cast<int32_t>(text.size())));
  EXPECT_EQ(g_loaderAliveAtExit.CountChildren(), 1u);
}

}  // namespace
