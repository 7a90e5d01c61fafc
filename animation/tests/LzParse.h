// LZ parses and inputs for the tests of the two older section codecs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "animation/CodecModel.h"

namespace animation::fixture {

// A parse of the data with matches both codecs can code, distance 1 included, within the maximum offset
// and never across a part end.
std::vector<lz_step> PlanMatches(const uint8_t* data, const std::vector<uint32_t>& ends,
                                 uint32_t maximumOffset);

struct match_case {
  std::string Name;
  std::vector<uint8_t> Data;
  std::vector<uint32_t> Ends;
  uint32_t MaximumOffset;
};
// Inputs whose parses hold matches: runs of one byte, short periods, text, and far repeats.
std::vector<match_case> MatchCases();

// Encodes every match case with its parse, in both byte orders, and expects the decoder to give the data
// back; the parses are checked to hold distance-1 runs, far offsets and the longest length.
using steps_encoder = std::function<std::vector<uint8_t>(
    const uint8_t* data, const std::vector<uint32_t>& ends, const std::vector<lz_step>& steps,
    uint32_t maximumOffset, bool byteReversed)>;
using literal_encoder = std::function<std::vector<uint8_t>(
    const uint8_t* data, const std::vector<uint32_t>& ends, bool byteReversed)>;
using stream_decoder = std::function<std::vector<uint8_t>(
    std::vector<uint8_t> stored, const std::vector<uint32_t>& ends, bool byteReversed, bool* ok)>;
void ExpectMatchStreamsDecodeBack(const steps_encoder& encode, const literal_encoder& literals,
                                  const stream_decoder& decode);

}  // namespace animation::fixture
