// Log, thread check, platform error text, matrix products, search ranges and CRC-32.
#include "animation/Base.h"
#include "animation/FileIO.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace animation {

const char* const ParameterCheckText = "Parameter check failed. (Verbose logging disabled)";

namespace {

// Indexed by the message type, so the order has to follow the type values.
const char* const TypeNames[] = {"Ignored", "Note", "Warning", "Error"};
// Indexed by origin. The array is sized by OriginCount, so an extra name fails to compile, but a
// missing one leaves a null entry at the end.
const char* const OriginNames[OriginCount] = {
    "NotImplemented", "Application", "Win32Subsystem", "Win64Subsystem", "WinXXSubsystem", "MacOSSubsystem",
    "ANSISubsystem", "NACLSubsystem", "GamecubeSubsystem", "PS2Subsystem", "PSPSubsystem", "PS3Subsystem",
    "XboxSubsystem", "XenonSubsystem", "N3DSSubsystem", "WiiSubsystem", "WiiUSubsystem", "DurangoSubsystem",
    "PS4Subsystem", "MAXSubsystem", "MayaSubsystem", "XSISubsystem", "ModoSubsystem", "LightwaveSubsystem",
    "FileWriting", "FileReading", "Exporter", "Compressor", "String", "StringTable", "VertexLayout", "Mesh",
    "Property", "Skeleton", "Animation", "SetupGraph", "Texture", "BSpline", "Hash", "Linker", "Instantiator",
    "DataType", "NameMap", "Material", "Model", "StackAllocator", "FixedAllocator", "Scene", "TrackMask",
    "LocalPose", "WorldPose", "NameLibrary", "Control", "MeshBinding", "Math", "Version", "Memory", "Deformer",
    "Voxel", "Bitmap", "IK", "Curve", "TrackGroup", "ThreadSafety", "Quantize", "BlendDag", "Assertion",
    "ArenaAllocator", "FileOperation", "Camera", "Telemetry", "GState"};

granny_log_callback g_logCallback;
char g_logFileName[512];
bool g_logFileSet = false;
// Works as a lock that is never waited on: whoever turns it to false may append.
std::atomic<bool> g_logAppendAllowed{true};

// The check starts armed, but without a Source every thread is allowed. The initial RecordedId is
// a placeholder until a thread is recorded.
struct thread_safety {
  bool Armed = true;
  int32_t RecordedId = static_cast<int32_t>(0xFFFFBEEF);
  granny_thread_id_source Source = nullptr;
} g_threadCheck;

}  // namespace

const char* GrannyGetLogMessageTypeString(int32_t type) {
  return (type >= 0 && type < 4) ? TypeNames[type] : "Unknown";
}

const char* GrannyGetLogMessageOriginString(int32_t origin) {
  return (origin >= 0 && origin < OriginCount) ? OriginNames[origin] : "Unknown";
}

// The structure is copied, so the caller's copy may go away; what UserData refers to has to stay
// valid. Null removes the callback.
void GrannyInstallLogCallback(const granny_log_callback* callback) {
  g_logCallback = callback ? *callback : granny_log_callback{};
}

void GrannyGetLogCallback(granny_log_callback* callback) {
  if (callback) *callback = g_logCallback;
}

// Formats once into a shared 1024-byte buffer. The log file gets the text with its source prefix,
// while the callback gets the message alone, with file and line as separate arguments.
void LogMessage(int32_t type, int32_t origin, const char* sourceFile, int32_t line, const char* format, ...) {
  if (type == GrannyIgnoredLogMessage) return;
  // A local copy, so that the test and the later call use the same callback.
  granny_log_callback callback = g_logCallback;
  // With nowhere to send the message, the cost of formatting is avoided.
  if (!g_logFileSet && !callback.Function) return;
  char buffer[1024];
  int32_t prefix = FormatTextArgs(sizeof(buffer), buffer, "%s(%d): ", sourceFile ? sourceFile : "", line);
  va_list args;
  va_start(args, format);
  FormatText(static_cast<int32_t>(sizeof(buffer)) - prefix, buffer + prefix, format, args);
  va_end(args);
  if (g_logFileSet) {
    bool expected = true;
    // If another append is running, this message skips the file but still reaches the callback.
    // That also stops endless recursion should appending log a message itself.
    if (g_logAppendAllowed.compare_exchange_strong(expected, false)) {
      GrannyAppendTextToFile(g_logFileName, buffer);
      g_logAppendAllowed.store(true);
    }
  }
  if (callback.Function) callback.Function(type, origin, sourceFile, line, buffer + prefix, callback.UserData);
}

// Logging to a file is switched off first, so a failed open leaves it off. A null or empty path
// just turns it off and counts as success.
bool SetLogFileName(const char* path, bool erase) {
  g_logFileSet = false;
  if (!path) return true;
  CopyStringBounded(g_logFileName, sizeof(g_logFileName), path);
  if (g_logFileName[0] == 0) return true;
  // Opened and closed at once to find out whether the file can be written and to apply the erase
  // choice; later messages are appended by name.
  granny_file_writer* writer = GrannyCreatePlatformFileWriter(g_logFileName, erase);
  if (!writer) return false;
  GrannyDeleteFileWriter(writer);
  g_logFileSet = true;
  return true;
}

// ---- Thread check ----

static int32_t CurrentThreadId() { return g_threadCheck.Source ? g_threadCheck.Source() : 0; }

// Without a source or while disarmed there is nothing to compare, so every thread passes.
bool GrannyIsThreadAllowed() {
  if (!g_threadCheck.Source || !g_threadCheck.Armed) return true;
  return g_threadCheck.Source() == g_threadCheck.RecordedId;
}

// Arming records the calling thread. When already armed it only checks the caller against the
// recorded thread, so moving to another thread takes a disarm followed by an arm.
void ArmThreadCheck(bool enable) {
  if (!enable) {
    g_threadCheck.Armed = false;
    g_threadCheck.RecordedId = static_cast<int32_t>(0xFFFFBEEF);
    return;
  }
  if (!g_threadCheck.Armed) {
    g_threadCheck.Armed = true;
    g_threadCheck.RecordedId = CurrentThreadId();
  } else if (CurrentThreadId() != g_threadCheck.RecordedId) {
    ANIM_PARAMETER_CHECK(ThreadSafetyLogMessage);
  }
}

// An armed check adopts the calling thread at once, since an id recorded from the old source means
// nothing in the new one. The previous source is returned so it can be restored.
granny_thread_id_source InstallThreadIdSource(granny_thread_id_source source) {
  granny_thread_id_source previous = g_threadCheck.Source;
  g_threadCheck.Source = source;
  if (g_threadCheck.Armed && source) g_threadCheck.RecordedId = source();
  return previous;
}

bool IsThreadCheckArmed() { return g_threadCheck.Armed; }

// Code 0 means no failure and logs nothing. The caller's file and line go into the text, because
// the log entry itself carries this function's position.
void ReportLastWindowsError(bool isError, const char* file, int32_t line, const char* operation, int errorCode) {
  if (errorCode == 0) return;
  char text[256];
  const char* message = "unknown windows error";
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
  // The GNU form returns the message, which need not lie in text, while the other form returns a
  // status and fills text. Mixing them up would lose the message.
  message = strerror_r(errorCode, text, sizeof(text));
#else
  if (strerror_r(errorCode, text, sizeof(text)) == 0) message = text;
#endif
  if (!message || !*message) message = "unknown windows error";
  LogMessage(isError ? GrannyErrorLogMessage : GrannyWarningLogMessage, WinXXSubsystemLogMessage,
             SourceStem(__FILE__), __LINE__, "%s failed with error \"%s\" at %s(%d)", operation, message,
             file ? file : "", line);
}

// ---- Matrix products ----

namespace {

// Multiplies matrices with the translation in the last row. The last column of both is taken as 0,
// 0, 0, 1. The result is built in a local array, so r may be a or b.
void MultiplyAffinePlain(float* r, const float* a, const float* b) {
  float out[16];
  for (int row = 0; row < 4; ++row) {
    for (int col = 0; col < 4; ++col) {
      float v = a[row * 4 + 0] * b[0 * 4 + col] + a[row * 4 + 1] * b[1 * 4 + col] + a[row * 4 + 2] * b[2 * 4 + col];
      // The row holding a's translation has an implied 1 in its last column, so b's translation is
      // added there: moves of 2 and 3 give 5.
      if (row == 3) v += b[12 + col];
      out[row * 4 + col] = v;
    }
  }
  out[3] = out[7] = out[11] = 0.0f;
  out[15] = 1.0f;
  std::memcpy(r, out, sizeof(out));
}

// Writes only 12 floats: the transposed product without its constant last row. The translation
// ends up in r[3], r[7] and r[11].
void MultiplyAffineTransposedPlain(float* r, const float* a, const float* b) {
  float c[16];
  MultiplyAffinePlain(c, a, b);
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 4; ++i) r[j * 4 + i] = c[i * 4 + j];
}

void Multiply4x4Plain(float* r, const float* a, const float* b) {
  float out[16];
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col)
      out[row * 4 + col] = a[row * 4 + 0] * b[col] + a[row * 4 + 1] * b[4 + col] + a[row * 4 + 2] * b[8 + col] +
                           a[row * 4 + 3] * b[12 + col];
  std::memcpy(r, out, sizeof(out));
}

}  // namespace

// The basic products the matrix routine table installs on first use.
void MultiplyAffineScalar(float* result, const float* a, const float* b) { MultiplyAffinePlain(result, a, b); }
void MultiplyAffineTransposedScalar(float* result, const float* a, const float* b) {
  MultiplyAffineTransposedPlain(result, a, b);
}
void MultiplyMatrix4x4Scalar(float* result, const float* a, const float* b) { Multiply4x4Plain(result, a, b); }

// ---- Search range ----

void SearchRangeInit(search_range* range, int32_t count) {
  // The range covers indices from Low up to but not including Low + Count, and a negative count
  // becomes empty.
  range->Low = 0;
  range->Count = count > 0 ? count : 0;
}
bool SearchRangeNotEmpty(const search_range* range) { return range->Count > 0; }
// Adding half the count to Low cannot overflow the way adding two end indices could.
int32_t SearchRangeMiddle(const search_range* range) { return range->Low + range->Count / 2; }
void SearchRangeAbove(search_range* range, int32_t index) {
  // Count has to be updated first because it uses the old Low. From 0 to 9, going above 5 leaves
  // Count 4 and Low 6, which is 6 to 9.
  range->Count = range->Count + range->Low - index - 1;
  range->Low = index + 1;
}
void SearchRangeBelow(search_range* range, int32_t index) { range->Count = index - range->Low; }

// ---- CRC-32, four bytes per step ----

namespace {
// T[0] is the usual one-byte table, and T[t][i] is the effect of byte i followed by t zero bytes,
// so four lookups replace four single steps. For i = 128, seven shifts leave 1 and the eighth
// gives 0xEDB88320.
struct crc_tables {
  uint32_t T[4][256];
  crc_tables() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
      T[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; ++i)
      for (int t = 1; t < 4; ++t) T[t][i] = (T[t - 1][i] >> 8) ^ T[0][T[t - 1][i] & 0xff];
  }
};
// Built on the first call; the language makes that initialization happen once even when threads
// race for it.
const crc_tables& CrcTables() {
  static const crc_tables tables;
  return tables;
}
}  // namespace

// Starting from all ones makes leading zero bytes change the result.
void Crc32Begin(uint32_t* state) { *state = 0xFFFFFFFFu; }

// Can be called repeatedly, and the way the data is split does not change the result, because the
// state is kept uninverted between calls.
void Crc32Update(uint32_t* state, size_t length, const void* bytes) {
  const crc_tables& t = CrcTables();
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  uint32_t c = *state;
  while (length >= 4) {
    uint32_t word;
    std::memcpy(&word, p, 4);  // little-endian platform
    c ^= word;
    // The first byte in memory is the lowest of the word and has three more bytes after it, so it
    // uses T[3]; the last byte uses T[0].
    c = t.T[3][c & 0xff] ^ t.T[2][(c >> 8) & 0xff] ^ t.T[1][(c >> 16) & 0xff] ^ t.T[0][c >> 24];
    p += 4;
    length -= 4;
  }
  while (length--) c = t.T[0][(c ^ *p++) & 0xff] ^ (c >> 8);
  *state = c;
}

// Inverts a copy and leaves the state as it was. No input gives 0, and the text 123456789 gives
// 0xCBF43926.
uint32_t Crc32End(uint32_t* state) { return ~*state; }

}  // namespace animation
