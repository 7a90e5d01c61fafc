/*
 * Steps pooled particles through their lives and prepares the terms their quads are built from.
 * SParticleTurn::Of works out a turn once, and Update applies it to a particle after its
 * decorators and its movement. SParticleCameraBasis::Current likewise keeps the camera terms that
 * the header's corner code reads. The live count and the remembered basis are plain static data,
 * so calls must come from one thread.
 */
#include "effect/ParticleInstance.h"

#include <cmath>

#include "render/Camera.h"

CDynamicPool<CParticleInstance> CParticleInstance::ms_pool;
uint32_t CParticleInstance::ms_liveCount = 0;

CParticleInstance* CParticleInstance::New() {
  CParticleInstance* particle = ms_pool.Acquire();
  ++ms_liveCount;
  return particle;
}

void CParticleInstance::Delete(CParticleInstance* particle) {
  particle->Destroy();
  ms_pool.Release(particle);
  // The count is unsigned: a decrement at 0 would wrap it to 4294967295.
  if (ms_liveCount > 0) --ms_liveCount;
}

void CParticleInstance::DestroyPool() {
  ms_pool.DestroyAll();
  ms_liveCount = 0;
}

void CParticleInstance::Destroy() { Clear(); }

// Life, size, rotation, gravity, origin and property keep their old values, so whoever takes a
// recycled particle has to set them.
void CParticleInstance::Clear() {
  m_decorator.Reset();
  m_position = Vector3{};
  m_lastPosition = Vector3{};
  m_velocity = Vector3{};
  m_scaleX = 1.0f;
  m_scaleY = 1.0f;
  m_color = 0xFFFFFFFFu;
  m_frame = 0;
  for (int k = 0; k < 4; ++k) {
    m_corners[k].u = kParticleCornerTexCoords[k][0];
    m_corners[k].v = kParticleCornerTexCoords[k][1];
  }
}

bool CParticleInstance::Update(float elapsed, const SParticleTurn& turn) {
  m_lifeLeft -= elapsed;
  // Exactly 0 left still gets a full step, at time 1; below 0 neither the decorators nor the
  // movement run.
  if (m_lifeLeft < 0.0f) return false;

  // The chain gets the share of life already spent: 0.5 left of 2 gives 0.75. It runs before the
  // movement, so a velocity changed by gravity or air resistance counts in this same step.
  m_decorator.Apply(*this, (m_lifeTime - m_lifeLeft) / m_lifeTime, elapsed);

  // Stretched quads take their direction from the difference of the two positions, so the old one
  // is saved before both movement and turn.
  m_lastPosition = m_position;
  m_position = m_position + m_velocity * elapsed;

  if (turn.turning) {
    const Vector3 r = m_position - m_origin;
    Vector3 turned;
    if (turn.flat) {
      // With c = 0 and s = 1, a quarter turn, (1, 0) goes to (0, -1).
      turned = {r.x * turn.c + r.y * turn.s, -r.x * turn.s + r.y * turn.c, r.z};
    } else {
      // Right-handed about the axis by the angle whose cosine and sine are c and s.
      const Vector3 k = Vector3Cross(turn.axis, r);
      turned = r * turn.c + k * turn.s + turn.axis * (Vector3Dot(turn.axis, r) * (1.0f - turn.c));
    }
    m_position = m_origin + turned;
  }
  return true;
}

SParticleTurn SParticleTurn::Of(float angle, const CParticleProperty* property) {
  SParticleTurn turn;
  if (angle == 0.0f) return turn;
  turn.turning = true;
  const float theta = angle * kDegreesToRadians;
  turn.c = std::cos(theta);
  if (property && property->m_attachFlag) {
    turn.flat = true;
    turn.s = std::sin(theta);
  } else {
    // A turn by -theta about the axis, as the flat one is about +z.
    turn.axis = property ? Vector3Normalize(property->m_rotationAxis) : Vector3{0.0f, 0.0f, 1.0f};
    turn.s = -std::sin(theta);
  }
  return turn;
}

const SParticleCameraBasis& SParticleCameraBasis::Current() {
  Vector3 up{0.0f, 0.0f, 1.0f}, view{0.0f, 1.0f, 0.0f}, cross{1.0f, 0.0f, 0.0f};
  bool fromCamera = false;
  if (CCameraManager* cameras = CCameraManager::InstancePtr()) {
    if (CCamera* camera = cameras->GetCurrentCamera()) {
      up = camera->GetUp();
      view = camera->GetView();
      cross = camera->GetCross();
      fromCamera = true;
    }
  }
  // Every particle system of a frame asks for the same camera: the terms are worked out again only when
  // its axes changed (particles are drawn on the main thread only).
  static SParticleCameraBasis last;
  static bool lastFromCamera = false, known = false;
  const auto same = [](const Vector3& a, const Vector3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; };
  // Without known, a first call with no camera would match the default axes and return terms that
  // Derive never filled.
  if (known && lastFromCamera == fromCamera && same(last.up, up) && same(last.view, view) &&
      same(last.cross, cross))
    return last;
  SParticleCameraBasis basis;
  if (fromCamera) {
    basis.up = up;
    basis.view = view;
    basis.cross = cross;
    basis.viewAxis = Vector3Normalize(basis.view);
  }
  basis.Derive();
  last = basis;
  lastFromCamera = fromCamera;
  known = true;
  return last;
}

// Reads viewAxis as a unit vector, so it must be set before the call.
void SParticleCameraBasis::Derive() {
  const Vector3 minusCross = cross * -1.0f;
  up4 = NParticleQuad::Load(up);
  viewAxis4 = NParticleQuad::Load(viewAxis);
  minusCross4 = NParticleQuad::Load(minusCross);
  axisCrossMinusCross4 = NParticleQuad::Load(Vector3Cross(viewAxis, minusCross));
  axisDotMinusCross = Vector3Dot(viewAxis, minusCross);
  axisCrossUp4 = NParticleQuad::Load(Vector3Cross(viewAxis, up));
  axisDotUp = Vector3Dot(viewAxis, up);
  uprightRight = Vector3Normalize(Vector3Cross({0.0f, 0.0f, 1.0f}, {view.x, view.y, 0.0f}));
}

void CParticleInstance::BuildCorners(const Matrix4* attach, const Vector3& centre, float extraAngle) {
  BuildCorners(attach, centre, extraAngle, SParticleCameraBasis::Current());
}

