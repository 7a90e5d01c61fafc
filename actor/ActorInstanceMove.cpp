// Where the actor stands and faces: its position and the map-coordinate form of it, the root offset that
// collects a frame's movement, rotation blending and the moving direction, the mount link, body collision
// and overlap, the push towards a point and the projectile targets.
#include <cmath>

#include "actor/ActorInstance.h"
#include "actor/RaceMotionData.h"
#include "core/Angle.h"
#include "render/CollisionInstance.h"

namespace {

// Movement a collision step may leave the mover in one frame.
constexpr float kRootOffsetLimit = 5.0f;
// Actors further apart than 800 units never overlap.
constexpr float kOverlapRange2 = 640000.0f;
// Each step covers a fiftieth of the push, so a push of 300 units is tested every 6 units.
constexpr int kOverlapPushSteps = 50;
// The path to a push target is sampled in hundredths: for a target 400 units away the samples lie
// 4 units apart.
constexpr int kPushPathSteps = 100;

// Shortens v to the limit; whether it was longer.
bool LimitLength(Vector3& v, float limit) {
  // Squares are compared first, so the root is taken only when there is something to cut. With
  // limit 5, (6, 8, 0) has length 10 and becomes (3, 4, 0), while a length of exactly 5 passes
  // unchanged. A zero vector also returns here, before the division.
  const float length2 = Vector3LengthSq(v);
  if (length2 <= limit * limit) return false;
  v = v * (limit / std::sqrt(length2));
  return true;
}

float HorizontalDistanceSq(const Vector3& a, const Vector3& b) {
  // Height is left out on purpose of the result: two points straight above each other are at
  // distance 0.
  const float dx = a.x - b.x, dy = a.y - b.y;
  return dx * dx + dy * dy;
}

bool IsZero(const Vector3& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

// Races that never count as overlapping anyone.
bool IsNeverOverlappingRace(uint32_t race) {
  // Both ends of each range belong to it.
  return (race >= 34001 && race <= 34099) || (race >= 30000 && race <= 30001) ||
         (race >= 20101 && race <= 20299);
}

// Whether a, overlapping b, came towards it (or stayed) rather than moving away.
bool MovedTowards(const SMovingSphere& a, const SMovingSphere& b) {
  // The distance before the move is compared with the one after. With b at x = 10, a going from 0
  // to 4 gives 100 >= 36, which is true; going from 4 to 0 gives 36 >= 100, which is false. Height
  // plays no part.
  return HorizontalDistanceSq(b.position, a.lastPosition) >= HorizontalDistanceSq(b.position, a.position);
}

// Adds each sphere's push out of whatever `pushOut` says it hits to the mover's offset, keeping the offset
// short; a sphere whose push was cut back is placed where the shortened movement takes it.
template <typename PushOut>
void PushSpheresOut(std::vector<CActorInstance::SSphereSet>& sets, Vector3& offset, PushOut pushOut) {
  for (CActorInstance::SSphereSet& set : sets) {
    for (SMovingSphere& sphere : set.spheres) {
      // The callback may run several times for one sphere, once for each obstacle. The push goes
      // into the sphere as well as the shared offset, so the next obstacle is tested against the
      // corrected place.
      pushOut(sphere, [&](const Vector3& push) {
        offset = offset + push;
        sphere.position = sphere.position + push;
        // With offset (4, 0, 0) and push (4, 0, 0) the sum of 8 is cut to 5, and the sphere lands
        // at lastPosition + (5, 0, 0). A zero push skips the limit and leaves the sphere alone.
        if (!IsZero(push) && LimitLength(offset, kRootOffsetLimit))
          sphere.position = sphere.lastPosition + offset;
      });
    }
  }
}

}  // namespace

float CActorInstance::GetDistanceSquared(const Vector3& a, const Vector3& b) {
  // The result is squared, so compare it with a squared range.
  return Vector3LengthSq(a - b);
}

// ---- Position -------------------------------------------------------------------------------------------

CActorInstance& CActorInstance::__GetBottomOfMountChain() {
  // An actor without a mount is its own bottom. The chain of m_pkHorse links must end, or the loop
  // would not.
  CActorInstance* actor = this;
  while (actor->m_pkHorse) actor = actor->m_pkHorse;
  return *actor;
}

const CActorInstance& CActorInstance::__GetBottomOfMountChain() const {
  // The cast only shares the walk: the other overload changes nothing, and the result is const
  // again for the caller.
  return const_cast<CActorInstance*>(this)->__GetBottomOfMountChain();
}

void CActorInstance::SetPosition(const Vector3& position) {
  // The call runs down the mount chain, so rider and mount share one position.
  if (m_pkHorse) m_pkHorse->SetPosition(position);
  m_x3Position = position;
  m_bNeedUpdateCollision = 1;
  // This reads m_x3Position, so it has to follow the assignment above.
  __MoveTree();
}

void CActorInstance::SetPixelPosition(const Vector3& mapPosition) {
  // Map y runs opposite to world y: map (100, 200, 0) is stored as (100, -200, 0).
  // GetGraphicPixelPosition turns the sign back.
  SetPosition({mapPosition.x, -mapPosition.y, mapPosition.z});
}

Vector3 CActorInstance::GetPositionWithPhysics() const {
  // The push target is an offset from m_x3Position, not a point, as SetPhysicsPush stores it; that
  // is why it can be added here.
  if (IsPhysicsActive()) return m_x3Position + m_PhysicsObject.GetPushTarget();
  return m_x3Position;
}

const Vector3& CActorInstance::GetGraphicPixelPosition() {
  const Vector3 p = GetPositionWithPhysics();
  // The caller gets a reference to this member, and the next call overwrites it. Copy the value to
  // keep it.
  m_kPPosGraphicCache = {p.x, -p.y, p.z};
  return m_kPPosGraphicCache;
}

// Movement belongs to the lowest mount, so for a rider this reference leads to the mount's offset
// and not to the rider's own.
Vector3& CActorInstance::GetRootOffset() { return __GetBottomOfMountChain().m_x3RootOffset; }

bool CActorInstance::IsOffsetActive() { return !IsZero(GetRootOffset()); }

void CActorInstance::ResetRootOffset() { GetRootOffset() = {}; }

void CActorInstance::SetRider(CActorInstance* mount) {
  m_pkHorse = mount;
  if (!mount) return;
  // The mount takes over the rider's place and both rotations at once; from then on the setters
  // pass changes down from rider to mount. A null mount only cuts the link.
  mount->SetPixelPosition(GetPixelPosition());
  mount->SetRotation(m_fcurRotation);
  mount->SetAdvancingRotation(m_fcurRotation);
}

// ---- Rotation ---------------------------------------------------------------------------------------------

void CActorInstance::SetRotation(float rotation) {
  if (m_pkHorse) m_pkHorse->SetRotation(rotation);
  // The blend is closed as well: UpdateRotation copies m_rotEnd once the end time has passed, so
  // an old target left there would undo this rotation on the next update.
  m_fcurRotation = m_rotBegin = m_rotEnd = rotation;
  m_rotEndTime = m_rotBeginTime = m_rotBlendTime = 0.0f;
  m_bNeedUpdateCollision = 1;
}

void CActorInstance::BlendRotation(float target, float duration) {
  if (m_pkHorse) m_pkHorse->BlendRotation(target, duration);
  // The mount has already had the call by now, so it can still turn when the rider faces the
  // target.
  if (target == m_fcurRotation) return;
  const double now = GetLocalTime();
  // The whole turns are dropped and the sign stays: 450 becomes 90, -450 becomes -90.
  m_rotBegin = std::fmod(m_fcurRotation, 360.0f);
  m_rotEnd = target;
  m_rotBlendTime = duration;
  m_rotBeginTime = now;
  m_rotEndTime = now + duration;
}

void CActorInstance::UpdateRotation() {
  if (m_pkHorse) m_pkHorse->UpdateRotation();
  const double now = GetLocalTime();
  if (m_rotEndTime > now) {
    // With a begin time of 10, a blend time of 0.3 and now at 10.15, the fraction is 0.5. A blend
    // time of 0 ends at its own start, so the division is not reached.
    m_fcurRotation =
        InterpolateAngleDeg(m_rotBegin, m_rotEnd, static_cast<float>((now - m_rotBeginTime) / m_rotBlendTime));
    // The moving direction follows the facing only while a blend runs; after that the value from
    // SetAdvancingRotation can differ from it.
    m_fAdvancingRotation = m_fcurRotation;
  } else {
    m_fcurRotation = m_rotEnd;
  }
  if (m_fPitch == 0.0f && m_fRoll == 0.0f)
    SetRotationAngle(m_fcurRotation);
  else
    CGraphicObjectInstance::SetRotation(m_fPitch, m_fRoll, m_fcurRotation);
}

void CActorInstance::SetAdvancingRotation(float rotation) {
  if (m_pkHorse) m_pkHorse->SetAdvancingRotation(rotation);
  m_fAdvancingRotation = rotation;
}

void CActorInstance::LookAt(float x, float y) {
  BlendRotation(PointsToAngleDeg(m_x3Position.x, m_x3Position.y, x, y), 0.3f);
}

void CActorInstance::LookAtActor(const CActorInstance& other) {
  LookAt(other.m_x3Position.x, other.m_x3Position.y);
}

// ---- Collision and overlap ------------------------------------------------------------------------------

void CActorInstance::ResolveBodyCollision(const CActorInstance& other) {
  CActorInstance& mover = __GetBottomOfMountChain();
  // An attacking mover keeps its offset whole and is not pushed out of other bodies.
  if (mover.IsInAttackMotion()) return;
  // Against these kinds the frame's movement is dropped entirely instead of being bent around the
  // body.
  if (other.IsActorType2() || other.IsActorType4() || other.IsBuilding() || other.IsObject()) {
    mover.m_x3RootOffset = {};
    return;
  }
  LimitLength(mover.m_x3RootOffset, kRootOffsetLimit);
  PushSpheresOut(mover.m_BodyPointInstanceList, mover.m_x3RootOffset,
                 [&](const SMovingSphere& sphere, auto add) {
                   for (const SSphereSet& otherSet : other.m_BodyPointInstanceList) {
                     // Only the first sphere of each of the other actor's sets stands for that
                     // set; an empty set has none to read.
                     if (otherSet.spheres.empty()) continue;
                     CSphereCollisionInstance body;
                     body.m_centre = otherSet.spheres.front().position;
                     body.m_radius = otherSet.spheres.front().radius;
                     Vector3 push;
                     body.GetPushBack(&push, sphere);
                     add(push);
                   }
                 });
}

bool CActorInstance::TestActorCollision(const CGraphicObjectInstance& object) const {
  const CActorInstance& mover = __GetBottomOfMountChain();
  // Without movement there is nothing to stop, so a standing mover reports no collision even when
  // it touches the object.
  if (mover.m_canSkipCollision || IsZero(mover.m_x3RootOffset)) return false;
  for (const SSphereSet& set : mover.m_BodyPointInstanceList)
    for (const SMovingSphere& sphere : set.spheres)
      if (object.CollidesWith(sphere)) return true;
  return false;
}

bool CActorInstance::CollideWith(const CGraphicObjectInstance& object) {
  if (&object == static_cast<const CGraphicObjectInstance*>(this)) return false;
  // One touching sphere is enough to go on, and then every body sphere of the mover is adjusted,
  // not just the one that hit.
  if (!TestActorCollision(object)) return false;
  CActorInstance& mover = __GetBottomOfMountChain();
  LimitLength(mover.m_x3RootOffset, kRootOffsetLimit);
  PushSpheresOut(mover.m_BodyPointInstanceList, mover.m_x3RootOffset,
                 [&](const SMovingSphere& sphere, auto add) {
                   Vector3 push;
                   object.GetCollisionAdjust(sphere, &push);
                   add(push);
                 });
  return true;
}

bool CActorInstance::__UsesDefendingSetsForOverlap() const {
  const bool waiting =
      m_pkCurRaceMotionData && m_pkCurRaceMotionData->GetMotionType() == CRaceMotionData::MOTION_TYPE_WAIT;
  return IsInAttackMotion() || waiting;
}

const std::vector<CActorInstance::SSphereSet>& CActorInstance::__GetOverlapSets(bool defending) const {
  return defending ? m_DefendingPointInstanceList : m_BodyPointInstanceList;
}

bool CActorInstance::TestBodyOverlap(const CActorInstance& other) const {
  if (other.IsDead() || IsNeverOverlappingRace(other.GetRace())) return false;
  if (GetDistanceSquared(m_x3Position, other.m_x3Position) > kOverlapRange2) return false;
  // This actor's state picks the kind of set for both sides, so like is compared with like.
  const bool defending = __UsesDefendingSetsForOverlap();
  // The first colliding pair decides. If its sphere was moving away, the answer is false and no
  // later pair is looked at.
  for (const SSphereSet& mine : __GetOverlapSets(defending))
    for (const SMovingSphere& a : mine.spheres)
      for (const SSphereSet& theirs : other.__GetOverlapSets(defending))
        for (const SMovingSphere& b : theirs.spheres)
          if (SweptSpheresCollide(a, b)) return MovedTowards(a, b);
  return false;
}

bool CActorInstance::TestObjectOverlap(const CActorInstance& other) const {
  if (other.IsDead()) return false;
  if (GetDistanceSquared(other.m_x3Position, GetPositionWithPhysics()) > kOverlapRange2) return false;
  const bool defending = __UsesDefendingSetsForOverlap();
  const Vector3& push = m_PhysicsObject.GetPushTarget();
  for (const SSphereSet& mine : __GetOverlapSets(defending)) {
    for (const SMovingSphere& standing : mine.spheres) {
      for (const SSphereSet& theirs : other.__GetOverlapSets(defending)) {
        // The sphere walks the push from where it stands, in even steps.
        SMovingSphere a = standing;
        // The start stays fixed, so each step sweeps the whole stretch from the standing place,
        // and MovedTowards measures from there too.
        a.lastPosition = standing.position;
        for (int j = 1; j <= kOverlapPushSteps; ++j) {
          a.position = standing.position + push * (float(j) / kOverlapPushSteps);
          for (const SMovingSphere& b : theirs.spheres)
            if (SweptSpheresCollide(a, b)) return MovedTowards(a, b);
        }
      }
    }
  }
  return false;
}

bool CActorInstance::IsInCollisionRange(const CActorInstance& other, float distance) const {
  for (const SSphereSet& set : other.m_DefendingPointInstanceList) {
    for (const SMovingSphere& sphere : set.spheres) {
      // With distance 100 and radius 20 the reach is 120: a centre 119 away is in range, one at
      // exactly 120 is not. The distance runs from this actor's position, not from its spheres.
      const float reach = distance + sphere.radius;
      if (GetDistanceSquared(m_x3Position, sphere.position) < reach * reach) return true;
    }
  }
  return false;
}

// ---- Push -----------------------------------------------------------------------------------------------

void CActorInstance::SetPhysicsPush(const Vector3& point, float duration) {
  m_mayBePushed = 1;
  // The point becomes an offset from the present position, and z = 0 keeps the push level.
  m_PhysicsObject.SetPushTarget({point.x - m_x3Position.x, point.y - m_x3Position.y, 0.0f}, duration);
}

void CActorInstance::PushToPosition(int32_t x, int32_t y) {
  IPhysicsWorld* world = IPhysicsWorld::GetPhysicsWorld();
  if (IsKnockbackResist() || !world) return;
  const Vector3 target{float(x), -float(y), m_x3Position.z};
  const Vector3 step = (target - m_x3Position) * (1.0f / kPushPathSteps);
  for (int i = 0; i < kPushPathSteps; ++i) {
    const Vector3 at = m_x3Position + step * float(i);
    // One blocked sample gives up the whole push and resets the physics object, so the actor is
    // not sent part of the way.
    if (world->IsBlockedAt(at.x, at.y, at.z)) {
      m_PhysicsObject.Reset();
      return;
    }
  }
  SetPhysicsPush(target, 1.0f);
  if (IsSkillMotion()) return;
  // The cast drops the fraction: 150.9 counts as 150 and starts no flying motion, 151 does.
  if (static_cast<int32_t>(std::sqrt(HorizontalDistanceSq(target, m_x3Position))) > 150) {
    InterceptOnceMotion(MOTION_DAMAGE_FLYING, 0.1f, 0, 1.0f);
    PushOnceMotion(MOTION_STAND_UP, 0.1f, 1.0f);
  }
}

void CActorInstance::AccumulateMotionMovement() {
  if (m_pkTree) return;
  // A mounted actor moves its mount along the rider's facing; an unmounted one moves along its
  // advancing direction, which may differ from where it looks.
  if (m_pkHorse)
    m_pkHorse->__AccumulateMovementFacing(m_fcurRotation);
  else
    __AccumulateMovementFacing(m_fAdvancingRotation);
}

void CActorInstance::__AccumulateMovementFacing(float rotation) {
  if (GetCurrentMotionIndex() == MOTION_WAIT) return;
  const float r = rotation * kDegreesToRadians;
  const float c = std::cos(r), s = std::sin(r);
  Matrix4 m = Matrix4Identity();
  // Vectors are rows here, so at 90 degrees (1, 0) turns into (0, 1). The frame's movement is then
  // read from the fourth row.
  m.m[0][0] = c;
  m.m[0][1] = s;
  m.m[1][0] = -s;
  m.m[1][1] = c;
  UpdateTransform(&m, GetSecondElapsed(), 0);
  // Movement is added up, so the offset grows with each call until it is reset.
  m_x3RootOffset = m_x3RootOffset + Vector3{m.m[3][0], m.m[3][1], m.m[3][2]};
}

// ---- Fly targets ----------------------------------------------------------------------------------------

void CActorInstance::AddFlyTarget(const CFlyTarget& target) {
  // The first target becomes the current one, later ones wait in the queue. A target the bound
  // does not admit is dropped without notice.
  if (!m_kFlyTarget.IsValidTarget())
    SetFlyTarget(target);
  else if (m_queuedFlyTargetBound.Admits(m_kQue_kFlyTarget.size()))
    m_kQue_kFlyTarget.push_back(target);
}

void CActorInstance::ClearFlyTargets() {
  m_kFlyTarget.Clear();
  m_kBackupFlyTarget.Clear();
  m_kQue_kFlyTarget.clear();
  m_queuedFlyTargetBound.Reset();
}

float CActorInstance::GetFlyTargetDistance() {
  return std::sqrt(
      HorizontalDistanceSq(m_kFlyTarget.GetFlyTargetPosition(), CGraphicObjectInstance::GetPosition()));
}

void CActorInstance::LookAtFlyTarget() {
  if (!m_kFlyTarget.IsObject()) return;
  const Vector3& target = m_kFlyTarget.GetFlyTargetPosition();
  LookAt(target.x, target.y);
}

Vector3 CActorInstance::GetFlyTargetPosition() {
  // Without a valid target the result is the origin, which looks the same as a target standing
  // there.
  if (!m_kFlyTarget.IsValidTarget()) return {};
  return m_kFlyTarget.GetFlyTargetPosition();
}
