#pragma once
// The monster table: the prototype record of every monster and non-player character, keyed by its number
// (the vnum, which is also the race number of a character), read once per locale from "mob_proto".
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "character/CharacterServices.h"
#include "core/Singleton.h"

// The setting in "configs/keys" that holds the monster table's 16-byte XTEA key, as 32 hexadecimal digits.
inline constexpr const char* kMobTableKeySetting = "mob_proto_key";

#pragma pack(push, 1)
struct TMobSkillLevel {
  uint32_t dwVnum;
  uint8_t bLevel;
};

// One record, 463 bytes back to back; also the stored layout of 463-byte tables. The reserved fields are
// carried so that every stored layout converts without loss; the client does not read them.
struct TMobTable {
  uint32_t dwVnum;
  char szName[129];
  char szDisplayName[129];
  uint8_t bType;  // instance type; 2 is a stone
  uint8_t bGrade;
  uint8_t reserved264;
  uint8_t bLevel;
  uint8_t reserved266;
  uint32_t dwGoldMin;
  uint32_t dwGoldMax;
  uint32_t dwExp;
  uint32_t dwMaxHP;
  uint8_t bRegenCycle;
  uint8_t bRegenPercent;
  uint16_t reserved285;
  uint32_t dwAIFlag;
  uint32_t dwRaceFlag;
  uint32_t reserved295;
  uint8_t bST;
  uint8_t bDX;
  uint8_t reserved301[2];
  uint32_t dwDamageRange[2];
  uint16_t reserved311[2];
  uint8_t reserved315;
  uint16_t reserved316[2];
  uint8_t reserved320[6];
  uint8_t abResist[11];
  uint32_t reserved337[2];
  uint8_t reserved345;
  uint8_t bOnClickType;
  uint8_t reserved347;
  char szReserved348[65];
  float fDamMultiply;
  uint32_t reserved417[2];
  uint32_t dwTintColor;
  uint32_t reserved429;
  TMobSkillLevel aSkills[5];
  uint8_t reserved458[5];
};
#pragma pack(pop)
static_assert(sizeof(TMobTable) == 463, "the monster record is 463 bytes");

// Why a monster table file did not read.
enum class EMobTableError {
  None,
  Short,       // shorter than its header or its block
  Fourcc,      // not "MMPT"
  Block,       // the block does not decipher or unpack
  NoRecords,   // a record count of 0
  RecordSize,  // a record size no layout has
};

struct SMobTableRead {
  EMobTableError error = EMobTableError::None;
  uint32_t unpackedSize = 0;
  uint32_t recordSize = 0;  // unpacked size / count
  uint32_t remainder = 0;   // unpacked size % count
};

// The records of a monster table file, in file order, converted to the 463-byte layout. The key deciphers
// an enciphered block; without one only plain blocks read.
SMobTableRead ReadMobProtoFile(const void* data, size_t size, const uint8_t* key,
                               std::vector<TMobTable>& records);
// Whether records of this stored size can be read.
bool IsMobRecordSize(uint32_t size);
// One stored record of the given size into the 463-byte layout (the size must be one IsMobRecordSize takes).
void ConvertMobRecord(const uint8_t* stored, uint32_t size, TMobTable& record);
// The monster table key of the key settings; empty (with one error-log line) when it is set but is not 16
// bytes of hexadecimal.
std::optional<std::array<uint8_t, 16>> GetMobTableKey();

class CPythonNonPlayer : public CSingleton<CPythonNonPlayer>, public ICharacterMonsterTable {
 public:
  enum EClickEvent : uint8_t {
    ON_CLICK_EVENT_NONE = 0,
    ON_CLICK_EVENT_BATTLE = 1,
    ON_CLICK_EVENT_SHOP = 2,
    ON_CLICK_EVENT_TALK = 3,
    ON_CLICK_EVENT_VEHICLE = 4,
  };
  enum EGrade : uint8_t { PAWN, S_PAWN, KNIGHT, S_KNIGHT, BOSS, KING };
  enum EResist : uint8_t {
    MOB_RESIST_SWORD,
    MOB_RESIST_TWOHAND,
    MOB_RESIST_DAGGER,
    MOB_RESIST_BELL,
    MOB_RESIST_FAN,
    MOB_RESIST_BOW,
    MOB_RESIST_FIRE,
    MOB_RESIST_ELECT,
    MOB_RESIST_MAGIC,
    MOB_RESIST_WIND,
    MOB_RESIST_POISON,
    MOB_RESIST_MAX_NUM,
  };
  static constexpr uint8_t kStoneType = 2;
  static constexpr uint32_t kAggressiveFlag = 1;

  CPythonNonPlayer();
  ~CPythonNonPlayer() override;

  // Adds the records of the file to those held; a vnum already held keeps its record. False when the file
  // cannot be opened or is not a monster table.
  bool LoadNonPlayerData(const char* fileName);
  void DeleteAllRecords();

  const TMobTable* GetTable(uint32_t vnum) const;
  size_t GetRecordCount() const { return m_records.size(); }

  // Each answers 0 (false, an empty name) for a vnum that is not in the table.
  std::string GetMonsterName(uint32_t vnum) const;
  bool FindMonsterName(uint32_t vnum, std::string* name) const;
  uint32_t GetMonsterLevel(uint32_t vnum) const;
  bool GetInstanceType(uint32_t vnum, uint8_t* type) const;
  uint8_t GetEventType(uint32_t vnum) const;
  // The click event type of the race of the character with that virtual id; 0 when there is none.
  uint8_t GetEventTypeByVID(uint32_t vid) const;
  uint32_t GetMobTint(uint32_t vnum) const;
  bool IsAggressiveMob(uint32_t vnum) const;
  bool IsMonsterStone(uint32_t vnum) const;
  bool IsMonsterRaceFlag(uint32_t vnum, uint32_t flags) const;
  uint32_t GetMonsterRaceFlag(uint32_t vnum) const;
  uint8_t GetMonsterResist(uint32_t vnum, uint8_t index) const;
  float GetMonsterDamageMultiply(uint32_t vnum) const;
  uint8_t GetMonsterST(uint32_t vnum) const;
  uint8_t GetMonsterDX(uint32_t vnum) const;
  uint32_t GetMonsterDamageMin(uint32_t vnum) const;
  uint32_t GetMonsterDamageMax(uint32_t vnum) const;
  uint32_t GetMonsterExp(uint32_t vnum) const;
  uint32_t GetMonsterMaxHP(uint32_t vnum) const;
  uint32_t GetMonsterGoldMin(uint32_t vnum) const;
  uint32_t GetMonsterGoldMax(uint32_t vnum) const;
  uint8_t GetMonsterRegenCycle(uint32_t vnum) const;
  uint8_t GetMonsterRegenPercent(uint32_t vnum) const;

  // What characters read of the table.
  bool GetTableType(uint32_t race, uint8_t* type) override { return GetInstanceType(race, type); }
  bool GetLevel(uint32_t race, uint32_t* level) override;
  bool GetName(uint32_t race, std::string* name) override { return FindMonsterName(race, name); }
  bool IsAggressive(uint32_t race) override { return IsAggressiveMob(race); }
  uint32_t GetTint(uint32_t race) override { return GetMobTint(race); }

 private:
  std::map<uint32_t, std::unique_ptr<TMobTable>> m_records;
};
