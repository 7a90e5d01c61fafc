#include "core/Crc32.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/os/FileMapping.h"

namespace {

using CrcTables = std::array<std::array<uint32_t, 256>, 16>;

// Table 0 is the usual byte table; table k advances a byte through k further zero bytes, which lets the
// main loop fold 16 bytes per pass.
constexpr CrcTables MakeTables() {
  CrcTables t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    t[0][i] = c;
  }
  for (size_t k = 1; k < 16; ++k)
    for (size_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  return t;
}

constexpr CrcTables kTables = MakeTables();
static_assert(kTables[0][1] == 0x77073096u && kTables[0][255] == 0x2D02EF8Du);

inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;  // little-endian host
}

uint32_t UpdateTable(uint32_t crc, const uint8_t* p, uint64_t length) {
  const auto& t = kTables;
  while (length >= 16) {
    const uint32_t a = Load32(p) ^ crc;
    const uint32_t b = Load32(p + 4);
    const uint32_t c = Load32(p + 8);
    const uint32_t d = Load32(p + 12);
    crc = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
          t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^ t[7][c & 0xFF] ^
          t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^ t[3][d & 0xFF] ^
          t[2][(d >> 8) & 0xFF] ^ t[1][(d >> 16) & 0xFF] ^ t[0][d >> 24];
    p += 16;
    length -= 16;
  }
  while (length--) crc = t[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
  return crc;
}

#if defined(__x86_64__)
// Carry-less multiplication folding: four 128-bit lanes are folded forward 512 bits at a time, then into
// one lane, then reduced to 32 bits with Barrett's method. The constants are powers of x modulo the
// reflected polynomial (x^(4*128+32), x^(4*128-32), x^(128+32), x^(128-32), x^64) and the Barrett pair
// (the polynomial itself and floor(x^64 / P)), all in the bit-reflected domain.
// Takes and returns the raw register; length is a multiple of 16 and at least 64.
#define QV_CLMUL_TARGET __attribute__((target("pclmul,sse4.1")))

QV_CLMUL_TARGET inline __m128i Load128(const uint8_t* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// Multiplies the lane's halves by the two constants and adds the next data.
QV_CLMUL_TARGET inline __m128i Fold128(__m128i lane, __m128i k, __m128i next) {
  const __m128i lo = _mm_clmulepi64_si128(lane, k, 0x00);
  const __m128i hi = _mm_clmulepi64_si128(lane, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(hi, lo), next);
}

QV_CLMUL_TARGET uint32_t FoldPclmul(uint32_t crc, const uint8_t* p, uint64_t length) {
  const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
  const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
  const __m128i k5 = _mm_set_epi64x(0, 0x0163cd6124);
  const __m128i barrett = _mm_set_epi64x(0x01f7011641, 0x01db710641);
  const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);

  __m128i x1 = _mm_xor_si128(Load128(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x2 = Load128(p + 16), x3 = Load128(p + 32), x4 = Load128(p + 48);
  p += 64;
  length -= 64;
  while (length >= 64) {
    x1 = Fold128(x1, k1k2, Load128(p));
    x2 = Fold128(x2, k1k2, Load128(p + 16));
    x3 = Fold128(x3, k1k2, Load128(p + 32));
    x4 = Fold128(x4, k1k2, Load128(p + 48));
    p += 64;
    length -= 64;
  }
  x1 = Fold128(x1, k3k4, x2);
  x1 = Fold128(x1, k3k4, x3);
  x1 = Fold128(x1, k3k4, x4);
  while (length >= 16) {
    x1 = Fold128(x1, k3k4, Load128(p));
    p += 16;
    length -= 16;
  }

  // 128 bits to 64.
  __m128i t = _mm_clmulepi64_si128(x1, k3k4, 0x10);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), t);
  t = _mm_srli_si128(x1, 4);
  x1 = _mm_and_si128(x1, low32);
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(x1, k5, 0x00), t);

  // 64 bits to 32.
  t = _mm_and_si128(x1, low32);
  t = _mm_clmulepi64_si128(t, barrett, 0x10);
  t = _mm_and_si128(t, low32);
  t = _mm_clmulepi64_si128(t, barrett, 0x00);
  x1 = _mm_xor_si128(x1, t);
  return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}

bool HasPclmul() {
  static const bool supported = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return supported;
}
#endif

uint32_t Update(uint32_t crc, const uint8_t* p, uint64_t length) {
#if defined(__x86_64__)
  if (length >= 64 && HasPclmul()) {
    const uint64_t folded = length & ~uint64_t{15};
    crc = FoldPclmul(crc, p, folded);
    p += folded;
    length -= folded;
  }
#endif
  return UpdateTable(crc, p, length);
}

}  // namespace

uint32_t CRC32Compute(const void* bytes, uint64_t length) {
  return ~Update(0xFFFFFFFFu, static_cast<const uint8_t*>(bytes), length);
}

uint32_t CRC32ComputeNoCase(const void* bytes, uint64_t length) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  uint8_t folded[256];
  uint32_t crc = 0xFFFFFFFFu;
  while (length > 0) {
    const size_t n = length < sizeof(folded) ? static_cast<size_t>(length) : sizeof(folded);
    for (size_t i = 0; i < n; ++i) {
      const uint8_t c = p[i];
      folded[i] = (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 0x20) : c;
    }
    crc = Update(crc, folded, n);
    p += n;
    length -= n;
  }
  return ~crc;
}

uint32_t GetFileSizeByName(const char* path) {
  os::ReadOnlyFile file;
  if (!file.Open(path)) return 0;
  return static_cast<uint32_t>(file.Size());
}

uint32_t GetFileCRC32(const char* path) {
  os::ReadOnlyFile file;
  if (!file.Open(path)) return 0;
  os::MappedRange range;
  if (!os::MapFileRange(file, 0, file.Size(), range)) return 0;
  file.Close();
  const uint32_t crc = CRC32Compute(range.data, range.size);
  os::UnmapRange(range);
  return crc;
}
