// "crash_client.txt" from a child process that faults on purpose.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "UserInterface/client/ClientCrashLog.h"
#include "UserInterface/client/tests/ShellTestSupport.h"

namespace {

__attribute__((noinline)) void FaultOnPurpose() { raise(SIGSEGV); }

TEST(ClientCrashLog, FatalFaultWritesTheLogThenTheCoreReport) {
  shelltest::ScopedWorkFolder folder;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    InstallClientCrashLog();
    FaultOnPurpose();
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the process still ends by its fault; status " << status;
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  const std::string log = shelltest::ReadFile("crash_client.txt");
  EXPECT_EQ(log.rfind("=== CLIENT CRASH code=0xC0000005 addr=0x", 0), 0u) << log;
  EXPECT_NE(log.find("--- symbolized ---\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("  #00 "), std::string::npos) << log;
  bool report = false;
  for (const auto& entry : shelltest::fs::directory_iterator("logs"))
    report |= entry.path().filename().string().rfind("quorvangamesclient_40999_", 0) == 0;
  EXPECT_TRUE(report) << "the core's report follows";
}

TEST(ClientCrashLog, SignalsMapToTheirExceptionCodes) {
  EXPECT_EQ(CrashCodeOfSignal(SIGSEGV), 0xC0000005u);
  EXPECT_EQ(CrashCodeOfSignal(SIGILL), 0xC000001Du);
  EXPECT_EQ(CrashCodeOfSignal(SIGFPE), 0xC0000094u);
}

}  // namespace
