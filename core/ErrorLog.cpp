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
#include <unordered_map>
#include <vector>

#include "core/Timer.h"
#include "platform/os/Clock.h"
#include "platform/os/EscapedText.h"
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
constexpr size_t kRawTextLength = 1023;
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
  void PutEscaped(const char* bytes, size_t count) {
    for (size_t i = 0; i < count && m_length < m_capacity; ++i) {
      char escape[5];
      const size_t n = os::EscapeOfControlCharacter(static_cast<unsigned char>(bytes[i]), escape);
      if (n == 0) {
        Put(bytes[i]);
        continue;
      }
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

// What the text of an argument may take once the run's share of outside text is spent: enough for a
// name or a number to be recognised, too little to fill the log.
constexpr size_t kOutsideTextCut = 64;

// vsnprintf, except that the control characters of what a string or character argument brings are
// escaped: the format is the program's own text, the arguments may be anybody's. Each such argument is
// cut to `argumentLimit` bytes ("..." marks the cut); `outside` tells whether any of them brought text.
void FormatEscaped(CBoundedText& out, const char* format, va_list args, size_t argumentLimit, bool* outside) {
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
    if (!escape) {
      out.Put(piece, written);
      continue;
    }
    if (written > 0) *outside = true;
    out.PutEscaped(piece, std::min(written, argumentLimit));
    if (written > argumentLimit) out.Put("...", 3);
  }
  errno = savedErrno;
}

// ---- the error log's bounds and folding ----

// How an entry's text becomes lines: as the writers of formats write it (one stamp, the text as it is,
// a newline added unless it is the raw writer), or as an entry of several lines (each line stamped, the
// later ones marked, no blank line at the end).
enum class EEntry { Line, Raw, Lines };

constexpr size_t kFoldSlots = 256;
// Beyond this many places, new ones share one account (places are the writers' callers: a few hundred).
constexpr size_t kPlaceAccounts = 4096;

// A line a place (a writer's caller) wrote, with how often it wrote it since it came into the table.
struct SFoldSlot {
  bool used = false;
  const void* place = nullptr;
  std::string text;
  EEntry kind = EEntry::Line;
  bool outside = false;
  uint64_t seen = 0;
  uint64_t unreported = 0;
  uint64_t lastUse = 0;
};

// What one place has written in this run, and what it was refused once its share was spent.
struct SPlaceAccount {
  size_t written = 0;
  bool quiet = false;
  std::string what;  // the first line it was refused, to name it by
  uint64_t leftOut = 0;
};

struct SErrorLogState {
  std::mutex mutex;
  size_t written = 0;
  size_t outsideWritten = 0;
  // Read without the lock by the formatting, which happens before it.
  std::atomic<bool> outsideSpent{false};
  bool full = false;
  uint64_t clock = 0;
  SFoldSlot slots[kFoldSlots];
  std::unordered_map<const void*, SPlaceAccount> places;
  // The places whose share is spent, in the order they spent it: their counts are written so.
  std::vector<const void*> quieted;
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

// The first line of a text, cut so that a note of the log's own after it still fits the line's length.
std::string FirstLineBefore(const std::string& text, const std::string& note) {
  const size_t keep = kErrorTextLength > note.size() ? kErrorTextLength - note.size() : 0;
  return text.substr(0, std::min({text.find('\n'), text.size(), keep})) + note;
}

// The bytes of an entry: a stamp ("MMDD hh:mm:sssss :: ") on each line, the marks and the line ends.
size_t EntrySize(const std::string& text, EEntry kind) {
  constexpr size_t kStamp = 20;
  if (kind != EEntry::Lines) return kStamp + text.size() + (kind == EEntry::Line ? 1 : 0);
  const size_t lines = size_t(std::count(text.begin(), text.end(), '\n')) + 1;
  return text.size() + lines * (kStamp + 1) + (lines - 1) * std::strlen(kContinuation);
}

// An entry's lines as they are written: each stamped, the lines after the first marked.
std::string EntryOf(const char* stamp, const std::string& text, EEntry kind) {
  std::string entry;
  entry.reserve(EntrySize(text, kind));
  if (kind != EEntry::Lines) {
    entry += stamp;
    entry += text;
    if (kind == EEntry::Line) entry += '\n';
    return entry;
  }
  for (size_t begin = 0, first = 1;; first = 0) {
    const size_t end = text.find('\n', begin);
    const bool last = end == std::string::npos;
    entry += stamp;
    if (!first) entry += kContinuation;
    entry.append(text, begin, (last ? text.size() : end) - begin);
    entry += '\n';
    if (last) break;
    begin = end + 1;
  }
  return entry;
}

// Writes one entry in a single write, so that lines of other threads cannot split it, and counts it
// against the run's budget (and the share of outside text when it carries some) while the log is a file.
// False when nothing was written. Holds the state's lock.
bool EmitLocked(SErrorLogState& state, const std::string& text, EEntry kind, bool outside) {
  if (g_errorLog && state.full) return false;
  char stamp[32];
  if (!Stamp(stamp)) return false;
  std::string entry = EntryOf(stamp, text, kind);
  static const char kFull[] = "syserr.txt has reached its limit for one run; later lines are left out\n";
  const bool last =
      g_errorLog && state.written + entry.size() + std::strlen(stamp) + sizeof(kFull) > kErrorLogRunBudget;
  if (last) {
    state.full = true;
    entry = std::string(stamp) + kFull;
  }
  FILE* stream = g_errorLog ? g_errorLog : stderr;
  std::fwrite(entry.data(), 1, entry.size(), stream);
  std::fflush(stream);
  state.written += entry.size();
  if (last) return false;
  if (g_loggingEnabled) {
    std::string copy = "SYSERR: " + text;
    if (kind != EEntry::Raw) copy += '\n';
    LogFileWrite(copy.c_str());
  }
  if (outside && g_errorLog) {
    state.outsideWritten += entry.size();
    if (!state.outsideSpent && state.outsideWritten >= kErrorLogOutsideBudget) {
      state.outsideSpent = true;
      EmitLocked(state,
                 "syserr.txt has taken its share of text from outside for one run; such text is cut to " +
                     std::to_string(kOutsideTextCut) + " characters in later lines",
                 EEntry::Line, false);
    }
  }
  return true;
}

const void* PlaceLocked(SErrorLogState& state, const void* place) {
  return state.places.size() >= kPlaceAccounts && !state.places.count(place) ? nullptr : place;
}

// An entry of a place, within the place's share: the first entry that would pass it is refused with a
// note, and it and every later one are counted instead (`copies` of them at a time).
void EmitFromPlaceLocked(SErrorLogState& state, const void* place, const std::string& text, EEntry kind,
                         bool outside, uint64_t copies = 1) {
  SPlaceAccount& account = state.places[place];
  if (!account.quiet) {
    const size_t size = EntrySize(text, kind);
    if (account.written + size <= kErrorLogPlaceBudget) {
      if (EmitLocked(state, text, kind, outside)) account.written += size;
      return;
    }
    account.quiet = true;
    state.quieted.push_back(place);
    account.what = text.substr(0, std::min(text.find('\n'), text.size()));
    EmitLocked(state,
               FirstLineBefore(account.what,
                               " [this place has written its share of the log for one run; its later lines "
                               "are counted]"),
               EEntry::Line, outside);
  }
  account.leftOut += copies;
}

void ReportLocked(SErrorLogState& state, SFoldSlot& slot) {
  if (!slot.used || slot.unreported == 0) return;
  const uint64_t count = slot.unreported;
  slot.unreported = 0;
  // A count stands on a line of its own: the first line of the text, cut so that the count fits.
  EmitFromPlaceLocked(state, slot.place,
                      FirstLineBefore(slot.text, " [repeated " + std::to_string(count) + " more times]"),
                      EEntry::Line, slot.outside, count);
}

void ReportAllLocked(SErrorLogState& state) {
  for (SFoldSlot& slot : state.slots) ReportLocked(state, slot);
  for (const void* place : state.quieted) {
    SPlaceAccount& account = state.places[place];
    if (account.leftOut == 0) continue;
    EmitLocked(state,
               FirstLineBefore(account.what, " [" + std::to_string(account.leftOut) +
                                                 " more lines from this place left out]"),
               EEntry::Line, false);
    account.leftOut = 0;
  }
}

// A line that a place writes again is written in full its first copies; later ones are counted and
// reported at 100, 1000, ... copies, when it leaves the table of the lines written last and when the log
// closes. A line is its place and its text: what other lines come in between, from the place itself or
// from others, does not matter. Every place writes within its share of the run. Only the error-log file
// is guarded so: before StartLogging every line goes to stderr as it comes.
void WriteEntry(const void* place, const std::string& text, EEntry kind, bool outside) {
  SErrorLogState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (!g_errorLog) {
    EmitLocked(state, text, kind, false);
    return;
  }
  place = PlaceLocked(state, place);
  SPlaceAccount& account = state.places[place];
  if (account.quiet) {
    ++account.leftOut;
    return;
  }
  SFoldSlot* slot = nullptr;
  SFoldSlot* oldest = &state.slots[0];
  for (SFoldSlot& candidate : state.slots) {
    if (candidate.used && candidate.place == place && candidate.kind == kind && candidate.text == text) {
      slot = &candidate;
      break;
    }
    // The first free slot, else the line written longest ago.
    if (oldest->used && (!candidate.used || candidate.lastUse < oldest->lastUse)) oldest = &candidate;
  }
  if (!slot) {
    slot = oldest;
    ReportLocked(state, *slot);
    *slot = SFoldSlot{};
    slot->used = true;
    slot->place = place;
    slot->text = text;
    slot->kind = kind;
    slot->outside = outside;
  }
  slot->lastUse = ++state.clock;
  ++slot->seen;
  if (slot->seen <= kErrorLogWrittenInFull) {
    EmitFromPlaceLocked(state, place, text, kind, outside);
    return;
  }
  ++slot->unreported;
  uint64_t power = 100;
  while (power < slot->seen && power <= UINT64_MAX / 10) power *= 10;
  if (power == slot->seen) ReportLocked(state, *slot);
}

// A line of a format from a place: its text escaped and cut to the line's length, an escape whole or not
// at all; the texts of its arguments cut short once the run's share of outside text is spent.
// `end` follows the text, within the length.
void WriteFormatted(const void* place, const char* format, va_list args, size_t length, EEntry kind,
                    const std::string& end = "") {
  char text[kRawTextLength + 1];
  CBoundedText out(text, std::min(length - end.size(), kRawTextLength) + 1);
  bool outside = false;
  const bool spent = State().outsideSpent;
  FormatEscaped(out, format, args, spent ? kOutsideTextCut : SIZE_MAX, &outside);
  std::string line;
  line.reserve(out.Length() + end.size());
  line.append(text, out.Length()).append(end);
  WriteEntry(place, line, kind, outside && !spent);
}

// A fresh run of the log: what is still counted goes to the stream being left.
void ResetLog() {
  SErrorLogState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  ReportAllLocked(state);
  for (SFoldSlot& slot : state.slots) slot = SFoldSlot{};
  state.places.clear();
  state.quieted.clear();
  state.written = 0;
  state.outsideWritten = 0;
  state.outsideSpent = false;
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

// Every writer is a place of its own in each of its callers.
__attribute__((noinline)) void SysErrFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteFormatted(__builtin_return_address(0), format, args, kErrorTextLength, EEntry::Line);
  va_end(args);
}

__attribute__((noinline)) void SysErrFormatChecked(const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteFormatted(__builtin_return_address(0), format, args, kErrorTextLength, EEntry::Line);
  va_end(args);
}

__attribute__((noinline)) void SysErrFormatRaw(const char* format, ...) {
  // A line its format ends stays ended when its text is cut: the next entry starts a line of its own.
  const size_t length = std::strlen(format);
  const bool ended = length > 0 && format[length - 1] == '\n';
  const std::string body(format, ended ? length - 1 : length);
  va_list args;
  va_start(args, format);
  WriteFormatted(__builtin_return_address(0), body.c_str(), args, kRawTextLength, EEntry::Raw,
                 ended ? "\n" : "");
  va_end(args);
}

__attribute__((noinline)) void SysErrLines(const char* text, const void* place) {
  std::string_view all(text ? text : "");
  while (!all.empty() && all.back() == '\n') all.remove_suffix(1);
  // Each line escaped and cut on its own, as many as the entry's bound takes.
  std::string lines;
  size_t begin = 0;
  for (;;) {
    const size_t end = std::min(all.find('\n', begin), all.size());
    char line[kErrorTextLength + 1];
    CBoundedText out(line, sizeof(line));
    out.PutEscaped(all.data() + begin, end - begin);
    if (begin != 0 && lines.size() + 1 + out.Length() > kErrorLogEntryLength) break;
    if (begin != 0) lines += '\n';
    lines.append(line, out.Length());
    if (end == all.size()) {
      begin = all.size();
      break;
    }
    begin = end + 1;
  }
  if (begin < all.size()) {
    const auto more = std::count(all.begin() + std::ptrdiff_t(begin), all.end(), '\n') + 1;
    lines += "\n[" + std::to_string(more) + " more lines left out]";
  }
  WriteEntry(place ? place : __builtin_return_address(0), lines, EEntry::Lines, false);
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
