#pragma once
// The locale: which data folder the tables come from, the code page of narrow texts, the login key of
// the locale and a few per-locale tables; the localised start-up texts with their cache; the default
// font names and the guild-symbol folder.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

class CResource;

// Reads the first line of the file ("<number> <code page> <name>"); a missing or malformed file keeps
// the defaults, and is named as a damaged file of the installation. A name too long for the locale
// folder or not a plain folder name, or a code page the texts cannot be converted from, is refused as a
// whole.
void Locale_LoadConfig(const char* fileName);
void Locale_SetNameAndPath(const char* name, const char* folder);
const char* Locale_GetName();
const char* Locale_GetPath();
const char* Locale_GetServiceName();
uint32_t Locale_GetCodePage();
int32_t Locale_GetNumber();
// The login key of the locale (16 characters), from the key settings; never logged. The locale name,
// from "locale.cfg" or forced later, picks it: "drel" and "we_korea" have keys of their own, other names
// keep the key before them; before any is set it is the default locale's ("drel"). The login refuses to
// start when it is not 16 characters.
const char* Locale_GetSecurityKey();
// The name of the setting the key is read from ("locale_key_drel", ...), for messages.
std::string Locale_GetSecurityKeySetting();
bool Locale_IsDrel();
bool Locale_IsDefault();
bool Locale_IsEurope();
bool Locale_IsLeadByte(uint8_t byte);
int Locale_CompareNoCase(const char* a, const char* b, size_t count);
uint32_t Locale_GetGuildExperience(int32_t level);
uint32_t Locale_GetSkillPower(uint32_t level);

// The text of `key` for the locale from "orlem2client.dat", else the string table's text of the id,
// else the key of the section "en", else the key itself; kept in the cache under the id.
const char* GetLocalizedText(int32_t id, const char* key);
const char* ReadClientDataString(int32_t id, const char* key);
// The program's own string-table text of the id ("" when it has none), kept in the cache.
const char* GetCachedResourceString(int32_t id);

void SetDefaultFontName(const char* name);
const std::string& DefaultFont_GetNormalName();
const std::string& DefaultFont_GetSecondName();
bool DefaultFont_Load();
CResource* DefaultFont_GetResource();
void DefaultFont_Release();
// Drops the cached normal face so that the next request loads it again.
void DefaultFont_Forget();

// The guild symbol folder becomes "mark/<name>/", in lower case with "/" separators: the downloader writes
// there and the game reads there under one spelling. A name that would lead out of "mark/" (an empty or
// "." or ".." part, a leading separator) is refused with an error-log line and the folder stays.
void SetGuildSymbolPath(const char* name);
const char* GetGuildSymbolPath();
std::string GetGuildSymbolFileName(uint32_t id);

// The server address list of "app.LoadLocaleAddr": the file's bytes, XTEA-enciphered whole under the
// 16-byte key, hold a 32-bit little-endian length and that many bytes. Nothing for a file of fewer than
// 8 or more than 16 MiB bytes, a size not a multiple of 8, or a length past the end.
std::optional<std::string> ReadLocaleAddressFile(const uint8_t* bytes, size_t size, const uint8_t key[16]);

// Back to the start values; for tests.
void Locale_ResetForTest();
