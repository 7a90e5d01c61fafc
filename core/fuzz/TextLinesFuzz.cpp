// Text data files as lines: the line split, each tokenizer over every line, and the string helpers that
// follow the same rules. The first byte picks the delimiters.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/TextFileLoader.h"

namespace {

const char* const kDelimiters[] = {" \t", " \t,", "\t", "\",", "", "=", " \t\r\n\""};

size_t g_sink = 0;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1u << 20)) return 0;
  const char* delimiters = kDelimiters[data[0] % (sizeof(kDelimiters) / sizeof(kDelimiters[0]))];
  const char* text = reinterpret_cast<const char*>(data + 1);
  const size_t length = size - 1;

  CMemoryTextFileLoader loader;
  loader.LoadLines(static_cast<int32_t>(length), text);
  std::vector<std::string> tokens;
  std::vector<std::string_view> views;
  for (uint32_t i = 0; loader.IsLineIndexValid(i); ++i) {
    const std::string_view line = loader.LineAt(i);
    g_sink += line.size();
    const int status = loader.TokenizeLineStatus(i, tokens, delimiters);
    const int viewStatus = loader.TokenizeLineViews(i, views, delimiters);
    // Both forms follow one rule: the same status and the same tokens.
    if (status != viewStatus || tokens.size() != views.size()) __builtin_trap();
    for (size_t t = 0; t < tokens.size(); ++t)
      if (tokens[t] != views[t]) __builtin_trap();
    loader.TokenizeLineByTab(i, tokens);
  }

  // The C-string helpers see the text up to its first NUL.
  const std::string asString(text, length);
  SplitString(asString.c_str(), delimiters, tokens);
  // The first line is a delimiter for the rest.
  const size_t cut = asString.find('\n');
  if (cut != std::string::npos) {
    std::vector<std::string> chunks;
    SplitByDelimiter(asString.substr(cut + 1), asString.substr(0, cut), chunks, (data[0] & 0x80) != 0);
  }
  std::string copy = asString;
  StringRemoveChars(copy, delimiters);
  LowerCaseInPlace(copy);
  g_sink += copy.size();
  return 0;
}
