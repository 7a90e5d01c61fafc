/*
 * Writes blocks with CLZO and CLZObject, plain or enciphered, and reads them back whole, damaged
 * or with false headers. The fixture holds the codec and two helpers: MakeBlock yields a block's
 * exact bytes, Read decompresses them and returns the log text, and tests alter header fields in
 * between. A block starts with four 32-bit fields: the code, the enciphered size E, the compressed
 * size C and the uncompressed size U. A four-byte key check follows at offset 16 and the data at
 * 20. An E of 0 marks a plain block.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/Lzo.h"

namespace {

using ::testing::HasSubstr;

const uint8_t kKey[16] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 1, 2, 3, 4, 5, 6, 7, 8};
// Differs from kKey only in the lowest bit of the first byte, so the smallest change of key must
// already be noticed.
const uint8_t kOtherKey[16] = {0x11, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 1, 2, 3, 4, 5, 6, 7, 8};

// A period of seven with a step every 50 bytes compresses well without being constant. Byte 60 is
// (60 % 7) * 31 + 60 / 50 = 124 + 1 = 125; larger sums wrap at 256 through the cast.
std::vector<uint8_t> SampleData(size_t n) {
  std::vector<uint8_t> data(n);
  for (size_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>((i % 7) * 31 + (i / 50));
  return data;
}

// memcpy reads the field in the host's byte order and needs no alignment. The caller must keep
// offset + 4 within the block.
uint32_t Field(const std::vector<uint8_t>& block, size_t offset) {
  uint32_t v;
  std::memcpy(&v, block.data() + offset, 4);
  return v;
}

void SetField(std::vector<uint8_t>& block, size_t offset, uint32_t v) {
  std::memcpy(block.data() + offset, &v, 4);
}

// gtest builds a new fixture for each test, so codec_ lives exactly as long as one test. CLZObject
// finds the codec through CLZO::InstancePtr, which is why tests that call writer.Compress()
// directly still need this fixture.
class LzoTest : public ::testing::Test {
 protected:
  // Writes a block and returns exactly its bytes, so that a read past its end is a heap overflow.
  std::vector<uint8_t> MakeBlock(const std::vector<uint8_t>& data, const uint8_t* key) {
    CLZObject writer;
    // A null key selects the plain format, with E left at 0.
    const bool ok = key ? codec_.CompressWithKey(writer, data.data(), static_cast<uint32_t>(data.size()), key)
                        : codec_.Compress(writer, data.data(), static_cast<uint32_t>(data.size()));
    EXPECT_TRUE(ok);
    return std::vector<uint8_t>(writer.GetBuffer(), writer.GetBuffer() + writer.GetOutputSize());
  }

  // Reads a block, returning the error-log text it produced.
  std::string Read(CLZObject& reader, const std::vector<uint8_t>& block, const uint8_t* key, bool expectOk) {
    // gtest allows one stderr capture at a time, so a caller must not have its own running around
    // Read.
    testing::internal::CaptureStderr();
    const bool ok = codec_.DecompressWithKey(reader, block.data(), block.size(), key);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ok, expectOk) << log;
    return log;
  }

  CLZO codec_;
};

TEST_F(LzoTest, PlainBlockRoundTripNeedsNoKey) {
  const auto data = SampleData(1000);
  const auto block = MakeBlock(data, nullptr);
  EXPECT_EQ(Field(block, 0), CLZObject::kFourCC);
  EXPECT_EQ(Field(block, 4), 0u);
  EXPECT_EQ(Field(block, 12), 1000u);
  // 16 header bytes, 4 of key check and C of data make C + 20.
  EXPECT_EQ(block.size(), Field(block, 8) + 20u);
  EXPECT_EQ(0, memcmp(block.data() + 16, "MCOZ", 4));
  CLZObject reader;
  Read(reader, block, nullptr, true);
  ASSERT_EQ(reader.GetOutputSize(), 1000u);
  EXPECT_EQ(0, memcmp(reader.GetBuffer(), data.data(), 1000));
}

TEST_F(LzoTest, EncipheredBlockRoundTripAndSizes) {
  // Covers empty input, a single byte, and 70000 bytes, which is past the 64 KiB that pooled
  // buffers serve.
  for (size_t n : {size_t{0}, size_t{1}, size_t{1000}, size_t{70000}}) {
    SCOPED_TRACE(n);
    const auto data = SampleData(n);
    const auto block = MakeBlock(data, kKey);
    const uint32_t c = Field(block, 8);
    const uint32_t e = Field(block, 4);
    // E is C + 19 rounded up to a multiple of 8: a C of 30 gives 49, hence 56.
    EXPECT_EQ(e, (c + 19 + 7) / 8 * 8);
    EXPECT_EQ(block.size(), e + 20u);
    EXPECT_NE(0, memcmp(block.data() + 16, "MCOZ", 4));  // the key check is enciphered too
    CLZObject reader;
    Read(reader, block, kKey, true);
    ASSERT_EQ(reader.GetOutputSize(), n);
    // An empty vector's data() may be null, which memcmp must not be given even for zero bytes.
    if (n) {
      EXPECT_EQ(0, memcmp(reader.GetBuffer(), data.data(), n));
    }
  }
}

TEST_F(LzoTest, WrongKeyIsRefusedAndLeavesTheBufferZeroed) {
  const auto data = SampleData(500);
  const auto block = MakeBlock(data, kKey);
  CLZObject reader;
  EXPECT_THAT(Read(reader, block, kOtherKey, false), HasSubstr(":: LZObject: key incorrect\n"));
  // The key is found wrong only after the output buffer has been taken, so here it exists, unlike
  // after a refused header, and must hold nothing but zeros.
  ASSERT_NE(reader.GetBuffer(), nullptr);
  for (size_t i = 0; i < 500; ++i) ASSERT_EQ(reader.GetBuffer()[i], 0);
}

TEST_F(LzoTest, WrongCodeTakesNoBuffer) {
  auto block = MakeBlock(SampleData(100), nullptr);
  block[0] = 'X';
  CLZObject reader;
  EXPECT_THAT(Read(reader, block, nullptr, false), HasSubstr(":: LZObject: not a valid data\n"));
  EXPECT_EQ(reader.GetBuffer(), nullptr);
}

// Headers that claim more than the block holds are refused before any byte beyond the header is read.
TEST_F(LzoTest, HeadersClaimingMoreThanTheBlockHoldsAreRefused) {
  const auto plain = MakeBlock(SampleData(300), nullptr);
  const auto enciphered = MakeBlock(SampleData(300), kKey);
  struct Case {
    const char* name;
    std::vector<uint8_t> block;
    const char* message;
  };
  std::vector<Case> cases;
  cases.push_back(
      {"plain, one byte short", {plain.begin(), plain.end() - 1}, "shorter than its header says"});
  // The E cipher bytes start at offset 16, so a block of E + 20 has four bytes after them. Cutting
  // nine removes those four and five of the cipher text.
  cases.push_back({"enciphered, cut inside the cipher text",
                   {enciphered.begin(), enciphered.end() - 9},
                   "shorter than its header says"});
  cases.push_back({"header only", {plain.begin(), plain.begin() + 16}, "shorter than its header says"});
  cases.push_back({"less than a header", {plain.begin(), plain.begin() + 12}, "not a valid data"});
  {
    auto b = plain;
    // 0xFFFFFFF0 + 20 would come out as 4, and a 32-bit length check would let the block through.
    SetField(b, 8, 0xFFFFFFF0u);  // 20 + C wraps in 32 bits
    cases.push_back({"compressed size near 2^32", b, "shorter than its header says"});
  }
  {
    auto b = enciphered;
    // C becomes E - 3, so the key check and the data need E + 1 bytes, one more than were
    // enciphered.
    SetField(b, 8, Field(b, 4) - 3);  // C + 4 > E
    cases.push_back({"data beyond the enciphered region", b, "shorter than its header says"});
  }
  {
    auto b = enciphered;
    // Still a multiple of 8, so the size itself must be what is refused; E + 20 would wrap to 12.
    SetField(b, 4, 0xFFFFFFF8u);
    cases.push_back({"enciphered size near 2^32", b, "shorter than its header says"});
  }
  {
    auto b = plain;
    SetField(b, 12, CLZObject::kMaxUncompressedSize + 1);
    cases.push_back({"uncompressed size beyond the limit", b, "beyond the limit"});
  }
  {
    // 16 key bytes are read apart; a bare header with no data claiming 256 MiB.
    std::vector<uint8_t> b(20, 0);
    SetField(b, 0, CLZObject::kFourCC);
    SetField(b, 12, 256u << 20);
    SetField(b, 16, CLZObject::kFourCC);
    cases.push_back({"a bare header claiming 256 MiB", b, "cannot come from 0 compressed bytes"});
  }
  {
    auto b = plain;
    // One byte more than (C + 1) * kMaxExpansion.
    SetField(b, 12, Field(b, 8) * CLZObject::kMaxExpansion + CLZObject::kMaxExpansion + 1);
    cases.push_back({"more than the compressed bytes can give", b, "cannot come from"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An exact-size copy on the heap, so that an over-read shows under the address sanitizer.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[c.block.size()]);
    std::memcpy(exact.get(), c.block.data(), c.block.size());
    CLZObject reader;
    testing::internal::CaptureStderr();
    // The key is passed for the plain blocks too; with E at 0 it plays no part.
    EXPECT_FALSE(codec_.DecompressWithKey(reader, exact.get(), c.block.size(), kKey));
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr(c.message));
    // A null buffer shows the refusal came before any output memory was taken, so a false U costs
    // nothing.
    EXPECT_EQ(reader.GetBuffer(), nullptr);
  }
}

TEST_F(LzoTest, HighlyCompressibleDataStillRoundTrips) {
  // Runs of one byte reach the highest ratios, so this guards the kMaxExpansion check against
  // refusing genuine blocks.
  for (const size_t size : {size_t{1}, size_t{300}, size_t{4096}, size_t{1} << 20}) {
    SCOPED_TRACE(size);
    const std::vector<uint8_t> zeros(size, 0);
    for (const uint8_t* key : {static_cast<const uint8_t*>(nullptr), kKey}) {
      const auto block = MakeBlock(zeros, key);
      CLZObject reader;
      Read(reader, block, kKey, true);
      ASSERT_NE(reader.GetBuffer(), nullptr);
      EXPECT_EQ(std::memcmp(reader.GetBuffer(), zeros.data(), size), 0);
    }
  }
}

TEST_F(LzoTest, SizeMismatchAndCorruptDataFail) {
  auto block = MakeBlock(SampleData(99), nullptr);
  // The stream yields 99 bytes, which fit a buffer of 100, so decompression itself succeeds and
  // only the comparison with U fails.
  SetField(block, 12, 100);
  CLZObject reader;
  EXPECT_THAT(Read(reader, block, nullptr, false), HasSubstr(":: LZObject: Size differs\n"));

  auto shorter = MakeBlock(SampleData(100), nullptr);
  SetField(shorter, 12, 99);  // the stream would overrun the buffer
  EXPECT_THAT(Read(reader, shorter, nullptr, false), HasSubstr("LZObject: Decompress failed : ret"));

  auto garbage = MakeBlock(SampleData(1000), nullptr);
  for (size_t i = 20; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(0xF0 ^ i);
  EXPECT_THAT(Read(reader, garbage, nullptr, false), HasSubstr("LZObject: Decompress failed"));

  auto cipherGarbage = MakeBlock(SampleData(1000), kKey);
  // Keep the key check (first cipher block) intact, damage the data after it.
  for (size_t i = 40; i < cipherGarbage.size(); ++i) cipherGarbage[i] ^= 0x5A;
  EXPECT_THAT(Read(reader, cipherGarbage, kKey, false),
              HasSubstr("LZObject: Decompress failed(decrypt) ret"));
}

TEST_F(LzoTest, SmallOutputsReuseThePooledBuffer) {
  const auto block = MakeBlock(SampleData(0xFFFF), nullptr);
  uint8_t* first = nullptr;
  {
    CLZObject reader;
    Read(reader, block, nullptr, true);
    // Only the address is kept, for comparison; the buffer goes back to the pool when reader is
    // destroyed.
    first = reader.GetBuffer();
  }
  CLZObject again;
  Read(again, block, nullptr, true);
  EXPECT_EQ(again.GetBuffer(), first);
  // Gives the buffer back now, so that it is free for the small read at the end.
  again.Clear();
  // A large output is its own allocation and never enters the pool: were it handed back there, the next
  // small read would take it before the 64 KiB block.
  const auto big = MakeBlock(SampleData(0x10000), nullptr);
  {
    CLZObject large;
    Read(large, big, nullptr, true);
    EXPECT_NE(large.GetBuffer(), first);
  }
  CLZObject small;
  Read(small, block, nullptr, true);
  EXPECT_EQ(small.GetBuffer(), first);
}

TEST_F(LzoTest, EncipherNeedsACompressedBlock) {
  CLZObject writer;
  EXPECT_FALSE(writer.Encipher(kKey));
  const auto data = SampleData(10);
  writer.BeginCompress(data.data(), 10);
  EXPECT_FALSE(writer.Encipher(kKey));
  // After BeginCompress the output size is still the input's length, and a refused Encipher leaves
  // it alone.
  EXPECT_EQ(writer.GetOutputSize(), 10u);
}

TEST_F(LzoTest, InputTooLargeForAnyBufferIsRefused) {
  const uint8_t byte = 0;
  CLZObject writer;
  // Only one byte stands behind the pointer, so the refusal must come before any input is read.
  writer.BeginCompress(&byte, 0xFFFFFFFFu);  // the worst-case buffer would pass 4 GiB
  testing::internal::CaptureStderr();
  EXPECT_FALSE(writer.Compress());
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr(":: LZO: lzo1x_999_compress failed\n"));
  EXPECT_EQ(writer.GetBuffer(), nullptr);
}

TEST(LzoWithoutCodecTest, CompressFailsWithoutTheCodec) {
  // A plain TEST builds no fixture, and each fixture's codec_ is gone once its test ends, so no
  // instance exists here whatever ran before.
  ASSERT_EQ(CLZO::InstancePtr(), nullptr);
  const auto data = SampleData(10);
  CLZObject writer;
  writer.BeginCompress(data.data(), 10);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(writer.Compress());
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr(":: LZO: lzo1x_999_compress failed\n"));
  EXPECT_FALSE(writer.Encipher(kKey));
}

}  // namespace
