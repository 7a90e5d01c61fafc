#pragma once
// One particle of a particle element: its state, its decorator chain and the four corners of its quad.
#include <cstddef>
#include <cstdint>

#include "core/MathHelpers.h"
#include "core/Pool.h"
#include "effect/ParticleSystemData.h"

namespace NEffectUpdateDecorator {
class CBaseDecorator;
}

// The current camera's axes, read once for every quad of a frame.
struct SParticleCameraBasis {
  Vector3 up{0.0f, 0.0f, 1.0f};
  Vector3 view{0.0f, 1.0f, 0.0f};
  Vector3 cross{1.0f, 0.0f, 0.0f};
  Vector3 viewAxis{0.0f, 1.0f, 0.0f};  // view, normalised

  static SParticleCameraBasis Current();
};

struct SParticleCorner {
  Vector3 position;
  float u = 0.0f;
  float v = 0.0f;
};

class CParticleInstance {
 public:
  CParticleInstance() { Clear(); }
  ~CParticleInstance();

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
  bool Update(float elapsed, float angle);
  // Fills the corners around centre c (already in the attach space's parent when attach is given).
  void BuildCorners(const Matrix4* attach, const Vector3& centre, float extraAngle);
  void BuildCorners(const Matrix4* attach, const Vector3& centre, float extraAngle,
                    const SParticleCameraBasis& camera);
  float GetRadius() const;
  const SParticleCorner* GetCorners() const { return m_corners; }

  Vector3 m_origin;
  Vector3 m_position;
  Vector3 m_lastPosition;
  Vector3 m_velocity;
  float m_sizeX = 0.0f;
  float m_sizeY = 0.0f;
  float m_scaleX = 1.0f;
  float m_scaleY = 1.0f;
  float m_rotation = 0.0f;
  DWORDCOLOR m_color = 0xFFFFFFFFu;
  uint8_t m_texAniType = 0;
  uint8_t m_frame = 0;
  float m_lifeTime = 0.0f;
  float m_lifeLeft = 0.0f;
  CParticleProperty* m_particleProperty = nullptr;
  float m_airResistance = 0.0f;
  float m_rotationSpeed = 0.0f;
  float m_gravity = 0.0f;
  NEffectUpdateDecorator::CBaseDecorator* m_decorator = nullptr;

 private:
  SParticleCorner m_corners[4];

  static CDynamicPool<CParticleInstance> ms_pool;
  static uint32_t ms_liveCount;
};
