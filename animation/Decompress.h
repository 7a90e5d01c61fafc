// Section decompression: whole sections with split points, single chunks, and incremental streams.
#pragma once

#include "animation/File.h"

namespace animation {

bool GrannyDecompressDataChunk(uint32_t format, bool fileIsByteReversed, uint32_t storedSize, void* stored,
                               uint32_t expandedSize, void* destination);

struct granny_file_decompressor;
uint64_t FileDecompressionWorkAreaSize();
granny_file_decompressor* GrannyBeginFileDecompression(uint32_t format, bool fileIsByteReversed, uint32_t expandedSize,
                                                       void* destination, uint64_t workAreaSize, void* workArea);
bool GrannyDecompressIncremental(granny_file_decompressor* state, uint32_t count, const void* bytes);
bool GrannyEndFileDecompression(granny_file_decompressor* state);

}  // namespace animation

namespace animation {

// Compression of sections when files are written: type 0 passes bytes through, type 2 codes each part
// with Voded1, types 3 and 4 write LZ-rANS streams; type 1 is not offered.
struct granny_file_compressor;
granny_file_compressor* GrannyBeginFileCompression(uint32_t expandedSize, int32_t partCount, uint32_t format,
                                                   bool byteReversed, granny_file_writer* writer);
// One call per part.
bool GrannyCompressContentsOfMemory(granny_file_compressor* state, int32_t size, const void* bytes);
bool GrannyEndFileCompression(granny_file_compressor* state, int32_t* storedSize);

}  // namespace animation
