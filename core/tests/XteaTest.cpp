/*
 * Checks the block cipher against known vectors and against itself: padding of a short last block,
 * work in place, and lengths that yield no output. The cipher calls return the number of bytes
 * written, always a multiple of 8 here, and the tests check that count along with the bytes.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "core/Xtea.h"

namespace {

// Published vectors are written with big-endian words; this cipher reads little-endian words, so each
// group of four bytes is reversed on the way in and out.
std::vector<uint8_t> WordsLE(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < hex.size(); i += 2)
    bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  // "41424344" becomes 44 43 42 41. The bound i + 4 <= size leaves an incomplete last group
  // unswapped and keeps i + 3 inside the vector.
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4)
    std::swap(bytes[i], bytes[i + 3]), std::swap(bytes[i + 1], bytes[i + 2]);
  return bytes;
}

TEST(XteaTest, PublishedVectors) {
  const struct {
    const char *key, *plain, *cipher;
  } cases[] = {
      {"000102030405060708090a0b0c0d0e0f", "4142434445464748", "497df3d072612cb5"},
      {"000102030405060708090a0b0c0d0e0f", "4141414141414141", "e78f2d13744341d8"},
      {"00000000000000000000000000000000", "0000000000000000", "dee9d4d8f7131ed9"},
      {"00000000000000000000000000000000", "4142434445464748", "a0390589f8b8efa5"},
  };
  for (const auto& c : cases) {
    const auto key = WordsLE(c.key);
    const auto plain = WordsLE(c.plain);
    const auto cipher = WordsLE(c.cipher);
    std::vector<uint8_t> out(8);
    // Each direction is compared with the vector on its own; a round trip alone would also pass if
    // both directions shared the same mistake.
    EXPECT_EQ(XteaEncipherBlocks(out.data(), plain.data(), key.data(), 8), 8);
    EXPECT_EQ(out, cipher) << c.cipher;
    EXPECT_EQ(XteaDecipherBlocks(out.data(), cipher.data(), key.data(), 8), 8);
    EXPECT_EQ(out, plain) << c.plain;
  }
}

TEST(XteaTest, PartialLastBlockIsPaddedWithZeros) {
  const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  std::vector<uint8_t> input(13);
  for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<uint8_t>(0xA0 + i);
  // 13 bytes round up to two blocks, so the output buffer needs room for 16, more than the input
  // holds.
  std::vector<uint8_t> enciphered(17, 0xEE);  // one guard byte behind the 16 written
  EXPECT_EQ(XteaEncipherBlocks(enciphered.data(), input.data(), key, 13), 16);
  EXPECT_EQ(enciphered[16], 0xEE);
  std::vector<uint8_t> padded = input;
  padded.resize(16, 0);
  std::vector<uint8_t> whole(16);
  XteaEncipherBlocks(whole.data(), padded.data(), key, 16);
  // The range ends with the 16 bytes of whole, which keeps the guard byte out of the comparison.
  EXPECT_TRUE(std::equal(whole.begin(), whole.end(), enciphered.begin()));
  std::vector<uint8_t> back(16);
  EXPECT_EQ(XteaDecipherBlocks(back.data(), enciphered.data(), key, 16), 16);
  // Deciphering gives back the padding too. The original length of 13 is not recorded in the
  // output, so a caller that needs it has to carry it separately.
  EXPECT_EQ(back, padded);
}

TEST(XteaTest, InPlaceRoundTripAndEmptyInput) {
  const uint8_t key[16] = {0xFF, 0, 0x80, 0x7F, 9, 9, 9, 9, 0, 0, 0, 1, 0xDE, 0xAD, 0xBE, 0xEF};
  std::vector<uint8_t> data(64);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 37);
  const auto original = data;
  // Source and destination are the same buffer, so each block must be read completely before its
  // result is stored.
  EXPECT_EQ(XteaEncipherBlocks(data.data(), data.data(), key, 64), 64);
  EXPECT_NE(data, original);
  EXPECT_EQ(XteaDecipherBlocks(data.data(), data.data(), key, 64), 64);
  EXPECT_EQ(data, original);

  // Zero and negative lengths both return 0 and leave the destination as it was.
  uint8_t untouched[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(XteaEncipherBlocks(untouched, original.data(), key, 0), 0);
  EXPECT_EQ(untouched[0], 1);
  EXPECT_EQ(XteaEncipherBlocks(untouched, original.data(), key, -3), 0);
  EXPECT_EQ(untouched[0], 1);
  // A length whose rounding passes the largest result is refused before any byte is touched.
  EXPECT_EQ(XteaDecipherBlocks(nullptr, nullptr, key, INT32_MAX), 0);
}

}  // namespace
