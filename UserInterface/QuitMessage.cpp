/*
 * Keeps one process-wide quit flag and its exit code; posting again overwrites the code, and
 * clearing resets both.
 */
#include "UserInterface/QuitMessage.h"

namespace {
bool g_quitPosted = false;
int g_quitExitCode = 0;
}  // namespace

void PostQuitMessage(int exitCode) {
  g_quitPosted = true;
  g_quitExitCode = exitCode;
}

bool IsQuitMessagePosted() { return g_quitPosted; }

int GetQuitExitCode() { return g_quitExitCode; }

void ClearQuitMessage() {
  g_quitPosted = false;
  g_quitExitCode = 0;
}
