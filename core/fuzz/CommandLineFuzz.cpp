// The process's command-line text: the split into arguments, and the decoding of a "-cs" form's
// scrambled word when the arguments hold one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/CommandLine.h"

namespace {

size_t g_sink = 0;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 18)) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  int count = -1;
  char** arguments = SplitCommandLine(text.c_str(), &count);
  if (!arguments || count < 0) __builtin_trap();
  const size_t length = std::strlen(text.c_str());
  size_t total = 0;
  for (int i = 0; i < count; ++i) {
    if (!arguments[i]) __builtin_trap();
    total += std::strlen(arguments[i]);
  }
  // Quotes and separators are dropped, nothing is added; the table ends with a null pointer.
  if (total > length || arguments[count] != nullptr) __builtin_trap();
  for (int i = 0; i + 2 < count; ++i) {
    if (std::strcmp(arguments[i], "-cs") != 0) continue;
    char word[64];
    DecodeScrambledBase64(arguments[i + 2], word, sizeof(word));
    g_sink += DecodeScrambledBase64(std::string(arguments[i + 2])).size();
  }
  std::free(arguments);
  // Every word, whatever it holds, decodes without harm into a small buffer.
  char small[8];
  DecodeScrambledBase64(text.c_str(), small, sizeof(small));
  return 0;
}
