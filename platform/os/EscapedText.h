#pragma once
// Text from outside (a server, a page, a file) written where a reader takes line breaks and terminal
// escapes at their word: a log, standard error, a file a player opens. Its control characters are written
// as C escapes ("\n", "\r", "\t", "\x1b"), so that it can neither start a line of its own, overwrite the
// line it stands in nor drive a terminal. Every other byte (the letters of any code page, UTF-8) stands.
#include <cstddef>
#include <string>
#include <string_view>

namespace os {

// The escape of a control character (0x00-0x1F, 0x7F) into `escape`, and its length; 0 for a byte that
// stands as it is.
size_t EscapeOfControlCharacter(unsigned char c, char (&escape)[5]);

// Appends the text escaped, keeping its line breaks when asked, until `out` would pass `limit` bytes: an
// escape goes in whole or not at all, and nothing after the first byte that does not fit. False when the
// text was cut.
bool AppendEscaped(std::string& out, std::string_view text, size_t limit, bool keepLineBreaks);

}  // namespace os
