// The Zodev0 section codec.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "animation/Zodev0.h"
#include "animation/tests/LogCapture.h"
#include "animation/tests/LzParse.h"
#include "animation/tests/Zodev0Encoder.h"

namespace animation {
namespace {

std::vector<uint8_t> DecodeZodev0(std::vector<uint8_t> stored, const std::vector<uint32_t>& ends,
                                  bool reversed, bool* ok) {
  std::vector<uint8_t> out(ends.back() + 4, 0xEE);
  uint32_t size = static_cast<uint32_t>(stored.size());
  stored.resize(stored.size() + 4, 0);
  *ok = Zodev0DecompressParts(reversed, size, stored.data(), static_cast<int32_t>(ends.size()), ends.data(),
                              out.data());
  out.resize(ends.back());
  return out;
}

TEST(Zodev0, StartStateVector) {
  uint32_t code = 0, bits = 0, count = 0;
  Zodev0StartState(0x80000001u, &code, &bits, &count);
  EXPECT_EQ(code, 0x40000000u);
  EXPECT_EQ(bits, 1u);
  EXPECT_EQ(count, 1u);
}

// Streams with matches: near and far distances, runs repeating the previous byte (distance 1), the
// long length symbols, and parts that each start their own offsets.
TEST(Zodev0, MatchStreamsDecodeBack) {
  fixture::ExpectMatchStreamsDecodeBack(fixture::EncodeZodev0Steps, fixture::EncodeZodev0Literals,
                                        DecodeZodev0);
}

TEST(Zodev0, LiteralStreamsDecodeBack) {
  std::mt19937 random(6);
  std::string text;
  while (text.size() < 30000) text += "a bone named " + std::to_string(random() % 90) + " turns. ";
  std::vector<uint8_t> noise(4000);
  for (auto& b : noise) b = static_cast<uint8_t>(random());
  struct row {
    std::vector<uint8_t> Data;
    std::vector<uint32_t> Ends;
  };
  const row rows[] = {
      {std::vector<uint8_t>(text.begin(), text.end()), {10000, 20000, 30000}},
      {noise, {4000}},
      {std::vector<uint8_t>(20, 'z'), {0, 12, 20}},  // an empty first part
  };
  for (const row& r : rows) {
    for (bool reversed : {false, true}) {
      std::vector<uint32_t> ends = r.Ends;
      ends.back() = static_cast<uint32_t>(r.Data.size());
      bool ok = false;
      std::vector<uint8_t> out =
          DecodeZodev0(fixture::EncodeZodev0Literals(r.Data.data(), ends, reversed), ends, reversed, &ok);
      ASSERT_TRUE(ok) << r.Data.size();
      EXPECT_EQ(out, r.Data);
    }
  }
}

// Trailing zero bytes need not be stored: a stored size that ends inside the last word still decodes
// that word's stored bytes, the rest of it being the zeroed padding.
TEST(Zodev0, StoredSizeEndingInsideAWord) {
  std::vector<uint8_t> data(1, 'a');
  for (int tries = 0; tries < 64; ++tries) {
    data.push_back(static_cast<uint8_t>("skeleton"[tries % 8] + tries % 3));
    std::vector<uint32_t> ends = {static_cast<uint32_t>(data.size())};
    std::vector<uint8_t> stored = fixture::EncodeZodev0Literals(data.data(), ends, false);
    while (!stored.empty() && stored.back() == 0) stored.pop_back();
    if (stored.size() % 4 == 0) continue;
    bool ok = false;
    std::vector<uint8_t> out = DecodeZodev0(stored, ends, false, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(out, data) << data.size();
    return;
  }
  FAIL() << "every trimmed stream ended on a whole word";
}

TEST(Zodev0, Models) {
  zodev0_model m;
  uint16_t storage[Zodev0ModelStorage(8)];
  Zodev0ModelCreate(&m, 2, storage);
  EXPECT_EQ(m.Total, 3u);  // the first decode of any model is an escape
  EXPECT_EQ(Zodev0BucketShift(5), -1);
  EXPECT_GE(Zodev0BucketShift(257), 0);
  // A rescale halves the counts and keeps the escape while there is room.
  Zodev0ModelCreate(&m, 8, storage);
  m.Top = 3;
  const uint16_t counts[] = {6, 10, 1, 40}, values[] = {0, 'a', 'b', 'c'};
  std::copy(std::begin(counts), std::end(counts), m.Counts);
  std::copy(std::begin(values), std::end(values), m.Values);
  Zodev0ModelRescale(&m);
  EXPECT_EQ(m.Top, 2u);
  EXPECT_EQ(m.Counts[0], 3);
  EXPECT_EQ(m.Total, 3u + 5 + 20);
}

TEST(Zodev0, ParametersBeyondTheStateAreRefused) {
  std::vector<uint8_t> stored(40, 0);
  const uint32_t triple[3] = {511, 256, 0x01010101};
  std::memcpy(stored.data(), triple, 12);
  std::vector<uint8_t> out(8);
  testing::log_capture log;
  EXPECT_FALSE(Zodev0DecompressOnePart(false, 36, stored.data(), 8, out.data()));
  EXPECT_TRUE(log.Contains("Zodev0 section parameters are out of range"));
}

// Models a part never reaches may have no alphabet or capacity; one that is reached fails the decode.
TEST(Zodev0, UnusedModelsMayBeEmpty) {
  std::vector<uint8_t> data(24, 'x');
  std::vector<uint32_t> ends = {16, 16, 24};
  std::vector<uint8_t> stored = fixture::EncodeZodev0Literals(data.data(), ends, false);
  const uint32_t onlyFirstGroup = 0x01000000;
  std::memset(stored.data() + 12, 0, 12);  // the empty middle part
  std::memcpy(stored.data() + 8, &onlyFirstGroup, 4);
  std::memcpy(stored.data() + 32, &onlyFirstGroup, 4);
  bool ok = false;
  EXPECT_EQ(DecodeZodev0(stored, ends, false, &ok), data);
  EXPECT_TRUE(ok);
  std::memset(stored.data() + 24, 0, 12);  // the last part's bytes meet models with no room
  DecodeZodev0(stored, ends, false, &ok);
  EXPECT_FALSE(ok);
}

TEST(Zodev0, DamagedStreamsStayInsideTheOutput) {
  std::vector<uint8_t> data(2000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>('a' + (i * 5) % 26);
  std::vector<uint8_t> stored = fixture::EncodeZodev0Literals(data.data(), {2000}, false);
  std::mt19937 random(2);
  for (int trial = 0; trial < 100; ++trial) {
    std::vector<uint8_t> damaged = stored;
    damaged[12 + random() % (damaged.size() - 12)] ^= static_cast<uint8_t>(1u << (random() % 8));
    damaged.resize(12 + random() % (damaged.size() - 12));
    bool ok = false;
    DecodeZodev0(damaged, {2000}, false, &ok);
  }
}

}  // namespace
}  // namespace animation
