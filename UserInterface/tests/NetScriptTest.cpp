// The login phases, the authentication login and the emblem transfers as scripts drive them through the
// module "net", against the loopback authentication, game and mark servers. Each script starts with a
// fresh session (client objects, servers, working folder).
#include <gtest/gtest.h>

#include "tests/TestPaths.h"
#include "tests/fake_peer/NetSession.h"
#include "tests/fake_peer/RecordingGameLayer.h"
#include "tests/python_harness/PythonHarness.h"

namespace {

class NetScriptTest : public ::testing::TestWithParam<const char*> {};

TEST_P(NetScriptTest, Script) {
  PythonHarnessInitialize();
  RegisterNetTestModules();
  CNetSession session;
  // The scripts watch what the stream asks of the game layer.
  GetRecordingGameLayer().ClearCalls();
  SetNetworkGameLayer(&GetRecordingGameLayer());
  // The scripts share their stand-in windows through a module beside them.
  const std::string folder = std::string("'") + QV_NET_TEST_SCRIPTS + "'";
  ASSERT_TRUE(RunPythonTestText(
      "import sys\nif " + folder + " not in sys.path: sys.path.insert(0, " + folder + ")\n", "path.py"));
  EXPECT_TRUE(RunPythonTestScript(std::string(QV_NET_TEST_SCRIPTS) + "/" + GetParam()));
  SetNetworkGameLayer(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Net, NetScriptTest,
                         ::testing::Values("net_module.py", "net_login.py", "net_select.py", "net_marks.py"),
                         [](const auto& info) {
                           std::string name = info.param;
                           return name.substr(0, name.find('.'));
                         });

}  // namespace
