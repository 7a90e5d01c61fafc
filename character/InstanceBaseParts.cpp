// What the character wears and rides: armour and its shape, weapon, arrows, hair, sash, the refine glows,
// the mount, and the motion mode they choose together.
#include <algorithm>

#include "actor/ItemData.h"
#include "actor/ItemManager.h"
#include "character/CharacterServices.h"
#include "character/InstanceBase.h"
#include "core/ErrorLog.h"

namespace {

// Null when there is no item manager as well as when the vnum is unknown, so callers need a single
// test.
CItemData* FindItem(uint32_t vnum) {
  CItemManager* items = CItemManager::InstancePtr();
  CItemData* item = nullptr;
  if (!items || !items->FindItemData(vnum, &item)) return nullptr;
  return item;
}

// Lets through 50201 to 50204, both ends included; SetWeapon puts 0 in place of any other vnum
// while IsArmorShape201 holds.
bool IsSashWeaponBlockedUnderShape201(uint32_t vnum) { return vnum < 50201 || vnum > 50204; }

}  // namespace

// ---- Mount ----

void CInstanceBase::SMount::Create(const Vector3& mapPosition, uint32_t race, uint32_t hitEffect) {
  // Overwrites the pointer without looking at it, so an earlier mount must have gone through
  // Destroy first, as MountHorse does.
  actor = new CActorInstance;
  actor->SetEventHandler(CActorInstance::IEventHandler::GetEmptyPtr());
  // A race that can't be set leaves no half-built mount behind: actor is null and mounted false,
  // which is what MountHorse tests afterwards.
  if (!actor->SetRace(race)) {
    delete actor;
    actor = nullptr;
    mounted = false;
    return;
  }
  actor->SetShape(0, 0.0f);
  actor->SetHitEffect(hitEffect);
  // Starts invisible and fades in over half a second.
  actor->SetAlphaValue(0.0f);
  actor->StartAlphaFade(1.0f, 0.5f);
  actor->SetMovingSpeed(1.0f);
  actor->SetAttackSpeed(1.0f);
  actor->SetMotionMode(MOTION_MODE_GENERAL);
  actor->SetLoopMotion(MOTION_WAIT, 0.15f);
  actor->RefreshActorInstance();
  actor->SetPixelPosition(mapPosition);
  mounted = true;
}

// May be called with no mount, or twice, since the pointer is cleared after the delete.
void CInstanceBase::SMount::Destroy() {
  if (actor) {
    actor->Clear();
    delete actor;
  }
  actor = nullptr;
  mounted = false;
}

void CInstanceBase::MountHorse(uint32_t mountRace) {
  // The rider link is dropped before Destroy deletes the actor it points to.
  if (m_kHorse.mounted) m_GraphicThingInstance.SetRider(nullptr);
  m_kHorse.Destroy();
  const SEffectEntry* hit = GetRegisteredEffect(EFFECT_HIT);
  m_kHorse.Create(GetPixelPosition(), mountRace, hit ? hit->effectId : 0);
  // On failure the rotation speed, motion mode and rider are not touched, though the previous
  // mount is already gone.
  if (!m_kHorse.mounted) return;
  m_GraphicThingInstance.SetMotionMode(MOTION_MODE_HORSE);
  // A mounted character turns at 300; DismountHorse puts back 1200.
  m_fBaseRotSpd = 300.0f;
  m_GraphicThingInstance.SetRider(m_kHorse.actor);
  m_GraphicThingInstance.SetLoopMotion(MOTION_WAIT, 0.15f);
  m_GraphicThingInstance.RefreshActorInstance();
}

void CInstanceBase::DismountHorse() {
  if (!m_kHorse.mounted) return;
  m_GraphicThingInstance.SetRider(nullptr);
  m_kHorse.Destroy();
  m_fBaseRotSpd = 1200.0f;
  // Has to follow Destroy: RefreshMotion reads m_kHorse.mounted and would otherwise pick a mounted
  // mode again.
  RefreshMotion(MOTION_WAIT, true);
}

float CInstanceBase::GetMountHeight() {
  if (!m_kHorse.mounted || !m_kHorse.actor) return 0.0f;
  const uint32_t race = m_kHorse.actor->GetRace();
  // These races get 100 whatever their model says. The others use their own height, with 100 as
  // the fallback when it is zero or negative.
  const bool fixed = (race >= 20101 && race <= 20109) || (race >= 20029 && race <= 20030);
  if (!fixed) {
    const float height = m_kHorse.actor->GetRaceHeight();
    if (height > 0.0f) return height;
  }
  return 100.0f;
}

// ---- Shape and armour ----

void CInstanceBase::SetShape(uint32_t shape, float specular) {
  // A polymorphed character is held at shape 0 with no specular, whatever armour is asked for.
  if (IsPoly()) {
    m_GraphicThingInstance.SetShape(0, 0.0f);
    return;
  }
  m_GraphicThingInstance.SetShape(shape, specular);
}

// True means the shape came from the item's value 3. Otherwise the vnum itself serves as the
// shape: with specular off, for vnums 0 and 1, and for an unknown item. The shape is written in
// either case, so ChangeArmor can ignore the result.
bool CInstanceBase::GetArmorShape(uint32_t vnum, uint32_t* shape) const {
  if (ICharacterApplication::Get().IsArmorSpecularEnabled() && vnum > 1)
    if (CItemData* item = FindItem(vnum)) {
      *shape = static_cast<uint32_t>(item->GetValue(3));
      return true;
    }
  *shape = vnum;
  return false;
}

void CInstanceBase::SetArmor(uint32_t vnum) {
  // Done up front because the branch without an item never reaches __AttachRefineEffect, and the
  // old armour's glow would stay on.
  __DetachArmorGlow();
  uint32_t shape = vnum;
  CItemData* item = nullptr;
  if (ICharacterApplication::Get().IsArmorSpecularEnabled() && vnum > 1) item = FindItem(vnum);
  if (item) {
    shape = static_cast<uint32_t>(item->GetValue(3));
    SetShape(shape, item->GetSpecularPowerRatio());
    __AttachRefineEffect(*item);
  } else {
    SetShape(vnum, 0.0f);
  }
  // Both numbers are kept, as they can differ: the vnum names the item, while the shape is what
  // ChangeArmor compares.
  m_adwPart[PART_MAIN] = vnum;
  m_dwArmorShape = shape;
}

// False means the weapon was refused and nothing was changed; ChangeWeapon then leaves the motion
// alone too.
bool CInstanceBase::SetWeapon(uint32_t vnum) {
  if (IsPoly() || IsWeaponlessArmor()) return false;
  // The weapon is replaced by none rather than refused, so the call still succeeds and part 0 is
  // recorded.
  if (IsArmorShape201() && IsSashWeaponBlockedUnderShape201(vnum)) vnum = 0;
  m_GraphicThingInstance.SetWeapon(vnum);
  m_adwPart[PART_WEAPON] = vnum;
  if (CItemData* item = FindItem(vnum))
    __AttachRefineEffect(*item);
  else
    __DetachWeaponGlow();
  return true;
}

void CInstanceBase::SetArrow(uint32_t vnum) {
  if (IsPoly() || IsWeaponlessArmor()) return;
  // The quiver shows the arrows of the item's first value; plain arrows and anything else show none.
  CItemData* item = FindItem(vnum);
  const bool quiver = item && item->GetItemType() == CItemData::ITEM_TYPE_WEAPON &&
                      item->GetItemSubType() == CItemData::WEAPON_QUIVER;
  m_dwQuiverValue = quiver ? static_cast<uint32_t>(item->GetValue(0)) : 0;
}

void CInstanceBase::SetHair(uint32_t hair) {
  if (!ICharacterApplication::Get().IsHairColorEnabled() || !IsPC()) return;
  m_adwPart[PART_HAIR] = hair;
  // Three hair numbers get a specular of 50; the rest are matt.
  const float specular = (hair == 521 || hair == 522 || hair == 331) ? 50.0f : 0.0f;
  m_GraphicThingInstance.SetHair(hair, specular);
}

// Extra height for the sash by mount and rider race, added to what SetAcce already gives every
// mounted character. On mount 20250, race 0 gets 5, race 4 gets 10 and race 1 gets 15.
float CInstanceBase::GetAcceOffsetForMount(uint32_t mountRace, uint32_t race) {
  if (mountRace >= 20246 && mountRace <= 20249)
    return (race == 0 || race == 2 || race == 4 || race == 7) ? 25.0f : 35.0f;
  if (mountRace >= 20250 && mountRace <= 20251) {
    if (race == 0 || race == 2) return 5.0f;
    if (race == 4 || race == 7) return 10.0f;
    return 15.0f;
  }
  return 0.0f;
}

void CInstanceBase::SetAcce(uint32_t vnum) {
  if (!IsPC() || IsPoly()) return;
  // The old effect is taken off first, so setting a sash again does not stack a second one.
  if (m_dwAcceAbsorbEffect) {
    DetachEffect(m_dwAcceAbsorbEffect);
    m_dwAcceAbsorbEffect = 0;
  }
  float scale = 0.65f;
  // The last three digits carry the variant: 1523 has 523 there, so it becomes 1023 with the
  // absorb effect and scale 1.0, while 1023 itself stays as it is with scale 0.65.
  if (vnum % 1000 >= 500) {
    vnum -= 500;
    AttachEffect(EFFECT_ACCE_ABSORB);
    m_dwAcceAbsorbEffect = EFFECT_ACCE_ABSORB;
    scale = 1.0f;
  }
  m_adwPart[PART_ACCE] = vnum;
  m_fAcceScale = scale;
  CItemData* item = FindItem(vnum);
  m_GraphicThingInstance.SetAcce(item);
  if (!item) return;

  const uint32_t race = m_dwRace;
  // Races 0, 5, 2 and 7 map to entries 1, 2, 3 and 4; races 4, 1, 6 and 3 map to 6, 7, 8 and 9.
  // Entry 5 is not reached.
  const uint32_t index = (race == 0 || race == 2 || race == 5 || race == 7) ? race % 4 + 1 : race % 4 + 6;
  float sx = 0, sy = 0, sz = 0, px = 0, py = 0, pz = 0;
  if (!item->GetScaleEntry(index, &sx, &sy, &sz, &px, &py, &pz)) return;
  // The offset grows by 10 on any mount, plus the amount for certain mounts: race 0 on mount 20250
  // ends up 15 higher.
  if (m_kHorse.mounted) {
    pz += 10.0f;
    if (m_kHorse.actor && m_kHorse.actor->GetRace() != 0)
      pz += GetAcceOffsetForMount(m_kHorse.actor->GetRace(), race);
  }
  m_GraphicThingInstance.SetScale(sx, sy, sz, true);
  m_GraphicThingInstance.SetScaleOffset(px, py, pz);
}

// ---- Refine glows ----

void CInstanceBase::__DetachWeaponGlow() {
  // Taken by reference so that the slot itself is zeroed and the same effect is not detached
  // twice.
  for (uint32_t& effect : m_adwWeaponRefineEffect) {
    if (effect) m_GraphicThingInstance.DetachEffect(effect);
    effect = 0;
  }
}

void CInstanceBase::__DetachArmorGlow() {
  for (uint32_t& effect : m_adwArmorRefineEffect) {
    if (effect) m_GraphicThingInstance.DetachEffect(effect);
    effect = 0;
  }
}

void CInstanceBase::__AttachRefineEffect(const CItemData& item) {
  const uint32_t vnum = item.GetIndex();
  // The last digit of the vnum is the refine level, and the floor of 3 keeps glow from going
  // negative. A vnum ending in 9 with a bonus of 1 gives 10, hence glow 7, the first value that
  // shows; from 12 upwards glow stays at 9.
  const int32_t refine = std::max<int32_t>(int32_t(vnum % 10) + item.GetRefineEffectBonus(), 3);
  const int32_t glow = std::min<int32_t>(refine - 3, 9);

  switch (item.GetItemType()) {
    case CItemData::ITEM_TYPE_WEAPON: {
      __DetachWeaponGlow();
      // Comes after the detach, so changing to a weakly refined weapon still removes the old glow.
      if (glow < 7) return;
      const uint8_t subType = item.GetItemSubType();
      uint32_t base = EFFECT_WEAPON_GLOW;
      if (subType == 1 || subType == 4 || subType == 6 || subType == 9)
        base = 232;
      else if (subType == 2)
        base = 226;
      else if (subType == 5)
        base = 229;
      // Glow is 7 to 9 here, so base 232 reaches effects 239 to 241.
      m_adwWeaponRefineEffect[0] = AttachRegisteredEffect(base + uint32_t(glow));
      // Subtype 1 carries a second glow in its own slot, 242 to 244.
      if (subType == 1) m_adwWeaponRefineEffect[1] = AttachRegisteredEffect(235 + uint32_t(glow));
      return;
    }
    case CItemData::ITEM_TYPE_ARMOR: {
      __DetachArmorGlow();
      if (item.GetItemSubType() != 0) return;
      // Glow 7, 8 and 9 select the first three armour effects. The vnum ranges below add theirs at
      // any refine level, so those slots are filled independently of this one.
      if (glow >= 7)
        m_adwArmorRefineEffect[0] = AttachRegisteredEffect(EFFECT_ARMOR_GLOW + uint32_t(glow - 7));
      if (vnum >= 12010 && vnum <= 12049) {
        m_adwArmorRefineEffect[1] = AttachRegisteredEffect(EFFECT_ARMOR_GLOW + 3);
        m_adwArmorRefineEffect[2] = AttachRegisteredEffect(EFFECT_ARMOR_GLOW + 4);
      } else if (vnum >= 20760 && vnum <= 20959) {
        m_adwArmorRefineEffect[1] = AttachRegisteredEffect(EFFECT_ARMOR_GLOW + 5);
      }
      return;
    }
    case CItemData::ITEM_TYPE_COSTUME:
      if (item.GetItemSubType() == 4) __DetachWeaponGlow();
      return;
    default:
      return;
  }
}

// ---- Changes from the network ----

bool CInstanceBase::ChangeArmor(uint32_t vnum) {
  uint32_t shape = vnum;
  GetArmorShape(vnum, &shape);
  // Compares shapes, not vnums: two armours that share a shape count as no change, and the
  // recorded vnum stays the old one.
  if (shape == m_dwArmorShape) return false;

  // Copied before ClearAffects and SetRace run, since the calls further down put these values back
  // from here.
  const CAffectFlagContainer flags = m_kAffectFlagContainer;
  const uint32_t vid = m_dwVirtualID;
  const uint32_t race = m_dwRace;
  const uint32_t hair = m_adwPart[PART_HAIR];
  const uint32_t weapon = m_adwPart[PART_WEAPON];
  const uint32_t acce = m_adwPart[PART_ACCE];
  const float rotation = GetRotation();
  const float advancing = GetAdvancingRotation();

  if (m_isWalking) EndWalking(0.15f);
  ClearAffects();

  if (!SetRace(race)) {
    SysErrFormat("CPythonCharacterManager::ChangeArmor - SetRace VID[%u] Race[%u] ERROR", vid, race);
    return false;
  }
  // Armour goes first because SetWeapon asks about the armour before it accepts a weapon.
  SetArmor(vnum);
  SetHair(hair);
  SetWeapon(weapon);
  SetAcce(acce);
  m_GraphicThingInstance.SetRotation(rotation);
  SetAdvancingRotation(advancing);
  if (m_kHorse.mounted && m_kHorse.actor) m_GraphicThingInstance.SetRider(m_kHorse.actor);
  // Follows the weapon and the rider, because the motion mode is chosen from both.
  RefreshMotion(MOTION_WAIT, true);
  SetAffectFlagContainer(flags);
  // The character stands in its new shape: whoever steers it (the player's keys) stops walking too, or the
  // next frame would walk it on in the old direction.
  m_GraphicThingInstance.NotifyStopWalking();
  return true;
}

void CInstanceBase::ChangeWeapon(uint32_t vnum) {
  if (vnum == m_GraphicThingInstance.GetPartIndex(PART_WEAPON)) return;
  if (SetWeapon(vnum)) RefreshMotion(MOTION_WAIT, true);
}

void CInstanceBase::ChangeHair(uint32_t hair) {
  // Repeats SetHair's own test, as SetHair returns nothing and the motion would otherwise restart
  // for hair that was not applied.
  if (!ICharacterApplication::Get().IsHairColorEnabled() || !IsPC()) return;
  if (hair == m_adwPart[PART_HAIR]) return;
  SetHair(hair);
  RefreshMotion(MOTION_WAIT, true);
}

void CInstanceBase::ChangeAcce(uint32_t vnum) {
  if (!IsPC()) return;
  SetAcce(vnum);
}

void CInstanceBase::ChangeGuild(uint32_t guildId, uint8_t grade) {
  m_dwGuildID = guildId;
  m_byGuildMemberGrade = grade;
  // The guild id is handed over when the tail is registered, so a new guild needs a new tail; the
  // refresh then restores colour and title.
  DetachTextTail();
  AttachTextTail();
  RefreshTextTail();
}

// ---- Weapon type and motion mode ----

uint32_t CInstanceBase::GetWeaponType() const {
  CItemData* item = FindItem(m_adwPart[PART_WEAPON]);
  // 11 answers for empty hands and for an unknown item alike.
  return item ? item->GetWeaponSubType() : 11;
}

void CInstanceBase::RefreshMotion(uint16_t motion, bool loop) {
  const bool mounted = m_kHorse.mounted;
  uint16_t mode = MOTION_MODE_GENERAL;
  const uint32_t weapon = m_adwPart[PART_WEAPON];
  CItemData* item = weapon ? FindItem(weapon) : nullptr;
  // The order is the priority: polymorph beats the dress, the dress beats fishing, and the weapon
  // decides last. The first two ignore the mount.
  if (IsPoly()) {
    mode = MOTION_MODE_GENERAL;
  } else if (IsArmorShape201()) {
    mode = MOTION_MODE_WEDDING_DRESS;
  } else if (IsHoldingFishingRod()) {
    mode = mounted ? MOTION_MODE_HORSE : MOTION_MODE_GENERAL;
  } else if (item && item->GetItemType() == CItemData::ITEM_TYPE_ROD) {
    mode = mounted ? MOTION_MODE_HORSE : 8;
  } else {
    int32_t subType = -1;
    if (item) {
      // A costume of subtype 4 stands in for a weapon and names the weapon subtype it imitates in
      // value 3.
      if (item->GetItemType() == CItemData::ITEM_TYPE_COSTUME && item->GetItemSubType() == 4)
        subType = item->GetValue(3);
      else
        subType = item->GetItemSubType();
    }
    // Indexed by weapon subtype. Each mounted mode is the one on foot plus 8: subtype 2 gives 5 on
    // foot and 13 mounted.
    static const uint16_t kOnFoot[6] = {2, 4, 5, 3, 7, 6};
    static const uint16_t kMounted[6] = {10, 12, 13, 11, 15, 14};
    // Catches the -1 of empty hands as well as subtypes past the tables, which take the general or
    // the horse mode.
    if (subType >= 0 && subType <= 5)
      mode = mounted ? kMounted[subType] : kOnFoot[subType];
    else
      mode = mounted ? MOTION_MODE_HORSE : MOTION_MODE_GENERAL;
  }
  m_GraphicThingInstance.SetMotionMode(mode);
  if (loop)
    m_GraphicThingInstance.InterceptLoopMotion(motion, 0.1f);
  else
    m_GraphicThingInstance.InterceptOnceMotion(motion, 0.1f);
  m_GraphicThingInstance.RefreshActorInstance();
}
