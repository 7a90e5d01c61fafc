#pragma once
// The animated character actor: a multi-part thing instance with a race and its motions, a motion queue
// with blending, combos and hits, rotation blending, body collision, a push, attached effects and weapon
// traces, projectile targets, an alpha fade and a render colour. The character that owns it drives it
// every frame and hears about moves, attacks and hits through its event handler.
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <vector>

#include "actor/ActorServices.h"
#include "actor/MotionConstants.h"
#include "actor/RaceData.h"
#include "actor/ThingInstance.h"
#include "core/ListBound.h"
#include "core/MathHelpers.h"
#include "core/SafeNumbers.h"
#include "effect/FlyTarget.h"
#include "effect/FlyWorld.h"
#include "effect/PhysicsObject.h"

class CActorInstance;
class CAttributeInstance;
class CRaceData;
class CRaceMotionData;
class CWeaponTrace;
class IFlyEventHandler;

namespace NMotionEvent {
struct SMotionEventData;
struct SMotionEventDataAttack;
}  // namespace NMotionEvent

namespace actor_test {
class CActorFixture;
}

// The actor as the placed-object world sees it: a thing instance that answers sphere tests and its
// server id.
class IActorInstance : public CGraphicThingInstance {
 public:
  enum : uint32_t { ID = TYPE_ACTOR };

  uint32_t GetType() const override { return ID; }
  virtual bool TestCollisionWithSphere(const SMovingSphere& sphere) const = 0;
  virtual uint32_t GetVirtualID() const = 0;
};

class CActorInstance : public IActorInstance, public IFlyingActor {
  friend class actor_test::CActorFixture;

 public:
  enum EType : uint32_t {
    INSTANCE_TYPE_ENEMY = 0,
    INSTANCE_TYPE_NPC = 1,
    INSTANCE_TYPE_STONE = 2,
    INSTANCE_TYPE_WARP = 3,
    INSTANCE_TYPE_DOOR = 4,
    INSTANCE_TYPE_BUILDING = 5,
    INSTANCE_TYPE_PLAYER = 6,
    INSTANCE_TYPE_POLY = 7,
    INSTANCE_TYPE_HORSE = 9,
    INSTANCE_TYPE_OBJECT = 10,
  };

  enum ERenderMode : uint32_t {
    RENDER_MODE_NORMAL = 0,
    RENDER_MODE_BLEND = 1,
    RENDER_MODE_ADD = 2,
    RENDER_MODE_MODULATE = 3,
  };

  enum EMotionLoopType : int32_t {
    MOTION_LOOP_NONE = 0,
    MOTION_LOOP_ONCE = 1,
    MOTION_LOOP_LOOP = 2,
  };

  enum : uint32_t {
    PART_MAIN = 0,
    PART_WEAPON = 1,
    PART_HEAD = 2,
    PART_WEAPON_LEFT = 3,
    PART_HAIR = 4,
    PART_ACCE = 5,
    PART_MAX_NUM = 6,
  };

  // Where and which way the actor is, as every notification hands it over: x and y in map coordinates,
  // z, and a rotation in degrees.
  struct SState {
    Vector3 position;
    float rotation = 0.0f;
  };

  // What the owner hears. Calls arrive on the main thread, unthrottled.
  class IEventHandler {
   public:
    virtual ~IEventHandler() = default;
    virtual void OnPositionSync(const SState& state) = 0;
    virtual void OnMovingCheck(const SState& state) = 0;
    virtual void OnMoveBegin(const SState& state) = 0;
    virtual void OnMoveImmediate(const SState& state) = 0;
    virtual void OnWaitBegin(const SState& state) = 0;
    virtual void OnHalt(const SState& state) = 0;
    virtual void OnAffectSet(const SState& state, uint32_t affect) = 0;
    virtual void OnAffectReset(const SState& state, uint32_t affect) = 0;
    virtual void OnAffectsCleared(const SState& state) = 0;
    virtual void OnAttackBegin(const SState& state, uint16_t motion) = 0;
    virtual void OnSkillUse(const SState& state, uint32_t skillMotion, uint32_t loopCount) = 0;
    virtual void OnHitTarget(const SState& state, uint32_t skill, CActorInstance* victim, uint32_t send) = 0;
    virtual void OnStopWalking(const SState& state) = 0;

    // A handler that ignores everything; every actor has it until its owner installs another.
    static IEventHandler* GetEmptyPtr();
  };

  // One sphere set: the spheres of one collision data, following a bone of a part or the actor.
  struct SSphereSet {
    const NRaceData::SCollisionData* collisionData = nullptr;
    bool attached = false;
    uint32_t partSlot = 0;
    int32_t boneIndex = 0;
    std::vector<SMovingSphere> spheres;
  };

  // An effect the actor carries along.
  struct SAttachedEffect {
    enum : int32_t { LIFE_TYPE_TIMED = 0, LIFE_TYPE_ALIVE = 1, LIFE_TYPE_NONE = 2 };
    // What every frame reads first, together.
    uint32_t effectInstance = 0;
    int32_t lifeType = LIFE_TYPE_ALIVE;
    uint32_t endTime = 0;  // program-clock milliseconds, timed effects only
    bool follow = true;
    bool hasOffset = false;  // the local matrix moves the effect off the actor or its bone; else identity
    int32_t boneIndex = -1;
    uint32_t partSlot = 0;
    size_t lookupHint = 0;  // where the effect manager last found the instance
    Matrix4 localMatrix = Matrix4Identity();
  };

  // The attack area a motion event opens, and the victims it already hit.
  struct SEventAttackArea {
    uint32_t send = 1;
    uint32_t skill = 0;
    uint32_t motionKey = 0;
    double endTime = 0.0;
    const NMotionEvent::SMotionEventDataAttack* event = nullptr;
    std::vector<SMovingSphere> spheres;
    std::map<CActorInstance*, double> hitTimes;
  };

  // The playing motion. Times on the actor's clock are kept in double precision, as the clock is.
  // The key and the skill come last: they are all the transform pass reads of it (see the members below).
  struct SCurrentMotionNode {
    double startTime = 0.0;
    double endTime = 0.0;
    int32_t loopType = MOTION_LOOP_NONE;
    uint32_t currentFrame = 0;
    uint32_t frameCount = 0;
    float speed = 1.0f;
    int32_t loopCount = 0;
    float frameFraction = 0.0f;
    uint32_t key = 0;
    uint32_t skill = 0;
  };

  // A motion waiting its turn.
  struct SReservingMotionNode {
    int32_t loopType = MOTION_LOOP_ONCE;
    double startTime = 0.0;
    float blendTime = 0.0f;
    float duration = 0.0f;
    float speed = 1.0f;
    uint32_t key = 0;
  };

  // What the motion start step is handed.
  struct SMotionStart {
    uint32_t key = 0;
    float speed = 1.0f;
    float blendTime = 0.0f;
    int32_t once = 1;
    uint32_t skill = 0;
  };

  // Victim -> actor-clock time from which one hit data element may hit it again.
  using THitTimes = std::map<CActorInstance*, double>;

  CActorInstance();
  ~CActorInstance() override;
  CActorInstance(const CActorInstance&) = delete;
  CActorInstance& operator=(const CActorInstance&) = delete;

  // The actors are not pooled; the resource shutdown still calls this.

  // ---- Placed object ----
  uint32_t GetType() const override { return ID; }
  void OnRender() override;
  void OnUpdate() override;
  void OnUpdateCollisionData(const std::vector<TCollisionDataRecord>* records) override;
  void OnUpdateHeightData(CAttributeInstance* heightData) override;
  bool OnGetObjectHeight(float x, float y, float* height) override;
  bool TestCollisionWithSphere(const SMovingSphere& sphere) const override;
  uint32_t GetVirtualID() const override { return m_dwVirtualID; }

  // ---- Projectile target ----
  Vector3 GetAimPosition() const override;
  void OnProjectileHit() override;
  Vector3 GetPosition() const override { return m_x3Position; }
  float GetRotation() const override { return m_fcurRotation; }

  // ---- Life cycle ----
  void Clear();

  // ---- Identity and state ----
  uint32_t GetActorType() const { return m_eActorType; }
  void SetActorType(uint32_t type) { m_eActorType = type; }
  bool IsEnemy() const { return m_eActorType == INSTANCE_TYPE_ENEMY; }
  bool IsNPC() const { return m_eActorType == INSTANCE_TYPE_NPC; }
  bool IsActorType2() const { return m_eActorType == INSTANCE_TYPE_STONE; }
  bool IsActorType3() const { return m_eActorType == INSTANCE_TYPE_WARP; }
  bool IsActorType4() const { return m_eActorType == INSTANCE_TYPE_DOOR; }
  bool IsBuilding() const { return m_eActorType == INSTANCE_TYPE_BUILDING; }
  bool IsPC() const { return m_eActorType == INSTANCE_TYPE_PLAYER; }
  bool IsActorType9() const { return m_eActorType == INSTANCE_TYPE_HORSE; }
  bool IsObject() const { return m_eActorType == INSTANCE_TYPE_OBJECT; }
  bool IsPoly() const;
  uint32_t GetRace() const { return m_eRace; }
  float GetRaceHeight();
  void SetVirtualID(uint32_t id) { m_dwVirtualID = id; }
  void SetMainActor() { m_isMain = 1; }
  bool IsMainActor() const { return m_isMain != 0; }
  void SetFaint(bool faint) { m_isFaint = faint ? 1 : 0; }
  bool IsFaint() const { return m_isFaint != 0; }
  void SetKnockbackResist(bool resist) { m_isKnockbackResist = resist ? 1 : 0; }
  bool IsKnockbackResist() const { return m_isKnockbackResist != 0; }
  void SetStun(bool stun);
  bool IsStun() const { return m_isStun != 0; }
  bool IsDead() const { return m_isDead != 0; }
  void SetDeathPending() { m_isDeathPending = 1; }
  bool IsDeathPending() const { return m_isDeathPending != 0; }
  bool IsWalking() const { return m_isWalking != 0; }
  void SetReachFactor(float factor) { m_fReachFactor = factor; }
  float GetReachFactor() const { return m_fReachFactor; }
  void Revive();
  bool CanAct() const;
  bool IsBlockedByState() const;
  bool IsInHitReaction() const;
  CRaceData* GetRaceDataPointer() const { return m_pkCurRaceData; }
  const CRaceMotionData* GetCurrentMotionData() const { return m_pkCurRaceMotionData; }
  CPhysicsObject& GetPhysicsObject() {
    m_mayBePushed = 1;  // the caller may push
    return m_PhysicsObject;
  }

  // ---- Presentation ----
  void SetColorRGB(uint32_t rgb);
  uint32_t GetColor() const { return m_dwMtrlColor; }
  // Opacity from none to full; one that is no number leaves the one set before.
  void SetAlphaValue(float alpha) { m_fAlphaValue = HoldInRange(alpha, 0.0f, 1.0f, m_fAlphaValue); }
  float GetAlphaValue() const { return m_fAlphaValue; }
  void StartAlphaFade(float target, float duration);
  bool IsAlphaFading() const { return m_isAlphaFading != 0; }
  void SetAddColor(float r, float g, float b, float a);
  const Vector4& GetAddColor() const { return m_AddColor; }
  void SetAddRenderMode();
  void SetModulateRenderMode();
  void SetBlendRenderMode() { m_dwRenderMode = RENDER_MODE_BLEND; }
  void SetEventHidden();
  void ClearEventHidden();
  uint32_t GetRenderMode() const { return m_dwRenderMode; }
  static void ShowDirectionLine(bool show) { ms_isDirLine = show; }
  static bool IsDirectionLineShown() { return ms_isDirLine; }
  void SetEventHandler(IEventHandler* handler);
  IEventHandler* GetEventHandler() const { return m_pkEventHandler; }
  bool TestPickRay() const;
  void RenderCollisionData();
  void RenderShadowWithRiders();
  void SetShake(uint32_t milliseconds);
  uint32_t GetShakeEndTime() const { return m_dwShakeEndTime; }

  // ---- Notifications ----
  void NotifySync();
  void NotifyMoving();
  void NotifyMove();
  void NotifyStartMove();
  void NotifyStop();
  void NotifyWarp();
  void NotifySetAffect(uint32_t affect);
  void NotifyResetAffect(uint32_t affect);
  void NotifyClearAffects();
  void NotifyAttack(uint16_t motion);
  void NotifyUseSkill(uint32_t skillMotion, uint32_t loopCount);
  void NotifyHit(uint32_t skill, CActorInstance* victim, uint32_t send);
  // The actor never raises this one itself: its owner does, once it has rebuilt the actor's armour.
  void NotifyStopWalking();

  // ---- Per frame ----
  void UpdatePhysics();
  void UpdateFrame();
  void SkinAndUpdateTraces();
  void UpdatePose();
  void SkinOnly();
  void SkinOnlyAndUpdateTraces();

  // ---- Motion playback ----
  // Motions waiting in the queue: more than any chain of motions, a packet's 255 repetitions among them.
  static constexpr size_t kMaxQueuedMotions = 256;
  // Targets waiting for the loops of a looped attack: more than one skill strikes at once.
  static constexpr size_t kMaxQueuedFlyTargets = 64;
  bool InterceptMotion(int32_t loopType, uint16_t motion, float blendTime = 0.1f, uint32_t skill = 0,
                       float speed = 1.0f);
  bool InterceptOnceMotion(uint16_t motion, float blendTime = 0.1f, uint32_t skill = 0, float speed = 1.0f);
  bool InterceptLoopMotion(uint16_t motion, float blendTime = 0.1f);
  bool SetLoopMotion(uint16_t motion, float blendTime = 0.1f, float speed = 1.0f);
  bool PushOnceMotion(uint16_t motion, float blendTime = 0.1f, float speed = 1.0f);
  bool PushLoopMotion(uint16_t motion, float blendTime = 0.1f, float speed = 1.0f);
  void AddMotionToQueue(int32_t loopType, uint32_t key, float blendTime, float speed);
  void ClearMotionQueue();
  void ResetToWaitMotion(float blendTime = 0.5f);
  void LoopMovingMotion();
  void SetWalkMode();
  void SetRunMode();
  void SetMovingSpeed(float speed);
  float GetMovingSpeed() const { return m_fMovSpd; }
  void SetAttackSpeed(float speed) { m_fAtkSpd = speed; }
  float GetAttackSpeed() const { return m_fAtkSpd; }
  void SetMotionMode(uint16_t mode);
  uint16_t GetMotionMode() const { return m_wcurMotionMode; }
  bool IsBowMode() const;
  bool IsHandMode() const;
  bool IsTwoHandMode() const;
  void SetLoopCount(int32_t count) { m_kCurMotNode.loopCount = count; }
  float GetMotionDuration(uint32_t key) const;
  float GetMotionElapsed() const;
  uint16_t GetCurrentMotionIndex() const { return static_cast<uint16_t>(m_kCurMotNode.key >> 8); }
  uint32_t GetCurrentMotionKey() const { return m_kCurMotNode.key; }
  const SCurrentMotionNode& GetCurrentMotionNode() const { return m_kCurMotNode; }
  const std::deque<SReservingMotionNode>& GetMotionQueue() const { return m_MotionDeque; }
  void UpdateMotion(bool playerCharacter);
  void UpdateMotionEventsOnly();
  void Die();
  void DieAtOnce();

  bool IsSkillMotion() const;
  bool IsActionMotion() const;
  bool IsActingEmotion() const;
  bool IsFishingMotion() const;
  bool IsMiningMotion() const;
  bool IsInMotion137() const { return m_kCurMotNode.skill == 137; }
  bool IsLoopCancelEnabled() const;
  bool IsMovingMotion() const;
  bool IsDamageMotion() const;
  bool IsKnockDownMotion() const;
  bool IsDownOrDeadMotion() const;
  bool HasNoSpecialMotionEvent() const;
  bool CanMove() const;
  bool CanUseSkill() const;
  bool CanStartAttack() const;
  bool IsSkillUsableNow() const;
  bool IsMotionEventHidden() const { return m_isHiddenByMotionEvent != 0; }

  // Where the collision services are; the character layer installs them.
  static IBackground* GetBackground();

 protected:
  void __InitializeActor();
  void __UpdateAlphaFade();
  void __UpdateShake();
  void __RefreshAttributeInstance();
  void __TurnOnWeaponTraces();
  void __TurnOffWeaponTraces();
  void __DestroyWeaponTraces();
  SState __MakeState(float rotation) const;

  uint32_t __StartMotion(const SMotionStart& node);
  // The playing motion's node for a motion that just started at `start`: frame 0, and its end unless endless.
  void __BeginMotionNode(int32_t loopType, uint32_t key, double start, float speed, uint32_t skill, bool endless);
  void __UpdateMotionEventFrames(bool playerCharacter);
  void ProcessMotionQueue();
  void __ProcessQueuedMotion();
  int32_t __GetLoopCount() const;
  void __ShowAfterMotionEventHide();

  // What the per-frame steps read comes first, in three groups by the pass over the crowd that reads them:
  // first what only the update reads, then what both the update and the transform read, then what only the
  // transform reads. A crowd's frame walks every actor once per pass, and each pass then touches the lines
  // of its own groups only: four lines from here for the update, two for the transform. The playing motion
  // lies across the first two groups, its key and skill in the line both passes read; what is left of the
  // update's own fields follows the shared ones in that line. What only hits, projectiles, fishing, part
  // changes and a turn being blended read follows.

  // ---- Read by the update only ----
  uint32_t m_eActorType = INSTANCE_TYPE_PLAYER;
  uint32_t m_dwcurComboIndex = 0;
  CRaceMotionData* m_pkCurRaceMotionData = nullptr;
  CGraphicObjectInstance* m_pkTree = nullptr;  // a forest tree
  uint8_t m_isPreInput = 0;
  uint8_t m_isNextPreInput = 0;
  float m_fcurRotation = 0.0f;
  float m_rotEnd = 0.0f;
  float m_fPitch = 0.0f;
  float m_fRoll = 0.0f;
  float m_rotBegin = 0.0f;
  double m_rotEndTime = 0.0;
  std::deque<SReservingMotionNode> m_MotionDeque;
  SCurrentMotionNode m_kCurMotNode;

  // ---- Read by both ----
  CActorInstance* m_pkHorse = nullptr;
  uint32_t m_isDead = 0;
  // A push may be running: set wherever the push object is handed a push (or handed out), cleared by the
  // update that finds it at rest. A crowd at rest then never reads the push object, which lies apart.
  uint8_t m_mayBePushed = 0;
  // The defending spheres stand where the present world matrix puts them, this frame and the last: an actor
  // that keeps still places them no more. Cleared when the matrix is built anew or the sets change.
  bool m_defendingSpheresSettled = false;
  Vector3 m_x3RootOffset;
  float m_fAdvancingRotation = 0.0f;
  std::vector<SSphereSet> m_BodyPointInstanceList;  // the update's

  // ---- Read by the transform only ----
  Vector3 m_x3Position;
  uint32_t m_isDeathPending = 0;
  IEventHandler* m_pkEventHandler = nullptr;
  CAttributeInstance* m_pAttributeInstance = nullptr;
  std::list<SAttachedEffect> m_AttachingEffectList;
  uint32_t m_dwShakeEndTime = 0;
  uint8_t m_isAlphaFading = 0;
  uint8_t m_bNeedUpdateCollision = 0;
  uint8_t m_canSkipCollision = 0;
  uint8_t m_bEffectInitialized = 0;

  // ---- Identity and state, read when they change ----
  uint32_t m_eRace = 0;
  CRaceData* m_pkCurRaceData = nullptr;
  uint32_t m_isKnockbackResist = 0;
  uint32_t m_isStun = 0;
  uint32_t m_isFaint = 0;
  uint32_t m_isWalking = 0;
  uint32_t m_isMain = 0;
  uint32_t m_isHiddenByMotionEvent = 0;
  uint16_t m_wcurMotionMode = MOTION_MODE_GENERAL;

  // ---- A turn being blended, moves and their ends ----
  double m_rotBeginTime = 0.0;
  float m_rotBlendTime = 0.0f;
  float m_fMovSpd = 1.0f;
  Vector3 m_kPPosDst;
  Vector3 m_kPPosMoveStart;
  Vector3 m_kPPosCache;  // the position in map coordinates, kept for callers that take a reference

  // ---- Picking ----
  std::vector<SSphereSet> m_DefendingPointInstanceList;

  // ---- Presentation ----
  uint32_t m_dwMtrlColor = 0xFFFFFFFF;
  uint32_t m_dwRenderMode = RENDER_MODE_NORMAL;
  Vector4 m_AddColor{0.0f, 0.0f, 0.0f, 1.0f};
  float m_fAlphaValue = 0.0f;
  float m_fAlphaFadeStartValue = 0.0f;
  double m_fAlphaFadeStartTime = 0.0;
  float m_fAlphaFadeDuration = 0.0f;
  float m_fAlphaFadeTargetValue = 0.0f;
  uint32_t m_dwAlphaFadeSavedRenderMode = RENDER_MODE_NORMAL;

  // ---- Drawn and skinned, not updated ----
  std::vector<CWeaponTrace*> m_WeaponTraceVector;

  // ---- Physics ----
  // Read only while a push may run (m_mayBePushed): after what every frame reads.
  CPhysicsObject m_PhysicsObject;

  // ---- Read when a motion is queued ----
  // A server can ask a character to repeat a motion 255 times a packet, packet after packet.
  CListBound m_queuedMotionBound{"Motions queued for a character", kMaxQueuedMotions};

  // ---- Read by events only ----
  uint32_t m_dwComboType = 0;
  float m_fAtkDirRot = 0.0f;
  float m_fAtkSpd = 1.0f;
  float m_fReachFactor = 1.0f;  // and by the weapon traces
  uint32_t m_eShape = 0;
  uint32_t m_eHair = 0;
  uint32_t m_dwVirtualID = 0;
  uint32_t m_dwOwnerVID = 0;
  double m_fOwnerTime = 0.0;
  uint32_t m_dwHitEffectID = 0;
  uint32_t m_dwHitAttachEffectID = 0;
  Vector3 m_v3FishingPosition;
  int32_t m_iFishingEffectID = -1;
  float m_fInvisibleTime = 0.0f;
  uint8_t m_isEffectsHidden = 0;
  Vector3 m_kPPosAtk;
  uint32_t m_adwPartItemID[PART_MAX_NUM] = {};
  SEventAttackArea m_kSplashArea;
  std::map<const NRaceData::SHitData*, THitTimes> m_HitDataMap;

  // ---- Projectiles ----
  CFlyTarget m_kFlyTarget;
  CFlyTarget m_kBackupFlyTarget;
  std::deque<CFlyTarget> m_kQue_kFlyTarget;
  // A server adds a target a packet, for as long as it likes; a looped attack takes one a loop.
  CListBound m_queuedFlyTargetBound{"Fly targets queued for a character", kMaxQueuedFlyTargets};
  IFlyEventHandler* m_pFlyEventHandler = nullptr;

  static bool ms_isDirLine;

 public:


  // Parts and attachments
  // The race's data and motions; clears the parts, the part items and the attached effects. False, with
  // race 0, for a race the race manager does not know.
  bool SetRace(uint32_t race);
  void SetShape(uint32_t shapeIndex, float specularPower = 0.0f);
  void SetHair(uint32_t hairIndex, float specularPower = 0.0f);
  // The item's model in the right hand, the left hand or both, hung on the race's bones of the part the
  // destination slot holds.
  void SetWeapon(uint32_t itemIndex, uint32_t destinationSlot = PART_MAIN, uint32_t partSlot = PART_WEAPON);
  void SetAcce(class CItemData* item, float specularPower = 0.0f);
  uint32_t GetPartIndex(uint32_t partSlot) const;
  uint32_t GetShape() const { return m_eShape; }
  uint32_t GetHair() const { return m_eHair; }
  void SetGuildSymbolTexture(const char* path);
  void SetSpecularRenderMode(bool on, uint32_t partSlot, float power);
  void SetSpecularInfo(bool on, uint32_t partSlot, float power);
  // Rebuilds the sphere sets and attaches the race's and the items' effects.
  void RefreshActorInstance();
  // Body spheres follow their bones, swept along this frame's movement.
  void UpdateAdvancingPointInstance();
  void UpdateDefendingSpheres();
  const std::vector<SSphereSet>& GetBodySphereSets() const { return m_BodyPointInstanceList; }
  const std::vector<SSphereSet>& GetDefendingSphereSets() const { return m_DefendingPointInstanceList; }

  // Effects on the actor or on a bone of a part; the effect instance index.
  uint32_t AttachEffect(uint32_t partSlot, const char* boneName, uint32_t effectId, const Vector3* offset = nullptr);
  uint32_t AttachEffectByName(uint32_t partSlot, const char* boneName, const char* fileName);
  // The race's smoke of the stage on its smoke bone; the effect instance index.
  uint32_t AttachSmokeEffect(uint32_t stage);
  void DetachEffect(uint32_t effectInstance);
  void ClearAttachedEffects();
  void HideAttachedEffects();
  void ShowAttachedEffects();
  void UpdateAttachedEffects();
  const std::list<SAttachedEffect>& GetAttachedEffects() const { return m_AttachingEffectList; }

  void SetWeaponTraceTexture(const char* fileName);
  void UseAlphaWeaponTrace();
  void UseTextureWeaponTrace();
  void UpdateWeaponTraces();
  void RenderWeaponTraces();
  const std::vector<CWeaponTrace*>& GetWeaponTraces() const { return m_WeaponTraceVector; }
  CGraphicObjectInstance* GetTreeInstance() const { return m_pkTree; }

 protected:
  static constexpr uint32_t kBodyCollision = 1;
  static constexpr uint32_t kDefendingCollision = 3;

  void __ReleaseAttributeInstance();
  void __ClearPart(uint32_t part);
  void __AttachWeapon(uint32_t destinationSlot, uint32_t partSlot, class CItemData& item);
  void __AppendSphereSet(uint32_t partSlot, const NRaceData::SAttachingData& attaching);
  bool __GetSphereSetTransform(const SSphereSet& set, Matrix4* transform) const;
  void __AttachRaceEffects();
  void __AttachItemEffect(uint32_t partSlot, uint32_t attachingIndex, const NRaceData::SAttachingData& attaching);
  void __HideEffectInstance(uint32_t index);
  void __ShowTree();
  void __MoveTree();

  // The effect instances attached for the race's own attaching data, replaced as a whole each time they
  // are attached again.
  std::vector<uint32_t> m_raceEffectInstances;

 public:


  // Motion events
  // Fires every event of the playing motion whose frame is the current one, in slot order.
  void ProcessMotionEvents();
  void ProcessMotionEvent(uint32_t frame, uint32_t index, const NMotionEvent::SMotionEventData& event);
  void MotionEventEffect(const NMotionEvent::SMotionEventData& event);
  void MotionEventAttack(const NMotionEvent::SMotionEventData& event);
  void MotionEventSound(const NMotionEvent::SMotionEventData& event);
  void MotionEventFly(const NMotionEvent::SMotionEventData& event);
  void MotionEventCharacterShow(const NMotionEvent::SMotionEventData& event);
  void MotionEventCharacterHide(const NMotionEvent::SMotionEventData& event);
  void MotionEventWarp(const NMotionEvent::SMotionEventData& event);
  void MotionEventEffectToTarget(const NMotionEvent::SMotionEventData& event);
  // The playing motion's frame sounds of the current frame.
  void PlayMotionSounds(bool throttle);
  // The effect instance of the last fishing effect, -1 for none.
  int32_t GetMotionEffectInstance() const { return m_iFishingEffectID; }


  // Combos, attacks and hits
  bool InputComboAttack(float rotation);
  void UpdateCombo();
  bool RunMotionFacing(uint16_t motion, float rotation, float blendTime);
  bool InputNormalAttack(float rotation);
  bool NormalAttack(float rotation, float blendTime);
  uint32_t GetNormalAttackMotionKey() const;
  void SetComboType(uint32_t type) { m_dwComboType = type; }
  void SetHitEffect(uint32_t hitEffect, uint32_t hitAttachEffect = 0) {
    m_dwHitEffectID = hitEffect;
    m_dwHitAttachEffectID = hitAttachEffect;
  }
  // Only the attacker with this id may push the actor, for 3 s from now.
  void SetOwnerVID(uint32_t vid);
  uint32_t GetComboIndex() const { return m_dwcurComboIndex; }
  bool IsAttacking() const;
  bool IsInAttackMotion() const;
  // The per-frame hit test of this attacker against one victim; true when it hit.
  bool TestAndProcessHit(CActorInstance& victim);
  void ProcessSucceedingAttacking(const NRaceData::SAttackData& data, CActorInstance& victim, const Vector3& hitPoint,
                                  uint32_t skill, uint32_t send);
  // Frame-timer seconds until which nothing hits the actor.
  float GetUnhittableUntil() const { return m_fInvisibleTime; }
  const SEventAttackArea& GetEventAttackArea() const { return m_kSplashArea; }

 protected:
  void __RunNextCombo();
  // The combo type the next step is looked up with, and whether the combo data holds that step.
  uint16_t __GetComboType() const;
  bool __HasNextComboStep() const;
  bool __HasBlowKeysThisFrame() const;
  bool __CanAttack() const;
  bool __CanNextComboAttack() const;
  bool __TestMotionAttack(CActorInstance& victim);
  bool __TestEventAttackArea(CActorInstance& victim);
  bool __CanPushDestActor(const CActorInstance& victim) const;
  bool __IsAttackerInFront(const CActorInstance& attacker) const;
  // The first defending sphere of the actor that the weapon segment crosses, heights ignored; null for none.
  const SMovingSphere* __FindDefendingSphereHit(const SMovingSphere& segment) const;
  void __ReactFinishOrShake();
  void __ReactStanding(const CActorInstance& attacker);
  void __ReactFlying(const CActorInstance& attacker);
  bool __IsStandUpMotion() const;

 public:


  // Movement, rotation, collision and push
  void SetPosition(const Vector3& position);
  void SetPixelPosition(const Vector3& mapPosition);
  // Asked several times a frame for every character: kept inline.
  const Vector3& GetPixelPosition() {
    m_kPPosCache = {m_x3Position.x, -m_x3Position.y, m_x3Position.z};
    return m_kPPosCache;
  }
  // The position plus where a running push ends.
  Vector3 GetPositionWithPhysics() const;
  const Vector3& GetGraphicPixelPosition();
  const Vector3& GetDestinationRef() const { return m_kPPosDst; }
  void SetDestination(const Vector3& mapPosition) { m_kPPosDst = mapPosition; }
  void SetDestinationZ(float z) { m_kPPosDst.z = z; }
  const Vector3& GetMoveStartRef() const { return m_kPPosMoveStart; }
  void SetMoveStart(const Vector3& mapPosition) { m_kPPosMoveStart = mapPosition; }
  void SetFishingPosition(const Vector3& position) { m_v3FishingPosition = position; }
  // The root offset of the bottom of the mount chain.
  Vector3& GetRootOffset();
  bool IsOffsetActive();
  void ResetRootOffset();
  void SetRider(CActorInstance* mount);

  void SetRotation(float rotation);
  void BlendRotation(float target, float duration);
  void UpdateRotation();
  void SetAdvancingRotation(float rotation);
  float GetAdvancingRotation() const { return m_fAdvancingRotation; }
  float GetTargetRotation() const { return m_rotEnd; }
  void LookAt(float x, float y);
  void LookAtActor(const CActorInstance& other);
  void SetPitchRoll(float pitch, float roll) {
    m_fPitch = pitch;
    m_fRoll = roll;
  }

  void ResolveBodyCollision(const CActorInstance& other);
  bool CollideWith(const CGraphicObjectInstance& object);
  bool TestActorCollision(const CGraphicObjectInstance& object) const;
  bool TestBodyOverlap(const CActorInstance& other) const;
  bool TestObjectOverlap(const CActorInstance& other) const;
  bool IsInCollisionRange(const CActorInstance& other, float distance) const;
  void EnableSkipCollision() { m_canSkipCollision = 1; }
  void DisableSkipCollision() { m_canSkipCollision = 0; }
  bool IsSkipCollision() const { return m_canSkipCollision != 0; }

  static float GetDistanceSquared(const Vector3& a, const Vector3& b);
  void SetPhysicsPush(const Vector3& point, float duration);
  void PushToPosition(int32_t x, int32_t y);
  bool IsPhysicsActive() const { return m_mayBePushed && m_PhysicsObject.IsActive(); }
  void AccumulateMotionMovement();

  void SetFlyTarget(const CFlyTarget& target) { m_kFlyTarget = target; }
  void AddFlyTarget(const CFlyTarget& target);
  void ClearFlyTargets();
  bool HasFlyTarget() const { return m_kFlyTarget.IsObject(); }
  float GetFlyTargetDistance();
  void LookAtFlyTarget();
  Vector3 GetFlyTargetPosition();
  const CFlyTarget& GetFlyTarget() const { return m_kFlyTarget; }
  const std::deque<CFlyTarget>& GetFlyTargetQueue() const { return m_kQue_kFlyTarget; }
  void SetFlyEventHandler(IFlyEventHandler* handler) { m_pFlyEventHandler = handler; }

 protected:
  CActorInstance& __GetBottomOfMountChain();
  const CActorInstance& __GetBottomOfMountChain() const;
  void __AccumulateMovementFacing(float rotation);
  // The sets the overlap tests compare: the defending ones while attacking or waiting, else the body ones.
  const std::vector<SSphereSet>& __GetOverlapSets(bool defending) const;
  bool __UsesDefendingSetsForOverlap() const;

  Vector3 m_kPPosGraphicCache;  // the position with physics in map coordinates, kept for reference callers

 public:


};
