// Test encoders for the LZ-rANS stream: stored blocks only, and rANS-coded blocks with literals and matches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace animation::fixture {

std::vector<uint8_t> EncodeLzRansStored(const uint8_t* data, size_t size);
// Greedy matches (recent offsets and new ones) coded with the decoder's adaptive models. New offsets come
// from the 64 bytes before each position; a window above 0 also searches that many bytes back through hash
// chains of 4-byte strings, as a general-purpose compressor does.
std::vector<uint8_t> EncodeLzRans(const uint8_t* data, size_t size, size_t window = 0);

}  // namespace animation::fixture
