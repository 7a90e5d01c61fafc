/*
 * Checks the Python harness with small inline scripts, looking at the assertion result or captured
 * text that comes back. The cases cover success, failing functions, errors before any function
 * runs, the interpreter's configuration and stderr capture.
 */
#include <gtest/gtest.h>

#include "tests/python_harness/PythonHarness.h"

namespace {

// test_b passes only if test_a ran before it, exactly once and in the same global scope.
TEST(PythonHarness, PassingScriptRunsEveryTestFunction) {
  EXPECT_TRUE(RunPythonTestText("calls = []\n"
                                "def test_a():\n    calls.append('a')\n"
                                "def test_b():\n    assert calls == ['a']\n",
                                "passing.py"));
}

TEST(PythonHarness, FailuresCarryTheirTraceback) {
  const ::testing::AssertionResult result = RunPythonTestText(
      "def test_good():\n    pass\n"
      "def test_bad():\n    assert 1 + 1 == 3, 'arithmetic'\n"
      "def test_raises():\n    {}['missing']\n",
      "failing.py");
  ASSERT_FALSE(result);
  const std::string message = result.message();
  EXPECT_NE(message.find("test_bad"), std::string::npos) << message;
  EXPECT_NE(message.find("AssertionError: arithmetic"), std::string::npos) << message;
  EXPECT_NE(message.find("failing.py\", line 4"), std::string::npos) << message;
  EXPECT_NE(message.find("KeyError: 'missing'"), std::string::npos) << message;
  // Passing functions must leave no trace in the failure message.
  EXPECT_EQ(message.find("test_good"), std::string::npos) << message;
}

TEST(PythonHarness, ErrorsAtTopLevelAndMissingFilesFail) {
  const ::testing::AssertionResult syntax = RunPythonTestText("def broken(:\n", "syntax.py");
  ASSERT_FALSE(syntax);
  // The text does not even compile, so the error comes from the runner's first try block and no
  // function is called.
  EXPECT_NE(std::string(syntax.message()).find("SyntaxError"), std::string::npos);
  EXPECT_FALSE(RunPythonTestScript("/nonexistent/script.py"));
}

TEST(PythonHarness, RunsTheSystemInterpreterIsolatedFromTheEnvironment) {
  EXPECT_TRUE(RunPythonTestText("import os, sys\n"
                                "def test_version():\n    assert sys.version_info[:2] == (3, 11)\n"
                                "def test_isolated():\n    assert sys.flags.isolated == 1\n"
                                "def test_system_library():\n"
                                "    assert os.__file__.startswith('/usr/lib/python3.11/'), os.__file__\n",
                                "interpreter.py"));
}

TEST(PythonHarness, CapturesStderr) {
  const std::string text = CapturePythonStderr([] { RunPythonTestText("import sys\nsys.stderr.write('hello')\n", "w.py"); });
  EXPECT_EQ(text, "hello");
}

}  // namespace
