#pragma once
// The 64 affect bits of a character, as the server sends them: eight bytes, the least significant bit of
// byte 0 being affect 0. Positions past the last bit are refused with an error-log line.
#include <cstdint>

class CAffectFlagContainer {
 public:
  enum : uint32_t { BIT_SIZE = 64, BYTE_SIZE = 8 };

  CAffectFlagContainer() = default;
  ~CAffectFlagContainer() = default;

  void Clear() { m_bits = 0; }
  bool IsSet(uint32_t position) const {
    return position < BIT_SIZE ? ((m_bits >> position) & 1u) != 0 : RefuseIsSet(position);
  }
  void Set(uint32_t position, bool on);
  void CopyInstance(const CAffectFlagContainer& other) { m_bits = other.m_bits; }
  // Bits start .. start + 8 * count - 1 from the bytes, least significant bit of each byte first.
  void CopyData(uint32_t startBit, uint32_t byteCount, const uint8_t* bytes);
  void CopyFromBytes(const uint8_t bytes[BYTE_SIZE]) {
    m_bits = 0;
    for (uint32_t i = 0; i < BYTE_SIZE; ++i) m_bits |= uint64_t(bytes[i]) << (8 * i);
  }
  uint64_t GetBits() const { return m_bits; }
  bool operator==(const CAffectFlagContainer& other) const { return m_bits == other.m_bits; }

 private:
  static bool RefuseIsSet(uint32_t position);

  uint64_t m_bits = 0;
};
