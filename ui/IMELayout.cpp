/*
 * Turns a keyboard layout, a locale name or an input method's file data into the numbers the
 * editor branches on, and cuts a candidate list down to one drawable page. The functions keep no
 * state between calls, so they need no set order. One result feeds others:
 * IsSwallowedPrivateNotify compares ids of the form ComputeImeId builds, and MakeCandidatePage
 * uses such an id to decide whether a selection is shown.
 */
#include "ui/IMELayout.h"

#include <algorithm>
#include <cctype>

namespace {

// The size test comes first because std::equal reads as many characters of b as a has. The cast is
// needed because std::tolower is undefined for a negative char.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool InList(uint32_t value, std::initializer_list<uint32_t> list) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// Places the numbers as imeFileVersion does, so the result compares directly with its masked top
// half: Version(4, 2) is 0x04020000.
constexpr uint32_t Version(uint32_t major, uint32_t minor) { return (major << 24) | (minor << 16); }

}  // namespace

uint32_t AnsiCodePageOfLanguage(uint32_t languageId) {
  // Regions whose code page differs from the rest of their primary language must be caught before
  // the mask below drops the region: 0x0C1A would become 0x1A and get 1250 instead of 1251.
  switch (languageId) {
    case 0x0404: case 0x0C04: case 0x1404: return 950;  // Traditional Chinese
    case 0x0804: case 0x1004: return 936;                // Simplified Chinese
    case 0x0C1A: case 0x1C1A: return 1251;               // Serbian in Cyrillic
    default: break;
  }
  switch (languageId & 0x3FF) {
    case 0x04: return 936;
    case 0x11: return 932;
    case 0x12: return 949;
    case 0x1E: return 874;
    case 0x05: case 0x0E: case 0x15: case 0x18: case 0x1A: case 0x1B: case 0x1C: case 0x24: return 1250;
    case 0x02: case 0x19: case 0x22: case 0x23: case 0x2F: return 1251;
    case 0x08: return 1253;
    case 0x1F: return 1254;
    case 0x0D: return 1255;
    case 0x01: case 0x20: case 0x29: return 1256;
    case 0x25: case 0x26: case 0x27: return 1257;
    case 0x2A: return 1258;
    default: return 1252;
  }
}

uint32_t LanguageIdOfLocale(std::string_view locale) {
  struct SEntry {
    const char* name;
    uint32_t id;
  };
  // Region-specific names first: "zh_TW" must not match "zh".
  static const SEntry kLocales[] = {
      {"zh_TW", 0x0404}, {"zh_HK", 0x0C04}, {"zh_MO", 0x1404}, {"zh_SG", 0x1004}, {"zh", 0x0804},
      {"ko", 0x0412},    {"ja", 0x0411},    {"en", 0x0409},    {"de", 0x0407},    {"fr", 0x040C},
      {"es", 0x0C0A},    {"it", 0x0410},    {"pt", 0x0416},    {"pl", 0x0415},    {"cs", 0x0405},
      {"hu", 0x040E},    {"ro", 0x0418},    {"sk", 0x041B},    {"ru", 0x0419},    {"uk", 0x0422},
      {"bg", 0x0402},    {"el", 0x0408},    {"tr", 0x041F},    {"he", 0x040D},    {"ar", 0x0401},
      {"fa", 0x0429},    {"th", 0x041E},    {"vi", 0x042A},    {"lt", 0x0427},    {"lv", 0x0426},
      {"et", 0x0425}};
  for (const SEntry& e : kLocales) {
    const std::string_view name = e.name;
    if (locale.substr(0, name.size()) != name) continue;
    // A prefix counts only when the locale ends there or a separator follows, so "zh_TW.UTF-8"
    // gives 0x0404, while "eng" does not pass as "en".
    const char next = locale.size() > name.size() ? locale[name.size()] : '\0';
    if (next == '\0' || next == '_' || next == '-' || next == '.' || next == '@') return e.id;
  }
  return 0x0409;
}

bool IsOtherMakerPinyin(std::string_view imeFile) {
  return EqualsNoCase(imeFile, "QQPINYIN.IME") || EqualsNoCase(imeFile, "SOGOUPY.IME") ||
         EqualsNoCase(imeFile, "GOOGLEPINYIN2.IME");
}

std::pair<uint32_t, uint32_t> ComputeImeId(const SKeyboardLayout& layout, bool uiLess) {
  const uint32_t hkl = layout.hkl;
  const uint32_t language = LanguageOfLayout(hkl);
  // This id needs no file data, so it is settled before the layout list and the version checks.
  if (uiLess && language == 0x0404) return {0x07000404u, 0u};
  if (!InList(hkl, {0xE0080404u, 0xE0090404u, 0xE00A0404u, 0xE00B0404u, 0xE00E0804u})) return {0u, 0u};
  const uint32_t version = layout.imeFileVersion & 0xFFFF0000u;
  bool recognised = layout.hasGetReadingString;
  // An input method with its own reading query is accepted at any version; the others must match
  // both a known file name and a version listed for their language.
  if (!recognised) {
    const std::string_view file = layout.imeFile;
    const bool known = EqualsNoCase(file, "TINTLGNT.IME") || EqualsNoCase(file, "CINTLGNT.IME") ||
                       EqualsNoCase(file, "MSTCIPHA.IME") || EqualsNoCase(file, "PINTLGNT.IME") ||
                       EqualsNoCase(file, "MSSCIPYA.IME");
    recognised = known && ((language == 0x0404 && InList(version, {Version(4, 2), Version(4, 3), Version(4, 4),
                                                                    Version(5, 0), Version(5, 1), Version(5, 2),
                                                                    Version(6, 0)})) ||
                           (language == 0x0804 && InList(version, {Version(4, 1), Version(4, 2), Version(5, 3)})));
  }
  if (!recognised) return {0u, 0u};
  // The version keeps only its top half and the language only the low half, so they join without
  // overlap: version 5.1 with 0x0404 gives 0x05010404.
  return {language | version, layout.imeFileVersionLow};
}

bool IsSwallowedPrivateNotify(uint32_t imeId, uint32_t value) {
  // Version sits above language here: 0x04020404 is version 4.2 for 0x0404. Neither list holds 0
  // or the UI-less 0x07000404, so nothing is swallowed for those ids.
  if (InList(imeId, {0x04010804u, 0x04020404u, 0x04020804u, 0x04030404u, 0x04040404u}))
    return value == 1 || value == 2;
  if (InList(imeId, {0x05000404u, 0x05010404u, 0x05020404u, 0x05030804u, 0x06000404u}))
    return InList(value, {16u, 17u, 26u, 27u, 28u});
  return false;
}

SCandidatePage MakeCandidatePage(const SCandidateList& list, uint32_t hkl, uint32_t imeId, bool uiLess) {
  SCandidatePage page;
  const uint32_t count = uint32_t(list.candidates.size());
  page.count = int32_t(count);
  const uint32_t language = LanguageOfLayout(hkl);
  const int64_t selection = list.selection;
  uint32_t start = 0, size = 0;
  if (language == 0x0804) {
    // Words of the whole list, as many as fit on a line of 36 characters around the selection (and
    // never more than the page holds).
    uint32_t width = 0, i = 0;
    for (; i < count; ++i) {
      const uint32_t length = uint32_t(std::min(list.candidates[i].size(), size_t(0xFFFF)));
      width += length;
      // Each word also takes one unit after it. Of four-unit words seven fit, since the eighth
      // would need 35 + 4 + 1 = 40.
      if (width + 1 > 36 || i - start >= uint32_t(kCandidatePageSlots)) {
        // Ending only past the selection keeps it on the page; until then a full page is dropped
        // and the next starts at this word. In the example above, selection 8 moves the start to
        // word 7 and the loop ends at word 14.
        if (int64_t(i) > selection) break;
        start = i;
        width = length;
      }
      width += 1;
    }
    size = i - start;
    page.selection = imeId != 0 ? int32_t(selection - start) : -1;
  } else {
    size = std::min<uint32_t>(list.pageSize, kCandidatePageSlots);
    // Outside UI-less mode pages start at multiples of nine: selection 13 gives start 9 and
    // position 4 on the page.
    start = uiLess ? list.pageStart : uint32_t(list.selection / 9 * 9);
    page.selection = int32_t(selection - int64_t(start));
  }
  // The page holds what the list has from its start; slots past the list's end are not counted.
  const uint32_t copied = start < count ? std::min(size, count - start) : 0;
  for (uint32_t i = 0; i < copied; ++i)
    page.entries[i] = list.candidates[start + i].substr(0, kCandidateMaxUnits);
  page.pageSize = int32_t(copied);
  if (PrimaryLanguageOfLayout(hkl) == 0x12) page.selection = -1;
  if (language == 0x0404 && imeId == 0) page.selection = -1;
  return page;
}
