/*
 * Converts between code points, UTF-8 and the UTF-16 form of a path. path_to_utf16 runs the bytes
 * through decode_utf8 and escapes what that refuses as lone low surrogates; utf16_to_path undoes
 * both, using append_utf8 for real characters. The round trip depends on decode_utf8 being strict,
 * since a lax reading would come back as other bytes.
 */
#include "Shared/src/lib/Utf8.h"

namespace quorvan::update {

void append_utf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

namespace {

// The length of the well-formed UTF-8 sequence at the start of `s` and its code point; 0 when there is none.
size_t decode_utf8(std::string_view s, uint32_t& c) {
  // `s` must not be empty, as its first byte is read unchecked.
  const auto b = static_cast<uint8_t>(s[0]);
  size_t extra;
  uint32_t minimum;
  if (b < 0x80) {
    c = b;
    return 1;
  } else if ((b & 0xE0) == 0xC0) {
    c = b & 0x1F, extra = 1, minimum = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    c = b & 0x0F, extra = 2, minimum = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    c = b & 0x07, extra = 3, minimum = 0x10000;
  } else {
    return 0;
  }
  if (extra >= s.size()) return 0;
  for (size_t k = 1; k <= extra; ++k) {
    const auto n = static_cast<uint8_t>(s[k]);
    if ((n & 0xC0) != 0x80) return 0;
    c = (c << 6) | (n & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are refused. C0 80 decodes to 0, below the
  // minimum of 0x80, and would otherwise come back as the single byte 00.
  if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return extra + 1;
}

}  // namespace

std::u16string path_to_utf16(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    uint32_t c = 0;
    const size_t n = decode_utf8(bytes.substr(i), c);
    if (n == 0) {
      // Only one byte is skipped, so a good sequence right after a bad byte is still found; 0xFF
      // becomes U+DCFF.
      out += char16_t(0xDC00 + static_cast<uint8_t>(bytes[i]));
      ++i;
      continue;
    }
    if (c >= 0x10000) {
      // U+1F600 leaves 0xF600, whose upper bits give D83D and lower ten bits DE00.
      c -= 0x10000;
      out += char16_t(0xD800 + (c >> 10));
      out += char16_t(0xDC00 + (c & 0x3FF));
    } else {
      out += char16_t(c);
    }
    i += n;
  }
  return out;
}

std::optional<std::string> utf16_to_path(const uint16_t* text, size_t length) {
  std::string out;
  out.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= length || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return std::nullopt;
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00u);
    } else if (c >= 0xDC80 && c <= 0xDCFF) {
      out += char(c - 0xDC00);
      continue;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      // U+DC00..U+DC7F end here too: path_to_utf16 never makes them, because a byte below 0x80
      // always decodes.
      return std::nullopt;
    }
    append_utf8(out, c);
  }
  return out;
}

}  // namespace quorvan::update
