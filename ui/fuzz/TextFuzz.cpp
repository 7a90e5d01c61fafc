// Tagged narrow text through every step a received chat line takes: code-page markers, conversion in
// several code pages and back, tag walks, Arabic shaping and the edit buffer's span moves.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ui/TextEncoding.h"
#include "ui/TextTag.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const uint32_t kPages[] = {65001, 1258, 949, 1256, 1252, 932};
  const uint32_t codePage = kPages[data[0] % 6];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const char* end = text.data() + text.size();
  for (const char* p = text.data(); p < end;) {
    const char* marker = FindCodePageMarker(p, end);
    std::u16string wide = MultiByteToWide(codePage, std::string_view(p, size_t(marker - p)));
    const int32_t n = int32_t(wide.size());
    std::u16string shaped(wide.size(), 0);
    ArabicShape(wide.data(), n, shaped.data());
    for (int32_t i = 0; i < n;) {
      int32_t length = 1;
      std::u16string extra;
      TextTag_Parse(wide.data() + i, n - i, &length, &extra);
      TextTag_FindColorSpan(wide.data() + i, n - i);
      if (i > 0) TextTag_IsTagEnd(wide.data() + i - 1, i);
      i += length;
    }
    std::u16string shown;
    TextTag_GetVisibleText(&shown, wide.data(), n);
    TextTag_GetTaggedPosition(wide.data(), n, TextTag_CountVisible(wide.data(), n) / 2);
    WideToMultiByte(codePage, wide);
    if (marker == end) break;
    ParseCodePageMarker(marker);
    p = marker + kCodePageMarkerLength;
  }
  return 0;
}
