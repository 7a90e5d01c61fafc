#pragma once
// The client's prototype of one item kind (one vnum): its table record, model, drop-model and icon files,
// description texts and the per-job, per-sex scale table of items worn as sashes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "actor/RaceData.h"
#include "core/Pool.h"

class CResource;
class CGraphicImage;

#pragma pack(push, 1)
struct TItemLimit {
  uint8_t bType;
  int32_t lValue;
};

struct TItemApply {
  uint8_t bType;
  int32_t lValue;
};

// One record of the item table as the client keeps it: 156 bytes, packed, little-endian.
struct TItemProtoRecord {
  uint32_t dwVnum;
  uint32_t dwVnumRange;  // when not 0 the record also stands for vnum + 1 ... vnum + range - 1
  char szName[25];
  char szLocaleName[25];
  uint8_t bType;
  uint8_t bSubType;
  uint8_t bReserved60;  // carried for the table's producer, not read here
  uint8_t bSize;
  uint32_t dwAntiFlags;
  uint32_t dwFlags;
  uint32_t dwWearFlags;
  uint32_t dwReserved74;
  uint32_t dwIBuyItemPrice;
  uint32_t dwISellItemPrice;
  TItemLimit aLimits[2];
  TItemApply aApplies[3];
  int32_t alValues[6];
  int32_t alSockets[3];
  uint32_t dwRefinedVnum;
  uint16_t wReserved151;
  uint8_t bReserved153;
  uint8_t bSpecular;
  uint8_t bRefineEffectBonus;
};
#pragma pack(pop)
static_assert(sizeof(TItemProtoRecord) == 156);

// The named apply types, in code order (codes 57, 75, 76, 77 and 83 have no name).
#define QV_ITEM_APPLY_TYPES(X) \
    X(APPLY_NONE, 0) X(APPLY_MAX_HP, 1) X(APPLY_MAX_SP, 2) X(APPLY_CON, 3) X(APPLY_INT, 4) X(APPLY_STR, 5) \
    X(APPLY_DEX, 6) X(APPLY_ATT_SPEED, 7) X(APPLY_MOV_SPEED, 8) X(APPLY_CAST_SPEED, 9) X(APPLY_HP_REGEN, 10) \
    X(APPLY_SP_REGEN, 11) X(APPLY_POISON_PCT, 12) X(APPLY_STUN_PCT, 13) X(APPLY_SLOW_PCT, 14) \
    X(APPLY_CRITICAL_PCT, 15) X(APPLY_PENETRATE_PCT, 16) X(APPLY_ATTBONUS_HUMAN, 17) \
    X(APPLY_ATTBONUS_ANIMAL, 18) X(APPLY_ATTBONUS_ORC, 19) X(APPLY_ATTBONUS_MILGYO, 20) \
    X(APPLY_ATTBONUS_UNDEAD, 21) X(APPLY_ATTBONUS_DEVIL, 22) X(APPLY_STEAL_HP, 23) X(APPLY_STEAL_SP, 24) \
    X(APPLY_MANA_BURN_PCT, 25) X(APPLY_DAMAGE_SP_RECOVER, 26) X(APPLY_BLOCK, 27) X(APPLY_DODGE, 28) \
    X(APPLY_RESIST_SWORD, 29) X(APPLY_RESIST_TWOHAND, 30) X(APPLY_RESIST_DAGGER, 31) X(APPLY_RESIST_BELL, 32) \
    X(APPLY_RESIST_FAN, 33) X(APPLY_RESIST_BOW, 34) X(APPLY_RESIST_FIRE, 35) X(APPLY_RESIST_ELEC, 36) \
    X(APPLY_RESIST_MAGIC, 37) X(APPLY_RESIST_WIND, 38) X(APPLY_REFLECT_MELEE, 39) X(APPLY_REFLECT_CURSE, 40) \
    X(APPLY_POISON_REDUCE, 41) X(APPLY_KILL_SP_RECOVER, 42) X(APPLY_EXP_DOUBLE_BONUS, 43) \
    X(APPLY_GOLD_DOUBLE_BONUS, 44) X(APPLY_ITEM_DROP_BONUS, 45) X(APPLY_POTION_BONUS, 46) \
    X(APPLY_KILL_HP_RECOVER, 47) X(APPLY_IMMUNE_STUN, 48) X(APPLY_IMMUNE_SLOW, 49) X(APPLY_IMMUNE_FALL, 50) \
    X(APPLY_SKILL, 51) X(APPLY_BOW_DISTANCE, 52) X(APPLY_ATT_GRADE_BONUS, 53) X(APPLY_DEF_GRADE_BONUS, 54) \
    X(APPLY_MAGIC_ATT_GRADE, 55) X(APPLY_MAGIC_DEF_GRADE, 56) X(APPLY_MAX_STAMINA, 58) \
    X(APPLY_ATTBONUS_WARRIOR, 59) X(APPLY_ATTBONUS_ASSASSIN, 60) X(APPLY_ATTBONUS_SURA, 61) \
    X(APPLY_ATTBONUS_SHAMAN, 62) X(APPLY_ATTBONUS_MONSTER, 63) X(APPLY_MALL_ATTBONUS, 64) \
    X(APPLY_MALL_DEFBONUS, 65) X(APPLY_MALL_EXPBONUS, 66) X(APPLY_MALL_ITEMBONUS, 67) \
    X(APPLY_MALL_GOLDBONUS, 68) X(APPLY_MAX_HP_PCT, 69) X(APPLY_MAX_SP_PCT, 70) \
    X(APPLY_SKILL_DAMAGE_BONUS, 71) X(APPLY_NORMAL_HIT_DAMAGE_BONUS, 72) X(APPLY_SKILL_DEFEND_BONUS, 73) \
    X(APPLY_NORMAL_HIT_DEFEND_BONUS, 74) X(APPLY_RESIST_WARRIOR, 78) X(APPLY_RESIST_ASSASSIN, 79) \
    X(APPLY_RESIST_SURA, 80) X(APPLY_RESIST_SHAMAN, 81) X(APPLY_ENERGY, 82) X(APPLY_COSTUME_ATTR_BONUS, 84) \
    X(APPLY_MAGIC_ATTBONUS_PER, 85) X(APPLY_MELEE_MAGIC_ATTBONUS_PER, 86) X(APPLY_RESIST_ICE, 87) \
    X(APPLY_RESIST_EARTH, 88) X(APPLY_RESIST_DARK, 89) X(APPLY_ANTI_CRITICAL_PCT, 90) \
    X(APPLY_ANTI_PENETRATE_PCT, 91)

struct ItemDataTypes {
  enum EItemType : uint8_t {
    ITEM_TYPE_NONE = 0, ITEM_TYPE_WEAPON = 1, ITEM_TYPE_ARMOR = 2, ITEM_TYPE_USE = 3, ITEM_TYPE_AUTOUSE = 4,
    ITEM_TYPE_MATERIAL = 5, ITEM_TYPE_SPECIAL = 6, ITEM_TYPE_TOOL = 7, ITEM_TYPE_LOTTERY = 8, ITEM_TYPE_ELK = 9,
    ITEM_TYPE_ORLEM = 10, ITEM_TYPE_CONTAINER = 11, ITEM_TYPE_FISH = 12, ITEM_TYPE_ROD = 13,
    ITEM_TYPE_RESOURCE = 14, ITEM_TYPE_CAMPFIRE = 15, ITEM_TYPE_UNIQUE = 16, ITEM_TYPE_SKILLBOOK = 17,
    ITEM_TYPE_QUEST = 18, ITEM_TYPE_POLYMORPH = 19, ITEM_TYPE_TREASURE_BOX = 20, ITEM_TYPE_TREASURE_KEY = 21,
    ITEM_TYPE_PICK = 24, ITEM_TYPE_BLEND = 27, ITEM_TYPE_COSTUME = 28, ITEM_TYPE_DS = 29,
    ITEM_TYPE_SPECIAL_DS = 30, ITEM_TYPE_RING = 33, ITEM_TYPE_BELT = 34,
  };
  enum EWeaponSubTypes : uint8_t {
    WEAPON_SWORD = 0, WEAPON_DAGGER = 1, WEAPON_BOW = 2, WEAPON_TWO_HANDED = 3, WEAPON_BELL = 4, WEAPON_FAN = 5,
    WEAPON_ARROW = 6, WEAPON_MOUNT_SPEAR = 7, WEAPON_QUIVER = 9, WEAPON_NUM_TYPES = 10,
  };
  enum EArmorSubTypes : uint8_t {
    ARMOR_BODY = 0, ARMOR_HEAD = 1, ARMOR_SHIELD = 2, ARMOR_WRIST = 3, ARMOR_FOOTS = 4, ARMOR_NECK = 5,
    ARMOR_EAR = 6,
  };
  enum ECostumeSubTypes : uint8_t {
    COSTUME_TYPE_BODY = 0, COSTUME_TYPE_HAIR = 1, COSTUME_TYPE_MOUNT = 2, COSTUME_TYPE_ACCE = 3,
    COSTUME_TYPE_WEAPON = 4,
  };
  enum EUseSubTypes : uint8_t {
    USE_POTION = 0, USE_TALISMAN = 1, USE_TUNING = 2, USE_MOVE = 3, USE_TREASURE_BOX = 4, USE_MONEYBAG = 5,
    USE_BAIT = 6, USE_ABILITY_UP = 7, USE_AFFECT = 8, USE_CREATE_STONE = 9, USE_SPECIAL = 10,
    USE_POTION_NODELAY = 11, USE_CLEAR = 12, USE_INVISIBILITY = 13, USE_DETACHMENT = 14,
    USE_TIME_CHARGE_PER = 27, USE_TIME_CHARGE_FIX = 28,
  };
  enum EOrlemSubTypes : uint8_t { ORLEM_NORMAL = 0, ORLEM_GOLD = 1 };
  enum EMaterialSubTypes : uint8_t {
    MATERIAL_DS_REFINE_NORMAL = 5, MATERIAL_DS_REFINE_BLESSED = 6, MATERIAL_DS_REFINE_HOLLY = 7,
  };
  enum ELimitTypes : uint8_t {
    LIMIT_NONE = 0, LIMIT_LEVEL = 1, LIMIT_STR = 2, LIMIT_DEX = 3, LIMIT_INT = 4, LIMIT_CON = 5,
    LIMIT_REAL_TIME = 7, LIMIT_REAL_TIME_START_FIRST_USE = 8, LIMIT_TIMER_BASED_ON_WEAR = 9,
    LIMIT_TYPE_MAX_NUM = 10,
  };
  enum { LIMIT_MAX_NUM = 2, ITEM_APPLY_MAX_NUM = 3, ITEM_SOCKET_MAX_NUM = 3, ITEM_VALUES_MAX_NUM = 6 };
  enum EItemAntiFlag : uint32_t {
    ITEM_ANTIFLAG_FEMALE = 1u << 0, ITEM_ANTIFLAG_MALE = 1u << 1, ITEM_ANTIFLAG_WARRIOR = 1u << 2,
    ITEM_ANTIFLAG_ASSASSIN = 1u << 3, ITEM_ANTIFLAG_SURA = 1u << 4, ITEM_ANTIFLAG_SHAMAN = 1u << 5,
    ITEM_ANTIFLAG_GET = 1u << 6, ITEM_ANTIFLAG_DROP = 1u << 7, ITEM_ANTIFLAG_SELL = 1u << 8,
    ITEM_ANTIFLAG_EMPIRE_A = 1u << 9, ITEM_ANTIFLAG_EMPIRE_B = 1u << 10, ITEM_ANTIFLAG_EMPIRE_R = 1u << 11,
    ITEM_ANTIFLAG_SAVE = 1u << 12, ITEM_ANTIFLAG_GIVE = 1u << 13, ITEM_ANTIFLAG_PKDROP = 1u << 14,
    ITEM_ANTIFLAG_STACK = 1u << 15, ITEM_ANTIFLAG_MYSHOP = 1u << 16, ITEM_ANTIFLAG_SAFEBOX = 1u << 17,
  };
  enum EItemFlag : uint32_t {
    ITEM_FLAG_REFINEABLE = 1u << 0, ITEM_FLAG_SAVE = 1u << 1, ITEM_FLAG_STACKABLE = 1u << 2,
    ITEM_FLAG_COUNT_PER_1GOLD = 1u << 3, ITEM_FLAG_SLOW_QUERY = 1u << 4, ITEM_FLAG_RARE = 1u << 5,
    ITEM_FLAG_UNIQUE = 1u << 6, ITEM_FLAG_MAKECOUNT = 1u << 7, ITEM_FLAG_IRREMOVABLE = 1u << 8,
    ITEM_FLAG_CONFIRM_WHEN_USE = 1u << 9, ITEM_FLAG_QUEST_USE = 1u << 10, ITEM_FLAG_QUEST_USE_MULTIPLE = 1u << 11,
    ITEM_FLAG_QUEST_GIVE = 1u << 12, ITEM_FLAG_LOG = 1u << 13, ITEM_FLAG_APPLICABLE = 1u << 14,
  };
  enum EWearPositions : uint32_t {
    WEARABLE_BODY = 1u << 0, WEARABLE_HEAD = 1u << 1, WEARABLE_FOOTS = 1u << 2, WEARABLE_WRIST = 1u << 3,
    WEARABLE_WEAPON = 1u << 4, WEARABLE_NECK = 1u << 5, WEARABLE_EAR = 1u << 6, WEARABLE_UNIQUE = 1u << 7,
    WEARABLE_SHIELD = 1u << 8, WEARABLE_ARROW = 1u << 9,
  };
#define QV_ITEM_APPLY_ENUM(name, value) name = value,
  enum EApplyTypes : uint8_t { QV_ITEM_APPLY_TYPES(QV_ITEM_APPLY_ENUM) };
#undef QV_ITEM_APPLY_ENUM
};

// A published item constant: its name and value.
struct SItemConstant {
  const char* name;
  uint32_t value;
};

// Every item enumeration the item script module publishes, under its name: types, sub-types, limits,
// counts, anti-flags (also without their "ITEM_" prefix), flags and wear flags.
const std::vector<SItemConstant>& ItemConstants();
// The 87 named apply types in code order (codes 57, 75, 76, 77 and 83 have no name).
const std::vector<SItemConstant>& ItemApplyNames();

class CItemData : public ItemDataTypes {
 public:
  // Scale table: entry 1 + job for the male sex, 6 + job for the female; six floats each (scale x, y, z,
  // position x, y, z).
  static constexpr size_t kScaleEntryCount = 10;
  static constexpr const char* kBagModelFileName = "d:/drel work/item/etc/item_bag.gr2";
  static constexpr const char* kFallbackIconFileName = "icon/item/27995.tga";

  CItemData();
  virtual ~CItemData();

  static CItemData* New();
  // Clears the item and hands it back to the pool.
  static void Delete(CItemData* item);
  // Deletes every item the pool made; at shutdown only.
  static void DestroyPool();

  void Clear();
  // The icon file, the model file or null (an item without a model drops as the bag).
  void SetDefaultItemData(const char* iconFileName, const char* modelFileName);
  void SetItemTableData(const TItemProtoRecord& record);
  // Percent scale texts and position texts of one scale entry, as the sash scale file writes them.
  void SetScaleEntryFromText(uint32_t index, const std::string& scaleX, const std::string& scaleY,
                             const std::string& scaleZ, const std::string& positionX, const std::string& positionY,
                             const std::string& positionZ);
  void SetDescription(const std::string& text);
  void SetSummary(const std::string& text) { m_summary = text; }

  uint32_t GetIndex() const { return m_record.dwVnum; }
  const TItemProtoRecord* GetTableRecord() const { return &m_record; }
  uint8_t GetItemType() const { return m_record.bType; }
  uint8_t GetItemSubType() const { return m_record.bSubType; }
  uint8_t GetSize() const { return m_record.bSize; }
  uint32_t GetRefineLevel() const { return m_record.dwVnum % 10; }
  const char* GetDisplayName() const { return m_record.szLocaleName; }
  const std::string& GetDescription() const { return m_description; }
  const std::string& GetSummary() const { return m_summary; }
  // The locale name and the description lower-cased for searching, kept with the texts they come from.
  const std::string& GetSearchName() const { return m_searchName; }
  const std::string& GetSearchDescription() const { return m_searchDescription; }
  // Counts every change of any item's searched texts, so that what is built from them knows when to
  // build again.
  static uint64_t GetSearchTextGeneration() { return ms_searchTextGeneration; }
  uint32_t GetIBuyItemPrice() const { return m_record.dwIBuyItemPrice; }
  uint32_t GetISellItemPrice() const { return m_record.dwISellItemPrice; }
  bool IsFlag(uint32_t mask) const { return (m_record.dwFlags & mask) != 0; }
  bool IsAntiFlag(uint32_t mask) const { return (m_record.dwAntiFlags & mask) != 0; }
  bool IsWearableFlag(uint32_t mask) const { return (m_record.dwWearFlags & mask) != 0; }
  uint32_t GetWearFlags() const { return m_record.dwWearFlags; }
  bool IsEquipment() const { return m_record.bType == ITEM_TYPE_WEAPON || m_record.bType == ITEM_TYPE_ARMOR; }
  bool HasRefineTarget() const { return m_record.dwRefinedVnum != 0; }
  bool GetLimit(uint8_t index, TItemLimit* limit) const;
  bool GetAffect(uint8_t index, TItemApply* apply) const;
  int32_t GetValue(uint8_t index) const;
  int32_t GetSocket(uint8_t index) const;
  int32_t SetSocket(uint8_t index, int32_t value);
  uint8_t GetSpecular() const { return m_record.bSpecular; }
  float GetSpecularPowerRatio() const { return m_record.bSpecular / 100.0f; }
  // The strongest shine an item's byte can give.
  static constexpr float kMaxSpecularPowerRatio = 255 / 100.0f;
  uint8_t GetRefineEffectBonus() const { return m_record.bRefineEffectBonus; }
  // A costume weapon answers with the weapon sub-type it imitates (its value 3).
  uint8_t GetWeaponSubType() const;
  bool UsesLeftHandAttach(bool fanCounts) const;
  bool IsNotBowWeapon() const { return GetWeaponSubType() != WEAPON_BOW; }
  const char* GetUseTypeString() const;

  const std::string& GetModelFileName() const { return m_modelFileName; }
  const std::string& GetDropModelFileName() const { return m_dropModelFileName; }
  const std::string& GetIconFileName() const { return m_iconFileName; }
  // Model resources, found by name and referenced by nobody here: they load when their user first
  // references them.
  CResource* GetModelResource() const { return m_modelThing; }
  CResource* GetSubModelResource() const { return m_subModelThing ? m_subModelThing : m_modelThing; }
  CResource* GetDropModelThing() const { return m_dropModelThing; }
  size_t GetLodModelCount() const { return m_lodModelThings.size(); }
  bool GetLodModel(size_t index, CResource** model) const;
  size_t GetAttachedDataCount() const { return m_attachedData.size(); }
  bool GetAttachedData(size_t index, const NRaceData::SAttachingData** data) const;
  bool GetAttachedCollisionData(size_t index, const NRaceData::SAttachingData** data) const;
  bool GetScaleEntry(uint32_t index, float* scaleX, float* scaleY, float* scaleZ, float* positionX,
                     float* positionY, float* positionZ) const;
  // Loads the icon on the first call: the item's icon file, else the fallback icon; null when neither
  // exists (asked again next time).
  CGraphicImage* GetIconImage();

 private:
  void ResolveModelResources();

  std::string m_modelFileName;
  std::string m_subModelFileName;
  std::string m_dropModelFileName;
  std::string m_iconFileName;
  std::string m_description;
  std::string m_summary;
  std::string m_searchName;
  std::string m_searchDescription;
  std::vector<std::string> m_lodModelFileNames;
  CResource* m_modelThing = nullptr;
  CResource* m_subModelThing = nullptr;
  CResource* m_dropModelThing = nullptr;
  std::vector<CResource*> m_lodModelThings;
  std::vector<NRaceData::SAttachingData> m_attachedData;
  CGraphicImage* m_iconImage = nullptr;
  bool m_iconMissingLogged = false;
  TItemProtoRecord m_record{};
  float m_scale[kScaleEntryCount][6] = {};

  static CDynamicPool<CItemData> ms_pool;
  static uint64_t ms_searchTextGeneration;
};
