// Pieces shared by the adaptive models and LZ layers of the two older section codecs.
#pragma once

#include <cstdint>

namespace animation {

// The rescale pass over slots 1 to top: a slot whose count is below 2 is dropped (the last slot moves
// into it; when it is the last slot itself the pass ends), every other count is halved. Returns the
// first slot holding the largest halved count, or 0 when none is positive.
inline uint32_t DropRareSlotsAndHalve(uint16_t* counts, uint16_t* values, uint32_t* top) {
  uint32_t largest = 0, largestSlot = 0;
  for (uint32_t slot = 1; slot <= *top; ++slot) {
    while (counts[slot] < 2) {
      uint32_t last = (*top)--;
      if (slot == last) {
        counts[slot] = 0;
        values[slot] = 0;
        return largestSlot;
      }
      counts[slot] = counts[last];
      values[slot] = values[last];
      counts[last] = 0;
      values[last] = 0;
    }
    counts[slot] = static_cast<uint16_t>(counts[slot] / 2);
    if (counts[slot] > largest) {
      largest = counts[slot];
      largestSlot = slot;
    }
  }
  return largestSlot;
}

// Copies a match of length bytes from distance bytes back, one byte at a time so that an overlapping
// copy repeats the recent bytes. False, with nothing written, when the match reaches before the start
// of the output or past its end.
inline bool CopyMatch(uint8_t* out, uint32_t produced, uint32_t total, uint32_t distance, uint32_t length) {
  if (distance > produced || length > total - produced) return false;
  for (uint32_t i = 0; i < length; ++i) out[produced + i] = out[produced + i - distance];
  return true;
}

// One step of an LZ parse: a literal (Length 0) or a match of Length bytes from Distance bytes back.
struct lz_step {
  uint32_t Length;
  uint32_t Distance;
};

// The length symbol of a match length both older codecs can code (2 to 61, 128, 192, 256, 512), or 0.
inline uint32_t LzLengthSymbol(uint32_t length) {
  if (length >= 2 && length <= 61) return length - 1;
  switch (length) {
    case 128:
      return 61;
    case 192:
      return 62;
    case 256:
      return 63;
    case 512:
      return 64;
    default:
      return 0;
  }
}

}  // namespace animation
