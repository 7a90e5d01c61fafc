// How an actor is dressed: the race with its motions, the body shape and its levels of detail, hair,
// weapons and the back accessory on bones, texture replacements and specular settings, the collision
// spheres of the race and its items, effects carried on the actor or its bones, weapon traces, and
// actors whose race is a tree.
#include <algorithm>
#include <cmath>
#include <string>

#include "actor/ActorInstance.h"
#include "actor/AttributeData.h"
#include "actor/ItemManager.h"
#include "actor/MaterialPalette.h"
#include "actor/ModelThing.h"
#include "actor/RaceDefinition.h"
#include "actor/RaceManager.h"
#include "core/Crc32.h"
#include "core/ErrorLog.h"
#include "core/SafeNumbers.h"
#include "effect/EffectInstance.h"
#include "effect/EffectManager.h"
#include "effect/WeaponTrace.h"
#include "render/GraphicImage.h"
#include "resource/PackFiles.h"
#include "resource/ResourceManager.h"

namespace {

constexpr const char* kAcceBoneName = "Bip01 Spine2";

// The type is checked before the cast, because a resource may be of another kind. Null and a wrong
// type both give null, so callers can pass a lookup's result straight in.
CGraphicThing* AsThing(CResource* resource) {
  if (!resource || !resource->CallOnIsType(CGraphicThing::TypeId())) return nullptr;
  return static_cast<CGraphicThing*>(resource);
}

CGraphicThing* GetThing(const std::string& fileName) {
  CResourceManager* resources = CResourceManager::InstancePtr();
  return resources ? AsThing(resources->GetResourcePointer(fileName.c_str())) : nullptr;
}

// An image file that exists and has not failed to load; null otherwise.
CGraphicImage* FindImage(const std::string& fileName) {
  // The file is looked for first, so a missing one is never asked of the resource loader. Any
  // state but the error state passes, so the caller can't take the image as fully loaded.
  if (fileName.empty() || !IsFileInPacksOrDisk(fileName.c_str())) return nullptr;
  CGraphicImage* image = GetResourceAsImage(fileName.c_str());
  return image && image->GetState() != CResource::STATE_ERROR ? image : nullptr;
}

// One switch for all actors. It is read when a weapon is attached, so changing it leaves weapons
// already in hand as they are.
bool g_weaponSpecularEnabled = true;

}  // namespace

void SetWeaponSpecularEnable(bool enable) { g_weaponSpecularEnabled = enable; }
bool IsWeaponSpecularEnabled() { return g_weaponSpecularEnabled; }

// ---- Race and parts ----

bool CActorInstance::SetRace(uint32_t race) {
  CRaceData* data = nullptr;
  CRaceManager* races = CRaceManager::InstancePtr();
  // An unknown race leaves the actor without race data, which the other methods test for. Parts,
  // effects and attributes of the earlier race are not touched on this path.
  if (!races || !races->GetRaceDataPointer(race, &data) || !data) {
    m_eRace = 0;
    m_pkCurRaceData = nullptr;
    return false;
  }
  m_eRace = race;
  m_pkCurRaceData = data;

  __ReleaseAttributeInstance();
  if (CAttributeData* attributes = data->GetAttributeDataPointer()) {
    m_pAttributeInstance = CAttributeInstance::New();
    m_pAttributeInstance->SetAttributeData(attributes);
    // Empty attribute data is not kept, so a null m_pAttributeInstance also covers a race whose
    // data holds nothing.
    if (attributes->CallOnIsEmpty()) __ReleaseAttributeInstance();
  }

  std::fill(std::begin(m_adwPartItemID), std::end(m_adwPartItemID), 0u);
  // Besides removing the old race's effects, this lowers m_bEffectInitialized, so that the next
  // RefreshActorInstance attaches item effects again.
  ClearAttachedEffects();
  CGraphicObjectInstance::Clear();

  // Only a player character gets a slot for each part; any other actor has a single one. Code that
  // fills a part therefore checks the index first.
  const int32_t slots = IsPC() ? static_cast<int32_t>(PART_MAX_NUM) : 1;
  ReserveModelThing(slots);
  ReserveModelInstance(slots);

  CRaceData::TMotionModeDataIterator mode;
  if (data->CreateMotionModeIterator(mode)) {
    // The iterator already stands on the first mode when its creation succeeds, hence the test at
    // the end of the loop. A race without modes skips the block.
    do {
      const CRaceData::SMotionModeData* modeData = mode->second;
      for (const auto& [motion, variants] : modeData->motionVectorMap) {
        for (size_t n = 0; n < variants.size(); ++n) {
          // Mode, motion and variant number together make the key. The variant is narrowed to 8
          // bits, so one motion can hold 256 variants with distinct keys.
          const uint32_t key =
              CRaceData::MakeMotionKey(modeData->wMotionModeIndex, motion, static_cast<uint8_t>(n));
          RegisterMotionThing(key, AsThing(variants[n].pMotion));
        }
      }
    } while (data->NextMotionModeIterator(mode));
  }
  return true;
}

void CActorInstance::__ReleaseAttributeInstance() {
  if (!m_pAttributeInstance) return;
  // The instance is cleared before it goes back, and the pointer is nulled, so a second call does
  // nothing. SetRace relies on that when it calls this twice.
  m_pAttributeInstance->Clear();
  CAttributeInstance::Delete(m_pAttributeInstance);
  m_pAttributeInstance = nullptr;
}

namespace {

// A shape's texture replacements on their parts, or a hair's on the hair part, with specular when the
// power is above 0.
void ApplySkins(CGraphicThingInstance& thing, const std::vector<CRaceData::SSkin>& skins, float specularPower,
                int32_t forcedPart = -1) {
  for (const CRaceData::SSkin& skin : skins) {
    CGraphicImage* image = FindImage(skin.m_stDstFileName);
    // A replacement without a usable image is passed over, and the part keeps the texture it has.
    if (!image) continue;
    // Part 0 can be forced too, so a negative number means that the skin's own part counts. For
    // hair the part named in the skin is ignored.
    const uint32_t part = static_cast<uint32_t>(forcedPart >= 0 ? forcedPart : skin.m_ePart);
    if (specularPower > 0.0f) {
      SMaterialData material;
      material.pImage = image;
      material.isSpecularEnable = 1;
      material.fSpecularPower = specularPower;
      thing.SetMaterialData(part, skin.m_stSrcFileName.c_str(), material);
    } else {
      thing.SetMaterialImagePointer(part, skin.m_stSrcFileName.c_str(), image);
    }
  }
}

// The first texture replacement of the shape, or null.
const CRaceData::SSkin* FirstShapeSkin(const CRaceData* race, uint32_t shapeIndex) {
  // No race, an unknown shape and a shape without replacements all end in null, so callers need a
  // single test.
  const CRaceData::SShape* shape = race ? race->GetShapeDataPointer(shapeIndex) : nullptr;
  return shape && !shape->m_kVct_kSkin.empty() ? &shape->m_kVct_kSkin.front() : nullptr;
}

}  // namespace

void CActorInstance::SetShape(uint32_t shapeIndex, float specularPower) {
  // The index is kept even without a race, because the symbol and specular methods look the shape
  // up again by it later.
  m_eShape = shapeIndex;
  if (!m_pkCurRaceData) return;

  if (const CRaceData::SShape* shape = m_pkCurRaceData->GetShapeDataPointer(shapeIndex)) {
    // A shape without a model file of its own wears the race's base model and differs only in its
    // textures. No detail levels are searched for it.
    CGraphicThing* model = shape->m_stModelFileName.empty() ? AsThing(m_pkCurRaceData->GetBaseModelThing())
                                                            : GetThing(shape->m_stModelFileName);
    RegisterModelThing(PART_MAIN, model);
    if (!shape->m_stModelFileName.empty()) {
      for (uint32_t level = 1; level <= 3; ++level) {
        const std::string lod = CRaceData::MakeLODFileName(shape->m_stModelFileName, level);
        // The levels must follow each other without a gap: if level 2 is missing, level 3 is not
        // looked for.
        if (!IsFileInPacksOrDisk(lod.c_str())) break;
        CGraphicThing* thing = GetThing(lod);
        if (!thing || thing->GetState() == CResource::STATE_ERROR) break;
        AppendModelThing(PART_MAIN, thing);
      }
    }
    SetModelInstance(PART_MAIN, PART_MAIN, 0);
    ApplySkins(*this, shape->m_kVct_kSkin, specularPower);
  } else if (m_pkCurRaceData->IsTree()) {
    // A tree race without such a shape gets no model here; it is shown by an instance in the
    // forest instead.
    __ShowTree();
  } else {
    RegisterModelThing(PART_MAIN, AsThing(m_pkCurRaceData->GetBaseModelThing()));
    AppendModelThing(PART_MAIN, AsThing(m_pkCurRaceData->GetLODModelThing()));
    SetModelInstance(PART_MAIN, PART_MAIN, 0);
  }

  // This runs after every branch. It detaches what it attached before, so changing shape again and
  // again does not pile effects up.
  __AttachRaceEffects();
}

void CActorInstance::SetHair(uint32_t hairIndex, float specularPower) {
  m_eHair = hairIndex;
  if (!m_pkCurRaceData) return;
  const CRaceData::SHair* hair = m_pkCurRaceData->GetHairDataPointer(hairIndex);
  // An unknown hair index is remembered, but the hair shown so far stays.
  if (!hair) return;
  // Hair without a model file keeps the present hair model and only changes its textures.
  if (!hair->m_stModelFileName.empty()) {
    RegisterModelThing(PART_HAIR, GetThing(hair->m_stModelFileName));
    // The last argument ties the hair to the body part; weapons and the back accessory are hung on
    // a bone by AttachModelInstance instead.
    SetModelInstance(PART_HAIR, PART_HAIR, 0, PART_MAIN);
  }
  ApplySkins(*this, hair->m_kVct_kSkin, specularPower, PART_HAIR);
}

void CActorInstance::__ClearPart(uint32_t part) {
  if (!CheckModelThingIndex(static_cast<int32_t>(part))) return;
  // A null model is registered first and the instance is then set from it, which leaves the slot
  // empty.
  RegisterModelThing(static_cast<int32_t>(part), nullptr);
  SetModelInstance(static_cast<int32_t>(part), static_cast<int32_t>(part), 0);
}

void CActorInstance::SetWeapon(uint32_t itemIndex, uint32_t destinationSlot, uint32_t partSlot) {
  // This guards the array write below; a slot out of range changes nothing at all.
  if (partSlot >= PART_MAX_NUM) return;
  // The number is stored before the lookup, because RefreshActorInstance reads it from here to
  // find the item's spheres and effects.
  m_adwPartItemID[partSlot] = itemIndex;

  CItemData* item = nullptr;
  CItemManager* items = CItemManager::InstancePtr();
  if (items && items->FindItemData(itemIndex, &item) && item) {
    // The traces follow the weapon being replaced, so they go before __AttachWeapon adds new ones;
    // otherwise old and new would be drawn together.
    __DestroyWeaponTraces();
    // partSlot only says where the item number is kept; the models go to the two weapon slots. A
    // weapon that passes both tests is attached twice, once for each hand, and being mounted can
    // change the second answer.
    if (item->IsNotBowWeapon()) __AttachWeapon(destinationSlot, PART_WEAPON, *item);
    if (item->UsesLeftHandAttach(m_pkHorse != nullptr))
      __AttachWeapon(destinationSlot, PART_WEAPON_LEFT, *item);
    // A found item returns without a refresh: its spheres and effects come with the next
    // RefreshActorInstance call.
    return;
  }

  // An index the table does not know, such as that of an empty hand, ends here. The left hand is
  // emptied as well, since a weapon may have filled both.
  __ClearPart(partSlot);
  __ClearPart(PART_WEAPON_LEFT);
  RefreshActorInstance();
}

void CActorInstance::__AttachWeapon(uint32_t destinationSlot, uint32_t partSlot, CItemData& item) {
  if (!m_pkCurRaceData) return;
  const char* boneName = nullptr;
  // All checks come before the first change, so a missing bone, model or slot leaves the slot with
  // what it held.
  if (!m_pkCurRaceData->GetAttachingBoneName(partSlot, &boneName) || !boneName) return;
  CGraphicThing* model =
      AsThing(partSlot == PART_WEAPON_LEFT ? item.GetSubModelResource() : item.GetModelResource());
  if (!model) return;
  const int32_t slot = static_cast<int32_t>(partSlot);
  if (!CheckModelThingIndex(slot) || !CheckModelInstanceIndex(slot)) return;

  RegisterModelThing(slot, model);
  for (size_t i = 0; i < item.GetLodModelCount(); ++i) {
    CResource* lod = nullptr;
    // Detail levels are appended behind the full model, so it has to be registered first. A level
    // that can't be read is skipped and the rest still follow.
    if (item.GetLodModel(i, &lod)) AppendModelThing(slot, AsThing(lod));
  }
  SetModelInstance(slot, slot, 0);
  // The bone is looked for on the model in destinationSlot, while the weapon itself lives in its
  // own slot.
  AttachModelInstance(static_cast<int32_t>(destinationSlot), boneName, slot);

  if (IsWeaponSpecularEnabled())
    CGraphicThingInstance::SetSpecularInfo(partSlot, nullptr, true, item.GetSpecularPowerRatio());

  const uint8_t subType = item.GetWeaponSubType();
  // These three kinds get their model and shine but leave no trace when swung.
  if (subType == CItemData::WEAPON_BOW || subType == CItemData::WEAPON_BELL ||
      subType == CItemData::WEAPON_FAN)
    return;
  // Once stored in m_WeaponTraceVector the trace belongs to the actor. One that can't be bound to
  // the weapon is deleted on the spot.
  CWeaponTrace* trace = CWeaponTrace::New();
  if (trace->SetWeaponInstance(this, partSlot))
    m_WeaponTraceVector.push_back(trace);
  else
    CWeaponTrace::Delete(trace);
}

void CActorInstance::SetAcce(CItemData* item, float specularPower) {
  if (!item) {
    // Taking the accessory off needs a refresh, while putting one on does not call it. The item
    // number is not entered in m_adwPartItemID here, so a refresh adds no spheres or effects on
    // its account.
    __ClearPart(PART_ACCE);
    RefreshActorInstance();
    return;
  }
  const int32_t slot = static_cast<int32_t>(PART_ACCE);
  if (!CheckModelThingIndex(slot) || !CheckModelInstanceIndex(slot)) return;
  RegisterModelThing(slot, AsThing(item->GetModelResource()));
  SetModelInstance(slot, slot, 0);
  AttachModelInstance(static_cast<int32_t>(PART_MAIN), kAcceBoneName, slot);
  if (specularPower > 0.0f) CGraphicThingInstance::SetSpecularInfo(PART_ACCE, nullptr, true, specularPower);
}

uint32_t CActorInstance::GetPartIndex(uint32_t partSlot) const {
  if (partSlot >= PART_MAX_NUM) {
    SysErrFormat("CActorInstance::GetPartIndex(dwPartIndex=%u/CRaceData::PART_MAX_NUM=%u)", partSlot,
                 static_cast<uint32_t>(CRaceData::PART_MAX_NUM));
    // 0 is also what an empty slot holds, so only the log tells the two apart.
    return 0;
  }
  return m_adwPartItemID[partSlot];
}

void CActorInstance::SetGuildSymbolTexture(const char* path) {
  // The symbol takes the place of the shape's first replacement: that skin's source name says
  // which texture to swap. If the image can't be found, the old one stays.
  const CRaceData::SSkin* skin = FirstShapeSkin(m_pkCurRaceData, m_eShape);
  if (!skin || !path) return;
  if (CGraphicImage* image = FindImage(path))
    SetMaterialImagePointer(static_cast<uint32_t>(skin->m_ePart), skin->m_stSrcFileName.c_str(), image);
}

namespace {

// A shine a script gives reaches from none to the strongest an item can give; one that is no number
// leaves the part as it was.
bool HoldSpecularPower(float* power) {
  // A comparison with NaN is false, so range limits alone would not catch it. False tells the
  // callers to stop; a power of -0.5, by contrast, goes on as 0.
  if (std::isnan(*power)) return false;
  *power = HoldInRange(*power, 0.0f, CItemData::kMaxSpecularPowerRatio, 0.0f);
  return true;
}

}  // namespace

void CActorInstance::SetSpecularRenderMode(bool on, uint32_t partSlot, float power) {
  const CRaceData::SSkin* skin = FirstShapeSkin(m_pkCurRaceData, m_eShape);
  if (!skin || !HoldSpecularPower(&power)) return;
  std::string texture = skin->m_stDstFileName;
  // The change is made on a copy, so the race's own file name keeps its slashes: a/b.dds becomes
  // a\b.dds only for this call.
  std::replace(texture.begin(), texture.end(), '/', '\\');
  CGraphicThingInstance::SetSpecularInfo(partSlot, texture.c_str(), on, power);
}

void CActorInstance::SetSpecularInfo(bool on, uint32_t partSlot, float power) {
  // The skin serves only as a condition here: a shape without replacements is left alone. No
  // texture is named, whereas SetSpecularRenderMode addresses a single one.
  if (!FirstShapeSkin(m_pkCurRaceData, m_eShape) || !HoldSpecularPower(&power)) return;
  CGraphicThingInstance::SetSpecularInfo(partSlot, nullptr, on, power);
}

// ---- Collision spheres ----

void CActorInstance::__AppendSphereSet(uint32_t partSlot, const NRaceData::SAttachingData& attaching) {
  const NRaceData::SCollisionData* collision = attaching.collisionData;
  if (!collision) return;
  std::vector<SSphereSet>* list = nullptr;
  // Only body and defending spheres are kept by the actor; any other type adds no set.
  if (collision->collisionType == kBodyCollision)
    list = &m_BodyPointInstanceList;
  else if (collision->collisionType == kDefendingCollision)
    list = &m_DefendingPointInstanceList;
  else
    return;

  SSphereSet set;
  // The set keeps a pointer into the race's or item's data, not a copy, so that data must live as
  // long as the set.
  set.collisionData = collision;
  set.attached = attaching.isAttaching != 0;
  set.partSlot = partSlot;
  if (set.attached) {
    int32_t bone = 0;
    // If the bone is not found, the set is still added, with the bone index it was created with.
    if (GetBoneIndexByName(static_cast<int32_t>(partSlot), attaching.attachingBoneName.c_str(), &bone))
      set.boneIndex = bone;
  }
  // Only the radii are filled in here. The places come later, from UpdateAdvancingPointInstance
  // for body sets and from UpdateDefendingSpheres for the others.
  set.spheres.resize(collision->sphereData.size());
  for (size_t i = 0; i < collision->sphereData.size(); ++i)
    set.spheres[i].radius = collision->sphereData[i].radius;
  list->push_back(std::move(set));
  m_defendingSpheresSettled = false;
}

void CActorInstance::__AttachRaceEffects() {
  // DetachEffect changes the list of attached effects but not this one, so walking it here while
  // detaching is sound.
  for (uint32_t index : m_raceEffectInstances) DetachEffect(index);
  m_raceEffectInstances.clear();
  if (!m_pkCurRaceData) return;
  for (uint32_t i = 0; i < m_pkCurRaceData->GetAttachingDataCount(); ++i) {
    const NRaceData::SAttachingData* attaching = nullptr;
    if (!m_pkCurRaceData->GetAttachingDataPointer(i, &attaching) || !attaching) continue;
    if (attaching->dataType != NRaceData::ATTACHING_DATA_TYPE_EFFECT || !attaching->effectData) continue;
    // A null name makes AttachEffect skip its bone lookup.
    const char* bone = attaching->isAttaching ? attaching->attachingBoneName.c_str() : nullptr;
    m_raceEffectInstances.push_back(
        AttachEffectByName(PART_MAIN, bone, attaching->effectData->effectScriptName.c_str()));
  }
}

void CActorInstance::RefreshActorInstance() {
  if (!m_pkCurRaceData) {
    SysErrFormat("void CActorInstance::RefreshActorInstance() - m_pkCurRaceData=NULL");
    return;
  }
  // The lists are built anew from race and items on each call; without clearing them every refresh
  // would add the same spheres again.
  m_BodyPointInstanceList.clear();
  m_DefendingPointInstanceList.clear();
  m_defendingSpheresSettled = false;

  for (uint32_t i = 0; i < m_pkCurRaceData->GetAttachingDataCount(); ++i) {
    const NRaceData::SAttachingData* attaching = nullptr;
    if (!m_pkCurRaceData->GetAttachingDataPointer(i, &attaching) || !attaching) continue;
    if (attaching->dataType == NRaceData::ATTACHING_DATA_TYPE_COLLISION_DATA)
      __AppendSphereSet(PART_MAIN, *attaching);
  }
  __AttachRaceEffects();

  CItemManager* items = CItemManager::InstancePtr();
  for (uint32_t part = 0; part < PART_MAX_NUM; ++part) {
    if (!m_adwPartItemID[part]) continue;
    CItemData* item = nullptr;
    // An item the table lacks carries nothing; the slots after it keep theirs.
    if (!items || !items->FindItemData(m_adwPartItemID[part], &item) || !item) continue;
    for (size_t i = 0; i < item->GetAttachedDataCount(); ++i) {
      const NRaceData::SAttachingData* attaching = nullptr;
      if (!item->GetAttachedData(i, &attaching) || !attaching) continue;
      if (attaching->dataType == NRaceData::ATTACHING_DATA_TYPE_COLLISION_DATA) {
        __AppendSphereSet(part, *attaching);
      } else if (attaching->dataType == NRaceData::ATTACHING_DATA_TYPE_EFFECT && attaching->effectData &&
                 !m_bEffectInitialized) {
        // Spheres are rebuilt on every refresh, but item effects are attached only while
        // m_bEffectInitialized is down, or each refresh would add another copy.
        __AttachItemEffect(part, static_cast<uint32_t>(i), *attaching);
      }
    }
  }
  // From now on a refresh leaves item effects alone, until ClearAttachedEffects lowers the flag.
  m_bEffectInitialized = 1;
}

void CActorInstance::__AttachItemEffect(uint32_t partSlot, uint32_t attachingIndex,
                                        const NRaceData::SAttachingData& attaching) {
  CEffectManager* effects = CEffectManager::InstancePtr();
  if (!effects) return;
  const uint32_t index = effects->GetEmptyIndex();
  effects->CreateEffectInstance(index, GetEffectNameCRC(attaching.effectData->effectScriptName.c_str()));
  // An effect created while the actor's effects are hidden must be hidden at once:
  // HideAttachedEffects returns early when the flag is already up.
  if (m_isEffectsHidden) __HideEffectInstance(index);
  int32_t bone = -1;
  if (!GetBoneIndexByName(static_cast<int32_t>(partSlot), attaching.attachingBoneName.c_str(), &bone)) {
    SysErrFormat("Cannot get Bone Index");
    // UpdateAttachedEffects takes -1 as no bone, so the effect then follows the actor's own
    // transform.
    bone = -1;
  }
  LogFormatLine("Creating %p %u %u", static_cast<void*>(this), partSlot, attachingIndex);
  SAttachedEffect record;
  record.effectInstance = index;
  record.boneIndex = bone;
  record.partSlot = partSlot;
  m_AttachingEffectList.push_back(record);
}

void CActorInstance::UpdateAdvancingPointInstance() {
  Vector3 offset = m_x3RootOffset;
  if (m_pkHorse) {
    // The mount's spheres are placed first. The rider then uses the mount's offset, because a
    // rider's movement is collected there.
    m_pkHorse->UpdateAdvancingPointInstance();
    offset = m_pkHorse->m_x3RootOffset;
  }
  for (SSphereSet& set : m_BodyPointInstanceList) {
    Matrix4 transform;
    if (!__GetSphereSetTransform(set, &transform)) continue;
    for (size_t i = 0; i < set.spheres.size(); ++i) {
      const Vector3 p = Vector3TransformCoord(set.collisionData->sphereData[i].position, transform);
      // lastPosition is the place without this frame's movement and position the one with it: at x
      // = 100 with an offset of 3, the pair is 100 and 103. The collision steps test this pair, so
      // the offset must be collected before this call and the collisions resolved after it.
      set.spheres[i].lastPosition = p;
      set.spheres[i].position = p + offset;
    }
  }
}

void CActorInstance::UpdateDefendingSpheres() {
  for (SSphereSet& set : m_DefendingPointInstanceList) {
    Matrix4 transform;
    if (!__GetSphereSetTransform(set, &transform)) continue;
    for (size_t i = 0; i < set.spheres.size(); ++i) {
      // Unlike body spheres, these sweep from where the last call left them to where they are now.
      // The old place must be saved before the next line overwrites it.
      set.spheres[i].lastPosition = set.spheres[i].position;
      set.spheres[i].position = Vector3TransformCoord(set.collisionData->sphereData[i].position, transform);
    }
  }
}

bool CActorInstance::__GetSphereSetTransform(const SSphereSet& set, Matrix4* transform) const {
  // A set that hangs on no bone moves with the actor as a whole.
  if (!set.attached) {
    *transform = GetTransform();
    return true;
  }
  // The set may name a part that has no model slot, so the index is checked before the controller
  // is fetched. On false the callers leave the spheres of this set where they were.
  if (set.partSlot >= GetModelInstanceCount()) {
    SysErrFormat(
        "CActorInstance::UpdateAdvancingPointInstance - rInstance.dwModelIndex=%u >= "
        "m_LODControllerVector.size()=%zu",
        set.partSlot, GetModelInstanceCount());
    return false;
  }
  const CGrannyLODController* controller = GetLODController(static_cast<int32_t>(set.partSlot));
  if (!controller) {
    SysErrFormat(
        "CActorInstance::UpdateAdvancingPointInstance - m_LODControllerVector[rInstance.dwModelIndex=%u] "
        "is NULL",
        set.partSlot);
    return false;
  }
  // The bone's matrix is relative to the actor, so it comes first in the product and the actor's
  // transform second. A part without a model fails here without a log entry, unlike the two cases
  // above.
  Matrix4 bone;
  if (!controller->IsModelInstance() ||
      !GetBoneMatrix(static_cast<int32_t>(set.partSlot), set.boneIndex, &bone))
    return false;
  *transform = Matrix4Multiply(bone, GetTransform());
  return true;
}

// ---- Attached effects ----

void CActorInstance::__HideEffectInstance(uint32_t index) {
  CEffectManager* effects = CEffectManager::InstancePtr();
  // Hiding acts on the selected instance, so a failed selection has to end the call; otherwise
  // some other effect could be hidden.
  if (!effects || !effects->SelectEffectInstance(index)) return;
  effects->HideSelectedInstance();
  // The mark records that the owner hid the effect; ShowAttachedEffects takes it off again.
  effects->GetInstance(index)->SetParentHidden();
}

uint32_t CActorInstance::AttachEffect(uint32_t partSlot, const char* boneName, uint32_t effectId,
                                      const Vector3* offset) {
  CEffectManager* effects = CEffectManager::InstancePtr();
  if (!effects) return 0;
  const uint32_t index = effects->GetEmptyIndex();
  effects->CreateEffectInstance(index, effectId);
  if (m_isEffectsHidden) __HideEffectInstance(index);

  SAttachedEffect record;
  record.effectInstance = index;
  int32_t bone = -1;
  // Without a name, or with a bone that is not found, the record keeps its default bone index.
  if (boneName && GetBoneIndexByName(static_cast<int32_t>(partSlot), boneName, &bone))
    record.boneIndex = bone;
  record.partSlot = partSlot;
  if (offset) {
    // The offset goes into the translation row of the local matrix, and the flag tells
    // UpdateAttachedEffects that the extra product is needed.
    record.hasOffset = true;
    record.localMatrix.m[3][0] = offset->x;
    record.localMatrix.m[3][1] = offset->y;
    record.localMatrix.m[3][2] = offset->z;
  }
  m_AttachingEffectList.push_back(record);
  // This number is the handle for DetachEffect. 0 comes back when there is no effect manager.
  return index;
}

uint32_t CActorInstance::AttachEffectByName(uint32_t partSlot, const char* boneName, const char* fileName) {
  return AttachEffect(partSlot, boneName, GetEffectNameCRC(fileName));
}

uint32_t CActorInstance::AttachSmokeEffect(uint32_t stage) {
  if (!m_pkCurRaceData) return 0;
  return AttachEffect(PART_MAIN, m_pkCurRaceData->GetSmokeBoneName().c_str(),
                      m_pkCurRaceData->GetSmokeEffectID(stage));
}

void CActorInstance::DetachEffect(uint32_t index) {
  CEffectManager* effects = CEffectManager::InstancePtr();
  // The whole list is searched, not just up to the first match. Erasing yields the next element,
  // so the iterator is not advanced after it. Records go even when the manager is gone.
  for (auto it = m_AttachingEffectList.begin(); it != m_AttachingEffectList.end();) {
    if (it->effectInstance != index) {
      ++it;
      continue;
    }
    if (effects) effects->DestroyEffectInstance(it->effectInstance);
    it = m_AttachingEffectList.erase(it);
  }
}

void CActorInstance::ClearAttachedEffects() {
  m_bEffectInitialized = 0;
  CEffectManager* effects = CEffectManager::InstancePtr();
  if (effects)
    for (const SAttachedEffect& record : m_AttachingEffectList)
      effects->DestroyEffectInstance(record.effectInstance);
  m_AttachingEffectList.clear();
  // These numbers must go with the records: a stale one could later match a newer effect of this
  // actor and detach it.
  m_raceEffectInstances.clear();
}

void CActorInstance::HideAttachedEffects() {
  if (m_isEffectsHidden) return;
  // The flag is raised before the loop and stays up, so effects attached afterwards start hidden
  // too.
  m_isEffectsHidden = 1;
  for (const SAttachedEffect& record : m_AttachingEffectList) __HideEffectInstance(record.effectInstance);
}

void CActorInstance::ShowAttachedEffects() {
  if (!m_isEffectsHidden) return;
  m_isEffectsHidden = 0;
  CEffectManager* effects = CEffectManager::InstancePtr();
  if (!effects) return;
  for (const SAttachedEffect& record : m_AttachingEffectList) {
    // An effect that has already ended can't be selected and is passed over; UpdateAttachedEffects
    // removes its record.
    if (!effects->SelectEffectInstance(record.effectInstance)) continue;
    effects->GetInstance(record.effectInstance)->ClearParentHidden();
    effects->ShowSelectedInstance();
  }
}

void CActorInstance::UpdateAttachedEffects() {
  CEffectManager* effects = CEffectManager::InstancePtr();
  if (!effects) return;
  // The clock is read once, and only for a timed effect: most carry effects that live as long as they do.
  uint32_t now = 0;
  bool nowRead = false;
  for (auto it = m_AttachingEffectList.begin(); it != m_AttachingEffectList.end();) {
    SAttachedEffect& record = *it;
    // Records of this type are neither timed out nor moved here, and they stay in the list until
    // they are detached or cleared.
    if (record.lifeType == SAttachedEffect::LIFE_TYPE_NONE) {
      ++it;
      continue;
    }
    if (record.lifeType == SAttachedEffect::LIFE_TYPE_TIMED && !nowRead) {
      now = GetEffectClock().GetCurrentMSec();
      nowRead = true;
    }
    // The signed difference survives the wrap of the 32-bit clock: with endTime 100 and now
    // 4294967290 it is 106, so the effect lives on. At endTime equal to now it is 0, which is not
    // yet expired. This holds for spans below 2^31 milliseconds.
    const bool expired =
        record.lifeType == SAttachedEffect::LIFE_TYPE_TIMED && static_cast<int32_t>(record.endTime - now) < 0;
    // Looked up once: nothing below reaches the effect manager's table before the matrix is set.
    CEffectInstance* instance = effects->GetInstance(record.effectInstance, record.lookupHint);
    if (expired || !instance || !instance->IsAlive()) {
      effects->DestroyEffectInstance(record.effectInstance);
      it = m_AttachingEffectList.erase(it);
      continue;
    }
    // The iterator moves on before the two early exits below, which would otherwise loop on the
    // same record. The reference still points to the current one.
    ++it;
    // An effect that does not follow stays where it was placed, but its end is still watched
    // above.
    if (!record.follow) continue;
    // Without an offset the local matrix is the identity, and its product is left out.
    Matrix4 placed;
    if (record.boneIndex == -1) {
      placed = record.hasOffset ? Matrix4Multiply(record.localMatrix, GetTransform()) : GetTransform();
    } else {
      Matrix4 bone;
      // If the bone can't be read this time, the effect keeps its last matrix and its record.
      if (!GetBoneMatrix(static_cast<int32_t>(record.partSlot), record.boneIndex, &bone)) continue;
      // With the local matrix on the right, the offset is added after the bone's turn, along the
      // actor's axes: a bone at (0, 0, 100) and an offset of (0, 0, 20) give (0, 0, 120), however
      // the bone is turned.
      if (record.hasOffset) bone = Matrix4Multiply(bone, record.localMatrix);
      placed = Matrix4Multiply(bone, GetTransform());
    }
    effects->SelectFoundInstance(instance);
    effects->SetSelectedInstanceMatrix(placed);
  }
}

// ---- Weapon traces ----

void CActorInstance::SetWeaponTraceTexture(const char* fileName) {
  // Only traces that exist now are reached. A weapon change makes new ones, so the texture has to
  // be set again after it.
  for (CWeaponTrace* trace : m_WeaponTraceVector) trace->SetTexture(fileName);
}

void CActorInstance::UseAlphaWeaponTrace() {
  for (CWeaponTrace* trace : m_WeaponTraceVector) trace->UseAlpha();
}

void CActorInstance::UseTextureWeaponTrace() {
  for (CWeaponTrace* trace : m_WeaponTraceVector) trace->UseTexture();
}

void CActorInstance::RenderWeaponTraces() {
  for (CWeaponTrace* trace : m_WeaponTraceVector) trace->Render();
}

void CActorInstance::UpdateWeaponTraces() {
  for (CWeaponTrace* trace : m_WeaponTraceVector) {
    // Place and facing are handed over before Update, so that it works with the actor's present
    // ones.
    trace->SetPosition(m_x3Position.x, m_x3Position.y, m_x3Position.z);
    trace->SetRotation(m_fcurRotation);
    trace->Update(m_fReachFactor);
  }
}

// ---- Tree ----

void CActorInstance::__ShowTree() {
  IActorForest* forest = IActorForest::Get();
  // The old tree is taken out first, so setting the shape again does not leave two standing. The
  // pointer is nulled even when the forest is gone.
  if (m_pkTree && forest) forest->RemoveTreeInstance(m_pkTree);
  m_pkTree = nullptr;
  if (!forest || !m_pkCurRaceData) return;
  const std::string& file = m_pkCurRaceData->GetTreeFileName();
  // The number is computed without regard to case, so names that differ only in case give the same
  // one. The tree starts at the actor's present position; later moves reach it through
  // SetPosition.
  m_pkTree = forest->AddTreeInstance(m_x3Position.x, m_x3Position.y, m_x3Position.z,
                                     CRC32ComputeNoCase(file.data(), file.size()), file.c_str());
  if (!m_pkTree) return;
  // Bounds and collision data are brought up to date once the tree has its place.
  m_pkTree->UpdateBoundingSphere();
  m_pkTree->UpdateCollisionData(nullptr);
}

void CActorInstance::__MoveTree() {
  // For an actor that is no tree this does nothing, so SetPosition can call it each time.
  if (m_pkTree) m_pkTree->SetPositionVector(m_x3Position);
}
