/*
 * Turns a cell's two placement files into live objects and keeps them matched to the player's
 * position. Load reads both files into one list of placements, CreateInstances sorts that list and
 * gives it parallel slots for instances and streaming flags, and Refresh derives the render lists
 * from the filled slots. Update then creates or releases a few distance-streamed objects and
 * rebuilds the lists when something changed, because the lists hold bare pointers to objects the
 * slots own. Areas and several kinds of parts come from static pools shared by the areas, so
 * releasing an object means handing its parts back before its slot is emptied. The owner map must
 * be set before Load, since it supplies the property registry, the player position and the
 * streaming radius.
 */
#include "world/Area.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>

#include "actor/AttributeData.h"
#include "actor/ThingInstance.h"
#include "core/ErrorLog.h"
#include "core/TextNumbers.h"
#include "effect/EffectInstance.h"
#include "effect/EffectManager.h"
#include "resource/PackFiles.h"
#include "resource/Property.h"
#include "tree/forest/SpeedTreeForest.h"
#include "world/DungeonBlock.h"
#include "world/MapOutdoor.h"

CDynamicPool<CArea::SObjectInstance> CArea::ms_ObjectInstancePool;
CDynamicPool<CAttributeInstance> CArea::ms_AttributeInstancePool;
CDynamicPool<CArea::SAmbienceInstance> CArea::ms_AmbienceInstancePool;
CDynamicPool<CDungeonBlock> CArea::ms_DungeonBlockInstancePool;
// Statics of one source file are destroyed in reverse order of definition, so this pool, defined
// after the pools of parts, goes before them. An area's destructor calls Clear, which uses those
// pools.
CDynamicPool<CArea> CArea::ms_kPool;
bool CArea::ms_bNightMode = false;
// Areas handed out by New and not yet given back through Delete; ReleaseAllInstances does nothing
// while it is above zero.
uint32_t CArea::ms_dwLiveAreaCount = 0;

namespace {

using KeyedTokens = std::map<std::string, std::vector<std::string>>;

// Distance streaming spreads its work over frames.
constexpr uint32_t kMaxStreamProbes = 96;
// Creations and releases share this budget, so a frame may do three of one and one of the other.
// Slots not reached wait for a later frame.
constexpr uint32_t kMaxStreamChanges = 4;
// Objects are released only past 1.1 times the streaming radius, so one standing at the edge does not
// come and go every frame.
constexpr float kReleaseRadiusFactorSq = 1.21f;

// A CRC written in decimal, up to 64 bits wide; its low 32 bits.
uint32_t ParseCRC(const std::string& token) {
  // Read as a signed 64-bit number first, so values above 2147483647 survive, then cut to 32 bits:
  // "4294967297" gives 1.
  return uint32_t(uint64_t(std::strtoll(token.c_str(), nullptr, 10)));
}

float ParseFloat(const std::string& token) { return ParseFiniteFloatOrZero(token); }

// A base-10 integer that stops at the first character that is no digit.
float ParseAngle(const char* text) { return float(std::strtol(text, nullptr, 10)); }

// "a#b#c" gives the three angles; a plain integer the third one. One "#" only, or nothing after the first
// one, gives none at all.
void ParseRotation(const std::string& token, float rotation[3]) {
  // Zeroed first, so the early return for an incomplete triple leaves no rotation.
  rotation[0] = rotation[1] = rotation[2] = 0.0f;
  const size_t first = token.find('#');
  if (first == std::string::npos) {
    // "45" gives 0, 0, 45.
    rotation[2] = ParseAngle(token.c_str());
    return;
  }
  const size_t second = token.find('#', first + 1);
  // "10#20" ends here with three zeros, while "10#20#30" goes on to give 10, 20, 30. Each number
  // below ends at its "#" because ParseAngle stops there.
  if (second == std::string::npos || first + 1 >= token.size()) return;
  rotation[0] = ParseAngle(token.c_str());
  rotation[1] = ParseAngle(token.c_str() + first + 1);
  rotation[2] = ParseAngle(token.c_str() + second + 1);
}

// The "objectNNN" lines for N = 0 .. count-1, in that order. The keys present are matched against the
// names, so a huge count in a damaged file costs nothing.
std::vector<std::pair<std::string, const std::vector<std::string>*>> ObjectLines(const KeyedTokens& keys,
                                                                                 int64_t count) {
  std::vector<std::pair<int64_t, std::pair<std::string, const std::vector<std::string>*>>> found;
  // The map is sorted by text, so the keys that begin with "object" stand together and the walk
  // can stop at the first other key.
  for (auto it = keys.lower_bound("object"); it != keys.end() && it->first.compare(0, 6, "object") == 0;
       ++it) {
    // "objectcount" shares the prefix and is dropped here, having no digits after it. The limit of
    // ten digits keeps the number well inside 64 bits.
    const std::string digits = it->first.substr(6);
    if (digits.empty() || digits.size() > 10 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    const int64_t index = std::strtoll(digits.c_str(), nullptr, 10);
    char name[32];
    // Writing the index back out accepts one spelling per number: for 5 only "object005" passes,
    // not "object5" or "object0005". No index can therefore turn up twice.
    std::snprintf(name, sizeof(name), "object%03lld", static_cast<long long>(index));
    if (index >= count || it->first != name) continue;
    found.push_back({index, {it->first, &it->second}});
  }
  // Text order is not number order: "object1000" comes before "object999" in the map. The result
  // points into the caller's keys, which must outlive it.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::pair<std::string, const std::vector<std::string>*>> lines;
  for (auto& entry : found) lines.push_back(std::move(entry.second));
  return lines;
}

// The property of an object: from the registry of the area's map, else the process's.
const CProperty* FindProperty(const CMapOutdoor* map, uint32_t crc) {
  // The process's registry is used only when there is no map; a map without a registry finds
  // nothing.
  CPropertyManager* properties = map ? map->GetPropertyManager() : CPropertyManager::InstancePtr();
  CProperty* property = nullptr;
  if (!properties || !properties->FindByCRC(crc, &property)) return nullptr;
  return property;
}

// Height is ignored, and the result stays squared so that callers compare it with a squared radius
// and need no square root.
float HorizontalDistanceSq(const Vector3& a, float x, float y) {
  const float dx = a.x - x, dy = a.y - y;
  return dx * dx + dy * dy;
}

std::string LowerCopy(std::string text) {
  // The cast matters because tolower is undefined for negative values, which a plain char above
  // 127 may be.
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

// ---- Object instances ----

void CArea::SObjectInstance::Clear() {
  // Only forgets the parts and frees nothing. A filled instance has to go through
  // ReleaseObjectInstance, or its parts are lost to their pools.
  dwType = PROPERTY_TYPE_NONE;
  pAttributeInstance = nullptr;
  pTree = nullptr;
  pForest = nullptr;
  isShadowFlag = 0;
  pThingInstance = nullptr;
  dwEffectID = -1;
  dwEffectInstanceIndex = -1;
  pAmbienceInstance = nullptr;
  pDungeonBlock = nullptr;
}

// ---- Pools ----

CArea::CArea() = default;

CArea::~CArea() { Clear(); }

CArea* CArea::New() {
  ++ms_dwLiveAreaCount;
  return ms_kPool.Acquire();
}

void CArea::Delete(CArea* area) {
  if (!area) return;
  // Cleared before it goes back, so a waiting area holds no objects, effects or sounds.
  area->Clear();
  ms_kPool.Release(area);
  --ms_dwLiveAreaCount;
}

void CArea::ReleaseAllInstances() {
  // The objects of an area still held elsewhere would be freed under it.
  if (ms_dwLiveAreaCount != 0) return;
  // Areas go first, since destroying one runs Clear, which returns parts to the pools destroyed
  // below.
  ms_kPool.DestroyAll();
  ms_ObjectInstancePool.DestroyAll();
  ms_AttributeInstancePool.DestroyAll();
  ms_AmbienceInstancePool.DestroyAll();
  ms_DungeonBlockInstancePool.DestroyAll();
}

void CArea::Clear() {
  // Releasing an instance also takes its effect out of m_EffectInstanceMap, so the sweep over that
  // map further down does not release the same effect twice. The coordinates and the owner map are
  // left alone, which lets Load begin with Clear and still look up properties through the map.
  for (SObjectInstance*& instance : m_ObjectInstanceVector) {
    if (!instance) continue;
    ReleaseObjectInstance(instance);
    instance = nullptr;
  }
  m_ObjectDataVector.clear();
  m_ObjectInstanceVector.clear();
  m_StreamedFlags.clear();
  m_TreeCloneInstaceVector.clear();
  m_ThingCloneInstaceVector.clear();
  m_DungeonBlockCloneInstanceVector.clear();
  m_AniThingCloneInstanceVector.clear();
  m_ShadowThingCloneInstaceVector.clear();
  m_AmbienceCloneInstanceVector.clear();
  // Effects whose objects were released are gone already; whatever is left still goes back.
  if (CEffectManager* effects = CEffectManager::InstancePtr())
    for (auto& [index, effect] : m_EffectInstanceMap) effects->ReleaseEffectInstance(effect);
  m_EffectInstanceMap.clear();
  m_kSet_LampEffectIndex.clear();
  m_kSet_ShowingPortalID.clear();
  m_bPortalEnable = 0;
  m_dwStreamCursor = 0;
  m_dwStreamCreateCount = 0;
  m_dwStreamReleaseCount = 0;
  m_iNextEffectIndex = 0;
}

void CArea::EnablePortal(int32_t on) {
  if (m_bPortalEnable == on) return;
  // Only the flag changes here. The render lists keep their contents until RefreshPortal or the
  // next streaming change rebuilds them.
  m_bPortalEnable = on;
}

// ---- Loading ----

bool CArea::Load(const char* folder) {
  Clear();
  const std::string base = folder ? folder : "";
  // Both files append to the same placement list, so CreateInstances must wait for the two of
  // them. A file that fails has logged its error and adds nothing.
  __LoadObject((base + "AreaData.txt").c_str());
  __LoadAmbience((base + "AreaAmbienceData.txt").c_str());
  CreateInstances();
  // A cell whose files are missing or damaged still stands, with the objects that could be read.
  return true;
}

bool CArea::__LoadObject(const char* fileName) {
  KeyedTokens keys;
  if (!ReadKeyedTokenFile(fileName, keys)) {
    SysErrFormat(" CArea::Load File Load %s ERROR", fileName);
    return false;
  }
  if (keys.find("areadatafile") == keys.end()) {
    SysErrFormat(" CArea::__LoadObject File Format %s ERROR 1", fileName);
    return false;
  }
  const auto countLine = keys.find("objectcount");
  if (countLine == keys.end()) {
    SysErrFormat(" CArea::__LoadObject File Format %s ERROR 2", fileName);
    return false;
  }
  // The count is an upper bound on the index, not a number of lines that must exist: with 3,
  // object000 to object002 are read and gaps are passed over. A missing or unreadable number
  // counts as 0.
  const int64_t count =
      countLine->second.empty() ? 0 : std::strtoll(countLine->second[0].c_str(), nullptr, 10);
  for (const auto& [key, tokensPointer] : ObjectLines(keys, count)) {
    const std::vector<std::string>& tokens = *tokensPointer;
    // The order is x, y, z, CRC, then optionally rotation, height bias and up to eight portal ids.
    // "100 200 0 1234 0#0#90 5 3" gives a third angle of 90, a bias of 5 and the single portal id
    // 3.
    if (tokens.size() < 4) {
      SysErrFormat(" CArea::__LoadObject %s : object(%s) has %u tokens, need >= 4", fileName, key.c_str(),
                   unsigned(tokens.size()));
      continue;
    }
    SObjectData data;
    data.position = {ParseFloat(tokens[0]), ParseFloat(tokens[1]), ParseFloat(tokens[2])};
    data.dwCRC = ParseCRC(tokens[3]);
    if (tokens.size() > 4) ParseRotation(tokens[4], data.fRotation);
    if (tokens.size() > 5) data.fHeightBias = ParseFloat(tokens[5]);
    // Ids are kept in eight bits and 0 means none, so usable ids run from 1 to 255. Tokens past
    // the fourteenth are ignored.
    for (size_t p = 0; p < 8 && 6 + p < tokens.size(); ++p)
      data.abyPortalID[p] = uint8_t(std::strtol(tokens[6 + p].c_str(), nullptr, 10));
    // A placement without a property is dropped before it gets a slot, so one unknown CRC does not
    // disturb the rest of the file.
    if (!FindProperty(m_pOwnerOutdoorMap, data.dwCRC)) {
      SysErrFormat(
          " CArea::LoadObject Property(%u) Load ERROR: %s places it, and no property file of the "
          "installation has it",
          data.dwCRC, fileName);
      continue;
    }
    m_ObjectDataVector.push_back(data);
  }
  return true;
}

bool CArea::__LoadAmbience(const char* fileName) {
  KeyedTokens keys;
  if (!ReadKeyedTokenFile(fileName, keys)) {
    SysErrFormat(" CArea::Load File Load %s ERROR", fileName);
    return false;
  }
  if (keys.find("areaambiencedatafile") == keys.end()) {
    SysErrFormat(" CArea::__LoadAmbience File Format %s ERROR 1", fileName);
    return false;
  }
  const auto countLine = keys.find("objectcount");
  if (countLine == keys.end()) {
    SysErrFormat(" CArea::__LoadAmbience File Format %s ERROR 2", fileName);
    return false;
  }
  const int64_t count =
      countLine->second.empty() ? 0 : std::strtoll(countLine->second[0].c_str(), nullptr, 10);
  for (const auto& [key, tokensPointer] : ObjectLines(keys, count)) {
    const std::vector<std::string>& tokens = *tokensPointer;
    // Here the fifth token is the range and the sixth the optional volume percentage. Rotation,
    // height bias and portal ids keep their defaults, so no portal id stops an emitter from being
    // streamed by distance.
    if (tokens.size() < 5) {
      SysErrFormat(" CArea::__LoadAmbience %s : object(%s) has %u tokens, need >= 5", fileName, key.c_str(),
                   unsigned(tokens.size()));
      continue;
    }
    SObjectData data;
    data.position = {ParseFloat(tokens[0]), ParseFloat(tokens[1]), ParseFloat(tokens[2])};
    data.dwCRC = ParseCRC(tokens[3]);
    data.dwRange = uint32_t(uint64_t(std::strtoll(tokens[4].c_str(), nullptr, 10)));
    if (tokens.size() > 5) data.fMaxVolumeAreaPercentage = ParseFloat(tokens[5]);
    if (!FindProperty(m_pOwnerOutdoorMap, data.dwCRC)) {
      SysErrFormat(
          " CArea::LoadAmbience Property(%d) Load ERROR: %s places it, and no property file of the "
          "installation has it",
          int32_t(data.dwCRC), fileName);
      continue;
    }
    m_ObjectDataVector.push_back(data);
  }
  return true;
}

// ---- Instances ----

void CArea::CreateInstances() {
  const size_t count = m_ObjectDataVector.size();
  // Placement, instance and flag share one index. The sort below must finish before an object is
  // created, and the placements must not be reordered afterwards, or slots would describe the
  // wrong objects.
  m_ObjectInstanceVector.assign(count, nullptr);
  m_StreamedFlags.assign(count, 0);
  m_dwStreamCursor = 0;
  m_dwStreamCreateCount = 0;
  m_dwStreamReleaseCount = 0;
  m_iNextEffectIndex = 0;
  // Objects of one kind are created and drawn next to each other.
  std::stable_sort(m_ObjectDataVector.begin(), m_ObjectDataVector.end(),
                   [](const SObjectData& a, const SObjectData& b) { return a.dwCRC < b.dwCRC; });
  for (uint32_t i = 0; i < count; ++i) {
    const SObjectData& data = m_ObjectDataVector[i];
    m_StreamedFlags[i] = IsDistanceStreamed(data) ? 1 : 0;
    // Streamed objects already within the radius are created at once, without the per-frame limit,
    // so the surroundings are complete after loading. Without a map there is no player position to
    // measure from, and everything is created.
    if (m_StreamedFlags[i] && m_pOwnerOutdoorMap) {
      const float radius = m_pOwnerOutdoorMap->GetAreaUpdateRadius();
      const TWorldPosition& centre = m_pOwnerOutdoorMap->GetPlayerPosition();
      if (HorizontalDistanceSq(data.position, centre.x, centre.y) <= radius * radius) CreateObjectInstance(i);
    } else {
      CreateObjectInstance(i);
    }
  }
  Refresh();
}

// Decides what may come and go with distance; whatever gets false stands from load until Clear.
// Any portal id rules an object out, and so does a property that cannot be found or read.
bool CArea::IsDistanceStreamed(const SObjectData& data) const {
  for (uint8_t id : data.abyPortalID)
    if (id != 0) return false;
  const CProperty* property = FindProperty(m_pOwnerOutdoorMap, data.dwCRC);
  std::string typeName;
  if (!property || !property->GetString("PropertyType", typeName)) return false;
  switch (GetPropertyType(typeName.c_str())) {
    case PROPERTY_TYPE_EFFECT:
    case PROPERTY_TYPE_AMBIENCE:
      return true;
    // Plain buildings are streamed. Bridges, and buildings that name an attribute file with
    // collision and height data, stay. The name is lowered first, so "Bridge01" counts as a bridge
    // too.
    case PROPERTY_TYPE_BUILDING: {
      TBuildingProperty building;
      if (!ReadBuildingProperty(property, building)) return false;
      if (LowerCopy(building.strFileName).find("bridge") != std::string::npos) return false;
      return building.strAttributeDataFileName.empty();
    }
    default:
      return false;
  }
}

// Fills an empty slot and refuses one already taken. The slot is filled even when the property is
// missing or of an unhandled type; such an instance stays blank, Refresh passes over it, and
// streaming does not try to create it again while it is there.
bool CArea::CreateObjectInstance(uint32_t index) {
  if (index >= m_ObjectInstanceVector.size() || m_ObjectInstanceVector[index]) return false;
  SObjectInstance* instance = ms_ObjectInstancePool.Acquire();
  instance->Clear();
  const SObjectData& data = m_ObjectDataVector[index];
  if (const CProperty* property = FindProperty(m_pOwnerOutdoorMap, data.dwCRC))
    SetObject(instance, data, property);
  m_ObjectInstanceVector[index] = instance;
  return true;
}

void CArea::SetObject(SObjectInstance* instance, const SObjectData& data, const CProperty* property) {
  std::string typeName;
  if (!property->GetString("PropertyType", typeName)) return;
  switch (GetPropertyType(typeName.c_str())) {
    case PROPERTY_TYPE_TREE:
      SetTree(instance, data, property);
      break;
    case PROPERTY_TYPE_BUILDING:
      SetBuilding(instance, data, property);
      break;
    case PROPERTY_TYPE_DUNGEON_BLOCK:
      SetDungeonBlock(instance, data, property);
      break;
    case PROPERTY_TYPE_EFFECT:
      SetEffect(instance, data, property);
      break;
    case PROPERTY_TYPE_AMBIENCE:
      SetAmbience(instance, data, property);
      break;
    default:
      break;
  }
}

// Emptying the slot is what allows the object to be created again later. The render lists may
// still point at the released parts, so the caller has to call Refresh before they are walked.
void CArea::DeleteObjectInstance(uint32_t index) {
  if (index >= m_ObjectInstanceVector.size() || !m_ObjectInstanceVector[index]) return;
  ReleaseObjectInstance(m_ObjectInstanceVector[index]);
  m_ObjectInstanceVector[index] = nullptr;
}

void CArea::ReleaseObjectInstance(SObjectInstance* instance) {
  // The index is the key into m_EffectInstanceMap. The entry and its lamp mark go even when there
  // is no effect manager, so RenderEffect cannot meet a stale one.
  if (instance->dwEffectInstanceIndex != -1) {
    const int32_t index = instance->dwEffectInstanceIndex;
    m_kSet_LampEffectIndex.erase(index);
    const auto it = m_EffectInstanceMap.find(index);
    if (it != m_EffectInstanceMap.end()) {
      if (CEffectManager* effects = CEffectManager::InstancePtr()) effects->ReleaseEffectInstance(it->second);
      m_EffectInstanceMap.erase(it);
    }
  }
  if (instance->pAttributeInstance) {
    instance->pAttributeInstance->Clear();
    ms_AttributeInstancePool.Release(instance->pAttributeInstance);
  }
  if (instance->pTree) {
    instance->pTree->Clear();
    if (instance->pForest) instance->pForest->RemoveTreeInstance(instance->pTree);
  }
  if (instance->pThingInstance) CGraphicThingInstance::Delete(instance->pThingInstance);
  if (instance->pAmbienceInstance) {
    // A looping sound would otherwise play on after its cell is gone.
    instance->pAmbienceInstance->Reset();
    ms_AmbienceInstancePool.Release(instance->pAmbienceInstance);
  }
  if (instance->pDungeonBlock) {
    instance->pDungeonBlock->Clear();
    ms_DungeonBlockInstancePool.Release(instance->pDungeonBlock);
  }
  // The parts belong to their pools again, so the pointers must be dropped before this instance
  // can be reused; otherwise a second release would hand them back twice.
  instance->Clear();
  ms_ObjectInstancePool.Release(instance);
}

// ---- Render lists ----

namespace {

// The collision and height data of a building or dungeon block.
void ApplyAttribute(CGraphicObjectInstance* object, CAttributeInstance* attribute) {
  // Without an attribute the object keeps what it has; with an attribute that holds no data its
  // collision is set from null. The attribute takes over the object's transform before it supplies
  // heights, so the object has to be posed before this is called.
  if (!attribute) return;
  const CAttributeData* data = attribute->GetAttributeData();
  object->UpdateCollisionData(data ? &data->GetCollisionDataVector() : nullptr);
  attribute->SetTransform(object->GetTransform());
  object->UpdateHeightData(attribute);
}

}  // namespace

// Rebuilds the six lists from the filled slots and also poses the objects, so it costs more than
// RefreshPortal. It takes no notice of portals; a caller that has them enabled must run
// RefreshPortal afterwards.
void CArea::Refresh() {
  m_TreeCloneInstaceVector.clear();
  m_ThingCloneInstaceVector.clear();
  m_DungeonBlockCloneInstanceVector.clear();
  m_AniThingCloneInstanceVector.clear();
  m_ShadowThingCloneInstaceVector.clear();
  m_AmbienceCloneInstanceVector.clear();
  for (SObjectInstance* instance : m_ObjectInstanceVector) {
    if (!instance) continue;
    switch (instance->dwType) {
      case PROPERTY_TYPE_TREE:
        if (!instance->pTree) break;
        m_TreeCloneInstaceVector.push_back(instance->pTree);
        instance->pTree->UpdateBoundingSphere();
        instance->pTree->UpdateCollisionData(nullptr);
        break;
      case PROPERTY_TYPE_BUILDING: {
        CGraphicThingInstance* thing = instance->pThingInstance;
        if (!thing) {
          SysErrFormat("CArea::Refresh: building object has null thing instance");
          break;
        }
        thing->Update();
        thing->Transform();
        thing->Show();
        thing->UpdateWorldPose();
        m_ThingCloneInstaceVector.push_back(thing);
        // The bounds follow the pose, so they are computed only after the thing has been
        // transformed.
        thing->ComputeBoundingSphere();
        thing->UpdateBoundingSphere();
        // Things with a motion are listed a second time, for UpdateBuildings to advance each
        // frame. SetMotion is issued again on each Refresh, including for buildings that were
        // standing before it.
        if (thing->HasRegisteredMotion()) {
          m_AniThingCloneInstanceVector.push_back(thing);
          thing->SetMotion(0, 0.0f, 0, 1.0f);
        }
        if (instance->isShadowFlag || IsBridgeModel(thing)) m_ShadowThingCloneInstaceVector.push_back(thing);
        ApplyAttribute(thing, instance->pAttributeInstance);
        break;
      }
      case PROPERTY_TYPE_AMBIENCE:
        if (!instance->pAmbienceInstance) {
          SysErrFormat("CArea::Refresh: ambience object has null instance");
          break;
        }
        m_AmbienceCloneInstanceVector.push_back(instance->pAmbienceInstance);
        break;
      case PROPERTY_TYPE_DUNGEON_BLOCK: {
        CDungeonBlock* block = instance->pDungeonBlock;
        if (!block) {
          SysErrFormat("CArea::Refresh: dungeon block object has null instance");
          break;
        }
        block->Pose();
        block->Deform();
        block->UpdateBoundingSphere();
        m_DungeonBlockCloneInstanceVector.push_back(block);
        ApplyAttribute(block, instance->pAttributeInstance);
        break;
      }
      // Effects join no list; they are kept in m_EffectInstanceMap.
      default:
        break;
    }
  }
}

// Filters the drawing lists by the portal ids now showing, without posing anything. With portals
// disabled every instance passes. The ambience list is left as Refresh built it, so portals do not
// silence emitters.
void CArea::RefreshPortal() {
  std::set<const SObjectInstance*> shown;
  for (size_t i = 0; i < m_ObjectInstanceVector.size(); ++i) {
    const SObjectInstance* instance = m_ObjectInstanceVector[i];
    if (!instance) continue;
    for (uint8_t id : m_ObjectDataVector[i].abyPortalID) {
      // The first 0 ends the id list: of 3, 0, 5 only the 3 is looked at.
      if (id == 0) break;
      if (m_kSet_ShowingPortalID.count(id)) {
        shown.insert(instance);
        break;
      }
    }
  }
  m_TreeCloneInstaceVector.clear();
  m_ThingCloneInstaceVector.clear();
  m_DungeonBlockCloneInstanceVector.clear();
  m_AniThingCloneInstanceVector.clear();
  m_ShadowThingCloneInstaceVector.clear();
  for (const SObjectInstance* instance : m_ObjectInstanceVector) {
    if (!instance) continue;
    // An object with no portal id is never in the shown set, so it disappears while portals are
    // enabled.
    if (m_bPortalEnable && !shown.count(instance)) continue;
    switch (instance->dwType) {
      case PROPERTY_TYPE_TREE:
        if (instance->pTree) m_TreeCloneInstaceVector.push_back(instance->pTree);
        break;
      case PROPERTY_TYPE_BUILDING:
        if (CGraphicThingInstance* thing = instance->pThingInstance) {
          m_ThingCloneInstaceVector.push_back(thing);
          if (thing->HasRegisteredMotion()) m_AniThingCloneInstanceVector.push_back(thing);
          if (instance->isShadowFlag || IsBridgeModel(thing))
            m_ShadowThingCloneInstaceVector.push_back(thing);
        }
        break;
      case PROPERTY_TYPE_DUNGEON_BLOCK:
        if (instance->pDungeonBlock) m_DungeonBlockCloneInstanceVector.push_back(instance->pDungeonBlock);
        break;
      default:
        break;
    }
  }
}

// ---- Per frame ----

void CArea::Update(float x, float y, float radius) {
  // Streaming comes first, so the building pass walks lists that no longer hold objects released
  // this frame.
  UpdateStreamedObjects(x, y, radius);
  UpdateBuildings();
}

void CArea::UpdateStreamedObjects(float x, float y, float radius) {
  const uint32_t count = uint32_t(m_ObjectInstanceVector.size());
  if (count == 0 || m_StreamedFlags.empty()) return;
  const float createSq = radius * radius;
  // With a radius of 1000 an object is created at up to 1000 and released beyond 1100, as 1.21
  // times 1000000 is 1100 squared. Between the two it stays as it is.
  const float releaseSq = kReleaseRadiusFactorSq * createSq;
  uint32_t changes = 0;
  for (uint32_t probe = 0; probe < kMaxStreamProbes && changes < kMaxStreamChanges; ++probe) {
    // The cursor carries on from the last frame, so all slots get their turn: 1000 slots take
    // about 11 frames when few change. Slots that are not streamed use up a probe as well. With
    // fewer than 96 slots one may be visited twice in a frame, but one just created lies within
    // the inner radius and is not released again.
    const uint32_t slot = m_dwStreamCursor % count;
    ++m_dwStreamCursor;
    if (!m_StreamedFlags[slot]) continue;
    const float d2 = HorizontalDistanceSq(m_ObjectDataVector[slot].position, x, y);
    if (!m_ObjectInstanceVector[slot]) {
      if (d2 <= createSq && CreateObjectInstance(slot)) {
        ++m_dwStreamCreateCount;
        ++changes;
      }
    } else if (d2 > releaseSq) {
      DeleteObjectInstance(slot);
      ++m_dwStreamReleaseCount;
      ++changes;
    }
  }
  if (changes == 0) return;
  // The lists may still hold pointers to objects deleted above, so they are rebuilt before
  // anything else reads them. Refresh lists objects regardless of portals, hence the filter after
  // it.
  Refresh();
  if (m_bPortalEnable) RefreshPortal();
}

void CArea::UpdateBuildings() {
  for (CGraphicThingInstance* thing : m_ThingCloneInstaceVector)
    if (thing->IsShowing()) thing->UpdateLODLevel();
  // Hidden things are advanced too; only the level of detail is limited to those showing.
  for (CGraphicThingInstance* thing : m_AniThingCloneInstanceVector) thing->Update();
}

// Appends without clearing, as CollectBlendedObjects does. The two tests are opposites, so a
// showing building lands in exactly one of the two results.
void CArea::CollectOpaqueObjects(std::vector<CGraphicObjectInstance*>& out) const {
  for (CGraphicThingInstance* thing : m_ThingCloneInstaceVector)
    if (thing->IsShowing() && !thing->HasBlendMesh()) out.push_back(thing);
}

void CArea::CollectBlendedObjects(std::vector<CGraphicObjectInstance*>& out) const {
  for (CGraphicThingInstance* thing : m_ThingCloneInstaceVector)
    if (thing->IsShowing() && thing->HasBlendMesh()) out.push_back(thing);
}

void CArea::RenderDungeonBlock() {
  for (CDungeonBlock* block : m_DungeonBlockCloneInstanceVector) block->Render();
}

// Draws a listed caster only if it is near enough in plan, inside the light's view sideways, and
// not buried. Where the data for a test is lacking, that test is skipped and the object is
// favoured for drawing.
void CArea::RenderShadowCasters(float x, float y, float radius, const Matrix4& lightView,
                                const Matrix4& lightProjection) {
  for (CGraphicThingInstance* thing : m_ShadowThingCloneInstaceVector) {
    if (!thing->IsShowing()) continue;
    Vector3 centre = thing->GetPosition();
    float sphere = 0.0f;
    // A negative radius means there is no sphere: the thing's position then stands in as a point
    // of radius 0, and the distance test is skipped.
    if (thing->GetBoundingSphereRadius() >= 0.0f) {
      thing->GetBoundingSphere(centre, sphere);
      const float dx = centre.x - x, dy = centre.y - y;
      if (std::sqrt(dx * dx + dy * dy) > sphere + radius) continue;
    }
    // Outside the light's view, the object casts nothing on what it can see.
    Vector4 p = Vector4Transform({centre.x, centre.y, centre.z, 1.0f}, lightView);
    // A zero w is left undivided to avoid dividing by zero.
    if (p.w != 0.0f) p = {p.x / p.w, p.y / p.w, p.z / p.w, 1.0f};
    Vector4 q = Vector4Transform(p, lightProjection);
    if (q.w != 0.0f) q = {q.x / q.w, q.y / q.w, q.z / q.w, 1.0f};
    // The projection's diagonal scales the sphere's radius into the light's -1 to 1 range. With a
    // factor of 0.001 and a radius of 200 the margin is 0.2, so a centre at 1.1 is kept because
    // its edge reaches 0.9. Depth is not tested.
    const float sx = std::fabs(lightProjection.m[0][0]) * sphere,
                sy = std::fabs(lightProjection.m[1][1]) * sphere;
    if (q.x + sx < -1.0f || q.x - sx > 1.0f || q.y + sy < -1.0f || q.y - sy > 1.0f) continue;
    if (!m_pOwnerOutdoorMap || IsBridgeModel(thing)) {
      thing->RenderShadow();
      continue;
    }
    const Vector3& position = thing->GetPosition();
    const float ground = m_pOwnerOutdoorMap->GetTerrainHeight(position.x, position.y);
    // An origin up to 64 units under the terrain still counts as standing on it and needs no box
    // test.
    if (position.z >= ground - 64.0f) {
      thing->RenderShadow();
      continue;
    }
    // A building sunk under the ground casts a shadow only when its top reaches above it.
    Vector3 low, high;
    if (!thing->GetBoundingAABB(&low, &high)) {
      thing->RenderShadow();
      continue;
    }
    float top = -FLT_MAX;
    // The three bits of the number pick low or high per axis: corner 5 is high x, low y, high z.
    // All eight are transformed because in a tilted building any of them may be the highest.
    for (int corner = 0; corner < 8; ++corner) {
      const Vector3 c{(corner & 1) ? high.x : low.x, (corner & 2) ? high.y : low.y,
                      (corner & 4) ? high.z : low.z};
      top = std::max(top, Vector3TransformCoord(c, thing->GetTransform()).z);
    }
    // The top must clear the ground by more than 8 units: over ground at 500, a top at 505 casts
    // nothing and one at 509 does. The ground is sampled only at the object's origin.
    if (top > ground + 8.0f) thing->RenderShadow();
  }
}

void CArea::RenderCollision() {
  const auto draw = [](CGraphicObjectInstance* object) {
    if (!object || !object->IsShowing()) return;
    for (size_t i = 0; i < object->GetCollisionInstanceCount(); ++i)
      if (CBaseCollisionInstance* shape = object->GetCollisionInstance(i)) shape->Render(0);
  };
  // Walks the slots and not the render lists, so shapes of objects hidden by portals are drawn as
  // well, provided the object itself is showing.
  for (SObjectInstance* instance : m_ObjectInstanceVector) {
    if (!instance) continue;
    draw(instance->pTree);
    draw(instance->pThingInstance);
    draw(instance->pDungeonBlock);
  }
}

// ---- Queries ----

bool CArea::GetObjectDataPointer(uint32_t index, const SObjectData** data) const {
  // On failure the output is left untouched. The pointer leads into the placement list and is good
  // only until the next Load or Clear.
  if (index >= m_ObjectDataVector.size()) return false;
  *data = &m_ObjectDataVector[index];
  return true;
}

bool CArea::GetObjectInstancePointer(uint32_t index, const SObjectInstance** instance) const {
  // An index valid for the placement data can fail here, since a streamed object out of range has
  // an empty slot. The pointer must not be kept across Update, which may release the object.
  if (index >= m_ObjectInstanceVector.size() || !m_ObjectInstanceVector[index]) return false;
  *instance = m_ObjectInstanceVector[index];
  return true;
}
