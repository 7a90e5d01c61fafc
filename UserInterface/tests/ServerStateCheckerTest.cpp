// The channel state checker, driven through its script module against a loopback peer.
#include <gtest/gtest.h>

#include "UserInterface/ServerStateChecker.h"
#include "tests/TestPaths.h"
#include "tests/fake_peer/FakePeerModule.h"
#include "tests/python_harness/PythonHarness.h"

namespace {

TEST(ServerStateChecker, ScriptModuleAgainstALoopbackPeer) {
  PythonHarnessInitialize();
  CServerStateChecker checker;
  ASSERT_NE(RegisterServerStateCheckerModule(), nullptr);
  ASSERT_NE(RegisterFakePeerModule(), nullptr);
  EXPECT_TRUE(RunPythonTestScript(std::string(QV_NET_TEST_SCRIPTS) + "/server_state_checker.py"));
  checker.Create(nullptr);
}

}  // namespace
