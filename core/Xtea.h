#pragma once
// XTEA over whole buffers in 8-byte blocks. The 16-byte key is read as four little-endian words, each
// block as two little-endian words. The last block is padded with zero bytes, so the output must hold
// the length rounded up to a multiple of 8; output and input may be the same buffer.
#include <cstdint>

// Both return the number of bytes written: the length rounded up to a multiple of 8 (nothing is done,
// and that value returned, when it is not positive).
int32_t XteaEncipherBlocks(void* output, const void* input, const uint8_t* key, int32_t length);
int32_t XteaDecipherBlocks(void* output, const void* input, const uint8_t* key, int32_t length);
