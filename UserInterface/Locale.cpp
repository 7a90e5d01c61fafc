/*
 * Holds the process-wide locale, text cache, font and symbol-folder state in function-local
 * statics and answers the game's questions from them. A config line or a forced name sets the
 * locale, and the locale name then steers the login key setting, the per-level tables and, through
 * the folder, the section that texts are read from. Texts are handed out as pointers into the
 * cache, so they last only until the same id is asked for again. Font names are merely noted when
 * set; the faces follow on the next request.
 */
#include "UserInterface/Locale.h"

#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include "UserInterface/GuildMarkManager.h"
#include "core/CodePage.h"
#include "core/ErrorLog.h"
#include "core/KeySettings.h"
#include "core/Xtea.h"
#include "resource/GameFileDamage.h"
#include "resource/PackPath.h"
#include "resource/Resource.h"
#include "resource/ResourceManager.h"

namespace {

constexpr size_t kFieldSize = 256;  // locale name and folder, terminator included

struct SLocaleState {
  int32_t number = 10000;
  uint32_t codePage = 65001;
  std::string name = "drel";
  std::string folder = "locale/drel";
  // The login key follows the locale name wherever it is set, and is the default name's before: a name
  // and a key that disagree would log in under a key the locale's servers do not speak.
  std::string keyName = "drel";
  // Backs the pointer that Locale_GetSecurityKey returns; mutable because that getter works on a
  // const state.
  mutable std::string key;
};

// A function-local static is built on first use, so it is ready even for a caller that runs during
// static initialisation.
SLocaleState& State() {
  static SLocaleState state;
  return state;
}

// Map nodes stay where they are when others are added, so a returned text pointer outlives later
// requests for other ids.
std::map<int32_t, std::string>& TextCache() {
  static std::map<int32_t, std::string> cache;
  return cache;
}

// The program's string table.
const char* StringTableText(int32_t id) {
  switch (id) {
    case 1:
      return "Orlem 2";
    default:
      return "";
  }
}

// Each non-null face holds one reference of its own; `changed` says the names are newer than the
// faces.
struct SFontState {
  std::string normal = "\xC2\xB1\xC2\xBC\xC2\xB8\xC2\xB2\xC3\x83\xC2\xBC:12.fnt";
  std::string second = "\xC2\xB1\xC2\xBC\xC2\xB8\xC2\xB2\xC3\x83\xC2\xBC:12i.fnt";
  bool changed = false;
  CResource* normalFace = nullptr;
  CResource* secondFace = nullptr;
};

SFontState& Fonts() {
  static SFontState fonts;
  return fonts;
}

// The folder is kept with its closing "/", so file names are appended directly.
std::string& GuildSymbolFolder() {
  static std::string folder = "mark/10/";
  return folder;
}

// The "\r" matters for files with Windows line ends, since getline strips only the "\n".
std::string Trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  const size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// A private-profile read: sections and keys compared without regard to case, the value after '=' with
// blanks trimmed, "" when absent.
std::string ProfileString(const std::string& file, const std::string& section, const std::string& key) {
  std::ifstream in(file);
  if (!in) return {};
  std::string line;
  bool inSection = false;
  while (std::getline(in, line)) {
    const std::string t = Trim(line);
    if (t.empty() || t[0] == ';') continue;
    if (t.front() == '[') {
      const size_t close = t.find(']');
      // A header without "]" closes the current section. Reading goes on after the section ends,
      // so a second section of the same name is searched too.
      inSection = close != std::string::npos && strcasecmp(t.substr(1, close - 1).c_str(), section.c_str()) == 0;
      continue;
    }
    if (!inSection) continue;
    const size_t eq = t.find('=');
    if (eq == std::string::npos) continue;
    // The first matching key decides, even with an empty value, which the caller cannot tell from
    // an absent key.
    if (strcasecmp(Trim(t.substr(0, eq)).c_str(), key.c_str()) == 0) return Trim(t.substr(eq + 1)).substr(0, 511);
  }
  return {};
}

bool IsPlainLocaleName(const char* name) {
  if (!*name) return false;
  for (const char* c = name; *c; ++c)
    if (!std::isalnum(static_cast<unsigned char>(*c)) && *c != '_') return false;
  return true;
}

// The two locales with a login key of their own; any other name keeps the key it had.
void PickSecurityKey(SLocaleState& s, const char* name) {
  if (strcasecmp(name, "drel") == 0)
    s.keyName = "drel";
  else if (strcasecmp(name, "we_korea") == 0)
    s.keyName = "we_korea";
}

}  // namespace

void Locale_LoadConfig(const char* fileName) {
  FILE* f = std::fopen(fileName, "r");
  if (!f) {
    SysErrFormat("Locale: %s cannot be read; the default locale %s stays", fileName, State().name.c_str());
    ReportDamagedGameFile(fileName);
    return;
  }
  char line[256] = {};
  bool taken = false;
  if (std::fgets(line, 255, f)) {
    int number = 0, codePage = 0;
    // One larger than the 255 characters %255s may store, for the terminator. The length test then
    // admits names up to 248 characters, as 248 + 7 is 255, below 256.
    char name[256] = {};
    // The name must leave room for "locale/" in front of it in the folder field, and name a folder: plain
    // letters, digits and "_". The code page must be one the game's texts can be converted from.
    if (std::sscanf(line, "%d %d %255s", &number, &codePage, name) == 3 &&
        std::strlen(name) + std::strlen("locale/") < kFieldSize && IsPlainLocaleName(name) &&
        CodePageEncodingName(static_cast<uint32_t>(codePage))) {
      // The state is touched only after every test has passed, so a refused line leaves no mix of
      // old and new values.
      SLocaleState& s = State();
      s.number = number;
      s.codePage = static_cast<uint32_t>(codePage);
      s.name = name;
      s.folder = std::string("locale/") + name;
      // The installation's locale is the one its login key belongs to, as if it had been forced.
      PickSecurityKey(s, name);
      taken = true;
    }
  }
  std::fclose(f);
  if (!taken) {
    SysErrFormat("Locale: %s does not hold a locale; the default locale %s stays", fileName,
                 State().name.c_str());
    ReportDamagedGameFile(fileName);
  }
}

void Locale_SetNameAndPath(const char* name, const char* folder) {
  if (!name || !folder) return;
  // Number and code page stay as they were; only the name, the folder and possibly the key name
  // change.
  SLocaleState& s = State();
  s.name = std::string(name).substr(0, kFieldSize - 1);
  s.folder = std::string(folder).substr(0, kFieldSize - 1);
  PickSecurityKey(s, name);
}

const char* Locale_GetName() { return State().name.c_str(); }
const char* Locale_GetPath() { return State().folder.c_str(); }
const char* Locale_GetServiceName() { return "EUROPE"; }
uint32_t Locale_GetCodePage() { return State().codePage; }
int32_t Locale_GetNumber() { return State().number; }

const char* Locale_GetSecurityKey() {
  const SLocaleState& s = State();
  // Read afresh on each call, so a changed setting takes effect at once; the pointer returned
  // earlier is no longer to be used after that.
  s.key = CKeySettings::Instance().GetOr(Locale_GetSecurityKeySetting(), "");
  return s.key.c_str();
}

std::string Locale_GetSecurityKeySetting() { return "locale_key_" + State().keyName; }

bool Locale_IsDrel() {
  // The service name is fixed to "EUROPE", so in effect the locale name decides, and
  // Locale_IsEurope can be true at the same time.
  return strcasecmp(Locale_GetServiceName(), "DREL") == 0 || strcasecmp(State().name.c_str(), "drel") == 0;
}
bool Locale_IsDefault() { return Locale_IsDrel(); }
bool Locale_IsEurope() { return strcasecmp(Locale_GetServiceName(), "EUROPE") == 0; }
bool Locale_IsLeadByte(uint8_t byte) { return (byte & 0x80) != 0; }
int Locale_CompareNoCase(const char* a, const char* b, size_t count) { return strncasecmp(a, b, count); }

uint32_t Locale_GetGuildExperience(int32_t level) {
  static const uint32_t kDefault[21] = {0,       15000,   45000,   90000,   160000,  235000,  325000,
                                        430000,  550000,  685000,  835000,  1000000, 1500000, 2100000,
                                        2800000, 3600000, 4500000, 6500000, 8000000, 10000000, 42000000};
  // Each entry is two fifths of the default one: level 1 has 15000 there and 6000 here.
  static const uint32_t kOther[21] = {0,       6000,    18000,   36000,   64000,   94000,   130000,
                                      172000,  220000,  274000,  334000,  400000,  600000,  840000,
                                      1120000, 1440000, 1800000, 2600000, 3200000, 4000000, 16800000};
  if (level < 0 || level > 20) return 0;
  return Locale_IsDefault() ? kDefault[level] : kOther[level];
}

uint32_t Locale_GetSkillPower(uint32_t level) {
  static const uint32_t kDefault[50] = {0,  5,  7,  9,  11, 13, 15, 17, 19,  20,  22,  24,  26,  28,  30,  32,  34,
                                        36, 38, 40, 50, 52, 55, 58, 61, 63,  66,  69,  72,  75,  80,  82,  84,  87,
                                        90, 95, 100, 110, 120, 130, 150, 150};
  static const uint32_t kOther[50] = {0,  5,  6,  8,  10, 12, 14, 16, 18,  20,  22,  24,  26,  28,  30,  32,  34,
                                      36, 38, 40, 50, 52, 54, 56, 58, 60,  63,  66,  69,  72,  82,  85,  88,  91,
                                      94, 98, 102, 106, 110, 115, 125, 125};
  // The level is unsigned, so one test covers both ends: a negative number passed in becomes huge
  // and yields 0.
  if (level >= 50) return 0;
  return Locale_IsDefault() ? kDefault[level] : kOther[level];
}

const char* ReadClientDataString(int32_t id, const char* key) {
  char cwd[260];
  const std::string file = ::getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/orlem2client.dat" : "orlem2client.dat";
  std::string section = State().folder;
  // The section is the folder without its "locale/" prefix: "locale/drel" reads section "drel". A
  // folder without that prefix is used whole.
  if (section.size() >= 7 && strncasecmp(section.c_str(), "locale/", 7) == 0) section.erase(0, 7);
  const std::string k = key ? key : "";
  std::string text = ProfileString(file, section, k);
  // An empty result at any step moves on to the next source; id 1 has a text in the string table,
  // so it never gets as far as "en".
  if (text.empty()) text = StringTableText(id);
  if (text.empty()) text = ProfileString(file, "en", k);
  if (text.empty()) text = k.substr(0, 511);
  // The cache is keyed by id alone: another key under the same id, or GetCachedResourceString for
  // it, replaces the text behind pointers given out before.
  std::string& cached = TextCache()[id];
  cached = text;
  return cached.c_str();
}

const char* GetLocalizedText(int32_t id, const char* key) { return ReadClientDataString(id, key); }

const char* GetCachedResourceString(int32_t id) {
  std::string& cached = TextCache()[id];
  cached = std::string(StringTableText(id)).substr(0, 510);
  return cached.c_str();
}

void SetDefaultFontName(const char* name) {
  if (!name) return;
  SFontState& f = Fonts();
  f.normal = std::string(name) + ".fnt";
  // The "i" goes behind the size: "Name:12" gives "Name:12.fnt" and "Name:12i.fnt". Without a
  // colon both names are the same.
  f.second = std::string(name) + (std::strchr(name, ':') ? "i" : "") + ".fnt";
  f.changed = true;
}

const std::string& DefaultFont_GetNormalName() { return Fonts().normal; }
const std::string& DefaultFont_GetSecondName() { return Fonts().second; }

bool DefaultFont_Load() {
  SFontState& f = Fonts();
  f.changed = false;
  CResourceManager* manager = CResourceManager::InstancePtr();
  // The new face is referenced before the old one is released, so when both are the same resource
  // its count cannot drop to zero in between. With no manager or no such font the slot ends up
  // null.
  auto swap = [&](CResource*& held, const std::string& name) {
    CResource* next = manager ? manager->GetResourcePointer(name.c_str()) : nullptr;
    if (next) next->AddReference();
    if (held) held->Release();
    held = next;
  };
  swap(f.normalFace, f.normal);
  swap(f.secondFace, f.second);
  return true;
}

CResource* DefaultFont_GetResource() {
  SFontState& f = Fonts();
  // A missing normal face is looked for again on each request; a missing second face alone does
  // not cause a reload.
  if (!f.normalFace || f.changed) DefaultFont_Load();
  return f.normalFace;
}

void DefaultFont_Release() {
  SFontState& f = Fonts();
  if (f.normalFace) f.normalFace->Release();
  // Clearing the pointer keeps a second call from releasing twice and makes the next request load
  // again.
  f.normalFace = nullptr;
  if (f.secondFace) f.secondFace->Release();
  f.secondFace = nullptr;
}

// The second face keeps its reference until the next load exchanges it.
void DefaultFont_Forget() {
  SFontState& f = Fonts();
  if (f.normalFace) f.normalFace->Release();
  f.normalFace = nullptr;
}

void SetGuildSymbolPath(const char* name) {
  std::string folder = std::string("mark/") + (name ? name : "");
  NormalizePackPath(folder);
  if (!IsPlainRelativePath(folder)) {
    SysErrFormat("SetGuildSymbolPath: \"%s\" is not a folder name; the symbols stay in %s", name ? name : "",
                 GuildSymbolFolder().c_str());
    return;
  }
  // The closing "/" is added only after the check, which takes an empty part for a fault in the
  // name. The folder must be set before the call below, which reads it back through
  // GetGuildSymbolPath.
  GuildSymbolFolder() = folder + "/";
  ShareGuildMarkFolders();
}
const char* GetGuildSymbolPath() { return GuildSymbolFolder().c_str(); }

std::string GetGuildSymbolFileName(uint32_t id) {
  char buffer[300];
  // Ids are padded to at least three digits: in the starting folder 7 gives "mark/10/007.jpg" and
  // 1234 gives "mark/10/1234.jpg".
  std::snprintf(buffer, sizeof buffer, "%s%03u.jpg", GuildSymbolFolder().c_str(), id);
  return buffer;
}

void Locale_ResetForTest() {
  State() = SLocaleState{};
  TextCache().clear();
  // The faces must be released before the font state is overwritten, or their references would be
  // lost with the pointers.
  DefaultFont_Release();
  Fonts() = SFontState{};
  GuildSymbolFolder() = "mark/10/";
}

std::optional<std::string> ReadLocaleAddressFile(const uint8_t* bytes, size_t size, const uint8_t key[16]) {
  // XTEA works on blocks of 8 bytes, hence the multiple of 8; the upper limit also keeps the size
  // within the int32_t the decipher call takes.
  if (!bytes || size < 8 || size > 0x1000000 || size % 8 != 0) return std::nullopt;
  // Deciphering happens in place on this copy, so the caller's bytes stay as they were.
  std::string plain(reinterpret_cast<const char*>(bytes), size);
  auto* text = reinterpret_cast<uint8_t*>(plain.data());
  XteaDecipherBlocks(text, text, key, static_cast<int32_t>(size));
  const uint32_t n =
      uint32_t(text[0]) | uint32_t(text[1]) << 8 | uint32_t(text[2]) << 16 | uint32_t(text[3]) << 24;
  // Subtracting from the size, which is at least 8 here, cannot wrap, whereas adding 4 to a huge
  // length could. A 16-byte file may hold up to 12 bytes of text; what lies behind the stated
  // length is ignored.
  if (n > size - 4) return std::nullopt;
  return plain.substr(4, n);
}
