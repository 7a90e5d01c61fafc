#pragma once
// One effect script (".mse") in memory: bounding sphere, particle, mesh and light elements, and the
// sounds the effect plays by frame. Shared read-only by every instance of the effect.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Pool.h"
#include "effect/EffectServices.h"

class CParticleSystemData;
class CEffectMeshScript;
class CLightData;
class CTextFileLoader;

class CEffectData {
 public:
  CEffectData() = default;
  ~CEffectData();
  CEffectData(const CEffectData&) = delete;
  CEffectData& operator=(const CEffectData&) = delete;

  bool LoadScript(const char* fileName);
  // The same from a loader that already holds the script's text.
  bool LoadScript(CTextFileLoader& loader, const char* fileName);
  void Clear();

  size_t GetParticleCount() const { return m_particles.size(); }
  CParticleSystemData* GetParticlePointer(size_t index) const {
    return index < m_particles.size() ? m_particles[index] : nullptr;
  }
  size_t GetMeshCount() const { return m_meshes.size(); }
  CEffectMeshScript* GetMeshPointer(size_t index) const { return m_meshes[index]; }
  size_t GetLightCount() const { return m_lights.size(); }
  CLightData* GetLightPointer(size_t index) const { return m_lights[index]; }

  float GetBoundingSphereRadius() const { return m_boundingRadius; }
  const Vector3& GetBoundingSpherePosition() const { return m_boundingPosition; }
  const std::vector<SEffectSound>* GetSoundInstanceVector() const { return &m_sounds; }

  static CEffectData* New();
  static void Delete(CEffectData* data);
  static void ClearPool();
  static uint32_t GetPoolMadeCount() { return ms_pool.GetMadeCount(); }

 private:
  std::vector<CParticleSystemData*> m_particles;
  std::vector<CEffectMeshScript*> m_meshes;
  std::vector<CLightData*> m_lights;
  std::vector<SEffectSound> m_sounds;
  float m_boundingRadius = 0.0f;
  Vector3 m_boundingPosition;

  static CDynamicPool<CEffectData> ms_pool;
};

// The sound script of an effect script: "sound/" plus the name below the asset root "drel work/", with
// ".mss" in place of the extension; empty when the effect lies outside the root.
std::string GetEffectSoundScriptName(const char* effectFileName);
