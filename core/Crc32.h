#pragma once
// The standard reflected CRC-32 (polynomial 0xEDB88320, preset 0xFFFFFFFF, result complemented), and
// the two file helpers built on it.
#include <cstddef>
#include <cstdint>

uint32_t CRC32Compute(const void* bytes, uint64_t length);
// The CRC-32 of the bytes with 'a'-'z' taken as 'A'-'Z'; every other byte as it is.
uint32_t CRC32ComputeNoCase(const void* bytes, uint64_t length);

// Low 32 bits of the file's size; 0 when the file cannot be opened.
uint32_t GetFileSizeByName(const char* path);
// CRC-32 of the whole file; 0 when it cannot be opened or mapped (an empty file, whose CRC-32 is 0 too).
uint32_t GetFileCRC32(const char* path);
