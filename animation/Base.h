// Runtime services of the animation runtime: log, thread check, allocation, strings, small math.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace animation {

using granny_int8 = int8_t;
using granny_uint8 = uint8_t;
using granny_int16 = int16_t;
using granny_uint16 = uint16_t;
using granny_int32 = int32_t;
using granny_uint32 = uint32_t;
using granny_int64 = int64_t;
using granny_uint64 = uint64_t;
using granny_real32 = float;
using granny_bool32 = int32_t;

// ---- Log -------------------------------------------------------------------------------------------

enum granny_log_message_type : int32_t {
  GrannyIgnoredLogMessage = 0,
  GrannyNoteLogMessage = 1,
  GrannyWarningLogMessage = 2,
  GrannyErrorLogMessage = 3,
};

// The values are explicit, with gaps, and not listed in numeric order. OriginCount lies above them
// all, the highest being 68, so a table indexed by origin has entries without a name here.
enum granny_log_message_origin : int32_t {
  NotImplementedLogMessage = 0,
  ApplicationLogMessage = 1,
  WinXXSubsystemLogMessage = 4,
  FileWritingLogMessage = 24,
  FileReadingLogMessage = 25,
  CompressorLogMessage = 27,
  StringLogMessage = 28,
  BSplineLogMessage = 37,
  MeshLogMessage = 31,
  SkeletonLogMessage = 33,
  AnimationLogMessage = 34,
  HashLogMessage = 38,
  DataTypeLogMessage = 41,
  ModelLogMessage = 44,
  FixedAllocatorLogMessage = 46,
  TrackMaskLogMessage = 48,
  LocalPoseLogMessage = 49,
  WorldPoseLogMessage = 50,
  ControlLogMessage = 52,
  MeshBindingLogMessage = 53,
  MathLogMessage = 54,
  MemoryLogMessage = 56,
  DeformerLogMessage = 57,
  CurveLogMessage = 61,
  TrackGroupLogMessage = 62,
  ThreadSafetyLogMessage = 63,
  ArenaAllocatorLogMessage = 67,
  FileOperationLogMessage = 68,
  OriginCount = 72,
};

const char* GrannyGetLogMessageTypeString(int32_t type);
const char* GrannyGetLogMessageOriginString(int32_t origin);

using granny_log_function = void (*)(int32_t type, int32_t origin, const char* sourceFile, int32_t line,
                                     const char* message, void* userData);
// Both members default to null, so a default-constructed value names no function.
struct granny_log_callback {
  granny_log_function Function = nullptr;
  void* UserData = nullptr;
};

void GrannyInstallLogCallback(const granny_log_callback* callback);
void GrannyGetLogCallback(granny_log_callback* callback);
// The compiler does not check the variable arguments against format. They undergo the usual
// promotions, so a float arrives as a double and a short as an int.
void LogMessage(int32_t type, int32_t origin, const char* sourceFile, int32_t line, const char* format, ...);
bool SetLogFileName(const char* path, bool erase);

// The stem of a source path, as messages name their origin file.
constexpr const char* SourceStem(const char* path) {
  // Both slash styles count as separators. "src/animation/Base.h" gives "Base.h", extension
  // included, and a path without a separator comes back whole. The result points into path instead
  // of copying it, so it lives only as long as path does; null is not accepted.
  const char* stem = path;
  for (const char* p = path; *p; ++p) {
    if (*p == '/' || *p == '\\') stem = p + 1;
  }
  return stem;
}

// A macro, so that __FILE__ and __LINE__ name the place of the call. The full ::animation
// qualification lets it be used from other namespaces as well.
#define ANIM_LOG(type, origin, ...) \
  ::animation::LogMessage((type), (origin), ::animation::SourceStem(__FILE__), __LINE__, __VA_ARGS__)
#define ANIM_ERROR(origin, ...) ANIM_LOG(::animation::GrannyErrorLogMessage, (origin), __VA_ARGS__)
#define ANIM_WARNING(origin, ...) ANIM_LOG(::animation::GrannyWarningLogMessage, (origin), __VA_ARGS__)
// Only logs: it tests nothing and does not leave the function. The caller makes the test and
// returns, as GrannyEvaluateBSpline does for a bad degree.
#define ANIM_PARAMETER_CHECK(origin) \
  ANIM_ERROR((origin), "Parameter check failed. (Verbose logging disabled)")

extern const char* const ParameterCheckText;

// ---- Thread check -----------------------------------------------------------------------------------

using granny_thread_id_source = int32_t (*)();
bool GrannyIsThreadAllowed();
void ArmThreadCheck(bool enable);
granny_thread_id_source InstallThreadIdSource(granny_thread_id_source source);
bool IsThreadCheckArmed();

// ---- Error text of failed platform calls -------------------------------------------------------------

void ReportLastWindowsError(bool isError, const char* file, int32_t line, const char* operation, int errorCode);

// ---- Matrix products (row-vector 4x4, row-major) -------------------------------------------------------

void MultiplyAffine(float* result, const float* a, const float* b);
void MultiplyAffineTransposed(float* result, const float* a, const float* b);
void MultiplyMatrix4x4(float* result, const float* a, const float* b);

// ---- Binary-search range --------------------------------------------------------------------------------

struct search_range {
  int32_t Low = 0;
  int32_t Count = 0;
};
// The calls form a loop: set the range up with the element count, and while it is not empty
// compare at the middle and narrow it above or below that index. Each pass has to narrow the
// range, or the loop would not end.
void SearchRangeInit(search_range* range, int32_t count);
bool SearchRangeNotEmpty(const search_range* range);
int32_t SearchRangeMiddle(const search_range* range);
void SearchRangeAbove(search_range* range, int32_t index);
void SearchRangeBelow(search_range* range, int32_t index);

// ---- CRC-32 -------------------------------------------------------------------------------------------

void Crc32Begin(uint32_t* state);
// The running value lives in the caller's state word, between Crc32Begin and Crc32End. Data can be
// fed in pieces, but their order matters to the checksum.
void Crc32Update(uint32_t* state, size_t length, const void* bytes);
uint32_t Crc32End(uint32_t* state);

// ---- Allocation service -----------------------------------------------------------------------------------

enum granny_allocation_intent : int32_t {
  GrannyAllocationUnknown = 0,
  GrannyAllocationTemporary = 1,
  GrannyAllocationInstance = 2,
  GrannyAllocationFileData = 3,
  GrannyAllocationLongTerm = 4,
  GrannyAllocationBuilder = 5,
};
const char* GrannyGetAllocationIntentString(int32_t intent);

using granny_allocate_callback = void* (*)(const char* file, int32_t line, uint64_t alignment, uint64_t size,
                                           int32_t intent);
using granny_deallocate_callback = void (*)(const char* file, int32_t line, void* memory);

void GrannyGetAllocator(granny_allocate_callback* allocate, granny_deallocate_callback* deallocate);
// The two callbacks belong together, as a block has to be returned to the allocator it came from.
// Changing the pair while blocks are live therefore needs care.
void GrannySetAllocator(granny_allocate_callback allocate, granny_deallocate_callback deallocate);

void* RuntimeAllocate(const char* file, int32_t line, uint64_t alignment, uint64_t size, int32_t intent);
void RuntimeFree(const char* file, int32_t line, void* memory);
// This function and HeapFreeBlock have exactly the callback signatures above, so they can be
// passed to GrannySetAllocator as a pair.
void* HeapAllocateBlock(const char* file, int32_t line, uint64_t alignment, uint64_t size, int32_t intent);
void HeapFreeBlock(const char* file, int32_t line, void* memory);

// Alignment comes before size. Both are plain 64-bit integers, so swapped arguments compile
// without complaint.
#define ANIM_ALLOCATE(alignment, size, intent) \
  ::animation::RuntimeAllocate(::animation::SourceStem(__FILE__), __LINE__, (alignment), (size), (intent))
#define ANIM_FREE(memory) ::animation::RuntimeFree(::animation::SourceStem(__FILE__), __LINE__, (memory))

// Header the built-in allocator keeps below every block (64 bytes).
struct heap_block_header {
  uint32_t Magic;
  // Written out so that the 8-byte fields after it start on an 8-byte boundary without hidden
  // padding; Padding2 does the same for the links.
  uint32_t Padding;
  uint64_t RequestedSize;
  void* HeapAddress;
  uint64_t HeapSize;
  // Only a pointer is held, so the text must outlive the block. The stems passed by ANIM_ALLOCATE
  // point into string literals, which last for the whole program.
  const char* File;
  int32_t Line;
  uint32_t Padding2;
  // Links in both directions allow a block to be taken out of a list without walking it.
  heap_block_header* Previous;
  heap_block_header* Next;
};
// Holds only with 8-byte pointers: the eight rows of 8 bytes make 64. A build with 4-byte pointers
// stops here.
static_assert(sizeof(heap_block_header) == 64);
constexpr uint32_t HeapBlockMagic = 0xCA5ECA5Eu;

// Number given to the most recent allocation, and the count of live blocks.
uint64_t HeapBlockNumber(const void* memory);
uint64_t HeapLiveBlockCount();

// In C++ volatile gives neither atomicity nor ordering, so a lock word should be changed only
// through these two functions, not by plain assignment.
bool TryAcquireSpinLock(volatile uint32_t* lock, uint32_t* expected, uint32_t newValue);
void ReleaseSpinLock(volatile uint32_t* lock, uint32_t value);
void YieldThread();

bool BytesEqual(size_t length, const void* a, const void* b);
// Source comes before destination, the reverse of memmove. With two non-const pointers a mix-up
// compiles silently.
void MoveBytes(size_t length, const void* source, void* destination);
// The length is in bytes, not elements: three 16-bit values need 6, and three 32-bit values need
// 12 in the function below.
void ReverseBytes16(size_t byteCount, void* region);
void ReverseBytes32(size_t byteCount, void* region);
uint32_t Swap32(uint32_t value);
void ZeroWords64(size_t count, void* region);
void FillFloats(size_t count, float value, void* region);
void FillWords32(size_t count, uint32_t value, void* region);

// ---- Strings --------------------------------------------------------------------------------------------

using granny_string_comparison_callback = int32_t (*)(const char* a, const char* b);
void GrannySetStringComparisonCallback(granny_string_comparison_callback callback);
// The installed callback, or null.
granny_string_comparison_callback GetStringComparisonCallback();

int32_t CompareStrings(const char* a, const char* b);
bool StringsEqual(const char* a, const char* b);
bool StringsEqualNoCase(const char* a, const char* b);
bool NamesEqual(const char* a, const char* b);
bool NamesEqualExact(const char* a, const char* b);
int32_t CompareNamesForSearch(const char* a, const char* b);
const char* FindSubstringNoCase(const char* haystack, const char* needle);
bool MatchesEverything(const char* pattern);
// Writes at most capacity bytes (terminator included); a capture that does not fit fails.
bool WildcardCapture(const char* name, const char* pattern, char* output, size_t capacity);

int32_t StringLength(const char* s);
int32_t CopyString(const char* source, char* destination);
// Takes the destination first, unlike CopyString just above, which takes the source first.
void CopyStringBounded(char* destination, int32_t size, const char* source);

int32_t ParseInteger(const char* text);
// For values outside the 32-bit result of ParseInteger, such as 2147483648.
int64_t ParseInteger64(const char* text);
double ParseReal(const char* text, bool allowFraction);

extern const char* const LowerDigits;
extern const char* const UpperDigits;
// digits holds one character per digit value, so it needs at least base of them: 255 in base 16
// uses digits[15] twice. Negative numbers belong in IntegerToText, since -1 converted to uint64_t
// becomes the largest 64-bit value.
int32_t UnsignedToText(int32_t size, char* buffer, uint64_t value, uint32_t base, const char* digits);
int32_t IntegerToText(int32_t size, char* buffer, int64_t value, uint32_t base, const char* digits);
int32_t RealToText(int32_t size, char* buffer, double value, uint32_t base, int32_t decimals, const char* digits);

// For callers that already hold a va_list. After the call args must not be read again, only ended
// with va_end; a second pass needs its own va_copy. Size comes before buffer, unlike vsnprintf.
int32_t FormatText(int32_t size, char* buffer, const char* format, va_list args);
int32_t FormatTextArgs(int32_t size, char* buffer, const char* format, ...);

}  // namespace animation
