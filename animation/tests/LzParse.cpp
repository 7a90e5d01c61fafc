/*
 * Checks that LZ streams containing matches decode back to their input. Fixed inputs are parsed
 * into literal and match steps, which a caller-supplied encoder writes in both word orders and a
 * matching decoder reads back. Steps must cover the data in order, and a match stays inside the
 * segment, delimited by the ends, in which it starts.
 */
#include "animation/tests/LzParse.h"

#include <gtest/gtest.h>

#include <random>

namespace animation::fixture {

// Greedy parse: at each byte the longer of the run of the previous byte (distance 1) and the last place
// the next three bytes were seen, cut to a length the codecs can code.
std::vector<lz_step> PlanMatches(const uint8_t* data, const std::vector<uint32_t>& ends,
                                 uint32_t maximumOffset) {
  std::vector<lz_step> steps;
  // Latest position for each 16-bit hash of three bytes, 0xFFFFFFFF if none. Collisions do no
  // harm, because length() compares the bytes themselves.
  std::vector<uint32_t> last(1u << 16, 0xFFFFFFFFu);
  auto key = [&](uint32_t at) {
    return (data[at] * 506832829u ^ data[at + 1] * 2654435761u ^ data[at + 2]) >> 16 & 0xFFFF;
  };
  uint32_t at = 0;
  for (uint32_t end : ends) {
    uint32_t start = at;
    while (at < end) {
      uint32_t reach = at - start < maximumOffset ? at - start : maximumOffset;
      // The length may exceed the distance: the source then runs into bytes the match itself
      // produces, which is how distance 1 codes a run.
      auto length = [&](uint32_t distance) {
        uint32_t n = 0;
        while (at + n < end && n < 512 && data[at + n] == data[at + n - distance]) ++n;
        return n;
      };
      uint32_t bestLength = 0, bestDistance = 0;
      if (reach >= 1) {
        bestLength = length(1);
        bestDistance = 1;
      }
      // key() reads three bytes, so a segment's last two positions are not hashed.
      if (at + 2 < end) {
        uint32_t k = key(at);
        uint32_t seen = last[k];
        last[k] = at;
        if (seen != 0xFFFFFFFFu && seen >= start && at - seen <= reach) {
          uint32_t n = length(at - seen);
          if (n > bestLength) {
            bestLength = n;
            bestDistance = at - seen;
          }
        }
      }
      // Shortens the match to a length that has a symbol; below 2 the byte becomes a literal,
      // written as {0, 0}.
      uint32_t coded = bestLength;
      while (coded >= 2 && LzLengthSymbol(coded) == 0) --coded;
      if (coded >= 2) {
        steps.push_back({coded, bestDistance});
        at += coded;
      } else {
        steps.push_back({0, 0});
        ++at;
      }
    }
  }
  return steps;
}

std::vector<match_case> MatchCases() {
  std::mt19937 random(9);
  std::vector<match_case> cases;
  // The first byte has nothing behind it and is a literal; the other 1999 offer three matches of
  // 512, then 463 bytes.
  cases.push_back({"run", std::vector<uint8_t>(2000, 'x'), {2000}, 1});
  std::vector<uint8_t> period;
  for (int i = 0; i < 900; ++i) period.push_back("abc"[i % 3]);
  // The repeated 300 makes the second segment empty.
  cases.push_back({"period3", period, {300, 300, 900}, 3});
  std::string text;
  while (text.size() < 20000) text += "the warrior swings his sword " + std::to_string(random() % 50) + "; ";
  cases.push_back({"text", std::vector<uint8_t>(text.begin(), text.end()), {7000, 12000, 20000}, 70000});
  std::vector<uint8_t> far(50000);
  for (auto& b : far) b = static_cast<uint8_t>(random());
  // Repeats the first 3000 bytes at distance 45000, within the limit of 262143.
  std::copy(far.begin(), far.begin() + 3000, far.begin() + 45000);
  std::fill(far.begin() + 20000, far.begin() + 20700, 7);
  cases.push_back({"far", far, {50000}, (1u << 18) - 1});
  // The text overshoots 20000, so the last end is moved to the real size.
  for (match_case& c : cases) c.Ends.back() = static_cast<uint32_t>(c.Data.size());
  return cases;
}

void ExpectMatchStreamsDecodeBack(const steps_encoder& encode, const literal_encoder& literals,
                                  const stream_decoder& decode) {
  for (const match_case& c : MatchCases()) {
    SCOPED_TRACE(c.Name);
    std::vector<lz_step> steps = PlanMatches(c.Data.data(), c.Ends, c.MaximumOffset);
    bool distanceOne = false, far = false, longest = false;
    for (const lz_step& s : steps) {
      distanceOne = distanceOne || (s.Length > 0 && s.Distance == 1);
      far = far || s.Distance > 1024;
      longest = longest || s.Length == 512;
    }
    // Guards against a parse that no longer produces the matches these inputs exist to exercise.
    EXPECT_TRUE(c.Name != "run" || (distanceOne && longest));
    EXPECT_TRUE(c.Name != "far" || far);
    for (bool reversed : {false, true}) {
      std::vector<uint8_t> stored = encode(c.Data.data(), c.Ends, steps, c.MaximumOffset, reversed);
      if (c.Name == "text") {
        EXPECT_LT(stored.size(), literals(c.Data.data(), c.Ends, reversed).size());
      }
      bool ok = false;
      std::vector<uint8_t> out = decode(stored, c.Ends, reversed, &ok);
      ASSERT_TRUE(ok);
      EXPECT_EQ(out, c.Data);
    }
  }
}

}  // namespace animation::fixture
