// A test encoder for Zodev0 sections, with the arithmetic coder the decoder reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "animation/CodecModel.h"

namespace animation::fixture {

std::vector<uint8_t> EncodeZodev0Literals(const uint8_t* data, const std::vector<uint32_t>& ends,
                                          bool byteReversed);
// The same for a given parse; no match crosses a part end or reaches past the maximum offset or its part's
// start.
std::vector<uint8_t> EncodeZodev0Steps(const uint8_t* data, const std::vector<uint32_t>& ends,
                                       const std::vector<lz_step>& steps, uint32_t maximumOffset,
                                       bool byteReversed);

}  // namespace animation::fixture
