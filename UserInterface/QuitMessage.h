#pragma once
// The quit request that ends the frame loop. Anything may post it (a fatal protocol error, a server
// command); the frame loop reads it once per pass and ends.

void PostQuitMessage(int exitCode);
bool IsQuitMessagePosted();
int GetQuitExitCode();
// Forgets a posted request; the loop does this before it starts.
void ClearQuitMessage();
