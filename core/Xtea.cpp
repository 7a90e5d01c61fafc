/*
 * Runs a 64-bit block cipher over a buffer, with nothing carried from one block to the next. Both
 * public functions go through RunBlocks, which rounds the length, pads the tail and hands each
 * block to the routine given as its template argument. The two block routines must stay exact
 * mirrors, or deciphering no longer restores the input.
 */
#include "core/Xtea.h"

#include <cstring>

namespace {

constexpr uint32_t kDelta = 0x9E3779B9u;

inline uint32_t LoadLE(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

inline void StoreLE(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

void EncipherBlock(uint8_t* block, const uint32_t* k) {
  uint32_t l = LoadLE(block), r = LoadLE(block + 4), sum = 0;
  for (int i = 0; i < 32; ++i) {
    l += (((r << 4) ^ (r >> 5)) + r) ^ (sum + k[sum & 3]);
    sum += kDelta;
    r += (((l << 4) ^ (l >> 5)) + l) ^ (sum + k[(sum >> 11) & 3]);
  }
  StoreLE(block, l);
  StoreLE(block + 4, r);
}

void DecipherBlock(uint8_t* block, const uint32_t* k) {
  // Starts from the sum that enciphering ends with, modulo 2^32, and undoes each round backwards:
  // r, then the sum, then l.
  uint32_t l = LoadLE(block), r = LoadLE(block + 4), sum = kDelta * 32u;
  for (int i = 0; i < 32; ++i) {
    r -= (((l << 4) ^ (l >> 5)) + l) ^ (sum + k[(sum >> 11) & 3]);
    sum -= kDelta;
    l -= (((r << 4) ^ (r >> 5)) + r) ^ (sum + k[sum & 3]);
  }
  StoreLE(block, l);
  StoreLE(block + 4, r);
}

template <void (*Block)(uint8_t*, const uint32_t*)>
int32_t RunBlocks(void* output, const void* input, const uint8_t* key, int32_t length) {
  // Widened to 64 bits so that adding 7 cannot overflow; 13 gives 20 / 8 * 8 = 16.
  const int64_t rounded = (static_cast<int64_t>(length) + 7) / 8 * 8;
  if (rounded <= 0) return static_cast<int32_t>(rounded);
  // A length within 7 of INT32_MAX rounds past what the result can hold; such a buffer does not exist
  // in the program, and refusing it keeps the arithmetic defined.
  if (rounded > INT32_MAX) return 0;
  const uint32_t k[4] = {LoadLE(key), LoadLE(key + 4), LoadLE(key + 8), LoadLE(key + 12)};
  auto* out = static_cast<uint8_t*>(output);
  const auto* in = static_cast<const uint8_t*>(input);
  for (int64_t offset = 0; offset < rounded; offset += 8) {
    // Each block is copied here before its output is written, which lets both buffers be the same;
    // the zeros pad a short tail.
    uint8_t block[8] = {};
    const int64_t take = length - offset < 8 ? length - offset : 8;
    std::memcpy(block, in + offset, static_cast<size_t>(take));
    Block(block, k);
    std::memcpy(out + offset, block, 8);
  }
  return static_cast<int32_t>(rounded);
}

}  // namespace

int32_t XteaEncipherBlocks(void* output, const void* input, const uint8_t* key, int32_t length) {
  return RunBlocks<EncipherBlock>(output, input, key, length);
}

int32_t XteaDecipherBlocks(void* output, const void* input, const uint8_t* key, int32_t length) {
  return RunBlocks<DecipherBlock>(output, input, key, length);
}
