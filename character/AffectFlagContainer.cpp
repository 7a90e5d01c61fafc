#include "character/AffectFlagContainer.h"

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
  for (uint32_t i = 0; i < byteCount; ++i)
    for (uint32_t bit = 0; bit < 8; ++bit) {
      const uint64_t position = uint64_t(startBit) + uint64_t(i) * 8 + bit;
      // Far past the end every bit would only repeat the same refusal.
      if (position >= 0x100000000ull) return;
      Set(uint32_t(position), ((bytes[i] >> bit) & 1u) != 0);
    }
}
