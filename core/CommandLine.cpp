/*
 * Cuts a command line into an argument array held in a single allocation, and decodes a Base64
 * word whose bytes were combined with their positions. The splitter makes one pass with two flags,
 * one for being inside an argument and one for being inside quotes. The buffer form of the decoder
 * runs the string form first and copies only a result that fits.
 */
#include "core/CommandLine.h"

#include <cstdlib>
#include <cstring>

#include "core/ErrorLog.h"

// The text a "b c"d gives two arguments, a and b cd. An empty pair of quotes gives an empty
// argument, and an unclosed quote runs to the end of the text.
char** SplitCommandLine(const char* text, int* count) {
  *count = 0;
  if (!text) return nullptr;
  const size_t length = std::strlen(text);
  // Every argument but the last needs at least one character and one separator, so length / 2 + 1
  // arguments and the closing null pointer always fit the table; the texts and their terminators fit
  // length + 2 bytes.
  const size_t slots = length / 2 + 2;
  void* block = std::malloc(slots * sizeof(char*) + length + 2);
  if (!block) return nullptr;
  char** table = static_cast<char**>(block);
  // The texts follow the table, so the pointers sit at the aligned start of the block.
  char* out = reinterpret_cast<char*>(table + slots);

  int n = 0;
  bool inArgument = false;
  bool quoted = false;
  for (const char* p = text; *p; ++p) {
    const char c = *p;
    if (quoted) {
      if (c == '"') quoted = false;
      else *out++ = c;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (inArgument) *out++ = '\0';
      inArgument = false;
      continue;
    }
    if (!inArgument) {
      table[n++] = out;
      inArgument = true;
    }
    if (c == '"') quoted = true;
    else *out++ = c;
  }
  if (inArgument) *out++ = '\0';
  table[n] = nullptr;
  *count = n;
  return table;
}

namespace {

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string DecodeScrambledBase64(const std::string& text) {
  std::string decoded;
  decoded.reserve(text.size() * 3 / 4 + 1);
  uint32_t bits = 0;
  int bitCount = 0;
  for (const char c : text) {
    if (c == '=') break;
    const int value = Base64Value(c);
    if (value < 0) continue;
    // Old bits are pushed out at the top; only the lowest bitCount bits, at most 12, still matter.
    bits = (bits << 6) | static_cast<uint32_t>(value);
    bitCount += 6;
    if (bitCount >= 8) {
      bitCount -= 8;
      const char byte = static_cast<char>((bits >> bitCount) & 0xFF);
      if (byte == '\0') break;  // a decoded zero byte ends the text
      decoded += byte;
    }
  }
  // The key wraps at a byte: index 0 uses 7, and index 249 uses 256 cut to 0.
  for (size_t i = 0; i < decoded.size(); ++i)
    decoded[i] = static_cast<char>(static_cast<uint8_t>(decoded[i]) ^ static_cast<uint8_t>(i + kCommandLineScrambleOffset));
  return decoded;
}

bool DecodeScrambledBase64(const char* text, char* buffer, size_t bufferSize) {
  if (!text || !buffer) return false;
  const std::string decoded = DecodeScrambledBase64(std::string(text));
  // One more byte is needed for the terminator.
  if (decoded.size() + 1 > bufferSize) {
    SysErrFormat("DecodeScrambledBase64: decoded word of %zu bytes does not fit %zu bytes; left undecoded",
                 decoded.size(), bufferSize);
    return false;
  }
  std::memcpy(buffer, decoded.data(), decoded.size());
  buffer[decoded.size()] = '\0';
  return true;
}
