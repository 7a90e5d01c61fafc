/*
 * Builds the client's item prototypes from a text list, a binary record table, a description file
 * and a scale file, then answers lookups by vnum and searches by text. One map owns the items,
 * which come from the CItemData pool; the range list and the selected item only point into it, so
 * all three are emptied together. The list runs first because the table guesses icons only for
 * vnums not yet in the map, and descriptions and scales only add to items already there. Table
 * bytes pass from file to cursor, through the block codec and a size conversion, into records.
 * Searches run on one joined buffer of lower-cased texts, rebuilt when items or their texts
 * change.
 */
#include "actor/ItemManager.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/ErrorLog.h"
#include "core/GroupTextParser.h"
#include "core/KeySettings.h"
#include "core/Lzo.h"
#include "core/MappedFileBlock.h"
#include "core/TextFileLoader.h"
#include "resource/GameFileDamage.h"
#include "resource/TivorPackManager.h"

namespace {

// The first letter sits in the lowest byte, so a little-endian read of the file's first four bytes
// compares directly with the constant.
constexpr uint32_t kFourCCMipx = 'M' | 'I' << 8 | 'P' << 16 | 'X' << 24;
constexpr uint32_t kFourCCMipt = 'M' | 'I' << 8 | 'P' << 16 | 'T' << 24;
// 64 MiB, the ceiling for both the enciphered and the unpacked size a block header may announce.
// It is checked before the codec sees the block, so a damaged header cannot ask for a huge buffer.
constexpr uint32_t kMaxBlockSize = 0x4000000;
constexpr const char* kIconFormat = "icon/item/%05u.tga";

// The whole file through the packs (or the disk beside them).
bool ReadWholeFile(const char* fileName, std::string& text) {
  CTivorPackManager* packs = CTivorPackManager::InstancePtr();
  CMappedFileBlock block;
  const void* data = nullptr;
  if (!packs || !packs->OpenFile(&block, fileName, &data) || !data) return false;
  // Copied because data belongs to the local block, which is gone when the function returns.
  text.assign(static_cast<const char*>(data), block.GetSize());
  return true;
}

// Calls visit (line index, fields) for every line of the file that has fields: split at runs of tabs,
// or at every tab (empty fields kept) when byEveryTab. False when the file cannot be read or is empty.
template <typename Visit>
bool ForEachLine(const char* fileName, bool byEveryTab, Visit visit) {
  std::string text;
  if (!ReadGameTextTable(fileName, text)) return false;
  CMemoryTextFileLoader lines;
  lines.LoadLines(static_cast<int32_t>(text.size()), text.data());
  std::vector<std::string> fields;
  for (uint32_t i = 0; i < lines.CountLines(); ++i) {
    fields.clear();
    if (byEveryTab)
      lines.TokenizeLineByTab(i, fields);
    else
      lines.TokenizeLine(i, fields, "\t");
    // The visitor gets the shared fields vector by reference and may change it, since it is
    // cleared before the next line is split.
    if (!fields.empty()) visit(i, fields);
  }
  // True means the file was read; lines the visitor rejected do not change the result.
  return true;
}

bool FileExists(const std::string& path) {
  CTivorPackManager* packs = CTivorPackManager::InstancePtr();
  return packs && packs->FileExists(path.c_str());
}

// Pads to five digits: vnum 19 gives icon/item/00019.tga. The longest vnum has ten digits and
// makes 24 characters, which fits the 32-byte buffer.
std::string IconPath(uint32_t vnum) {
  char path[32];
  std::snprintf(path, sizeof(path), kIconFormat, vnum);
  return path;
}

uint32_t DecimalField(const std::string& field) { return static_cast<uint32_t>(ParseDecimalSaturated(field)); }

// Touches ASCII letters alone, so the result does not depend on the locale and bytes from 0x80 up
// stay as they are.
void ToUpperAscii(std::string& text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
}

// Record sizes the table has carried: 156 bytes as the client keeps them, 158 with two trailing bytes, and
// 152 without the vnum range.
bool ConvertRecord(const uint8_t* bytes, uint32_t size, TItemProtoRecord& record) {
  // Zeroing first matters for the 152-byte form, whose missing dwVnumRange then reads as 0,
  // meaning the record covers just its own vnum.
  std::memset(&record, 0, sizeof(record));
  auto* out = reinterpret_cast<uint8_t*>(&record);
  if (size == 152) {
    // The vnum keeps its place and the other 148 bytes move up by four, over the gap of the range
    // field: 4 + 148 = 152 bytes read, and 8 + 148 = 156 is the end of the record.
    std::memcpy(out, bytes, 4);
    std::memcpy(out + 8, bytes + 4, 148);
  } else {
    // Copies 156 bytes, so a 158-byte record loses its last two. The caller must have ruled out
    // smaller sizes, as nothing is checked here.
    std::memcpy(out, bytes, sizeof(record));
  }
  // Forces a terminator into both names, because HashItemName and other readers of them run until
  // a zero byte. A name filling all 25 bytes is cut to 24.
  record.szName[sizeof(record.szName) - 1] = 0;
  record.szLocaleName[sizeof(record.szLocaleName) - 1] = 0;
  return true;
}

// One strict UTF-8 character at i (no overlong forms, no surrogates, nothing above U+10FFFF): its code
// point and length, or 0 when the bytes there are no such character.
size_t DecodeUtf8At(const unsigned char* s, size_t n, size_t i, char32_t* out) {
  // The caller must pass i below n. Leads 0xC0 and 0xC1 could only start overlong forms and 0xF5
  // upwards would exceed Unicode, so they fall through to the 0 result along with stray
  // continuation bytes.
  const unsigned char lead = s[i];
  char32_t c;
  size_t length;
  if (lead < 0x80) {
    c = lead, length = 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    c = lead & 0x1F, length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    c = lead & 0x0F, length = 3;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    c = lead & 0x07, length = 4;
  } else {
    return 0;
  }
  // A character cut off by the end of the text is refused before its continuation bytes are read.
  if (i + length > n) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((s[i + k] & 0xC0) != 0x80) return 0;
    c = c << 6 | (s[i + k] & 0x3F);
  }
  // Catches what the lead byte cannot show: E0 80 80, for instance, decodes to 0 in three bytes,
  // which is overlong. On failure out is left unwritten.
  if ((length == 3 && c < 0x800) || (length == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
      (c >= 0xD800 && c <= 0xDFFF))
    return 0;
  *out = c;
  return length;
}

// Lower case independent of the user's locale: the character tables of the C.UTF-8 locale. The scripts
// item and skill names are mostly written in are answered without asking the tables: searches lower-case
// every name of the item table.
char32_t LowerCodePoint(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 0x20 : c;
  // 0xD7 is the multiplication sign, sitting among the capitals without a lower case of its own.
  if (c < 0x100) return c >= 0xC0 && c <= 0xDE && c != 0xD7 ? c + 0x20 : c;
  // Greek capitals and small letters, then Cyrillic ones.
  if (c >= 0x391 && c <= 0x3AB) return c == 0x3A2 ? c : c + 0x20;
  if (c >= 0x3AC && c <= 0x3CE) return c;
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;
  // This Cyrillic block lies 0x50 below its small letters, unlike the main alphabet's 0x20: U+0401
  // becomes U+0451.
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  if (c >= 0x430 && c <= 0x45F) return c;
  if ((c >= 0x3040 && c <= 0x30FF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7A3))
    return c;  // kana, CJK ideographs and Hangul syllables have no case
  // Created once, on the first character that none of the ranges above answers, and kept for the
  // life of the process. If the system has no such locale, the character is returned unchanged.
  static const locale_t invariant = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (invariant) {
    const wint_t lower = towlower_l(static_cast<wint_t>(c), invariant);
    // A mapping into the surrogates or beyond Unicode would not encode back.
    if (lower <= 0x10FFFF && !(lower >= 0xD800 && lower <= 0xDFFF)) return static_cast<char32_t>(lower);
  }
  return c;
}

}  // namespace

// All or nothing: with fewer than n bytes left, neither the destination nor the position changes.
bool CMemoryCursor::Read(void* destination, size_t n) {
  if (n > m_left) return false;
  std::memcpy(destination, m_data, n);
  Skip(n);
  return true;
}

std::optional<std::array<uint8_t, 16>> GetItemTableKey() {
  const std::optional<std::vector<uint8_t>> bytes = CKeySettings::Instance().GetHex(kItemTableKeySetting);
  if (!bytes) {
    // GetHex gives no bytes here; a second look at the raw setting tells a malformed value, which
    // is logged, from an absent one, which is passed over quietly.
    if (CKeySettings::Instance().Get(kItemTableKeySetting))
      SysErrFormat("CItemManager: the setting %s is not 32 hexadecimal digits", kItemTableKeySetting);
    return std::nullopt;
  }
  if (bytes->size() != 16) {
    SysErrFormat("CItemManager: the setting %s is not 32 hexadecimal digits", kItemTableKeySetting);
    return std::nullopt;
  }
  std::array<uint8_t, 16> key;
  std::copy(bytes->begin(), bytes->end(), key.begin());
  return key;
}

// Reads one packed block at the cursor: four 32-bit words (mark, enciphered size, compressed size,
// unpacked size), then the payload. The payload opens with the mark again, four bytes that let a
// wrong key be noticed. The bytes are replaced and the cursor ends behind the block on success
// only; after a failure the cursor may stand part-way through the header.
bool ReadItemProtoBlock(CMemoryCursor& cursor, const uint8_t* key, std::vector<uint8_t>& bytes) {
  const uint8_t* header = cursor.Position();
  const size_t available = cursor.Left();
  CLZObject block;
  uint32_t fourcc = 0, enciphered = 0, compressed = 0, original = 0;
  // What is no block header at all the codec refuses, in its own words.
  if (available < 16 || !cursor.ReadU32(fourcc) || fourcc != CLZObject::kFourCC) {
    block.BeginDecompress(header, available);
    return false;
  }
  if (!cursor.ReadU32(enciphered) || !cursor.ReadU32(compressed) || !cursor.ReadU32(original)) return false;
  if (compressed == 0 || original < 1 || original > kMaxBlockSize) return false;
  size_t blockLength = 16;
  if (enciphered != 0) {
    // The cipher works on whole 8-byte groups, and the payload must hold the 4-byte mark plus the
    // compressed data: 100 compressed bytes need at least 104 enciphered ones. The test against 4
    // comes before the subtraction so that it cannot wrap.
    if (enciphered % 8 != 0 || enciphered < 4 || enciphered > kMaxBlockSize || enciphered - 4 < compressed ||
        cursor.Left() < enciphered || !key)
      return false;
    blockLength += enciphered;
  } else {
    uint32_t check = 0;
    // An unenciphered payload shows its mark in the open, so it is checked here and the cursor has
    // then passed 20 bytes instead of 16.
    if (!cursor.ReadU32(check) || check != CLZObject::kFourCC || cursor.Left() < compressed) return false;
    blockLength += 4 + size_t{compressed};
  }
  // The block codec deciphers, checks the key and decompresses with the safe decoder.
  static const uint8_t kNoKey[16] = {};
  // The placeholder key is reached only when the block is not enciphered, since an enciphered
  // block without a key was refused above.
  if (!block.BeginDecompress(header, blockLength) || !block.Decompress(key ? key : kNoKey)) return false;
  bytes.assign(block.GetBuffer(), block.GetBuffer() + original);
  // Skips just what the header reads have not consumed. For 104 enciphered bytes the block is 120
  // long, 16 are already read and 104 remain.
  cursor.Skip(blockLength - (cursor.Position() - header));
  return true;
}

// Accepts two headers: MIPX with version, record size, count and block size, and MIPT with count
// and block size alone. The records are not touched unless the whole file passes the checks.
bool ReadItemProtoFile(const void* data, size_t size, const uint8_t* key, std::vector<TItemProtoRecord>& records) {
  if (!data || size < 4) return false;
  CMemoryCursor cursor(data, size);
  uint32_t fourcc = 0, count = 0, recordSize = 0, blockSize = 0;
  cursor.ReadU32(fourcc);
  if (fourcc == kFourCCMipx) {
    uint32_t version = 0;
    if (!cursor.ReadU32(version) || version != 1 || !cursor.ReadU32(recordSize) || !cursor.ReadU32(count) ||
        !cursor.ReadU32(blockSize))
      return false;
  } else if (fourcc == kFourCCMipt) {
    if (!cursor.ReadU32(count) || !cursor.ReadU32(blockSize)) return false;
  } else {
    return false;
  }
  // The block must fill the rest of the file exactly; a zero count is refused here, which also
  // protects the division below.
  if (count == 0 || blockSize != cursor.Left()) return false;
  std::vector<uint8_t> bytes;
  if (!ReadItemProtoBlock(cursor, key, bytes)) return false;
  // MIPT does not state its record size, so it follows from the unpacked length: 15600 bytes for
  // 100 records give 156.
  if (fourcc == kFourCCMipt) recordSize = static_cast<uint32_t>(bytes.size() / count);
  if (recordSize != 152 && recordSize != 156 && recordSize != 158) return false;
  // Multiplied in 64 bits so a large count cannot wrap to a matching value. This also catches a
  // remainder lost in the division, and bounds count by the unpacked data before the vector is
  // resized.
  if (uint64_t{count} * recordSize != bytes.size()) return false;
  records.resize(count);
  for (uint32_t i = 0; i < count; ++i) ConvertRecord(bytes.data() + size_t{i} * recordSize, recordSize, records[i]);
  return true;
}

uint32_t HashItemName(const char* name) {
  uint32_t hash = 5381;
  // Bytes from 0x80 up are sign-extended before they are added, so 0xE7 contributes -25 modulo
  // 2^32, the same on platforms where char is unsigned. The text "a" gives 5381 * 33 + 97 =
  // 177670.
  for (const char* p = name; *p; ++p) hash = hash * 33 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
  return hash;
}

// Lower-cases text into out, reusing its storage. The text must not point into out, which is
// resized before the first byte is read.
void NormalizeSearchTextInto(std::string_view text, std::string* out) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  // A lower-case character takes at most one byte more than its capital, and only from two bytes up.
  out->resize(n + n / 2);
  char* o = out->data();
  for (size_t i = 0; i < n;) {
    if (s[i] < 0x80) {
      *o++ = static_cast<char>(s[i] >= 'A' && s[i] <= 'Z' ? s[i] + 0x20 : s[i]);
      ++i;
      continue;
    }
    char32_t c;
    const size_t length = DecodeUtf8At(s, n, i, &c);
    // Whatever was already written to out is discarded, so a text is folded either wholly as UTF-8
    // or wholly as single bytes, never a mixture.
    if (length == 0) {
      // Not UTF-8: the whole text is folded byte by byte instead.
      out->assign(text);
      for (char& ch : *out) {
        const auto b = static_cast<unsigned char>(ch);
        if ((b >= 'A' && b <= 'Z') || (b >= 0x80 && b <= 0x9E && b != 0x97) || (b >= 0xC0 && b <= 0xDE && b != 0xD7))
          ch = static_cast<char>(b + 0x20);
      }
      return;
    }
    // The encoded length follows the lower-case character, not the source: the Kelvin sign U+212A
    // takes three bytes and becomes a one-byte k, while U+023A grows from two bytes to three.
    const char32_t lower = LowerCodePoint(c);
    if (lower < 0x80) {
      *o++ = static_cast<char>(lower);
    } else if (lower < 0x800) {
      *o++ = static_cast<char>(0xC0 | lower >> 6);
      *o++ = static_cast<char>(0x80 | (lower & 0x3F));
    } else if (lower < 0x10000) {
      *o++ = static_cast<char>(0xE0 | lower >> 12);
      *o++ = static_cast<char>(0x80 | (lower >> 6 & 0x3F));
      *o++ = static_cast<char>(0x80 | (lower & 0x3F));
    } else {
      *o++ = static_cast<char>(0xF0 | lower >> 18);
      *o++ = static_cast<char>(0x80 | (lower >> 12 & 0x3F));
      *o++ = static_cast<char>(0x80 | (lower >> 6 & 0x3F));
      *o++ = static_cast<char>(0x80 | (lower & 0x3F));
    }
    i += length;
  }
  // Cuts the generous first size back to the bytes really written.
  out->resize(static_cast<size_t>(o - out->data()));
}

std::string NormalizeSearchText(const std::string& text) {
  std::string out;
  NormalizeSearchTextInto(text, &out);
  return out;
}

bool ContainsNormalizedSearchText(const std::string& normalized, const std::string& normalizedSearch) {
  // Only an empty text lower-cases to an empty one.
  if (normalized.empty() || normalized.size() < normalizedSearch.size()) return false;
  // An empty search matches any text that is not itself empty.
  return normalizedSearch.empty() || normalized.find(normalizedSearch) != std::string::npos;
}

bool ContainsSearchText(const char* text, const std::string& normalizedSearch) {
  // A null or empty text matches nothing, not even an empty search.
  if (!text || !*text) return false;
  // One buffer for every text a search looks at.
  static thread_local std::string normalized;
  NormalizeSearchTextInto(text, &normalized);
  return ContainsNormalizedSearchText(normalized, normalizedSearch);
}

// Acts only on a leading quote: a text that merely ends in one is returned whole, as is a lone
// quote character. A pair of quotes with nothing between them gives an empty string.
std::string StripQuotes(const std::string& text) {
  if (text.size() <= 1 || text.front() != '"') return text;
  std::string out = text.substr(1);
  if (!out.empty() && out.back() == '"') out.pop_back();
  return out;
}

CItemManager::CItemManager() = default;

// Has to run before CItemData::DestroyPool, which deletes the very items the map still points to.
CItemManager::~CItemManager() { ReturnAllToPool(); }

bool CItemManager::LoadLocaleItemData(const char* folder) {
  const std::string base = folder ? folder : "";
  const std::string listPath = base + "/item_list.txt";
  const std::string tablePath = base + "/item_proto";
  const std::string descPath = base + "/itemdesc.txt";
  // Pointers to items handed out before this call must not be used after it. Scales are lost as
  // well, and LoadItemScale is not called from here, so it has to be run again.
  ReturnAllToPool();
  if (!LoadItemList(listPath.c_str())) SysErrFormat("Falha ao ler %s", listPath.c_str());
  // The one file whose failure fails the load; the list and the descriptions are only logged.
  // Items made from the list remain in the map even then.
  if (!LoadItemTable(tablePath.c_str())) {
    SysErrFormat("Falha ao ler %s", tablePath.c_str());
    return false;
  }
  if (!LoadItemDesc(descPath.c_str())) SysErrFormat("Falha ao ler %s", descPath.c_str());
  return true;
}

bool CItemManager::LoadItemList(const char* fileName) {
  return ForEachLine(fileName, false, [&](uint32_t line, std::vector<std::string>& fields) {
    // Runs of tabs count as one separator here, so an empty column shifts the rest. The columns
    // used are vnum, icon and an optional model; the second one is ignored.
    if (fields.size() != 3 && fields.size() != 4) {
      SysErrFormatRaw(" CItemManager::LoadItemList(%s) - StrangeLine in %u\n", fileName, line);
      return;
    }
    // A vnum listed twice yields the same item, whose files are then set again. Its record stays
    // empty until the table supplies it.
    CItemData* item = MakeItemData(DecimalField(fields[0]));
    item->SetDefaultItemData(fields[2].c_str(), fields.size() == 4 ? fields[3].c_str() : nullptr);
  });
}

bool CItemManager::LoadItemTable(const char* fileName) {
  std::string file;
  if (!ReadWholeFile(fileName, file)) return false;
  // A missing key is not an error yet: a table that is not enciphered loads without one.
  const std::optional<std::array<uint8_t, 16>> key = GetItemTableKey();
  std::vector<TItemProtoRecord> records;
  if (!ReadItemProtoFile(file.data(), file.size(), key ? key->data() : nullptr, records)) {
    SysErrFormat("Tabela de itens inválida: %s", fileName);
    return false;
  }
  // Emptied because the loop appends to it, and a second load of the table would otherwise list
  // the same items twice. A table that fails to parse leaves the former list in place.
  m_rangeItems.clear();
  std::map<uint32_t, uint32_t> vnumByNameHash;
  for (const TItemProtoRecord& record : records) {
    const uint32_t hash = HashItemName(record.szName);
    CItemData* item;
    auto found = m_itemMap.find(record.dwVnum);
    if (found == m_itemMap.end()) {
      std::string icon = IconPath(record.dwVnum);
      if (!FileExists(icon)) {
        auto sameName = vnumByNameHash.find(hash);
        // Without an icon of its own, the item takes the path of the first earlier record with the
        // same name hash, or else of its vnum rounded down to ten: 19 tries 00019.tga, then
        // 00010.tga. If that file is absent too, the fallback icon is used.
        icon = IconPath(sameName != vnumByNameHash.end() ? sameName->second : record.dwVnum / 10 * 10);
        if (!FileExists(icon)) icon = CItemData::kFallbackIconFileName;
      }
      item = CItemData::New();
      item->SetDefaultItemData(icon.c_str(), nullptr);
      m_itemMap.emplace(record.dwVnum, item);
      m_searchTextsBuilt = false;
    } else {
      item = found->second;
    }
    // Comes after the icon search so that a record cannot find itself, and try_emplace keeps the
    // first vnum seen for a name.
    vnumByNameHash.try_emplace(hash, record.dwVnum);
    item->SetItemTableData(record);
    if (record.dwVnumRange != 0) m_rangeItems.push_back(item);
  }
  return true;
}

bool CItemManager::LoadItemDesc(const char* fileName) {
  return ForEachLine(fileName, true, [&](uint32_t, std::vector<std::string>& fields) {
    // Short lines are padded with empty fields so that columns 2 and 3 can be read. Splitting at
    // every tab keeps these positions right when a column in between is empty.
    fields.resize(std::max<size_t>(fields.size(), 4));
    auto found = m_itemMap.find(DecimalField(fields[0]));
    if (found == m_itemMap.end()) return;
    found->second->SetDescription(StripQuotes(fields[2]));
    found->second->SetSummary(StripQuotes(fields[3]));
  });
}

bool CItemManager::LoadItemScale(const char* fileName) {
  struct SDefaultZ {
    const char* job;
    const char* sex;
    const char* z;
  };
  static const SDefaultZ kDefaultZ[] = {
      {"JOB_WOLFMAN", "M", "0"},     {"JOB_ASSASSIN", "M", "0.26"}, {"JOB_ASSASSIN", "F", "0.38"},
      {"JOB_SHAMAN", "M", "0.18"},   {"JOB_SHAMAN", "F", "0.26"},   {"JOB_SURA", "M", "0.21"},
      {"JOB_SURA", "F", "0.3"},      {"JOB_WARRIOR", "M", "0.15"},  {"JOB_WARRIOR", "F", "0.26"},
  };
  static const char* const kJobs[] = {"JOB_WARRIOR", "JOB_ASSASSIN", "JOB_SURA", "JOB_SHAMAN"};

  return ForEachLine(fileName, true, [&](uint32_t line, std::vector<std::string>& fields) {
    if (fields.size() < 6) {
      SysErrFormat("LoadItemScale: invalid line %u (%s).", line, fileName);
      return;
    }
    std::string job = fields[1];
    std::string sex = fields[2];
    ToUpperAscii(job);
    ToUpperAscii(sex);
    // A job that is not in kJobs keeps index 0.
    uint32_t jobIndex = 0;
    for (uint32_t j = 0; j < 4; ++j) {
      if (job == kJobs[j]) jobIndex = j;
    }
    // Male entries are 1 to 4 and female ones 6 to 9, within the ten of the table; JOB_SURA with F
    // gives 2 + 6 = 8. Any sex text other than F counts as male.
    const uint32_t entry = jobIndex + (sex == "F" ? 6 : 1);
    std::string x = "0", y = "0", z = "0";
    // Nine fields carry all three positions and seven carry z alone. Any other count takes z from
    // the defaults for this job and sex, or 0 if there is no match.
    if (fields.size() == 9) {
      x = fields[6], y = fields[7], z = fields[8];
    } else if (fields.size() == 7) {
      z = fields[6];
    } else {
      for (const SDefaultZ& d : kDefaultZ) {
        if (job == d.job && sex == d.sex) z = d.z;
      }
    }
    // A scale line only adds to items the list or the table defined: it never creates a prototype that
    // lookups would then find with an empty record.
    const uint32_t vnum = DecimalField(fields[0]);
    // One line serves five consecutive vnums, so a line for 100 sets 100 to 104 where those items
    // exist.
    for (uint32_t k = 0; k < 5; ++k) {
      auto found = m_itemMap.find(vnum + k);
      if (found != m_itemMap.end())
        found->second->SetScaleEntryFromText(entry, fields[3], fields[4], fields[5], x, y, z);
    }
  });
}

// An item with exactly this vnum wins over a range that covers it; overlapping ranges are settled
// by table order. The scan is linear in the number of range items.
CItemData* CItemManager::FindCovering(uint32_t vnum) const {
  auto found = m_itemMap.find(vnum);
  if (found != m_itemMap.end()) return found->second;
  for (CItemData* item : m_rangeItems) {
    const TItemProtoRecord* record = item->GetTableRecord();
    // The first test keeps the unsigned subtraction from wrapping, and subtracting avoids the
    // overflow that adding the range could cause. Vnum 1000 with range 10 covers 1001 to 1009
    // here; 1010 gives 10, which is not below 10.
    if (record->dwVnum < vnum && vnum - record->dwVnum < record->dwVnumRange) return item;
  }
  return nullptr;
}

bool CItemManager::FindItemData(uint32_t vnum, CItemData** item) const {
  // Vnum 0 is never found, even if the map holds such an entry. On failure the caller's pointer is
  // left as it was.
  if (vnum == 0) return false;
  CItemData* found = FindCovering(vnum);
  if (!found) return false;
  *item = found;
  return true;
}

bool CItemManager::SelectItemData(uint32_t vnum) {
  CItemData* found = FindCovering(vnum);
  // A failed selection keeps the previous one.
  if (!found) return false;
  m_selectedItemData = found;
  return true;
}

CItemData* CItemManager::MakeItemData(uint32_t vnum) {
  auto found = m_itemMap.find(vnum);
  if (found != m_itemMap.end()) return found->second;
  CItemData* item = CItemData::New();
  m_itemMap.emplace(vnum, item);
  // A new item changes the set being searched, which the text generation alone is not relied on to
  // show.
  m_searchTextsBuilt = false;
  return item;
}

void CItemManager::RefreshSearchTexts() const {
  // Two things can make the buffer stale: items added or removed, tracked by the flag, and texts
  // changed in existing items, tracked by the generation counter.
  if (m_searchTextsBuilt && m_searchGeneration == CItemData::GetSearchTextGeneration()) return;
  m_searchTexts.clear();
  m_searchVnums.clear();
  m_searchEnds.clear();
  for (const auto& [vnum, item] : m_itemMap) {
    // The items keep their texts lower-cased from when they were set; none holds a terminator.
    m_searchTexts += item->GetSearchName();
    m_searchTexts += '\0';
    m_searchTexts += item->GetSearchDescription();
    m_searchTexts += '\0';
    m_searchVnums.push_back(vnum);
    // Holds the offset just behind the item's second terminator. A name of 2 bytes and a
    // description of 3 make 2 + 1 + 3 + 1 = 7, so the first item ends at 7 and the next begins
    // there.
    m_searchEnds.push_back(m_searchTexts.size());
  }
  m_searchGeneration = CItemData::GetSearchTextGeneration();
  m_searchTextsBuilt = true;
}

// Appends to vnums without clearing it, at most maxCount entries and each item once, in the map's
// order.
void CItemManager::SearchItemsByText(const std::string& text, std::vector<uint32_t>* vnums, size_t maxCount) const {
  if (!vnums || text.empty() || maxCount == 0) return;
  const std::string search = NormalizeSearchText(text);
  size_t found = 0;
  if (search.empty() || search.find('\0') != std::string::npos) {
    // A text that could run across the terminators is looked for item by item.
    for (const auto& [vnum, item] : m_itemMap) {
      if (ContainsNormalizedSearchText(item->GetSearchName(), search) ||
          ContainsNormalizedSearchText(item->GetSearchDescription(), search)) {
        vnums->push_back(vnum);
        if (++found >= maxCount) return;
      }
    }
    return;
  }
  RefreshSearchTexts();
  // The first place the text occurs names the first item that holds it, in either of its texts; the next
  // look starts at the item after it.
  const char* texts = m_searchTexts.data();
  const size_t size = m_searchTexts.size();
  size_t from = 0, item = 0;
  while (from < size) {
    // Searches raw bytes by length, so the terminators inside the buffer do not stop it; as the
    // search text contains none, a hit cannot span two texts.
    const void* hit = memmem(texts + from, size - from, search.data(), search.size());
    if (!hit) return;
    const size_t at = static_cast<size_t>(static_cast<const char*>(hit) - texts);
    // Finds the first end greater than the hit, which is the item holding it: with ends 7 and 12,
    // a hit at 3 gives item 0 and one at 7 gives item 1. Items already passed are left out of the
    // bisection.
    item = static_cast<size_t>(std::upper_bound(m_searchEnds.begin() + static_cast<std::ptrdiff_t>(item),
                                                m_searchEnds.end(), at) -
                               m_searchEnds.begin());
    vnums->push_back(m_searchVnums[item]);
    if (++found >= maxCount) return;
    // Jumps to the end of the item just reported, so further hits in its name or description do
    // not list it again.
    from = m_searchEnds[item++];
  }
}

// The range list and the selection point at items just given back, so they must be cleared with
// the map. Dropping the flag keeps a later search from answering out of the old buffer.
void CItemManager::ReturnAllToPool() {
  for (auto& [vnum, item] : m_itemMap) CItemData::Delete(item);
  m_itemMap.clear();
  m_rangeItems.clear();
  m_selectedItemData = nullptr;
  m_searchTextsBuilt = false;
}
