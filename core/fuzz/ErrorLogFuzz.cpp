// The error log's writer fed texts from outside: each input is a list of writes (a format of the table
// below with the input's texts for its arguments, the raw writer, an entry of several lines, and runs of
// writes from many places that reach the log's shares), written to a real "syserr.txt", each of the
// program's own accord or while handling what a server sent, from hundreds of places of the program and of
// the scripts. Whatever the texts, every line of the file is one the log began (its stamp, then the words
// of a format, a continuation mark or a note of the log's own), no line passes its length, no control
// character but the line ends is written and the file stays within the run's budget. And whatever was
// written while handling what a server sent, from whichever places, the lines the program then writes of
// its own accord are written: from a place of its own, from a place the server's input made write, and
// from a script's line that did.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/ErrorLog.h"

namespace {

// Each format begins with words of its own, as the program's formats do.
void WriteFormat(unsigned which, const std::string& a, const std::string& b, int n, const void* scriptPlace) {
  const char* x = a.c_str();
  const char* y = b.c_str();
  std::wstring wide(a.begin(), a.end());
  switch (which % 12) {
    case 0:
      SysErrFormat("f0 %s", x);
      break;
    case 1:
      SysErrFormat("f1 %s | %s", x, y);
      break;
    case 2:
      SysErrFormat("f2 [%.3s][%-8s][%12s]", x, y, x);
      break;
    case 3:
      SysErrFormat("f3 %*s|%-*.*s|", n % 40, x, n % 30, n % 20, y);
      break;
    case 4:
      SysErrFormat("f4 %c%c %d", a.empty() ? 0 : a[0], b.empty() ? 0 : b[0], n);
      break;
    case 5:
      SysErrFormat("f5 %d %u %x %lld %zu %5.2f %p %% %s", n, unsigned(n), unsigned(n), (long long)n * 7919,
                   size_t(n), n / 3.0, static_cast<const void*>(x), x);
      break;
    case 6:
      SysErrFormat("f6 %ls", wide.c_str());
      break;
    case 7:
      SysErrFormat("f7 %s | %s\n", x, y);
      break;
    case 8:
      SysErrFormatChecked("f8 %s %d", x, n);
      break;
    case 9:
      SysErrFormatRaw("f9 %s %d\n", x, n);
      break;
    case 10:
      SysErrFormatRaw("f10 %s\n", x);
      break;
    default:
      SysErrLines(("lines: " + a + "\n" + b).c_str(), scriptPlace);
      break;
  }
}

// Places of their own, enough to spend the run's budget many times over.
// Without a text, a long line of the program's own words and numbers.
// Each returns after the writer returns, so that the writer's caller is the place and not the loop.
#define QV_RETURN_HERE() asm volatile("" ::: "memory")
template <int N>
__attribute__((noinline)) void WriteFromPlace(const std::string& text, int n) {
  if (text.empty())
    SysErrFormat("place %d: %0900d", N, n);
  else
    SysErrFormat("place %d: %s %d", N, text.c_str(), n);
  QV_RETURN_HERE();
}
template <size_t... I>
constexpr auto PlacesOf(std::index_sequence<I...>) {
  return std::array<void (*)(const std::string&, int), sizeof...(I)>{&WriteFromPlace<int(I)>...};
}
constexpr auto kPlaces = PlacesOf(std::make_index_sequence<512>());
// Lines of the scripts: each file and line of them is a place.
constexpr unsigned kScriptPlaces = 1024;

// The place the program writes its own line from at the end; the input makes it write only while
// handling what a server sent.
__attribute__((noinline)) void WriteAsTheClient(const std::string& text) {
  SysErrFormat("client: %s", text.c_str());
  QV_RETURN_HERE();
}
const std::string kClientsOwnLine = "the client's own line";
const std::string kClientsOwnScriptLine = "lines: the client's own script line";
const std::string kClientsOwnLineOfItsOwnPlace = "client: a line of a place of its own";
const void* FinalScriptPlace() { return SysErrPlaceNamed("final.py:1"); }

class CInput {
 public:
  CInput(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  bool Empty() const { return m_at >= m_size; }
  unsigned Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
  std::string Text() {
    const size_t length = std::min<size_t>(Byte(), m_size - std::min(m_at, m_size));
    std::string text(reinterpret_cast<const char*>(m_data + m_at), length);
    m_at += length;
    return text;
  }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_at = 0;
};

bool IsStamp(std::string_view line) {
  static const char kShape[] = "dddd dd:dd:ddddd :: ";
  if (line.size() < sizeof(kShape) - 1) return false;
  for (size_t i = 0; i + 1 < sizeof(kShape); ++i) {
    const char c = line[i];
    if (kShape[i] == 'd' ? (c < '0' || c > '9') : c != kShape[i]) return false;
  }
  return true;
}

// The words a line of this program's writes may begin with.
bool BeginsAsOwn(std::string_view text) {
  if (text.size() >= 2 && text[0] == 'f' && text[1] >= '0' && text[1] <= '9') return true;
  for (const char* start : {"| ", "lines: ", "place ", "syserr.txt ", "client: "})
    if (text.starts_with(start)) return true;
  return false;
}

bool HasLine(std::string_view log, const std::string& text) {
  const std::string line = " :: " + text + "\n";
  for (size_t at = log.find(line); at != std::string_view::npos; at = log.find(line, at + 1))
    if (at >= 16 && (at == 16 || log[at - 17] == '\n')) return true;
  return false;
}

void Check(std::string_view log) {
  if (log.size() > kErrorLogRunBudget) std::abort();
  if (!log.empty() && log.back() != '\n') std::abort();
  size_t begin = 0;
  while (begin < log.size()) {
    const size_t end = log.find('\n', begin);
    const std::string_view line = log.substr(begin, end - begin);
    begin = end + 1;
    // A blank line is a format's own line end (as "f7" has).
    if (line.empty()) continue;
    if (!IsStamp(line)) std::abort();
    // The longest: a raw line of 1023 characters, or a continuation mark before 1017.
    if (line.size() > 20 + 1023) std::abort();
    for (const char c : line)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) std::abort();
    if (!BeginsAsOwn(line.substr(20))) std::abort();
  }
  // The program's own lines after whatever the servers made it write.
  for (const std::string& own :
       {"client: " + kClientsOwnLine, kClientsOwnScriptLine, kClientsOwnLineOfItsOwnPlace})
    if (!HasLine(log, own)) std::abort();
}

// A folder of the program's own for the file, in memory where there is such a folder (every input may
// write up to the run's budget), gone when the program ends.
struct CScratchFolder {
  CScratchFolder() {
    const std::filesystem::path base = std::filesystem::is_directory("/dev/shm")
                                           ? std::filesystem::path("/dev/shm")
                                           : std::filesystem::temp_directory_path();
    path = (base / "qv-error-log-fuzz-XXXXXX").string();
    if (!::mkdtemp(path.data())) std::abort();
  }
  ~CScratchFolder() {
    SendErrorLogToForTest("/dev/null");
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string path;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const CScratchFolder folder;
  const std::string path = folder.path + "/syserr.txt";
  SendErrorLogToForTest(path.c_str());
  CInput input(data, size);
  // Enough writes for one input to spend the run's budget, few enough to keep the pace.
  int writes = 5000;
  // What the program writes of its own accord in an input stays well within its room: the check is of
  // what the servers' lines leave it.
  size_t ownBytes = 0;
  while (!input.Empty() && writes > 0) {
    const unsigned op = input.Byte();
    const unsigned which = input.Byte();
    const unsigned how = input.Byte();
    std::string a = input.Text();
    std::string b = input.Text();
    if (op & 0x10) {
      // A long text: the input's text over and over.
      std::string longer;
      while (!a.empty() && longer.size() < 2000) longer += a;
      a = longer;
    }
    const int times = std::min(writes, op & 0x20 ? int((which << 4) | (op & 0x0F)) + 1 : 1);
    writes -= times;
    for (int n = 0; n < times; ++n) {
      const unsigned place = (which | (how & 0x7C) << 6) + unsigned(n);
      // The places the program's own lines come from at the end are made to write by servers only.
      bool fromServer = (how & 0x03) != 0;
      if (!fromServer) {
        // The most an entry can take: a line of the longest, or every character of the texts escaped on
        // a line of its own.
        ownBytes += !(op & 0x40) && which % 12 == 11 ? (a.size() + b.size() + 16) * 28 : 20 + 1023 + 1;
        if (ownBytes > (size_t{512} << 10)) fromServer = true;
      }
      std::optional<CServerInputScope> serverInput;
      if (fromServer) serverInput.emplace();
      if (how & 0x02) {
        // The client's own places, from the server's input, with their own texts too.
        if (how & 0x80)
          SysErrLines((n & 1 ? kClientsOwnScriptLine : "lines: " + a + "\n" + b).c_str(), FinalScriptPlace());
        else
          WriteAsTheClient(n & 1 ? kClientsOwnLine : a);
      } else if (op & 0x40) {
        kPlaces[place % kPlaces.size()](a, n);
      } else {
        WriteFormat(which, a, b, op & 0x80 ? n : 0,
                    SysErrPlaceNamed("script" + std::to_string(place % kScriptPlaces) +
                                     ".py:" + std::to_string(n % 7)));
      }
    }
  }
  // Of the program's own accord, after all that.
  WriteAsTheClient(kClientsOwnLine);
  SysErrLines(kClientsOwnScriptLine.c_str(), FinalScriptPlace());
  SysErrFormat("%s", kClientsOwnLineOfItsOwnPlace.c_str());
  // Closed: the counts still open go to the file.
  SendErrorLogToForTest("/dev/null");
  static std::string log;
  log.resize(kErrorLogRunBudget + 1);
  std::ifstream in(path, std::ios::binary);
  in.read(log.data(), std::streamsize(log.size()));
  Check(std::string_view(log.data(), size_t(in.gcount())));
  return 0;
}
