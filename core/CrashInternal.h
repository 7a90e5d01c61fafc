#pragma once
// Helpers shared by the crash report and the minidump writer. All of them are async-signal-safe.
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "core/CrashReport.h"

namespace crash {

// printf into a fixed buffer for the conversions the report uses: %% %c %s %d %i %u %x %X with the flag
// 0, a width and the lengths l, ll and z. Always terminates; returns the length written.
size_t FormatV(char* buffer, size_t size, const char* format, va_list args);
size_t Format(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));

// The mapped region holding address: its bounds and whether it can be read. False when unmapped.
bool FindRegion(uint64_t address, uint64_t* start, uint64_t* end, bool* readable);

// Program counter, stack pointer and the page-fault error bits of a context.
uint64_t InstructionPointer(const ucontext_t* context);
uint64_t StackPointer(const ucontext_t* context);
// 0 read, 1 write, 8 execute: the operation of a faulting access, from the page-fault error bits.
uint32_t AccessOperation(const ucontext_t* context);

// Sequential writes to a file descriptor through a small buffer. The first failure stops all further
// writing and keeps its error; what is still buffered is written when the object goes.
class FileOut {
 public:
  explicit FileOut(int fd) : m_fd(fd) {}
  ~FileOut() { Flush(); }
  FileOut(const FileOut&) = delete;
  FileOut& operator=(const FileOut&) = delete;

  void Write(const void* data, size_t length);
  // Process memory written straight from where it lies, past any memory-checking instrumentation.
  void Memory(const void* data, size_t length);
  void Flush();
  bool ok() const { return m_ok; }
  uint32_t error() const { return m_error; }

 private:
  void Fail();

  int m_fd;
  char m_buffer[4096];
  size_t m_used = 0;
  bool m_ok = true;
  uint32_t m_error = 0;
};

// Reads one word of process memory the caller knows to be readable, past any memory-checking
// instrumentation: stacks hold areas such tools mark as off limits.
uint64_t ReadWord(uint64_t address);
// write(2) of process memory, likewise unchecked.
long WriteRaw(int fd, const void* data, size_t length);

}  // namespace crash
