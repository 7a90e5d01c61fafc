#pragma once
// Crash reports. A fatal signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) is caught on an alternate
// stack and leaves two files in "logs" under the current folder: a minidump
// "quorvangamesclient_40999_<time>.dmp" and a plain-text report of the same name with ".txt" (process
// facts, the signal, the registers, a raw stack scan resolved against the loaded modules, the module list
// and the end of "syserr.txt"). Only the first crash of the process writes. Everything that runs inside
// the handler is async-signal-safe: fixed buffers, raw system calls, no allocation.
#include <signal.h>
#include <ucontext.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t kCrashBuildNumber = 40999;
// The minidump content asked for first (data segments, handle data, memory scanning, unloaded modules,
// indirectly referenced memory, process and thread data, private read-write memory, full memory
// information and thread information); 0 is the smallest dump, the fallback.
constexpr uint32_t kCrashDumpTypeFull = 0x1B75;

// What a fatal signal hands over: the signal, its information and the interrupted thread's context.
struct SCrashContext {
  int signal = 0;
  const siginfo_t* info = nullptr;
  const ucontext_t* context = nullptr;
};

struct SModuleRecord {
  uint64_t base = 0;
  uint32_t size = 0;
  char name[260] = {};
  char path[260] = {};
};

// Installs the fatal-signal handler for the calling thread's alternate stack and the whole process. Once
// its files are written, the handler hands the signal on to the handler that was in place before the
// first installation (a fuzzer's or a sanitizer's keeps its own report then); with none, the process dies
// of the signal.
void InstallCrashHandler();
// A writer the handler runs first, before its own files (async-signal-safe as the handler is).
using CrashFirstWriter = void (*)(int signal, const siginfo_t* info, const ucontext_t* context);
void SetCrashFirstWriter(CrashFirstWriter writer);
// One stamped line in the error log (and the general log), written as the handler writes its own:
// async-signal-safe, past the log's limits.
void WriteErrorLogLine(const char* text);
// Writes the dump and the report and logs one line, unless a crash was written before. Null context:
// a report without exception or registers.
void WriteCrashDump(const SCrashContext* crash);
void WriteCrashReport(const char* reportPath, const char* dumpPath, const SCrashContext* crash,
                      const SModuleRecord* modules, size_t moduleCount, uint32_t dumpType, bool written,
                      uint32_t error, bool fallback);
// Writes the minidump; true on success, else errno in *error.
bool WriteMinidump(int fd, const SCrashContext* crash, const SModuleRecord* modules, size_t moduleCount,
                   uint32_t dumpType, uint32_t* error);

// The file-backed modules of the process, in address order.
size_t SnapshotModules(SModuleRecord* records, size_t capacity);
void SnapshotModules(std::vector<SModuleRecord>& out);
// The local time as "%Y%m%d_%H%M%S", or "unknown_time".
void FormatCrashTimestamp(std::string& out);
// Whether [address, address + length) lies inside one mapped region that can be read.
bool IsReadableRange(uint64_t address, uint64_t length);
