#include "core/ErrorLog.h"

#include <atomic>
#include <cctype>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <string>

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

constexpr const char* kStampFormat = "%02d%02d %02d:%02d:%05d :: %s";

// One stamped entry in a single write, so that lines of other threads cannot split it.
void WriteStampedTo(FILE* file, const char* text) {
  std::tm local{};
  if (!os::LocalCalendarTime(local)) return;
  const int msec = static_cast<int>(XJTimer_GetMSec() % 60000u);
  std::fprintf(file, kStampFormat, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, msec, text);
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
  g_errorDescriptor = 2;
  g_generalDescriptor = -1;
  if (g_errorLog) std::fclose(g_errorLog);
  g_errorLog = nullptr;
  g_loggingEnabled = false;
  g_logFile.Close();
}

void SendErrorLogToForTest(const char* path) {
  if (g_errorLog) std::fclose(g_errorLog);
  g_errorLog = std::fopen(path, "w");
  g_errorDescriptor = g_errorLog ? fileno(g_errorLog) : 2;
}

void SetLogThreshold(uint32_t level) { g_logThreshold = level; }
int SysErrDescriptor() { return g_errorDescriptor.load(); }
int GeneralLogDescriptor() { return g_generalDescriptor.load(); }

void SysErrFormat(const char* format, ...) {
  // "SYSERR: ", at most 1017 characters of text, a newline.
  char line[8 + 1017 + 2] = "SYSERR: ";
  char text[1017 + 1];
  va_list args;
  va_start(args, format);
  FormatInto(text, format, args);
  va_end(args);
  std::strcat(line, text);
  std::strcat(line, "\n");
  WriteStampedTo(g_errorLog ? g_errorLog : stderr, line + 8);
  if (g_loggingEnabled) LogFileWrite(line);
}

void SysErrFormatChecked(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  FormatInto(text, format, args);
  va_end(args);
  SysErrFormat("%s", text);
}

void SysErrFormatRaw(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  FormatInto(text, format, args);
  va_end(args);
  WriteStampedTo(g_errorLog ? g_errorLog : stderr, text);
  if (g_loggingEnabled) LogFileWrite(text);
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
  if (!os::ShowMessageBox(caption, text, owner)) SysErrFormat("%s: %s", caption, text);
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
