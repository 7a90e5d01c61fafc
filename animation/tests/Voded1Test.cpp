// The Voded1 section codec.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "animation/Voded1.h"
#include "animation/tests/LogCapture.h"
#include "animation/tests/LzParse.h"
#include "animation/tests/Voded1Encoder.h"

namespace animation {
namespace {

std::vector<uint8_t> DecodeVoded1(std::vector<uint8_t> stored, const std::vector<uint32_t>& ends,
                                  bool reversed, bool* ok) {
  std::vector<uint8_t> out(ends.back() + 4, 0xEE);
  uint32_t size = static_cast<uint32_t>(stored.size());
  stored.resize(stored.size() + 4, 0xAB);  // the spare bytes the decoder may zero
  *ok = Voded1DecompressParts(reversed, size, stored.data(), static_cast<int32_t>(ends.size()), ends.data(),
                              out.data());
  out.resize(ends.back());
  return out;
}

// Streams with matches: near and far distances, runs repeating the previous byte (distance 1), the
// long length symbols, and parts that each start their own offsets.
TEST(Voded1, MatchStreamsDecodeBack) {
  fixture::ExpectMatchStreamsDecodeBack(Voded1CompressSteps, fixture::EncodeVoded1Literals, DecodeVoded1);
}

TEST(Voded1, LiteralStreamsDecodeBack) {
  std::mt19937 random(4);
  std::string text;
  while (text.size() < 20000) text += "the warrior swings his sword " + std::to_string(random() % 50) + "; ";
  std::vector<uint8_t> noise(5000);
  for (auto& b : noise) b = static_cast<uint8_t>(random());
  struct row {
    std::vector<uint8_t> Data;
    std::vector<uint32_t> Ends;
  };
  const row rows[] = {
      {std::vector<uint8_t>(text.begin(), text.end()), {7000, 7000, 20000}},
      {noise, {5000}},
      {std::vector<uint8_t>(24, 'x'), {16, 16, 24}},  // an empty middle part
      {std::vector<uint8_t>(300, 0), {100, 200, 300}},
  };
  for (const row& r : rows) {
    for (bool reversed : {false, true}) {
      std::vector<uint32_t> ends = r.Ends;
      ends.back() = static_cast<uint32_t>(r.Data.size());
      bool ok = false;
      std::vector<uint8_t> out =
          DecodeVoded1(fixture::EncodeVoded1Literals(r.Data.data(), ends, reversed), ends, reversed, &ok);
      ASSERT_TRUE(ok) << r.Data.size();
      EXPECT_EQ(out, r.Data);
    }
  }
}

TEST(Voded1, ModelWithCapacityOneKeepsItsOnlySymbol) {
  voded1_model m;
  uint16_t storage[Voded1ModelStorage(1)];
  Voded1ModelCreate(&m, 64, 1, storage);
  EXPECT_EQ(m.Total, 4);
  EXPECT_EQ(m.Cum[0], 0x8000);
  EXPECT_EQ(m.Cum[1], 0xc000);
  // Every symbol of a literal-only stream goes through such models (one length symbol).
  std::vector<uint8_t> data(64, 'a');
  bool ok = false;
  std::vector<uint8_t> out =
      DecodeVoded1(fixture::EncodeVoded1Literals(data.data(), {64}, false), {64}, false, &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(out, data);
}

TEST(Voded1, ParametersBeyondTheStateAreRefused) {
  struct row {
    voded1_parameters P;
    bool Valid;
  };
  const row rows[] = {{{256, 256, 0x01010101}, true},
                      {{511, 256, 0x01010101}, false},               // literal alphabet above 256
                      {{256 | (1u << 27), 256, 0x01010101}, false},  // maximum offset of 2^18
                      {{256, 257, 0x01010101}, false},               // capacity above the alphabet
                      {{256 | (4096u << 9), 256 | (8191u << 19), 0x01010101}, false},
                      {{256, 256, 0x01014201}, false},
                      {{0, 0, 0}, true},                // an empty part's triple
                      {{256, 256, 0x01000000}, true}};  // length groups that never follow
  for (const row& r : rows)
    EXPECT_EQ(Voded1ParametersValid(r.P), r.Valid) << r.P.P0 << " " << r.P.P1 << " " << r.P.P2;
  std::vector<uint8_t> stored(40, 0);
  stored[0] = 0xFF;
  stored[1] = 0x01;  // literal alphabet 511
  std::vector<uint8_t> out(8);
  testing::log_capture log;
  EXPECT_FALSE(Voded1DecompressOnePart(false, 36, stored.data(), 8, out.data()));
  EXPECT_TRUE(log.Contains("Voded1 section parameters are out of range"));
}

// Models a part never reaches may have no alphabet or capacity; one that is reached fails the decode.
TEST(Voded1, UnusedModelsMayBeEmpty) {
  std::vector<uint8_t> data(24, 'x');
  std::vector<uint32_t> ends = {16, 16, 24};
  std::vector<uint8_t> stored = fixture::EncodeVoded1Literals(data.data(), ends, false);
  const uint32_t onlyFirstGroup = 0x01000000;
  std::memset(stored.data() + 12, 0, 12);  // the empty middle part
  std::memcpy(stored.data() + 8, &onlyFirstGroup, 4);
  std::memcpy(stored.data() + 32, &onlyFirstGroup, 4);
  bool ok = false;
  EXPECT_EQ(DecodeVoded1(stored, ends, false, &ok), data);
  EXPECT_TRUE(ok);
  std::memset(stored.data() + 24, 0, 12);  // the last part's bytes meet models with no room
  DecodeVoded1(stored, ends, false, &ok);
  EXPECT_FALSE(ok);
}

TEST(Voded1, DamagedStreamsStayInsideTheOutput) {
  std::string text(3000, 'q');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + (i * 7) % 26);
  std::vector<uint8_t> data(text.begin(), text.end());
  std::vector<uint8_t> stored = fixture::EncodeVoded1Literals(data.data(), {3000}, false);
  std::mt19937 random(8);
  for (int trial = 0; trial < 100; ++trial) {
    std::vector<uint8_t> damaged = stored;
    damaged[12 + random() % (damaged.size() - 12)] ^= static_cast<uint8_t>(1u << (random() % 8));
    damaged.resize(12 + random() % (damaged.size() - 12));
    bool ok = false;
    DecodeVoded1(damaged, {3000}, false, &ok);  // checked by the address sanitizer run
  }
}

}  // namespace
}  // namespace animation
