// The actor as a whole: construction and reset, state flags, the alpha fade and colours, the frame update,
// drawing, notifications to the owner and the projectile-target side.
#include "actor/ActorInstance.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "actor/AttributeData.h"
#include "actor/ModelRenderer.h"
#include "actor/RaceDefinition.h"
#include "actor/RaceManager.h"
#include "actor/RaceMotionData.h"
#include "core/Angle.h"
#include "core/ErrorLog.h"
#include "effect/EffectServices.h"
#include "effect/WeaponTrace.h"
#include "render/GraphicBase.h"
#include "render/Screen.h"
#include "render/modules/MeshModule.h"
#include "render/modules/ShadowModule.h"

// Holds one animated character's state together: resets it, advances it, draws it and reports what
// it does to its owner. A push adds its steps to the root offset in UpdatePhysics, and the next
// UpdateFrame folds that offset into the position, builds the world matrix and then places the
// spheres, the shake and the collision data. The presentation setters and the alpha fade share the
// render mode and alpha value, which OnRender turns into material and mesh state. Notifications
// snapshot the position in map coordinates, whose y is the negated world y, and pass it to a
// handler pointer that is kept non-null.
IActorForest* IActorForest::ms_forest = nullptr;
IBackground* IBackground::ms_background = nullptr;
bool CActorInstance::ms_isDirLine = false;

namespace {

// Stands in while an actor has no owner, so the Notify methods can call through m_pkEventHandler
// without a null check.
class CEmptyEventHandler : public CActorInstance::IEventHandler {
 public:
  void OnPositionSync(const CActorInstance::SState&) override {}
  void OnMovingCheck(const CActorInstance::SState&) override {}
  void OnMoveBegin(const CActorInstance::SState&) override {}
  void OnMoveImmediate(const CActorInstance::SState&) override {}
  void OnWaitBegin(const CActorInstance::SState&) override {}
  void OnHalt(const CActorInstance::SState&) override {}
  void OnAffectSet(const CActorInstance::SState&, uint32_t) override {}
  void OnAffectReset(const CActorInstance::SState&, uint32_t) override {}
  void OnAffectsCleared(const CActorInstance::SState&) override {}
  void OnAttackBegin(const CActorInstance::SState&, uint16_t) override {}
  void OnSkillUse(const CActorInstance::SState&, uint32_t, uint32_t) override {}
  void OnHitTarget(const CActorInstance::SState&, uint32_t, CActorInstance*, uint32_t) override {}
  void OnStopWalking(const CActorInstance::SState&) override {}
};

}  // namespace

// One stateless handler is shared by all actors without an owner. It is a function-local static,
// built on first use, so callers must not delete it.
CActorInstance::IEventHandler* CActorInstance::IEventHandler::GetEmptyPtr() {
  static CEmptyEventHandler s_handler;
  return &s_handler;
}

IBackground* CActorInstance::GetBackground() { return IBackground::Get(); }

// ---- Life cycle ----

CActorInstance::CActorInstance() {
  // The fields must be set before the owner is, because __InitializeActor resets the physics
  // object. Clear runs that reset again without repeating SetOwner.
  __InitializeActor();
  m_PhysicsObject.SetOwner(this);
}

CActorInstance::~CActorInstance() { Clear(); }

// Releases whatever the actor holds, then resets the fields. The order matters: __InitializeActor
// overwrites the pointers without releasing anything, so the attribute instance, the effects, the
// traces and the tree must be let go first. The destructor ends here too.
void CActorInstance::Clear() {
  ReleaseTargets();
  // The next user of this actor aims at nothing of the last one's.
  ClearFlyTargets();
  m_HitDataMap.clear();
  m_MotionDeque.clear();
  // clear() may keep the queue's memory; this asks for it to be given back, so that a long queue
  // does not weigh on the next use.
  m_MotionDeque.shrink_to_fit();
  m_queuedMotionBound.Reset();
  __ReleaseAttributeInstance();
  ClearAttachedEffects();
  CGraphicObjectInstance::Clear();
  __DestroyWeaponTraces();
  // The tree is handed back to the forest that holds it. When no forest is installed the pointer
  // is just dropped.
  if (m_pkTree) {
    if (IActorForest* forest = IActorForest::Get()) forest->RemoveTreeInstance(m_pkTree);
    m_pkTree = nullptr;
  }
  __InitializeActor();
}

// Plain field reset shared by the constructor and Clear. It frees nothing except through
// ReleaseTargets, so call it on an actor in use only by way of Clear.
void CActorInstance::__InitializeActor() {
  m_eActorType = INSTANCE_TYPE_PLAYER;
  m_pkCurRaceData = nullptr;
  m_pkCurRaceMotionData = nullptr;
  m_pkHorse = nullptr;
  m_pkTree = nullptr;
  m_fOwnerTime = 0.0f;
  m_eShape = 0;
  m_eHair = 0;
  m_dwVirtualID = 0;
  m_dwOwnerVID = 0;
  // Nothing may reach a missing handler: the owner replaces this one when it takes the actor.
  m_pkEventHandler = IEventHandler::GetEmptyPtr();
  m_pAttributeInstance = nullptr;
  m_pFlyEventHandler = nullptr;
  m_v3FishingPosition = {};
  m_PhysicsObject.Reset();
  m_mayBePushed = 0;
  m_iFishingEffectID = -1;

  m_x3Position = {};
  m_x3RootOffset = {};
  m_kPPosDst = {};
  m_kPPosMoveStart = {};
  m_kPPosAtk = {};
  m_kPPosCache = {};
  m_bNeedUpdateCollision = 0;

  m_fAtkDirRot = 0.0f;
  m_fcurRotation = 0.0f;
  m_rotBegin = 0.0f;
  m_rotEnd = 0.0f;
  m_rotEndTime = 0.0f;
  m_rotBeginTime = 0.0f;
  m_rotBlendTime = 0.0f;
  m_fAdvancingRotation = 0.0f;
  m_fPitch = 0.0f;
  m_fRoll = 0.0f;
  m_dwShakeEndTime = 0;

  // Motion state.
  m_wcurMotionMode = MOTION_MODE_GENERAL;
  m_dwComboType = 0;
  m_fReachFactor = 1.0f;
  m_fMovSpd = 1.0f;
  m_fAtkSpd = 1.0f;
  m_fInvisibleTime = 0.0f;
  m_kSplashArea = SEventAttackArea{};
  m_kCurMotNode = SCurrentMotionNode{};
  m_kCurMotNode.speed = 0.0f;
  m_dwcurComboIndex = 0;
  m_isPreInput = 0;
  m_isNextPreInput = 0;

  // Presentation.
  m_bEffectInitialized = 0;
  m_isEffectsHidden = 0;
  m_isKnockbackResist = 0;
  m_isStun = 0;
  m_isFaint = 0;
  m_isDeathPending = 0;
  m_isDead = 0;
  m_isWalking = 0;
  m_isMain = 0;
  m_isHiddenByMotionEvent = 0;
  m_dwHitEffectID = 0;
  m_dwHitAttachEffectID = 0;
  m_dwRenderMode = RENDER_MODE_NORMAL;
  m_AddColor = {0.0f, 0.0f, 0.0f, 1.0f};
  // Alpha starts at 0, which normal mode ignores. In blend mode it draws nothing until a value is
  // set, so a fade to 1 on a fresh actor fades it in from invisible.
  m_fAlphaValue = 0.0f;
  m_dwMtrlColor = 0xFFFFFFFF;
  m_canSkipCollision = 0;

  m_isAlphaFading = 0;
  m_fAlphaFadeStartTime = 0.0f;
  m_fAlphaFadeStartValue = 0.0f;
  m_fAlphaFadeDuration = 0.0f;
  m_fAlphaFadeTargetValue = 0.0f;
  m_dwAlphaFadeSavedRenderMode = RENDER_MODE_NORMAL;

  for (uint32_t& id : m_adwPartItemID) id = 0;
  ReleaseTargets();
}

// ---- Identity and state ----

bool CActorInstance::IsPoly() const {
  return m_eActorType == INSTANCE_TYPE_POLY || (m_eActorType == INSTANCE_TYPE_PLAYER && m_eRace > 7);
}

// Uses the race manager's stored height if there is one, otherwise measures this actor and stores
// the result for others of the race. A height of 0 or less is not stored, so a later call measures
// again.
float CActorInstance::GetRaceHeight() {
  CRaceManager* races = CRaceManager::InstancePtr();
  float height = races ? races->GetRaceHeight(m_eRace) : 0.0f;
  if (height > 0.0f) return height;
  height = GetHeight();
  if (height > 0.0f && races) races->SetRaceHeight(m_eRace, height);
  return height;
}

// Setting and lifting a stun both cut to the wait motion, so whatever was playing ends in either
// case.
void CActorInstance::SetStun(bool stun) {
  m_isStun = stun ? 1 : 0;
  ResetToWaitMotion(0.15f);
}

void CActorInstance::Revive() {
  m_isKnockbackResist = 0;
  m_isStun = 0;
  m_isFaint = 0;
  m_isDeathPending = 0;
  m_isDead = 0;
  m_isWalking = 0;
  m_isMain = 0;
  m_canSkipCollision = 0;
}

// A running push does not count here, while IsBlockedByState counts the push but not stun or
// faint. The two are not opposites: a stunned actor at rest can neither act nor is blocked.
bool CActorInstance::CanAct() const { return !m_isDead && !m_isDeathPending && !m_isFaint && !m_isStun; }

bool CActorInstance::IsBlockedByState() const { return m_isDead || m_isDeathPending || IsPhysicsActive(); }

// A push counts as a reaction whatever motion is playing. Without one the playing motion's type
// decides, and an actor with no motion data is in no reaction.
bool CActorInstance::IsInHitReaction() const {
  if (IsPhysicsActive()) return true;
  if (!m_pkCurRaceMotionData) return false;
  const uint32_t type = m_pkCurRaceMotionData->GetMotionType();
  return type == CRaceMotionData::MOTION_TYPE_DAMAGE || type == CRaceMotionData::MOTION_TYPE_KNOCKDOWN ||
         type == CRaceMotionData::MOTION_TYPE_DEAD;
}

// ---- Presentation ----

void CActorInstance::SetColorRGB(uint32_t rgb) {
  // Replaces the three colour bytes and keeps the top alpha byte: 0x80FFFFFF given 0xFF102030
  // becomes 0x80102030. The mount gets the same colour below, and passes it on to its own mount if
  // it has one.
  m_dwMtrlColor = (m_dwMtrlColor & 0xFF000000u) | (rgb & 0x00FFFFFFu);
  if (m_pkHorse) m_pkHorse->SetColorRGB(rgb);
}

// Records where the fade starts; __UpdateAlphaFade does the rest each frame. The render mode is
// saved because blend mode replaces it while the fade runs.
void CActorInstance::StartAlphaFade(float target, float duration) {
  m_isAlphaFading = 1;
  m_fAlphaFadeStartValue = m_fAlphaValue;
  m_fAlphaFadeStartTime = GetLocalTime();
  m_fAlphaFadeTargetValue = target;
  m_fAlphaFadeDuration = duration;
  m_dwAlphaFadeSavedRenderMode = m_dwRenderMode;
}

void CActorInstance::__UpdateAlphaFade() {
  if (!m_isAlphaFading) return;
  // Both times are doubles, and the difference is taken before narrowing to float, so a large
  // clock value does not cost the fade its precision.
  const float elapsed = static_cast<float>(GetLocalTime() - m_fAlphaFadeStartTime);
  // A zero duration fails this test at once and goes straight to the target, so the division below
  // never sees zero. Fading from 1 to 0 over 2 s gives 1 + (0 - 1) * 0.5 / 2 = 0.75 after half a
  // second.
  if (elapsed < m_fAlphaFadeDuration) {
    m_dwRenderMode = RENDER_MODE_BLEND;
    m_fAlphaValue = m_fAlphaFadeStartValue +
                    (m_fAlphaFadeTargetValue - m_fAlphaFadeStartValue) * elapsed / m_fAlphaFadeDuration;
    return;
  }
  // OnRender applies alpha in blend mode alone, so a fade that ends below 1 must stay in it or the
  // actor would turn solid again. At full opacity the saved mode comes back.
  m_dwRenderMode = m_fAlphaFadeTargetValue < 1.0f ? RENDER_MODE_BLEND : m_dwAlphaFadeSavedRenderMode;
  m_fAlphaValue = m_fAlphaFadeTargetValue;
  m_isAlphaFading = 0;
}

void CActorInstance::SetAddColor(float r, float g, float b, float a) {
  // Channels from none to full, as the colour added to every pixel; one that is no number adds none.
  m_AddColor = {HoldInRange(r, 0.0f, 1.0f, 0.0f), HoldInRange(g, 0.0f, 1.0f, 0.0f),
                HoldInRange(b, 0.0f, 1.0f, 0.0f), a};
  // The stored alpha is 1 whatever was passed in; drawing reads just the three colour channels.
  m_AddColor.w = 1.0f;
}

void CActorInstance::SetAddRenderMode() {
  m_dwRenderMode = RENDER_MODE_ADD;
  // While a fade runs, its next update puts blend mode back. Writing the saved mode as well lets
  // the choice take effect once the fade ends at full opacity.
  if (m_isAlphaFading) m_dwAlphaFadeSavedRenderMode = RENDER_MODE_ADD;
}

void CActorInstance::SetModulateRenderMode() {
  m_dwRenderMode = RENDER_MODE_MODULATE;
  if (m_isAlphaFading) m_dwAlphaFadeSavedRenderMode = RENDER_MODE_MODULATE;
}

void CActorInstance::SetEventHidden() { m_dwRenderMode = RENDER_MODE_BLEND; }

void CActorInstance::ClearEventHidden() {
  m_dwRenderMode = RENDER_MODE_NORMAL;
  if (m_isAlphaFading) m_dwAlphaFadeSavedRenderMode = RENDER_MODE_NORMAL;
}

void CActorInstance::SetEventHandler(IEventHandler* handler) {
  // Null means no owner: it installs the empty handler, which keeps the pointer usable for the
  // Notify methods.
  m_pkEventHandler = handler ? handler : IEventHandler::GetEmptyPtr();
}

void CActorInstance::SetShake(uint32_t milliseconds) {
  m_dwShakeEndTime = GetEffectClock().GetCurrentMSec() + milliseconds;
}

// Tests the pick ray against the defending spheres where UpdateDefendingSpheres last put them. The
// quadratic leaves out the squared length of the direction, so the ray's direction must be a unit
// vector.
bool CActorInstance::TestPickRay() const {
  const SRaySegment& ray = CScreen::GetPickRay();
  for (const SSphereSet& set : m_DefendingPointInstanceList)
    for (const SMovingSphere& sphere : set.spheres) {
      const Vector3 w = ray.start - sphere.position;
      const float b = Vector3Dot(ray.direction, w);
      const float c = Vector3LengthSq(w) - sphere.radius * sphere.radius;
      // For a ray from the origin along +z and a sphere of radius 2 at z = 10, b is -10, c is 96
      // and this is 4, so the far crossing lies at 10 + 2 = 12 and the sphere is hit. With the
      // sphere at z = -10 it lies at -8, behind the start. A ray that starts inside a sphere
      // counts as a hit.
      const float discriminant = b * b - c;
      if (discriminant < 0.0f) continue;
      // Only spheres in front of the eye: the far intersection must lie ahead of the ray's start.
      if (-b + std::sqrt(discriminant) >= 0.0f) return true;
    }
  return false;
}

// ---- Notifications ----

CActorInstance::SState CActorInstance::__MakeState(float rotation) const {
  SState state;
  state.position = {m_x3Position.x, -m_x3Position.y, m_x3Position.z};
  state.rotation = rotation;
  return state;
}

void CActorInstance::NotifySync() { m_pkEventHandler->OnPositionSync(__MakeState(m_fAdvancingRotation)); }
void CActorInstance::NotifyMoving() { m_pkEventHandler->OnMovingCheck(__MakeState(m_fAdvancingRotation)); }

// Announces a destination at most 1000 units away, so a longer walk is reported by its first
// stretch.
void CActorInstance::NotifyMove() {
  SState state = __MakeState(m_fAdvancingRotation);
  const Vector3 here = state.position;
  Vector3 target = m_kPPosDst;
  const float dx = target.x - here.x;
  const float dy = target.y - here.y;
  // The distance ignores height, while the shortened target is taken along the full 3D direction.
  // From (0, 0, 0) to (3000, 4000, 0) is 5000 units, so the direction (0.6, 0.8, 0) yields (600,
  // 800, 0). The strict test also keeps a zero-length vector from being normalised.
  if (dx * dx + dy * dy > 1000.0f * 1000.0f) {
    const Vector3 direction = Vector3Normalize(target - here);
    target = here + direction * 1000.0f;
  }
  state.position = target;
  m_pkEventHandler->OnMoveBegin(state);
}

void CActorInstance::NotifyStartMove() { m_pkEventHandler->OnMoveImmediate(__MakeState(m_fAdvancingRotation)); }
void CActorInstance::NotifyStop() { m_pkEventHandler->OnWaitBegin(__MakeState(m_fAdvancingRotation)); }
void CActorInstance::NotifyWarp() { m_pkEventHandler->OnHalt(__MakeState(m_fAdvancingRotation)); }

void CActorInstance::NotifySetAffect(uint32_t affect) {
  m_pkEventHandler->OnAffectSet(__MakeState(m_fAdvancingRotation), affect);
}

void CActorInstance::NotifyResetAffect(uint32_t affect) {
  m_pkEventHandler->OnAffectReset(__MakeState(m_fAdvancingRotation), affect);
}

void CActorInstance::NotifyClearAffects() { m_pkEventHandler->OnAffectsCleared(__MakeState(m_fAdvancingRotation)); }

void CActorInstance::NotifyAttack(uint16_t motion) {
  // Reports the rotation the actor is turning towards, not the advancing one the other
  // notifications send, so a turn still being blended does not skew the attack's direction.
  m_pkEventHandler->OnAttackBegin(__MakeState(m_rotEnd), motion);
}

void CActorInstance::NotifyUseSkill(uint32_t skillMotion, uint32_t loopCount) {
  m_pkEventHandler->OnSkillUse(__MakeState(m_fAdvancingRotation), skillMotion, loopCount);
}

void CActorInstance::NotifyHit(uint32_t skill, CActorInstance* victim, uint32_t send) {
  m_pkEventHandler->OnHitTarget(__MakeState(m_fAdvancingRotation), skill, victim, send);
}

void CActorInstance::NotifyStopWalking() {
  m_pkEventHandler->OnStopWalking(__MakeState(m_fAdvancingRotation));
}

// ---- Placed object ----

void CActorInstance::OnUpdate() {
  UpdateLODLevel();
  UpdateTime(GetEffectClock().GetClampedDeltaSec());
  UpdateAttachedEffects();
  __UpdateAlphaFade();
}

void CActorInstance::OnUpdateCollisionData(const std::vector<TCollisionDataRecord>* records) {
  if (!records) return;
  for (const TCollisionDataRecord& record : *records) AddCollisionInstance(record, GetTransform());
}

void CActorInstance::OnUpdateHeightData(CAttributeInstance* heightData) { SetHeightInstance(heightData); }

// An actor offers no height to stand on; the caller's height is left untouched.
bool CActorInstance::OnGetObjectHeight(float, float, float*) { return false; }

// Checks the body spheres, not the defending ones that TestPickRay uses, and stops at the first
// that meets the given sphere.
bool CActorInstance::TestCollisionWithSphere(const SMovingSphere& sphere) const {
  for (const SSphereSet& set : m_BodyPointInstanceList)
    for (const SMovingSphere& body : set.spheres)
      if (SweptSpheresCollide(body, sphere)) return true;
  return false;
}

Vector3 CActorInstance::GetAimPosition() const {
  // The bounding sphere is computed on demand, which changes the object, hence the cast. The
  // negated test also catches a radius that is not a number.
  auto* self = const_cast<CActorInstance*>(this);
  if (!(self->GetBoundingSphereRadius() > 0.0f)) self->ComputeBoundingSphere();
  // The thing hands its sphere's centre over in world space already.
  Vector3 centre;
  float radius = 0.0f;
  self->GetBoundingSphere(centre, radius);
  return centre;
}

// A pending death is carried out by the projectile that lands, and no flinch is played. Otherwise
// the actor shakes for 100 ms and flinches, unless its current motion must not be interrupted.
void CActorInstance::OnProjectileHit() {
  if (m_isDeathPending) {
    Die();
    return;
  }
  SetShake(100);
  // An action, a knockdown and standing up again play on undisturbed; such an actor only shakes.
  if (IsActionMotion() || IsKnockDownMotion() || (m_pkCurRaceMotionData &&
      m_pkCurRaceMotionData->GetMotionType() == CRaceMotionData::MOTION_TYPE_STAND_UP))
    return;
  // The damage motion plays once, so the wait loop is queued to follow it. It is queued only if
  // the damage motion was accepted.
  if (InterceptOnceMotion(MOTION_DAMAGE, 0.1f)) PushLoopMotion(MOTION_WAIT, 0.1f);
}

// ---- Per frame ----

void CActorInstance::UpdatePhysics() {
  if (!m_mayBePushed) return;
  const float elapsed = GetSecondElapsed();
  m_PhysicsObject.Update(elapsed);
  m_x3RootOffset.x += m_PhysicsObject.GetXStep();
  m_x3RootOffset.y += m_PhysicsObject.GetYStep();
  // At rest its steps are 0 from now on, until the next push.
  if (!m_PhysicsObject.IsActive()) m_mayBePushed = 0;
}

// Advances the actor by one frame. The position must be final before Transform, and the spheres,
// shake and collision data follow it because they depend on the new matrix.
void CActorInstance::UpdateFrame() {
  // The mount is advanced first so that the rider takes this frame's position from it, not last
  // frame's. The rider's collision data is marked stale because the mount may have moved it.
  if (m_pkHorse) {
    m_pkHorse->UpdateFrame();
    m_x3Position = m_pkHorse->m_x3Position;
    m_bNeedUpdateCollision = 1;
  }

  // The culling sphere follows once the frame's transform is known, below: placed also from last frame's
  // transform first, it would only be placed again.
  OnUpdate();

  // A rider's own root offset is dropped, since the mount has already decided the position. It is
  // cleared below in both cases, or the same step would be added again next frame.
  if (!m_pkHorse) {
    m_x3Position = m_x3Position + m_x3RootOffset;
  }
  m_x3RootOffset = {};
  SetPositionVector(m_x3Position);

  // Read before Transform clears it: whether the world matrix is built anew this frame.
  const bool matrixChanges = m_transformDirty;
  Transform();
  // Spheres are placed once more on the first frame the matrix stays the same, so that their
  // previous position catches up with the present one. If the actor moves in frame 1 and stops,
  // frames 1 and 2 place them and frame 3 skips it, provided no set is on a bone.
  if (matrixChanges || !m_defendingSpheresSettled) {
    UpdateDefendingSpheres();
    // A set on a bone follows the animation, which moves it whether the actor does or not.
    m_defendingSpheresSettled =
        !matrixChanges &&
        std::none_of(m_DefendingPointInstanceList.begin(), m_DefendingPointInstanceList.end(),
                     [](const SSphereSet& set) { return set.attached; });
  }
  // Comes after the defending spheres, so the jitter does not move what hits and picking test
  // against.
  __UpdateShake();
  UpdateBoundingSphere();
  __RefreshAttributeInstance();
}

void CActorInstance::__UpdateShake() {
  if (!m_dwShakeEndTime) return;
  const uint32_t now = GetEffectClock().GetCurrentMSec();
  // The signed difference keeps working when the millisecond counter wraps: an end of 0xFFFFFFF0
  // and a present time of 5 differ by 21, so the shake is over. An end time of 0 means no shake.
  if (static_cast<int32_t>(now - m_dwShakeEndTime) > 0) {
    m_dwShakeEndTime = 0;
    return;
  }
  float* translation = m_worldMatrix.m[3];
  for (int axis = 0; axis < 3; ++axis) {
    const int sign = (std::rand() & 1) ? 1 : -1;
    // Each axis moves by a whole number from -9 to 9, straight in the matrix's translation row;
    // m_x3Position stays as it was.
    translation[axis] += static_cast<float>(sign * (std::rand() % 10));
  }
  // The shaken place lasts this frame only: the next frame starts again from where the actor stands.
  InvalidateTransform();
}

// Rebuilds the collision and height data when the actor has been marked as moved. Without an
// attribute instance the mark stays set, so one acquired later is placed at the next update.
void CActorInstance::__RefreshAttributeInstance() {
  if (!m_pAttributeInstance || !m_bNeedUpdateCollision) return;
  m_bNeedUpdateCollision = 0;
  // The old instances go first, or each rebuild would add another set at the new place and leave
  // the former one behind.
  DestroyCollisionInstances();
  if (const CAttributeData* data = m_pAttributeInstance->GetAttributeData())
    UpdateCollisionData(&data->GetCollisionDataVector());
  m_pAttributeInstance->SetTransform(GetTransform());
  UpdateHeightData(m_pAttributeInstance);
}

void CActorInstance::SkinAndUpdateTraces() {
  Deform();
  UpdateWeaponTraces();
}

void CActorInstance::UpdatePose() {
  if (IsShowing()) UpdatePoseAndMatrices();
}

// The second half of a split update: UpdatePose prepares the pose and this skins from it. Both
// skip an actor that is not showing, so they must agree on that within a frame.
void CActorInstance::SkinOnly() {
  if (IsShowing()) CGraphicThingInstance::SkinOnly();
}

void CActorInstance::SkinOnlyAndUpdateTraces() {
  // Calls the base class directly and so passes over the showing test in this class's SkinOnly.
  CGraphicThingInstance::SkinOnly();
  UpdateWeaponTraces();
}

// ---- Weapon traces ----

void CActorInstance::__TurnOnWeaponTraces() {
  for (CWeaponTrace* trace : m_WeaponTraceVector) trace->TurnOn();
}

void CActorInstance::__TurnOffWeaponTraces() {
  for (CWeaponTrace* trace : m_WeaponTraceVector) trace->TurnOff();
}

// The vector holds the traces' only release path here, so it is emptied right after they are
// deleted and keeps no dangling pointers.
void CActorInstance::__DestroyWeaponTraces() {
  for (CWeaponTrace* trace : m_WeaponTraceVector) CWeaponTrace::Delete(trace);
  m_WeaponTraceVector.clear();
}

// ---- Drawing ----

void CActorInstance::OnRender() {
  namespace mesh = quorvan::bgfx_mesh;
  IModelRenderer& renderer = GetModelRenderer();

  mesh::Material* current = mesh::GetMaterial();
  const mesh::Material saved = current ? *current : mesh::Material{};
  mesh::Material material = saved;
  // The colour is packed as alpha, red, green, blue from the top byte down: 0x80FF0000 gives a
  // diffuse of red 1, green 0, blue 0 and alpha 128 / 255, about 0.5.
  material.diffuse[0] = static_cast<float>((m_dwMtrlColor >> 16) & 0xFF) / 255.0f;
  material.diffuse[1] = static_cast<float>((m_dwMtrlColor >> 8) & 0xFF) / 255.0f;
  material.diffuse[2] = static_cast<float>(m_dwMtrlColor & 0xFF) / 255.0f;
  material.diffuse[3] = static_cast<float>((m_dwMtrlColor >> 24) & 0xFF) / 255.0f;
  mesh::SetMaterial(material);

  mesh::MeshState state = renderer.GetMeshState();
  state.blend = 0;
  state.alphaReference = -1.0f;
  state.opacity = -1.0f;
  state.colorMode = 0;
  state.color[0] = state.color[1] = state.color[2] = 0.0f;
  // The add colour counts in these two modes only; in the others it stays stored but has no
  // effect.
  if (m_dwRenderMode == RENDER_MODE_ADD || m_dwRenderMode == RENDER_MODE_MODULATE) {
    state.colorMode = m_dwRenderMode == RENDER_MODE_ADD ? 1 : 2;
    state.color[0] = m_AddColor.x;
    state.color[1] = m_AddColor.y;
    state.color[2] = m_AddColor.z;
  }

  // Actors are shadowed by the world's casters, never by the characters' own shadows: the receive gate
  // stays raised over their draws.
  float savedGate = 0.0f;
  quorvan::bgfx_shadow::PushReceiveGate(&savedGate);
  // Most bodies have no blend mesh: their blend pass would walk every part to draw nothing.
  const bool blendMeshes = HasBlendMesh();
  mesh::MeshState previous = state;  // what the push replaces; a copy costs less than the defaults
  // Blend mode at exactly full opacity takes the ordinary path below. At 0 or less nothing is
  // drawn, yet the gate and the material are still put back.
  if (m_dwRenderMode == RENDER_MODE_BLEND && m_fAlphaValue != 1.0f) {
    if (m_fAlphaValue > 0.0f) {
      mesh::SetOpacity(&state, m_fAlphaValue);
      renderer.PushMeshState(&previous, state);
      CGraphicThingInstance::OnRender();
      if (blendMeshes) CGraphicThingInstance::OnBlendRender(0);
      renderer.PopMeshState(previous);
    }
  } else {
    renderer.PushMeshState(&previous, state);
    CGraphicThingInstance::OnRender();
    renderer.PopMeshState(previous);
    // The blend meshes need a different alpha reference from the solid ones in normal and blend
    // mode, so the state is pushed a second time for them.
    if (m_dwRenderMode == RENDER_MODE_NORMAL || m_dwRenderMode == RENDER_MODE_BLEND) state.alphaReference = 0.0f;
    renderer.PushMeshState(&previous, state);
    if (blendMeshes) CGraphicThingInstance::OnBlendRender(0);
    renderer.PopMeshState(previous);
  }
  quorvan::bgfx_shadow::PopReceiveGate(savedGate);

  // Leaves the former material in place but with white diffuse, so this actor's colour does not
  // tint what is drawn next.
  mesh::Material white = saved;
  for (float& channel : white.diffuse) channel = 1.0f;
  mesh::SetMaterial(white);

  if (ms_isDirLine) {
    const Vector3& p = m_x3Position;
    CScreen::SetDiffuseColor(1.0f, 1.0f, 0.0f, 1.0f);
    const float advancing = m_fAdvancingRotation * kDegreesToRadians;
    // Rotation 0 points along negative world y and 90 degrees along positive x. The yellow line
    // shows the advancing rotation and the cyan one below the current rotation, each 200 units
    // long.
    CScreen::RenderLine3d(p.x, p.y, p.z, p.x + std::sin(advancing) * 200.0f, p.y - std::cos(advancing) * 200.0f, p.z);
    CScreen::SetDiffuseColor(0.0f, 1.0f, 1.0f, 1.0f);
    const float current = m_fcurRotation * kDegreesToRadians;
    CScreen::RenderLine3d(p.x, p.y, p.z, p.x + std::sin(current) * 200.0f, p.y - std::cos(current) * 200.0f, p.z);
  }
}

// Walks from the rider down the mount chain. The first actor blended below half opacity ends the
// walk, so a rider at 0.4 also leaves its mount without a shadow.
void CActorInstance::RenderShadowWithRiders() {
  for (CActorInstance* actor = this; actor; actor = actor->m_pkHorse) {
    if (actor->m_dwRenderMode == RENDER_MODE_BLEND && actor->m_fAlphaValue < 0.5f) return;
    actor->RenderShadow();
  }
}

// Draws the collision shapes for inspection: the bounding sphere in yellow, or red when the actor
// is not showing, the defending spheres in blue, the body spheres in green and the open attack
// area in red.
void CActorInstance::RenderCollisionData() {
  for (size_t i = 0; i < GetCollisionInstanceCount(); ++i)
    if (CBaseCollisionInstance* instance = GetCollisionInstance(i)) instance->Render(0);
  Vector3 world;
  float radius = 0.0f;
  GetBoundingSphere(world, radius);
  if (IsShowing())
    CScreen::SetDiffuseColor(1.0f, 1.0f, 0.0f, 1.0f);
  else
    CScreen::SetDiffuseColor(1.0f, 0.0f, 0.0f, 1.0f);
  CScreen::RenderCircle3dBillboard(world.x, world.y, world.z, radius, 50);
  auto draw = [](const std::vector<SSphereSet>& sets) {
    for (const SSphereSet& set : sets)
      for (const SMovingSphere& sphere : set.spheres)
        CScreen::RenderCircle3dBillboard(sphere.position.x, sphere.position.y, sphere.position.z, sphere.radius, 50);
  };
  CScreen::SetDiffuseColor(0.0f, 0.0f, 1.0f, 1.0f);
  draw(m_DefendingPointInstanceList);
  CScreen::SetDiffuseColor(0.0f, 1.0f, 0.0f, 1.0f);
  draw(m_BodyPointInstanceList);
  CScreen::SetDiffuseColor(1.0f, 0.0f, 0.0f, 1.0f);
  for (const SMovingSphere& sphere : m_kSplashArea.spheres)
    CScreen::RenderCircle3dBillboard(sphere.position.x, sphere.position.y, sphere.position.z, sphere.radius, 50);
}
