// The character's lifecycle (pool, creation, destruction), its statics and its queries.
#include "character/InstanceBase.h"

#include <cctype>
#include <cmath>
#include <cstdio>

#include "actor/RaceManager.h"
#include "character/CharacterServices.h"
#include "character/PythonCharacterManager.h"
#include "core/ErrorLog.h"
#include "core/SafeNumbers.h"

// Hands out characters from a pool, fills each from a creation record, resets it when it goes, and
// answers questions about its identity, state and distance. Instances in use and waiting ones both
// stay in one list of everything allocated, and a second list holds those ready for reuse. Create
// relies on the instance having just been reset, and its steps build on each other: type, race,
// id, place, equipment, name, affects, text tail, motion, state. Destroy gives back what the
// character holds outside itself and then resets it, so a reused instance starts like a new one.
// The effect registry and the frame counters are shared by all characters.
std::vector<CInstanceBase*> CInstanceBase::ms_allInstances;
std::vector<CInstanceBase*> CInstanceBase::ms_freeInstances;
CInstanceBase::SEffectEntry CInstanceBase::ms_effects[CInstanceBase::EFFECT_NUM];
float CInstanceBase::ms_dustGap = 0.0f;
float CInstanceBase::ms_horseDustGap = 0.0f;
uint32_t CInstanceBase::ms_updateCount = 0;
uint32_t CInstanceBase::ms_renderCount = 0;
uint32_t CInstanceBase::ms_deformCount = 0;

// Goes through the same reset that Destroy ends with, so a new instance and a reused one start
// from the same values.
CInstanceBase::CInstanceBase() { Initialize(); }

// Releases the mount, which is held by a plain pointer that no member would free by itself.
CInstanceBase::~CInstanceBase() { m_kHorse.Destroy(); }

// ---- Pool ----

CInstanceBase* CInstanceBase::New() {
  // A waiting instance has already been through Destroy in Delete, so it needs no reset here. The
  // caller still has to call Create before using it.
  if (!ms_freeInstances.empty()) {
    CInstanceBase* instance = ms_freeInstances.back();
    ms_freeInstances.pop_back();
    return instance;
  }
  auto* instance = new CInstanceBase;
  ms_allInstances.push_back(instance);
  return instance;
}

// Nothing is freed: the instance is reset and waits for New, so its address stays valid but soon
// belongs to another character. Call it once per New, because an instance put on the free list
// twice would be handed out as two characters. Null is ignored.
void CInstanceBase::Delete(CInstanceBase* instance) {
  if (!instance) return;
  instance->Destroy();
  ms_freeInstances.push_back(instance);
}

void CInstanceBase::DestroySystem() {
  // The list of all instances includes the free ones, so deleting through it covers both lists and
  // the free list only needs emptying. Every pointer handed out by New is invalid afterwards.
  for (CInstanceBase* instance : ms_allInstances) delete instance;
  ms_allInstances.clear();
  ms_freeInstances.clear();
}

// Counts the instances in use together with those waiting for reuse, so it does not fall when a
// character is deleted.
size_t CInstanceBase::GetPoolInstanceCount() { return ms_allInstances.size(); }

void CInstanceBase::AppendPoolStatsText(std::string& text) {
  char line[128];
  std::snprintf(line, sizeof(line), "Inst - UC %u, RC %u Pool - %zu ", ms_updateCount, ms_renderCount,
                ms_allInstances.size());
  text += line;
}

void CInstanceBase::ResetPerfCounters() {
  ms_updateCount = 0;
  ms_renderCount = 0;
  ms_deformCount = 0;
}

// ---- Effect registry ----

void CInstanceBase::RegisterEffect(uint32_t type, const char* boneName, uint32_t effectId) {
  // Types from 278 up have no slot in the table and are ignored. A null bone name is stored as an
  // empty one, since a std::string cannot be built from null.
  if (type >= EFFECT_NUM) return;
  ms_effects[type].boneName = boneName ? boneName : "";
  ms_effects[type].effectId = effectId;
}

// A type in range gives a pointer even when nothing was registered for it; its effectId is then 0.
// Only a type out of range gives null.
const CInstanceBase::SEffectEntry* CInstanceBase::GetRegisteredEffect(uint32_t type) {
  return type < EFFECT_NUM ? &ms_effects[type] : nullptr;
}

void CInstanceBase::ClearEffectRegistry() {
  for (SEffectEntry& entry : ms_effects) entry = SEffectEntry{};
}

uint32_t CInstanceBase::AttachEffect(uint32_t type) {
  // A type already remembered is not attached again, so a character holds at most one of each. The
  // return value is 0 both then and when nothing could be attached. A failed attach is remembered
  // too, with index 0, so the type counts as taken until DetachEffect removes it.
  if (m_kEffectContainer.count(type)) return 0;
  const uint32_t index = AttachRegisteredEffect(type);
  m_kEffectContainer[type] = index;
  return index;
}

void CInstanceBase::DetachEffect(uint32_t type) {
  auto it = m_kEffectContainer.find(type);
  if (it == m_kEffectContainer.end()) return;
  // Index 0 marks a type that was remembered without an effect playing, so there is nothing to
  // detach from the actor.
  if (it->second) m_GraphicThingInstance.DetachEffect(it->second);
  m_kEffectContainer.erase(it);
}

// ---- Initialize, Create, Destroy ----

void CInstanceBase::Initialize() {
  // Only forgets handles such as effect indices and does not release them. Whatever the character
  // still holds must have been given back first, as Destroy does.
  m_isTextTail = false;
  m_isPickable = true;
  m_stName.clear();
  for (uint32_t& part : m_adwPart) part = 0;
  m_dwLevel = 0;
  m_dwEmpireID = 0;
  m_dwGuildID = 0;
  m_byGuildMemberGrade = 0;
  for (char& c : m_szCountryCode) c = 0;
  m_kAffectFlagContainer.Clear();
  for (uint32_t& slot : m_adwCRCAffectEffect) slot = 0;
  m_kEffectContainer.clear();
  m_kSpecialEffects.clear();
  m_dwStoneEffect = 0;
  // Type 6 stands for a race without a table entry, the same value SetRace falls back to.
  m_byTableType = 6;
  m_dwArmorShape = 0;
  m_dwRace = 0;
  m_dwVirtualNumber = 0;
  m_sAlignment = 0;
  m_byPKMode = 0;
  m_isPKFlag = false;
  m_isPartyMember = false;
  m_iRotatingDirection = 0;
  m_nAverageNetworkGap = 0;
  m_dwNextUpdateHeightTime = 0;
  m_isWalking = false;
  m_kPPosDust = {};
  for (uint32_t& e : m_adwWeaponRefineEffect) e = 0;
  for (uint32_t& e : m_adwArmorRefineEffect) e = 0;
  m_dwAcceAbsorbEffect = 0;
  m_fAcceScale = 0.65f;
  m_dwQuiverValue = 0;
  m_kMovAfterFunc = SCommand{};
  m_fRotSpd = 1200.0f;
  m_fBaseRotSpd = 1200.0f;
  // Any value but 0 means the command gate is open.
  m_dwCmdGate = 1;
  m_dwDualEmotionPartnerVID = 0;
  m_isPlayerDualEmotion = false;
  m_kQue_kCmdNew.clear();
  m_DamageQueue.clear();
  m_bDamageEffectType = false;
  m_dwWeaponAffectEffect = 0;
  m_dwDuelMode = 0;
  m_dwEmoticonTime = 0;
  m_dwVirtualID = 0;
  // The start and end of a walk are kept in the actor, so they are reset there and not in a member
  // of this class.
  m_GraphicThingInstance.SetMoveStart({});
  m_GraphicThingInstance.SetDestination({});
}

// Returns false when the actor refuses the race. By then the type and race are already stored, so
// the instance must go through Destroy or Delete before it is used again.
bool CInstanceBase::Create(const SCreateData& data) {
  ICharacterApplication& application = ICharacterApplication::Get();
  application.SkipRenderBuffering(300);

  // The type comes first because IsPC, IsEnemy and the other kind checks below all read it from
  // the actor.
  SetInstanceType(data.type);
  if (!SetRace(data.race)) return false;

  // The id has to be in place before SetMainInstance, which passes it to the manager.
  SetVirtualID(data.vid);
  if (data.isMain) SetMainInstance();

  if (IsFixedHeightRace(data.race)) {
    // These races carry no affects: the eight bytes are the point whose height they stand at.
    uint32_t a = 0, b = 0;
    // Each group of four bytes is read lowest byte first: 0x10, 0x27, 0, 0 gives 0x2710, which is
    // 10000. The character stands at its own x and y, and only the height is taken from the point
    // (a, b).
    for (int i = 0; i < 4; ++i) {
      a |= uint32_t(data.affectFlags[i]) << (8 * i);
      b |= uint32_t(data.affectFlags[4 + i]) << (8 * i);
    }
    const float height = ICharacterMap::Get().GetHeight(float(a), float(b));
    SetPixelPosition(Vector3{float(data.x), float(data.y), height});
  } else {
    SetPixelPosition(float(data.x), float(data.y));
  }

  if (data.mountRace != 0) MountHorse(data.mountRace);

  SetArmor(data.armor);
  if (IsPC()) {
    SetHair(data.hair);
    SetWeapon(data.weapon);
    SetAcce(data.acce);
    SetArrow(data.arrow);
    SetCountryCode(data.countryCode, sizeof(data.countryCode));
  }

  __SetNameFromCreateData(data);

  uint32_t level = data.level;
  // For monsters and stones the monster table may replace the level the server sent, when the
  // application shows monster levels.
  if ((IsEnemy() || IsStone()) && application.IsShowMobLevel())
    if (ICharacterMonsterTable* table = ICharacterMonsterTable::Get()) table->GetLevel(data.race, &level);
  SetLevel(level);
  m_dwGuildID = data.guildId;
  m_dwEmpireID = data.empire;
  m_byGuildMemberGrade = data.guildMemberGrade;
  // Must come before __AttachEmpireEffect, whose test for certain characters looks at the virtual
  // number and not at the race.
  SetVirtualNumber(data.race);
  SetRotation(data.rotation);
  m_sAlignment = data.alignment;
  m_byPKMode = data.pkMode;
  SetMoveSpeed(data.moveSpeed);
  SetAttackSpeed(data.attackSpeed);

  // The character starts fully transparent and fades in, players with a different fade value from
  // the rest. Armour shape 201 skips this and keeps the alpha it has.
  if (!IsArmorShape201()) {
    SetAlphaValue(0.0f);
    m_GraphicThingInstance.StartAlphaFade(1.0f, IsPC() ? 0.05f : 0.5f);
  }

  // For the fixed-height races these bytes are coordinates, and reading them as flags would switch
  // on arbitrary affects.
  if (!IsFixedHeightRace()) {
    CAffectFlagContainer flags;
    flags.CopyFromBytes(data.affectFlags);
    SetAffectFlagContainer(flags);
  }

  // The name, level, guild, empire, alignment and affects are all set by now, so the text over the
  // head is built from final values. The PK flag comes later, but SetStateFlags refreshes the text
  // itself when it changes.
  AttachTextTail();
  RefreshTextTail();

  // Only characters that are not players play the spawn motion; a player goes straight to waiting.
  // The appear effect needs affect 2, so the flags must have been set above.
  if (data.stateFlags & STATE_SPAWN) {
    if (IsAffect(2)) AttachRegisteredEffect(EFFECT_SPAWN_APPEAR);
    if (IsPC())
      RefreshMotion(MOTION_WAIT, true);
    else
      RefreshMotion(MOTION_SPAWN, false);
  } else {
    RefreshMotion(MOTION_WAIT, true);
  }

  __AttachEmpireEffect(data.empire);

  if (IsStone()) m_GraphicThingInstance.UpdatePose();
  m_GraphicThingInstance.RegisterToCulling();

  // Comes after the motion was chosen, so that a character already dead when it comes into view
  // does not end up in its waiting or spawn motion.
  if (data.stateFlags & STATE_DEAD) m_GraphicThingInstance.DieAtOnce();

  SetStateFlags(data.stateFlags);

  if (const SEffectEntry* hit = GetRegisteredEffect(EFFECT_HIT))
    m_GraphicThingInstance.SetHitEffect(hit->effectId);

  if (!IsPC()) {
    ICharacterMonsterTable* table = ICharacterMonsterTable::Get();
    // The tint is packed as alpha, red, green, blue from the highest byte down: 0xFFFF8000 gives
    // red 1.0, green about 0.5, blue 0 and alpha 1.0. A tint of 0 means none and leaves the render
    // mode alone.
    const uint32_t tint = table ? table->GetTint(data.race) : 0;
    if (tint != 0) {
      // The modulate mode multiplies the model by this colour.
      m_GraphicThingInstance.SetAddColor(float((tint >> 16) & 0xFF) / 255.0f,
                                         float((tint >> 8) & 0xFF) / 255.0f, float(tint & 0xFF) / 255.0f,
                                         float((tint >> 24) & 0xFF) / 255.0f);
      m_GraphicThingInstance.SetModulateRenderMode();
    }
  }

  if (m_kHorse.mounted && m_kHorse.actor) m_GraphicThingInstance.SetRider(m_kHorse.actor);

  if (data.race == 14200) {
    const std::string symbol = application.GetGuildSymbolFileName(data.guildId);
    if (!symbol.empty()) m_GraphicThingInstance.SetGuildSymbolTexture(symbol.c_str());
  }

  // A character under affect 1 is shown half transparent when the main character is a game master.
  // It comes after the fade-in above, which aims at full opacity.
  if (IsAffect(1) && IsMainGameMaster()) m_GraphicThingInstance.StartAlphaFade(0.5f, 0.5f);
  return true;
}

void CInstanceBase::__SetNameFromCreateData(const SCreateData& data) {
  if (data.type == TYPE_NONAME) {
    m_stName.clear();
    return;
  }
  ICharacterMonsterTable* table = ICharacterMonsterTable::Get();
  // A warp shows only the first word of its table name: "Harbour Gate" becomes "Harbour". A name
  // without a space is kept whole, since find then returns npos and substr takes everything.
  // Without a table entry the name sent is used.
  if (IsWarp()) {
    std::string name;
    if (table && table->GetName(data.race, &name)) {
      m_stName = name.substr(0, name.find(' '));
      return;
    }
    m_stName = data.name;
    return;
  }
  // Marks monsters that attack on their own with a star, "Wolf" becoming "Wolf*", when the
  // application asks for it.
  if (IsEnemy() && ICharacterApplication::Get().IsShowMobAIFlag() && table &&
      table->IsAggressive(data.race)) {
    m_stName = data.name + "*";
    return;
  }
  m_stName = data.name;
}

void CInstanceBase::__AttachEmpireEffect(uint32_t empire) {
  CPythonCharacterManager* manager = CPythonCharacterManager::InstancePtr();
  CInstanceBase* main = manager ? manager->GetMainInstancePtr() : nullptr;
  if (!main) return;
  if (IsWarp() || IsObject()) return;
  if (m_dwRace >= 20035 && m_dwRace <= 20037) return;
  if (IsNearInteractionRace()) return;
  // A main character who is a game master sees the mark on every empire; any other sees it on
  // foreign empires only, and not under affect 18. Game masters themselves carry no mark. For a
  // main character of empire 1, a character of empire 2 gets effect 223 + 2 = 225.
  const bool shown = main->IsGameMaster() || (main->GetEmpireID() != empire && !IsAffect(18));
  if (!shown || IsGameMaster()) return;
  // Past the three empires the sum would name another character effect.
  if (empire > 3) return;
  AttachRegisteredEffect(EFFECT_EMPIRE + empire);
}

void CInstanceBase::Destroy() {
  // A paired emotion set up with this character ends with it, so that the partner is not left waiting.
  __EndDualEmotion(m_dwDualEmotionPartnerVID);
  __DeleteAllTextTails();
  // The actor lets go of the mount before the mount is destroyed, so that it never refers to one
  // that is gone.
  if (m_kHorse.mounted) m_GraphicThingInstance.SetRider(nullptr);
  m_kHorse.Destroy();
  m_kQue_kCmdNew.clear();
  for (auto& [type, index] : m_kEffectContainer)
    if (index) m_GraphicThingInstance.DetachEffect(index);
  m_kEffectContainer.clear();
  for (auto& [type, index] : m_kSpecialEffects) __DetachSpecialEffect(index);
  m_kSpecialEffects.clear();
  if (m_dwStoneEffect) m_GraphicThingInstance.DetachEffect(m_dwStoneEffect);
  // Without this the manager would keep pointing to an instance that may soon be handed out as
  // another character.
  if (CPythonCharacterManager* manager = CPythonCharacterManager::InstancePtr())
    manager->ForgetMainInstance(this);
  m_GraphicThingInstance.Clear();
  // Has to come last, because the steps above still read the partner id, the effect indices and
  // the mount record that it wipes.
  Initialize();
}

// ---- Identity ----

bool CInstanceBase::SetRace(uint32_t race) {
  // Stored before the actor is asked, so it is changed even when the call fails.
  m_dwRace = race;
  if (!m_GraphicThingInstance.SetRace(race)) return false;
  uint8_t type = 6;
  ICharacterMonsterTable* table = ICharacterMonsterTable::Get();
  // Type 6 is set again after a failed lookup, so that anything the lookup may have written does
  // not count.
  if (!table || !table->GetTableType(race, &type)) type = 6;
  m_byTableType = type;
  return true;
}

void CInstanceBase::SetInstanceType(uint8_t type) {
  m_GraphicThingInstance.SetActorType(type);
  // The manager keeps lists of players and buildings that depend on the type, so they have to be
  // worked out again.
  if (CPythonCharacterManager* manager = CPythonCharacterManager::InstancePtr())
    manager->InvalidatePCAndBuildingList();
}

void CInstanceBase::SetVirtualID(uint32_t vid) {
  m_dwVirtualID = vid;
  m_GraphicThingInstance.SetVirtualID(vid);
}

void CInstanceBase::SetMainInstance() {
  if (CPythonCharacterManager* manager = CPythonCharacterManager::InstancePtr())
    manager->SetMainInstance(m_dwVirtualID);
  m_GraphicThingInstance.SetMainActor();
}

void CInstanceBase::SetCountryCode(const char* code, size_t size) {
  // The code names a file of the country flags: only letters and digits, one to four of them.
  for (char& c : m_szCountryCode) c = 0;
  if (!code) return;
  // The length ends at a zero, at the given size or at four characters. The array has five places
  // and was cleared first, so the stored code always ends with a zero.
  size_t length = 0;
  while (length < size && length < 4 && code[length] != 0) ++length;
  if (length == 0) return;
  // The whole code is checked before a character is copied, so a code such as "d-" leaves the
  // field empty and not half filled.
  for (size_t i = 0; i < length; ++i)
    if (!std::isalnum(static_cast<unsigned char>(code[i]))) return;
  for (size_t i = 0; i < length; ++i) m_szCountryCode[i] = code[i];
}

void CInstanceBase::SetStateFlags(uint32_t flags) {
  const bool pk = (flags & STATE_PK) != 0;
  // The text over the head is refreshed only when the PK flag really changes. The dead and spawn
  // bits are not handled here; Create acts on them itself.
  if (pk != m_isPKFlag) {
    m_isPKFlag = pk;
    RefreshTextTail();
  }
  m_isPartyMember = (flags & STATE_PARTY) != 0;
}

// ---- Position and rotation ----

void CInstanceBase::GetPixelPosition(Vector3* position) {
  *position = m_GraphicThingInstance.GetPixelPosition();
}


void CInstanceBase::SetPixelPosition(const Vector3& position) {
  // Within the world's bound, as every place a server gives is: the walks, pushes and hits measured from
  // it neither overflow nor lose the unit. A place that is no number stays none, near nothing: the
  // manager lets such a character go at its next frame.
  auto hold = [](float v) { return std::isnan(v) ? v : HoldWorldCoordinate(v); };
  m_GraphicThingInstance.SetPixelPosition({hold(position.x), hold(position.y), hold(position.z)});
}

void CInstanceBase::SetPixelPosition(float x, float y) {
  // Puts the character on the map's height at that point.
  SetPixelPosition(Vector3{x, y, ICharacterMap::Get().GetHeight(x, y)});
}

void CInstanceBase::SetRotation(float degrees) {
  // A facing that is no number would turn every later step of the character into NaN; any other is
  // brought into one turn, where the turns and blends between facings are worked out.
  if (!std::isfinite(degrees)) return;
  // For example, 450 becomes 90. The facing and the advancing rotation are then set alike, so that
  // no turn toward an older direction is left over.
  degrees = NormalizeDegrees(degrees);
  m_GraphicThingInstance.SetRotation(degrees);
  m_GraphicThingInstance.SetAdvancingRotation(degrees);
}

float CInstanceBase::GetDirectionRotation(int32_t direction) {
  // Each step of the direction turns 45 degrees back from 180, wrapping below 0: direction 5 gives
  // 180 - 225 = -45, stored as 315. An invalid direction gives 0, the same as DIR_SOUTH.
  static const float kRotations[DIR_MAX_NUM] = {180.0f, 135.0f, 90.0f, 45.0f, 0.0f, 315.0f, 270.0f, 225.0f};
  return direction >= 0 && direction < DIR_MAX_NUM ? kRotations[direction] : 0.0f;
}

void CInstanceBase::SetDirection(int32_t direction) {
  const float rotation = GetDirectionRotation(direction);
  m_GraphicThingInstance.SetRotation(rotation);
  SetAdvancingRotation(rotation);
}

// ---- Queries ----

bool CInstanceBase::IsPoly() const {
  const uint8_t type = GetInstanceType();
  // A player whose actor shows a race above 7 counts as transformed, even though its type still
  // says player.
  return type == TYPE_POLY || (type == TYPE_PC && m_GraphicThingInstance.GetRace() > 7);
}

bool CInstanceBase::IsAttackableDoor() const {
  return IsDoor() &&
         (m_dwVirtualNumber == 13000 || (m_dwVirtualNumber >= 30111 && m_dwVirtualNumber <= 30119));
}

bool CInstanceBase::IsNearInteractionRace() const {
  return (m_dwVirtualNumber >= 20047 && m_dwVirtualNumber <= 20059) ||
         (m_dwVirtualNumber >= 30301 && m_dwVirtualNumber <= 30306);
}

bool CInstanceBase::IsBowMode() const {
  const uint16_t mode = m_GraphicThingInstance.GetMotionMode();
  return mode == MOTION_MODE_BOW || mode == MOTION_MODE_HORSE_BOW;
}

bool CInstanceBase::IsFishingMode() const { return m_GraphicThingInstance.GetMotionMode() == 8; }

bool CInstanceBase::IsGeneralMode() const {
  const uint16_t mode = m_GraphicThingInstance.GetMotionMode();
  return mode == MOTION_MODE_GENERAL || mode == MOTION_MODE_HORSE;
}

bool CInstanceBase::IsFishing() const {
  const uint16_t motion = m_GraphicThingInstance.GetCurrentMotionIndex();
  return motion == 27 || motion == 29;
}

bool CInstanceBase::IsMining() const {
  if (m_GraphicThingInstance.GetCurrentMotionIndex() == MOTION_DIG) return true;
  // A dig that is queued but not yet playing counts as mining too. The motion sits in bits 8 to 23
  // of the key: 0x1E05 shifted right by 8 gives 0x1E.
  for (const auto& node : m_GraphicThingInstance.GetMotionQueue())
    if (((node.key >> 8) & 0xFFFF) == MOTION_DIG) return true;
  return false;
}

// Depends on who is looking: for a main character who is a game master, nobody counts as
// invisible.
bool CInstanceBase::IsInvisible() const { return IsAffect(1) && !IsMainGameMaster(); }

uint32_t CInstanceBase::GetGuildIconKind() const {
  if (m_byGuildMemberGrade == 3) return 0;
  if (m_byGuildMemberGrade == 2) return 1;
  return 2;
}

// False as long as there is no manager or no main character, for instance while the world is still
// being set up.
bool CInstanceBase::IsMainGameMaster() {
  CPythonCharacterManager* manager = CPythonCharacterManager::InstancePtr();
  CInstanceBase* main = manager ? manager->GetMainInstancePtr() : nullptr;
  return main && main->IsGameMaster();
}

bool CInstanceBase::IsExemptFromDeleteDistance() const {
  return IsAffect(7) || IsObject() || IsBuilding() || IsDoor();
}

bool CInstanceBase::IsMainInstance() const {
  CPythonCharacterManager* manager = CPythonCharacterManager::InstancePtr();
  return manager && manager->GetMainInstancePtr() == this;
}

bool CInstanceBase::IsNearMainInstance() {
  CPythonCharacterManager* manager = CPythonCharacterManager::InstancePtr();
  CInstanceBase* main = manager ? manager->GetMainInstancePtr() : nullptr;
  if (!main) return false;
  // Players count as near from twice as far as everything else. The main character itself is at
  // distance 0 and so always near.
  return GetDistance(*main) < (IsPC() ? 2000.0f : 1000.0f);
}

bool CInstanceBase::IsInSafeArea() {
  const Vector3 p = GetPixelPosition();
  return ICharacterMap::Get().IsAttrOn(p.x, p.y, 4);
}

bool CInstanceBase::IsSameEmpire(const CInstanceBase& other) const {
  // Only the other character's empire is checked for 0, so the result can depend on which of the
  // two is asked. A game master on either side counts as the same empire.
  if (other.m_dwEmpireID == 0) return true;
  if (IsGameMaster() || other.IsGameMaster()) return true;
  return m_dwEmpireID == other.m_dwEmpireID;
}

uint32_t CInstanceBase::__GetMountLevel() const {
  if (!m_kHorse.mounted) return 0;
  // The result is 0 or 3 and nothing between, so the limits of 1 and 2 used by callers both ask
  // whether a mount with a race is really there.
  return m_kHorse.actor && m_kHorse.actor->GetRace() != 0 ? 3 : 0;
}

bool CInstanceBase::CanMove() const {
  // A character marked as mounted but without a usable mount actor cannot move.
  if (m_kHorse.mounted && __GetMountLevel() <= 1) return false;
  if (IsArmorShape201() || IsHoldingFishingRod()) return false;
  return m_GraphicThingInstance.CanMove();
}

bool CInstanceBase::CanUseSkill() const {
  if (IsPoly() || IsArmorShape201() || IsHoldingFishingRod()) return false;
  if (m_kHorse.mounted && __GetMountLevel() <= 2) return false;
  return m_GraphicThingInstance.IsSkillUsableNow();
}

bool CInstanceBase::CanStartMotion() const {
  if (!m_GraphicThingInstance.CanAct()) return false;
  return !m_GraphicThingInstance.IsInAttackMotion() && !m_GraphicThingInstance.IsSkillMotion() &&
         !m_GraphicThingInstance.IsActingEmotion();
}

bool CInstanceBase::IsIdleOrMoving() const {
  if (!m_GraphicThingInstance.CanAct() || m_GraphicThingInstance.IsSkillMotion()) return false;
  const uint16_t motion = m_GraphicThingInstance.GetCurrentMotionIndex();
  // Relies on the motion numbers from MOTION_WAIT to MOTION_RUN being consecutive, with only
  // waiting and moving between them.
  return motion >= MOTION_WAIT && motion <= MOTION_RUN;
}

bool CInstanceBase::CanPick() const {
  if (!m_isPickable || !m_GraphicThingInstance.IsShowing()) return false;
  if (IsDoor() && IsDead()) return false;
  // Players under affect 18, 27 or 1 cannot be picked with the mouse, unless the main character is
  // a game master.
  if (IsPC() && (IsAffect(18) || IsAffect(27) || IsAffect(1)) && !IsMainGameMaster()) return false;
  return !IsDead();
}

float CInstanceBase::GetDistance(CInstanceBase& other) {
  const Vector3 a = GetPixelPosition();
  const Vector3 b = other.GetPixelPosition();
  // Measured flat on the map, leaving height out: an offset of (3, 4, 12) gives 5.
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y));
}

float CInstanceBase::GetDistanceToPosition(const Vector3& mapPoint) {
  const Vector3 a = GetPixelPosition();
  return std::sqrt((a.x - mapPoint.x) * (a.x - mapPoint.x) + (a.y - mapPoint.y) * (a.y - mapPoint.y));
}

float CInstanceBase::GetSquaredDistanceTo(const Vector3& mapPoint) {
  const Vector3 d = GetPixelPosition() - mapPoint;
  // Unlike GetDistance this includes height and stays squared: (3, 4, 12) gives 169. Compare it
  // with a squared range.
  return d.x * d.x + d.y * d.y + d.z * d.z;
}

bool CInstanceBase::TestCollision(const CGraphicObjectInstance& object) const {
  return m_GraphicThingInstance.TestActorCollision(object);
}

bool CInstanceBase::TestAndAdjustCollision(const CGraphicObjectInstance& object) {
  return m_GraphicThingInstance.CollideWith(object);
}

void CInstanceBase::ResetBoundingSphere() {
  // While there is a mount actor, its root offset is the one reset and the rider's is left as it
  // is.
  if (m_kHorse.actor)
    m_kHorse.actor->ResetRootOffset();
  else
    m_GraphicThingInstance.ResetRootOffset();
}
