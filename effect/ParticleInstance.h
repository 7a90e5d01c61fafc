#pragma once
// One particle of a particle element: its state, its decorator chain and the four corners of its quad.
#include <cstddef>
#include <cstdint>

#include <cmath>

#include "core/MathHelpers.h"
#include "core/Pool.h"
#include "effect/EffectElementBase.h"
#include "effect/EffectUpdateDecorator.h"
#include "effect/ParticleSystemData.h"

namespace NParticleQuad {

// Three coordinates in the first lanes of a vector register; each lane sees the same single-precision
// operations, in the same order, as the scalar Vector3 helpers would do.
typedef float V4 __attribute__((vector_size(16)));

[[gnu::always_inline]] inline V4 Load(const Vector3& v) { return V4{v.x, v.y, v.z, 0.0f}; }
[[gnu::always_inline]] inline Vector3 Store(V4 v) { return {v[0], v[1], v[2]}; }

// A turn in the XY plane by a fixed angle, its cosine and sine taken once for every quad that uses it.
struct SPlaneTurn {
  float angle = 0.0f;  // radians; 0 turns nothing
  float c = 1.0f;
  float s = 0.0f;

  static SPlaneTurn Of(float radians) { return {radians, std::cos(radians), std::sin(radians)}; }
};

}  // namespace NParticleQuad

// The current camera's axes, read once for every quad of a frame, with the terms of the quad rules that
// depend on the camera alone.
struct SParticleCameraBasis {
  Vector3 up{0.0f, 0.0f, 1.0f};
  Vector3 view{0.0f, 1.0f, 0.0f};
  Vector3 cross{1.0f, 0.0f, 0.0f};
  Vector3 viewAxis{0.0f, 1.0f, 0.0f};  // view, normalised
  // Facing quads: -cross and up, and what turning each about viewAxis needs of it.
  NParticleQuad::V4 up4;
  NParticleQuad::V4 viewAxis4;
  NParticleQuad::V4 minusCross4;
  NParticleQuad::V4 axisCrossMinusCross4;
  float axisDotMinusCross = 0.0f;
  NParticleQuad::V4 axisCrossUp4;
  float axisDotUp = 0.0f;
  // Upright quads: the horizontal axis across the view.
  Vector3 uprightRight;

  // The current camera's basis, valid until the next call.
  static const SParticleCameraBasis& Current();

 private:
  void Derive();
};

// The turn of one update about the particles' origins, worked out once for every particle of an element.
struct SParticleTurn {
  bool turning = false;
  bool flat = false;  // in the XY plane, for attached particles; otherwise about the property's axis
  float c = 1.0f;
  float s = 0.0f;
  Vector3 axis{0.0f, 0.0f, 1.0f};  // normalised

  // By angle degrees (none at 0; a NaN turns), as the particles of that property turn.
  static SParticleTurn Of(float angle, const CParticleProperty* property);
};

struct SParticleCorner {
  Vector3 position;
  float u = 0.0f;
  float v = 0.0f;
};

// The texture coordinates of corners 0 to 3, the same for every quad.
inline constexpr float kParticleCornerTexCoords[4][2] = {{0.0f, 1.0f}, {0.0f, 0.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}};

class alignas(64) CParticleInstance {
 public:
  CParticleInstance() { Clear(); }

  static CParticleInstance* New();
  static void Delete(CParticleInstance* particle);
  static void DestroyPool();
  static uint32_t GetPoolMadeCount() { return ms_pool.GetMadeCount(); }
  // Particles alive in every element together.
  static uint32_t GetLiveCount() { return ms_liveCount; }

  void Destroy();
  void Clear();
  // One step: ageing, the decorator chain, movement, turning about the origin by angle degrees. False once
  // the life has run out.
  bool Update(float elapsed, float angle) { return Update(elapsed, SParticleTurn::Of(angle, m_particleProperty)); }
  // The same with the turn already worked out for this particle's property.
  bool Update(float elapsed, const SParticleTurn& turn);
  // Fills the corners around centre c (already in the attach space's parent when attach is given).
  void BuildCorners(const Matrix4* attach, const Vector3& centre, float extraAngle);
  void BuildCorners(const Matrix4* attach, const Vector3& centre, float extraAngle,
                    const SParticleCameraBasis& camera);
  // The same quad in two steps that leave the particle as it is, so that a draw copies the corners
  // straight into its vertices: the quad's up and right vectors before any extra angle, once a particle,
  // then the four corner positions of one face turned by its extra angle.
  void ComputeAxes(const Matrix4* attach, const SParticleCameraBasis& camera, NParticleQuad::V4& up,
                   NParticleQuad::V4& right) const;
  void ComputeCorners(const Vector3& centre, NParticleQuad::V4 up, NParticleQuad::V4 right,
                      const NParticleQuad::SPlaneTurn& extra, NParticleQuad::V4 corners[4]) const;
  float GetRadius() const { return std::fabs(m_sizeY * m_scaleY) + std::fabs(m_sizeX * m_scaleX); }
  const SParticleCorner* GetCorners() const { return m_corners; }

  // What an update and a draw read and write comes first, in the record's first cache lines; the
  // origin (read only while the element turns) and the corners (for BuildCorners' callers) follow.
  Vector3 m_position;
  Vector3 m_velocity;
  Vector3 m_lastPosition;
  float m_lifeLeft = 0.0f;
  float m_lifeTime = 0.0f;
  float m_rotation = 0.0f;
  float m_rotationSpeed = 0.0f;
  float m_scaleX = 1.0f;
  float m_scaleY = 1.0f;
  DWORDCOLOR m_color = 0xFFFFFFFFu;
  float m_sizeX = 0.0f;
  float m_sizeY = 0.0f;
  CParticleProperty* m_particleProperty = nullptr;
  float m_gravity = 0.0f;
  float m_airResistance = 0.0f;
  uint8_t m_frame = 0;
  uint8_t m_texAniType = 0;
  NEffectUpdateDecorator::CDecoratorChain m_decorator;
  Vector3 m_origin;

 private:
  SParticleCorner m_corners[4];

  static CDynamicPool<CParticleInstance> ms_pool;
  static uint32_t ms_liveCount;
};

namespace NParticleQuad {

// v turned about the unit axis (right-handed) by the angle whose cosine and sine are given, from axis x v
// and axis . v already at hand.
[[gnu::always_inline]] inline V4 TurnAboutAxis(V4 v, V4 axis, V4 axisCrossV, float axisDotV, float c, float s) {
  const float w = axisDotV * (1.0f - c);
  return v * c + axisCrossV * s + axis * w;
}

[[gnu::always_inline]] inline Vector3 TurnInPlane(const Vector3& v, const SPlaneTurn& turn) {
  return {v.x * turn.c - v.y * turn.s, v.x * turn.s + v.y * turn.c, v.z};
}

}  // namespace NParticleQuad

// Inline, so that an element drawing its particles builds every quad in one loop.
[[gnu::always_inline]] inline void CParticleInstance::ComputeAxes(const Matrix4* attach, const SParticleCameraBasis& camera,
                                                                 NParticleQuad::V4& up, NParticleQuad::V4& right) const {
  using NParticleQuad::V4;
  const CParticleProperty* p = m_particleProperty;
  uint8_t billboard = p ? p->m_billboardType : 0;
  if (p && p->m_stretchFlag) {
    Vector3 d = m_position - m_lastPosition;
    if (attach) d = TransformDirection(d, *attach);
    float length = std::sqrt(Vector3LengthSq(d));
    Vector3 u = length == 0.0f ? Vector3{0.0f, 0.0f, 1.0f} : d * ((1.0f + std::log(1.0f + length)) / length);
    up = NParticleQuad::Load(u);
    right = NParticleQuad::Load(Vector3Normalize(Vector3Cross(u, camera.view)));
  } else if (billboard == CParticleProperty::BILLBOARD_TYPE_LIE) {
    float theta = m_rotation * kDegreesToRadians;
    up = V4{std::cos(theta), -std::sin(theta), 0.0f, 0.0f};
    right = V4{std::sin(theta), std::cos(theta), 0.0f, 0.0f};
  } else if (billboard == CParticleProperty::BILLBOARD_TYPE_Y ||
             billboard == CParticleProperty::BILLBOARD_TYPE_2FACE ||
             billboard == CParticleProperty::BILLBOARD_TYPE_3FACE) {
    const Vector3& k = camera.uprightRight;
    if (m_rotation == 0.0f) {
      up = V4{0.0f, 0.0f, 1.0f, 0.0f};
      right = NParticleQuad::Load(k);
    } else {
      float theta = m_rotation * kDegreesToRadians;
      float c = std::cos(theta);
      float s = std::sin(theta);
      up = V4{-k.x * c, -k.y * c, -s, 0.0f};
      right = V4{-k.x * s, -k.y * s, c, 0.0f};
    }
  } else {
    if (m_rotation == 0.0f) {
      up = camera.minusCross4;
      right = camera.up4;
    } else {
      float theta = m_rotation * kDegreesToRadians;
      float c = std::cos(theta);
      float s = std::sin(theta);
      up = NParticleQuad::TurnAboutAxis(camera.minusCross4, camera.viewAxis4, camera.axisCrossMinusCross4,
                                        camera.axisDotMinusCross, c, s);
      right = NParticleQuad::TurnAboutAxis(camera.up4, camera.viewAxis4, camera.axisCrossUp4, camera.axisDotUp, c, s);
    }
  }
}

[[gnu::always_inline]] inline void CParticleInstance::ComputeCorners(const Vector3& centre, NParticleQuad::V4 up,
                                                                    NParticleQuad::V4 right,
                                                                    const NParticleQuad::SPlaneTurn& extra,
                                                                    NParticleQuad::V4 corners[4]) const {
  using NParticleQuad::V4;
  if (extra.angle != 0.0f) {
    up = NParticleQuad::Load(NParticleQuad::TurnInPlane(NParticleQuad::Store(up), extra));
    right = NParticleQuad::Load(NParticleQuad::TurnInPlane(NParticleQuad::Store(right), extra));
  }
  const float a = m_sizeY * m_scaleY;
  const float b = m_sizeX * m_scaleX;
  const V4 c = NParticleQuad::Load(centre);
  const V4 ua = up * a;
  const V4 rb = right * b;
  corners[0] = c - ua - rb;
  corners[1] = c - ua + rb;
  corners[2] = c + ua - rb;
  corners[3] = c + ua + rb;
}

inline void CParticleInstance::BuildCorners(const Matrix4* attach, const Vector3& centre, float extraAngle,
                                            const SParticleCameraBasis& camera) {
  NParticleQuad::V4 up;
  NParticleQuad::V4 right;
  ComputeAxes(attach, camera, up, right);
  NParticleQuad::V4 corners[4];
  ComputeCorners(centre, up, right, NParticleQuad::SPlaneTurn::Of(extraAngle), corners);
  for (int k = 0; k < 4; ++k) m_corners[k].position = NParticleQuad::Store(corners[k]);
}

// Inline, so that a particle's update runs its chain without a call a step.
[[gnu::always_inline]] inline void NEffectUpdateDecorator::CDecoratorChain::Apply(CParticleInstance& particle, float time,
                                                                                 float elapsed) {
  uint32_t steps = m_steps;
  if (steps == kBuilt || steps == 0) return;
  const CParticleProperty& p = *m_property;
  if ((steps & Bit(ROTATION_TIME_EVENT)) &&
      !StepTimeEvent(p.m_rotation, m_keys[KEY_ROTATION], particle.m_rotationSpeed, time))
    steps &= ~Bit(ROTATION_TIME_EVENT);
  if (steps & Bit(ROTATION)) particle.m_rotation += particle.m_rotationSpeed * elapsed;
  if (steps & kTextureAnimation) AnimateTexture(steps, particle.m_frame, elapsed);
  if ((steps & Bit(SCALE_Y_TIME_EVENT)) && !StepTimeEvent(p.m_scaleY, m_keys[KEY_SCALE_Y], particle.m_scaleY, time))
    steps &= ~Bit(SCALE_Y_TIME_EVENT);
  if ((steps & Bit(SCALE_X_TIME_EVENT)) && !StepTimeEvent(p.m_scaleX, m_keys[KEY_SCALE_X], particle.m_scaleX, time))
    steps &= ~Bit(SCALE_X_TIME_EVENT);
  if ((steps & Bit(COLOR_TIME_EVENT)) && !StepTimeEvent(p.m_color, m_keys[KEY_COLOR], particle.m_color, time))
    steps &= ~Bit(COLOR_TIME_EVENT);
  if ((steps & Bit(GRAVITY_TIME_EVENT)) && !StepTimeEvent(p.m_gravity, m_keys[KEY_GRAVITY], particle.m_gravity, time))
    steps &= ~Bit(GRAVITY_TIME_EVENT);
  if (steps & Bit(GRAVITY)) particle.m_velocity.z -= particle.m_gravity * elapsed;
  if ((steps & Bit(AIR_RESISTANCE_TIME_EVENT)) &&
      !StepTimeEvent(p.m_airResistance, m_keys[KEY_AIR_RESISTANCE], particle.m_airResistance, time))
    steps &= ~Bit(AIR_RESISTANCE_TIME_EVENT);
  if (steps & Bit(AIR_RESISTANCE)) particle.m_velocity = particle.m_velocity * (1.0f - particle.m_airResistance);
  m_steps = static_cast<uint16_t>(steps);
}
