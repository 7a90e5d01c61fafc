// "crash_client.txt" from a child process that faults on purpose.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "UserInterface/client/ClientCrashLog.h"
#include "UserInterface/client/tests/ShellTestSupport.h"
#include "core/CrashReport.h"

namespace {

__attribute__((noinline)) void FaultOnPurpose() { raise(SIGSEGV); }

// What was in place before the client's handlers: it takes the fault on once both files are written.
void HandlerBefore(int, siginfo_t*, void*) {
  bool report = false;
  for (const auto& entry : shelltest::fs::directory_iterator("logs"))
    report |= entry.path().filename().string().rfind("quorvangamesclient_40999_", 0) == 0;
  _exit(report && shelltest::fs::exists("crash_client.txt") ? 77 : 1);
}

// The start-up installs the log, and the application object the core's handler again after it: in any
// order, the fault writes the log, then the core's report, then goes on to what was there before (none
// in the game: the process ends by its fault).
TEST(ClientCrashLog, FatalFaultWritesTheLogThenTheCoreReportThenHandsTheFaultOn) {
  const struct {
    const char* what;
    bool handlerBefore;
    bool coreAgain;  // the application's own installation after the log's
  } cases[] = {
      {"the log alone", false, false},
      {"the core's handler again after the log", false, true},
      {"a handler before", true, false},
      {"a handler before, the core's handler again after the log", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    shelltest::ScopedWorkFolder folder;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (const int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) ::signal(signal, SIG_DFL);
      if (c.handlerBefore) {
        struct sigaction action {};
        action.sa_flags = SA_SIGINFO;
        action.sa_sigaction = HandlerBefore;
        sigaction(SIGSEGV, &action, nullptr);
      }
      InstallClientCrashLog();
      if (c.coreAgain) InstallCrashHandler();
      FaultOnPurpose();
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (c.handlerBefore) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 77) << "status " << status;
      continue;
    }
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
}

TEST(ClientCrashLog, SignalsMapToTheirExceptionCodes) {
  EXPECT_EQ(CrashCodeOfSignal(SIGSEGV), 0xC0000005u);
  EXPECT_EQ(CrashCodeOfSignal(SIGILL), 0xC000001Du);
  EXPECT_EQ(CrashCodeOfSignal(SIGFPE), 0xC0000094u);
}

}  // namespace
