#pragma once
// The error log "syserr.txt" beside the executable, the general log "log.txt" (written only when logging
// is switched on), message boxes that also log their text, and two dump helpers.
//
// Every line of either file begins with the stamp "MMDD hh:mm:sssss :: " (local month, day, hour and
// minute, then the program clock's milliseconds modulo 60000). Writers never fail towards their caller
// and cut texts that do not fit their buffer.
//
// The error log holds what servers, pages and data files send, so it guards itself against them:
// - The control characters of every text an error line takes from a "%s" or "%c" argument are written
//   escaped ("\n", "\t", "\x1b"): a line break sent by a server cannot start a line that reads as one of
//   the program's own. The line breaks of the program's own formats are written as they stand. A text
//   whose line breaks are its layout (a script traceback) is written by SysErrLines.
// While the log is the file "syserr.txt" (from StartLogging on; before, lines go to stderr as they come):
// - A line is its place (the caller of the writer) and its text. A line written again is written in full
//   its first kErrorLogWrittenInFull times; later copies are counted, and the line is written once more
//   with " [repeated N more times]" when its count reaches 100, 1000, 10000, ..., when it leaves the table
//   of the 256 lines written last, and when the log is closed or the program ends. Other lines in
//   between, of the same place or of others, do not matter.
// - Text from outside has a room of its own. A line carries such text when a "%s" or "%c" argument
//   brings some, and whatever its arguments when it is written while its thread handles what a server
//   sent (a CServerInputScope lives): the stream reading the server's packets, and the scripts a packet
//   calls. Once the lines that carry such text have taken kErrorLogOutsideBudget bytes, a line says so
//   and the argument texts of later lines are cut to 64 characters ("..." marks the cut). Once they have
//   taken kErrorLogOutsideLimit bytes, a line says so and the later lines written while handling what a
//   server sent are counted; the count is written when the log is closed or the program ends. The rest
//   of the run is the room of the lines the program writes of its own accord: no server takes it.
// - Each place writes at most kErrorLogPlaceBudget bytes in a run: the line that would pass its share is
//   replaced by one saying so, and the place's later lines are counted; the count is written when the log
//   is closed or the program ends (" [N more lines from this place left out]"). What a place writes while
//   handling what a server sent has a share of its own, apart from what it writes of its own accord, and
//   is folded apart from it.
// - One run writes at most kErrorLogRunBudget bytes (counted from StartLogging); the line that would
//   pass the limit is replaced by a last line saying so, and nothing more is written until the log is
//   opened again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/Singleton.h"

#define QV_PRINTF_LIKE(fmt, args) __attribute__((format(printf, fmt, args)))

constexpr size_t kErrorLogRunBudget = size_t{4} << 20;
constexpr size_t kErrorLogOutsideBudget = size_t{1} << 20;
constexpr size_t kErrorLogOutsideLimit = size_t{2} << 20;
constexpr size_t kErrorLogPlaceBudget = size_t{128} << 10;
// An entry of several lines takes at most this many bytes of text; a last line counts the lines left out.
constexpr size_t kErrorLogEntryLength = size_t{16} << 10;
constexpr unsigned kErrorLogWrittenInFull = 10;

// Opens "syserr.txt" (truncating it); with true also switches logging on and opens "log.txt".
void StartLogging(bool enableGeneralLog);
// The level-filtered writers write only at levels greater than or equal to this one.
void SetLogThreshold(uint32_t level);

// One error-log line: stamp, the text (cut to 1017 characters) and a newline. Before StartLogging the
// line goes to stderr. With logging on, "log.txt" gets a copy prefixed with "SYSERR: ".
void SysErrFormat(const char* format, ...) QV_PRINTF_LIKE(1, 2);
// Writes as SysErrFormat does.
void SysErrFormatChecked(const char* format, ...) QV_PRINTF_LIKE(1, 2);
// Stamp and text (cut to 1023 characters) with no newline added; a format that ends with a newline keeps
// it when the text is cut.
void SysErrFormatRaw(const char* format, ...) QV_PRINTF_LIKE(1, 2);
// One error-log entry whose line breaks are its layout (a script traceback, a script's own multi-line
// text, a message box's text): each line is written with its stamp, the lines after the first marked
// "| ", every other control character escaped, each cut to 1017 characters; trailing line breaks
// are dropped. The entry counts as text from outside only when it is written while handling what a
// server sent. Its place is the caller, or the place given (a script error's: the script function that
// raised it; a script's own line: where the script wrote it).
void SysErrLines(const char* text, const void* place = nullptr);

// A place of the log named by a text (a script's file and line): the same text is the same place, for
// the program's life.
const void* SysErrPlaceNamed(const std::string& name);

// While one lives, its thread handles what a server sent: every error-log line the thread writes carries
// text from outside, whatever its arguments. They nest.
class CServerInputScope {
 public:
  CServerInputScope();
  ~CServerInputScope();
  CServerInputScope(const CServerInputScope&) = delete;
  CServerInputScope& operator=(const CServerInputScope&) = delete;
};

// The descriptors under the two logs, for a writer that may take no lock (a fatal-signal handler): the
// error log's ("syserr.txt", or stderr before StartLogging) and the general log's while logging is on
// (-1 otherwise). Such a writer formats its own stamp and writes whole lines.
int SysErrDescriptor();
int GeneralLogDescriptor();

// Owner of the "log.txt" stream.
class CLogFile : public CSingleton<CLogFile> {
 public:
  CLogFile() = default;
  ~CLogFile() override;

  bool Open(const char* path);
  void Close();
  int Descriptor() const { return m_file ? fileno(m_file) : -1; }
  // Stamp and text, flushed; nothing while the file is closed.
  void WriteStamped(const char* text);

 private:
  FILE* m_file = nullptr;
};

// Writes to "log.txt" whether or not logging is switched on (as long as the file is open).
void LogFileWrite(const char* text);
void LogFileFormat(const char* format, ...) QV_PRINTF_LIKE(1, 2);
// These write only while logging is switched on.
void LogText(const char* text);
void LogLine(const char* text);
void LogFormat(const char* format, ...) QV_PRINTF_LIKE(1, 2);
void LogFormatLine(const char* format, ...) QV_PRINTF_LIKE(1, 2);
void LogTextAtLevel(uint32_t level, const char* text);
void LogLineAtLevel(uint32_t level, const char* text);
void LogFormatAtLevel(uint32_t level, const char* format, ...) QV_PRINTF_LIKE(2, 3);
void LogFormatLineAtLevel(uint32_t level, const char* format, ...) QV_PRINTF_LIKE(2, 3);

// A modal box with an OK button (caption "LOG" by default), then LogLine with the text. When no box can
// be shown (unattended run, no display) the text goes to the error log and stderr instead.
void MessageBoxLog(const char* text, const char* caption = nullptr, void* owner = nullptr);
void MessageBoxLogFormat(const char* format, ...) QV_PRINTF_LIKE(1, 2);

// The process already writes to its terminal here; there is no console to create or move.
void AttachDebugConsole();
// Rows of 16 bytes in hexadecimal and as characters, between two dashed lines, to stdout.
void HexDump(const void* bytes, size_t length);
// Four blanks per indent level, then the formatted text.
void PrintIndented(FILE* file, int indent, const char* format, ...) QV_PRINTF_LIKE(3, 4);

// Closes both files and switches logging off, as before StartLogging; for tests.
void StopLoggingForTest();
// Sends the error log to the file at the path instead (a fuzz program's to "/dev/null"); for tests.
void SendErrorLogToForTest(const char* path);
