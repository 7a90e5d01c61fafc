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
