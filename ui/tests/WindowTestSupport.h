#pragma once
// A window manager over the interpreter, the "wndMgr" module, and a module "uitest" through which the
// test scripts drive the manager's frame and dispatchers. The scripts' Recorder class answers every
// callback by name and logs (window name, callback, arguments).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/python_harness/PythonHarness.h"
#include "ui/WindowManager.h"

namespace ui_test {

// Registers "uitest" (once per process) over the current manager.
void RegisterWindowTestModule();

// Script prelude: imports and the Recorder class.
extern const char* const kRecorderPrelude;

class WindowTreeTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  ::testing::AssertionResult Run(const std::string& body, const char* file = "window_test.py");

  std::unique_ptr<UI::CWindowManager> m_manager;
  int64_t m_now = 0;
};

}  // namespace ui_test
