#pragma once
// "crash_client.txt": on the first fatal fault of the process, a short text with the fault, the raw
// return addresses with their modules and the symbolised frames, written before the crash report and
// dump of the core's handler, which then hands the fault on. Only faults that end the process write it.
#include <cstdint>

// Installs the core's crash handler with this log as the first thing it writes.
void InstallClientCrashLog();
// The desktop exception code a fatal signal stands for.
uint32_t CrashCodeOfSignal(int signal);
