#pragma once
// Inline formatting of game text. Tags are read on UTF-16 text: "||" an escaped bar, "|cAARRGGBB" a
// colour, "|H" data "|h" visible "|h" a hyperlink, "|r" back to the text colour, "|E" name "|e" an inline
// picture. Code-page markers ("@" and four digits) are read on the narrow text before conversion and
// switch the code page of the bytes after them.
#include <cstdint>
#include <string>

enum ETextTag : int32_t {
  TEXT_TAG_PLAIN = 0,
  TEXT_TAG_TAG = 1,  // "||", shows one bar
  TEXT_TAG_COLOR = 2,
  TEXT_TAG_HYPERLINK_START = 3,
  TEXT_TAG_HYPERLINK_END = 4,
  TEXT_TAG_RESTORE_COLOR = 5,
  TEXT_TAG_EMOTICON_START = 6,
  TEXT_TAG_EMOTICON_END = 7,
};

// The kind of the text at p with n units left; *tagLength gets the units it takes. For a colour the eight
// digits go to *extra when given.
int32_t TextTag_Parse(const char16_t* p, int32_t n, int32_t* tagLength, std::u16string* extra = nullptr);
// Units past p that a forward caret move or a deletion takes along with p[0] (0 for a plain unit).
int32_t TextTag_FindColorSpan(const char16_t* p, int32_t n);
// For the unit before the caret (last) and the count of units before the caret: how far past one unit a
// backward move goes to reach the bar that opens a span.
int32_t TextTag_IsTagEnd(const char16_t* last, int32_t count);
// Index in the tagged text for a caret after n shown units.
int32_t TextTag_GetTaggedPosition(const char16_t* text, int32_t length, int32_t n);
int32_t TextTag_CountVisible(const char16_t* text, int32_t length);
void TextTag_GetVisibleText(std::u16string* out, const char16_t* text, int32_t length);

// The colour digits of a colour tag: the longest hexadecimal prefix of the 8 units, 0 without digits.
uint32_t TextTag_ParseColor(const std::u16string& digits);

// The first marker in [begin, end) with at least one byte after it, else end.
const char* FindCodePageMarker(const char* begin, const char* end);
// "@" and four decimal digits, all inside [p, end).
bool IsCodePageMarker(const char* p, const char* end);
// The code page a marker names ("@9999" is UTF-8).
uint32_t ParseCodePageMarker(const char* p);
inline constexpr int32_t kCodePageMarkerLength = 5;
