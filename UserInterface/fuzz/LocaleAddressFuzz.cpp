// The locale's server address file. The first byte picks whether the rest is the file as it stands or
// its deciphered text, which the harness enciphers (padded with zeros to whole blocks) so that the length
// field and what follows are reached directly.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "UserInterface/Locale.h"
#include "core/Xtea.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 16)) return 0;
  static const uint8_t kKey[16] = {'f', 'u', 'z', 'z', '-', 'a', 'd', 'd',
                                   'r', 'e', 's', 's', '-', 'k', 'e', 'y'};
  const bool enciphered = data[0] & 1;
  ++data;
  --size;
  std::vector<uint8_t> file(data, data + size);
  if (enciphered) {
    file.resize((size + 7) & ~size_t{7}, 0);
    if (!file.empty()) XteaEncipherBlocks(file.data(), file.data(), kKey, static_cast<int32_t>(file.size()));
  }
  const std::optional<std::string> addresses = ReadLocaleAddressFile(file.data(), file.size(), kKey);
  if (addresses && addresses->size() + 4 > file.size()) __builtin_trap();
  if (enciphered && file.size() >= 8) {
    // The plain text's own length field decides: within the text it is taken, past it nothing is.
    std::vector<uint8_t> plain(data, data + size);
    plain.resize(file.size(), 0);
    uint32_t n;
    std::memcpy(&n, plain.data(), 4);
    const bool fits = n <= plain.size() - 4;
    if (fits != addresses.has_value()) __builtin_trap();
    if (fits &&
        addresses->compare(0, std::string::npos, reinterpret_cast<const char*>(plain.data() + 4), n) != 0)
      __builtin_trap();
  }
  return 0;
}
