#include "core/ErrorLog.h"

#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "core/Timer.h"
#include "platform/os/Clock.h"
#include "platform/os/MessageBox.h"

namespace {

FILE* g_errorLog = nullptr;
bool g_loggingEnabled = false;
// Every stream write is flushed at once, so a line written straight to these never overtakes a buffer.
std::atomic<int> g_errorDescriptor{2};
std::atomic<int> g_generalDescriptor{-1};
uint32_t g_logThreshold = 0;

CLogFile g_logFile;

constexpr const char* kStampFormat = "%02d%02d %02d:%02d:%05d :: ";
constexpr size_t kErrorTextLength = 1017;
constexpr const char* kContinuation = "| ";

// ---- escaping ----

// A text of bounded length; what does not fit is cut, and an escape is written whole or not at all.
class CBoundedText {
 public:
  CBoundedText(char* buffer, size_t size) : m_buffer(buffer), m_capacity(size - 1) { m_buffer[0] = '\0'; }
  void Put(const char* bytes, size_t count) {
    const size_t n = count < m_capacity - m_length ? count : m_capacity - m_length;
    std::memcpy(m_buffer + m_length, bytes, n);
    m_length += n;
    m_buffer[m_length] = '\0';
  }
  void Put(char c) { Put(&c, 1); }
  // Control characters as C escapes; every other byte (the code page's letters too) as it is.
  void PutEscaped(const char* bytes, size_t count, bool keepLineBreaks) {
    for (size_t i = 0; i < count && m_length < m_capacity; ++i) {
      const unsigned char c = static_cast<unsigned char>(bytes[i]);
      if ((c >= 0x20 && c != 0x7F) || (c == '\n' && keepLineBreaks)) {
        Put(static_cast<char>(c));
        continue;
      }
      char escape[5];
      switch (c) {
        case '\n':
          std::memcpy(escape, "\\n", 3);
          break;
        case '\r':
          std::memcpy(escape, "\\r", 3);
          break;
        case '\t':
          std::memcpy(escape, "\\t", 3);
          break;
        default:
          std::snprintf(escape, sizeof(escape), "\\x%02x", c);
          break;
      }
      const size_t n = std::strlen(escape);
      if (m_capacity - m_length < n) {
        m_capacity = m_length;  // nothing after a cut escape
        break;
      }
      Put(escape, n);
    }
  }
  size_t Length() const { return m_length; }

 private:
  char* m_buffer;
  size_t m_capacity;
  size_t m_length = 0;
};

// One conversion with up to two '*' values before its argument.
template <typename T>
int FormatOne(char* out, size_t size, const char* spec, int stars, const int* starValues, T value) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  if (stars == 0) return std::snprintf(out, size, spec, value);
  if (stars == 1) return std::snprintf(out, size, spec, starValues[0], value);
  return std::snprintf(out, size, spec, starValues[0], starValues[1], value);
#pragma GCC diagnostic pop
}

// vsnprintf, except that the control characters of what a string or character argument brings are
// escaped: the format is the program's own text, the arguments may be anybody's.
void FormatEscaped(CBoundedText& out, const char* format, va_list args) {
  const int savedErrno = errno;
  char piece[2048];
  for (const char* f = format; *f;) {
    if (*f != '%') {
      out.Put(*f++);
      continue;
    }
    const char* specStart = f++;
    if (*f == '%') {
      out.Put('%');
      ++f;
      continue;
    }
    int stars = 0, starValues[2] = {0, 0};
    while (*f && std::strchr("-+ #0'", *f)) ++f;
    if (*f == '*') {
      starValues[stars++] = va_arg(args, int);
      ++f;
    } else {
      while (std::isdigit(static_cast<unsigned char>(*f))) ++f;
    }
    if (*f == '.') {
      ++f;
      if (*f == '*') {
        starValues[stars++] = va_arg(args, int);
        ++f;
      } else {
        while (std::isdigit(static_cast<unsigned char>(*f))) ++f;
      }
    }
    const char* lengthStart = f;
    while (*f && std::strchr("hlLqjzZt", *f)) ++f;
    const std::string length(lengthStart, f);
    const char conversion = *f;
    if (!conversion) break;
    ++f;
    const std::string spec(specStart, f);
    const char* s = spec.c_str();
    auto one = [&](auto value) { return FormatOne(piece, sizeof piece, s, stars, starValues, value); };
    int n = -1;
    bool escape = false;
    switch (conversion) {
      case 'd':
      case 'i':
        if (length == "ll" || length == "q")
          n = one(va_arg(args, long long));
        else if (length == "l")
          n = one(va_arg(args, long));
        else if (length == "j")
          n = one(va_arg(args, intmax_t));
        else if (length == "z" || length == "Z")
          n = one(va_arg(args, ssize_t));
        else if (length == "t")
          n = one(va_arg(args, ptrdiff_t));
        else
          n = one(va_arg(args, int));
        break;
      case 'o':
      case 'u':
      case 'x':
      case 'X':
        if (length == "ll" || length == "q")
          n = one(va_arg(args, unsigned long long));
        else if (length == "l")
          n = one(va_arg(args, unsigned long));
        else if (length == "j")
          n = one(va_arg(args, uintmax_t));
        else if (length == "z" || length == "Z")
          n = one(va_arg(args, size_t));
        else if (length == "t")
          n = one(va_arg(args, ptrdiff_t));
        else
          n = one(va_arg(args, unsigned));
        break;
      case 'e':
      case 'E':
      case 'f':
      case 'F':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        if (length == "L")
          n = one(va_arg(args, long double));
        else
          n = one(va_arg(args, double));
        break;
      case 'c':
      case 'C':
        if (length == "l" || conversion == 'C')
          n = one(va_arg(args, wint_t));
        else
          n = one(va_arg(args, int));
        escape = true;
        break;
      case 's':
      case 'S':
        if (length == "l" || conversion == 'S')
          n = one(va_arg(args, const wchar_t*));
        else
          n = one(va_arg(args, const char*));
        escape = true;
        break;
      case 'p':
        n = one(va_arg(args, void*));
        break;
      case 'n':
        (void)va_arg(args, void*);  // counts nothing here
        continue;
      case 'm':
        errno = savedErrno;
        n = one(0);
        break;
      default:
        // Not a conversion: written as it stands, taking no argument.
        out.Put(spec.data(), spec.size());
        continue;
    }
    if (n < 0) continue;
    const size_t written = static_cast<size_t>(n) < sizeof piece ? static_cast<size_t>(n) : sizeof piece - 1;
    if (escape)
      out.PutEscaped(piece, written, false);
    else
      out.Put(piece, written);
  }
  errno = savedErrno;
}

// ---- the error log's bound and folding ----

// How an entry's text becomes lines: as the writers of formats write it (one stamp, the text as it is,
// a newline added unless it is the raw writer), or as an entry of several lines (each line stamped, the
// later ones marked, no blank line at the end).
enum class EEntry { Line, Raw, Lines };

// A place that writes to the error log (a format, or the caller of SysErrLines) and the line it wrote
// last, with how often it wrote it in a row.
struct SFoldSlot {
  bool used = false;
  const void* place = nullptr;
  std::string text;
  EEntry kind = EEntry::Line;
  uint64_t seen = 0;
  uint64_t unreported = 0;
  uint64_t lastUse = 0;
};

struct SErrorLogState {
  std::mutex mutex;
  size_t written = 0;
  bool full = false;
  uint64_t clock = 0;
  SFoldSlot slots[64];
};

// Never destroyed: an object going at exit may still write a line.
SErrorLogState& State() {
  static SErrorLogState* state = new SErrorLogState;
  return *state;
}

bool Stamp(char (&stamp)[32]) {
  std::tm local{};
  if (!os::LocalCalendarTime(local)) return false;
  const int msec = static_cast<int>(XJTimer_GetMSec() % 60000u);
  std::snprintf(stamp, sizeof(stamp), kStampFormat, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                local.tm_min, msec);
  return true;
}

// Writes one entry in a single write, so that lines of other threads cannot split it, and counts it
// against the run's budget while the log is a file. The suffix ends the entry's first line. Holds the
// state's lock.
void EmitLocked(SErrorLogState& state, const std::string& text, EEntry kind, const std::string& suffix) {
  if (g_errorLog && state.full) return;
  char stamp[32];
  if (!Stamp(stamp)) return;
  std::string entry;
  if (kind == EEntry::Lines) {
    size_t begin = 0;
    for (bool first = true;; first = false) {
      const size_t end = text.find('\n', begin);
      const bool last = end == std::string::npos;
      entry += stamp;
      if (!first) entry += kContinuation;
      entry.append(text, begin, (last ? text.size() : end) - begin);
      if (first) entry += suffix;
      entry += '\n';
      if (last) break;
      begin = end + 1;
    }
  } else if (suffix.empty()) {
    entry = stamp + text;
    if (kind == EEntry::Line) entry += '\n';
  } else {
    // A count stands on a line of its own: the first line of the text, cut so that the count fits.
    const size_t keep = kErrorTextLength - suffix.size();
    entry = stamp + text.substr(0, std::min({text.find('\n'), text.size(), keep})) + suffix + '\n';
  }
  static const char kFull[] = "syserr.txt has reached its limit for one run; later lines are left out\n";
  if (g_errorLog && state.written + entry.size() + std::strlen(stamp) + sizeof(kFull) > kErrorLogRunBudget) {
    state.full = true;
    entry = std::string(stamp) + kFull;
  }
  FILE* stream = g_errorLog ? g_errorLog : stderr;
  std::fwrite(entry.data(), 1, entry.size(), stream);
  std::fflush(stream);
  state.written += entry.size();
  if (g_loggingEnabled && !state.full) {
    std::string copy = "SYSERR: " + text + suffix;
    if (kind != EEntry::Raw || !suffix.empty()) copy += '\n';
    LogFileWrite(copy.c_str());
  }
}

void ReportLocked(SErrorLogState& state, SFoldSlot& slot) {
  if (!slot.used || slot.unreported == 0) return;
  EmitLocked(state, slot.text, slot.kind, " [repeated " + std::to_string(slot.unreported) + " more times]");
  slot.unreported = 0;
}

void ReportAllLocked(SErrorLogState& state) {
  for (SFoldSlot& slot : state.slots) ReportLocked(state, slot);
}

// A place that writes the line it wrote last again: its first copies are written, later ones counted and
// reported at 100, 1000, ... copies, and when the place writes another line. Lines of other places in
// between do not matter; a place that changes its line every time is never folded. Only the error-log
// file is guarded so: before StartLogging every line goes to stderr as it comes.
void WriteEntry(const void* place, const std::string& text, EEntry kind) {
  SErrorLogState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (!g_errorLog) {
    EmitLocked(state, text, kind, "");
    return;
  }
  SFoldSlot* slot = nullptr;
  SFoldSlot* oldest = &state.slots[0];
  for (SFoldSlot& candidate : state.slots) {
    if (candidate.used && candidate.place == place) {
      slot = &candidate;
      break;
    }
    if (!candidate.used || (oldest->used && candidate.lastUse < oldest->lastUse)) oldest = &candidate;
  }
  if (!slot) slot = oldest;
  if (!slot->used || slot->text != text || slot->kind != kind) {
    ReportLocked(state, *slot);
    *slot = SFoldSlot{};
    slot->used = true;
    slot->place = place;
    slot->text = text;
    slot->kind = kind;
  }
  slot->lastUse = ++state.clock;
  ++slot->seen;
  if (slot->seen <= kErrorLogWrittenInFull) {
    EmitLocked(state, text, kind, "");
    return;
  }
  ++slot->unreported;
  uint64_t power = 100;
  while (power < slot->seen && power <= UINT64_MAX / 10) power *= 10;
  if (power == slot->seen) ReportLocked(state, *slot);
}

// A line of a format: its text escaped and cut to the line's length, an escape whole or not at all.
void WriteLine(const char* format, va_list args) {
  char text[kErrorTextLength + 1];
  CBoundedText out(text, sizeof(text));
  FormatEscaped(out, format, args);
  WriteEntry(format, text, EEntry::Line);
}

// A fresh run of the log: what is still counted goes to the stream being left.
void ResetLog() {
  SErrorLogState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  ReportAllLocked(state);
  for (SFoldSlot& slot : state.slots) slot = SFoldSlot{};
  state.written = 0;
  state.full = false;
}

// The counts of lines still folded when the program ends.
struct SReportAtExit {
  ~SReportAtExit() {
    SErrorLogState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    ReportAllLocked(state);
  }
} g_reportAtExit;

// One stamped entry in a single write, so that lines of other threads cannot split it.
void WriteStampedTo(FILE* file, const char* text) {
  char stamp[32];
  if (!Stamp(stamp)) return;
  std::fprintf(file, "%s%s", stamp, text);
  std::fflush(file);
}

// vsnprintf into a fixed buffer: the text is cut to size - 1 characters and always terminated.
template <size_t N>
void FormatInto(char (&buffer)[N], const char* format, va_list args) {
  if (std::vsnprintf(buffer, N, format, args) < 0) buffer[0] = '\0';
}

void WriteGeneral(const char* text) {
  if (g_loggingEnabled) LogFileWrite(text);
}

void VLogFormat(const char* format, va_list args, bool newline) {
  char buffer[1025 + 1];  // room for the newline
  if (std::vsnprintf(buffer, 1025, format, args) < 0) buffer[0] = '\0';
  if (newline) std::strcat(buffer, "\n");
  WriteGeneral(buffer);
}

}  // namespace

void StartLogging(bool enableGeneralLog) {
  ResetLog();
  if (g_errorLog) std::fclose(g_errorLog);
  g_errorLog = std::fopen("syserr.txt", "w");
  g_errorDescriptor = g_errorLog ? fileno(g_errorLog) : 2;
  if (enableGeneralLog) {
    g_loggingEnabled = true;
    g_logFile.Open("log.txt");
    g_generalDescriptor = g_logFile.Descriptor();
  }
}

void StopLoggingForTest() {
  ResetLog();
  g_errorDescriptor = 2;
  g_generalDescriptor = -1;
  if (g_errorLog) std::fclose(g_errorLog);
  g_errorLog = nullptr;
  g_loggingEnabled = false;
  g_logFile.Close();
}

void SendErrorLogToForTest(const char* path) {
  ResetLog();
  if (g_errorLog) std::fclose(g_errorLog);
  g_errorLog = std::fopen(path, "w");
  g_errorDescriptor = g_errorLog ? fileno(g_errorLog) : 2;
}

void SetLogThreshold(uint32_t level) { g_logThreshold = level; }
int SysErrDescriptor() { return g_errorDescriptor.load(); }
int GeneralLogDescriptor() { return g_generalDescriptor.load(); }

void SysErrFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteLine(format, args);
  va_end(args);
}

void SysErrFormatChecked(const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteLine(format, args);
  va_end(args);
}

void SysErrFormatRaw(const char* format, ...) {
  char text[1024];
  CBoundedText out(text, sizeof(text));
  va_list args;
  va_start(args, format);
  FormatEscaped(out, format, args);
  va_end(args);
  WriteEntry(format, text, EEntry::Raw);
}

__attribute__((noinline)) void SysErrLines(const char* text) {
  std::string_view all(text ? text : "");
  while (!all.empty() && all.back() == '\n') all.remove_suffix(1);
  // Each line escaped and cut on its own.
  std::string lines;
  for (size_t begin = 0;;) {
    const size_t end = std::min(all.find('\n', begin), all.size());
    char line[kErrorTextLength + 1];
    CBoundedText out(line, sizeof(line));
    out.PutEscaped(all.data() + begin, end - begin, false);
    if (begin != 0) lines += '\n';
    lines.append(line, out.Length());
    if (end == all.size()) break;
    begin = end + 1;
  }
  // Each caller is a place of its own: a traceback and the box that shows it are not one line repeated.
  WriteEntry(__builtin_return_address(0), lines, EEntry::Lines);
}

CLogFile::~CLogFile() { Close(); }

bool CLogFile::Open(const char* path) {
  Close();
  m_file = std::fopen(path, "w");
  return m_file != nullptr;
}

void CLogFile::Close() {
  if (m_file) std::fclose(m_file);
  m_file = nullptr;
}

void CLogFile::WriteStamped(const char* text) {
  if (m_file) WriteStampedTo(m_file, text);
}

void LogFileWrite(const char* text) {
  if (CLogFile* log = CLogFile::InstancePtr()) log->WriteStamped(text);
}

void LogFileFormat(const char* format, ...) {
  char buffer[1025];
  va_list args;
  va_start(args, format);
  FormatInto(buffer, format, args);
  va_end(args);
  LogFileWrite(buffer);
}

void LogText(const char* text) { WriteGeneral(text); }

void LogLine(const char* text) {
  if (!g_loggingEnabled) return;
  std::string line = text ? text : "";
  line += '\n';
  LogFileWrite(line.c_str());
}

void LogFormat(const char* format, ...) {
  if (!g_loggingEnabled) return;
  va_list args;
  va_start(args, format);
  VLogFormat(format, args, false);
  va_end(args);
}

void LogFormatLine(const char* format, ...) {
  if (!g_loggingEnabled) return;
  va_list args;
  va_start(args, format);
  VLogFormat(format, args, true);
  va_end(args);
}

void LogTextAtLevel(uint32_t level, const char* text) {
  if (level >= g_logThreshold) LogText(text);
}

void LogLineAtLevel(uint32_t level, const char* text) {
  if (level >= g_logThreshold) LogLine(text);
}

void LogFormatAtLevel(uint32_t level, const char* format, ...) {
  if (level < g_logThreshold || !g_loggingEnabled) return;
  va_list args;
  va_start(args, format);
  VLogFormat(format, args, false);
  va_end(args);
}

void LogFormatLineAtLevel(uint32_t level, const char* format, ...) {
  if (level < g_logThreshold || !g_loggingEnabled) return;
  va_list args;
  va_start(args, format);
  VLogFormat(format, args, true);
  va_end(args);
}

void MessageBoxLog(const char* text, const char* caption, void* owner) {
  if (!text) text = "";
  if (!caption) caption = "LOG";
  // The box's own line breaks are its layout.
  if (!os::ShowMessageBox(caption, text, owner)) SysErrLines((std::string(caption) + ": " + text).c_str());
  LogLine(text);
}

void MessageBoxLogFormat(const char* format, ...) {
  char buffer[2048];
  va_list args;
  va_start(args, format);
  FormatInto(buffer, format, args);
  va_end(args);
  MessageBoxLog(buffer);
}

void AttachDebugConsole() {}

void HexDump(const void* bytes, size_t length) {
  static const char kDashes[] = "------------------------------------------------------------------\n";
  const auto* data = static_cast<const uint8_t*>(bytes);
  std::string out = kDashes;
  size_t offset = 0;
  do {
    const size_t row = length - offset < 16 ? length - offset : 16;
    char cell[4];
    for (size_t column = 0; column < 16; ++column) {
      if (column < row) {
        std::snprintf(cell, sizeof(cell), "%02x ", data[offset + column]);
        out += cell;
      } else {
        out += "   ";
      }
    }
    out += "| ";
    for (size_t column = 0; column < row; ++column) {
      const uint8_t c = data[offset + column];
      out += (c >= 0xA0 || (c >= 0x20 && c < 0x7F)) ? static_cast<char>(c) : '.';
    }
    out += '\n';
    offset += row;
  } while (offset < length);
  out += kDashes;
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}

void PrintIndented(FILE* file, int indent, const char* format, ...) {
  for (int i = 0; i < indent; ++i) std::fputs("    ", file);
  va_list args;
  va_start(args, format);
  std::vfprintf(file, format, args);
  va_end(args);
}
