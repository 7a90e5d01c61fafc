#pragma once
// What the editor learns from the keyboard layout and its input method, and the rules that turn a
// candidate list into the one page the interface draws. The layout comes from the platform's input
// method (an engine and its language here); the rules about input-method files, their versions and their
// private notifications are kept over their tables and apply to whatever layout the platform reports.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A keyboard layout as the editor sees it.
struct SKeyboardLayout {
  // Low 16 bits: the language id; low 10 bits: the primary language; 0xE in the top four bits of the
  // low 32 bits: the layout is an input method.
  uint32_t hkl = 0x0409;
  // The platform says an input method drives the layout.
  bool isIME = false;
  // The input method's file, empty when it has none.
  std::string imeFile;
  // The file's version: major number in the top byte, minor in the next. And its low 32 bits.
  uint32_t imeFileVersion = 0;
  uint32_t imeFileVersionLow = 0;
  // The file offers its own reading-string query.
  bool hasGetReadingString = false;
};

inline uint32_t LanguageOfLayout(uint32_t hkl) { return hkl & 0xFFFF; }
inline uint32_t PrimaryLanguageOfLayout(uint32_t hkl) { return hkl & 0x3FF; }
inline bool IsIMELayout(uint32_t hkl) { return (hkl & 0xF0000000u) == 0xE0000000u; }

// The ANSI code page of a language id (1252 for languages without a narrower one).
uint32_t AnsiCodePageOfLanguage(uint32_t languageId);
// The language id of a locale name such as "ko", "zh_CN" or "en_US" (0x0409 for unknown names).
uint32_t LanguageIdOfLocale(std::string_view locale);
// The pinyin input methods of other makers, whose candidate notifications are read even in UI-less mode.
bool IsOtherMakerPinyin(std::string_view imeFile);
// The recognised Chinese input method's id numbers ({0, 0} for every other layout).
std::pair<uint32_t, uint32_t> ComputeImeId(const SKeyboardLayout& layout, bool uiLess);
// Whether a private notification of that value is the input method's own reading-window command, which
// the editor swallows.
bool IsSwallowedPrivateNotify(uint32_t imeId, uint32_t value);

// A candidate list as the input method gives it.
struct SCandidateList {
  uint32_t selection = 0;
  uint32_t pageStart = 0;
  uint32_t pageSize = 0;
  std::vector<std::u16string> candidates;
};

inline constexpr int32_t kCandidatePageSlots = 10;
inline constexpr size_t kCandidateMaxUnits = 255;

// The page the interface draws.
struct SCandidatePage {
  std::array<std::u16string, kCandidatePageSlots> entries;
  int32_t pageSize = 0;  // entries on the page
  int32_t count = 0;     // candidates in the whole list
  int32_t selection = -1;
};

// The page of a candidate list: Simplified Chinese lists by the width of their words around the
// selection, every other language by the list's own page; the selection made relative to the page, or
// -1 where the language or input method shows none.
SCandidatePage MakeCandidatePage(const SCandidateList& list, uint32_t hkl, uint32_t imeId, bool uiLess);
