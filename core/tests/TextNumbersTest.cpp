// Every float the game reads from a text data file goes through the one reader that refuses a number no
// finite float holds: no other place of the game's sources turns text into a float, but those that read
// a server's or the settings' text and check it where they read it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>

#include "core/TextNumbers.h"
#include "tests/TestPaths.h"

namespace {

namespace fs = std::filesystem;

// The places that may convert text to a float themselves, and why.
const std::map<std::string, const char*> kOwnConversions = {
    {"core/TextNumbers.h", "the reader of the data files' numbers"},
    {"UserInterface/PythonSystem.cpp", "the settings' volume: a whole token, mapped into 0 to 100"},
    {"UserInterface/network/PythonNetworkStreamCommands.cpp",
     "a server's command: checked finite where read"},
    {"features/PythonEventManager.cpp", "a server's dialogue text: a number clamped into the float's range"},
};

// Folders of the checkout that are not the game: tests, tools, benchmarks.
bool IsGameSource(const fs::path& relative) {
  const std::string first = relative.begin()->string();
  if (first == "tests" || first == "tools" || first == "bench" || first == "scripts" || first == "docs" ||
      first == "cmake" || first.rfind("build", 0) == 0 || first.front() == '.')
    return false;
  for (const fs::path& part : relative)
    if (part == "tests" || part == "fuzz") return false;
  const std::string extension = relative.extension().string();
  return extension == ".cpp" || extension == ".h";
}

TEST(TextNumbers, EveryFloatOfTheGameIsReadByTheReaderOfFiniteNumbers) {
  const std::regex conversion(
      R"(\b(strtof|strtod|strtold|atof|stof|stod|stold)\s*\(|scanf\s*\([^;]*%[0-9]*[eEfgG])");
  size_t sources = 0;
  for (const auto& entry : fs::recursive_directory_iterator(QV_SOURCE_DIR)) {
    if (!entry.is_regular_file()) continue;
    const fs::path relative = fs::relative(entry.path(), QV_SOURCE_DIR);
    if (!IsGameSource(relative)) continue;
    ++sources;
    std::ifstream in(entry.path());
    size_t number = 0;
    for (std::string line; std::getline(in, line);) {
      ++number;
      bool maybe = false;
      for (const char* word : {"strto", "atof", "stof", "stod", "stold", "scanf"})
        maybe = maybe || line.find(word) != std::string::npos;
      if (!maybe || !std::regex_search(line, conversion) || kOwnConversions.count(relative.generic_string()))
        continue;
      ADD_FAILURE() << relative.generic_string() << ":" << number << " reads a float of its own: " << line;
    }
  }
  EXPECT_GT(sources, 500u) << "the checkout's sources were not found";
}

TEST(TextNumbers, OnlyFiniteFloatsAreRead) {
  struct SCase {
    const char* text;
    bool read;
    float value;
  };
  const SCase cases[] = {{"1.5", true, 1.5f},       {"-2e3", true, -2000.0f}, {"abc", true, 0.0f},
                         {"3.4e38", true, 3.4e38f}, {"1e-50", true, 0.0f},    {"nan", false, 0.0f},
                         {"-inf", false, 0.0f},     {"1e39", false, 0.0f},    {"-1e39", false, 0.0f}};
  for (const SCase& c : cases) {
    float value = 7.0f;
    EXPECT_EQ(ParseFiniteFloat(c.text, value), c.read) << c.text;
    EXPECT_EQ(value, c.read ? c.value : 7.0f) << c.text;
    EXPECT_EQ(ParseFiniteFloatOrZero(c.text), c.value) << c.text;
  }
}

}  // namespace
