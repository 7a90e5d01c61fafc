// A test encoder for Voded1 sections: literals only, with the range coder the decoder reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace animation::fixture {

// Stored bytes for a section split into parts at the given ends (one parameter triple per part).
std::vector<uint8_t> EncodeVoded1Literals(const uint8_t* data, const std::vector<uint32_t>& ends, bool byteReversed);

}  // namespace animation::fixture
