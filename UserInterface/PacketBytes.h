#pragma once
// Little-endian fields and fixed-size NUL-padded texts of the client's wire packets.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace packet_bytes {

inline void PutU16(uint8_t* at, uint16_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutU32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutU64(uint8_t* at, uint64_t v) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint16_t GetU16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }
inline uint32_t GetU32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
         static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}
inline uint64_t GetU64(const uint8_t* at) {
  return static_cast<uint64_t>(GetU32(at)) | static_cast<uint64_t>(GetU32(at + 4)) << 32;
}
// A percentage byte: a byte can say up to 255, a share no more than the whole.
inline uint8_t GetPercentage(const uint8_t* at) { return at[0] < 100 ? at[0] : 100; }

// A text field from a peer: it may fill its field without a terminator, so it ends at the first NUL or
// at the field's end.
inline std::string GetText(const uint8_t* at, size_t fieldSize) {
  const char* text = reinterpret_cast<const char*>(at);
  return std::string(text, strnlen(text, fieldSize));
}

// At most fieldSize - 1 characters, then NUL padding.
inline void PutText(uint8_t* at, size_t fieldSize, const std::string& text) {
  std::memset(at, 0, fieldSize);
  std::memcpy(at, text.data(), text.size() < fieldSize ? text.size() : fieldSize - 1);
}

}  // namespace packet_bytes
