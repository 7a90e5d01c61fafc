/*
 * Writes a text account of a fatal signal from within the signal handler. Installing it registers
 * a writer with the core's crash handler; on a fault that writer passes a one-time latch, opens
 * the log and writes the fault, the raw frames and the symbol names in turn. Lines are formatted
 * in stack buffers and go straight to the descriptor, so those already written survive if a later
 * step fails.
 */
#include "UserInterface/client/ClientCrashLog.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "UserInterface/MSWindow.h"
#include "core/CrashReport.h"

namespace {

// Never reset: exchange returns 0 to the first caller alone, so a second fault cannot truncate the
// log.
std::atomic<uint32_t> g_latch{0};

void WriteLine(int fd, const char* format, ...) __attribute__((format(printf, 2, 3)));
void WriteLine(int fd, const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  // vsnprintf returns the length it wanted, so a 1500-character line is written as its first 1023
  // bytes.
  if (n > 0) {
    const ssize_t ignored = ::write(fd, line, size_t(n) < sizeof line ? size_t(n) : sizeof line - 1);
    (void)ignored;
  }
}

const char* BaseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

void WriteClientCrashLog(int signal, const siginfo_t* info, const ucontext_t* context) {
  const int fd = ::open("crash_client.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const void* address = context ? reinterpret_cast<const void*>(context->uc_mcontext.gregs[REG_RIP]) : nullptr;
  // The instruction pointer is preferred; the signal's address serves when there is no context or
  // the pointer is null, as after a call through a null function pointer.
  if (!address && info) address = info->si_addr;
  WriteLine(fd, "=== CLIENT CRASH code=0x%08X addr=%p ===\r\n", CrashCodeOfSignal(signal), address);
  void* frames[64];
  const int count = ::backtrace(frames, 64);
  for (int i = 0; i < count; ++i) {
    Dl_info where{};
    if (::dladdr(frames[i], &where) && where.dli_fname)
      WriteLine(fd, "  #%02d %p  %s+0x%lx\r\n", i, frames[i], BaseName(where.dli_fname),
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(frames[i]) -
                                           reinterpret_cast<uintptr_t>(where.dli_fbase)));
    else
      WriteLine(fd, "  #%02d %p  ?\r\n", i, frames[i]);
  }
  WriteLine(fd, "--- symbolized ---\r\n");
  // The faulting frame first, then the frames below the handler.
  const void* faulting[65];
  int n = 0;
  if (address) faulting[n++] = address;
  // With the fault in slot 0, a full trace of 64 frames loses its last one.
  for (int i = 0; i < count && n < 64; ++i) faulting[n++] = frames[i];
  for (int i = 0; i < n; ++i) {
    Dl_info where{};
    const bool known = ::dladdr(faulting[i], &where) && where.dli_sname;
    // With no symbol the base is 0, so the offset printed is the whole address.
    const uintptr_t base = known ? reinterpret_cast<uintptr_t>(where.dli_saddr) : 0;
    WriteLine(fd, "  #%02d %s+0x%lx [0x%lx]\r\n", i, known ? where.dli_sname : "?",
              static_cast<unsigned long>(reinterpret_cast<uintptr_t>(faulting[i]) - base),
              static_cast<unsigned long>(reinterpret_cast<uintptr_t>(faulting[i])));
  }
  ::fsync(fd);
  ::close(fd);
}

// Once, whichever thread faults first.
void WriteClientCrashLogOnce(int signal, const siginfo_t* info, const ucontext_t* context) {
  // A fault inside the display's libraries once its server has gone is the display's end, not a crash.
  LeaveIfTheDisplayIsGone();
  // Writing the log can change errno, so the value is put back afterwards.
  const int savedErrno = errno;
  if (g_latch.exchange(1) == 0) WriteClientCrashLog(signal, info, context);
  errno = savedErrno;
}

}  // namespace

uint32_t CrashCodeOfSignal(int signal) {
  switch (signal) {
    case SIGSEGV:
    case SIGBUS:
      return 0xC0000005;
    case SIGILL:
      return 0xC000001D;
    case SIGFPE:
      return 0xC0000094;
    default:
      return 0xC0000409;
  }
}

void InstallClientCrashLog() {
  // Set before the handler goes in, so that no fault it catches can miss the log.
  SetCrashFirstWriter(WriteClientCrashLogOnce);
  InstallCrashHandler();
  // The stack walker loads its helper library on first use; that must not happen inside the handler.
  void* warm[1];
  ::backtrace(warm, 1);
}
