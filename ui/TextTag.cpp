/*
 * Reads formatting tags in UTF-16 text and code-page markers in narrow text. TextTag_Parse
 * classifies one unit or tag at a time, and the counting, stripping and caret position functions
 * step by the length it reports, while the two span functions search for bar and letter pairs
 * themselves. Nothing is kept between calls, but the spans depend on the active code page.
 */
#include "ui/TextTag.h"

#include "core/CodePage.h"

namespace {

// Under the right-to-left code page spans run from "|h" to "|h"; elsewhere from "|c" to "|r".
void SpanLetters(char16_t* start, char16_t* end) {
  const bool rightToLeft = GetActiveCodePage() == 1256;
  *start = rightToLeft ? u'h' : u'c';
  *end = rightToLeft ? u'h' : u'r';
}

// Calls visit with the index and unit of each shown character until it returns false. "|Hx|hAB|h"
// gives A and B: the first "|h" ends the hidden data and the second changes nothing. An escaped
// bar is visited once.
template <typename Visit>
void WalkShown(const char16_t* text, int32_t length, Visit visit) {
  bool hidden = false;
  for (int32_t i = 0; i < length;) {
    int32_t tagLength = 1;
    const int32_t kind = TextTag_Parse(text + i, length - i, &tagLength);
    if (kind == TEXT_TAG_HYPERLINK_START || kind == TEXT_TAG_EMOTICON_START) {
      hidden = true;
    } else if (kind == TEXT_TAG_HYPERLINK_END || kind == TEXT_TAG_EMOTICON_END) {
      hidden = false;
    } else if ((kind == TEXT_TAG_PLAIN || kind == TEXT_TAG_TAG) && !hidden) {
      if (!visit(i, text[i])) return;
    }
    i += tagLength;
  }
}

}  // namespace

int32_t TextTag_Parse(const char16_t* p, int32_t n, int32_t* tagLength, std::u16string* extra) {
  *tagLength = 1;
  // The reported length is at least 1 on every path, so loops that step by it always advance.
  if (n < 2 || p[0] != u'|') return TEXT_TAG_PLAIN;
  int32_t kind = TEXT_TAG_PLAIN;
  switch (p[1]) {
    case u'|':
      kind = TEXT_TAG_TAG;
      break;
    case u'c':
      // A colour tag cut short reads as plain text, one unit at a time.
      if (n < 10) return TEXT_TAG_PLAIN;
      if (extra) extra->assign(p + 2, 8);
      *tagLength = 10;
      return TEXT_TAG_COLOR;
    case u'H':
      kind = TEXT_TAG_HYPERLINK_START;
      break;
    case u'h':
      kind = TEXT_TAG_HYPERLINK_END;
      break;
    case u'r':
      kind = TEXT_TAG_RESTORE_COLOR;
      break;
    case u'E':
      kind = TEXT_TAG_EMOTICON_START;
      break;
    case u'e':
      kind = TEXT_TAG_EMOTICON_END;
      break;
    default:
      return TEXT_TAG_PLAIN;
  }
  *tagLength = 2;
  return kind;
}

int32_t TextTag_FindColorSpan(const char16_t* p, int32_t n) {
  char16_t start, end;
  SpanLetters(&start, &end);
  if (n >= 4) {
    if (p[0] != u'|') return 0;
    if (p[1] == start) {
      // In "|cFF00FF00A|r" the closing letter is at index 12, so the result is 12 and the span 13
      // units.
      for (int32_t j = 2; j + 1 < n; ++j)
        if (p[j] == u'|' && p[j + 1] == end) return j + 1;
      return 0;
    }
    return p[1] == u'|' ? 1 : 0;
  }
  if (n >= 2) return p[0] == u'|' && p[1] == u'|' ? 1 : 0;
  return 0;
}

int32_t TextTag_IsTagEnd(const char16_t* last, int32_t count) {
  char16_t start, end;
  SpanLetters(&start, &end);
  if (count <= 1) return 0;
  if (*last == end && last[-1] == u'|') {
    if (count >= 3 && last[-2] == u'|') return 1;
    // last sits at index count - 1; look for "|" + start at indexes k - 1, k.
    const char16_t* text = last - (count - 1);
    // Going backwards finds the nearest opening; for those same 13 units k stops at 1 and the
    // result is 12. Starting at count - 3 keeps the closing "h" from matching as its own opening.
    for (int32_t k = count - 3; k >= 1; --k)
      if (text[k] == start && text[k - 1] == u'|') return count - k;
    return count;
  }
  if (*last == u'|') return last[-1] == u'|' ? 1 : 0;
  return 0;
}

int32_t TextTag_GetTaggedPosition(const char16_t* text, int32_t length, int32_t n) {
  bool colour = false, hidden = false;
  int32_t shown = 0, result = 0;
  for (int32_t i = 0; i < length;) {
    int32_t tagLength = 1;
    const int32_t kind = TextTag_Parse(text + i, length - i, &tagLength);
    switch (kind) {
      case TEXT_TAG_COLOR:
        // While a colour is open the result stays at its tag, which puts the caret before the
        // whole span. In "A|cFF00FF00B|rC", n = 1 gives 1 and n = 2 gives 14.
        colour = true, result = i;
        break;
      case TEXT_TAG_RESTORE_COLOR:
        colour = false;
        break;
      case TEXT_TAG_HYPERLINK_START:
      case TEXT_TAG_EMOTICON_START:
        hidden = true;
        break;
      case TEXT_TAG_HYPERLINK_END:
      case TEXT_TAG_EMOTICON_END:
        hidden = false;
        break;
      default:
        if (!hidden) {
          if (!colour) result = i;
          if (shown >= n) return result;
          ++shown;
        }
    }
    i += tagLength;
  }
  return result;
}

int32_t TextTag_CountVisible(const char16_t* text, int32_t length) {
  int32_t count = 0;
  WalkShown(text, length, [&](int32_t, char16_t) { return ++count, true; });
  return count;
}

void TextTag_GetVisibleText(std::u16string* out, const char16_t* text, int32_t length) {
  out->clear();
  WalkShown(text, length, [&](int32_t, char16_t unit) { return out->push_back(unit), true; });
}

uint32_t TextTag_ParseColor(const std::u16string& digits) {
  uint32_t value = 0;
  for (size_t i = 0; i < digits.size() && i < 8; ++i) {
    const char16_t c = digits[i];
    uint32_t d;
    if (c >= u'0' && c <= u'9')
      d = c - u'0';
    else if (c >= u'a' && c <= u'f')
      d = c - u'a' + 10;
    else if (c >= u'A' && c <= u'F')
      d = c - u'A' + 10;
    else
      break;
    // Eight digits fill the 32 bits exactly; "1fG" stops at G and gives 0x1F.
    value = value << 4 | d;
  }
  return value;
}

bool IsCodePageMarker(const char* p, const char* end) {
  if (end - p < kCodePageMarkerLength || p[0] != '@') return false;
  for (int i = 1; i < kCodePageMarkerLength; ++i)
    if (p[i] < '0' || p[i] > '9') return false;
  return true;
}

const char* FindCodePageMarker(const char* begin, const char* end) {
  // The strict comparison leaves out a marker that ends the text, so "@1256" alone gives end.
  for (const char* p = begin; end - p > kCodePageMarkerLength; ++p)
    if (*p == '@' && IsCodePageMarker(p, end)) return p;
  return end;
}

// The marker must already have passed IsCodePageMarker, as digits are not tested here.
uint32_t ParseCodePageMarker(const char* p) {
  uint32_t value = 0;
  for (int i = 1; i < kCodePageMarkerLength; ++i) value = value * 10 + uint32_t(p[i] - '0');
  return value == 9999 ? 65001 : value;
}
