// LZ parses and inputs for the tests of the two older section codecs.
#pragma once

#include <cstdint>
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

}  // namespace animation::fixture
