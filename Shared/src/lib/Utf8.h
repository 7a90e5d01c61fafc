#pragma once
// UTF-8 encoding of single code points, shared by the update entry and the launcher's texts.
#include <cstdint>
#include <string>

namespace quorvan::update {

// Appends the 1- to 4-byte UTF-8 form of a code point up to U+10FFFF; the caller rejects or replaces
// surrogates and larger values first.
void append_utf8(std::string& out, uint32_t code_point);

}  // namespace quorvan::update
