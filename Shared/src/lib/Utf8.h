#pragma once
// UTF-8 encoding of single code points, shared by the update entry and the launcher's texts, and the
// UTF-16 form of file paths that the update entry takes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvan::update {

// Appends the 1- to 4-byte UTF-8 form of a code point up to U+10FFFF; the caller rejects or replaces
// surrogates and larger values first.
void append_utf8(std::string& out, uint32_t code_point);

// A path's bytes in UTF-16. A path need not be UTF-8: each byte that is not part of a well-formed UTF-8
// sequence becomes the lone low surrogate U+DC00 + byte (0x80..0xFF), which no well-formed text holds,
// so that every path survives the trip through UTF-16 unchanged.
std::u16string path_to_utf16(std::string_view bytes);
// The inverse of path_to_utf16: pairs become UTF-8, a lone U+DC80..U+DCFF its byte. Nothing for any
// other lone surrogate.
std::optional<std::string> utf16_to_path(const uint16_t* text, size_t length);

}  // namespace quorvan::update
