/*
 * Turns a fatal signal into a minidump, a text report and an error-log line, then hands the signal
 * on and lets the process die of it. InstallCrashHandler prepares what the handler cannot obtain
 * there, the UTC offset and an alternate stack, and must run first. On a crash the handler calls
 * the optional first writer, then WriteCrashDump, which snapshots the mapped modules once and
 * passes them to both file writers. Two atomics coordinate threads: one lets a single caller
 * write, the other tells the rest that the files are done. The formatter, the mapping reader and
 * the buffered output underneath work in fixed buffers without allocating.
 */
#include "core/CrashReport.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "core/CrashInternal.h"
#include "core/ErrorLog.h"
#include "core/Timer.h"

namespace crash {

namespace {

// Counts the character even when it does not fit, and leaves the last byte free for the
// terminator: with size 4 only indexes 0 to 2 are stored. FormatV sorts out the excess count at
// its end.
size_t AppendChar(char* buffer, size_t size, size_t used, char c) {
  if (used + 1 < size) buffer[used] = c;
  return used + 1;
}

// Digits are produced lowest first and put out backwards; 24 places hold the 20 decimal digits of
// the largest 64-bit value. The sign goes before zeros but after blanks: -5 in width 4 becomes
// "-005" or "  -5".
size_t AppendNumber(char* buffer, size_t size, size_t used, uint64_t value, unsigned base, bool upper,
                    bool negative, int width, bool zeroPad) {
  char digits[24];
  int n = 0;
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  do {
    digits[n++] = set[value % base];
    value /= base;
  } while (value != 0);
  const int length = n + (negative ? 1 : 0);
  if (negative && zeroPad) used = AppendChar(buffer, size, used, '-');
  for (int pad = length; pad < width; ++pad) used = AppendChar(buffer, size, used, zeroPad ? '0' : ' ');
  if (negative && !zeroPad) used = AppendChar(buffer, size, used, '-');
  while (n > 0) used = AppendChar(buffer, size, used, digits[--n]);
  return used;
}

}  // namespace

// Returns the length actually stored, unlike snprintf, which returns the length the whole text
// would need. Callers can therefore pass the result straight to a write.
size_t FormatV(char* buffer, size_t size, const char* format, va_list args) {
  size_t used = 0;
  for (const char* p = format; *p; ++p) {
    if (*p != '%') {
      used = AppendChar(buffer, size, used, *p);
      continue;
    }
    ++p;
    bool zeroPad = false;
    if (*p == '0') {
      zeroPad = true;
      ++p;
    }
    int width = 0;
    while (*p >= '0' && *p <= '9') width = width * 10 + (*p++ - '0');
    int longs = 0;
    // Any length modifier selects a 64-bit argument below, since long, long long and size_t are
    // equally wide on this platform.
    while (*p == 'l' || *p == 'z') {
      longs += *p == 'z' ? 2 : 1;
      ++p;
    }
    switch (*p) {
      case '%': used = AppendChar(buffer, size, used, '%'); break;
      case 'c': used = AppendChar(buffer, size, used, static_cast<char>(va_arg(args, int))); break;
      case 's': {
        const char* s = va_arg(args, const char*);
        if (!s) s = "(null)";
        const size_t length = std::strlen(s);
        for (size_t pad = length; pad < static_cast<size_t>(width); ++pad) used = AppendChar(buffer, size, used, ' ');
        for (; *s; ++s) used = AppendChar(buffer, size, used, *s);
        break;
      }
      case 'd':
      case 'i': {
        const int64_t v = longs ? va_arg(args, long long) : va_arg(args, int);
        // Negating as unsigned keeps the smallest 64-bit value correct, whose magnitude does not
        // fit the signed type.
        const uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
        used = AppendNumber(buffer, size, used, magnitude, 10, false, v < 0, width, zeroPad);
        break;
      }
      case 'u':
      case 'x':
      case 'X': {
        const uint64_t v = longs ? va_arg(args, unsigned long long) : va_arg(args, unsigned);
        used = AppendNumber(buffer, size, used, v, *p == 'u' ? 10 : 16, *p == 'X', false, width, zeroPad);
        break;
      }
      // The format ended after a percent sign. Stepping back lets the loop's own increment land on
      // the terminator instead of beyond it.
      case '\0': --p; break;
      // Takes no argument from the list, so an unsupported conversion would leave its argument to
      // the next one.
      default: used = AppendChar(buffer, size, used, *p); break;
    }
  }
  // Ten characters into a buffer of 8 leave used at 10; the terminator goes to index 7 and 7 is
  // returned. With size 0 nothing is written.
  if (size > 0) buffer[used < size ? used : size - 1] = '\0';
  return used < size ? used : (size > 0 ? size - 1 : 0);
}

size_t Format(char* buffer, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const size_t n = FormatV(buffer, size, format, args);
  va_end(args);
  return n;
}

namespace {

// Stops at the first character that is no hex digit and leaves the pointer there. No digits at all
// gives 0, so callers detect bad input by checking the separator that follows.
uint64_t ParseHex(const char*& p) {
  uint64_t v = 0;
  for (;; ++p) {
    const char c = *p;
    if (c >= '0' && c <= '9') v = v * 16 + static_cast<uint64_t>(c - '0');
    else if (c >= 'a' && c <= 'f') v = v * 16 + static_cast<uint64_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') v = v * 16 + static_cast<uint64_t>(c - 'A' + 10);
    else return v;
  }
}

struct Mapping {
  uint64_t start, end, offset;
  char perms[5];
  // Points into the line being parsed, so it is valid only until the visit returns and must be
  // copied to be kept.
  const char* path;  // empty for anonymous memory
};

// The line "1000-3000 r-xp 0 08:02 17 /lib/a.so" gives start 0x1000, end 0x3000, perms "r-xp" and
// path "/lib/a.so". The end is the first address past the mapping.
bool ParseMapping(const char* line, Mapping* m) {
  const char* p = line;
  m->start = ParseHex(p);
  if (*p++ != '-') return false;
  m->end = ParseHex(p);
  if (*p++ != ' ') return false;
  for (int i = 0; i < 4; ++i) {
    if (!*p) return false;
    m->perms[i] = *p++;
  }
  m->perms[4] = '\0';
  if (*p++ != ' ') return false;
  m->offset = ParseHex(p);
  // device and inode, then the path after blanks
  for (int field = 0; field < 2; ++field) {
    while (*p == ' ') ++p;
    while (*p && *p != ' ') ++p;
  }
  while (*p == ' ') ++p;
  m->path = p;
  return true;
}

// Calls visit(const Mapping&) for every line of /proc/self/maps until it returns false.
template <typename Visit>
bool ForEachMapping(Visit visit) {
  // Uses plain descriptors and stack buffers because it also runs inside the signal handler. The
  // result is false only when the file cannot be opened; a visit that stops early still gives
  // true.
  const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char chunk[2048];
  char line[1024];
  // Kept across reads, since a line may begin in one chunk and end in the next.
  size_t lineLength = 0;
  bool going = true;
  while (going) {
    const ssize_t n = read(fd, chunk, sizeof(chunk));
    if (n <= 0) break;
    for (ssize_t i = 0; i < n && going; ++i) {
      if (chunk[i] != '\n') {
        // An overlong line loses its tail, which is part of the path; the addresses at its front
        // are still parsed.
        if (lineLength + 1 < sizeof(line)) line[lineLength++] = chunk[i];
        continue;
      }
      line[lineLength] = '\0';
      lineLength = 0;
      Mapping m;
      if (ParseMapping(line, &m)) going = visit(m);
    }
  }
  close(fd);
  return true;
}

}  // namespace

bool FindRegion(uint64_t address, uint64_t* start, uint64_t* end, bool* readable) {
  bool found = false;
  ForEachMapping([&](const Mapping& m) {
    // The visit returns true to go on and false to stop. When no mapping holds the address, the
    // outputs stay unset, so callers must look at the result first.
    if (address < m.start || address >= m.end) return true;
    *start = m.start;
    *end = m.end;
    *readable = m.perms[0] == 'r';
    found = true;
    return false;
  });
  return found;
}

__attribute__((no_sanitize("address", "undefined"))) uint64_t ReadWord(uint64_t address) {
  return *reinterpret_cast<const volatile uint64_t*>(address);
}

// The direct system call avoids the library's write, which memory-checking tools intercept to
// inspect the buffer.
long WriteRaw(int fd, const void* data, size_t length) { return syscall(SYS_write, fd, data, length); }

// Fills the buffer and flushes only when more has to go in. With 4000 bytes held and 200 to add,
// 96 go in, the buffer is flushed and the remaining 104 start it anew.
void FileOut::Write(const void* data, size_t length) {
  const char* p = static_cast<const char*>(data);
  while (length > 0 && m_ok) {
    if (m_used == sizeof(m_buffer)) Flush();
    const size_t n = length < sizeof(m_buffer) - m_used ? length : sizeof(m_buffer) - m_used;
    std::memcpy(m_buffer + m_used, p, n);
    m_used += n;
    p += n;
    length -= n;
  }
}

void FileOut::Memory(const void* data, size_t length) {
  // What was buffered earlier has to reach the file before the memory that is written past the
  // buffer, or the file's order would break.
  Flush();
  const char* p = static_cast<const char*>(data);
  while (length > 0 && m_ok) {
    const long n = WriteRaw(m_fd, p, length);
    if (n <= 0) {
      Fail();
      return;
    }
    // A write may take only part of the data; the loop continues with the rest.
    p += n;
    length -= static_cast<size_t>(n);
  }
}

void FileOut::Flush() {
  size_t done = 0;
  while (m_ok && done < m_used) {
    const ssize_t n = write(m_fd, m_buffer + done, m_used - done);
    if (n <= 0) {
      Fail();
      break;
    }
    done += static_cast<size_t>(n);
  }
  // The bytes are dropped after a failure too, so the buffer always has room again.
  m_used = 0;
}

void FileOut::Fail() {
  m_ok = false;
  // A write that returns 0 need not set errno; EIO then keeps the error from reading as none.
  m_error = static_cast<uint32_t>(errno ? errno : EIO);
}

uint64_t InstructionPointer(const ucontext_t* context) {
  return static_cast<uint64_t>(context->uc_mcontext.gregs[REG_RIP]);
}

uint64_t StackPointer(const ucontext_t* context) { return static_cast<uint64_t>(context->uc_mcontext.gregs[REG_RSP]); }

// The bits describe a page fault, so the callers use the result only for SIGSEGV. The fetch bit is
// tested first and takes precedence over the write bit.
uint32_t AccessOperation(const ucontext_t* context) {
  const uint64_t error = static_cast<uint64_t>(context->uc_mcontext.gregs[REG_ERR]);
  if (error & 0x10) return 8;  // instruction fetch
  if (error & 0x2) return 1;   // write
  return 0;
}

}  // namespace crash

namespace {

using crash::Format;

// Set by the first WriteCrashDump and not cleared again, so a process writes one set of crash
// files.
std::atomic<int> g_crashGuard{0};
std::atomic<int> g_crashWritten{0};  // set once the first crash's files are complete
std::atomic<long> g_utcOffset{0};  // seconds east of UTC, taken when the handler is installed
// Lets the handler run after a stack overflow, when the thread's own stack has no room left.
// Everything the handler calls must fit here, so large buffers on that path are static.
char g_alternateStack[64 * 1024];
// Per signal, the action that was in place before the first of ours: the signal is handed on to it.
struct sigaction g_handedOn[NSIG];
std::atomic<CrashFirstWriter> g_firstWriter{nullptr};

// The report's lines, formatted without allocating.
class ReportOut : public crash::FileOut {
 public:
  using FileOut::FileOut;
  // One call puts out at most 1023 characters; anything longer is cut.
  void Printf(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    char line[1024];
    va_list args;
    va_start(args, format);
    const size_t n = crash::FormatV(line, sizeof(line), format, args);
    va_end(args);
    Write(line, n);
  }
};

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void CivilFromDays(int64_t days, int* year, unsigned* month, unsigned* day) {
  // Moves day 0 to 1 March of year 0, so that a leap day is the last day of its counting year. Day
  // 0 becomes 719468: era 4, year 369 of the era, day 306 of that year, which comes out as 1
  // January 1970.
  days += 719468;
  // Rounds down for negative days as well; an era is 400 years, or 146097 days.
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0, so 10 and 11 are January and February of the following calendar
  // year.
  const unsigned mp = (5 * doy + 2) / 153;
  *day = doy - (153 * mp + 2) / 5 + 1;
  *month = mp < 10 ? mp + 3 : mp - 9;
  *year = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (*month <= 2 ? 1 : 0));
}

struct LocalTime {
  int year;
  unsigned month, day, hour, minute, second;
};

// Local time of a calendar time by the offset taken at installation; no time-zone files are read here.
bool ToLocal(time_t t, LocalTime* out) {
  // time() reports failure as -1. The output is left untouched then, so callers need a value of
  // their own for that case.
  if (t < 0) return false;
  const int64_t local = static_cast<int64_t>(t) + g_utcOffset.load();
  // Rounds down, so a local time before 1970 keeps a positive time of day: -3600 gives day -1 and
  // 82800 seconds, which is 23:00.
  const int64_t days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
  const int64_t seconds = local - days * 86400;
  CivilFromDays(days, &out->year, &out->month, &out->day);
  out->hour = static_cast<unsigned>(seconds / 3600);
  out->minute = static_cast<unsigned>(seconds / 60 % 60);
  out->second = static_cast<unsigned>(seconds % 60);
  return true;
}

// Gives for example "20240305_070911", a form that suits the file names built from it.
void FormatTimestamp(char* buffer, size_t size) {
  LocalTime lt;
  if (!ToLocal(time(nullptr), &lt)) {
    Format(buffer, size, "unknown_time");
    return;
  }
  Format(buffer, size, "%04d%02u%02u_%02u%02u%02u", lt.year, lt.month, lt.day, lt.hour, lt.minute, lt.second);
}

// Milliseconds since the system started, from /proc/uptime ("seconds.hundredths ..."), cut to 32 bits.
uint32_t UptimeMilliseconds() {
  // Zeroed and read one byte short, so the text is terminated whatever its length.
  char text[64] = {};
  const int fd = open("/proc/uptime", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  const ssize_t n = read(fd, text, sizeof(text) - 1);
  close(fd);
  if (n <= 0) return 0;
  uint64_t ms = 0;
  const char* p = text;
  while (*p >= '0' && *p <= '9') ms = ms * 10 + static_cast<uint64_t>(*p++ - '0');
  // "12345.67" becomes 12345000, then 6 adds 600 and 7 adds 70, which makes 12345670. Digits past
  // the third decimal are ignored.
  ms *= 1000;
  if (*p == '.') {
    uint64_t scale = 100;
    for (++p; *p >= '0' && *p <= '9' && scale > 0; ++p, scale /= 10) ms += static_cast<uint64_t>(*p - '0') * scale;
  }
  // The cut makes the value start again from 0 after about 49.7 days.
  return static_cast<uint32_t>(ms);
}

// A module covers its base up to, but not including, base plus size. The first record that fits
// wins, and an address outside them all gives nullptr.
const SModuleRecord* FindModule(const SModuleRecord* modules, size_t count, uint64_t address) {
  for (size_t i = 0; i < count; ++i)
    if (address >= modules[i].base && address < modules[i].base + modules[i].size) return &modules[i];
  return nullptr;
}

const char* SignalName(int signal) {
  switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
  }
}

// The process's command line with its words joined by blanks. Every word after "-cs" or "-ncs" is
// hidden: that form carries the login's session word.
void WriteCommandLine(ReportOut& out) {
  char text[4096];
  ssize_t length = 0;
  const int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ssize_t n;
    // Reads until the end or a full buffer; of a longer command line only the first 4096 bytes are
    // shown.
    while (length < static_cast<ssize_t>(sizeof(text)) &&
           (n = read(fd, text + length, sizeof(text) - static_cast<size_t>(length))) > 0)
      length += n;
    close(fd);
  }
  bool hide = false;
  bool first = true;
  for (ssize_t start = 0; start < length;) {
    ssize_t end = start;
    while (end < length && text[end] != '\0') ++end;
    if (end == start) {  // empty words (a rewritten argument area ends in NUL bytes)
      ++start;
      continue;
    }
    if (!first) out.Write(" ", 1);
    first = false;
    // The switch is set only after the option word itself is written, so "client -cs a b" is
    // reported as "client -cs <hidden> <hidden>". It is not turned off again.
    if (hide) {
      out.Write("<hidden>", 8);
    } else {
      out.Write(text + start, static_cast<size_t>(end - start));
      const size_t word = static_cast<size_t>(end - start);
      if ((word == 3 && std::memcmp(text + start, "-cs", 3) == 0) ||
          (word == 4 && std::memcmp(text + start, "-ncs", 4) == 0))
        hide = true;
    }
    start = end + 1;
  }
}

// The offset from the module's base stays the same wherever the module was loaded, so it can be
// compared between runs.
void WriteLocation(ReportOut& out, const char* label, uint64_t value, const SModuleRecord* modules, size_t count) {
  if (const SModuleRecord* m = FindModule(modules, count, value)) {
    out.Printf("%s=0x%016llX %s+0x%llX\n", label, static_cast<unsigned long long>(value), m->name,
               static_cast<unsigned long long>(value - m->base));
  } else {
    out.Printf("%s=0x%016llX\n", label, static_cast<unsigned long long>(value));
  }
}

// Opens the file by its relative name, so it is looked for in the working directory at the time of
// the crash. Its own descriptor keeps the seek away from the log's writing position.
void WriteSysErrTail(ReportOut& out) {
  const char* name = "syserr.txt";
  const int fd = open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    out.Printf("Could not open %s (error=%lu)\n", name, static_cast<unsigned long>(errno));
    return;
  }
  struct stat info;
  if (fstat(fd, &info) != 0) {
    out.Printf("Could not read %s size (error=%lu)\n", name, static_cast<unsigned long>(errno));
    close(fd);
    return;
  }
  // Static because it is as large as the whole alternate stack the handler runs on.
  static char tail[65536];
  const off_t size = info.st_size;
  const off_t want = size < static_cast<off_t>(sizeof(tail)) ? size : static_cast<off_t>(sizeof(tail));
  size_t got = 0;
  // Of a file of 100000 bytes the last 65536 are read, starting at 34464.
  if (want > 0 && lseek(fd, size - want, SEEK_SET) >= 0) {
    ssize_t n;
    while (got < static_cast<size_t>(want) && (n = read(fd, tail + got, static_cast<size_t>(want) - got)) > 0)
      got += static_cast<size_t>(n);
  }
  // Saved before close, which may change errno.
  const int readError = errno;
  close(fd);
  if (got == 0) {
    // An empty file also ends here and is reported with error 0, as no read was tried.
    out.Printf("Could not read %s tail (error=%lu)\n", name, static_cast<unsigned long>(want > 0 ? readError : 0));
    return;
  }
  out.Write(tail, got);
  if (tail[got - 1] != '\n') out.Write("\n", 1);
}

}  // namespace

// The crash record and its context may each be null; the sections that need them then print a line
// saying so, and the rest of the report is still written.
void WriteCrashReport(const char* reportPath, const char* dumpPath, const SCrashContext* crash,
                      const SModuleRecord* modules, size_t moduleCount, uint32_t dumpType, bool written,
                      uint32_t error, bool fallback) {
  const int fd = open(reportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  {
    // Lives in a block of its own so that its destructor flushes the last bytes before the
    // descriptor is closed.
    ReportOut out(fd);
    out.Printf("Quorvan Games client crash report\n");
    out.Printf("version=%u\n", kCrashBuildNumber);
    out.Printf("pid=%lu tid=%lu\n", static_cast<unsigned long>(getpid()),
               static_cast<unsigned long>(syscall(SYS_gettid)));
    out.Printf("uptime_ms=%lu\n", static_cast<unsigned long>(UptimeMilliseconds()));
    char path[4096];
    out.Printf("cwd=%s\n", getcwd(path, sizeof(path)) ? path : "");
    out.Printf("command_line=");
    WriteCommandLine(out);
    out.Printf("\n");

    // readlink adds no terminator, hence the byte kept free and the next line. On failure the path
    // becomes empty, and the stat below fails and is reported.
    const ssize_t exeLength = readlink("/proc/self/exe", path, sizeof(path) - 1);
    path[exeLength > 0 ? exeLength : 0] = '\0';
    struct stat info;
    LocalTime modified;
    if (stat(path, &info) == 0 && ToLocal(info.st_mtime, &modified)) {
      out.Printf("%s=%s size=%llu modified=%04u-%02u-%02u %02u:%02u:%02u\n", "executable", path,
                 static_cast<unsigned long long>(info.st_size), static_cast<unsigned>(modified.year), modified.month,
                 modified.day, modified.hour, modified.minute, modified.second);
    } else {
      out.Printf("%s=%s (stat failed: %lu)\n", "executable", path, static_cast<unsigned long>(errno));
    }
    out.Printf("dump=%s written=%s error=%lu fallback=%s type=0x%08X\n", dumpPath, written ? "yes" : "no",
               static_cast<unsigned long>(error), fallback ? "yes" : "no", dumpType);

    const ucontext_t* context = crash ? crash->context : nullptr;
    out.Printf("\n== exception ==\n");
    if (crash && crash->info) {
      const uint64_t address = context ? crash::InstructionPointer(context) : 0;
      const uint64_t faultAddress = reinterpret_cast<uint64_t>(crash->info->si_addr);
      out.Printf("signal=%d name=%s code=%d address=0x%016llX fault_address=0x%016llX\n", crash->signal,
                 SignalName(crash->signal), crash->info->si_code, static_cast<unsigned long long>(address),
                 static_cast<unsigned long long>(faultAddress));
      if (const SModuleRecord* m = FindModule(modules, moduleCount, address)) {
        out.Printf("module=%s base=0x%016llX rva=0x%llX path=%s\n", m->name, static_cast<unsigned long long>(m->base),
                   static_cast<unsigned long long>(address - m->base), m->path);
      }
      if (crash->signal == SIGSEGV && context) {
        const uint32_t op = crash::AccessOperation(context);
        out.Printf("access_violation_operation=%s address=0x%016llX\n",
                   op == 0 ? "read" : op == 1 ? "write" : "execute", static_cast<unsigned long long>(faultAddress));
      }
    } else {
      out.Printf("No exception record.\n");
    }

    out.Printf("\n== registers ==\n");
    if (context) {
      const greg_t* r = context->uc_mcontext.gregs;
      auto u = [](greg_t v) { return static_cast<unsigned long long>(v); };
      out.Printf("RAX=0x%016llX RBX=0x%016llX RCX=0x%016llX RDX=0x%016llX\n", u(r[REG_RAX]), u(r[REG_RBX]),
                 u(r[REG_RCX]), u(r[REG_RDX]));
      out.Printf("RSI=0x%016llX RDI=0x%016llX RBP=0x%016llX RSP=0x%016llX\n", u(r[REG_RSI]), u(r[REG_RDI]),
                 u(r[REG_RBP]), u(r[REG_RSP]));
      out.Printf("R8=0x%016llX R9=0x%016llX R10=0x%016llX R11=0x%016llX\n", u(r[REG_R8]), u(r[REG_R9]),
                 u(r[REG_R10]), u(r[REG_R11]));
      out.Printf("R12=0x%016llX R13=0x%016llX R14=0x%016llX R15=0x%016llX\n", u(r[REG_R12]), u(r[REG_R13]),
                 u(r[REG_R14]), u(r[REG_R15]));
      out.Printf("RIP=0x%016llX EFlags=0x%08lX\n", u(r[REG_RIP]),
                 static_cast<unsigned long>(static_cast<uint32_t>(r[REG_EFL])));
      WriteLocation(out, "instruction", crash::InstructionPointer(context), modules, moduleCount);
      WriteLocation(out, "stack", crash::StackPointer(context), modules, moduleCount);
    } else {
      out.Printf("No context record.\n");
    }

    out.Printf("\n== stack scan ==\n");
    if (!context) {
      out.Printf("No context record.\n");
    } else if (crash::StackPointer(context) == 0) {
      out.Printf("No stack pointer.\n");
    } else {
      const uint64_t sp = crash::StackPointer(context);
      uint64_t regionStart = 0, regionEnd = 0;
      bool readable = false;
      // Looked up once before the loop, as every lookup reads the whole mapping list again.
      const bool mapped = crash::FindRegion(sp, &regionStart, &regionEnd, &readable);
      // Covers 96 words, or 768 bytes, upwards from the stack pointer, and ends at the first slot
      // that does not fit the region.
      for (unsigned long long i = 0; i < 96; ++i) {
        const uint64_t slot = sp + 8 * i;
        // Slots are read only inside the stack pointer's own readable region.
        if (!mapped || !readable || slot < regionStart || slot + 8 > regionEnd) {
          out.Printf("[%02llu] 0x%016llX unreadable\n", i, static_cast<unsigned long long>(slot));
          break;
        }
        const uint64_t value = crash::ReadWord(slot);
        // A value inside a module may be a return address, but may as well be a data pointer or a
        // leftover; the scan does not unwind frames.
        if (const SModuleRecord* m = FindModule(modules, moduleCount, value)) {
          out.Printf("[%02llu] 0x%016llX -> 0x%016llX %s+0x%llX\n", i, static_cast<unsigned long long>(slot),
                     static_cast<unsigned long long>(value), m->name, static_cast<unsigned long long>(value - m->base));
        } else {
          out.Printf("[%02llu] 0x%016llX -> 0x%016llX\n", i, static_cast<unsigned long long>(slot),
                     static_cast<unsigned long long>(value));
        }
      }
    }

    out.Printf("\n== modules ==\n");
    for (size_t i = 0; i < moduleCount; ++i) {
      const SModuleRecord& m = modules[i];
      out.Printf("0x%016llX-0x%016llX size=0x%08lX %s %s\n", static_cast<unsigned long long>(m.base),
                 static_cast<unsigned long long>(m.base + m.size), static_cast<unsigned long>(m.size), m.name, m.path);
    }

    out.Printf("\n== syserr tail ==\n");
    WriteSysErrTail(out);
  }
  close(fd);
}

// Joins the several mappings of one file into one record: 0x1000-0x3000 and 0x3000-0x4000 of the
// same path give base 0x1000 and size 0x3000. Every mapped file counts, not just libraries.
size_t SnapshotModules(SModuleRecord* records, size_t capacity) {
  size_t count = 0;
  crash::ForEachMapping([&](const crash::Mapping& m) {
    // Anonymous memory and names in brackets such as "[stack]" are passed over. They do not end a
    // module either, so a gap of that kind is included in its size.
    if (m.path[0] != '/') return true;
    SModuleRecord* last = count > 0 ? &records[count - 1] : nullptr;
    if (last && std::strcmp(last->path, m.path) == 0 && m.start >= last->base) {
      last->size = static_cast<uint32_t>(m.end - last->base);
      return true;
    }
    // Tested after the joining step, so the last record can still grow in a full table; the first
    // new file beyond the capacity ends the walk.
    if (count == capacity) return false;
    SModuleRecord& r = records[count++];
    r.base = m.start;
    r.size = static_cast<uint32_t>(m.end - m.start);
    crash::Format(r.path, sizeof(r.path), "%s", m.path);
    const char* slash = std::strrchr(r.path, '/');
    crash::Format(r.name, sizeof(r.name), "%s", slash ? slash + 1 : r.path);
    return true;
  });
  return count;
}

// Allocates, so it is meant for ordinary code; the crash path uses the array form with a static
// table.
void SnapshotModules(std::vector<SModuleRecord>& out) {
  std::vector<SModuleRecord> records(1024);
  records.resize(SnapshotModules(records.data(), records.size()));
  out = std::move(records);
}

void FormatCrashTimestamp(std::string& out) {
  const time_t now = time(nullptr);
  struct tm local;
  char buffer[32];
  // localtime_r may take locks and read time-zone data, so this version does not belong in the
  // handler; FormatTimestamp gives the same form there.
  if (!localtime_r(&now, &local) || strftime(buffer, sizeof(buffer), "%Y%m%d_%H%M%S", &local) == 0) {
    out = "unknown_time";
    return;
  }
  out = buffer;
}

bool IsReadableRange(uint64_t address, uint64_t length) {
  uint64_t start, end;
  bool readable;
  if (!crash::FindRegion(address, &start, &end, &readable)) return false;
  // The whole range has to lie in one mapping, even if the next one is readable too. Comparing
  // with end - address avoids the overflow that address + length could cause.
  return readable && length <= end - address;
}

// One error-log line as the log's own writers stamp it ("MMDD hh:mm:sssss :: "), with the general log's
// copy; written straight to the descriptors, as the stream writers may hold locks the crashed thread
// interrupted.
void WriteErrorLogLine(const char* text) {
  // Zeroed first, so a failed conversion stamps zeros rather than indeterminate values.
  LocalTime lt{};
  ToLocal(time(nullptr), &lt);
  char stamp[32];
  // The last field is the timer's milliseconds within its current minute, not wall-clock seconds:
  // 75250 gives 15250.
  Format(stamp, sizeof(stamp), "%02u%02u %02u:%02u:%05u :: ", lt.month, lt.day, lt.hour, lt.minute,
         static_cast<unsigned>(XJTimer_GetMSec() % 60000u));
  char line[640];
  const size_t n = Format(line, sizeof(line), "%s%s\n", stamp, text);
  crash::WriteRaw(SysErrDescriptor(), line, n);
  const int general = GeneralLogDescriptor();
  if (general < 0) return;
  const size_t m = Format(line, sizeof(line), "%sSYSERR: %s\n", stamp, text);
  crash::WriteRaw(general, line, m);
}

void WriteCrashDump(const SCrashContext* crash) {
  // Later callers return at once, perhaps before the files are complete; waiting for them is left
  // to the signal handler.
  if (g_crashGuard.exchange(1) != 0) return;
  // The result is ignored because the directory usually exists already; if it cannot be made,
  // opening the dump fails and records the error.
  mkdir("logs", 0755);
  char stamp[32];
  FormatTimestamp(stamp, sizeof(stamp));
  char dumpPath[128], reportPath[128];
  Format(dumpPath, sizeof(dumpPath), "logs/quorvangamesclient_%u_%s.dmp", kCrashBuildNumber, stamp);
  Format(reportPath, sizeof(reportPath), "logs/quorvangamesclient_%u_%s.txt", kCrashBuildNumber, stamp);
  // Static to spare the handler's stack, which the guard above allows, since only one caller gets
  // this far.
  static SModuleRecord s_modules[512];
  const size_t moduleCount = SnapshotModules(s_modules, 512);

  uint32_t dumpType = kCrashDumpTypeFull;
  uint32_t error = 0;
  bool written = false;
  bool fallback = false;
  const int fd = open(dumpPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = static_cast<uint32_t>(errno);
  } else {
    written = WriteMinidump(fd, crash, s_modules, moduleCount, dumpType, &error);
    if (!written) {
      // The smallest dump in place of the failed full one; the first failure's error is kept.
      if (ftruncate(fd, 0) != 0) {
      }
      // Truncating does not move the file position; without the seek the second dump would start
      // after a gap.
      lseek(fd, 0, SEEK_SET);
      fallback = true;
      dumpType = 0;
      uint32_t secondError = 0;
      written = WriteMinidump(fd, crash, s_modules, moduleCount, dumpType, &secondError);
      // If the small dump fails too, its error replaces the first one.
      if (!written) error = secondError;
    }
    close(fd);
  }
  // Written even when no dump could be made, so the dump's error is on record in the report.
  WriteCrashReport(reportPath, dumpPath, crash, s_modules, moduleCount, dumpType, written, error, fallback);

  char line[512];
  if (crash && crash->info) {
    const uint64_t address = crash->context ? crash::InstructionPointer(crash->context) : 0;
    if (const SModuleRecord* m = FindModule(s_modules, moduleCount, address)) {
      // The exception field is the signal number in hex, so SIGSEGV, 11, shows as 0x0000000B.
      Format(line, sizeof(line), "Crash dump: %s report: %s exception=0x%08lX at %s+0x%llX", dumpPath, reportPath,
             static_cast<unsigned long>(crash->signal), m->name, static_cast<unsigned long long>(address - m->base));
    } else {
      Format(line, sizeof(line), "Crash dump: %s report: %s exception=0x%08lX at 0x%016llX", dumpPath, reportPath,
             static_cast<unsigned long>(crash->signal), static_cast<unsigned long long>(address));
    }
  } else {
    Format(line, sizeof(line), "Crash dump: %s report: %s", dumpPath, reportPath);
  }
  WriteErrorLogLine(line);
  // Set last, as it releases the threads waiting in CrashSignalHandler to end the process.
  g_crashWritten = 1;
}

namespace {

// Runs on the crashing thread in a fixed order: first writer, crash files, wait, earlier handler,
// default action. Reaching the last two sooner could end the process before the files are
// complete.
void CrashSignalHandler(int signal, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  if (const CrashFirstWriter writer = g_firstWriter.load())
    writer(signal, info, static_cast<const ucontext_t*>(context));
  const SCrashContext crash{signal, info, static_cast<const ucontext_t*>(context)};
  WriteCrashDump(&crash);
  // A thread that faults while another one is still writing waits for the files (at most ten seconds)
  // before it takes the process down.
  for (int waited = 0; g_crashWritten == 0 && waited < 1000; ++waited) {
    // A thousand rounds of 10 ms make the ten seconds. The thread that wrote the files finds the
    // flag set and does not wait.
    poll(nullptr, 0, 10);
  }
  errno = savedErrno;
  // A handler that was there before ours takes the signal on: a fuzzer's or a sanitizer's keeps its own
  // report and the input that crashed. Where there was none, or it returns, die of the same signal: it
  // stays pending while the handler runs and the default action takes it.
  const struct sigaction& before = g_handedOn[signal];
  // The two handler fields may share storage, so SA_SIGINFO has to decide which one is valid
  // before it is called.
  if ((before.sa_flags & SA_SIGINFO) && before.sa_sigaction)
    before.sa_sigaction(signal, info, context);
  else if (!(before.sa_flags & SA_SIGINFO) && before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN)
    before.sa_handler(signal);
  struct sigaction action;
  std::memset(&action, 0, sizeof(action));
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  errno = savedErrno;
  // Needed for a signal sent from outside, which, unlike a faulting instruction, would not occur
  // again when the handler returns.
  raise(signal);
}

}  // namespace

void InstallCrashHandler() {
  // Local time inside the handler comes from this offset: reading the time-zone files there is unsafe.
  tzset();
  const time_t now = time(nullptr);
  struct tm local;
  // If this fails the offset stays 0 and the handler's times are in UTC. It is not updated later,
  // so a clock change after installation does not show in them.
  if (localtime_r(&now, &local)) g_utcOffset = local.tm_gmtoff;

  stack_t stack;
  std::memset(&stack, 0, sizeof(stack));
  stack.ss_sp = g_alternateStack;
  stack.ss_size = sizeof(g_alternateStack);
  // Applies to the calling thread only; SA_ONSTACK below has no effect in a thread without an
  // alternate stack of its own.
  sigaltstack(&stack, nullptr);

  struct sigaction action;
  std::memset(&action, 0, sizeof(action));
  action.sa_sigaction = CrashSignalHandler;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  // With nothing added to the mask, only the signal being handled is blocked while the handler
  // runs.
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) {
    struct sigaction before;
    sigaction(signal, &action, &before);
    // Installed again (the application does so after the start-up), ours is not what it hands on to.
    if (!((before.sa_flags & SA_SIGINFO) && before.sa_sigaction == CrashSignalHandler))
      g_handedOn[signal] = before;
  }
}

// The writer runs inside the signal handler ahead of the guard, so it must be async-signal-safe
// and cope with several threads crashing at once. A nullptr turns it off.
void SetCrashFirstWriter(CrashFirstWriter writer) { g_firstWriter = writer; }
