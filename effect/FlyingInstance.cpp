/*
 * Flies one projectile from launch to burst. Launch sets up the frame, the speed and the
 * attachments, and aiming then turns velocity, acceleration and frame towards the target; steering
 * later turns the same three together. Update steers, moves, places the attachments and then asks
 * in order about range, target, other actors and background, and the first that applies decides
 * the step. A finished projectile is only marked dead: its effects and tails stay until Release.
 * Launch must come before Update, and the script and the handler are borrowed, so they must
 * outlive the flight.
 */
#include "effect/FlyingInstance.h"

#include <cmath>

#include "core/Random.h"
#include "core/Segment.h"
#include "effect/EffectManager.h"
#include "effect/EffectServices.h"
#include "effect/FlyTrace.h"
#include "effect/FlyWorld.h"
#include "effect/FlyingData.h"
#include "effect/FlyingManager.h"
#include "effect/MeshElement.h"
#include "render/CullingManager.h"
#include "render/GraphicObjectInstance.h"

CDynamicPool<CFlyingInstance> CFlyingInstance::ms_pool;

namespace {

// An unturned projectile flies along -y. The launch velocity is built on the same axis, so the two
// must change together.
constexpr Vector3 kFlightAxis = {0.0f, -1.0f, 0.0f};
constexpr Vector4 kIdentity = {0.0f, 0.0f, 0.0f, 1.0f};
constexpr float kTwoPi = 6.2831855f;
// Radius of the swept sphere that an actor's body or a placed object must touch.
constexpr float kActorHitRadius = 10.0f;
constexpr float kBackgroundHitRadius = 1.0f;

bool IsZero(const Vector3& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

Matrix4 PlacementMatrix(const Vector4& rotation, const Vector3& translation) {
  Matrix4 m = MatrixRotationQuaternion(rotation);
  m.m[3][0] = translation.x;
  m.m[3][1] = translation.y;
  m.m[3][2] = translation.z;
  m.m[3][3] = 1.0f;
  return m;
}

}  // namespace

Vector4 QuaternionThen(const Vector4& a, const Vector4& b) {
  // The product b * a: a acts first.
  return {b.w * a.x + b.x * a.w + b.y * a.z - b.z * a.y, b.w * a.y - b.x * a.z + b.y * a.w + b.z * a.x,
          b.w * a.z + b.x * a.y - b.y * a.x + b.z * a.w, b.w * a.w - b.x * a.x - b.y * a.y - b.z * a.z};
}

// Needs a unit quaternion. A quarter turn about z, (0, 0, 0.707, 0.707), applied to (0, -1, 0)
// gives t = (1.414, 0, 0), and the sum is (1, 0, 0).
Vector3 QuaternionRotate(const Vector3& v, const Vector4& q) {
  const Vector3 u = {q.x, q.y, q.z};
  const Vector3 t = Vector3Cross(u, v) * 2.0f;
  return v + t * q.w + Vector3Cross(u, t);
}

Vector4 QuaternionAxisAngle(const Vector3& unitAxis, float angle) {
  const float s = std::sin(angle * 0.5f);
  return {unitAxis.x * s, unitAxis.y * s, unitAxis.z * s, std::cos(angle * 0.5f)};
}

Vector4 QuaternionYawPitchRoll(float yaw, float pitch, float roll) {
  const Vector4 r = QuaternionAxisAngle({0.0f, 0.0f, 1.0f}, roll);
  const Vector4 p = QuaternionAxisAngle({1.0f, 0.0f, 0.0f}, pitch);
  const Vector4 y = QuaternionAxisAngle({0.0f, 1.0f, 0.0f}, yaw);
  return QuaternionThen(QuaternionThen(r, p), y);
}

CFlyingInstance* CFlyingInstance::New() { return ms_pool.Acquire(); }

void CFlyingInstance::Delete(CFlyingInstance* instance) {
  instance->Release();
  ms_pool.Release(instance);
}

// A destroyed instance hands its tails to CFlyTrace::Delete, so this pool has to be emptied before
// the tail pool.
void CFlyingInstance::ClearPool() { ms_pool.DestroyAll(); }

CFlyingInstance::CFlyingInstance() { Reset(); }

CFlyingInstance::~CFlyingInstance() { Release(); }

void CFlyingInstance::Reset() {
  m_data = nullptr;
  m_orientation = {};
  m_startMSec = m_lastUpdateMSec = 0;
  m_alive = false;
  m_hitNotify = false;
  m_piercesLeft = 0;
  m_skillType = 0;
  m_position = m_velocity = m_launchVelocity = m_acceleration = {};
  m_remainingRange = 0.0f;
  m_spin = {};
  m_handler = nullptr;
  m_owner = nullptr;
  m_targetReached = 0;
  m_actorsHit.clear();
}

void CFlyingInstance::Release() {
  m_target.Clear();
  DropAttachments();
  Reset();
}

void CFlyingInstance::Start(const CFlyingData* data, const Vector3& start, const CFlyTarget& target,
                            bool hitNotify) {
  m_target = target;
  m_hitNotify = hitNotify;
  Launch(data, start);
  AimAt(m_target);
}

// Attachments are appended, so an instance that flew before must be released before it is launched
// again.
void CFlyingInstance::Launch(const CFlyingData* data, const Vector3& start) {
  m_data = data;
  m_position = start;
  m_alive = true;
  m_startMSec = m_lastUpdateMSec = GetEffectClock().GetCurrentMSec();

  // The cone angle tilts the flight axis and the roll angle turns that tilt around y. With a cone
  // of 30 and a roll of 0 the direction becomes (0, -0.87, 0.5), tilted up; with a roll of 90 it
  // is (0.5, -0.87, 0), to the side.
  m_orientation = QuaternionYawPitchRoll((data->m_rollAngle - 90.0f) * kDegreesToRadians, 0.0f,
                                         data->m_coneAngle * kDegreesToRadians);
  if (data->m_spreading) {
    // The mean of two random angles within 60 degrees either way makes small tilts likelier than
    // large ones; the third angle then spreads them evenly around the flight axis.
    const float a = RandomFloatRange(-1.0471973f, 1.0471973f);
    const float b = RandomFloatRange(-1.0471973f, 1.0471973f);
    const float c = RandomFloatRange(0.0f, kTwoPi);
    const Vector4 q1 = QuaternionAxisAngle({0.0f, 0.0f, 1.0f}, (a + b) * 0.5f);
    const Vector4 q2 = QuaternionAxisAngle(kFlightAxis, c);
    m_orientation = QuaternionThen(QuaternionThen(q1, q2), m_orientation);
  }
  m_launchVelocity = {0.0f, -data->m_initialVelocity, 0.0f};
  m_velocity = m_launchVelocity;
  m_acceleration = data->m_acceleration;
  m_remainingRange = data->m_range;
  m_spin = kIdentity;
  SpawnAttachments();
  PlaceAttachments(0.0f);
  m_piercesLeft = data->m_pierceCount;
}

void CFlyingInstance::SetTarget(const CFlyTarget& target) {
  m_target = target;
  AimAt(m_target);
}

void CFlyingInstance::AimAt(CFlyTarget& target) {
  Vector3 p = target.GetFlyTargetPosition();
  if (m_data && m_data->m_maintainParallel) p.z += 50.0f;
  TurnTo(Vector3Normalize(p - m_position));
}

void CFlyingInstance::TurnTo(const Vector3& direction) {
  // A target at the launch point gives no direction: the projectile keeps its launch frame.
  if (!IsZero(direction)) m_orientation = QuaternionThen(m_orientation, QuaternionRotationArc(kFlightAxis, direction));
  // Built from the launch velocity and not the current one, so aiming also sets the speed back to
  // its launch value.
  m_velocity = QuaternionRotate(m_launchVelocity, m_orientation);
  m_acceleration = QuaternionRotate(m_data ? m_data->m_acceleration : Vector3{}, m_orientation);
}

void CFlyingInstance::SteerTowards(const Vector3& point) {
  const Vector3 d = Vector3Normalize(point - m_position);
  const Vector3 v = Vector3Normalize(m_velocity);
  // Standing on the point or standing still gives nothing to turn towards.
  if (IsZero(d) || IsZero(v) || Vector3LengthSq(v - d) < 0.001f) return;
  // w is the cosine of half the angle to the target, and the limit is compared with that half. A
  // limit of 3 thus allows turns of up to 6 degrees in one update, however long the step is.
  const Vector4 arc = QuaternionRotationArc(v, d);
  const float w = arc.w;
  // A limit below 0 (or not a number) would turn away from the target: it turns as a limit of 0.
  const float limit = m_data->m_homingMaxAngle > 0.0f ? m_data->m_homingMaxAngle : 0.0f;
  Vector4 turn = arc;
  if (limit <= 180.0f) {
    const float c = std::cos(limit * kDegreesToRadians);
    const float s = std::sin(limit * kDegreesToRadians);
    if (!(c < w || w > 0.9999f)) {
      // The axis part has length sqrt(1 - w * w); scaling it to s keeps the quaternion at unit
      // length. For a target 90 degrees off and a limit of 3, k is 0.0523 / 0.7071 = 0.074. Nearly
      // straight arcs never get here, where the root would be close to 0.
      const float k = s / std::sqrt(1.0f - w * w);
      turn = {arc.x * k, arc.y * k, arc.z * k, c};
    }
  }
  m_velocity = QuaternionRotate(m_velocity, turn);
  m_acceleration = QuaternionRotate(m_acceleration, turn);
  m_orientation = QuaternionThen(m_orientation, turn);
}

void CFlyingInstance::SpawnAttachments() {
  CEffectManager* effects = CEffectManager::InstancePtr();
  for (size_t i = 0; i < m_data->GetAttachDataCount(); ++i) {
    const CFlyingData::SAttachData& attach = m_data->GetAttachData(i);
    // Skipped entries make the two lists differ in length, which is why an attachment stores its
    // script index.
    if (attach.type != CFlyingData::ATTACH_EFFECT) continue;
    CFlyTrace* tail = nullptr;
    if (attach.tail) {
      tail = CFlyTrace::New();
      tail->Setup(attach);
    }
    uint32_t index = 0;
    if (effects) {
      index = effects->GetEmptyIndex();
      effects->CreateEffectInstance(index, GetEffectNameCRC(attach.fileName.c_str()));
      // An index the manager did not take stays free for other effects; holding it would later destroy
      // whatever effect was given that number.
      if (!effects->GetInstance(index)) index = 0;
    }
    m_attached.push_back({static_cast<uint32_t>(i), index, tail});
  }
}

void CFlyingInstance::DropAttachments() {
  CEffectManager* effects = CEffectManager::InstancePtr();
  for (const SAttachedEffect& attached : m_attached) {
    if (effects && attached.effectIndex) effects->DestroyEffectInstance(attached.effectIndex);
    if (attached.tail) CFlyTrace::Delete(attached.tail);
  }
  m_attached.clear();
}

void CFlyingInstance::PlaceAttachments(float dt) {
  // The spin turns only the attached effects.
  if (m_attached.empty()) return;
  const Vector3& spinRate = m_data->m_angularVelocity;
  if (!IsZero(spinRate)) {
    const Vector4 step = QuaternionYawPitchRoll(spinRate.y * dt * kDegreesToRadians,
                                                spinRate.x * dt * kDegreesToRadians,
                                                spinRate.z * dt * kDegreesToRadians);
    m_spin = QuaternionThen(m_spin, step);
  }
  const Vector4 combined = QuaternionThen(m_spin, m_orientation);
  const float t = static_cast<float>(GetEffectClock().GetCurrentMSec() - m_startMSec) / 1000.0f;
  CEffectManager* effects = CEffectManager::InstancePtr();

  for (const SAttachedEffect& attached : m_attached) {
    const CFlyingData::SAttachData& attach = m_data->GetAttachData(attached.attachIndex);
    const float roll = attach.roll * kDegreesToRadians;
    // The offset points across the flight axis: in the projectile's own frame a roll of 0 is -z
    // and a roll of 90 is -x. The spin is included, so it carries offset effects around as well.
    const Vector3 offsetAxis = QuaternionRotate({-std::sin(roll), 0.0f, -std::cos(roll)}, combined);
    Vector4 rotation = combined;
    float offset = 0.0f;
    switch (attach.pathType) {
      case CFlyingData::ATTACH_PATH_OFFSET:
        offset = attach.distance;
        break;
      case CFlyingData::ATTACH_PATH_SINE:
        offset = attach.amplitude * std::sin(kTwoPi * t / attach.period);
        break;
      case CFlyingData::ATTACH_PATH_SWELL: {
        const float u = t / attach.period;
        // Rises until t equals the period and then fades: an amplitude of 100 peaks at 100 / e,
        // about 36.8.
        offset = attach.amplitude * u * std::exp(-u);
        break;
      }
      default:
        // Follow, also for scripts that name no path: the effect rides on the projectile.
        rotation = m_orientation;
        break;
    }
    const Vector3 translation = m_position + offsetAxis * offset;
    if (effects && attached.effectIndex && effects->SelectEffectInstance(attached.effectIndex)) {
      effects->SetSelectedInstanceMatrix(PlacementMatrix(rotation, translation));
    }
    if (attached.tail) attached.tail->AddPoint(translation);
  }
}

void CFlyingInstance::SpawnBombEffect() {
  CEffectManager* effects = CEffectManager::InstancePtr();
  if (!m_data->m_bombEffectCRC || !effects) return;
  // The burst's index is not kept, so Release does not destroy it and it can outlast the
  // projectile.
  const uint32_t index = effects->GetEmptyIndex();
  effects->CreateEffectInstance(index, m_data->m_bombEffectCRC);
  if (effects->SelectEffectInstance(index)) effects->SetSelectedInstanceMatrix(PlacementMatrix(kIdentity, m_position));
}

void CFlyingInstance::Finish(bool withBomb) {
  if (!m_alive) return;
  m_alive = false;
  if (withBomb) SpawnBombEffect();
}

SMovingSphere CFlyingInstance::SweptFrom(const Vector3& old, float radius) const {
  SMovingSphere swept;
  swept.position = m_position;
  swept.lastPosition = old;
  swept.radius = radius;
  return swept;
}

const IFlyingActor* CFlyingInstance::FindActorHit(const Vector3& old, float radius) const {
  CCullingManager* culling = CCullingManager::InstancePtr();
  if (!culling) return nullptr;
  // The search sphere sits at the start of the step; its radius is at least twice the step length,
  // so it reaches past the end. The closer test follows with the swept sphere.
  culling->CollectInSphere(old, radius);
  const SMovingSphere swept = SweptFrom(old, kActorHitRadius);
  for (CGraphicObjectInstance* object : culling->GetResults()) {
    if (object->GetType() != kActorInstanceTypeId) continue;
    const IFlyingActor* actor = dynamic_cast<const IFlyingActor*>(object);
    // Actors hit before are passed over here, so a second actor in the same step is still found.
    if (!actor || actor == m_owner || m_actorsHit.count(actor)) continue;
    if (actor->TestCollisionWithSphere(swept)) return actor;
  }
  return nullptr;
}

bool CFlyingInstance::HitsBackground(const Vector3& old, float radius) const {
  CFlyingManager* manager = CFlyingManager::InstancePtr();
  IMapTerrain* map = manager ? manager->GetMapManager() : nullptr;
  if (map && map->GetTerrainHeight(m_position.x, -m_position.y) > m_position.z) return true;
  CCullingManager* culling = CCullingManager::InstancePtr();
  if (!culling) return false;
  culling->CollectInSphere(old, radius);
  const SMovingSphere swept = SweptFrom(old, kBackgroundHitRadius);
  for (CGraphicObjectInstance* object : culling->GetResults()) {
    if (object->GetType() == kActorInstanceTypeId) continue;
    if (object->CollisionInstanceIntersects(swept)) return true;
  }
  return false;
}

bool CFlyingInstance::PierceOrFinish() {
  // A count of 2 lets the projectile burst and fly on at two hits and end at the third. A negative
  // count acts as 0.
  if (m_piercesLeft > 0) {
    --m_piercesLeft;
    SpawnBombEffect();
    return true;
  }
  Finish(true);
  return false;
}

bool CFlyingInstance::Update() {
  if (!m_alive) return false;
  const uint32_t now = GetEffectClock().GetCurrentMSec();
  // A clock that stepped back gives a negative difference, and so no step.
  const float dt = ClampEffectStep(static_cast<float>(static_cast<int32_t>(now - m_lastUpdateMSec)) / 1000.0f);
  m_lastUpdateMSec = now;

  if (m_data->m_homing && m_target.IsObject() &&
      static_cast<float>(now - m_startMSec) / 1000.0f > m_data->m_homingStartTime) {
    SteerTowards(m_target.GetFlyTargetPosition());
  }

  const Vector3 old = m_position;
  m_velocity = m_velocity + m_acceleration * dt;
  // Gravity acts along world z and does not turn with the projectile as the acceleration does. At
  // -500 and a step of 0.02 s the z velocity drops by 10, and the move below already uses the new
  // value.
  m_velocity.z += m_data->m_gravity * dt;
  const Vector3 step = m_velocity * dt;
  const float length = std::sqrt(Vector3LengthSq(step));
  const float radius = 2.0f * length > m_data->m_collisionSphereRadius ? 2.0f * length : m_data->m_collisionSphereRadius;
  m_remainingRange -= length;
  m_position = m_position + step;

  // Placed before the end conditions, so effects and tails also reach the final position.
  PlaceAttachments(dt);

  // A range that is not a number would never run out.
  if (!(m_remainingRange >= 0.0f)) {
    // The range is tested before the hits, so a step that overruns it hits nothing and ends
    // without a burst.
    if (m_handler) m_handler->OnRangeExhausted();
    Finish(false);
    return false;
  }

  const float bombRangeSq = m_data->m_bombRange * m_data->m_bombRange;
  // m_targetReached lets a piercing projectile hit its target once here and fly on. The distance
  // is taken from the whole path of the step, so passing the target between two updates still
  // counts.
  if (m_target.IsObject() && !m_targetReached) {
    if (GetPointSegmentDistanceSquared(old, m_position, m_target.GetFlyTargetPosition()) < bombRangeSq) {
      m_targetReached = 1;
      if (m_hitNotify && m_target.GetFlyTarget()) m_target.GetFlyTarget()->OnProjectileHit();
      // The handler must not release the projectile here: the burst below still reads the script.
      if (m_handler) m_handler->OnTargetHit(m_skillType);
      return PierceOrFinish();
    }
  } else if (m_target.IsPosition()) {
    if (GetPointSegmentDistanceSquared(old, m_position, m_target.GetFlyTargetPosition()) < bombRangeSq) {
      // Reaching a plain position ends the flight whatever pierces are left, and no handler is
      // called.
      Finish(true);
      return false;
    }
  }

  if (m_data->m_hitOnAnotherMonster) {
    if (const IFlyingActor* actor = FindActorHit(old, radius)) {
      // The set is used only to compare addresses, so an actor hit once is passed over for the
      // rest of the flight.
      m_actorsHit.insert(actor);
      if (m_handler) m_handler->OnOtherActorHit(m_skillType, actor->GetVirtualID());
      return PierceOrFinish();
    }
  }

  if (m_data->m_hitOnBackground && HitsBackground(old, radius)) {
    if (m_handler) m_handler->OnBackgroundHit();
    Finish(true);
    return false;
  }
  return true;
}

void CFlyingInstance::Render() {
  if (!m_alive) return;
  // The effect instances are only placed by this class; just the tails are drawn here.
  for (const SAttachedEffect& attached : m_attached) {
    if (attached.tail) attached.tail->Render();
  }
}
