// Reader and writer interfaces, the memory reader, the platform file reader and writer, file helpers.
#pragma once

#include "animation/Base.h"

namespace animation {

// Declares file access through small tables of function pointers, so the same calls work on
// memory, platform files or a caller's own implementation. An implementation fills in a reader or
// writer base struct, and the free functions take a pointer to that base. Reads carry their own
// offset, while writes go to a position that is moved with a separate seek call. The running CRC
// state sits in the writer base, between a begin and an end call. Replaceable open callbacks let a
// program supply its own readers for paths.
struct granny_file_reader;
using granny_close_file_reader_callback = void (*)(granny_file_reader* reader);
using granny_read_at_most_callback = int32_t (*)(granny_file_reader* reader, int32_t offset, int32_t count,
                                                 void* destination);
using granny_get_reader_size_callback = bool (*)(granny_file_reader* reader, int32_t* size);

// Holds no current position: ReadAtMostCallback gets the offset with each call, which is why there
// is no seek callback as there is for writers.
struct granny_file_reader {
  granny_close_file_reader_callback CloseFileReaderCallback;
  granny_read_at_most_callback ReadAtMostCallback;
  granny_get_reader_size_callback GetReaderSizeCallback;
};

// Base has to stay the first member, so that a pointer to it and a pointer to the whole struct can
// be converted into each other inside the callbacks.
struct granny_memory_file_reader {
  granny_file_reader Base;
  int32_t Size;
  const uint8_t* Memory;
};

struct granny_file_writer;
using granny_delete_file_writer_callback = void (*)(granny_file_writer* writer);
using granny_seek_file_writer_callback = int32_t (*)(granny_file_writer* writer, int32_t offset, int32_t origin);
using granny_write_to_file_writer_callback = bool (*)(granny_file_writer* writer, int32_t count, const void* bytes);
using granny_begin_writer_crc_callback = void (*)(granny_file_writer* writer);
using granny_end_writer_crc_callback = uint32_t (*)(granny_file_writer* writer);

// Unlike a reader, a writer has a position to seek, which the implementation must keep itself
// because the base has no field for it. The CRC fields are in the base so that
// GrannyUpdateWriterCRC can work on any writer.
struct granny_file_writer {
  granny_delete_file_writer_callback DeleteFileWriterCallback;
  granny_seek_file_writer_callback SeekWriterCallback;
  granny_write_to_file_writer_callback WriteCallback;
  granny_begin_writer_crc_callback BeginCRCCallback;
  granny_end_writer_crc_callback EndCRCCallback;
  int32_t CRCing;
  uint32_t CRC;
};

// Passed as the plain integer origin of the seek callback. End is 1 and Current is 2, the reverse
// of the usual SEEK_CUR and SEEK_END values, so an implementation on top of fseek must translate
// them.
enum granny_seek_type : int32_t { GrannySeekStart = 0, GrannySeekEnd = 1, GrannySeekCurrent = 2 };

granny_file_reader* GrannyCreateMemoryFileReader(int32_t size, const void* bytes);
bool GrannyInitializeFileReader(granny_close_file_reader_callback close, granny_read_at_most_callback readAtMost,
                                granny_get_reader_size_callback getSize, granny_file_reader* reader);
bool GrannyInitializeFileWriter(granny_delete_file_writer_callback deleteWriter, granny_seek_file_writer_callback seek,
                                granny_write_to_file_writer_callback write, granny_begin_writer_crc_callback beginCrc,
                                granny_end_writer_crc_callback endCrc, granny_file_writer* writer);
granny_file_reader* GrannyCreatePlatformFileReader(const char* path);
granny_file_writer* GrannyCreatePlatformFileWriter(const char* path, bool eraseExisting);

// Offset and count are signed 32-bit values, so a position beyond 2147483647 cannot be asked for.
int32_t GrannyReadAtMost(granny_file_reader* reader, int32_t offset, int32_t count, void* destination);
bool GrannyGetReaderSize(granny_file_reader* reader, int32_t* size);
void GrannyCloseFileReader(granny_file_reader* reader);
bool GrannyWriteBytes(granny_file_writer* writer, int32_t count, const void* bytes);
void GrannyDeleteFileWriter(granny_file_writer* writer);
// Start and end a writer's running CRC through the writer's own callbacks.
void GrannyBeginWriterCRC(granny_file_writer* writer);
uint32_t GrannyEndWriterCRC(granny_file_writer* writer);
// Updates a writer's running CRC with bytes about to be written (for writer implementations).
void GrannyUpdateWriterCRC(granny_file_writer* writer, int32_t count, const void* bytes);

using granny_open_file_reader_callback = granny_file_reader* (*)(const char* path);
using granny_open_file_writer_callback = granny_file_writer* (*)(const char* path, bool eraseExisting);
granny_open_file_reader_callback GrannyGetFileReaderOpenCallback();
void GrannySetFileReaderOpenCallback(granny_open_file_reader_callback callback);
granny_open_file_writer_callback GrannyGetFileWriterOpenCallback();

int32_t GrannySeekWriterFromStart(granny_file_writer* writer, int32_t offset);
int32_t GrannySeekWriterFromEnd(granny_file_writer* writer, int32_t offset);
int32_t GrannySeekWriterFromCurrentPosition(granny_file_writer* writer, int32_t offset);

int32_t GrannyGetAlignmentPadding(int32_t position, int32_t alignment);
int32_t GrannyAlignWriterWith(granny_file_writer* writer, int32_t alignment, uint8_t fill);
int32_t GrannyAlignWriter(granny_file_writer* writer, int32_t alignment);

bool GrannyAppendTextToFile(const char* path, const char* text);
// Success and the number of bytes are reported apart: the first as the return value, the second
// through bytesCopied.
bool GrannyCopyFileToWriter(granny_file_writer* writer, const char* path, int32_t* bytesCopied);
bool GrannyCopyReaderToWriter(granny_file_writer* writer, granny_file_reader* reader, int32_t* bytesCopied);

const char* GrannyGetTemporaryDirectory();
bool GrannyFileExists(const char* path);

// Number of write calls the platform writer has issued to the system (for tests of its buffering).
uint64_t PlatformWriterSystemWrites();

}  // namespace animation
