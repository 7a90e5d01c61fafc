#pragma once
// The process's active code page (the locale's narrow-text encoding), stepping through narrow text by
// that code page's characters, conversions between code pages and UTF-8, and the choice of the default
// interface font face that can show the code page.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Stores the code page and selects a face for it. True when a face was selected; else the face stays as
// it was and the result is false.
bool SetActiveCodePage(uint32_t codePage);
// 0 until set.
uint32_t GetActiveCodePage();
// Empty until a face is selected.
std::string GetActiveFontFace();

// The legacy character-set number of a code page (1, the default set, for code pages without one).
uint32_t CodePageToCharset(uint32_t codePage);
const char* PrimaryFontForCodePage(uint32_t codePage);
const char* FallbackFontForCodePage(uint32_t codePage);
// The installed face the first candidate resolves to for the code page's character set, else the one
// the second resolves to, else the active face.
std::string SelectFontForCodePage(uint32_t codePage);

// The installed family a face name stands for with the character set covered, or "" when there is none.
// The default asks fontconfig; tests install their own.
using FontFamilyProbe = std::function<std::string(const std::string& face, uint32_t charset)>;
void SetFontFamilyProbe(FontFamilyProbe probe);
// The family fontconfig chooses for the name (itself when installed, else its configured metric
// equivalent or the generic family), when that family covers the character set's language.
std::string FontconfigResolveFamily(const std::string& face, uint32_t charset);
// Whether a family of exactly that name (ignoring case) is installed for the character set.
bool FontconfigHasFamily(const std::string& face, uint32_t charset);

// Whether the byte starts a two-byte character in the code page (932, 936, 949 and 950 have them; every
// other code page is single-byte here).
bool IsCodePageLeadByte(uint32_t codePage, uint8_t byte);
// The next character of a NUL-terminated text: two bytes for a lead byte followed by a non-NUL byte,
// else one; stays put on the terminator.
const char* CodePageCharNext(uint32_t codePage, const char* p);

// The length of the longest start of the text of at most `limit` bytes that ends between two characters
// of the code page: neither a two-byte character nor a UTF-8 sequence (65001) is cut in two.
size_t CodePageCutLength(uint32_t codePage, std::string_view text, size_t limit);

// iconv's name of the code page's encoding ("UTF-8" for 65001), or nullptr when it has none.
const char* CodePageEncodingName(uint32_t codePage);
// The script runtime's codec name for the code page ("utf-8" for 65001).
std::string CodePageCodecName(uint32_t codePage);
// Whole-text conversions; false (and an empty out string) when a byte sequence has no equivalent.
bool CodePageToUtf8(uint32_t codePage, std::string_view text, std::string* out);
bool Utf8ToCodePage(uint32_t codePage, std::string_view text, std::string* out);

// Forgets the code page, the face and any installed probe.
void ResetCodePageForTest();
