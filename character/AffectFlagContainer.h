#pragma once
// The 64 affect bits of a character, as the server sends them: eight bytes, the least significant bit of
// byte 0 being affect 0.
#include <cstdint>
#include <cstring>

class CAffectFlagContainer {
 public:
  enum : uint32_t { BIT_SIZE = 64, BYTE_SIZE = 8 };

  void Clear() { m_bits = 0; }
  bool IsSet(uint32_t affect) const { return affect < BIT_SIZE && ((m_bits >> affect) & 1u) != 0; }
  void Set(uint32_t affect, bool on) {
    if (affect >= BIT_SIZE) return;
    const uint64_t mask = uint64_t(1) << affect;
    m_bits = on ? (m_bits | mask) : (m_bits & ~mask);
  }
  void CopyFromBytes(const uint8_t bytes[BYTE_SIZE]) {
    m_bits = 0;
    for (uint32_t i = 0; i < BYTE_SIZE; ++i) m_bits |= uint64_t(bytes[i]) << (8 * i);
  }
  uint64_t GetBits() const { return m_bits; }
  bool operator==(const CAffectFlagContainer& other) const { return m_bits == other.m_bits; }

 private:
  uint64_t m_bits = 0;
};
