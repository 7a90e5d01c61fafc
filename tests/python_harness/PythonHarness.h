#pragma once
// Runs Python test scripts inside the embedded interpreter. A script's top level runs first; then every
// function whose name begins with "test_" is called in the order of definition. Any exception (a failing
// assert included) fails the run, and the returned result carries each failure's traceback.
#include <gtest/gtest.h>

#include <string>

// Starts the interpreter once per process (isolated from the environment's Python settings). Engine
// modules can be registered at any time afterwards.
void PythonHarnessInitialize();

// Runs the script file.
::testing::AssertionResult RunPythonTestScript(const std::string& path);
// Runs script text under the given file name (used in tracebacks).
::testing::AssertionResult RunPythonTestText(const std::string& text, const std::string& fileName);

// Everything written to sys.stderr while fn runs.
template <typename Fn>
std::string CapturePythonStderr(Fn&& fn);

// Replaces sys.stderr with a buffer; the matching end call restores it and returns what was written.
void PythonHarnessBeginStderrCapture();
std::string PythonHarnessEndStderrCapture();

template <typename Fn>
std::string CapturePythonStderr(Fn&& fn) {
  PythonHarnessBeginStderrCapture();
  fn();
  return PythonHarnessEndStderrCapture();
}
