// Every thread the game's executable starts is started with a signal stack of its own: the only function
// of the executable that starts a thread is the one that gives it one. A thread started anywhere else
// that overflowed its stack would die without a crash report.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "tests/TestPaths.h"

namespace {

// The functions of the program whose code calls the start of a thread, by their names.
std::set<std::string> FunctionsStartingThreads(const std::string& program, std::string* error) {
  const std::string command = "objdump -d -C --no-show-raw-insn '" + program + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    *error = "cannot run objdump";
    return {};
  }
  std::set<std::string> found;
  std::string function, line;
  char buffer[4096];
  size_t lines = 0;
  while (fgets(buffer, sizeof(buffer), pipe)) {
    line += buffer;
    if (line.empty() || line.back() != '\n') continue;
    ++lines;
    // "0000000000401000 <name>:" opens a function's code.
    const size_t open = line.find(" <");
    if (open != std::string::npos && line.size() > 3 && line.compare(line.size() - 3, 3, ">:\n") == 0 &&
        line.find('\t') == std::string::npos) {
      function = line.substr(open + 2, line.size() - open - 5);
    } else if (line.find("call") != std::string::npos) {
      const size_t target = line.find('<');
      if (target != std::string::npos) {
        const std::string callee = line.substr(target + 1);
        if (callee.rfind("std::thread::_M_start_thread", 0) == 0 || callee.rfind("pthread_create", 0) == 0)
          found.insert(function);
      }
    }
    line.clear();
  }
  if (pclose(pipe) != 0 || lines == 0) *error = "objdump failed on " + program;
  return found;
}

TEST(ProgramThreads, EveryThreadOfTheGameIsStartedWithASignalStack) {
  std::string error;
  const std::set<std::string> starters = FunctionsStartingThreads(QV_CLIENT_EXECUTABLE, &error);
  ASSERT_TRUE(error.empty()) << error;
  bool helper = false;
  for (const std::string& function : starters) {
    if (function.rfind("StartProgramThread(", 0) == 0) {
      helper = true;
      continue;
    }
    // A sanitizer's run-time starts its own threads and stands in for the thread start itself.
    if (function.rfind("__", 0) == 0) continue;
    ADD_FAILURE() << function << " starts a thread of its own: start it with StartProgramThread";
  }
  EXPECT_TRUE(helper) << "no thread start found: the search no longer reads the program's code";
}

}  // namespace
