/*
 * Reads the monster table from its packed file and answers lookups on it by vnum. A file passes
 * through a header check, ReadItemProtoBlock for the enciphered or packed block, and a division of
 * the unpacked size by the record count, which selects the stored layout. ConvertMobRecord then
 * copies each record into the one TMobTable form, so the lookups need not know which layout was
 * stored. LoadNonPlayerData keeps the results in m_records, and nearly all getters go through
 * GetTable and fall back to a neutral value when it returns null.
 */
#include "character/PythonNonPlayer.h"

#include <algorithm>
#include <cstring>

#include "actor/ItemManager.h"
#include "character/InstanceBase.h"
#include "character/PythonCharacterManager.h"
#include "core/ErrorLog.h"
#include "core/KeySettings.h"
#include "core/MappedFileBlock.h"
#include "resource/TivorPackManager.h"

// The runs in LayoutOf are written as offsets into TMobTable, so a field that moves would silently
// receive another field's bytes. The size check in the header cannot notice two fields trading
// places; these checks can.
static_assert(offsetof(TMobTable, szDisplayName) == 133);
static_assert(offsetof(TMobTable, bType) == 262);
static_assert(offsetof(TMobTable, bLevel) == 265);
static_assert(offsetof(TMobTable, dwGoldMin) == 267);
static_assert(offsetof(TMobTable, bRegenCycle) == 283);
static_assert(offsetof(TMobTable, dwAIFlag) == 287);
static_assert(offsetof(TMobTable, bST) == 299);
static_assert(offsetof(TMobTable, dwDamageRange) == 303);
static_assert(offsetof(TMobTable, abResist) == 326);
static_assert(offsetof(TMobTable, bOnClickType) == 346);
static_assert(offsetof(TMobTable, szReserved348) == 348);
static_assert(offsetof(TMobTable, fDamMultiply) == 413);
static_assert(offsetof(TMobTable, dwTintColor) == 425);
static_assert(offsetof(TMobTable, aSkills) == 433);
static_assert(offsetof(TMobTable, reserved458) == 458);

namespace {

// The first letter sits in the lowest byte, which gives 0x54504D4D.
constexpr uint32_t kFourCCMmpt = 'M' | 'M' << 8 | 'P' << 16 | 'T' << 24;

// A run of record offsets [begin, end) that a stored layout keeps at begin + shift.
struct SRun {
  uint32_t begin, end;
  int32_t shift;
};

// The runs of each stored size; offsets no run covers stay zero.
bool LayoutOf(uint32_t size, const SRun** runs, size_t* count) {
  // This is the layout of TMobTable itself, so one unshifted run copies the whole record.
  static const SRun k463[] = {{0, 463, 0}};
  // Stored byte 337 has no field here. Everything from offset 337 on is read one byte later:
  // bOnClickType at 346 comes from stored byte 347.
  static const SRun k464[] = {{0, 337, 0}, {337, 463, 1}};
  // Stored bytes 266, 338 and 339 are passed over, so dwGoldMin at 267 comes from 268 and
  // bOnClickType at 346 from 349. The last byte read is 465; what a 470- or 471-byte record holds
  // after it is dropped.
  static const SRun k470[] = {{0, 266, 0}, {266, 337, 1}, {337, 463, 3}};
  // Only the first entry of aSkills is stored. Offsets 438 to 457, the other four, stay zero, and
  // the five bytes at 458 come from stored bytes 438 to 442.
  static const SRun k443[] = {{0, 438, 0}, {458, 463, -20}};
  // ConvertMobRecord copies without bounds checks, so a new layout must keep each end within 463
  // and each end + shift within the stored size. For 443 the last run ends at 463 - 20 = 443,
  // exactly the size.
  switch (size) {
    case 463:
      *runs = k463, *count = std::size(k463);
      return true;
    case 464:
      *runs = k464, *count = std::size(k464);
      return true;
    case 470:
    case 471:
      *runs = k470, *count = std::size(k470);
      return true;
    case 443:
      *runs = k443, *count = std::size(k443);
      return true;
    default:
      return false;
  }
}

// A text field keeps what stands before its first NUL, at most width - 1 bytes; the rest is zero.
void EndText(char* field, size_t width) {
  // The search stops one byte before the end, so at least one zero is written. A 129-byte field
  // with no NUL keeps 128 bytes and loses the last.
  const size_t length = strnlen(field, width - 1);
  std::memset(field + length, 0, width - length);
}

}  // namespace

// Asks LayoutOf itself, so the sizes accepted here and the sizes ConvertMobRecord can handle
// cannot drift apart.
bool IsMobRecordSize(uint32_t size) {
  const SRun* runs = nullptr;
  size_t count = 0;
  return LayoutOf(size, &runs, &count);
}

void ConvertMobRecord(const uint8_t* stored, uint32_t size, TMobTable& record) {
  // Zeroing comes first because a layout may leave gaps, as the 443-byte one does. A size without
  // a layout returns just below with the record all zero and no other sign.
  std::memset(&record, 0, sizeof(record));
  const SRun* runs = nullptr;
  size_t count = 0;
  if (!LayoutOf(size, &runs, &count)) return;
  auto* bytes = reinterpret_cast<uint8_t*>(&record);
  // The shift is added to the pointer after begin, so a negative one steps back: offset 458 with
  // shift -20 reads from stored + 438.
  for (size_t i = 0; i < count; ++i)
    std::memcpy(bytes + runs[i].begin, stored + runs[i].begin + runs[i].shift, runs[i].end - runs[i].begin);
  // The getters build strings from these arrays up to the first NUL, so the fields have to be
  // terminated here, after the copy.
  EndText(record.szName, sizeof(record.szName));
  EndText(record.szDisplayName, sizeof(record.szDisplayName));
  EndText(record.szReserved348, sizeof(record.szReserved348));
}

namespace {

// The unpacked records of a table file and the size of one; the error says why there are none.
SMobTableRead UnpackMobProtoFile(const void* data, size_t size, const uint8_t* key,
                                 std::vector<uint8_t>& bytes, uint32_t* count) {
  SMobTableRead result;
  // Null data becomes an empty cursor, so the first read fails and the result is Short.
  CMemoryCursor cursor(data, data ? size : 0);
  uint32_t fourcc = 0, blockSize = 0;
  if (!cursor.ReadU32(fourcc)) {
    result.error = EMobTableError::Short;
    return result;
  }
  if (fourcc != kFourCCMmpt) {
    result.error = EMobTableError::Fourcc;
    return result;
  }
  // The order matters: the count comes before the block size in the file, and Left() is compared
  // only once both have been consumed.
  if (!cursor.ReadU32(*count) || !cursor.ReadU32(blockSize) || cursor.Left() < blockSize) {
    result.error = EMobTableError::Short;
    return result;
  }
  // The block is read from its own bytes only, never from what may follow it in the file.
  CMemoryCursor block(cursor.Position(), blockSize);
  if (!ReadItemProtoBlock(block, key, bytes)) {
    result.error = EMobTableError::Block;
    return result;
  }
  result.unpackedSize = static_cast<uint32_t>(bytes.size());
  // This test has to stand before the division below.
  if (*count == 0) {
    result.error = EMobTableError::NoRecords;
    return result;
  }
  // For example, 926 unpacked bytes and a count of 2 give records of 463 with remainder 0.
  // Rounding down keeps count * recordSize within the unpacked bytes, which the conversion loops
  // rely on. A count larger than the byte total gives size 0, which no layout has.
  result.recordSize = result.unpackedSize / *count;
  result.remainder = result.unpackedSize % *count;
  // A size no layout has would give records of zeros; the table is refused instead.
  if (!IsMobRecordSize(result.recordSize)) result.error = EMobTableError::RecordSize;
  return result;
}

}  // namespace

SMobTableRead ReadMobProtoFile(const void* data, size_t size, const uint8_t* key,
                               std::vector<TMobTable>& records) {
  // Cleared before anything can fail, so a caller sees no earlier records after an error.
  records.clear();
  std::vector<uint8_t> bytes;
  uint32_t count = 0;
  const SMobTableRead result = UnpackMobProtoFile(data, size, key, bytes, &count);
  if (result.error != EMobTableError::None) return result;
  // Records sharing a vnum are all kept here, unlike in LoadNonPlayerData, where the first one
  // wins.
  records.resize(count);
  for (uint32_t i = 0; i < count; ++i)
    ConvertMobRecord(bytes.data() + size_t{i} * result.recordSize, result.recordSize, records[i]);
  return result;
}

std::optional<std::array<uint8_t, 16>> GetMobTableKey() {
  const std::optional<std::vector<uint8_t>> bytes = CKeySettings::Instance().GetHex(kMobTableKeySetting);
  if (!bytes || bytes->size() != 16) {
    // A second lookup tells a malformed setting from an absent one: absence is normal and stays
    // silent, since plain blocks need no key.
    if (CKeySettings::Instance().Get(kMobTableKeySetting))
      SysErrFormat("CPythonNonPlayer: the setting %s is not 32 hexadecimal digits", kMobTableKeySetting);
    return std::nullopt;
  }
  std::array<uint8_t, 16> key;
  std::copy(bytes->begin(), bytes->end(), key.begin());
  return key;
}

CPythonNonPlayer::CPythonNonPlayer() = default;

CPythonNonPlayer::~CPythonNonPlayer() {
  // Unregisters only itself, so that characters are not left with a dangling pointer, while a
  // different table registered meanwhile stays in place.
  if (ICharacterMonsterTable::Get() == this) ICharacterMonsterTable::Set(nullptr);
}

bool CPythonNonPlayer::LoadNonPlayerData(const char* fileName) {
  LogFormat("CPythonNonPlayer::LoadNonPlayerData: %s, sizeof(TMobTable)=%u\n", fileName,
            static_cast<unsigned>(sizeof(TMobTable)));
  CTivorPackManager* packs = CTivorPackManager::InstancePtr();
  CMappedFileBlock file;
  const void* data = nullptr;
  if (!packs || !packs->OpenFile(&file, fileName, &data) || !data) return false;

  // A missing key does not stop the load; null is passed on, and a block that needs no key still
  // reads.
  const std::optional<std::array<uint8_t, 16>> key = GetMobTableKey();
  std::vector<uint8_t> bytes;
  uint32_t count = 0;
  const SMobTableRead read =
      UnpackMobProtoFile(data, file.GetSize(), key ? key->data() : nullptr, bytes, &count);
  // There is no default case: an error value added to the enum without a case here would run on
  // into the loading loop.
  switch (read.error) {
    case EMobTableError::None:
      break;
    case EMobTableError::Fourcc:
      SysErrFormat("CPythonNonPlayer::LoadNonPlayerData: invalid Mob proto type %s", fileName);
      return false;
    // With 930 bytes and a count of 2 the line reports size 930, structSize 465 and structDiff 0.
    case EMobTableError::RecordSize:
      SysErrFormat(
          "CPythonNonPlayer::LoadNonPlayerData: invalid size %u check data format. structSize %u, "
          "structDiff %u",
          read.unpackedSize, read.recordSize, read.remainder);
      return false;
    case EMobTableError::NoRecords:
      SysErrFormat("CPythonNonPlayer::LoadNonPlayerData: %s holds no record", fileName);
      return false;
    case EMobTableError::Short:
    case EMobTableError::Block:
      // The block codec has said what was wrong with the block; the locale loader names the file.
      return false;
  }
  // Every layout keeps the vnum first; a vnum already held keeps its record and the new one is not made.
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* stored = bytes.data() + size_t{i} * read.recordSize;
    uint32_t vnum = 0;
    // Copied rather than read through a pointer, because records of odd sizes such as 463 do not
    // keep the vnum aligned.
    std::memcpy(&vnum, stored, sizeof(vnum));
    // A new entry starts as a null pointer and is filled just below. Testing first spares the
    // allocation and conversion for duplicates, whether they come from this file or an earlier
    // one.
    auto [at, added] = m_records.try_emplace(vnum);
    if (!added) continue;
    at->second = std::make_unique<TMobTable>();
    ConvertMobRecord(stored, read.recordSize, *at->second);
  }
  return true;
}

// Invalidates every pointer GetTable has handed out. Loading does not clear by itself, so without
// this call first, records from an earlier file win over those of the next.
void CPythonNonPlayer::DeleteAllRecords() { m_records.clear(); }

// Each record has its own allocation, so the pointer stays good while further files are loaded,
// until the records are deleted or the table is destroyed.
const TMobTable* CPythonNonPlayer::GetTable(uint32_t vnum) const {
  auto found = m_records.find(vnum);
  return found == m_records.end() ? nullptr : found->second.get();
}

std::string CPythonNonPlayer::GetMonsterName(uint32_t vnum) const {
  const TMobTable* table = GetTable(vnum);
  return table ? std::string(table->szDisplayName) : std::string();
}

// Unlike GetMonsterName, this tells an unknown vnum from an empty name. On false the output is
// untouched, and a null output merely tests for presence.
bool CPythonNonPlayer::FindMonsterName(uint32_t vnum, std::string* name) const {
  const TMobTable* table = GetTable(vnum);
  if (!table) return false;
  if (name) *name = table->szDisplayName;
  return true;
}

uint32_t CPythonNonPlayer::GetMonsterLevel(uint32_t vnum) const {
  const TMobTable* table = GetTable(vnum);
  return table ? table->bLevel : 0;
}

// The return value carries presence, because type 0 alone could not be told from an unknown vnum.
bool CPythonNonPlayer::GetInstanceType(uint32_t vnum, uint8_t* type) const {
  const TMobTable* table = GetTable(vnum);
  if (!table) return false;
  if (type) *type = table->bType;
  return true;
}

uint8_t CPythonNonPlayer::GetEventType(uint32_t vnum) const {
  const TMobTable* table = GetTable(vnum);
  return table ? table->bOnClickType : 0;
}

// Goes from the virtual id to the character, then to its race, which is the vnum. A missing
// manager, character or record ends in 0, the same value as ON_CLICK_EVENT_NONE.
uint8_t CPythonNonPlayer::GetEventTypeByVID(uint32_t vid) const {
  CPythonCharacterManager* characters = CPythonCharacterManager::InstancePtr();
  CInstanceBase* instance = characters ? characters->GetInstancePtr(vid) : nullptr;
  return instance ? GetEventType(instance->GetRace()) : 0;
}

uint32_t CPythonNonPlayer::GetMobTint(uint32_t vnum) const {
  const TMobTable* table = GetTable(vnum);
  return table ? table->dwTintColor : 0;
}

bool CPythonNonPlayer::IsAggressiveMob(uint32_t vnum) const {
  const TMobTable* table = GetTable(vnum);
  return table && (table->dwAIFlag & kAggressiveFlag) != 0;
}

bool CPythonNonPlayer::IsMonsterStone(uint32_t vnum) const {
  const TMobTable* table = GetTable(vnum);
  return table && table->bType == kStoneType;
}

// True when at least one of the given bits is set, not necessarily all: flags 6 match a record
// holding 4. Flags of 0 match nothing.
bool CPythonNonPlayer::IsMonsterRaceFlag(uint32_t vnum, uint32_t flags) const {
  const TMobTable* table = GetTable(vnum);
  return table && (table->dwRaceFlag & flags) != 0;
}

uint32_t CPythonNonPlayer::GetMonsterRaceFlag(uint32_t vnum) const {
  const TMobTable* table = GetTable(vnum);
  return table ? table->dwRaceFlag : 0;
}

// The bound keeps an index of 11 or more from reading into the fields after abResist.
uint8_t CPythonNonPlayer::GetMonsterResist(uint32_t vnum, uint8_t index) const {
  const TMobTable* table = GetTable(vnum);
  return table && index < MOB_RESIST_MAX_NUM ? table->abResist[index] : 0;
}

// An unknown vnum gives 0, not a neutral 1, so a caller that multiplies by it gets 0.
float CPythonNonPlayer::GetMonsterDamageMultiply(uint32_t vnum) const {
  const TMobTable* table = GetTable(vnum);
  return table ? table->fDamMultiply : 0.0f;
}

uint8_t CPythonNonPlayer::GetMonsterST(uint32_t vnum) const {
  const TMobTable* table = GetTable(vnum);
  return table ? table->bST : 0;
}

uint8_t CPythonNonPlayer::GetMonsterDX(uint32_t vnum) const {
  const TMobTable* table = GetTable(vnum);
  return table ? table->bDX : 0;
}

// The range is stored with the lower bound at index 0 and the upper at 1; the order of the two is
// taken from the file unchecked.
uint32_t CPythonNonPlayer::GetMonsterDamageMin(uint32_t vnum) const {
  const TMobTable* table = GetTable(vnum);
  return table ? table->dwDamageRange[0] : 0;
}

uint32_t CPythonNonPlayer::GetMonsterDamageMax(uint32_t vnum) const {
  const TMobTable* table = GetTable(vnum);
  return table ? table->dwDamageRange[1] : 0;
}

uint32_t CPythonNonPlayer::GetMonsterExp(uint32_t vnum) const {
  const TMobTable* table = GetTable(vnum);
  return table ? table->dwExp : 0;
}

uint32_t CPythonNonPlayer::GetMonsterMaxHP(uint32_t vnum) const {
  const TMobTable* table = GetTable(vnum);
  return table ? table->dwMaxHP : 0;
}

uint32_t CPythonNonPlayer::GetMonsterGoldMin(uint32_t vnum) const {
  const TMobTable* table = GetTable(vnum);
  return table ? table->dwGoldMin : 0;
}

uint32_t CPythonNonPlayer::GetMonsterGoldMax(uint32_t vnum) const {
  const TMobTable* table = GetTable(vnum);
  return table ? table->dwGoldMax : 0;
}

uint8_t CPythonNonPlayer::GetMonsterRegenCycle(uint32_t vnum) const {
  const TMobTable* table = GetTable(vnum);
  return table ? table->bRegenCycle : 0;
}

uint8_t CPythonNonPlayer::GetMonsterRegenPercent(uint32_t vnum) const {
  const TMobTable* table = GetTable(vnum);
  return table ? table->bRegenPercent : 0;
}

// Serves the character side, which needs to know whether the race exists; GetMonsterLevel gives 0
// both for a missing record and for level 0.
bool CPythonNonPlayer::GetLevel(uint32_t race, uint32_t* level) {
  const TMobTable* table = GetTable(race);
  if (!table) return false;
  if (level) *level = table->bLevel;
  return true;
}
