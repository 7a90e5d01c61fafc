// Affects and the effects a character carries: the effect registry by type, attaching and detaching by
// type, the handling of each affect bit (invisibility, stun, the weapon glow, the moving effects), the
// stone smoke stages, damage numbers and the one-shot effects.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "actor/LodController.h"
#include "actor/MotionConstants.h"
#include "character/CharacterServices.h"
#include "character/InstanceBase.h"
#include "character/PythonCharacterManager.h"
#include "core/ErrorLog.h"
#include "effect/EffectData.h"
#include "effect/EffectInstance.h"
#include "effect/EffectManager.h"
#include "effect/ParticleInstance.h"
#include "effect/ParticleSystemData.h"
#include "effect/ParticleSystemInstance.h"
#include "render/Camera.h"

namespace {

constexpr float kAffectFadeSeconds = 1.0f;
// An affect bit finds its registry entry by adding this base, so bit 3 uses entry 30. The entries
// from here on must be registered in the order of the affect bits.
constexpr uint32_t kAffectEffectBase = 27;
constexpr uint32_t kWeaponAffectEffect = 24;
constexpr uint32_t kTwoHandWeaponAffectEffect = 25;
constexpr uint32_t kStoneAffectCount = 8;
constexpr float kDamageDigitSpacing = 30.0f;
constexpr const char* kDamageDigitFolder = "d:/drel work/effect/affect/damagevalue/";

}  // namespace

// ---- Effect registry ----

bool CInstanceBase::RegisterEffect(uint32_t type, const char* boneName, const char* fileName, bool cache) {
  if (type >= EFFECT_NUM) return false;
  SEffectEntry& entry = ms_effects[type];
  // The bone name is stored before the file is loaded, so it stays in the entry even when the load
  // fails. Registering a type again replaces both its bone and its id.
  entry.boneName = boneName ? boneName : "";
  uint32_t id = 0;
  CEffectManager* effects = CEffectManager::InstancePtr();
  if (!effects || !fileName || !effects->RegisterEffectWithCRC(fileName, &id, cache)) {
    SysErrFormat(
        "CInstanceBase::RegisterEffect(eEftType=%u, c_szEftAttachBone=%s, c_szEftName=%s, isCache=%d) - "
        "Error",
        type, entry.boneName.c_str(), fileName ? fileName : "", cache ? 1 : 0);
    // Id 0 marks the entry as empty, and attaching or creating by this type then does nothing. It
    // also drops an id left by an earlier registration of the same type.
    entry.effectId = 0;
    return false;
  }
  entry.effectId = id;
  return true;
}

// Returns the index of the attached effect, or 0 when nothing was attached. Callers keep that
// index as their handle for detaching, so 0 must go on meaning "none".
uint32_t CInstanceBase::AttachRegisteredEffect(uint32_t type) {
  if (type >= EFFECT_NUM) return 0;
  // A character hidden from this player carries nothing that would give it away.
  if (IsAffect(1) && !IsMainGameMaster()) return 0;
  const SEffectEntry& entry = ms_effects[type];
  if (entry.effectId == 0) return 0;
  if (entry.boneName.empty()) return m_GraphicThingInstance.AttachEffect(PART_MAIN, nullptr, entry.effectId);
  // These two names are not bones of the body. They are resolved at each attach, because the bone
  // depends on where the weapon model hangs at that moment.
  if (entry.boneName == "PART_WEAPON" || entry.boneName == "PART_WEAPON_LEFT") {
    const std::string bone =
        __GetWeaponAttachingBone(entry.boneName == "PART_WEAPON" ? PART_WEAPON : PART_WEAPON_LEFT);
    if (bone.empty()) return 0;
    return m_GraphicThingInstance.AttachEffect(PART_MAIN, bone.c_str(), entry.effectId);
  }
  return m_GraphicThingInstance.AttachEffect(PART_MAIN, entry.boneName.c_str(), entry.effectId);
}

// Finds the bone by searching the models attached to the body for the controller of the given
// weapon part. The result is empty when the part has no model or is not attached to the body, and
// the caller then attaches nothing.
std::string CInstanceBase::__GetWeaponAttachingBone(uint32_t part) const {
  const CGrannyLODController* body = m_GraphicThingInstance.GetLODController(PART_MAIN);
  const CGrannyLODController* weapon = m_GraphicThingInstance.GetLODController(static_cast<int32_t>(part));
  if (!body || !weapon || !weapon->IsModelInstance()) return {};
  for (const CGrannyLODController::TAttachingModelData& attached : body->GetAttachedModelData())
    if (attached.pkLODController == weapon) return attached.strBoneName;
  return {};
}

// Covers only the effects in this container. The affect slots, the weapon glow, the stone smoke
// and the special effects have handles of their own and are not touched here.
void CInstanceBase::DetachAllEffects() {
  for (auto& [type, index] : m_kEffectContainer)
    if (index) m_GraphicThingInstance.DetachEffect(index);
  m_kEffectContainer.clear();
}

// Keeps at most one effect of a type: a second call ends the running one and starts it afresh. The
// old entry is erased before attaching, so a failed attach leaves no stale index behind.
void CInstanceBase::AttachSpecialEffect(uint32_t type) {
  const auto held = m_kSpecialEffects.find(type);
  if (held != m_kSpecialEffects.end()) {
    __DetachSpecialEffect(held->second);
    m_kSpecialEffects.erase(held);
  }
  const uint32_t index = AttachRegisteredEffect(type);
  if (index) m_kSpecialEffects[type] = index;
}

void CInstanceBase::__DetachSpecialEffect(uint32_t index) {
  // Only while the actor still carries it: an effect that ended was removed, and its index may name
  // another effect since.
  for (const CActorInstance::SAttachedEffect& attached : m_GraphicThingInstance.GetAttachedEffects()) {
    if (attached.effectInstance != index) continue;
    m_GraphicThingInstance.DetachEffect(index);
    return;
  }
}

// Places a free-standing effect at the character's current transform. It is not attached and no
// index is kept, so nothing in this class moves or ends it later.
void CInstanceBase::CreateSpecialEffect(uint32_t type) {
  if (type >= EFFECT_NUM || ms_effects[type].effectId == 0) return;
  CEffectManager* effects = CEffectManager::InstancePtr();
  if (!effects) return;
  const uint32_t index = effects->GetEmptyIndex();
  effects->CreateEffectInstance(index, ms_effects[type].effectId);
  // The matrix call works on whichever instance is selected, so it must not run when the selection
  // fails, or it could move another effect.
  if (!effects->SelectEffectInstance(index)) return;
  effects->SetSelectedInstanceMatrix(m_GraphicThingInstance.GetTransform());
}

void CInstanceBase::ShowLevelUpEffect() { AttachRegisteredEffect(EFFECT_LEVELUP); }

void CInstanceBase::ShowSkillUpEffect() { AttachRegisteredEffect(EFFECT_SKILLUP); }

// ---- Affects ----

void CInstanceBase::SetAffectFlagContainer(const CAffectFlagContainer& flags) {
  if (IsBuilding()) return;
  if (IsStone()) {
    SetStoneAffectFlags(flags);
    return;
  }
  UpdateAffectFlags(flags);
}

void CInstanceBase::UpdateAffectFlags(const CAffectFlagContainer& flags) {
  for (uint32_t affect = 0; affect < CAffectFlagContainer::BIT_SIZE; ++affect) {
    const bool on = flags.IsSet(affect);
    // Only changed bits are handled, so running effects are not restarted. With bit 2 set before
    // and bits 2 and 5 set now, only bit 5 reaches SetAffect.
    if (m_kAffectFlagContainer.IsSet(affect) == on) continue;
    SetAffect(affect, on);
    if (on)
      m_GraphicThingInstance.NotifySetAffect(affect);
    else
      m_GraphicThingInstance.NotifyResetAffect(affect);
  }
  // The new flags are stored after the loop, so the container still holds the old set while
  // SetAffect runs. ShouldHideEffects is therefore given the changing bit and its new value.
  m_kAffectFlagContainer.CopyInstance(flags);
}

void CInstanceBase::SetAffect(uint32_t affect, bool on) {
  if (affect >= CAffectFlagContainer::BIT_SIZE) {
    SysErrFormat("CInstanceBase[VID:%u]::SetAffect(eAffect:%u<AFFECT_NUM:%u, isVisible=%d)", m_dwVirtualID,
                 affect, uint32_t(CAffectFlagContainer::BIT_SIZE), on ? 1 : 0);
    return;
  }
  // Cases that break go on to the common slot code below, which attaches or detaches the bit's own
  // effect. Cases that return have dealt with their effect themselves or must show none.
  switch (affect) {
    case AFFECT_GAMEMASTER:
      if (IsAffect(AFFECT_INVISIBILITY) && !IsMainGameMaster()) return;
      break;
    case AFFECT_INVISIBILITY:
      // Viewers other than a game master lose the effects and the text tail, and no effect of the
      // bit itself is attached. A game master still sees the character at half alpha, together
      // with the bit's effect.
      if (!IsMainGameMaster()) {
        if (on) {
          DetachAllEffects();
          DetachTextTail();
        } else {
          m_GraphicThingInstance.StartAlphaFade(1.0f, kAffectFadeSeconds);
          AttachTextTail();
          RefreshTextTail();
        }
        __ApplyEffectHiding(affect, on);
        return;
      }
      m_GraphicThingInstance.StartAlphaFade(on ? 0.5f : 1.0f, kAffectFadeSeconds);
      break;
    case AFFECT_STUN:
      m_GraphicThingInstance.SetStun(on);
      break;
    case AFFECT_GEOMGYEONG:
      // The glow keeps its own handle and also changes the reach, so it must not pass through the
      // affect slots as well.
      SetWeaponAffectEffect(on);
      return;
    case AFFECT_CHEONGEUN:
      m_GraphicThingInstance.SetKnockbackResist(on);
      break;
    case AFFECT_GYEONGGONG:
    case AFFECT_KWAESOK:
      // Shown only while the character walks or runs; starting and stopping attach and detach it later.
      if (on) {
        const uint16_t motion = m_GraphicThingInstance.GetCurrentMotionIndex();
        if (motion == MOTION_WALK || motion == MOTION_RUN) __AttachMovingAffectEffect(affect, true);
        return;
      }
      // Switching off uses the common slot code. If the character was standing still the slot is
      // already 0 and nothing is detached.
      break;
    case AFFECT_EUNHYEONG:
    case AFFECT_REVIVE_INVISIBILITY:
      ApplyInvisibility(on);
      __ApplyEffectHiding(affect, on);
      break;
    default:
      break;
  }

  // A nonzero slot means the effect is running, which prevents a second attach when the bit is set
  // again. The slot is zeroed on detaching so that an old index is not detached twice.
  uint32_t& slot = m_adwCRCAffectEffect[affect];
  if (on) {
    if (!slot) slot = AttachRegisteredEffect(kAffectEffectBase + affect);
  } else if (slot) {
    m_GraphicThingInstance.DetachEffect(slot);
    slot = 0;
  }
}

// Shares its slot with SetAffect, so an effect started by movement can be ended by the affect
// running out, and the other way round.
void CInstanceBase::__AttachMovingAffectEffect(uint32_t affect, bool on) {
  uint32_t& slot = m_adwCRCAffectEffect[affect];
  if (on) {
    if (!slot) slot = AttachRegisteredEffect(kAffectEffectBase + affect);
  } else if (slot) {
    m_GraphicThingInstance.DetachEffect(slot);
    slot = 0;
  }
}

void CInstanceBase::__StartMovingAffectEffects() {
  for (uint32_t affect : {uint32_t(AFFECT_GYEONGGONG), uint32_t(AFFECT_KWAESOK)})
    if (IsAffect(affect)) __AttachMovingAffectEffect(affect, true);
}

void CInstanceBase::__EndMovingAffectEffects() {
  // The flags need no check here, since a slot without an effect is 0 and is skipped.
  for (uint32_t affect : {uint32_t(AFFECT_GYEONGGONG), uint32_t(AFFECT_KWAESOK)})
    __AttachMovingAffectEffect(affect, false);
}

// Tells whether this viewer should see the attached effects, counting the changing bit at its new
// value and the others as stored. Full invisibility hides them even on the player's own character;
// the two other affects hide them only on other characters.
bool CInstanceBase::ShouldHideEffects(uint32_t affect, bool on) const {
  if (IsMainGameMaster()) return false;
  const auto state = [&](uint32_t bit) { return affect == bit ? on : IsAffect(bit); };
  if (state(AFFECT_INVISIBILITY)) return true;
  if (IsMainInstance()) return false;
  return state(AFFECT_REVIVE_INVISIBILITY) || state(AFFECT_EUNHYEONG);
}

void CInstanceBase::__ApplyEffectHiding(uint32_t affect, bool on) {
  // The decision is made again from all three affects, so one ending does not reveal what another
  // still hides. If AFFECT_EUNHYEONG ends on another player while AFFECT_REVIVE_INVISIBILITY is
  // set, the effects stay hidden.
  if (ShouldHideEffects(affect, on))
    m_GraphicThingInstance.HideAttachedEffects();
  else
    m_GraphicThingInstance.ShowAttachedEffects();
}

void CInstanceBase::ApplyInvisibility(bool on) {
  if (on) {
    if (IsArmorShape201()) return;
    // The player's own character, and any character seen by a game master, stays half visible; for
    // everyone else it fades out completely.
    const float alpha = IsMainInstance() || IsMainGameMaster() ? 0.5f : 0.0f;
    m_GraphicThingInstance.StartAlphaFade(alpha, kAffectFadeSeconds);
    return;
  }
  // A game master sees an invisible character at half alpha, and fading to full here would undo
  // that while the other affect still lasts.
  if (IsAffect(AFFECT_INVISIBILITY) && IsMainGameMaster()) return;
  m_GraphicThingInstance.StartAlphaFade(1.0f, kAffectFadeSeconds);
}

void CInstanceBase::SetWeaponAffectEffect(bool on) {
  if (on) {
    // With this armor shape neither the glow nor the longer reach is applied, because the return
    // comes before both.
    if (IsArmorShape201()) return;
    // The running glow has to go before its handle is overwritten, or nothing could detach it any
    // more.
    if (m_dwWeaponAffectEffect) m_GraphicThingInstance.DetachEffect(m_dwWeaponAffectEffect);
    m_GraphicThingInstance.SetReachFactor(1.5f);
    // The effect is chosen by the motion mode at the time of the call. A later change of weapon
    // does not swap it until this is called again.
    m_dwWeaponAffectEffect = AttachRegisteredEffect(
        m_GraphicThingInstance.GetMotionMode() == MOTION_MODE_TWOHAND_SWORD ? kTwoHandWeaponAffectEffect
                                                                            : kWeaponAffectEffect);
    return;
  }
  m_GraphicThingInstance.SetReachFactor(1.0f);
  if (m_dwWeaponAffectEffect) m_GraphicThingInstance.DetachEffect(m_dwWeaponAffectEffect);
  m_dwWeaponAffectEffect = 0;
}

void CInstanceBase::SetStoneAffectFlags(const CAffectFlagContainer& flags) {
  m_kAffectFlagContainer.CopyInstance(flags);
  const auto any = [&](uint32_t first, uint32_t last) {
    for (uint32_t bit = first; bit <= last; ++bit)
      if (flags.IsSet(bit)) return true;
    return false;
  };
  // The highest group with a set bit decides: bit 7 gives stage 3, bits 4 to 6 stage 2, bits 1 to
  // 3 stage 1. Bits 2 and 5 together give stage 2, and bit 0 alone leaves stage 0.
  uint32_t stage = 0;
  if (flags.IsSet(kStoneAffectCount - 1))
    stage = 3;
  else if (any(4, 6))
    stage = 2;
  else if (any(1, 3))
    stage = 1;
  if (m_dwStoneEffect) m_GraphicThingInstance.DetachEffect(m_dwStoneEffect);
  m_dwStoneEffect = m_GraphicThingInstance.AttachSmokeEffect(stage);
}

void CInstanceBase::ClearAffects() {
  if (IsStone()) {
    if (m_dwStoneEffect) m_GraphicThingInstance.DetachEffect(m_dwStoneEffect);
    m_dwStoneEffect = 0;
  } else {
    // Slots and flags are cleared together, so the next flag update treats each set bit as new and
    // attaches its effect again.
    for (uint32_t& slot : m_adwCRCAffectEffect) {
      if (slot) m_GraphicThingInstance.DetachEffect(slot);
      slot = 0;
    }
    m_kAffectFlagContainer.Clear();
  }
  m_GraphicThingInstance.NotifyClearAffects();
}

// ---- Render modes the scripts pick ----

void CInstanceBase::SetBlendRenderMode(float alpha) {
  m_GraphicThingInstance.SetAlphaValue(alpha);
  m_GraphicThingInstance.SetBlendRenderMode();
}

void CInstanceBase::SetAddColorMode() {
  m_GraphicThingInstance.SetAddRenderMode();
  // The mount is drawn by its own actor, so the mode has to be passed on to it whenever there is
  // one.
  if (m_kHorse.actor) m_kHorse.actor->SetAddRenderMode();
}

void CInstanceBase::SetModulateColorMode() {
  m_GraphicThingInstance.SetModulateRenderMode();
  if (m_kHorse.actor) m_kHorse.actor->SetModulateRenderMode();
}

void CInstanceBase::SetActorColor(float r, float g, float b, float a) {
  m_GraphicThingInstance.SetAddColor(r, g, b, a);
}

// ---- Damage numbers ----

void CInstanceBase::PushDamageInfo(uint32_t damage, uint8_t flags, bool self, bool target) {
  if (!ICharacterApplication::Get().IsShowDamage()) return;
  m_DamageQueue.push_back({damage, flags, self, target});
  // Beyond the limit the oldest record is dropped, so a burst of hits shows its latest numbers.
  if (m_DamageQueue.size() > kMaxDamageRecords) m_DamageQueue.pop_front();
}

// Handles at most one record a call, so queued hits appear one after another. Each path past the
// empty check removes the front record, and the queue cannot get stuck on one that cannot be
// shown.
void CInstanceBase::UpdateDamageEffects() {
  if (m_DamageQueue.empty()) return;
  CCameraManager* cameras = CCameraManager::InstancePtr();
  CCamera* camera = cameras ? cameras->GetCurrentCamera() : nullptr;
  CEffectManager* effects = CEffectManager::InstancePtr();
  if (!camera || !effects) {
    m_DamageQueue.pop_front();
    return;
  }

  // Copied rather than referenced, because take() removes the record from the queue while its
  // values are still needed.
  const SDamageInfo info = m_DamageQueue.front();
  // A dodge or block counts as a miss whatever damage the record carries.
  const bool miss = (info.flags & (DAMAGE_DODGE | DAMAGE_BLOCK)) != 0;
  uint32_t type = 0;
  if (miss) {
    type = info.self ? EFFECT_DAMAGE_MISS : EFFECT_DAMAGE_TARGETMISS;
  } else if (info.self) {
    type = m_bDamageEffectType ? EFFECT_DAMAGE_SELFDAMAGE2 : EFFECT_DAMAGE_SELFDAMAGE;
  } else if (info.target) {
    type = EFFECT_DAMAGE_TARGET;
  }
  // Self damage takes its two effects in turn, record by record, whether or not a record shows.
  const auto take = [&] {
    m_DamageQueue.pop_front();
    if (!miss && info.self) m_bDamageEffectType = !m_bDamageEffectType;
  };
  const uint32_t id = type ? ms_effects[type].effectId : 0;
  CEffectData* data = nullptr;
  // A record that is neither self nor target keeps type 0 and is used up without showing. Zero
  // damage stops here too, since the digit loop would produce no digits for it.
  if (id == 0 || (!miss && info.damage == 0) || !effects->GetEffectData(id, &data) || !data) {
    take();
    return;
  }

  // The numbers face the camera: they turn with its heading in the ground plane and line up along its
  // cross vector, which points to the viewer's left.
  const Vector3& left = camera->GetCross();
  // The angle is in degrees: a cross vector along the x axis gives 0, one along the y axis gives
  // 90.
  const float heading = std::atan2(left.y, left.x) * (180.0f / 3.14159265f);
  const Vector3 rotation{0.0f, 0.0f, heading};
  Vector3 position = m_GraphicThingInstance.GetPosition();
  position.z += m_GraphicThingInstance.GetRaceHeight();

  // A miss is one word over the head; a number is one effect a digit, from the last digit leftwards so
  // that it reads from left to right, every digit of it however long it is.
  struct SDigit {
    std::string texture;
    float shift = 0.0f;
  };
  std::vector<SDigit> digits;
  if (miss) {
    // One entry with an empty texture makes the loops below run once and leaves the effect's own
    // textures in place.
    digits.push_back({});
  } else {
    const std::string prefix = std::string(kDamageDigitFolder) + (info.self ? "damage_" : "target_");
    uint32_t rest = info.damage;
    // Digits come out lowest first, each 30 units further left. Damage 305 gives 5 at shift 0, 0
    // at 30 and 3 at 60.
    for (uint32_t i = 0; rest != 0; ++i, rest /= 10)
      digits.push_back({prefix + char('0' + rest % 10) + ".dds", kDamageDigitSpacing * float(i)});
  }

  // The numbers of every character in view are laid out together; the record shows now, where the layout
  // finds or makes room for it.
  take();
  CPythonCharacterManager* manager = CPythonCharacterManager::InstancePtr();
  Vector3 place;
  if (manager) {
    std::vector<Vector3> starts;
    starts.reserve(digits.size());
    // These are the same positions the digits are created at below, before the shared offset. One
    // offset moves the whole number, so its digits keep their spacing.
    for (const SDigit& digit : digits) starts.push_back(position + left * digit.shift);
    place = manager->GetDamageNumbers().FindStart(*data, starts, rotation);
  }

  std::vector<CDamageNumberLayout::SDigit> made;
  for (SDigit& digit : digits) {
    if (!digit.texture.empty()) {
      std::vector<std::string> textures{digit.texture};
      // The texture is set by effect id, not on one instance, so it must be set before each create
      // call, or a digit would come out with the texture of the one before.
      effects->SetEffectTextures(id, textures);
    }
    const Vector3 at = position + left * digit.shift + place;
    // A digit whose effect could not be created is left out of the list, so the layout records
    // only instances that exist.
    if (const uint32_t index = effects->CreateEffect(id, at, rotation)) made.push_back({index, at});
  }
  if (manager) manager->GetDamageNumbers().Add(id, rotation, std::move(made));
}
