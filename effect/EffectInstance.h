#pragma once
// One playing copy of an effect: a placed object holding an element instance for every element of its
// effect data, the world matrix that places them, and the state of its frame sounds.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/Pool.h"
#include "effect/EffectServices.h"
#include "render/GraphicObjectInstance.h"

class CEffectData;
class CParticleSystemInstance;
class CEffectMeshInstance;
class CLightInstance;

class CEffectInstance : public CGraphicObjectInstance {
 public:
  CEffectInstance();
  ~CEffectInstance() override;

  uint32_t GetType() const override { return TYPE_EFFECT; }
  void GetBoundingSphere(Vector3& centre, float& radius) override;
  void OnRender() override;
  void OnBlendRender(int) override {}
  void OnRenderShadow(int) override {}
  void OnRenderToShadowMap(int, int, int) override {}
  void OnRenderPCBlocker(float, float) override {}
  void OnClear() override {}
  void OnUpdate() override;
  bool OnDeform() override { return false; }
  void OnUpdateCollisionData(const std::vector<TCollisionDataRecord>*) override {}
  void OnUpdateHeightData(CAttributeInstance*) override {}
  bool OnGetObjectHeight(float, float, float*) override { return false; }

  void SetEffectData(CEffectData* data);
  CEffectData* GetEffectData() const { return m_data; }
  bool IsAlive() const { return m_alive != 0; }
  void SetWorldMatrix(const Matrix4& matrix) { m_worldMatrixOfEffect = matrix; }
  const Matrix4& GetWorldMatrix() const { return m_worldMatrixOfEffect; }
  void SetPosition(float x, float y, float z);
  void UpdateSound();
  void DeactivateElements();
  bool CompareByData(const CEffectInstance& other) const { return m_data < other.m_data; }
  void Clear();
  void Reset();

  size_t GetParticleSystemCount() const { return m_particles.size(); }
  CParticleSystemInstance* GetParticleSystem(size_t index) const { return m_particles[index]; }
  size_t GetLightInstanceCount() const { return m_lights.size(); }
  CLightInstance* GetLightInstance(size_t index) const { return m_lights[index]; }

  static CEffectInstance* New();
  static void Delete(CEffectInstance* instance);
  static void ClearPool();
  static uint32_t GetPoolMadeCount() { return ms_pool.GetMadeCount(); }

 private:
  int32_t m_alive = 0;
  uint32_t m_soundFrame = 0;
  float m_frameAccumulator = 0.0f;
  bool m_soundStarted = false;
  Matrix4 m_worldMatrixOfEffect = Matrix4Identity();
  CEffectData* m_data = nullptr;
  std::vector<CParticleSystemInstance*> m_particles;
  std::vector<CEffectMeshInstance*> m_meshes;
  std::vector<CLightInstance*> m_lights;
  const std::vector<SEffectSound>* m_sounds = nullptr;
  float m_boundingRadius = 0.0f;
  Vector3 m_boundingCentre;
  // The frame clock's milliseconds at the last update: differences of a wrapping integer stay exact in long
  // sessions, where float seconds of a growing clock would lose whole frames.
  uint32_t m_lastUpdateMSec = 0;

  static CDynamicPool<CEffectInstance> ms_pool;
};
