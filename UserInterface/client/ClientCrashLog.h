#pragma once
// "crash_client.txt": on the first fatal fault of the process, a short text with the fault, the raw
// return addresses with their modules and the symbolised frames, written before the crash report and
// dump of the core's handler, which then ends the process. Only faults that end the process write it.
#include <cstdint>

// Installs the core's crash handler and this log in front of it. Call again after anything that
// installs the core's handler on its own (the application object's constructor does).
void InstallClientCrashLog();
// The desktop exception code a fatal signal stands for.
uint32_t CrashCodeOfSignal(int signal);
