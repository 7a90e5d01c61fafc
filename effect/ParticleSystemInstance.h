#pragma once
// The particle element playing inside one effect instance: emits particles over its emitter's cycles,
// keeps them in one list per texture frame, updates them and draws each list with one call, its vertices
// written straight into the room the renderer hands out.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/Pool.h"
#include "effect/EffectElementBase.h"
#include "effect/EffectRenderer.h"
#include "effect/ParticleInstance.h"
#include "effect/ParticleSystemData.h"

class CGraphicImageInstance;

class CParticleSystemInstance : public CEffectElementBaseInstance {
 public:
  CParticleSystemInstance() { Initialize(); }
  ~CParticleSystemInstance() override;

  uint32_t GetParticleCount() const { return m_particleCount; }
  // The particles showing texture frame i.
  const std::vector<CParticleInstance*>& GetParticles(size_t frame) const { return m_lists[frame]; }
  size_t GetTextureCount() const { return m_images.size(); }
  float GetEmissionRemainder() const { return m_emissionRemainder; }

  // One effect render pass on the main thread (the effect manager's draw of all its instances): the systems
  // drawn in between share the camera basis and the last blend and texture looked up, and, where the renderer
  // joins neighbouring triangle lists of one setting anyway, write one after another into one run of room of
  // the same texture, colour operation and blend. Anything else that draws in the pass closes the run first
  // (CloseRenderRun); the end of the pass closes it too.
  static void BeginRenderPass();
  static void CloseRenderRun();
  static void EndRenderPass();

  static CParticleSystemInstance* New();
  static void Delete(CParticleSystemInstance* instance);
  static void DestroyPool();
  static uint32_t GetPoolMadeCount() { return ms_pool.GetMadeCount(); }

 protected:
  void OnSetDataPointer(CEffectElementBase* data) override;
  void OnInitialize() override;
  void OnDestroy() override;
  bool OnUpdate(float elapsed) override;
  void OnRender() override;

 private:
  // The emissions that make no particle, taken in line with the update: with nothing bound, less than one
  // particle due, or the count at its limit. Carries the fraction as CreateParticles would and says true;
  // false leaves everything to CreateParticles.
  [[gnu::always_inline]] inline bool EmitsNothing(float elapsed);
  // Emits the particles due; called once EmitsNothing has said false.
  void CreateParticles(float elapsed);
  // Writes the two triangles of one face of the particle's quad at out, from the quad's up and right
  // vectors and the face's extra turn; returns the place after them.
  [[gnu::always_inline]] static inline SEffectVertex* AppendQuad(const CParticleInstance* particle,
                                                                 const Vector3& centre, NParticleQuad::V4 up,
                                                                 NParticleQuad::V4 right,
                                                                 const NParticleQuad::SPlaneTurn& extra,
                                                                 SEffectVertex* out);

  float m_emissionRemainder = 0.0f;
  uint32_t m_particleCount = 0;
  int32_t m_loopsLeft = 0;
  std::vector<std::vector<CParticleInstance*>> m_lists;
  std::vector<CGraphicImageInstance*> m_images;
  CParticleSystemData* m_data = nullptr;
  CParticleProperty* m_particleProperty = nullptr;
  CEmitterProperty* m_emitterProperty = nullptr;

  static CDynamicPool<CParticleSystemInstance> ms_pool;
};
