#pragma once
// One character in the world: a player, monster, NPC, stone, building, door, warp or plain object. It wraps
// the animated actor (and a second actor for the mount while it rides), and holds what the game knows of
// the character beyond the actor: identity, equipment, empire and guild, affects, name, and the queue of
// commands the server sent for it. The character manager owns every instance, by virtual id, and drives it
// once per frame (update, transform, deform, render).
//
// The implementation is split by concern: lifecycle and queries, equipment and mount, the per-frame
// steps, the command queue and walking, battle, affects and effects, names and pairs, and emotions.
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "actor/ActorInstance.h"
#include "character/AffectFlagContainer.h"
#include "core/MathHelpers.h"

class CItemData;

class CInstanceBase {
 public:
  enum EActorType : uint8_t {
    TYPE_ENEMY = 0,
    TYPE_NPC = 1,
    TYPE_STONE = 2,
    TYPE_WARP = 3,
    TYPE_DOOR = 4,
    TYPE_BUILDING = 5,
    TYPE_PC = 6,
    TYPE_POLY = 7,
    TYPE_HORSE = 8,
    TYPE_NONAME = 9,
    TYPE_OBJECT = 10,
  };

  enum EDirection {
    DIR_NORTH,
    DIR_NORTHEAST,
    DIR_EAST,
    DIR_SOUTHEAST,
    DIR_SOUTH,
    DIR_SOUTHWEST,
    DIR_WEST,
    DIR_NORTHWEST,
    DIR_MAX_NUM
  };

  enum EPart : uint32_t {
    PART_MAIN = 0,
    PART_WEAPON = 1,
    PART_HEAD = 2,
    PART_WEAPON_LEFT = 3,
    PART_HAIR = 4,
    PART_ACCE = 5,
    PART_MAX_NUM = 6,
  };

  enum EStateFlag : uint32_t {
    STATE_DEAD = 1u << 0,
    STATE_SPAWN = 1u << 1,
    STATE_PK = 1u << 3,
    STATE_PARTY = 1u << 4,
  };

  // Effect types of the registry that this class attaches itself.
  enum EEffect : uint32_t {
    EFFECT_DUST = 0,
    EFFECT_HIT = 2,
    EFFECT_SPAWN_APPEAR = 9,
    EFFECT_SPAWN_DISAPPEAR = 10,
    EFFECT_STUN = 1,
    EFFECT_LEVELUP = 11,
    EFFECT_SKILLUP = 12,
    EFFECT_EMOTICON = 92,
    EFFECT_SELECT = 221,
    EFFECT_TARGET = 222,
    EFFECT_EMPIRE = 223,
    EFFECT_WEAPON_GLOW = 223,
    EFFECT_HORSE_DUST = 228,
    EFFECT_ARMOR_GLOW = 245,
    EFFECT_ACCE_ABSORB = 251,
    EFFECT_DAMAGE_TARGET = 253,
    EFFECT_DAMAGE_SELFDAMAGE = 255,
    EFFECT_DAMAGE_SELFDAMAGE2 = 256,
    EFFECT_DAMAGE_MISS = 258,
    EFFECT_DAMAGE_TARGETMISS = 259,
    EFFECT_NUM = 278,
  };

  // Function codes of queued commands.
  enum EFunction : uint32_t {
    FUNC_WAIT = 0,
    FUNC_MOVE = 1,
    FUNC_ATTACK = 2,
    FUNC_COMBO = 3,
    FUNC_MOB_SKILL = 4,
    FUNC_EMOTION = 5,
    FUNC_SKILL = 0x80,
  };

  // Commands a character keeps at most; the oldest goes when one more arrives.
  static constexpr size_t kMaxCommands = 64;
  // Network lag taken into the smoothed delay is held to at most this many milliseconds, and a command
  // stamped ahead of the server clock to at most kMaxStampAhead ahead of it.
  static constexpr int32_t kMaxLag = 10000;
  static constexpr int32_t kMaxStampAhead = 1000;

  // The creation record the network fills for every character it adds.
  struct SCreateData {
    uint8_t type = TYPE_ENEMY;
    uint32_t stateFlags = 0;
    uint32_t empire = 0;
    uint32_t guildId = 0;
    uint32_t level = 0;
    uint32_t vid = 0;
    uint32_t race = 0;
    uint32_t moveSpeed = 100;
    uint32_t attackSpeed = 100;
    int32_t x = 0;
    int32_t y = 0;
    float rotation = 0.0f;
    uint32_t armor = 0;
    uint32_t weapon = 0;
    uint32_t hair = 0;
    uint32_t acce = 0;
    uint32_t arrow = 0;
    uint8_t guildMemberGrade = 0;
    uint32_t mountRace = 0;
    char countryCode[4] = {};
    int16_t alignment = 0;
    uint8_t pkMode = 0;
    uint8_t affectFlags[CAffectFlagContainer::BYTE_SIZE] = {};
    std::string name;
    bool isMain = false;
  };

  struct SMount {
    bool mounted = false;
    CActorInstance* actor = nullptr;

    // Makes the mount actor of the race at the map position; leaves the record empty when the race is
    // unknown.
    void Create(const Vector3& mapPosition, uint32_t race, uint32_t hitEffect);
    void Destroy();
  };

  // One command of the queue. The function comes last: it is all the per-frame update reads of the command
  // a walk runs after it arrives (see the members below).
  struct SCommand {
    uint32_t dueTime = 0;
    uint32_t commandTime = 0;
    float rotation = 0.0f;
    uint32_t argument = 0;
    uint32_t targetVID = 0;
    Vector3 position;  // map coordinates
    uint32_t function = 0;
  };

  // One entry of the effect registry: where an effect type is attached and which effect it plays.
  struct SEffectEntry {
    std::string boneName;
    uint32_t effectId = 0;
  };

  CInstanceBase();
  virtual ~CInstanceBase();
  CInstanceBase(const CInstanceBase&) = delete;
  CInstanceBase& operator=(const CInstanceBase&) = delete;

  // ---- Lifecycle and pool ----
  static CInstanceBase* New();
  static void Delete(CInstanceBase* instance);
  static void DestroySystem();
  static size_t GetPoolInstanceCount();
  bool Create(const SCreateData& data);
  void Destroy();
  void Initialize();
  static void AppendPoolStatsText(std::string& text);
  static void ResetPerfCounters();
  static uint32_t GetUpdatedCount() { return ms_updateCount; }
  static uint32_t GetRenderedCount() { return ms_renderCount; }
  static uint32_t GetDeformedCount() { return ms_deformCount; }

  // ---- Statics shared by every instance ----
  static void RegisterEffect(uint32_t type, const char* boneName, uint32_t effectId);
  static const SEffectEntry* GetRegisteredEffect(uint32_t type);
  static void ClearEffectRegistry();
  static void SetDustGap(float gap) { ms_dustGap = gap; }
  static void SetHorseDustGap(float gap) { ms_horseDustGap = gap; }

  // ---- Parts and race ----
  bool SetRace(uint32_t race);
  void SetInstanceType(uint8_t type);
  void SetVirtualID(uint32_t vid);
  void SetVirtualNumber(uint32_t vnum) { m_dwVirtualNumber = vnum; }
  void SetArmor(uint32_t vnum);
  bool SetWeapon(uint32_t vnum);
  void SetHair(uint32_t hair);
  void SetAcce(uint32_t vnum);
  void SetArrow(uint32_t vnum);
  // Takes at most four bytes; only letters and digits make a code, anything else leaves it empty.
  void SetCountryCode(const char* code, size_t size);
  void SetShape(uint32_t shape, float specular = 0.0f);
  void SetMainInstance();
  void SetLevel(uint32_t level) { m_dwLevel = level; }
  void SetOwnerVID(uint32_t vid) { m_GraphicThingInstance.SetOwnerVID(vid); }
  void SetComboType(uint32_t type) { m_GraphicThingInstance.SetComboType(type); }
  void SetEventHandler(CActorInstance::IEventHandler* handler) {
    m_GraphicThingInstance.SetEventHandler(handler);
  }
  void SetStateFlags(uint32_t flags);
  void SetNameString(const std::string& name) { m_stName = name; }

  bool ChangeArmor(uint32_t vnum);
  void ChangeWeapon(uint32_t vnum);
  void ChangeHair(uint32_t hair);
  void ChangeAcce(uint32_t vnum);
  void ChangeGuild(uint32_t guildId, uint8_t grade);

  uint32_t GetPart(uint32_t slot) const { return slot < PART_MAX_NUM ? m_adwPart[slot] : 0; }
  bool GetArmorShape(uint32_t vnum, uint32_t* shape) const;
  uint32_t GetWeaponType() const;
  uint32_t GetArmorShapeValue() const { return m_dwArmorShape; }
  const uint32_t* GetWeaponRefineEffects() const { return m_adwWeaponRefineEffect; }
  const uint32_t* GetArmorRefineEffects() const { return m_adwArmorRefineEffect; }
  uint32_t GetAcceAbsorbEffect() const { return m_dwAcceAbsorbEffect; }
  float GetAcceScale() const { return m_fAcceScale; }
  static float GetAcceOffsetForMount(uint32_t mountRace, uint32_t race);

  void MountHorse(uint32_t mountRace);
  void DismountHorse();
  bool IsMountingHorse() const { return m_kHorse.mounted; }
  bool IsRidingHorse() const { return m_kHorse.mounted && __GetMountLevel() > 1; }
  bool IsMountStateSet() const { return false; }
  float GetMountHeight();
  CActorInstance* GetMountActor() const { return m_kHorse.actor; }
  void RefreshMotion(uint16_t motion, bool loop);

  // ---- Per frame ----
  void Update();
  void Transform();
  void Deform();
  void UpdatePose();
  void SkinOnly();
  void SkinOnlyAndUpdateTraces();
  void UpdateWeaponTracesOnly();
  void Render();
  void RenderShadow();
  void RenderCollision();
  void RenderWeaponTraces();
  bool IsVisible();
  // What the draw order compares, read once per character and frame: opaque first, then by race, armour
  // shape, body texture and weapon.
  struct SRenderOrderKey {
    uint32_t translucent = 0;
    uint32_t race = 0;
    uint32_t armorShape = 0;
    uintptr_t bodyTexture = 0;
    uint32_t weapon = 0;
    bool operator<(const SRenderOrderKey& o) const {
      if (translucent != o.translucent) return translucent < o.translucent;
      if (race != o.race) return race < o.race;
      if (armorShape != o.armorShape) return armorShape < o.armorShape;
      if (bodyTexture != o.bodyTexture) return bodyTexture < o.bodyTexture;
      return weapon < o.weapon;
    }
    bool operator==(const SRenderOrderKey&) const = default;
  };
  SRenderOrderKey GetRenderOrderKey() const;
  // Whether a is drawn before b: opaque first, then by race, armour shape, body texture and weapon.
  static bool CompareRenderOrder(CInstanceBase* a, CInstanceBase* b);
  // One frame of the fade-out; false once the character has faded away.
  bool UpdateDeleting();
  void BeginDeleting();
  void SetBlendMode();
  void SetAlphaValue(float alpha) { m_GraphicThingInstance.SetAlphaValue(alpha); }
  float GetAlphaValue() const { return m_GraphicThingInstance.GetAlphaValue(); }
  // The shadow's alpha for a character at distance d when shadows reach maxDistance.
  static float GetShadowAlpha(float distance, float maxDistance);

  // ---- Queries ----
  uint32_t GetVirtualID() const { return m_dwVirtualID; }
  uint32_t GetVirtualNumber() const { return m_dwVirtualNumber; }
  uint32_t GetRace() const { return m_dwRace; }
  uint32_t GetLevel() const { return m_dwLevel; }
  uint32_t GetEmpireID() const { return m_dwEmpireID; }
  uint32_t GetGuildID() const { return m_dwGuildID; }
  const std::string& GetNameString() const { return m_stName; }
  uint8_t GetPKMode() const { return m_byPKMode; }
  int16_t GetAlignment() const { return m_sAlignment; }
  uint32_t GetDuelMode() const { return m_dwDuelMode; }
  uint8_t GetTableType() const { return m_byTableType; }
  CActorInstance& GetActorInstance() { return m_GraphicThingInstance; }
  CActorInstance* GetActorInstancePtr() { return &m_GraphicThingInstance; }
  uint8_t GetInstanceType() const { return static_cast<uint8_t>(m_GraphicThingInstance.GetActorType()); }

  void GetPixelPosition(Vector3* position);
  Vector3 GetPixelPosition() { return m_GraphicThingInstance.GetPixelPosition(); }
  void SetPixelPosition(const Vector3& position);
  void SetPixelPosition(float x, float y);
  float GetRotation() const { return m_GraphicThingInstance.GetRotation(); }
  float GetAdvancingRotation() const { return m_GraphicThingInstance.GetAdvancingRotation(); }
  void SetRotation(float degrees);
  void SetDirection(int32_t direction);
  static float GetDirectionRotation(int32_t direction);

  bool IsPC() const { return GetInstanceType() == TYPE_PC; }
  bool IsNPC() const { return GetInstanceType() == TYPE_NPC; }
  bool IsEnemy() const { return GetInstanceType() == TYPE_ENEMY; }
  bool IsStone() const { return GetInstanceType() == TYPE_STONE; }
  bool IsWarp() const { return GetInstanceType() == TYPE_WARP; }
  bool IsBuilding() const { return GetInstanceType() == TYPE_BUILDING; }
  bool IsObject() const { return GetInstanceType() == TYPE_OBJECT; }
  bool IsDoor() const { return GetInstanceType() == TYPE_DOOR; }
  bool IsPoly() const;
  bool IsUntargetableDoor() const { return IsDoor() && m_dwVirtualNumber == 13001; }
  bool IsAttackableDoor() const;
  bool IsAttackableKind() const { return IsStone() || IsEnemy() || IsAttackableDoor(); }
  bool IsFixedHeightRace() const { return IsFixedHeightRace(m_dwRace); }
  static bool IsFixedHeightRace(uint32_t race) { return race >= 14201 && race <= 14204; }
  bool IsNearInteractionRace() const;
  bool IsArmorShape201() const { return m_dwArmorShape == 201; }
  bool IsWeaponlessArmor() const { return m_dwArmorShape >= 100 && m_dwArmorShape <= 103; }
  bool IsHoldingFishingRod() const {
    return m_adwPart[PART_WEAPON] >= 29101 && m_adwPart[PART_WEAPON] <= 29110;
  }
  bool IsBowMode() const;
  bool IsFishingMode() const;
  bool IsGeneralMode() const;
  bool IsDead() const { return m_GraphicThingInstance.IsDead(); }
  bool IsStun() const { return m_GraphicThingInstance.IsStun(); }
  bool IsKnockDown() const { return m_GraphicThingInstance.IsKnockDownMotion(); }
  bool IsFishing() const;
  bool IsMining() const;
  bool IsGameMaster() const { return m_kAffectFlagContainer.IsSet(0); }
  bool IsInvisible() const;
  bool IsAffect(uint32_t affect) const { return m_kAffectFlagContainer.IsSet(affect); }
  bool IsPartyMember() const { return m_isPartyMember; }
  bool IsPKFlag() const { return m_isPKFlag; }
  uint8_t GetGuildMemberGrade() const { return m_byGuildMemberGrade; }
  const char* GetCountryCode() const { return m_szCountryCode; }
  uint32_t GetGuildIconKind() const;
  static bool IsMainGameMaster();
  bool IsExemptFromDeleteDistance() const;
  bool IsPhysicsActive() const { return m_GraphicThingInstance.IsPhysicsActive(); }
  bool IsMainInstance() const;
  bool IsNearMainInstance();
  bool IsInSafeArea();
  bool IsSameEmpire(const CInstanceBase& other) const;
  void SetPickable(bool pickable) { m_isPickable = pickable; }
  const CAffectFlagContainer& GetAffectFlagContainer() const { return m_kAffectFlagContainer; }

  bool CanAct() const { return m_GraphicThingInstance.CanAct(); }
  bool CanMove() const;
  bool CanUseSkill() const;
  bool CanStartMotion() const;
  bool IsIdleOrMoving() const;
  bool HasNoSpecialMotionEvent() const { return m_GraphicThingInstance.HasNoSpecialMotionEvent(); }
  bool CanPick() const;
  bool CanPickInstance() const { return CanPick(); }

  float GetDistanceToInstance(CInstanceBase& other) { return GetDistance(other); }
  float GetDistance(CInstanceBase& other);
  float GetDistanceToPosition(const Vector3& mapPoint);
  float GetSquaredDistanceTo(const Vector3& mapPoint);
  bool IntersectRay() { return m_GraphicThingInstance.IntersectRay(); }
  bool TestPickRay() const { return m_GraphicThingInstance.TestPickRay(); }
  bool TestCollision(const CGraphicObjectInstance& object) const;
  bool TestAndAdjustCollision(const CGraphicObjectInstance& object);
  void ResetBoundingSphere();

  // ---- Command queue and walking ----
  void PushTCPState(uint32_t commandTime, const Vector3& position, float rotation, uint32_t function,
                    uint32_t argument);
  void PushLocalCommand(uint32_t time, const Vector3& position, float rotation, uint32_t function,
                        uint32_t argument, uint32_t targetVID);
  void ProcessNetworkStates();
  void UpdateMoving();
  bool WalkToPosition(const Vector3& point, float rotation);
  bool MoveToDestPosition(const Vector3& point);
  bool MoveToInstance(CInstanceBase& other);
  void MoveToDirection(float rotation);
  void StopWalking();
  void EndWalking(float blend = 0.15f);
  void EnsureStopped();
  void StartMoving();
  void PushToPosition(int32_t x, int32_t y) { m_GraphicThingInstance.PushToPosition(x, y); }
  void SetRunMode();
  void SetWalkMode();
  void SetMoveSpeed(uint32_t value);
  void SetAttackSpeed(uint32_t value);
  // A server speed (1-1100, percent) as the actor's factor; 0 and larger values give the normal speed.
  static float ServerSpeedToFactor(uint32_t value);

  void SetAdvancingRotation(float degrees);
  void BlendRotation(float degrees, float seconds = 0.1f);
  void LookAtInstance(CInstanceBase& other);
  void LookAtPoint(const Vector3& mapPoint);
  void LookAtFlyTarget() { m_GraphicThingInstance.LookAtFlyTarget(); }
  void LookAtTargetInstance(CInstanceBase& other);
  void LookAtTargetInstanceEx(CInstanceBase& other) { LookAtTargetInstance(other); }
  void TurnToRotation(float degrees);
  void TurnToOwnRotation() { TurnToRotation(GetRotation()); }
  float GetRotationToPosition(const Vector3& mapPoint);
  static float GetDegreeFromDirection(float dx, float dy);

  void NormalAttack(float rotation);
  void ComboAttack(float rotation, uint32_t step);

  bool IsWalking() const { return m_isWalking; }
  size_t GetCommandCount() const { return m_kQue_kCmdNew.size(); }
  const std::list<SCommand>& GetCommandQueue() const { return m_kQue_kCmdNew; }
  int32_t GetSmoothedDelay() const { return m_nAverageNetworkGap; }
  bool IsCommandGateOpen() const { return m_dwCmdGate != 0; }
  // The walk's start and end (map coordinates) are the actor's: its move-begin report names the end.
  const Vector3& GetWalkSource() const { return m_GraphicThingInstance.GetMoveStartRef(); }
  const Vector3& GetWalkDestination() const { return m_GraphicThingInstance.GetDestinationRef(); }
  uint32_t GetPendingFunction() const { return m_kMovAfterFunc.function; }
  float GetRotationSpeed() const { return m_fRotSpd; }
  int32_t GetStoredRotationDirection() const { return m_iRotatingDirection; }

  // Paired emotion: set-up on both characters and its play. Whatever way it ends (played, the partner
  // gone, either of the two dead, stunned or knocked down, the walk to it cut short, either deleted) both
  // command gates open again and the player, when one of the two is the main character, may act again.
  void ActDualEmotion(CInstanceBase& partner, uint16_t partnerBase, uint16_t ownBase);
  void ProcessDualEmotion(uint32_t argument, uint32_t partnerVID, const Vector3& point);
  // The character this one is set up to play a paired emotion with; 0 for none.
  uint32_t GetDualEmotionPartner() const { return m_dwDualEmotionPartnerVID; }

  // ---- Battle: who may attack whom, targets, click ranges, collision, death and marks ----
  bool IsAttackableInstance(CInstanceBase& other);
  bool IsAttackableByPKMode(CInstanceBase& other);
  bool IsAttackableKind(CInstanceBase& other) const { return other.IsAttackableKind(); }
  void SetPKMode(uint8_t mode);
  // Alignment grades 0-3 are good (0), grade 4 neutral (1), grades 5-8 evil (2).
  uint32_t GetAlignmentClass() const;
  bool GetTargetsInFrontArc(CInstanceBase** out, float range);
  bool GetTargetsInRange(float range, std::vector<CInstanceBase*>& out);
  bool GetTargetsAroundInstance(float range, CInstanceBase& centre, std::vector<CInstanceBase*>& out);
  void GetSkillDestPosition(CInstanceBase& other, Vector3* out);
  bool IsWithinClickRange(CInstanceBase& other);
  bool IsNearPosition(const Vector3& mapPoint);
  // The direction from here to the point, in (-180, 180]: 0 faces +y, 90 faces +x.
  float GetSignedRotationToPosition(const Vector3& mapPoint);
  bool UseSkill(float startOffset, uint32_t index, uint32_t loopCount, bool movable);
  bool IsUsingSkill() const { return m_GraphicThingInstance.IsSkillMotion(); }
  bool IsUsingMotion137() const { return m_GraphicThingInstance.GetCurrentMotionIndex() == 137; }
  bool IsAttackingMotion() const { return m_GraphicThingInstance.IsInAttackMotion(); }
  bool IsActingMotion() const { return m_GraphicThingInstance.IsActionMotion(); }
  uint32_t GetAttackingMotionIndex() const;
  // This frame's hits of an attack motion; true when anything was hit.
  bool CheckInstanceCollision();
  // Keeps this character out of the bodies of the others of the list and out of blocked cells; true
  // when it was held back.
  bool PushOutOverlapping(const std::vector<CInstanceBase*>& list);
  // The same with the doors of the list given apart, in the list's order: a walking player only looks
  // at those, and a crowd is walked once a frame rather than once per player.
  bool PushOutOverlapping(const std::vector<CInstanceBase*>& list, const std::vector<CInstanceBase*>& doors);
  void Die();
  void Revive();
  void Stun();
  void OnTargeted();
  void DetachTargetEffect() { DetachEffect(EFFECT_TARGET); }
  void AttachSelectEffect();
  void DetachSelectEffect() { DetachEffect(EFFECT_SELECT); }
  void SetFlyTargetInstance(CInstanceBase& other);
  void SetFlyTargetPosition(const Vector3& mapPoint);
  void AddFlyTargetInstance(CInstanceBase& other);
  void ClearFlyTarget();
  bool HasFlyTarget();
  void Hide();
  void Show();

  // ---- Emotions, emoticons and fishing ----
  static constexpr uint32_t kEmoticonCount = 128;
  // The icon above the head; refused above 127 and less than a second after the previous one.
  void SetEmoticon(uint32_t emoticon);
  bool IsPossibleEmoticon() const;
  void ShowFishingEmoticon() { SetEmoticon(11); }
  uint32_t GetEmoticonTime() const { return m_dwEmoticonTime; }
  void ActEmotion(uint32_t motion);
  bool IsActingEmotion() const { return m_GraphicThingInstance.IsActingEmotion(); }
  void PushOnceMotion(uint32_t motion, float blend = 0.1f, float speed = 1.0f);
  void PushLoopMotion(uint32_t motion, float blend = 0.1f, float speed = 1.0f);
  void SetLoopMotion(uint32_t motion, float blend = 0.1f, float speed = 1.0f);
  void SetMotionMode(uint32_t mode) { m_GraphicThingInstance.SetMotionMode(static_cast<uint16_t>(mode)); }
  // A direction, starting at the facing and turning further both ways, with water 600 units ahead.
  bool FindFishingRotation(float* rotation);
  void StartFishing(float rotation);
  void StopFishing();
  void FishingReact();
  void FishingSuccess();
  void FishingFail();

  // ---- Affects and the effects a character carries ----
  enum EAffect : uint32_t {
    AFFECT_GAMEMASTER = 0,
    AFFECT_INVISIBILITY = 1,
    AFFECT_STUN = 5,
    AFFECT_GEOMGYEONG = 15,
    AFFECT_CHEONGEUN = 16,
    AFFECT_GYEONGGONG = 17,
    AFFECT_EUNHYEONG = 18,
    AFFECT_KWAESOK = 24,
    AFFECT_REVIVE_INVISIBILITY = 27,
  };
  // Flag bits of a damage record that mark a miss.
  enum EDamageFlag : uint8_t { DAMAGE_DODGE = 1u << 2, DAMAGE_BLOCK = 1u << 3 };
  // Damage records a character keeps at most; the oldest goes when one more arrives.
  static constexpr size_t kMaxDamageRecords = 10;
  // Places beside the one over the character's head, on each side, where a number starts when the numbers
  // still in the air over the character leave no room for it there.
  static constexpr int kDamageNumberSideLanes = 2;
  // Numbers over one character that are followed at most; older ones are left to finish on their own.
  static constexpr size_t kMaxDamageNumbersInAir = 32;
  struct SDamageInfo {
    uint32_t damage = 0;
    uint8_t flags = 0;
    bool self = false;
    bool target = false;
  };

  // Registers the effect file under the type; false (and type without effect) when either is refused.
  static bool RegisterEffect(uint32_t type, const char* boneName, const char* fileName, bool cache);
  // An effect the server attaches by type (the special-effect and effect-file packets). The server may send
  // one as often as it likes, and a looping effect would live on with every copy: a character carries one
  // instance of each type, and a new one replaces the one still playing, so the latest starts whole.
  void AttachSpecialEffect(uint32_t type);
  // A free-standing effect where the character stands now, neither attached nor remembered.
  void CreateSpecialEffect(uint32_t type);
  void DetachAllEffects();
  void ShowLevelUpEffect();
  void ShowSkillUpEffect();
  void SetAffect(uint32_t affect, bool on);
  void UpdateAffectFlags(const CAffectFlagContainer& flags);
  void SetAffectFlagContainer(const CAffectFlagContainer& flags);
  void SetStoneAffectFlags(const CAffectFlagContainer& flags);
  void ClearAffects();
  void ApplyInvisibility(bool on);
  void SetWeaponAffectEffect(bool on);
  // Whether the attached effects are hidden once the affect takes the value.
  bool ShouldHideEffects(uint32_t affect, bool on) const;
  uint32_t GetAffectEffect(uint32_t affect) const {
    return affect < CAffectFlagContainer::BIT_SIZE ? m_adwCRCAffectEffect[affect] : 0;
  }
  uint32_t GetWeaponAffectEffect() const { return m_dwWeaponAffectEffect; }
  uint32_t GetStoneEffect() const { return m_dwStoneEffect; }
  void PushDamageInfo(uint32_t damage, uint8_t flags, bool self, bool target);
  void UpdateDamageEffects();
  const std::deque<SDamageInfo>& GetDamageQueue() const { return m_DamageQueue; }
  void SetBlendRenderMode(float alpha);
  void SetAddColorMode();
  void SetModulateColorMode();
  void SetActorColor(float r, float g, float b, float a);

  // ---- Names, colours, titles and the pairs at PVP, war or duel ----
  static constexpr uint32_t kNameColorCount = 41;
  static constexpr uint32_t kTitleGradeCount = 9;
  enum ENameColor : uint32_t {
    NAMECOLOR_NORMAL_MOB = 0,
    NAMECOLOR_NORMAL_NPC = 1,
    NAMECOLOR_NORMAL_PC = 2,
    NAMECOLOR_MOB = 7,
    NAMECOLOR_NPC = 8,
    NAMECOLOR_PC = 9,
    NAMECOLOR_EMPIRE_MOB = 14,
    NAMECOLOR_EMPIRE_NPC = 15,
    NAMECOLOR_EMPIRE_PC = 16,
    NAMECOLOR_FUNC = 21,
    NAMECOLOR_PK = 22,
    NAMECOLOR_PVP = 23,
    NAMECOLOR_PARTY = 24,
    NAMECOLOR_WARP = 25,
    NAMECOLOR_WAYPOINT = 26,
    NAMECOLOR_EXTRA = 31,
  };

  void AttachTextTail();
  void DetachTextTail();
  void RefreshTextTail();
  bool IsTextTailAttached() const { return m_isTextTail; }
  void UpdateTextTailLevel(uint32_t level);
  void RefreshMobName();
  void RefreshMobLevel();
  // The colour table index of the name, -1 for white.
  int32_t GetNameColorIndex();
  Vector4 GetNameColor();
  static Vector4 GetIndexedNameColor(uint32_t index);
  static bool RegisterNameColor(uint32_t index, uint8_t r, uint8_t g, uint8_t b);
  static bool RegisterTitleColor(uint32_t grade, uint8_t r, uint8_t g, uint8_t b);
  // A grade that already has a title keeps it.
  static void RegisterTitleName(uint32_t grade, const std::string& title);
  static void SetEmpireNameMode(bool on);
  // Empties the colour and title tables (as before the scripts fill them).
  static void ClearNameTables();
  static uint32_t GetAlignmentGrade(int16_t alignment);
  uint32_t GetAlignmentGrade() const { return GetAlignmentGrade(m_sAlignment); }
  Vector4 GetTitleColor() const;
  void SetAlignment(int16_t alignment);
  void SetDuelMode(uint32_t mode);
  // The pair in either order as one key.
  static uint64_t MakePairKey(uint32_t a, uint32_t b);
  // Pairs kept of each kind: far more than any fight, duel or war of a real server makes.
  static constexpr size_t kMaxPairs = 1000;
  static void InsertPVPKey(uint32_t vidA, uint32_t vidB);
  static void RemovePVPKey(uint32_t vidA, uint32_t vidB);
  static bool FindPVPKey(uint32_t vidA, uint32_t vidB);
  static void InsertGuildWarKey(uint32_t guildA, uint32_t guildB);
  static void RemoveGuildWarKey(uint32_t guildA, uint32_t guildB);
  static bool FindGuildWarKey(uint32_t guildA, uint32_t guildB);
  static void InsertDuelKey(uint32_t vidA, uint32_t vidB);
  static bool FindDuelKey(uint32_t vidA, uint32_t vidB);
  static void ClearPVPKeys();
  // In a duel, or at PVP or guild war with the other.
  bool IsPVPInstance(CInstanceBase& other);

  bool CanProcessNetworkState() const;
  bool IsCommandAllowed(uint32_t function) const;

  // Effects by type: an attached effect of the registry (0 when the type has none or the character is
  // hidden from this player), and the remembered ones, at most one of each type.
  uint32_t AttachRegisteredEffect(uint32_t type);
  void __DetachSpecialEffect(uint32_t index);
  uint32_t AttachEffect(uint32_t type);
  void DetachEffect(uint32_t type);
  const std::map<uint32_t, uint32_t>& GetRememberedEffects() const { return m_kEffectContainer; }

  void __EnableSkipCollision();
  void __DisableSkipCollision();

 private:
  // The moving effects of affects 17 and 24 belong to their affect slots alone.
  void __StartMovingAffectEffects();
  void __EndMovingAffectEffects();
  std::string __GetWeaponAttachingBone(uint32_t part) const;
  void __AttachMovingAffectEffect(uint32_t affect, bool on);
  void __ApplyEffectHiding(uint32_t affect, bool on);
  void __SetNameFromCreateData(const SCreateData& data);
  void __DeleteAllTextTails();
  void __AttachEmpireEffect(uint32_t empire);
  void __AttachRefineEffect(const CItemData& item);
  void __DetachWeaponGlow();
  void __DetachArmorGlow();
  void __ApplyItemScale();
  uint32_t __GetMountLevel() const;
  void __RefreshHeight(bool slope);
  void __DropDust();
  void __ArrivalStop();
  // Where a walk starts and ends, both in map coordinates.
  void __SetWalk(const Vector3& source, const Vector3& destination);
  void __WalkTo(const SCommand& command);
  void __StopHere(const SCommand& command);
  void __SetPositionAtTerrain(const Vector3& point);
  void __RunCommand(const SCommand& command);
  void __AppendCommand(const SCommand& command);
  bool __IsActionMotionPlaying() const;
  // The partner of the paired emotion with that character, when it is still set up with this one.
  CInstanceBase* __FindDualEmotionPartner(uint32_t partnerVID) const;
  bool __CanPlayDualEmotion() const;
  // Ends the paired emotion with that partner on both sides, played or not.
  void __EndDualEmotion(uint32_t partnerVID);
  // This side's part of it: the gate, the pairing, its commands and pending walk toward the emotion.
  // True when the player had been told of the emotion.
  bool __LeaveDualEmotion(uint32_t partnerVID);

  // Members. What the per-frame steps read of every character (update, overlap, transform, picking) lies
  // together in the lines before the actor, whose own per-frame state starts its object, and the draw order's
  // key just before that: a crowd's frame walks all characters several times, and each walk then touches a
  // few lines of a character rather than a few from each end of it. What only events read comes first.
  std::string m_stName;
  uint32_t m_dwLevel = 0;
  uint32_t m_dwEmpireID = 0;
  uint32_t m_dwGuildID = 0;
  uint8_t m_byGuildMemberGrade = 0;
  char m_szCountryCode[5] = {};
  bool m_isTextTail = false;
  uint8_t m_byTableType = 6;
  uint32_t m_adwCRCAffectEffect[CAffectFlagContainer::BIT_SIZE] = {};
  std::map<uint32_t, uint32_t> m_kEffectContainer;
  // Type -> effect instance of the effects the server attached (AttachSpecialEffect).
  std::map<uint32_t, uint32_t> m_kSpecialEffects;
  uint32_t m_dwStoneEffect = 0;
  uint32_t m_dwVirtualNumber = 0;
  int16_t m_sAlignment = 0;
  uint8_t m_byPKMode = 0;
  bool m_isPKFlag = false;
  bool m_isPartyMember = false;
  bool m_bDamageEffectType = false;
  // The player was told of the paired emotion this character is set up for.
  bool m_isPlayerDualEmotion = false;
  uint32_t m_adwWeaponRefineEffect[2] = {};
  uint32_t m_adwArmorRefineEffect[3] = {};
  uint32_t m_dwAcceAbsorbEffect = 0;
  float m_fAcceScale = 0.65f;
  uint32_t m_dwQuiverValue = 0;
  uint32_t m_dwDualEmotionPartnerVID = 0;
  uint32_t m_dwWeaponAffectEffect = 0;
  uint32_t m_dwDuelMode = 0;
  uint32_t m_dwEmoticonTime = 0;
  Vector3 m_kPPosDust;
  int32_t m_nAverageNetworkGap = 0;
  // The draw order's key, read by the draw order's sort, starts a line; the command a walk runs after it
  // arrives follows, so that its function, the one field of it the update reads, starts the next line.
  alignas(64) uint32_t m_adwPart[PART_MAX_NUM] = {};
  uint32_t m_dwRace = 0;
  uint32_t m_dwArmorShape = 0;
  SCommand m_kMovAfterFunc;

  // Read every frame by the update: two lines, the command's function first, the damage numbers' queue
  // last, whose emptiness is all the update reads of it and which ends in the line after them.
  std::list<SCommand> m_kQue_kCmdNew;
  SMount m_kHorse;
  uint32_t m_dwNextUpdateHeightTime = 0;
  int32_t m_iRotatingDirection = 0;
  float m_fRotSpd = 0.0f;
  bool m_isWalking = false;
  bool m_isPickable = true;
  std::deque<SDamageInfo> m_DamageQueue;

  // Read when commands, affects and picks arrive; the actor starts on a line of its own after them, so that
  // its placed object's per-frame state (vtable, place, turn, flags) fills the line it starts.
  CAffectFlagContainer m_kAffectFlagContainer;
  uint32_t m_dwVirtualID = 0;
  uint32_t m_dwCmdGate = 1;
  float m_fBaseRotSpd = 1200.0f;
  alignas(64) CActorInstance m_GraphicThingInstance;
  // The terrain's height under the shadow, the point it was read at and the map's terrain generation then.
  float m_shadowGroundX = 0.0f, m_shadowGroundY = 0.0f, m_shadowGround = 0.0f;
  uint64_t m_shadowGroundGeneration = 0;
  // The walk's heading from its source to its destination, kept with the offset it was worked out from: a
  // walk asks for it every frame.
  float m_walkHeadingDx = 0.0f, m_walkHeadingDy = 0.0f, m_walkHeading = 0.0f;
  bool m_walkHeadingKept = false;
  // The numbers shown over the character that may still be in the air, oldest first: each new one is
  // placed clear of them.
  struct SDamageNumber {
    uint32_t effectId = 0;  // the effect every digit plays
    Vector3 rotation;
    std::vector<std::pair<uint32_t, Vector3>> digits;  // effect instance and where it was made
    // Its particles have been measured in the air.
    bool seen = false;
  };
  std::vector<SDamageNumber> m_DamageNumbers;

  static std::vector<CInstanceBase*> ms_allInstances;
  static std::vector<CInstanceBase*> ms_freeInstances;
  static SEffectEntry ms_effects[EFFECT_NUM];
  static float ms_dustGap;
  static float ms_horseDustGap;
  static uint32_t ms_updateCount;
  static uint32_t ms_renderCount;
  static uint32_t ms_deformCount;
};
