/*
 * Ties a code-page number to what the rest of the program needs for narrow text: a character set,
 * font names, an iconv encoding and the rules for stepping over its characters. Choosing a code
 * page stores the number, turns it into a character set and asks for two candidate faces in turn,
 * through an installed probe or through fontconfig. The chosen face and the probe share one mutex,
 * while the number is an atomic beside it. The stepping, cutting and converting functions take the
 * code page as an argument and touch none of that state.
 */
#include "core/CodePage.h"

#include <fontconfig/fontconfig.h>
#include <iconv.h>

#include <atomic>
#include <cerrno>
#include <mutex>

namespace {

// Read and written without g_faceMutex, so for a moment a reader can see a new code page together
// with the previous face.
std::atomic<uint32_t> g_activeCodePage{0};
std::mutex g_faceMutex;
std::string g_activeFace;
FontFamilyProbe g_probe;

// The language fontconfig should find covered for a character set, or nullptr for sets that do not
// constrain the choice.
const char* CharsetLanguage(uint32_t charset) {
  switch (charset) {
    case 128: return "ja";
    case 129: return "ko";
    case 134: return "zh-cn";
    case 136: return "zh-tw";
    case 222: return "th";
    case 204: return "ru";
    case 238: return "cs";
    case 161: return "el";
    case 162: return "tr";
    case 177: return "he";
    case 178: return "ar";
    case 186: return "lt";
    case 163: return "vi";
    default: return nullptr;
  }
}

// Copies the probe under the lock and calls it after the lock is released. A probe may therefore
// call GetActiveFontFace or SetFontFamilyProbe, which take the same mutex, without deadlocking.
std::string ResolveFamily(const std::string& face, uint32_t charset) {
  FontFamilyProbe probe;
  {
    std::lock_guard<std::mutex> lock(g_faceMutex);
    probe = g_probe;
  }
  return probe ? probe(face, charset) : FontconfigResolveFamily(face, charset);
}

}  // namespace

// The result feeds CharsetLanguage: 932 gives 128 and so "ja", while 1252 and unlisted numbers
// give 1, which sets no language, so whatever family is matched passes.
uint32_t CodePageToCharset(uint32_t codePage) {
  switch (codePage) {
    case 874: return 222;
    case 932: return 128;
    case 936: return 134;
    case 949: return 129;
    case 950: return 136;
    case 1250: return 238;
    case 1251: return 204;
    case 1252: return 1;
    case 1253: return 161;
    case 1254: return 162;
    case 1255: return 177;
    case 1256: return 178;
    case 1257: return 186;
    case 1258: return 163;
    default: return 1;
  }
}

// For 932 the first candidate is still Arial. MS PGothic is asked for only when the family found
// for Arial does not cover Japanese.
const char* PrimaryFontForCodePage(uint32_t codePage) {
  switch (codePage) {
    case 874:
    case 1256:
    case 1258: return "Tahoma";
    default: return "Arial";
  }
}

// For 874, 1256, 1258 and the default this repeats the primary name, so the second lookup asks the
// same question as the first.
const char* FallbackFontForCodePage(uint32_t codePage) {
  switch (codePage) {
    case 874:
    case 1256:
    case 1258: return "Tahoma";
    case 932: return "MS PGothic";
    case 936: return "SimSun";
    case 949: return "GulimChe";
    case 950: return "MingLiU";
    default: return "Arial";
  }
}

// Lists fonts without running the configuration's substitutions, so an alias does not count as
// installed, unlike in FontconfigResolveFamily.
bool FontconfigHasFamily(const std::string& face, uint32_t charset) {
  if (!FcInit()) return false;
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return false;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(face.c_str()));
  if (const char* language = CharsetLanguage(charset)) {
    FcLangSet* languages = FcLangSetCreate();
    FcLangSetAdd(languages, reinterpret_cast<const FcChar8*>(language));
    FcPatternAddLangSet(pattern, FC_LANG, languages);
    FcLangSetDestroy(languages);
  }
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
  const bool found = fonts && fonts->nfont > 0;
  if (fonts) FcFontSetDestroy(fonts);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  return found;
}

std::string FontconfigResolveFamily(const std::string& face, uint32_t charset) {
  // The names the game asks for are those of another system's fonts; the configuration's aliases and
  // generic fallbacks say which installed family stands in for each.
  if (!FcInit()) return "";
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return "";
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(face.c_str()));
  const char* language = CharsetLanguage(charset);
  if (language) FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(language));
  // Both substitutions have to run before FcFontMatch: the first applies the configured aliases,
  // the second fills in the properties still unset.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  // A match is the nearest font, not necessarily a suitable one, so the language is checked again
  // on the result.
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return "";
  std::string family;
  FcChar8* name = nullptr;
  FcLangSet* languages = nullptr;
  // The same language with another territory still counts as covered; only a different language
  // rejects the match.
  const bool covered =
      !language || (FcPatternGetLangSet(match, FC_LANG, 0, &languages) == FcResultMatch &&
                    FcLangSetHasLang(languages, reinterpret_cast<const FcChar8*>(language)) != FcLangDifferentLang);
  // The name points into the match, so it has to be copied into the string before the match is
  // destroyed.
  if (covered && FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch && name)
    family = reinterpret_cast<const char*>(name);
  FcPatternDestroy(match);
  return family;
}

// An empty function brings the fontconfig lookup back. The active face stays as it is until
// SetActiveCodePage runs again.
void SetFontFamilyProbe(FontFamilyProbe probe) {
  std::lock_guard<std::mutex> lock(g_faceMutex);
  g_probe = std::move(probe);
}

std::string SelectFontForCodePage(uint32_t codePage) {
  const uint32_t charset = CodePageToCharset(codePage);
  std::string face = ResolveFamily(PrimaryFontForCodePage(codePage), charset);
  if (face.empty()) face = ResolveFamily(FallbackFontForCodePage(codePage), charset);
  return face.empty() ? GetActiveFontFace() : face;
}

bool SetActiveCodePage(uint32_t codePage) {
  // Stored before the face is looked up, so the new code page is in force even when the result is
  // false.
  g_activeCodePage = codePage;
  const std::string face = SelectFontForCodePage(codePage);
  // SelectFontForCodePage falls back to the current face, so this is reached only when both
  // candidates fail and no face was active.
  if (face.empty()) return false;
  // Taken only after the selection, which locks the same non-recursive mutex itself.
  std::lock_guard<std::mutex> lock(g_faceMutex);
  g_activeFace = face;
  return true;
}

uint32_t GetActiveCodePage() { return g_activeCodePage; }

std::string GetActiveFontFace() {
  std::lock_guard<std::mutex> lock(g_faceMutex);
  return g_activeFace;
}

bool IsCodePageLeadByte(uint32_t codePage, uint8_t byte) {
  switch (codePage) {
    // The gap from 0xA0 to 0xDF holds single-byte characters, among them the half-width katakana.
    case 932: return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    case 936:
    case 949:
    case 950: return byte >= 0x81 && byte <= 0xFE;
    default: return false;
  }
}

// The pointer must stand at the start of a character, because a second byte can have a value that
// is also a valid lead byte.
const char* CodePageCharNext(uint32_t codePage, const char* p) {
  if (!p || *p == '\0') return p;
  // A lead byte right before the terminator counts as one byte, so the step never jumps over the
  // end.
  if (IsCodePageLeadByte(codePage, static_cast<uint8_t>(*p)) && p[1] != '\0') return p + 2;
  return p + 1;
}

size_t CodePageCutLength(uint32_t codePage, std::string_view text, size_t limit) {
  if (text.size() <= limit) return text.size();
  if (codePage == 65001) {
    // Back over the continuation bytes of the sequence the limit falls in, as far as a sequence reaches;
    // a longer run of them is no character to keep whole.
    size_t cut = limit;
    // The text is longer than the limit, so text[cut] exists. For 61 C3 A9 and limit 2 it is A9, a
    // continuation byte; one step back reaches C3, and the cut is 1.
    for (int back = 0; back < 3 && cut > 0 && (uint8_t(text[cut]) & 0xC0) == 0x80; ++back) --cut;
    // Stray continuation bytes are cut at the limit: for 61 A9 A9 and limit 2 the walk ends on 61,
    // which starts no sequence, and 2 is returned.
    if ((uint8_t(text[cut]) & 0xC0) == 0x80 || (cut < limit && uint8_t(text[cut]) < 0xC0)) return limit;
    return cut;
  }
  // Two-byte text can only be divided from its start. For 932, bytes 83 41 83 42 and limit 3, the
  // first step reaches 2, the next would reach 4, so the result is 2.
  size_t at = 0;
  while (at < text.size()) {
    const size_t step = IsCodePageLeadByte(codePage, uint8_t(text[at])) && at + 1 < text.size() ? 2 : 1;
    if (at + step > limit) break;
    at += step;
  }
  return at;
}

// A nullptr makes both conversions fail, which includes code page 0, the value before one is set.
const char* CodePageEncodingName(uint32_t codePage) {
  switch (codePage) {
    case 65001: return "UTF-8";
    case 874: return "CP874";
    case 932: return "CP932";
    case 936: return "CP936";
    case 949: return "CP949";
    case 950: return "CP950";
    case 1250: return "CP1250";
    case 1251: return "CP1251";
    case 1252: return "CP1252";
    case 1253: return "CP1253";
    case 1254: return "CP1254";
    case 1255: return "CP1255";
    case 1256: return "CP1256";
    case 1257: return "CP1257";
    case 1258: return "CP1258";
    default: return nullptr;
  }
}

// Unlike CodePageEncodingName this accepts every number, and 0 counts as UTF-8.
std::string CodePageCodecName(uint32_t codePage) {
  if (codePage == 65001 || codePage == 0) return "utf-8";
  return "cp" + std::to_string(codePage);
}

namespace {

// The text may be a view of *out, so *out is written only at the end.
bool Convert(const char* from, const char* to, std::string_view text, std::string* out) {
  // A missing name takes the same failure path as an encoding iconv cannot open.
  iconv_t cd = (from && to) ? iconv_open(to, from) : reinterpret_cast<iconv_t>(-1);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    out->clear();
    return false;
  }
  std::string result;
  result.resize(text.size() * 4 + 16);
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  char* dst = result.data();
  size_t outLeft = result.size();
  bool ok = true;
  while (inLeft > 0) {
    if (iconv(cd, &in, &inLeft, &dst, &outLeft) != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) {
      // Resizing may move the buffer, so the write position is rebuilt from the bytes already
      // used. The input position is kept, and the loop resumes where iconv stopped.
      const size_t used = result.size() - outLeft;
      result.resize(result.size() * 2);
      dst = result.data() + used;
      outLeft = result.size() - used;
      continue;
    }
    ok = false;  // EILSEQ or EINVAL: a sequence with no equivalent, or a cut one at the end
    break;
  }
  iconv_close(cd);
  if (!ok) {
    out->clear();
    return false;
  }
  result.resize(result.size() - outLeft);
  *out = std::move(result);
  return true;
}

}  // namespace

bool CodePageToUtf8(uint32_t codePage, std::string_view text, std::string* out) {
  return Convert(CodePageEncodingName(codePage), "UTF-8", text, out);
}

bool Utf8ToCodePage(uint32_t codePage, std::string_view text, std::string* out) {
  return Convert("UTF-8", CodePageEncodingName(codePage), text, out);
}

void ResetCodePageForTest() {
  g_activeCodePage = 0;
  std::lock_guard<std::mutex> lock(g_faceMutex);
  g_activeFace.clear();
  g_probe = nullptr;
}
