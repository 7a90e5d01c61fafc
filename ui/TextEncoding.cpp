/*
 * Converts text between byte code pages and UTF-16, and prepares Arabic and Vietnamese letters for
 * display. MultiByteToWide and WideToMultiByte choose one of three routes: local tables for code
 * page 1258, local UTF-8 coding for 65001, and iconv for the rest. The Text variants add
 * caller-supplied buffers, counts and cutting on top of these. The iconv converters are kept in
 * one process-wide cache, and each conversion resets its converter before use. ArabicShape
 * replaces letters with joined presentation forms, which PrecededByArabic later recognises.
 */
#include "ui/TextEncoding.h"

#include <errno.h>
#include <iconv.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "core/CodePage.h"

namespace {

// Bytes 0x80 to 0xFF of code page 1258 as UTF-16 units (undefined bytes keep their value).
const uint16_t kCp1258High[128] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x008A, 0x2039, 0x0152,
    0x008D, 0x008E, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122,
    0x009A, 0x203A, 0x0153, 0x009D, 0x009E, 0x0178, 0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6,
    0x00A7, 0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF, 0x00B0, 0x00B1, 0x00B2, 0x00B3,
    0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF, 0x00C0,
    0x00C1, 0x00C2, 0x0102, 0x00C4, 0x00C5, 0x00C6, 0x00C7, 0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x0300, 0x00CD,
    0x00CE, 0x00CF, 0x0110, 0x00D1, 0x0309, 0x00D3, 0x00D4, 0x01A0, 0x00D6, 0x00D7, 0x00D8, 0x00D9, 0x00DA,
    0x00DB, 0x00DC, 0x01AF, 0x0303, 0x00DF, 0x00E0, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x00E5, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x0301, 0x00ED, 0x00EE, 0x00EF, 0x0111, 0x00F1, 0x0323, 0x00F3, 0x00F4,
    0x01A1, 0x00F6, 0x00F7, 0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x01B0, 0x20AB, 0x00FF,
};
// Base letters that take a tone mark, and the precomposed letter for each mark in kToneMarks order.
const uint16_t kVietBases[24] = {0x0041, 0x0061, 0x0102, 0x0103, 0x00C2, 0x00E2, 0x0045, 0x0065,
                                 0x00CA, 0x00EA, 0x0049, 0x0069, 0x004F, 0x006F, 0x00D4, 0x00F4,
                                 0x01A0, 0x01A1, 0x0055, 0x0075, 0x01AF, 0x01B0, 0x0059, 0x0079};
// Rows run parallel to kVietBases and columns to kToneMarks, so the three tables must change
// together. Base U+0061 is row 1 and mark U+0301 is column 1, which gives U+00E1.
const uint16_t kVietComposed[24][5] = {
    {0x00C0, 0x00C1, 0x00C3, 0x1EA2, 0x1EA0}, {0x00E0, 0x00E1, 0x00E3, 0x1EA3, 0x1EA1},
    {0x1EB0, 0x1EAE, 0x1EB4, 0x1EB2, 0x1EB6}, {0x1EB1, 0x1EAF, 0x1EB5, 0x1EB3, 0x1EB7},
    {0x1EA6, 0x1EA4, 0x1EAA, 0x1EA8, 0x1EAC}, {0x1EA7, 0x1EA5, 0x1EAB, 0x1EA9, 0x1EAD},
    {0x00C8, 0x00C9, 0x1EBC, 0x1EBA, 0x1EB8}, {0x00E8, 0x00E9, 0x1EBD, 0x1EBB, 0x1EB9},
    {0x1EC0, 0x1EBE, 0x1EC4, 0x1EC2, 0x1EC6}, {0x1EC1, 0x1EBF, 0x1EC5, 0x1EC3, 0x1EC7},
    {0x00CC, 0x00CD, 0x0128, 0x1EC8, 0x1ECA}, {0x00EC, 0x00ED, 0x0129, 0x1EC9, 0x1ECB},
    {0x00D2, 0x00D3, 0x00D5, 0x1ECE, 0x1ECC}, {0x00F2, 0x00F3, 0x00F5, 0x1ECF, 0x1ECD},
    {0x1ED2, 0x1ED0, 0x1ED6, 0x1ED4, 0x1ED8}, {0x1ED3, 0x1ED1, 0x1ED7, 0x1ED5, 0x1ED9},
    {0x1EDC, 0x1EDA, 0x1EE0, 0x1EDE, 0x1EE2}, {0x1EDD, 0x1EDB, 0x1EE1, 0x1EDF, 0x1EE3},
    {0x00D9, 0x00DA, 0x0168, 0x1EE6, 0x1EE4}, {0x00F9, 0x00FA, 0x0169, 0x1EE7, 0x1EE5},
    {0x1EEA, 0x1EE8, 0x1EEE, 0x1EEC, 0x1EF0}, {0x1EEB, 0x1EE9, 0x1EEF, 0x1EED, 0x1EF1},
    {0x1EF2, 0x00DD, 0x1EF8, 0x1EF6, 0x1EF4}, {0x1EF3, 0x00FD, 0x1EF9, 0x1EF7, 0x1EF5},
};
// Precomposed Vietnamese letters: the letter, the byte of its base without the tone, the tone byte.
struct SVietLetter {
  // Search key of the table.
  uint16_t unit;
  // Byte in code page 1258, which may itself be an accented letter: U+1EA4 has base 0xC2.
  uint8_t base;
  // One of 0xCC, 0xEC, 0xDE, 0xD2 and 0xF2, the bytes that kCp1258High maps to the five marks in
  // kToneMarks.
  uint8_t tone;
};
// Must stay sorted by unit, because FindVietLetter searches it by halves. It is the inverse of
// kVietComposed: 24 bases times 5 marks make the 120 entries.
const SVietLetter kVietLetters[120] = {
    {0x00C0, 0x41, 0xCC}, {0x00C1, 0x41, 0xEC}, {0x00C3, 0x41, 0xDE}, {0x00C8, 0x45, 0xCC},
    {0x00C9, 0x45, 0xEC}, {0x00CC, 0x49, 0xCC}, {0x00CD, 0x49, 0xEC}, {0x00D2, 0x4F, 0xCC},
    {0x00D3, 0x4F, 0xEC}, {0x00D5, 0x4F, 0xDE}, {0x00D9, 0x55, 0xCC}, {0x00DA, 0x55, 0xEC},
    {0x00DD, 0x59, 0xEC}, {0x00E0, 0x61, 0xCC}, {0x00E1, 0x61, 0xEC}, {0x00E3, 0x61, 0xDE},
    {0x00E8, 0x65, 0xCC}, {0x00E9, 0x65, 0xEC}, {0x00EC, 0x69, 0xCC}, {0x00ED, 0x69, 0xEC},
    {0x00F2, 0x6F, 0xCC}, {0x00F3, 0x6F, 0xEC}, {0x00F5, 0x6F, 0xDE}, {0x00F9, 0x75, 0xCC},
    {0x00FA, 0x75, 0xEC}, {0x00FD, 0x79, 0xEC}, {0x0128, 0x49, 0xDE}, {0x0129, 0x69, 0xDE},
    {0x0168, 0x55, 0xDE}, {0x0169, 0x75, 0xDE}, {0x1EA0, 0x41, 0xF2}, {0x1EA1, 0x61, 0xF2},
    {0x1EA2, 0x41, 0xD2}, {0x1EA3, 0x61, 0xD2}, {0x1EA4, 0xC2, 0xEC}, {0x1EA5, 0xE2, 0xEC},
    {0x1EA6, 0xC2, 0xCC}, {0x1EA7, 0xE2, 0xCC}, {0x1EA8, 0xC2, 0xD2}, {0x1EA9, 0xE2, 0xD2},
    {0x1EAA, 0xC2, 0xDE}, {0x1EAB, 0xE2, 0xDE}, {0x1EAC, 0xC2, 0xF2}, {0x1EAD, 0xE2, 0xF2},
    {0x1EAE, 0xC3, 0xEC}, {0x1EAF, 0xE3, 0xEC}, {0x1EB0, 0xC3, 0xCC}, {0x1EB1, 0xE3, 0xCC},
    {0x1EB2, 0xC3, 0xD2}, {0x1EB3, 0xE3, 0xD2}, {0x1EB4, 0xC3, 0xDE}, {0x1EB5, 0xE3, 0xDE},
    {0x1EB6, 0xC3, 0xF2}, {0x1EB7, 0xE3, 0xF2}, {0x1EB8, 0x45, 0xF2}, {0x1EB9, 0x65, 0xF2},
    {0x1EBA, 0x45, 0xD2}, {0x1EBB, 0x65, 0xD2}, {0x1EBC, 0x45, 0xDE}, {0x1EBD, 0x65, 0xDE},
    {0x1EBE, 0xCA, 0xEC}, {0x1EBF, 0xEA, 0xEC}, {0x1EC0, 0xCA, 0xCC}, {0x1EC1, 0xEA, 0xCC},
    {0x1EC2, 0xCA, 0xD2}, {0x1EC3, 0xEA, 0xD2}, {0x1EC4, 0xCA, 0xDE}, {0x1EC5, 0xEA, 0xDE},
    {0x1EC6, 0xCA, 0xF2}, {0x1EC7, 0xEA, 0xF2}, {0x1EC8, 0x49, 0xD2}, {0x1EC9, 0x69, 0xD2},
    {0x1ECA, 0x49, 0xF2}, {0x1ECB, 0x69, 0xF2}, {0x1ECC, 0x4F, 0xF2}, {0x1ECD, 0x6F, 0xF2},
    {0x1ECE, 0x4F, 0xD2}, {0x1ECF, 0x6F, 0xD2}, {0x1ED0, 0xD4, 0xEC}, {0x1ED1, 0xF4, 0xEC},
    {0x1ED2, 0xD4, 0xCC}, {0x1ED3, 0xF4, 0xCC}, {0x1ED4, 0xD4, 0xD2}, {0x1ED5, 0xF4, 0xD2},
    {0x1ED6, 0xD4, 0xDE}, {0x1ED7, 0xF4, 0xDE}, {0x1ED8, 0xD4, 0xF2}, {0x1ED9, 0xF4, 0xF2},
    {0x1EDA, 0xD5, 0xEC}, {0x1EDB, 0xF5, 0xEC}, {0x1EDC, 0xD5, 0xCC}, {0x1EDD, 0xF5, 0xCC},
    {0x1EDE, 0xD5, 0xD2}, {0x1EDF, 0xF5, 0xD2}, {0x1EE0, 0xD5, 0xDE}, {0x1EE1, 0xF5, 0xDE},
    {0x1EE2, 0xD5, 0xF2}, {0x1EE3, 0xF5, 0xF2}, {0x1EE4, 0x55, 0xF2}, {0x1EE5, 0x75, 0xF2},
    {0x1EE6, 0x55, 0xD2}, {0x1EE7, 0x75, 0xD2}, {0x1EE8, 0xDD, 0xEC}, {0x1EE9, 0xFD, 0xEC},
    {0x1EEA, 0xDD, 0xCC}, {0x1EEB, 0xFD, 0xCC}, {0x1EEC, 0xDD, 0xD2}, {0x1EED, 0xFD, 0xD2},
    {0x1EEE, 0xDD, 0xDE}, {0x1EEF, 0xFD, 0xDE}, {0x1EF0, 0xDD, 0xF2}, {0x1EF1, 0xFD, 0xF2},
    {0x1EF2, 0x59, 0xCC}, {0x1EF3, 0x79, 0xCC}, {0x1EF4, 0x59, 0xF2}, {0x1EF5, 0x79, 0xF2},
    {0x1EF6, 0x59, 0xD2}, {0x1EF7, 0x79, 0xD2}, {0x1EF8, 0x59, 0xDE}, {0x1EF9, 0x79, 0xDE},
};
// Presentation forms (isolated, initial, medial, final) of U+0621 to U+064A; 0 where there is none.
const uint16_t kArabicForms[0x064A - 0x0621 + 1][4] = {
    {0xFE80, 0x0000, 0x0000, 0x0000},  // U+0621
    {0xFE81, 0x0000, 0x0000, 0xFE82},  // U+0622
    {0xFE83, 0x0000, 0x0000, 0xFE84},  // U+0623
    {0xFE85, 0x0000, 0x0000, 0xFE86},  // U+0624
    {0xFE87, 0x0000, 0x0000, 0xFE88},  // U+0625
    {0xFE89, 0xFE8B, 0xFE8C, 0xFE8A},  // U+0626
    {0xFE8D, 0x0000, 0x0000, 0xFE8E},  // U+0627
    {0xFE8F, 0xFE91, 0xFE92, 0xFE90},  // U+0628
    {0xFE93, 0x0000, 0x0000, 0xFE94},  // U+0629
    {0xFE95, 0xFE97, 0xFE98, 0xFE96},  // U+062A
    {0xFE99, 0xFE9B, 0xFE9C, 0xFE9A},  // U+062B
    {0xFE9D, 0xFE9F, 0xFEA0, 0xFE9E},  // U+062C
    {0xFEA1, 0xFEA3, 0xFEA4, 0xFEA2},  // U+062D
    {0xFEA5, 0xFEA7, 0xFEA8, 0xFEA6},  // U+062E
    {0xFEA9, 0x0000, 0x0000, 0xFEAA},  // U+062F
    {0xFEAB, 0x0000, 0x0000, 0xFEAC},  // U+0630
    {0xFEAD, 0x0000, 0x0000, 0xFEAE},  // U+0631
    {0xFEAF, 0x0000, 0x0000, 0xFEB0},  // U+0632
    {0xFEB1, 0xFEB3, 0xFEB4, 0xFEB2},  // U+0633
    {0xFEB5, 0xFEB7, 0xFEB8, 0xFEB6},  // U+0634
    {0xFEB9, 0xFEBB, 0xFEBC, 0xFEBA},  // U+0635
    {0xFEBD, 0xFEBF, 0xFEC0, 0xFEBE},  // U+0636
    {0xFEC1, 0xFEC3, 0xFEC4, 0xFEC2},  // U+0637
    {0xFEC5, 0xFEC7, 0xFEC8, 0xFEC6},  // U+0638
    {0xFEC9, 0xFECB, 0xFECC, 0xFECA},  // U+0639
    {0xFECD, 0xFECF, 0xFED0, 0xFECE},  // U+063A
    {0x0000, 0x0000, 0x0000, 0x0000},  // U+063B
    {0x0000, 0x0000, 0x0000, 0x0000},  // U+063C
    {0x0000, 0x0000, 0x0000, 0x0000},  // U+063D
    {0x0000, 0x0000, 0x0000, 0x0000},  // U+063E
    {0x0000, 0x0000, 0x0000, 0x0000},  // U+063F
    {0x0640, 0x0000, 0x0000, 0x0000},  // U+0640
    {0xFED1, 0xFED3, 0xFED4, 0xFED2},  // U+0641
    {0xFED5, 0xFED7, 0xFED8, 0xFED6},  // U+0642
    {0xFED9, 0xFEDB, 0xFEDC, 0xFEDA},  // U+0643
    {0xFEDD, 0xFEDF, 0xFEE0, 0xFEDE},  // U+0644
    {0xFEE1, 0xFEE3, 0xFEE4, 0xFEE2},  // U+0645
    {0xFEE5, 0xFEE7, 0xFEE8, 0xFEE6},  // U+0646
    {0xFEE9, 0xFEEB, 0xFEEC, 0xFEEA},  // U+0647
    {0xFEED, 0x0000, 0x0000, 0xFEEE},  // U+0648
    {0xFEEF, 0x0000, 0x0000, 0xFEF0},  // U+0649
    {0xFEF1, 0xFEF3, 0xFEF4, 0xFEF2},  // U+064A
};

// The position of a mark here is its column in kVietComposed.
const char16_t kToneMarks[5] = {0x0300, 0x0301, 0x0303, 0x0309, 0x0323};

// Code page 0 stands for the active one, and UTF-8 is used when that is 0 as well.
uint32_t ResolveCodePage(uint32_t codePage) {
  if (codePage != 0) return codePage;
  const uint32_t active = GetActiveCodePage();
  return active ? active : 65001;
}

// One converter per direction and code page, opened on first use and kept.
class CConverterCache {
 public:
  ~CConverterCache() {
    for (auto& entry : m_converters) iconv_close(entry.second);
  }
  // The lowest bit of the key is the direction, so code page 1252 uses 2505 towards UTF-16 and
  // 2504 away from it. A failed opening is stored too, as iconv_t(-1), so it is not tried again
  // and callers must test for that value.
  iconv_t Get(uint32_t codePage, bool toWide) {
    std::lock_guard lock(m_mutex);
    const uint64_t key = uint64_t(codePage) << 1 | (toWide ? 1 : 0);
    auto it = m_converters.find(key);
    if (it != m_converters.end()) return it->second;
    const char* name = CodePageEncodingName(codePage);
    // The byte order is named explicitly so that iconv neither writes nor expects a byte order
    // mark.
    iconv_t cd = name ? (toWide ? iconv_open("UTF-16LE", name) : iconv_open(name, "UTF-16LE")) : iconv_t(-1);
    m_converters.emplace(key, cd);
    return cd;
  }

 private:
  std::mutex m_mutex;
  std::map<uint64_t, iconv_t> m_converters;
};

// The cache is built at the first call, and the language makes that construction happen once even
// with several threads.
CConverterCache& Converters() {
  static CConverterCache cache;
  return cache;
}

// Strict decoding: when a sequence is bad, one U+FFFD is written and only one byte is skipped, so
// decoding picks up again at the next possible lead byte.
void AppendUtf8Decoded(std::string_view in, std::u16string* out) {
  const auto* p = reinterpret_cast<const uint8_t*>(in.data());
  const auto* end = p + in.size();
  while (p < end) {
    uint32_t c = *p;
    // Number of continuation bytes the lead byte calls for, or -1 if it cannot lead. 0xC0 and 0xC1
    // could only start overlong forms, and 0xF5 upwards would go past U+10FFFF.
    int extra = c < 0x80                ? 0
                : c >= 0xC2 && c < 0xE0 ? 1
                : c >= 0xE0 && c < 0xF0 ? 2
                : c >= 0xF0 && c < 0xF5 ? 3
                                        : -1;
    // The second test catches a sequence cut off by the end of the input, before p[i] could read
    // past it. A final 0xE2 0x82 gives two U+FFFD, one for each byte.
    if (extra < 0 || end - p <= extra) {
      out->push_back(c < 0x80 ? char16_t(c) : u'\uFFFD');
      ++p;
      continue;
    }
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for 1, 2 or 3 further
    // bytes. 0xE2 0x82 0xAC builds up as 0x02, 0x82 and 0x20AC.
    uint32_t value = extra == 0 ? c : c & (0x3F >> extra);
    bool ok = true;
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) ok = false;
      value = value << 6 | (p[i] & 0x3F);
    }
    // Smallest value that needs this length. Anything below it is an overlong form, such as 0xE0
    // 0x80 0x80 for 0, and is refused.
    const uint32_t minimum = extra == 1 ? 0x80 : extra == 2 ? 0x800 : extra == 3 ? 0x10000 : 0;
    if (!ok || value < minimum || value > 0x10FFFF || (value >= 0xD800 && value < 0xE000)) {
      out->push_back(u'\uFFFD');
      ++p;
      continue;
    }
    if (value >= 0x10000) {
      // Split into a surrogate pair: U+1F600 leaves 0xF600, which gives 0xD83D and 0xDE00.
      value -= 0x10000;
      out->push_back(char16_t(0xD800 + (value >> 10)));
      out->push_back(char16_t(0xDC00 + (value & 0x3FF)));
    } else {
      out->push_back(char16_t(value));
    }
    p += extra + 1;
  }
}

// Returns true when a lone surrogate had to be replaced by U+FFFD, which WideToMultiByte reports
// as a used default.
bool AppendUtf8Encoded(std::u16string_view in, std::string* out) {
  bool replaced = false;
  for (size_t i = 0; i < in.size(); ++i) {
    uint32_t c = in[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] < 0xE000) {
      // The increment inside the expression consumes the low surrogate, so the loop does not see
      // it again.
      c = 0x10000 + ((c - 0xD800) << 10) + (in[++i] - 0xDC00);
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD, replaced = true;
    }
    if (c < 0x80) {
      out->push_back(char(c));
    } else if (c < 0x800) {
      out->push_back(char(0xC0 | c >> 6)), out->push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out->push_back(char(0xE0 | c >> 12)), out->push_back(char(0x80 | (c >> 6 & 0x3F)));
      out->push_back(char(0x80 | (c & 0x3F)));
    } else {
      out->push_back(char(0xF0 | c >> 18)), out->push_back(char(0x80 | (c >> 12 & 0x3F)));
      out->push_back(char(0x80 | (c >> 6 & 0x3F))), out->push_back(char(0x80 | (c & 0x3F)));
    }
  }
  return replaced;
}

bool IsAscii(const char* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (static_cast<uint8_t>(p[i]) >= 0x80) return false;
  return true;
}

// Writes out what a converter still holds (a letter some code pages keep until they know whether a
// combining mark follows) and leaves it in its initial state.
void IconvFlushToWide(iconv_t cd, std::u16string* out) {
  char16_t chunk[16];
  char* dst = reinterpret_cast<char*>(chunk);
  size_t room = sizeof(chunk);
  // With no input but an output buffer, iconv writes what it holds and returns to its initial
  // state.
  iconv(cd, nullptr, nullptr, &dst, &room);
  out->append(chunk, (sizeof(chunk) - room) / 2);
}

// Decodes with iconv; a byte that starts no valid sequence becomes U+FFFD and is skipped, after what
// came before it.
void IconvToWide(iconv_t cd, std::string_view in, std::u16string* out) {
  // The converter is shared through the cache, so any state left by an earlier conversion is
  // cleared first.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* src = const_cast<char*>(in.data());
  size_t left = in.size();
  char16_t chunk[256];
  while (left > 0) {
    char* dst = reinterpret_cast<char*>(chunk);
    size_t room = sizeof(chunk);
    const size_t r = iconv(cd, &src, &left, &dst, &room);
    // room counts the bytes left unused, so the difference halved is the number of units written,
    // also when iconv stopped on an error.
    out->append(chunk, (sizeof(chunk) - room) / 2);
    // E2BIG only means that the chunk is full; src and left have already moved on, so the next
    // pass continues from there. Other errors are a bad or incomplete sequence at src.
    if (r == size_t(-1) && errno != E2BIG) {
      // A held letter comes before the bad byte in the text, so it has to be written before the
      // U+FFFD.
      IconvFlushToWide(cd, out);
      out->push_back(u'\uFFFD');
      ++src, --left;
    }
  }
  // The input may end with a letter still held back, which would be lost without this.
  IconvFlushToWide(cd, out);
}

// The reverse of IconvToWide. Each character the code page lacks becomes defaultChar, or a
// question mark when that is null, and the result tells whether this happened.
bool IconvFromWide(iconv_t cd, std::u16string_view in, std::string* out, const char* defaultChar) {
  bool usedDefault = false;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* src = reinterpret_cast<char*>(const_cast<char16_t*>(in.data()));
  // iconv counts bytes, two for each unit.
  size_t left = in.size() * 2;
  char chunk[512];
  while (left > 0) {
    char* dst = chunk;
    size_t room = sizeof(chunk);
    const size_t r = iconv(cd, &src, &left, &dst, &room);
    out->append(chunk, sizeof(chunk) - room);
    if (r == size_t(-1) && errno != E2BIG) {
      // One unit has no byte sequence here, or two when they are a surrogate pair; a lone surrogate is
      // one unit, and the character after it is converted as usual.
      char16_t units[2] = {0, 0};
      // Copied rather than read through a cast, and limited to what is left, so that the last unit
      // does not cause a read past the end.
      std::memcpy(units, src, std::min<size_t>(left, sizeof(units)));
      const bool pair = left >= 4 && units[0] >= 0xD800 && units[0] < 0xDC00 && units[1] >= 0xDC00 &&
                        units[1] < 0xE000;
      const size_t skip = std::min<size_t>(pair ? 4 : 2, left);
      // What the converter held comes before the replacement.
      char* held = chunk;
      size_t heldRoom = sizeof(chunk);
      iconv(cd, nullptr, nullptr, &held, &heldRoom);
      out->append(chunk, sizeof(chunk) - heldRoom);
      out->append(defaultChar ? defaultChar : "?");
      usedDefault = true;
      src += skip, left -= skip;
    }
  }
  char* dst = chunk;
  size_t room = sizeof(chunk);
  // For an encoding with shift states this also writes the sequence that returns to the initial
  // state.
  iconv(cd, nullptr, nullptr, &dst, &room);
  out->append(chunk, sizeof(chunk) - room);
  return usedDefault;
}

char16_t Cp1258Unit(uint8_t byte) {
  return byte < 0x80 ? char16_t(byte) : char16_t(kCp1258High[byte - 0x80]);
}

// Returns null for a letter without a tone, such as U+00C2, as well as for everything outside
// Vietnamese.
const SVietLetter* FindVietLetter(char16_t unit) {
  const SVietLetter* end = kVietLetters + std::size(kVietLetters);
  // lower_bound gives the first entry not below unit, which may be a different letter or the end,
  // so both are checked.
  const SVietLetter* it =
      std::lower_bound(kVietLetters, end, unit, [](const SVietLetter& e, char16_t u) { return e.unit < u; });
  return it != end && it->unit == unit ? it : nullptr;
}

// The byte of a unit that code page 1258 has as a single byte, by the reverse of its table.
bool Cp1258ByteOf(char16_t unit, uint8_t* byte) {
  // The comma stores the byte and then returns true.
  if (unit < 0x80) return *byte = uint8_t(unit), true;
  for (int i = 0; i < 128; ++i)
    if (kCp1258High[i] == unit) return *byte = uint8_t(0x80 + i), true;
  return false;
}

}  // namespace

// The index must lie inside the text. A surrogate without its partner is returned as it is with
// length 1, so a caller stepping by length always moves forward.
char32_t CharacterAt(std::u16string_view units, size_t i, size_t* length) {
  const char32_t first = units[i];
  // At the last unit there is no second one; 0 is no low surrogate, so the pair test fails.
  const char32_t second = i + 1 < units.size() ? units[i + 1] : 0;
  if (first >= 0xD800 && first < 0xDC00 && second >= 0xDC00 && second < 0xE000) {
    *length = 2;
    return 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00);
  }
  *length = 1;
  return first;
}

std::u16string MultiByteToWide(uint32_t codePage, std::string_view bytes) {
  codePage = ResolveCodePage(codePage);
  std::u16string out;
  out.reserve(bytes.size());
  if (codePage == 1258) {
    // One unit per byte is enough, since a tone mark merges into the letter before it and can only
    // shorten the text. The second resize trims to what was written.
    out.resize(bytes.size());
    out.resize(size_t(Cp1258ToWide(bytes.data(), int32_t(bytes.size()), out.data(), int32_t(out.size()))));
    return out;
  }
  if (codePage == 65001) {
    AppendUtf8Decoded(bytes, &out);
    return out;
  }
  // Plain ASCII is widened byte by byte without a converter.
  if (IsAscii(bytes.data(), bytes.size())) return std::u16string(bytes.begin(), bytes.end());
  iconv_t cd = Converters().Get(codePage, true);
  if (cd == iconv_t(-1)) {
    // A code page the system cannot convert: ASCII stays, every other byte is unknown.
    for (char c : bytes) out.push_back(static_cast<uint8_t>(c) < 0x80 ? char16_t(c) : u'\uFFFD');
    return out;
  }
  IconvToWide(cd, bytes, &out);
  return out;
}

std::string WideToMultiByte(uint32_t codePage, std::u16string_view units, bool* usedDefault) {
  codePage = ResolveCodePage(codePage);
  std::string out;
  bool used = false;
  if (codePage == 1258) {
    // A unit gives at most two bytes, the base letter and its tone.
    out.resize(units.size() * 2);
    out.resize(size_t(WideToCp1258(units.data(), int32_t(units.size()), out.data(), int32_t(out.size()))));
  } else if (codePage == 65001) {
    used = AppendUtf8Encoded(units, &out);
  } else {
    iconv_t cd = Converters().Get(codePage, false);
    if (cd == iconv_t(-1)) {
      // Without a converter only ASCII gets through. The loop goes by units, so a surrogate pair
      // gives two question marks.
      for (char16_t u : units) {
        out.push_back(u < 0x80 ? char(u) : '?');
        used = used || u >= 0x80;
      }
    } else {
      used = IconvFromWide(cd, units, &out, nullptr);
    }
  }
  if (usedDefault) *usedDefault = used;
  return out;
}

int32_t MultiByteToWideText(uint32_t codePage, uint32_t, const char* bytes, int32_t count, char16_t* buffer,
                            int32_t capacity) {
  if (!bytes || capacity <= 0 || !buffer) return 0;
  // A negative count means a terminated string. The added 1 takes in the terminator, so the output
  // ends with a zero if it fits and the returned count includes it.
  if (count < 0) count = int32_t(std::char_traits<char>::length(bytes)) + 1;
  const std::u16string wide = MultiByteToWide(codePage, std::string_view(bytes, size_t(count)));
  // Text that does not fit is cut and the shorter count returned; there is no call that only asks
  // for the size needed.
  int32_t n = std::min<int32_t>(int32_t(wide.size()), capacity);
  // Never leave half a surrogate pair at the cut.
  if (n < int32_t(wide.size()) && n > 0 && wide[n - 1] >= 0xD800 && wide[n - 1] < 0xDC00) --n;
  std::copy_n(wide.data(), n, buffer);
  return n;
}

int32_t WideToMultiByteText(uint32_t codePage, uint32_t, const char16_t* units, int32_t count, char* buffer,
                            int32_t size, const char* defaultChar, bool* usedDefault) {
  if (usedDefault) *usedDefault = false;
  if (!units || size <= 0 || !buffer) return 0;
  if (count < 0) count = int32_t(std::char_traits<char16_t>::length(units)) + 1;
  const std::u16string_view in(units, size_t(count));
  codePage = ResolveCodePage(codePage);
  std::string out;
  bool used = false;
  // Only the iconv route can take a caller's replacement text, so code page 1258, UTF-8 and calls
  // without one go through the general function.
  if (codePage == 1258 || codePage == 65001 || !defaultChar) {
    out = WideToMultiByte(codePage, in, &used);
  } else {
    iconv_t cd = Converters().Get(codePage, false);
    if (cd == iconv_t(-1))
      out = WideToMultiByte(codePage, in, &used);
    else
      used = IconvFromWide(cd, in, &out, defaultChar);
  }
  if (usedDefault) *usedDefault = used;
  // With room for 2 bytes and the character 0xE2 0x82 0xAC, the loop below steps back from 2 to 0
  // and nothing of the character is written.
  int32_t n = std::min<int32_t>(int32_t(out.size()), size);
  // Cut at a whole character: for UTF-8 step back over continuation bytes.
  if (n < int32_t(out.size()) && codePage == 65001) {
    while (n > 0 && (static_cast<uint8_t>(out[size_t(n)]) & 0xC0) == 0x80) --n;
  }
  std::copy_n(out.data(), n, buffer);
  return n;
}

// The code page stores a toned letter as a letter byte followed by a tone byte. One unit is
// therefore held in pending until the next byte shows whether a tone belongs to it: 0x61 0xEC
// becomes the single unit U+00E1.
int32_t Cp1258ToWide(const char* bytes, int32_t count, char16_t* buffer, int32_t capacity) {
  if (!bytes || !buffer || capacity <= 0) return 0;
  if (count < 0) count = int32_t(std::char_traits<char>::length(bytes)) + 1;
  if (count == 0) return 0;
  int32_t written = 0;
  // The first unit has nothing before it to combine with, so a tone mark at the start stays a unit
  // of its own.
  char16_t pending = Cp1258Unit(static_cast<uint8_t>(bytes[0]));
  for (int32_t i = 1; i < count; ++i) {
    const char16_t unit = Cp1258Unit(static_cast<uint8_t>(bytes[i]));
    if (IsVietnameseToneMark(unit)) {
      // A mark that does not fit the pending letter leaves it unchanged and adds no unit.
      pending = ComposeVietnamese(pending, unit);
    } else {
      // Reached once the next unit proves to be no tone mark, so pending is complete. Beyond the
      // capacity, units are dropped.
      if (written < capacity) buffer[written++] = pending;
      pending = unit;
    }
  }
  // The last letter has no successor to push it out.
  if (written < capacity) buffer[written++] = pending;
  return written;
}

// Splits each unit into a base byte and, for a toned letter, a tone byte: U+1EA4 becomes 0xC2
// 0xEC, which Cp1258ToWide joins again. A unit without a byte in the code page adds nothing.
int32_t WideToCp1258(const char16_t* units, int32_t count, char* buffer, int32_t size) {
  if (!units || !buffer || size <= 0) return 0;
  if (count < 0) count = int32_t(std::char_traits<char16_t>::length(units)) + 1;
  int32_t written = 0;
  for (int32_t i = 0; i < count && written < size; ++i) {
    uint8_t byte;
    if (VietnameseBaseByte(units[i], &byte)) buffer[written++] = char(byte);
    // The base may have taken the last free byte, so the room is checked again.
    if (VietnameseToneByte(units[i], &byte) && written < size) buffer[written++] = char(byte);
  }
  return written;
}

// Returns the base itself when the mark is not one of the five or the base takes no tone, so
// callers need no separate failure case.
char16_t ComposeVietnamese(char16_t base, char16_t toneMark) {
  const char16_t* mark = std::find(kToneMarks, kToneMarks + 5, toneMark);
  if (mark == kToneMarks + 5) return base;
  for (int i = 0; i < 24; ++i)
    if (kVietBases[i] == base) return kVietComposed[i][mark - kToneMarks];
  return base;
}

bool VietnameseBaseByte(char16_t unit, uint8_t* byte) {
  // Comes before the test for units below 256, because for some letters the byte of equal value
  // means something else: U+00C3 has to become 0x41 plus a tone, as byte 0xC3 is U+0102 in this
  // code page.
  if (const SVietLetter* letter = FindVietLetter(unit)) return *byte = letter->base, true;
  // Letters above 255 that carry no tone, and so are not in kVietLetters.
  switch (unit) {
    case 0x0102:
      *byte = 0xC3;
      return true;
    case 0x0103:
      *byte = 0xE3;
      return true;
    case 0x0110:
      *byte = 0xD0;
      return true;
    case 0x0111:
      *byte = 0xF0;
      return true;
    case 0x01A0:
      *byte = 0xD5;
      return true;
    case 0x01A1:
      *byte = 0xF5;
      return true;
    case 0x01AF:
      *byte = 0xDD;
      return true;
    case 0x01B0:
      *byte = 0xFD;
      return true;
    // Both curly double quotes become the plain ASCII quote. This case is met before the reverse
    // lookup, which would find 0x93 and 0x94.
    case 0x201C:
    case 0x201D:
      *byte = 0x22;
      return true;
    case 0x20AB:
      *byte = 0xFE;
      return true;
    default:
      break;
  }
  if (unit < 256) return *byte = uint8_t(unit), true;
  // Everything else the code page has a byte for (the euro sign, dashes, quotes, the tone marks on their
  // own) keeps it, so that text in this code page survives the round trip.
  return Cp1258ByteOf(unit, byte);
}

// False for every unit without a tone, in which case WideToCp1258 writes the base byte alone.
bool VietnameseToneByte(char16_t unit, uint8_t* byte) {
  const SVietLetter* letter = FindVietLetter(unit);
  if (!letter || letter->tone == 0) return false;
  *byte = letter->tone;
  return true;
}

// This range is exactly the one kArabicForms covers, so it also guards the index in GetArabicForm.
bool IsArabicLetter(char16_t c) { return c >= 0x0621 && c <= 0x064A; }
// Vowel signs and similar marks that sit on a letter without breaking its join; ArabicShape looks
// past them for the real neighbours.
bool IsArabicTransparent(char16_t c) {
  return (c >= 0x064B && c <= 0x0655) || c == 0x0670 || (c >= 0x06D6 && c <= 0x06DC) ||
         (c >= 0x06DF && c <= 0x06E4) || c == 0x06E7 || c == 0x06E8 || (c >= 0x06EA && c <= 0x06ED);
}
bool IsLam(char16_t c) { return c == 0x0644; }
// The alef forms that GetLamAlefLigature has a ligature for. The two lists must agree, or
// ArabicShape would write a 0 unit.
bool IsLigatingAlef(char16_t c) { return c == 0x0622 || c == 0x0623 || c == 0x0625 || c == 0x0627; }
bool IsTatweel(char16_t c) { return c == 0x0640; }
bool IsArabicPresentationForm(char16_t c) {
  return (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF) || c == 0x0008;
}
// Space and ASCII punctuation; digits and Latin letters fall into the gaps between the ranges.
bool IsNeutralCharacter(char16_t c) {
  return (c >= 0x20 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
         (c >= 0x7B && c <= 0x7E);
}
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }
// The same five marks as kToneMarks. One listed only here would be swallowed by Cp1258ToWide, as
// ComposeVietnamese would not know it.
bool IsVietnameseToneMark(char16_t c) {
  return c == 0x0300 || c == 0x0301 || c == 0x0303 || c == 0x0309 || c == 0x0323;
}

// Returns 0 both for a unit outside the table and for a form the letter lacks, and ArabicShape
// relies on this to learn how a letter joins.
char16_t GetArabicForm(char16_t letter, int32_t form) {
  if (!IsArabicLetter(letter) || form < ARABIC_ISOLATED || form > ARABIC_FINAL) return 0;
  // Forms count from 1, the columns from 0.
  return kArabicForms[letter - 0x0621][form - 1];
}

// Only isolated and final forms exist, because the alef never joins the letter after it. Any other
// combination gives 0.
char16_t GetLamAlefLigature(char16_t lam, char16_t alef, int32_t form) {
  if (!IsLam(lam) || (form != ARABIC_ISOLATED && form != ARABIC_FINAL)) return 0;
  const bool final = form == ARABIC_FINAL;
  switch (alef) {
    case 0x0622:
      return final ? 0xFEF6 : 0xFEF5;
    case 0x0623:
      return final ? 0xFEF8 : 0xFEF7;
    case 0x0625:
      return final ? 0xFEFA : 0xFEF9;
    case 0x0627:
      return final ? 0xFEFC : 0xFEFB;
    default:
      return 0;
  }
}

// Swaps paired brackets, which have to face the other way when text runs right to left.
char16_t MirrorCharacter(char16_t c) {
  switch (c) {
    case u'(':
      return u')';
    case u')':
      return u'(';
    case u'<':
      return u'>';
    case u'>':
      return u'<';
    case u'[':
      return u']';
    case u']':
      return u'[';
    case u'{':
      return u'}';
    case u'}':
      return u'{';
    default:
      return c;
  }
}

// Each input unit gives at most one output unit, so n units of room are enough, and the return
// value is the count written. The destination must not overlap the source, since neighbours are
// read from the unshaped text. Three U+0628 in a row become 0xFE91, 0xFE92 and 0xFE90.
int32_t ArabicShape(const char16_t* source, int32_t n, char16_t* destination) {
  int32_t out = 0;
  for (int32_t j = 0; j < n; ++j) {
    const char16_t a = source[j];
    if (!IsArabicLetter(a)) {
      destination[out++] = a;
      continue;
    }
    int32_t pi = j - 1;
    while (pi >= 0 && IsArabicTransparent(source[pi])) --pi;
    // A letter reaches forward only if it has an initial or medial form. Alef has neither, so the
    // letter after it starts afresh.
    const bool prevJoins =
        pi >= 0 && IsArabicLetter(source[pi]) &&
        (GetArabicForm(source[pi], ARABIC_INITIAL) || GetArabicForm(source[pi], ARABIC_MEDIAL));
    // For the last unit qi equals n, which the later tests check before reading.
    int32_t qi = j + 1;
    while (qi < n - 1 && IsArabicTransparent(source[qi])) ++qi;
    // Tatweel is named separately because its row in kArabicForms has no medial or final form.
    const bool nextJoins =
        qi < n && ((IsArabicLetter(source[qi]) &&
                    (GetArabicForm(source[qi], ARABIC_MEDIAL) || GetArabicForm(source[qi], ARABIC_FINAL))) ||
                   IsTatweel(source[qi]));
    // Lam and alef are written as one glyph. U+0628, U+0644, U+0627 give 0xFE91 and 0xFEFC, two
    // units from three.
    if (IsLam(a) && qi < n && IsLigatingAlef(source[qi])) {
      destination[out++] = GetLamAlefLigature(a, source[qi], prevJoins ? ARABIC_FINAL : ARABIC_ISOLATED);
      // Marks between the lam and the alef follow the ligature; the alef is taken by it.
      for (int32_t k = j + 1; k < qi; ++k) destination[out++] = source[k];
      // The loop increment then moves past the alef.
      j = qi;
      continue;
    }
    char16_t shaped = 0;
    // Tries the form joined on both sides, then the one joined to the letter before. Alef between
    // two joining letters has no medial form and becomes 0xFE8E.
    if (prevJoins) {
      if (nextJoins) shaped = GetArabicForm(a, ARABIC_MEDIAL);
      if (!shaped) shaped = GetArabicForm(a, ARABIC_FINAL);
    }
    // Also reached when the previous letter would join but this one has no final form, as with
    // U+0621, which stays isolated.
    if (!shaped) {
      if (nextJoins) shaped = GetArabicForm(a, ARABIC_INITIAL);
      if (!shaped) shaped = GetArabicForm(a, ARABIC_ISOLATED);
    }
    // Letters in the range without forms, such as U+063B, pass through unchanged.
    destination[out++] = shaped ? shaped : a;
  }
  return out;
}

// Looks backwards from index past blanks and judges the first other unit. It expects text already
// shaped, as unshaped letters such as U+0628 do not count as presentation forms.
bool PrecededByArabic(const char16_t* text, int32_t index) {
  for (int32_t i = index; i >= 1; --i) {
    if (IsBlank(text[i])) continue;
    return IsArabicPresentationForm(text[i]);
  }
  return false;
}
