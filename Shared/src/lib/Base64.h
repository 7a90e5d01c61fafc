#pragma once
// Standard Base64 (RFC 4648 alphabet) with required, canonical padding: no blanks, no missing or extra
// "=", and the unused bits of the last character must be zero. Keys and signatures are only accepted in
// their one canonical spelling.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Shared/src/lib/Error.h"

namespace quorvan::update {

Result<std::vector<uint8_t>> base64_decode_strict(std::string_view text);
std::string base64_encode(const uint8_t* data, size_t size);

}  // namespace quorvan::update
