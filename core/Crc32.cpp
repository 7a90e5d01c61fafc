#include "core/Crc32.h"

#include <array>
#include <cstring>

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

uint32_t Update(uint32_t crc, const uint8_t* p, uint64_t length) {
  const auto& t = kTables;
  while (length >= 16) {
    const uint32_t a = Load32(p) ^ crc;
    const uint32_t b = Load32(p + 4);
    const uint32_t c = Load32(p + 8);
    const uint32_t d = Load32(p + 12);
    crc = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
          t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
          t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^
          t[3][d & 0xFF] ^ t[2][(d >> 8) & 0xFF] ^ t[1][(d >> 16) & 0xFF] ^ t[0][d >> 24];
    p += 16;
    length -= 16;
  }
  while (length--) crc = t[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
  return crc;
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
