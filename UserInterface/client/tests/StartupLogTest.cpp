// What the start-up does to the animation runtime's log before it reads any model, run in a child process
// so that the start-up's process-wide state (logs, packs, the runtime's callback) stays there.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "UserInterface/client/Startup.h"
#include "UserInterface/client/tests/ShellTestSupport.h"
#include "animation/Base.h"
#include "animation/File.h"

namespace {

int g_heard = 0;

void HearMessage(int32_t, int32_t, const char*, int32_t, const char*, void*) { ++g_heard; }

// A file the runtime refuses, so that it reports through its log.
void ReadAFileTheRuntimeRefuses() {
  static const char junk[16] = "not a model";
  if (animation::granny_file* file = animation::GrannyReadFileFromMemory(sizeof junk, junk))
    animation::GrannyReleaseFile(file);
}

enum ChildVerdict { kSilenced = 0, kProbeUnheard = 1, kStartUpWentOn = 2, kStillHeard = 3, kNoCallback = 4 };

TEST(StartupLog, StartUpSilencesTheAnimationRuntimeBeforeItReadsAnyModel) {
  shelltest::ScopedWorkFolder folder;  // no pack folder: the start-up stops after its first steps
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    const animation::granny_log_callback hear{&HearMessage, &g_heard};
    animation::GrannyInstallLogCallback(&hear);
    ReadAFileTheRuntimeRefuses();
    if (g_heard == 0) _exit(kProbeUnheard);
    const int heardBefore = g_heard;
    if (RunGameClient("") != CLIENT_EXIT_PACKS) _exit(kStartUpWentOn);
    ReadAFileTheRuntimeRefuses();
    if (g_heard != heardBefore) _exit(kStillHeard);
    animation::granny_log_callback installed;
    animation::GrannyGetLogCallback(&installed);
    if (!installed.Function || installed.UserData) _exit(kNoCallback);
    _exit(kSilenced);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), kSilenced)
      << "1: the probe file was not reported; 2: the start-up did not stop at the missing packs; "
         "3: the runtime still reports to the callback installed before the start-up; "
         "4: the start-up left no callback of its own";
}

}  // namespace
