/*
 * Builds up what is known about a race from its script and from registration calls, answers
 * lookups on it, and requests its files before it is shown. LoadRaceData stores shapes and hairs
 * through the same SetShapeModel, AppendShapeSkin and RegisterHair that callers can use. Motions
 * are registered separately: RegisterMotionMode has to run before RegisterMotionData for that
 * mode, and ReserveComboAttack before RegisterCombo. Pointers handed out by the lookups lead into
 * the record or to objects it owns or caches, so callers must drop them before Destroy. Records
 * are recycled through pools, which is why Destroy ends by restoring the constructor's state.
 */
#include "actor/RaceDefinition.h"

#include <algorithm>

#include "actor/AttributeData.h"
#include "actor/MotionConstants.h"
#include "actor/RaceMotionData.h"
#include "core/ErrorLog.h"
#include "core/GroupTextParser.h"
#include "effect/EffectManager.h"
#include "effect/FlyingManager.h"
#include "resource/GameFileDamage.h"
#include "resource/PackFiles.h"
#include "resource/ResourceManager.h"

CDynamicPool<CRaceData> g_raceDataPool;
CDynamicPool<CRaceData::SMotionModeData> g_motionModeDataPool;

namespace {

// The indices below `count` whose numbered group ("shapedata03") the current group holds, ascending. The
// groups present bound the walk, so a huge count in a damaged file costs nothing.
std::vector<uint32_t> PresentNumberedGroups(CTextFileLoader& loader, const std::string& base, uint32_t count) {
  std::vector<uint32_t> indices;
  const uint32_t children = loader.CountChildren();
  for (uint32_t child = 0; child < children; ++child) {
    if (!loader.EnterChild(child)) continue;
    std::string name;
    loader.GetNodeName(name);
    // Left before the checks below, so each `continue` finds the loader back on the parent group.
    loader.LeaveToParent();
    LowerCaseInPlace(name);
    // A name no longer than the base has no number; passing it over here means `digits` is never
    // empty below.
    if (name.size() <= base.size() || name.compare(0, base.size(), base) != 0) continue;
    const std::string digits = name.substr(base.size());
    // Digits only, and ten at most, keep std::stoull from throwing: the largest value, 9999999999,
    // fits easily in 64 bits.
    if (digits.size() > 10 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    const uint64_t index = std::stoull(digits);
    if (index >= count) continue;
    // Only the spelling printed with at least two digits counts: index 3 has to be written "03",
    // so "3" and "003" are dropped, while 12 and 100 print as they are.
    char canonical[16];
    std::snprintf(canonical, sizeof(canonical), "%02u", static_cast<uint32_t>(index));
    if (digits != canonical) continue;
    indices.push_back(static_cast<uint32_t>(index));
  }
  // Children come in the loader's order and two may carry the same number. Sorting puts equal
  // indices side by side, so that unique can drop the repeats and each index is walked once.
  std::sort(indices.begin(), indices.end());
  indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
  return indices;
}

// A smoke stage token: decimal digits only, below the stage count.
bool ParseSmokeStage(const std::string& token, uint32_t& stage) {
  if (token.empty() || token.find_first_not_of("0123456789") != std::string::npos) return false;
  uint32_t value = 0;
  for (char c : token) {
    value = value * 10 + uint32_t(c - '0');
    // Tested after each digit, so a long token is refused before the value can overflow. With four
    // stages, "03" gives 3, while "10" passes at 1 and fails at 10. `stage` is written only on
    // success.
    if (value >= CRaceData::SMOKE_NUM) return false;
  }
  stage = value;
  return true;
}

// The motions PrepareForScene waits for when the caller does not ask for all of them. Motions not
// listed are still requested but do not hold the scene back.
bool IsEssentialMotion(uint16_t motionIndex) {
  switch (motionIndex) {
    case MOTION_WAIT:
    case MOTION_WALK:
    case MOTION_RUN:
    case MOTION_DAMAGE_FLYING:
    case MOTION_STAND_UP:
    case MOTION_DAMAGE_FLYING_BACK:
    case MOTION_STAND_UP_BACK:
    case MOTION_DEAD:
    case MOTION_DEAD_BACK:
    case MOTION_SPAWN: return true;
    default: return false;
  }
}

// Modes numbered above MOTION_MODE_WEDDING_DRESS are prepared as if they were the general mode.
uint16_t SceneMotionMode(uint16_t motionMode) {
  return motionMode <= MOTION_MODE_WEDDING_DRESS ? motionMode : uint16_t(MOTION_MODE_GENERAL);
}

}  // namespace

CRaceData::CRaceData() { Initialize(); }

CRaceData::~CRaceData() { Destroy(); }

CRaceData* CRaceData::New() { return g_raceDataPool.Acquire(); }

// Empties the record before it goes back to the pool, because New hands out a pooled record
// without resetting it. Null is accepted.
void CRaceData::Delete(CRaceData* data) {
  if (!data) return;
  data->Destroy();
  g_raceDataPool.Release(data);
}

// The order matters: a race record's destructor runs Destroy, which releases mode records to the
// second pool, so that pool has to be emptied last.
void CRaceData::ClearPools() {
  g_raceDataPool.DestroyAll();
  g_motionModeDataPool.DestroyAll();
}

// Resets only the plain fields and the motion list name; the containers are left to Destroy.
// "motlist.txt" is the name in force until a race script gives another.
void CRaceData::Initialize() {
  m_dwRaceIndex = 0;
  std::fill(std::begin(m_adwSmokeEffectID), std::end(m_adwSmokeEffectID), 0u);
  m_pBaseModelThing = nullptr;
  m_pLODModelThing = nullptr;
  m_strMotionListFileName = "motlist.txt";
}

// Frees what the race owns: the motion data of each variant and the mode records. Animation and
// model resources are only forgotten here, not released, and attaching records stay in the
// NRaceData pools until those are cleared.
void CRaceData::Destroy() {
  for (auto& [mode, modeData] : m_pMotionModes) {
    for (auto& [motion, variants] : modeData->motionVectorMap)
      for (SMotion& variant : variants) CRaceMotionData::Delete(variant.pMotionData);
    // Emptied before the release, so the pooled record keeps no pointers to the motion data just
    // deleted.
    modeData->motionVectorMap.clear();
    g_motionModeDataPool.Release(modeData);
  }
  m_pMotionModes.clear();
  m_AttachingBoneNameMap.clear();
  m_ComboAttackDataMap.clear();
  m_NormalAttackIndexMap.clear();
  m_kMap_dwHairKey_kHair.clear();
  m_kMap_dwShapeKey_kShape.clear();
  m_AttachingDataVector.clear();
  m_strSmokeBoneName.clear();
  m_strBaseModelFileName.clear();
  m_strTreeFileName.clear();
  m_strAttributeFileName.clear();
  Initialize();
}

// Reads the race script into this record without clearing it first, so it expects a record fresh
// from New or Destroy; a second load would append the skins again. On false, whatever was read
// before the failure stays in place, and the caller can get rid of it with Destroy.
bool CRaceData::LoadRaceData(const char* path) {
  CTextFileLoader loader;
  if (!path || !loader.LoadFile(path)) return false;
  loader.GoToRoot();

  loader.ReadTokenString("basemodelfilename", m_strBaseModelFileName);
  loader.ReadTokenString("treefilename", m_strTreeFileName);
  loader.ReadTokenString("attributefilename", m_strAttributeFileName);
  loader.ReadTokenString("motionlistfilename", m_strMotionListFileName);

  // Requested now so that the files are already on their way when the race is first shown; without
  // a resource manager the names are just kept.
  if (CResourceManager* resources = CResourceManager::InstancePtr()) {
    if (!m_strBaseModelFileName.empty()) resources->RequestBackgroundLoadUrgent(m_strBaseModelFileName.c_str(), false);
    if (!m_strAttributeFileName.empty()) resources->RequestBackgroundLoadUrgent(m_strAttributeFileName.c_str(), false);
  }
  if (!m_strTreeFileName.empty()) {
    // The stored name itself is rewritten to forward slashes and lower case, so PrepareForScene
    // later asks about the tree under the same spelling as this prefetch.
    for (char& c : m_strTreeFileName) c = c == '\\' ? '/' : FoldLowerAscii(c);
    if (CResourceManager* resources = CResourceManager::InstancePtr())
      resources->PrefetchFileUrgent(m_strTreeFileName.c_str(), false);
  }

  std::string smokeBone;
  loader.ReadTokenString("smokebonename", smokeBone);
  // Stages are collected here first, so a malformed list is refused before the smoke bone or an
  // effect id has been changed.
  std::string smokeFiles[SMOKE_NUM];
  const std::vector<std::string>* smokeTokens = nullptr;
  if (loader.FindTokens("smokefilename", &smokeTokens)) {
    // The tokens are pairs of stage and effect file: 0 a.mse 2 b.mse fills stages 0 and 2 and
    // leaves 1 and 3 empty. An odd number of tokens or a bad stage rejects the whole list; if a
    // stage is repeated, the later file wins.
    bool valid = smokeTokens->size() % 2 == 0;
    for (size_t i = 0; valid && i < smokeTokens->size(); i += 2) {
      uint32_t stage = 0;
      valid = ParseSmokeStage((*smokeTokens)[i], stage);
      if (valid) smokeFiles[stage] = (*smokeTokens)[i + 1];
    }
    if (!valid) {
      SysErrFormat("CRaceData::LoadRaceData: invalid smoke stages in %s", path);
      return false;
    }
  }
  m_strSmokeBoneName = smokeBone;
  for (uint32_t stage = 0; stage < SMOKE_NUM; ++stage) {
    if (smokeFiles[stage].empty()) continue;
    const char* file = smokeFiles[stage].c_str();
    // The id starts as the CRC of the file name, so a stage gets one even when no effect manager
    // exists to register the effect.
    uint32_t crc = GetEffectNameCRC(file);
    CEffectManager* effects = CEffectManager::InstancePtr();
    if (effects && !effects->RegisterEffectWithCRC(file, &crc, false)) {
      SysErrFormat("CRaceData::RegisterEffect2(%s) ERROR", file);
      m_adwSmokeEffectID[stage] = 0;
      return false;
    }
    m_adwSmokeEffectID[stage] = crc;
  }

  // Neither call reports failure: a shape or hair with missing keys is left out and loading goes
  // on.
  LoadShapes(loader);
  LoadHairs(loader);

  if (loader.EnterChildByName("attachingdata")) {
    if (!NRaceData::LoadAttachingData(loader, m_AttachingDataVector)) return false;
    loader.LeaveToParent();
  }
  return true;
}

namespace {

// Walks the numbered groups of a shape or hair group, each with the folder prefix in force for it: the
// group's "pathname", replaced from a "specialpath" on for that group and the ones after it.
template <typename Apply>
void ReadNumberedGroups(CTextFileLoader& loader, const char* group, const char* countKey, const std::string& base,
                        Apply apply) {
  // Both "pathname" and the count key are required; if either is missing, no numbered group is
  // applied. The loader ends on the group it started from in each case.
  if (!loader.EnterChildByName(group)) return;
  std::string prefix;
  uint32_t count = 0;
  if (loader.ReadTokenString("pathname", prefix) && loader.ReadTokenUInt(countKey, count)) {
    for (uint32_t index : PresentNumberedGroups(loader, base, count)) {
      if (!loader.EnterNumberedChild(base, index)) continue;
      // The prefix lives outside the loop, so a change carries over: if only group 01 has a
      // "specialpath", group 00 uses "pathname" and groups 01, 02 and later use the special one.
      loader.ReadTokenString("specialpath", prefix);
      // `apply` may return early but must leave the loader on this numbered group, since the step
      // back to the parent is taken here.
      apply(prefix);
      loader.LeaveToParent();
    }
  }
  loader.LeaveToParent();
}

// Only the source name is turned to backslashes, because it is compared with material names; the
// target is a file to load and keeps its spelling. Null names become empty.
CRaceData::SSkin MakeSkin(uint32_t partIndex, const char* source, const char* target) {
  CRaceData::SSkin skin;
  skin.m_ePart = static_cast<int32_t>(partIndex);
  skin.m_stSrcFileName = source ? source : "";
  std::replace(skin.m_stSrcFileName.begin(), skin.m_stSrcFileName.end(), '/', '\\');
  skin.m_stDstFileName = target ? target : "";
  return skin;
}

}  // namespace

// Shapes are stored under their "shapeindex", not under the number of their group. A "model" gets
// the folder prefix and is preferred to a "local_model", which is taken as written; with neither,
// the shape and its skins are skipped. Prefix and name are joined without a separator, so
// "pc/warrior/" and "body.gr2" give "pc/warrior/body.gr2".
void CRaceData::LoadShapes(CTextFileLoader& loader) {
  ReadNumberedGroups(loader, "shapedata", "shapedatacount", "shapedata", [&](const std::string& prefix) {
    uint32_t shape = 0;
    std::string model;
    if (!loader.ReadTokenUInt("shapeindex", shape)) return;
    if (loader.ReadTokenString("model", model))
      SetShapeModel(shape, (prefix + model).c_str());
    else if (loader.ReadTokenString("local_model", model))
      SetShapeModel(shape, model.c_str());
    else
      return;
    std::string source, target;
    // A skin needs both halves of its pair; a source without a target is ignored. The local pair
    // is appended before the prefixed ones, and that order is kept in the shape's skin list.
    if (loader.ReadTokenString("local_sourceskin", source) && loader.ReadTokenString("local_targetskin", target))
      AppendShapeSkin(shape, 0, source.c_str(), target.c_str());
    if (loader.ReadTokenString("sourceskin", source) && loader.ReadTokenString("targetskin", target))
      AppendShapeSkin(shape, 0, (prefix + source).c_str(), (prefix + target).c_str());
    // Each number from 2 to 9 is tried on its own, so a gap, such as "sourceskin2" followed by
    // "sourceskin4", does not end the list.
    for (int n = 2; n <= 9; ++n) {
      const std::string digit = std::to_string(n);
      if (loader.ReadTokenString("sourceskin" + digit, source) && loader.ReadTokenString("targetskin" + digit, target))
        AppendShapeSkin(shape, 0, (prefix + source).c_str(), (prefix + target).c_str());
    }
  });
}

// A hair needs all four keys, index, model, source and target; if one is missing, nothing is
// registered for that group.
void CRaceData::LoadHairs(CTextFileLoader& loader) {
  ReadNumberedGroups(loader, "hairdata", "hairdatacount", "hairdata", [&](const std::string& prefix) {
    uint32_t hair = 0;
    std::string model, source, target;
    if (loader.ReadTokenUInt("hairindex", hair) && loader.ReadTokenString("model", model) &&
        loader.ReadTokenString("sourceskin", source) && loader.ReadTokenString("targetskin", target))
      RegisterHair(hair, 0, (prefix + model).c_str(), (prefix + source).c_str(), (prefix + target).c_str());
  });
}

// Creates the shape if the index is new; otherwise only the model is replaced and the skins
// already appended stay.
void CRaceData::SetShapeModel(uint32_t shapeIndex, const char* modelFileName) {
  m_kMap_dwShapeKey_kShape[shapeIndex].m_stModelFileName = modelFileName ? modelFileName : "";
}

// Can run before SetShapeModel: the shape is then created with an empty model name, for which
// PrepareForScene requests the base model.
void CRaceData::AppendShapeSkin(uint32_t shapeIndex, uint32_t partIndex, const char* source, const char* target) {
  m_kMap_dwShapeKey_kShape[shapeIndex].m_kVct_kSkin.push_back(MakeSkin(partIndex, source, target));
}

// Calls for the same hair add up in skins but not in models: two calls leave two skins and the
// model of the second.
void CRaceData::RegisterHair(uint32_t hairIndex, uint32_t partIndex, const char* model, const char* source,
                             const char* target) {
  SHair& hair = m_kMap_dwHairKey_kHair[hairIndex];
  hair.m_kVct_kSkin.push_back(MakeSkin(partIndex, source, target));
  hair.m_stModelFileName = model ? model : "";
}

// The first bone registered for a part stays; emplace ignores later ones.
void CRaceData::RegisterAttachingBoneName(uint32_t partIndex, const char* boneName) {
  m_AttachingBoneNameMap.emplace(partIndex, boneName ? boneName : "");
}

// Registering a mode again changes nothing, so the motions it already has are kept.
void CRaceData::RegisterMotionMode(uint16_t motionMode) {
  if (m_pMotionModes.count(motionMode)) return;
  SMotionModeData* data = g_motionModeDataPool.Acquire();
  data->wMotionModeIndex = motionMode;
  data->motionVectorMap.clear();
  m_pMotionModes[motionMode] = data;
}

// Loads the motion script, registers the effects and flying data its events name so they are known
// before the motion plays, and passes the data on to RegisterMotion. Null can mean a failure, but
// it is also returned when no resource manager exists, although the variant has then been stored.
CResource* CRaceData::RegisterMotionData(uint16_t motionMode, uint16_t motionIndex, const char* fileName,
                                         uint8_t percentage) {
  CRaceMotionData* data = CRaceMotionData::New();
  if (!data->LoadMotionData(fileName)) {
    SysErrFormat("CRaceData::RegisterMotionData - LoadMotionData(c_szFileName=%s) ERROR", fileName);
    ReportDamagedGameFile(fileName ? fileName : "");
    CRaceMotionData::Delete(data);
    return nullptr;
  }
  data->SetName(motionIndex);

  for (uint32_t i = 0; i < data->GetMotionEventDataCount(); ++i) {
    const NMotionEvent::SMotionEventData* event = nullptr;
    if (!data->GetMotionEventDataPointer(i, &event)) continue;
    if (event->iType == NMotionEvent::MOTION_EVENT_TYPE_EFFECT) {
      // The cast is unchecked, so it relies on the type tag tested just above; the same holds for
      // the two branches that follow.
      const auto& effect = static_cast<const NMotionEvent::SMotionEventDataEffect&>(*event);
      if (effect.dwEffectIndex != 0)
        if (CEffectManager* effects = CEffectManager::InstancePtr()) effects->RegisterEffect(effect.strEffectFileName.c_str());
    } else if (event->iType == NMotionEvent::MOTION_EVENT_TYPE_EFFECT_TO_TARGET) {
      const auto& effect = static_cast<const NMotionEvent::SMotionEventDataEffectToTarget&>(*event);
      if (effect.dwEffectIndex != 0)
        if (CEffectManager* effects = CEffectManager::InstancePtr()) effects->RegisterEffect(effect.strEffectFileName.c_str());
    } else if (event->iType == NMotionEvent::MOTION_EVENT_TYPE_FLY) {
      const auto& fly = static_cast<const NMotionEvent::SMotionEventDataFly&>(*event);
      if (fly.dwFlyIndex != 0)
        if (CFlyingManager* flying = CFlyingManager::InstancePtr()) flying->LoadFlyingData(fly.strFlyFileName.c_str());
    }
  }
  // Kept as a string of its own, because RegisterMotion takes over the data and deletes it if the
  // mode is unknown.
  const std::string motionFile = data->GetMotionFileName();
  return RegisterMotion(data, motionMode, motionIndex, motionFile.c_str(), percentage);
}

// Takes ownership of `data` in each outcome: it is stored in the mode or deleted here, so the
// caller must not delete it. A further call with the same motion index adds another variant rather
// than replacing the first.
CResource* CRaceData::RegisterMotion(CRaceMotionData* data, uint16_t motionMode, uint16_t motionIndex,
                                     const char* fileName, uint8_t percentage) {
  CResource* motion = nullptr;
  if (CResourceManager* resources = CResourceManager::InstancePtr()) {
    motion = resources->GetResourcePointer(fileName);
    resources->RequestBackgroundLoadUrgent(fileName, false);
  }
  auto mode = m_pMotionModes.find(motionMode);
  if (mode == m_pMotionModes.end()) {
    SysErrFormat("Failed getting motion mode data!");
    CRaceMotionData::Delete(data);
    return nullptr;
  }
  mode->second->motionVectorMap[motionIndex].push_back(SMotion{percentage, motion, data});
  return motion;
}

// `subIndex` is the order in which the variants of a motion were registered, starting at 0.
// Weights are stored as given; nothing here makes them add up to 100.
bool CRaceData::SetMotionRandomWeight(uint16_t motionMode, uint16_t motionIndex, uint16_t subIndex,
                                      uint8_t percentage) {
  auto mode = m_pMotionModes.find(motionMode);
  if (mode == m_pMotionModes.end()) return false;
  auto motion = mode->second->motionVectorMap.find(motionIndex);
  if (motion == mode->second->motionVectorMap.end()) {
    SysErrFormat(
        "CRaceData::SetMotionRandomWeight(wMotionModeIndex=%d, wMotionIndex=%d, wMotionSubIndex=%d, "
        "byPercentage=%d) - Find Motion(wMotionIndex=%d) FAILED",
        motionMode, motionIndex, subIndex, percentage, motionIndex);
    return false;
  }
  if (subIndex >= motion->second.size()) return false;
  motion->second[subIndex].byPercentage = percentage;
  return true;
}

// The first motion registered for a mode stays; later calls for that mode have no effect.
void CRaceData::RegisterNormalAttack(uint16_t motionMode, uint16_t motionIndex) {
  m_NormalAttackIndexMap.emplace(motionMode, motionIndex);
}

// Sets the length of a combo, with each step at 0 until RegisterCombo fills it. A second
// reservation of the same combo is ignored, even with another count.
void CRaceData::ReserveComboAttack(uint16_t motionMode, uint16_t comboType, uint32_t count) {
  // Mode in the upper 16 bits and combo type in the lower: mode 2 with type 1 gives 0x00020001.
  // RegisterCombo and GetComboDataPointer build the same key.
  const uint32_t key = uint32_t(motionMode) << 16 | comboType;
  if (m_ComboAttackDataMap.count(key)) return;
  m_ComboAttackDataMap[key].assign(count, 0u);
}

// Steps count from 0, so a combo reserved with 4 steps takes 0 to 3. A combo that was never
// reserved is ignored without a message.
void CRaceData::RegisterCombo(uint16_t motionMode, uint16_t comboType, uint32_t step, uint16_t motionIndex) {
  auto it = m_ComboAttackDataMap.find(uint32_t(motionMode) << 16 | comboType);
  if (it == m_ComboAttackDataMap.end()) return;
  if (step >= it->second.size()) {
    SysErrFormat("CRaceData::RegisterCombo - Strange combo index!");
    return;
  }
  it->second[step] = motionIndex;
}

bool CRaceData::GetMotionModeDataPointer(uint16_t motionMode, const SMotionModeData** data) const {
  auto it = m_pMotionModes.find(motionMode);
  if (it == m_pMotionModes.end()) return false;
  *data = it->second;
  return true;
}

// False means there are no modes and the iterator must not be read. Together with
// NextMotionModeIterator it suits a do-while loop: create, use, and go on while the next call
// returns true.
bool CRaceData::CreateMotionModeIterator(TMotionModeDataIterator& it) const {
  it = m_pMotionModes.begin();
  return it != m_pMotionModes.end();
}

bool CRaceData::NextMotionModeIterator(TMotionModeDataIterator& it) const {
  // An iterator already at the end is not advanced, as stepping past the end of a map is
  // undefined.
  if (it == m_pMotionModes.end()) return false;
  ++it;
  return it != m_pMotionModes.end();
}

// The vector stays at its address while other motions are added, but a new variant of this same
// motion can move its elements, so pointers to single variants should not be kept.
bool CRaceData::GetMotionVectorPointer(uint16_t motionMode, uint16_t motionIndex,
                                       const std::vector<SMotion>** motions) const {
  auto mode = m_pMotionModes.find(motionMode);
  if (mode == m_pMotionModes.end()) return false;
  auto motion = mode->second->motionVectorMap.find(motionIndex);
  if (motion == mode->second->motionVectorMap.end()) return false;
  *motions = &motion->second;
  return true;
}

// Finds the mode that can really supply a motion and returns its key with sub index 0. If the mode
// lacks the motion, one fallback is tried: MOTION_MODE_HORSE for the modes from
// MOTION_MODE_HORSE_ONEHAND_SWORD to MOTION_MODE_HORSE_BELL, the general mode for others,
// MOTION_MODE_HORSE included. There is no second fallback from horse to general.
bool CRaceData::GetMotionKey(uint16_t motionMode, uint16_t motionIndex, uint32_t* key) const {
  const std::vector<SMotion>* motions = nullptr;
  if (GetMotionVectorPointer(motionMode, motionIndex, &motions)) {
    *key = MakeMotionKey(motionMode, motionIndex);
    return true;
  }
  const uint16_t fallback = (motionMode >= MOTION_MODE_HORSE_ONEHAND_SWORD && motionMode <= MOTION_MODE_HORSE_BELL)
                                ? uint16_t(MOTION_MODE_HORSE)
                                : uint16_t(MOTION_MODE_GENERAL);
  if (!GetMotionVectorPointer(fallback, motionIndex, &motions)) return false;
  *key = MakeMotionKey(fallback, motionIndex);
  return true;
}

// Looks only in the mode it is given; a caller who wants the fallback gets a key from GetMotionKey
// first and uses the overload below.
bool CRaceData::GetMotionDataPointer(uint16_t motionMode, uint16_t motionIndex, uint16_t subIndex,
                                     CRaceMotionData** data) const {
  const std::vector<SMotion>* motions = nullptr;
  if (!GetMotionVectorPointer(motionMode, motionIndex, &motions)) return false;
  if (subIndex >= motions->size() || !(*motions)[subIndex].pMotionData) return false;
  *data = (*motions)[subIndex].pMotionData;
  return true;
}

bool CRaceData::GetMotionDataPointer(uint32_t motionKey, CRaceMotionData** data) const {
  // Undoes MakeMotionKey: 0x02000501 splits into mode 2, motion 5 and sub index 1. The cast to 16
  // bits cuts the mode off the middle part.
  return GetMotionDataPointer(uint16_t(motionKey >> 24), uint16_t(motionKey >> 8), uint16_t(motionKey & 0xFF), data);
}

bool CRaceData::GetNormalAttackIndex(uint16_t motionMode, uint16_t* motionIndex) const {
  auto it = m_NormalAttackIndexMap.find(motionMode);
  if (it == m_NormalAttackIndexMap.end()) return false;
  *motionIndex = it->second;
  return true;
}

bool CRaceData::GetComboDataPointer(uint16_t motionMode, uint16_t comboType,
                                    const std::vector<uint32_t>** combo) const {
  auto it = m_ComboAttackDataMap.find(uint32_t(motionMode) << 16 | comboType);
  if (it == m_ComboAttackDataMap.end()) return false;
  *combo = &it->second;
  return true;
}

const CRaceData::SShape* CRaceData::GetShapeDataPointer(uint32_t shapeIndex) const {
  auto it = m_kMap_dwShapeKey_kShape.find(shapeIndex);
  return it == m_kMap_dwShapeKey_kShape.end() ? nullptr : &it->second;
}

// A missing hair 0 is not logged, so callers may ask for it on races without hairs; they still
// have to handle null.
const CRaceData::SHair* CRaceData::GetHairDataPointer(uint32_t hairIndex) const {
  auto it = m_kMap_dwHairKey_kHair.find(hairIndex);
  if (it != m_kMap_dwHairKey_kHair.end()) return &it->second;
  if (hairIndex != 0) SysErrFormat("Hair number %d is not exist.", static_cast<int>(hairIndex));
  return nullptr;
}

bool CRaceData::GetAttachingBoneName(uint32_t partIndex, const char** boneName) const {
  auto it = m_AttachingBoneNameMap.find(partIndex);
  if (it == m_AttachingBoneNameMap.end()) return false;
  *boneName = it->second.c_str();
  return true;
}

bool CRaceData::GetAttachingDataPointer(uint32_t index, const NRaceData::SAttachingData** data) const {
  if (index >= m_AttachingDataVector.size()) return false;
  *data = &m_AttachingDataVector[index];
  return true;
}

// Returns 0 for a stage out of range and also for a stage to which the script gave no effect.
uint32_t CRaceData::GetSmokeEffectID(uint32_t smoke) const {
  if (smoke >= SMOKE_NUM) {
    SysErrFormat("CRaceData::GetSmokeEffectID(eSmoke=%d)", static_cast<int>(smoke));
    return 0;
  }
  return m_adwSmokeEffectID[smoke];
}

std::string CRaceData::MakeLODFileName(const std::string& modelFileName, uint32_t level) {
  // Only a dot in the file's own name starts its extension, not one in a folder name.
  const size_t dot = modelFileName.rfind('.');
  const size_t slash = modelFileName.find_last_of("/\\");
  // In "pc.v2/body" the dot comes before the slash, so the name is kept whole and level 1 gives
  // "pc.v2/body_lod_01.gr2"; "pc/body.gr2" gives "pc/body_lod_01.gr2".
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  std::string name = hasExtension ? modelFileName.substr(0, dot) : modelFileName;
  char suffix[32];
  std::snprintf(suffix, sizeof(suffix), "_lod_%.2u.gr2", level);
  return name + suffix;
}

// Looked up on first use and then cached until Destroy. A null result is not remembered, so a call
// made before the resource manager exists does no lasting harm.
CResource* CRaceData::GetBaseModelThing() {
  if (!m_pBaseModelThing && !m_strBaseModelFileName.empty())
    if (CResourceManager* resources = CResourceManager::InstancePtr())
      m_pBaseModelThing = resources->GetResourcePointer(m_strBaseModelFileName.c_str());
  return m_pBaseModelThing;
}

// Handles level 1 of the base model only. The file is looked for first, so a model without that
// level yields null, and the search is repeated on the next call.
CResource* CRaceData::GetLODModelThing() {
  if (!m_pLODModelThing && !m_strBaseModelFileName.empty()) {
    const std::string lod = MakeLODFileName(m_strBaseModelFileName, 1);
    CResourceManager* resources = CResourceManager::InstancePtr();
    if (resources && IsFileInPacksOrDisk(lod.c_str())) m_pLODModelThing = resources->GetResourcePointer(lod.c_str());
  }
  return m_pLODModelThing;
}

CAttributeData* CRaceData::GetAttributeDataPointer() const {
  if (m_strAttributeFileName.empty() || !IsFileInPacksOrDisk(m_strAttributeFileName.c_str())) return nullptr;
  CResourceManager* resources = CResourceManager::InstancePtr();
  CResource* resource = resources ? resources->GetResourcePointer(m_strAttributeFileName.c_str()) : nullptr;
  // The resource's type follows from the file named in the script, so it is confirmed before the
  // unchecked cast below.
  if (!resource || !resource->CallOnIsType(CAttributeData::Type())) return nullptr;
  return static_cast<CAttributeData*>(resource);
}

// Meant to be called again until it returns true: each call repeats the requests and checks what
// is still loading. Without a resource manager it returns false. Unknown shapes and hairs are
// skipped and do not hold it back.
bool CRaceData::PrepareForScene(uint32_t shapeIndex, uint32_t hairIndex, uint8_t priority, uint16_t motionMode,
                                bool allMotions) {
  CResourceManager* resources = CResourceManager::InstancePtr();
  if (!resources) return false;
  const uint16_t mode = SceneMotionMode(motionMode);
  bool ready = true;
  // The request comes before the check, so a file asked for just now already counts as pending if
  // it entered the pipeline.
  auto requestAndCheck = [&](const std::string& file, uint32_t requestPriority) {
    resources->RequestBackgroundLoad(file.c_str(), requestPriority);
    if (resources->IsInLoadPipeline(file.c_str())) ready = false;
  };

  if (!m_strBaseModelFileName.empty()) requestAndCheck(m_strBaseModelFileName, priority);
  if (!m_strAttributeFileName.empty()) requestAndCheck(m_strAttributeFileName, priority);
  // The tree goes through prefetching instead of resource loading, so its readiness is read from
  // the prefetch queue.
  if (!m_strTreeFileName.empty()) {
    resources->PrefetchFile(m_strTreeFileName.c_str(), priority);
    if (resources->IsQueuedForLoad(m_strTreeFileName.c_str())) ready = false;
  }

  if (const SShape* shape = GetShapeDataPointer(shapeIndex)) {
    const std::string& model = shape->m_stModelFileName.empty() ? m_strBaseModelFileName : shape->m_stModelFileName;
    if (!model.empty()) requestAndCheck(model, priority);
    // Detail levels are requested only for a shape's own model, not when the base model takes its
    // place, and only if the file exists, since a model need not have all three.
    if (!shape->m_stModelFileName.empty()) {
      for (uint32_t level = 1; level <= 3; ++level) {
        const std::string lod = MakeLODFileName(shape->m_stModelFileName, level);
        if (IsFileInPacksOrDisk(lod.c_str())) requestAndCheck(lod, priority);
      }
    }
    for (const SSkin& skin : shape->m_kVct_kSkin) requestAndCheck(skin.m_stDstFileName, priority);
  }

  // Searched directly instead of through GetHairDataPointer, which would log an unknown hair on
  // each repeated call.
  auto hair = m_kMap_dwHairKey_kHair.find(hairIndex);
  if (hair != m_kMap_dwHairKey_kHair.end()) {
    if (!hair->second.m_stModelFileName.empty()) requestAndCheck(hair->second.m_stModelFileName, priority);
    for (const SSkin& skin : hair->second.m_kVct_kSkin) requestAndCheck(skin.m_stDstFileName, priority);
  }

  // For the horse modes with a weapon this is the mode GetMotionKey falls back to, so an essential
  // motion missing from the mode itself is waited for where it will be taken from.
  const uint16_t fallback =
      (mode >= MOTION_MODE_HORSE && mode <= MOTION_MODE_HORSE_BELL) ? uint16_t(MOTION_MODE_HORSE) : uint16_t(MOTION_MODE_GENERAL);
  for (const auto& [modeIndex, modeData] : m_pMotionModes) {
    for (const auto& [motionIndex, variants] : modeData->motionVectorMap) {
      const bool essential = (modeIndex == mode || modeIndex == fallback) && IsEssentialMotion(motionIndex);
      for (const SMotion& variant : variants) {
        if (!variant.pMotion || variant.pMotion->GetFileNameString().empty()) continue;
        const std::string& file = variant.pMotion->GetFileNameString();
        // Other motions are requested with a priority of at most 1, so 5 becomes 1 and 0 stays 0,
        // and `ready` is left alone.
        if (allMotions || essential)
          requestAndCheck(file, priority);
        else
          resources->RequestBackgroundLoad(file.c_str(), std::min<uint32_t>(priority, 1));
      }
    }
  }
  return ready;
}
