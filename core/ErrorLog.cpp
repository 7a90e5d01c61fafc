#include "core/ErrorLog.h"

#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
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
#include <unordered_set>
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
  void PutRepeated(char c, size_t count) {
    const size_t n = count < m_capacity - m_length ? count : m_capacity - m_length;
    std::memset(m_buffer + m_length, c, n);
    m_length += n;
    m_buffer[m_length] = '\0';
  }
  // Control characters as C escapes; every other byte (the code page's letters too) as it is.
  void PutEscaped(const char* bytes, size_t count) {
    for (size_t i = 0; i < count && m_length < m_capacity;) {
      // The bytes that stand as they are go in one piece.
      size_t end = i;
      while (end < count && !IsControl(static_cast<unsigned char>(bytes[end]))) ++end;
      if (end > i) {
        Put(bytes + i, end - i);
        i = end;
        continue;
      }
      char escape[5];
      const size_t n = os::EscapeOfControlCharacter(static_cast<unsigned char>(bytes[i++]), escape);
      if (m_capacity - m_length < n) {
        m_capacity = m_length;  // nothing after a cut escape
        break;
      }
      Put(escape, n);
    }
  }
  size_t Length() const { return m_length; }

 private:
  static bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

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

// The length modifier of a conversion; Other for those read as an int (and "h", "hh").
enum class ELength { None, Long, LongLong, LongDouble, Max, Size, Difference, Other };

ELength LengthOf(const char* begin, const char* end) {
  if (end == begin) return ELength::None;
  if (end - begin == 2) return begin[0] == 'l' && begin[1] == 'l' ? ELength::LongLong : ELength::Other;
  if (end - begin != 1) return ELength::Other;
  switch (*begin) {
    case 'l':
      return ELength::Long;
    case 'q':
      return ELength::LongLong;
    case 'L':
      return ELength::LongDouble;
    case 'j':
      return ELength::Max;
    case 'z':
    case 'Z':
      return ELength::Size;
    case 't':
      return ELength::Difference;
    default:
      return ELength::Other;
  }
}

long long SignedArgument(va_list& args, ELength length) {
  switch (length) {
    case ELength::LongLong:
      return va_arg(args, long long);
    case ELength::Long:
      return va_arg(args, long);
    case ELength::Max:
      return va_arg(args, intmax_t);
    case ELength::Size:
      return va_arg(args, ssize_t);
    case ELength::Difference:
      return va_arg(args, ptrdiff_t);
    default:
      return va_arg(args, int);
  }
}

unsigned long long UnsignedArgument(va_list& args, ELength length) {
  switch (length) {
    case ELength::LongLong:
      return va_arg(args, unsigned long long);
    case ELength::Long:
      return va_arg(args, unsigned long);
    case ELength::Max:
      return va_arg(args, uintmax_t);
    case ELength::Size:
      return va_arg(args, size_t);
    case ELength::Difference:
      return static_cast<unsigned long long>(va_arg(args, ptrdiff_t));
    default:
      return va_arg(args, unsigned);
  }
}

// An integer conversion with no flag but '-' or '0', a width of at most `kPlainWidth` and no precision,
// as snprintf writes it (the commonest conversions of the program's formats).
constexpr int kPlainWidth = 64;
void PutInteger(CBoundedText& out, char conversion, bool left, bool zeros, int width, bool negative,
                unsigned long long magnitude) {
  const int base = conversion == 'x' || conversion == 'X' ? 16 : conversion == 'o' ? 8 : 10;
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, magnitude, base).ptr;
  if (conversion == 'X')
    for (char* d = digits; d != end; ++d) *d = char(std::toupper(static_cast<unsigned char>(*d)));
  const size_t length = size_t(end - digits) + (negative ? 1 : 0);
  const size_t pad = size_t(width) > length ? size_t(width) - length : 0;
  if (!left && !zeros) out.PutRepeated(' ', pad);
  if (negative) out.Put('-');
  if (!left && zeros) out.PutRepeated('0', pad);
  out.Put(digits, size_t(end - digits));
  if (left) out.PutRepeated(' ', pad);
}

// vsnprintf, except that the control characters of what a string or character argument brings are
// escaped: the format is the program's own text, the arguments may be anybody's. Each such argument is
// cut to `argumentLimit` bytes ("..." marks the cut); `outside` tells whether any of them brought text.
void FormatEscaped(CBoundedText& out, const char* format, va_list incoming, size_t argumentLimit,
                   bool* outside) {
  const int savedErrno = errno;
  // A copy of its own, that the readers of the arguments can take by reference.
  va_list args;
  va_copy(args, incoming);
  char piece[2048];
  for (const char* f = format; *f;) {
    if (*f != '%') {
      const char* literal = f;
      while (*f && *f != '%') ++f;
      out.Put(literal, size_t(f - literal));
      continue;
    }
    const char* specStart = f++;
    if (*f == '%') {
      out.Put('%');
      ++f;
      continue;
    }
    int stars = 0, starValues[2] = {0, 0};
    // Flags other than '-' and '0' take the way through snprintf.
    bool left = false, zeros = false, otherFlags = false;
    for (;; ++f) {
      if (*f == '-')
        left = true;
      else if (*f == '0')
        zeros = true;
      else if (*f == '+' || *f == ' ' || *f == '#' || *f == '\'')
        otherFlags = true;
      else
        break;
    }
    int width = 0;
    if (*f == '*') {
      starValues[stars++] = va_arg(args, int);
      ++f;
    } else {
      for (; std::isdigit(static_cast<unsigned char>(*f)); ++f)
        if (width <= kPlainWidth) width = width * 10 + (*f - '0');
    }
    bool precision = false;
    if (*f == '.') {
      precision = true;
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
    const ELength length = LengthOf(lengthStart, f);
    const char conversion = *f;
    if (!conversion) break;
    ++f;
    const bool plain = stars == 0 && !otherFlags && !precision && width <= kPlainWidth;
    int n = -1;
    const char* text = piece;
    bool escape = false;
    if (plain && (conversion == 'd' || conversion == 'i') && length != ELength::Other &&
        length != ELength::LongDouble) {
      const long long value = SignedArgument(args, length);
      const unsigned long long magnitude =
          value < 0 ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
      PutInteger(out, conversion, left, zeros, width, value < 0, magnitude);
      continue;
    }
    if (plain && std::strchr("uxXo", conversion) && length != ELength::Other &&
        length != ELength::LongDouble) {
      PutInteger(out, conversion, left, zeros, width, false, UnsignedArgument(args, length));
      continue;
    }
    const std::string spec(specStart, f);
    const char* s = spec.c_str();
    auto one = [&](auto value) { return FormatOne(piece, sizeof piece, s, stars, starValues, value); };
    switch (conversion) {
      case 'd':
      case 'i':
        n = length == ELength::Other || length == ELength::LongDouble ? one(va_arg(args, int))
                                                                      : one(SignedArgument(args, length));
        break;
      case 'o':
      case 'u':
      case 'x':
      case 'X':
        n = length == ELength::Other || length == ELength::LongDouble ? one(va_arg(args, unsigned))
                                                                      : one(UnsignedArgument(args, length));
        break;
      case 'e':
      case 'E':
      case 'f':
      case 'F':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        if (length == ELength::LongDouble)
          n = one(va_arg(args, long double));
        else
          n = one(va_arg(args, double));
        break;
      case 'c':
      case 'C':
        if (length == ELength::Long || conversion == 'C')
          n = one(va_arg(args, wint_t));
        else
          n = one(va_arg(args, int));
        escape = true;
        break;
      case 's':
      case 'S':
        if (length == ELength::Long || conversion == 'S') {
          n = one(va_arg(args, const wchar_t*));
        } else if (plain && !left && width == 0) {
          // The text as it is, read no further than snprintf's piece would take.
          const char* value = va_arg(args, const char*);
          text = value ? value : "(null)";
          n = int(strnlen(text, sizeof piece - 1));
        } else {
          n = one(va_arg(args, const char*));
        }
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
      out.Put(text, written);
      continue;
    }
    if (written > 0) *outside = true;
    out.PutEscaped(text, std::min(written, argumentLimit));
    if (written > argumentLimit) out.Put("...", 3);
  }
  va_end(args);
  errno = savedErrno;
}

// ---- the error log's bounds and folding ----

// How an entry's text becomes lines: as the writers of formats write it (one stamp, the text as it is,
// a newline added unless it is the raw writer), or as an entry of several lines (each line stamped, the
// later ones marked, no blank line at the end).
enum class EEntry { Line, Raw, Lines };

constexpr size_t kFoldSlots = 256;
// The index of the fold slots by a hash of their lines: twice as many buckets as slots keeps its probes
// short, and a power of two makes a hash a bucket.
constexpr size_t kFoldBuckets = 2 * kFoldSlots;
static_assert((kFoldBuckets & (kFoldBuckets - 1)) == 0 && kFoldSlots < UINT16_MAX);
// Beyond this many places, new ones share one account (places are the writers' callers and the scripts'
// lines: a few thousand at most).
constexpr size_t kPlaceAccounts = 4096;

// How deep the thread is in handling what a server sent.
thread_local int t_serverInput = 0;

// A place and whether its line was written while what a server sent was handled: a place's lines of
// either kind are accounted apart, so that what a server makes a place write never takes the room of
// what the program writes there of its own accord.
using PlaceKey = uintptr_t;
PlaceKey KeyOf(const void* place, bool server) {
  return (reinterpret_cast<uintptr_t>(place) << 1) | (server ? 1u : 0u);
}
bool FromServer(PlaceKey key) { return (key & 1) != 0; }

// A line a place wrote, with how often it wrote it since it came into the table.
struct SFoldSlot {
  bool used = false;
  PlaceKey key = 0;
  size_t hash = 0;
  std::string text;
  EEntry kind = EEntry::Line;
  bool outside = false;
  uint64_t seen = 0;
  uint64_t unreported = 0;
  // The slots in the order they were written last, newest first.
  uint16_t newer = 0;
  uint16_t older = 0;
};

// What one place has written in this run, and what it was refused once its share was spent.
struct SPlaceAccount {
  size_t written = 0;
  bool quiet = false;
  std::string what;  // the first line it was refused, to name it by
  uint64_t leftOut = 0;
};

struct SErrorLogState {
  SErrorLogState() { ClearFolds(); }

  // Every slot free, the index empty; slot 0 is taken first.
  void ClearFolds() {
    for (size_t i = 0; i < kFoldSlots; ++i) {
      SFoldSlot& slot = slots[i];
      slot.used = false;
      slot.seen = slot.unreported = 0;
      slot.newer = uint16_t(i + 1);
      slot.older = uint16_t(i - 1);
    }
    newest = kFoldSlots - 1;
    oldest = 0;
    std::fill(std::begin(buckets), std::end(buckets), uint16_t{0});
  }

  std::mutex mutex;
  size_t written = 0;
  size_t outsideWritten = 0;
  // Read without the lock by the formatting, which happens before it.
  std::atomic<bool> outsideSpent{false};
  // The room of the lines written while what a server sent was handled is spent: later ones are counted.
  bool serverFull = false;
  uint64_t serverLeftOut = 0;
  bool full = false;
  SFoldSlot slots[kFoldSlots];
  // Each bucket holds a slot's number plus one, 0 when empty; a line's bucket is its hash's, or the next
  // ones after it.
  uint16_t buckets[kFoldBuckets];
  size_t newest = 0;
  size_t oldest = 0;
  std::unordered_map<PlaceKey, SPlaceAccount> places;
  // The places whose share is spent, in the order they spent it: their counts are written so.
  std::vector<PlaceKey> quieted;
  // Where an entry is made before it is written.
  std::string entry;
  // The places named by a text; they stay for the program's life.
  std::unordered_set<std::string> names;
};

// Never destroyed: an object going at exit may still write a line.
SErrorLogState& State() {
  static SErrorLogState* state = new SErrorLogState;
  return *state;
}

size_t HashOf(PlaceKey key, EEntry kind, std::string_view text) {
  const size_t where = (key << 2 | size_t(kind)) * 0x9E3779B97F4A7C15ull;
  return std::hash<std::string_view>{}(text) ^ where ^ (where >> 31);
}

size_t NextBucket(size_t bucket) { return (bucket + 1) & (kFoldBuckets - 1); }

SFoldSlot* FindFoldLocked(SErrorLogState& state, PlaceKey key, EEntry kind, std::string_view text,
                          size_t hash) {
  for (size_t bucket = hash & (kFoldBuckets - 1);; bucket = NextBucket(bucket)) {
    const uint16_t number = state.buckets[bucket];
    if (number == 0) return nullptr;
    SFoldSlot& slot = state.slots[number - 1];
    if (slot.hash == hash && slot.key == key && slot.kind == kind && slot.text == text) return &slot;
  }
}

void IndexFoldLocked(SErrorLogState& state, size_t number) {
  size_t bucket = state.slots[number].hash & (kFoldBuckets - 1);
  while (state.buckets[bucket] != 0) bucket = NextBucket(bucket);
  state.buckets[bucket] = uint16_t(number + 1);
}

// Takes the slot out of the index; the lines after it in the run of full buckets move back so that
// each is still found from its own bucket.
void UnindexFoldLocked(SErrorLogState& state, size_t number) {
  size_t hole = state.slots[number].hash & (kFoldBuckets - 1);
  while (state.buckets[hole] != number + 1) hole = NextBucket(hole);
  for (size_t next = NextBucket(hole); state.buckets[next] != 0; next = NextBucket(next)) {
    const size_t home = state.slots[state.buckets[next] - 1].hash & (kFoldBuckets - 1);
    if (((next - home) & (kFoldBuckets - 1)) >= ((next - hole) & (kFoldBuckets - 1))) {
      state.buckets[hole] = state.buckets[next];
      hole = next;
    }
  }
  state.buckets[hole] = 0;
}

// The slot becomes the one written last.
void TouchFoldLocked(SErrorLogState& state, size_t number) {
  if (number == state.newest) return;
  SFoldSlot& slot = state.slots[number];
  if (number == state.oldest)
    state.oldest = slot.newer;
  else
    state.slots[slot.older].newer = slot.newer;
  state.slots[slot.newer].older = slot.older;
  slot.older = uint16_t(state.newest);
  state.slots[state.newest].newer = uint16_t(number);
  state.newest = number;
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
std::string FirstLineBefore(std::string_view text, const std::string& note) {
  const size_t keep = kErrorTextLength > note.size() ? kErrorTextLength - note.size() : 0;
  return std::string(text.substr(0, std::min({text.find('\n'), text.size(), keep}))) + note;
}

// The bytes of an entry: a stamp ("MMDD hh:mm:sssss :: ") on each line, the marks and the line ends.
size_t EntrySize(std::string_view text, EEntry kind) {
  constexpr size_t kStamp = 20;
  if (kind != EEntry::Lines) return kStamp + text.size() + (kind == EEntry::Line ? 1 : 0);
  const size_t lines = size_t(std::count(text.begin(), text.end(), '\n')) + 1;
  return text.size() + lines * (kStamp + 1) + (lines - 1) * std::strlen(kContinuation);
}

// An entry's lines as they are written: each stamped, the lines after the first marked.
void EntryOf(std::string& entry, const char* stamp, std::string_view text, EEntry kind) {
  entry.clear();
  if (kind != EEntry::Lines) {
    entry += stamp;
    entry += text;
    if (kind == EEntry::Line) entry += '\n';
    return;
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
}

// Writes one entry in a single write, so that lines of other threads cannot split it, and counts it
// against the run's budget (and the room of text from outside when it carries some) while the log is a
// file. An entry written while what a server sent was handled is written only within that room;
// otherwise it is counted (`copies` of them at a time). False when nothing was written. Holds the state's
// lock.
bool EmitLocked(SErrorLogState& state, std::string_view text, EEntry kind, bool outside, bool server,
                uint64_t copies = 1) {
  if (g_errorLog && state.full) return false;
  if (g_errorLog && server &&
      (state.serverFull || state.outsideWritten + EntrySize(text, kind) > kErrorLogOutsideLimit)) {
    if (!state.serverFull) {
      state.serverFull = true;
      EmitLocked(state,
                 "syserr.txt has taken all its room for text from outside for one run; later lines written "
                 "while handling what a server sent are counted",
                 EEntry::Line, false, false);
    }
    state.serverLeftOut += copies;
    return false;
  }
  char stamp[32];
  if (!Stamp(stamp)) return false;
  // The entry is made in the state's own buffer: a note of the log's own written below makes its own
  // once this one is written.
  std::string& entry = state.entry;
  EntryOf(entry, stamp, text, kind);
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
  const size_t size = entry.size();
  state.written += size;
  if (last) return false;
  if (g_loggingEnabled) {
    std::string copy = "SYSERR: ";
    copy += text;
    if (kind != EEntry::Raw) copy += '\n';
    LogFileWrite(copy.c_str());
  }
  if (outside && g_errorLog) {
    state.outsideWritten += size;
    if (!state.outsideSpent && state.outsideWritten >= kErrorLogOutsideBudget) {
      state.outsideSpent = true;
      EmitLocked(state,
                 "syserr.txt has taken its share of text from outside for one run; such text is cut to " +
                     std::to_string(kOutsideTextCut) + " characters in later lines",
                 EEntry::Line, false, false);
    }
  }
  return true;
}

// The account of a place, or of the many places beyond kPlaceAccounts.
SPlaceAccount& AccountLocked(SErrorLogState& state, PlaceKey* key) {
  auto account = state.places.find(*key);
  if (account != state.places.end()) return account->second;
  if (state.places.size() >= kPlaceAccounts) *key = KeyOf(nullptr, FromServer(*key));
  return state.places[*key];
}

// An entry of a place, within the place's share: the first entry that would pass it is refused with a
// note, and it and every later one are counted instead (`copies` of them at a time).
void EmitFromPlaceLocked(SErrorLogState& state, SPlaceAccount& account, PlaceKey key, std::string_view text,
                         EEntry kind, bool outside, uint64_t copies = 1) {
  const bool server = FromServer(key);
  if (!account.quiet) {
    const size_t size = EntrySize(text, kind);
    if (account.written + size <= kErrorLogPlaceBudget) {
      if (EmitLocked(state, text, kind, outside, server, copies)) account.written += size;
      return;
    }
    account.quiet = true;
    state.quieted.push_back(key);
    account.what = text.substr(0, std::min(text.find('\n'), text.size()));
    EmitLocked(state,
               FirstLineBefore(account.what,
                               " [this place has written its share of the log for one run; its later lines "
                               "are counted]"),
               EEntry::Line, outside, server);
  }
  account.leftOut += copies;
}

void ReportLocked(SErrorLogState& state, SFoldSlot& slot) {
  if (!slot.used || slot.unreported == 0) return;
  const uint64_t count = slot.unreported;
  slot.unreported = 0;
  // A count stands on a line of its own: the first line of the text, cut so that the count fits.
  PlaceKey key = slot.key;
  EmitFromPlaceLocked(state, AccountLocked(state, &key), key,
                      FirstLineBefore(slot.text, " [repeated " + std::to_string(count) + " more times]"),
                      EEntry::Line, slot.outside, count);
}

void ReportAllLocked(SErrorLogState& state) {
  for (SFoldSlot& slot : state.slots) ReportLocked(state, slot);
  for (const PlaceKey key : state.quieted) {
    SPlaceAccount& account = state.places[key];
    if (account.leftOut == 0) continue;
    EmitLocked(state,
               FirstLineBefore(account.what, " [" + std::to_string(account.leftOut) +
                                                 " more lines from this place left out]"),
               EEntry::Line, false, FromServer(key));
    account.leftOut = 0;
  }
  if (state.serverLeftOut != 0) {
    EmitLocked(state,
               "syserr.txt left out " + std::to_string(state.serverLeftOut) +
                   " more lines written while handling what a server sent",
               EEntry::Line, false, false);
    state.serverLeftOut = 0;
  }
}

// A line that a place writes again is written in full its first copies; later ones are counted and
// reported at 100, 1000, ... copies, when it leaves the table of the lines written last and when the log
// closes. A line is its place and its text: what other lines come in between, from the place itself or
// from others, does not matter. Every place writes within its share of the run. Only the error-log file
// is guarded so: before StartLogging every line goes to stderr as it comes. A line written while what a
// server sent is handled carries text from outside, whatever its arguments.
void WriteEntry(const void* place, std::string_view text, EEntry kind, bool outside) {
  const bool server = t_serverInput > 0;
  SErrorLogState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (!g_errorLog) {
    EmitLocked(state, text, kind, false, false);
    return;
  }
  PlaceKey key = KeyOf(place, server);
  SPlaceAccount& account = AccountLocked(state, &key);
  if (account.quiet) {
    ++account.leftOut;
    return;
  }
  const size_t hash = HashOf(key, kind, text);
  SFoldSlot* slot = FindFoldLocked(state, key, kind, text, hash);
  if (!slot) {
    // The slot written longest ago (a free one while there are any) takes the line.
    slot = &state.slots[state.oldest];
    ReportLocked(state, *slot);
    if (slot->used) UnindexFoldLocked(state, state.oldest);
    slot->used = true;
    slot->key = key;
    slot->hash = hash;
    slot->text = text;
    slot->kind = kind;
    slot->outside = outside || server;
    slot->seen = 0;
    slot->unreported = 0;
    IndexFoldLocked(state, state.oldest);
  }
  TouchFoldLocked(state, size_t(slot - state.slots));
  ++slot->seen;
  if (slot->seen <= kErrorLogWrittenInFull) {
    EmitFromPlaceLocked(state, account, key, text, kind, outside || server);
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
                    std::string_view end = {}) {
  char text[kRawTextLength + 1];
  CBoundedText out(text, std::min(length - end.size(), kRawTextLength) + 1);
  bool outside = false;
  const bool spent = State().outsideSpent;
  FormatEscaped(out, format, args, spent ? kOutsideTextCut : SIZE_MAX, &outside);
  if (!end.empty()) std::memcpy(text + out.Length(), end.data(), end.size());
  WriteEntry(place, std::string_view(text, out.Length() + end.size()), kind, outside);
}

// A fresh run of the log: what is still counted goes to the stream being left.
void ResetLog() {
  SErrorLogState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  ReportAllLocked(state);
  state.ClearFolds();
  state.places.clear();
  state.quieted.clear();
  state.written = 0;
  state.outsideWritten = 0;
  state.outsideSpent = false;
  state.serverFull = false;
  state.serverLeftOut = 0;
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

CServerInputScope::CServerInputScope() { ++t_serverInput; }
CServerInputScope::~CServerInputScope() { --t_serverInput; }

const void* SysErrPlaceNamed(const std::string& name) {
  // Names past the bound share one place, as places past the accounts' bound share one account.
  static const char kManyNames = 0;
  SErrorLogState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  auto named = state.names.find(name);
  if (named == state.names.end()) {
    if (state.names.size() >= kPlaceAccounts) return &kManyNames;
    named = state.names.insert(name).first;
  }
  return &*named;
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
