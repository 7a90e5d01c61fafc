#pragma once
// Narrow text in a code page to UTF-16 and back (the system's converters, with a converter of our own for
// the Vietnamese code page 1258 that composes and splits tone marks), and the Arabic contextual shaping,
// character classes and bracket mirroring of right-to-left layout.
#include <cstdint>
#include <string>
#include <string_view>

// Code page 0 means the active code page. Bytes without a character in the code page become U+FFFD.
// Returns the units written (at most capacity; a conversion that does not fit is cut at a whole character).
int32_t MultiByteToWideText(uint32_t codePage, uint32_t flags, const char* bytes, int32_t count,
                            char16_t* buffer, int32_t capacity);
// Units without a byte sequence become the default character ("?" when null) and set *usedDefault.
int32_t WideToMultiByteText(uint32_t codePage, uint32_t flags, const char16_t* units, int32_t count,
                            char* buffer, int32_t size, const char* defaultChar, bool* usedDefault);
std::u16string MultiByteToWide(uint32_t codePage, std::string_view bytes);
// The character that starts at units[i] (i within the text): a surrogate pair is one character of two
// units; any other unit, a lone surrogate too, is a character of one. *length gets the units it takes.
char32_t CharacterAt(std::u16string_view units, size_t i, size_t* length);
std::string WideToMultiByte(uint32_t codePage, std::u16string_view units, bool* usedDefault = nullptr);

// Code page 1258. A negative count means up to and including the terminating zero.
int32_t Cp1258ToWide(const char* bytes, int32_t count, char16_t* buffer, int32_t capacity);
int32_t WideToCp1258(const char16_t* units, int32_t count, char* buffer, int32_t size);
char16_t ComposeVietnamese(char16_t base, char16_t toneMark);
bool VietnameseBaseByte(char16_t unit, uint8_t* byte);
bool VietnameseToneByte(char16_t unit, uint8_t* byte);

bool IsArabicLetter(char16_t c);
bool IsArabicTransparent(char16_t c);
bool IsLam(char16_t c);
bool IsLigatingAlef(char16_t c);
bool IsTatweel(char16_t c);
bool IsArabicPresentationForm(char16_t c);
bool IsNeutralCharacter(char16_t c);
bool IsBlank(char16_t c);
bool IsVietnameseToneMark(char16_t c);

enum EArabicForm : int32_t { ARABIC_ISOLATED = 1, ARABIC_INITIAL = 2, ARABIC_MEDIAL = 3, ARABIC_FINAL = 4 };
char16_t GetArabicForm(char16_t letter, int32_t form);
char16_t GetLamAlefLigature(char16_t lam, char16_t alef, int32_t form);
char16_t MirrorCharacter(char16_t c);
// Shapes n units into destination (room for n units); returns the units written.
int32_t ArabicShape(const char16_t* source, int32_t n, char16_t* destination);
bool PrecededByArabic(const char16_t* text, int32_t index);
