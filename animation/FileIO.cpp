/*
 * Gives callers offset-based reading and buffered writing through structs of callbacks, backed by
 * a memory block or a POSIX file descriptor for reading and by a descriptor for writing. A create
 * function allocates the backend struct, fills in its callbacks and hands out a pointer to the
 * embedded base; the thin wrappers dispatch through those callbacks, which cast back to the
 * backend struct. Platform readers keep no position between calls, while a writer carries a file
 * position, a 1024-byte buffer and an optional running CRC. Deleting a writer flushes what is
 * still buffered, so one that is never deleted can lose its tail.
 */
#include "animation/FileIO.h"
#include "animation/DataType.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace animation {

namespace {

// Goes up once per WriteAll call, however many write() calls that takes, so it shows how well the
// buffer batches small writes.
std::atomic<uint64_t> g_systemWrites{0};

int32_t MemoryReadAtMost(granny_file_reader* reader, int32_t offset, int32_t count, void* destination) {
  auto* memory = reinterpret_cast<granny_memory_file_reader*>(reader);
  // An offset equal to Size is accepted and reads 0 bytes, which lets GrannyCopyReaderToWriter
  // find the end without tripping the parameter check.
  if (!memory || offset < 0 || offset > memory->Size) {
    ANIM_PARAMETER_CHECK(FileReadingLogMessage);
    return 0;
  }
  if (count <= 0) return 0;
  int32_t available = memory->Size - offset;
  // A request past the end is shortened: with Size 100, offset 90 and count 20, 10 bytes are
  // copied and 10 is returned.
  int32_t n = count < available ? count : available;
  if (n > 0) std::memcpy(destination, memory->Memory + offset, n);
  return n;
}

bool MemoryGetSize(granny_file_reader* reader, int32_t* size) {
  if (!reader || !size) {
    ANIM_PARAMETER_CHECK(FileReadingLogMessage);
    return false;
  }
  *size = reinterpret_cast<granny_memory_file_reader*>(reader)->Size;
  return true;
}

// Frees the reader alone; the bytes it reads from still belong to whoever supplied them.
void MemoryClose(granny_file_reader* reader) { ANIM_FREE(reader); }

// Reader over a file descriptor.
struct platform_file_reader {
  // Must stay the first member: callers hold a pointer to Base, and the callbacks cast that
  // pointer straight back to the whole struct.
  granny_file_reader Base;
  int Descriptor;
};

// Loops until count bytes have arrived, so a result below count means end of file or a read error,
// not merely a short read by the system. Bytes read before an error are still returned.
int32_t PlatformReadAtMost(granny_file_reader* reader, int32_t offset, int32_t count, void* destination) {
  auto* r = reinterpret_cast<platform_file_reader*>(reader);
  if (!r || offset < 0) {
    ANIM_PARAMETER_CHECK(FileReadingLogMessage);
    return 0;
  }
  int32_t total = 0;
  while (total < count) {
    // pread takes its own offset and leaves the descriptor's position alone, so reads may come in
    // any order.
    ssize_t n = pread(r->Descriptor, static_cast<uint8_t*>(destination) + total, count - total, offset + total);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ReportLastWindowsError(true, SourceStem(__FILE__), __LINE__, "ReadFile", errno);
      break;
    }
    if (n == 0) break;
    total += static_cast<int32_t>(n);
  }
  return total;
}

bool PlatformGetSize(granny_file_reader* reader, int32_t* size) {
  auto* r = reinterpret_cast<platform_file_reader*>(reader);
  if (!r || !size) {
    ANIM_PARAMETER_CHECK(FileReadingLogMessage);
    return false;
  }
  struct stat st;
  // Sizes and offsets are int32_t throughout the reader interface, so a file above 2147483647
  // bytes is refused rather than given a truncated size.
  if (fstat(r->Descriptor, &st) != 0 || st.st_size > 0x7FFFFFFF) return false;
  *size = static_cast<int32_t>(st.st_size);
  return true;
}

void PlatformClose(granny_file_reader* reader) {
  auto* r = reinterpret_cast<platform_file_reader*>(reader);
  close(r->Descriptor);
  ANIM_FREE(r);
}

// Writer over a file descriptor with a 1024-byte buffer.
struct platform_file_writer {
  // First member for the same reason as in the reader: the writer callbacks cast a pointer to Base
  // back to this struct.
  granny_file_writer Base;
  int Descriptor;
  // Bytes at the front of Buffer not yet handed to the system. They belong at the descriptor's
  // current position, so the buffer has to be emptied before that position moves.
  uint32_t BufferedBytes;
  uint8_t Buffer[1024];
};

// Sends the whole range, carrying on after partial writes and interrupted calls. False can still
// mean that a leading part was written.
bool WriteAll(platform_file_writer* w, const void* bytes, size_t count) {
  g_systemWrites.fetch_add(1);
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  while (count) {
    ssize_t n = write(w->Descriptor, p, count);
    if (n < 0 && errno == EINTR) continue;
    // A zero return would make no progress and could loop forever, so it is treated as an I/O
    // error; errno is not set in that case, hence EIO.
    if (n <= 0) {
      ReportLastWindowsError(true, SourceStem(__FILE__), __LINE__, "WriteFile", n < 0 ? errno : EIO);
      return false;
    }
    p += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

bool Flush(platform_file_writer* w) {
  if (!w->BufferedBytes) return true;
  bool ok = WriteAll(w, w->Buffer, w->BufferedBytes);
  // Cleared even when the write failed, so a later flush starts empty and does not send the same
  // bytes again.
  w->BufferedBytes = 0;
  return ok;
}

bool PlatformWrite(granny_file_writer* writer, int32_t count, const void* bytes) {
  auto* w = reinterpret_cast<platform_file_writer*>(writer);
  if (count <= 0) return count == 0;
  // The CRC takes bytes in the order callers pass them, before any buffering, so a CRC can be
  // ended without flushing first.
  GrannyUpdateWriterCRC(writer, count, bytes);
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  // A block at least as large as the buffer gains nothing from being copied into it. Older
  // buffered bytes must go out first to keep the file in order.
  if (count >= 1024) {
    if (!Flush(w)) return false;
    return WriteAll(w, p, count);
  }
  uint32_t room = sizeof(w->Buffer) - w->BufferedBytes;
  if (static_cast<uint32_t>(count) <= room) {
    std::memcpy(w->Buffer + w->BufferedBytes, p, count);
    w->BufferedBytes += count;
    return true;
  }
  // Tops up the buffer, flushes it full and keeps the rest. With 1000 bytes buffered and count
  // 100, room is 24: 24 bytes complete the 1024-byte block and 76 start the next. The remainder
  // always fits, because count is below 1024 here.
  std::memcpy(w->Buffer + w->BufferedBytes, p, room);
  w->BufferedBytes = sizeof(w->Buffer);
  if (!Flush(w)) return false;
  std::memcpy(w->Buffer, p + room, count - room);
  w->BufferedBytes = count - room;
  return true;
}

int32_t PlatformSeek(granny_file_writer* writer, int32_t offset, int32_t origin) {
  auto* w = reinterpret_cast<platform_file_writer*>(writer);
  // Pending bytes belong at the old position, so they go out before lseek. This also makes a seek
  // of 0 from the current position report the offset that counts everything written so far, which
  // GrannyAlignWriterWith relies on.
  Flush(w);
  int whence = origin == GrannySeekEnd ? SEEK_END : origin == GrannySeekCurrent ? SEEK_CUR : SEEK_SET;
  off_t position = lseek(w->Descriptor, offset, whence);
  if (position < 0) {
    ReportLastWindowsError(false, SourceStem(__FILE__), __LINE__, "SetFilePointer", errno);
    return -1;
  }
  return static_cast<int32_t>(position);
}

void PlatformDelete(granny_file_writer* writer) {
  auto* w = reinterpret_cast<platform_file_writer*>(writer);
  // Up to 1024 bytes may exist only in Buffer, so they must be written before the descriptor is
  // closed and the struct freed.
  Flush(w);
  if (close(w->Descriptor) != 0) ReportLastWindowsError(true, SourceStem(__FILE__), __LINE__, "CloseHandle", errno);
  ANIM_FREE(w);
}

// Restarts the checksum; from here until DefaultEndCrc, GrannyUpdateWriterCRC adds the bytes
// passed to PlatformWrite.
void DefaultBeginCrc(granny_file_writer* writer) {
  writer->CRCing = 1;
  Crc32Begin(&writer->CRC);
}
uint32_t DefaultEndCrc(granny_file_writer* writer) {
  writer->CRCing = 0;
  return Crc32End(&writer->CRC);
}

// GrannyCopyFileToWriter opens its source through this replaceable pointer, whereas
// GrannyAppendTextToFile calls the platform writer directly.
granny_open_file_reader_callback g_openReader = GrannyCreatePlatformFileReader;
granny_open_file_writer_callback g_openWriter = GrannyCreatePlatformFileWriter;

}  // namespace

// The reader keeps the pointer and makes no copy, so the bytes must stay valid until it is closed.
// Null bytes are allowed with size 0, since MemoryReadAtMost then never copies.
granny_file_reader* GrannyCreateMemoryFileReader(int32_t size, const void* bytes) {
  if (size < 0 || (!bytes && size != 0)) {
    ANIM_PARAMETER_CHECK(FileReadingLogMessage);
    return nullptr;
  }
  auto* reader = static_cast<granny_memory_file_reader*>(
      ANIM_ALLOCATE(4, sizeof(granny_memory_file_reader), GrannyAllocationTemporary));
  if (!reader) return nullptr;
  GrannyInitializeFileReader(MemoryClose, MemoryReadAtMost, MemoryGetSize, &reader->Base);
  reader->Size = size;
  reader->Memory = static_cast<const uint8_t*>(bytes);
  return &reader->Base;
}

bool GrannyInitializeFileReader(granny_close_file_reader_callback close, granny_read_at_most_callback readAtMost,
                                granny_get_reader_size_callback getSize, granny_file_reader* reader) {
  if (!close || !readAtMost || !getSize || !reader) {
    ANIM_PARAMETER_CHECK(FileReadingLogMessage);
    return false;
  }
  reader->CloseFileReaderCallback = close;
  reader->ReadAtMostCallback = readAtMost;
  reader->GetReaderSizeCallback = getSize;
  return true;
}

bool GrannyInitializeFileWriter(granny_delete_file_writer_callback deleteWriter, granny_seek_file_writer_callback seek,
                                granny_write_to_file_writer_callback write, granny_begin_writer_crc_callback beginCrc,
                                granny_end_writer_crc_callback endCrc, granny_file_writer* writer) {
  if (!deleteWriter || !seek || !write || !beginCrc || !endCrc || !writer) {
    ANIM_PARAMETER_CHECK(FileWritingLogMessage);
    return false;
  }
  writer->DeleteFileWriterCallback = deleteWriter;
  writer->SeekWriterCallback = seek;
  writer->WriteCallback = write;
  writer->BeginCRCCallback = beginCrc;
  writer->EndCRCCallback = endCrc;
  writer->CRCing = 0;
  writer->CRC = 0;
  return true;
}

granny_file_reader* GrannyCreatePlatformFileReader(const char* path) {
  if (!path) {
    ANIM_PARAMETER_CHECK(FileReadingLogMessage);
    return nullptr;
  }
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    ReportLastWindowsError(true, SourceStem(__FILE__), __LINE__, "CreateFile", errno);
    return nullptr;
  }
  auto* r = static_cast<platform_file_reader*>(ANIM_ALLOCATE(4, sizeof(platform_file_reader), GrannyAllocationTemporary));
  if (!r) {
    // No reader exists yet to own the descriptor, so it has to be closed here or it would leak.
    close(fd);
    return nullptr;
  }
  GrannyInitializeFileReader(PlatformClose, PlatformReadAtMost, PlatformGetSize, &r->Base);
  r->Descriptor = fd;
  return &r->Base;
}

granny_file_writer* GrannyCreatePlatformFileWriter(const char* path, bool eraseExisting) {
  if (!path) {
    ANIM_PARAMETER_CHECK(FileWritingLogMessage);
    return nullptr;
  }
  // Without O_TRUNC existing contents stay, and writing starts at offset 0 over them unless the
  // caller seeks first.
  int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC | (eraseExisting ? O_TRUNC : 0), 0644);
  if (fd < 0) {
    ReportLastWindowsError(true, SourceStem(__FILE__), __LINE__, "CreateFile", errno);
    return nullptr;
  }
  auto* w = static_cast<platform_file_writer*>(ANIM_ALLOCATE(4, sizeof(platform_file_writer), GrannyAllocationTemporary));
  if (!w) {
    close(fd);
    return nullptr;
  }
  GrannyInitializeFileWriter(PlatformDelete, PlatformSeek, PlatformWrite, DefaultBeginCrc, DefaultEndCrc, &w->Base);
  w->Descriptor = fd;
  // PlatformWrite and Flush trust this count, so it must be zero before the first write.
  w->BufferedBytes = 0;
  return &w->Base;
}

int32_t GrannyReadAtMost(granny_file_reader* reader, int32_t offset, int32_t count, void* destination) {
  return reader->ReadAtMostCallback(reader, offset, count, destination);
}
bool GrannyGetReaderSize(granny_file_reader* reader, int32_t* size) {
  return reader->GetReaderSizeCallback(reader, size);
}
void GrannyCloseFileReader(granny_file_reader* reader) {
  if (reader) reader->CloseFileReaderCallback(reader);
}
bool GrannyWriteBytes(granny_file_writer* writer, int32_t count, const void* bytes) {
  return writer->WriteCallback(writer, count, bytes);
}
void GrannyDeleteFileWriter(granny_file_writer* writer) {
  if (writer) writer->DeleteFileWriterCallback(writer);
}
void GrannyBeginWriterCRC(granny_file_writer* writer) { writer->BeginCRCCallback(writer); }
uint32_t GrannyEndWriterCRC(granny_file_writer* writer) { return writer->EndCRCCallback(writer); }
// GrannyWriteBytes does not call this, so a write callback has to do so itself if its bytes are to
// count towards the CRC. Outside a begin/end pair it does nothing.
void GrannyUpdateWriterCRC(granny_file_writer* writer, int32_t count, const void* bytes) {
  if (writer->CRCing && count > 0) Crc32Update(&writer->CRC, static_cast<size_t>(count), bytes);
}

granny_open_file_reader_callback GrannyGetFileReaderOpenCallback() { return g_openReader; }
void GrannySetFileReaderOpenCallback(granny_open_file_reader_callback callback) { g_openReader = callback; }
granny_open_file_writer_callback GrannyGetFileWriterOpenCallback() { return g_openWriter; }

static int32_t SeekWriter(granny_file_writer* writer, int32_t offset, int32_t origin) {
  if (!writer) {
    ANIM_PARAMETER_CHECK(FileWritingLogMessage);
    return 0;
  }
  return writer->SeekWriterCallback(writer, offset, origin);
}
int32_t GrannySeekWriterFromStart(granny_file_writer* writer, int32_t offset) {
  return SeekWriter(writer, offset, GrannySeekStart);
}
int32_t GrannySeekWriterFromEnd(granny_file_writer* writer, int32_t offset) {
  return SeekWriter(writer, offset, GrannySeekEnd);
}
int32_t GrannySeekWriterFromCurrentPosition(granny_file_writer* writer, int32_t offset) {
  return SeekWriter(writer, offset, GrannySeekCurrent);
}

int32_t GrannyGetAlignmentPadding(int32_t position, int32_t alignment) {
  if (alignment <= 0 || GrannyIsNotPowerOfTwo(static_cast<uint32_t>(alignment))) {
    ANIM_PARAMETER_CHECK(FileWritingLogMessage);
    return position;
  }
  // Rounds up to the next multiple; the mask works only for powers of two. Position 13 with
  // alignment 8 gives 20 & ~7 = 16, so the padding is 3, and an already aligned position gives 0.
  int32_t aligned = (position + alignment - 1) & ~(alignment - 1);
  return aligned - position;
}

int32_t GrannyAlignWriterWith(granny_file_writer* writer, int32_t alignment, uint8_t fill) {
  if (!writer || alignment <= 0 || GrannyIsNotPowerOfTwo(static_cast<uint32_t>(alignment))) {
    ANIM_PARAMETER_CHECK(FileWritingLogMessage);
    return 0;
  }
  int32_t position = GrannySeekWriterFromCurrentPosition(writer, 0);
  int32_t padding = GrannyGetAlignmentPadding(position, alignment);
  // Padding goes through the normal write path, so it is buffered and enters a running CRC like
  // other data.
  for (int32_t i = 0; i < padding; ++i) GrannyWriteBytes(writer, 1, &fill);
  return padding;
}

int32_t GrannyAlignWriter(granny_file_writer* writer, int32_t alignment) {
  return GrannyAlignWriterWith(writer, alignment, 0);
}

bool GrannyAppendTextToFile(const char* path, const char* text) {
  if (!path || !text) {
    ANIM_PARAMETER_CHECK(FileOperationLogMessage);
    return false;
  }
  granny_file_writer* writer = GrannyCreatePlatformFileWriter(path, false);
  if (!writer) return false;
  // The file was opened without truncation at offset 0, so this seek is what turns the write into
  // an append.
  GrannySeekWriterFromEnd(writer, 0);
  GrannyWriteBytes(writer, StringLength(text), text);
  const char lineFeed = '\n';
  GrannyWriteBytes(writer, 1, &lineFeed);
  GrannyDeleteFileWriter(writer);
  return true;
}

// Reads from offset 0 of the reader and writes at the writer's current position, in blocks of up
// to 65536 bytes. Both stay open and owned by the caller.
bool GrannyCopyReaderToWriter(granny_file_writer* writer, granny_file_reader* reader, int32_t* bytesCopied) {
  if (!writer || !reader) {
    ANIM_PARAMETER_CHECK(FileOperationLogMessage);
    return false;
  }
  void* buffer = ANIM_ALLOCATE(4, 65536, GrannyAllocationTemporary);
  if (!buffer) return false;
  int32_t count = 0;
  bool ok = true;
  for (;;) {
    int32_t n = GrannyReadAtMost(reader, count, 65536, buffer);
    if (n <= 0) break;
    if (!GrannyWriteBytes(writer, n, buffer)) {
      ok = false;
      break;
    }
    count += n;
  }
  ANIM_FREE(buffer);
  // Counts only blocks written in full and is set even when a write fails; the early returns above
  // leave it untouched.
  if (bytesCopied) *bytesCopied = count;
  return ok;
}

bool GrannyCopyFileToWriter(granny_file_writer* writer, const char* path, int32_t* bytesCopied) {
  granny_file_reader* reader = g_openReader ? g_openReader(path) : nullptr;
  if (!reader) return false;
  bool ok = GrannyCopyReaderToWriter(writer, reader, bytesCopied);
  GrannyCloseFileReader(reader);
  return ok;
}

// Works the path out on the first call and returns the same static buffer afterwards, so later
// changes to TMPDIR are not seen and callers must not free it.
const char* GrannyGetTemporaryDirectory() {
  static char directory[260];
  static bool made = false;
  if (!made) {
    const char* tmp = std::getenv("TMPDIR");
    if (!tmp || !*tmp) tmp = "/tmp";
    // The bound is two below the array size, which leaves room for an added slash and its
    // terminator.
    CopyStringBounded(directory, 258, tmp);
    int32_t n = StringLength(directory);
    for (int32_t i = 0; i < n; ++i)
      if (directory[i] == '\\') directory[i] = '/';
    // Callers can append a file name directly, as the result ends in exactly the slash it had or
    // gains one: "/tmp" becomes "/tmp/".
    if (n == 0 || directory[n - 1] != '/') {
      directory[n] = '/';
      directory[n + 1] = 0;
    }
    made = true;
  }
  return directory;
}

// True for anything stat can reach, directories included; false also when the path cannot be
// examined.
bool GrannyFileExists(const char* path) {
  if (!path) return false;
  struct stat st;
  return stat(path, &st) == 0;
}

uint64_t PlatformWriterSystemWrites() { return g_systemWrites.load(); }

}  // namespace animation
