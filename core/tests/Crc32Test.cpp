/*
 * Checks the CRC-32 routines against fixed values, against zlib's crc32 and against one another.
 * The plain checksum is pinned first; the case-folding variant and the file helpers are then
 * compared with it or with one of its known values. The random buffers are the same on each run
 * because the generator has a fixed seed.
 */
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/Crc32.h"

namespace {

TEST(Crc32Test, KnownValues) {
  const struct {
    std::string text;
    uint32_t crc;
  } cases[] = {
      {"", 0x00000000u},
      {"a", 0xE8B7BE43u},
      {"123456789", 0xCBF43926u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
  };
  for (const auto& c : cases) EXPECT_EQ(CRC32Compute(c.text.data(), c.text.size()), c.crc) << c.text;
}

TEST(Crc32Test, AgreesWithZlibOnRandomBuffersAtEveryAlignmentAndTail) {
  std::mt19937 rng(7);
  std::vector<uint8_t> buffer(5000);
  for (auto& b : buffer) b = static_cast<uint8_t>(rng());
  // The furthest read ends at 15 + 4109 = 4124, inside the 5000-byte buffer.
  for (size_t offset = 0; offset < 16; ++offset) {
    for (size_t length : {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{17}, size_t{31}, size_t{1000},
                          size_t{4096 + 13}}) {
      const uint32_t expected =
          static_cast<uint32_t>(crc32(0, buffer.data() + offset, static_cast<uInt>(length)));
      ASSERT_EQ(CRC32Compute(buffer.data() + offset, length), expected) << offset << " " << length;
    }
  }
}

TEST(Crc32Test, NoCaseFoldsToUpperCaseOnly) {
  EXPECT_EQ(CRC32ComputeNoCase("abc", 3), CRC32Compute("ABC", 3));
  EXPECT_NE(CRC32ComputeNoCase("abc", 3), CRC32Compute("abc", 3));
  // Bytes beyond 'a'-'z' pass unchanged, including the letters of other code pages.
  const std::string mixed = "D:/Drel Work/Effect/Hit_01.MSE {}~\xE0\xC0[`";
  // The text holds '`' and '{', the direct neighbours of 'a' and 'z', so a folding range off by
  // one at either end would change the checksum.
  std::string upper = mixed;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  EXPECT_EQ(CRC32ComputeNoCase(mixed.data(), mixed.size()), CRC32Compute(upper.data(), upper.size()));
  // Longer than the internal folding chunk.
  std::string longText(1000, 'q');
  std::string longUpper(1000, 'Q');
  EXPECT_EQ(CRC32ComputeNoCase(longText.data(), longText.size()),
            CRC32Compute(longUpper.data(), longUpper.size()));
}

TEST(Crc32Test, FileHelpers) {
  // mkstemp writes the final name over the X's, so this must be a writable array.
  char name[] = "/tmp/qv_crcXXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(GetFileSizeByName(name), 0u);
  EXPECT_EQ(GetFileCRC32(name), 0u);  // empty: cannot be mapped
  ASSERT_EQ(write(fd, "123456789", 9), 9);
  close(fd);
  EXPECT_EQ(GetFileSizeByName(name), 9u);
  EXPECT_EQ(GetFileCRC32(name), 0xCBF43926u);
  std::remove(name);
  // A file that is gone gives 0 just as an empty one does, so the result alone cannot tell the two
  // apart.
  EXPECT_EQ(GetFileSizeByName(name), 0u);
  EXPECT_EQ(GetFileCRC32(name), 0u);
}

}  // namespace
