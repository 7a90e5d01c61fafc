#include "effect/ParticleInstance.h"

#include <cmath>

#include "effect/EffectUpdateDecorator.h"
#include "render/Camera.h"

CDynamicPool<CParticleInstance> CParticleInstance::ms_pool;
uint32_t CParticleInstance::ms_liveCount = 0;

namespace {

// v turned about the unit axis (right-handed) by the angle whose cosine and sine are given.
[[gnu::always_inline]] inline Vector3 TurnAboutAxis(const Vector3& v, const Vector3& axis, float c, float s) {
  Vector3 k = Vector3Cross(axis, v);
  return v * c + k * s + axis * (Vector3Dot(axis, v) * (1.0f - c));
}

Vector3 TurnInPlane(const Vector3& v, float angle) {
  float c = std::cos(angle);
  float s = std::sin(angle);
  return {v.x * c - v.y * s, v.x * s + v.y * c, v.z};
}

}  // namespace

CParticleInstance::~CParticleInstance() { NEffectUpdateDecorator::DeleteChain(m_decorator); }

CParticleInstance* CParticleInstance::New() {
  CParticleInstance* particle = ms_pool.Acquire();
  ++ms_liveCount;
  return particle;
}

void CParticleInstance::Delete(CParticleInstance* particle) {
  particle->Destroy();
  ms_pool.Release(particle);
  if (ms_liveCount > 0) --ms_liveCount;
}

void CParticleInstance::DestroyPool() {
  ms_pool.DestroyAll();
  ms_liveCount = 0;
}

void CParticleInstance::Destroy() {
  NEffectUpdateDecorator::DeleteChain(m_decorator);
  m_decorator = nullptr;
  Clear();
}

void CParticleInstance::Clear() {
  m_decorator = nullptr;
  m_position = Vector3{};
  m_lastPosition = Vector3{};
  m_velocity = Vector3{};
  m_scaleX = 1.0f;
  m_scaleY = 1.0f;
  m_color = 0xFFFFFFFFu;
  m_frame = 0;
  m_corners[0].u = 0.0f, m_corners[0].v = 1.0f;
  m_corners[1].u = 0.0f, m_corners[1].v = 0.0f;
  m_corners[2].u = 1.0f, m_corners[2].v = 1.0f;
  m_corners[3].u = 1.0f, m_corners[3].v = 0.0f;
}

bool CParticleInstance::Update(float elapsed, float angle) {
  m_lifeLeft -= elapsed;
  if (m_lifeLeft < 0.0f) return false;

  NEffectUpdateDecorator::SUpdateArgs args{(m_lifeTime - m_lifeLeft) / m_lifeTime, elapsed, this};
  for (NEffectUpdateDecorator::CBaseDecorator* d = m_decorator; d;) {
    NEffectUpdateDecorator::CBaseDecorator* next = d->GetNext();
    d->Apply(args);
    d = next;
  }

  m_lastPosition = m_position;
  m_position = m_position + m_velocity * elapsed;

  if (angle != 0.0f) {
    float theta = angle * kDegreesToRadians;
    Vector3 r = m_position - m_origin;
    Vector3 turned;
    if (m_particleProperty && m_particleProperty->m_attachFlag) {
      float c = std::cos(theta);
      float s = std::sin(theta);
      turned = {r.x * c + r.y * s, -r.x * s + r.y * c, r.z};
    } else {
      Vector3 axis =
          m_particleProperty ? Vector3Normalize(m_particleProperty->m_rotationAxis) : Vector3{0, 0, 1};
      turned = TurnAboutAxis(r, axis, std::cos(theta), -std::sin(theta));
    }
    m_position = m_origin + turned;
  }
  return true;
}

SParticleCameraBasis SParticleCameraBasis::Current() {
  SParticleCameraBasis basis;
  if (CCameraManager* cameras = CCameraManager::InstancePtr()) {
    if (CCamera* camera = cameras->GetCurrentCamera()) {
      basis.up = camera->GetUp();
      basis.view = camera->GetView();
      basis.cross = camera->GetCross();
      basis.viewAxis = Vector3Normalize(basis.view);
    }
  }
  return basis;
}

void CParticleInstance::BuildCorners(const Matrix4* attach, const Vector3& centre, float extraAngle) {
  BuildCorners(attach, centre, extraAngle, SParticleCameraBasis::Current());
}

void CParticleInstance::BuildCorners(const Matrix4* attach, const Vector3& centre, float extraAngle,
                                     const SParticleCameraBasis& camera) {
  const CParticleProperty* p = m_particleProperty;
  const Vector3& camUp = camera.up;
  const Vector3& camView = camera.view;
  const Vector3& camCross = camera.cross;
  uint8_t billboard = p ? p->m_billboardType : 0;
  Vector3 up;
  Vector3 right;
  if (p && p->m_stretchFlag) {
    Vector3 d = m_position - m_lastPosition;
    if (attach) d = TransformDirection(d, *attach);
    float length = std::sqrt(Vector3LengthSq(d));
    up = length == 0.0f ? Vector3{0.0f, 0.0f, 1.0f} : d * ((1.0f + std::log(1.0f + length)) / length);
    right = Vector3Normalize(Vector3Cross(up, camView));
  } else if (billboard == CParticleProperty::BILLBOARD_TYPE_LIE) {
    float theta = m_rotation * kDegreesToRadians;
    up = {std::cos(theta), -std::sin(theta), 0.0f};
    right = {std::sin(theta), std::cos(theta), 0.0f};
  } else if (billboard == CParticleProperty::BILLBOARD_TYPE_Y ||
             billboard == CParticleProperty::BILLBOARD_TYPE_2FACE ||
             billboard == CParticleProperty::BILLBOARD_TYPE_3FACE) {
    Vector3 k = Vector3Normalize(Vector3Cross({0.0f, 0.0f, 1.0f}, {camView.x, camView.y, 0.0f}));
    if (m_rotation == 0.0f) {
      up = {0.0f, 0.0f, 1.0f};
      right = k;
    } else {
      float theta = m_rotation * kDegreesToRadians;
      float c = std::cos(theta);
      float s = std::sin(theta);
      up = {-k.x * c, -k.y * c, -s};
      right = {-k.x * s, -k.y * s, c};
    }
  } else {
    Vector3 minusCross = camCross * -1.0f;
    if (m_rotation == 0.0f) {
      up = minusCross;
      right = camUp;
    } else {
      float theta = m_rotation * kDegreesToRadians;
      float c = std::cos(theta);
      float s = std::sin(theta);
      const Vector3& axis = camera.viewAxis;
      up = TurnAboutAxis(minusCross, axis, c, s);
      right = TurnAboutAxis(camUp, axis, c, s);
    }
  }
  if (extraAngle != 0.0f) {
    up = TurnInPlane(up, extraAngle);
    right = TurnInPlane(right, extraAngle);
  }
  float a = m_sizeY * m_scaleY;
  float b = m_sizeX * m_scaleX;
  m_corners[0].position = centre - up * a - right * b;
  m_corners[1].position = centre - up * a + right * b;
  m_corners[2].position = centre + up * a - right * b;
  m_corners[3].position = centre + up * a + right * b;
}

float CParticleInstance::GetRadius() const {
  return std::fabs(m_sizeY * m_scaleY) + std::fabs(m_sizeX * m_scaleX);
}
