#include "character/AffectFlagContainer.h"

#include <algorithm>

#include "core/ErrorLog.h"

bool CAffectFlagContainer::RefuseIsSet(uint32_t position) {
  SysErrFormat("CAffectFlagContainer::IsSet(uPos=%u>%u", position, uint32_t(BIT_SIZE));
  return false;
}

void CAffectFlagContainer::Set(uint32_t position, bool on) {
  if (position >= BIT_SIZE) {
    SysErrFormat("CAffectFlagContainer::Set(uPos=%u>%u, isSet=%d", position, uint32_t(BIT_SIZE), on ? 1 : 0);
    return;
  }
  const uint64_t mask = uint64_t(1) << position;
  m_bits = on ? (m_bits | mask) : (m_bits & ~mask);
}

void CAffectFlagContainer::CopyData(uint32_t startBit, uint32_t byteCount, const uint8_t* bytes) {
  if (!bytes) return;
  const uint64_t end = uint64_t(startBit) + uint64_t(byteCount) * 8;
  // The bits that land inside the container are written at once: gathered from the bytes, least
  // significant first, and put in place under a mask.
  if (startBit < BIT_SIZE && byteCount > 0) {
    const uint32_t inside = uint32_t(std::min<uint64_t>(end, BIT_SIZE) - startBit);
    uint64_t value = 0;
    for (uint32_t i = 0; i < (inside + 7) / 8; ++i) value |= uint64_t(bytes[i]) << (8 * i);
    const uint64_t mask = inside == BIT_SIZE ? ~uint64_t(0) : (uint64_t(1) << inside) - 1;
    m_bits = (m_bits & ~(mask << startBit)) | ((value & mask) << startBit);
  }
  // Each bit past the last is refused on its own, in order, as setting it would be.
  for (uint64_t position = std::max<uint64_t>(startBit, BIT_SIZE); position < end; ++position) {
    // Far past the end every bit would only repeat the same refusal.
    if (position >= 0x100000000ull) return;
    const uint64_t bit = position - startBit;
    Set(uint32_t(position), ((bytes[bit / 8] >> (bit % 8)) & 1u) != 0);
  }
}
