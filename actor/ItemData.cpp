/*
 * Holds one item's record, texts, scales, model and icon, and publishes the tables of item
 * constant and apply names. Items come from a static pool through New and go back through Delete,
 * which clears them. SetDefaultItemData sets file names and looks up the models at once, while the
 * icon is loaded only when GetIconImage first needs it. SetItemTableData and SetDescription also
 * keep normalized copies of the name and description for searching, and each change to these
 * raises a counter shared by all items.
 */
#include "actor/ItemData.h"

#include <algorithm>
#include <cfloat>
#include <cstdlib>
#include <cstring>

#include "actor/ItemManager.h"
#include "core/TextNumbers.h"
#include "render/GraphicImage.h"
#include "resource/ResourceManager.h"
#include "resource/TivorPackManager.h"

CDynamicPool<CItemData> CItemData::ms_pool;
// One counter for all items: whoever remembers its value can tell by comparing whether any item's
// search text may have changed since. Code that alters m_searchName or m_searchDescription must
// raise it.
uint64_t CItemData::ms_searchTextGeneration = 0;

namespace {

// The name is turned into text by the preprocessor, so the published string and the enumerator
// cannot drift apart.
#define QV_ITEM_CONSTANT(n) {#n, ItemDataTypes::n}
// The anti-flags are published a second time without their "ITEM_" prefix.
#define QV_ITEM_ANTIFLAG(n) {#n, ItemDataTypes::n}, {&(#n)[5], ItemDataTypes::n}

// An anti-flag makes two entries with one value: ITEM_ANTIFLAG_GET is listed under that name and
// as ANTIFLAG_GET, the text from its sixth character on. The other constants make one entry each.
const std::vector<SItemConstant> kItemConstants = {
    QV_ITEM_CONSTANT(ITEM_TYPE_NONE), QV_ITEM_CONSTANT(ITEM_TYPE_WEAPON), QV_ITEM_CONSTANT(ITEM_TYPE_ARMOR),
    QV_ITEM_CONSTANT(ITEM_TYPE_USE), QV_ITEM_CONSTANT(ITEM_TYPE_AUTOUSE), QV_ITEM_CONSTANT(ITEM_TYPE_MATERIAL),
    QV_ITEM_CONSTANT(ITEM_TYPE_SPECIAL), QV_ITEM_CONSTANT(ITEM_TYPE_TOOL), QV_ITEM_CONSTANT(ITEM_TYPE_LOTTERY),
    QV_ITEM_CONSTANT(ITEM_TYPE_ELK), QV_ITEM_CONSTANT(ITEM_TYPE_ORLEM), QV_ITEM_CONSTANT(ITEM_TYPE_CONTAINER),
    QV_ITEM_CONSTANT(ITEM_TYPE_FISH), QV_ITEM_CONSTANT(ITEM_TYPE_ROD), QV_ITEM_CONSTANT(ITEM_TYPE_RESOURCE),
    QV_ITEM_CONSTANT(ITEM_TYPE_CAMPFIRE), QV_ITEM_CONSTANT(ITEM_TYPE_UNIQUE), QV_ITEM_CONSTANT(ITEM_TYPE_SKILLBOOK),
    QV_ITEM_CONSTANT(ITEM_TYPE_QUEST), QV_ITEM_CONSTANT(ITEM_TYPE_POLYMORPH),
    QV_ITEM_CONSTANT(ITEM_TYPE_TREASURE_BOX), QV_ITEM_CONSTANT(ITEM_TYPE_TREASURE_KEY),
    QV_ITEM_CONSTANT(ITEM_TYPE_PICK), QV_ITEM_CONSTANT(ITEM_TYPE_BLEND), QV_ITEM_CONSTANT(ITEM_TYPE_COSTUME),
    QV_ITEM_CONSTANT(ITEM_TYPE_DS), QV_ITEM_CONSTANT(ITEM_TYPE_SPECIAL_DS), QV_ITEM_CONSTANT(ITEM_TYPE_RING),
    QV_ITEM_CONSTANT(ITEM_TYPE_BELT),

    QV_ITEM_CONSTANT(WEAPON_SWORD), QV_ITEM_CONSTANT(WEAPON_DAGGER), QV_ITEM_CONSTANT(WEAPON_BOW),
    QV_ITEM_CONSTANT(WEAPON_TWO_HANDED), QV_ITEM_CONSTANT(WEAPON_BELL), QV_ITEM_CONSTANT(WEAPON_FAN),
    QV_ITEM_CONSTANT(WEAPON_ARROW), QV_ITEM_CONSTANT(WEAPON_MOUNT_SPEAR), QV_ITEM_CONSTANT(WEAPON_QUIVER),
    QV_ITEM_CONSTANT(WEAPON_NUM_TYPES),

    QV_ITEM_CONSTANT(ARMOR_BODY), QV_ITEM_CONSTANT(ARMOR_HEAD), QV_ITEM_CONSTANT(ARMOR_SHIELD),
    QV_ITEM_CONSTANT(ARMOR_WRIST), QV_ITEM_CONSTANT(ARMOR_FOOTS), QV_ITEM_CONSTANT(ARMOR_NECK),
    QV_ITEM_CONSTANT(ARMOR_EAR),

    QV_ITEM_CONSTANT(COSTUME_TYPE_BODY), QV_ITEM_CONSTANT(COSTUME_TYPE_HAIR), QV_ITEM_CONSTANT(COSTUME_TYPE_MOUNT),
    QV_ITEM_CONSTANT(COSTUME_TYPE_ACCE), QV_ITEM_CONSTANT(COSTUME_TYPE_WEAPON),

    QV_ITEM_CONSTANT(USE_POTION), QV_ITEM_CONSTANT(USE_TALISMAN), QV_ITEM_CONSTANT(USE_TUNING),
    QV_ITEM_CONSTANT(USE_MOVE), QV_ITEM_CONSTANT(USE_TREASURE_BOX), QV_ITEM_CONSTANT(USE_MONEYBAG),
    QV_ITEM_CONSTANT(USE_BAIT), QV_ITEM_CONSTANT(USE_ABILITY_UP), QV_ITEM_CONSTANT(USE_AFFECT),
    QV_ITEM_CONSTANT(USE_CREATE_STONE), QV_ITEM_CONSTANT(USE_SPECIAL), QV_ITEM_CONSTANT(USE_POTION_NODELAY),
    QV_ITEM_CONSTANT(USE_CLEAR), QV_ITEM_CONSTANT(USE_INVISIBILITY), QV_ITEM_CONSTANT(USE_DETACHMENT),
    QV_ITEM_CONSTANT(USE_TIME_CHARGE_PER), QV_ITEM_CONSTANT(USE_TIME_CHARGE_FIX),

    QV_ITEM_CONSTANT(ORLEM_NORMAL), QV_ITEM_CONSTANT(ORLEM_GOLD),
    QV_ITEM_CONSTANT(MATERIAL_DS_REFINE_NORMAL), QV_ITEM_CONSTANT(MATERIAL_DS_REFINE_BLESSED),
    QV_ITEM_CONSTANT(MATERIAL_DS_REFINE_HOLLY),

    QV_ITEM_CONSTANT(LIMIT_NONE), QV_ITEM_CONSTANT(LIMIT_LEVEL), QV_ITEM_CONSTANT(LIMIT_STR),
    QV_ITEM_CONSTANT(LIMIT_DEX), QV_ITEM_CONSTANT(LIMIT_INT), QV_ITEM_CONSTANT(LIMIT_CON),
    QV_ITEM_CONSTANT(LIMIT_REAL_TIME), QV_ITEM_CONSTANT(LIMIT_REAL_TIME_START_FIRST_USE),
    QV_ITEM_CONSTANT(LIMIT_TIMER_BASED_ON_WEAR), QV_ITEM_CONSTANT(LIMIT_TYPE_MAX_NUM),
    QV_ITEM_CONSTANT(LIMIT_MAX_NUM), QV_ITEM_CONSTANT(ITEM_APPLY_MAX_NUM), QV_ITEM_CONSTANT(ITEM_SOCKET_MAX_NUM),

    QV_ITEM_ANTIFLAG(ITEM_ANTIFLAG_FEMALE), QV_ITEM_ANTIFLAG(ITEM_ANTIFLAG_MALE),
    QV_ITEM_ANTIFLAG(ITEM_ANTIFLAG_WARRIOR), QV_ITEM_ANTIFLAG(ITEM_ANTIFLAG_ASSASSIN),
    QV_ITEM_ANTIFLAG(ITEM_ANTIFLAG_SURA), QV_ITEM_ANTIFLAG(ITEM_ANTIFLAG_SHAMAN),
    QV_ITEM_ANTIFLAG(ITEM_ANTIFLAG_GET), QV_ITEM_ANTIFLAG(ITEM_ANTIFLAG_DROP),
    QV_ITEM_ANTIFLAG(ITEM_ANTIFLAG_SELL), QV_ITEM_ANTIFLAG(ITEM_ANTIFLAG_EMPIRE_A),
    QV_ITEM_ANTIFLAG(ITEM_ANTIFLAG_EMPIRE_B), QV_ITEM_ANTIFLAG(ITEM_ANTIFLAG_EMPIRE_R),
    QV_ITEM_ANTIFLAG(ITEM_ANTIFLAG_SAVE), QV_ITEM_ANTIFLAG(ITEM_ANTIFLAG_GIVE),
    QV_ITEM_ANTIFLAG(ITEM_ANTIFLAG_PKDROP), QV_ITEM_ANTIFLAG(ITEM_ANTIFLAG_STACK),
    QV_ITEM_ANTIFLAG(ITEM_ANTIFLAG_MYSHOP), QV_ITEM_ANTIFLAG(ITEM_ANTIFLAG_SAFEBOX),

    QV_ITEM_CONSTANT(ITEM_FLAG_REFINEABLE), QV_ITEM_CONSTANT(ITEM_FLAG_SAVE), QV_ITEM_CONSTANT(ITEM_FLAG_STACKABLE),
    QV_ITEM_CONSTANT(ITEM_FLAG_COUNT_PER_1GOLD), QV_ITEM_CONSTANT(ITEM_FLAG_SLOW_QUERY),
    QV_ITEM_CONSTANT(ITEM_FLAG_RARE), QV_ITEM_CONSTANT(ITEM_FLAG_UNIQUE), QV_ITEM_CONSTANT(ITEM_FLAG_MAKECOUNT),
    QV_ITEM_CONSTANT(ITEM_FLAG_IRREMOVABLE), QV_ITEM_CONSTANT(ITEM_FLAG_CONFIRM_WHEN_USE),
    QV_ITEM_CONSTANT(ITEM_FLAG_QUEST_USE), QV_ITEM_CONSTANT(ITEM_FLAG_QUEST_USE_MULTIPLE),
    QV_ITEM_CONSTANT(ITEM_FLAG_QUEST_GIVE), QV_ITEM_CONSTANT(ITEM_FLAG_LOG), QV_ITEM_CONSTANT(ITEM_FLAG_APPLICABLE),

    QV_ITEM_CONSTANT(WEARABLE_BODY), QV_ITEM_CONSTANT(WEARABLE_HEAD), QV_ITEM_CONSTANT(WEARABLE_FOOTS),
    QV_ITEM_CONSTANT(WEARABLE_WRIST), QV_ITEM_CONSTANT(WEARABLE_WEAPON), QV_ITEM_CONSTANT(WEARABLE_NECK),
    QV_ITEM_CONSTANT(WEARABLE_EAR), QV_ITEM_CONSTANT(WEARABLE_UNIQUE), QV_ITEM_CONSTANT(WEARABLE_SHIELD),
    QV_ITEM_CONSTANT(WEARABLE_ARROW),
};

// QV_ITEM_APPLY_TYPES calls this once per apply type; the comma belongs to the entry because the
// list supplies none between its calls.
#define QV_ITEM_APPLY_ENTRY(name, value) {#name, value},
const std::vector<SItemConstant> kApplyNames = {QV_ITEM_APPLY_TYPES(QV_ITEM_APPLY_ENTRY)};
#undef QV_ITEM_APPLY_ENTRY
#undef QV_ITEM_ANTIFLAG
#undef QV_ITEM_CONSTANT

// Without a pack manager no file counts as present, so GetIconImage then finds neither the item's
// icon nor the common one.
bool FileExists(const std::string& path) {
  CTivorPackManager* packs = CTivorPackManager::InstancePtr();
  return packs && packs->FileExists(path.c_str());
}

// Null for an empty name or when there is no resource manager, so callers can pass unset names
// without checking them first.
CResource* ResourceByName(const std::string& name) {
  CResourceManager* manager = CResourceManager::InstancePtr();
  return manager && !name.empty() ? manager->GetResourcePointer(name.c_str()) : nullptr;
}

}  // namespace

// Both tables are filled during static initialization, so static initializers in other source
// files must not depend on them.
const std::vector<SItemConstant>& ItemConstants() { return kItemConstants; }
const std::vector<SItemConstant>& ItemApplyNames() { return kApplyNames; }

CItemData::CItemData() = default;
CItemData::~CItemData() = default;

CItemData* CItemData::New() { return ms_pool.Acquire(); }

// Clears before releasing, so a pooled item keeps no texts or resource pointers from its last use.
// The item must not be null.
void CItemData::Delete(CItemData* item) {
  item->Clear();
  ms_pool.Release(item);
}

void CItemData::DestroyPool() { ms_pool.DestroyAll(); }

// Needed before the object serves another item. The search text counter goes up as well, since the
// texts that searches looked at are gone.
void CItemData::Clear() {
  m_modelFileName.clear();
  m_subModelFileName.clear();
  m_dropModelFileName.clear();
  m_iconFileName.clear();
  m_description.clear();
  m_summary.clear();
  m_searchName.clear();
  m_searchDescription.clear();
  ++ms_searchTextGeneration;
  m_lodModelFileNames.clear();
  m_modelThing = m_subModelThing = m_dropModelThing = nullptr;
  m_iconImage = nullptr;
  // Lets the next item that uses this object report its own missing icon.
  m_iconMissingLogged = false;
  m_lodModelThings.clear();
  std::memset(&m_record, 0, sizeof(m_record));
  // Scales become 0 too, not 1: GetScaleEntry returns zero scales until SetScaleEntryFromText
  // fills the entry.
  std::memset(m_scale, 0, sizeof(m_scale));
}

// Either name may be null. Without a model name the item has no model of its own, but its drop
// model becomes kBagModelFileName, so it can still be shown on the ground. Of the record only the
// sockets are reset; the other fields and the search name taken from it stay.
void CItemData::SetDefaultItemData(const char* iconFileName, const char* modelFileName) {
  m_modelFileName = modelFileName ? modelFileName : "";
  m_dropModelFileName = modelFileName ? modelFileName : kBagModelFileName;
  m_iconFileName = iconFileName ? iconFileName : "";
  // Dropping the image makes the next GetIconImage look for the new file; otherwise it would go on
  // returning the old icon.
  m_iconImage = nullptr;
  m_iconMissingLogged = false;
  m_subModelFileName.clear();
  m_description.clear();
  m_summary.clear();
  m_searchDescription.clear();
  ++ms_searchTextGeneration;
  std::memset(m_record.alSockets, 0, sizeof(m_record.alSockets));
  // Comes last because it looks models up by the file names set above.
  ResolveModelResources();
}

void CItemData::ResolveModelResources() {
  // A name that became empty drops its model too: a listed item given defaults again without a model
  // must not keep showing the one of its earlier line.
  m_modelThing = ResourceByName(m_modelFileName);
  m_subModelThing = ResourceByName(m_subModelFileName);
  m_dropModelThing = ResourceByName(m_dropModelFileName);
  if (!m_lodModelFileNames.empty()) {
    m_lodModelThings.clear();
    // A name without a resource still adds an entry, null, so that index i of the models matches
    // index i of the names.
    for (const std::string& name : m_lodModelFileNames) m_lodModelThings.push_back(ResourceByName(name));
  }
}

void CItemData::SetItemTableData(const TItemProtoRecord& record) {
  m_record = record;
  // A search looks at every item: the name is lower-cased once here, not on every search. The field
  // need not hold a terminator.
  const size_t length = strnlen(m_record.szLocaleName, sizeof(m_record.szLocaleName));
  // The length from strnlen bounds the view, so a name that fills the whole field is not read past
  // its end.
  NormalizeSearchTextInto(std::string_view(m_record.szLocaleName, length), &m_searchName);
  ++ms_searchTextGeneration;
}

void CItemData::SetDescription(const std::string& text) {
  m_description = text;
  // Searched as the text it shows: up to its first terminator.
  NormalizeSearchTextInto(std::string_view(m_description.c_str()), &m_searchDescription);
  // Must follow every change of the search copy; without it, results kept under the old count
  // would still look current.
  ++ms_searchTextGeneration;
}

// Fills one row of six floats, scale x, y, z and then position x, y, z, the order in which
// GetScaleEntry reads them back. "150" as a scale becomes 1.5, and "2" as a position becomes 200.
// An index past the table is ignored.
void CItemData::SetScaleEntryFromText(uint32_t index, const std::string& scaleX, const std::string& scaleY,
                                      const std::string& scaleZ, const std::string& positionX,
                                      const std::string& positionY, const std::string& positionZ) {
  if (index >= kScaleEntryCount) return;
  float* entry = m_scale[index];
  // Scales are written in percent and positions in metres; a number no finite float holds reads as 0, and
  // a position is kept within what a float holds once in centimetres.
  const auto percent = [](const std::string& text) {
    // Dividing only makes the number smaller, so it needs no clamp, unlike the position below.
    return static_cast<float>(ParseFiniteFloatOrZero(text) / 100.0);
  };
  const auto centimetres = [](const std::string& text) {
    const double value = ParseFiniteFloatOrZero(text) * 100.0;
    // The text 3e38 fits a float but becomes 3e40 here, beyond FLT_MAX. Converting such a double
    // to float is undefined behaviour, hence the clamp while it is still a double.
    return static_cast<float>(std::clamp(value, -double(FLT_MAX), double(FLT_MAX)));
  };
  entry[0] = percent(scaleX);
  entry[1] = percent(scaleY);
  entry[2] = percent(scaleZ);
  entry[3] = centimetres(positionX);
  entry[4] = centimetres(positionY);
  entry[5] = centimetres(positionZ);
}

// An index out of range returns false and leaves *limit as the caller had it. GetAffect follows
// the same rule.
bool CItemData::GetLimit(uint8_t index, TItemLimit* limit) const {
  if (index >= LIMIT_MAX_NUM) return false;
  *limit = m_record.aLimits[index];
  return true;
}

bool CItemData::GetAffect(uint8_t index, TItemApply* apply) const {
  if (index >= ITEM_APPLY_MAX_NUM) return false;
  *apply = m_record.aApplies[index];
  return true;
}

// An index out of range reads as 0, the same as a value that is really 0.
int32_t CItemData::GetValue(uint8_t index) const {
  return index < ITEM_VALUES_MAX_NUM ? m_record.alValues[index] : 0;
}

// An index out of range gives -1, so a socket that holds -1 cannot be told from one that does not
// exist.
int32_t CItemData::GetSocket(uint8_t index) const {
  return index < ITEM_SOCKET_MAX_NUM ? m_record.alSockets[index] : -1;
}

// Returns the stored value, or -1 with nothing changed when the index is out of range. Storing -1
// gives the same result, so the return value alone does not prove failure.
int32_t CItemData::SetSocket(uint8_t index, int32_t value) {
  if (index >= ITEM_SOCKET_MAX_NUM) return -1;
  m_record.alSockets[index] = value;
  return value;
}

// A weapon costume has COSTUME_TYPE_WEAPON as its subtype, so its weapon kind is taken from value
// 3, cut to 8 bits. Every other item returns its plain subtype, whatever its type, so the answer
// is a weapon kind only for weapons and weapon costumes.
uint8_t CItemData::GetWeaponSubType() const {
  if (m_record.bType == ITEM_TYPE_COSTUME && m_record.bSubType == COSTUME_TYPE_WEAPON)
    return static_cast<uint8_t>(m_record.alValues[3]);
  return m_record.bSubType;
}

// Goes through GetWeaponSubType, so a costume of a dagger or bow attaches like the weapon itself.
// The item type is not checked: the caller must know it has a weapon or weapon costume. A fan
// counts only when the caller asks for it.
bool CItemData::UsesLeftHandAttach(bool fanCounts) const {
  const uint8_t subType = GetWeaponSubType();
  return subType == WEAPON_DAGGER || subType == WEAPON_BOW || (subType == WEAPON_FAN && fanCounts);
}

// The type is tested first because subtype numbers are reused between types: 18 means
// USE_CHANGE_ATTRIBUTE only on an ITEM_TYPE_USE item. The results are string literals, so they
// stay valid and must not be freed.
const char* CItemData::GetUseTypeString() const {
  if (m_record.bType != ITEM_TYPE_USE) return "NOT_USE_TYPE";
  switch (m_record.bSubType) {
    case 2: return "USE_TUNING";
    case 14: return "USE_DETACHMENT";
    case 17: return "USE_CLEAN_SOCKET";
    case 18: return "USE_CHANGE_ATTRIBUTE";
    case 19: return "USE_ADD_ATTRIBUTE";
    case 20: return "USE_ADD_ACCESSORY_SOCKET";
    case 21: return "USE_PUT_INTO_ACCESSORY_SOCKET";
    case 22: return "USE_ADD_ATTRIBUTE2";
    case 29: return "USE_PUT_INTO_BELT_SOCKET";
    case 30: return "USE_PUT_INTO_RING_SOCKET";
    case 31: return "USE_CHANGE_COSTUME_ATTR";
    case 32: return "USE_RESET_COSTUME_ATTR";
    // Covers every subtype without a case above, so the caller gets a string and never null.
    default: return "USE_UNKNOWN_TYPE";
  }
}

// True says only that the index exists. The model may still be null when its file name led to no
// resource, so test both.
bool CItemData::GetLodModel(size_t index, CResource** model) const {
  if (index >= m_lodModelThings.size()) return false;
  *model = m_lodModelThings[index];
  return true;
}

// Points into m_attachedData, so the pointer must not be kept across changes to that list.
bool CItemData::GetAttachedData(size_t index, const NRaceData::SAttachingData** data) const {
  if (index >= m_attachedData.size()) return false;
  *data = &m_attachedData[index];
  return true;
}

// When the entry exists but is of another kind, the result is false although *data has been set.
// Go by the result, not by the pointer.
bool CItemData::GetAttachedCollisionData(size_t index, const NRaceData::SAttachingData** data) const {
  if (!GetAttachedData(index, data)) return false;
  return (*data)->dataType == NRaceData::ATTACHING_DATA_TYPE_COLLISION_DATA;
}

bool CItemData::GetScaleEntry(uint32_t index, float* scaleX, float* scaleY, float* scaleZ, float* positionX,
                              float* positionY, float* positionZ) const {
  // Callers keep the index in range; one out of it reads entry 0 rather than past the table.
  const float* entry = m_scale[index < kScaleEntryCount ? index : 0];
  *scaleX = entry[0], *scaleY = entry[1], *scaleZ = entry[2];
  *positionX = entry[3], *positionY = entry[4], *positionZ = entry[5];
  // True for every index, so the result cannot be used to detect a bad one.
  return true;
}

// Returns the kept image or looks for one: the item's own file first, then kFallbackIconFileName.
// Null when the item names no icon or neither file is found, so callers must be ready for it.
CGraphicImage* CItemData::GetIconImage() {
  if (!m_iconImage && !m_iconFileName.empty()) {
    const bool own = FileExists(m_iconFileName);
    // The common icon is looked for only when the item's own file is absent; file stays null when
    // both are.
    const char* file = own ? m_iconFileName.c_str() : FileExists(kFallbackIconFileName) ? kFallbackIconFileName : nullptr;
    // Said once for the item: the icon is looked for again on every call while none is found.
    if (!own && !m_iconMissingLogged) {
      m_iconMissingLogged = true;
      SysErrFormat("CItemData: the icon %s of item %u is missing; %s", m_iconFileName.c_str(), GetIndex(),
                   file ? "the common icon shows in its place" : "the item shows none");
    }
    // Once the common icon is kept here, the item's own file is not looked for again until
    // SetDefaultItemData or Clear drops the image. If the load gives null, the next call tries
    // again.
    if (file) m_iconImage = GetResourceAsImage(file);
  }
  return m_iconImage;
}
