/*
 * Passes the test encoder's arguments straight to Voded1CompressLiterals, so the tests have one
 * fixture function to call.
 */
#include "animation/tests/Voded1Encoder.h"

#include "animation/Voded1.h"

namespace animation::fixture {

std::vector<uint8_t> EncodeVoded1Literals(const uint8_t* data, const std::vector<uint32_t>& ends, bool byteReversed) {
  return Voded1CompressLiterals(data, ends, byteReversed);
}

}  // namespace animation::fixture
