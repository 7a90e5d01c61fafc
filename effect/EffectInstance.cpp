/*
 * Plays one effect: binds an element instance to each element of the effect data, advances them by
 * clock time and triggers sounds at 60 frames per second. SetEffectData fills an empty instance,
 * OnUpdate and UpdateSound then keep separate time, and Clear returns the elements to their pools.
 * Elements and sounds refer to the effect data without owning it, so the data must outlive the
 * binding.
 */
#include "effect/EffectInstance.h"

#include "effect/EffectData.h"
#include "effect/LightElement.h"
#include "effect/MeshElement.h"
#include "effect/ParticleSystemInstance.h"

CDynamicPool<CEffectInstance> CEffectInstance::ms_pool;

namespace {

template <typename TInstance, typename TData>
void BindElement(TData* data, const Matrix4* world, std::vector<TInstance*>& instances) {
  TInstance* instance = TInstance::New();
  instance->SetDataPointer(data);
  // The element keeps the address of the effect's matrix, so it sees later moves without being
  // told. The effect instance must therefore stay at its address while elements are bound.
  instance->SetLocalMatrixPointer(world);
  instances.push_back(instance);
}

template <typename TInstance>
void ReturnElements(std::vector<TInstance*>& instances) {
  for (TInstance* instance : instances) TInstance::Delete(instance);
  instances.clear();
}

}  // namespace

CEffectInstance::CEffectInstance() { Reset(); }

CEffectInstance::~CEffectInstance() {
  ReturnElements(m_particles);
  ReturnElements(m_meshes);
  ReturnElements(m_lights);
}

// Forgets state but returns no elements; Clear hands those back before calling this.
void CEffectInstance::Reset() {
  m_alive = 0;
  m_soundFrame = 0;
  m_frameAccumulator = 0.0f;
  m_soundStarted = false;
  m_sounds = nullptr;
  m_boundingRadius = 0.0f;
  m_boundingCentre = Vector3{};
  ClearParentHidden();
  m_data = nullptr;
  m_worldMatrixOfEffect = Matrix4Identity();
}

void CEffectInstance::SetEffectData(CEffectData* data) {
  m_alive = 1;
  m_data = data;
  // Time starts at the binding, so the first update does not count the time the instance spent
  // unused.
  m_lastUpdateMSec = GetEffectClock().GetCurrentMSec();
  m_boundingRadius = data->GetBoundingSphereRadius();
  m_boundingCentre = data->GetBoundingSpherePosition();
  if (m_boundingRadius > 0.0f) RegisterToCulling();
  for (size_t i = 0; i < data->GetParticleCount(); ++i) {
    BindElement(data->GetParticlePointer(i), &m_worldMatrixOfEffect, m_particles);
  }
  for (size_t i = 0; i < data->GetMeshCount(); ++i) {
    BindElement(data->GetMeshPointer(i), &m_worldMatrixOfEffect, m_meshes);
  }
  for (size_t i = 0; i < data->GetLightCount(); ++i) {
    BindElement(data->GetLightPointer(i), &m_worldMatrixOfEffect, m_lights);
  }
  m_sounds = data->GetSoundInstanceVector();
}

void CEffectInstance::GetBoundingSphere(Vector3& centre, float& radius) {
  // Just the translation is added to the centre; rotation in the matrix does not turn the offset.
  centre = m_boundingCentre + Vector3{m_worldMatrixOfEffect.m[3][0], m_worldMatrixOfEffect.m[3][1],
                                      m_worldMatrixOfEffect.m[3][2]};
  radius = m_boundingRadius;
}

void CEffectInstance::SetPosition(float x, float y, float z) {
  m_worldMatrixOfEffect.m[3][0] = x;
  m_worldMatrixOfEffect.m[3][1] = y;
  m_worldMatrixOfEffect.m[3][2] = z;
}

void CEffectInstance::OnRender() {
  for (CParticleSystemInstance* instance : m_particles) instance->Render();
  for (CEffectMeshInstance* instance : m_meshes) instance->Render();
}

void CEffectInstance::OnUpdate() {
  Transform();
  const uint32_t now = GetEffectClock().GetCurrentMSec();
  // Unsigned subtraction survives the wrap of the millisecond clock: from 0xFFFFFFF0 to 0x10 gives
  // 32 ms, or 0.032 s. The signed cast turns a clock that stepped back into a small negative step
  // instead of a span of weeks.
  const float elapsed = ClampEffectStep(static_cast<float>(static_cast<int32_t>(now - m_lastUpdateMSec)) / 1000.0f);
  bool alive = false;
  // Update stands left of the || on purpose: the other way round, the first live element would
  // keep all later ones from being updated.
  for (CParticleSystemInstance* instance : m_particles) alive = instance->Update(elapsed) || alive;
  for (CEffectMeshInstance* instance : m_meshes) alive = instance->Update(elapsed) || alive;
  for (CLightInstance* instance : m_lights) alive = instance->Update(elapsed) || alive;
  m_alive = alive ? 1 : 0;
  m_lastUpdateMSec = now;
}

void CEffectInstance::UpdateSound() {
  if (!m_sounds || m_sounds->empty()) return;
  // The first call plays frame 0 at once, whatever time has passed.
  uint32_t due = 1;
  if (!m_soundStarted) {
    m_soundStarted = true;
  } else {
    // The fraction of a frame is carried over: 0.025 s makes 1.5 frames, so one is due and 0.5
    // stays; the next 0.025 s makes 2.0, so two are due.
    float x = m_frameAccumulator + ClampEffectStep(GetEffectClock().GetClampedDeltaSec()) * 60.0f;
    due = static_cast<uint32_t>(x);
    m_frameAccumulator = x;
    if (due == 0) return;
    m_frameAccumulator = x - static_cast<float>(due);
  }
  IEffectSoundPlayer* player = GetEffectSoundPlayer();
  const Vector3 position{m_worldMatrixOfEffect.m[3][0], m_worldMatrixOfEffect.m[3][1], m_worldMatrixOfEffect.m[3][2]};
  // Every due frame is played in turn, so a slow step skips no sound. The frame number advances
  // even without a player, which means a player set later joins at the current frame.
  for (uint32_t i = 0; i < due; ++i) {
    if (player) player->PlayFrameSounds(position, m_soundFrame, *m_sounds);
    ++m_soundFrame;
  }
}

// The elements are only flagged here; they stay bound and in the arrays until Clear or the
// destructor returns them.
void CEffectInstance::DeactivateElements() {
  for (CParticleSystemInstance* instance : m_particles) instance->Deactivate();
  for (CEffectMeshInstance* instance : m_meshes) instance->Deactivate();
  for (CLightInstance* instance : m_lights) instance->Deactivate();
}

void CEffectInstance::Clear() {
  CGraphicObjectInstance::Clear();
  ReturnElements(m_particles);
  ReturnElements(m_meshes);
  ReturnElements(m_lights);
  Reset();
}

CEffectInstance* CEffectInstance::New() { return ms_pool.Acquire(); }

void CEffectInstance::Delete(CEffectInstance* instance) {
  // Clearing first puts the elements back in their own pools now and lets the instance enter its
  // pool empty.
  instance->Clear();
  ms_pool.Release(instance);
}

void CEffectInstance::ClearPool() {
  // Instances go before the element pools, because their destructor still returns elements to
  // them.
  ms_pool.DestroyAll();
  CParticleSystemInstance::DestroyPool();
  CEffectMeshInstance::DestroyPool();
  CLightInstance::DestroyPool();
}
