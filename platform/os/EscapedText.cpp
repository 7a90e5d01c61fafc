/*
 * Copies text byte by byte into a string of bounded size, putting a C escape in place of each
 * control character.
 */
#include "platform/os/EscapedText.h"

#include <cstdio>
#include <cstring>

namespace os {

size_t EscapeOfControlCharacter(unsigned char c, char (&escape)[5]) {
  if (c >= 0x20 && c != 0x7F) return 0;
  switch (c) {
    case '\n':
      // Three bytes include the terminating zero, which the returned length leaves out.
      std::memcpy(escape, "\\n", 3);
      return 2;
    case '\r':
      std::memcpy(escape, "\\r", 3);
      return 2;
    case '\t':
      std::memcpy(escape, "\\t", 3);
      return 2;
    default:
      std::snprintf(escape, sizeof(escape), "\\x%02x", c);
      return 4;
  }
}

bool AppendEscaped(std::string& out, std::string_view text, size_t limit, bool keepLineBreaks) {
  for (const char byte : text) {
    const unsigned char c = static_cast<unsigned char>(byte);
    char escape[5];
    const size_t n = c == '\n' && keepLineBreaks ? 0 : EscapeOfControlCharacter(c, escape);
    // Checked before anything is appended: with 3 bytes in `out` and a limit of 5, "\x1b" would
    // need 7, so none of it goes in.
    if (out.size() + (n ? n : 1) > limit) return false;
    if (n)
      out.append(escape, n);
    else
      out.push_back(byte);
  }
  return true;
}

}  // namespace os
