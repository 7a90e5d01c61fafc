// A test encoder for Zodev0 sections: literals only, with the arithmetic coder the decoder reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace animation::fixture {

std::vector<uint8_t> EncodeZodev0Literals(const uint8_t* data, const std::vector<uint32_t>& ends, bool byteReversed);

}  // namespace animation::fixture
