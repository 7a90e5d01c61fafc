// Narrow text in a code page and UTF-8 text: both conversions, and the walk by characters. The first
// byte picks the code page.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/CodePage.h"

namespace {

const uint32_t kCodePages[] = {65001, 874,  932,  936,  949,  950,  1250, 1251, 1252,
                               1253,  1254, 1255, 1256, 1257, 1258, 0,    437};

size_t g_sink = 0;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1u << 18)) return 0;
  const uint32_t codePage = kCodePages[data[0] % (sizeof(kCodePages) / sizeof(kCodePages[0]))];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  std::string utf8, narrow;
  if (CodePageToUtf8(codePage, text, &utf8)) {
    // Whatever came out as UTF-8 from a code page goes back into it, when the page has every character.
    Utf8ToCodePage(codePage, utf8, &narrow);
  }
  Utf8ToCodePage(codePage, text, &narrow);
  // A conversion in place: the text is a view of the output string.
  std::string inPlace = text;
  CodePageToUtf8(codePage, inPlace, &inPlace);

  // The walk stops on the terminator and never steps over it.
  const char* p = text.c_str();
  const char* end = p + std::char_traits<char>::length(p);
  while (*p) {
    const char* next = CodePageCharNext(codePage, p);
    if (next <= p || next > end) __builtin_trap();
    p = next;
  }
  g_sink += utf8.size() + narrow.size() + inPlace.size() + CodePageCodecName(codePage).size();
  return 0;
}
