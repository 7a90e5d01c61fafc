#pragma once
// Splitting the process's command-line text into an argument array, and decoding the scrambled third
// word of the "-cs" form.
#include <cstddef>
#include <cstdint>
#include <string>

// The arguments of the text in one block: the pointer table (ended by a null pointer) followed by the
// argument texts. Blanks, tabs and line breaks separate arguments outside double quotes; a quoted
// stretch is copied as it is and joins the text around it; quotes are never copied. Null (count 0) for
// a null text. Release the block with std::free.
char** SplitCommandLine(const char* text, int* count);

// Added to each byte's index before the exclusive or; whatever produces "-cs" words uses the same.
constexpr uint8_t kCommandLineScrambleOffset = 7;

// Decodes Base64 (the standard alphabet, "=" as padding, other characters skipped) up to the first
// decoded zero byte, then combines each byte by exclusive or with its index plus the scramble offset.
std::string DecodeScrambledBase64(const std::string& text);
// The same into a caller buffer as a terminated string. A decoded text that does not fit is refused with
// an error-log line and the buffer left untouched.
bool DecodeScrambledBase64(const char* text, char* buffer, size_t bufferSize);
